// The shelf update checker against fake novel sites and the real database,
// with books downloaded first: which replies store a new list, which keep
// the stored one, what an update records, and stopping a pass.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cloud/SyncChangeKinds.h"
#include "cloud/SyncClient.h"
#include "database/BookPaths.h"
#include "database/SourceNames.h"
#include "foundation/ServiceAddress.h"
#include "tests/support/DownloadTestSupport.h"
#include "ui/shelf/ShelfUpdateChecker.h"

namespace lumvel::test {
namespace {

constexpr wchar_t kUser[] = L"reader7";

class SignedInUser : public SyncUserSource {
 public:
  std::wstring SignedInUserId() override { return kUser; }
};

// Records what the checker reports, from any thread; `onUpdated` runs on
// the reporting thread.
class RecordingShelfListener : public ShelfUpdateListener {
 public:
  void OnBookUpdated(ShelfUpdateChecker*, const std::wstring& source,
                     const std::wstring& bookId) override {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      updated_.push_back(source + L"/" + bookId);
      if (closed_) ++late_;
    }
    if (onUpdated) onUpdated();
  }
  void OnCheckFinished(ShelfUpdateChecker*) override {
    std::lock_guard<std::mutex> guard(mutex_);
    ++finished_;
    if (closed_) ++late_;
  }

  std::vector<std::wstring> Updated() {
    std::lock_guard<std::mutex> guard(mutex_);
    return updated_;
  }
  int Finished() {
    std::lock_guard<std::mutex> guard(mutex_);
    return finished_;
  }
  // From now on every call counts as late.
  void Close() {
    std::lock_guard<std::mutex> guard(mutex_);
    closed_ = true;
  }
  int Late() {
    std::lock_guard<std::mutex> guard(mutex_);
    return late_;
  }

  std::function<void()> onUpdated;

 private:
  std::mutex mutex_;
  std::vector<std::wstring> updated_;
  int finished_ = 0;
  bool closed_ = false;
  int late_ = 0;
};

// What a book had before a check.
struct StoredBook {
  std::vector<ChapterRecord> chapters;
  std::wstring latest;
  std::string listPage;
  BookRecord row;
};

class ShelfUpdateCheckerTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    sync_ = std::make_unique<SyncClient>();
    sync_->SetUserSource(&user_);
  }
  void TearDown() override {
    sync_.reset();
    SetServiceBase(ServiceBase::Site, L"");
    DownloadTest::TearDown();
  }

  static StoredBook Snapshot(const std::wstring& source, const std::wstring& bookId) {
    StoredBook book;
    BookshelfDb& db = BookshelfDb::Instance();
    db.LoadChapters(source, bookId, book.chapters);
    book.listPage = ReadBytes(ChapterListPagePath(source, bookId));
    db.LoadBook(source, bookId, book.row);
    book.latest = book.row.LatestChapterTitle;
    return book;
  }
  static std::vector<PendingChange> PendingBooks() {
    std::vector<PendingChange> changes;
    BookshelfDb::Instance().LoadPendingBookChanges(changes);
    return changes;
  }
  // A whole pass over the shelf's entries; false when it did not finish.
  bool RunPass(ShelfUpdateChecker& checker, RecordingShelfListener& listener) {
    const int before = listener.Finished();
    checker.LoadEntries();
    checker.StartNextRequest(checker.NextEntry());
    return WaitFor([&] { return listener.Finished() > before; }, 30000);
  }

  SignedInUser user_;
  std::unique_ptr<SyncClient> sync_;
};

FakeChapter NewChapter(const std::string& id) {
  FakeChapter chapter;
  chapter.Id = id;
  chapter.Title = L"\u7b2c" + Utf8ToWide(id) + L"\u7ae0 new";
  chapter.Text = L"Fresh text.";
  return chapter;
}

// How a book's site answers the check.
enum class Reply {
  NewChapter,     // the list has one chapter more
  SameList,       // the list as downloaded
  EmptyList,      // a list page without entries, status 200
  Captcha,        // a captcha page with status 200 (a new chapter hidden behind it)
  ServerError,    // status 500 (a new chapter hidden behind it)
  ServiceStatus,  // the service's JSON list with a wrong status text
};

struct PassCase {
  const char* name;
  Reply reply;
  bool updated;
};

