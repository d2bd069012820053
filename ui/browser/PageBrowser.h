#pragma once

// PageBrowser: the browser control that shows the product's service pages
// (the main window's control 155, the web toast, the service page popup).
// Its page object PageExternal (dispatch ids 300 to 333) forwards what the
// pages ask to a PageCallback, implemented by the window that owns the
// control: sign-in, the account picture, size requests, service fetches,
// texts the page reads. Unlike ReaderBrowser it fills no page itself.
//
// Sign-in (312), picture saving (318) and the fetch requests (332, 333)
// answer only pages of the configured service origin. User-interface thread
// only.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/kit/BrowserControl.h"

namespace lumvel {

// Type number of PageBrowser (UiControl::Cast).
inline constexpr int32_t kTypePageBrowser = 24;

enum PageDispatchId : int32_t {
  DISPID_PAGE_SERVICE_COMMAND = 300,
  DISPID_PAGE_CLOSE = 301,
  DISPID_PAGE_PAIR_REQUEST_4 = 302,
  DISPID_PAGE_TEXT = 303,
  DISPID_PAGE_PAIR_NOTICE_1 = 304,
  DISPID_PAGE_PAIR_REQUEST_3 = 305,
  DISPID_PAGE_PAIR_NOTICE_2 = 306,
  DISPID_PAGE_PAIR_REQUEST_2 = 307,
  DISPID_PAGE_REQUEST_2 = 308,
  DISPID_PAGE_REQUEST_1 = 309,
  DISPID_PAGE_PAIR_REQUEST_1 = 310,
  DISPID_PAGE_CONTROL_REQUEST = 311,
  DISPID_PAGE_SIGN_IN = 312,
  DISPID_PAGE_SIZE_REQUEST_1 = 313,
  DISPID_PAGE_SIZE_REQUEST_3 = 314,
  DISPID_PAGE_SIZE_REQUEST_4 = 315,
  DISPID_PAGE_SIZE_REQUEST_2 = 316,
  DISPID_PAGE_LOGIN_DONE = 317,
  DISPID_PAGE_SAVE_PICTURE = 318,
  DISPID_PAGE_PAIR_REQUEST_6 = 319,
  DISPID_PAGE_PAIR_REQUEST_5 = 320,
  DISPID_PAGE_LOADING_STATUS = 321,
  DISPID_PAGE_BOOK_TEXT_1 = 322,
  DISPID_PAGE_BOOK_TEXT_2 = 323,
  DISPID_PAGE_BOOK_TEXT_6 = 324,
  DISPID_PAGE_BOOK_INTRO = 325,
  DISPID_PAGE_BOOK_TEXT_3 = 326,
  DISPID_PAGE_BOOK_FLAG = 327,
  DISPID_PAGE_BOOK_REAL = 328,
  DISPID_PAGE_BOOK_INTEGER = 329,
  DISPID_PAGE_BOOK_TEXT_4 = 330,
  DISPID_PAGE_SHOW_BOOK_VALUES = 331,
  DISPID_PAGE_GOTO_URL = 332,
  DISPID_PAGE_PAIR_REQUEST_7 = 333,
};

// The page function that ShowBookValues calls with the nine book texts.
inline constexpr wchar_t kShowBookValuesFunction[] = L"showBookInfo";
// The texts of the book flag (property 327).
inline constexpr wchar_t kBookFlagTrue[] = L"true";
inline constexpr wchar_t kBookFlagFalse[] = L"false";

// The window that owns a PageBrowser (numbered as the control calls them; 5
// and 18 are not called by the control). Pair requests get the page's two
// texts in order. Each does nothing unless overridden; text queries leave
// their output empty.
class PageCallback {
 public:
  virtual ~PageCallback() = default;
  virtual void OnPagePairRequest1(const std::wstring&, const std::wstring&) {}  // 0: id 310
  virtual void OnPageRequest1() {}                                              // 1: id 309
  virtual void OnPageRequest2() {}                                              // 2: id 308
  virtual void OnPagePairRequest2(const std::wstring&, const std::wstring&) {}  // 3: id 307
  virtual void OnPagePairRequest3(const std::wstring&, const std::wstring&) {}  // 4: id 305
  virtual void OnPagePairRequest4(const std::wstring&, const std::wstring&) {}  // 6: id 302
  virtual void GetPageText(std::wstring&) {}                                    // 7: property 303
  virtual void GetLoadingStatus(std::wstring&) {}                               // 8: property 321
  virtual void OnControlRequest(int32_t) {}  // 9: id 311, with the control's id
  virtual void OnLoginCompleted() {}         // 10: after sign-in (312); id 317
  virtual void OnSizeRequest1() {}           // 11: id 313
  virtual void OnSizeRequest2() {}           // 12: id 316
  virtual void OnSizeRequest3() {}           // 13: id 314
  virtual void OnSizeRequest4() {}           // 14: id 315
  virtual void OnPictureSaved() {}           // 15: after id 318 wrote the picture
  virtual void OnPagePairRequest5(const std::wstring&, const std::wstring&) {}  // 16: id 320
  // 17: id 319 (the page's texts) and id 300 (book texts 1 and 2).
  virtual void OnPagePairRequest6(const std::wstring&, const std::wstring&) {}
  virtual void OnPageRequest3() {}                       // 19: id 301
  virtual void FetchServicePage(const std::wstring&) {}  // 20: gotoUrl (332), the path
  // 21: id 333, the page's fetch with a callback of its own (path, callback
  // name); the callback name has passed IsScriptIdentifier.
  virtual void OnPagePairRequest7(const std::wstring&, const std::wstring&) {}
};

// The book values that the page reads (properties 322 to 330) and
// ShowBookValues hands over.
struct PageBookValues {
  std::wstring text1;
  std::wstring text2;
  std::wstring text3;
  std::wstring text4;
  std::wstring introduction;  // text 5
  std::wstring text6;
  int32_t number = 0;
  float real = 0.0f;
  bool flag = false;
};

class PageBrowser;

// The page object of a PageBrowser (embedded in it).
class PageExternal : public UiExternalObject {
 public:
  explicit PageExternal(PageBrowser& browser) : browser_(browser) {}
  const std::vector<ExternalName>& GetNames() const override;
  bool Invoke(int32_t id, const PageArguments& args) override;
  std::wstring GetProperty(int32_t id) override;
  bool IsLiveProperty(int32_t id) const override {
    return id == DISPID_PAGE_TEXT || id == DISPID_PAGE_LOADING_STATUS;
  }

