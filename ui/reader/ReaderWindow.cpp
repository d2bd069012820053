// Structure, creation, views, tool bar and placement of the reading window.

#include "ui/reader/ReaderWindow.h"

#include "cloud/SyncMessageSink.h"
#include "database/Database.h"
#include "database/SourceNames.h"
#include "foundation/AppFolders.h"
#include "foundation/StringUtil.h"
#include "ui/browser/BrowserElements.h"
#include "ui/kit/UiControl.h"
#include "ui/shelf/ShelfTexts.h"
#include "ui/shelf/ShelfWindow.h"

namespace lumvel {

namespace {

// The views in the order ShowView examines them, and GetVisibleView's.
constexpr int32_t kShowOrder[] = {kReaderErrorView, kReaderReadingView, kReaderLoadingView,
                                  kReaderChapterListView};
constexpr int32_t kVisibleOrder[] = {kReaderLoadingView, kReaderChapterListView,
                                     kReaderReadingView, kReaderErrorView};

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

void ReaderWindow::UpdateToolBar(int32_t) {}

void ReaderWindow::SetCaption(const std::wstring& text) {
  SetTitle(text);
  if (UiControl* title = Find(ReaderControl::TitleText)) title->SetText(text);
}

void ReaderWindow::ShowWindow(bool show, bool takeFocus) { UiWindow::ShowWindow(show, takeFocus); }

void ReaderWindow::RestorePlacement() {}
void ReaderWindow::SavePlacement() {}
void ReaderWindow::SetAlwaysOnTop(bool on) { SetTopmost(on); }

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
      // The reading appearance dialog comes with the settings dialogs.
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

intptr_t ReaderWindow::OnSize(UiMessage&, bool& handled) {
  handled = false;
  return 0;
}

intptr_t ReaderWindow::OnMove(UiMessage&, bool& handled) {
  handled = false;
  return 0;
}

intptr_t ReaderWindow::OnSetFocus(UiMessage&, bool& handled) {
  handled = false;
  ReaderBrowser* reading = GetReadingBrowser();
  if (reading != nullptr && reading->IsVisible()) FocusView(reading);
  return 0;
}

intptr_t ReaderWindow::OnKeyDown(UiMessage& message, bool& handled) {
  handled = true;
  HandleKey(static_cast<int32_t>(message.wParam));
  return 0;
}

}  // namespace lumvel
