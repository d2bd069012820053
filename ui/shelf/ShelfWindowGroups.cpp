// The group list, the search results and the selection handlers.

#include <gtk/gtk.h>

#include "cloud/UserAccount.h"
#include "database/Database.h"
#include "foundation/StringUtil.h"
#include "ui/browser/LibraryBrowser.h"
#include "ui/dialogs/InfoPopup.h"
#include "ui/kit/UiApplication.h"
#include "ui/kit/UiListView.h"
#include "ui/popups/SuggestionPopup.h"
#include "ui/reader/ReaderWindow.h"
#include "ui/shelf/SearchResultList.h"
#include "ui/shelf/ShelfListView.h"
#include "ui/shelf/ShelfTexts.h"
#include "ui/shelf/TaskListView.h"
#include "ui/shelf/ShelfWindow.h"

namespace lumvel {

namespace {

// Group entries.
constexpr int32_t kGroupEntryHeight = 28;
constexpr uint32_t kGroupEntryTextColor = 0xFF1C4C76;
constexpr int32_t kImageGroupEntry = 329;
constexpr int32_t kImageGroupEntrySelected = 307;
constexpr int32_t kImageGroupEntryDisabled = 159;
constexpr wchar_t kGroupEntryStyle[] = L"lumvel-group-entry";

// The option group of the task list's own options (its check-all boxes).
constexpr wchar_t kTaskOptionGroupName[] = L"lumvel-task-options";

// The search-panel toggle's image, in its open and closed forms.
constexpr int32_t kImagePanelToggle = 306;
constexpr wchar_t kPanelOpenSuffix[] = L"#open";
constexpr wchar_t kPanelClosedSuffix[] = L"#closed";

// The search box's hints when the program has no string resources.
constexpr wchar_t kFallbackHintTitle[] = L"输入书名搜索";
constexpr wchar_t kFallbackHintAuthor[] = L"输入作者搜索";

// The hover texts of a shelf row, by its sync state.
constexpr wchar_t kHoverSyncFailed[] = L"同步失败，点击重试";
constexpr wchar_t kHoverDefault[] = L"点击阅读";
// Where the popup sits from the row's bottom-right corner.
constexpr int32_t kHoverOffsetX = 261;
constexpr int32_t kHoverOffsetY = 17;

// The page function arguments of the ranking page's first link.
constexpr wchar_t kSwitchOff[] = L"0";
constexpr wchar_t kSwitchOn[] = L"1";

// Any id other than the author hint gets the title fallback. OnSearchKindSelected compares the
// box's text with these results, so shown and compared hints must both come from here.
std::wstring SearchHint(uint32_t id) {
  std::wstring text = UiApplication::Instance().GetString(id);
  if (!text.empty()) return text;
  return id == kStringSearchHintAuthor ? kFallbackHintAuthor : kFallbackHintTitle;
}

// A hit is identified by source and book id together; the same id from another source is a
// different hit.
bool SameHit(const SearchHitRecord& a, const std::wstring& source, const std::wstring& key) {
  return a.Source == source && a.BookId == key;
}

// The foreground window: the active one; without a window manager there is
// no activation, and a shown window counts.
bool IsForeground(const UiWindow& window) {
  // The GTK window is tested first because the activity query below needs a real one.
  if (!window.IsVisible() || window.GetGtkWindow() == nullptr) return false;
  if (!UiApplication::Instance().HasWindowManager()) return true;
  return gtk_window_is_active(window.GetGtkWindow()) != FALSE;
}

}  // namespace

// Rebuilds groups_ and the visible list together, in one order: entry 0 is all books, entry 1 the
// local group, and stored groups start at 2. The group commands depend on that order. Any index or
// entry pointer taken before this call is out of date after it.
void ShelfWindow::RefreshGroupList() {
  if (GetPaintManager().GetRoot() == nullptr) return;
  auto* list = Find<UiContainer>(ShelfControl::GroupList);
  if (list == nullptr) return;
  // Read before the list is emptied, so the selection made below rests on the filter as it stood
  // on entry.
  const std::wstring filter = GetTaskGroupFilter();
  contextGroup_ = nullptr;  // its entry goes now
  list->RemoveAll();
  groups_.clear();
  ShelfGroup all;
  all.Name = kGroupAll;
  ShelfGroup plain;
  plain.Name = kGroupLocal;
  groups_.push_back(all);
  groups_.push_back(plain);
  std::vector<ShelfGroup> stored;
  BookshelfDb::Instance().LoadGroups(stored);
  groups_.insert(groups_.end(), stored.begin(), stored.end());

  bool matched = false;
  for (const ShelfGroup& group : groups_) {
    auto* option = new UiOption();
    option->SetText(group.Name);
    option->SetToolTip(group.Name);
    option->SetFixedHeight(kGroupEntryHeight);
    option->SetTextColor(kGroupEntryTextColor);
    option->SetImage(ImageDescription(kImageGroupEntry));
    option->SetHotImage(ImageDescription(kImageGroupEntry));
    option->SetSelectedImage(ImageDescription(kImageGroupEntrySelected));
    option->SetDisabledImage(ImageDescription(kImageGroupEntryDisabled));
    option->SetAttribute(L"align", L"left");
    option->SetAttribute(L"endellipsis", L"true");
    option->SetIndicator(false);
    option->AddStyleClass(kGroupEntryStyle);
    // The list takes the option over only when Add succeeds; otherwise it is still owned here and
    // has to be deleted.
    if (!list->Add(option)) {
      delete option;
      continue;
    }
    // OnOptionSelected recognises group entries by this option group name, since they have no
    // control id of their own.
    option->SetGroup(kGroupEntryOptionGroup);
    // Only the first entry with the filter's name is selected, even if a stored group has the same
    // name as a built-in one.
    if (!matched && group.Name == filter) {
      option->Select(true, false);
      matched = true;
    }
  }
  // A filter that names no entry, for instance after its group was deleted, falls back to the
  // entry for all books.
  if (!matched && list->GetCount() > 0) list->GetItemAt(0)->Select(true, false);
  GetPaintManager().NeedUpdate();
}

// The search starts at 1 to pass over the entry for all books, which is no group a book can be in.
// The result is a copy, so changing it leaves groups_ alone, and an empty Name means that nothing
// was found.
ShelfGroup ShelfWindow::FindGroup(const std::wstring& name) const {
  for (size_t i = 1; i < groups_.size(); ++i) {
    if (groups_[i].Name == name) return groups_[i];
  }
  return {};
}

// Returns a copy made under the lock, so the caller can go on using it while results_ changes. An
// unknown hit gives a default record.
SearchHitRecord ShelfWindow::FindSearchHit(const std::wstring& source, const std::wstring& key) {
  std::lock_guard<std::recursive_mutex> guard(resultLock_);
  for (const SearchHitRecord& hit : results_) {
    if (SameHit(hit, source, key)) return hit;
  }
  return {};
}

// Adds a hit once. A repeated one leaves the known record as it is and does not reach the reader;
// a new one sends the reader the whole list, not just the addition.
void ShelfWindow::MergeSearchHit(const SearchHitRecord& hit) {
  std::lock_guard<std::recursive_mutex> guard(resultLock_);
  for (const SearchHitRecord& known : results_) {
    if (SameHit(known, hit.Source, hit.BookId)) return;
  }
  results_.push_back(hit);
  // The lock is still held during this call. It is recursive, so the same thread may enter the
  // other result methods from here, but other threads wait until the reader is done.
  if (reader_ != nullptr) reader_->MergeSourceCandidates(results_);
}

// Gives the reader the hits collected so far, without waiting for MergeSearchHit to find another
// new one.
void ShelfWindow::OfferSearchResultsToReader() {
  std::lock_guard<std::recursive_mutex> guard(resultLock_);
  if (reader_ != nullptr) reader_->MergeSourceCandidates(results_);
}

// The lock covers reading the pointer, not what the caller does with the window afterwards.
ReaderWindow* ShelfWindow::GetReaderWindow() const {
  std::lock_guard<std::recursive_mutex> guard(resultLock_);
  return reader_;
}

size_t ShelfWindow::CountSearchHits() {
  std::lock_guard<std::recursive_mutex> guard(resultLock_);
  return results_.size();
}

// Keeps the flag, the toggle's image and arrow, and the panel in step. Controls the layout does
// not have are skipped, but the flag is set in any case.
void ShelfWindow::SetSearchPanelOpen(bool open) {
  panelOpen_ = open;
  if (UiControl* toggle = Find(ShelfControl::PanelToggle)) {
    toggle->SetImage(ImageDescription(kImagePanelToggle) +
                     (open ? kPanelOpenSuffix : kPanelClosedSuffix));
    toggle->SetText(open ? L"◀" : L"▶");
  }
  if (UiControl* panel = Find(ShelfControl::SearchPanel)) panel->SetVisible(open);
  // The second panel is hidden whether the first one opens or closes.
  if (UiControl* second = Find(ShelfControl::SearchPanelB)) second->SetVisible(false);
  GetPaintManager().Invalidate();
}

// Sorts selection events in three steps: row check boxes by control type, fixed controls by id,
// and the rest by option group or tab attribute. The event also comes when an option loses its
// selection, so the cases that must act once test the state.
void ShelfWindow::OnOptionSelected(NotifyEvent& event) {
  UiControl* sender = event.sender;
  if (sender == nullptr) return;
  // A row's check box changed: the buttons for checked rows follow.
  if (sender->Cast(kTypeTaskRow) != nullptr) {
    UpdateTaskButtons();
    return;
  }
  if (sender->Cast(kTypeShelfRow) != nullptr) {
    UpdateShelfRowButtons();
    return;
  }
  const bool selected = sender->IsSelected();
  auto* option = sender->As<UiOption>();
  auto* tasks = Find<TaskListView>(ShelfControl::TaskList);
  // Ignores the option that is being switched off, as otherwise one change of sort order would
  // sort twice. The stripes depend on row positions and are redone after the sort.
  auto sortBy = [&](int32_t key) {
    if (!selected || tasks == nullptr) return;
    tasks->SortBy(key);
    tasks->Restripe();
  };
  switch (static_cast<ShelfControl>(sender->GetId())) {
    case ShelfControl::SortByTitle:
      sortBy(0);
      break;
    case ShelfControl::SortByAuthor:
      sortBy(1);
      break;
    case ShelfControl::SortByUpdate:
      sortBy(2);
      break;
    case ShelfControl::SortByState:
      sortBy(3);
      break;
    case ShelfControl::CheckAllTasks:
    case ShelfControl::CheckAllTasksB:
      // Passes the box's state on, so clearing the box also clears the rows. The buttons are
      // updated by the test on the option group at the end of the method.
      if (tasks != nullptr) tasks->CheckAll(selected);
      break;
    case ShelfControl::CheckAllShelf:
      if (auto* shelf = Find<ShelfListView>(ShelfControl::ShelfList)) shelf->CheckAll(selected);
      UpdateShelfRowButtons();
      break;
    case ShelfControl::SearchOption:
      if (selected) ShowLibraryPage(ControlId(ShelfControl::StartPage));
      break;
    case ShelfControl::LibraryOptionA:
      if (selected) ShowLibraryPage(ControlId(ShelfControl::LibraryPageA));
      break;
    case ShelfControl::TabList:
      SwitchTab(event);
      break;
    case ShelfControl::LibraryOptionB:
      if (selected) ShowLibraryPage(ControlId(ShelfControl::LibraryPageB));
      break;
    default: {
      // A sender that is no option gets an empty group name and can only match by its tab
      // attribute.
      const std::wstring group = option ? option->GetGroup() : std::wstring();
      if (CompareNoCase(group, kGroupEntryOptionGroup) == 0) {
        // Leaving a group clears the check-all box, so that it does not stay checked for the next
        // group's rows.
        if (!selected) {
          if (UiControl* checkAll = Find(ShelfControl::CheckAllTasks)) {
            checkAll->Select(false, false);
          }
          break;
        }
        if (tasks != nullptr) {
          // Checks are removed while the old group is still set, so no row hidden by the change
          // stays checked. The filter text is then applied again because the group decides which
          // rows it works on.
          tasks->CheckAll(false);
          tasks->SetGroupName(sender->GetText());
          tasks->ApplyFilter(tasks->GetFilterText());
          tasks->Restripe();
        }
        AdjustGroupCaption(sender);
        // A group's books show on the bookshelf page.
        if (UiControl* shelfTab = FindPageTab(1)) shelfTab->Select(true);
      } else if (CompareNoCase(group, kShelfRowOptionGroup) == 0) {
        UpdateShelfRowButtons();
      } else if (!sender->GetCustomAttribute(L"tab").empty()) {
        if (selected) SwitchTab(event);
      }
      break;
    }
  }
  if (option != nullptr && option->GetGroup() == kTaskOptionGroupName) UpdateTaskButtons();
}

// Shows the chosen item in the combo box and, for the search kind only, changes the hint in the
// search box.
void ShelfWindow::OnSearchKindSelected(NotifyEvent& event) {
  UiControl* sender = event.sender;
  if (sender == nullptr || sender->GetTypeId() != kTypeCombo) return;
  auto* combo = sender->As<UiCombo>();
  // The new index comes in wParam and is checked before GetItemAt uses it.
  if (combo == nullptr || event.wParam < 0 || event.wParam >= combo->GetCount()) return;
  const int32_t index = static_cast<int32_t>(event.wParam);
  combo->SetText(combo->GetItemAt(index)->GetText());
  if (sender->GetId() != ControlId(ShelfControl::SearchKind)) return;
  UiControl* box = Find(ShelfControl::SearchBox);
  if (box == nullptr) return;
  const std::wstring shown = box->GetText();
  const std::wstring titleHint = SearchHint(kStringSearchHintTitle);
  const std::wstring authorHint = SearchHint(kStringSearchHintAuthor);
  // Only an empty box or one showing either hint gets the new hint; typed text stays. Switching to
  // index 1 turns the title hint into the author hint, but a typed title is kept.
  if (!shown.empty() && shown != titleHint && shown != authorHint) return;
  // The flag is down while SetText runs and goes up only when the box really holds a hint.
  hintShown_ = false;
  box->SetText(index == 1 ? authorHint : titleHint);
  hintShown_ = true;
}

// Return acts on the box that has sent it: search, task filter or history.
void ShelfWindow::OnReturnKey(NotifyEvent& event) {
  if (event.sender == nullptr) return;
  switch (static_cast<ShelfControl>(event.sender->GetId())) {
    case ShelfControl::SearchBox: {
      suggestionsShown_ = false;
      SuggestionPopup* popup = suggestions_.get();
      // Return takes the highlighted suggestion only if the popup is visible and has a current
      // row. A negative index means none, and then the typed text is searched instead.
      if (popup != nullptr && popup->IsVisible() && popup->GetList() != nullptr &&
          popup->GetList()->GetCurSel() >= 0) {
        popup->ShowWindow(false);
        ShowServicePage();
        break;
      }
      if (popup != nullptr) popup->ShowWindow(false);
      StartSearch(false);
      break;
    }
    case ShelfControl::TaskFilterBox:
      ApplyTaskFilter();
      break;
    case ShelfControl::HistoryBox:
      EndHistoryEdit();
      break;
    default:
      break;
  }
}

// Calls the page's link function once, after the first load of this page; later loads and other
// pages are ignored.
void ShelfWindow::OnPageLoaded(NotifyEvent& event) {
  if (event.sender == nullptr || event.sender->GetId() != ControlId(ShelfControl::LibraryPageB)) {
    return;
  }
  if (linkCalled_) return;
  // Set before the script runs, so a load the script itself causes does not call it again.
  linkCalled_ = true;
  if (auto* browser = Find<LibraryBrowser>(ShelfControl::LibraryPageB)) {
    browser->CallPageScript(kPageFunctionLink, {kSwitchOff, kSwitchOff, kSwitchOn});
  }
}

void ShelfWindow::OnSearchHitActivated(NotifyEvent& event) {
  UiControl* sender = event.sender;
  // The cast gives null for a missing sender as well as for another control type, so one test
  // covers both.
  auto* row = dynamic_cast<SearchSourceRow*>(sender);
  if (row == nullptr) return;
  OpenBookForReading(row->GetSiteName(), row->GetKey());
}

// Shows the hint popup near the row's bottom-right corner, but only while this window is in front,
// so that it does not appear over other programs.
void ShelfWindow::OnRowHover(NotifyEvent& event) {
  auto* row = dynamic_cast<ShelfRow*>(event.sender);
  if (row == nullptr) return;
  if (info_ == nullptr || !info_->IsWindow() || !IsForeground(*this)) return;
  UiListView* list = row->GetList();
  if (list == nullptr) return;
  // The row's right edge is the list's; its bottom that of its cells.
  UiRect cell = list->GetCellRect(row, static_cast<int32_t>(ShelfRowCell::Title));
  const UiRect listPos = list->GetPos();
  // An empty cell rectangle gives no usable bottom, so one line below the list's top is taken.
  // With a top of 100 and a line height of 30 that is 130, and the popup's top goes to 113 before
  // the change to screen coordinates.
  const int32_t bottom = cell.bottom > cell.top ? cell.bottom : listPos.top + list->GetLineHeight();
  const UiPoint point = list->ClientToScreen({listPos.right - kHoverOffsetX, bottom - kHoverOffsetY});
  // The failure text applies to the failed state and to every status value above it.
  info_->SetText(row->GetStatus() >= SHELF_ROW_SYNC_FAILED ? kHoverSyncFailed : kHoverDefault);
  // Only the position is used: the zero sizes are ignored. The popup must not become active,
  // because the window would then lose the foreground and IsForeground would turn down the next
  // hover.
  info_->SetWindowPos(point.x, point.y, 0, 0, kSwpNoSize | kSwpNoZOrder | kSwpNoActivate);
  info_->ShowWindow(true, false);
}

}  // namespace lumvel
