/*
 * Shows web pages in a WebKitGTK view and lets allowed ones use a UiExternalObject through
 * window.external. Navigate and the policy handlers decide what may load. DecideResponse makes a
 * nonce, reads the properties and installs the script; the commit in OnLoadChanged makes that
 * nonce the one ReceiveMessage accepts. Accepted calls wait in calls_ and run one at a time from
 * an idle source. Property values travel the other way, from snapshot_ inside the script or
 * through PushValue. The shared alive_ flag tells late callbacks that the control is gone.
 */
#include "ui/kit/BrowserControl.h"

#include <sys/random.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <limits>

#include "foundation/AppFolders.h"
#include "foundation/Json.h"
#include "foundation/ServiceAddress.h"
#include "foundation/Shell.h"
#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"
#include "http/CookieStore.h"
#include "ui/kit/PaintManager.h"
#include "ui/kit/UiWindow.h"

namespace lumvel {

namespace {

// The script message channel of every control.
constexpr char kChannel[] = "lumvel";
// The part after "::" must be the text of kChannel, or the signal does not fire for this channel.
constexpr char kMessageSignal[] = "script-message-received::lumvel";
// A call is a few texts; a picture in Base64 is the largest (about 1.4 MB).
constexpr size_t kMaxMessageBytes = 8u << 20;
constexpr guint kLiveIntervalMs = 100;
constexpr wchar_t kBlankPage[] = L"about:blank";

UiBrowserControl::OpenUrlHandler& OpenUrlSeam() {
  // Allocated once and never deleted, so the handler can still be used while other static objects
  // are being destroyed at exit.
  static auto* handler = new UiBrowserControl::OpenUrlHandler();
  return *handler;
}

void OpenExternally(const std::wstring& url) {
  // Anything that is not a web address is dropped silently, so a page cannot hand other kinds of
  // address to the desktop.
  if (!IsWebAddress(url)) return;
  if (OpenUrlSeam()) {
    OpenUrlSeam()(url);
  } else {
    OpenUrl(url);
  }
}

// 128 random bits as hex: the nonce of one document.
std::string NewNonce() {
  unsigned char bytes[16] = {};
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked for, so the loop asks for the rest until all 16
  // are there or a call fails.
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < sizeof bytes) {
    // No kernel randomness: GLib's generator still keeps other pages out.
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(g_random_int_range(0, 256));
  }
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    // High half first, so the byte 0xA7 becomes "a7" and 16 bytes give 32 characters.
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

std::wstring ViewUri(WebKitWebView* view) {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return uri ? Utf8ToWide(uri) : std::wstring();
}

std::wstring RequestUri(WebKitURIRequest* request) {
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? Utf8ToWide(uri) : std::wstring();
}

// The blank page is compared without regard to case. It may load in any control, but IsAllowedPage
// does not cover it, so it gets no calls.
bool IsBlankPage(const std::wstring& url) { return CompareNoCase(url, kBlankPage) == 0; }

// The policy that narrows the scripts of local pages to files and the
// configured service origin (none while the service is off).
std::wstring LocalPagePolicy() {
  std::wstring sources = L"file: 'unsafe-inline'";
  const std::wstring service = ServiceOrigin(ServiceBase::Site);
  if (!service.empty()) sources += L" " + service;
  return L"script-src " + sources + L"; object-src 'none'; base-uri 'none'";
}

// The file: address of the page folder, ending in "/"; "" without one.
std::string PageFolderUri() {
  const std::wstring folder = TemplateFolder();
  if (folder.empty()) return std::string();
  std::string path = std::filesystem::path(WideToUtf8(folder)).lexically_normal().string();
  // The closing slash keeps the pattern made from this address to the folder itself: without it,
  // "pages" would also match a neighbour named "pages2".
  if (path.empty() || path.back() != '/') path += '/';
  // Escapes blanks and non-ASCII characters as a URI needs. It fails for a path that is not
  // absolute, and the result is then empty.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = uri ? uri : "";
  g_free(uri);
  return text;
}

// The URI pattern of every page of an origin's host. WebKit's patterns
// know no port: the script checks the port itself.
std::string HostPattern(const std::string& origin) {
  const size_t host = origin.find("://") + 3;
  // An IPv6 host stands in brackets and contains colons itself, so its end is the closing bracket.
  // For other hosts the first colon after the scheme starts the port, which is cut off.
  size_t end = origin[host] == '[' ? origin.find(']', host) + 1 : origin.find(':', host);
  if (end == std::string::npos || end == 0) end = origin.size();
  return origin.substr(0, end) + "/*";
}

// The shortest decimal text that reads back as `value`, integers without a
// fraction (as a script writes numbers).
std::wstring NumberText(double value) {
  // Infinity and NaN have no JSON form; they become an empty text.
  if (!std::isfinite(value)) return std::wstring();
  // Below 1e15 a whole double converts to int64_t exactly, so 3.0 is written as "3" and not in
  // exponent form.
  if (value == std::trunc(value) && std::fabs(value) < 1e15) {
    return Int64ToString(static_cast<int64_t>(value));
  }
  char buffer[40];
  // Tries more and more digits until the text reads back as the same value. 0.25 gives "0.2" at
  // one digit, which differs, and "0.25" at two. Seventeen digits are enough for any finite
  // double.
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
    if (std::strtod(buffer, nullptr) == value) break;
  }
  return Utf8ToWide(buffer);
}

int32_t ClampToInt32(double value) {
  // NaN compares false with every bound and would reach the cast, so it is sorted out first.
  if (!std::isfinite(value)) return 0;
  value = std::trunc(value);
  // The limits are tested before the cast, because converting a double outside the range of
  // int32_t is undefined. 3e9 gives 2147483647, and -2.9 is cut to -2.
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(value);
}

// A text that is wholly a decimal integer (blanks around it allowed).
bool ParseWholeInteger(const std::wstring& text, int32_t& value) {
  std::wstring trimmed = text;
  TrimLeft(trimmed, L" \t\r\n");
  TrimRight(trimmed, L" \t\r\n");
  if (trimmed.empty()) return false;
  size_t i = (trimmed[0] == L'-' || trimmed[0] == L'+') ? 1 : 0;
  // A sign alone is no number.
  if (i == trimmed.size()) return false;
  for (size_t k = i; k < trimmed.size(); ++k) {
    if (trimmed[k] < L'0' || trimmed[k] > L'9') return false;
  }
  // Read as a double so that long digit strings do not overflow: "9999999999" is accepted and
  // clamped to 2147483647, while "12.5" was already refused at its point.
  const double parsed = std::wcstod(trimmed.c_str(), nullptr);
  value = ClampToInt32(parsed);
  return true;
}

// The user script that defines window.external for one document. It keeps
// the functions it needs from the start, so that page scripts that replace
// them later neither break the bridge nor see the nonce.
constexpr char kExternalScript[] = R"JS(
(function () {
  "use strict";
  var config = __CONFIG__;
  if (window !== window.top || !window.webkit || !window.webkit.messageHandlers) return;
  // WebKit gives the script to the pages of the page folder and of the
  // service's host, whatever the port: other origins of that host get nothing.
  if (location.protocol !== "file:" && config.origins.indexOf(location.origin) < 0) return;
  var handler = window.webkit.messageHandlers.lumvel;
  if (!handler) return;
  var post = handler.postMessage, apply = Reflect.apply, stringify = JSON.stringify;
  var lower = String.prototype.toLowerCase, toText = String, finite = isFinite;
  var create = Object.create, define = Object.defineProperty;
  var table = create(null), values = create(null), methods = create(null);
  for (var i = 0; i < config.names.length; i++) {
    var key = apply(lower, config.names[i][0], []);
    if (!(key in table)) table[key] = config.names[i];
  }
  for (var id in config.values) values[id] = config.values[id];
  function argument(v) {
    var type = typeof v;
    if (type === "string" || type === "boolean") return v;
    if (type === "number") return finite(v) ? v : null;
    if (v === null || type === "undefined") return null;
    try { return toText(v); } catch (e) { return null; }
  }
  function method(id) {
    return function () {
      var args = [];
      for (var n = 0; n < arguments.length; n++) args[n] = argument(arguments[n]);
      var message = create(null);
      message.id = id;
      message.args = args;
      message.nonce = config.nonce;
      apply(post, handler, [apply(stringify, null, [message])]);
    };
  }
  function entryOf(name) {
    return typeof name === "string" ? table[apply(lower, name, [])] : undefined;
  }
  var external = new Proxy(create(null), {
    get: function (target, name) {
      var entry = entryOf(name);
      if (!entry) return undefined;
      if (entry[2]) {
        var value = values[entry[1]];
        return value === undefined ? "" : value;
      }
      return methods[entry[1]] || (methods[entry[1]] = method(entry[1]));
    },
    has: function (target, name) { return !!entryOf(name); },
    set: function () { return true; },
    defineProperty: function () { return true; },
    deleteProperty: function () { return true; }
  });
  define(window, "external", { value: external, configurable: false, writable: false });
  // A page of the page folder runs scripts only from files and the
  // configured service origin: a second policy, in force before the page's
  // first script (a page's own policy cannot name the configured origin).
  if (config.policy && location.protocol === "file:") {
    var observer = new MutationObserver(function () {
      if (!document.head) return;
      observer.disconnect();
      var meta = document.createElement("meta");
      meta.httpEquiv = "Content-Security-Policy";
      meta.content = config.policy;
      document.head.insertBefore(meta, document.head.firstChild);
    });
    observer.observe(document, { childList: true, subtree: true });
  }
  define(window, "__lumvelPush", {
    value: function (id, value) { values[id] = toText(value); },
    configurable: false, writable: false
  });
})();
)JS";

