// The bookshelf window's background jobs against a real database and real
// book folders: the automatic clean-up and its storage measure, the
// local-cache check, the deletion after a sync and the change of user.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "archive/ZipWriter.h"
#include "database/BookPaths.h"
#include "database/BookStorage.h"
#include "database/BooksInUse.h"
#include "database/SourceNames.h"
#include "foundation/FileSystem.h"
#include "foundation/Settings.h"
#include "tests/support/ShelfWindowFixture.h"

namespace lumvel::test {
namespace {

constexpr wchar_t kSite[] = L"site-a";

// The window with its storage-limit message counted instead of answered.
class CountingShelfWindow : public ShelfWindow {
 public:
  int overLimit = 0;

 protected:
  intptr_t HandleCustomMessage(UiMessage& message, bool& handled) override {
    if (message.id == WM_CACHE_OVER_LIMIT) {
      ++overLimit;
      handled = true;
      return 0;
    }
    return ShelfWindow::HandleCustomMessage(message, handled);
  }
};

// One book of a test: its row, its chapter rows and its files.
struct BookSpec {
  std::wstring source;
  std::wstring key;
  int64_t lastOpen = 0;
  bool onShelf = false;
  int32_t state = 0;
  int chapters = 2;
  bool files = true;  // the chapter files are written
};

class ShelfJobsTest : public ShelfWindowTest {
 protected:
  // `beforeCreate` runs before the window exists (its start already runs
  // the jobs of a shelf nobody is signed in to).
  void OpenCountingWindow(const std::function<void(ShelfWindow&)>& beforeCreate = {}) {
    auto window = std::make_unique<CountingShelfWindow>();
    counting_ = window.get();
    window_ = std::move(window);
    if (beforeCreate) beforeCreate(*window_);
    ASSERT_NE(window_->Create(0, L"lumvel", kMainWindowStyle, 0), 0u);
    window_->RestorePlacement();
    ASSERT_TRUE(uitest::PumpUntil([&] { return window_->IsVisible(); }));
    uitest::Pump(20);
  }

  static std::wstring ChapterKey(int i) { return L"c" + std::to_wstring(i); }

  static void AddBook(const BookSpec& spec, size_t chapterBytes = 64) {
    BookshelfDb& db = BookshelfDb::Instance();
    BookRecord book;
    book.Source = spec.source;
    book.BookId = spec.key;
    book.Title = L"书 " + spec.key;
    book.OnShelf = spec.onShelf ? 1 : 0;
    book.LastOpenTime = spec.lastOpen;
    ASSERT_TRUE(db.StoreBook(book));
    ASSERT_TRUE(db.SetBookDownloadState(spec.source, spec.key, spec.state));
    std::vector<ChapterRecord> chapters;
    for (int i = 0; i < spec.chapters; ++i) {
      ChapterRecord chapter;
      chapter.Source = spec.source;
      chapter.BookId = spec.key;
      chapter.ChapterId = ChapterKey(i);
      chapter.ChapterName = L"第" + std::to_wstring(i + 1) + L"章";
      chapters.push_back(chapter);
    }
    if (!chapters.empty()) {
      ASSERT_TRUE(db.StoreChapterList(chapters));
    }
    if (!spec.files) return;
    for (int i = 0; i < spec.chapters; ++i) {
      ASSERT_TRUE(WriteFileBytes(BookItemFilePath(spec.source, spec.key, ChapterKey(i)),
                                 std::string(chapterBytes, 'x')));
    }
  }

  // The chapter files of the book, whether they exist or not (the folder
  // is not created).
  static std::vector<std::wstring> KnownFiles(const BookSpec& spec) {
    const std::wstring folder = BookFolder(spec.source, spec.key, false);
    std::vector<std::wstring> files;
    for (int i = 0; i < spec.chapters; ++i) {
      files.push_back(BookItemFilePathIn(folder, ChapterKey(i)));
    }
    return files;
  }

  static int CountExisting(const std::vector<std::wstring>& files) {
    int count = 0;
    for (const std::wstring& file : files) count += FileExists(file) ? 1 : 0;
    return count;
  }

