#pragma once

// ReaderBrowser: the browser control of the reading pages of leafpack (the
// reading page, control 413; the chapter list, 101; the loading page, 100;
// the chapter-list error page, 103) and of the service pages of the web
// popups (their control 102). Its page object ReaderExternal answers the
// pages' window.external calls (dispatch ids 300 to 339) and forwards what
// needs more than the control to its host, the window that owns it. The
// control keeps the texts its host last gave it for the reading, chapter-list
// and error pages and puts them in again, with the stored reading appearance,
// whenever a page reports DocumentReady; and it hands the reading keys
// (arrows, Enter, Esc, F11, F5, Ctrl+D, Ctrl+wheel) to the host even while
// the page has the keyboard focus.
//
// Chapter text reaches the reading page only through the allow-list
// sanitiser (SanitizeHtml); titles, names and the introduction go in as
// texts that the pages insert as text. Sign-in and picture saving answer only
// pages of the configured service origin. User-interface thread only.

#include <gdk/gdk.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/kit/BrowserControl.h"

namespace lumvel {

// Control ids of the reading window's views.
inline constexpr int32_t kReaderLoadingView = 100;
inline constexpr int32_t kReaderChapterListView = 101;
inline constexpr int32_t kReaderErrorView = 103;
inline constexpr int32_t kReaderReadingView = 413;

// Type number of ReaderBrowser (UiControl::Cast).
inline constexpr int32_t kTypeReaderBrowser = 26;

// Dispatch ids of ReaderExternal.
enum ReaderDispatchId : int32_t {
  DISPID_READER_PREVIOUS_PAGE = 300,
  DISPID_READER_NEXT_PAGE = 301,
  DISPID_READER_AUTO_NEXT_PAGE = 302,
  DISPID_READER_HOME_PAGE = 303,
  DISPID_READER_DOCUMENT_READY = 304,
  DISPID_READER_BROWSER = 305,
  DISPID_READER_CHANGE_SOURCE = 306,
  DISPID_READER_REFRESH_CONTENT = 307,
  DISPID_READER_ADD_BOOK_SHELF = 308,
  DISPID_READER_READ_SOURCE = 309,
  DISPID_READER_SHOW_CHAPTER_LIST = 310,
  DISPID_READER_EXPORT_NOVEL = 311,
  DISPID_READER_SEARCH_FROM_ERROR_PAGE = 312,
  DISPID_READER_GO_TO_READ = 313,
  // 314 to 323 and 326: the reading settings (kReadingSettings).
  DISPID_READER_FULL_SCREEN = 324,
  DISPID_READER_QUIT_FULL_SCREEN = 325,
  DISPID_READER_LOADING_STATUS = 327,
  DISPID_READER_SERVICE_REQUEST_1 = 328,
  DISPID_READER_SERVICE_REQUEST_4 = 329,
  DISPID_READER_SERVICE_REQUEST_2 = 330,
  DISPID_READER_SIGN_IN = 331,
  DISPID_READER_ZOOM_ADJUST = 332,
  DISPID_READER_SERVICE_REQUEST_3 = 333,
  DISPID_READER_SAVE_PICTURE = 334,
  DISPID_READER_SIZE_REQUEST_1 = 335,
  DISPID_READER_SIZE_REQUEST_3 = 336,
  DISPID_READER_SIZE_REQUEST_4 = 337,
  DISPID_READER_SIZE_REQUEST_2 = 338,
  DISPID_READER_SEARCH_EX = 339,
};

// The window that owns a ReaderBrowser: every page request that needs more
// than the control goes to one operation (numbered as the control calls
// them; 0 and 23 are not called through this interface). The control calls
// them only while a host is set; each does nothing unless overridden.
class ReaderBrowserHost {
 public:
  virtual ~ReaderBrowserHost() = default;
  virtual void OnServiceRequest1() {}                                       // 1: id 328
  virtual void NoteBookOpened(const std::wstring&, const std::wstring&) {}  // 2: not by the control
  virtual void OnSizeRequest1() {}                                          // 3: id 335
  virtual void OnSizeRequest2() {}                                          // 4: id 338
  virtual void OnSizeRequest3() {}                                          // 5: id 336
  virtual void OnSizeRequest4() {}                                          // 6: id 337
  virtual void OnLoginCompleted() {}                                        // 7: after sign-in
  virtual void OnServiceRequest2() {}                                       // 8: id 330
  virtual void SearchBookInShelfWindow() {}  // 9: ChangeSource, SearchFromErrorPage
  virtual void ReloadChapter() {}            // 10: RefreshContent; F5 on the reading page
  virtual void ReloadChapterList() {}        // 11: F5 on the chapter list
  virtual void OnServiceRequest3() {}        // 12: id 333
  virtual void OnServiceRequest4() {}        // 13: id 329
  virtual void SearchInShelfWindow(const std::wstring&) {}  // 14: SearchEx (joined text)
  virtual void SetFullScreen(bool) {}                       // 15: fullScreen / quitFullScreen
  virtual void HandleKey(int32_t) {}                        // 16: Esc (27) or F11 (122) released
  virtual void OpenChapterById(const std::wstring&) {}      // 17: Browser
  virtual void PreviousChapter() {}                         // 18: PreviousPage; Left
  virtual void NextChapter() {}                             // 19: nextpage; Right
  virtual void AutoNextChapter() {}                         // 20: autoNextPage
  virtual void ContinueReading() {}                         // 21: GoToRead
  virtual void RequestAddToShelf() {}                       // 22: AddBookShelf; Ctrl+D
  virtual void ReadFromSource(const std::wstring&, const std::wstring&) {}  // 24: ReadSource
  virtual void OpenChapterList() {}                // 25: HomePage, showChapterList; Enter
  virtual void ExportBook() {}                     // 26: ExportNovel
  virtual bool IsLocalBook() { return false; }     // 27: Ctrl+wheel on the reading page
  virtual void OnPageZoom(float) {}                // 28: ZoomAjust
  virtual void RefitPage(bool) {}                  // 29: after readbook / a text-width change
  virtual void GetLoadingStatus(std::wstring&) {}  // 30: the LoadingStatus property
};

class ReaderBrowser;

// The page object of a ReaderBrowser (embedded in it).
class ReaderExternal : public UiExternalObject {
 public:
  explicit ReaderExternal(ReaderBrowser& browser) : browser_(browser) {}
  const std::vector<ExternalName>& GetNames() const override;
  bool Invoke(int32_t id, const PageArguments& args) override;
  std::wstring GetProperty(int32_t id) override;
  bool IsLiveProperty(int32_t id) const override { return id == DISPID_READER_LOADING_STATUS; }