TEST_F(ShelfUpdateCheckerTest, APassKeepsEveryListABadReplyGivesAndReportsOnlyNewChapters) {
  const std::vector<PassCase> cases = {
      {"fresh", Reply::NewChapter, true},   {"same", Reply::SameList, false},
      {"empty", Reply::EmptyList, false},   {"captcha", Reply::Captcha, false},
      {"error", Reply::ServerError, false}, {"service", Reply::ServiceStatus, false},
      {"fresh2", Reply::NewChapter, true},
  };
  std::vector<std::unique_ptr<FakeNovelSite>> sites;
  std::vector<SiteRule> rules;
  for (const PassCase& c : cases) {
    const std::wstring source =
        c.reply == Reply::ServiceStatus ? std::wstring(kServiceSourceName) : Utf8ToWide(c.name);
    auto site = std::make_unique<FakeNovelSite>(source, FakeCharset::Utf8);
    site->AddBook(MakeFakeBook("1", Utf8ToWide(c.name) + L" book", L"Ann", NumberedIds(3)));
    site->AddBook(MakeFakeBook("nil", L"Nothing", L"Ann", {}));
    ASSERT_TRUE(site->Start());
    if (c.reply == Reply::ServiceStatus) {
      ASSERT_TRUE(SetServiceBase(ServiceBase::Site, site->WideUrl("")));
    }
    rules.push_back(site->Rule());
    sites.push_back(std::move(site));
  }
  InstallRules(rules);
  BookshelfDb& db = BookshelfDb::Instance();
  std::vector<StoredBook> before;
  for (size_t i = 0; i < cases.size(); ++i) {
    const FakeNovelSite& site = *sites[i];
    AddShelfBook(site, "1", Utf8ToWide(cases[i].name) + L" book");
    ASSERT_EQ(DownloadWhole(site.Source(), L"1").code, 0) << cases[i].name;
    ASSERT_TRUE(db.SetBookDownloadState(site.Source(), L"1", 1));
    before.push_back(Snapshot(site.Source(), L"1"));
    ASSERT_EQ(before.back().chapters.size(), 3u) << cases[i].name;
    ASSERT_FALSE(before.back().listPage.empty()) << cases[i].name;
  }
  // A shelf book without any address is skipped.
  db.AddBookRow(L"fresh", L"bare", L"", L"", L"Bare");
  db.MarkBookOnShelf(L"fresh", L"bare");

  for (size_t i = 0; i < cases.size(); ++i) {
    FakeNovelSite& site = *sites[i];
    switch (cases[i].reply) {
      case Reply::NewChapter:
        site.AddChapter("1", NewChapter("4"));
        break;
      case Reply::SameList:
        break;
      case Reply::EmptyList:
        ASSERT_TRUE(
            db.SetBookChapterListUrl(site.Source(), L"1", site.WideUrl("/book/nil/list.html")));
        before[i].row.ChapterListUrl = site.WideUrl("/book/nil/list.html");
        break;
      case Reply::Captcha:
        site.AddChapter("1", NewChapter("4"));
        site.SetChapterListCaptcha(true);
        break;
      case Reply::ServerError:
        site.AddChapter("1", NewChapter("4"));
        site.SetChapterListStatus(500);
        break;
      case Reply::ServiceStatus:
        site.AddChapter("1", NewChapter("4"));
        site.SetServiceStatus("busy");
        break;
    }
    site.ClearRequests();
  }
  ASSERT_TRUE(PendingBooks().empty());

  RecordingShelfListener listener;
  ShelfUpdateChecker checker(&SiteRuleStore::Instance(), sync_.get());
  checker.SetListener(&listener);
  ASSERT_TRUE(RunPass(checker, listener));
  EXPECT_EQ(listener.Finished(), 1);

  std::vector<std::wstring> expectedUpdates;
  for (size_t i = 0; i < cases.size(); ++i) {
    const PassCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::wstring source = sites[i]->Source();
    const StoredBook after = Snapshot(source, L"1");
    // Every book was asked exactly once, for its own list.
    EXPECT_EQ(sites[i]->Requests().size(), 1u);
    EXPECT_EQ(after.row.Uuid, before[i].row.Uuid);
    if (c.updated) {
      expectedUpdates.push_back(source + L"/1");
      ASSERT_EQ(Ids(after.chapters), (std::vector<std::wstring>{L"1", L"2", L"3", L"4"}));
      EXPECT_EQ(after.latest, NewChapter("4").Title);
      EXPECT_NE(after.listPage, before[i].listPage);
      EXPECT_NE(Utf8ToWide(after.listPage).find(NewChapter("4").Title), std::wstring::npos);
      EXPECT_EQ(after.row.HasUpdate, 1);
      EXPECT_EQ(after.row.DownloadState, 0);
      EXPECT_GE(after.row.UpdateTime, before[i].row.UpdateTime);
    } else {
      EXPECT_EQ(Ids(after.chapters), Ids(before[i].chapters));
      EXPECT_EQ(after.latest, before[i].latest);
      EXPECT_EQ(after.listPage, before[i].listPage);
      EXPECT_EQ(after.row.HasUpdate, 0);
      EXPECT_EQ(after.row.DownloadState, 1);
      EXPECT_EQ(after.row.ChapterListUrl, before[i].row.ChapterListUrl);
    }
  }
  std::vector<std::wstring> updated = listener.Updated();
  std::sort(updated.begin(), updated.end());
  std::sort(expectedUpdates.begin(), expectedUpdates.end());
  EXPECT_EQ(updated, expectedUpdates);

  // One change of kind 5 per updated book: its previous id as the item, a
  // new id in the record.
  const std::vector<PendingChange> pending = PendingBooks();
  ASSERT_EQ(pending.size(), expectedUpdates.size());
  for (const PendingChange& change : pending) {
    EXPECT_EQ(change.KindName, kBookChangedKindName);
    EXPECT_EQ(change.Book.BookId, L"1");
    const StoredBook row = Snapshot(change.Book.Source, L"1");
    EXPECT_EQ(change.ChangeText, row.row.Uuid);
    EXPECT_NE(change.Book.Uuid, row.row.Uuid);
    EXPECT_FALSE(change.Book.Uuid.empty());
  }
  SqlResultTable users;
  ASSERT_TRUE(db.Query(L"SELECT DISTINCT UserId FROM BookChange", users));
  ASSERT_EQ(users.Rows().size(), 1u);
  EXPECT_EQ(users.Rows()[0].at(0), kUser);

  // A second pass with the sites answering normally again: only the books
  // that gained a chapter since are reported, nothing twice.
  sites[3]->SetChapterListCaptcha(false);
  sites[4]->SetChapterListStatus(200);
  sites[5]->SetServiceStatus("ok");
  ASSERT_TRUE(RunPass(checker, listener));
  updated = listener.Updated();
  ASSERT_EQ(updated.size(), expectedUpdates.size() + 3);
  std::vector<std::wstring> second(updated.begin() + expectedUpdates.size(), updated.end());
  std::sort(second.begin(), second.end());
  std::vector<std::wstring> hidden = {sites[3]->Source() + L"/1", sites[4]->Source() + L"/1",
                                      sites[5]->Source() + L"/1"};
  std::sort(hidden.begin(), hidden.end());
  EXPECT_EQ(second, hidden);
  EXPECT_EQ(Snapshot(sites[2]->Source(), L"1").chapters.size(), 3u);  // still the empty page
}

