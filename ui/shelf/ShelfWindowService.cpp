// The window's own requests to the service: keyword links, search
// suggestions while typing, the notice of the periodic request and the
// library pages' fetches, and the search box's hint and focus handling.

#include "ui/shelf/ShelfWindow.h"

#include "foundation/Encoding.h"
#include "foundation/Json.h"
#include "foundation/ServiceAddress.h"
#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"
#include "http/DownloadManager.h"
#include "http/HttpTask.h"
#include "ui/browser/ServicePageFetch.h"
#include "ui/kit/UiApplication.h"
#include "ui/kit/UiControls.h"
#include "ui/kit/UiListView.h"
#include "ui/popups/SuggestionPopup.h"
#include "ui/shelf/ShelfTexts.h"

namespace lumvel {

namespace {

constexpr wchar_t kKeywordLinksPath[] = L"search/hotwords";
constexpr wchar_t kSuggestionPath[] = L"search/suggest?kw=";
// U+3000 is the full-width space that Chinese input methods type. The set trims both the typed
// search text and the notice address.
constexpr wchar_t kSearchTrimSet[] = L" \t\r\n\u3000";
// Members of the service's replies.
constexpr char kKeywordArray[] = "keywords";
constexpr char kKeywordText[] = "word";
constexpr char kKeywordLink[] = "link";
constexpr char kSuggestionArray[] = "suggestions";
constexpr char kSuggestionId[] = "id";
constexpr char kSuggestionText[] = "text";
constexpr char kSuggestionExtra[] = "extra";
// A notice is the address of the page the toast shows.
constexpr wchar_t kNoticeMarker[] = L"http";

constexpr uint32_t kKeywordColor = 0xFF1C4C76;
constexpr int32_t kKeywordHeight = 26;

// Gives a member as text whether the service sends it as a string or a number: 42 and "42" both
// become "42". A missing member, null, array or object gives an empty string. The element must be
// a JSON object, because the lookup is by name; the callers check that first.
std::wstring MemberText(const Json::Value& element, const char* name) {
  const Json::Value& value = element[name];
  if (value.isString()) return Utf8ToWide(value.asString());
  if (value.isNumeric()) return Utf8ToWide(value.asString());
  return {};
}

// The reply body as UTF-8 text, parsed; false when it is no JSON object.
bool ParseReply(HttpTask& task, Json::Value& root) {
  // The object test matters because the callers look members up by name, which JsonCpp does not
  // allow on an array or a plain value.
  return ParseJson(task.GetBodyString(), root) && root.isObject();
}

// The hint sits in the box as ordinary text, so it is recognised by comparison. Both hints are
// tested whatever search kind is selected, since the kind may have changed after the hint was put
// there.
bool IsHintText(const std::wstring& text) {
  UiApplication& app = UiApplication::Instance();
  return text == app.GetString(kStringSearchHintTitle) ||
         text == app.GetString(kStringSearchHintAuthor);
}

}  // namespace

// Keeps at most one request per slot: the task already in the slot is removed before a new one is
// made. With an empty address the call therefore just cancels, which OnSearchTextChanged uses when
// the box is emptied.
void ShelfWindow::ReplaceServiceTask(HttpTask*& slot, int32_t type, const std::wstring& url,
                                     bool stayOnBase) {
  DownloadManager& manager = DownloadManager::Instance();
  if (slot != nullptr) manager.RemoveTask(slot);
  slot = nullptr;
  if (url.empty()) return;  // the service is off
  auto* task = new HttpTask(this);
  task->RequestType = type;
  task->AutoRemove = 0;
  task->ClientTag = ServiceClientTag;
  if (stayOnBase) KeepOnServiceBase(*task);
  slot = task;
  manager.AddTask(task, url);
  // A task the manager does not hold must not stay in the slot, or the next call would ask the
  // manager to remove it.
  if (!manager.ContainsTask(task)) slot = nullptr;
}

void ShelfWindow::RequestKeywordLinks() {
  ReplaceServiceTask(keywordTask_, kRequestKeywordLinks,
                     ServiceUrl(ServiceBase::Site, kKeywordLinksPath));
}

void ShelfWindow::SetSearchBoxText(const std::wstring& text) {
  UiControl* box = Find(ShelfControl::SearchBox);
  if (box == nullptr) return;
  // The flag covers a change notification that arrives while SetText runs: OnSearchTextChanged
  // then still remembers the text but sends no request for it.
  suggestionsEnabled_ = false;
  box->SetText(text);
  suggestionsEnabled_ = true;
}

void ShelfWindow::OnSearchTextChanged(NotifyEvent&) {
  UiControl* box = Find(ShelfControl::SearchBox);
  if (box == nullptr) return;
  textTyped_ = true;
  const std::wstring typed = box->GetText();
  std::wstring text = typed;
  TrimLeft(text, kSearchTrimSet);
  TrimRight(text, kSearchTrimSet);
  // The comparison uses trimmed text, so going from "abc" to "abc " asks for nothing new. The text
  // is remembered before the suggestionsEnabled_ test, so text placed by SetSearchBoxText also
  // counts as the last one.
  if (text == lastSearchText_) return;
  lastSearchText_ = text;
  if (!suggestionsEnabled_) return;
  if (text.empty()) {
    // The pending request is cancelled before the list is cleared; in the other order a reply
    // arriving between the two steps could fill the list again. The message then refreshes the
    // popup with the empty list.
    ReplaceServiceTask(suggestionTask_, kRequestSuggestions, L"");
    {
      std::lock_guard<std::recursive_mutex> guard(taskLock_);
      suggestionList_.clear();
    }
    PostMessage(WM_SUGGESTIONS_READY);
    return;
  }
  if (IsHintText(typed)) return;
  ReplaceServiceTask(suggestionTask_, kRequestSuggestions,
                     ServiceUrl(ServiceBase::Site, kSuggestionPath + UrlEncode(typed, true)));
}

void ShelfWindow::OnSearchBoxFocus(NotifyEvent&) {
  UiControl* box = Find(ShelfControl::SearchBox);
  if (box == nullptr) return;
  // The hint makes way for typing and no popup is shown; with real text in the box the current
  // suggestions come up again.
  if (IsHintText(box->GetText())) {
    SetSearchBoxText(L"");
    hintShown_ = false;
    return;
  }
  ShowSuggestionPopup(true);
}

void ShelfWindow::OnSearchBoxBlur(NotifyEvent& event) {
  UiControl* box = Find(ShelfControl::SearchBox);
  if (box == nullptr) return;
  if (box->GetText().empty()) {
    auto* kind = Find<ListOwner>(ShelfControl::SearchKind);
    // Index 1 is the author search. Another selection, or a missing control, gives the title hint.
    const bool author = kind != nullptr && kind->GetCurSel() == 1;
    SetSearchBoxText(
        UiApplication::Instance().GetString(author ? kStringSearchHintAuthor : kStringSearchHintTitle));
    hintShown_ = true;
  }
  // Focus that moves into the popup (a click on a suggestion) keeps it.
  if (suggestions_ && suggestions_->IsWindow() &&
      static_cast<UiWindowHandle>(event.wParam) != suggestions_->GetHandle()) {
    suggestions_->ShowWindow(false, false);
  }
}

void ShelfWindow::OnSuggestionsReady() { ShowSuggestionPopup(textTyped_); }

void ShelfWindow::ShowSuggestionPopup(bool show) {
  UiControl* box = Find(ShelfControl::SearchBox);
  if (box == nullptr || !suggestions_ || !suggestions_->IsWindow()) return;
  const UiRect pos = box->GetPos();
  // The popup is anchored at the box's lower left corner, converted to screen coordinates because
  // it is a window of its own.
  const UiPoint corner = box->ClientToScreen({pos.left, pos.bottom});
  suggestions_->ShowSuggestions(GetSuggestions(), corner.x, corner.y, show, box->GetText());
}

void ShelfWindow::OnKeywordLinksReady() {
  std::vector<std::pair<std::wstring, std::wstring>> links;
  {
    std::lock_guard<std::recursive_mutex> guard(taskLock_);
    // The swap takes the links out under the lock, so the buttons are built without holding it
    // while a new reply wants to store its list.
    links.swap(keywordLinks_);
  }
  auto* panel = Find<UiContainer>(ShelfControl::KeywordLinks);
  if (panel == nullptr) return;
  panel->RemoveAll();
  for (const auto& [word, link] : links) {
    auto* button = new UiButton();
    button->SetTag(kKeywordButtonTag);
    button->SetText(word);  // plain text, never markup
    button->SetUserData(link);
    button->SetTextColor(kKeywordColor);
    button->SetFixedHeight(kKeywordHeight);
    button->SetTextPadding({22, 8, 10, 0});
    button->SetAttribute(L"flat", L"true");
    panel->Add(button);
  }
  panel->SetVisible(!links.empty());
  panel->Invalidate();
}

// Returns a copy made under the lock, because OnResponse may replace the list while the popup is
// being filled.
std::vector<StringTriple> ShelfWindow::GetSuggestions() const {
  std::lock_guard<std::recursive_mutex> guard(taskLock_);
  return suggestionList_;
}

std::wstring ShelfWindow::GetPageReply(bool first) const {
  std::lock_guard<std::recursive_mutex> guard(resultLock_);
  return first ? pageReplyA_ : pageReplyB_;
}

// The address counts only while toastPending_ is set; otherwise the caller gets an empty string,
// even if an earlier address is still stored.
std::wstring ShelfWindow::GetNoticeAddress() const {
  std::lock_guard<std::recursive_mutex> guard(resultLock_);
  return toastPending_ ? toastAddress_ : std::wstring();
}

// Turns a finished request into stored data: the reply is parsed into locals, stored under the
// lock its reader also takes, and announced with a posted message. Controls are not touched here;
// handlers such as OnKeywordLinksReady do that when the message arrives. The message must follow
// the store, or a handler could read the old data.
std::wstring ShelfWindow::OnResponse(HttpTask* task, bool failed, Event*) {
  Json::Value root;
  switch (task->RequestType) {
    case kRequestKeywordLinks: {
      // A failed or unusable reply leaves the present links in place and posts nothing, unlike the
      // suggestions below.
      if (failed || !ParseReply(*task, root)) break;
      const Json::Value& array = root[kKeywordArray];
      if (!array.isArray() || array.empty()) break;
      // A reply cannot fill the panel without end.
      constexpr Json::ArrayIndex kMostKeywordLinks = 30;
      std::vector<std::pair<std::wstring, std::wstring>> links;
      for (const Json::Value& element : array) {
        // The limit counts accepted links, not array elements: with 40 elements of which the first
        // 5 have no word, the loop takes elements 6 to 35. A word without a link is still
        // accepted.
        if (links.size() >= kMostKeywordLinks) break;
        if (!element.isObject()) continue;
        const std::wstring word = MemberText(element, kKeywordText);
        if (!word.empty()) links.emplace_back(word, MemberText(element, kKeywordLink));
      }
      {
        std::lock_guard<std::recursive_mutex> guard(taskLock_);
        keywordLinks_ = std::move(links);
      }
      PostMessage(WM_KEYWORD_LINKS_READY);
      break;
    }
    case kRequestSuggestions: {
      std::vector<StringTriple> list;
      // On failure the list stays empty and is stored and announced all the same, so suggestions
      // for earlier text do not linger.
      if (!failed && ParseReply(*task, root) && root[kSuggestionArray].isArray()) {
        for (const Json::Value& element : root[kSuggestionArray]) {
          if (!element.isObject()) continue;
          StringTriple triple;
          triple.First = MemberText(element, kSuggestionId);
          triple.Second = MemberText(element, kSuggestionText);
          triple.Third = MemberText(element, kSuggestionExtra);
          // The text is required; the id and the extra may be empty.
          if (!triple.Second.empty()) list.push_back(std::move(triple));
        }
      }
      {
        std::lock_guard<std::recursive_mutex> guard(taskLock_);
        suggestionList_ = std::move(list);
      }
      PostMessage(WM_SUGGESTIONS_READY);
      break;
    }
    case kRequestPeriodic: {
      if (failed) break;
      std::wstring notice = Utf8ToWide(task->GetBodyString());
      TrimLeft(notice, kSearchTrimSet);
      TrimRight(notice, kSearchTrimSet);
      if (CompareNoCase(Left(notice, 4), kNoticeMarker) != 0) break;
      // The toast shows pages of the service only.
      if (!IsOnServiceOrigin(ServiceBase::Site, notice)) break;
      {
        std::lock_guard<std::recursive_mutex> guard(resultLock_);
        toastAddress_ = notice;
      }
      // Set after the address is stored, so a reader that sees the flag finds the new address.
      toastPending_ = 1;
      PostMessage(WM_SHOW_WEB_TOAST);
      break;
    }
    case kRequestPageA:
    case kRequestPageB: {
      const bool first = task->RequestType == kRequestPageA;
      // A failed fetch, or one that left the site base, hands over nothing.
      const std::wstring reply =
          !failed && IsServicePageReply(*task) ? ServicePageReplyText(*task) : std::wstring();
      {
        std::lock_guard<std::recursive_mutex> guard(resultLock_);
        (first ? pageReplyA_ : pageReplyB_) = reply;
      }
      // Posted after a failure too, so the receiver learns that the fetch has ended and finds an
      // empty reply through GetPageReply.
      PostMessage(WM_TASK_EVENT, first ? kTaskEventPageA : kTaskEventPageB);
      break;
    }
    default:
      break;
  }
  return {};
}

}  // namespace lumvel
