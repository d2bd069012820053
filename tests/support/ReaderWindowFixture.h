#pragma once

// What the tests of the reading window share: the bookshelf window's
// fixture (private folders, a real database, every service base off) with
// the real leafpack pages installed, and a reading window created for the
// bookshelf window as the program opens it, its four pages loaded; books of
// fake novel sites put on the shelf and downloaded into their folders.

#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "database/BookPaths.h"
#include "foundation/AppFolders.h"
#include "foundation/FileSystem.h"
#include "foundation/TemplateInstaller.h"
#include "foundation/TextConvert.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/support/DownloadTestSupport.h"
#include "tests/support/FakeNovelSite.h"
#include "tests/support/ShelfWindowFixture.h"
#include "ui/kit/TestSeams.h"
#include "ui/reader/ReaderWindow.h"

namespace lumvel::test {

class ReaderWindowTest : public ShelfWindowTest {
 protected:
  void SetUp() override {
    ShelfWindowTest::SetUp();
    PrepareWebKitForTests();
    SetModuleFolderForTesting(Utf8ToWide(LUMVEL_BINARY_DIR));
    ExtractTemplates();
    SetModuleFolderForTesting(L"");
    ASSERT_TRUE(std::filesystem::exists(WideToUtf8(ReaderPageAPath()))) << "leafpack.so not built";
  }

  void TearDown() override {
    CloseReader();
    ShelfWindowTest::TearDown();
  }

  // The bookshelf window, then a reading window for it, created hidden,
  // placed and shown, with its four pages loaded. The window deletes
  // itself once destroyed.
  void OpenReader() { OpenReaderWindow(nullptr); }

  // As OpenReader, with `window` (heap, made for the bookshelf window) in
  // place of a plain reading window.
  void OpenReaderWindow(ReaderWindow* window) {
    if (!window_) OpenWindow();
    reader_ = window != nullptr ? window : new ReaderWindow(window_.get());
    ASSERT_NE(reader_->Create(0, L"lumvel", kMainWindowStyle, 0), 0u);
    reader_->RestorePlacement();
    reader_->ShowWindow(true, true);
    for (int32_t id :
         {kReaderLoadingView, kReaderChapterListView, kReaderErrorView, kReaderReadingView}) {
      ReaderBrowser* view = reader_->GetView(id);
      ASSERT_NE(view, nullptr) << id;
      ASSERT_TRUE(WaitForDocument(*view)) << id;
    }
  }

  void CloseReader() {
    if (reader_ != nullptr && reader_->IsWindow()) reader_->DestroyWindow();
    reader_ = nullptr;
    uitest::Pump(20);
  }

  // Runs `body` in view `id`'s page (see RunInPage).
  Json::Value RunInView(int32_t id, const std::string& body) {
    ReaderBrowser* view = reader_->GetView(id);
    if (view == nullptr) return Json::Value();
    return RunInPage(*view, body);
  }

  // Writes the sites' rules into the database and loads the store.
  static void InstallSiteRules(const std::vector<SiteRule>& rules) {
    ASSERT_TRUE(WriteSiteRules(DatabasePath(), rules));
    SiteRuleStore::Instance().Load();
  }

  // Puts `book` on `site` and the book on the shelf, addressed by its
  // information page (the site must be started and its rule installed).
  static void ShelveBook(const FakeNovelSite& site, const FakeBook& book) {
    BookshelfDb& db = BookshelfDb::Instance();
    const std::wstring key = Utf8ToWide(book.Id);
    db.AddBookRow(site.Source(), key, site.WideUrl("/book/" + book.Id + "/"),
                  site.Source() + L" Books", book.Title);
    db.MarkBookOnShelf(site.Source(), key);
  }

  // A full run of a downloader of its own: the book's chapter list, its
  // chapter-list page and every chapter file; false when it did not end well.
  static bool DownloadBook(const std::wstring& source, const std::wstring& key) {
    RecordingDownloadListener listener;
    BookDownloader downloader(&listener, &SiteRuleStore::Instance());
    if (!downloader.LoadFromDatabase(source, key)) return false;
    if (downloader.Start(0, true) != 0) return false;
    if (!listener.WaitForCount(DownloadEvent::Finished, 1)) return false;
    return listener.Of(DownloadEvent::Finished).back().code == 0;
  }

  // The path of a chapter's file in the book folder.
  static std::wstring ChapterFile(const std::wstring& source, const std::wstring& key,
                                  const std::wstring& chapterId) {
    return BookItemFilePath(source, key, chapterId);
  }

  // Runs the main loop until the page of view `id` gives a result for which
  // `done` holds; the last result.
  Json::Value WaitInView(int32_t id, const std::string& body,
                         const std::function<bool(const Json::Value&)>& done,
                         int32_t timeoutMs = 15000) {
    Json::Value result;
    ReaderBrowser* view = reader_->GetView(id);
    if (view == nullptr) return result;
    RunInPageUntil(*view, body, done, result, timeoutMs);
    return result;
  }

  // Waits until `id` is the visible view.
  bool WaitForView(int32_t id, int32_t timeoutMs = 15000) {
    return uitest::PumpUntil([&] { return reader_->GetVisibleView() == id; }, timeoutMs);
  }

  ReaderWindow* reader_ = nullptr;  // deletes itself
};

}  // namespace lumvel::test
