/*
 * Drives UiWindow through real GTK windows: style bits, layouts, closing, modal loops, timers,
 * window states, placement and self-deletion. TestWindow overrides the message handlers to record
 * what arrives, and its public flags let a test steer the answers. Calls such as SendMessage show
 * their effect on the window's state at once, while sizes, moves and timers come through the main
 * loop, so the tests pump it before they check those.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ui/kit/TestSeams.h"
#include "ui/kit/UiApplication.h"
#include "ui/kit/UiControl.h"
#include "ui/kit/UiWindow.h"

namespace lumvel {
namespace {

// A window built from the test layout that records what reaches it.
class TestWindow : public UiWindow {
 public:
  // The class name is what FindWindow and the modal log report, so a test can pass its own to tell
  // windows apart.
  explicit TestWindow(std::wstring className = L"LumvelTestWindow")
      : className_(std::move(className)) {}
  std::wstring GetWindowClassName() const override { return className_; }
  std::vector<int32_t> notifications;
  std::vector<uint32_t> timers;
  // The kind of each size message (kSizeMaximized and the like), not a width or height.
  std::vector<intptr_t> sizes;
  int moves = 0;
  int destroys = 0;
  bool closeOnTimer = false;
  intptr_t closeCode = 0;
  bool refuseClose = false;
  // Read in OnCreate, so it has to be set before Create.
  bool plain = false;

 protected:
  intptr_t OnCreate(UiMessage&, bool& handled) override {
    handled = true;
    if (plain) return 0;
    // As with WM_CREATE in Win32, -1 stands for a window that could not be set up.
    return CreateFromLayout(L"TestWindow.xml") ? 0 : -1;
  }
  void Notify(NotifyEvent& event) override { notifications.push_back(event.type); }
  intptr_t OnTimer(UiMessage& message, bool& handled) override {
    timers.push_back(static_cast<uint32_t>(message.wParam));
    // The tick is recorded first, because Close may end the window from within its own timer
    // message.
    if (closeOnTimer) Close(closeCode);
    handled = true;
    return 0;
  }
  intptr_t OnSize(UiMessage& message, bool& handled) override {
    sizes.push_back(message.wParam);
    // Left unhandled, so that recording the message does not replace the window's normal treatment
    // of it.
    handled = false;
    return 0;
  }
  intptr_t OnMove(UiMessage&, bool& handled) override {
    ++moves;
    handled = false;
    return 0;
  }
  intptr_t OnClose(UiMessage&, bool& handled) override {
    handled = refuseClose;  // handled: the window stays
    return 0;
  }
  intptr_t OnDestroy(UiMessage&, bool& handled) override {
    ++destroys;
    handled = false;
    return 0;
  }

 private:
  std::wstring className_;
};

class UiWindowTest : public ::testing::Test {
 protected:
  // Windows local to a test are already destructed here; the pump lets work they left in the main
  // loop run out before the next test.
  void TearDown() override {
    uitest::Reset();
    uitest::Pump(20);
  }
};

TEST_F(UiWindowTest, StyleBitsMapToTheGtkWindow) {
  struct Case {
    uint32_t style;
    uint32_t exStyle;
    bool decorated;
    bool skipTaskbar;
    bool acceptFocus;
    bool topmost;
    bool transient;
  };
  // The last row masks out kWsVisible, which would show the window during creation.
  const Case cases[] = {
      {kMainWindowStyle, 0, true, false, true, false,
       true},  // owned windows stay above their owner
      {kDialogStyle, 0, true, false, true, false, true},
      {0x86000000u, kWsExToolWindow, false, true, true, false, true},  // hint popup
      {kWsPopup, kWsExToolWindow | kWsExTopmost, false, true, true, true, true},
      {kWsPopup, 0x08080088u, false, true, false, true, true},  // layered toast
      {kToolWindowStyle & ~kWsVisible, kToolWindowExStyle, true, false, true, false, true},
  };
  TestWindow owner;
  ASSERT_NE(owner.Create(0, L"owner", kMainWindowStyle, 0), 0u);
  for (const Case& c : cases) {
    // A bare UiWindow rather than a TestWindow: a layout would remove the caption, and with it the
    // decoration checked here.
    UiWindow window;
    ASSERT_NE(window.Create(owner.GetHandle(), L"styled", c.style, c.exStyle), 0u);
    GtkWindow* gtk = window.GetGtkWindow();
    EXPECT_EQ(gtk_window_get_decorated(gtk), c.decorated) << std::hex << c.style;
    EXPECT_EQ(gtk_window_get_skip_taskbar_hint(gtk), c.skipTaskbar) << std::hex << c.exStyle;
    EXPECT_EQ(gtk_window_get_accept_focus(gtk), c.acceptFocus) << std::hex << c.exStyle;
    EXPECT_EQ(window.IsTopmost(), c.topmost);
    EXPECT_EQ(gtk_window_get_transient_for(gtk) == owner.GetGtkWindow(), c.transient);
  }
  // A layered window fades through its opacity.
  UiWindow toast;
  ASSERT_NE(toast.Create(0, L"", kWsPopup, kWsExLayered | kWsExNoActivate), 0u);
  // Opacity runs from 0 to 255 and GTK's from 0.0 to 1.0, so the two ends must map exactly.
  toast.SetOpacity(0);
  EXPECT_EQ(toast.GetOpacity(), 0);
  EXPECT_DOUBLE_EQ(gtk_widget_get_opacity(GTK_WIDGET(toast.GetGtkWindow())), 0.0);
  toast.SetOpacity(255);
  EXPECT_DOUBLE_EQ(gtk_widget_get_opacity(GTK_WIDGET(toast.GetGtkWindow())), 1.0);
}

TEST_F(UiWindowTest, TheLayoutDrawsItsOwnCaptionAndTheFirstShowingInitialises) {
  TestWindow window;
  const UiWindowHandle handle = window.Create(0, L"title", kMainWindowStyle, 0);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(UiWindow::FromHandle(handle), &window);
  EXPECT_FALSE(gtk_window_get_decorated(window.GetGtkWindow()));  // caption removed for the layout
  EXPECT_EQ(window.GetStyle() & kWsCaption, 0u);
  EXPECT_EQ(window.GetPaintManager().GetInitSize(), (UiSize{420, 360}));
  // Creating the window must not announce its initialisation; that waits for the first showing.
  EXPECT_TRUE(window.notifications.empty());
  window.ShowWindow(true, true);
  window.ShowWindow(false);
  window.ShowWindow(true, false);
  // Shown, hidden and shown again, yet announced once.
  EXPECT_EQ(std::count(window.notifications.begin(), window.notifications.end(), kNotifyWindowInit),
            1);
  window.ResizeToLayout();
  EXPECT_TRUE(uitest::PumpUntil([&] { return window.GetClientRect().Width() == 420; }));
  EXPECT_EQ(window.GetClientRect().Height(), 360);
  EXPECT_EQ(UiWindow::FindWindow(L"LumvelTestWindow"), &window);
  EXPECT_EQ(UiWindow::FindWindow(L"NoSuchClass"), nullptr);
}

TEST_F(UiWindowTest, CloseRunsTheCloseHandlerThenDestroysAndModalReturnsItsCode) {
  TestWindow owner;
  ASSERT_NE(owner.Create(0, L"owner", kMainWindowStyle, 0), 0u);
  owner.ShowWindow();
  TestWindow dialog;
  ASSERT_NE(dialog.Create(owner.GetHandle(), L"dialog", kDialogStyle, 0), 0u);
  // Ended by its own timer: the nested loop keeps timers running.
  dialog.closeOnTimer = true;
  dialog.closeCode = 55;
  // Set before ShowModal, which blocks: the tick arrives in the nested loop, OnTimer calls
  // Close(55), and 55 becomes the return value.
  dialog.SetTimer(3, 20);
  // Only looks at the owner while the dialog runs and leaves the closing to the timer. It must be
  // registered before ShowModal starts the loop.
  uitest::AnswerNextModal(uitest::kLeaveOpen, [&](UiWindow&) { EXPECT_FALSE(owner.IsEnabled()); });
  EXPECT_EQ(dialog.ShowModal(), 55);
  EXPECT_FALSE(dialog.IsWindow());
  EXPECT_EQ(dialog.destroys, 1);
  EXPECT_TRUE(owner.IsEnabled());
  EXPECT_EQ(dialog.ShowModal(), -1);  // gone: nothing to run

  TestWindow stubborn;
  ASSERT_NE(stubborn.Create(0, L"stays", kMainWindowStyle, 0), 0u);
  stubborn.refuseClose = true;
  stubborn.Close();
  // Gives a close that is carried out later the time to happen, so the check below does not pass
  // merely by being early.
  uitest::Pump(30);
  EXPECT_TRUE(stubborn.IsWindow());  // a handled close keeps the window
  // The window manager's close button goes through SC_CLOSE to the same road.
  stubborn.refuseClose = false;
  gboolean ignored = FALSE;
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  // The signal returns a boolean, so GLib needs a place to store it even though the test does not
  // use it. Emission is synchronous, hence no pumping before the check.
  g_signal_emit_by_name(stubborn.GetGtkWindow(), "delete-event", event, &ignored);
  gdk_event_free(event);
  EXPECT_FALSE(stubborn.IsWindow());
}

TEST_F(UiWindowTest, AnUnansweredModalIsCancelledAndLogged) {
  // Drops entries left by earlier tests, so that exactly one is expected below.
  uitest::TakeModalLog();
  TestWindow dialog(L"UnansweredDialog");
  ASSERT_NE(dialog.Create(0, L"nobody answers", kDialogStyle, 0), 0u);
  // No answer has been registered, so the modal ends by itself with kIdCancel.
  EXPECT_EQ(dialog.ShowModal(), kIdCancel);
  const auto log = uitest::TakeModalLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].className, L"UnansweredDialog");
  EXPECT_EQ(log[0].title, L"nobody answers");
  EXPECT_FALSE(log[0].answered);
}

TEST_F(UiWindowTest, TimersAreReplacedByIdKilledAndDieWithTheWindow) {
  TestWindow window;
  ASSERT_NE(window.Create(0, L"timers", kMainWindowStyle, 0), 0u);
  window.SetTimer(1005, 40);
  window.SetTimer(1005, 40);  // replaces the first: one timer
  // Too slow to fire during the short pumping below, so it is still pending when the window is
  // destroyed.
  window.SetTimer(1009, 1000);
  EXPECT_TRUE(window.HasTimer(1005));
  uitest::PumpUntil([&] { return !window.timers.empty(); }, 2000);
  ASSERT_EQ(window.timers.size(), 1u);
  EXPECT_EQ(window.timers[0], 1005u);
  EXPECT_TRUE(window.KillTimer(1005));
  // The second call finds nothing under this id any more.
  EXPECT_FALSE(window.KillTimer(1005));
  // Over twice the 40 ms interval: a duplicate or a timer that survived KillTimer would have added
  // a second tick.
  uitest::Pump(100);
  EXPECT_EQ(window.timers.size(), 1u);
  window.SetTimer(7, 10);
  window.DestroyWindow();
  EXPECT_FALSE(window.HasTimer(7));
  EXPECT_FALSE(window.HasTimer(1009));
  // Timer 7 was due after 10 ms, so 50 ms would reveal it if it had outlived the window.
  uitest::Pump(50);
  EXPECT_EQ(window.timers.size(), 1u);
}

TEST_F(UiWindowTest, ATimerFiringInsideAModalLoopReachesItsOwnWindow) {
  TestWindow main;
  ASSERT_NE(main.Create(0, L"main", kMainWindowStyle, 0), 0u);
  main.SetTimer(1004, 10);
  TestWindow dialog;
  ASSERT_NE(dialog.Create(main.GetHandle(), L"dialog", kDialogStyle, 0), 0u);
  uitest::AnswerNextModal(uitest::kLeaveOpen, [&](UiWindow& shown) {
    // Answered only once the main window's timer ticked inside the loop.
    uitest::PumpUntil([&] { return !main.timers.empty(); }, 2000);
    // Ends the dialog even if the wait above timed out, so a missing tick fails the test instead
    // of hanging it.
    shown.Close(kIdOk);
  });
  EXPECT_EQ(dialog.ShowModal(), kIdOk);
  // The wait inside the callback ignores its result, so the tick is checked here.
  EXPECT_FALSE(main.timers.empty());
}

TEST_F(UiWindowTest, MaximiseMinimiseAndRestoreKeepTheirStateWithoutAWindowManager) {
  if (UiApplication::Instance().HasWindowManager())
    GTEST_SKIP() << "a window manager decides these";
  TestWindow window;
  window.plain = true;  // no layout: nothing keeps the window from any size
  ASSERT_NE(window.Create(0, L"states", kMainWindowStyle, 0, 10, 20, 500, 400), 0u);
  window.ShowWindow();
  // Waits for the starting width to take effect, since 500 is what restoring has to bring back.
  uitest::PumpUntil([&] { return window.GetWindowRect().Width() == 500; }, 2000);
  window.SendMessage(kWmSysCommand, kScMaximize);
  // The state changes with the message itself; the new geometry follows through the main loop and
  // is waited for.
  EXPECT_TRUE(window.IsZoomed());
  const UiRect area = UiApplication::Instance().GetWorkArea(window.GetGtkWindow());
  EXPECT_TRUE(
      uitest::PumpUntil([&] { return window.GetWindowRect().Width() == area.Width(); }, 2000));
  window.SendMessage(kWmSysCommand, kScRestore);
  EXPECT_FALSE(window.IsZoomed());
  EXPECT_TRUE(uitest::PumpUntil([&] { return window.GetWindowRect().Width() == 500; }, 2000));
  window.ShowWindowCommand(kSwMinimize);
  EXPECT_TRUE(window.IsIconic());
  // Minimising also hides the window, and restoring shows it again.
  EXPECT_FALSE(window.IsVisible());
  window.ShowWindowCommand(kSwRestore);
  EXPECT_FALSE(window.IsIconic());
  EXPECT_TRUE(window.IsVisible());
  // Maximise, restore, minimise and restore account for four; the first showing may add more, so
  // this is a lower bound.
  ASSERT_GE(window.sizes.size(), 4u);
  EXPECT_NE(std::find(window.sizes.begin(), window.sizes.end(), kSizeMaximized),
            window.sizes.end());
  EXPECT_NE(std::find(window.sizes.begin(), window.sizes.end(), kSizeMinimized),
            window.sizes.end());
  EXPECT_EQ(window.sizes.back(), kSizeRestored);
}

TEST_F(UiWindowTest, CentringPlacesTheWindowOnItsParentAndMovesAreReported) {
  TestWindow owner;
  owner.plain = true;
  ASSERT_NE(owner.Create(0, L"owner", kMainWindowStyle, 0, 100, 100, 600, 500), 0u);
  owner.ShowWindow();
  ASSERT_TRUE(uitest::PumpUntil([&] { return owner.GetWindowRect().Width() == 600; }));
  TestWindow child;
  child.plain = true;
  ASSERT_NE(child.Create(owner.GetHandle(), L"child", kDialogStyle, 0, kUseDefault, kUseDefault,
                         200, 100),
            0u);
  child.ShowWindow();
  ASSERT_TRUE(uitest::PumpUntil([&] { return child.GetWindowRect().Width() == 200; }));
  // Showing the child may already have reported moves, so only later ones count.
  const int movesBefore = child.moves;
  child.CenterWindow();
  const UiRect parent = owner.GetWindowRect();
  EXPECT_TRUE(uitest::PumpUntil([&] { return child.moves > movesBefore; }));
  // Half the spare room on each axis: (600 - 200) / 2 = 200 across and (500 - 100) / 2 = 200 down.
  EXPECT_EQ(child.GetWindowRect().left, parent.left + 200);
  EXPECT_EQ(child.GetWindowRect().top, parent.top + 200);
}

// A heap window that deletes itself after its final message.
class SelfDeletingWindow : public UiWindow {
 public:
  // The flag belongs to the caller and must outlive the window, whose destructor writes to it.
  explicit SelfDeletingWindow(bool* deleted) : deleted_(deleted) {}
  ~SelfDeletingWindow() override { *deleted_ = true; }

 protected:
  // Requires an object made with new, and nothing may touch the members afterwards.
  void OnFinalMessage() override { delete this; }

 private:
  bool* deleted_;
};

TEST_F(UiWindowTest, HeapWindowsDeleteThemselvesAfterTheirFinalMessage) {
  bool deleted = false;
  auto* window = new SelfDeletingWindow(&deleted);
  // The handle is kept because the pointer dangles once the window has deleted itself; looking up
  // the handle remains valid and must find nothing.
  const UiWindowHandle handle = window->Create(0, L"tool", kToolWindowStyle, kToolWindowExStyle);
  ASSERT_NE(handle, 0u);
  EXPECT_TRUE(window->IsVisible());  // WS_VISIBLE shows it at creation
  window->Close();
  EXPECT_TRUE(uitest::PumpUntil([&] { return deleted; }));
  EXPECT_EQ(UiWindow::FromHandle(handle), nullptr);
}

}  // namespace
}  // namespace lumvel
