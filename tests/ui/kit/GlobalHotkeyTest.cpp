#include <gtest/gtest.h>

#include <vector>

#include "tests/support/PointerTestSupport.h"
#include "ui/kit/GlobalHotkey.h"
#include "ui/kit/TestSeams.h"
#include "ui/kit/UiKeys.h"
#include "ui/kit/UiWindow.h"

// Last: the X11 headers define names (None, Bool) that clash with others.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace lumvel {
namespace {

class HotkeyWindow : public UiWindow {
 public:
  std::vector<intptr_t> hotkeys;

 protected:
  intptr_t OnHotkey(UiMessage& message, bool& handled) override {
    hotkeys.push_back(message.wParam);
    handled = true;
    return 0;
  }
};

// A real key press and release at the X server, as a keyboard gives it.
// (Shift rather than Alt: a bare X server need not map Alt to a modifier.)
void PressAtServer(guint keyval, bool control, bool alt) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const KeyCode controlKey = XKeysymToKeycode(display, XK_Control_L);
  const KeyCode altKey = XKeysymToKeycode(display, XK_Shift_L);
  const KeyCode key = XKeysymToKeycode(display, keyval);
  if (control) XTestFakeKeyEvent(display, controlKey, True, 0);
  if (alt) XTestFakeKeyEvent(display, altKey, True, 0);
  // The modifiers are seen down before the key, as with a hand on a keyboard.
  XSync(display, False);
  uitest::Pump(50);
  XTestFakeKeyEvent(display, key, True, 0);
  XTestFakeKeyEvent(display, key, False, 0);
  if (alt) XTestFakeKeyEvent(display, altKey, False, 0);
  if (control) XTestFakeKeyEvent(display, controlKey, False, 0);
  XFlush(display);
}

// Presses the combination until its window hears it (true) or 10 s pass: a
// menu open in a test beside this one holds the keyboard while it is open,
// and a key pressed then goes to that menu.
bool PressUntilHeard(guint keyval, const HotkeyWindow& window) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    PressAtServer(keyval, true, true);
    if (uitest::PumpUntil([&] { return !window.hotkeys.empty(); }, 1000)) return true;
  }
  return false;
}

TEST(GlobalHotkeyTest, AGrabbedCombinationReachesItsWindowUntilReleased) {
  test::HoldServerInput();
  ASSERT_TRUE(GlobalHotkey::IsSupported());
  HotkeyWindow window;
  ASSERT_NE(window.Create(0, L"boss key", kMainWindowStyle, 0), 0u);
  ASSERT_TRUE(GlobalHotkey::Register(window.GetHandle(), 49152, kModControl | kModShift, kVkF9));
  EXPECT_TRUE(PressUntilHeard(KeyvalFromVirtualKey(kVkF9), window));
  EXPECT_EQ(window.hotkeys, (std::vector<intptr_t>{49152}));
  // Without the modifiers the key is not the hotkey.
  PressAtServer(KeyvalFromVirtualKey(kVkF9), false, false);
  uitest::Pump(200);
  EXPECT_EQ(window.hotkeys.size(), 1u);
  EXPECT_TRUE(GlobalHotkey::Unregister(window.GetHandle(), 49152));
  EXPECT_FALSE(GlobalHotkey::Unregister(window.GetHandle(), 49152));
  PressAtServer(KeyvalFromVirtualKey(kVkF9), true, true);
  uitest::Pump(200);
  EXPECT_EQ(window.hotkeys.size(), 1u);
}

