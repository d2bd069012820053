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

// A plain book row: its looks come from the style sheet's classes, so that
// thousands of rows share their styles.
constexpr int32_t kBookRowHeight = 52;
constexpr wchar_t kBookTitleStyle[] = L"lumvel-book-title";
constexpr wchar_t kBookTextStyle[] = L"lumvel-book-text";
constexpr wchar_t kBookStateStyle[] = L"lumvel-book-state";
constexpr wchar_t kBookFailedStyle[] = L"lumvel-book-failed";
constexpr wchar_t kNewestMarkup[] = L"</b>\n<span size=\"small\" foreground=\"#8a8a8a\">";
constexpr wchar_t kNoAuthor[] = L"佚名";
constexpr wchar_t kNoChapter[] = L"暂无章节";
constexpr wchar_t kNewestPrefix[] = L"最新：";
constexpr wchar_t kStateDownloaded[] = L"已缓存";
constexpr wchar_t kStateFailed[] = L"下载失败";
constexpr wchar_t kStateSerialising[] = L"连载中";
constexpr wchar_t kStateComplete[] = L"已完结";

// The caption's tabs: the library pages and the bookshelf.
constexpr wchar_t kPageTabGroup[] = L"lumvel-result-page";
constexpr int32_t kNotifySearchHitActivated = 27;

// The note that stands in for the task list while the shelf is empty.
constexpr int32_t kEmptyShelfNote = 900;

// The group caption above the task list.
constexpr int32_t kCaptionWidthDefault = 350;
constexpr int32_t kCaptionWidthOther = 264;
constexpr wchar_t kCaptionBookCount[] = L"%s（%s 本）";

UiLabel* NewLabel(const std::wstring& text, const wchar_t* style, int32_t width = 0) {
  auto* label = new UiLabel();
  label->SetText(text);
  label->SetEndEllipsis(true);
  label->AddStyleClass(style);
  if (width > 0) label->SetFixedWidth(width);
  return label;
}

UiControl* NewBookRow(const BookRecord& book) {
  auto* row = new UiHorizontalLayout();
  row->SetFixedHeight(kBookRowHeight);
  row->SetInset({14, 0, 14, 0});
  row->SetChildPadding(12);
  // Title and newest chapter: one label of two lines.
  const std::wstring newest = book.LatestChapterTitle.empty()
                                  ? std::wstring(kNoChapter)
                                  : kNewestPrefix + book.LatestChapterTitle;
  UiLabel* title = NewLabel(std::wstring(L"<b>") + UiMarkupEscape(book.Title) + kNewestMarkup +
                                UiMarkupEscape(newest) + L"</span>",
                            kBookTitleStyle);
  title->SetShowHtml(true);
  title->SetMultiLine(true);
  row->Add(title);
  row->Add(NewLabel(book.Author.empty() ? std::wstring(kNoAuthor) : book.Author, kBookTextStyle, 140));
  row->Add(NewLabel(book.SiteTitle, kBookTextStyle, 120));
  const bool failed = book.DownloadState == 2;
  const wchar_t* state = book.DownloadState == 1 ? kStateDownloaded
                         : failed                ? kStateFailed
                         : book.Serialising != 0 ? kStateSerialising
                                                 : kStateComplete;
  row->Add(NewLabel(state, failed ? kBookFailedStyle : kBookStateStyle, 64));
  row->SetToolTip(book.Title);
  return row;
}

// Rows that show the same texts.
bool SameRow(const BookRecord& a, const BookRecord& b) {
  return a.Source == b.Source && a.BookId == b.BookId && a.Title == b.Title &&
         a.Author == b.Author && a.SiteTitle == b.SiteTitle &&
         a.LatestChapterTitle == b.LatestChapterTitle && a.DownloadState == b.DownloadState &&
         a.Serialising == b.Serialising;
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
  const std::wstring filter = GetTaskGroupFilter();
  const bool every = filter.empty() || filter == kGroupAll;
  const bool plain = filter == kGroupDefault;
  const ShelfGroup group = every || plain ? ShelfGroup() : FindGroup(filter);
  UiControl* box = Find(ShelfControl::TaskFilterBox);
  const std::wstring text = box ? box->GetText() : std::wstring();
  // The books of the group are copied under the lock; the rows are built
  // without it.
  std::vector<BookRecord> books;
  bool shelfEmpty = true;
  {
    std::lock_guard<std::recursive_mutex> guard(shelfLock_);
    shelfEmpty = shelfBooks_.empty();
    for (const BookRecord& book : shelfBooks_) {
      bool inGroup = every;
      if (plain) inGroup = book.GroupId.empty() || !HasGroupId(book.GroupId);
      if (!every && !plain) inGroup = !group.Id.empty() && book.GroupId == group.Id;
      if (!inGroup) continue;
      if (!text.empty() && !Contains(book.Title, text) && !Contains(book.Author, text)) continue;
      books.push_back(book);
    }
  }
  auto selected = [&](ShelfControl id) {
    UiControl* option = Find(id);
    return option != nullptr && option->IsSelected();
  };
  using Less = bool (*)(const BookRecord&, const BookRecord&);
  Less less = nullptr;
  if (selected(ShelfControl::SortByAuthor)) {
    less = [](const BookRecord& a, const BookRecord& b) { return a.Author < b.Author; };
  } else if (selected(ShelfControl::SortByUpdate)) {
    less = [](const BookRecord& a, const BookRecord& b) { return a.UpdateTime > b.UpdateTime; };
  } else if (selected(ShelfControl::SortByState)) {
    less = [](const BookRecord& a, const BookRecord& b) { return a.DownloadState > b.DownloadState; };
  } else if (selected(ShelfControl::SortByTitle)) {
    less = [](const BookRecord& a, const BookRecord& b) { return a.Title < b.Title; };
  }
  if (less != nullptr) std::stable_sort(books.begin(), books.end(), less);

  // The same rows again (the start fills twice) are kept as they are.
  if (!rowsShown_ || list->GetCount() != static_cast<int32_t>(books.size()) ||
      !std::equal(books.begin(), books.end(), shownBooks_.begin(), shownBooks_.end(), SameRow)) {
    list->BeginUpdate();
    list->RemoveAll();
    for (const BookRecord& book : books) {
      UiControl* row = NewBookRow(book);
      if (!list->Add(row)) {
        delete row;
        continue;
      }
      list->SetRowKey(row, book.Source, book.BookId);
    }
    list->EndUpdate();
    shownBooks_ = std::move(books);
    rowsShown_ = true;
  }
  const size_t shownCount = shownBooks_.size();
  list->SetVisible(!shelfEmpty);
  if (UiControl* note = GetPaintManager().FindControl(kEmptyShelfNote)) note->SetVisible(shelfEmpty);
  if (UiControl* caption = Find(ShelfControl::GroupCaption)) {
    std::wstring title;
    FormatString(title, kCaptionBookCount, every ? std::wstring(kGroupAll) : filter,
                 std::to_wstring(shownCount));
    caption->SetText(title);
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