 private:
  ReaderBrowser& browser_;
};

class ReaderBrowser : public UiBrowserControl {
 public:
  ReaderBrowser();
  ~ReaderBrowser() override;

  int32_t GetTypeId() const override { return kTypeReaderBrowser; }
  // This control for 26, 15, 19 and 1.
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"ReaderBrowser"; }

  // The host (not owned; null for none); set after the layout is built,
  // before the control navigates.
  void SetHost(ReaderBrowserHost* host) { host_ = host; }
  ReaderBrowserHost* GetHost() const { return host_; }

  // The book whose folder may hold the chapter's pictures (the sanitiser
  // keeps local pictures of that folder only). FillChapterListPage sets it too.
  void SetBook(const std::wstring& sourceName, const std::wstring& bookKey);

  // The reading page: the chapter's markup (sanitised), title and id are
  // kept; readbook(title, content, zoom text); then host operation 29 (false).
  void FillReadingPage(const std::wstring& content, const std::wstring& title,
                       const std::wstring& chapterId);
  // The chapter-list page: the seven texts are kept; the book's title is
  // looked up; listReadbook(title, table, author, site, current id,
  // introduction); then SetHaveReadChapterIDs with the downloaded chapters'
  // keys joined by ",".
  void FillChapterListPage(const std::wstring& currentChapterId, const std::wstring& siteName,
                           const std::wstring& sourceName, const std::wstring& bookKey,
                           const std::wstring& introduction, const std::wstring& author,
                           const std::wstring& chapterTable);
  // The error page: setLocalcontent(book) for a locally imported book (site
  // text of the importers, any letter case), else setcontent(book, site).
  void FillErrorPage(const std::wstring& bookName, const std::wstring& siteName);
  // addSource(source title, chapter, current source title, source, address).
  void AddSourceOnPage(const std::wstring& chapterName, const std::wstring& chapterUrl,
                       const std::wstring& sourceName, const std::wstring& currentSourceName);
  void ClearSourcesOnPage();
  void MarkReadChapterOnPage(const std::wstring& chapterId);
  // LocateReadChapteID with the kept current chapter id, when a table was given.
  void LocateReadChapterOnPage();
  // setZoom(percent / 100, two decimals).
  void SetZoomOnPage(int32_t zoomPercent);
  // SetImgVW(view width x text width / 100), then Imgadaption().
  void FitPicturesOnPage(int32_t viewWidth);
  void ScrollPageToTop();
  // What a page's DocumentReady does: the keys are taken over (once), then
  // the page of this control's id is filled again.
  void OnDocumentReady();
  // Host operation 30's text; "" without a host.
  std::wstring GetLoadingStatusText();

  // The kept texts (for the window and tests).
  const std::wstring& GetChapterContent() const { return chapterContent_; }
  const std::wstring& GetChapterTitle() const { return chapterTitle_; }
  const std::wstring& GetBookName() const { return bookName_; }

 private:
  friend class ReaderExternal;
  void RequestSearchEx(const std::wstring& name, const std::wstring& extra);
  static gboolean OnKeyPress(GtkWidget*, GdkEventKey*, gpointer);
  static gboolean OnKeyRelease(GtkWidget*, GdkEventKey*, gpointer);
  static gboolean OnScroll(GtkWidget*, GdkEventScroll*, gpointer);

  ReaderExternal external_{*this};
  bool scrolledOnce_ = false;
  std::wstring sourceName_;
  std::wstring bookKey_;
  std::wstring bookName_;
  std::wstring siteName_;
  std::wstring author_;
  std::wstring chapterContent_;
  std::wstring chapterTitle_;
  std::wstring readingChapterId_;
  std::wstring introduction_;
  std::wstring currentChapterId_;
  std::wstring chapterTable_;
  bool keysInstalled_ = false;
  ReaderBrowserHost* host_ = nullptr;
};

}  // namespace lumvel