// ---- The service origin's cookies, kept in step with the program's store ----

// WebKit's cookies of the service origin, read after a change, go to the
// program's store.
void OnWebKitCookiesRead(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the address allocated in OnWebKitCookiesChanged, so it is freed on every way out.
  std::unique_ptr<std::wstring> url(static_cast<std::wstring*>(data));
  GList* cookies =
      webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  for (GList* item = cookies; item != nullptr; item = item->next) {
    auto* cookie = static_cast<SoupCookie*>(item->data);
    const char* domain = soup_cookie_get_domain(cookie);
    // Each cookie is written as a Set-Cookie line, so that the program's store takes it in by the
    // same call as one from a server.
    std::string line = std::string(soup_cookie_get_name(cookie)) + "=" +
                       soup_cookie_get_value(cookie) + "; Path=" + soup_cookie_get_path(cookie);
    // A leading dot marks a cookie for the subdomains too.
    if (domain && domain[0] == '.') line += std::string("; Domain=") + (domain + 1);
    if (soup_cookie_get_secure(cookie)) line += "; Secure";
    if (GDateTime* expires = soup_cookie_get_expires(cookie)) {
      // The store gets a remaining lifetime instead of a date. A cookie that expires in 90 seconds
      // gives Max-Age=90, and one already expired gives 0 rather than a negative number.
      line += "; Max-Age=" + std::to_string(std::max<int64_t>(0, g_date_time_to_unix(expires) - now));
    }
    CookieStore::Instance().SetCookie(*url, Utf8ToWide(line));
    // The finish call hands over the list and its cookies, so each cookie is freed here and the
    // list after the loop.
    soup_cookie_free(cookie);
  }
  g_list_free(cookies);
}

