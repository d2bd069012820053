// The browser control under Xvfb: the window.external bridge (names, nonce,
// origins, argument normalisation, property snapshot, dispatch order), page
// function calls, and what happens to pages and links off the control's
// origins.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ServiceAddress.h"
#include "http/CookieStore.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/BrowserTestSupport.h"
#include "ui/kit/BrowserControl.h"

namespace lumvel {
namespace {

namespace fs = std::filesystem;
using test::BrowserWindow;
using test::LoadPage;
using test::PlacePage;
using test::RunInPage;

// Pages are written to the page folder or served by two local servers, one standing for the
// program's service and one for a foreign site. A page's call on `window.external` travels as a
// JSON message with an id, arguments and a nonce; the control checks it, queues it and passes it
// to a recording object. Tests look at both ends, the recorded calls in C++ and values read back
// by scripts run in the page. Everything arrives through the UI loop, so results are pumped for,
// and absence is checked after a further pump or after a later call has arrived.
constexpr int32_t kEcho = 1;
constexpr int32_t kNext = 2;
constexpr int32_t kSecret = 3;
constexpr int32_t kClose = 4;
// Methods and properties share one list of names, so their ids must not overlap. The messages that
// test pages forge by hand spell out `id: 1`, which is kEcho, and have to follow if that number
// changes.
constexpr int32_t kStatus = 10;
constexpr int32_t kValue = 11;

// Holds the arguments by value, so they can be examined after the dispatch has ended and even
// after the window has gone.
struct Call {
  int32_t id;
  PageArguments args;
};

// A page object that records what pages call.
class RecordingExternal : public UiExternalObject {
 public:
  // The list is returned by reference, so it is static and outlives the call. An entry that gives
  // no kind and access is a method open to all the control's pages; Secret is the one name kept
  // for the service.
  const std::vector<ExternalName>& GetNames() const override {
    static const std::vector<ExternalName> names = {
        {L"Echo", kEcho},
        {L"nextpage", kNext},
        {L"Secret", kSecret, ExternalKind::Method, ExternalAccess::ServiceOnly},
        {L"CloseNow", kClose},
        {L"Status", kStatus, ExternalKind::Property},
        {L"Value", kValue, ExternalKind::Property},
        {L"NEXTPAGE", 99},  // a later entry of the same name never wins
    };
    return names;
  }
  // The call is recorded before `onClose` runs, because that hook may destroy the window in the
  // middle of the dispatch. Id 99 belongs to the shadowed entry and is answered with false.
  bool Invoke(int32_t id, const PageArguments& args) override {
    calls.push_back(Call{id, args});
    if (id == kClose && onClose) onClose();
    return id != 99;
  }
  // The reads are counted so that a test can show that they stop once the window is destroyed.
  std::wstring GetProperty(int32_t id) override {
    ++propertyReads;
    return id == kStatus ? status : value;
  }
  // Status is followed by the control on its own. Value reaches a page already shown only after
  // RefreshProperties.
  bool IsLiveProperty(int32_t id) const override { return id == kStatus; }

  std::vector<Call> calls;
  std::wstring status = L"starting";
  // The text a page must find if the property was captured before the page was loaded.
  std::wstring value = L"before navigation";
  std::function<void()> onClose;
  int propertyReads = 0;
};

// Adds nothing but a public constructor that passes the set of allowed origins on.
class TestBrowser : public UiBrowserControl {
 public:
  explicit TestBrowser(uint32_t origins) : UiBrowserControl(origins) {}
};

class BrowserControlTest : public test::BrowserServersTest {
 protected:
  void AddRoutes() override {
    // Calls while it is being parsed, so loading the page is enough to produce two calls, the
    // restricted one first.
    service_.Get("/service.html", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<html><body><script>window.external.Secret('from service');"
          "window.external.Echo('service echo');</script></body></html>",
          "text/html");
    });
    // The address itself belongs to the service; only the answer leads to the foreign site.
    service_.Get("/away", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(other_.Url("/off.html"));
    });
    // Handlers run on the server's thread while the test reads the same string on its own, hence
    // the mutex. The inner braces release it before the response is built.
    service_.Get("/cookies.html", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> guard(cookieMutex_);
        seenCookies_ = req.get_header_value("Cookie");
      }
      res.set_header("Set-Cookie", "session=from-page; Path=/");
      res.set_content("<html><body>cookies</body></html>", "text/html");
    });
    service_.Get("/ok.js", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("window.okRan = true;", "text/javascript");
    });
    other_.Get("/bad.js", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("window.badRan = true;", "text/javascript");
    });
    // The script checks for the object first, so a page without the bridge runs to its end without
    // an error.
    other_.Get("/off.html", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<html><body><script>window.external && window.external.Echo('off');"
          "</script>off origin</body></html>",
          "text/html");
    });
    // Tries three ways in: the parent's object, its own object, and the raw message channel with a
    // guessed nonce. Each of the first two has its own `try`, so their failure does not keep the
    // last from being reached.
    other_.Get("/frame.html", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<html><body><script>"
          "try { parent.external.Echo('through parent'); } catch (e) {}"
          "try { window.external.Echo('own external'); } catch (e) {}"
          "window.webkit.messageHandlers.lumvel.postMessage("
          "  JSON.stringify({id: 1, args: ['from frame'], nonce: 'guess'}));"
          "</script></body></html>",
          "text/html");
    });
  }

  // A window with a browser for `origins` and the recording page object.
  UiBrowserControl& Open(uint32_t origins = kLocalPages | kServicePages) {
    // The page object is attached before the control is shown, so it is in place when the first
    // document loads.
    auto* browser = new TestBrowser(origins);
    browser->SetExternal(&external_);
    return Show(browser);
  }

  // Waits for at least `count` calls in total since the list was last cleared. A test that needs
  // an exact number checks the size as well.
  bool WaitForCalls(size_t count, int32_t timeoutMs = 5000) {
    return uitest::PumpUntil([&] { return external_.calls.size() >= count; }, timeoutMs);
  }

  // Returns a copy made under the lock, since the server's thread may write the next value at any
  // time.
  std::string SeenCookies() {
    std::lock_guard<std::mutex> guard(cookieMutex_);
    return seenCookies_;
  }

  // Belongs to the fixture and not to the window, so the recorded calls can still be read after
  // the window is destroyed.
  RecordingExternal external_;
  std::mutex cookieMutex_;
  std::string seenCookies_;
};

