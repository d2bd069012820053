#pragma once

// What the download tests share: a recording downloader listener, shelf
// books of the fake novel site in the program's database, and readers of
// the book folder.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "database/BookPaths.h"
#include "database/Database.h"
#include "foundation/FileSystem.h"
#include "sources/BookDownloader.h"
#include "tests/support/SourcesTestSupport.h"

namespace lumvel::test {

// One call a downloader made to its listeners.
struct DownloadEvent {
  enum Kind {
    Latest,
    BookPage,
    Chapter,
    List,
    Requested,
    FetchStarted,
    BookPageStarted,
    Finished,
    Starting,
    Saved
  };
  DownloadEvent(Kind k, int c = 0, std::wstring t = std::wstring())
      : kind(k), code(c), text(std::move(t)) {}
  Kind kind;
  int code = 0;
  std::wstring text;  // path, message, chapter id or chapter name
  uint32_t flags = 0;
  bool fromStoredPage = false;
  int32_t done = 0;
  int32_t total = 0;
};

// Records every call of both listener interfaces, from any thread.
class RecordingDownloadListener : public BookDownloaderListener, public ChapterProgressListener {
 public:
  void OnLatestChapterChanged() override { Add({DownloadEvent::Latest}); }
  void OnBookPageResult(BookDownloader*, int code, uint32_t flags) override {
    DownloadEvent event{DownloadEvent::BookPage, code};
    event.flags = flags;
    Add(event);
  }
  void OnChapterResult(BookDownloader*, int code, const std::wstring& text) override {
    Add({DownloadEvent::Chapter, code, text});
  }
  void OnChapterListResult(BookDownloader*, int code, bool fromStoredPage,
                           const std::wstring& text) override {
    DownloadEvent event{DownloadEvent::List, code, text};
    event.fromStoredPage = fromStoredPage;
    Add(event);
  }
  void OnChapterRequested(const std::wstring& chapterId) override {
    Add({DownloadEvent::Requested, 0, chapterId});
  }
  void OnChapterFetchStarted() override { Add({DownloadEvent::FetchStarted}); }
  void OnBookPageFetchStarted() override { Add({DownloadEvent::BookPageStarted}); }
  void OnDownloadFinished(BookDownloader*, int code, const std::wstring& text) override {
    Add({DownloadEvent::Finished, code, text});
  }
  void OnChapterStarting(BookDownloader*, int32_t done, int32_t total,
                         const std::wstring& name) override {
    DownloadEvent event{DownloadEvent::Starting, 0, name};
    event.done = done;
    event.total = total;
    Add(event);
  }
  void OnChapterSaved(BookDownloader*, const std::wstring& path, const std::wstring&,
                      int code) override {
    Add({DownloadEvent::Saved, code, path});
  }

  std::vector<DownloadEvent> Events() {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_;
  }
  std::vector<DownloadEvent> Of(DownloadEvent::Kind kind) {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<DownloadEvent> found;
    for (const DownloadEvent& event : events_) {
      if (event.kind == kind) found.push_back(event);
    }
    return found;
  }
  size_t Count(DownloadEvent::Kind kind) { return Of(kind).size(); }
  bool WaitForCount(DownloadEvent::Kind kind, size_t count, int timeoutMs = 15000) {
    return WaitFor([&] { return Count(kind) >= count; }, timeoutMs);
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    events_.clear();
  }
  // Called after each event is recorded, on the caller's thread.
  std::function<void(const DownloadEvent&)> onEvent;

 private:
  void Add(const DownloadEvent& event) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      events_.push_back(event);
    }
    if (onEvent) onEvent(event);
  }

  std::mutex mutex_;
  std::vector<DownloadEvent> events_;
};

// The chapter ids of a list, in order.
std::vector<std::wstring> Ids(const std::vector<ChapterRecord>& chapters);

// The chapter ids "1" to "n".
std::vector<std::string> NumberedIds(int n);

class DownloadTest : public SourcesTest {
 protected:
  // The book's row on the shelf, addressed by its information page.
  static void AddShelfBook(const FakeNovelSite& site, const std::string& bookId,
                           const std::wstring& title, const std::wstring& pageUrl = L"") {
    BookshelfDb& db = BookshelfDb::Instance();
    const std::wstring id = Utf8ToWide(bookId);
    db.AddBookRow(site.Source(), id,
                  pageUrl.empty() ? site.WideUrl("/book/" + bookId + "/") : pageUrl,
                  site.Source() + L" Books", title);
    db.MarkBookOnShelf(site.Source(), id);
  }

  static std::string ReadBytes(const std::wstring& path) {
    FileHandle file;
    std::string bytes;
    if (!file.OpenForReading(path)) return bytes;
    char buffer[4096];
    uint32_t read = 0;
    while (file.Read(buffer, sizeof buffer, read)) bytes.append(buffer, read);
    return bytes;
  }
  static std::wstring ReadChapter(const std::wstring& source, const std::string& bookId,
                                  const std::string& chapterId) {
    return Utf8ToWide(ReadBytes(ChapterPath(source, bookId, chapterId)));
  }
  static std::wstring ChapterPath(const std::wstring& source, const std::string& bookId,
                                  const std::string& chapterId) {
    return BookItemFilePath(source, Utf8ToWide(bookId), Utf8ToWide(chapterId));
  }
  static std::vector<ChapterRecord> StoredChapters(const std::wstring& source,
                                                   const std::string& bookId) {
    std::vector<ChapterRecord> chapters;
    BookshelfDb::Instance().LoadChapters(source, Utf8ToWide(bookId), chapters);
    return chapters;
  }
  // The chapter pages the site was asked for, in order ("/book/1/2.html").
  static std::vector<std::string> ChapterRequests(const FakeNovelSite& site) {
    std::vector<std::string> paths;
    for (const FakeRequest& request : site.Requests()) {
      const std::string& path = request.Path;
      const bool page = path.size() > 5 && path.compare(path.size() - 5, 5, ".html") == 0;
      if (page && path.find("list.html") == std::string::npos &&
          path.find("all.html") == std::string::npos &&
          path.find("index.html") == std::string::npos) {
        paths.push_back(path);
      }
    }
    return paths;
  }
  // Puts the book on the site, starts the site, installs its rule and
  // puts the book on the shelf; false when the site cannot serve.
  bool ServeBook(FakeNovelSite& site, const FakeBook& book) {
    site.AddBook(book);
    if (!site.Start()) return false;
    InstallRules({site.Rule()});
    AddShelfBook(site, book.Id, book.Title);
    return true;
  }
  // A full run of a fresh downloader of the book, to its end.
  static DownloadEvent DownloadWhole(const std::wstring& source, const std::wstring& bookId) {
    RecordingDownloadListener listener;
    BookDownloader downloader(&listener, &SiteRuleStore::Instance());
    EXPECT_TRUE(downloader.LoadFromDatabase(source, bookId));
    return RunFull(downloader, listener);
  }
  // Starts a full run and waits for its end; the finished event.
  static DownloadEvent RunFull(BookDownloader& downloader, RecordingDownloadListener& listener) {
    const size_t before = listener.Count(DownloadEvent::Finished);
    EXPECT_EQ(downloader.Start(0, true), 0);
    EXPECT_TRUE(listener.WaitForCount(DownloadEvent::Finished, before + 1));
    const std::vector<DownloadEvent> finished = listener.Of(DownloadEvent::Finished);
    return finished.empty() ? DownloadEvent{DownloadEvent::Finished, -1} : finished.back();
  }
};

}  // namespace lumvel::test
