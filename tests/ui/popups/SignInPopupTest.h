#pragma once

// What the tests of the web popups share: the service played by a loopback
// server (its pages from tests/ui/fixtures/popups, the sign-in page at the
// popups' fixed address), an owner window on the virtual display, and the
// popup's browser control.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/BrowserFixture.h"
#include "tests/support/DialogTestSupport.h"
#include "ui/kit/BrowserControl.h"

namespace lumvel::test {

inline std::string PopupFixture(const std::string& name) {
  return ReadFileBytes(std::filesystem::path(LUMVEL_SOURCE_DIR) / "tests/ui/fixtures/popups" /
                       name);
}

class WebPopupTest : public BrowserFixtureTest {
 protected:
  void SetUp() override {
    BrowserFixtureTest::SetUp();
    uitest::Reset();
    ASSERT_NE(owner_.Create(0, kAppTitle, kMainWindowStyle, 0, 100, 80, 900, 700), 0u);
    owner_.ShowWindow();
    uitest::PumpUntil([&] { return owner_.GetWindowRect().Width() == 900; });
  }
  void TearDown() override {
    uitest::Reset();
    owner_.DestroyWindow();
    uitest::Pump(20);
    BrowserFixtureTest::TearDown();
  }
  void AddRoutes() override {
    BrowserFixtureTest::AddRoutes();
    service_.Get(R"(/popups/([a-z_]+\.html))",
                 [](const httplib::Request& request, httplib::Response& response) {
                   response.set_content(PopupFixture(request.matches[1].str()),
                                        "text/html; charset=utf-8");
                 });
    service_.Get("/passport/signin.html", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(PopupFixture("signin.html"), "text/html; charset=utf-8");
    });
  }
  // The browser control of a popup (control 102).
  static UiBrowserControl* PopupBrowser(UiWindow& window) {
    UiControl* control = window.GetPaintManager().FindControl(102);
    return control ? control->As<UiBrowserControl>() : nullptr;
  }
  UiWindow owner_;
};

}  // namespace lumvel::test
