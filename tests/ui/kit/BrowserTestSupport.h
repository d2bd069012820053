#pragma once

// What the browser-control tests share (the toolkit's and the program's):
// a window that shows one browser control, page files placed in the page
// folder, and script run inside the page with its result read back.
// Header-only, so that both UI test programs include it without a build
// change.

#include <gtest/gtest.h>
#include <json/json.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/AppFolders.h"
#include "foundation/Json.h"
#include "foundation/ServiceAddress.h"
#include "foundation/TextConvert.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/WebViewScript.h"
#include "ui/kit/BrowserControl.h"
#include "ui/kit/TestSeams.h"
#include "ui/kit/UiControl.h"
#include "ui/kit/UiWindow.h"

namespace lumvel::test {

// Software drawing: the tests run under Xvfb. Call before the first view.
inline void PrepareWebKitForTests() {
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
}

// A window whose whole client area is one browser control (owned by the
// window's tree once created); it records its notifications.
class BrowserWindow : public UiWindow {
 public:
  explicit BrowserWindow(UiBrowserControl* browser, int32_t id = 413) : browser_(browser) {
    browser_->SetId(id);
  }
  ~BrowserWindow() override {
    if (IsWindow()) DestroyWindow();
  }
  UiBrowserControl* Browser() const { return browser_; }
  std::vector<int32_t> notifications;

  bool Open(int32_t width = 800, int32_t height = 600) {
    if (!Create(0, L"browser", kMainWindowStyle, 0, 40, 40, width, height)) return false;
    ShowWindow(true, true);
    return true;
  }

 protected:
  intptr_t OnCreate(UiMessage&, bool& handled) override {
    handled = true;
    auto* root = new UiVerticalLayout();
    root->Add(browser_);
    GetPaintManager().AttachRoot(root);
    GetPaintManager().AddNotifier(this);
    return 0;
  }
  void Notify(NotifyEvent& event) override { notifications.push_back(event.type); }

 private:
  UiBrowserControl* browser_;
};

// The file: address of a path.
inline std::wstring FileUrl(const std::filesystem::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::wstring url = uri ? Utf8ToWide(uri) : std::wstring();
  g_free(uri);
  return url;
}

// Writes a page into the page folder (TemplateFolder) and gives its path.
inline std::filesystem::path PlacePage(const std::string& name, const std::string& html) {
  std::filesystem::path path = std::filesystem::path(WideToUtf8(TemplateFolder())) / name;
  EXPECT_TRUE(WriteFileBytes(path, html)) << path;
  return path;
}

// Runs `body` as a function body in the page and returns its result (through
// JSON); null, and a test failure, on a script error or after `timeoutMs`.
inline Json::Value RunInPage(UiBrowserControl& browser, const std::string& body,
                             int32_t timeoutMs = 5000) {
  std::string error;
  Json::Value value = EvaluateInPage(
      browser.GetControlInterface(), body,
      [&](const std::function<bool()>& done) { return uitest::PumpUntil(done, timeoutMs); }, error);
  if (!error.empty()) ADD_FAILURE() << error;
  return value;
}

// Runs `body` in the page again and again until `done` holds for its result
// or `timeoutMs` passed; false when it never held. The last result goes to
// `result`.
inline bool RunInPageUntil(UiBrowserControl& browser, const std::string& body,
                           const std::function<bool(const Json::Value&)>& done, Json::Value& result,
                           int32_t timeoutMs = 5000) {
  return uitest::PumpUntil([&] { return done(result = RunInPage(browser, body)); }, timeoutMs);
}

// Waits until the control's document has loaded (document complete).
inline bool WaitForDocument(UiBrowserControl& browser, int32_t timeoutMs = 10000) {
  return uitest::PumpUntil([&] { return browser.IsDocumentComplete(); }, timeoutMs);
}

// Navigates and waits for the document; false when refused or not loaded.
inline bool LoadPage(UiBrowserControl& browser, const std::wstring& target,
                     int32_t timeoutMs = 10000) {
  if (!browser.Navigate(target)) return false;
  uitest::PumpUntil([&] { return !browser.IsDocumentComplete(); }, 200);
  return WaitForDocument(browser, timeoutMs);
}

// Tests of browser controls against the product's service, played by a
// server on loopback configured as the site base, and a second server of
// another origin. Routes go in before the servers start (AddRoutes); off-
// origin links and new windows are recorded instead of opened.
class BrowserServersTest : public ::testing::Test {
 protected:
  void SetUp() override {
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

  void TearDown() override {
    UiBrowserControl::SetOpenUrlHandlerForTesting(nullptr);
    window_.reset();
    uitest::Pump(20);
    SetServiceBase(ServiceBase::Site, L"");
  }

  // The routes of service_ and other_.
  virtual void AddRoutes() {}

  // Shows `browser` (taking it) in a window of its own under control id `id`.
  template <typename Browser>
  Browser& Show(Browser* browser, int32_t id = 413) {
    window_ = std::make_unique<BrowserWindow>(browser, id);
    EXPECT_TRUE(window_->Open());
    return *browser;
  }

  HttpTestServer service_;
  HttpTestServer other_;
  std::unique_ptr<BrowserWindow> window_;
  std::vector<std::wstring> opened_;
};

}  // namespace lumvel::test
