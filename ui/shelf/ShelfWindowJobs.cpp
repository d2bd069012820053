// The account's changes of user and the bookshelf's background work.

#include "ui/shelf/ShelfWindow.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "cloud/SyncChangeKinds.h"
#include "cloud/SyncClient.h"
#include "database/BookStorage.h"
#include "database/BooksInUse.h"
#include "database/Database.h"
#include "foundation/AppFolders.h"
#include "foundation/Settings.h"
#include "foundation/Uuid.h"
#include "ui/popups/SuggestionPopup.h"
#include "ui/reader/ReaderWindow.h"

namespace lumvel {

namespace {

// The automatic clean-up leaves the files of this many books of its order.
constexpr size_t kBooksKeptByCleanup = 10;
constexpr uint32_t kShelfCheckFirstMs = 5000;
constexpr uint32_t kCacheCleanupDelayMs = 300000;
constexpr uint32_t kListButtonsDelayMs = 8000;

// The books a one-shot job works through, and the stop it checks between
// two books (the window's at the job's start); the job owns and frees it.
struct BookList {
  std::vector<BookRecord> books;
  std::shared_ptr<Event> stop;
};

// What the cache check and the automatic clean-up work with: the window
// (messages and the task-event queue only) and the stop event it holds for
// the job. The job owns and frees it.
struct WindowJob {
  ShelfWindow* window = nullptr;
  Event* stop = nullptr;
};

StopTest StopOf(const Event& stop) {
  return [&stop] { return stop.IsSet(); };
}

// Clears each book's read flag and reports it: a book on the shelf stays
// under a new id, one off the shelf loses its folder.
void RefreshSelectedBooksThread(void* data) {
  std::unique_ptr<BookList> list(static_cast<BookList*>(data));
  BookshelfDb& db = BookshelfDb::Instance();
  for (const BookRecord& listed : list->books) {
    if (list->stop && list->stop->IsSet()) return;
    BookRecord book = listed;
    db.LoadBook(listed.Source, listed.BookId, book);
    book.ReadFlag = 0;
    db.ClearBookReadFlag(book.Source, book.BookId);
    const std::wstring previous = book.Uuid;
    int32_t kind = change_kind::kBookRemoved;
    if (book.OnShelf) {
      book.Uuid = NewUuidString();
      db.ReassignBookUuid(book.Source, book.BookId, book.Uuid);
      kind = change_kind::kBookChanged;
    } else {
      DeleteBookFolder(book.Source, book.BookId);
    }
    SyncClient::Instance().SendBookChange(kind, previous, book, L"");
  }
}

// Deletes the books a sync left off the shelf and unread, folder and rows;
// a book in use and an imported book (its folder holds the only copy of
// its text) stay whole.
void DeleteBooksAfterSyncThread(void* data) {
  std::unique_ptr<BookList> list(static_cast<BookList*>(data));
  BookshelfDb& db = BookshelfDb::Instance();
  for (const BookRecord& book : list->books) {
    if (list->stop && list->stop->IsSet()) return;
    if (IsLocalImportSource(book.Source)) continue;
    const BookCleaningClaim claim(book.Source, book.BookId);
    if (!claim.Taken()) continue;
    DeleteBookFolder(book.Source, book.BookId);
    db.DeleteBookRows(book.Source, book.BookId);
  }
}

// Re-arms the task row of every downloaded book whose chapter files are
// gone (its download state goes back to 0).
void CacheCheckThread(void* data) {
  std::unique_ptr<WindowJob> job(static_cast<WindowJob*>(data));
  const StopTest stopped = StopOf(*job->stop);
  BookshelfDb& db = BookshelfDb::Instance();
  std::vector<BookRecord> books;
  db.LoadBooksForCacheCheck(books);
  for (const BookRecord& book : books) {
    if (stopped()) return;
    if (CheckBookCache(book, stopped)) continue;
    db.SetBookDownloadState(book.Source, book.BookId, 0);
    TaskEventRecord record;
    record.source = book.Source;
    record.key = book.BookId;
    record.type = TaskEventRecord::FetchAgain;
    job->window->QueueTaskEvent(std::move(record));
  }
}

// Deletes the known files of the books past the first ten of the clean-up
// order (downloaded books, local imports and books in use keep theirs),
// then measures the storage and reports a total over the limit. A stop
// ends it at once.
void CacheCleanupThread(void* data) {
  std::unique_ptr<WindowJob> job(static_cast<WindowJob*>(data));
  const StopTest stopped = StopOf(*job->stop);
  BookshelfDb& db = BookshelfDb::Instance();
  std::vector<BookRecord> books;
  db.LoadBooksForCacheCleanup(books);
  for (size_t i = kBooksKeptByCleanup; i < books.size(); ++i) {
    if (stopped()) return;
    if (books[i].DownloadState == 1) continue;
    if (CleanBookFilesIfUnused(books[i], stopped) == CleanOutcome::Stopped) return;
  }
  if (stopped()) return;
  db.LoadAllBooks(books);
  uint64_t total = 0;
  if (!MeasureBookStorage(books, total, stopped)) return;
  const int32_t limitMb = AppSettings::Instance().GetCacheLimitMb();
  if (total / 1024 / 1024 > static_cast<uint64_t>(std::max<int32_t>(limitMb, 0))) {
    job->window->PostMessage(WM_CACHE_OVER_LIMIT);
  }
}

}  // namespace

bool ShelfWindow::StartShelfJob(ThreadProcedure procedure, void* data) {
  // Holders of ended jobs go first, so the list does not grow.
  std::erase_if(workers_, [](const std::unique_ptr<WorkerThread>& worker) {
    if (worker && worker->IsRunning()) return false;
    if (worker) worker->Join(0);
    return true;
  });
  auto worker = std::make_unique<WorkerThread>(procedure, data);
  if (!worker->Start()) return false;
  workers_.push_back(std::move(worker));
  return true;
}

void ShelfWindow::StartRefreshSelectedBooks(std::vector<BookRecord> books) {
  auto* list = new BookList{std::move(books), ShelfJobStop()};
  if (!StartShelfJob(&RefreshSelectedBooksThread, list)) delete list;
}

void ShelfWindow::StartDeleteBooksAfterSync() {
  auto* list = new BookList{{}, ShelfJobStop()};
  BookshelfDb::Instance().LoadBooksAfterAccountSwitch(list->books);
  if (list->books.empty() || !StartShelfJob(&DeleteBooksAfterSyncThread, list)) delete list;
}

void ShelfWindow::StartCacheCheck() {
  if (cacheCheckThread_ && cacheCheckThread_->IsRunning()) return;
  if (cacheCheckThread_) cacheCheckThread_->Join(0);
  if (cacheCheckStop_) {
    cacheCheckStop_->Reset();
  } else {
    cacheCheckStop_ = std::make_unique<Event>(true, false);
  }
  auto* job = new WindowJob{this, cacheCheckStop_.get()};
  cacheCheckThread_ = std::make_unique<WorkerThread>(&CacheCheckThread, job);
  if (!cacheCheckThread_->Start()) {
    delete job;
    cacheCheckThread_.reset();
  }
}

void ShelfWindow::StartAutoCleanup() {
  // At most once between two changes of user: the holder stays until then.
  if (!AppSettings::Instance().GetAutoCacheCheck() || cleanupThread_) return;
  cleanupStop_ = std::make_unique<Event>(true, false);
  auto* job = new WindowJob{this, cleanupStop_.get()};
  cleanupThread_ = std::make_unique<WorkerThread>(&CacheCleanupThread, job);
  if (!cleanupThread_->Start()) {
    delete job;
    cleanupThread_.reset();
  }
}

void ShelfWindow::OnUserChanging() {
  // Every job ends (or is let go) before another user's shelf opens.
  JoinShelfThreads(userChangeLimitMs_);
  if (suggestions_ && suggestions_->IsWindow()) suggestions_->ShowWindow(false, false);
  MultiSiteSearch* search = search_.release();
  RunBounded("the search", [search] { delete search; }, userChangeLimitMs_);
  search_ = std::make_unique<MultiSiteSearch>(this);
  search_->ReloadRules();
  ClearSearchResults();
}

void ShelfWindow::OnUserChanged() {
  // The shelf of whoever is signed in: the user's own database, else the
  // data folder's.
  const std::wstring userId = UserAccount::Instance().SignedInUserId();
  const std::wstring path = userId.empty() ? DatabasePath() : UserDatabasePath(userId);
  BookshelfDb& db = BookshelfDb::Instance();
  // The lists show the open shelf already unless it changes here.
  if (db.GetPath() != path) {
    db.Close();
    db.Open(path);
    db.CreateSchema();
    RefreshGroupList();
    ReloadTaskList();
    RefillBookLists();
  }
  {
    std::lock_guard<std::recursive_mutex> guard(resultLock_);
    if (reader_ != nullptr && reader_->IsWindow()) {
      reader_->ShowWindow(false, false);
      reader_->Close();
    }
    reader_ = nullptr;
  }
  PostMessage(WM_ACCOUNT_RESET);
  PostMessage(WM_GROUPS_CHANGED);
  PostMessage(WM_SHELF_RELOAD_LISTS);
  PostMessage(WM_SHELF_REFILL);
  if (userId.empty()) {
    StartCacheCheck();
    SetTimer(TIMER_SHELF_CHECK, kShelfCheckFirstMs);
    SetTimer(TIMER_CACHE_CLEANUP, kCacheCleanupDelayMs);
    return;
  }
  // The sync of the new user's shelf runs: the list buttons wait for it.
  if (UiControl* all = Find(ShelfControl::CheckAllTasks)) all->SetEnabled(false);
  if (UiControl* all = Find(ShelfControl::CheckAllTasksB)) all->SetEnabled(false);
  SetTimer(TIMER_ENABLE_LIST_BUTTONS, kListButtonsDelayMs);
}

}  // namespace lumvel