// Reads Value in the head while the page is parsed, which works only if the bridge is there before
// the page's own scripts. `take` turns its arguments into a real array, so that they can be read
// back as JSON.
constexpr char kPage[] = R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<script>
window.seenAtLoad = window.external.Value;
function take() { window.got = Array.prototype.slice.call(arguments); }
</script></head><body>page</body></html>)";

TEST_F(BrowserControlTest, PageCallsReachTheObjectWithNormalisedArguments) {
  UiBrowserControl& browser = Open();
  ASSERT_TRUE(LoadPage(browser, PlacePage("calls.html", kPage).wstring()));
  // Seven calls in one script, checked below by their position. The `typeof` tests at the end send
  // nothing, because an unknown name is simply undefined in the page.
  RunInPage(browser,
            "var e = window.external;"
            "e.Echo();"                                    // missing arguments
            "e.Echo(3, 1.5, -0.25, true, null);"           // numbers where text is read
            "e.Echo('一', '二', '三', '四', '五', '六');"  // more than read
            "e.Echo({toString: function () { return 'obj'; }}, undefined, NaN, [1, 2]);"
            "e.ECHO('upper'); e.echo('lower'); e.NextPage();"
            "return [typeof e.nextpagex, typeof e.nextpag, typeof e.Nextpage, 'nextpage' in e];");
  ASSERT_TRUE(WaitForCalls(7));
  ASSERT_EQ(external_.calls.size(), 7u);
  const PageArguments& none = external_.calls[0].args;
  // Reading past the end is allowed and gives an empty text or zero, so an object can read its
  // usual arguments whatever the page passed.
  EXPECT_EQ(none.Count(), 0u);
  EXPECT_EQ(none.Text(0), L"");
  EXPECT_EQ(none.Int(2), 0);
  EXPECT_EQ(none.Number(1), 0.0f);

  // Values are converted when they are read: 1.5 is the text `1.5`, the whole number 1 and the
  // number 1.5. `true` is the text `true` and the whole number 1, and null is an empty text.
  const PageArguments& numbers = external_.calls[1].args;
  EXPECT_EQ(numbers.Text(0), L"3");
  EXPECT_EQ(numbers.Text(1), L"1.5");
  EXPECT_EQ(numbers.Text(2), L"-0.25");
  EXPECT_EQ(numbers.Text(3), L"true");
  EXPECT_EQ(numbers.Text(4), L"");
  EXPECT_EQ(numbers.Int(0), 3);
  EXPECT_EQ(numbers.Int(1), 1);
  EXPECT_EQ(numbers.Int(3), 1);
  EXPECT_FLOAT_EQ(numbers.Number(1), 1.5f);
  EXPECT_FLOAT_EQ(numbers.Number(3), 0.0f);  // a flag is no number

  EXPECT_EQ(external_.calls[2].args.Count(), 6u);
  EXPECT_EQ(external_.calls[2].args.Text(5), L"六");
  // An object travels as the result of its own `toString`, and the array as its joined items,
  // `1,2`.
  const PageArguments& odd = external_.calls[3].args;
  EXPECT_EQ(odd.Text(0), L"obj");
  EXPECT_EQ(odd.Text(1), L"");
  EXPECT_EQ(odd.Text(2), L"");  // NaN cannot travel
  EXPECT_EQ(odd.Text(3), L"1,2");
  EXPECT_EQ(external_.calls[4].args.Text(0), L"upper");
  EXPECT_EQ(external_.calls[5].args.Text(0), L"lower");
  EXPECT_EQ(external_.calls[6].id, kNext);  // the first entry of a name wins
  // Odd arguments and other spellings of a name are not grounds for refusing a call.
  EXPECT_EQ(browser.GetRefusedCallCount(), 0u);
}

