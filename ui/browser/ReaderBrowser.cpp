/*
 * Drives the reading, chapter list and error pages: it fills them by script calls and passes their
 * requests and the reading keys to a ReaderBrowserHost. The fill methods keep what they send in
 * members, so that OnDocumentReady, which picks the page by the control's id, can send it again
 * after a load. The source name and book key must be set, by SetBook or FillChapterListPage,
 * before FillReadingPage looks for the book's folder. Page requests arrive through
 * ReaderExternal::Invoke, keys and the wheel through GTK handlers connected at the first
 * document-ready call. The host may be null, and calls to it are guarded.
 */
#include "ui/browser/ReaderBrowser.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>

#include "bookio/Importer.h"
#include "database/BookPaths.h"
#include "database/Database.h"
#include "foundation/HtmlSanitizer.h"
#include "foundation/StringUtil.h"
#include "ui/browser/PageCallNames.h"
#include "ui/browser/PageSignIn.h"
#include "ui/browser/ReadingAppearance.h"
#include "ui/browser/SearchText.h"

namespace lumvel {

namespace {

// The zoom text readbook gets: the page's own scale.
constexpr wchar_t kReadingZoomText[] = L"1.0";
// setZoom takes a scale; the program keeps percentages.
constexpr double kZoomDivisor = 100.0;
// The text width FitPicturesOnPage uses while the setting is switched off.
constexpr wchar_t kDefaultTextWidth[] = L"100";
// Ctrl+wheel over a web chapter zooms the page by this factor per step.
constexpr double kWheelZoomStep = 1.1;
constexpr double kMinWheelZoom = 0.3;
constexpr double kMaxWheelZoom = 5.0;

// `names`, then the reading settings' properties, each named by its key.
std::vector<ExternalName> WithSettingProperties(std::vector<ExternalName> names) {
  // The settings come from the shared table, so a setting added there is readable by pages without
  // a change here; GetProperty answers its id through ReadingSettingValue.
  for (const ReadingSettingDef& setting : kReadingSettings) {
    names.push_back({setting.key, setting.propertyId, ExternalKind::Property});
  }
  return names;
}

const std::vector<ExternalName>& ReaderNames() {
  using K = ExternalKind;
  constexpr K P = K::Property;
  constexpr K M = K::Method;
  // The list is put together once, on first use, with the setting properties appended after the
  // names below. Names left without kind and access take the defaults of ExternalName.
  static const std::vector<ExternalName> names = WithSettingProperties({
      {L"PreviousPage", DISPID_READER_PREVIOUS_PAGE},
      {L"DocumentReady", DISPID_READER_DOCUMENT_READY},
      {L"SearchFromErrorPage", DISPID_READER_SEARCH_FROM_ERROR_PAGE},
      {L"nextpage", DISPID_READER_NEXT_PAGE},
      {L"autoNextPage", DISPID_READER_AUTO_NEXT_PAGE},
      {kSearchExName, DISPID_READER_SEARCH_EX},
      {L"Browser", DISPID_READER_BROWSER},
      {L"GoToRead", DISPID_READER_GO_TO_READ},
      {L"HomePage", DISPID_READER_HOME_PAGE},
      {L"fullScreen", DISPID_READER_FULL_SCREEN},
      {L"quitFullScreen", DISPID_READER_QUIT_FULL_SCREEN},
      {kLoadingStatusName, DISPID_READER_LOADING_STATUS, P},
      {kServiceCommandName, DISPID_READER_SERVICE_REQUEST_1},
      {kSignInName, DISPID_READER_SIGN_IN, M, ExternalAccess::ServiceOnly},
      {kSavePictureName, DISPID_READER_SAVE_PICTURE, M, ExternalAccess::ServiceOnly},
      {kLoginDoneName, DISPID_READER_SERVICE_REQUEST_2},
      {L"ChangeSource", DISPID_READER_CHANGE_SOURCE},
      {L"ShowLogin", DISPID_READER_SERVICE_REQUEST_3},
      {kClosePageName, DISPID_READER_SERVICE_REQUEST_4},
      {kSizeRequest1Name, DISPID_READER_SIZE_REQUEST_1},
      {kSizeRequest3Name, DISPID_READER_SIZE_REQUEST_3},
      {kSizeRequest4Name, DISPID_READER_SIZE_REQUEST_4},
      {kSizeRequest2Name, DISPID_READER_SIZE_REQUEST_2},
      {L"RefreshContent", DISPID_READER_REFRESH_CONTENT},
      {L"AddBookShelf", DISPID_READER_ADD_BOOK_SHELF},
      {L"ChangeSource", DISPID_READER_CHANGE_SOURCE},
      {L"ReadSource", DISPID_READER_READ_SOURCE},
      {L"showChapterList", DISPID_READER_SHOW_CHAPTER_LIST},
      {L"ExportNovel", DISPID_READER_EXPORT_NOVEL},
      {L"ZoomAjust", DISPID_READER_ZOOM_ADJUST},
  });
  return names;
}

}  // namespace

// ---- ReaderExternal ----

const std::vector<ExternalName>& ReaderExternal::GetNames() const { return ReaderNames(); }

std::wstring ReaderExternal::GetProperty(int32_t id) {
  // Only the loading status needs the host; all other ids are looked up as reading settings.
  if (id == DISPID_READER_LOADING_STATUS) return browser_.GetLoadingStatusText();
  return ReadingSettingValue(id);
}

// The checks run in a fixed order: requests that must work without a host, then properties, then
// unknown ids, then the missing host. False therefore means only that the id is unknown, while a
// known request without a host returns true and does nothing.
bool ReaderExternal::Invoke(int32_t id, const PageArguments& args) {
  ReaderBrowserHost* host = browser_.host_;
  switch (id) {
    case DISPID_READER_DOCUMENT_READY:
      browser_.OnDocumentReady();
      return true;
    case DISPID_READER_SIGN_IN:
      // The host is read from the browser after the sign-in has run, not taken from the copy made
      // above. No picture flag is passed, so the host hears of the login alone.
      if (CompletePageSignIn(browser_, args) && browser_.host_) browser_.host_->OnLoginCompleted();
      return true;
    case DISPID_READER_SAVE_PICTURE:
      // The result is dropped: the page gets the same answer whether or not the picture was
      // stored.
      SavePagePicture(browser_, args.Text(0));
      return true;
    // This stands before the host check because RequestSearchEx makes that check itself.
    case DISPID_READER_SEARCH_EX:
      browser_.RequestSearchEx(args.Text(0), args.Text(1));
      return true;
    default:
      break;
  }
  // Setting ids are accepted without any action, so calling a property as if it were a method
  // changes nothing.
  if (FindReadingSettingByProperty(id) != nullptr || id == DISPID_READER_LOADING_STATUS)
    return true;  // properties
  const bool known = std::any_of(ReaderNames().begin(), ReaderNames().end(),
                                 [id](const ExternalName& name) { return name.id == id; });
  if (!known) return false;
  if (!host) return true;
  switch (id) {
    case DISPID_READER_PREVIOUS_PAGE:
      host->PreviousChapter();
      break;
    case DISPID_READER_NEXT_PAGE:
      host->NextChapter();
      break;
    case DISPID_READER_AUTO_NEXT_PAGE:
      host->AutoNextChapter();
      break;
    case DISPID_READER_HOME_PAGE:
    case DISPID_READER_SHOW_CHAPTER_LIST:
      host->OpenChapterList();
      break;
    case DISPID_READER_BROWSER:
      host->OpenChapterById(args.Text(0));
      break;
    case DISPID_READER_CHANGE_SOURCE:
    case DISPID_READER_SEARCH_FROM_ERROR_PAGE:
      host->SearchBookInShelfWindow();
      break;
    case DISPID_READER_REFRESH_CONTENT:
      host->ReloadChapter();
      break;
    case DISPID_READER_ADD_BOOK_SHELF:
      host->RequestAddToShelf();
      break;
    case DISPID_READER_READ_SOURCE:
      host->ReadFromSource(args.Text(0), args.Text(1));
      break;
    case DISPID_READER_EXPORT_NOVEL:
      host->ExportBook();
      break;
    case DISPID_READER_GO_TO_READ:
      host->ContinueReading();
      break;
    case DISPID_READER_FULL_SCREEN:
      host->SetFullScreen(true);
      break;
    case DISPID_READER_QUIT_FULL_SCREEN:
      host->SetFullScreen(false);
      break;
    case DISPID_READER_SERVICE_REQUEST_1:
      host->OnServiceRequest1();
      break;
    case DISPID_READER_SERVICE_REQUEST_2:
      host->OnServiceRequest2();
      break;
    case DISPID_READER_SERVICE_REQUEST_3:
      host->OnServiceRequest3();
      break;
    case DISPID_READER_SERVICE_REQUEST_4:
      host->OnServiceRequest4();
      break;
    case DISPID_READER_ZOOM_ADJUST:
      host->OnPageZoom(args.Number(0));
      break;
    case DISPID_READER_SIZE_REQUEST_1:
      host->OnSizeRequest1();
      break;
    case DISPID_READER_SIZE_REQUEST_2:
      host->OnSizeRequest2();
      break;
    case DISPID_READER_SIZE_REQUEST_3:
      host->OnSizeRequest3();
      break;
    case DISPID_READER_SIZE_REQUEST_4:
      host->OnSizeRequest4();
      break;
    default:
      break;
  }
  return true;
}

// ---- ReaderBrowser ----

ReaderBrowser::ReaderBrowser() : UiBrowserControl(kLocalPages | kServicePages) {
  // external_ is a member and already built when the constructor body runs, so its address can be
  // handed to the base class.
  SetExternal(&external_);
}

// Detaches the page object while it still exists; members are destroyed after this body, and the
// base class would otherwise keep a dangling pointer until its own destructor.
ReaderBrowser::~ReaderBrowser() { SetExternal(nullptr); }

UiControl* ReaderBrowser::Cast(int32_t typeId) {
  if (typeId == kTypeReaderBrowser) return this;
  return UiBrowserControl::Cast(typeId);
}

// Only stores the names and sends nothing to the page. FillReadingPage uses them to find the
// book's folder, so they have to match the chapter that follows.
void ReaderBrowser::SetBook(const std::wstring& sourceName, const std::wstring& bookKey) {
  sourceName_ = sourceName;
  bookKey_ = bookKey;
}

void ReaderBrowser::FillReadingPage(const std::wstring& content, const std::wstring& title,
                                    const std::wstring& chapterId) {
  // Chapter markup comes from novel sites and book files: only the
  // allow-list reaches the page, pictures only from the web or the book's
  // own folder.
  const std::wstring folder = sourceName_.empty() && bookKey_.empty()
                                  ? std::wstring()
                                  : BookFolder(sourceName_, bookKey_, false);
  // The sanitised text is what gets stored, so OnDocumentReady can send it again without the
  // folder or a second pass.
  chapterContent_ = SanitizeHtml(content, folder);
  chapterTitle_ = title;
  readingChapterId_ = chapterId;
  CallPageScript(L"readbook", {chapterTitle_, chapterContent_, kReadingZoomText});
  // The host refits only after the chapter has been handed to the page; OnDocumentReady keeps the
  // same order.
  if (host_) host_->RefitPage(false);
}

void ReaderBrowser::FillChapterListPage(const std::wstring& currentChapterId,
                                        const std::wstring& siteName,
                                        const std::wstring& sourceName, const std::wstring& bookKey,
                                        const std::wstring& introduction,
                                        const std::wstring& author,
                                        const std::wstring& chapterTable) {
  // When OnDocumentReady calls this method, the parameters refer to these very members. Each
  // assignment then copies a string onto itself, which std::wstring allows; clearing the members
  // first would lose the values.
  currentChapterId_ = currentChapterId;
  siteName_ = siteName;
  sourceName_ = sourceName;
  bookKey_ = bookKey;
  introduction_ = introduction;
  author_ = author;
  chapterTable_ = chapterTable;
  BookshelfDb& db = BookshelfDb::Instance();
  // The title is looked up rather than passed in, so each refill shows what the database holds at
  // that time.
  bookName_ = db.GetBookTitle(sourceName_, bookKey_);
  CallPageScript(L"listReadbook",
                 {bookName_, chapterTable_, author_, siteName_, currentChapterId_, introduction_});
  // Downloaded chapters are sent as one comma-separated text: ids 12, 15 and 18 give "12,15,18".
  // With none the text is empty, and the call is made all the same. It follows listReadbook, which
  // hands over the table these ids refer to.
  std::vector<ChapterRecord> downloaded;
  db.LoadDownloadedChapters(sourceName_, bookKey_, downloaded);
  std::wstring ids;
  for (size_t i = 0; i < downloaded.size(); ++i) {
    if (i > 0) ids += L",";
    ids += downloaded[i].ChapterId;
  }
  CallPageScript(L"SetHaveReadChapterIDs", {ids});
}

void ReaderBrowser::FillErrorPage(const std::wstring& bookName, const std::wstring& siteName) {
  bookName_ = bookName;
  siteName_ = siteName;
  // Imported local books have no site to name, so the page gets only the book name through a
  // function of its own. The comparison ignores case.
  if (CompareNoCase(siteName_, kLocalImportSiteTitle) == 0) {
    CallPageScript(L"setLocalcontent", {bookName_});
  } else {
    CallPageScript(L"setcontent", {bookName_, siteName_});
  }
}

void ReaderBrowser::AddSourceOnPage(const std::wstring& chapterName, const std::wstring& chapterUrl,
                                    const std::wstring& sourceName,
                                    const std::wstring& currentSourceName) {
  // The page gets site titles for both sources, but also the plain source name, the fourth
  // argument, beside the chapter address.
  BookshelfDb& db = BookshelfDb::Instance();
  const std::wstring title = db.GetSourceSiteTitle(sourceName);
  const std::wstring currentTitle = db.GetSourceSiteTitle(currentSourceName);
  CallPageScript(L"addSource", {title, chapterName, currentTitle, sourceName, chapterUrl});
}

void ReaderBrowser::ClearSourcesOnPage() { CallPageScript(L"clearSource"); }

void ReaderBrowser::MarkReadChapterOnPage(const std::wstring& chapterId) {
  CallPageScript(L"SetReadChapterID", {chapterId});
}

void ReaderBrowser::LocateReadChapterOnPage() {
  // An empty table means no chapter list has been filled in yet, so there is nothing to locate.
  if (!chapterTable_.empty()) CallPageScript(L"LocateReadChapteID", {currentChapterId_});
}

void ReaderBrowser::SetZoomOnPage(int32_t zoomPercent) {
  std::wstring scale;
  // The divisor is a double, so the division keeps its fraction: 125 percent becomes "1.25" and 80
  // percent "0.80".
  FormatString(scale, L"%.2f", zoomPercent / kZoomDivisor);
  CallPageScript(L"setZoom", {scale});
}

void ReaderBrowser::FitPicturesOnPage(int32_t viewWidth) {
  std::wstring width = GetStoredSetting(ReadingSetting::TextWidth);
  // The setting may hold the "off" text instead of a number, which must be replaced before
  // StringToInt.
  if (width == kSettingOffText) width = kDefaultTextWidth;
  // The stored width is a percentage of the view: 805 pixels at 75 percent give 60375 / 100, cut
  // to 603. The product is formed in 64 bits so that a wide view cannot overflow it.
  const int64_t fitted = static_cast<int64_t>(viewWidth) * StringToInt(width) / 100;
  CallPageScript(L"SetImgVW", {Int64ToString(fitted)});
  CallPageScript(L"Imgadaption");
}

void ReaderBrowser::ScrollPageToTop() { CallPageScript(L"ScrollToZero"); }

std::wstring ReaderBrowser::GetLoadingStatusText() {
  std::wstring status;
  if (host_) host_->GetLoadingStatus(status);
  return status;
}

void ReaderBrowser::RequestSearchEx(const std::wstring& name, const std::wstring& extra) {
  if (host_) host_->SearchInShelfWindow(JoinSearchText(name, extra));
}

// Runs whenever the page reports that it is ready, which may happen many times in the life of the
// control. What the page shows is restored from the members, so filling a page before it has
// loaded loses nothing.
void ReaderBrowser::OnDocumentReady() {
  // Signal connections add up in GTK: connecting again on each load would run every handler
  // several times per key.
  if (!keysInstalled_) {
    keysInstalled_ = true;
    GtkWidget* view = GTK_WIDGET(GetControlInterface());
    gtk_widget_add_events(view, GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_SCROLL_MASK);
    g_signal_connect(view, "key-press-event", G_CALLBACK(OnKeyPress), this);
    g_signal_connect(view, "key-release-event", G_CALLBACK(OnKeyRelease), this);
    g_signal_connect(view, "scroll-event", G_CALLBACK(OnScroll), this);
  }
  switch (GetId()) {
    case kReaderChapterListView:
      // Without a table the list has not been filled yet, so the database lookups and script calls
      // are skipped.
      if (!chapterTable_.empty()) {
        FillChapterListPage(currentChapterId_, siteName_, sourceName_, bookKey_, introduction_,
                            author_, chapterTable_);
      }
      break;
    case kReaderErrorView:
      FillErrorPage(bookName_, siteName_);
      break;
    case kReaderReadingView: {
      // The kept content is sanitised already; readbook gets it as kept.
      CallPageScript(L"readbook", {chapterTitle_, chapterContent_, kReadingZoomText});
      if (host_) host_->RefitPage(false);
      ApplyStoredAppearance(*this);
      // Only the first ready call scrolls to the top; later loads in the same control leave the
      // position to the page.
      if (!scrolledOnce_) {
        ScrollPageToTop();
        scrolledOnce_ = true;
      }
      break;
    }
    default:
      break;
  }
}

// ---- Reading keys ----
// The host may close the window from a key: nothing of the control is
// touched after a host call.

gboolean ReaderBrowser::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<ReaderBrowser*>(data);
  ReaderBrowserHost* host = self->host_;
  // The arrows change chapters in the reading view alone; in the list and error views they keep
  // their usual effect.
  if (!host || self->GetId() != kReaderReadingView) return FALSE;
  if (event->keyval == GDK_KEY_Left) {
    host->PreviousChapter();
  } else if (event->keyval == GDK_KEY_Right) {
    host->NextChapter();
  }
  // FALSE lets GTK pass the key on, so the web view still handles it as well.
  return FALSE;
}

