// Control events of the window and the shared operations of its lists.

#include <algorithm>

#include "cloud/SyncChangeKinds.h"
#include "cloud/SyncClient.h"
#include "database/Database.h"
#include "foundation/AppFolders.h"
#include "foundation/ServiceAddress.h"
#include "foundation/Settings.h"
#include "foundation/StringUtil.h"
#include "ui/browser/LibraryBrowser.h"
#include "ui/dialogs/InfoPopup.h"
#include "ui/kit/UiApplication.h"
#include "ui/kit/UiListView.h"
#include "ui/popups/SuggestionPopup.h"
#include "ui/shelf/RecentListView.h"
#include "ui/shelf/SearchResultList.h"
#include "ui/shelf/ShelfListView.h"
#include "ui/shelf/ShelfTexts.h"
#include "ui/shelf/ShelfWindow.h"
#include "ui/shelf/TaskListView.h"

namespace lumvel {

namespace {

// The caption's tabs: the library pages and the bookshelf.
constexpr wchar_t kPageTabGroup[] = L"lumvel-result-page";

// The note that stands in for the task list while the shelf is empty.
constexpr int32_t kEmptyShelfNote = 900;

// The group caption above the task list: the local books have no shop.
constexpr int32_t kCaptionWidthLocal = 350;
// AdjustGroupCaption pairs this narrower width with a visible ServicePageButtonB, and the wide one
// with that button hidden.
constexpr int32_t kCaptionWidthOther = 264;
constexpr wchar_t kCaptionLocal[] = L"本地导入的书籍";
constexpr wchar_t kCaptionOther[] = L"我的书架";

// The search text: the blanks cut from both ends, then two more sets, and
// the separator before the extra text.
constexpr wchar_t kBlanks[] = L" \t\r\n\u3000";
constexpr wchar_t kSearchTrimA[] = L"\"'“”‘’";
constexpr wchar_t kSearchTrimB[] = L"《》<>「」";
constexpr wchar_t kSearchSeparator = L'|';
constexpr wchar_t kSearchingCaption[] = L"正在搜索“%s”…";
// The service's page offered for texts beginning with the service prefix
// and by the buttons 135 and 147.
constexpr wchar_t kServicePagePath[] = L"service/page/feedback.html";
constexpr wchar_t kServicePromptA[] = L"请告诉我们您的想法";
constexpr wchar_t kServicePromptB[] = L"找不到想看的书？告诉我们";

// The search box's hints when the program has no string resources.
constexpr wchar_t kFallbackHintTitle[] = L"输入书名搜索";
constexpr wchar_t kFallbackHintAuthor[] = L"输入作者搜索";

// An empty result counts as a missing resource, so a text that is deliberately empty in the
// resources would also be replaced by the fallback.
std::wstring AppString(uint32_t id, const wchar_t* fallback) {
  std::wstring text = UiApplication::Instance().GetString(id);
  return text.empty() ? std::wstring(fallback) : text;
}

void Trim(std::wstring& text, const wchar_t* set) {
  TrimLeft(text, set);
  TrimRight(text, set);
}

// The source and key a row of one of the four lists stands for.
bool RowBook(UiControl* row, std::wstring& source, std::wstring& key) {
  // Each row type is tried in turn by its dynamic type. A null or foreign control gives false and
  // leaves both strings as they were, so callers can pass an event's sender unchecked.
  if (row == nullptr) return false;
  if (auto* recent = dynamic_cast<RecentRow*>(row)) {
    source = recent->GetSource();
    key = recent->GetKey();
    return true;
  }
  if (auto* shelf = dynamic_cast<ShelfRow*>(row)) {
    source = shelf->GetBook().Source;
    key = shelf->GetBook().BookId;
    return true;
  }
  if (auto* task = dynamic_cast<TaskRow*>(row)) {
    source = task->GetBook().Source;
    key = task->GetBook().BookId;
    return true;
  }
  return false;
}

}  // namespace

// Entry point for control events: it picks the handler by event type, while OnClick goes on by
// control id. Row events carry no book of their own; RowBook takes it from the sending row.
void ShelfWindow::Notify(NotifyEvent& event) {
  UiControl* sender = event.sender;
  // Zero stands for an event without a sender, so the comparisons with the search and filter boxes
  // need no null check of their own.
  const int32_t senderId = sender != nullptr ? sender->GetId() : 0;
  // Declared outside the switch because a case label may not jump over their construction. They
  // hold copies, so they stay valid when the row they came from is removed.
  std::wstring source;
  std::wstring key;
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
      // Leaving any other kind of control keeps the popup, which belongs to the shelf rows.
      if (info_ != nullptr && sender != nullptr && sender->GetTypeId() == kTypeShelfRow) {
        info_->ShowWindow(false, true);
      }
      break;
    case kNotifySetFocus:
      if (senderId == ControlId(ShelfControl::SearchBox)) OnSearchBoxFocus(event);
      break;
    case kNotifyKillFocus:
      if (senderId == ControlId(ShelfControl::SearchBox)) OnSearchBoxBlur(event);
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
    case kNotifyKeyUp:
    case kNotifyKeyDown:
      if (senderId != ControlId(ShelfControl::SearchBox) || suggestions_ == nullptr) break;
      // The names mean directions in the suggestion list: up selects the previous entry, down the
      // next.
      if (event.type == kNotifyKeyUp) {
        suggestions_->SelectPrevious();
      } else {
        suggestions_->SelectNext();
      }
      break;
    case kNotifyTextChanged:
      if (senderId == ControlId(ShelfControl::SearchBox)) OnSearchTextChanged(event);
      if (senderId == ControlId(ShelfControl::TaskFilterBox)) OnTaskFilterChanged();
      break;
    case kNotifyPageLoaded:
      OnPageLoaded(event);
      break;
    case kNotifyItemSelect:
      OnSearchKindSelected(event);
      break;
    case NOTIFY_SEARCH_SOURCE_OPEN:
      OnSearchHitActivated(event);
      break;
    case NOTIFY_RECENT_ROW_OPEN:
      if (!RowBook(sender, source, key)) break;
      // openOrigin_ notes where an opening came from and is set before the call that opens the
      // book. The values used here are 2 for the recent list, 6 for the shelf, 5 for a task row, 4
      // for the search button and 3 for a keyword button.
      openOrigin_ = 2;
      OpenBookForReading(source, key);
      break;
    case NOTIFY_SHELF_ROW_OPEN:
      if (!RowBook(sender, source, key)) break;
      openOrigin_ = 6;
      OpenBookForReading(source, key);
      break;
    case NOTIFY_ROW_OPEN_BOOK:
      if (!RowBook(sender, source, key)) break;
      openOrigin_ = 5;
      OpenBookForReading(source, key);
      break;
    case NOTIFY_RECENT_ROW_REMOVE:
    case NOTIFY_SHELF_ROW_REMOVE:
      if (RowBook(sender, source, key)) RemoveOneBookFromHistory(source, key);
      break;
    case NOTIFY_ROW_OPEN_NEWEST:
      OpenAtNewestChapter(sender);
      break;
    case NOTIFY_ROW_REMOVE_BOOK:
      if (!RowBook(sender, source, key)) break;
      // The row's book is removed first and the list reloaded afterwards, so that the reload no
      // longer finds it.
      RemoveBook(source, key, true, true);
      ReloadTaskList();
      break;
    case NOTIFY_ROW_EXPORT_BOOK:
      if (RowBook(sender, source, key)) OpenExportWindow(source, key);
      break;
    case NOTIFY_SHELF_ROW_STATUS:
      RetrySyncOfRow(sender);
      break;
    case NOTIFY_TASK_START:
    case NOTIFY_TASK_STOP:
      // jobs_ can be null: SignOut and Shutdown release it before they wait for the old jobs to
      // end. Rows with the ignored tag neither start nor stop anything.
      if (sender == nullptr || sender->GetTag() == kTaskRowTagIgnored || !jobs_) break;
      if (!RowBook(sender, source, key)) break;
      if (event.type == NOTIFY_TASK_START) {
        jobs_->StartJob(source, key);
      } else {
        jobs_->RemoveJob(source, key);
      }
      break;
    default:
      break;
  }
}