  CountingShelfWindow* counting_ = nullptr;
};

// Twelve books on the shelf (the first ten of the clean-up order keep their
// files) and behind them, off the shelf, the books the clean-up looks at.
struct CleanupShelf {
  std::vector<BookSpec> kept;   // every file stays, state unchanged
  std::vector<BookSpec> clean;  // known files go, state 0
  BookSpec withForeign;         // cleaned, but a foreign file keeps its folder
  BookSpec held;                // in use while the clean-up runs
};

CleanupShelf MakeCleanupShelf() {
  CleanupShelf shelf;
  for (int i = 0; i < 10; ++i) {
    shelf.kept.push_back({kSite, L"front" + std::to_wstring(i), 1000 - i, true, 0});
  }
  shelf.kept.push_back({kSite, L"downloaded", 500, false, 1});
  shelf.kept.push_back({kLocalImportSourceName, L"imported", 400, false, 0});
  shelf.held = {kSite, L"open", 300, false, 2};
  shelf.withForeign = {kSite, L"notes", 200, false, 2};
  shelf.clean.push_back({kSite, L"old1", 100, false, 0});
  shelf.clean.push_back({kSite, L"old2", 50, false, 2});
  return shelf;
}

TEST_F(ShelfJobsTest, AutomaticCleanupKeepsWhatItMustAndReportsTheLimit) {
  const CleanupShelf shelf = MakeCleanupShelf();
  // The first book alone takes two whole megabytes: over the least limit.
  ASSERT_NO_FATAL_FAILURE(AddBook(shelf.kept[0], 1100 * 1024));
  for (size_t i = 1; i < shelf.kept.size(); ++i) ASSERT_NO_FATAL_FAILURE(AddBook(shelf.kept[i]));
  for (const BookSpec& spec : shelf.clean) ASSERT_NO_FATAL_FAILURE(AddBook(spec));
  ASSERT_NO_FATAL_FAILURE(AddBook(shelf.held));
  ASSERT_NO_FATAL_FAILURE(AddBook(shelf.withForeign));
  const std::wstring page = ChapterListPagePath(kSite, L"notes");
  const std::wstring asset = BookAssetFilePath(kSite, L"notes", L"picture");
  const std::wstring foreign = JoinPath(BookFolder(kSite, L"notes", false), L"reader-notes.md");
  ASSERT_TRUE(WriteFileBytes(page, "<html></html>"));
  ASSERT_TRUE(WriteFileBytes(asset, "png"));
  ASSERT_TRUE(WriteFileBytes(foreign, "mine"));
  AppSettings::Instance().SetCacheLimitMb(1);
  AppSettings::Instance().SetAutoCacheCheck(true);

  ASSERT_NO_FATAL_FAILURE(OpenCountingWindow());
  {
    const BookUseHold open(shelf.held.source, shelf.held.key);
    window_->StartAutoCleanup();
    ASSERT_TRUE(uitest::PumpUntil([&] { return counting_->overLimit > 0; }));
  }
  BookshelfDb& db = BookshelfDb::Instance();
  std::vector<BookSpec> untouched = shelf.kept;
  untouched.push_back(shelf.held);
  for (const BookSpec& spec : untouched) {
    SCOPED_TRACE(spec.key);
    EXPECT_EQ(CountExisting(KnownFiles(spec)), spec.chapters);
    EXPECT_EQ(db.GetBookDownloadState(spec.source, spec.key), spec.state);
  }
  std::vector<BookSpec> cleaned = shelf.clean;
  cleaned.push_back(shelf.withForeign);
  for (const BookSpec& spec : cleaned) {
    SCOPED_TRACE(spec.key);
    EXPECT_EQ(CountExisting(KnownFiles(spec)), 0);
    EXPECT_EQ(db.GetBookDownloadState(spec.source, spec.key), 0);
  }
  EXPECT_FALSE(FolderExists(BookFolder(kSite, L"old1", false)));
  EXPECT_FALSE(FileExists(page));
  EXPECT_FALSE(FileExists(asset));
  EXPECT_TRUE(FileExists(foreign));
  uitest::Pump(50);
  EXPECT_EQ(counting_->overLimit, 1);
}

TEST_F(ShelfJobsTest, UnderTheLimitNothingIsReported) {
  for (int i = 0; i < 12; ++i) {
    ASSERT_NO_FATAL_FAILURE(AddBook({kSite, L"b" + std::to_wstring(i), 100 - i, false, 0}));
  }
  // A little over one megabyte, which a limit of one does not pass.
  ASSERT_NO_FATAL_FAILURE(AddBook({kSite, L"big", 1000, true, 1, 1}, 1100 * 1024));
  AppSettings::Instance().SetCacheLimitMb(1);
  ASSERT_NO_FATAL_FAILURE(OpenCountingWindow());
  window_->StartAutoCleanup();
  // The last book of the order is cleaned before the measure.
  ASSERT_TRUE(uitest::PumpUntil(
      [] { return !FolderExists(BookFolder(kSite, L"b11", false)); }));
  uitest::Pump(200);
  window_->OnUserChanging();
  uitest::Pump(50);
  EXPECT_EQ(counting_->overLimit, 0);
}

TEST_F(ShelfJobsTest, AStoppedCleanupNeitherCleansNorMeasures) {
  std::vector<BookSpec> books;
  for (int i = 0; i < 12; ++i) books.push_back({kSite, L"b" + std::to_wstring(i), 100 - i});
  for (const BookSpec& spec : books) ASSERT_NO_FATAL_FAILURE(AddBook(spec, 200 * 1024));
  AppSettings::Instance().SetCacheLimitMb(1);
  ASSERT_NO_FATAL_FAILURE(OpenCountingWindow());
  // The database is held until the stop is given: the clean-up cannot pass
  // its first statement before it.
  const std::shared_ptr<Event> stopGiven = window_->ShelfJobStop();
  Event held(true, false);
  std::thread holder([&] {
    BookshelfDb::ExclusiveTransaction hold(BookshelfDb::Instance());
    held.Set();
    stopGiven->Wait();
  });
  ASSERT_TRUE(held.Wait(5000));
  window_->StartAutoCleanup();
  window_->OnUserChanging();
  holder.join();
  uitest::Pump(100);
  EXPECT_EQ(counting_->overLimit, 0);
  for (const BookSpec& spec : books) {
    SCOPED_TRACE(spec.key);
    EXPECT_EQ(CountExisting(KnownFiles(spec)), spec.chapters);
  }
}

TEST_F(ShelfJobsTest, CacheCheckReArmsTheBooksThatLostChapterFiles) {
  struct Case {
    BookSpec spec;
    bool passes;
  };
  // In the check's order (most recently opened first); the last one fails,
  // so its event ends the check.
  std::vector<Case> cases = {
      {{kSite, L"whole", 900, true, 1}, true},
      {{kSite, L"lost", 800, true, 1}, false},
      {{kServiceSourceName, L"packed", 700, true, 1, 3, false}, true},
      {{kServiceSourceName, L"unpacked", 600, true, 1, 2, false}, false},
      {{kSite, L"no-chapters", 500, true, 1, 0}, true},
      {{kSite, L"no-folder", 400, true, 1, 2, false}, false},
  };
  for (const Case& c : cases) ASSERT_NO_FATAL_FAILURE(AddBook(c.spec));
  ASSERT_TRUE(RemoveFile(BookItemFilePath(kSite, L"lost", ChapterKey(1))));
  ASSERT_TRUE(CreateFolderChain(BookFolder(kSite, L"no-chapters", true)));
  // The packaged book holds each chapter under its entry name.
  const std::wstring entryFile = JoinPath(BookFolder(kSite, L"whole", false), L"entry.part");
  ASSERT_TRUE(WriteFileBytes(entryFile, "text"));
  for (const wchar_t* key : {L"packed", L"unpacked"}) {
    ZipHandle* zip = CreateZipHandle(PackagedBookPath(key));
    ASSERT_NE(zip, nullptr);
    if (std::wstring(key) == L"packed") {
      for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(AddFileToZipHandle(PackagedChapterEntryName(i), entryFile, zip), kZipOk);
      }
    } else {
      ASSERT_EQ(AddFileToZipHandle(PackagedChapterEntryName(0), entryFile, zip), kZipOk);
    }
    ASSERT_EQ(CloseZipHandle(zip), kZipOk);
  }
  ASSERT_TRUE(RemoveFile(entryFile));
  ASSERT_FALSE(FolderExists(BookFolder(kSite, L"no-folder", false)));

