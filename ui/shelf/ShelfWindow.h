#pragma once

// ShelfWindow: the program's main window. The bookshelf with its groups, the
// download tasks, the recent books, the search and library pages, the login
// area and the tray icon. One instance exists: the program's start creates
// it hidden, places and shows it; closing it either hides it to the tray or
// ends the program.
//
// Worker threads (HTTP tasks, the search, download jobs, the shelf update
// checker, the updater, the account's profile reply) never touch a control:
// they copy their data into a container of this window under one of its
// locks and post a window message; the user-interface thread then updates
// the controls.
//
// The implementation is split by concern:
//   ShelfWindow.cpp           structure, creation, first notification, login
//                             area, the page-facing interfaces
//   ShelfWindowMessages.cpp   private messages, the task-event queue and the
//                             listeners that run on worker threads
//   ShelfWindowTimers.cpp     timers, the updater listener, the update notice
//   ShelfWindowClose.cpp      closing and shutdown
//   ShelfWindowPlacement.cpp  placement, size and the boss-key hotkey
//   ShelfWindowTray.cpp       tray icon, menus and the settings road
//   ShelfWindowGroups.cpp     group list, search results, selection handlers
//   ShelfWindowEvents.cpp     control events and the lists' shared operations
//   ShelfWindowGroupCommands.cpp  creating, moving, renaming, deleting groups
//   ShelfWindowHistory.cpp    the reading history and sync retries
//   ShelfWindowJobs.cpp       changes of user and the shelf's worker jobs
//   ShelfWindowReading.cpp    opening a book in the reading window
//   ShelfWindowRemove.cpp     removing books from the shelf
//   ShelfWindowStorage.cpp    the storage-limit prompt and the clean-up of every book
//   ShelfWindowImport.cpp     importing local book files
//   ShelfWindowExport.cpp     the road to the export windows
//   ShelfWindowGroupManager.cpp  the group manager dialog

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cloud/OnlineUpdater.h"
#include "cloud/SyncMessageSink.h"
#include "cloud/UserAccount.h"
#include "database/BookStorage.h"
#include "foundation/Records.h"
#include "foundation/Threads.h"
#include "http/HttpTaskOwner.h"
#include "sources/DownloadJobRegistry.h"
#include "sources/MultiSiteSearch.h"
#include "ui/browser/LibraryBrowser.h"
#include "ui/browser/PageBrowser.h"
#include "ui/kit/LayoutBuilder.h"
#include "ui/kit/UiWindow.h"
#include "ui/popups/NewsPopupListener.h"
#include "ui/popups/SuggestionPopup.h"
#include "ui/shelf/BoundedWait.h"
#include "ui/shelf/ShelfUpdateChecker.h"

