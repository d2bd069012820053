/*
 * Lists the stored groups and changes them through the database instead of editing rows in place.
 * A button click leads to AddGroup, DeleteGroup or RunOnSelected; after a change the list is
 * filled again and a row is selected by name or position. Each refill replaces the rows, so no
 * GroupRow pointer may be kept across Fill. The owner's commands return nothing, so `changed` is
 * worked out by comparing the stored groups before and after.
 */
#include "ui/dialogs/GroupManagerDialog.h"

#include <utility>
#include <vector>

#include "database/Database.h"
#include "ui/dialogs/FamilyDialog.h"
#include "ui/dialogs/TextInputDialog.h"
#include "ui/kit/CommonDialogs.h"
#include "ui/shelf/ShelfGroupStore.h"
#include "ui/shelf/ShelfTexts.h"

namespace lumvel {

namespace {

using Control = GroupManagerControl;

// Shared by the name entries of all rows, which ties their selection together across the list.
constexpr wchar_t kRowOptionGroup[] = L"lumvel-managed-groups";
constexpr int32_t kRowHeight = 23;
constexpr int32_t kNameWidth = 370;
constexpr uint32_t kRowColor = 0xFFE9F3FD;
constexpr uint32_t kSelectedRowColor = 0xFF3D87B4;
constexpr uint32_t kTextColor = 0xFF555555;
constexpr uint32_t kSelectedTextColor = 0xFFFFFFFF;

constexpr wchar_t kCaption[] = L"分组管理";
constexpr wchar_t kNewGroupPrompt[] = L"新分组的名称";
constexpr wchar_t kSelectText[] = L"请先选中一个分组。";
constexpr wchar_t kSelectToDeleteText[] = L"请先选中要删除的分组。";
constexpr wchar_t kNotEmptyText[] = L"这个分组里还有书，请先把它们移到别的分组。";

std::vector<ShelfGroup> StoredGroups() {
  std::vector<ShelfGroup> groups;
  BookshelfDb::Instance().LoadGroups(groups);
  return groups;
}

// Compares position by position, so the same groups in another sequence count as different. This
// is how RunOnSelected notices a move.
bool SameGroups(const std::vector<ShelfGroup>& a, const std::vector<ShelfGroup>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].Id != b[i].Id || a[i].Name != b[i].Name || a[i].Order != b[i].Order) return false;
  }
  return true;
}

}  // namespace

// ---- GroupRow ----

GroupRow::GroupRow(ShelfGroup group, int32_t bookCount)
    : group_(std::move(group)), bookCount_(bookCount) {}

void GroupRow::DoInit() {
  SetFixedHeight(kRowHeight);
  SetBkColor(kRowColor);
  SetToolTip(group_.Name);
  name_ = new UiOption();
  name_->SetIndicator(false);
  name_->SetAttribute(L"flat", L"true");
  name_->SetAttribute(L"align", L"left");
  name_->SetAttribute(L"endellipsis", L"true");
  name_->SetFixedWidth(kNameWidth);
  name_->SetTextPadding(UiRect{20, 0, 0, 0});
  name_->SetText(group_.Name);
  name_->SetToolTip(group_.Name);
  count_ = new UiLabel();
  count_->SetTextPadding(UiRect{12, 0, 0, 0});
  count_->SetText(std::to_wstring(bookCount_));
  // A control that could not be added has no parent to free it, so it is deleted here. Its pointer
  // becomes null, which the other methods check for.
  if (!Add(name_)) {
    delete name_;
    name_ = nullptr;
  } else {
    name_->SetGroup(kRowOptionGroup);
  }
  if (!Add(count_)) {
    delete count_;
    count_ = nullptr;
  }
  ShowSelection();
}

// The row keeps no selection flag of its own; the name entry holds the state, and a row without
// one can't be selected.
bool GroupRow::IsSelected() const { return name_ != nullptr && name_->IsSelected(); }

void GroupRow::Select(bool selected, bool notify) {
  if (name_ == nullptr) return;
  name_->Select(selected, notify);
  // Recolours directly, because with notify false the dialog gets no event on which to do it.
  ShowSelection();
}

