/*
 * Sets up an offscreen WebKitGTK view with the network blocked and turns WebKit's asynchronous
 * work into plain calls by running the default main loop by hand. The constructor either gets as
 * far as a view or leaves an error text and no view, which the other methods check first. Signal
 * handlers set flags or append addresses in the shared State, and a wait spins the loop until a
 * flag changes or time runs out. Recorded calls and policy refusals live in arrays inside the
 * page, created anew at each document start and read back by running script.
 */
#include "tests/leafpack/PageHarness.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>

#include "tests/support/TempDir.h"
#include "tests/support/WebViewScript.h"

namespace lumvel::test {
namespace {

// window.external as the program's user script provides it, but recording:
// every member is a method that notes its name and arguments; a value
// assigned to a member (as the program pushes LoadingStatus) is read back.
// Whatever the page's Content-Security-Policy refuses is noted too.
constexpr char kExternalScript[] = R"JS(
(function () {
  var calls = [];
  var values = { LoadingStatus: undefined };
  var external = new Proxy({}, {
    get: function (target, name) {
      if (typeof name !== "string") return undefined;
      if (Object.prototype.hasOwnProperty.call(values, name)) return values[name];
      return function () {
        calls.push({ name: name, args: Array.prototype.slice.call(arguments) });
      };
    },
    set: function (target, name, value) { values[name] = value; return true; },
    has: function () { return true; }
  });
  Object.defineProperty(window, "external", { value: external, configurable: true });
  Object.defineProperty(window, "__externalCalls", { value: calls });
  // What the page's Content-Security-Policy refused.
  var violations = [];
  Object.defineProperty(window, "__cspViolations", { value: violations });
  document.addEventListener("securitypolicyviolation", function (e) {
    violations.push(e.violatedDirective + " " + (e.blockedURI || "inline"));
  });
})();
)JS";

// Everything but files is blocked.
constexpr char kContentRules[] =
    R"([{"trigger":{"url-filter":".*"},"action":{"type":"block"}},)"
    R"({"trigger":{"url-filter":"^file:"},"action":{"type":"ignore-previous-rules"}}])";

using Clock = std::chrono::steady_clock;

}  // namespace

// Signal handlers hold this object's address, so it must stay put while the view lives; the
// harness's unique_ptr sees to that.
struct PageHarness::State {
  TempDir storage;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  WebKitWebContext* context = nullptr;
  bool loadFinished = false;
  bool loadFailed = false;
  std::vector<std::string>* requested = nullptr;

  // Runs the main loop until `done` or the time is up; true when done.
  template <typename Done>
  bool Wait(Done done, double seconds) {
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    // A blocking iteration sleeps until some source is ready. This empty timer wakes it every 20
    // ms, so the deadline is checked even when the page is idle.
    guint tick = g_timeout_add(
        20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && Clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    // Asks once more, so a condition met in the very last iteration still counts although the
    // deadline has passed.
    return done();
  }
};

// Each early return leaves the view null, so Ready() stays false and error_ tells why. What was
// created by then is released by the destructor.
PageHarness::PageHarness() : state_(std::make_unique<State>()) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    // PagesTest looks for the prefix "no display" to skip its tests rather than fail them; keep
    // both in step.
    error_ = "no display (run under xvfb-run)";
    return;
  }
  // Software drawing only: the tests run under Xvfb.
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
  if (!gtk_init_check(nullptr, nullptr)) {
    error_ = "gtk_init_check failed";
    return;
  }
  State& s = *state_;
  // Handlers receive just the State, so it points at the harness's own list of addresses.
  s.requested = &requested_;

  // Ephemeral: cookies, storage and cache of one harness do not reach the next through the disk.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  s.context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(s.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  s.content = webkit_user_content_manager_new();
  // Injected at document start, so calls that the page makes while it is still being parsed are
  // recorded. Top frame only: calls made inside a nested frame are not.
  WebKitUserScript* script =
      webkit_user_script_new(kExternalScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(s.content, script);
  webkit_user_script_unref(script);

  // Compile and install the content rule before any page loads.
  std::string storePath = (s.storage / "filters").string();
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(storePath.c_str());
  struct Compile {
    bool done = false;
    WebKitUserContentFilter* filter = nullptr;
    std::string error;
  } compile;
  // The length leaves out the terminating zero, which is not part of the JSON.
  GBytes* rules = g_bytes_new_static(kContentRules, sizeof kContentRules - 1);
  webkit_user_content_filter_store_save(
      store, "block-network", rules, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* c = static_cast<Compile*>(data);
        GError* error = nullptr;
        c->filter = webkit_user_content_filter_store_save_finish(
            WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
        if (error) {
          c->error = error->message;
          g_error_free(error);
        }
        c->done = true;
      },
      &compile);
  s.Wait([&] { return compile.done; }, 20);
  g_bytes_unref(rules);
  g_object_unref(store);
  // A compile error and a time-out both end here, the time-out with no detail after the colon.
  // Without the rule there is no view, so no page loads with the network open.
  if (!compile.filter) {
    error_ = "content rule not compiled: " + compile.error;
    return;
  }
  webkit_user_content_manager_add_filter(s.content, compile.filter);
  webkit_user_content_filter_unref(compile.filter);

  // The context and the content manager can be given only at construction, hence g_object_new with
  // both. From here on Ready() is true.
  s.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.context,
                                        "user-content-manager", s.content, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(s.view);
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);

  g_signal_connect(s.view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_FINISHED)
                       static_cast<State*>(data)->loadFinished = true;
                   }),
                   &s);
  g_signal_connect(s.view, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
                     static_cast<State*>(data)->loadFailed = true;
                     // FALSE lets WebKit's own handling of the failure go on as well.
                     return FALSE;
                   }),
                   &s);
  g_signal_connect(s.view, "resource-load-started",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*,
                                  gpointer data) {
                     const char* uri = webkit_web_resource_get_uri(resource);
                     // A missing address is kept as an empty string, which the address check in
                     // PagesTest's TearDown rejects.
                     static_cast<State*>(data)->requested->push_back(uri ? uri : "");
                   }),
                   &s);
  // Script dialogs would wait for a person: answer them at once.
  g_signal_connect(s.view, "script-dialog",
                   G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog*, gpointer) { return TRUE; }),
                   nullptr);

  // The view needs a shown window to be laid out; tests measure element sizes and scroll
  // positions.
  s.window = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(s.window), 800, 600);
  gtk_widget_set_size_request(GTK_WIDGET(s.view), 800, 600);
  gtk_container_add(GTK_CONTAINER(s.window), GTK_WIDGET(s.view));
  gtk_widget_show_all(s.window);
}

