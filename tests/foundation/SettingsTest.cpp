/*
 * Checks the typed getters and setters of AppSettings against the ini file behind them. Setters
 * store the text they are given, while getters repair what they read: they clamp numbers, snap
 * them to allowed steps, or fall back to a default. Tests therefore look at both sides, writing
 * raw text and reading it through a getter, or calling a setter and reading the raw text back. The
 * settings object is shared by the whole process, but each test has its own data folder, and the
 * getters follow the file found there.
 */
#include <gtest/gtest.h>

#include "foundation/AppFolders.h"
#include "foundation/FileSystem.h"
#include "foundation/IniFile.h"
#include "foundation/Settings.h"
#include "foundation/TextConvert.h"
#include "tests/support/TempDir.h"

namespace lumvel {
namespace {

namespace k = settings_keys;

// Gives each test an empty data folder by way of XDG_DATA_HOME, so a test starts with no settings
// file and sees defaults until it stores something.
class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() : env_("XDG_DATA_HOME", dir_.Path().string()) {}

  // Puts a text in the file without going through a setter, so values that no setter call would
  // produce, such as "abc" for a number, can be tested. The folder is created first because a
  // fresh test has none.
  void Store(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
    ASSERT_TRUE(EnsureDataFolder());
    ASSERT_TRUE(WriteIniString(SettingsIniPath(), section, key, value));
  }
  void StoreMain(const std::wstring& key, const std::wstring& value) {
    Store(k::kMainSection, key, value);
  }
  // The default "<missing>" tells an absent key from one stored with an empty value.
  std::wstring Stored(const std::wstring& section, const std::wstring& key) {
    return ReadIniString(SettingsIniPath(), section, key, L"<missing>");
  }

