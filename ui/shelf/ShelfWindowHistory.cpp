// The reading history of the shelf list and the retries of failed syncs.

#include <string>
#include <vector>

#include "cloud/SyncChangeKinds.h"
#include "cloud/SyncClient.h"
#include "cloud/UserAccount.h"
#include "database/Database.h"
#include "foundation/StringUtil.h"
#include "foundation/Uuid.h"
#include "ui/dialogs/InfoPopup.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/kit/UiApplication.h"
#include "ui/shelf/ShelfListView.h"
#include "ui/shelf/ShelfTexts.h"
#include "ui/shelf/ShelfWindow.h"

namespace lumvel {

namespace {

constexpr wchar_t kClearHistoryQuestion[] = L"确定要清空全部阅读记录吗？";
constexpr wchar_t kBlanks[] = L" \t\r\n";

bool IsSignedIn() { return UserAccount::Instance().IsLoggedIn(); }

// A null control, or one that is not a shelf row, gives null here, so callers need a single null
// test.
ShelfRow* AsShelfRow(UiControl* control) {
  return dynamic_cast<ShelfRow*>(control);
}

// The first pending change of the book that a retry sends again: a book
// added or changed.
const PendingChange* FindRetryChange(const std::vector<PendingChange>& pending,
                                     const BookRecord& book) {
  for (const PendingChange& change : pending) {
    // A book with a uuid is matched by it alone; source and book id count only while the uuid is
    // empty. A pending change for the same source and id but under another uuid is therefore
    // passed over.
    const bool same = !book.Uuid.empty() ? change.Book.Uuid == book.Uuid
                                         : change.Book.Source == book.Source &&
                                               change.Book.BookId == book.BookId;
    if (!same) continue;
    const int32_t kind = ChangeKindFromName(change.KindName);
    // Other kinds, a removal for instance, are skipped and the search goes on. For pending changes
    // removed, changed, added of one book, the second is returned. The pointer leads into the
    // caller's vector and lasts only as long as that vector is left unmodified.
    if (kind == change_kind::kBookAdded || kind == change_kind::kBookChanged) return &change;
  }
  return nullptr;
}

}  // namespace

// Swaps the edit button for the clear button. The box is emptied first, even if a missing list or
// clear button then ends the call. EndHistoryEdit makes the opposite swap.
void ShelfWindow::BeginHistoryEdit() {
  if (!IsSignedIn()) return;
  if (UiControl* box = Find(ShelfControl::HistoryBox)) box->SetText(L"");
  UiControl* clear = Find(ShelfControl::ClearHistoryButton);
  if (Find(ShelfControl::ShelfList) == nullptr || clear == nullptr) return;
  clear->SetVisible(true);
  if (UiControl* edit = Find(ShelfControl::HistoryEditButton)) edit->SetVisible(false);
  GetPaintManager().NeedUpdate();
}

void ShelfWindow::EndHistoryEdit() {
  if (!IsSignedIn()) return;
  UiControl* box = Find(ShelfControl::HistoryBox);
  UiControl* clear = Find(ShelfControl::ClearHistoryButton);
  if (box == nullptr || clear == nullptr || Find(ShelfControl::ShelfList) == nullptr) return;
  std::wstring text = box->GetText();
  TrimLeft(text, kBlanks);
  TrimRight(text, kBlanks);
  // A box holding nothing but blanks keeps the clear button on show. With " \t" both trims leave
  // an empty string and the call ends here; with " abc " the buttons swap back. The trimming works
  // on a copy, so the box keeps its text.
  if (text.empty()) return;
  clear->SetVisible(false);
  if (UiControl* edit = Find(ShelfControl::HistoryEditButton)) edit->SetVisible(true);
  GetPaintManager().NeedUpdate();
}

void ShelfWindow::ClearReadingHistory() {
  if (!IsSignedIn()) return;
  MessageDialog question;
  if (question.Create(GetHandle(), UiApplication::Instance().GetString(kStringAppTitle),
                      kDialogStyle, 0) == 0) {
    // Without a dialog there is no consent, so the history stays untouched.
    return;
  }
  FamilyDialog::SetText(question, kClearHistoryQuestion);
  question.ShowModal();
  if (!question.ok) return;
  BookshelfDb& db = BookshelfDb::Instance();
  SyncClient& sync = SyncClient::Instance();
  const std::wstring user = UserAccount::Instance().SignedInUserId();
  bool anyShelfBook = false;
  {
    // The lock covers just the look at shelfBooks_; the database and sync calls below run without
    // this guard.
    std::lock_guard<std::recursive_mutex> guard(shelfLock_);
    anyShelfBook = !shelfBooks_.empty();
  }
  if (!anyShelfBook) {
    db.ClearBookReadFlag(L"", L"");
    ClearBookLists();
    // With no shelf book to report, one change with an empty record stands for the whole clearing.
    sync.SendBookChange(change_kind::kHistoryCleared, L"", BookRecord(), user);
    return;
  }
  std::vector<BookRecord> books;
  // The records are read before the flags are cleared, so the loop below still has the books as
  // they stood; it resets ReadFlag in these copies itself.
  db.LoadShelfBooksUnsorted(books);
  db.ClearBookReadFlag(L"", L"");
  ClearBookLists();
  for (BookRecord& book : books) {
    // The old uuid is saved before a new one may replace it, because the change must name both. A
    // shelf book with uuid A that gets B is sent as changed, with A as previous and B in the
    // record. A book off the shelf is sent as removed, with its old uuid in both places.
    const std::wstring previous = book.Uuid;
    book.ReadFlag = 0;
    int32_t kind = change_kind::kBookRemoved;
    if (book.OnShelf) {
      book.Uuid = NewUuidString();
      db.ReassignBookUuid(book.Source, book.BookId, book.Uuid);
      kind = change_kind::kBookChanged;
    }
    sync.SendBookChange(kind, previous, book, user);
  }
}

void ShelfWindow::RemoveCheckedFromHistory() {
  auto* shelf = Find<ShelfListView>(ShelfControl::ShelfList);
  if (shelf == nullptr) return;
  std::vector<BookRecord> books;
  shelf->GetCheckedBooks(books);
  if (books.empty()) return;
  // The rows go at once on this thread; the flags, uuids and sync changes follow in the background
  // job. The loop has to come before the move, which hands the records to that job.
  for (const BookRecord& book : books) RemoveBookRows(book.Source, book.BookId);
  StartRefreshSelectedBooks(std::move(books));
}

void ShelfWindow::RemoveOneBookFromHistory(const std::wstring& source, const std::wstring& key) {
  BookRecord book;
  if (!BookshelfDb::Instance().LoadBook(source, key, book)) return;
  RemoveBookRows(source, key);
  StartRefreshSelectedBooks({book});
}

// Sends the row's pending addition or change again, or, if there is none, the book as the database
// now holds it. The row must be non-null, and pending must outlive the call because the change
// found points into it.
void ShelfWindow::RetrySync(ShelfRow* row, const std::vector<PendingChange>& pending) {
  SyncClient& sync = SyncClient::Instance();
  const BookRecord& shown = row->GetBook();
  if (const PendingChange* change = FindRetryChange(pending, shown)) {
    // The send records the change anew (a pending row of its own); the old
    // row goes only once that happened, so a refused send keeps it.
    const bool sent = sync.SendBookChange(ChangeKindFromName(change->KindName), change->ChangeText,
                                          change->Book, L"");
    if (sent) BookshelfDb::Instance().DeletePendingBookChange(change->RowId);
    if (IsSignedIn()) row->SetStatus(sent ? SHELF_ROW_SYNCING : SHELF_ROW_SYNC_FAILED);
    return;
  }
  BookRecord book;
  if (!BookshelfDb::Instance().LoadBook(shown.Source, shown.BookId, book)) return;
  // The uuid is not renewed here, so the previous uuid and the one in the record are the same.
  const bool sent = sync.SendBookChange(change_kind::kBookChanged, book.Uuid, book, L"");
  if (!sent && IsSignedIn()) row->SetStatus(SHELF_ROW_SYNC_FAILED);
}

void ShelfWindow::RetrySyncOfRow(UiControl* control) {
  if (info_ != nullptr) info_->ShowWindow(false, true);
  ShelfRow* row = AsShelfRow(control);
  if (row == nullptr) return;
  std::vector<PendingChange> pending;
  BookshelfDb::Instance().LoadPendingBookChanges(pending);
  RetrySync(row, pending);
}

void ShelfWindow::RetrySyncOfCheckedRows() {
  auto* shelf = Find<ShelfListView>(ShelfControl::ShelfList);
  if (shelf == nullptr) return;
  std::vector<ShelfRow*> rows;
  shelf->GetCheckedRows(rows);
  std::vector<PendingChange> pending;
  {
    std::lock_guard<std::recursive_mutex> guard(shelfLock_);
    BookshelfDb::Instance().LoadPendingBookChanges(pending);
  }
  for (ShelfRow* row : rows) {
    // Imported books are left out before the status is touched, so their rows keep the status they
    // show.
    if (IsLocalImportSource(row->GetBook().Source)) continue;
    // Set before the send, so that a refusal inside RetrySync can still replace it with the failed
    // status.
    row->SetStatus(SHELF_ROW_SYNCING);
    RetrySync(row, pending);
    // A change sent again is pending under a new row: the next row must
    // not find the old one.
    std::lock_guard<std::recursive_mutex> guard(shelfLock_);
    BookshelfDb::Instance().LoadPendingBookChanges(pending);
  }
}

}  // namespace lumvel
