#pragma once

// UiBrowserControl: the toolkit's browser control, one WebKitWebView with a
// user content manager of its own, and the bridge through which page
// scripts call the program (window.external) and the program calls page
// functions (CallPageScript).
//
// The bridge:
// - window.external is defined by a user script at document start, in the
//   top frame only, and only for documents on the control's own origins
//   (WebKit's allow-list of the script):
//   the local page folder (file: below TemplateFolder) and, for controls
//   that show service pages, the configured service origin (ServiceBase::Site,
//   https or a loopback base). It is a Proxy that resolves names ignoring
//   case. A method posts {id, args, nonce} to the program; a property answers
//   from a snapshot of the page object's values that the program writes into
//   the script before the document starts and updates live
//   (RefreshProperties), so a page that reads a property without a call sees
//   the current value.
// - Every call is checked here before it reaches the page object: the nonce
//   (random, new for every document of the main frame, known only to the
//   top frame's script), the id, and the main frame's current address
//   against the origins that id may be called from (ExternalAccess).
//   Arguments are normalised (PageArguments). Calls are dispatched from an
//   idle, one at a time and in order, because a host operation may close the
//   window that holds the control.
// - Main-frame documents off the control's origins are refused before they
//   commit; a link to such an address, and every request for a new window,
//   goes to the desktop's browser (OpenUrl, http and https only). TLS
//   errors fail the load.
// - A local page gets, besides its own Content-Security-Policy, a second one
//   from the same script that lets scripts come only from files and the
//   configured service origin (a page file cannot name that origin, and
//   WebKit's view-wide default policy would replace the page's own).
//
// User-interface thread only.

#include <gtk/gtk.h>
#include <json/json.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/kit/UiControl.h"

namespace lumvel {

// The arguments of one page call, in script order, normalised from what the
// page passed: a missing or null argument reads as "" or 0, a number where
// text is expected as its decimal text.
class PageArguments {
 public:
  PageArguments() = default;
  // `args` is the JSON array the page's call was sent as; anything else
  // counts as no arguments.
  explicit PageArguments(Json::Value args);

  size_t Count() const { return args_.size(); }
  // A string as it is; a number as its shortest decimal text ("3", "1.5");
  // true and false as "true" and "false"; "" otherwise.
  std::wstring Text(size_t index) const;
  // A number truncated toward zero and held within 32 bits; true as 1; a
  // text that is wholly a decimal integer as its value; 0 otherwise.
  int32_t Int(size_t index) const;
  // A number as float; 0 for anything that is not a number (texts too).
  float Number(size_t index) const;

 private:
  const Json::Value* At(size_t index) const;
  Json::Value args_{Json::arrayValue};
};

enum class ExternalKind : uint8_t { Method, Property };

// Where a name may be called from: any page of the control's origins, or
// only pages of the configured service origin (sign-in, picture saving and
// fetches that carry the program's cookies).
enum class ExternalAccess : uint8_t { AnyPage, ServiceOnly };

// One name of a page object.
struct ExternalName {
  const wchar_t* name;
  int32_t id;
  ExternalKind kind = ExternalKind::Method;
  ExternalAccess access = ExternalAccess::AnyPage;
};

// The id of the first entry whose name equals `name` ignoring case over the
// whole length of both; -1 when none does.
int32_t FindExternalId(const std::vector<ExternalName>& names, const std::wstring& name);

// A page object: the names window.external answers and what they do.
class UiExternalObject {
 public:
  virtual ~UiExternalObject() = default;
  // Every name, in the order names are compared (the first match wins).
  virtual const std::vector<ExternalName>& GetNames() const = 0;
  // A page's call of method `id`, on the user-interface thread; false when
  // the object does not handle the id (UiBrowserControl::Invoke gets it).
  virtual bool Invoke(int32_t id, const PageArguments& args) = 0;
  // The value of property `id` now.
  virtual std::wstring GetProperty(int32_t id) = 0;
  // Properties whose owner cannot say when they change (a host's status
  // text): re-read every 100 ms while the control lives.
  virtual bool IsLiveProperty(int32_t) const { return false; }
};

// The origins a control shows pages from (bits).
inline constexpr uint32_t kLocalPages = 1;
inline constexpr uint32_t kServicePages = 2;

// A JavaScript string literal of `text`: JSON string syntax in UTF-8, with
// "</" written as "<\/", U+2028 and U+2029 and every control character
// escaped, and a lone surrogate or a value beyond U+10FFFF as its escape or
// U+FFFD, so that the literal is safe inside any script.
std::string JsonStringLiteral(const std::wstring& text);

// True for a JavaScript identifier of ASCII letters, digits, "_" and "$"
// that does not start with a digit (at most 64 characters).
bool IsScriptIdentifier(const std::wstring& name);

class UiBrowserControl : public UiControl {
 public:
  // A control for local pages only.
  UiBrowserControl();
  ~UiBrowserControl() override;

