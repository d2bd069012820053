#include "ui/popups/ServicePagePopup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "foundation/ServiceAddress.h"
#include "http/DownloadManager.h"
#include "tests/support/BrowserFixture.h"
#include "tests/ui/popups/SignInPopupTest.h"

namespace lumvel::test {
namespace {

class ServicePagePopupTest : public WebPopupTest {
 protected:
  void AddRoutes() override {
    WebPopupTest::AddRoutes();
    service_.Get(R"(/reply/(\w+))", [this](const httplib::Request& request,
                                           httplib::Response& response) {
      const std::string name = request.matches[1].str();
      ++fetches_;
      // "slow" answers only once the test lets it (or after 5 s).
      for (int i = 0; name == "slow" && !releaseSlow_ && i < 500; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      response.set_content("答复-" + name, "text/plain; charset=utf-8");
    });
    service_.Get("/broken", [](const httplib::Request&, httplib::Response& response) {
      response.status = 500;
      response.set_content("内部错误", "text/plain; charset=utf-8");
    });
    service_.Get("/away", [this](const httplib::Request&, httplib::Response& response) {
      response.set_redirect(other_.Url("/reply/away"));
    });
  }

  // Runs the popup on the service page and `body` inside its modal loop.
  template <typename Body>
  void RunPopup(ServicePagePopup& popup, Body body) {
    popup.SetAddress(ServiceUrl(ServiceBase::Site, L"/popups/service_fetch.html"));
    uitest::AnswerNextModal(uitest::kLeaveOpen, [&](UiWindow& window) {
      UiBrowserControl* browser = PopupBrowser(window);
      ASSERT_NE(browser, nullptr);
      ASSERT_TRUE(WaitForDocument(*browser));
      body(*browser);
      popup.Close(kIdOk);
    });
    ASSERT_NE(popup.Create(owner_.GetHandle(), kAppTitle, kPopupDialogStyle, 0, 0, 0, 450, 367), 0u);
    popup.ShowModal();
    EXPECT_FALSE(popup.IsWindow());
  }

  static std::string Got(UiBrowserControl& browser) {
    return RunInPage(browser, "return window.got.join('|');").asString();
  }

  std::atomic<int> fetches_{0};
  std::atomic<bool> releaseSlow_{false};
};

TEST_F(ServicePagePopupTest, OnlyTheLatestFetchAnswersAndInTheFunctionThePageNamed) {
  ServicePagePopup popup;
  RunPopup(popup, [&](UiBrowserControl& browser) {
    // The first is still waiting when the second replaces it.
    RunInPage(browser, "window.external.gotoUrl('/reply/slow'); window.external.gotoUrl('/reply/b');");
    ASSERT_TRUE(uitest::PumpUntil([&] { return Got(browser) == "s:答复-b"; }));
    releaseSlow_ = true;
    uitest::Pump(300);
    EXPECT_EQ(Got(browser), "s:答复-b");
    // A page that names its own function gets the reply there.
    RunInPage(browser, "window.external.FetchPage('/reply/c', 'mine');");
    ASSERT_TRUE(uitest::PumpUntil([&] { return Got(browser) == "s:答复-b|m:答复-c"; }));
    // A function name that is no identifier, and paths off the base, fetch nothing.
    const int before = fetches_;
    RunInPage(browser,
              "window.external.FetchPage('/reply/d', 'alert(1)');"
              "window.external.gotoUrl('//evil.example/x');"
              "window.external.gotoUrl('http://evil.example/reply/e');");
    uitest::Pump(400);
    EXPECT_EQ(fetches_, before);
    EXPECT_EQ(Got(browser), "s:答复-b|m:答复-c");
    // Nor does the program's own call with such a name, and the fetch that
    // runs goes on.
    popup.StartFetch(L"/reply/e", L"mine");
    for (const wchar_t* name : {L"alert(1)", L"", L"a.b", L"1x", L"x;y"}) {
      popup.StartFetch(L"/reply/d", name);
      EXPECT_TRUE(popup.IsFetching()) << WideToUtf8(name);
    }
    ASSERT_TRUE(uitest::PumpUntil([&] { return Got(browser) == "s:答复-b|m:答复-c|m:答复-e"; }));
    EXPECT_EQ(fetches_, before + 1);
  });
}

TEST_F(ServicePagePopupTest, AFailedOrRedirectedFetchNeverReachesTheSuccessFunction) {
  ServicePagePopup popup;
  RunPopup(popup, [&](UiBrowserControl& browser) {
    RunInPage(browser, "window.external.gotoUrl('/broken');");
    ASSERT_TRUE(uitest::PumpUntil([&] { return !Got(browser).empty(); }));
    EXPECT_EQ(Got(browser).rfind("f:", 0), 0u) << Got(browser);
    // Off the base after a redirect: nothing is fetched there, the page hears a failure.
    RunInPage(browser, "window.got = []; window.external.FetchPage('/away', 'mine');");
    ASSERT_TRUE(uitest::PumpUntil([&] { return !Got(browser).empty(); }));
    EXPECT_EQ(Got(browser), "f:");
  });
}

TEST_F(ServicePagePopupTest, ClosingDuringAFetchEndsItAndTheSizesAndSignInWork) {
  ServicePagePopup popup;
  RunPopup(popup, [&](UiBrowserControl& browser) {
    RunInPage(browser, "window.external.SetSize3(); window.external.LoginDone();");
    ASSERT_TRUE(uitest::PumpUntil([&] { return popup.GetClientRect().Width() == 552; }));
    EXPECT_EQ(Control(popup, ServicePagePopupControl::Title)->GetText(), L"用户账号登录");
    RunInPage(browser, "window.external.gotoUrl('/reply/slow');");
    ASSERT_TRUE(uitest::PumpUntil([&] { return fetches_ == 1; }));
    EXPECT_TRUE(popup.IsFetching());
  });
  EXPECT_TRUE(popup.GetSuccess());
  EXPECT_FALSE(popup.IsFetching());
  releaseSlow_ = true;
  DownloadManager::Instance().WaitForDeletions();
  uitest::Pump(200);  // the ended fetch posts nothing to the gone window
}

TEST_F(ServicePagePopupTest, WithoutTheServiceThereIsNoPage) {
  ASSERT_TRUE(SetServiceBase(ServiceBase::Site, L""));
  ServicePagePopup popup;
  popup.SetAddress(ServiceUrl(ServiceBase::Site, L"/popups/service_fetch.html"));
  EXPECT_EQ(popup.Create(owner_.GetHandle(), kAppTitle, kPopupDialogStyle, 0, 0, 0, 450, 367), 0u);
  EXPECT_FALSE(popup.IsWindow());
}

}  // namespace
}  // namespace lumvel::test
