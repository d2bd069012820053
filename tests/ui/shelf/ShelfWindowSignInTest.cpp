// Signing in through the service's sign-in popup, and the same sign-in call
// from pages that may not make it: the reading page and frames. A frame of
// the service's own origin has no window.external; one of another origin
// cannot reach the top window's.

#include <gtest/gtest.h>

#include <string>

#include "cloud/UserAccount.h"
#include "database/Database.h"
#include "foundation/AppFolders.h"
#include "foundation/ServiceAddress.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ReaderWindowFixture.h"
#include "tests/ui/popups/SignInPopupTest.h"
#include "ui/popups/ServicePagePopup.h"

namespace lumvel::test {
namespace {

// The sign-in call of the service's sign-in page.
constexpr char kSignInCall[] =
    "window.external.UserLogin('书友乙', 'secret', 'user-9', 1, 2, 3);";

// A page of the service that holds a frame of `frameUrl`.
std::string FramingPage(const std::string& frameUrl) {
  return "<!DOCTYPE html><html><head><meta charset='utf-8'></head><body>"
         "<iframe src='" + frameUrl + "'></iframe></body></html>";
}

// A frame that tries the sign-in through its own window.external and, when
// `top` (a frame of another origin), the top window's.
std::string SigningFrame(bool top) {
  std::string script = std::string("try { ") + kSignInCall + " } catch (e) {}";
  if (top) {
    script += "try { window.top.external.UserLogin('书友乙', 'secret', 'user-9', 1, 2, 3); }"
              " catch (e) {}";
  }
  return "<!DOCTYPE html><html><body><script>" + script + "</script></body></html>";
}

class ShelfSignInTest : public ReaderWindowTest {
 protected:
  void SetUp() override {
    ReaderWindowTest::SetUp();
    UserAccount::Instance().SetUser(L"", L"", L"", 0, 0, 0);
    service_.Server().set_keep_alive_max_count(1);
    other_.Server().set_keep_alive_max_count(1);
    service_.Get("/passport/signin.html", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(PopupFixture("signin.html"), "text/html; charset=utf-8");
    });
    service_.Get("/page.html", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("<!DOCTYPE html><html><body>书页</body></html>", "text/html; charset=utf-8");
    });
    service_.Get("/frame.html", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(SigningFrame(false), "text/html; charset=utf-8");
    });
    service_.Get("/framing_same.html", [this](const httplib::Request&, httplib::Response& r) {
      r.set_content(FramingPage(service_.Url("/frame.html")), "text/html; charset=utf-8");
    });
    service_.Get("/framing_other.html", [this](const httplib::Request&, httplib::Response& r) {
      r.set_content(FramingPage(other_.Url("/frame.html")), "text/html; charset=utf-8");
    });
    other_.Get("/frame.html", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(SigningFrame(true), "text/html; charset=utf-8");
    });
    ASSERT_TRUE(service_.Start());
    ASSERT_TRUE(other_.Start());
    ASSERT_TRUE(SetServiceBase(ServiceBase::Site, service_.WideUrl("")));
  }
  void TearDown() override {
    ReaderWindowTest::TearDown();
    UserAccount::Instance().SetUser(L"", L"", L"", 0, 0, 0);
    SetServiceBase(ServiceBase::Site, L"");
  }

  HttpTestServer service_;
  HttpTestServer other_;
};

TEST_F(ShelfSignInTest, SigningInThroughThePopupSetsTheUserAndSwitchesTheShelf) {
  OpenWindow();
  ASSERT_EQ(BookshelfDb::Instance().GetPath(), DatabasePath());
  bool signedInInside = false;
  uitest::AnswerNextModal(uitest::kLeaveOpen, [&](UiWindow& window) {
    auto* popup = dynamic_cast<ServicePagePopup*>(&window);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->GetAddress(), service_.WideUrl("/passport/signin.html"));
    UiControl* control = window.GetPaintManager().FindControl(102);
    auto* browser = control ? control->As<UiBrowserControl>() : nullptr;
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(WaitForDocument(*browser));
    RunInPage(*browser, "document.querySelector('button').click();");
    signedInInside = uitest::PumpUntil([] { return UserAccount::Instance().IsLoggedIn(); });
    RunInPage(*browser, "window.external.ClosePage();");
  });
  // The popup runs modally inside the click.
  ASSERT_TRUE(uitest::Click(Control(ShelfControl::SignInButton)));
  EXPECT_TRUE(signedInInside);
  EXPECT_EQ(UserAccount::Instance().Summary().UserId, L"user-7");
  EXPECT_TRUE(uitest::PumpUntil(
      [] { return BookshelfDb::Instance().GetPath() == UserDatabasePath(L"user-7"); }));
  EXPECT_TRUE(uitest::PumpUntil([&] { return !Control(ShelfControl::SignInButton)->IsVisible(); }));
}

TEST_F(ShelfSignInTest, TheReadingPageCannotSignIn) {
  OpenReader();
  ReaderBrowser* view = reader_->GetView(kReaderReadingView);
  ASSERT_NE(view, nullptr);
  // Even a page of the service's own origin in the reading view.
  ASSERT_TRUE(LoadPage(*view, service_.WideUrl("/page.html")));
  RunInPage(*view, kSignInCall);
  uitest::Pump(500);
  EXPECT_FALSE(UserAccount::Instance().IsLoggedIn());
  EXPECT_EQ(BookshelfDb::Instance().GetPath(), DatabasePath());
}

TEST_F(ShelfSignInTest, AFrameInTheSignInPopupCannotSignIn) {
  OpenWindow();
  for (const char* page : {"/framing_same.html", "/framing_other.html"}) {
    SCOPED_TRACE(page);
    ServicePagePopup popup;
    popup.SetAddress(service_.WideUrl(page));
    uitest::AnswerNextModal(uitest::kLeaveOpen, [&](UiWindow& window) {
      UiControl* control = window.GetPaintManager().FindControl(102);
      auto* browser = control ? control->As<UiBrowserControl>() : nullptr;
      ASSERT_NE(browser, nullptr);
      ASSERT_TRUE(WaitForDocument(*browser));
      uitest::Pump(1000);  // the frame loads and tries
      popup.Close(kIdOk);
    });
    ASSERT_NE(popup.Create(window_->GetHandle(), L"lumvel", kPopupDialogStyle, 0, 0, 0, 450, 367),
              0u);
    popup.ShowModal();
    EXPECT_FALSE(UserAccount::Instance().IsLoggedIn());
    EXPECT_FALSE(popup.GetSuccess());
  }
}

}  // namespace
}  // namespace lumvel::test
