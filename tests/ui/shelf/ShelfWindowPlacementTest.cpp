// The bookshelf window's placement in the settings file and its boss key.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/Settings.h"
#include "foundation/TextConvert.h"
#include "tests/support/ShelfWindowFixture.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/kit/GlobalHotkey.h"
#include "ui/kit/UiApplication.h"
#include "ui/kit/UiKeys.h"

// Last: the X11 headers define names (None, Bool) that clash with others.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace lumvel::test {
namespace {

// Wider than the layout's content needs, so the window keeps this size.
constexpr UiRect kStoredRect{30, 40, 1250, 800};

// Tests running at once share one X server: each test grabs combinations
// that no other test uses.

class ShelfWindowPlacementTest : public ShelfWindowTest {
 protected:
  // The hotkey can only be released through a living window, so this comes before DestroyWindow,
  // and the base class's TearDown runs last. The check covers tests that never opened a window or
  // have already destroyed theirs.
  void TearDown() override {
    // Leaves no combination grabbed for the next test.
    if (window_ && window_->IsWindow()) window_->RegisterToggleHotkey(0, 0);
    DestroyWindow();
    ShelfWindowTest::TearDown();
  }

  // ASSERT_TRUE leaves only this helper when the write fails: the test is marked as failed, but
  // its next lines still run.
  static void Store(const UiRect& rect, bool maximized) {
    WindowPlacement placement{rect.left, rect.top, rect.right, rect.bottom, maximized ? 1 : 0};
    ASSERT_TRUE(AppSettings::Instance().WriteWindowPlacement(true, placement));
  }

  // The default window: 950 x 680 (wider when its content needs more),
  // centred on the work area.
  ::testing::AssertionResult CentredDefault() {
    const UiRect area = UiApplication::Instance().GetWorkArea();
    // On a work area 1920 wide and 1080 high starting at 0,0, a window of 950 x 680 is expected at
    // left (1920 - 950) / 2 = 485 and top (1080 - 680) / 2 = 200. One pixel of difference is
    // allowed for rounding when a difference is odd.
    auto centred = [&] {
      const UiRect r = window_->GetWindowRect();
      return r.Height() == 680 && r.Width() >= 950 &&
             std::abs(r.left - (area.left + (area.Width() - r.Width()) / 2)) <= 1 &&
             std::abs(r.top - (area.top + (area.Height() - r.Height()) / 2)) <= 1;
    };
    // The rectangle is polled because an X11 window gets its final place through events that
    // arrive after the call that asked for it.
    if (uitest::PumpUntil(centred, 3000)) return ::testing::AssertionSuccess();
    // Read again after the wait has failed, so the message shows the last rectangle and not one
    // from an earlier poll.
    const UiRect a = window_->GetWindowRect();
    return ::testing::AssertionFailure() << "(" << a.left << "," << a.top << "," << a.right << ","
                                         << a.bottom << ") is not the centred default";
  }

  ::testing::AssertionResult WindowAt(const UiRect& rect) {
    // Unlike CentredDefault this allows no tolerance: all four edges must match.
    if (uitest::PumpUntil([&] { return window_->GetWindowRect() == rect; }, 3000)) {
      return ::testing::AssertionSuccess();
    }
    const UiRect a = window_->GetWindowRect();
    return ::testing::AssertionFailure() << "(" << a.left << "," << a.top << "," << a.right << ","
                                         << a.bottom << ") is not (" << rect.left << ","
                                         << rect.top << "," << rect.right << "," << rect.bottom
                                         << ")";
  }


