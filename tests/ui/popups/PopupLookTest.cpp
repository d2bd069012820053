// Pictures of the web toast and the news popup for a person to look at:
// the toast on a notice page of the fake service, fading and shown, and the
// news popup sliding in and shown with a cover file and with the default
// cover and long texts.
// Disabled: run it with --gtest_also_run_disabled_tests and
// LUMVEL_SHOT_DIR set to a folder; it writes shot-*.png there with
// ImageMagick's import.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/ServiceAddress.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/support/FakeService.h"
#include "tests/support/TempDir.h"
#include "tests/support/Screenshot.h"
#include "ui/kit/UiApplication.h"
#include "ui/popups/NewsPopup.h"
#include "ui/popups/WebToast.h"
#include "ui/shelf/ShelfTexts.h"

namespace lumvel {
namespace {

// A cover file as a book folder holds one: a coloured picture with a band.
std::wstring WriteCover(const std::filesystem::path& path) {
  GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 300, 400);
  gdk_pixbuf_fill(picture, 0x8a3b2eff);
  GdkPixbuf* band = gdk_pixbuf_new_subpixbuf(picture, 0, 260, 300, 60);
  gdk_pixbuf_fill(band, 0xe8c27aff);
  g_object_unref(band);
  const bool saved = gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(picture);
  EXPECT_TRUE(saved);
  return path.wstring();
}

TEST(PopupLookTest, DISABLED_PicturesOfTheToastAndTheNewsPopup) {
  const char* folder = std::getenv("LUMVEL_SHOT_DIR");
  if (folder == nullptr) GTEST_SKIP() << "LUMVEL_SHOT_DIR is not set";
  uitest::Reset();
  test::PrepareWebKitForTests();
  test::FakeService service;
  service.Http().Server().set_keep_alive_max_count(1);
  const std::string notice = test::ReadFileBytes(std::filesystem::path(LUMVEL_SOURCE_DIR) /
                                                 "tests/ui/fixtures/popups/toast_notice.html");
  service.AddRoute("GET", "/notice", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(notice, "text/html");
  });
  ASSERT_TRUE(service.Start());
  ASSERT_TRUE(SetServiceBase(ServiceBase::Site, service.BaseUrl()));
  const UiRect area = UiApplication::Instance().GetWorkArea();

  {
    // As the main window creates, places and shows it.
    WebToast toast;
    ASSERT_NE(toast.Create(0, L"", kWsPopup, kWebToastExStyle), 0u);
    toast.SetWindowPos(area.right - 304, area.bottom - 224, 0, 0,
                       kSwpNoSize | kSwpNoZOrder | kSwpNoActivate);
    ASSERT_TRUE(toast.LoadPage(ServiceUrl(ServiceBase::Site, L"notice")));
    auto* browser =
        static_cast<PageBrowser*>(toast.GetPaintManager().FindControl(WebToastControl::Browser));
    ASSERT_TRUE(test::WaitForDocument(*browser));
    ASSERT_TRUE(toast.FadeIn());
    // Held half way: a compositing display shows it half transparent.
    for (int i = 0; i < 40; ++i) toast.SendMessage(kWmTimer, kTimerToastFadeIn);
    toast.KillTimer(kTimerToastFadeIn);
    test::TakeScreenshot(folder, "toast-fading");
    for (int i = 0; i < 45; ++i) toast.SendMessage(kWmTimer, kTimerToastFadeIn);
    test::TakeScreenshot(folder, "toast");
    toast.ShowWindow(false, false);
    uitest::Pump(100);
  }

  test::TempDir books;
  NewsPopup news;
  ASSERT_NE(news.Create(0, L"", kWsPopup, kWsExToolWindow | kWsExTopmost), 0u);
  news.AddNews(L"起点", WriteCover(books / "cover.png"), L"book-1", L"诡秘之主",
               L"第一千四百三十二章 愚者");
  news.AddNews(L"纵横", ImageDescription(kImageDefaultCover), L"book-2",
               L"<b>剑来</b> & 雪中悍刀行之北凉王府的那些年月", L"第二章 \"风\" 起于青萍之末，止于草莽之间");
  news.SetCurrentIndex(0);
  ASSERT_TRUE(news.ShowCurrent());
  news.SlideIn();
  // Held part of the way up.
  for (int i = 0; i < 6; ++i) news.SendMessage(kWmTimer, kTimerNewsSlideIn);
  news.KillTimer(kTimerNewsSlideIn);
  test::TakeScreenshot(folder, "news-sliding");
  for (int i = 0; i < 10; ++i) news.SendMessage(kWmTimer, kTimerNewsSlideIn);
  test::TakeScreenshot(folder, "news");
  news.SetCurrentIndex(1);
  ASSERT_TRUE(news.ShowCurrent());
  test::TakeScreenshot(folder, "news-long");
  news.DestroyWindow();
  uitest::Pump(100);
  SetServiceBase(ServiceBase::Site, L"");
}

}  // namespace
}  // namespace lumvel
