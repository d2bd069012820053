// The web toast on a page of a loopback service: its fade cycle driven by
// hand through its window timers, the page closing it, the pointer holding
// it, and a service that is not set up.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "foundation/ServiceAddress.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/support/PointerTestSupport.h"
#include "ui/kit/UiApplication.h"
#include "ui/popups/WebToast.h"

namespace lumvel {
namespace {

using test::WithPointerAt;

std::string PopupFixture(const std::string& name) {
  return test::ReadFileBytes(std::filesystem::path(LUMVEL_SOURCE_DIR) / "tests/ui/fixtures/popups" /
                             name);
}

class WebToastTest : public test::BrowserServersTest {
 protected:
  void AddRoutes() override {
    service_.Get("/notice", [this](const httplib::Request&, httplib::Response& response) {
      ++requests_;
      response.set_content(PopupFixture("toast_notice.html"), "text/html");
    });
  }

  void SetUp() override {
    test::BrowserServersTest::SetUp();
    // As the main window creates and places it.
    toast_ = std::make_unique<WebToast>();
    ASSERT_NE(toast_->Create(0, L"", kWsPopup, kWebToastExStyle), 0u);
    const UiRect area = UiApplication::Instance().GetWorkArea();
    toast_->SetWindowPos(area.right - 304, area.bottom - 224, 0, 0,
                         kSwpNoSize | kSwpNoZOrder | kSwpNoActivate);
  }

  void TearDown() override {
    toast_.reset();
    test::BrowserServersTest::TearDown();
  }

  PageBrowser& Browser() {
    return *static_cast<PageBrowser*>(
        toast_->GetPaintManager().FindControl(WebToastControl::Browser));
  }

  // Loads the notice page and fades the toast in.
  void LoadAndFadeIn() {
    ASSERT_TRUE(toast_->LoadPage(ServiceUrl(ServiceBase::Site, L"notice")));
    ASSERT_TRUE(test::WaitForDocument(Browser()));
    ASSERT_TRUE(toast_->FadeIn());
  }

  // `count` ticks of timer `id`, as the main loop would deliver them.
  void Tick(uint32_t id, int count = 1) {
    for (int i = 0; i < count; ++i) toast_->SendMessage(kWmTimer, id);
  }

  // The toast's timers that are running, by id.
  std::vector<uint32_t> RunningTimers() const {
    std::vector<uint32_t> running;
    for (uint32_t id : {kTimerToastShow, kTimerToastFadeIn, kTimerToastFadeOut, kTimerToastHover})
      if (toast_->HasTimer(id)) running.push_back(id);
    return running;
  }

  // A crossing event of the toast's window, as the display sends it.
  bool Cross(GdkEventType type, GdkNotifyType detail) {
    GdkEvent* event = gdk_event_new(type);
    event->crossing.detail = detail;
    event->crossing.mode = GDK_CROSSING_NORMAL;
    gboolean stopped = FALSE;
    g_signal_emit_by_name(toast_->GetGtkWindow(),
                          type == GDK_ENTER_NOTIFY ? "enter-notify-event" : "leave-notify-event",
                          event, &stopped);
    gdk_event_free(event);
    return !stopped;
  }