TEST_F(BrowserControlTest, NamesResolveIgnoringCaseOverTheWholeName) {
  // The lookup is tested on the list first and then through a page. A name one letter short or one
  // too long gives -1, so a matching beginning is not enough.
  const std::vector<ExternalName>& names = external_.GetNames();
  struct Case {
    const wchar_t* name;
    int32_t id;
  } cases[] = {{L"nextpage", kNext}, {L"NEXTPAGE", kNext}, {L"NextPage", kNext},
               {L"nextpag", -1},     {L"nextpages", -1},   {L"", -1},
               {L"echo", kEcho},     {L"status", kStatus}};
  for (const Case& c : cases) EXPECT_EQ(FindExternalId(names, c.name), c.id) << c.name;

  UiBrowserControl& browser = Open();
  ASSERT_TRUE(LoadPage(browser, PlacePage("names.html", kPage).wstring()));
  // `toString` is undefined because the object exposes the listed names and nothing inherited.
  // Status is a string and not a function, since a property gives its value directly.
  Json::Value kinds = RunInPage(
      browser,
      "var e = window.external; return [typeof e.NEXTPAGE, typeof e.nextpag, typeof e.nextpages,"
      " typeof e.STATUS, typeof e.toString, 'Echo' in e, 'Echoo' in e];");
  // The expected list is also made by the page, so both sides went through the same conversion to
  // JSON.
  EXPECT_EQ(kinds, RunInPage(browser,
                             "return ['function', 'undefined', 'undefined', 'string',"
                             " 'undefined', true, false];"));
  // Read-only: a page cannot replace a name or the object.
  Json::Value kept = RunInPage(browser,
                               "window.external.Echo = 5; window.external.Value = 'changed';"
                               "try { window.external = {}; } catch (e) {}"
                               "return [typeof window.external.Echo, window.external.Value];");
  EXPECT_EQ(kept[0].asString(), "function");
  EXPECT_EQ(kept[1].asString(), "before navigation");
}

TEST_F(BrowserControlTest, PropertiesHoldTheirCurrentValueWhenThePageReadsThem) {
  // Markup, quotes and the separator U+2028 would each show a mistake in how the value is written
  // into the page's script.
  external_.value = L"set before <b>Navigate</b> \u2028 \"quoted\"";
  UiBrowserControl& browser = Open();
  ASSERT_TRUE(LoadPage(browser, PlacePage("props.html", kPage).wstring()));
  // Read by an inline script while the page was parsed.
  EXPECT_EQ(RunInPage(browser, "return window.seenAtLoad;").asString(),
            WideToUtf8(external_.value));

  // A changed value reaches the page shown once the owner refreshes ...
  external_.value = L"第二个值";
  // The page holds a snapshot, so a change in the owner alone must not show.
  EXPECT_NE(RunInPage(browser, "return window.external.Value;").asString(), "第二个值");
  browser.RefreshProperties();
  // The refresh is pushed to the page and takes effect later, hence the polling. It reads `value`
  // in lower case, so the pushed value has to reach other spellings too.
  EXPECT_TRUE(uitest::PumpUntil(
      [&] { return RunInPage(browser, "return window.external.value;").asString() == "第二个值"; },
      3000));
  // ... and the next document reads it at once.
  external_.value = L"third";
  // Called before the next load, so the new document starts with this value.
  browser.RefreshProperties();
  ASSERT_TRUE(LoadPage(browser, PlacePage("props2.html", kPage).wstring()));
  EXPECT_EQ(RunInPage(browser, "return window.seenAtLoad;").asString(), "third");

  // A live property follows its owner without being told.
  external_.status = L"正在下载 3/10";
  // No RefreshProperties here: the control has to notice the change of a live property by itself.
  EXPECT_TRUE(uitest::PumpUntil(
      [&] {
        return RunInPage(browser, "return window.external.Status;").asString() == "正在下载 3/10";
      },
      3000));
}

TEST_F(BrowserControlTest, PageScriptCallsArriveUnchanged) {
  UiBrowserControl& browser = Open();
  ASSERT_TRUE(LoadPage(browser, PlacePage("receiver.html", kPage).wstring()));
  // Each text could break a script put together carelessly: quotes and backslashes, a closing
  // script tag, line separators, a character outside the basic plane, a control character, and the
  // empty text, which must still count as an argument.
  const std::vector<std::wstring> texts = {
      L"it's \"quoted\" and \\back\\slashed",
      L"</script><script>window.pwned = 1</script>",
      L"line\u2028separator\u2029paragraph\nnew line\ttab\r",
      L"第一章 风起云涌　全角空格",
      L"\U0001F600 emoji and \x01 control",
      L"",
  };
  browser.CallPageScript(L"take", texts);
  Json::Value got;
  // Until `take` has run the page answers null, which is no array. The condition stores the
  // answer, so the last one is there for the checks below.
  ASSERT_TRUE(uitest::PumpUntil(
      [&] { return (got = RunInPage(browser, "return window.got || null;")).isArray(); }, 3000));
  ASSERT_EQ(got.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(got[static_cast<int>(i)].asString(), WideToUtf8(texts[i])) << i;
  }
  // Would be set if the second text had been run as markup instead of being passed as text.
  EXPECT_TRUE(RunInPage(browser, "return window.pwned === undefined;").asBool());

  // Only identifiers are called; a missing function is harmless.
  browser.CallPageScript(L"take); window.pwned = (1", {L"x"});
  browser.CallPageScript(L"alert(1)//", {});
  browser.CallPageScript(L"noSuchFunction", {L"x"});
  // A final call that can be recognised: `got` held six texts and now holds none. Once its length
  // is 0, the page is known to have handled it, and `pwned` is checked again.
  browser.CallPageScript(L"take", {});
  EXPECT_TRUE(uitest::PumpUntil(
      [&] { return RunInPage(browser, "return window.got.length;").asInt() == 0; }, 3000));
  EXPECT_TRUE(RunInPage(browser, "return window.pwned === undefined;").asBool());
}