void GroupRow::ShowSelection() {
  const bool selected = IsSelected();
  const uint32_t text = selected ? kSelectedTextColor : kTextColor;
  const uint32_t background = selected ? kSelectedRowColor : kRowColor;
  SetBkColor(background);
  for (UiControl* part : {static_cast<UiControl*>(name_), static_cast<UiControl*>(count_)}) {
    if (part == nullptr) continue;
    part->SetTextColor(text);
    part->SetBkColor(background);
  }
}

// ---- GroupListView ----

void GroupListView::DoInit() { Fill(); }

void GroupListView::Fill() {
  // Drops the rows together with their selection; callers that want one must select again
  // afterwards.
  RemoveAll();
  BookshelfDb& db = BookshelfDb::Instance();
  std::vector<ShelfGroup> groups;
  db.LoadGroups(groups);
  std::vector<BookRecord> books;
  db.LoadShelfBooks(books);
  for (const ShelfGroup& group : groups) {
    int32_t count = 0;
    // Runs backwards because erasing shifts the later books down. With matches at 0 and 2, erasing
    // 2 leaves index 0 valid.
    for (size_t i = books.size(); i-- > 0;) {
      // A book's GroupId is matched against the group's Name, not its Id.
      if (books[i].GroupId != group.Name) continue;
      ++count;
      // A counted book is taken out, so a second group of the same name finds none left and shows
      // 0.
      books.erase(books.begin() + static_cast<std::ptrdiff_t>(i));
    }
    auto* row = new GroupRow(group, count);
    if (!Add(row)) delete row;
  }
  NeedUpdate();
}

GroupRow* GroupListView::GetRow(int32_t index) const {
  UiControl* item = GetItemAt(index);
  return item != nullptr ? item->As<GroupRow>() : nullptr;
}

int32_t GroupListView::GetSelectedIndex() const {
  for (int32_t i = 0; i < GetCount(); ++i) {
    if (GroupRow* row = GetRow(i); row != nullptr && row->IsSelected()) return i;
  }
  return -1;
}

bool GroupListView::SelectByName(const std::wstring& name) {
  for (int32_t i = 0; i < GetCount(); ++i) {
    GroupRow* row = GetRow(i);
    if (row == nullptr || row->GetGroup().Name != name) continue;
    // Selects without notifying; Select still updates the row's colours.
    row->Select(true, false);
    return true;
  }
  return false;
}

// ---- GroupManagerDialog ----

GroupManagerDialog::GroupManagerDialog(GroupManagerCommands commands)
    : commands_(std::move(commands)) {}

// The layout builder calls this because OnCreate passes the dialog as its callback. The returned
// control is new; null means the class is not one of this dialog's own.
UiControl* GroupManagerDialog::CreateControl(const std::wstring& className) {
  if (className == L"GroupListView") return new GroupListView();
  return nullptr;
}

GroupListView* GroupManagerDialog::GetList() {
  UiControl* list = GetPaintManager().FindControl(Control::List);
  return list != nullptr ? list->As<GroupListView>() : nullptr;
}

intptr_t GroupManagerDialog::OnCreate(UiMessage&, bool& handled) {
  handled = true;
  if (!CreateFromLayout(L"GroupManagerDialog.xml", this)) return -1;
  ResizeToLayout();
  CenterWindow();
  return 0;
}

