/*
 * Answers the calls and property reads a page makes through its page object and turns them into
 * calls on the PageCallback of the owning window. PageNames pairs script names with ids; Invoke
 * and GetProperty then work from the id alone. The book values and pair texts are kept in the
 * PageBrowser, so property reads, requests and BookValueTexts draw on the same copies.
 * SetBookValues and SetPairTexts replace them, but only the first refreshes the page's properties.
 * The callback may be null: a text query then gives an empty text, and a request that needs it is
 * accepted without effect.
 */
#include "ui/browser/PageBrowser.h"

#include <algorithm>

#include "foundation/HtmlCleanup.h"
#include "foundation/StringUtil.h"
#include "ui/browser/PageCallNames.h"
#include "ui/browser/PageSignIn.h"

namespace lumvel {

namespace {

constexpr ExternalAccess kService = ExternalAccess::ServiceOnly;

// The list is built on the first call and shared by reference afterwards. Invoke also checks ids
// against it, so a new id must be entered here as well as in its switch, or the call is turned
// down as unknown.
const std::vector<ExternalName>& PageNames() {
  constexpr ExternalKind P = ExternalKind::Property;
  constexpr ExternalKind M = ExternalKind::Method;
  static const std::vector<ExternalName> names = {
      {kLoadingStatusName, DISPID_PAGE_LOADING_STATUS, P},
      {L"PairRequest4", DISPID_PAGE_PAIR_REQUEST_4},
      {L"PageText", DISPID_PAGE_TEXT, P},
      {L"PairNotice1", DISPID_PAGE_PAIR_NOTICE_1},
      {L"PairRequest3", DISPID_PAGE_PAIR_REQUEST_3},
      {L"PairNotice2", DISPID_PAGE_PAIR_NOTICE_2},
      {L"PairRequest2", DISPID_PAGE_PAIR_REQUEST_2},
      {L"PageRequest2", DISPID_PAGE_REQUEST_2},
      {L"PageRequest1", DISPID_PAGE_REQUEST_1},
      {L"PairRequest1", DISPID_PAGE_PAIR_REQUEST_1},
      {kControlRequestName, DISPID_PAGE_CONTROL_REQUEST},
      {kSignInName, DISPID_PAGE_SIGN_IN, M, kService},
      {kSizeRequest1Name, DISPID_PAGE_SIZE_REQUEST_1},
      {kSizeRequest3Name, DISPID_PAGE_SIZE_REQUEST_3},
      {kSizeRequest4Name, DISPID_PAGE_SIZE_REQUEST_4},
      {kSizeRequest2Name, DISPID_PAGE_SIZE_REQUEST_2},
      {kLoginDoneName, DISPID_PAGE_LOGIN_DONE},
      {kSavePictureName, DISPID_PAGE_SAVE_PICTURE, M, kService},
      {L"PairRequest6", DISPID_PAGE_PAIR_REQUEST_6},
      {L"PairRequest5", DISPID_PAGE_PAIR_REQUEST_5},
      {L"PairRequest5", DISPID_PAGE_PAIR_REQUEST_5},
      {L"BookText1", DISPID_PAGE_BOOK_TEXT_1, P},
      {L"BookText2", DISPID_PAGE_BOOK_TEXT_2, P},
      {L"BookText6", DISPID_PAGE_BOOK_TEXT_6, P},
      {L"BookIntro", DISPID_PAGE_BOOK_INTRO, P},
      {L"BookText3", DISPID_PAGE_BOOK_TEXT_3, P},
      {L"BookFlag", DISPID_PAGE_BOOK_FLAG, P},
      {L"BookReal", DISPID_PAGE_BOOK_REAL, P},
      {L"BookNumber", DISPID_PAGE_BOOK_INTEGER, P},
      {L"BookText4", DISPID_PAGE_BOOK_TEXT_4, P},
      {L"ShowBookValues", DISPID_PAGE_SHOW_BOOK_VALUES},
      {kServiceCommandName, DISPID_PAGE_SERVICE_COMMAND},
      {kClosePageName, DISPID_PAGE_CLOSE},
      {L"FetchPage", DISPID_PAGE_PAIR_REQUEST_7, M, kService},
      {kGotoUrlName, DISPID_PAGE_GOTO_URL, M, kService},
  };
  return names;
}

// Two decimals are written even for whole numbers: 7.5 becomes "7.50" and 3 becomes "3.00".
std::wstring RealText(float value) {
  std::wstring text;
  FormatString(text, L"%.2f", static_cast<double>(value));
  return text;
}

}  // namespace

// ---- PageExternal ----

const std::vector<ExternalName>& PageExternal::GetNames() const { return PageNames(); }

// The two texts that come from the callback stay empty when there is none or when it does not
// override the query. The rest is read from the kept book values, and an id that is no property
// gives an empty text.
std::wstring PageExternal::GetProperty(int32_t id) {
  const PageBookValues& book = browser_.book_;
  std::wstring text;
  switch (id) {
    case DISPID_PAGE_TEXT:
      if (browser_.callback_) browser_.callback_->GetPageText(text);
      return text;
    case DISPID_PAGE_LOADING_STATUS:
      if (browser_.callback_) browser_.callback_->GetLoadingStatus(text);
      return text;
    case DISPID_PAGE_BOOK_TEXT_1:
      return book.text1;
    case DISPID_PAGE_BOOK_TEXT_2:
      return book.text2;
    case DISPID_PAGE_BOOK_TEXT_6:
      return book.text6;
    // The introduction is kept as it was set and cleaned on each read; BookValueTexts does the
    // same, so both ways give the page the same text.
    case DISPID_PAGE_BOOK_INTRO:
      return CleanExtractedBlock(book.introduction);
    case DISPID_PAGE_BOOK_TEXT_3:
      return book.text3;
    case DISPID_PAGE_BOOK_FLAG:
      return book.flag ? kBookFlagTrue : kBookFlagFalse;
    case DISPID_PAGE_BOOK_REAL:
      return RealText(book.real);
    case DISPID_PAGE_BOOK_INTEGER:
      return IntToString(book.number);
    case DISPID_PAGE_BOOK_TEXT_4:
      return book.text4;
    default:
      return std::wstring();
  }
}

// The result tells whether the id is known, not whether the request succeeded: a refused sign-in
// still returns true. Ids that can act without a callback are handled first, then the null check
// ends the call, so the second switch may use the callback freely.
bool PageExternal::Invoke(int32_t id, const PageArguments& args) {
  const bool known = std::any_of(PageNames().begin(), PageNames().end(),
                                 [id](const ExternalName& name) { return name.id == id; });
  if (!known) return false;
  PageCallback* callback = browser_.callback_;
  const std::wstring a = args.Text(0);
  const std::wstring b = args.Text(1);
  switch (id) {
    case DISPID_PAGE_SIGN_IN: {
      bool pictureSaved = false;
      const bool signedIn = CompletePageSignIn(browser_, args, &pictureSaved);
      // The callback is read from the browser again for each of the two calls, so a change made by
      // SetHost during OnPictureSaved is respected. A picture can be saved although nobody was
      // signed in, hence the separate tests.
      if (pictureSaved && browser_.callback_) browser_.callback_->OnPictureSaved();
      if (signedIn && browser_.callback_) browser_.callback_->OnLoginCompleted();
      return true;
    }
    case DISPID_PAGE_SAVE_PICTURE:
      // The save stands first in the condition, so the picture is written even when there is no
      // callback to tell.
      if (SavePagePicture(browser_, a) && callback) callback->OnPictureSaved();
      return true;
    case DISPID_PAGE_SHOW_BOOK_VALUES:
      browser_.ShowBookValues();
      return true;
    default:
      break;
  }
  if (!callback) return true;
  switch (id) {
    case DISPID_PAGE_SERVICE_COMMAND:
      // The texts come from the kept book values; arguments sent by the page are not used here.
      callback->OnPagePairRequest6(browser_.book_.text1, browser_.book_.text2);
      break;
    case DISPID_PAGE_CLOSE:
      callback->OnPageRequest3();
      break;
    case DISPID_PAGE_PAIR_REQUEST_4:
      callback->OnPagePairRequest4(a, b);
      break;
    case DISPID_PAGE_PAIR_REQUEST_3:
      callback->OnPagePairRequest3(a, b);
      break;
    case DISPID_PAGE_PAIR_REQUEST_2:
      callback->OnPagePairRequest2(a, b);
      break;
    case DISPID_PAGE_REQUEST_2:
      callback->OnPageRequest2();
      break;
    case DISPID_PAGE_REQUEST_1:
      callback->OnPageRequest1();
      break;
    case DISPID_PAGE_PAIR_REQUEST_1:
      callback->OnPagePairRequest1(a, b);
      break;
    case DISPID_PAGE_CONTROL_REQUEST:
      callback->OnControlRequest(browser_.GetId());
      break;
    case DISPID_PAGE_SIZE_REQUEST_1:
      callback->OnSizeRequest1();
      break;
    case DISPID_PAGE_SIZE_REQUEST_2:
      callback->OnSizeRequest2();
      break;
    case DISPID_PAGE_SIZE_REQUEST_3:
      callback->OnSizeRequest3();
      break;
    case DISPID_PAGE_SIZE_REQUEST_4:
      callback->OnSizeRequest4();
      break;
    case DISPID_PAGE_LOGIN_DONE:
      callback->OnLoginCompleted();
      break;
    case DISPID_PAGE_PAIR_REQUEST_6:
      callback->OnPagePairRequest6(a, b);
      break;
    case DISPID_PAGE_PAIR_REQUEST_5:
      // These are the texts last given to SetPairTexts, whatever the page passed; both are empty
      // until then.
      callback->OnPagePairRequest5(browser_.pairA_, browser_.pairB_);
      break;
    case DISPID_PAGE_GOTO_URL:
      callback->FetchServicePage(a);
      break;
    case DISPID_PAGE_PAIR_REQUEST_7:
      // The page names the function that gets the reply: an identifier or nothing.
      if (IsScriptIdentifier(b)) callback->OnPagePairRequest7(a, b);
      break;
    default:  // 304 and 306 accept two texts and do nothing; properties answer nothing here.
      break;
  }
  return true;
}

// ---- PageBrowser ----

PageBrowser::PageBrowser() : UiBrowserControl(kLocalPages | kServicePages) {
  // The base class is built first, then external_, so the page object exists by the time it is
  // handed over here.
  SetExternal(&external_);
}

// The destructor body runs before external_ is destroyed, and the base class outlives both;
// without this the base would be left holding a pointer to a dead object.
PageBrowser::~PageBrowser() { SetExternal(nullptr); }

UiControl* PageBrowser::Cast(int32_t typeId) {
  if (typeId == kTypePageBrowser) return this;
  return UiBrowserControl::Cast(typeId);
}

void PageBrowser::SetBookValues(const PageBookValues& values) {
  // The new values must be in place before the refresh, since GetProperty reads them from book_.
  book_ = values;
  RefreshProperties();
}

// No refresh is needed: no property shows these texts, they only go to the callback with id 320.
void PageBrowser::SetPairTexts(const std::wstring& a, const std::wstring& b) {
  pairA_ = a;
  pairB_ = b;
}

std::vector<std::wstring> PageBrowser::BookValueTexts() const {
  // The order is the argument order of the page function, so text 6 comes third and text 4 last.
  // Changing it shifts the values the page receives.
  return {book_.text1,          book_.text2,
          book_.text6,          CleanExtractedBlock(book_.introduction),
          book_.text3,          book_.flag ? kBookFlagTrue : kBookFlagFalse,
          RealText(book_.real), IntToString(book_.number),
          book_.text4};
}

void PageBrowser::ShowBookValues() { CallPageScript(kShowBookValuesFunction, BookValueTexts()); }

}  // namespace lumvel