// The window goes first and takes the view with it, then the references held here. The state is
// still alive while the loop runs the last clean-up.
PageHarness::~PageHarness() {
  State& s = *state_;
  if (s.window) gtk_widget_destroy(s.window);
  if (s.content) g_object_unref(s.content);
  if (s.context) g_object_unref(s.context);
  // Let the view's own clean-up run.
  if (s.window) s.Wait([] { return false; }, 0.05);
}

bool PageHarness::Ready() const { return state_->view != nullptr; }

// Waits for WebKit's load signal, then polls the page itself until its readyState is complete.
bool PageHarness::Load(const std::filesystem::path& page, double seconds) {
  if (!Ready()) return false;
  State& s = *state_;
  GError* error = nullptr;
  // Fails for a relative path; the page must be given by an absolute one.
  char* uri = g_filename_to_uri(page.string().c_str(), nullptr, &error);
  if (!uri) {
    error_ = error->message;
    g_error_free(error);
    return false;
  }
  // The flags still hold the outcome of the previous load.
  s.loadFinished = false;
  s.loadFailed = false;
  auto start = Clock::now();
  webkit_web_view_load_uri(s.view, uri);
  g_free(uri);
  if (!s.Wait([&] { return s.loadFinished || s.loadFailed; }, seconds) || s.loadFailed) {
    error_ = s.loadFailed ? "load failed" : "load timed out";
    return false;
  }
  // At least one second remains for the second wait: after 3 of 20 seconds 17 are left, after 19.6
  // the 0.4 is raised to 1. Load may therefore take somewhat longer than `seconds`.
  double left = seconds - std::chrono::duration<double>(Clock::now() - start).count();
  // Loaded and its load handlers run: readyState is complete and a later task sees it.
  auto until = Clock::now() + std::chrono::duration<double>(left > 1 ? left : 1);
  while (Clock::now() < until) {
    Json::Value state = Run("return document.readyState;", 5);
    if (state.isString() && state.asString() == "complete") return true;
    Pump(0.02);
  }
  error_ = "page did not complete";
  return false;
}

Json::Value PageHarness::Run(const std::string& body, double seconds) {
  // Cleared first, so an empty Error() afterwards means that this run succeeded.
  error_.clear();
  if (!Ready()) {
    error_ = "harness not ready";
    return Json::Value();
  }
  State& s = *state_;
  return EvaluateInPage(
      s.view, body, [&](const std::function<bool()>& done) { return s.Wait(done, seconds); },
      error_);
}

Json::Value PageHarness::Calls() { return Run("return window.__externalCalls;"); }

// If the script fails, the null result yields an empty list; Error() tells that apart from a page
// that made no calls.
std::vector<std::string> PageHarness::CallNames() {
  std::vector<std::string> names;
  for (const Json::Value& call : Calls()) names.push_back(call["name"].asString());
  return names;
}

std::vector<std::string> PageHarness::PolicyViolations() {
  std::vector<std::string> violations;
  for (const Json::Value& v : Run("return window.__cspViolations;"))
    violations.push_back(v.asString());
  return violations;
}

void PageHarness::Pump(double seconds) {
  if (!Ready()) return;
  // The condition is never met, so the loop runs for the full time.
  state_->Wait([] { return false; }, seconds);
}

}  // namespace lumvel::test
