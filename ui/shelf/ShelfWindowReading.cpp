// Opening a book in the reading window, and making the opened book the one
// copy of its title on the bookshelf.

#include <mutex>
#include <vector>

#include "cloud/SyncChangeKinds.h"
#include "cloud/SyncClient.h"
#include "database/Database.h"
#include "database/SourceNames.h"
#include "foundation/StringUtil.h"
#include "sources/ReportSenders.h"
#include "ui/kit/UiApplication.h"
#include "ui/reader/ReaderWindow.h"
#include "ui/shelf/RecentListView.h"
#include "ui/shelf/ShelfListView.h"
#include "ui/shelf/ShelfTexts.h"
#include "ui/shelf/ShelfWindow.h"
#include "ui/shelf/TaskListView.h"

namespace lumvel {

namespace {

bool IsLocalSource(const std::wstring& source) {
  return CompareNoCase(source, kLocalImportSourceName) == 0;
}

// The same book on another site: equal title (the database matched it) and
// equal author, from another source that is no local import.
bool IsNamesakeToReplace(const BookRecord& opened, const BookRecord& other) {
  return other.OnShelf == 1 && !IsLocalSource(other.Source) &&
         CompareNoCase(other.Source, opened.Source) != 0 && !opened.Author.empty() &&
         other.Author == opened.Author;
}

}  // namespace

void ShelfWindow::OpenBookForReading(const std::wstring& source, const std::wstring& key) {
  if (openObserver_) openObserver_(source, key);
  ReaderWindow* reader = GetReaderWindow();
  if (reader == nullptr) {
    // Without the toolkit no window can be made. With it, a window whose
    // creation fails has destroyed itself, and its object with it.
    if (!UiApplication::Instance().IsInitialized()) return;
    reader = new ReaderWindow(this);
    if (reader->Create(0, UiApplication::Instance().GetString(kStringReaderTitle), kMainWindowStyle,
                       0) == 0) {
      return;
    }
    {
      std::lock_guard<std::recursive_mutex> guard(resultLock_);
      reader_ = reader;
    }
    reader->RestorePlacement();
  }
  reader->ShowWindow(true, true);
  reader->SetForeground();
  reader->LoadBook(source, key);
  const std::wstring bookName = reader->GetCurrentBookName();
  const std::wstring siteTitle = reader->GetCurrentSiteTitle();
  if (openOrigin_ != 0) {
    OpenReportSender::Instance().ReportBookOpened(bookName, siteTitle, openOrigin_);
    openOrigin_ = 0;
  }
  ReplaceSameTitleBooks(source, key);
  if (auto* shelf = Find<ShelfListView>(ShelfControl::ShelfList))
    shelf->UpdateLastOpenTime(source, key);
  if (auto* recent = Find<RecentListView>(ShelfControl::RecentList))
    recent->UpdateTime(source, key);
  AddTaskRow(source, key);
}

void ShelfWindow::ReplaceSameTitleBooks(const std::wstring& source, const std::wstring& key) {
  // Nothing is deleted here: a namesake only leaves the shelf, and its
  // files and rows stay. Local imports are never touched.
  if (IsLocalSource(source)) return;
  BookshelfDb& db = BookshelfDb::Instance();
  BookRecord opened;
  if (!db.LoadBook(source, key, opened) || opened.Title.empty()) return;
  std::vector<BookRecord> sameTitle;
  bool anyOnShelf = false;
  db.LoadBooksWithSameTitle(source, key, sameTitle, anyOnShelf);
  if (!anyOnShelf) return;
  std::vector<BookRecord> replaced;
  for (const BookRecord& book : sameTitle) {
    if (IsNamesakeToReplace(opened, book)) replaced.push_back(book);
  }
  if (replaced.empty()) return;
  // The opened book takes the shelf place and group of the first namesake.
  db.MarkBookOnShelf(source, key);
  if (!replaced.front().GroupId.empty()) db.SetBookGroup(source, key, replaced.front().GroupId);
  auto* tasks = Find<TaskListView>(ShelfControl::TaskList);
  SyncClient& sync = SyncClient::Instance();
  for (BookRecord& book : replaced) {
    db.RemoveBookFromShelf(book.Source, book.BookId);
    if (tasks != nullptr) tasks->Remove(book.Source, book.BookId);
    book.OnShelf = 0;
    book.ReadFlag = 0;
    sync.SendBookChange(change_kind::kBookRemoved, book.Uuid, book, L"");
    db.ClearBookReadFlag(book.Source, book.BookId);
  }
  if (ReaderWindow* reader = GetReaderWindow()) reader->NoteBookOpened(source, key);
  PostMessage(WM_SHELF_REFILL);
}

}  // namespace lumvel
