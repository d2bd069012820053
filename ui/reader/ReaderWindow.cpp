// Structure, creation, views, tool bar and placement of the reading window.

#include "ui/reader/ReaderWindow.h"

#include <algorithm>

#include "cloud/SyncMessageSink.h"
#include "database/Database.h"
#include "database/SourceNames.h"
#include "foundation/AppFolders.h"
#include "foundation/Settings.h"
#include "foundation/StringUtil.h"
#include "ui/browser/BrowserElements.h"
#include "ui/kit/UiApplication.h"
#include "ui/kit/UiControl.h"
#include "ui/kit/UiListView.h"
#include "ui/kit/WorkArea.h"
#include "ui/shelf/ShelfTexts.h"
#include "ui/shelf/ShelfWindow.h"

namespace lumvel {

namespace {

// The views in the order ShowView examines them, and GetVisibleView's.
constexpr int32_t kShowOrder[] = {kReaderErrorView, kReaderReadingView, kReaderLoadingView,
                                  kReaderChapterListView};
constexpr int32_t kVisibleOrder[] = {kReaderLoadingView, kReaderChapterListView,
                                     kReaderReadingView, kReaderErrorView};

// The window's size when no stored placement fits.
constexpr int32_t kDefaultWidth = 1024;
constexpr int32_t kDefaultHeight = 768;

// The controls of the reading view alone.
constexpr ReaderControl kReadingControls[] = {
    ReaderControl::PreviousButton,  ReaderControl::NextButton,
    ReaderControl::ChapterListButton, ReaderControl::FullScreenButton,
    ReaderControl::FontFamilyList,  ReaderControl::FontSizeList,
    ReaderControl::ScrollSpeedList, ReaderControl::PageTurnList,
    ReaderControl::AppearanceStrip, ReaderControl::AppearanceButton,
};
// The controls of the chapter-list view alone.
constexpr ReaderControl kChapterListControls[] = {
    ReaderControl::ContinueButton, ReaderControl::ExportButton, ReaderControl::OrderButton};
// The zoom controls: the reading view of a local book.
constexpr ReaderControl kZoomControls[] = {ReaderControl::ZoomOutButton,
                                           ReaderControl::ZoomInButton, ReaderControl::ZoomList};

// The keyboard goes to the view's page.
void FocusView(ReaderBrowser* view) {
  if (WebKitWebView* web = view->GetControlInterface()) gtk_widget_grab_focus(GTK_WIDGET(web));
}

}  // namespace

ReaderWindow::ReaderWindow(ShelfWindow* owner) : owner_(owner) {}

ReaderWindow::~ReaderWindow() {
  if (fontThread_) fontThread_->Join();
}

std::wstring ReaderWindow::GetWindowClassName() const { return kReaderWindowClassName; }

UiControl* ReaderWindow::CreateControl(const std::wstring&) {
  // The browser controls are layout elements of their own.
  return nullptr;
}

intptr_t ReaderWindow::OnCreate(UiMessage&, bool& handled) {
  handled = true;
  RegisterBrowserElements();
  SetIcon(kShelfIconResource);
  if (!CreateFromLayout(LayoutName(), this)) return -1;
  {
    CriticalSectionLock guard(candidatesLock_);
    candidatesOpen_ = true;
  }
  InitWindow();
  return 0;
}

void ReaderWindow::InitWindow() {
  // The pages first: each reports its DocumentReady, and the lists below
  // only select what the settings hold.
  const std::pair<int32_t, std::wstring> pages[] = {
      {kReaderReadingView, ReaderPageAPath()},
      {kReaderChapterListView, ReaderPageBPath()},
      {kReaderLoadingView, ReaderPageCPath()},
      {kReaderErrorView, ReaderPageDPath()},
  };
  for (const auto& [id, path] : pages) {
    if (ReaderBrowser* view = GetView(id)) {
      view->SetHost(this);
      view->Navigate(path);
    }
  }
  SelectStoredSettings();
  const int32_t zoom = GetBookZoom();
  ShowZoomValue(zoom == 0 ? 100 : zoom, true);
  if (!fontThread_) {
    fontThread_ = std::make_unique<WorkerThread>(&ReaderWindow::EnumFontsThread, this);
    if (!fontThread_->Start()) fontThread_.reset();
  }
}

ReaderBrowser* ReaderWindow::GetView(int32_t viewId) {
  UiControl* control = GetPaintManager().FindControl(viewId);
  return control ? static_cast<ReaderBrowser*>(control->Cast(kTypeReaderBrowser)) : nullptr;
}

ReaderBrowser* ReaderWindow::GetReadingBrowser() { return GetView(kReaderReadingView); }
ReaderBrowser* ReaderWindow::GetChapterListBrowser() { return GetView(kReaderChapterListView); }

ReaderBrowser* ReaderWindow::ShowView(int32_t viewId) {
  ReaderBrowser* shown = nullptr;
  for (int32_t id : kShowOrder) {
    ReaderBrowser* view = GetView(id);
    if (view == nullptr) continue;
    view->SetVisible(id == viewId);
    if (id == viewId) shown = view;
  }
  if (shown != nullptr) FocusView(shown);
  UpdateToolBar(viewId);
  GetPaintManager().Invalidate();
  return shown;
}

int32_t ReaderWindow::GetVisibleView() {
  for (int32_t id : kVisibleOrder) {
    ReaderBrowser* view = GetView(id);
    if (view != nullptr && view->IsVisible()) return id;
  }
  return 0;
}

void ReaderWindow::SetControlVisible(ReaderControl id, bool visible) {
  if (UiControl* control = Find(id)) control->SetVisible(visible);
}

void ReaderWindow::UpdateToolBar(int32_t viewId) {
  const std::wstring source = GetCurrentSourceName();
  const std::wstring key = GetCurrentBookId();
  const bool local = CompareNoCase(source, kLocalImportSourceName) == 0;
  const bool busy = viewId == kReaderLoadingView || viewId == kReaderErrorView;
  const bool reading = viewId == kReaderReadingView;
  const bool chapterList = viewId == kReaderChapterListView;
  SetControlVisible(ReaderControl::RefreshButton, !local && !busy);
  SetControlVisible(ReaderControl::SearchButton, !local && !busy);
  for (ReaderControl id : kReadingControls) SetControlVisible(id, reading);
  for (ReaderControl id : kChapterListControls) SetControlVisible(id, chapterList);
  SetControlVisible(ReaderControl::OrderButtonB, false);
  const bool onShelf = !busy && BookshelfDb::Instance().IsBookOnShelf(source, key);
  SetControlVisible(ReaderControl::AddToShelfButton, !busy && !onShelf);
  for (ReaderControl id : kZoomControls) SetControlVisible(id, reading && local);
}

void ReaderWindow::SetCaption(const std::wstring& text) {
  SetTitle(text);
  if (UiControl* title = Find(ReaderControl::TitleText)) title->SetText(text);
}

void ReaderWindow::ShowWindow(bool show, bool takeFocus) {
  if (!IsWindow()) return;
  if (!show) {
    UiWindow::ShowWindow(false, false);
    return;
  }
  // Showing a minimised window restores it, which also takes it out of the
  // maximised state: a window minimised while maximised comes back so.
  const bool wasMaximized = maximized_;
  const UiRect normal = normalRect_;
  UiWindow::ShowWindow(true, takeFocus);
  if (fullScreenOn_) {
    EnterFullScreenLayout();
    return;
  }
  if (!wasMaximized) return;
  maximized_ = true;
  normalRect_ = normal;
  if (!IsZoomed()) SendMessage(kWmSysCommand, kScMaximize);
}

void ReaderWindow::RestorePlacement() {
  const WindowPlacement stored = AppSettings::Instance().ReadWindowPlacement(false);
  normalRect_ = UiRect{stored.left, stored.top, stored.right, stored.bottom};
  // The title row is the layout's own: a window whose top lies above the
  // screen could not be moved back.
  if (FitsAnyWorkArea(*this, normalRect_, true)) {
    SetWindowPos(normalRect_.left, normalRect_.top, normalRect_.Width(), normalRect_.Height(),
                 kSwpNoZOrder);
  } else {
    normalRect_ = CentredDefaultRect();
    SetWindowPos(normalRect_.left, normalRect_.top, kDefaultWidth, kDefaultHeight, kSwpNoZOrder);
  }
  if (stored.maximized != 0) maximized_ = true;
  ShowWindow(true, true);
}

UiRect ReaderWindow::CentredDefaultRect() {
  // Centred from the size it gets, not from the size the window has now
  // (a resize reaches the window later).
  const UiRect area = UiApplication::Instance().GetWorkArea(GetGtkWindow());
  const int32_t left = area.left + std::max(0, (area.Width() - kDefaultWidth) / 2);
  const int32_t top = area.top + std::max(0, (area.Height() - kDefaultHeight) / 2);
  return UiRect{left, top, left + kDefaultWidth, top + kDefaultHeight};
}

void ReaderWindow::SavePlacement() {
  WindowPlacement placement;
  placement.left = normalRect_.left;
  placement.top = normalRect_.top;
  placement.right = normalRect_.right;
  placement.bottom = normalRect_.bottom;
  placement.maximized = maximized_ ? 1 : 0;
  AppSettings::Instance().WriteWindowPlacement(false, placement);
}

void ReaderWindow::SetAlwaysOnTop(bool on) {
  SetTopmost(on);
  SetControlVisible(ReaderControl::LeaveTopmostButton, on);
  SetControlVisible(ReaderControl::MakeTopmostButton, !on);
}

std::wstring ReaderWindow::GetCurrentSourceName() {
  CriticalSectionLock guard(downloaderLock_);
  return pageDownloader_ ? pageDownloader_->GetSourceName() : std::wstring();
}
std::wstring ReaderWindow::GetCurrentBookId() {
  CriticalSectionLock guard(downloaderLock_);
  return pageDownloader_ ? pageDownloader_->GetBookId() : std::wstring();
}
std::wstring ReaderWindow::GetCurrentSiteTitle() {
  CriticalSectionLock guard(downloaderLock_);
  return pageDownloader_ ? pageDownloader_->GetSiteTitle() : std::wstring();
}
std::wstring ReaderWindow::GetCurrentBookName() {
  CriticalSectionLock guard(downloaderLock_);
  return pageDownloader_ ? pageDownloader_->GetBookName() : std::wstring();
}

void ReaderWindow::Notify(NotifyEvent& event) {
  switch (event.type) {
    case kNotifyClick:
      OnClick(event);
      break;
    case kNotifySelectChanged:
      OnThemeSelected(event);
      break;
    case kNotifyItemSelect:
      OnListItemSelected(event);
      break;
    case kNotifyItemActivate:
      OnListItemActivated(event);
      break;
    case kNotifyPageLoaded:
      if (event.sender == nullptr) break;
      if (event.sender->GetId() == kReaderChapterListView) {
        if (ReaderBrowser* list = GetChapterListBrowser()) list->LocateReadChapterOnPage();
      } else if (event.sender->GetId() == kReaderReadingView) {
        if (ReaderBrowser* reading = GetReadingBrowser()) reading->OnDocumentReady();
      }
      break;
    default:
      break;
  }
}

void ReaderWindow::OnClick(NotifyEvent& event) {
  if (event.sender == nullptr) return;
  switch (static_cast<ReaderControl>(event.sender->GetId())) {
    case ReaderControl::MinimizeButton:
      SendMessage(kWmSysCommand, kScMinimize);
      break;
    case ReaderControl::MaximizeButton:
      SendMessage(kWmSysCommand, kScMaximize);
      break;
    case ReaderControl::RestoreButton:
      SendMessage(kWmSysCommand, kScRestore);
      break;
    case ReaderControl::CloseButton:
      Close();
      break;
    case ReaderControl::LeaveTopmostButton:
      SetAlwaysOnTop(false);
      break;
    case ReaderControl::MakeTopmostButton:
      SetAlwaysOnTop(true);
      break;
    case ReaderControl::ReloadBookButton:
      LoadBook(L"", L"");
      break;
    case ReaderControl::RefreshButton:
      Refresh();
      break;
    case ReaderControl::PreviousButton:
      PreviousChapter();
      break;
    case ReaderControl::NextButton:
      NextChapter();
      break;
    case ReaderControl::ChapterListButton:
      if (ReaderBrowser* reading = GetReadingBrowser()) {
        if (ReaderBrowserHost* host = reading->GetHost()) host->OpenChapterList();
      }
      break;
    case ReaderControl::ContinueButton:
      ContinueReading();
      break;
    case ReaderControl::SearchButton:
    case ReaderControl::SearchButtonB:
      SearchBookInShelfWindow();
      break;
    case ReaderControl::ReportButton:
    case ReaderControl::ReportButtonB:
      OpenChapterReportPage();
      break;
    case ReaderControl::BookServiceButton:
      OpenBookServicePage();
      break;
    case ReaderControl::ServiceButton:
    case ReaderControl::ServiceButtonB:
      OpenServicePage();
      break;
    case ReaderControl::NoticeCloseButton:
      HideNoticePanel();
      break;
    case ReaderControl::ExportButton:
      ExportBook();
      break;
    case ReaderControl::OrderButton:
    case ReaderControl::OrderButtonB:
      ToggleChapterOrder();
      break;
    case ReaderControl::AddToShelfButton:
      AddToShelf();
      break;
    case ReaderControl::FullScreenButton:
      ToggleFullScreen();
      break;
    case ReaderControl::ZoomOutButton:
      ZoomOut();
      break;
    case ReaderControl::ZoomInButton:
      ZoomIn();
      break;
    case ReaderControl::AppearanceButton:
      ShowAppearanceDialog();
      break;
    default:
      break;
  }
}

intptr_t ReaderWindow::OnDestroy(UiMessage&, bool& handled) {
  handled = false;
  // No search worker may reach this window once it goes: the bookshelf
  // window forgets it first, then the candidates close, then the
  // downloaders go.
  if (UiWindow* shelf = UiWindow::FindWindow(kShelfWindowClassName)) {
    shelf->SendMessage(WM_READER_CLOSED);
  }
  {
    CriticalSectionLock guard(candidatesLock_);
    candidatesOpen_ = false;
    sourceCandidates_.clear();
  }
  // Nothing a page still reports reaches the window once it goes.
  for (int32_t id : kVisibleOrder) {
    if (ReaderBrowser* view = GetView(id)) view->SetHost(nullptr);
  }
  std::unique_ptr<BookDownloader> page;
  std::unique_ptr<BookDownloader> background;
  {
    CriticalSectionLock guard(downloaderLock_);
    page = std::move(pageDownloader_);
    background = std::move(backgroundDownloader_);
  }
  page.reset();
  background.reset();
  SavePlacement();
  return 0;
}

void ReaderWindow::OnFinalMessage() { delete this; }

intptr_t ReaderWindow::OnSize(UiMessage& message, bool& handled) {
  handled = false;
  // Full screen keeps the rectangle and the state it is left for.
  if (!fullScreenOn_) {
    FollowSizeMessage(*this, message.wParam, Find<UiContainer>(ReaderControl::RootContainer),
                      Find(ReaderControl::MaximizeButton), Find(ReaderControl::RestoreButton),
                      normalRect_, maximized_);
  }
  RefitPage(false);
  return 0;
}

intptr_t ReaderWindow::OnMove(UiMessage&, bool& handled) {
  handled = false;
  // While the flag is set the window is maximised or becoming so (a window
  // manager may move it before it reports the state).
  if (!fullScreenOn_ && !IsIconic() && !IsZoomed() && !maximized_) normalRect_ = GetWindowRect();
  return 0;
}

intptr_t ReaderWindow::OnSetFocus(UiMessage&, bool& handled) {
  handled = false;
  ReaderBrowser* reading = GetReadingBrowser();
  if (reading != nullptr && reading->IsVisible()) FocusView(reading);
  return 0;
}

intptr_t ReaderWindow::OnKeyDown(UiMessage& message, bool& handled) {
  handled = false;
  // A page with the keyboard hands its reading keys over itself (on their
  // release): taking them here as well would act twice, and the keys the
  // page needs (arrows, scrolling, Tab) must reach it.
  if (GtkWidget* focus = gtk_window_get_focus(GetGtkWindow())) {
    for (int32_t id : kVisibleOrder) {
      ReaderBrowser* view = GetView(id);
      if (view != nullptr && GTK_WIDGET(view->GetControlInterface()) == focus) return 0;
    }
  }
  const int32_t key = static_cast<int32_t>(message.wParam);
  if (key == 'D') {
    // The key message says which modifiers were down with it.
    if ((message.lParam & kKeyModControl) == 0) return 0;
    handled = true;
    RequestAddToShelf();
    return 0;
  }
  if (key == kVkF11 || (key == kVkEscape && fullScreenOn_)) {
    handled = true;
    HandleKey(key);
  }
  return 0;
}

}  // namespace lumvel
