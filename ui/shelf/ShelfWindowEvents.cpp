// Control events of the window and the shared operations of its lists.
//
// Until the task, shelf, recent and result lists have classes of their own,
// the task list 114 shows one plain row per book of the current group and
// the events that need those lists do nothing.

#include <algorithm>

#include "database/Database.h"
#include "foundation/ServiceAddress.h"
#include "foundation/Settings.h"
#include "foundation/StringUtil.h"
#include "ui/dialogs/InfoPopup.h"
#include "ui/kit/UiListView.h"
#include "ui/shelf/ShelfTexts.h"
#include "ui/shelf/ShelfWindow.h"

namespace lumvel {

namespace {

// A plain book row.
constexpr int32_t kBookRowHeight = 52;
constexpr uint32_t kTitleColor = 0xFF1C4C76;
constexpr uint32_t kAuthorColor = 0xFF666666;
constexpr uint32_t kChapterColor = 0xFF8A8A8A;
constexpr uint32_t kStateColor = 0xFF6A9801;
constexpr wchar_t kBookRowStyle[] = L"lumvel-book-row";
constexpr wchar_t kNoAuthor[] = L"佚名";
constexpr wchar_t kNoChapter[] = L"暂无章节";
constexpr wchar_t kNewestPrefix[] = L"最新：";
constexpr wchar_t kStateDownloaded[] = L"已缓存";
constexpr wchar_t kStateFailed[] = L"下载失败";
constexpr wchar_t kStateSerialising[] = L"连载中";
constexpr wchar_t kStateComplete[] = L"已完结";

// The caption's tabs: the library pages and the bookshelf.
constexpr wchar_t kPageTabGroup[] = L"lumvel-result-page";
constexpr int32_t kTypeShelfRow = 32;
constexpr int32_t kNotifySearchHitActivated = 27;

// The note that stands in for the task list while it has no rows.
constexpr int32_t kEmptyShelfNote = 900;

// The group caption above the task list.
constexpr int32_t kCaptionWidthDefault = 350;
constexpr int32_t kCaptionWidthOther = 264;
constexpr wchar_t kCaptionBookCount[] = L"%s（%s 本）";

UiLabel* NewLabel(const std::wstring& text, uint32_t color, int32_t width = 0) {
  auto* label = new UiLabel();
  label->SetText(text);
  label->SetTextColor(color);
  label->SetEndEllipsis(true);
  if (width > 0) label->SetFixedWidth(width);
  return label;
}

UiControl* NewBookRow(const BookRecord& book) {
  auto* row = new UiHorizontalLayout();
  row->SetFixedHeight(kBookRowHeight);
  row->SetInset({14, 6, 14, 6});
  row->SetChildPadding(12);
  row->AddStyleClass(kBookRowStyle);

  auto* texts = new UiVerticalLayout();
  UiLabel* title = NewLabel(book.Title, kTitleColor);
  title->SetFont(L"Bold 11");
  texts->Add(title);
  const std::wstring newest = book.LatestChapterTitle.empty()
                                  ? std::wstring(kNoChapter)
                                  : kNewestPrefix + book.LatestChapterTitle;
  texts->Add(NewLabel(newest, kChapterColor));
  row->Add(texts);

  row->Add(NewLabel(book.Author.empty() ? std::wstring(kNoAuthor) : book.Author, kAuthorColor, 140));
  row->Add(NewLabel(book.SiteTitle, kChapterColor, 120));
  const wchar_t* state = book.DownloadState == 1   ? kStateDownloaded
                         : book.DownloadState == 2 ? kStateFailed
                         : book.Serialising != 0   ? kStateSerialising
                                                   : kStateComplete;
  row->Add(NewLabel(state, book.DownloadState == 2 ? 0xFFFE0000 : kStateColor, 64));
  row->SetToolTip(book.Title);
  return row;
}

bool Contains(const std::wstring& text, const std::wstring& needle) {
  return FindNoCase(text, needle) >= 0;
}

}  // namespace

void ShelfWindow::Notify(NotifyEvent& event) {
  switch (event.type) {
    case kNotifyWindowInit:
      OnWindowInit();
      break;
    case kNotifyClick:
      OnClick(event);
      break;
    case kNotifyMouseEnter:
      OnRowHover(event);
      break;
    case kNotifyMouseLeave:
      if (info_ != nullptr && event.sender != nullptr && event.sender->GetTypeId() == kTypeShelfRow) {
        info_->ShowWindow(false, true);
      }
      break;
    case kNotifyContextMenu:
      ShowContextMenu(event);
      break;
    case kNotifySelectChanged:
      OnOptionSelected(event);
      break;
    case kNotifyReturn:
      OnReturnKey(event);
      break;
    case kNotifyPageLoaded:
      OnPageLoaded(event);
      break;
    case kNotifyItemSelect:
      OnSearchKindSelected(event);
      break;
    case kNotifySearchHitActivated:
      OnSearchHitActivated(event);
      break;
    case kNotifySetFocus:
    case kNotifyKillFocus:
    case kNotifyTextChanged:
      if (event.sender == nullptr || event.sender->GetId() != ControlId(ShelfControl::SearchBox)) {
        break;
      }
      if (event.type == kNotifySetFocus) OnSearchBoxFocus(event);
      if (event.type == kNotifyKillFocus) OnSearchBoxBlur(event);
      if (event.type == kNotifyTextChanged) OnSearchTextChanged(event);
      break;
    default:
      break;
  }
}

void ShelfWindow::OnClick(NotifyEvent& event) {
  if (event.sender == nullptr) return;
  switch (static_cast<ShelfControl>(event.sender->GetId())) {
    case ShelfControl::SettingsButton:
      OpenSettings();
      break;
    case ShelfControl::MinimizeButton:
      if (info_ != nullptr) info_->ShowWindow(false);
      SendMessage(kWmSysCommand, kScMinimize);
      break;
    case ShelfControl::MaximizeButton:
      SendMessage(kWmSysCommand, kScMaximize);
      break;
    case ShelfControl::RestoreButton:
      SendMessage(kWmSysCommand, kScRestore);
      break;
    case ShelfControl::CloseButton:
      Close();
      break;
    case ShelfControl::SearchButton:
      openOrigin_ = 4;
      StartSearch(false);
      break;
    case ShelfControl::TaskFilterButton:
      RefillBookLists();
      break;
    case ShelfControl::PanelToggle:
      SetSearchPanelOpen(!panelOpen_);
      break;
    case ShelfControl::Avatar:
      ShowAccountPage();
      break;
    case ShelfControl::UserName:
      ShowUserMenu(event);
      break;
    case ShelfControl::SignInButton:
      ShowUserMenu(event);
      break;
    case ShelfControl::VersionLink:
    case ShelfControl::VersionLinkB:
      ShowVersionPage();
      break;
    case ShelfControl::DefaultTabsButton:
      SelectDefaultTabs();
      break;
    case ShelfControl::HotkeyLabel:
      ToggleBossKey();
      break;
    case ShelfControl::KeywordLinksButton:
      RequestKeywordLinks();
      break;
    case ShelfControl::UpdaterButton:
      StartUpdaterProgram();
      break;
    default:
      break;
  }
}

void ShelfWindow::RefillBookLists() {
  auto* list = Find<UiListView>(ShelfControl::TaskList);
  if (list == nullptr) return;
  std::vector<const BookRecord*> books;
  {
    std::lock_guard<std::recursive_mutex> guard(shelfLock_);
    const std::wstring filter = GetTaskGroupFilter();
    const bool every = filter.empty() || filter == kGroupAll;
    const bool plain = filter == kGroupDefault;
    const ShelfGroup group = every || plain ? ShelfGroup() : FindGroup(filter);
    UiControl* box = Find(ShelfControl::TaskFilterBox);
    const std::wstring text = box ? box->GetText() : std::wstring();
    for (const BookRecord& book : shelfBooks_) {
      bool inGroup = every;
      if (plain) inGroup = book.GroupId.empty() || !HasGroupId(book.GroupId);
      if (!every && !plain) inGroup = !group.Id.empty() && book.GroupId == group.Id;
      if (!inGroup) continue;
      if (!text.empty() && !Contains(book.Title, text) && !Contains(book.Author, text)) continue;
      books.push_back(&book);
    }
    auto selected = [&](ShelfControl id) {
      UiControl* option = Find(id);
      return option != nullptr && option->IsSelected();
    };
    if (selected(ShelfControl::SortByAuthor)) {
      std::stable_sort(books.begin(), books.end(),
                       [](const BookRecord* a, const BookRecord* b) { return a->Author < b->Author; });
    } else if (selected(ShelfControl::SortByUpdate)) {
      std::stable_sort(books.begin(), books.end(), [](const BookRecord* a, const BookRecord* b) {
        return a->UpdateTime > b->UpdateTime;
      });
    } else if (selected(ShelfControl::SortByState)) {
      std::stable_sort(books.begin(), books.end(), [](const BookRecord* a, const BookRecord* b) {
        return a->DownloadState > b->DownloadState;
      });
    } else if (selected(ShelfControl::SortByTitle)) {
      std::stable_sort(books.begin(), books.end(),
                       [](const BookRecord* a, const BookRecord* b) { return a->Title < b->Title; });
    }
    list->BeginUpdate();
    list->RemoveAll();
    for (const BookRecord* book : books) {
      UiControl* row = NewBookRow(*book);
      if (!list->Add(row)) {
        delete row;
        continue;
      }
      list->SetRowKey(row, book->Source, book->BookId);
    }
    list->EndUpdate();
    const bool empty = books.empty() && shelfBooks_.empty();
    list->SetVisible(!empty);
    if (UiControl* note = GetPaintManager().FindControl(kEmptyShelfNote)) note->SetVisible(empty);
  }
  if (UiControl* caption = Find(ShelfControl::GroupCaption)) {
    std::wstring text;
    const std::wstring filter = GetTaskGroupFilter();
    FormatString(text, kCaptionBookCount, filter.empty() ? std::wstring(kGroupAll) : filter,
                 std::to_wstring(books.size()));
    caption->SetText(text);
  }
  GetPaintManager().NeedUpdate();
}

void ShelfWindow::ReloadTaskList() {
  {
    std::lock_guard<std::recursive_mutex> guard(shelfLock_);
    BookshelfDb::Instance().LoadShelfBooks(shelfBooks_);
  }
  RefillBookLists();
}

bool ShelfWindow::HasGroupId(const std::wstring& id) const {
  for (size_t i = 2; i < groups_.size(); ++i) {
    if (groups_[i].Id == id) return true;
  }
  return false;
}

void ShelfWindow::ShowSearchResults() {}

void ShelfWindow::ClearSearchResults() {
  std::lock_guard<std::recursive_mutex> guard(resultLock_);
  results_.clear();
}

void ShelfWindow::ShowLibraryPage(int32_t id) {
  // The library pages live on the first page of the tab list.
  if (auto* tabs = Find<UiTabLayout>(ShelfControl::TabList)) tabs->SelectItem(0);
  for (ShelfControl page : {ShelfControl::LibraryPageA, ShelfControl::LibraryPageB,
                            ShelfControl::StartPage}) {
    if (UiControl* control = Find(page)) control->SetVisible(ControlId(page) == id);
  }
  if (UiControl* searching = Find(ShelfControl::SearchingPage)) searching->SetVisible(false);
  GetPaintManager().Invalidate();
}

void ShelfWindow::SwitchTab(NotifyEvent& event) {
  // An option names its page of the tab list by its "tab" attribute.
  if (event.sender == nullptr || !event.sender->IsSelected()) return;
  const std::wstring page = event.sender->GetCustomAttribute(L"tab");
  auto* tabs = Find<UiTabLayout>(ShelfControl::TabList);
  if (page.empty() || tabs == nullptr) return;
  tabs->SelectItem(StringToInt(page));
  GetPaintManager().Invalidate();
}

void ShelfWindow::ApplyStartPage() {
  for (ShelfControl id : {ShelfControl::SortByTitle, ShelfControl::LibraryOptionA}) {
    if (UiControl* option = Find(id)) option->Select(true);
  }
  // Without the site service the library pages have nothing to show, and
  // the bookshelf is the page to start on.
  const bool libraryOff = ServiceUrl(ServiceBase::Site, L"").empty();
  const int32_t page = AppSettings::Instance().GetStartPageOption() || libraryOff ? 1 : 0;
  if (auto* tabs = Find<UiTabLayout>(ShelfControl::TabList)) tabs->SelectItem(page);
  // The caption's tab of the shown page is its selected one.
  if (UiControl* tab = FindPageTab(page)) tab->Select(true, false);
}

UiControl* ShelfWindow::FindPageTab(int32_t page) const {
  const auto* tabs = const_cast<ShelfWindow*>(this)->GetPaintManager().GetOptionGroup(kPageTabGroup);
  if (tabs == nullptr) return nullptr;
  for (UiControl* tab : *tabs) {
    if (tab->GetId() == 0 && tab->GetCustomAttribute(L"tab") == std::to_wstring(page)) return tab;
  }
  return nullptr;
}

void ShelfWindow::AdjustGroupCaption(UiControl* groupOption) {
  UiControl* caption = Find(ShelfControl::GroupCaption);
  if (caption == nullptr) return;
  const bool plain = groupOption != nullptr && CompareNoCase(groupOption->GetText(), kGroupDefault) == 0;
  caption->SetFixedWidth(plain ? kCaptionWidthDefault : kCaptionWidthOther);
  if (UiControl* service = Find(ShelfControl::ServicePageButtonB)) service->SetVisible(!plain);
  GetPaintManager().NeedUpdate();
}

void ShelfWindow::SetAllStatuses(int32_t) {}
void ShelfWindow::ShowSyncResult() {}
void ShelfWindow::StartSearch(bool) {}
void ShelfWindow::OpenBookForReading(const std::wstring&, const std::wstring&) {}
void ShelfWindow::OpenExportFor(const std::wstring&, const std::wstring&) {}
std::wstring ShelfWindow::GetTaskGroupFilter() const { return taskGroupFilter_; }
void ShelfWindow::SetTaskGroupFilter(const std::wstring& group) { taskGroupFilter_ = group; }
void ShelfWindow::SetSearchTextAndSearch(const std::wstring&, bool) {}
void ShelfWindow::ShowServicePage() {}

}  // namespace lumvel
