#pragma once

// ReaderWindow: the program's second top-level window, which shows one book
// at a time in four browser views (the loading page 100, the chapter list
// 101, the chapter-list error page 103 and the reading page 413) under a
// tool bar of its own. There is at most one: the bookshelf window creates it
// the first time a book is opened, keeps a pointer to it and loads every
// later book into it; it deletes itself once destroyed.
//
// Two BookDownloaders fetch: the page downloader serves what the reader
// asks for and reports to this window (on request workers: results are
// queued under a lock and a message is posted); the background downloader,
// a copy without a listener, fetches every missing chapter once reading has
// started.
//
// Threads: everything runs on the user-interface thread except the
// downloader's listener calls (they only queue and post), the font thread
// (it fills fontNames_ and posts) and MergeSourceCandidates, which the
// bookshelf window calls on search workers under its result lock. Lock
// order: downloaderLock_, then the bookshelf window's result lock, then
// candidatesLock_; queueLock_ is never held with another lock.
//
// The implementation is split by concern:
//   ReaderWindow.cpp          structure, creation, views, tool bar, placement
//   ReaderWindowLoading.cpp   loading a book, the listener, showing chapters
//   ReaderWindowPages.cpp     navigation and the operations pages call
//   ReaderWindowControls.cpp  zoom, full screen, keys, fonts, appearance

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Records.h"
#include "foundation/Threads.h"
#include "sources/BookDownloader.h"
#include "ui/browser/ReaderBrowser.h"
#include "ui/kit/LayoutBuilder.h"
#include "ui/kit/UiWindow.h"