  int32_t GetTypeId() const override { return kTypeBrowser; }
  // This control for 1, 15 and 19.
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"Browser"; }
  // A control released from its window (the window was destroyed) reaches
  // its page object no more: queued calls are dropped, live properties stop.
  void SetManager(PaintManager* manager, UiContainer* parent, bool init = true) override;
  // The view is named by the document's title, else by its window's title.
  std::wstring GetAccessibleName() const override;

  // The page object whose names window.external answers (not owned); null
  // for none. Set before the control navigates.
  void SetExternal(UiExternalObject* external);
  UiExternalObject* GetExternal() const { return external_; }

  // Loads a page file (an absolute path) or an address. False, nothing
  // loaded, when the target is not a page of the control's origins (or
  // about:blank).
  bool Navigate(const std::wstring& target);
  // Calls page function `function` with `texts` in script order, each as a
  // JSON string literal; the result is ignored. Nothing happens when the
  // name is not an identifier or the document shown is not on the control's
  // origins; a page without that function ignores the call.
  void CallPageScript(const std::wstring& function, const std::vector<std::wstring>& texts = {});
  // The main frame's address; "" before the first navigation.
  std::wstring GetLocationUrl() const;
  // The web view itself.
  WebKitWebView* GetControlInterface() const { return view_; }
  // Methods that the page object does not handle; nothing here.
  virtual bool Invoke(int32_t id, const PageArguments& args);

  // Re-reads every property of the page object and writes the values that
  // changed into the page shown and into the snapshot of the next document.
  void RefreshProperties();
  // The same for property `id` alone.
  void RefreshProperty(int32_t id);

  // True after the main frame finished loading a document, until the next
  // navigation; a load that failed completes no document.
  bool IsDocumentComplete() const { return documentComplete_; }
  // True when `url` is a page of the control's origins.
  bool IsAllowedPage(const std::wstring& url) const;
  uint32_t GetPageOrigins() const { return origins_; }
  // A file: address of a page below TemplateFolder().
  static bool IsLocalPage(const std::wstring& url);
  // An address whose origin (scheme, host, port) is that of the configured
  // service base; false while the service is off.
  static bool IsServicePage(const std::wstring& url);

  // Calls that were refused (wrong nonce, unknown id, origin not allowed,
  // malformed message), for tests and diagnostics.
  uint32_t GetRefusedCallCount() const { return refusedCalls_; }

  // Where off-origin links and new windows go instead of OpenUrl; an empty
  // handler restores OpenUrl. For tests.
  using OpenUrlHandler = std::function<void(const std::wstring& url)>;
  static void SetOpenUrlHandlerForTesting(OpenUrlHandler handler);

 protected:
  // A control for the origins `pageOrigins` (kLocalPages | kServicePages).
  explicit UiBrowserControl(uint32_t pageOrigins);
  // The main frame starts loading a new document / finished loading one.
  virtual void OnBeforeNavigate(const std::wstring& url);
  virtual void OnDocumentComplete(const std::wstring& url);

 private:
  struct PendingCall {
    int32_t id;
    PageArguments args;
  };

  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                 gpointer);
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer);
  static void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer);
  static gboolean OnDispatchIdle(gpointer);
  static gboolean OnLiveTick(gpointer);

  bool DecideNavigation(WebKitNavigationPolicyDecision* decision);
  bool DecideNewWindow(WebKitNavigationPolicyDecision* decision);
  bool DecideResponse(WebKitResponsePolicyDecision* decision);
  void ReceiveMessage(const std::string& message);
  bool DispatchOne();
  void ReadAllProperties();
  void InstallScript();
  // URI patterns of the documents that get the script.
  std::vector<std::string> ScriptOrigins() const;
  std::string UserScript() const;
  void PushValue(int32_t id, const std::wstring& value);
  const ExternalName* FindMethod(int32_t id) const;

  uint32_t origins_ = kLocalPages;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  UiExternalObject* external_ = nullptr;
  std::string nonce_;        // of the document shown ("" before the first)
  // The address of the document shown, from its commit on. The view's own
  // address already names a load that has only started, while the old
  // document still runs: rights follow this one.
  std::wstring shownUrl_;
  std::string scriptNonce_;  // in the script of the next document
  // A response decision gave scriptNonce_ to the document that commits next.
  bool scriptPrepared_ = false;
  std::map<int32_t, std::wstring> snapshot_;
  std::deque<PendingCall> calls_;
  guint dispatchSource_ = 0;
  guint liveSource_ = 0;
  bool released_ = false;  // taken out of its window's tree
  bool documentComplete_ = false;
  bool loadFailed_ = false;  // the main frame's load in progress failed
  uint32_t refusedCalls_ = 0;
  // Cleared when the control goes, so that a dispatch in progress can tell.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lumvel
