// The reading appearance on the installed reading page: the stored settings,
// the apply operations and the load sequence, as the page shows them.

#include <gtest/gtest.h>

#include <string>

#include "foundation/FileSystem.h"
#include "tests/support/BrowserFixture.h"
#include "ui/browser/ReaderBrowser.h"
#include "ui/browser/ReadingAppearance.h"

namespace lumvel {
namespace {

using test::RunInPage;

class RefitHost : public ReaderBrowserHost {
 public:
  void RefitPage(bool textWidth) override { refits.push_back(textWidth); }
  std::vector<bool> refits;
};

class ReadingAppearanceTest : public test::BrowserFixtureTest {
 protected:
  ReaderBrowser& OpenReader(bool withHost = true) {
    auto* browser = new ReaderBrowser();
    if (withHost) browser->SetHost(&host_);
    return Show(browser, kReaderReadingView);
  }
  // The reading page's look: content font size, family, line height; text
  // block width and colour; body background colour and picture; the page's
  // speed and page-turn wait.
  Json::Value Look(ReaderBrowser& browser) {
    return RunInPage(
        browser,
        "var c = document.getElementById('content'), t = document.getElementById('txtbox');"
        "var cs = getComputedStyle(c), ts = getComputedStyle(t), b = "
        "getComputedStyle(document.body);"
        "return [cs.fontSize, c.style.fontFamily, c.style.lineHeight, t.style.width,"
        " ts.color, b.backgroundColor, b.backgroundImage, String(speed),"
        " String(scorllPageTime)];");
  }
  RefitHost host_;
};

TEST_F(ReadingAppearanceTest, EachSettingPropertyGivesItsStoredSettingOrItsDefault) {
  BookshelfDb& db = BookshelfDb::Instance();
  for (const ReadingSettingDef& def : kReadingSettings) {
    SCOPED_TRACE(def.propertyId);
    EXPECT_EQ(ReadingSettingValue(def.propertyId), def.fallback);
    const std::wstring value = L"value-" + std::to_wstring(def.propertyId);
    db.SetSetting(def.key, value);
    EXPECT_EQ(ReadingSettingValue(def.propertyId), value);
    EXPECT_EQ(GetStoredSetting(def.setting), value);
  }
  for (int32_t other : {300, 324, 327}) EXPECT_EQ(ReadingSettingValue(other), L"") << other;
}

TEST_F(ReadingAppearanceTest, AFreshReadingPageGetsTheStoredAppearanceInOrder) {
  BookshelfDb& db = BookshelfDb::Instance();
  const std::wstring picture = JoinPath(DataFolder(), L"img/s1.gif");
  db.SetFontSize(L"abc");  // reaches the page as 0
  db.SetFontFamily(L"Serif");
  db.SetLineSpacing(L"160");
  db.SetTextWidth(L"70");
  db.SetScrollSpeed(L"12");
  db.SetPageTurnInterval(L"5");
  db.SetTheme(L"草绿");                 // its text and background colours ...
  db.SetFontColor(L"#ff112233");        // ... give way to the stored colour,
  db.SetBackgroundImage(picture);       // its picture to the stored picture,
  db.SetBackgroundColor(L"#ff445566");  // and the background colour comes last.
  ReaderBrowser& browser = OpenReader();
  ASSERT_TRUE(test::LoadPage(browser, ReaderPageAPath()));
  Json::Value look;
  ASSERT_TRUE(uitest::PumpUntil(
      [&] { return (look = Look(browser))[4].asString() == "rgb(17, 34, 51)"; }, 5000))
      << look.toStyledString();
  EXPECT_EQ(look[0].asString(), "0px");
  EXPECT_EQ(look[1].asString(), "Serif");
  EXPECT_EQ(look[2].asString(), "160%");
  EXPECT_EQ(look[3].asString(), "70%");
  EXPECT_EQ(look[5].asString(), "rgb(68, 85, 102)");
  EXPECT_NE(look[6].asString().find("s1.gif"), std::string::npos) << look[6].asString();
  EXPECT_EQ(look[7].asString(), "12");
  EXPECT_EQ(look[8].asString(), "5");
  EXPECT_EQ(db.GetFontSize(), L"0");  // the apply stored what the page got
  // readbook's refit, then the text width's.
  ASSERT_GE(host_.refits.size(), 2u);
  EXPECT_FALSE(host_.refits[0]);
  EXPECT_TRUE(host_.refits[1]);
}

TEST_F(ReadingAppearanceTest, EachApplyStoresItsValueAndShowsItAtOnce) {
  ReaderBrowser& browser = OpenReader();
  ASSERT_TRUE(test::LoadPage(browser, ReaderPageAPath()));
  ASSERT_TRUE(uitest::PumpUntil([&] { return !host_.refits.empty(); }));
  BookshelfDb& db = BookshelfDb::Instance();

  ApplyTheme(L"夜间", browser);
  ApplyFontSize(30, browser);
  ApplyFontFamily(L"Monospace", browser);
  ApplyLineSpacing(L"175", browser);
  ApplyScrollSpeed(7, browser);
  ApplyPageTurnInterval(L"9", browser);
  ApplyReaderSwitch(L"1", browser);  // no page defines its function: stored only
  Json::Value look;
  ASSERT_TRUE(uitest::PumpUntil([&] { return (look = Look(browser))[7].asString() == "7"; }));
  EXPECT_EQ(look[0].asString(), "30px");
  EXPECT_EQ(look[1].asString(), "Monospace");
  EXPECT_EQ(look[2].asString(), "175%");
  EXPECT_EQ(look[4].asString(), "rgb(255, 255, 229)");  // the night theme's text
  EXPECT_EQ(look[5].asString(), "rgb(77, 68, 62)");
  EXPECT_EQ(look[8].asString(), "9");
  EXPECT_EQ(db.GetTheme(), L"夜间");
  EXPECT_EQ(db.GetFontSize(), L"30");
  EXPECT_EQ(db.GetScrollSpeed(), L"7");
  EXPECT_EQ(db.GetReaderSwitch(), L"1");
  // A page that reads the settings sees the new values.
  EXPECT_TRUE(uitest::PumpUntil(
      [&] { return RunInPage(browser, "return window.external.FontSize;").asString() == "30"; }));

  ApplyFontColor(L"#ff0000ff", browser);
  ApplyBackgroundColor(L"#ff00ff00", browser);
  ASSERT_TRUE(
      uitest::PumpUntil([&] { return (look = Look(browser))[5].asString() == "rgb(0, 255, 0)"; }));
  EXPECT_EQ(look[4].asString(), "rgb(0, 0, 255)");

  host_.refits.clear();
  ApplyTextWidth(L"55", browser);
  EXPECT_TRUE(uitest::PumpUntil([&] { return Look(browser)[3].asString() == "55%"; }));
  EXPECT_EQ(host_.refits, std::vector<bool>{true});
}

TEST_F(ReadingAppearanceTest, ApplyingWithoutAHostOrAPageStoresForTheNextLoad) {
  ReaderBrowser& browser = OpenReader(false);
  // Nothing loaded: the values are stored, the page calls go nowhere.
  ApplyTextWidth(L"65", browser);
  ApplyFontSize(33, browser);
  EXPECT_EQ(BookshelfDb::Instance().GetTextWidth(), L"65");
  EXPECT_EQ(BookshelfDb::Instance().GetFontSize(), L"33");
  ASSERT_TRUE(test::LoadPage(browser, ReaderPageAPath()));
  EXPECT_TRUE(uitest::PumpUntil([&] {
    Json::Value look = Look(browser);
    return look[0].asString() == "33px" && look[3].asString() == "65%";
  }));
}

}  // namespace
}  // namespace lumvel
