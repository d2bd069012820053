#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "database/BookStorage.h"
#include "database/BooksInUse.h"
#include "sources/DownloadJobRegistry.h"
#include "tests/support/DownloadTestSupport.h"

namespace lumvel::test {
namespace {

// One call of the registry's listener.
struct JobEvent {
  enum Kind { Finished, Failed, Progress } kind;
  std::wstring source;
  std::wstring bookId;
  int32_t done = 0;
  int32_t total = 0;
};

class RecordingJobListener : public DownloadJobListener {
 public:
  void OnJobFinished(BookDownloader* downloader, const std::wstring& source,
                     const std::wstring& bookId) override {
    // The downloader is whole during the call.
    EXPECT_NE(downloader, nullptr);
    if (downloader != nullptr) {
      EXPECT_EQ(downloader->GetBookId(), bookId);
    }
    Add({JobEvent::Finished, source, bookId});
  }
  void OnJobFailed(const std::wstring& source, const std::wstring& bookId) override {
    Add({JobEvent::Failed, source, bookId});
  }
  void OnJobProgress(const std::wstring& source, const std::wstring& bookId, int32_t done,
                     int32_t total) override {
    Add({JobEvent::Progress, source, bookId, done, total});
  }

  std::vector<JobEvent> Of(JobEvent::Kind kind) {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<JobEvent> found;
    for (const JobEvent& event : events_) {
      if (event.kind == kind) found.push_back(event);
    }
    return found;
  }
  // Finished and failed jobs.
  size_t Ended() { return Of(JobEvent::Finished).size() + Of(JobEvent::Failed).size(); }
  bool WaitForEnded(size_t count, int timeoutMs = 20000) {
    return WaitFor([&] { return Ended() >= count; }, timeoutMs);
  }