namespace lumvel {

class HttpTask;
class InfoPopup;
class NewsPopup;
class ReaderWindow;
class ShelfRow;
class SuggestionPopup;
class TrayIcon;
class UiListView;
class UiMenuWindow;
class WebToast;

// The ids of the window's layout (ShelfWindow.xml).
enum class ShelfControl : int32_t {
  SettingsButton = 101,
  MinimizeButton = 102,
  MaximizeButton = 103,
  RestoreButton = 104,
  CloseButton = 105,
  Avatar = 106,
  VersionLabel = 108,
  VersionLink = 109,
  NewGroupButton = 110,
  SearchBox = 111,
  SearchButton = 112,
  GroupList = 113,
  TaskList = 114,
  DefaultTabsButton = 115,
  ImportButton = 116,
  ExportCheckedButton = 119,
  VersionLinkB = 120,
  RemoveCheckedButton = 121,
  TaskFilterBox = 122,
  TaskFilterButton = 123,
  SortByTitle = 124,
  SortByAuthor = 125,
  SortByUpdate = 126,
  SortByState = 127,
  HotkeyLabel = 128,
  StartCheckedButton = 129,
  CheckAllTasks = 131,
  LibraryPageA = 132,
  LibraryPageB = 133,
  CheckAllTasksB = 134,
  ServicePageButton = 135,
  GroupManagerButton = 137,
  ShelfList = 138,
  HistoryEditButton = 139,
  ClearHistoryButton = 140,
  HistoryBox = 141,
  HistoryDoneButton = 142,
  CheckAllShelf = 143,
  RemoveFromHistoryButton = 144,
  RetrySyncButton = 145,
  NoticeBar = 146,
  ServicePageButtonB = 147,
  NoticeCloseButton = 148,
  GroupCaption = 153,
  ShelfPage = 155,
  SyncBusy = 157,
  Animation = 158,
  SearchKind = 159,
  SearchOption = 161,
  RootContainer = 216,
  LibraryOptionA = 217,
  UserName = 239,
  SignInButton = 240,
  TabList = 247,
  PanelToggle = 248,
  RecentList = 249,
  LibraryOptionB = 251,
  SearchPanel = 252,
  SearchPanelB = 253,
  KeywordLinksButton = 254,
  UpdaterButton = 255,
  ExactSearchButton = 258,
  StartPage = 279,
  SearchingCaption = 280,
  SearchingPage = 281,
  ResultList = 282,
  CloseResultsButton = 283,
  KeywordLinks = 250,
  ResultPanel = 284,
};

// The option group of the group entries and of the search-panel options.
inline constexpr int32_t kGroupOptionGroup = 103;
inline constexpr int32_t kTaskOptionGroup = 101;

// Private messages of the window (numbers local to it; the sync client's are
// in cloud/SyncMessageSink.h).
inline constexpr uint32_t WM_TASK_EVENT = 2025;  // wParam: kTaskEvent*
inline constexpr uint32_t WM_SUGGESTIONS_READY = 2034;
inline constexpr uint32_t WM_TRAY_NOTIFY = 2035;
inline constexpr uint32_t WM_TASKS_CHANGED = 2036;
inline constexpr uint32_t WM_RULES_RELOAD = 2043;
inline constexpr uint32_t WM_SHELF_REFILL = 2045;
inline constexpr uint32_t WM_SHOW_WEB_TOAST = 2050;
inline constexpr uint32_t WM_OPEN_IMPORTED_BOOK = 2051;
inline constexpr uint32_t WM_CACHE_OVER_LIMIT = 2056;
inline constexpr uint32_t WM_RESULTS_READY = 2057;
inline constexpr uint32_t WM_READER_CLOSED = 2062;
inline constexpr uint32_t WM_ACCOUNT_RESET = 2066;
inline constexpr uint32_t WM_PROFILE_CHANGED = 2070;
inline constexpr uint32_t WM_UPDATE_OFFER = 2071;     // the updater's offer is stored
inline constexpr uint32_t WM_STARTUP_REPLY = 2072;    // payload: StartupReplyPayload
inline constexpr uint32_t WM_UPGRADE_FINISHED = 2073; // the upgrade run ended (wParam 1: in time)
inline constexpr uint32_t WM_KEYWORD_LINKS_READY = 2074;

// wParam of WM_TASK_EVENT.
inline constexpr intptr_t kTaskEventSearchFinished = 0;
inline constexpr intptr_t kTaskEventSearchProgress = 2;
inline constexpr intptr_t kTaskEventPageA = 3;
inline constexpr intptr_t kTaskEventPageB = 4;
inline constexpr intptr_t kTaskEventQueued = 5;

// Window timers.
inline constexpr uint32_t TIMER_UPDATE_NOTICE = 1001;
inline constexpr uint32_t TIMER_UPDATE_CHECK = 1003;
inline constexpr uint32_t TIMER_PERIODIC_REQUEST = 1004;
inline constexpr uint32_t TIMER_SHELF_CHECK = 1005;
inline constexpr uint32_t TIMER_RESULTS_POLL = 1009;
inline constexpr uint32_t TIMER_MEMORY_TRIM = 1010;
inline constexpr uint32_t TIMER_CACHE_CLEANUP = 1011;
inline constexpr uint32_t TIMER_ENABLE_LIST_BUTTONS = 1014;
inline constexpr uint32_t TIMER_UPGRADE_WAIT = 1015;  // polls the upgrade run

// Menu commands (kWmCommand).
inline constexpr int32_t kCmdTrayShow = 0x8036;
inline constexpr int32_t kCmdTraySettings = 0x8037;
inline constexpr int32_t kCmdTrayQuit = 0x8038;
inline constexpr int32_t kCmdTaskOpen = 100;
inline constexpr int32_t kCmdTaskMoveMenu = 103;
inline constexpr int32_t kCmdTaskExport = 102;
inline constexpr int32_t kCmdTaskRemove = 104;
inline constexpr int32_t kCmdGroupUp = 106;
inline constexpr int32_t kCmdGroupDown = 107;
inline constexpr int32_t kCmdGroupDelete = 108;
inline constexpr int32_t kCmdGroupRename = 109;
inline constexpr int32_t kCmdAccountPage = 110;
inline constexpr int32_t kCmdAccountPageB = 111;
inline constexpr int32_t kCmdSignOut = 112;
inline constexpr int32_t kCmdAccountPageC = 115;
inline constexpr int32_t kCmdMoveToGroupFirst = 117;
inline constexpr int32_t kCmdMoveToGroupLast = 999;

// The window's class name, which a second start and other windows look for.
inline constexpr wchar_t kShelfWindowClassName[] = L"LumvelShelfWindow";
// The result page ids (the current result page of the search panel).
inline constexpr int32_t kResultPageSearch = 161;

// One queued event of a bookshelf book.
struct TaskEventRecord {
  enum Type : int32_t {
    Finished = 1,
    Failed = 2,
    Progress = 3,
    FetchAgain = 5,
  };
  std::wstring source;
  std::wstring key;
  int32_t a = 0;
  int32_t b = 0;
  int32_t type = 0;
};

// The updater's last offer, copied from its listener call.
struct ShelfUpdateOffer {
  std::wstring changes;
  std::wstring version;
  std::wstring extra;
  int32_t kind = 0;  // 0 the updater program (here: the download page), 1 an address
  std::wstring address;
  bool variant = false;
};

// The start-up reply, handed from its worker to the window.
struct StartupReplyPayload : UiPayload {
  std::wstring body;
};

class ShelfWindow : public UiWindow,
                    public CreateControlCallback,
                    public MultiSiteSearchListener,
                    public PageCallback,
                    public LibraryBrowserHost,
                    public UpdaterListener,
                    public ShelfUpdateListener,
                    public NewsPopupListener,
                    public UserAccountListener,
                    public HttpTaskOwner,
                    public DownloadJobListener,
                    public SuggestionPopupOwner,
                    public SyncMessageSink {
 public:
  ShelfWindow();
  ~ShelfWindow() override;

  std::wstring GetWindowClassName() const override { return kShelfWindowClassName; }
  // The layout of the window.
  static const wchar_t* LayoutName() { return L"ShelfWindow.xml"; }

  // ---- Creation and start (ShelfWindow.cpp) ----
  void InitWindow();
  void OnWindowInit();
  void UpdateLoginArea();
  // The start-up reply: becomes the library pages' static address when it
  // is an https address on the site base's host, else stays empty.
  void ApplyStartupReply(const std::wstring& body);
  const std::wstring& GetMachineId() const { return machineId_; }

  // ---- Placement, size, boss key (ShelfWindowPlacement.cpp) ----
  void RestorePlacement();
  void SavePlacement();
  bool RegisterBossKey();
  // Registers `key` with `flags` (kHotkey* bits) as the boss key and updates
  // the hotkey label; key and flags 0 release it. False (with a message,
  // the old boss key and label kept) when it cannot be bound, or would take
  // a letter or digit from typing (neither Ctrl nor Alt).
  bool RegisterToggleHotkey(int32_t key, uint32_t flags);
  UiRect GetNormalRect() const { return normalRect_; }
  bool IsMaximizedFlag() const { return maximized_; }
  // ShowWindow with the maximized flag (shown maximized while set).
  void ShowWindow(bool show = true, bool takeFocus = true) override;
  // The boss key bound now (kMod* modifiers and key; 0 and 0 when none).
  uint32_t GetHotkeyModifiers() const { return hotkeyModifiers_; }
  int32_t GetHotkeyKey() const { return hotkeyKey_; }

  // ---- Private messages and listeners (ShelfWindowMessages.cpp) ----
  void DrainTaskEvents();
  // Appends a record under the task-event lock and posts WM_TASK_EVENT
  // (kTaskEventQueued); any thread.
  void QueueTaskEvent(TaskEventRecord record);
  // Sees every drained record in queue order before the task list (tests).
  void SetTaskEventObserverForTesting(std::function<void(const TaskEventRecord&)> observer);
  void AddTaskRow(const std::wstring& source, const std::wstring& key);
  // MultiSiteSearchListener (HTTP worker threads).
  void HitFound(const std::wstring& source, const std::wstring& bookId, const std::wstring& pageUrl,
                const std::wstring& siteTitle, const std::wstring& title,
                const std::wstring& author, const std::wstring& latestChapter) override;
  void SiteFinished(const std::wstring& siteTitle) override;
  void AllFinished() override;
  void SourceEntryFound(const std::wstring&, const std::wstring&, const std::wstring&,
                        const std::wstring&, const std::wstring&, const std::wstring&) override {}
  // ShelfUpdateListener (HTTP worker thread).
  void OnBookUpdated(ShelfUpdateChecker* checker, const std::wstring& source,
                     const std::wstring& bookId) override;
  void OnCheckFinished(ShelfUpdateChecker* checker) override;
  // NewsPopupListener.
  void OnNewsChosen(NewsPopup* popup, const std::wstring& sourceName,
                    const std::wstring& bookKey) override;
  // DownloadJobListener (download worker threads).
  void OnJobFinished(BookDownloader* downloader, const std::wstring& source,
                     const std::wstring& bookId) override;
  void OnJobFailed(const std::wstring& source, const std::wstring& bookId) override;
  void OnJobProgress(const std::wstring& source, const std::wstring& bookId, int32_t done,
                     int32_t total) override;
  // SyncMessageSink (any thread).
  void PostToShelf(uint32_t message, int32_t wParam, const std::wstring& bookId) override;
  void PostToReader(uint32_t message) override;
  // UserAccountListener.
  void OnProfileChanged() override;
  void OnUserChanged() override;
  void OnUserChanging() override;

  // ---- Timers and the update notice (ShelfWindowTimers.cpp) ----
  void CheckForUpdate();
  void ShowUpdateNotice();
  void SendPeriodicRequest();
  void RunShelfCheck();
  void StartAutoCleanup();
  // UpdaterListener (the updater's worker thread).
  void OnNoUpdate() override {}
  void OnUpdateOffer(int32_t code, const std::wstring& text, const UpdateInfo& info) override;
  ShelfUpdateOffer GetUpdateOffer() const;
  Updater& GetUpdater() { return updater_; }
  // Whether a check is due: more than `intervalDays` days since `lastCheck`
  // (seconds since 1970; a negative one counts as 0).
  static bool IsUpdateCheckDue(int64_t now, int64_t lastCheck, int32_t intervalDays);
  // How long the upgrade run after a rules update is awaited (ms).
  void SetUpgradeTimeLimit(int32_t milliseconds);
  bool IsUpgradeRunning() const { return upgradePending_; }

  // ---- Closing (ShelfWindowClose.cpp) ----
  bool IsQuitting() const { return quit_; }
  void SetQuitting(bool quit) { quit_ = quit; }

  // ---- Tray and menus (ShelfWindowTray.cpp) ----
  bool AddTrayIcon();
  void RemoveTrayIcon();
  TrayIcon* GetTrayIcon() const { return tray_.get(); }
  void OnTrayNotify(intptr_t mouseMessage);
  void ShowContextMenu(NotifyEvent& event);
  void OpenSettings();
  // The storage-folder move after the settings dialog chose `newFolder`.
  void MoveStorageFolder(const std::wstring& newFolder);
  UiMenuWindow* GetContextMenu() const { return contextMenu_.get(); }
  // The menu commands on the context rows and of the user menu.
  void OpenTaskRowBook();
  void ExportTaskRowBook();
  void RemoveTaskRowBook();
  void MoveGroupUp();
  void MoveGroupDown();
  void DeleteGroup();
  void RenameGroup();
  // Moves the task context row's book to stored group `index` - 1.
  void MoveBookToGroup(int32_t index);
  void SignOut();
  // How long the sign-out waits for each of the user's workers (tests).
  void SetSignOutLimitForTesting(uint32_t milliseconds) { signOutLimitMs_ = milliseconds; }

  // ---- Background jobs (ShelfWindowJobs.cpp) ----
  // Starts `procedure` on a one-shot job thread of the window, which owns
  // `data`; the holders of ended jobs go first. False when no thread could
  // start (`data` is then the caller's again).
  bool StartShelfJob(ThreadProcedure procedure, void* data);
  // Signalled by OnUserChanging and the close: one-shot jobs end between
  // two books. A job keeps the pointer it started with (a job that was let
  // go still finds its event); OnUserChanging gives later jobs a new one.
  std::shared_ptr<Event> ShelfJobStop() const { return jobsStop_; }
  // The local-cache check of the downloaded books; nothing while one runs.
  void StartCacheCheck();
  // Deletes the books that a sync left off the shelf and unread.
  void StartDeleteBooksAfterSync();
  // How long OnUserChanging waits for each job (tests).
  void SetUserChangeLimitForTesting(uint32_t milliseconds) { userChangeLimitMs_ = milliseconds; }

  // ---- Removing books (ShelfWindowRemove.cpp) ----
  void RemoveBook(const std::wstring& source, const std::wstring& key, bool ask, bool deleteFiles);
  void RemoveLocalBook(const std::wstring& source, const std::wstring& key, bool ask,
                       bool deleteFiles);
  void RemoveCheckedTasks();

  // ---- The storage limit (ShelfWindowStorage.cpp) ----
  // WM_CACHE_OVER_LIMIT: the prompt, then the settings or the clean-up.
  void ShowStorageLimitPrompt();

  // ---- Groups, results, selection (ShelfWindowGroups.cpp) ----
  void RefreshGroupList();
  ShelfGroup FindGroup(const std::wstring& name) const;
  const std::vector<ShelfGroup>& GetGroups() const { return groups_; }
  SearchHitRecord FindSearchHit(const std::wstring& source, const std::wstring& key);
  // Under the result lock: the reading window, when there is one, takes the
  // current search results as its source candidates.
  void OfferSearchResultsToReader();
  // The reading window; null while there is none.
  ReaderWindow* GetReaderWindow() const;
  void MergeSearchHit(const SearchHitRecord& hit);
  size_t CountSearchHits();
  void SetSearchPanelOpen(bool open);
  bool IsSearchPanelOpen() const { return panelOpen_; }
  void OnOptionSelected(NotifyEvent& event);
  void OnSearchKindSelected(NotifyEvent& event);
  void OnReturnKey(NotifyEvent& event);
  void OnPageLoaded(NotifyEvent& event);
  void OnSearchHitActivated(NotifyEvent& event);
  void OnRowHover(NotifyEvent& event);

  // ---- Control events and the lists' shared operations (ShelfWindowEvents.cpp) ----
  void Notify(NotifyEvent& event) override;
  void OnClick(NotifyEvent& event);
  void RefillBookLists();
  void ReloadTaskList();
  void ShowSearchResults();
  void ClearSearchResults();
  void ShowLibraryPage(int32_t id);
  void SwitchTab(NotifyEvent& event);
  void ApplyStartPage();
  void AdjustGroupCaption(UiControl* groupOption);
  void SetAllStatuses(int32_t status);
  void ShowSyncResult();
  void StartSearch(bool exact);
  void OpenExportFor(const std::wstring& source, const std::wstring& key);
  void ToggleBossKey();
  void RequestKeywordLinks();
  // The group filter of the download-task list ("" for every book).
  std::wstring GetTaskGroupFilter() const;
  void SetTaskGroupFilter(const std::wstring& group);
  // The shelf and recent lists: emptied, one book's rows removed from both.
  void ClearBookLists();
  void RemoveBookRows(const std::wstring& source, const std::wstring& key);
  // A keyword button (tag kKeywordButtonTag) searches for its text.
  void SearchFromKeywordButton(UiControl* sender);
  void CloseSearchResults();
  // Event 33 of a task row: the book opens at its newest chapter.
  void OpenAtNewestChapter(UiControl* row);
  // The task list's filter box (122) and button (123), the checked rows.
  void OnTaskFilterChanged();
  void ApplyTaskFilter();
  void StartCheckedTasks();
  void ExportCheckedTasks();
  // Commands of windows and dialogs built elsewhere.
  void OpenExportWindow(const std::wstring& source, const std::wstring& key);
  void ImportBookFiles();
  void OpenGroupManager();
  // The last search's keyword and the text after the separator.
  std::wstring GetSearchKeyword() const;
  std::wstring GetSearchExtra() const { return searchExtra_; }
  // The book that WM_OPEN_IMPORTED_BOOK opens (an import window sets it
  // before it posts the message).
  void SetImportedBook(const std::wstring& source, const std::wstring& key) {
    importedSource_ = source;
    importedKey_ = key;
  }
  // Where the next opened book was chosen (1 to 6; 0 for none yet).
  int32_t GetOpenOrigin() const { return openOrigin_; }
  // Sees every OpenBookForReading request (tests).
  void SetOpenBookObserverForTesting(
      std::function<void(const std::wstring&, const std::wstring&)> observer);

  // ---- Opening a book for reading (ShelfWindowReading.cpp) ----
  // Creates the one reading window on first use (nothing more when it
  // cannot be created), shows it and loads the book; reports the opening
  // once when an open origin is set, lets the book take the shelf place of
  // its namesake on another site, and updates the lists' rows.
  void OpenBookForReading(const std::wstring& source, const std::wstring& key);

  // ---- Group commands (ShelfWindowGroupCommands.cpp) ----
  // Asks for a name and stores a new group; an existing name is reused.
  void CreateGroup();
  // Posts WM_BOOK_ROW_STATUS for a sent change (nothing while signed out).
  void PostRowStatus(bool sent, const std::wstring& bookId);

  // ---- Reading history and sync retries (ShelfWindowHistory.cpp) ----
  void BeginHistoryEdit();
  void EndHistoryEdit();
  void ClearReadingHistory();
  void RemoveCheckedFromHistory();
  void RemoveOneBookFromHistory(const std::wstring& source, const std::wstring& key);
  // Sends the row's failed change again; the pending change goes only once
  // the sync client took the new one.
  void RetrySyncOfRow(UiControl* row);
  void RetrySyncOfCheckedRows();
  // SuggestionPopupOwner.
  void SetSearchTextAndSearch(const std::wstring& text, bool search) override;
  void ShowServicePage() override;
  // HttpTaskOwner (the window's own requests).
  std::wstring OnResponse(HttpTask* task, bool failed, Event* stopEvent) override;
  void OnProgress(HttpTask*, int32_t, double) override {}

  // ---- Service requests (ShelfWindowService.cpp) ----
  void OnSearchTextChanged(NotifyEvent& event);
  void OnSearchBoxFocus(NotifyEvent& event);
  void OnSearchBoxBlur(NotifyEvent& event);
  void OnSuggestionsReady();
  void OnKeywordLinksReady();
  std::vector<StringTriple> GetSuggestions() const;
  std::wstring GetPageReply(bool first) const;
  // The page the next web toast shows ("" for none).
  std::wstring GetNoticeAddress() const;

  // ---- Account and service-page commands (ShelfWindowAccount.cpp) ----
  void ShowAccountPage();
  void ShowAccountPageB();
  void ShowAccountPageC();
  void ShowVersionPage();
  // The sign-in page; true when the user signed in.
  bool ShowSignInPopup();
  void ShowUserMenu(NotifyEvent& event);
  void StartUpdaterProgram();
  void SelectDefaultTabs();
  UiMenuWindow* GetUserMenu() const { return userMenu_.get(); }

  // PageCallback of the page browser 155.
  void OnPagePairRequest1(const std::wstring& source, const std::wstring& key) override;
  void OnPagePairRequest2(const std::wstring& source, const std::wstring& key) override;
  void GetPageText(std::wstring& text) override;
  void OnControlRequest(int32_t controlId) override;
  // LibraryBrowserHost of the library browsers 281, 132 and 133.
  void OnLibraryRequest(int32_t controlId) override;
  void SearchBooks(const std::wstring& text, int32_t mode, int32_t controlId) override;
  void ShowCategory(int32_t category, int32_t status, int32_t page) override;
  void FetchLibraryPage(const std::wstring& path, int32_t controlId) override;
  void OpenBookFromList(const std::wstring& bookName, const std::wstring& bookId,
                        const std::wstring& lastChapter, int32_t flag, int32_t controlId) override;

  // CreateControlCallback: the program's own layout elements.
  UiControl* CreateControl(const std::wstring& className) override;

  // What the window owns, for its start and its tests.
  MultiSiteSearch* GetSearch() const { return search_.get(); }
  DownloadJobRegistry* GetJobRegistry() const { return jobs_.get(); }
  NewsPopup* GetNewsPopup() const { return news_.get(); }
  InfoPopup* GetInfoPopup() const { return info_.get(); }
  WebToast* GetWebToast() const { return toast_.get(); }
  SuggestionPopup* GetSuggestionPopup() const { return suggestions_.get(); }
  ShelfUpdateChecker* GetShelfChecker() const { return checker_.get(); }
  std::vector<TaskEventRecord> PendingTaskEvents();
  const std::vector<BookRecord>& GetShelfBooks() const { return shelfBooks_; }

 protected:
  intptr_t HandleMessage(UiMessage& message) override;
  intptr_t HandleCustomMessage(UiMessage& message, bool& handled) override;
  intptr_t OnCreate(UiMessage& message, bool& handled) override;
  intptr_t OnClose(UiMessage& message, bool& handled) override;
  intptr_t OnDestroy(UiMessage& message, bool& handled) override;
  intptr_t OnSize(UiMessage& message, bool& handled) override;
  intptr_t OnMove(UiMessage& message, bool& handled) override;
  intptr_t OnTimer(UiMessage& message, bool& handled) override;
  intptr_t OnSysCommand(UiMessage& message, bool& handled) override;
  intptr_t OnCommand(UiMessage& message, bool& handled) override;
  intptr_t OnHotkey(UiMessage& message, bool& handled) override;
  intptr_t OnMouseWheel(UiMessage& message, bool& handled) override;

 private:
  // The layout's control `id` as T; null when missing or of another kind.
  template <typename T = UiControl>
  T* Find(ShelfControl id) const {
    UiControl* control = const_cast<ShelfWindow*>(this)->GetPaintManager().FindControl(id);
    return control ? control->As<T>() : nullptr;
  }

  // ---- ShelfWindow.cpp ----
  void StartStartupReport();
  void StartFirstPeriodicRequest();
  void NavigateLibraryPages();

  // ---- ShelfWindowService.cpp ----
  // The suggestion popup under the search box with the suggestions and the
  // box's text; shown when `show` is set, else only refilled.
  void ShowSuggestionPopup(bool show);
  // Replaces the window's task in `slot` by a new one of `type` on `url`
  // ("" only stops it); `stayOnBase` keeps its redirects on the site base.
  void ReplaceServiceTask(HttpTask*& slot, int32_t type, const std::wstring& url,
                          bool stayOnBase = false);
  void SetSearchBoxText(const std::wstring& text);
  std::vector<std::pair<std::wstring, std::wstring>> keywordLinks_;  // under taskLock_
  bool textTyped_ = false;

  // ---- ShelfWindowAccount.cpp ----
  // A service page in a modal popup of `width` x `height` with `caption`;
  // true when the page reported a completed sign-in.
  bool RunServicePage(const std::wstring& address, int32_t width, int32_t height,
                      const std::wstring& caption, const std::wstring& status = L"");
  std::unique_ptr<UiMenuWindow> userMenu_;

  // ---- ShelfWindowMessages.cpp ----
  void OnTaskEventMessage(intptr_t wParam);
  void OnShelfSynced();
  void OnTasksChanged();
  void ShowWebToastNow();
  void AddNewsForBook(const std::wstring& source, const std::wstring& key);
  void ApplyTaskEvent(const TaskEventRecord& record);
  std::function<void(const TaskEventRecord&)> taskEventObserver_;
  std::wstring statusText_;  // under resultLock_
  std::vector<std::pair<std::wstring, std::wstring>> updatedBooks_;  // under taskLock_

  // ---- ShelfWindowTimers.cpp ----
  void StartUpgradeRun();
  void PollUpgradeRun();
  std::atomic<bool> upgradePending_{false};
  int32_t upgradeProcess_ = 0;
  int64_t upgradeDeadlineMs_ = 0;
  int32_t upgradeLimitMs_ = 120000;
  uint32_t signOutLimitMs_ = kBoundedStepMs;  // each wait of the sign-out

  // ---- ShelfWindowClose.cpp ----
  void Shutdown();
  // Ends the cache-check, clean-up and shelf worker threads, each join
  // bounded (closing and signing out); false when one was let go.
  bool JoinShelfThreads(uint32_t limitMs = kBoundedStepMs);
  // Whether the close may go on past the download question.
  bool ConfirmExitWhileDownloading();
  bool asking_ = false;  // the download question is open

  // ---- ShelfWindowPlacement.cpp ----
  void UpdateHotkeyLabel();
  UiRect normalRect_;
  bool maximized_ = false;
  int32_t hotkeyId_ = 0;
  uint32_t hotkeyModifiers_ = 0;
  int32_t hotkeyKey_ = 0;
  bool showNested_ = false;  // ShowWindow runs inside the maximising show
  bool showFocus_ = true;    // the outer show's focus wish

  // ---- ShelfWindowTray.cpp ----
  // The settings dialog, run modally; the storage folder it chose ("" for
  // none).
  std::wstring RunSettingsDialog();
  // The group of a task row's book.
  std::wstring TaskRowGroupName(UiControl* row) const;
  // A fresh context menu of layout `layoutName`; null when it cannot be built.
  UiMenuWindow* CreateContextMenu(const wchar_t* layoutName);
  std::unique_ptr<TrayIcon> tray_;
  std::unique_ptr<UiMenuWindow> contextMenu_;
  UiControl* contextGroup_ = nullptr;
  UiControl* contextTask_ = nullptr;
  // The book of the task row whose menu was opened.
  std::wstring contextSource_;
  std::wstring contextKey_;

  // ---- ShelfWindowGroups.cpp ----
  bool panelOpen_ = true;
  bool panelSecond_ = true;
  bool hintShown_ = false;

  // ---- ShelfWindowEvents.cpp ----
  // The caption's tab without an id that shows page `page` of list 247.
  UiControl* FindPageTab(int32_t page) const;
  // Enables the buttons for checked task rows / shelf rows.
  void UpdateTaskButtons();
  void UpdateShelfRowButtons();
  std::wstring taskFilterText_;  // the filter box's text last seen
  size_t resultsShown_ = 0;      // hits of results_ already in list 282, under resultLock_
  std::function<void(const std::wstring&, const std::wstring&)> openObserver_;

  // ---- ShelfWindowReading.cpp ----
  // A book of the same title and author from another site on the shelf
  // leaves it (its files and rows stay; its task row goes, its removal is
  // sent, its read flag is cleared) and the opened book takes its place and
  // group. Books of other authors and local imports are not touched.
  void ReplaceSameTitleBooks(const std::wstring& source, const std::wstring& key);

  // ---- ShelfWindowGroupCommands.cpp ----
  // The name a text-input dialog returned ("" when cancelled).
  std::wstring AskText(const std::wstring& prompt, const std::wstring& current);
  // Where the group commands' questions go: over the group manager while
  // it runs them, else over this window.
  UiWindowHandle QuestionParent() const { return questionParent_ ? questionParent_ : GetHandle(); }
  UiWindowHandle questionParent_ = 0;
  // Gives the book a new id and group `name`, stores both and sends the
  // change; the shelf row shows the outcome.
  void MoveBookIntoGroup(BookRecord book, const std::wstring& name);
  // Moves stored group `lower` of the list above the one before it (the
  // exchange of their orders, or raising it and all above that one);
  // `selected` is queued first.
  void RaiseGroupAbovePrevious(int32_t lower, int32_t selected);
  // The position in list 113 of the group the commands act on: the entry
  // whose menu was opened, else the selected one; -1 for none.
  int32_t SelectedGroupIndex() const;

  // ---- ShelfWindowHistory.cpp ----
  // Resends the first pending change of `row`'s book; the row's new status.
  void RetrySync(ShelfRow* row, const std::vector<PendingChange>& pending);

  // ---- ShelfWindowJobs.cpp ----
  // Clears the books' read flags and reports them, on a worker thread.
  void StartRefreshSelectedBooks(std::vector<BookRecord> books);

  // ---- ShelfWindowRemove.cpp ----
  // RemoveBook after its question: the book leaves the shelf, and the files
  // to delete (collected while its chapter rows still exist) go to `doomed`.
  void TakeBookOffShelf(const std::wstring& source, const std::wstring& key, bool deleteFiles,
                        std::vector<BookFiles>& doomed);
  // Deletes the files on a one-shot job (nothing for an empty list).
  void StartFileDeletion(std::vector<BookFiles> doomed);

  // ---- State shared by the concerns ----
  std::wstring machineId_;
  std::vector<std::unique_ptr<WorkerThread>> workers_;
  std::wstring lastSite_;
  mutable std::recursive_mutex taskLock_;  // the task-event lock
  ShelfUpdateOffer offer_;                 // under taskLock_
  Updater updater_;
  std::unique_ptr<ShelfUpdateChecker> checker_;
  std::unique_ptr<NewsPopup> news_;
  std::vector<BookRecord> shelfBooks_;
  std::vector<ShelfGroup> groups_;
  int32_t resultPage_ = kResultPageSearch;
  bool linkCalled_ = false;
  std::wstring keyword_;
  std::wstring searchExtra_;
  std::unique_ptr<InfoPopup> info_;
  std::unique_ptr<SuggestionPopup> suggestions_;
  std::vector<StringTriple> suggestionList_;
  std::wstring lastSearchText_;
  bool suggestionsShown_ = true;
  bool suggestionsEnabled_ = true;
  HttpTask* keywordTask_ = nullptr;
  HttpTask* suggestionTask_ = nullptr;
  bool quit_ = false;
  std::unique_ptr<WebToast> toast_;
  std::wstring toastAddress_;  // under resultLock_
  std::atomic<int32_t> toastPending_{0};
  HttpTask* periodicTask_ = nullptr;
  HttpTask* reportTask_ = nullptr;
  HttpTask* pageTaskA_ = nullptr;
  HttpTask* pageTaskB_ = nullptr;
  std::wstring pageReplyA_;  // under resultLock_
  std::wstring pageReplyB_;  // under resultLock_
  std::unique_ptr<MultiSiteSearch> search_;
  std::vector<SearchHitRecord> results_;  // under resultLock_
  std::unique_ptr<DownloadJobRegistry> jobs_;
  mutable std::recursive_mutex shelfLock_;
  mutable std::recursive_mutex resultLock_;
  std::vector<TaskEventRecord> taskEvents_;  // under taskLock_
  std::unique_ptr<WorkerThread> cleanupThread_;
  std::unique_ptr<Event> cleanupStop_;
  std::unique_ptr<WorkerThread> cacheCheckThread_;
  std::unique_ptr<Event> cacheCheckStop_;
  std::shared_ptr<Event> jobsStop_ = std::make_shared<Event>(true, false);
  uint32_t userChangeLimitMs_ = kBoundedStepMs;  // each wait of OnUserChanging
  ReaderWindow* reader_ = nullptr;  // the reading window, under resultLock_
  int32_t openOrigin_ = 0;
  std::wstring importedSource_;
  std::wstring importedKey_;
  bool initialised_ = false;
};

}  // namespace lumvel