TEST_F(BrowserControlTest, LiteralsAndIdentifiers) {
  // A slash is escaped only after `<`, so `a/b` stays readable while `</script>` cannot end a
  // script block. A lone surrogate is written as an escape, and a value above U+10FFFF becomes the
  // replacement character U+FFFD.
  EXPECT_EQ(JsonStringLiteral(L"a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(JsonStringLiteral(L"</script>"), "\"<\\/script>\"");
  EXPECT_EQ(JsonStringLiteral(L"a/b"), "\"a/b\"");
  EXPECT_EQ(JsonStringLiteral(L"\u2028\u2029"), "\"\\u2028\\u2029\"");
  EXPECT_EQ(JsonStringLiteral(std::wstring(1, static_cast<wchar_t>(0xD800))), "\"\\ud800\"");
  EXPECT_EQ(JsonStringLiteral(std::wstring(1, static_cast<wchar_t>(0x110000))), "\"\xEF\xBF\xBD\"");
  EXPECT_EQ(JsonStringLiteral(L"中"), "\"\xE4\xB8\xAD\"");
  // Letters, digits, `_` and `$` are accepted, with no digit in front. The Chinese name is refused
  // although JavaScript itself would take it, so page functions need ASCII names.
  for (const wchar_t* good : {L"readbook", L"_x", L"$", L"setStaticDomain", L"a1"}) {
    EXPECT_TRUE(IsScriptIdentifier(good)) << good;
  }
  for (const wchar_t* bad : {L"", L"1a", L"a.b", L"a b", L"a(", L"中文", L"x;y"}) {
    EXPECT_FALSE(IsScriptIdentifier(bad)) << bad;
  }
}

TEST_F(BrowserControlTest, ForgedNoncesAndFramesOfOtherSitesCannotCall) {
  UiBrowserControl& browser = Open();
  // The page sends three messages past the bridge: a wrong nonce, an object instead of a string,
  // and a string without a nonce. With the frame's guess that makes the four refusals waited for
  // below.
  const std::string page =
      "<!DOCTYPE html><html><body><iframe id='f' src='" + other_.Url("/frame.html") +
      "'></iframe><script>"
      "window.webkit.messageHandlers.lumvel.postMessage("
      "  JSON.stringify({id: 1, args: ['forged'], nonce: 'not the nonce'}));"
      "window.webkit.messageHandlers.lumvel.postMessage({id: 1, args: ['object']});"
      "window.webkit.messageHandlers.lumvel.postMessage('{\"id\": 1, \"args\": []}');"
      "</script></body></html>";
  ASSERT_TRUE(LoadPage(browser, PlacePage("frames.html", page).wstring()));
  // The frame's document has run once the page counts its refused calls.
  EXPECT_TRUE(uitest::PumpUntil([&] { return browser.GetRefusedCallCount() >= 4; }, 5000));
  // Time for a call that got through to reach the object, since refused and accepted calls need
  // not show at the same moment.
  uitest::Pump(200);
  EXPECT_TRUE(external_.calls.empty());
  // The page itself still calls.
  RunInPage(browser, "window.external.Echo('own page');");
  ASSERT_TRUE(WaitForCalls(1));
  EXPECT_EQ(external_.calls[0].args.Text(0), L"own page");
}

// The nonces that calls of the control's pages carry, read off the bridge's
// own channel.
class NonceRecorder {
 public:
  // Connects to the same signal as the control, so it also sees messages that the control then
  // refuses. The content manager is borrowed from the view and not referenced.
  explicit NonceRecorder(UiBrowserControl& browser)
      : content_(webkit_web_view_get_user_content_manager(browser.GetControlInterface())) {
    // The part after `::` selects messages for the handler named `lumvel`. The returned id is
    // needed to disconnect again.
    handler_ = g_signal_connect(content_, "script-message-received::lumvel",
                                G_CALLBACK(&NonceRecorder::OnMessage), this);
  }
  // The signal holds a bare pointer to this object, which lives on the test's stack. Left
  // connected, it would be called after the object is gone.
  ~NonceRecorder() { g_signal_handler_disconnect(content_, handler_); }
  std::vector<std::string> nonces;

 private:
  // Static because GLib calls it as a C function; `data` is the recorder given at connection.
  // Messages that are not strings, or carry no nonce as text, are left out, so positions in
  // `nonces` count only those that have one.
  static void OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!value || !jsc_value_is_string(value)) return;
    // The text is a copy owned by the caller, so it is freed once it has been parsed.
    gchar* text = jsc_value_to_string(value);
    Json::Value message;
    if (ParseJson(text, message) && message["nonce"].isString()) {
      static_cast<NonceRecorder*>(data)->nonces.push_back(message["nonce"].asString());
    }
    g_free(text);
  }
  WebKitUserContentManager* content_;
  gulong handler_ = 0;
};

