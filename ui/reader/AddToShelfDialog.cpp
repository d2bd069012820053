/*
 * Lets the user put one book on the shelf, in a listed group or a newly typed one, and then swaps
 * the form for a confirmation. The add button leads to AddBook, which first settles the group name
 * through ChooseGroupName and then writes the book through StoreOnShelf; a failure in either shows
 * a text and leaves the form open for another try. groups_ mirrors the entries of the combo index
 * by index, so both are rebuilt together in FillGroupList. added_ marks the point of success: it
 * blocks a second add and decides the dialog's result.
 */
#include "ui/reader/AddToShelfDialog.h"

#include <ctime>
#include <utility>

#include "database/Database.h"
#include "foundation/HtmlCleanup.h"
#include "foundation/StringUtil.h"
#include "ui/browser/ReaderBrowser.h"
#include "ui/kit/UiControl.h"
#include "ui/kit/UiListView.h"
#include "ui/shelf/ShelfGroupStore.h"
#include "ui/shelf/ShelfTexts.h"

namespace lumvel {

namespace {

using Control = AddToShelfControl;

// A group entry of list 105.
constexpr int32_t kEntryHeight = 22;
constexpr int32_t kEntryInset = 5;

std::wstring ConfirmationText(const std::wstring& title) { return L"《" + title + L"》已加入书架"; }

}  // namespace

AddToShelfDialog::AddToShelfDialog(std::wstring source, std::wstring bookKey, std::wstring title,
                                   std::wstring cover)
    : source_(std::move(source)),
      bookKey_(std::move(bookKey)),
      title_(std::move(title)),
      cover_(std::move(cover)) {}

intptr_t AddToShelfDialog::OnCreate(UiMessage&, bool& handled) {
  handled = true;
  if (!CreateFromLayout(LayoutName())) return -1;
  // Sized before it is centred, because the centre position depends on the final size.
  ResizeToLayout();
  CenterWindow();
  return 0;
}

void AddToShelfDialog::Notify(NotifyEvent& event) {
  switch (event.type) {
    case kNotifyWindowInit:
      InitDialog();
      break;
    case kNotifyClick:
      if (event.sender != nullptr) OnClick(event.sender->GetId());
      break;
    case kNotifyItemSelect: {
      auto* list = event.sender != nullptr ? event.sender->As<UiCombo>() : nullptr;
      // The index is checked before GetItemAt, as a selection notice may carry none (below 0) or
      // one past the entries.
      if (list == nullptr || event.wParam < 0 || event.wParam >= list->GetCount()) break;
      list->SetText(list->GetItemAt(static_cast<int32_t>(event.wParam))->GetText());
      break;
    }
    default:
      break;
  }
}

void AddToShelfDialog::InitDialog() {
  FillGroupList();
  if (UiControl* title = GetPaintManager().FindControl(Control::Title)) title->SetText(title_);
  // The fallback is stored in cover_ itself, so the member is no longer empty afterwards.
  if (cover_.empty()) cover_ = ImageDescription(kImageDefaultCover);
  if (UiControl* cover = GetPaintManager().FindControl(Control::Cover)) cover->SetImage(cover_);
}

void AddToShelfDialog::FillGroupList() {
  auto* list = GetPaintManager().FindControl(Control::GroupList);
  auto* combo = list != nullptr ? list->As<UiCombo>() : nullptr;
  groups_.clear();
  BookshelfDb::Instance().LoadGroups(groups_);
  // The extra entry goes in front after loading, so index 0 exists even when the database has no
  // groups, and the reads of groups_[0] below have something to read.
  groups_.insert(groups_.begin(), ShelfGroup{L"", kGroupAll, 0});
  // groups_ is filled even if the layout has no combo; only the visible list is skipped.
  if (combo == nullptr) return;
  combo->RemoveAll();
  for (const ShelfGroup& group : groups_) {
    auto* entry = new UiListTextElement();
    entry->SetText(group.Name);
    entry->SetFixedHeight(kEntryHeight);
    entry->SetTextPadding(UiRect{kEntryInset, kEntryInset, 0, 0});
    combo->Add(entry);
  }
  // The text is set along with the selection, as Notify does when an entry is picked.
  combo->SelectItem(0, false);
  combo->SetText(groups_[0].Name);
}

void AddToShelfDialog::SetControlVisible(Control id, bool visible) {
  if (UiControl* control = GetPaintManager().FindControl(id)) control->SetVisible(visible);
}

// Swaps two pairs of controls, the list with its button and the edit box with its button.
// newGroupMode_ has to change with them, because ChooseGroupName reads it to decide which input
// counts.
void AddToShelfDialog::SetNewGroupMode(bool on) {
  SetControlVisible(Control::GroupList, !on);
  SetControlVisible(Control::NewGroupButton, !on);
  SetControlVisible(Control::NewGroupEdit, on);
  SetControlVisible(Control::ExistingGroupButton, on);
  newGroupMode_ = on;
  GetPaintManager().NeedUpdate();
}

void AddToShelfDialog::OnClick(int32_t id) {
  switch (static_cast<Control>(id)) {
    case Control::CloseButton:
    case Control::CloseButtonB:
    case Control::CancelButton:
    case Control::BackButton:
    case Control::FinishButton:
      // Each way of closing ends here, so the opener gets kIdOk exactly when the book was stored,
      // whichever button was pressed. A group created without a stored book still yields
      // kIdCancel.
      Close(added_ ? kIdOk : kIdCancel);
      break;
    case Control::NewGroupButton:
      SetNewGroupMode(true);
      break;
    case Control::ExistingGroupButton:
      SetNewGroupMode(false);
      break;
    case Control::AddButton:
      if (!added_) AddBook();
      break;
    default:
      break;
  }
}

// The result says whether adding may go on, not whether there is a name: true with an empty name
// means no group. False comes only after a failure text has been shown.
bool AddToShelfDialog::ChooseGroupName(std::wstring& name) {
  name.clear();
  if (!newGroupMode_) {
    auto* list = GetPaintManager().FindControl(Control::GroupList);
    auto* combo = list != nullptr ? list->As<UiCombo>() : nullptr;
    // A missing combo and a missing selection both give -1, which fails the range check and leaves
    // the name empty.
    const int32_t index = combo != nullptr ? combo->GetCurSel() : -1;
    if (index >= 0 && static_cast<size_t>(index) < groups_.size()) name = groups_[index].Name;
    return true;
  }
  UiControl* edit = GetPaintManager().FindControl(Control::NewGroupEdit);
  std::wstring typed = edit != nullptr ? edit->GetText() : std::wstring();
  // Only the ends are trimmed: "  Old maps " becomes "Old maps", with the inner blank kept.
  TrimLeft(typed, BlankCharacters);
  TrimRight(typed, BlankCharacters);
  // An empty name makes no group: the book goes on the shelf without one.
  if (typed.empty()) return true;
  ShelfGroup group;
  switch (StoreGroupByName(typed, group)) {
    case GroupStoreOutcome::Added:
      groupCreated_ = true;
      // Rebuilding the list moves the selection back to entry 0, and the new group's place in the
      // reloaded order is not known, so it is looked up by name below.
      FillGroupList();
      // Back in the list, the new group is the one chosen.
      for (size_t i = 0; i < groups_.size(); ++i) {
        if (groups_[i].Name != group.Name) continue;
        auto* list = GetPaintManager().FindControl(Control::GroupList);
        if (auto* combo = list != nullptr ? list->As<UiCombo>() : nullptr) {
          combo->SelectItem(static_cast<int32_t>(i), false);
          combo->SetText(group.Name);
        }
      }
      break;
    // A name already in use is no error; the book joins the existing group.
    case GroupStoreOutcome::Existing:
      break;
    case GroupStoreOutcome::Full:
      ShowFailure(kGroupLimitText);
      return false;
    case GroupStoreOutcome::Failed:
      ShowFailure(kAddToShelfFailedText);
      return false;
  }
  name = group.Name;
  return true;
}

// The && chain stops at the first failure, and nothing is rolled back. If the group write fails,
// both times are already stored but the shelf mark is not. The closing IsBookOnShelf reads the
// mark back, so success rests on what the database reports rather than on the write's result
// alone.
bool AddToShelfDialog::StoreOnShelf(const std::wstring& groupName) {
  BookshelfDb& db = BookshelfDb::Instance();
  // The shelf mark goes last: a write that fails before it leaves the book
  // off the shelf, as the failure says.
  return db.SetBookUpdateTime(source_, bookKey_) &&
         db.SetBookAddedTime(source_, bookKey_, static_cast<int64_t>(std::time(nullptr))) &&
         db.SetBookGroup(source_, bookKey_, groupName) && db.MarkBookOnShelf(source_, bookKey_) &&
         db.IsBookOnShelf(source_, bookKey_);
}

void AddToShelfDialog::ShowFailure(const std::wstring& text) {
  if (UiControl* error = GetPaintManager().FindControl(Control::ErrorText)) {
    error->SetText(text);
    error->SetVisible(true);
  }
  GetPaintManager().NeedUpdate();
}

void AddToShelfDialog::AddBook() {
  std::wstring groupName;
  // No text is needed here, since ChooseGroupName has already shown its own.
  if (!ChooseGroupName(groupName)) return;
  if (!StoreOnShelf(groupName)) {
    ShowFailure(kAddToShelfFailedText);
    return;
  }
  // Set before the listener is told and the controls change; from here the add button does nothing
  // and closing returns kIdOk.
  added_ = true;
  if (listener_ != nullptr) listener_->NoteBookOpened(source_, bookKey_);
  SetControlVisible(Control::FormPanel, false);
  SetControlVisible(Control::AddButton, false);
  SetControlVisible(Control::CancelButton, false);
  // An earlier failed try may have left its text showing, and ShowFailure never hides it.
  SetControlVisible(Control::ErrorText, false);
  SetControlVisible(Control::FinishButton, true);
  if (UiControl* text = GetPaintManager().FindControl(Control::Confirmation)) {
    text->SetText(ConfirmationText(title_));
  }
  // Shown after its text is set, so the panel does not appear with an old or empty confirmation.
  SetControlVisible(Control::DonePanel, true);
  GetPaintManager().NeedUpdate();
}

}  // namespace lumvel
