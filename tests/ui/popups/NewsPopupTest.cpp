// The news popup as the main window drives it: items and the texts shown,
// the slide in and out and the pointer check driven by hand through its
// window timers with the real pointer, and the two buttons.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/DialogTestSupport.h"
#include "tests/support/PointerTestSupport.h"
#include "ui/kit/UiApplication.h"
#include "ui/kit/UiControls.h"
#include "ui/popups/NewsPopup.h"

namespace lumvel {
namespace {

using test::WithPointerAt;

using test::Control;
using Timers = std::vector<uint32_t>;

constexpr int32_t kLayoutWidth = 300;
constexpr int32_t kLayoutHeight = 132;
constexpr int32_t kSlideInTicks = (kLayoutHeight + 9) / 10;

// A cover picture file of `width` x `height` pixels, a plain colour.
std::wstring WriteCover(const std::filesystem::path& path, int width, int height) {
  GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(picture, 0x3d87b4ff);
  const bool saved = gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(picture);
  EXPECT_TRUE(saved);
  return path.wstring();
}

// The main window's side: what the popup told it.
class RecordingListener : public NewsPopupListener {
 public:
  struct Choice {
    NewsPopup* popup;
    std::wstring source;
    std::wstring key;
  };
  std::vector<Choice> choices;
  void OnNewsChosen(NewsPopup* popup, const std::wstring& source,
                    const std::wstring& key) override {
    choices.push_back({popup, source, key});
  }
};

class NewsPopupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::Reset();
    // As the main window creates it: no parent, popup, tool window, topmost.
    ASSERT_NE(popup_.Create(0, L"", kWsPopup, kWsExToolWindow | kWsExTopmost), 0u);
    popup_.SetListener(&listener_);
    popup_.AddNews(L"起点", L"res:195", L"book-1", L"诡秘之主", L"第一千章 愚者");
    popup_.AddNews(L"纵横", L"res:195", L"book-2", L"<b>剑来</b> & 雪中", L"第二章 \"风\"");
    area_ = UiApplication::Instance().GetWorkArea();
  }
  void TearDown() override {
    popup_.DestroyWindow();
    uitest::Pump(20);
  }

  void Tick(uint32_t id, int count = 1) {
    for (int i = 0; i < count; ++i) popup_.SendMessage(kWmTimer, id);
  }
  Timers RunningTimers() const {
    Timers running;
    for (uint32_t id : {kTimerNewsSlideIn, kTimerNewsHide, kTimerNewsHover})
      if (popup_.HasTimer(id)) running.push_back(id);
    return running;
  }
  // Shows item `index` and slides it all the way in.
  void ShowSlidIn(int32_t index) {
    popup_.SetCurrentIndex(index);
    ASSERT_TRUE(popup_.ShowCurrent());
    popup_.SlideIn();
    Tick(kTimerNewsSlideIn, kSlideInTicks);
    ASSERT_EQ(popup_.GetSlideHeight(), kLayoutHeight);
  }
  std::wstring ShownText(NewsPopupControl id) {
    return static_cast<UiLabel*>(Control(popup_, id))->GetShownText();
  }

  NewsPopup popup_;
  RecordingListener listener_;
  UiRect area_;
};