// Commands are chosen by the sender's id. Controls without a named command reach the inner switch,
// which passes all but a few ids on as possible keyword buttons.
void ShelfWindow::OnClick(NotifyEvent& event) {
  if (event.sender == nullptr) return;
  switch (static_cast<ShelfControl>(event.sender->GetId())) {
    case ShelfControl::SettingsButton:
      OpenSettings();
      break;
    case ShelfControl::MinimizeButton:
      if (info_ != nullptr) info_->ShowWindow(false);
      // Sent as a system command, which OnSysCommand leaves to the default handling; it takes over
      // only the close command.
      SendMessage(kWmSysCommand, kScMinimize);
      break;
    case ShelfControl::MaximizeButton:
      SendMessage(kWmSysCommand, kScMaximize);
      break;
    case ShelfControl::RestoreButton:
      SendMessage(kWmSysCommand, kScRestore);
      break;
    case ShelfControl::CloseButton:
      // The same call that OnSysCommand makes, so the button and the system command share one way
      // out, including the tray and the exit question.
      Close();
      break;
    case ShelfControl::Avatar:
      ShowAccountPage();
      break;
    case ShelfControl::VersionLink:
    case ShelfControl::VersionLinkB:
      ShowVersionPage();
      break;
    case ShelfControl::NewGroupButton:
      CreateGroup();
      break;
    case ShelfControl::SearchButton:
      openOrigin_ = 4;
      StartSearch(false);
      break;
    case ShelfControl::DefaultTabsButton:
      SelectDefaultTabs();
      break;
    case ShelfControl::ImportButton:
      ImportBookFiles();
      break;
    case ShelfControl::ExportCheckedButton:
      ExportCheckedTasks();
      break;
    case ShelfControl::RemoveCheckedButton:
      RemoveCheckedTasks();
      break;
    case ShelfControl::TaskFilterButton:
      ApplyTaskFilter();
      break;
    case ShelfControl::HotkeyLabel:
      ToggleBossKey();
      break;
    case ShelfControl::StartCheckedButton:
      StartCheckedTasks();
      break;
    case ShelfControl::ServicePageButton:
    case ShelfControl::ServicePageButtonB:
      ShowServicePage();
      break;
    case ShelfControl::GroupManagerButton:
      OpenGroupManager();
      break;
    case ShelfControl::HistoryEditButton:
      BeginHistoryEdit();
      break;
    case ShelfControl::ClearHistoryButton:
      ClearReadingHistory();
      break;
    case ShelfControl::HistoryDoneButton:
      EndHistoryEdit();
      break;
    case ShelfControl::RemoveFromHistoryButton:
      RemoveCheckedFromHistory();
      break;
    case ShelfControl::RetrySyncButton:
      RetrySyncOfCheckedRows();
      break;
    case ShelfControl::NoticeCloseButton:
      if (UiControl* bar = Find(ShelfControl::NoticeBar)) bar->SetVisible(false);
      GetPaintManager().NeedUpdate();
      break;
    case ShelfControl::UserName:
      ShowUserMenu(event);
      break;
    case ShelfControl::SignInButton:
      // The sign-in button stands where the user name would.
      ShowUserMenu(event);
      break;
    case ShelfControl::PanelToggle:
      SetSearchPanelOpen(!panelOpen_);
      break;
    case ShelfControl::KeywordLinksButton:
      RequestKeywordLinks();
      break;
    case ShelfControl::UpdaterButton:
      StartUpdaterProgram();
      break;
    case ShelfControl::ExactSearchButton:
      StartSearch(true);
      break;
    case ShelfControl::CloseResultsButton:
      CloseSearchResults();
      break;
    default:
      switch (event.sender->GetId()) {
        case 107:
        case 117:
        case 118:
        case 130:
        case 136:
        case 163:
          break;  // no command of their own
        default:
          // Unknown ids may come here without harm to the search: the method returns unless the
          // sender has the keyword tag.
          SearchFromKeywordButton(event.sender);
          break;
      }
      break;
  }
}