TEST_F(BrowserControlTest, OnlyDocumentsOfTheControlsOriginsGetTheBridgeEachWithItsOwnNonce) {
  UiBrowserControl& browser = Open();
  // Created before the first load, so the positions checked further down count from the first
  // message.
  NonceRecorder recorder(browser);
  const std::wstring page = PlacePage("nonce.html", kPage).wstring();
  ASSERT_TRUE(LoadPage(browser, page));
  RunInPage(browser, "window.external.Echo('first');");
  ASSERT_TRUE(WaitForCalls(1));
  ASSERT_EQ(recorder.nonces.size(), 1u);
  const std::string first = recorder.nonces[0];
  const std::string bridge =
      "return [typeof window.external, typeof window.__lumvelPush,"
      " String(window.external && window.external.Value)];";
  // The nonce is quoted as a literal, so this is a well-formed call whose only flaw is that its
  // document has gone.
  const std::string replay =
      "window.webkit.messageHandlers.lumvel.postMessage(JSON.stringify({id: 1, args: ['replay'],"
      " nonce: " +
      Json::valueToQuotedString(first.c_str()) + "}));";

  // A blank document, and a document of another origin (the same host as the
  // service, another port), have no bridge; the last nonce calls nothing.
  const auto expectNoBridge = [&](const char* where) {
    SCOPED_TRACE(where);
    Json::Value seen = RunInPage(browser, bridge);
    EXPECT_EQ(seen[0].asString(), "undefined");
    EXPECT_EQ(seen[1].asString(), "undefined");
    // Read before the replay is sent, because the check is that this count grows.
    const uint32_t refused = browser.GetRefusedCallCount();
    RunInPage(browser, replay);
    EXPECT_TRUE(uitest::PumpUntil([&] { return browser.GetRefusedCallCount() > refused; }, 3000));
  };
  ASSERT_TRUE(LoadPage(browser, L"about:blank"));
  expectNoBridge("about:blank");
  const std::string other = other_.Url("/");
  // The markup is given directly with the foreign address as its base, so the document takes on
  // that origin without a request to the server.
  webkit_web_view_load_html(browser.GetControlInterface(),
                            "<html><body><script>window.seen = typeof window.external;</script>"
                            "other</body></html>",
                            other.c_str());
  Json::Value seen;
  // The load ends some time after the call returns. Waiting for the address makes sure that the
  // answers come from the new document and not from the blank one.
  ASSERT_TRUE(test::RunInPageUntil(
      browser, "return [location.href, document.body ? document.body.textContent : '', window.seen];",
      [&](const Json::Value& r) { return r[0].asString() == other; }, seen));
  // The text of the body includes the source of its script, followed by the visible word.
  EXPECT_EQ(seen[1].asString(), "window.seen = typeof window.external;other");
  EXPECT_EQ(seen[2].asString(), "undefined");
  expectNoBridge("another origin");
  // A document of the page folder that no response prepared (substituted
  // markup) has the bridge, but not a nonce that calls.
  const std::string substituted = WideToUtf8(test::FileUrl(test::PlacePage("sub.html", "")));
  webkit_web_view_load_html(browser.GetControlInterface(),
                            "<html><body><script>window.external.Echo('substituted');</script>"
                            "</body></html>",
                            substituted.c_str());
  ASSERT_TRUE(test::RunInPageUntil(
      browser, "return [location.href, typeof window.external];",
      [&](const Json::Value& r) { return r[0].asString() == substituted; }, seen));
  EXPECT_EQ(seen[1].asString(), "object");
  // Four by now: the first call, the two replays and the substituted page's call. The last one did
  // reach the channel with a nonce, and yet the list of calls stays at one.
  EXPECT_TRUE(uitest::PumpUntil([&] { return recorder.nonces.size() == 4; }, 3000));
  uitest::Pump(100);
  ASSERT_EQ(external_.calls.size(), 1u);

  // Each document of the control's pages calls with a nonce of its own.
  for (int round = 0; round < 2; ++round) {
    // The same file is loaded twice, so a difference between the nonces comes from the load and
    // not from the address.
    ASSERT_TRUE(LoadPage(browser, page));
    RunInPage(browser, "window.external.Echo('again');");
    ASSERT_TRUE(WaitForCalls(static_cast<size_t>(2 + round)));
  }
  // Positions 4 and 5 belong to the two loads just made, after the four counted above.
  ASSERT_EQ(recorder.nonces.size(), 6u);  // two replays and the substituted call among them
  EXPECT_NE(recorder.nonces[4], first);
  EXPECT_NE(recorder.nonces[5], first);
  EXPECT_NE(recorder.nonces[4], recorder.nonces[5]);
}

TEST_F(BrowserControlTest, ServiceOnlyNamesAnswerOnlyTheServiceOrigin) {
  UiBrowserControl& browser = Open();
  ASSERT_TRUE(LoadPage(browser, PlacePage("local.html", kPage).wstring()));
  // Secret is called first, Echo second. Calls keep their order, so once Echo has arrived the
  // decision about Secret has been made.
  RunInPage(browser, "window.external.Secret('from a local page'); window.external.Echo('x');");
  ASSERT_TRUE(WaitForCalls(1));
  uitest::Pump(100);
  ASSERT_EQ(external_.calls.size(), 1u);
  EXPECT_EQ(external_.calls[0].id, kEcho);
  EXPECT_EQ(browser.GetRefusedCallCount(), 1u);

  // Cleared so that the next wait counts the service page's calls alone.
  external_.calls.clear();
  ASSERT_TRUE(LoadPage(browser, service_.WideUrl("/service.html")));
  ASSERT_TRUE(WaitForCalls(2));
  EXPECT_EQ(external_.calls[0].id, kSecret);
  EXPECT_EQ(external_.calls[0].args.Text(0), L"from service");
  EXPECT_EQ(external_.calls[1].args.Text(0), L"service echo");

  // With the service off the same page is no page of the control.
  ASSERT_TRUE(SetServiceBase(ServiceBase::Site, L""));
  EXPECT_FALSE(UiBrowserControl::IsServicePage(service_.WideUrl("/service.html")));
  EXPECT_FALSE(browser.Navigate(service_.WideUrl("/service.html")));
}