TEST_F(NewsPopupTest, ShowCurrentShowsTheItemAsPlainText) {
  ASSERT_EQ(popup_.GetItems().size(), 2u);
  const NewsRecord& first = popup_.GetItems()[0];
  EXPECT_EQ(first.sourceName, L"起点");
  EXPECT_EQ(first.bookKey, L"book-1");
  EXPECT_EQ(first.title, L"诡秘之主");
  EXPECT_EQ(first.coverPicture, L"res:195");
  EXPECT_EQ(first.chapterTitle, L"第一千章 愚者");

  EXPECT_EQ(popup_.GetCurrentIndex(), -1);
  EXPECT_FALSE(popup_.ShowCurrent());  // no item chosen yet
  EXPECT_EQ(popup_.GetCurrentSourceName(), L"");

  popup_.SetCurrentIndex(1);
  ASSERT_TRUE(popup_.ShowCurrent());
  EXPECT_EQ(popup_.GetCurrentSourceName(), L"纵横");
  EXPECT_EQ(popup_.GetCurrentBookKey(), L"book-2");
  // Titles come from novel sites: shown as text, never read as markup.
  EXPECT_EQ(ShownText(NewsPopupControl::Title), L"《<b>剑来</b> & 雪中》有更新");
  EXPECT_EQ(ShownText(NewsPopupControl::Chapter), L"最新章节：第二章 \"风\"");
  EXPECT_EQ(Control(popup_, NewsPopupControl::Cover)->GetImage(), L"res:195");

  popup_.SetCurrentIndex(2);  // past the end: nothing changes
  EXPECT_FALSE(popup_.ShowCurrent());
  EXPECT_EQ(popup_.GetCurrentBookKey(), L"book-2");
  popup_.ClearItems();
  popup_.SetCurrentIndex(0);
  EXPECT_FALSE(popup_.ShowCurrent());
}

TEST_F(NewsPopupTest, ACoverOfAnySizeIsScaledIntoItsPlace) {
  test::TempDir folder;
  struct Case {
    const char* name;
    int width, height;            // of the file
    int shownWidth, shownHeight;  // in the 60 x 80 cover control
  } cases[] = {
      {"large, upright", 600, 800, 60, 80},
      {"wide", 400, 100, 60, 15},
      {"small", 30, 40, 60, 80},
  };
  popup_.ClearItems();
  for (const Case& c : cases) {
    const std::wstring cover =
        WriteCover(folder / (std::string(c.name) + ".png"), c.width, c.height);
    popup_.AddNews(L"起点", cover, L"k", L"诡秘之主", L"第一章");
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    ShowSlidIn(static_cast<int32_t>(i));
    // The popup keeps its size whatever the picture's.
    const UiRect expected{area_.right - kLayoutWidth, area_.bottom - kLayoutHeight, area_.right,
                          area_.bottom};
    EXPECT_TRUE(uitest::PumpUntil([&] { return popup_.GetWindowRect() == expected; }, 2000));
    GtkWidget* view = Control(popup_, NewsPopupControl::Cover)->GetWidget();
    ASSERT_TRUE(GTK_IS_IMAGE(view));
    GdkPixbuf* shown = gtk_image_get_pixbuf(GTK_IMAGE(view));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(shown), cases[i].shownWidth);
    EXPECT_EQ(gdk_pixbuf_get_height(shown), cases[i].shownHeight);
  }
  // No picture: the cover stays empty.
  popup_.AddNews(L"起点", (folder / "missing.png").wstring(), L"k", L"t", L"c");
  popup_.SetCurrentIndex(3);
  ASSERT_TRUE(popup_.ShowCurrent());
  EXPECT_EQ(gtk_image_get_pixbuf(GTK_IMAGE(Control(popup_, NewsPopupControl::Cover)->GetWidget())),
            nullptr);
}

// The background colour the style sheet gives a control's widget, 0xRRGGBB.
uint32_t BackgroundOf(UiControl* control) {
  GdkRGBA* color = nullptr;
  gtk_style_context_get(gtk_widget_get_style_context(control->GetWidget()),
                        GTK_STATE_FLAG_NORMAL, "background-color", &color, nullptr);
  if (color == nullptr) return 0;
  const auto channel = [](double value) { return static_cast<uint32_t>(value * 255 + 0.5); };
  const uint32_t rgb =
      (channel(color->red) << 16) | (channel(color->green) << 8) | channel(color->blue);
  gdk_rgba_free(color);
  return rgb;
}