  std::unique_ptr<WebToast> toast_;
  std::atomic<int> requests_{0};
};

using Timers = std::vector<uint32_t>;

TEST_F(WebToastTest, FadesInIn85StepsStaysThirtySecondsAndFadesOutIn85) {
  EXPECT_FALSE(toast_->IsVisible());
  EXPECT_EQ(toast_->GetClientRect().Width(), 304);
  EXPECT_EQ(toast_->GetClientRect().Height(), 224);
  LoadAndFadeIn();
  EXPECT_TRUE(toast_->IsVisible());
  EXPECT_FALSE(gtk_window_get_accept_focus(toast_->GetGtkWindow()));
  EXPECT_EQ(toast_->GetAlpha(), 0);
  EXPECT_EQ(RunningTimers(), Timers{kTimerToastFadeIn});

  Tick(kTimerToastFadeIn, 84);
  EXPECT_EQ(toast_->GetAlpha(), 252);
  EXPECT_EQ(toast_->GetOpacity(), 252);
  EXPECT_EQ(RunningTimers(), Timers{kTimerToastFadeIn});
  Tick(kTimerToastFadeIn);
  EXPECT_EQ(toast_->GetAlpha(), 255);
  EXPECT_EQ(toast_->GetOpacity(), 255);
  EXPECT_EQ(RunningTimers(), Timers{kTimerToastShow});

  // The visible time ends with one tick.
  Tick(kTimerToastShow);
  EXPECT_EQ(RunningTimers(), Timers{kTimerToastFadeOut});
  EXPECT_EQ(toast_->GetAlpha(), 255);
  Tick(kTimerToastFadeOut, 84);
  EXPECT_EQ(toast_->GetAlpha(), 3);
  EXPECT_TRUE(toast_->IsVisible());
  Tick(kTimerToastFadeOut);
  EXPECT_EQ(toast_->GetAlpha(), 0);
  EXPECT_FALSE(toast_->IsVisible());
  EXPECT_EQ(RunningTimers(), Timers{});

  // It stays available for the next showing, from alpha 0.
  ASSERT_TRUE(toast_->FadeIn());
  EXPECT_TRUE(toast_->IsVisible());
  EXPECT_EQ(RunningTimers(), Timers{kTimerToastFadeIn});
  Tick(kTimerToastFadeIn, 85);
  EXPECT_EQ(toast_->GetAlpha(), 255);
  EXPECT_EQ(requests_, 1);
}

TEST_F(WebToastTest, OnTheMainLoopTheCycleEndsHidden) {
  // The virtual display has no compositor: the toast shows all the same.
  EXPECT_FALSE(gdk_screen_is_composited(gdk_screen_get_default()));
  GtkWidget* window = GTK_WIDGET(toast_->GetGtkWindow());
  // The pointer rests away from the toast: over it, it would hold it.
  ASSERT_TRUE(WithPointerAt(5, 5, [] {}));
  LoadAndFadeIn();
  EXPECT_TRUE(uitest::PumpUntil([&] { return gtk_widget_get_mapped(window); }, 5000));
  EXPECT_TRUE(uitest::PumpUntil([&] { return toast_->HasTimer(kTimerToastShow); }, 10000));
  EXPECT_EQ(toast_->GetAlpha(), 255);
  Tick(kTimerToastShow);  // no need to wait 30 s
  EXPECT_TRUE(uitest::PumpUntil([&] { return !toast_->IsVisible(); }, 10000));
  EXPECT_TRUE(uitest::PumpUntil([&] { return !gtk_widget_get_mapped(window); }, 5000));
  EXPECT_EQ(toast_->GetAlpha(), 0);
  EXPECT_EQ(RunningTimers(), Timers{});
}

TEST_F(WebToastTest, AFadeInStopsEveryOtherTimerAndTheAlphaStaysInRange) {
  struct Case {
    const char* name;
    int fadeOutSteps;  // ticks of the fade-out before FadeIn
    int fadeInSteps;   // ticks until opaque again
  } cases[] = {
      {"while shown", 0, 0},
      {"early in the fade-out", 10, 10},
      {"late in the fade-out", 80, 80},
  };
  LoadAndFadeIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tick(kTimerToastFadeIn, 85);
    ASSERT_EQ(RunningTimers(), Timers{kTimerToastShow});
    if (c.fadeOutSteps > 0) {
      Tick(kTimerToastShow);
      Tick(kTimerToastFadeOut, c.fadeOutSteps);
    }
    ASSERT_TRUE(toast_->FadeIn());
    EXPECT_EQ(RunningTimers(), Timers{kTimerToastFadeIn});
    EXPECT_EQ(toast_->GetAlpha(), 255 - 3 * c.fadeOutSteps);
    Tick(kTimerToastFadeIn, c.fadeInSteps);
    EXPECT_EQ(toast_->GetAlpha(), 255);
    // Ticks that arrive late change nothing beyond the range.
    Tick(kTimerToastFadeIn, 3);
    EXPECT_EQ(toast_->GetAlpha(), 255);
    EXPECT_EQ(RunningTimers(), Timers{kTimerToastShow});
  }
  Tick(kTimerToastShow);
  Tick(kTimerToastFadeOut, 85);
  EXPECT_FALSE(toast_->IsVisible());
  Tick(kTimerToastFadeOut, 3);
  EXPECT_EQ(toast_->GetAlpha(), 0);
  EXPECT_EQ(toast_->GetOpacity(), 0);
}

TEST_F(WebToastTest, ThePointerHoldsTheToastUntilItLeaves) {
  LoadAndFadeIn();
  const UiRect rect = toast_->GetWindowRect();
  Tick(kTimerToastFadeIn, 85);
  Tick(kTimerToastShow);
  Tick(kTimerToastFadeOut, 2);
  ASSERT_EQ(toast_->GetAlpha(), 249);

  toast_->OnPointerEnter();
  EXPECT_TRUE(toast_->IsHovered());
  EXPECT_EQ(RunningTimers(), Timers{kTimerToastHover});
  Tick(kTimerToastHover);
  EXPECT_EQ(toast_->GetAlpha(), 255);  // +10, held at 255
  EXPECT_EQ(RunningTimers(), Timers{});

  // A leave while the pointer is still over the toast is no leave.
  ASSERT_TRUE(WithPointerAt(rect.left + 20, rect.top + 20, [&] { toast_->OnPointerLeave(); }));
  EXPECT_TRUE(toast_->IsHovered());
  EXPECT_EQ(RunningTimers(), Timers{});

  ASSERT_TRUE(WithPointerAt(5, 5, [&] { toast_->OnPointerLeave(); }));
  EXPECT_FALSE(toast_->IsHovered());
  EXPECT_EQ(RunningTimers(), Timers{kTimerToastShow});
  Tick(kTimerToastShow);
  Tick(kTimerToastFadeOut, 85);
  EXPECT_FALSE(toast_->IsVisible());
}

TEST_F(WebToastTest, ThePointerCrossingItsWindowHoldsTheToast) {
  LoadAndFadeIn();
  const UiRect rect = toast_->GetWindowRect();
  Tick(kTimerToastFadeIn, 85);
  Tick(kTimerToastShow);
  Tick(kTimerToastFadeOut, 20);
  ASSERT_TRUE(WithPointerAt(rect.left + 20, rect.top + 20, [&] {
    ASSERT_TRUE(Cross(GDK_ENTER_NOTIFY, GDK_NOTIFY_NONLINEAR));
    // Onto the page and back: the toast's window stays entered.
    ASSERT_TRUE(Cross(GDK_LEAVE_NOTIFY, GDK_NOTIFY_INFERIOR));
  }));
  EXPECT_TRUE(toast_->IsHovered());
  EXPECT_EQ(RunningTimers(), Timers{kTimerToastHover});
  Tick(kTimerToastHover, 6);
  EXPECT_EQ(toast_->GetAlpha(), 255);
  EXPECT_EQ(RunningTimers(), Timers{});
  ASSERT_TRUE(WithPointerAt(5, 5, [&] { ASSERT_TRUE(Cross(GDK_LEAVE_NOTIFY, GDK_NOTIFY_NONLINEAR)); }));
  EXPECT_FALSE(toast_->IsHovered());
  EXPECT_EQ(RunningTimers(), Timers{kTimerToastShow});

  // Straight onto the page and straight off it: the window hears of both.
  ASSERT_TRUE(WithPointerAt(rect.left + 20, rect.top + 20, [&] {
    ASSERT_TRUE(Cross(GDK_ENTER_NOTIFY, GDK_NOTIFY_NONLINEAR_VIRTUAL));
  }));
  EXPECT_TRUE(toast_->IsHovered());
  EXPECT_EQ(RunningTimers(), Timers{});
  ASSERT_TRUE(WithPointerAt(5, 5, [&] {
    ASSERT_TRUE(Cross(GDK_LEAVE_NOTIFY, GDK_NOTIFY_NONLINEAR_VIRTUAL));
  }));
  EXPECT_FALSE(toast_->IsHovered());
  EXPECT_EQ(RunningTimers(), Timers{kTimerToastShow});
}

TEST_F(WebToastTest, HiddenByItsOwnerItStopsAndStartsAgainTransparent) {
  struct Case {
    const char* name;
    int fadeInSteps;   // before the owner hides it
    int fadeOutSteps;  // after the visible time
  } cases[] = {
      {"fading in", 30, 0},
      {"shown", 85, 0},
      {"fading out", 85, 30},
  };
  LoadAndFadeIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tick(kTimerToastFadeIn, c.fadeInSteps);
    if (c.fadeOutSteps > 0) {
      Tick(kTimerToastShow);
      Tick(kTimerToastFadeOut, c.fadeOutSteps);
    }
    ASSERT_FALSE(RunningTimers().empty());
    // As the main window does when it closes.
    toast_->ShowWindow(false, false);
    EXPECT_FALSE(toast_->IsVisible());
    EXPECT_EQ(RunningTimers(), Timers{});
    EXPECT_EQ(toast_->GetAlpha(), 0);
    EXPECT_EQ(toast_->GetOpacity(), 0);
    ASSERT_TRUE(toast_->FadeIn());
    EXPECT_EQ(toast_->GetAlpha(), 0);
    Tick(kTimerToastFadeIn, 84);
    EXPECT_EQ(toast_->GetAlpha(), 252);
    Tick(kTimerToastFadeIn);
    EXPECT_EQ(RunningTimers(), Timers{kTimerToastShow});
    toast_->ShowWindow(false, false);
    ASSERT_TRUE(toast_->FadeIn());
  }
}

