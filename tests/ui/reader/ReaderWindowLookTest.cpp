// Pictures of the reading window for a person to look at: a chapter in the
// default theme and in the night theme, the chapter list and the error
// page. Disabled: run it with --gtest_also_run_disabled_tests and
// LUMVEL_SHOT_DIR set to a folder; it writes shot-reader-*.png there with
// ImageMagick's import.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/ReaderWindowFixture.h"
#include "tests/support/SourcesTestSupport.h"
#include "tests/support/Screenshot.h"
#include "ui/browser/ReadingAppearance.h"

namespace lumvel::test {
namespace {

// A chapter of a few paragraphs of Chinese prose.
std::wstring ChineseChapter(int number) {
  const std::wstring paragraphs[] = {
      L"夜色渐深，城外的风吹过空旷的街道，檐下的灯笼一盏接一盏地熄了。她把书页又翻过一页，"
      L"指尖停在那行小字上，许久没有动。",
      L"“你还在看？”门外有人轻声问。她没有回头，只是把灯芯拨亮了一些，火光在纸上轻轻跳动，"
      L"像是要把那些旧事一并照亮。",
      L"远处传来更鼓声，一声，两声。她终于合上书，起身推开窗，月光落在院中的石阶上，"
      L"白得像一层薄霜。",
      L"这一夜很长。长到她想起许多年前的那个春天，想起山路两旁开满的野花，想起那人说过的话："
      L"“等雪化了，我就回来。”",
  };
  std::wstring text;
  for (int i = 0; i < 12; ++i) {
    if (!text.empty()) text += L"\n";
    text += L"\u3000\u3000" + paragraphs[(i + number) % 4];
  }
  return text;
}

TEST_F(ReaderWindowTest, DISABLED_PicturesOfTheReadingWindow) {
  const char* folder = std::getenv("LUMVEL_SHOT_DIR");
  if (folder == nullptr) GTEST_SKIP() << "LUMVEL_SHOT_DIR is not set";
  FakeNovelSite site(L"qingshu", FakeCharset::Utf8);
  FakeBook book = MakeFakeBook("7", L"长夜书", L"沈清", NumberedIds(120));
  book.Intro = L"一座边城，一盏孤灯，一个等雪化的人。";
  const wchar_t* const names[] = {L"风起", L"旧梦", L"更鼓", L"远山", L"雪夜", L"归人"};
  for (size_t i = 0; i < book.Chapters.size(); ++i) {
    book.Chapters[i].Title = L"第" + std::to_wstring(i + 1) + L"章 " + names[i % 6];
    book.Chapters[i].Text = ChineseChapter(static_cast<int>(i));
  }
  site.AddBook(book);
  ASSERT_TRUE(site.Start());
  InstallSiteRules({site.Rule()});
  ShelveBook(site, book);
  ASSERT_TRUE(DownloadBook(L"qingshu", L"7"));
  BookshelfDb::Instance().SetBookReadPosition(L"qingshu", L"7", L"3");

  OpenReader();
  window_->ShowWindow(false, false);
  reader_->SetWindowPos(0, 0, 1180, 860, kSwpNoZOrder);
  reader_->LoadBook(L"qingshu", L"7");
  ASSERT_TRUE(WaitForView(kReaderReadingView));
  ASSERT_TRUE(uitest::PumpUntil([&] { return reader_->AreControlsReady(); }, 15000));
  TakeScreenshot(folder, "reader-chapter");

  ApplyTheme(L"夜间", *reader_->GetReadingBrowser());
  reader_->SelectThemeOption(L"夜间");
  TakeScreenshot(folder, "reader-night");
  ApplyTheme(L"灰白", *reader_->GetReadingBrowser());
  reader_->SelectThemeOption(L"灰白");

  reader_->OpenChapterList();
  ASSERT_TRUE(WaitForView(kReaderChapterListView));
  TakeScreenshot(folder, "reader-chapters");

  // A book whose site answers nothing.
  site.Stop();
  BookshelfDb::Instance().AddBookRow(L"qingshu", L"8", site.WideUrl("/book/8/"), L"qingshu Books",
                                     L"断桥残雪");
  reader_->LoadBook(L"qingshu", L"8");
  ASSERT_TRUE(WaitForView(kReaderErrorView, 30000));
  TakeScreenshot(folder, "reader-error");
}

}  // namespace
}  // namespace lumvel::test