TEST_F(NewsPopupTest, TheOpenButtonAndAnEmptyCoverWearTheProgramsLook) {
  // Like the program's dialogs: the action in the primary colour, and a
  // cover that cannot be read leaves a pale place rather than a hole.
  EXPECT_EQ(BackgroundOf(Control(popup_, NewsPopupControl::Open)), 0x3d87b4u);
  EXPECT_EQ(BackgroundOf(Control(popup_, NewsPopupControl::Cover)), 0xe6edf2u);
}

TEST_F(NewsPopupTest, SlidesUpFromTheBottomRightCornerInTenPixelTicks) {
  popup_.SetCurrentIndex(0);
  ASSERT_TRUE(popup_.ShowCurrent());
  EXPECT_FALSE(popup_.IsVisible());
  popup_.SlideIn();
  EXPECT_TRUE(popup_.IsVisible());
  EXPECT_EQ(popup_.GetSlideHeight(), 0);
  EXPECT_EQ(RunningTimers(), (Timers{kTimerNewsSlideIn, kTimerNewsHover}));
  for (int tick = 1; tick < kSlideInTicks; ++tick) {
    Tick(kTimerNewsSlideIn);
    ASSERT_EQ(popup_.GetSlideHeight(), 10 * tick);
    ASSERT_TRUE(popup_.HasTimer(kTimerNewsSlideIn));
  }
  Tick(kTimerNewsSlideIn);
  EXPECT_EQ(popup_.GetSlideHeight(), kLayoutHeight);  // 130 held at the layout's height
  EXPECT_EQ(RunningTimers(), Timers{kTimerNewsHover});
  // The window stands in the corner of the work area at its full size.
  const UiRect expected{area_.right - kLayoutWidth, area_.bottom - kLayoutHeight, area_.right,
                        area_.bottom};
  EXPECT_TRUE(uitest::PumpUntil([&] { return popup_.GetWindowRect() == expected; }, 2000))
      << popup_.GetWindowRect().left << "," << popup_.GetWindowRect().top << " "
      << popup_.GetWindowRect().Width() << "x" << popup_.GetWindowRect().Height();

  // Again while shown: from no height.
  popup_.SlideIn();
  EXPECT_EQ(popup_.GetSlideHeight(), 0);
  EXPECT_EQ(RunningTimers(), (Timers{kTimerNewsSlideIn, kTimerNewsHover}));
  Tick(kTimerNewsSlideIn);
  EXPECT_EQ(popup_.GetSlideHeight(), 10);
}

TEST_F(NewsPopupTest, ThePointerOnThePopupKeepsItAndLeavingHidesItFiveSecondsLater) {
  ShowSlidIn(0);
  const UiRect rect{area_.right - kLayoutWidth, area_.bottom - kLayoutHeight, area_.right,
                    area_.bottom};
  ASSERT_TRUE(uitest::PumpUntil([&] { return popup_.GetWindowRect() == rect; }, 2000));
  const int32_t insideX = rect.left + 40;
  const int32_t insideY = rect.top + 40;
  ASSERT_TRUE(WithPointerAt(insideX, insideY, [&] { Tick(kTimerNewsHover, 150); }));  // 30 s
  EXPECT_FALSE(popup_.IsHideArmed());
  EXPECT_EQ(RunningTimers(), Timers{kTimerNewsHover});
  EXPECT_TRUE(popup_.IsVisible());

  ASSERT_TRUE(WithPointerAt(5, 5, [&] { Tick(kTimerNewsHover); }));
  EXPECT_TRUE(popup_.IsHideArmed());
  EXPECT_EQ(RunningTimers(), (Timers{kTimerNewsHide, kTimerNewsHover}));
  // Back on it before the five seconds are over: it stays.
  ASSERT_TRUE(WithPointerAt(insideX, insideY, [&] { Tick(kTimerNewsHover); }));
  EXPECT_FALSE(popup_.IsHideArmed());
  EXPECT_EQ(RunningTimers(), Timers{kTimerNewsHover});

  ASSERT_TRUE(WithPointerAt(5, 5, [&] { Tick(kTimerNewsHover, 24); }));  // armed once
  EXPECT_TRUE(popup_.IsHideArmed());
  Tick(kTimerNewsHide);
  EXPECT_FALSE(popup_.IsVisible());
  EXPECT_EQ(popup_.GetSlideHeight(), 0);
  EXPECT_FALSE(popup_.IsHideArmed());
  // A hidden popup checks nothing any more.
  EXPECT_EQ(RunningTimers(), Timers{});
  EXPECT_TRUE(listener_.choices.empty());
}