TEST_F(WebToastTest, ThePageClosesTheToastAndItsTimersStop) {
  LoadAndFadeIn();
  Tick(kTimerToastFadeIn, 40);
  test::RunInPage(Browser(), "document.getElementById('close').click(); return true;");
  EXPECT_TRUE(uitest::PumpUntil([&] { return !toast_->IsVisible(); }));
  EXPECT_EQ(RunningTimers(), Timers{});
  EXPECT_EQ(toast_->GetAlpha(), 0);
  EXPECT_EQ(Browser().GetRefusedCallCount(), 0u);
  // Its page text query answers empty.
  Json::Value text = test::RunInPage(Browser(), "return window.external.PageText;");
  EXPECT_EQ(text.asString(), "");
}

TEST_F(WebToastTest, ItsPageNoLongerReachesADeletedToast) {
  LoadAndFadeIn();
  // The page's live properties are read every 100 ms; let one fall due
  // while the toast goes, before the toolkit's clean-up of its controls.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  toast_.reset();
  uitest::Pump(300);
}

TEST_F(WebToastTest, WithoutTheServiceNothingIsLoadedOrShown) {
  struct Case {
    const char* name;
    std::wstring address;
  } cases[] = {
      {"service not set up", L""},
      {"another origin", Utf8ToWide(other_.Url("/notice"))},
      {"not a web address", L"javascript:alert(1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(toast_->LoadPage(c.address));
    EXPECT_FALSE(toast_->FadeIn());
    EXPECT_FALSE(toast_->IsVisible());
    EXPECT_EQ(RunningTimers(), Timers{});
  }
  ASSERT_TRUE(SetServiceBase(ServiceBase::Site, L""));
  EXPECT_EQ(ServiceUrl(ServiceBase::Site, L"notice"), L"");
  EXPECT_FALSE(toast_->LoadPage(service_.WideUrl("/notice")));
  EXPECT_FALSE(toast_->FadeIn());
  uitest::Pump(100);
  EXPECT_EQ(requests_, 0);
}

}  // namespace
}  // namespace lumvel