void GroupManagerDialog::Notify(NotifyEvent& event) {
  if (event.type == kNotifySelectChanged) {
    // The event comes from the name entry, whose parent is the row to recolour. Senders outside a
    // GroupRow give null and are ignored.
    if (auto* row = event.sender != nullptr && event.sender->GetParent() != nullptr
                        ? event.sender->GetParent()->As<GroupRow>()
                        : nullptr) {
      row->ShowSelection();
    }
    return;
  }
  if (event.type != kNotifyClick || event.sender == nullptr) return;
  switch (static_cast<Control>(event.sender->GetId())) {
    case Control::CloseButton:
    case Control::DoneButton:
      Close(kIdCancel);
      break;
    case Control::AddButton:
      AddGroup();
      break;
    case Control::RenameButton:
      // The last argument is where the selection is expected relative to the current row: 0 for
      // rename and delete, -1 for up, 1 for down.
      RunOnSelected(commands_.rename, kSelectText, 0);
      break;
    case Control::DeleteButton:
      DeleteGroup();
      break;
    case Control::UpButton:
      RunOnSelected(commands_.moveUp, kSelectText, -1);
      break;
    case Control::DownButton:
      RunOnSelected(commands_.moveDown, kSelectText, 1);
      break;
    default:
      break;
  }
}

void GroupManagerDialog::ShowMessage(const std::wstring& text, const std::wstring& caption) {
  UiMessageBox(GetHandle(), text, caption, kMbOk);
}

void GroupManagerDialog::AddGroup() {
  GroupListView* list = GetList();
  if (list == nullptr) return;
  // Checked before asking for a name, so the user does not type one in vain. StoreGroupByName can
  // still report Full, which is handled below.
  if (static_cast<size_t>(list->GetCount()) >= kMaxGroups) {
    ShowMessage(kGroupLimitText, L"");
    return;
  }
  TextInputDialog input;
  if (input.Create(GetHandle(), GetTitle(), kDialogStyle, 0) == 0) return;
  FamilyDialog::SetTitle(input, kNewGroupPrompt);
  input.ShowModal();
  const std::wstring name = input.GetText();
  if (name.empty()) return;
  ShelfGroup group;
  const GroupStoreOutcome outcome = StoreGroupByName(name, group);
  if (outcome == GroupStoreOutcome::Full) ShowMessage(kGroupLimitText, L"");
  if (outcome == GroupStoreOutcome::Added) changed = true;
  list->Fill();
  // Runs whatever the outcome was: if the list has a group of this name, it becomes the selection,
  // newly added or not.
  list->SelectByName(name);
}

void GroupManagerDialog::RunOnSelected(const std::function<void(const std::wstring&)>& command,
                                       const wchar_t* noSelectionText, int32_t selectOffset) {
  GroupListView* list = GetList();
  if (list == nullptr) return;
  const int32_t index = list->GetSelectedIndex();
  if (index < 0) {
    ShowMessage(noSelectionText, kCaption);
    return;
  }
  // Also stops moves past either end. With three groups, up from row 0 gives -1 and down from row
  // 2 gives 3; both return before the command runs.
  const int32_t target = index + selectOffset;
  if (target < 0 || target >= list->GetCount() || !command) return;
  // Copied, because Fill deletes the row that owns the string.
  const std::wstring name = list->GetRow(index)->GetGroup().Name;
  const std::vector<ShelfGroup> before = StoredGroups();
  command(name);
  // The command may have changed nothing, so the stored groups decide. The flag is only raised
  // here, so an earlier change stays on record.
  if (!SameGroups(before, StoredGroups())) changed = true;
  list->Fill();
  // The group keeps the selection where it went; a renamed one, under its
  // new name, stands where it stood.
  if (!list->SelectByName(name)) {
    // After a delete this is the group that moved up: removing row 1 of three selects the former
    // row 2. If the last row was deleted, the place may hold no row.
    if (GroupRow* row = list->GetRow(target)) row->Select(true, false);
  }
}

void GroupManagerDialog::DeleteGroup() {
  GroupListView* list = GetList();
  if (list == nullptr) return;
  const int32_t index = list->GetSelectedIndex();
  if (index < 0) {
    ShowMessage(kSelectToDeleteText, kCaption);
    return;
  }
  // Uses the count taken at the last Fill. The command itself gets only a name, so a group with
  // books has to be stopped here.
  if (list->GetRow(index)->GetBookCount() > 0) {
    ShowMessage(kNotEmptyText, kCaption);
    return;
  }
  RunOnSelected(commands_.remove, kSelectToDeleteText, 0);
}

}  // namespace lumvel