void OnWebKitCookiesChanged(WebKitCookieManager* manager, gpointer) {
  const std::wstring base = GetServiceBase(ServiceBase::Site);
  // With the service off there is no origin whose cookies would need to be kept in step.
  if (base.empty()) return;
  // The signal does not say which cookie changed, so all cookies of the service address are read
  // again. The new string belongs to the callback.
  webkit_cookie_manager_get_cookies(manager, WideToUtf8(base).c_str(), nullptr,
                                    OnWebKitCookiesRead, new std::wstring(base));
}

// A load that waits until the program's cookies for it are in WebKit.
struct CookieLoad {
  // A share of the control's flag, not a pointer to the control: it can still be read after the
  // control has been destroyed.
  std::shared_ptr<bool> alive;
  WebKitWebView* view;
  std::string uri;
  // Callbacks still to come. The last one starts the load and deletes this object.
  size_t left;
};

void OnCookieAdded(GObject* source, GAsyncResult* result, gpointer data) {
  // The outcome is not looked at: a cookie that could not be added still counts, since otherwise
  // the page would never load.
  webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
  auto* load = static_cast<CookieLoad*>(data);
  if (--load->left > 0) return;
  // With three cookies the first two callbacks return above and the third loads the page. If the
  // control died in the meantime, view is not touched and only the waiting object is freed.
  if (*load->alive) webkit_web_view_load_uri(load->view, load->uri.c_str());
  delete load;
}

// One web context for every control: the pages' storage and cookies live in
// the data folder, and a certificate that does not verify fails the load.
WebKitWebContext* SharedContext() {
  // Runs once, when the first control is built; later controls share the result, which is kept
  // until the program ends.
  static WebKitWebContext* context = [] {
    const std::wstring data = DataFolder();
    WebKitWebsiteDataManager* manager = nullptr;
    if (data.empty()) {
      // Without a data folder nothing can be stored, so cookies and page storage last only as long
      // as the process.
      manager = webkit_website_data_manager_new_ephemeral();
    } else {
      // The name is appended as it is, so the text of the data folder has to end in a separator.
      const std::string base = WideToUtf8(data) + "webkit";
      const std::string cache = WideToUtf8(data) + "webkit-cache";
      manager = WEBKIT_WEBSITE_DATA_MANAGER(
          g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", base.c_str(),
                       "base-cache-directory", cache.c_str(), nullptr));
    }
    webkit_website_data_manager_set_tls_errors_policy(manager, WEBKIT_TLS_ERRORS_POLICY_FAIL);
    WebKitWebContext* made = webkit_web_context_new_with_website_data_manager(manager);
    if (!data.empty()) {
      const std::string cookies = WideToUtf8(data) + "webkit/cookies.sqlite";
      webkit_cookie_manager_set_persistent_storage(
          webkit_website_data_manager_get_cookie_manager(manager), cookies.c_str(),
          WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    g_signal_connect(webkit_website_data_manager_get_cookie_manager(manager), "changed",
                     G_CALLBACK(OnWebKitCookiesChanged), nullptr);
    // The context holds its own reference to the manager, so this one can be given up.
    g_object_unref(manager);
    // Pages come from files that the program rewrites: never serve stale copies.
    webkit_web_context_set_cache_model(made, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return made;
  }();
  return context;
}

}  // namespace

// ---- PageArguments ----

PageArguments::PageArguments(Json::Value args) {
  // Anything but an array counts as no arguments, and every accessor then returns its empty value.
  if (args.isArray()) args_ = std::move(args);
}

// Returns null for an index past the end, so a page may leave out trailing arguments. The pointer
// leads into args_ and is valid only while this object is.
const Json::Value* PageArguments::At(size_t index) const {
  if (index >= args_.size()) return nullptr;
  return &args_[static_cast<Json::ArrayIndex>(index)];
}

std::wstring PageArguments::Text(size_t index) const {
  const Json::Value* v = At(index);
  if (!v) return std::wstring();
  if (v->isString()) return Utf8ToWide(v->asString());
  // Booleans become the words a script would write. Null, objects and arrays fall through to the
  // empty text.
  if (v->isBool()) return v->asBool() ? L"true" : L"false";
  if (v->isNumeric()) return NumberText(v->asDouble());
  return std::wstring();
}

// Accepts what pages pass loosely: true gives 1, 12.9 gives 12 and the text "12" gives 12. The
// text "12.5", null or a missing argument gives 0.
int32_t PageArguments::Int(size_t index) const {
  const Json::Value* v = At(index);
  if (!v) return 0;
  if (v->isBool()) return v->asBool() ? 1 : 0;
  if (v->isNumeric()) return ClampToInt32(v->asDouble());
  int32_t value = 0;
  if (v->isString() && ParseWholeInteger(Utf8ToWide(v->asString()), value)) return value;
  return 0;
}

float PageArguments::Number(size_t index) const {
  const Json::Value* v = At(index);
  // Stricter than Int: a boolean or a text gives 0, even if the text looks like a number.
  if (!v || v->isBool() || !v->isNumeric()) return 0.0f;
  return static_cast<float>(v->asDouble());
}

// ---- Names and texts ----

int32_t FindExternalId(const std::vector<ExternalName>& names, const std::wstring& name) {
  // Ignores case and takes the first match, as the page's script does when it builds its table.
  // With two names that differ only in case, the earlier one wins on both sides.
  for (const ExternalName& entry : names) {
    if (CompareNoCase(name, entry.name) == 0) return entry.id;
  }
  return -1;
}

// Turns a text into a literal that is valid both as JSON and as script source, with the quotes
// included. The functions that build script text rely on it to keep values from ending their
// string early.
std::string JsonStringLiteral(const std::wstring& text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  wchar_t previous = 0;
  for (wchar_t wc : text) {
    const uint32_t c = static_cast<uint32_t>(wc);
    char escape[8];
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '/':
        // A slash is escaped only after "<", so "</script>" becomes "<\/script>" and cannot close
        // a script element. Other slashes, as in paths, stay readable.
        out += previous == L'<' ? "\\/" : "/";
        break;
      default:
        if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029 || (c >= 0xD800 && c <= 0xDFFF)) {
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else if (c > 0x10FFFF) {
          // A value beyond the last Unicode code point is replaced by U+FFFD, written here as its
          // three UTF-8 bytes. Because c is unsigned, a negative wchar_t ends up here as well.
          out += "\xEF\xBF\xBD";
        } else {
          unsigned char bytes[4];
          const int32_t n = EncodeUtf8CodePoint(c, bytes);
          out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
        }
    }
    previous = wc;
  }
  out += '"';
  return out;
}