// However the base's loopback host is written, the service's pages are its
// pages: they get the bridge and the names only the service may call.
TEST_F(BrowserControlTest, AServiceBaseWrittenAnotherWayStillOwnsItsPages) {
  const std::wstring port = std::to_wstring(service_.Port());
  UiBrowserControl& browser = Open(kServicePages);
  for (const std::wstring& base : {L"http://127.1:" + port, L"http://0x7f000001:" + port + L"/",
                                   L"http://127.0.0.1.:" + port}) {
    SCOPED_TRACE(WideToUtf8(base));
    ASSERT_TRUE(SetServiceBase(ServiceBase::Site, base));
    EXPECT_TRUE(UiBrowserControl::IsServicePage(service_.WideUrl("/service.html")));
    // WaitForCalls counts from the start of the list, so leftovers from the last round would
    // satisfy it too early.
    external_.calls.clear();
    ASSERT_TRUE(LoadPage(browser, service_.WideUrl("/service.html")));
    ASSERT_TRUE(WaitForCalls(2));
    EXPECT_EQ(external_.calls[0].id, kSecret);
    EXPECT_EQ(external_.calls[1].id, kEcho);
  }
  // Secret is reserved for the service, so a spelling that failed to match would have shown up
  // here as a refusal.
  EXPECT_EQ(browser.GetRefusedCallCount(), 0u);
}

// The service origin's cookies are one: what the program holds reaches the
// service's pages, and what a page is given reaches the program's store.
TEST_F(BrowserControlTest, TheServicesCookiesAreKeptInStep) {
  CookieStore& store = CookieStore::Instance();
  // The store is one for the whole process. It is emptied here and again at the end, so cookies
  // neither come from other tests nor reach them.
  store.Clear();
  const std::wstring base = service_.WideUrl("/");
  // Set before the browser is opened, so the first request can already carry it.
  ASSERT_TRUE(store.SetCookie(base, L"ticket=from-program; Path=/"));
  UiBrowserControl& browser = Open();
  ASSERT_TRUE(LoadPage(browser, service_.WideUrl("/cookies.html")));
  EXPECT_NE(SeenCookies().find("ticket=from-program"), std::string::npos) << SeenCookies();
  // Gives an empty text while the cookie is missing, which lets the wait below simply compare
  // values.
  auto sessionValue = [&] {
    for (const Cookie& cookie : store.CookiesForUrl(base)) {
      if (cookie.Name == L"session") return cookie.Value;
    }
    return std::wstring();
  };
  // The page's cookie comes back to the store some time after the load, so it is waited for.
  EXPECT_TRUE(uitest::PumpUntil([&] { return sessionValue() == L"from-page"; }));
  store.Clear();
}

TEST_F(BrowserControlTest, PagesOffTheControlsOriginsDoNotLoad) {
  // Allows local pages only, which makes even the service's address foreign to this control.
  UiBrowserControl& browser = Open(kLocalPages);
  // A file outside the page folder, and the service origin for a control of local pages.
  test::TempDir elsewhere;
  ASSERT_TRUE(test::WriteFileBytes(elsewhere / "x.html", kPage));
  EXPECT_FALSE(browser.Navigate((elsewhere / "x.html").wstring()));
  EXPECT_FALSE(browser.Navigate(service_.WideUrl("/service.html")));
  // Begins with the page folder but climbs out of it, so comparing the beginning of the path would
  // not be enough.
  EXPECT_FALSE(browser.Navigate(TemplateFolder() + L"../lumvel.db"));
  EXPECT_FALSE(browser.Navigate(L"data:text/html,<script>window.external.Echo(1)</script>"));

  const std::string page =
      "<!DOCTYPE html><html><body>"
      "<a id='link' href='https://example.invalid/book?id=1'>link</a>"
      "<a id='local' href='second.html'>local</a>"
      "<a id='target' href='https://example.invalid/new' target='_blank'>new</a>"
      "</body></html>";
  // Written before the page that links to it, so the target exists when the link is clicked at the
  // end.
  PlacePage("second.html", kPage);
  ASSERT_TRUE(LoadPage(browser, PlacePage("links.html", page).wstring()));
  // Kept as the reference: after each refused attempt the control must still be at this address.
  const std::wstring links = browser.GetLocationUrl();

  // A link off the pages opens in the desktop's browser; the page stays.
  RunInPage(browser, "document.getElementById('link').click();");
  EXPECT_TRUE(uitest::PumpUntil([&] { return opened_.size() == 1; }, 3000));
  // Both ask for a new window, once by the link's target and once by script. They go to the
  // desktop's browser like the plain link before.
  RunInPage(browser,
            "document.getElementById('target').click();"
            "window.open('https://example.invalid/popup');");
  EXPECT_TRUE(uitest::PumpUntil([&] { return opened_.size() == 3; }, 3000));
  ASSERT_EQ(opened_.size(), 3u);
  EXPECT_EQ(opened_[0], L"https://example.invalid/book?id=1");
  EXPECT_EQ(opened_[1], L"https://example.invalid/new");
  EXPECT_EQ(opened_[2], L"https://example.invalid/popup");
  uitest::Pump(200);
  EXPECT_EQ(browser.GetLocationUrl(), links);

  // A script that sends the main frame elsewhere is refused before the
  // document starts; an http server's redirect likewise.
  RunInPage(browser,
            "location.href = " + Json::valueToQuotedString(other_.Url("/off.html").c_str()) + ";");
  // A refusal leaves nothing on the page to wait for, so a fixed time is given.
  uitest::Pump(500);
  EXPECT_EQ(browser.GetLocationUrl(), links);
  EXPECT_EQ(RunInPage(browser, "return document.getElementById('link').textContent;").asString(),
            "link");
  // Still three: the script's own move to another address is dropped, not passed on to the
  // desktop's browser as a clicked link is.
  EXPECT_EQ(opened_.size(), 3u);

  // A link to another page of the folder loads as usual.
  RunInPage(browser, "document.getElementById('local').click();");
  EXPECT_TRUE(uitest::PumpUntil(
      [&] { return browser.GetLocationUrl().find(L"second.html") != std::wstring::npos; }, 3000));
  EXPECT_TRUE(external_.calls.empty());
}