// Grabs a combination on a connection of its own, as another program
// would; false when the server refused it (someone holds it).
bool GrabElsewhere(Display* other, KeySym key, unsigned int modifiers) {
  static bool refused = false;
  XSync(other, False);
  refused = false;
  const auto previous = XSetErrorHandler([](Display*, XErrorEvent* error) {
    if (error->error_code == BadAccess) refused = true;
    return 0;
  });
  XGrabKey(other, XKeysymToKeycode(other, key), modifiers, DefaultRootWindow(other), False,
           GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  XSetErrorHandler(previous);
  return !refused;
}

TEST(GlobalHotkeyTest, ACombinationThatCannotBeHeldLeavesTheOldOneBound) {
  // Keys no other test grabs: F5 held elsewhere, F6 the old one, F7 the new.
  constexpr int32_t kF5 = 0x74;
  constexpr int32_t kF6 = 0x75;
  constexpr int32_t kF7 = 0x76;
  test::HoldServerInput();
  ASSERT_TRUE(GlobalHotkey::IsSupported());
  HotkeyWindow window;
  ASSERT_NE(window.Create(0, L"boss key", kMainWindowStyle, 0), 0u);
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(GrabElsewhere(other, XK_F5, ControlMask | ShiftMask));
  ASSERT_TRUE(GlobalHotkey::Register(window.GetHandle(), 49152, kModControl | kModShift, kF6));
  // Held by the other program, or without a name: refused, and the old one
  // was never let go (nobody else could take it meanwhile).
  EXPECT_FALSE(GlobalHotkey::Register(window.GetHandle(), 49152, kModControl | kModShift, kF5));
  EXPECT_FALSE(GlobalHotkey::Register(window.GetHandle(), 49152, kModControl, 0x07));
  EXPECT_FALSE(GrabElsewhere(other, XK_F6, ControlMask | ShiftMask)) << "the old one was let go";
  EXPECT_TRUE(PressUntilHeard(KeyvalFromVirtualKey(kF6), window));
  EXPECT_EQ(window.hotkeys, (std::vector<intptr_t>{49152}));
  // Registering it again keeps it; a free one replaces it and frees the old.
  EXPECT_TRUE(GlobalHotkey::Register(window.GetHandle(), 49152, kModControl | kModShift, kF6));
  EXPECT_TRUE(GlobalHotkey::Register(window.GetHandle(), 49152, kModControl | kModShift, kF7));
  EXPECT_TRUE(GrabElsewhere(other, XK_F6, ControlMask | ShiftMask));
  EXPECT_TRUE(GlobalHotkey::Unregister(window.GetHandle(), 49152));
  XCloseDisplay(other);
}

TEST(GlobalHotkeyTest, AcceleratorNamesAndKeysWithoutAName) {
  EXPECT_EQ(GlobalHotkey::AcceleratorName(kModControl | kModAlt, 'K'), "<Primary><Alt>k");
  EXPECT_EQ(GlobalHotkey::AcceleratorName(kModShift, kVkF11), "<Shift>F11");
  EXPECT_EQ(GlobalHotkey::AcceleratorName(kModAlt, 0), "");
  HotkeyWindow window;
  ASSERT_NE(window.Create(0, L"", kMainWindowStyle, 0), 0u);
  EXPECT_FALSE(GlobalHotkey::Register(window.GetHandle(), 1, kModAlt, 0));
}

TEST(GlobalHotkeyTest, VirtualKeysAndGtkKeysMapBothWays) {
  struct Case {
    guint keyval;
    int32_t key;
  };
  for (const Case& c : {Case{GDK_KEY_a, 'A'}, Case{GDK_KEY_0, '0'}, Case{GDK_KEY_F1, kVkF1},
                        Case{GDK_KEY_F11, kVkF11}, Case{GDK_KEY_Escape, kVkEscape},
                        Case{GDK_KEY_Return, kVkReturn}, Case{GDK_KEY_Up, kVkUp}}) {
    EXPECT_EQ(VirtualKeyFromKeyval(c.keyval), c.key) << c.keyval;
    EXPECT_EQ(KeyvalFromVirtualKey(c.key), c.keyval) << c.key;
  }
  EXPECT_EQ(VirtualKeyFromKeyval(GDK_KEY_A), 'A');
  EXPECT_EQ(VirtualKeyFromKeyval(GDK_KEY_dead_acute), 0);
  EXPECT_EQ(VirtualKeyName(kVkF9), L"F9");
  EXPECT_EQ(VirtualKeyName('D'), L"D");
  EXPECT_EQ(VirtualKeyName(0), L"");
}

}  // namespace
}  // namespace lumvel