// CallPageScript puts the name into script source unquoted, so only ASCII letters, digits, "_" and
// "$" pass, and no digit in front: "show1" is accepted, "1show" and "a.b" are not.
bool IsScriptIdentifier(const std::wstring& name) {
  if (name.empty() || name.size() > 64) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const wchar_t c = name[i];
    const bool letter =
        (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'_' || c == L'$';
    const bool digit = c >= L'0' && c <= L'9';
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

// ---- UiBrowserControl ----

UiBrowserControl::UiBrowserControl() : UiBrowserControl(kLocalPages) {}

UiBrowserControl::UiBrowserControl(uint32_t pageOrigins)
    : UiControl(NoWidget{}), origins_(pageOrigins), scriptNonce_(NewNonce()) {
  content_ = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content_, kChannel);
  g_signal_connect(content_, kMessageSignal, G_CALLBACK(OnScriptMessage), this);
  // Both objects can be given only at construction. The context is shared by all controls, while
  // the content manager, with its script and message channel, belongs to this one alone.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", SharedContext(),
                                       "user-content-manager", content_, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  // Page scripts cannot open windows by themselves; what still asks for a window ends in
  // DecideNewWindow or OnCreate.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // A document restored from the back-forward cache would carry the nonce
  // of an earlier navigation.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  webkit_settings_set_enable_page_cache(settings, FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(view_, "create", G_CALLBACK(OnCreate), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
  // No error page of WebKit's own: a failed load (TLS errors included) stays
  // blank, and no document is complete.
  g_signal_connect(view_, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
                     // WebKit reports a load as finished after a failure too. This flag lets
                     // OnLoadChanged tell the two apart.
                     static_cast<UiBrowserControl*>(data)->loadFailed_ = true;
                     // TRUE marks the failure as handled, which keeps WebKit from showing its own
                     // page.
                     return TRUE;
                   }),
                   this);
  g_signal_connect(view_, "notify::title", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                     static_cast<UiBrowserControl*>(data)->UpdateAccessibleName();
                   }),
                   this);
  SetWidget(GTK_WIDGET(view_));
  TrackSignals(GTK_WIDGET(view_));
  InstallScript();
}

std::wstring UiBrowserControl::GetAccessibleName() const {
  // A name set on the control comes first, then the title of the page, then that of the window.
  // The result can therefore change with each document.
  if (!accName_.empty()) return accName_;
  const gchar* title = view_ ? webkit_web_view_get_title(view_) : nullptr;
  if (title && *title) return Utf8ToWide(title);
  UiWindow* window = GetManager() ? GetManager()->GetWindow() : nullptr;
  return window ? window->GetTitle() : std::wstring();
}

UiBrowserControl::~UiBrowserControl() {
  *alive_ = false;
  // The idle and timer sources hold a bare pointer to this control, so they must not outlive it.
  if (dispatchSource_) g_source_remove(dispatchSource_);
  if (liveSource_) g_source_remove(liveSource_);
  if (view_) {
    // Disconnected before the load is stopped, because stopping can emit signals that would reach
    // a control half destroyed.
    g_signal_handlers_disconnect_by_data(view_, this);
    webkit_web_view_stop_loading(view_);
  }
  if (content_) {
    g_signal_handlers_disconnect_by_data(content_, this);
    webkit_user_content_manager_remove_all_scripts(content_);
    webkit_user_content_manager_unregister_script_message_handler(content_, kChannel);
    g_object_unref(content_);
  }
}