  // One instance serves every test. This works because values written straight to the file show up
  // in the next getter call, so nothing read in an earlier test may be kept in the object.
  AppSettings& settings_ = AppSettings::Instance();
  test::TempDir dir_;
  test::ScopedEnv env_;
};

TEST_F(SettingsTest, DefaultsWithoutAFile) {
  EXPECT_TRUE(settings_.GetCloseToTray());
  EXPECT_FALSE(settings_.GetStartPageOption());
  EXPECT_EQ(settings_.GetToggleHotkey(), L"");
  EXPECT_EQ(settings_.GetIntervalChoice(), 0);
  EXPECT_EQ(settings_.GetLevelChoice(), 5);
  EXPECT_EQ(settings_.GetCountChoice(), 30);
  EXPECT_EQ(settings_.GetDownloadFolder(), DefaultDownloadFolder());
  EXPECT_TRUE(settings_.GetAutoCacheCheck());
  EXPECT_EQ(settings_.GetCacheLimitMb(), 500);
  EXPECT_TRUE(settings_.GetShowNews());
  EXPECT_TRUE(settings_.GetNotifyBookUpdates());
  EXPECT_TRUE(settings_.GetConfirmExitWhileDownloading());
  EXPECT_EQ(settings_.GetUpdateCheckDays(), 7);
  EXPECT_EQ(settings_.GetLastUpdateCheckTime(), 0);
  EXPECT_TRUE(settings_.GetUpdateCheckAtStart());
  EXPECT_FALSE(settings_.GetSilentInstall());
  EXPECT_EQ(settings_.GetReportField(), L"1");
  EXPECT_EQ(settings_.ApplicationKey().size(), 10u);
  EXPECT_FALSE(settings_.RequestSigningKey().empty());
  // Reading defaults must not create the file as a side effect.
  EXPECT_FALSE(FileExists(SettingsIniPath()));
}

// One row of the number table: the text stored under a key and the value its getter must give
// back.
struct NumberCase {
  const wchar_t* key;
  const wchar_t* stored;
  int32_t expected;
};

// Picks the getter that belongs to a key, so one table can cover several settings. The key is
// copied to a wstring to make == compare characters and not pointers. An unknown key gives -99999,
// which no row expects, so a row added without a branch here fails.
int32_t ReadNumberSetting(const wchar_t* key) {
  AppSettings& s = AppSettings::Instance();
  const std::wstring name = key;
  if (name == k::kIntervalChoice) return s.GetIntervalChoice();
  if (name == k::kLevelChoice) return s.GetLevelChoice();
  if (name == k::kCountChoice) return s.GetCountChoice();
  if (name == k::kCacheLimitMb) return s.GetCacheLimitMb();
  if (name == k::kUpdateCheckDays) return s.GetUpdateCheckDays();
  return -99999;
}

TEST_F(SettingsTest, NumbersAreClampedAndSnapped) {
  // The interval goes down to the nearest allowed step: 59 gives 30, 119 gives 60, 239 gives 180,
  // and 1000 stops at 360. The level is held in 1 to 10, the count in 5 to 200 and the days in 0
  // to 99. The cache limit differs: 0 or less is replaced by the default 500, not raised to 1.
  // Parsing skips leading spaces and stops at the first non-digit, so "  12days" is 12 and "abc"
  // is 0.
  const NumberCase cases[] = {
      {k::kIntervalChoice, L"59", 30},    {k::kIntervalChoice, L"360", 360},
      {k::kIntervalChoice, L"1000", 360}, {k::kIntervalChoice, L"-5", 0},
      {k::kIntervalChoice, L"29", 0},     {k::kIntervalChoice, L"30", 30},
      {k::kIntervalChoice, L"119", 60},   {k::kIntervalChoice, L"239", 180},
      {k::kIntervalChoice, L"301", 300},  {k::kIntervalChoice, L"abc", 0},
      {k::kLevelChoice, L"0", 1},         {k::kLevelChoice, L"11", 10},
      {k::kLevelChoice, L"7", 7},         {k::kLevelChoice, L"-3", 1},
      {k::kCountChoice, L"4", 5},         {k::kCountChoice, L"201", 200},
      {k::kCountChoice, L"5", 5},         {k::kCountChoice, L"200", 200},
      {k::kCacheLimitMb, L"0", 500},      {k::kCacheLimitMb, L"-1", 500},
      {k::kCacheLimitMb, L"1", 1},        {k::kCacheLimitMb, L"20000", 20000},
      {k::kUpdateCheckDays, L"-1", 0},    {k::kUpdateCheckDays, L"100", 99},
      {k::kUpdateCheckDays, L"0", 0},     {k::kUpdateCheckDays, L"  12days", 12},
  };
  for (const NumberCase& c : cases) {
    StoreMain(c.key, c.stored);
    EXPECT_EQ(ReadNumberSetting(c.key), c.expected) << c.key << " = " << WideToUtf8(c.stored);
  }
}

TEST_F(SettingsTest, SwitchesAreOnOnlyForExactlyOne) {
  struct Case {
    const wchar_t* stored;
    bool expected;
  };
  // The text is read as a number and compared with 1. That is why "01" is on while "2" is off,
  // although it is not zero.
  const Case cases[] = {{L"1", true}, {L"2", false}, {L"0", false}, {L"-1", false}, {L"01", true}};
  for (const Case& c : cases) {
    StoreMain(k::kNotifyBookUpdates, c.stored);
    StoreMain(k::kConfirmExit, c.stored);
    StoreMain(k::kCloseToTray, c.stored);
    EXPECT_EQ(settings_.GetNotifyBookUpdates(), c.expected) << WideToUtf8(c.stored);
    EXPECT_EQ(settings_.GetConfirmExitWhileDownloading(), c.expected);
    EXPECT_EQ(settings_.GetCloseToTray(), c.expected);
  }
}

TEST_F(SettingsTest, SettersWriteTheDocumentedTexts) {
  settings_.SetCloseToTray(false);
  settings_.SetStartPageOption(true);
  settings_.SetAutoCacheCheck(false);
  settings_.SetShowNews(false);
  settings_.SetNotifyBookUpdates(false);
  settings_.SetConfirmExitWhileDownloading(true);
  settings_.SetUpdateCheckAtStart(false);
  // 45 is not an allowed step, yet it is stored as it is; only the getter turns it into 30. The
  // level, count and cache limit below are out of range in the same way.
  settings_.SetIntervalChoice(45);
  settings_.SetLevelChoice(-2);
  settings_.SetCountChoice(300);
  settings_.SetCacheLimitMb(0);
  settings_.SetUpdateCheckDays(12);
  settings_.SetLastUpdateCheckTime(1766300000);
  settings_.SetToggleHotkey(L"Ctrl+Alt+Z");
  // Both final slashes stay in the file, since the getter is what reduces them to one.
  settings_.SetDownloadFolder(L"/srv/books//");

  const std::pair<const wchar_t*, const wchar_t*> expected[] = {
      {k::kCloseToTray, L"0"},
      {k::kStartPageOption, L"1"},
      {k::kAutoCacheCheck, L"0"},
      {k::kShowNews, L"0"},
      {k::kNotifyBookUpdates, L"0"},
      {k::kConfirmExit, L"1"},
      {k::kUpdateCheckAtStart, L"0"},
      {k::kIntervalChoice, L"45"},
      {k::kLevelChoice, L"-2"},
      {k::kCountChoice, L"300"},
      {k::kCacheLimitMb, L"0"},
      {k::kUpdateCheckDays, L"12"},
      {k::kLastUpdateCheckTime, L"1766300000"},
      {k::kToggleHotkey, L"Ctrl+Alt+Z"},
      {k::kDownloadFolder, L"/srv/books//"},
  };
  for (const auto& [key, text] : expected) {
    EXPECT_EQ(Stored(k::kMainSection, key), text) << WideToUtf8(key);
  }
  // The getters see the values at once.
  EXPECT_EQ(settings_.GetIntervalChoice(), 30);
  // The file holds -2 for the level, 300 for the count and 0 for the cache limit, and the getters
  // give 1, 200 and 500.
  EXPECT_EQ(settings_.GetLevelChoice(), 1);
  EXPECT_EQ(settings_.GetCountChoice(), 200);
  EXPECT_EQ(settings_.GetCacheLimitMb(), 500);
  EXPECT_EQ(settings_.GetToggleHotkey(), L"Ctrl+Alt+Z");
  EXPECT_EQ(settings_.GetLastUpdateCheckTime(), 1766300000);
  EXPECT_FALSE(settings_.GetCloseToTray());
  EXPECT_TRUE(settings_.GetStartPageOption());
}

TEST_F(SettingsTest, DownloadFolderEndsWithExactlyOneSeparator) {
  // Final backslashes are cut like slashes, so callers can append a file name directly. An empty
  // stored folder means the default one.
  const std::pair<const wchar_t*, std::wstring> cases[] = {
      {L"/data/books//", L"/data/books/"},   {L"/data/books", L"/data/books/"},
      {L"/data/books\\\\", L"/data/books/"}, {L"/data/中文", L"/data/中文/"},
      {L"", DefaultDownloadFolder()},
  };
  for (const auto& [stored, expected] : cases) {
    settings_.SetDownloadFolder(stored);
    EXPECT_EQ(settings_.GetDownloadFolder(), expected) << WideToUtf8(stored);
  }
  EXPECT_EQ(DefaultDownloadFolder(), DataFolder() + L"book/");
}

// These three live outside the main section. The stored text replaces the built-in value
// unchanged.
TEST_F(SettingsTest, ReportFieldAndKeysComeFromTheirSections) {
  Store(k::kReportSection, k::kReportField, L"channel-7");
  Store(k::kServiceSection, k::kRequestSigningKey, L"test-signing");
  Store(k::kServiceSection, k::kApplicationKey, L"0123456789");
  EXPECT_EQ(settings_.GetReportField(), L"channel-7");
  EXPECT_EQ(settings_.RequestSigningKey(), L"test-signing");
  EXPECT_EQ(settings_.ApplicationKey(), L"0123456789");
}

TEST_F(SettingsTest, WindowPlacementRoundTrips) {
  // With nothing stored the right edge is 0, which a caller can use to see that there is no saved
  // placement.
  EXPECT_EQ(settings_.ReadWindowPlacement(true).right, 0);
  WindowPlacement main{10, 20, 960, 700, 1};
  WindowPlacement reader{-5, 0, 800, 600, 0};
  ASSERT_TRUE(settings_.WriteWindowPlacement(true, main));
  // The flag selects the main window or the reader, and each has its own section. Writing the
  // reader second must leave the main window's numbers as they were. The -5 checks that a window
  // partly off the screen keeps its negative edge.
  ASSERT_TRUE(settings_.WriteWindowPlacement(false, reader));
  const WindowPlacement readMain = settings_.ReadWindowPlacement(true);
  const WindowPlacement readReader = settings_.ReadWindowPlacement(false);
  EXPECT_EQ(readMain.left, 10);
  EXPECT_EQ(readMain.bottom, 700);
  EXPECT_EQ(readMain.maximized, 1);
  EXPECT_EQ(readReader.left, -5);
  EXPECT_EQ(readReader.right, 800);
  EXPECT_EQ(Stored(k::kMainWindowSection, k::kRight), L"960");
}

TEST_F(SettingsTest, UnwritableFileLeavesDefaults) {
  // The data folder is a file: nothing can be written below it.
  ASSERT_TRUE(test::WriteFileBytes(dir_ / "lumvel", "not a folder"));
  // The setter has no way to report the failed write, so the next read gives the default 5 and not
  // 9. The file standing in the folder's place must be left untouched.
  settings_.SetLevelChoice(9);
  EXPECT_EQ(settings_.GetLevelChoice(), 5);
  EXPECT_EQ(test::ReadFileBytes(dir_ / "lumvel"), "not a folder");
}

}  // namespace
}  // namespace lumvel