// ---- The lists' shared operations ----

void ShelfWindow::ClearBookLists() {
  // Only the rows go; the database keeps its books, and RefillBookLists brings them back.
  if (auto* shelf = Find<ShelfListView>(ShelfControl::ShelfList)) shelf->RemoveAll();
  if (auto* recent = Find<RecentListView>(ShelfControl::RecentList)) recent->RemoveAll();
}

void ShelfWindow::RemoveBookRows(const std::wstring& source, const std::wstring& key) {
  // Takes the book out of both views without touching the database or the task list, which have
  // their own steps.
  if (auto* shelf = Find<ShelfListView>(ShelfControl::ShelfList)) shelf->Remove(source, key);
  if (auto* recent = Find<RecentListView>(ShelfControl::RecentList)) recent->Remove(source, key);
}

void ShelfWindow::RefillBookLists() {
  std::vector<BookRecord> books;
  // One unsorted load serves both lists, so they are filled from the same state of the database.
  BookshelfDb::Instance().LoadShelfBooksUnsorted(books);
  if (auto* shelf = Find<ShelfListView>(ShelfControl::ShelfList)) shelf->Fill(books);
  if (auto* recent = Find<RecentListView>(ShelfControl::RecentList)) recent->Fill(books);
}

void ShelfWindow::SetAllStatuses(int32_t status) {
  auto* shelf = Find<ShelfListView>(ShelfControl::ShelfList);
  if (shelf == nullptr) return;
  for (int32_t i = 0; i < shelf->GetCount(); ++i) {
    // The cast skips items that are not book rows as well as null ones.
    if (auto* row = dynamic_cast<ShelfRow*>(shelf->GetItemAt(i))) row->SetStatus(status);
  }
}

