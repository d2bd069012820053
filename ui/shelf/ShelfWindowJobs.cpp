// The account's changes of user and the bookshelf's background work.

#include "ui/shelf/ShelfWindow.h"

#include <memory>
#include <utility>

#include "cloud/SyncChangeKinds.h"
#include "cloud/SyncClient.h"
#include "database/BookPaths.h"
#include "database/Database.h"
#include "foundation/AppFolders.h"
#include "foundation/FileSystem.h"
#include "foundation/Uuid.h"

namespace lumvel {

namespace {

// The books a refresh job works through; the job owns and frees it.
struct BookList {
  std::vector<BookRecord> books;
};

// Clears each book's read flag and reports it: a book on the shelf stays
// under a new id, one off the shelf loses its folder.
void RefreshSelectedBooksThread(void* data) {
  std::unique_ptr<BookList> list(static_cast<BookList*>(data));
  BookshelfDb& db = BookshelfDb::Instance();
  for (const BookRecord& listed : list->books) {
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
      const std::wstring folder = BookFolder(book.Source, book.BookId, false);
      if (!folder.empty() && FolderExists(folder)) DeleteFolderTree(folder);
    }
    SyncClient::Instance().SendBookChange(kind, previous, book, L"");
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
  auto* list = new BookList{std::move(books)};
  if (!StartShelfJob(&RefreshSelectedBooksThread, list)) delete list;
}

void ShelfWindow::StartCacheCheck() {}

void ShelfWindow::StartDeleteBooksAfterSync() {}

void ShelfWindow::OnUserChanging() {}

void ShelfWindow::OnUserChanged() {
  // The shelf of whoever is signed in: the user's own database, else the
  // data folder's.
  const std::wstring userId = UserAccount::Instance().SignedInUserId();
  const std::wstring path = userId.empty() ? DatabasePath() : UserDatabasePath(userId);
  BookshelfDb& db = BookshelfDb::Instance();
  // The lists show the open shelf already unless it changes here.
  if (db.GetPath() == path) return;
  db.Close();
  db.Open(path);
  db.CreateSchema();
  RefreshGroupList();
  ReloadTaskList();
  RefillBookLists();
}

}  // namespace lumvel