 private:
  PageBrowser& browser_;
};

class PageBrowser : public UiBrowserControl {
 public:
  PageBrowser();
  ~PageBrowser() override;

  int32_t GetTypeId() const override { return kTypePageBrowser; }
  // This control for 24, 15, 19 and 1.
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"PageBrowser"; }

  // The callback (not owned; null for none), set after the layout is built.
  void SetHost(PageCallback* callback) { callback_ = callback; }
  PageCallback* GetHost() const { return callback_; }

  // The book values and pair texts the page reads; empty until set.
  void SetBookValues(const PageBookValues& values);
  const PageBookValues& GetBookValues() const { return book_; }
  void SetPairTexts(const std::wstring& a, const std::wstring& b);

  // The nine book texts in the order ShowBookValues passes them: text 1,
  // text 2, text 6, the cleaned introduction, text 3, the flag text, the
  // real number (two decimals), the integer, text 4.
  std::vector<std::wstring> BookValueTexts() const;
  // Calls kShowBookValuesFunction with BookValueTexts.
  void ShowBookValues();

 private:
  friend class PageExternal;
  PageExternal external_{*this};
  PageBookValues book_;
  std::wstring pairA_;
  std::wstring pairB_;
  PageCallback* callback_ = nullptr;
};

}  // namespace lumvel
