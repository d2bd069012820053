// Removing books from the shelf.
//
// A removal takes the book off the shelf at once; its files, when they are
// to go, are collected while its chapter rows still exist and deleted by a
// one-shot job, never on the user-interface thread. A removal that keeps
// the files deletes none, whatever becomes of the rows: an unread book's
// rows go all the same, and adding the book again finds its files.

#include "ui/shelf/ShelfWindow.h"

#include <memory>
#include <utility>

#include "cloud/SyncChangeKinds.h"
#include "cloud/SyncClient.h"
#include "database/BookPaths.h"
#include "database/Database.h"
#include "foundation/FileSystem.h"
#include "foundation/StringUtil.h"
#include "foundation/Uuid.h"
#include "ui/dialogs/ConfirmCheckDialog.h"
#include "ui/kit/UiApplication.h"
#include "ui/shelf/ShelfTexts.h"
#include "ui/shelf/TaskListView.h"

namespace lumvel {

namespace {

// The question before one book goes, filled with its title.
constexpr wchar_t kRemoveBookQuestion[] = L"确定要将《%s》移出书架吗？";
// The question before the checked books of the task list go.
constexpr wchar_t kRemoveCheckedQuestion[] = L"确定移除所有选中的书籍？";

// The files a deletion job works through and the stop it started with; the
// job owns and frees it.
struct FileDeletion {
  std::vector<BookFiles> books;
  std::shared_ptr<Event> stop;
};

// Deletes each book's files; a stop ends it between two books.
void DeleteFilesThread(void* data) {
  std::unique_ptr<FileDeletion> job(static_cast<FileDeletion*>(data));
  for (const BookFiles& files : job->books) {
    if (job->stop && job->stop->IsSet()) return;
    DeleteBookFiles(files);
  }
}

// The removal question over `owner` with `message`; true when confirmed,
// with the check box's state in `deleteFiles`.
bool ConfirmRemoval(UiWindow& owner, const std::wstring& message, bool& deleteFiles) {
  ConfirmCheckDialog dialog;
  if (dialog.Create(owner.GetHandle(), UiApplication::Instance().GetString(kStringAppTitle),
                    kDialogStyle, 0) == 0) {
    return false;
  }
  FamilyDialog::SetText(dialog, message);
  dialog.ShowModal();
  if (!dialog.ok) return false;
  deleteFiles = dialog.IsChecked();
  return true;
}

bool ConfirmBookRemoval(UiWindow& owner, const std::wstring& source, const std::wstring& key,
                        bool& deleteFiles) {
  std::wstring message;
  FormatString(message, kRemoveBookQuestion, BookshelfDb::Instance().LookupBookTitle(source, key));
  return ConfirmRemoval(owner, message, deleteFiles);
}

}  // namespace

void ShelfWindow::RemoveBook(const std::wstring& source, const std::wstring& key, bool ask,
                             bool deleteFiles) {
  if (source.empty() || key.empty()) return;
  if (IsLocalImportSource(source)) {
    RemoveLocalBook(source, key, ask, deleteFiles);
    return;
  }
  if (ask && !ConfirmBookRemoval(*this, source, key, deleteFiles)) return;
  std::vector<BookFiles> doomed;
  TakeBookOffShelf(source, key, deleteFiles, doomed);
  StartFileDeletion(std::move(doomed));
}

void ShelfWindow::RemoveLocalBook(const std::wstring& source, const std::wstring& key, bool ask,
                                  bool deleteFiles) {
  if (source.empty() || key.empty()) return;
  if (ask && !ConfirmBookRemoval(*this, source, key, deleteFiles)) return;
  std::vector<BookFiles> doomed;
  TakeBookOffShelf(source, key, deleteFiles, doomed);
  StartFileDeletion(std::move(doomed));
}

void ShelfWindow::RemoveCheckedTasks() {
  auto* tasks = Find<TaskListView>(ShelfControl::TaskList);
  if (tasks == nullptr) return;
  bool deleteFiles = false;
  if (!ConfirmRemoval(*this, kRemoveCheckedQuestion, deleteFiles)) return;
  std::vector<BookRecord> books;
  tasks->GetCheckedBooks(books);
  std::vector<BookFiles> doomed;
  for (const BookRecord& book : books) {
    TakeBookOffShelf(book.Source, book.BookId, deleteFiles, doomed);
  }
  // No row is ticked any more: neither is select-all, nor are the buttons
  // that act on ticked rows enabled.
  if (UiControl* checkAll = Find(ShelfControl::CheckAllTasks)) checkAll->Select(false, false);
  UpdateTaskButtons();
  // As after a row's own removal command: an emptied shelf shows its note.
  ReloadTaskList();
  StartFileDeletion(std::move(doomed));
}

void ShelfWindow::TakeBookOffShelf(const std::wstring& source, const std::wstring& key,
                                   bool deleteFiles, std::vector<BookFiles>& doomed) {
  if (source.empty() || key.empty()) return;
  // A running download stops first, so nothing writes into the folder
  // after its files are collected.
  if (jobs_) jobs_->RemoveJob(source, key);
  if (auto* tasks = Find<TaskListView>(ShelfControl::TaskList)) tasks->Remove(source, key);
  BookshelfDb& db = BookshelfDb::Instance();
  SyncClient& sync = SyncClient::Instance();
  BookRecord book;
  book.Source = source;
  book.BookId = key;
  db.LoadBook(source, key, book);
  book.OnShelf = 0;
  db.RemoveBookFromShelf(source, key);

  if (IsLocalImportSource(source)) {
    // An imported book keeps its rows; its folder holds the only copy of
    // its text and goes whole, only when asked for.
    db.ClearBookReadFlag(source, key);
    book.ReadFlag = 0;
    sync.SendBookChange(change_kind::kBookRemoved, book.Uuid, book, L"");
    PostMessage(WM_SHELF_REFILL);
    if (!deleteFiles) return;
    const std::wstring folder = BookFolder(source, key, false);
    if (folder.empty() || !FolderExists(folder)) return;
    BookFiles files;
    files.folder = folder;
    files.wholeFolder = true;
    doomed.push_back(std::move(files));
    return;
  }

  db.SetBookDownloadState(source, key, 5);
  const std::wstring previous = book.Uuid;
  int32_t kind = change_kind::kBookRemoved;
  const bool read = book.ReadFlag != 0;
  if (read) {
    book.Uuid = NewUuidString();
    db.ReassignBookUuid(source, key, book.Uuid);
    kind = change_kind::kBookChanged;
  }
  PostMessage(WM_SHELF_REFILL);
  const bool sent = sync.SendBookChange(kind, previous, book, L"");
  if (read) {
    PostMessage(WM_BOOK_ROW_STATUS, sent ? kRowStatusBusy : kRowStatusFailed, 0,
                std::make_unique<UiValuePayload<std::wstring>>(book.Uuid));
  }
  // The files are known by the chapter rows: collected before those go.
  BookFiles files;
  if (deleteFiles) CollectBookFiles(book, files);
  if (!read) db.DeleteBookAndChapters(source, key);
  if (!files.folder.empty()) doomed.push_back(std::move(files));
}

void ShelfWindow::StartFileDeletion(std::vector<BookFiles> doomed) {
  if (doomed.empty()) return;
  auto* job = new FileDeletion{std::move(doomed), ShelfJobStop()};
  if (!StartShelfJob(&DeleteFilesThread, job)) delete job;
}

}  // namespace lumvel
