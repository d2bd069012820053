// Navigation and the operations the pages and the tool bar call.

#include "ui/reader/ReaderWindow.h"

#include "bookio/Importer.h"
#include "cloud/SyncChangeKinds.h"
#include "cloud/SyncClient.h"
#include "cloud/UserAccount.h"
#include "database/Database.h"
#include "foundation/Encoding.h"
#include "foundation/ServiceAddress.h"
#include "foundation/StringUtil.h"
#include "foundation/Uuid.h"
#include "foundation/Version.h"
#include "ui/browser/ReadingAppearance.h"
#include "ui/export/ExportWindow.h"
#include "ui/kit/CommonDialogs.h"
#include "ui/kit/UiApplication.h"
#include "ui/kit/UiControl.h"
#include "ui/popups/ServiceDialogA.h"
#include "ui/popups/ServicePagePopup.h"
#include "ui/shelf/ShelfTexts.h"
#include "ui/shelf/ShelfWindow.h"

namespace lumvel {

namespace {

// The message boxes at the ends of the chapter list.
constexpr wchar_t kFirstChapterText[] =
    L"\u5df2\u7ecf\u662f\u7b2c\u4e00\u7ae0\u4e86";  // 已经是第一章了
constexpr wchar_t kLastChapterText[] =
    L"\u5df2\u7ecf\u662f\u6700\u540e\u4e00\u7ae0\u4e86";   // 已经是最后一章了
constexpr wchar_t kChapterBoxCaption[] = L"\u63d0\u793a";  // 提示

// Service pages below the site base, and their popups' titles.
constexpr wchar_t kChapterReportPath[] = L"report/chapter?url=%s&v=%s";
constexpr wchar_t kChapterReportTitle[] = L"\u7ae0\u8282\u62a5\u9519";  // 章节报错
constexpr wchar_t kServicePagePath[] = L"service/reader";
constexpr wchar_t kServicePageTitle[] =
    L"\u9605\u8bfb\u670d\u52a1\u4e0e\u5e2e\u52a9\u4e2d\u5fc3";  // 阅读服务与帮助中心
constexpr wchar_t kBookServicePath[] = L"book/service?name=%s&author=%s&user=%s";
constexpr wchar_t kBookServiceTitleFormat[] = L"\u300a%s\u300b";  // 《书名》

// A service page popup of `width` x `height` on `address`, run modally.
void RunServicePagePopup(UiWindowHandle parent, const std::wstring& address, int32_t width,
                         int32_t height, const std::wstring& title) {
  if (address.empty()) return;  // the site service is off
  ServicePagePopup popup;
  popup.SetAddress(address);
  // Create must come first: the title control is looked up in the finished window, and a result of
  // 0 means there is no window to run, so the popup is given up without a message.
  if (popup.Create(parent, UiApplication::Instance().GetString(kStringAppTitle), kPopupDialogStyle,
                   0, 0, 0, width, height) == 0) {
    return;
  }
  if (UiControl* caption = popup.GetPaintManager().FindControl(ServicePagePopupControl::Title)) {
    caption->SetText(title);
  }
  popup.ShowModal();
}

}  // namespace

// ---- Searching the book again in the bookshelf window ----

void ReaderWindow::SearchBookInShelfWindow() {
  std::wstring title =
      BookshelfDb::Instance().GetBookTitle(GetCurrentSourceName(), GetCurrentBookId());
  if (title.empty()) return;
  // An imported book's title is cut at its last separator: A, B and C joined by two of them become
  // A and B joined. The test mark > 0 keeps a title that starts with its sole separator from being
  // cut to nothing, which would stop the search.
  if (IsLocalBook()) {
    const size_t mark = title.rfind(kImportTitleSeparator);
    if (mark != std::wstring::npos && mark > 0) title.resize(mark);
  }
  SearchInShelfWindow(title);
}

void ReaderWindow::SearchInShelfWindow(const std::wstring& text) {
  if (text.empty() || owner_ == nullptr) return;
  owner_->SearchBooks(text, 1, 0);
  // Close posts: the window goes once the page call has returned.
  Close();
}

// ---- Chapters ----

void ReaderWindow::OpenChapterById(const std::wstring& chapterId) {
  const int32_t visible = GetVisibleView();
  // The page call is made before the lock is taken, so the downloader is not held while the view
  // works. With another view visible there is no clearing.
  if (visible == kReaderErrorView || visible == kReaderReadingView) {
    if (ReaderBrowser* view = GetView(visible)) view->ClearSourcesOnPage();
  }
  CriticalSectionLock guard(downloaderLock_);
  if (!pageDownloader_) return;
  const int32_t index = pageDownloader_->FindChapterIndex(chapterId);
  if (index >= 0) pageDownloader_->FetchChapter(index, false);
}

// The key is copied inside the lock's own block, and the lock is gone before OpenChapterById runs,
// because that method calls the page first and then takes the same lock itself.
void ReaderWindow::ContinueReading() {
  std::wstring chapterId;
  {
    CriticalSectionLock guard(downloaderLock_);
    if (!pageDownloader_) return;
    chapterId = pageDownloader_->GetChapterKeyOrFirst();
  }
  OpenChapterById(chapterId);
}

// Index 3 fetches index 2 and index 1 fetches index 0; index 0, or a negative one, falls through
// to the message box. The box comes after the lock's block, so the downloader is not held while
// the user has yet to answer.
void ReaderWindow::PreviousChapter() {
  int32_t index = -1;
  {
    CriticalSectionLock guard(downloaderLock_);
    if (!pageDownloader_) return;
    index = pageDownloader_->GetCurrentIndex();
    if (index >= 1) {
      pageDownloader_->FetchChapter(index - 1, false);
      return;
    }
  }
  UiMessageBox(GetHandle(), kFirstChapterText, kChapterBoxCaption, kMbOk);
}

// True means that a fetch was asked for; AutoNextChapter relies on this to leave the page alone
// otherwise.
bool ReaderWindow::FetchNextChapter() {
  {
    CriticalSectionLock guard(downloaderLock_);
    if (!pageDownloader_) return false;
    const int32_t index = pageDownloader_->GetCurrentIndex();
    // The count is made signed before 1 is taken off, so an empty list gives -1 and not a huge
    // number. With 10 chapters last is 9: index 8 fetches 9, index 9 brings the box.
    const int32_t last = static_cast<int32_t>(pageDownloader_->GetChapterCount()) - 1;
    if (index < last) {
      pageDownloader_->FetchChapter(index + 1, false);
      return true;
    }
  }
  UiMessageBox(GetHandle(), kLastChapterText, kChapterBoxCaption, kMbOk);
  return false;
}

void ReaderWindow::NextChapter() { FetchNextChapter(); }

void ReaderWindow::AutoNextChapter() {
  if (!FetchNextChapter()) return;
  // The page's auto-scroll goes on with the new chapter.
  if (ReaderBrowser* reading = GetReadingBrowser()) reading->CallPageScript(L"initialize");
}

// The current index is fetched again with true, where moving between chapters passes false. A book
// from a local import is skipped.
void ReaderWindow::ReloadChapter() {
  CriticalSectionLock guard(downloaderLock_);
  if (!pageDownloader_ || IsLocalImportSource(pageDownloader_->GetSourceName())) return;
  pageDownloader_->FetchChapter(pageDownloader_->GetCurrentIndex(), true);
}

void ReaderWindow::OpenChapterList() {
  CriticalSectionLock guard(downloaderLock_);
  if (pageDownloader_) pageDownloader_->StartFromBookPage(false);
}

void ReaderWindow::ReloadChapterList() {
  CriticalSectionLock guard(downloaderLock_);
  if (pageDownloader_) pageDownloader_->StartFromBookPage(true);
}

void ReaderWindow::Refresh() {
  switch (GetVisibleView()) {
    case kReaderChapterListView:
      ReloadChapterList();
      break;
    case kReaderReadingView:
      ReloadChapter();
      break;
    default:
      break;
  }
}

// The two buttons share one state: what the first showed before the change decides both, so one is
// hidden as the other appears. With either button missing neither is touched, but the list page is
// still sorted.
void ReaderWindow::ToggleChapterOrder() {
  UiControl* first = Find(ReaderControl::OrderButton);
  UiControl* second = Find(ReaderControl::OrderButtonB);
  if (first != nullptr && second != nullptr) {
    const bool firstShown = first->IsVisible();
    first->SetVisible(!firstShown);
    second->SetVisible(firstShown);
  }
  if (ReaderBrowser* list = GetChapterListBrowser()) list->CallPageScript(L"sort");
}

// ---- Export ----

void ReaderWindow::ExportBook() {
  const std::wstring source = GetCurrentSourceName();
  const std::wstring key = GetCurrentBookId();
  if (source.empty() && key.empty()) return;
  lumvel::OpenExportWindow(source, key, GetHandle());
}

// ---- Service pages ----

void ReaderWindow::OpenChapterReportPage() {
  // The address is copied under the lock and the popup runs after it: the popup is modal, and
  // holding the lock through it would block other users of the downloader until it closes.
  std::wstring chapterUrl;
  {
    CriticalSectionLock guard(downloaderLock_);
    if (!pageDownloader_) return;
    chapterUrl = pageDownloader_->GetChapterPageUrl();
  }
  std::wstring path;
  // The chapter address has to be encoded, since its own & would otherwise be read as part of the
  // report query: a=1&b=2 must arrive whole as the value of url.
  FormatString(path, kChapterReportPath, UrlEncode(chapterUrl, true),
               UrlEncode(ProgramVersionString(), true));
  RunServicePagePopup(GetHandle(), ServiceUrl(ServiceBase::Site, path), 601, 489,
                      kChapterReportTitle);
}

void ReaderWindow::OpenServicePage() {
  RunServicePagePopup(GetHandle(), ServiceUrl(ServiceBase::Site, kServicePagePath), 450, 367,
                      kServicePageTitle);
}

// RunServicePagePopup is not used here, since this page has its own dialog class and its title
// carries the book's name.
void ReaderWindow::OpenBookServicePage() {
  std::wstring bookName;
  std::wstring author;
  {
    CriticalSectionLock guard(downloaderLock_);
    if (!pageDownloader_) return;
    bookName = pageDownloader_->GetBookName();
    author = pageDownloader_->GetAuthor();
  }
  if (bookName.empty()) return;
  std::wstring path;
  FormatString(path, kBookServicePath, UrlEncode(bookName, true), UrlEncode(author, true),
               UrlEncode(UserAccount::Instance().Summary().UserName, true));
  const std::wstring address = ServiceUrl(ServiceBase::Site, path);
  if (address.empty()) return;
  ServiceDialogA popup(GetHandle());
  popup.SetAddress(address);
  if (popup.Create(GetHandle(), UiApplication::Instance().GetString(kStringAppTitle),
                   kPopupDialogStyle, 0, 0, 0, 730, 580) == 0) {
    return;
  }
  if (UiControl* title = popup.GetPaintManager().FindControl(ServiceDialogAControl::Title)) {
    std::wstring text;
    FormatString(text, kBookServiceTitleFormat, bookName);
    title->SetText(text);
  }
  popup.ShowModal();
}

// ---- Other operations ----

void ReaderWindow::ToggleReaderSwitch() {
  BookshelfDb& db = BookshelfDb::Instance();
  // Anything but the on text counts as off, so a value that was never stored is switched on by the
  // first call.
  const std::wstring value =
      db.GetReaderSwitch() != kSettingOnText ? kSettingOnText : kSettingOffText;
  if (ReaderBrowser* reading = GetReadingBrowser()) {
    ApplyReaderSwitch(value, *reading);
  } else {
    db.SetReaderSwitch(value);
  }
  SetControlVisible(ReaderControl::ReaderSwitchMark, value == kSettingOnText);
  GetPaintManager().Invalidate();
  // The new revision is stored before the upload is started, so that the settings and their
  // revision are in place by then.
  db.SetSettingsRevision(NewUuidString());
  SyncClient::Instance().UploadReaderSettings();
}

void ReaderWindow::ShowNoticePanel(int32_t number) {
  SetControlVisible(ReaderControl::NoticePanel, number != 0);
  GetPaintManager().Invalidate();
}

void ReaderWindow::HideNoticePanel() { ShowNoticePanel(0); }

bool ReaderWindow::IsLocalBook() {
  CriticalSectionLock guard(downloaderLock_);
  return pageDownloader_ && IsLocalImportSource(pageDownloader_->GetSourceName());
}

std::wstring ReaderWindow::GetLoadingStatusText() { return loadingStatus_; }

// Asking for the present state does nothing, so repeated calls with the same value do not flip the
// window.
void ReaderWindow::SetFullScreen(bool on) {
  if (on != IsFullScreen()) ToggleFullScreen();
}

}  // namespace lumvel