TEST_F(NewsPopupTest, HiddenByItsOwnerItChecksNothingAndSlidesInAgainFromNoHeight) {
  struct Case {
    const char* name;
    int slideTicks;  // slide-in ticks before the owner hides it
    bool armed;      // the pointer left it first
  } cases[] = {
      {"sliding in", 5, false},
      {"shown", kSlideInTicks, false},
      {"about to slide out", kSlideInTicks, true},
  };
  popup_.SetCurrentIndex(0);
  ASSERT_TRUE(popup_.ShowCurrent());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    popup_.SlideIn();
    Tick(kTimerNewsSlideIn, c.slideTicks);
    if (c.armed) {
      ASSERT_TRUE(WithPointerAt(5, 5, [&] { Tick(kTimerNewsHover); }));
      ASSERT_TRUE(popup_.IsHideArmed());
    }
    // As the main window does at sign-out.
    popup_.ShowWindow(false, false);
    EXPECT_FALSE(popup_.IsVisible());
    EXPECT_FALSE(popup_.IsHideArmed());
    EXPECT_EQ(popup_.GetSlideHeight(), 0);
    EXPECT_EQ(RunningTimers(), Timers{});
  }
  popup_.SlideIn();
  EXPECT_EQ(RunningTimers(), (Timers{kTimerNewsSlideIn, kTimerNewsHover}));
  Tick(kTimerNewsSlideIn);
  EXPECT_EQ(popup_.GetSlideHeight(), 10);
}

TEST_F(NewsPopupTest, OnTheMainLoopLeavingArmsTheHide) {
  ASSERT_TRUE(WithPointerAt(5, 5, [&] {
    ShowSlidIn(0);
    EXPECT_TRUE(uitest::PumpUntil([&] { return popup_.IsHideArmed(); }, 2000));
  }));
  EXPECT_TRUE(popup_.HasTimer(kTimerNewsHide));
  EXPECT_TRUE(popup_.IsVisible());
}

TEST_F(NewsPopupTest, TheButtonsHideThePopupAtOnce) {
  struct Case {
    const char* name;
    NewsPopupControl button;
    bool listener;
    size_t choices;
  } cases[] = {
      {"open", NewsPopupControl::Open, true, 1},
      {"close", NewsPopupControl::Close, true, 0},
      {"open without a listener", NewsPopupControl::Open, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    listener_.choices.clear();
    popup_.SetListener(c.listener ? &listener_ : nullptr);
    ShowSlidIn(1);
    ASSERT_TRUE(WithPointerAt(5, 5, [&] { Tick(kTimerNewsHover); }));
    ASSERT_TRUE(popup_.IsHideArmed());
    ASSERT_TRUE(uitest::Click(popup_, ControlId(c.button)));
    EXPECT_FALSE(popup_.IsVisible());
    EXPECT_FALSE(popup_.IsHideArmed());
    EXPECT_EQ(popup_.GetSlideHeight(), 0);
    EXPECT_EQ(RunningTimers(), Timers{});
    ASSERT_EQ(listener_.choices.size(), c.choices);
    if (c.choices) {
      EXPECT_EQ(listener_.choices[0].popup, &popup_);
      EXPECT_EQ(listener_.choices[0].source, L"纵横");
      EXPECT_EQ(listener_.choices[0].key, L"book-2");
    }
  }
}

}  // namespace
}  // namespace lumvel