// A failed sync marks every shelf row, local imports included. A successful one goes book by book
// and leaves local imports out.
void ShelfWindow::ShowSyncResult() {
  if (!SyncClient::Instance().IsShelfSynced()) {
    SetAllStatuses(SHELF_ROW_SYNC_FAILED);
    return;
  }
  auto* shelf = Find<ShelfListView>(ShelfControl::ShelfList);
  if (shelf == nullptr) return;
  std::lock_guard<std::recursive_mutex> guard(shelfLock_);
  std::vector<BookRecord> books;
  // The loop runs over this separate list of records, so marking a row does not disturb the
  // iteration.
  shelf->GetAllBooks(books);
  for (const BookRecord& book : books) {
    if (IsLocalImportSource(book.Source)) continue;
    shelf->MarkSynced(book.Source, book.BookId);
  }
}

// Brings shelfBooks_ and then the task list up to the database. The cached books are renewed even
// when the list control does not exist.
void ShelfWindow::ReloadTaskList() {
  std::vector<BookRecord> books;
  {
    std::lock_guard<std::recursive_mutex> guard(shelfLock_);
    BookshelfDb::Instance().LoadShelfBooks(shelfBooks_);
    // Copied so that the lock covers only the load; the slower work on the controls runs without
    // it.
    books = shelfBooks_;
  }
  auto* tasks = Find<TaskListView>(ShelfControl::TaskList);
  if (tasks == nullptr) return;
  tasks->Synchronize(books);
  // The stripes depend on the order of the rows, so they are renewed after rows were added or
  // removed.
  tasks->Restripe();
  // A note stands in for the list while the shelf is empty.
  tasks->SetVisible(!books.empty());
  if (UiControl* note = GetPaintManager().FindControl(kEmptyShelfNote)) note->SetVisible(books.empty());
  GetPaintManager().NeedUpdate();
}

// Both fields change together because resultsShown_ is a position in results_. If 40 were left
// over and a new search brought 10 hits, ShowSearchResults would copy none of them, set the
// position to 10 and never show those ten.
void ShelfWindow::ClearSearchResults() {
  std::lock_guard<std::recursive_mutex> guard(resultLock_);
  results_.clear();
  resultsShown_ = 0;
}

