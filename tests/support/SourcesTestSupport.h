#pragma once

// What the site-rule tests (and the tests above them) share: a temporary data folder with the program's
// database (BookshelfDb::Instance open on it), rules written into its rules
// table, a recording search listener and a fake report service.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "database/Database.h"
#include "foundation/AppFolders.h"
#include "foundation/ServiceAddress.h"
#include "foundation/TextConvert.h"
#include "http/DownloadManager.h"
#include "sources/MultiSiteSearch.h"
#include "sources/SiteRuleStore.h"
#include "tests/support/FakeNovelSite.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TempDir.h"

namespace lumvel::test {

std::string Utf8(const std::wstring& text);
std::wstring WidePathOf(const std::filesystem::path& path);

// Polls `condition` every 5 ms for up to `timeoutMs`; its last answer.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000);

// A FakeBook with `chapterCount` chapters whose ids run in `ids` order.
FakeBook MakeFakeBook(const std::string& id, const std::wstring& title,
                             const std::wstring& author, const std::vector<std::string>& ids);

class SourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearProxyEnvironment();
    dataHome_ = std::make_unique<ScopedEnv>("XDG_DATA_HOME", (dir_ / "data").string());
    configHome_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (dir_ / "config").string());
    ASSERT_TRUE(EnsureDataFolder());
    BookshelfDb::Instance().Open(DatabasePath());
    ASSERT_TRUE(BookshelfDb::Instance().IsOpen());
    BookshelfDb::Instance().CreateSchema();
  }

  void TearDown() override {
    DownloadManager::Instance().WaitForDeletions();
    BookshelfDb::Instance().Close();
  }

  // Writes the rules into the program's database and loads the store.
  void InstallRules(const std::vector<SiteRule>& rules) {
    ASSERT_TRUE(WriteSiteRules(DatabasePath(), rules));
    SiteRuleStore::Instance().Load();
  }

  TempDir dir_;
  std::unique_ptr<ScopedEnv> dataHome_;
  std::unique_ptr<ScopedEnv> configHome_;
};

// One notification of a search listener.
struct SearchEvent {
  enum Kind { Hit, Site, All, Entry } kind;
  std::vector<std::wstring> texts;
};

// Records the notifications of a dispatcher (or of a parser), thread-safe.
class RecordingSearchListener : public MultiSiteSearchListener, public SitePageParserListener {
 public:
  void HitFound(const std::wstring& source, const std::wstring& bookId, const std::wstring& pageUrl,
                const std::wstring& siteTitle, const std::wstring& title,
                const std::wstring& author, const std::wstring& latestChapter) override {
    Add({SearchEvent::Hit, {source, bookId, pageUrl, siteTitle, title, author, latestChapter}});
  }
  void SiteFinished(const std::wstring& siteTitle) override {
    Add({SearchEvent::Site, {siteTitle}});
  }
  void AllFinished() override { Add({SearchEvent::All, {}}); }
  void SourceEntryFound(const std::wstring& source, const std::wstring& bookId,
                        const std::wstring& bookUrl, const std::wstring& chapterId,
                        const std::wstring& chapterUrl, const std::wstring& chapterTitle) override {
    Add({SearchEvent::Entry, {source, bookId, bookUrl, chapterId, chapterUrl, chapterTitle}});
  }
  void ChapterEntryFound(const std::wstring& source, const std::wstring& bookId,
                         const std::wstring& bookPageUrl, const std::wstring&,
                         const std::wstring& chapterId, const std::wstring& chapterUrl,
                         const std::wstring& chapterTitle) override {
    SourceEntryFound(source, bookId, bookPageUrl, chapterId, chapterUrl, chapterTitle);
  }

  std::vector<SearchEvent> Events() {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_;
  }
  size_t Count(SearchEvent::Kind kind) {
    std::lock_guard<std::mutex> guard(mutex_);
    size_t count = 0;
    for (const SearchEvent& event : events_) count += event.kind == kind;
    return count;
  }
  // Titles (fifth text) of the hits, in arrival order.
  std::vector<std::wstring> HitTitles() {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<std::wstring> titles;
    for (const SearchEvent& event : events_) {
      if (event.kind == SearchEvent::Hit) titles.push_back(event.texts[4]);
    }
    return titles;
  }
  bool WaitForCount(SearchEvent::Kind kind, size_t count, int timeoutMs = 10000) {
    return WaitFor([&] { return Count(kind) >= count; }, timeoutMs);
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    events_.clear();
  }

 private:
  void Add(SearchEvent event) {
    std::lock_guard<std::mutex> guard(mutex_);
    events_.push_back(std::move(event));
  }

  std::mutex mutex_;
  std::vector<SearchEvent> events_;
};

// A fake report service on loopback: answers every /report/ request with
// the success status while `accept` is set, else with 500; keeps each
// request's target and client tag.
class FakeReportService {
 public:
  FakeReportService() {
    server_.Get("/report/.*", [this](const httplib::Request& request, httplib::Response& response) {
      std::string reply;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        targets_.push_back(request.target);
        params_.push_back({request.params.begin(), request.params.end()});
        clientTags_.push_back(request.get_header_value("X-Lumvel-Client"));
        reply = status_;
      }
      if (accept_) {
        response.set_content(reply, "application/json");
      } else {
        response.status = 500;
      }
    });
    EXPECT_TRUE(server_.Start());
  }

  // Points the report base at this service.
  bool Install() { return SetServiceBase(ServiceBase::Reports, server_.WideUrl("")); }
  void Accept(bool on) { accept_ = on; }
  void SetReply(const std::string& body) {
    std::lock_guard<std::mutex> guard(mutex_);
    status_ = body;
  }

  std::vector<std::string> Targets() {
    std::lock_guard<std::mutex> guard(mutex_);
    return targets_;
  }
  std::vector<std::multimap<std::string, std::string>> Params() {
    std::lock_guard<std::mutex> guard(mutex_);
    return params_;
  }
  std::vector<std::string> ClientTags() {
    std::lock_guard<std::mutex> guard(mutex_);
    return clientTags_;
  }
  size_t Count() {
    std::lock_guard<std::mutex> guard(mutex_);
    return targets_.size();
  }

 private:
  HttpTestServer server_;
  std::mutex mutex_;
  std::vector<std::string> targets_;
  std::vector<std::multimap<std::string, std::string>> params_;
  std::vector<std::string> clientTags_;
  std::atomic<bool> accept_{true};
  std::string status_ = "{\"status\":\"ok\",\"data\":null}";
};

}  // namespace lumvel::test