  std::wstring HotkeyLabelText() { return Control(ShelfControl::HotkeyLabel)->GetText(); }
  bool HotkeyLabelShown() { return Control(ShelfControl::HotkeyLabel)->IsVisible(); }
};

::testing::AssertionResult SameRect(const UiRect& a, const UiRect& b) {
  if (a == b) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.left << "," << a.top << "," << a.right << ","
                                       << a.bottom << ") is not (" << b.left << "," << b.top
                                       << "," << b.right << "," << b.bottom << ")";
}

TEST_F(ShelfWindowPlacementTest, APlacementMovedToIsStoredAndTheNextWindowOpensThere) {
  OpenWindow();
  EXPECT_TRUE(CentredDefault());  // nothing stored yet
  // UiRect holds edges, while SetWindowPos takes a position and a size. Here the edges are 20, 30,
  // 1250 and 770 for a size of 1230 x 740.
  const UiRect moved{20, 30, 20 + 1230, 30 + 740};
  window_->SetWindowPos(moved.left, moved.top, moved.Width(), moved.Height(), kSwpNoZOrder);
  // SavePlacement must wait until the window itself reports the new rectangle, or the old one
  // could be stored.
  EXPECT_TRUE(uitest::PumpUntil([&] { return window_->GetNormalRect() == moved; }, 3000))
      << SameRect(window_->GetNormalRect(), moved);
  window_->SavePlacement();
  const WindowPlacement stored = AppSettings::Instance().ReadWindowPlacement(true);
  EXPECT_TRUE(SameRect(UiRect{stored.left, stored.top, stored.right, stored.bottom}, moved));
  EXPECT_EQ(stored.maximized, 0);

  // The second window knows the rectangle only from the settings, which is what makes this a test
  // of reading it back.
  DestroyWindow();
  OpenWindow();
  EXPECT_TRUE(WindowAt(moved));
  EXPECT_FALSE(window_->IsZoomed());
  EXPECT_FALSE(window_->IsMaximizedFlag());
}

TEST_F(ShelfWindowPlacementTest, AStoredRectangleOffTheWorkAreaOrDamagedGivesTheCentredDefault) {
  const UiRect area = UiApplication::Instance().GetWorkArea();
  struct Case {
    const char* what;
    UiRect stored;
    bool kept;
  };
  // The second case is a window of 1220 x 760 with only its top left 100 x 100 pixels on the work
  // area, and that is enough to keep it. The rectangle of the lost monitor has a normal size, 950
  // x 680, so only its position rules it out. The one turned inside out has its right edge at 100
  // and its left at 1100, a width of -1000.
  const Case cases[] = {
      {"on the screen", kStoredRect, true},
      {"mostly beyond the bottom right, its corner reachable",
       UiRect{area.right - 100, area.bottom - 100, area.right + 1120, area.bottom + 660}, true},
      {"on a monitor that is gone", UiRect{5000, 5000, 5950, 5680}, false},
      {"left of the screen", UiRect{-2000, 10, -1000, 700}, false},
      {"above the screen", UiRect{10, -1500, 1000, -800}, false},
      {"nothing stored", UiRect{0, 0, 0, 0}, false},
      {"smaller than the layout allows", UiRect{100, 100, 300, 200}, false},
      {"larger than any screen", UiRect{0, 0, 2000000, 2000000}, false},
      {"turned inside out", UiRect{1100, 800, 100, 80}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Stored before OpenWindow, since the placement is applied while the window opens.
    Store(c.stored, false);
    OpenWindow();
    if (c.kept) {
      EXPECT_TRUE(WindowAt(c.stored));
    } else {
      EXPECT_TRUE(CentredDefault());
    }
    // Each case needs a new window, because a stored rectangle counts only at opening.
    DestroyWindow();
  }
}

TEST_F(ShelfWindowPlacementTest, AWindowClosedMaximizedReopensMaximizedWithItsNormalRectangle) {
  // Both parts are stored together: the flag decides how the window opens, and the rectangle is
  // kept for the time when it is restored.
  Store(kStoredRect, true);
  OpenWindow();
  EXPECT_TRUE(window_->IsZoomed());
  EXPECT_TRUE(window_->IsMaximizedFlag());
  EXPECT_TRUE(SameRect(window_->GetNormalRect(), kStoredRect));
  // The caption shows the restore button while maximized.
  EXPECT_FALSE(Control(ShelfControl::MaximizeButton)->IsVisible());
  EXPECT_TRUE(Control(ShelfControl::RestoreButton)->IsVisible());
  uitest::Pump(100);  // the configure events of the maximized window
  // Checked a second time because those events report the maximized size, which must not replace
  // the normal rectangle. If it did, SavePlacement would store the full-screen size and restoring
  // would lead nowhere.
  EXPECT_TRUE(SameRect(window_->GetNormalRect(), kStoredRect));
  window_->SavePlacement();
  const WindowPlacement stored = AppSettings::Instance().ReadWindowPlacement(true);
  EXPECT_TRUE(SameRect(UiRect{stored.left, stored.top, stored.right, stored.bottom}, kStoredRect));
  EXPECT_EQ(stored.maximized, 1);

  // Restored, it goes back to the normal rectangle and the flag is cleared.
  window_->ShowWindowCommand(kSwRestore);
  EXPECT_FALSE(window_->IsMaximizedFlag());
  EXPECT_TRUE(WindowAt(kStoredRect));
  EXPECT_TRUE(Control(ShelfControl::MaximizeButton)->IsVisible());
  EXPECT_FALSE(Control(ShelfControl::RestoreButton)->IsVisible());
  window_->SavePlacement();
  EXPECT_EQ(AppSettings::Instance().ReadWindowPlacement(true).maximized, 0);
}

TEST_F(ShelfWindowPlacementTest, TheStoredHotkeyTextIsBoundAndShownInTheLabel) {
  ASSERT_TRUE(GlobalHotkey::IsSupported());
  struct Case {
    const wchar_t* text;
    uint32_t modifiers;
    int32_t key;
    const wchar_t* label;  // null: hidden
  };
  // Neither case nor the order of the words matters in the stored text, and the label has its own
  // fixed order: shift+alt+q is shown as Alt+Shift+Q. With two letters the last one wins, so
  // ctrl+a+b binds B. Empty text means no hotkey and a hidden label.
  const Case cases[] = {
      {L"ctrl+alt+a", kModControl | kModAlt, 'A', L"老板键：Ctrl+Alt+A"},
      {L"ALT+Ctrl+a", kModControl | kModAlt, 'A', L"老板键：Ctrl+Alt+A"},
      {L"a+CTRL+aLt", kModControl | kModAlt, 'A', L"老板键：Ctrl+Alt+A"},
      {L"ctrl+a+b", kModControl, 'B', L"老板键：Ctrl+B"},
      {L"alt+q", kModAlt, 'Q', L"老板键：Alt+Q"},
      {L"shift+alt+q", kModAlt | kModShift, 'Q', L"老板键：Alt+Shift+Q"},
      {L"ctrl+7", kModControl, '7', L"老板键：Ctrl+7"},
      {L"", 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << WideToUtf8(c.text));
    // The text is set before OpenWindow because the window binds the stored hotkey as it opens.
    AppSettings::Instance().SetToggleHotkey(c.text);
    OpenWindow();
    EXPECT_EQ(window_->GetHotkeyModifiers(), c.modifiers);
    EXPECT_EQ(window_->GetHotkeyKey(), c.key);
    if (c.label) {
      EXPECT_TRUE(HotkeyLabelShown());
      EXPECT_EQ(HotkeyLabelText(), c.label);
      // Sized to its text.
      EXPECT_GT(Control(ShelfControl::HotkeyLabel)->GetFixedWidth(), 25);
    } else {
      EXPECT_FALSE(HotkeyLabelShown());
    }
    // A combination that cannot be bound brings up a message dialog, so an empty log means that
    // the binding went through.
    EXPECT_TRUE(uitest::TakeModalLog().empty());  // nothing failed
    // The first three cases use the same combination, so each has to let go of it before the next
    // window asks for it.
    window_->RegisterToggleHotkey(0, 0);
    DestroyWindow();
  }
}

TEST_F(ShelfWindowPlacementTest, AnEmptyHotkeyReleasesTheBossKeyAndHidesTheLabel) {
  AppSettings::Instance().SetToggleHotkey(L"ctrl+shift+k");
  OpenWindow();
  ASSERT_TRUE(HotkeyLabelShown());
  // A key and flags of zero mean "no hotkey". That counts as success, not as a combination that
  // cannot be bound.
  EXPECT_TRUE(window_->RegisterToggleHotkey(0, 0));
  EXPECT_FALSE(HotkeyLabelShown());
  EXPECT_EQ(window_->GetHotkeyModifiers(), 0u);
  EXPECT_EQ(window_->GetHotkeyKey(), 0);
  // The combination is free again: another window can take it.
  UiWindow other;
  ASSERT_NE(other.Create(0, L"other", kMainWindowStyle, 0), 0u);
  // Asking the system for the same keys proves the release, where the getters above only show what
  // the window remembers. The id 7 is this test's own, and it is unregistered while the window
  // that owns it still exists.
  EXPECT_TRUE(GlobalHotkey::Register(other.GetHandle(), 7, kModControl | kModShift, 'K'));
  GlobalHotkey::Unregister(other.GetHandle(), 7);
}

// Another X client: holds a key combination as another program would.
class OtherXClient {
 public:
  // The functions are looked up among the libraries the process has loaded, so this code does not
  // link to Xlib directly. If one of them is missing, display_ stays null. A connection of its own
  // makes this a separate client to the X server, so its grabs clash with the window's even within
  // one process.
  OtherXClient() {
    open_ = reinterpret_cast<OpenFn>(dlsym(RTLD_DEFAULT, "XOpenDisplay"));
    close_ = reinterpret_cast<CloseFn>(dlsym(RTLD_DEFAULT, "XCloseDisplay"));
    grab_ = reinterpret_cast<GrabFn>(dlsym(RTLD_DEFAULT, "XGrabKey"));
    keycode_ = reinterpret_cast<KeycodeFn>(dlsym(RTLD_DEFAULT, "XKeysymToKeycode"));
    root_ = reinterpret_cast<RootFn>(dlsym(RTLD_DEFAULT, "XDefaultRootWindow"));
    sync_ = reinterpret_cast<SyncFn>(dlsym(RTLD_DEFAULT, "XSync"));
    if (open_ && close_ && grab_ && keycode_ && root_ && sync_) display_ = open_(nullptr);
  }
  ~OtherXClient() {
    // Closing the connection also ends the grabs made through it, so nothing stays held for later
    // tests.
    if (display_) close_(display_);
  }
  // Check this before Grab, which uses display_ and the looked-up functions without testing them.
  bool IsOpen() const { return display_ != nullptr; }
  // False when a client holds the combination already.
  bool Grab(KeySym key, unsigned int modifiers) {
    using HandlerFn = int (*)(Display*, XErrorEvent*);
    using SetHandlerFn = HandlerFn (*)(HandlerFn);
    // Xlib has one error handler for the whole process, and the default one ends the program on a
    // protocol error. A refused grab therefore needs a handler of its own for the moment, and the
    // previous one is put back afterwards.
    auto setHandler = reinterpret_cast<SetHandlerFn>(dlsym(RTLD_DEFAULT, "XSetErrorHandler"));
    if (!setHandler) return false;
    // Lets errors of earlier requests reach the previous handler first, so they are not taken for
    // a refusal of this grab.
    sync_(display_, False);
    refused_ = false;
    const HandlerFn previous = setHandler([](Display*, XErrorEvent* error) {
      // BadAccess is the X server's answer when another client already holds the combination.
      if (error->error_code == BadAccess) refused_ = true;
      return 0;
    });
    grab_(display_, keycode_(display_, key), modifiers, root_(display_), False, GrabModeAsync,
          GrabModeAsync);
    // XGrabKey only queues the request and its return value tells nothing of a refusal. XSync
    // waits until the server has dealt with it, so the error has been delivered before the handler
    // is changed back and refused_ is read.
    sync_(display_, False);
    setHandler(previous);
    return !refused_;
  }

 private:
  using OpenFn = Display* (*)(const char*);
  using CloseFn = int (*)(Display*);
  using GrabFn = int (*)(Display*, int, unsigned int, Window, int, int, int);
  using KeycodeFn = KeyCode (*)(Display*, KeySym);
  using RootFn = Window (*)(Display*);
  using SyncFn = int (*)(Display*, int);
  OpenFn open_ = nullptr;
  CloseFn close_ = nullptr;
  GrabFn grab_ = nullptr;
  KeycodeFn keycode_ = nullptr;
  RootFn root_ = nullptr;
  SyncFn sync_ = nullptr;
  Display* display_ = nullptr;
  // Static because the handler is a plain function pointer: its lambda can capture nothing and so
  // cannot reach the object.
  static inline bool refused_ = false;
};

TEST_F(ShelfWindowPlacementTest, AHotkeyThatCannotBeBoundIsSaidSoAndTheOldOneStays) {
  AppSettings::Instance().SetToggleHotkey(L"ctrl+alt+j");
  OpenWindow();
  ASSERT_EQ(HotkeyLabelText(), L"老板键：Ctrl+Alt+J");
  // Empties the log, so that the single entry expected in each case below is that case's own
  // dialog.
  uitest::TakeModalLog();
  OtherXClient other;
  ASSERT_TRUE(other.IsOpen());
  // Ctrl+Shift+Alt+Y is taken before the window asks for it in the first case; Mod1Mask stands for
  // Alt here.
  ASSERT_TRUE(other.Grab(XK_y, ControlMask | ShiftMask | Mod1Mask));
  struct Case {
    const char* what;
    int32_t key;
    uint32_t flags;
  };
  // RegisterToggleHotkey takes kHotkey flags, while GetHotkeyModifiers answers in kMod values, so
  // the table and the checks below use different constants.
  for (const Case& c : {Case{"held by another program", 'Y', kHotkeyControl | kHotkeyShift | kHotkeyAlt},
                        Case{"a key without a name", 0x07, kHotkeyControl},
                        Case{"a letter alone, which every program's typing needs", 'M', 0},
                        Case{"a capital letter", 'M', kHotkeyShift},
                        Case{"a modifier alone", 0, kHotkeyControl}}) {
    SCOPED_TRACE(c.what);
    std::wstring said;
    // Prepared before the call, because the dialog is modal and RegisterToggleHotkey returns only
    // after it has been answered. The text is copied while the dialog is still there to be read.
    uitest::AnswerNextModal(ControlId(MessageDialogControl::OkButton), [&](UiWindow& shown) {
      said = shown.GetPaintManager().FindControl(MessageDialogControl::Message)->GetText();
    });
    EXPECT_FALSE(window_->RegisterToggleHotkey(c.key, c.flags));
    const std::vector<uitest::ModalRecord> log = uitest::TakeModalLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].className, L"LumvelMessageDialog");
    EXPECT_NE(said.find(L"无法使用"), std::wstring::npos) << WideToUtf8(said);
    // The old boss key and its label stay.
    EXPECT_EQ(window_->GetHotkeyModifiers(), kModControl | kModAlt);
    EXPECT_EQ(window_->GetHotkeyKey(), 'J');
    EXPECT_EQ(HotkeyLabelText(), L"老板键：Ctrl+Alt+J");
    EXPECT_TRUE(HotkeyLabelShown());
    // The getters only show what the window remembers. That a second client is refused shows that
    // the X server still holds the old grab.
    EXPECT_FALSE(other.Grab(XK_j, ControlMask | Mod1Mask)) << "the old combination is free";
  }
  // A free combination is bound at once.
  EXPECT_TRUE(window_->RegisterToggleHotkey('L', kHotkeyControl | kHotkeyShift));
  EXPECT_EQ(HotkeyLabelText(), L"老板键：Ctrl+Shift+L");
  EXPECT_TRUE(uitest::TakeModalLog().empty());
}

}  // namespace
}  // namespace lumvel::test