// Called again and again while a search runs, it adds only what is new. With 50 hits stored and
// resultsShown_ at 30, it copies the last 20 and moves the position to 50.
void ShelfWindow::ShowSearchResults() {
  auto* list = Find<SearchResultList>(ShelfControl::ResultList);
  if (list == nullptr) return;
  // Only the hits that came since the last call are copied, under the
  // lock; the rows are made without it, so the search workers never wait
  // for the list.
  std::vector<SearchHitRecord> fresh;
  bool any = false;
  {
    std::lock_guard<std::recursive_mutex> guard(resultLock_);
    // Asks for hits at all, not for new ones, so the list is also put in place of the searching
    // page on a call that brings nothing new.
    any = !results_.empty();
    if (resultsShown_ < results_.size()) {
      fresh.assign(results_.begin() + static_cast<std::ptrdiff_t>(resultsShown_), results_.end());
    }
    // Moved under the same lock as the copy: a hit stored between the two would otherwise be
    // counted as shown without having been copied.
    resultsShown_ = results_.size();
  }
  // Until the first hit arrives the searching page stays in view.
  if (!any) return;
  list->SetVisible(true);
  if (UiControl* searching = Find(ShelfControl::SearchingPage)) searching->SetVisible(false);
  if (fresh.empty()) return;
  // No batch: its end would rebuild the whole list, and a tick costs what
  // its new hits cost.
  for (const SearchHitRecord& hit : fresh) list->AddHit(hit);
  list->Invalidate();
}

void ShelfWindow::ShowLibraryPage(int32_t id) {
  // The library pages live on the first page of the tab list.
  if (auto* tabs = Find<UiTabLayout>(ShelfControl::TabList)) tabs->SelectItem(0);
  for (ShelfControl page : {ShelfControl::LibraryPageA, ShelfControl::LibraryPageB,
                            ShelfControl::StartPage}) {
    // The page whose id matches is shown and the others are hidden; an id that matches none of the
    // three hides them all.
    if (UiControl* control = Find(page)) control->SetVisible(ControlId(page) == id);
  }
  // A library page takes the place of the search's pages and results.
  if (UiControl* searching = Find(ShelfControl::SearchingPage)) searching->SetVisible(false);
  if (UiControl* panel = Find(ShelfControl::ResultPanel)) panel->SetVisible(false);
  GetPaintManager().Invalidate();
}

void ShelfWindow::SwitchTab(NotifyEvent& event) {
  // An option names its page of the tab list by its "tab" attribute.
  if (event.sender == nullptr || !event.sender->IsSelected()) return;
  const std::wstring page = event.sender->GetCustomAttribute(L"tab");
  auto* tabs = Find<UiTabLayout>(ShelfControl::TabList);
  if (page.empty() || tabs == nullptr) return;
  // The attribute holds the page's index as text, so "1" selects the second page. An option
  // without the attribute has left the method by now.
  tabs->SelectItem(StringToInt(page));
  GetPaintManager().Invalidate();
}

void ShelfWindow::ApplyStartPage() {
  for (ShelfControl id : {ShelfControl::SortByTitle, ShelfControl::LibraryOptionA}) {
    // These options come first, so that a page change caused by their selection is overridden by
    // the start page set below.
    if (UiControl* option = Find(id)) option->Select(true);
  }
  // Without the site service the library pages have nothing to show, and
  // the bookshelf is the page to start on.
  const bool libraryOff = ServiceUrl(ServiceBase::Site, L"").empty();
  // The || binds tighter than the ?:, so either condition gives page 1, the bookshelf, and only
  // both being false gives page 0.
  const int32_t page = AppSettings::Instance().GetStartPageOption() || libraryOff ? 1 : 0;
  if (auto* tabs = Find<UiTabLayout>(ShelfControl::TabList)) tabs->SelectItem(page);
  // The caption's tab of the shown page is its selected one.
  if (UiControl* tab = FindPageTab(page)) tab->Select(true, false);
}

UiControl* ShelfWindow::FindPageTab(int32_t page) const {
  // The cast is needed because the paint manager is reached through a non-const method; the lookup
  // itself changes nothing here.
  const auto* tabs = const_cast<ShelfWindow*>(this)->GetPaintManager().GetOptionGroup(kPageTabGroup);
  if (tabs == nullptr) return nullptr;
  for (UiControl* tab : *tabs) {
    // The index is compared as text, so page 1 matches "1" but not "01". Tabs with an id of their
    // own are passed over.
    if (tab->GetId() == 0 && tab->GetCustomAttribute(L"tab") == std::to_wstring(page)) return tab;
  }
  return nullptr;
}

