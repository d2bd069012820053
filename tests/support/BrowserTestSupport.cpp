/*
 * Lets a test show a browser control in a window, load pages and run script in them. Everything
 * waits by pumping the main loop until a condition holds or the time is up, since page loads and
 * script results arrive through that loop. The fixture prepares the environment, servers and site
 * base before a test shows its control, and undoes the shared settings afterwards.
 */
#include "tests/support/BrowserTestSupport.h"

#include <cstdlib>

#include "foundation/AppFolders.h"
#include "foundation/ServiceAddress.h"
#include "foundation/TextConvert.h"
#include "tests/support/TempDir.h"
#include "tests/support/WebViewScript.h"
#include "ui/kit/TestSeams.h"
#include "ui/kit/UiControl.h"

namespace lumvel::test {

void PrepareWebKitForTests() {
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
}

BrowserWindow::BrowserWindow(UiBrowserControl* browser, int32_t id) : browser_(browser) {
  browser_->SetId(id);
}

BrowserWindow::~BrowserWindow() {
  if (IsWindow()) DestroyWindow();
}

bool BrowserWindow::Open(int32_t width, int32_t height) {
  if (!Create(0, L"browser", kMainWindowStyle, 0, 40, 40, width, height)) return false;
  ShowWindow(true, true);
  return true;
}

// Without the notifier registration the window would show the control but Notify would record
// nothing.
intptr_t BrowserWindow::OnCreate(UiMessage&, bool& handled) {
  handled = true;
  auto* root = new UiVerticalLayout();
  root->Add(browser_);
  GetPaintManager().AttachRoot(root);
  GetPaintManager().AddNotifier(this);
  return 0;
}

// GLib gives null for a path that is not absolute; the result is then an empty string, and g_free
// accepts the null.
std::wstring FileUrl(const std::filesystem::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::wstring url = uri ? Utf8ToWide(uri) : std::wstring();
  g_free(uri);
  return url;
}

std::filesystem::path PlacePage(const std::string& name, const std::string& html) {
  std::filesystem::path path = std::filesystem::path(WideToUtf8(TemplateFolder())) / name;
  EXPECT_TRUE(WriteFileBytes(path, html)) << path;
  return path;
}

Json::Value RunInPage(UiBrowserControl& browser, const std::string& body, int32_t timeoutMs) {
  std::string error;
  Json::Value value = EvaluateInPage(
      browser.GetControlInterface(), body,
      [&](const std::function<bool()>& done) { return uitest::PumpUntil(done, timeoutMs); }, error);
  if (!error.empty()) ADD_FAILURE() << error;
  return value;
}

bool RunInPageUntil(UiBrowserControl& browser, const std::string& body,
                    const std::function<bool(const Json::Value&)>& done, Json::Value& result,
                    int32_t timeoutMs) {
  // Each try is a full RunInPage with its own default timeout, so a script error in any try fails
  // the test even if a later one succeeds.
  return uitest::PumpUntil([&] { return done(result = RunInPage(browser, body)); }, timeoutMs);
}

bool WaitForDocument(UiBrowserControl& browser, int32_t timeoutMs) {
  return uitest::PumpUntil([&] { return browser.IsDocumentComplete(); }, timeoutMs);
}

bool LoadPage(UiBrowserControl& browser, const std::wstring& target, int32_t timeoutMs) {
  if (!browser.Navigate(target)) return false;
  // Right after Navigate the previous document may still count as complete. Waiting briefly for
  // that state to drop keeps it from being taken for the new page; the 200 ms cap covers a change
  // that is never seen.
  uitest::PumpUntil([&] { return !browser.IsDocumentComplete(); }, 200);
  return WaitForDocument(browser, timeoutMs);
}

void BrowserServersTest::SetUp() {
  PrepareWebKitForTests();
  ClearProxyEnvironment();
  // WebKit keeps idle connections open; one request per connection lets
  // the servers stop at once.
  service_.Server().set_keep_alive_max_count(1);
  other_.Server().set_keep_alive_max_count(1);
  AddRoutes();
  ASSERT_TRUE(service_.Start());
  ASSERT_TRUE(other_.Start());
  ASSERT_TRUE(SetServiceBase(ServiceBase::Site, service_.WideUrl("")));
  UiBrowserControl::SetOpenUrlHandlerForTesting(
      [this](const std::wstring& url) { opened_.push_back(url); });
}

void BrowserServersTest::TearDown() {
  // The handler captures this fixture, so it must go before the fixture does.
  UiBrowserControl::SetOpenUrlHandlerForTesting(nullptr);
  window_.reset();
  uitest::Pump(20);
  SetServiceBase(ServiceBase::Site, L"");
}

}  // namespace lumvel::test