TEST_F(ShelfUpdateCheckerTest, ServiceListElementsWithoutAChapterIdAreSkipped) {
  FakeNovelSite site(kServiceSourceName, FakeCharset::Utf8);
  site.AddBook(MakeFakeBook("b", L"Cloud", L"Jo", {"1", "2"}));
  ASSERT_TRUE(site.Start());
  ASSERT_TRUE(SetServiceBase(ServiceBase::Site, site.WideUrl("")));
  InstallRules({site.Rule()});
  AddShelfBook(site, "b", L"Cloud");
  ASSERT_EQ(DownloadWhole(kServiceSourceName, L"b").code, 0);

  // The reply's last elements have no id, are a number or are null: none of
  // them is a chapter, so the newest title is chapter 3's.
  HttpTestServer replies;
  replies.Get("/list", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(
        "{\"status\":\"ok\",\"chapters\":[{\"id\":\"1\",\"title\":\"One\"},"
        "{\"id\":\"2\",\"title\":\"Two\"},{\"id\":\"3\",\"title\":\"Three\"},"
        "{\"title\":\"Keyless\"},7,\"text\",null]}",
        "application/json");
  });
  ASSERT_TRUE(replies.Start());
  ASSERT_TRUE(BookshelfDb::Instance().SetBookChapterListUrl(kServiceSourceName, L"b",
                                                            replies.WideUrl("/list")));

  RecordingShelfListener listener;
  ShelfUpdateChecker checker(&SiteRuleStore::Instance(), sync_.get());
  checker.SetListener(&listener);
  ASSERT_TRUE(RunPass(checker, listener));
  const StoredBook after = Snapshot(kServiceSourceName, L"b");
  EXPECT_EQ(Ids(after.chapters), (std::vector<std::wstring>{L"1", L"2", L"3"}));
  EXPECT_EQ(after.latest, L"Three");
  EXPECT_EQ(listener.Updated(),
            std::vector<std::wstring>{std::wstring(kServiceSourceName) + L"/b"});
  ASSERT_EQ(PendingBooks().size(), 1u);
}