void ShelfWindow::AdjustGroupCaption(UiControl* groupOption) {
  UiControl* caption = Find(ShelfControl::GroupCaption);
  if (caption == nullptr) return;
  // The group is recognised by its caption, ignoring case. No option at all counts as a group that
  // is not local.
  const bool local = groupOption != nullptr && CompareNoCase(groupOption->GetText(), kGroupLocal) == 0;
  caption->SetText(local ? kCaptionLocal : kCaptionOther);
  caption->SetFixedWidth(local ? kCaptionWidthLocal : kCaptionWidthOther);
  if (UiControl* service = Find(ShelfControl::ServicePageButtonB)) service->SetVisible(!local);
  GetPaintManager().NeedUpdate();
}

// ---- The search ----

void ShelfWindow::StartSearch(bool exact) {
  // Turns the box's text into a search in fixed stages: the service prefix, the trimming and the
  // hints are settled first, and each may end the call before anything changes. After that the old
  // search and its rows are removed, the pages are switched, and the new search starts last.
  UiControl* box = Find(ShelfControl::SearchBox);
  if (box == nullptr) return;
  std::wstring text = box->GetText();
  Trim(text, kBlanks);
  const std::wstring prefix = AppString(kStringServicePrefix, kServicePagePrefix);
  // An empty prefix would equal the empty left part of every text and send each search to the
  // service page, hence the check. The comparison ignores case and comes before quotes are
  // trimmed, so a quoted prefix is searched for as ordinary text.
  if (!prefix.empty() &&
      CompareNoCase(Left(text, static_cast<int32_t>(prefix.size())), prefix) == 0) {
    RunServicePage(ServiceUrl(ServiceBase::Site, kServicePagePath), 450, 290, kServicePromptA);
    return;
  }
  // The order of the two sets decides what nested marks leave: “《X》” becomes X, while 《“X”》 keeps
  // its inner quotes, because the first pass finds none at the ends.
  Trim(text, kSearchTrimA);
  Trim(text, kSearchTrimB);
  // The box may hold its hint as real text, so both hints count as no input.
  if (text.empty() || text == AppString(kStringSearchHintTitle, kFallbackHintTitle) ||
      text == AppString(kStringSearchHintAuthor, kFallbackHintAuthor)) {
    return;
  }
  std::wstring keyword = text;
  std::wstring extra;
  // Only the first separator splits: "a|b|c" gives the keyword "a" and the extra text "b|c".
  // Without one, the extra text is empty and replaces that of the previous search.
  const size_t separator = text.find(kSearchSeparator);
  if (separator != std::wstring::npos) {
    keyword = text.substr(0, separator);
    extra = text.substr(separator + 1);
  }
  {
    // The search's workers read the keyword.
    std::lock_guard<std::recursive_mutex> guard(resultLock_);
    keyword_ = keyword;
  }
  searchExtra_ = extra;
  int32_t kind = 0;
  // Only the second entry gives kind 1; no selection, any other entry or a missing control all
  // give 0.
  if (auto* kinds = Find<ListOwner>(ShelfControl::SearchKind)) kind = kinds->GetCurSel() == 1 ? 1 : 0;
  // Stopped before the results are cleared; in the reverse order the old search could still put
  // hits into the emptied list.
  if (search_) search_->StopAll();
  ClearSearchResults();
  if (auto* list = Find<SearchResultList>(ShelfControl::ResultList)) {
    // ShowSearchResults only appends, so the old rows must go here. The list stays hidden until
    // the first hits come.
    list->RemoveAll();
    list->ScrollToTop();
    list->SetVisible(false);
  }
  // The search option first: its page gives way to the result panel below.
  if (UiControl* option = Find(ShelfControl::SearchOption)) option->Select(true);
  if (auto* tabs = Find<UiTabLayout>(ShelfControl::TabList)) tabs->SelectItem(0);
  for (ShelfControl page : {ShelfControl::LibraryPageA, ShelfControl::LibraryPageB,
                            ShelfControl::StartPage}) {
    if (UiControl* control = Find(page)) control->SetVisible(false);
  }
  if (UiControl* panel = Find(ShelfControl::ResultPanel)) panel->SetVisible(true);
  if (UiControl* caption = Find(ShelfControl::SearchingCaption)) {
    std::wstring title;
    FormatString(title, kSearchingCaption, keyword);
    caption->SetText(title);
  }
  if (auto* page = Find<LibraryBrowser>(ShelfControl::SearchingPage)) {
    page->Navigate(SearchPopupPagePath());
    page->SetVisible(true);
  }
  // Started after the results were cleared and the pages set, so that its first hits meet an empty
  // list. The timer then polls for them until CloseSearchResults stops it.
  if (search_) search_->Start(keyword, kind, exact);
  SetTimer(TIMER_RESULTS_POLL, 700);
}