UiControl* UiBrowserControl::Cast(int32_t typeId) {
  if (typeId == kTypeBrowser || typeId == kTypeWebBrowser) return this;
  return UiControl::Cast(typeId);
}

void UiBrowserControl::SetManager(PaintManager* manager, UiContainer* parent, bool init) {
  // Has to be worked out before the base class runs, since that call changes what GetManager
  // returns.
  const bool released = manager == nullptr && GetManager() != nullptr;
  UiControl::SetManager(manager, parent, init);
  if (manager != nullptr) {
    released_ = false;
    UpdateAccessibleName();
    return;
  }
  if (!released) return;
  // From here on ReceiveMessage drops calls and SetExternal starts no timer, until the control
  // gets a manager again.
  released_ = true;
  // Calls still waiting are discarded: what they would act on may be gone along with the window.
  calls_.clear();
  if (dispatchSource_) g_source_remove(dispatchSource_);
  dispatchSource_ = 0;
  if (liveSource_) g_source_remove(liveSource_);
  liveSource_ = 0;
}

void UiBrowserControl::SetExternal(UiExternalObject* external) {
  // Only the pointer is stored and the destructor does not delete the object. It has to outlive
  // its use here, or be replaced by a call with null first.
  external_ = external;
  // Must come before InstallScript, which writes the values held in snapshot_ into the script.
  ReadAllProperties();
  InstallScript();
  bool live = false;
  if (external_) {
    for (const ExternalName& entry : external_->GetNames()) {
      // One live property is enough to need the timer; objects without any cost no polling.
      live = live || (entry.kind == ExternalKind::Property && external_->IsLiveProperty(entry.id));
    }
  }
  if (live && !liveSource_ && !released_) {
    liveSource_ = g_timeout_add(kLiveIntervalMs, OnLiveTick, this);
  } else if (!live && liveSource_) {
    g_source_remove(liveSource_);
    liveSource_ = 0;
  }
}

// Takes a file path or an address. False means that nothing was loaded. True means only that a
// load was started or is waiting for its cookies, not that it will succeed.
bool UiBrowserControl::Navigate(const std::wstring& target) {
  std::wstring url = target;
  // A leading slash marks a plain path. It is turned into a file: address first, so that the page
  // check sees the same form as it does for a link.
  if (!target.empty() && target[0] == L'/') {
    gchar* uri = g_filename_to_uri(WideToUtf8(target).c_str(), nullptr, nullptr);
    if (!uri) return false;
    url = Utf8ToWide(uri);
    g_free(uri);
  }
  if (!IsBlankPage(url) && !IsAllowedPage(url)) {
    // Addresses may carry what a page was given: they are not logged.
    g_message("browser %d: refused to load an address off its pages", GetId());
    return false;
  }
  const std::vector<Cookie> cookies =
      IsServicePage(url) ? CookieStore::Instance().CookiesForUrl(url) : std::vector<Cookie>();
  if (cookies.empty()) {
    webkit_web_view_load_uri(view_, WideToUtf8(url).c_str());
    return true;
  }
  // The service's page gets the cookies the program holds for it first.
  documentComplete_ = false;
  WebKitCookieManager* manager =
      webkit_web_context_get_cookie_manager(webkit_web_view_get_context(view_));
  // The count is fixed before the first cookie is handed over, and the callbacks come later from
  // the main loop. The object cannot be freed while this loop still uses it.
  auto* load = new CookieLoad{alive_, view_, WideToUtf8(url), cookies.size()};
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  for (const Cookie& cookie : cookies) {
    // A leading dot opens a cookie to the subdomains. A host-only cookie goes without it and is
    // sent to its own host alone, so its reach is the same in WebKit as in the store.
    const std::string domain = (cookie.HostOnly ? "" : ".") + WideToUtf8(cookie.Domain);
    // An expiry of 0 stands for a session cookie, which libsoup writes as -1. Otherwise the
    // remaining seconds are limited to 0 at the lower end and to INT32_MAX at the upper, because
    // the parameter is an int.
    const int maxAge = cookie.Expires == 0 ? -1
                       : cookie.Expires - now > INT32_MAX
                           ? INT32_MAX
                           : static_cast<int>(std::max<int64_t>(0, cookie.Expires - now));
    SoupCookie* made = soup_cookie_new(WideToUtf8(cookie.Name).c_str(),
                                       WideToUtf8(cookie.Value).c_str(), domain.c_str(),
                                       WideToUtf8(cookie.Path).c_str(), maxAge);
    soup_cookie_set_secure(made, cookie.Secure);
    webkit_cookie_manager_add_cookie(manager, made, nullptr, OnCookieAdded, load);
    soup_cookie_free(made);
  }
  return true;
}

void UiBrowserControl::CallPageScript(const std::wstring& function,
                                      const std::vector<std::wstring>& texts) {
  if (!IsScriptIdentifier(function)) {
    g_warning("browser %d: %s is no function name", GetId(), WideToUtf8(function).c_str());
    return;
  }
  // Asks for the committed document and not for the address of the view, which may already name a
  // load under way. Without an allowed page the call is dropped.
  if (!IsAllowedPage(shownUrl_)) return;
  std::string script = WideToUtf8(function) + "(";
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) script += ", ";
    // Texts travel as literals, so a quote or a line break in one cannot change the script: the
    // texts a and b"c give name("a", "b\"c");.
    script += JsonStringLiteral(texts[i]);
  }
  script += ");";
  // No callback is given, so neither a result nor a script error of the page comes back to the
  // caller.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