TEST_F(BrowserControlTest, ARedirectOffTheServiceIsRefused) {
  UiBrowserControl& browser = Open(kLocalPages | kServicePages);
  // True, because the first address is the service's own. The redirect is learnt of only when the
  // answer arrives.
  ASSERT_TRUE(browser.Navigate(service_.WideUrl("/away")));
  // Waited for by what it leads to, not for a fixed time (a loaded machine
  // is slow).
  EXPECT_TRUE(uitest::PumpUntil([&] { return browser.GetRefusedCallCount() >= 1; }, 10000));
  uitest::Pump(300);
  // The document shown afterwards is left open; it just must not be the one from the other site.
  EXPECT_NE(RunInPage(browser, "return document.body ? document.body.textContent : '';").asString(),
            "off origin");
  EXPECT_TRUE(external_.calls.empty());
  EXPECT_GE(browser.GetRefusedCallCount(), 1u);
}

TEST_F(BrowserControlTest, LocalPagesRunScriptsOnlyFromFilesAndTheServiceOrigin) {
  UiBrowserControl& browser = Open();
  // Placed next to the page, because the page names it by a relative address.
  PlacePage("own.js", "window.ownRan = true;");
  const std::string page =
      "<!DOCTYPE html><html><head><script>window.inlineRan = true;</script>"
      "<script src='own.js'></script>"
      "<script src='" +
      service_.Url("/ok.js") +
      "'></script>"
      "<script src='" +
      other_.Url("/bad.js") +
      "'></script>"
      "</head><body></body></html>";
  ASSERT_TRUE(LoadPage(browser, PlacePage("scripts.html", page).wstring()));
  // `!!` turns a marker that was never set into false. The foreign script is the only one of the
  // four that must not have run.
  EXPECT_EQ(RunInPage(browser,
                      "return [!!window.inlineRan, !!window.ownRan, !!window.okRan,"
                      " !!window.badRan];"),
            RunInPage(browser, "return [true, true, true, false];"));
  // With the service off, no address serves scripts to local pages.
  ASSERT_TRUE(SetServiceBase(ServiceBase::Site, L""));
  ASSERT_TRUE(LoadPage(browser, PlacePage("scripts2.html", page).wstring()));
  // The inline script and the local file do not depend on the service, so only the script from its
  // address is lost.
  EXPECT_EQ(RunInPage(browser, "return [!!window.inlineRan, !!window.ownRan, !!window.okRan];"),
            RunInPage(browser, "return [true, true, false];"));
}