gboolean ReaderBrowser::OnKeyRelease(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<ReaderBrowser*>(data);
  ReaderBrowserHost* host = self->host_;
  if (!host) return FALSE;
  // Id, key and modifier are copied before the chain below, and the chain makes at most one host
  // call, so nothing has to be read from the control once the host has acted.
  const int32_t id = self->GetId();
  const guint key = event->keyval;
  const bool control = (event->state & GDK_CONTROL_MASK) != 0;
  // Enter and F5 depend on the view, while Escape, F11 and Ctrl+D work in all of them. F5 reloads
  // the chapter in the reading view and the list in the chapter list view.
  if ((key == GDK_KEY_Return || key == GDK_KEY_KP_Enter) && id == kReaderReadingView) {
    host->OpenChapterList();
  } else if (key == GDK_KEY_Escape) {
    host->HandleKey(kVkEscape);
  } else if (key == GDK_KEY_F11) {
    // GDK reports the upper-case key value when Shift or Caps Lock is on, so both letters are
    // tested.
    host->HandleKey(kVkF11);
  } else if ((key == GDK_KEY_d || key == GDK_KEY_D) && control) {
    host->RequestAddToShelf();
  } else if (key == GDK_KEY_F5 && id == kReaderReadingView) {
    host->ReloadChapter();
  } else if (key == GDK_KEY_F5 && id == kReaderChapterListView) {
    host->ReloadChapterList();
  }
  return FALSE;
}