std::wstring ShelfWindow::GetSearchKeyword() const {
  // The lock matches the write in StartSearch, and the caller gets its own copy, which a later
  // search cannot change.
  std::lock_guard<std::recursive_mutex> guard(resultLock_);
  return keyword_;
}

void ShelfWindow::SetSearchTextAndSearch(const std::wstring& text, bool search) {
  if (UiControl* box = Find(ShelfControl::SearchBox)) {
    // Off only while the program sets the text, so that this change is not taken for typing and
    // answered with suggestions.
    suggestionsEnabled_ = false;
    box->SetText(text);
    suggestionsEnabled_ = true;
  }
  if (search) StartSearch(true);
}

void ShelfWindow::SearchFromKeywordButton(UiControl* sender) {
  // OnClick sends every click without a command here, so the tag is what tells a keyword button
  // from other controls.
  if (sender == nullptr || sender->GetTag() != kKeywordButtonTag) return;
  UiControl* box = Find(ShelfControl::SearchBox);
  if (box == nullptr) return;
  box->SetText(sender->GetText());
  StartSearch(true);
  // StartSearch does not touch openOrigin_, so it can be set afterwards; the value then holds for
  // books opened from these results.
  openOrigin_ = 3;
}

// Stops the search and its polling, then returns to the place resultPage_ names: the search option
// gets its start page back, a library option is selected again. Other values change no page.
void ShelfWindow::CloseSearchResults() {
  if (search_) search_->StopAll();
  KillTimer(TIMER_RESULTS_POLL);
  if (resultPage_ == ControlId(ShelfControl::SearchOption)) {
    if (UiControl* list = Find(ShelfControl::ResultList)) list->SetVisible(false);
    if (UiControl* panel = Find(ShelfControl::ResultPanel)) panel->SetVisible(false);
    if (auto* page = Find<LibraryBrowser>(ShelfControl::SearchingPage)) {
      page->Navigate(ShelfPageAPath());
      page->SetVisible(true);
    }
  } else if (resultPage_ == ControlId(ShelfControl::LibraryOptionA) ||
             resultPage_ == ControlId(ShelfControl::LibraryOptionB)) {
    if (UiControl* option = GetPaintManager().FindControl(resultPage_)) option->Select(true);
  }
  // Back to the default, so a library option is returned to once and the next close takes the
  // search option's way.
  resultPage_ = ControlId(ShelfControl::SearchOption);
}

void ShelfWindow::ShowServicePage() {
  RunServicePage(ServiceUrl(ServiceBase::Site, kServicePagePath), 450, 367, kServicePromptB);
}

// ---- Task rows ----

void ShelfWindow::OpenAtNewestChapter(UiControl* row) {
  auto* task = dynamic_cast<TaskRow*>(row);
  if (task == nullptr) return;
  const BookRecord& book = task->GetBook();
  // Copies, because the reference points into the row, and opening the book may change the list
  // that owns it.
  const std::wstring source = book.Source;
  const std::wstring key = book.BookId;
  const std::wstring title = book.LatestChapterTitle;
  BookshelfDb& db = BookshelfDb::Instance();
  const std::wstring chapter = db.FindChapterKeyByTitle(source, key, title);
  // Without a title, or with one no stored chapter matches, the reading position stays and the
  // book opens there. Otherwise id and title are written together, so that both name the same
  // chapter.
  if (!title.empty() && !chapter.empty()) {
    db.SetReadChapterId(source, key, chapter);
    db.SetReadChapterTitle(source, key, title);
  }
  openOrigin_ = 5;
  OpenBookForReading(source, key);
}

