#pragma once

// What the browser-control tests share (the toolkit's and the program's):
// a window that shows one browser control, page files placed in the page
// folder, and script run inside the page with its result read back.

#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/AppFolders.h"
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
void PrepareWebKitForTests();

// A window whose whole client area is one browser control (owned by the
// window's tree once created); it records its notifications.
class BrowserWindow : public UiWindow {
 public:
  explicit BrowserWindow(UiBrowserControl* browser, int32_t id = 413);
  ~BrowserWindow() override;
  UiBrowserControl* Browser() const { return browser_; }
  std::vector<int32_t> notifications;

  // Creates and shows the window; false when it cannot be created.
  bool Open(int32_t width = 800, int32_t height = 600);

 protected:
  intptr_t OnCreate(UiMessage&, bool& handled) override;
  void Notify(NotifyEvent& event) override { notifications.push_back(event.type); }

 private:
  UiBrowserControl* browser_;
};

// The file: address of a path.
std::wstring FileUrl(const std::filesystem::path& path);

// Writes a page into the page folder (TemplateFolder) and gives its path.
std::filesystem::path PlacePage(const std::string& name, const std::string& html);

// Runs `body` as a function body in the page and returns its result (through
// JSON); null, and a test failure, on a script error or after `timeoutMs`.
Json::Value RunInPage(UiBrowserControl& browser, const std::string& body,
                      int32_t timeoutMs = 5000);

// Runs `body` in the page again and again until `done` holds for its result
// or `timeoutMs` passed; false when it never held. The last result goes to
// `result`.
bool RunInPageUntil(UiBrowserControl& browser, const std::string& body,
                    const std::function<bool(const Json::Value&)>& done, Json::Value& result,
                    int32_t timeoutMs = 5000);

// Waits until the control's document has loaded (document complete).
bool WaitForDocument(UiBrowserControl& browser, int32_t timeoutMs = 10000);

// Navigates and waits for the document; false when refused or not loaded.
bool LoadPage(UiBrowserControl& browser, const std::wstring& target, int32_t timeoutMs = 10000);

// Tests of browser controls against the product's service, played by a
// server on loopback configured as the site base, and a second server of
// another origin. Routes go in before the servers start (AddRoutes); off-
// origin links and new windows are recorded instead of opened.
class BrowserServersTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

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