// Without Ctrl the event goes on and the page scrolls as usual. With Ctrl it ends here in every
// case, even when nothing is zoomed, so the web view does not act on it too.
gboolean ReaderBrowser::OnScroll(GtkWidget* widget, GdkEventScroll* event, gpointer data) {
  auto* self = static_cast<ReaderBrowser*>(data);
  if (!(event->state & GDK_CONTROL_MASK)) return FALSE;
  // Ctrl+wheel zooms only web chapters of the reading page; the window
  // zooms local books itself.
  if (self->GetId() != kReaderReadingView) return TRUE;
  // With no host the chapter counts as a web chapter and is zoomed here.
  if (self->host_ && self->host_->IsLocalBook()) return TRUE;
  double dy = 0;
  if (event->direction == GDK_SCROLL_UP) {
    dy = -1;
  } else if (event->direction == GDK_SCROLL_DOWN) {
    dy = 1;
  } else if (event->direction == GDK_SCROLL_SMOOTH) {
    // Only the sign of the smooth delta counts below, so a small movement zooms by a full step
    // just as a wheel notch does. A sideways scroll leaves dy at 0 and is dropped.
    dy = event->delta_y;
  }
  if (dy == 0) return TRUE;
  WebKitWebView* view = WEBKIT_WEB_VIEW(widget);
  double zoom = webkit_web_view_get_zoom_level(view);
  // Scrolling up enlarges. From 1.0 one step up gives 1.1 and one step down about 0.91; because
  // one multiplies and the other divides by the same factor, a step up and a step down cancel out.
  zoom = dy < 0 ? zoom * kWheelZoomStep : zoom / kWheelZoomStep;
  // The limits apply after the step: 4.8 would become 5.28 and is held at 5.0, and 0.32 would
  // become about 0.29 and is held at 0.3.
  webkit_web_view_set_zoom_level(view, std::clamp(zoom, kMinWheelZoom, kMaxWheelZoom));
  return TRUE;
}

}  // namespace lumvel