  // The start with nobody signed in runs the check.
  std::vector<TaskEventRecord> events;
  ASSERT_NO_FATAL_FAILURE(OpenCountingWindow([&](ShelfWindow& window) {
    window.SetTaskEventObserverForTesting(
        [&](const TaskEventRecord& record) { events.push_back(record); });
  }));
  ASSERT_TRUE(uitest::PumpUntil([&] {
    return !events.empty() && events.back().key == L"no-folder";
  }));
  // A second check while none runs finds nothing new to re-arm.
  window_->StartCacheCheck();
  uitest::Pump(300);
  std::vector<std::wstring> rearmed;
  for (const TaskEventRecord& record : events) {
    EXPECT_EQ(record.type, TaskEventRecord::FetchAgain);
    rearmed.push_back(record.key);
  }
  EXPECT_EQ(rearmed, (std::vector<std::wstring>{L"lost", L"unpacked", L"no-folder"}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec.key);
    EXPECT_EQ(BookshelfDb::Instance().GetBookDownloadState(c.spec.source, c.spec.key),
              c.passes ? 1 : 0);
  }
}

TEST_F(ShelfJobsTest, DeletionAfterSyncSkipsABookInUseAndAnImportedBook) {
  const BookSpec open{kSite, L"open", 100, false, 0};
  const BookSpec gone{kSite, L"gone", 90, false, 0};
  const BookSpec shelved{kSite, L"shelved", 80, true, 0};
  // Removed from the shelf: its folder holds the only copy of its text.
  const BookSpec imported{kLocalImportSourceName, L"imported", 95, false, 1};
  for (const BookSpec& spec : {open, imported, gone, shelved})
    ASSERT_NO_FATAL_FAILURE(AddBook(spec));
  ASSERT_NO_FATAL_FAILURE(OpenWindow());
  BookshelfDb& db = BookshelfDb::Instance();
  {
    const BookUseHold hold(open.source, open.key);
    window_->StartDeleteBooksAfterSync();
    ASSERT_TRUE(uitest::PumpUntil([&] { return !db.BookRowExists(gone.source, gone.key); }));
    uitest::Pump(100);
  }
  EXPECT_FALSE(FolderExists(BookFolder(gone.source, gone.key, false)));
  for (const BookSpec& spec : {open, imported, shelved}) {
    SCOPED_TRACE(spec.key);
    EXPECT_TRUE(db.BookRowExists(spec.source, spec.key));
    EXPECT_EQ(CountExisting(KnownFiles(spec)), spec.chapters);
  }
}

// A one-shot job that ends only when the test lets it.
struct StuckJob {
  Event release{true, false};
  Event ended{true, false};
};

void StuckJobProcedure(void* data) {
  auto* job = static_cast<StuckJob*>(data);
  job->release.Wait();
  job->ended.Set();
}

TEST_F(ShelfJobsTest, ChangeOfUserLetsAStuckJobGoAndLaterJobsRun) {
  const BookSpec gone{kSite, L"gone", 100, false, 0};
  ASSERT_NO_FATAL_FAILURE(AddBook(gone));
  ASSERT_NO_FATAL_FAILURE(OpenWindow());
  StuckJob stuck;
  ASSERT_TRUE(window_->StartShelfJob(&StuckJobProcedure, &stuck));
  window_->SetUserChangeLimitForTesting(100);
  const auto start = std::chrono::steady_clock::now();
  window_->OnUserChanging();
  const auto waited = std::chrono::steady_clock::now() - start;
  // Bounded, not for ever (the limit plus the other steps' time).
  EXPECT_LT(waited, std::chrono::seconds(3));
  EXPECT_FALSE(stuck.ended.IsSet());
  EXPECT_FALSE(window_->ShelfJobStop()->IsSet());
  EXPECT_NE(window_->GetSearch(), nullptr);

  // A job started after the change finds its stop clear and does its work.
  window_->StartDeleteBooksAfterSync();
  EXPECT_TRUE(uitest::PumpUntil(
      [&] { return !BookshelfDb::Instance().BookRowExists(gone.source, gone.key); }));
  EXPECT_FALSE(FolderExists(BookFolder(gone.source, gone.key, false)));
  stuck.release.Set();
  EXPECT_TRUE(stuck.ended.Wait(5000));
}

}  // namespace
}  // namespace lumvel::test