 private:
  void Add(const JobEvent& event) {
    std::lock_guard<std::mutex> guard(mutex_);
    events_.push_back(event);
  }
  std::mutex mutex_;
  std::vector<JobEvent> events_;
};

class DownloadJobRegistryTest : public DownloadTest {
 protected:
  // Books "1".."n" of two chapters each on the site, on the shelf.
  void AddBooks(FakeNovelSite& site, int count) {
    for (int i = 1; i <= count; ++i) {
      const std::string id = std::to_string(i);
      site.AddBook(MakeFakeBook(id, L"Book " + Utf8ToWide(id), L"Au", {"1", "2"}));
    }
  }
  void Shelve(FakeNovelSite& site, int count) {
    for (int i = 1; i <= count; ++i) {
      const std::string id = std::to_string(i);
      AddShelfBook(site, id, L"Book " + Utf8ToWide(id));
    }
  }
  static int32_t State(const std::wstring& source, const std::wstring& bookId) {
    return BookshelfDb::Instance().GetBookDownloadState(source, bookId);
  }
};

TEST_F(DownloadJobRegistryTest, FourBooksAtOnceRunThreeAndStartTheFourthWhenOneEnds) {
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  AddBooks(site, 4);
  ASSERT_TRUE(site.Start());
  site.SetDelayMs(50);
  InstallRules({site.Rule()});
  Shelve(site, 4);

  RecordingJobListener listener;
  DownloadJobRegistry registry(&listener);
  for (const wchar_t* id : {L"1", L"2", L"3", L"4"}) registry.StartJob(L"utf", id);
  EXPECT_EQ(registry.JobCount(), 4u);
  EXPECT_EQ(registry.RunningCount(), 3);
  EXPECT_TRUE(registry.IsJobRunning(L"utf", L"3"));
  EXPECT_FALSE(registry.IsJobRunning(L"utf", L"4"));
  EXPECT_EQ(site.CountRequests("/book/4/"), 0u);

  ASSERT_TRUE(listener.WaitForEnded(4));
  const std::vector<JobEvent> finished = listener.Of(JobEvent::Finished);
  ASSERT_EQ(finished.size(), 4u);
  // The waiting book started only when a slot was freed.
  EXPECT_EQ(finished.back().bookId, L"4");
  for (const wchar_t* id : {L"1", L"2", L"3", L"4"}) {
    EXPECT_EQ(State(L"utf", id), 1) << Utf8(id);
    EXPECT_TRUE(FileExists(BookItemFilePath(L"utf", id, L"2")));
  }
  EXPECT_TRUE(WaitFor([&] { return registry.JobCount() == 0; }));
  EXPECT_EQ(registry.RunningCount(), 0);
  // Progress: every chapter of every book was announced.
  EXPECT_EQ(listener.Of(JobEvent::Progress).size(), 8u);
  for (const JobEvent& event : listener.Of(JobEvent::Progress)) EXPECT_EQ(event.total, 2);
}

TEST_F(DownloadJobRegistryTest, KnownDownloadedAndUnknownBooksGetNoSecondJob) {
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  AddBooks(site, 2);
  ASSERT_TRUE(site.Start());
  site.SetDelayMs(100);
  InstallRules({site.Rule()});
  Shelve(site, 2);
  ASSERT_TRUE(BookshelfDb::Instance().SetBookDownloadState(L"utf", L"2", 1));

  RecordingJobListener listener;
  DownloadJobRegistry registry(&listener);
  registry.StartJob(L"utf", L"1");
  registry.StartJob(L"utf", L"1");
  EXPECT_EQ(registry.JobCount(), 1u);
  EXPECT_EQ(registry.RunningCount(), 1);
  // Downloaded before: finished at once, nothing fetched.
  registry.StartJob(L"utf", L"2");
  ASSERT_EQ(listener.Of(JobEvent::Finished).size(), 1u);
  EXPECT_EQ(listener.Of(JobEvent::Finished)[0].bookId, L"2");
  EXPECT_EQ(registry.JobCount(), 1u);
  // No row: no job and no call.
  registry.StartJob(L"utf", L"nobody");
  EXPECT_EQ(registry.JobCount(), 1u);
  EXPECT_EQ(listener.Ended(), 1u);
  ASSERT_TRUE(listener.WaitForEnded(2));
  EXPECT_EQ(site.CountRequests("/book/2/"), 0u);
  EXPECT_EQ(site.CountRequests("/book/nobody/"), 0u);
}

TEST_F(DownloadJobRegistryTest, RemovingAJobFreesItsSlotOnlyWhenItRan) {
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  AddBooks(site, 5);
  ASSERT_TRUE(site.Start());
  site.SetDelayMs(300);
  InstallRules({site.Rule()});
  Shelve(site, 5);

  RecordingJobListener listener;
  DownloadJobRegistry registry(&listener);
  for (const wchar_t* id : {L"1", L"2", L"3", L"4", L"5"}) registry.StartJob(L"utf", id);
  ASSERT_EQ(registry.RunningCount(), 3);
  // A waiting job goes without starting another.
  registry.RemoveJob(L"utf", L"5");
  EXPECT_EQ(registry.JobCount(), 4u);
  EXPECT_EQ(registry.RunningCount(), 3);
  EXPECT_FALSE(registry.IsJobRunning(L"utf", L"4"));
  // A running one frees its slot for the next waiting job.
  registry.RemoveJob(L"utf", L"1");
  EXPECT_EQ(registry.JobCount(), 3u);
  EXPECT_EQ(registry.RunningCount(), 3);
  EXPECT_TRUE(registry.IsJobRunning(L"utf", L"4"));
  registry.RemoveJob(L"utf", L"unknown");
  EXPECT_EQ(registry.JobCount(), 3u);

  ASSERT_TRUE(listener.WaitForEnded(3));
  EXPECT_TRUE(WaitFor([&] { return registry.JobCount() == 0; }));
  for (const JobEvent& event : listener.Of(JobEvent::Finished)) {
    EXPECT_NE(event.bookId, L"1");
    EXPECT_NE(event.bookId, L"5");
  }
  // The removed jobs wrote no state; the cancelled run fetched no chapter.
  EXPECT_EQ(State(L"utf", L"1"), 0);
  EXPECT_EQ(State(L"utf", L"5"), 0);
  EXPECT_EQ(site.CountRequests("/book/5/"), 0u);
  EXPECT_EQ(site.CountRequests("/book/1/1.html"), 0u);
}

TEST_F(DownloadJobRegistryTest, FailingBookPagesAndChaptersFailTheirJobOnce) {
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  AddBooks(site, 2);
  ASSERT_TRUE(site.Start());
  InstallRules({site.Rule()});
  Shelve(site, 2);
  site.SetChapterStatus("2", "2", 500);
  // A book the site does not know: its information page answers 404.
  AddShelfBook(site, "404", L"Gone");

  RecordingJobListener listener;
  DownloadJobRegistry registry(&listener);
  for (const wchar_t* id : {L"404", L"1", L"2"}) registry.StartJob(L"utf", id);
  ASSERT_TRUE(listener.WaitForEnded(3));
  const std::vector<JobEvent> failed = listener.Of(JobEvent::Failed);
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(State(L"utf", L"404"), 2);
  EXPECT_EQ(State(L"utf", L"2"), 2);  // a chapter missing at the end
  EXPECT_EQ(State(L"utf", L"1"), 1);
  EXPECT_TRUE(WaitFor([&] { return registry.JobCount() == 0; }));
  // The failed book page ended its run: no list was asked for, and the
  // failure was reported once although book page and list both failed.
  EXPECT_EQ(site.CountRequests("/book/404/"), 3u);  // the page and its two retries
  size_t gone = 0;
  for (const JobEvent& event : failed) gone += event.bookId == L"404";
  EXPECT_EQ(gone, 1u);
}

TEST_F(DownloadJobRegistryTest, EveryRunEndsItsJobSoNoSlotIsHeldForEver) {
  // Chapters whose only pictures have no web address (the old road ended
  // such runs without their finished call), and books whose start fails at
  // once inside StartJob: none of them may keep a slot.
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  for (int i = 1; i <= 4; ++i) {
    const std::string id = std::to_string(i);
    FakeBook book = MakeFakeBook(id, L"Pic " + Utf8ToWide(id), L"Au", {"1"});
    book.Chapters[0].PictureLinks = {"ftp://127.0.0.1/p.png", "mailto:x@y.test"};
    site.AddBook(book);
  }
  ASSERT_TRUE(site.Start());
  site.SetDelayMs(100);  // no run ends before all are registered
  InstallRules({site.Rule()});
  Shelve(site, 4);
  BookshelfDb& db = BookshelfDb::Instance();
  for (const wchar_t* id : {L"x1", L"x2", L"x3"}) {
    db.AddBookRow(L"utf", id, L"", L"utf Books", L"No page");  // no address to start from
  }

  RecordingJobListener listener;
  DownloadJobRegistry registry(&listener);
  for (const wchar_t* id : {L"x1", L"1", L"x2", L"2", L"3", L"x3", L"4"}) {
    registry.StartJob(L"utf", id);
  }
  // Two failed starts ended inside StartJob, on this thread; the third
  // waited for a slot and ends when it gets one.
  EXPECT_EQ(listener.Of(JobEvent::Failed).size(), 2u);
  EXPECT_EQ(State(L"utf", L"x2"), 2);
  EXPECT_LE(registry.RunningCount(), 3);
  ASSERT_TRUE(listener.WaitForEnded(7));
  EXPECT_EQ(listener.Of(JobEvent::Finished).size(), 4u);
  EXPECT_EQ(State(L"utf", L"x3"), 2);
  EXPECT_TRUE(WaitFor([&] { return registry.JobCount() == 0; }));
  EXPECT_EQ(registry.RunningCount(), 0);
  EXPECT_NE(ReadChapter(L"utf", "4", "1").find(L"Paragraph two."), std::wstring::npos);
}

TEST_F(DownloadJobRegistryTest, DestroyingTheRegistryStopsItsJobsAndReportsNothingAfter) {
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  AddBooks(site, 4);
  ASSERT_TRUE(site.Start());
  site.SetDelayMs(100);
  InstallRules({site.Rule()});
  Shelve(site, 4);

  RecordingJobListener listener;
  {
    DownloadJobRegistry registry(&listener);
    for (const wchar_t* id : {L"1", L"2", L"3", L"4"}) registry.StartJob(L"utf", id);
    ASSERT_TRUE(WaitFor([&] { return site.CountRequests("/book/") >= 2; }));
  }
  // Requests sent before the end may still be arriving.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const size_t ended = listener.Ended();
  const size_t requests = site.Requests().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(listener.Ended(), ended);
  EXPECT_EQ(site.Requests().size(), requests);
  for (const wchar_t* id : {L"1", L"2", L"3", L"4"}) EXPECT_EQ(State(L"utf", id), 0);
}

// A job's book is in use from its start (waiting or running) until its
// downloader is gone: the clean-ups leave its files alone meanwhile.
TEST_F(DownloadJobRegistryTest, AJobHoldsItsBookUntilItsDownloaderIsGone) {
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  AddBooks(site, 5);
  ASSERT_TRUE(site.Start());
  site.SetDelayMs(150);
  InstallRules({site.Rule()});
  Shelve(site, 5);

  RecordingJobListener listener;
  {
    DownloadJobRegistry registry(&listener);
    for (const wchar_t* id : {L"1", L"2", L"3", L"4"}) registry.StartJob(L"utf", id);
    ASSERT_EQ(registry.RunningCount(), 3);
    for (const wchar_t* id : {L"1", L"2", L"3", L"4"}) EXPECT_TRUE(IsBookInUse(L"utf", id));
    EXPECT_FALSE(IsBookInUse(L"utf", L"5"));
    // A clean-up while the job writes its files skips the book.
    ASSERT_TRUE(WaitFor([&] { return site.CountRequests("/book/1/") >= 1; }));
    BookRecord book;
    ASSERT_TRUE(BookshelfDb::Instance().LoadBook(L"utf", L"1", book));
    EXPECT_EQ(CleanBookFilesIfUnused(book), CleanOutcome::Skipped);
    EXPECT_EQ(DeleteBookFolderIfUnused(book), CleanOutcome::Skipped);
    // A removed job gives its book up.
    registry.RemoveJob(L"utf", L"2");
    EXPECT_TRUE(WaitFor([&] { return !IsBookInUse(L"utf", L"2"); }));

    ASSERT_TRUE(listener.WaitForEnded(3));
    for (const wchar_t* id : {L"1", L"3", L"4"}) {
      EXPECT_TRUE(WaitFor([&] { return !IsBookInUse(L"utf", id); })) << Utf8(id);
      EXPECT_EQ(State(L"utf", id), 1) << Utf8(id);
    }
    // Once the job is gone the book's files are free for a clean-up.
    EXPECT_EQ(CleanBookFilesIfUnused(book), CleanOutcome::Cleaned);
    EXPECT_FALSE(FileExists(BookItemFilePathIn(BookFolder(L"utf", L"1", false), L"1")));
    EXPECT_EQ(State(L"utf", L"1"), 0);
  }
  for (const wchar_t* id : {L"1", L"2", L"3", L"4"}) EXPECT_FALSE(IsBookInUse(L"utf", id));
}

// A job that finds its book downloaded before ends at once and keeps no
// hold; so does the registry's end for jobs still running.
TEST_F(DownloadJobRegistryTest, EndedAndStoppedJobsKeepNoHold) {
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  AddBooks(site, 2);
  ASSERT_TRUE(site.Start());
  site.SetDelayMs(200);
  InstallRules({site.Rule()});
  Shelve(site, 2);
  ASSERT_TRUE(BookshelfDb::Instance().SetBookDownloadState(L"utf", L"1", 1));

  RecordingJobListener listener;
  {
    DownloadJobRegistry registry(&listener);
    registry.StartJob(L"utf", L"1");
    EXPECT_FALSE(IsBookInUse(L"utf", L"1"));
    registry.StartJob(L"utf", L"2");
    EXPECT_TRUE(IsBookInUse(L"utf", L"2"));
  }
  EXPECT_FALSE(IsBookInUse(L"utf", L"2"));
}

// Sign-out makes a new registry while downloads run: the old one may go
// while a job's worker is still taking that job out. Each round ends the
// registry as soon as its job is gone from the list, while the job's worker
// may still be handing its downloader over; the sanitizers see any use of
// the registry after its end.
TEST_F(DownloadJobRegistryTest, DestroyingTheRegistryWhileAJobEndsIsSafe) {
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  AddBooks(site, 1);
  ASSERT_TRUE(site.Start());
  InstallRules({site.Rule()});
  Shelve(site, 1);

  constexpr int kRounds = 300;
  int ended = 0;
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_TRUE(BookshelfDb::Instance().SetBookDownloadState(L"utf", L"1", 0));
    RecordingJobListener listener;
    auto registry = std::make_unique<DownloadJobRegistry>(&listener);
    registry->StartJob(L"utf", L"1");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (registry->JobCount() != 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
    }
    registry.reset();
    ended += listener.Ended() == 1;
  }
  // Every round ended its job before the registry went, and reported it once.
  EXPECT_EQ(ended, kRounds);
}

}  // namespace
}  // namespace lumvel::test