std::wstring UiBrowserControl::GetLocationUrl() const { return ViewUri(view_); }

// The fallback for calls that the external object did not handle; a derived control overrides it
// to take them itself.
bool UiBrowserControl::Invoke(int32_t id, const PageArguments&) {
  g_debug("browser %d: call %d has no handler", GetId(), id);
  return false;
}

void UiBrowserControl::RefreshProperties() {
  if (!external_) return;
  for (const ExternalName& entry : external_->GetNames()) {
    if (entry.kind == ExternalKind::Property) RefreshProperty(entry.id);
  }
}

void UiBrowserControl::RefreshProperty(int32_t id) {
  if (!external_) return;
  bool known = false;
  for (const ExternalName& entry : external_->GetNames()) {
    known = known || (entry.id == id && entry.kind == ExternalKind::Property);
  }
  // Ids of methods and unknown ids are ignored, so GetProperty is asked only for what the object
  // lists as a property.
  if (!known) return;
  std::wstring value = external_->GetProperty(id);
  auto it = snapshot_.find(id);
  // Comparing with the last known value keeps the frequent live ticks cheap: an unchanged property
  // causes neither a new script nor a push.
  if (it == snapshot_.end() || it->second != value) PushValue(id, value);
}

// Each bit of origins_ opens one kind of page. Loading, calling and pushing values all go through
// this test, so a control without a bit treats such pages as foreign everywhere.
bool UiBrowserControl::IsAllowedPage(const std::wstring& url) const {
  if ((origins_ & kLocalPages) && IsLocalPage(url)) return true;
  return (origins_ & kServicePages) && IsServicePage(url);
}

// True for a file inside the page folder. The address is decoded and normalised before the
// comparison, so "pages/../other.html" is judged as "other.html" beside the folder and refused.
bool UiBrowserControl::IsLocalPage(const std::wstring& url) {
  if (CompareNoCase(Left(url, 5), L"file:") != 0) return false;
  std::string uri = WideToUtf8(url);
  // A query or fragment is not part of the file name and would confuse the conversion, so it is
  // cut off first.
  const size_t cut = uri.find_first_of("?#");
  if (cut != std::string::npos) uri.resize(cut);
  gchar* host = nullptr;
  gchar* file = g_filename_from_uri(uri.c_str(), &host, nullptr);
  // A file: address may name a host. Only an absent one or "localhost" means this machine.
  const bool localHost = !host || g_ascii_strcasecmp(host, "localhost") == 0;
  g_free(host);
  if (!file) return false;
  const std::string path = std::filesystem::path(file).lexically_normal().string();
  g_free(file);
  const std::wstring folder = TemplateFolder();
  if (!localHost || folder.empty()) return false;
  std::string prefix = std::filesystem::path(WideToUtf8(folder)).lexically_normal().string();
  // With the slash in the prefix, "/a/pages2/x.html" does not count as lying in "/a/pages".
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  // The path must be longer than the prefix, so the folder itself is not a page.
  return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

bool UiBrowserControl::IsServicePage(const std::wstring& url) {
  return IsOnServiceOrigin(ServiceBase::Site, url);
}

void UiBrowserControl::SetOpenUrlHandlerForTesting(OpenUrlHandler handler) {
  OpenUrlSeam() = std::move(handler);
}

void UiBrowserControl::OnBeforeNavigate(const std::wstring&) {}

void UiBrowserControl::OnDocumentComplete(const std::wstring&) {}

// ---- Navigation ----

gboolean UiBrowserControl::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<UiBrowserControl*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return self->DecideNavigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      return self->DecideNewWindow(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return self->DecideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
  }
  // FALSE leaves the decision to WebKit's default handling.
  return FALSE;
}

// Returns true when the decision has been made here and false to let the navigation go on.
bool UiBrowserControl::DecideNavigation(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  const std::wstring url = RequestUri(webkit_navigation_action_get_request(action));
  if (IsBlankPage(url) || IsAllowedPage(url)) return false;
  // A link off the control's pages opens in the desktop's browser. Other
  // navigations go on: frames may show other sites, and a main-frame
  // document off the control's pages is refused at its response.
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
    return false;
  }
  OpenExternally(url);
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return true;
}

// The control never opens a second view: the target goes to the desktop if it is a web address,
// and the request is ended either way.
bool UiBrowserControl::DecideNewWindow(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  OpenExternally(RequestUri(webkit_navigation_action_get_request(action)));
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return true;
}

GtkWidget* UiBrowserControl::OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  // Catches windows that are asked for without a policy decision having ended them; the null
  // result means that no view is provided.
  if (action) OpenExternally(RequestUri(webkit_navigation_action_get_request(action)));
  return nullptr;
}

bool UiBrowserControl::DecideResponse(WebKitResponsePolicyDecision* decision) {
  // Frames and subresources pass, because the rule covers the document that fills the view.
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return false;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
  // The address is taken from the response, so after redirects the final address is judged and not
  // the one first asked for.
  const std::wstring url = uri ? Utf8ToWide(uri) : std::wstring();
  if (!IsAllowedPage(url) || !webkit_response_policy_decision_is_mime_type_supported(decision)) {
    g_message("browser %d: refused a document off its pages", GetId());
    // Counts refused documents together with refused page calls.
    ++refusedCalls_;
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return true;
  }
  // The document about to start gets a nonce of its own and the values of now.
  scriptNonce_ = NewNonce();
  scriptPrepared_ = true;
  // The values must be fresh before InstallScript copies them, or the page would start with those
  // of an earlier document.
  ReadAllProperties();
  InstallScript();
  return false;
}

