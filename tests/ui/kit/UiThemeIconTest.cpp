/*
 * Asks UiApplication for icons by description and judges the result by the average colour of its
 * solid pixels rather than by exact artwork, which the installed theme decides. Ink reduces an
 * image to that average and a pixel count, and Near compares two colours with some tolerance. The
 * tests share one application object and its image cache, so each makes sure it is initialised
 * before asking.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/TextConvert.h"
#include "ui/kit/UiApplication.h"

namespace lumvel {
namespace {

// The mean colour (0xRRGGBB) of the pixels of `image` that are mostly
// opaque, and how many there are.
struct InkColour {
  uint32_t rgb = 0;
  int32_t pixels = 0;
};

// An image without an alpha channel gives a count of 0, which the size test then rejects as
// nothing drawn.
InkColour Ink(GdkPixbuf* image) {
  InkColour ink;
  if (!gdk_pixbuf_get_has_alpha(image) || gdk_pixbuf_get_n_channels(image) != 4) return ink;
  const guchar* data = gdk_pixbuf_read_pixels(image);
  const int stride = gdk_pixbuf_get_rowstride(image);
  uint64_t sums[3] = {0, 0, 0};
  for (int y = 0; y < gdk_pixbuf_get_height(image); ++y) {
    for (int x = 0; x < gdk_pixbuf_get_width(image); ++x) {
      // Rows may be padded, so a row starts at y times the stride, not at y times width times 4.
      const guchar* p = data + y * stride + x * 4;
      // Faint edge pixels are left out so that they do not count as drawn ink.
      if (p[3] < 200) continue;
      ++ink.pixels;
      for (int c = 0; c < 3; ++c) sums[c] += p[c];
    }
  }
  // A fully transparent image would otherwise divide by zero below.
  if (ink.pixels == 0) return ink;
  // Red goes in first and ends up highest: means of 0xD0, 0 and 0 grow from 0xD0 through 0xD000 to
  // 0xD00000.
  for (int c = 0; c < 3; ++c) ink.rgb = ink.rgb << 8 | static_cast<uint32_t>(sums[c] / ink.pixels);
  return ink;
}

bool Near(uint32_t a, uint32_t b) {
  // Each channel is compared alone, so a large error in one cannot hide in the others. A
  // difference of 40 still passes, 41 does not.
  for (int shift : {0, 8, 16}) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > 40 || d < -40) return false;
  }
  return true;
}

TEST(UiThemeIconTest, IconsOfTheThemeComeInTheAskedSizeAndColour) {
  ASSERT_TRUE(UiApplication::Instance().Initialize());
  const struct {
    const wchar_t* description;
    uint32_t color;
    int32_t scale;
    int32_t size;
    uint32_t ink;  // 0: not checked (a coloured icon)
  } cases[] = {
      {L"icon:media-playback-start-symbolic", 0xFFD00000u, 1, 16, 0xD00000},
      {L"icon:media-playback-start-symbolic", 0xFF0000D0u, 1, 16, 0x0000D0},
      {L"icon:window-close-symbolic", 0xFF00A000u, 2, 32, 0x00A000},
      {L"icon:object-select-symbolic", 0xFF303030u, 1, 16, 0x303030},
      {L"icon:emblem-synchronizing", 0, 1, 16, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << WideToUtf8(c.description) << " " << std::hex
                                    << c.color << " x" << c.scale);
    // The image is borrowed: the test never unreferences it.
    GdkPixbuf* image = UiApplication::Instance().GetImage(c.description, c.color, c.scale);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(image), c.size);
    EXPECT_EQ(gdk_pixbuf_get_height(image), c.size);
    const InkColour ink = Ink(image);
    EXPECT_GE(ink.pixels, c.size);  // something is drawn
    if (c.ink) {
      EXPECT_TRUE(Near(ink.rgb, c.ink)) << std::hex << ink.rgb;
    }
    // Cached: the same colour and scale give the same image.
    EXPECT_EQ(UiApplication::Instance().GetImage(c.description, c.color, c.scale), image);
  }
  // Without a colour a symbolic icon takes the theme's text colour: dark on
  // the light default theme, and not the cached red one.
  GdkPixbuf* plain = UiApplication::Instance().GetImage(L"icon:media-playback-start-symbolic");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(plain), 16);
  const uint32_t ink = Ink(plain).rgb;
  EXPECT_LT(((ink >> 16) & 0xFF) + ((ink >> 8) & 0xFF) + (ink & 0xFF), 3u * 110) << std::hex << ink;
}

TEST(UiThemeIconTest, UnknownIconsAreNoImage) {
  ASSERT_TRUE(UiApplication::Instance().Initialize());
  UiApplication& app = UiApplication::Instance();
  // A name no theme has, an empty name and one shaped like a path must all fail in the same way,
  // with or without a colour and scale.
  for (const wchar_t* description :
       {L"icon:lumvel-no-such-icon-symbolic", L"icon:", L"icon:../../../etc/passwd"}) {
    EXPECT_EQ(app.GetImage(description), nullptr);
    EXPECT_EQ(app.GetImage(description, 0xFFFF0000u, 2), nullptr);
    EXPECT_FALSE(app.AddImage(description));
    EXPECT_EQ(app.LoadAnimation(description), nullptr);
    app.RemoveImage(description);
  }
}

TEST(UiThemeIconTest, RemovingAnIconDropsEveryColourAndLoadsItAgain) {
  ASSERT_TRUE(UiApplication::Instance().Initialize());
  UiApplication& app = UiApplication::Instance();
  const std::wstring name = L"icon:dialog-warning-symbolic";
  ASSERT_TRUE(app.AddImage(name));
  ASSERT_NE(app.GetImage(name, 0xFFE0A000u, 1), nullptr);
  // Takes only the description, so one call has to cover the images of every colour and scale.
  app.RemoveImage(name);
  // Loaded afresh, still in the asked colour.
  GdkPixbuf* again = app.GetImage(name, 0xFFE0A000u, 1);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(Near(Ink(again).rgb, 0xE0A000)) << std::hex << Ink(again).rgb;
  EXPECT_NE(app.GetImage(name), nullptr);
}

}  // namespace
}  // namespace lumvel