TEST_F(ShelfUpdateCheckerTest, AnEmptyShelfOrOneWithoutAddressesFinishesAtOnce) {
  RecordingShelfListener listener;
  ShelfUpdateChecker checker(&SiteRuleStore::Instance(), sync_.get());
  checker.SetListener(&listener);
  checker.LoadEntries();
  EXPECT_EQ(checker.NextEntry(), L"");
  EXPECT_EQ(listener.Finished(), 1);
  checker.StartNextRequest(L"");
  EXPECT_FALSE(checker.HasTask());

  BookshelfDb::Instance().AddBookRow(L"site", L"a", L"", L"", L"A");
  BookshelfDb::Instance().MarkBookOnShelf(L"site", L"a");
  checker.LoadEntries();
  EXPECT_EQ(checker.NextEntry(), L"");
  EXPECT_EQ(listener.Finished(), 2);
}

// Stopping, or destroying, the checker in the middle of a pass: once that
// has returned no listener call comes, and the book whose reply was being
// handled holds its old list or its whole new one.
TEST_F(ShelfUpdateCheckerTest, AStopInTheMiddleOfAPassEndsItsCalls) {
  FakeNovelSite site(L"slow", FakeCharset::Utf8);
  constexpr int kBooks = 6;
  for (int i = 0; i < kBooks; ++i) {
    site.AddBook(MakeFakeBook(std::to_string(i), L"Slow", L"Ann", NumberedIds(40)));
  }
  ASSERT_TRUE(site.Start());
  InstallRules({site.Rule()});
  for (int i = 0; i < kBooks; ++i) {
    AddShelfBook(site, std::to_string(i), L"Slow " + std::to_wstring(i));
    ASSERT_EQ(DownloadWhole(site.Source(), std::to_wstring(i)).code, 0);
    site.AddChapter(std::to_string(i), NewChapter("41"));
  }
  site.SetDelayMs(40);

  size_t listSize = 41;
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "stopped");
    std::vector<size_t> before;
    for (int i = 0; i < kBooks; ++i) {
      before.push_back(Snapshot(site.Source(), std::to_wstring(i)).chapters.size());
    }
    RecordingShelfListener listener;
    auto checker = std::make_unique<ShelfUpdateChecker>(&SiteRuleStore::Instance(), sync_.get());
    checker->SetListener(&listener);
    checker->LoadEntries();
    // Stopped while the listener hears of the first update, so that the
    // stop meets a reply being handled.
    std::atomic<bool> stopNow{false};
    listener.onUpdated = [&] { stopNow = true; };
    checker->StartNextRequest(checker->NextEntry());
    ASSERT_TRUE(WaitFor([&] { return stopNow.load(); }, 20000));
    if (destroy) {
      checker.reset();
    } else {
      checker->Stop();
      EXPECT_FALSE(checker->HasTask());
    }
    listener.Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(listener.Late(), 0);
    EXPECT_EQ(listener.Finished(), 0);
    EXPECT_LT(listener.Updated().size(), static_cast<size_t>(kBooks));
    checker.reset();
    for (int i = 0; i < kBooks; ++i) {
      const size_t count = Snapshot(site.Source(), std::to_wstring(i)).chapters.size();
      EXPECT_TRUE(count == before[i] || count == listSize) << i << ": " << count;
    }
    // The next pass has a new chapter for every book.
    for (int i = 0; i < kBooks; ++i) site.AddChapter(std::to_string(i), NewChapter("50"));
    ++listSize;
  }
}

}  // namespace
}  // namespace lumvel::test