namespace lumvel {

class ShelfWindow;
class UiCombo;

// The ids of the window's layout (ReaderWindow.xml).
enum class ReaderControl : int32_t {
  LoadingView = kReaderLoadingView,          // 100
  ChapterListView = kReaderChapterListView,  // 101
  ErrorView = kReaderErrorView,              // 103
  TitleText = 400,
  MinimizeButton = 401,
  MaximizeButton = 402,
  RestoreButton = 403,
  CloseButton = 404,
  RefreshButton = 405,
  PreviousButton = 406,
  NextButton = 407,
  ChapterListButton = 408,
  ContinueButton = 409,
  SearchButton = 410,
  SearchButtonB = 411,
  ReportButton = 412,
  ReadingView = kReaderReadingView,  // 413
  ReloadBookButton = 414,
  AppearanceStrip = 415,
  BookServiceButton = 416,
  FontFamilyList = 417,
  FontSizeList = 418,
  ScrollSpeedList = 419,
  PageTurnList = 420,
  ServiceButton = 421,
  RootContainer = 422,
  ReportButtonB = 425,
  LeaveTopmostButton = 426,
  NoticePanel = 427,
  MakeTopmostButton = 428,
  ServiceButtonB = 429,
  NoticeCloseButton = 430,
  ReaderSwitchMark = 432,
  AppearanceButton = 433,
  ExportButton = 434,
  OrderButton = 435,
  OrderButtonB = 436,
  AddToShelfButton = 437,
  FullScreenButton = 438,
  ZoomOutButton = 439,
  ZoomInButton = 440,
  ZoomList = 441,
  // The bars full screen hides: the title row, the tool bar, the status strip.
  CaptionRow = 442,
  ToolBar = 443,
  StatusStrip = 444,
};

// The option group of the colour themes.
inline constexpr wchar_t kThemeOptionGroup[] = L"100";

// Private messages of the window (numbers local to it; 2054 is
// WM_ACCOUNT_PROFILE_READY of cloud/SyncMessageSink.h).
inline constexpr uint32_t WM_READER_CHAPTER_LIST_READY = 2027;  // wParam 1 success
inline constexpr uint32_t WM_READER_CHAPTER_TEXT_READY = 2028;  // wParam 1 success
inline constexpr uint32_t WM_READER_BOOK_STATE = 2030;          // wParam 1 the book page failed
inline constexpr uint32_t WM_ZOOM_CHANGED = 2040;
inline constexpr uint32_t WM_FONTS_READY = 2041;

// Zoom limits of a book's pictures, in percent.
inline constexpr int32_t kMinZoom = 30;
inline constexpr int32_t kMaxZoom = 300;
inline constexpr int32_t kZoomStep = 10;

class ReaderWindow : public UiWindow,
                     public CreateControlCallback,
                     public ReaderBrowserHost,
                     public BookDownloaderListener {
 public:
  // `owner` (not owned) is the bookshelf window that creates this one.
  explicit ReaderWindow(ShelfWindow* owner);
  // Waits for the font thread; the downloaders went with the window.
  ~ReaderWindow() override;

  std::wstring GetWindowClassName() const override;
  static const wchar_t* LayoutName() { return L"ReaderWindow.xml"; }

  // ---- Structure, views, tool bar, placement (ReaderWindow.cpp) ----
  UiControl* CreateControl(const std::wstring& className) override;
  void InitWindow();
  void ShowWindow(bool show = true, bool takeFocus = true) override;
  // Shows exactly one of the four views, gives it the focus and sets the
  // tool bar for it; the shown view, or null when it is missing.
  ReaderBrowser* ShowView(int32_t viewId);
  // The first visible view of 100, 101, 413, 103; 0 for none.
  int32_t GetVisibleView();
  ReaderBrowser* GetReadingBrowser();
  ReaderBrowser* GetChapterListBrowser();
  ReaderBrowser* GetView(int32_t viewId);
  void RestorePlacement();
  void SavePlacement();
  void SetAlwaysOnTop(bool on);
  UiRect GetNormalRect() const { return normalRect_; }
  bool IsMaximizedFlag() const { return maximized_; }
  // The page downloader's fields; "" while there is none.
  std::wstring GetCurrentSourceName();
  std::wstring GetCurrentBookId();
  std::wstring GetCurrentSiteTitle();
  std::wstring GetCurrentBookName();
  void Notify(NotifyEvent& event) override;
  void OnClick(NotifyEvent& event);

  // ---- Loading a book and showing chapters (ReaderWindowLoading.cpp) ----
  void LoadBook(std::wstring source, std::wstring key);
  // Search hits of other sites for the current book's name (any thread;
  // the caller holds the bookshelf window's result lock).
  void MergeSourceCandidates(const std::vector<SearchHitRecord>& hits);
  void ClearSourceCandidates();
  std::vector<SearchHitRecord> GetSourceCandidates();
  void ShowChapterText(bool success);
  void ShowChapterListPage(bool success);
  // ReaderBrowserHost 2: the shelf is refilled; a book not imported gets a
  // new id once its change is queued, and the change is sent.
  void NoteBookOpened(const std::wstring& source, const std::wstring& key) override;
  // The downloaders (tests); null while there is none.
  BookDownloader* GetPageDownloader() const { return pageDownloader_.get(); }
  BookDownloader* GetBackgroundDownloader() const { return backgroundDownloader_.get(); }
  // BookDownloaderListener (operations 1 to 3 on request workers).
  void OnLatestChapterChanged() override {}
  void OnBookPageResult(BookDownloader* downloader, int code, uint32_t flags) override;
  void OnChapterResult(BookDownloader* downloader, int code, const std::wstring& text) override;
  void OnChapterListResult(BookDownloader* downloader, int code, bool fromStoredPage,
                           const std::wstring& text) override;
  void OnChapterRequested(const std::wstring& chapterId) override;
  void OnChapterFetchStarted() override;
  void OnBookPageFetchStarted() override;
  void OnDownloadFinished(BookDownloader*, int, const std::wstring&) override {}

  // ---- Navigation and page operations (ReaderWindowPages.cpp) ----
  void SearchBookInShelfWindow() override;
  void ReloadChapter() override;
  void ReloadChapterList() override;
  void SearchInShelfWindow(const std::wstring& text) override;
  void SetFullScreen(bool on) override;
  void OpenChapterById(const std::wstring& chapterId) override;
  void PreviousChapter() override;
  void NextChapter() override;
  void AutoNextChapter() override;
  void ContinueReading() override;
  void RequestAddToShelf() override;
  void ReadFromSource(const std::wstring&, const std::wstring&) override {}
  void OpenChapterList() override;
  void ExportBook() override;
  bool IsLocalBook() override;
  void GetLoadingStatus(std::wstring& text) override { text = GetLoadingStatusText(); }
  std::wstring GetLoadingStatusText();
  void Refresh();
  void ToggleChapterOrder();
  void AddToShelf();
  void OpenChapterReportPage();
  void OpenServicePage();
  void OpenBookServicePage();
  void ToggleReaderSwitch();
  void ShowNoticePanel(int32_t number);
  void HideNoticePanel();

  // ---- Zoom, full screen, keys, appearance (ReaderWindowControls.cpp) ----
  int32_t GetBookZoom();
  bool SetBookZoom(int32_t percent);
  void ZoomIn();
  // Button 433: the reading appearance dialog, applied live.
  void ShowAppearanceDialog();
  void ZoomOut();
  void ShowZoomValue(int32_t percent, bool selectPreset);
  void OnPageZoom(float factor) override;
  void RefitPage(bool flag) override;
  void ToggleFullScreen();
  bool IsFullScreen() const { return fullScreenOn_; }
  int32_t GetPageZoom() const { return pageZoom_; }
  void HandleKey(int32_t key) override;
  void FillFontList();
  void OnThemeSelected(NotifyEvent& event);
  // Puts `theme` on the reading page and stores it, the reader's own
  // colours and picture cleared (nothing uploaded). False without a page.
  bool ApplyReadingTheme(const std::wstring& theme);
  void OnListItemSelected(NotifyEvent& event);
  void OnListItemActivated(NotifyEvent& event);
  void SelectThemeOption(const std::wstring& value);
  void ReloadReadingSettings();
  bool AreControlsReady() const { return controlsReady_; }
  const std::vector<std::wstring>& GetFontNames() const { return fontNames_; }
  // Notes a family for the font list, without the at sign that marks a
  // vertical variant, once (the font thread; tests on the user-interface
  // thread once the list is filled).
  void AddFontName(const std::wstring& name);
  // Tests: a page downloader for the stored book (source, key) in place of
  // LoadBook's, which fetches; the tool bar follows. False when the book
  // has no row (the downloader is kept all the same).
  bool SetBookForTesting(const std::wstring& source, const std::wstring& key);

 protected:
  intptr_t HandleCustomMessage(UiMessage& message, bool& handled) override;
  intptr_t OnCreate(UiMessage& message, bool& handled) override;
  intptr_t OnDestroy(UiMessage& message, bool& handled) override;
  intptr_t OnSize(UiMessage& message, bool& handled) override;
  intptr_t OnMove(UiMessage& message, bool& handled) override;
  intptr_t OnSetFocus(UiMessage& message, bool& handled) override;
  intptr_t OnKeyDown(UiMessage& message, bool& handled) override;
  void OnFinalMessage() override;

 private:
  // The layout's control `id` as T; null when missing or of another kind.
  template <typename T = UiControl>
  T* Find(ReaderControl id) {
    UiControl* control = GetPaintManager().FindControl(static_cast<int32_t>(id));
    return control ? control->As<T>() : nullptr;
  }
  void SetControlVisible(ReaderControl id, bool visible);

  // ---- ReaderWindow.cpp ----
  void UpdateToolBar(int32_t viewId);
  // Sets the caption and the title line 400.
  void SetCaption(const std::wstring& text);
  // 1024 x 768 in the middle of the window's work area.
  UiRect CentredDefaultRect();

  // ---- ReaderWindowLoading.cpp ----
  // Fills the chapter-list view from the page file's text.
  void FillChapterListFrom(const std::wstring& pageText);
  // Takes the first entry of a queue (under queueLock_); "" when empty.
  std::wstring TakeQueued(std::vector<std::wstring>& queue);
  // Opens the first untried candidate of another site; false for none.
  bool TryNextCandidate();
  // The book's opening is noted and the caption shows the book, its site
  // and, when given, the chapter's title.
  void NoteOpeningAndSetCaption(const std::wstring* chapterId);

  // ---- ReaderWindowPages.cpp ----
  // Fetches the chapter after the current one; at the last chapter the
  // reader is told so (false).
  bool FetchNextChapter();

  // ---- ReaderWindowControls.cpp ----
  static void EnumFontsThread(void* window);
  void EnterFullScreenLayout();
  // A new settings revision is stored and the settings are uploaded.
  void StartSettingsSync();
  // The width the pictures of a local book are fitted to.
  int32_t FitWidth();
  // Messages 2040, 2041 and 2054; false for any other (HandleCustomMessage
  // asks it first).
  bool HandleControlMessage(UiMessage& message);
  // Lists 418 to 420 and the theme options select what the settings hold
  // (no notification).
  void SelectStoredSettings();
  // Shows or hides the bars around the views.
  void SetBarsVisible(bool visible);

  std::wstring loadingStatus_;
  CriticalSection candidatesLock_;
  std::vector<SearchHitRecord> sourceCandidates_;  // under candidatesLock_
  // The current book's name as candidates are matched against it, and
  // whether candidates are taken (false once the window is closing).
  std::wstring candidateBookName_;  // under candidatesLock_
  bool candidatesOpen_ = false;     // under candidatesLock_
  bool firstChapterPending_ = false;
  CriticalSection queueLock_;
  std::vector<std::wstring> chapterListQueue_;  // under queueLock_
  std::vector<std::wstring> chapterTextQueue_;  // under queueLock_
  ShelfWindow* const owner_;
  CriticalSection downloaderLock_;
  std::unique_ptr<BookDownloader> pageDownloader_;        // under downloaderLock_
  std::unique_ptr<BookDownloader> backgroundDownloader_;  // under downloaderLock_
  UiRect normalRect_;
  bool maximized_ = false;
  UiRect fullScreenRestoreRect_;
  std::unique_ptr<WorkerThread> fontThread_;
  std::vector<std::wstring> fontNames_;
  bool controlsReady_ = false;
  bool syncReadingSettings_ = false;
  bool fullScreenOn_ = false;
  int32_t pageZoom_ = 0;
  // The book whose id NoteBookOpened changed last: its id is changed once
  // per opening, not on every chapter turn.
  std::wstring notedSource_;
  std::wstring notedKey_;
};

}  // namespace lumvel
