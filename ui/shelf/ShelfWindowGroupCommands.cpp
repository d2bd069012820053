// Creating, moving, renaming and deleting bookshelf groups, and moving a
// book into one. Books name their group by the group's name.

#include <memory>
#include <string>
#include <vector>

#include "cloud/SyncChangeKinds.h"
#include "cloud/SyncClient.h"
#include "cloud/UserAccount.h"
#include "database/Database.h"
#include "foundation/Uuid.h"
#include "ui/dialogs/TextInputDialog.h"
#include "ui/kit/CommonDialogs.h"
#include "ui/kit/UiApplication.h"
#include "ui/shelf/ShelfGroupStore.h"
#include "ui/shelf/ShelfTexts.h"
#include "ui/shelf/ShelfWindow.h"
#include "ui/shelf/TaskListView.h"

namespace lumvel {

namespace {

constexpr wchar_t kNewGroupPrompt[] = L"分组名称";
constexpr wchar_t kRenamePrompt[] = L"新的分组名称";
constexpr wchar_t kGroupInUseCaption[] = L"删除分组";
constexpr wchar_t kGroupInUseText[] = L"这个分组里还有书，请先把它们移到别的分组。";

// The first two entries of the group vector are the built-in ones.
constexpr size_t kFirstStoredGroup = 2;

// Falls back to the window's own title when the string lookup gives nothing, so the dialog in
// AskText has a caption whenever either of the two is set.
std::wstring AppTitle(const UiWindow& window) {
  std::wstring title = UiApplication::Instance().GetString(kStringAppTitle);
  return title.empty() ? window.GetTitle() : title;
}

std::wstring SignedInUser() { return UserAccount::Instance().SignedInUserId(); }

}  // namespace

// Runs the input dialog modally and returns its text. An empty result also stands for a dialog
// that could not be created; CreateGroup and RenameGroup both stop on it.
std::wstring ShelfWindow::AskText(const std::wstring& prompt, const std::wstring& current) {
  TextInputDialog dialog;
  if (dialog.Create(QuestionParent(), AppTitle(*this), kDialogStyle, 0) == 0) return {};
  FamilyDialog::SetTitle(dialog, prompt);
  if (!current.empty()) FamilyDialog::SetText(dialog, current);
  dialog.ShowModal();
  return dialog.GetText();
}

// Reports the result of a send through the window's message queue: wParam 0 for sent, 1 for
// failed. The callers here pass the book's new Uuid as bookId, not its BookId field.
void ShelfWindow::PostRowStatus(bool sent, const std::wstring& bookId) {
  // Signed out there is nothing to sync, and no row failed.
  if (!UserAccount::Instance().IsLoggedIn()) return;
  // The unique_ptr hands the payload over with the message, so nothing is left to free here.
  PostMessage(WM_BOOK_ROW_STATUS, sent ? 0 : 1, 0,
              std::make_unique<UiValuePayload<std::wstring>>(bookId));
}

// The entry in contextGroup_ wins over the selected one, which is why the whole list is searched
// for it first. RefreshGroupList fills the list and groups_ in the same order, so callers use the
// result as an index into groups_. It is -1 when neither entry is found.
int32_t ShelfWindow::SelectedGroupIndex() const {
  auto* list = Find<UiContainer>(ShelfControl::GroupList);
  if (list == nullptr) return -1;
  for (int32_t i = 0; i < list->GetCount(); ++i) {
    if (contextGroup_ != nullptr && list->GetItemAt(i) == contextGroup_) return i;
  }
  for (int32_t i = 0; i < list->GetCount(); ++i) {
    if (list->GetItemAt(i)->IsSelected()) return i;
  }
  return -1;
}

void ShelfWindow::CreateGroup() {
  // At the limit nobody is asked for a name.
  if (groups_.size() >= kMaxGroups + kFirstStoredGroup) {
    UiMessageBox(QuestionParent(), kGroupLimitText, L"", kMbOk);
    return;
  }
  const std::wstring name = AskText(kNewGroupPrompt, L"");
  if (name.empty()) return;
  ShelfGroup group;
  // The store can still answer Full although the check on groups_ passed. The list is rebuilt
  // after every outcome.
  if (StoreGroupByName(name, group) == GroupStoreOutcome::Full) {
    UiMessageBox(QuestionParent(), kGroupLimitText, L"", kMbOk);
  }
  RefreshGroupList();
}

// Needs an index of at least 3: 0 and 1 are built in, and 2 is the top stored group.
void ShelfWindow::MoveGroupUp() {
  const int32_t i = SelectedGroupIndex();
  // The first stored group has nothing of its own kind above it.
  if (i <= static_cast<int32_t>(kFirstStoredGroup) || static_cast<size_t>(i) >= groups_.size()) {
    return;
  }
  RaiseGroupAbovePrevious(i, i);
}

// Moving a group down is the same as raising the one below it. With four entries, index 2 gives
// the call (3, 2), while index 3 is refused because 3 + 1 reaches the size.
void ShelfWindow::MoveGroupDown() {
  const int32_t b = SelectedGroupIndex();
  if (b < static_cast<int32_t>(kFirstStoredGroup) || static_cast<size_t>(b) + 1 >= groups_.size()) {
    return;
  }
  RaiseGroupAbovePrevious(b + 1, b);
}

// A larger Order ranks higher. The work is done on copies, and groups_ only changes when
// RefreshGroupList reads the database again.
void ShelfWindow::RaiseGroupAbovePrevious(int32_t lower, int32_t selected) {
  const int32_t upper = lower - 1;
  ShelfGroup raised = FindGroup(groups_[lower].Name);
  ShelfGroup passed = FindGroup(groups_[upper].Name);
  // FindGroup answers an unknown name with an empty group, which must not be stored.
  if (raised.Name.empty() || passed.Name.empty()) return;
  BookshelfDb& db = BookshelfDb::Instance();
  SyncClient& sync = SyncClient::Instance();
  // With 8 above and 5 below, the swap is enough: the lower group gets 8, the upper one 5, and no
  // other group changes.
  if (passed.Order > raised.Order) {
    std::swap(passed.Order, raised.Order);
    // The selected group is stored and queued first.
    const bool raisedFirst = selected == lower;
    for (const ShelfGroup* group : {raisedFirst ? &raised : &passed, raisedFirst ? &passed : &raised}) {
      db.SetGroupOrder(group->Name, group->Order);
      sync.QueueGroupChange(change_kind::kGroupStored, L"", *group);
    }
  } else {
    // Equal orders: the lower group and every group above the upper one go up.
    for (int32_t p = lower; p >= static_cast<int32_t>(kFirstStoredGroup); --p) {
      // The passed group keeps its Order. If three groups all have 5 and the last is raised, the
      // first and last become 6 and the middle stays 5. Without the step for the first group, the
      // last would overtake it as well.
      if (p == upper) continue;
      ShelfGroup group = groups_[p];
      ++group.Order;
      db.SetGroupOrder(group.Name, group.Order);
      sync.QueueGroupChange(change_kind::kGroupStored, L"", group);
    }
  }
  RefreshGroupList();
}

// Only an empty stored group can be deleted: one shelf book that names it is enough to refuse.
void ShelfWindow::DeleteGroup() {
  const int32_t index = SelectedGroupIndex();
  if (index < static_cast<int32_t>(kFirstStoredGroup) || static_cast<size_t>(index) >= groups_.size()) {
    return;
  }
  const std::wstring name = groups_[index].Name;
  {
    std::lock_guard<std::recursive_mutex> guard(shelfLock_);
    for (const BookRecord& book : shelfBooks_) {
      if (book.GroupId == name) {
        UiMessageBox(QuestionParent(), kGroupInUseText, kGroupInUseCaption, kMbOk);
        return;
      }
    }
  }
  BookshelfDb& db = BookshelfDb::Instance();
  ShelfGroup group;
  // The row is read before DeleteGroup removes it, because the queued change carries the whole
  // group.
  if (db.FindGroupByName(group, name)) {
    SyncClient::Instance().QueueGroupChange(change_kind::kGroupDeleted, L"", group);
  }
  db.DeleteGroup(name);
  // The filter must not keep a deleted name, and RefreshGroupList reads it next to choose the
  // selected entry.
  if (GetTaskGroupFilter() == name) SetTaskGroupFilter(L"");
  RefreshGroupList();
}

// Takes the book by value because it gets a new Uuid and group here. Both database writes find the
// row by Source and BookId, so the changing Uuid does not matter to them. The old Uuid is kept for
// the sync change, and a book that is not on the shelf is changed in the database only.
void ShelfWindow::MoveBookIntoGroup(BookRecord book, const std::wstring& name) {
  BookshelfDb& db = BookshelfDb::Instance();
  const std::wstring previous = book.Uuid;
  book.Uuid = NewUuidString();
  book.GroupId = name;
  db.SetBookGroup(book.Source, book.BookId, name);
  db.ReassignBookUuid(book.Source, book.BookId, book.Uuid);
  if (!book.OnShelf) return;
  const bool sent =
      SyncClient::Instance().SendBookChange(change_kind::kBookChanged, previous, book, SignedInUser());
  PostRowStatus(sent, book.Uuid);
}

// A rename is a delete followed by a store, and then each book is moved. If "A" is renamed to "B"
// and "B" exists, no new row is written and the books of "A" join "B".
void ShelfWindow::RenameGroup() {
  const int32_t index = SelectedGroupIndex();
  if (index < static_cast<int32_t>(kFirstStoredGroup) || static_cast<size_t>(index) >= groups_.size()) {
    return;
  }
  const std::wstring name = groups_[index].Name;
  const std::wstring result = AskText(kRenamePrompt, name);
  if (result.empty() || result == name) return;
  BookshelfDb& db = BookshelfDb::Instance();
  SyncClient& sync = SyncClient::Instance();
  // The copy also carries the old Order, which goes into the new row along with the new name.
  ShelfGroup group = FindGroup(name);
  ShelfGroup existing;
  const bool reuse = db.FindGroupByName(existing, result);
  db.DeleteGroup(name);
  sync.QueueGroupChange(change_kind::kGroupDeleted, L"", group);
  if (!reuse) {
    // A new row under a new id; a name some group has already joins it.
    group.Name = result;
    group.Id = NewUuidString();
    db.UpdateGroup(group);
    sync.QueueGroupChange(change_kind::kGroupStored, L"", group);
  }
  std::vector<BookRecord> books;
  // Books name their group by text, so they are looked up under the old name even though its row
  // has been deleted.
  db.LoadGroupBooks(name, books);
  for (const BookRecord& book : books) MoveBookIntoGroup(book, result);
  // The filter has to follow the rename before RefreshGroupList looks for its entry.
  if (GetTaskGroupFilter() == name) SetTaskGroupFilter(result);
  RefreshGroupList();
  ReloadTaskList();
  RefillBookLists();
}

// The index leaves out the first entry of groups_, hence the + 1. Index 0 leads to entry 1, which
// is built in and refused; index 1 leads to entry 2, the first stored group.
void ShelfWindow::MoveBookToGroup(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= groups_.size()) return;
  const size_t target = static_cast<size_t>(index) + 1;
  if (target >= groups_.size() || target < kFirstStoredGroup) return;
  const std::wstring name = groups_[target].Name;
  if (contextSource_.empty() && contextKey_.empty()) return;
  BookshelfDb& db = BookshelfDb::Instance();
  BookRecord book;
  // The context fields hold only the book's key, so the record itself, with its present Uuid,
  // comes from the database.
  if (!db.LoadBook(contextSource_, contextKey_, book)) return;
  const std::wstring previous = book.Uuid;
  book.Uuid = NewUuidString();
  book.GroupId = name;
  db.SetBookGroup(book.Source, book.BookId, name);
  db.ReassignBookUuid(book.Source, book.BookId, book.Uuid);
  // The lists are reloaded before the send, so they are rebuilt from the new Uuid before a row
  // status is posted for it.
  ReloadTaskList();
  RefreshGroupList();
  RefillBookLists();
  const bool sent =
      SyncClient::Instance().SendBookChange(change_kind::kBookChanged, previous, book, SignedInUser());
  PostRowStatus(sent, book.Uuid);
}

}  // namespace lumvel