void UiBrowserControl::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<UiBrowserControl*>(data);
  const std::wstring url = ViewUri(view);
  // A copy of the shared flag stays readable even if one of the handlers below destroys the
  // control.
  std::shared_ptr<bool> alive = self->alive_;
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      self->documentComplete_ = false;
      self->loadFailed_ = false;
      self->OnBeforeNavigate(url);
      break;
    case WEBKIT_LOAD_COMMITTED:
      // From here on the new document is the one that calls, with the nonce
      // its response decision gave its script. A document that none
      // prepared (about:blank, substituted markup) gets one that no script
      // knows, never the last document's. The script is not replaced here:
      // the document being committed may not have been given it yet.
      self->nonce_ = self->scriptPrepared_ ? self->scriptNonce_ : NewNonce();
      // Spent with this commit, so the next document without a response decision cannot reuse the
      // nonce.
      self->scriptPrepared_ = false;
      self->shownUrl_ = url;
      break;
    case WEBKIT_LOAD_FINISHED:
      // Also reached after a failed load, and then neither the handler nor the window is told of a
      // page.
      if (self->loadFailed_) break;
      self->documentComplete_ = true;
      self->OnDocumentComplete(url);
      // OnDocumentComplete may have destroyed the control or taken it out of its window, so both
      // are checked again before the notification.
      if (*alive && self->GetManager()) self->GetManager()->SendNotify(self, kNotifyPageLoaded);
      break;
    default:
      break;
  }
}

// ---- Calls from the page ----

void UiBrowserControl::OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                       gpointer data) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  G_GNUC_END_IGNORE_DEPRECATIONS
  auto* self = static_cast<UiBrowserControl*>(data);
  // The script sends one JSON text per call, so any other kind of value did not come from it.
  if (!value || !jsc_value_is_string(value)) {
    ++self->refusedCalls_;
    return;
  }
  gchar* text = jsc_value_to_string(value);
  self->ReceiveMessage(text ? text : "");
  g_free(text);
}

void UiBrowserControl::ReceiveMessage(const std::string& message) {
  Json::Value root;
  const ExternalName* entry = nullptr;
  // The tests run from left to right: the size before the parser sees the text, and the object
  // test before the members are read, because jsoncpp does not allow member access on other kinds
  // of value.
  bool accepted = message.size() <= kMaxMessageBytes && ParseJson(message, root) &&
                  root.isObject() && root["nonce"].isString() && root["id"].isInt();
  // nonce_ is empty until a first document is committed. Without the emptiness test a message with
  // an empty nonce would match then.
  accepted = accepted && !nonce_.empty() && root["nonce"].asString() == nonce_;
  if (accepted) entry = FindMethod(root["id"].asInt());
  if (accepted && entry) {
    // Judged by the committed document at the moment of the call. A ServiceOnly method is refused
    // to local pages even in a control that allows both kinds.
    accepted = entry->access == ExternalAccess::ServiceOnly ? IsServicePage(shownUrl_)
                                                            : IsAllowedPage(shownUrl_);
  }
  if (!accepted || !entry) {
    ++refusedCalls_;
    g_debug("browser %d: refused a page call", GetId());
    return;
  }
  // A valid call to a control that has left its window is dropped without being counted as
  // refused.
  if (released_) return;
  // Queued, not run here: the handler may destroy the control, which must not happen inside
  // WebKit's signal. The id is copied rather than the entry, which belongs to the external object.
  calls_.push_back(PendingCall{entry->id, PageArguments(root["args"])});
  if (!dispatchSource_) dispatchSource_ = g_idle_add(OnDispatchIdle, this);
}

const ExternalName* UiBrowserControl::FindMethod(int32_t id) const {
  if (!external_) return nullptr;
  for (const ExternalName& entry : external_->GetNames()) {
    // The kind is tested as well, so a page cannot call a property by its id.
    if (entry.id == id && entry.kind == ExternalKind::Method) return &entry;
  }
  return nullptr;
}