TEST_F(BrowserControlTest, ACertificateThatDoesNotVerifyFailsTheLoad) {
  // A service over https whose certificate nobody signed.
  test::TempDir keys;
  const std::string cert = (keys / "cert.pem").string();
  const std::string key = (keys / "key.pem").string();
  const gchar* argv[] = {"openssl", "req",       "-x509", "-newkey",    "rsa:2048",
                         "-nodes",  "-days",     "1",     "-subj",      "/CN=127.0.0.1",
                         "-keyout", key.c_str(), "-out",  cert.c_str(), nullptr};
  gint status = -1;
  // Covers both a program that could not be started and one that ended with an error. Without a
  // certificate there is nothing to test, so the test is skipped and not failed.
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                             G_SPAWN_STDERR_TO_DEV_NULL),
                    nullptr, nullptr, nullptr, nullptr, &status, nullptr) ||
      status != 0) {
    GTEST_SKIP() << "openssl could not make a certificate";
  }
  httplib::SSLServer server(cert.c_str(), key.c_str());
  ASSERT_TRUE(server.is_valid());
  // One request for each connection, so that no idle connection is kept open.
  server.set_keep_alive_max_count(1);
  server.Get("/page.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><body><script>window.external.Echo('tls')</script></body></html>",
                    "text/html");
  });
  // Binding before the thread starts makes the port known here, in time for the base address.
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { server.listen_after_bind(); });
  const std::wstring base = L"https://127.0.0.1:" + std::to_wstring(port);
  // The https address becomes the service's base, so the page passes the check of origins and only
  // the certificate can stop it.
  ASSERT_TRUE(SetServiceBase(ServiceBase::Site, base));

  UiBrowserControl& browser = Open();
  ASSERT_TRUE(browser.Navigate(base + L"/page.html"));
  // A failed load never completes, so there is no finished state to wait for.
  uitest::Pump(2000);
  EXPECT_FALSE(browser.IsDocumentComplete());
  EXPECT_TRUE(external_.calls.empty());
  EXPECT_EQ(RunInPage(browser, "return document.body ? document.body.textContent : '';").asString(),
            "");
  // The window goes first, so that no view is left using the server. The join must follow `stop`,
  // because the thread sits in `listen_after_bind` until then.
  window_.reset();
  server.stop();
  serving.join();
}

TEST_F(BrowserControlTest, CallsAreDispatchedInOrderAndSurviveTheirWindowClosing) {
  UiBrowserControl& browser = Open();
  ASSERT_TRUE(LoadPage(browser, PlacePage("order.html", kPage).wstring()));
  // The owner window has been told of the loaded page by the time LoadPage returns.
  std::vector<int32_t> notifications = window_->notifications;
  EXPECT_NE(std::find(notifications.begin(), notifications.end(), kNotifyPageLoaded),
            notifications.end());

  // The third call closes the window (the control goes with it) while two
  // more wait in the queue.
  external_.onClose = [this] { window_->DestroyWindow(); };
  // All five calls are made in a single script, so the last two are already under way when the
  // third closes the window.
  RunInPage(browser,
            "var e = window.external; e.Echo('1'); e.Echo('2'); e.CloseNow();"
            " e.Echo('4'); e.Echo('5');");
  EXPECT_TRUE(uitest::PumpUntil([&] { return !window_->IsWindow(); }, 5000));
  uitest::Pump(200);
  // Three and not five: the calls behind the closing one are dropped.
  ASSERT_EQ(external_.calls.size(), 3u);
  EXPECT_EQ(external_.calls[0].args.Text(0), L"1");
  EXPECT_EQ(external_.calls[1].args.Text(0), L"2");
  EXPECT_EQ(external_.calls[2].id, kClose);
}

TEST_F(BrowserControlTest, AControlReleasedWithItsWindowReachesItsPageObjectNoMore) {
  // The page object usually belongs to the window: once the window is
  // destroyed, the control (cleaned up later) must not read or call it.
  UiBrowserControl& browser = Open();
  ASSERT_TRUE(LoadPage(browser, PlacePage("released.html", kPage).wstring()));
  // The control must have read a property at least once, or unchanged counts later would prove
  // nothing.
  ASSERT_TRUE(uitest::PumpUntil([&] { return external_.propertyReads > 0; }, 3000));
  // The timer fires after the window is gone, so a page that lives on for a while would try to
  // call then.
  RunInPage(browser, "setTimeout(function () { window.external.Echo('late'); }, 50);");
  window_->DestroyWindow();
  // Taken after the destruction, so reads made during it do not matter. The pump that follows is
  // far longer than the page's timer of 50 ms.
  const int reads = external_.propertyReads;
  const size_t calls = external_.calls.size();
  uitest::Pump(600);
  EXPECT_EQ(external_.propertyReads, reads);
  EXPECT_EQ(external_.calls.size(), calls);
}

TEST_F(BrowserControlTest, TheViewIsNamedByItsDocumentsTitleElseByItsWindow) {
  UiBrowserControl& browser = Open(kLocalPages);
  UiWindow* window = browser.GetManager()->GetWindow();
  window->SetTitle(L"阅读窗口");
  // This is the name a screen reader announces. The accessible object is owned by the widget and
  // is not released here.
  AtkObject* view = gtk_widget_get_accessible(browser.GetWidget());
  // An object without a name gives null, which is turned into an empty string.
  auto name = [&] {
    const char* text = atk_object_get_name(view);
    return std::string(text ? text : "");
  };
  ASSERT_TRUE(LoadPage(browser, PlacePage("titled.html",
                                          "<!DOCTYPE html><html><head><meta charset='utf-8'>"
                                          "<title>目录</title></head><body>x</body></html>")
                                    .wstring()));
  EXPECT_TRUE(uitest::PumpUntil([&] { return name() == "目录"; })) << name();
  // The title changes with the page's script, and the name with it.
  RunInPage(browser, "document.title = '第一章';");
  EXPECT_TRUE(uitest::PumpUntil([&] { return name() == "第一章"; })) << name();
  // With no title of its own the document must not keep the last one's; the name falls back to the
  // window's title.
  ASSERT_TRUE(LoadPage(browser, PlacePage("untitled.html", "<html><body>y</body></html>").wstring()));
  EXPECT_TRUE(uitest::PumpUntil([&] { return name() == "阅读窗口"; })) << name();
}

}  // namespace
}  // namespace lumvel