void ShelfWindow::OnTaskFilterChanged() {
  UiControl* box = Find(ShelfControl::TaskFilterBox);
  if (box == nullptr) return;
  std::wstring text = box->GetText();
  Trim(text, kBlanks);
  // The comparison is made on trimmed text, so a blank typed after "abc" changes nothing.
  if (text == taskFilterText_) return;
  taskFilterText_ = text;
  // Clearing the box shows the group's rows again at once; a text waits
  // for the filter button.
  if (!text.empty()) return;
  if (auto* tasks = Find<TaskListView>(ShelfControl::TaskList)) {
    tasks->ApplyFilter(L"");
    tasks->Restripe();
  }
}

void ShelfWindow::ApplyTaskFilter() {
  UiControl* box = Find(ShelfControl::TaskFilterBox);
  auto* tasks = Find<TaskListView>(ShelfControl::TaskList);
  if (box == nullptr || tasks == nullptr) return;
  std::wstring text = box->GetText();
  Trim(text, kBlanks);
  // An empty text is no filter here; OnTaskFilterChanged has already shown all rows again when the
  // box was cleared.
  if (text.empty()) return;
  tasks->ApplyFilter(text);
  tasks->Restripe();
}

void ShelfWindow::StartCheckedTasks() {
  if (auto* tasks = Find<TaskListView>(ShelfControl::TaskList)) tasks->StartChecked();
}

void ShelfWindow::ExportCheckedTasks() {
  auto* tasks = Find<TaskListView>(ShelfControl::TaskList);
  if (tasks == nullptr) return;
  std::vector<BookRecord> books;
  // The checked books are collected first, so the loop does not depend on the rows while export
  // windows open.
  tasks->GetCheckedBooks(books);
  for (const BookRecord& book : books) OpenExportWindow(book.Source, book.BookId);
}

void ShelfWindow::UpdateTaskButtons() {
  auto* tasks = Find<TaskListView>(ShelfControl::TaskList);
  // A missing list counts as nothing checked and disables the buttons.
  const bool any = tasks != nullptr && tasks->CountChecked() > 0;
  for (ShelfControl id : {ShelfControl::ExportCheckedButton, ShelfControl::StartCheckedButton,
                          ShelfControl::RemoveCheckedButton}) {
    if (UiControl* button = Find(id)) button->SetEnabled(any);
  }
}

void ShelfWindow::UpdateShelfRowButtons() {
  auto* shelf = Find<ShelfListView>(ShelfControl::ShelfList);
  const bool any = shelf != nullptr && shelf->CountChecked() > 0;
  if (UiControl* remove = Find(ShelfControl::RemoveFromHistoryButton)) remove->SetEnabled(any);
  if (UiControl* retry = Find(ShelfControl::RetrySyncButton)) {
    // Retrying a sync needs an account as well as a checked row, whereas removing from the history
    // works signed out too.
    retry->SetEnabled(any && UserAccount::Instance().IsLoggedIn());
  }
}

// ---- Commands of windows and dialogs that come later ----

void ShelfWindow::SetOpenBookObserverForTesting(
    std::function<void(const std::wstring&, const std::wstring&)> observer) {
  openObserver_ = std::move(observer);
}

// The task list keeps the group it shows.
std::wstring ShelfWindow::GetTaskGroupFilter() const {
  const auto* tasks = Find<TaskListView>(ShelfControl::TaskList);
  // The list is the only holder of the group: without it this returns an empty name, and
  // SetTaskGroupFilter has no effect.
  return tasks != nullptr ? tasks->GetGroupName() : std::wstring();
}

void ShelfWindow::SetTaskGroupFilter(const std::wstring& group) {
  if (auto* tasks = Find<TaskListView>(ShelfControl::TaskList)) tasks->SetGroupName(group);
}

}  // namespace lumvel