gboolean UiBrowserControl::OnDispatchIdle(gpointer data) {
  // One call per turn of the main loop, so a page that sends many calls does not block drawing and
  // input.
  return static_cast<UiBrowserControl*>(data)->DispatchOne() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

bool UiBrowserControl::DispatchOne() {
  if (calls_.empty()) {
    // GLib removes the source when false comes back. The id must be cleared with it, or a later
    // g_source_remove would go to a source that no longer exists.
    dispatchSource_ = 0;
    return false;
  }
  // Taken out of the queue before it runs, since the handler may clear the queue or add to it.
  PendingCall call = std::move(calls_.front());
  calls_.pop_front();
  // The call may destroy the control (its window closes); then nothing of
  // it may be touched afterwards, and its destructor removed this source.
  std::shared_ptr<bool> alive = alive_;
  const bool handled = external_ && external_->Invoke(call.id, call.args);
  if (!*alive) return false;
  // The control's own Invoke gets only calls that the external object did not handle, and runs
  // only if the control survived that attempt.
  if (!handled) Invoke(call.id, call.args);
  if (!*alive) return false;
  if (calls_.empty()) {
    dispatchSource_ = 0;
    return false;
  }
  return true;
}

// ---- Properties ----

void UiBrowserControl::ReadAllProperties() {
  if (!external_) return;
  for (const ExternalName& entry : external_->GetNames()) {
    if (entry.kind == ExternalKind::Property)
      snapshot_[entry.id] = external_->GetProperty(entry.id);
  }
}

gboolean UiBrowserControl::OnLiveTick(gpointer data) {
  auto* self = static_cast<UiBrowserControl*>(data);
  if (self->released_) {
    // The id is cleared because returning G_SOURCE_REMOVE ends the timer, and SetExternal tests it
    // before starting a new one.
    self->liveSource_ = 0;
    return G_SOURCE_REMOVE;
  }
  if (!self->external_) return G_SOURCE_CONTINUE;
  for (const ExternalName& entry : self->external_->GetNames()) {
    // Other properties change only when the program calls RefreshProperty or RefreshProperties, so
    // they are not read ten times a second.
    if (entry.kind != ExternalKind::Property || !self->external_->IsLiveProperty(entry.id)) {
      continue;
    }
    self->RefreshProperty(entry.id);
  }
  return G_SOURCE_CONTINUE;
}

void UiBrowserControl::PushValue(int32_t id, const std::wstring& value) {
  // Stored first, because InstallScript writes snapshot_ into the script. A reload right after the
  // push then starts with the same value.
  snapshot_[id] = value;
  // The next document reads it from its script, the one shown from the push.
  InstallScript();
  if (!IsAllowedPage(shownUrl_)) return;
  // The function is tested for first, since a document that never got the script lacks it. For id
  // 5 and the value a, the page runs window.__lumvelPush(5, "a").
  const std::string script = "if (window.__lumvelPush) window.__lumvelPush(" + std::to_string(id) +
                             ", " + JsonStringLiteral(value) + ");";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Builds the script for the next document by writing a JSON object in place of a marker. That
// object carries the nonce, the policy for local pages, the allowed service origin, the names with
// their ids, and the current property values.
std::string UiBrowserControl::UserScript() const {
  std::string config =
      "{\"nonce\": " + JsonStringLiteral(Utf8ToWide(scriptNonce_)) +
      ", \"policy\": " + JsonStringLiteral((origins_ & kLocalPages) ? LocalPagePolicy() : L"") +
      ", \"origins\": [" +
      ((origins_ & kServicePages) ? JsonStringLiteral(ServiceOrigin(ServiceBase::Site)) : "") +
      "], \"names\": [";
  bool first = true;
  if (external_) {
    for (const ExternalName& entry : external_->GetNames()) {
      if (!first) config += ", ";
      first = false;
      // Each name becomes a triple such as ["Title", 7, 1]. The last number tells the script
      // whether to return a value at once or to hand out a function that posts a call.
      config += "[" + JsonStringLiteral(entry.name) + ", " + std::to_string(entry.id) + ", " +
                (entry.kind == ExternalKind::Property ? "1" : "0") + "]";
    }
  }
  config += "], \"values\": {";
  first = true;
  for (const auto& [id, value] : snapshot_) {
    if (!first) config += ", ";
    first = false;
    // JSON keys must be texts, so the id is quoted. The script finds it all the same, because a
    // number used as a key is turned into text.
    config += "\"" + std::to_string(id) + "\": " + JsonStringLiteral(value);
  }
  config += "}}";
  std::string script = kExternalScript;
  const std::string marker = "__CONFIG__";
  // Replaces the marker once, so a property value that happens to contain the same word is left as
  // it is.
  script.replace(script.find(marker), marker.size(), config);
  return script;
}

std::vector<std::string> UiBrowserControl::ScriptOrigins() const {
  std::vector<std::string> patterns;
  if (origins_ & kLocalPages) {
    const std::string folder = PageFolderUri();
    // The star stands for every page below the folder. If the folder's address is unknown, no
    // pattern is added and local pages get no script.
    if (!folder.empty()) patterns.push_back(folder + "*");
  }
  if (origins_ & kServicePages) {
    const std::wstring service = ServiceOrigin(ServiceBase::Site);
    if (!service.empty()) patterns.push_back(HostPattern(WideToUtf8(service)));
  }
  return patterns;
}

void UiBrowserControl::InstallScript() {
  // Removed first, so that exactly one script with the current nonce and values is in place.
  // Documents that are already running keep the script they started with.
  webkit_user_content_manager_remove_all_scripts(content_);
  if (!external_) return;
  // WebKit itself gives the script only to documents of the control's
  // origins: about:blank and other sites never see window.external.
  const std::vector<std::string> origins = ScriptOrigins();
  // WebKit takes an absent list as permission for all pages, so without any pattern no script is
  // installed.
  if (origins.empty()) return;
  std::vector<const gchar*> allow;
  for (const std::string& origin : origins) allow.push_back(origin.c_str());
  // WebKit reads the list up to a null pointer. The pointers lead into origins, which must live
  // until the script has been made.
  allow.push_back(nullptr);
  const std::string source = UserScript();
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
  webkit_user_content_manager_add_script(content_, script);
  // The content manager keeps its own reference, so this one is released.
  webkit_user_script_unref(script);
}

}  // namespace lumvel
