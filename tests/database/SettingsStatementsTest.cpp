#include <gtest/gtest.h>

#include "database/Schema.h"
#include "tests/database/DatabaseFixture.h"

namespace lumvel::test {
namespace {

using SettingsStatementsTest = DatabaseTest;

TEST_F(SettingsStatementsTest, GettersGiveDefaultsUntilAValueIsStored) {
  using Getter = std::wstring (BookshelfDb::*)();
  using Setter = void (BookshelfDb::*)(const std::wstring&);
  const struct {
    const char* name;
    Getter get;
    Setter set;
    const wchar_t* fallback;
  } cases[] = {
      {"scroll speed", &BookshelfDb::GetScrollSpeed, &BookshelfDb::SetScrollSpeed, L"30"},
      {"page turn", &BookshelfDb::GetPageTurnInterval, &BookshelfDb::SetPageTurnInterval, L"0"},
      {"font family", &BookshelfDb::GetFontFamily, &BookshelfDb::SetFontFamily, L"Sans"},
      {"font size", &BookshelfDb::GetFontSize, &BookshelfDb::SetFontSize, L"20"},
      {"theme", &BookshelfDb::GetTheme, &BookshelfDb::SetTheme, L"\x7070\x767D"},
      {"background colour", &BookshelfDb::GetBackgroundColor, &BookshelfDb::SetBackgroundColor,
       L""},
      {"background image", &BookshelfDb::GetBackgroundImage, &BookshelfDb::SetBackgroundImage, L""},
      {"font colour", &BookshelfDb::GetFontColor, &BookshelfDb::SetFontColor, L""},
      {"line spacing", &BookshelfDb::GetLineSpacing, &BookshelfDb::SetLineSpacing, L"150"},
      {"text width", &BookshelfDb::GetTextWidth, &BookshelfDb::SetTextWidth, L"80"},
      {"reader switch", &BookshelfDb::GetReaderSwitch, &BookshelfDb::SetReaderSwitch, L"0"},
      {"export folder", &BookshelfDb::GetExportFolder, &BookshelfDb::SetExportFolder, L""},
      {"synced revision", &BookshelfDb::GetSyncedSettingsRevision,
       &BookshelfDb::SetSyncedSettingsRevision, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ((db_.*c.get)(), c.fallback);
    (db_.*c.set)(L"#ff00ff00 'x'");
    EXPECT_EQ((db_.*c.get)(), L"#ff00ff00 'x'");
    (db_.*c.set)(L"");
    EXPECT_EQ((db_.*c.get)(), c.fallback);
  }
  // No getter stored its default.
  EXPECT_EQ(db_.GetSetting(L"FontName"), L"");
}

TEST_F(SettingsStatementsTest, SetSettingReplacesTheValueOfAKey) {
  db_.SetSetting(L"k", L"one");
  db_.SetSetting(L"k", L"two");
  EXPECT_EQ(db_.GetSetting(L"k"), L"two");
  SqlResultTable table;
  ASSERT_TRUE(db_.Query(L"SELECT * FROM Settings", table));
  EXPECT_EQ(table.RowCount(), 1);
  EXPECT_EQ(db_.GetDataVersion(), L"");
  db_.SetSetting(L"Version", L"80");
  EXPECT_EQ(db_.GetDataVersion(), L"80");
}

TEST_F(SettingsStatementsTest, SettingsRevisionIsCreatedOnceAndKept) {
  const std::wstring first = db_.GetSettingsRevision();
  EXPECT_EQ(first.size(), 36u);
  EXPECT_EQ(db_.GetSettingsRevision(), first);
  db_.SetSettingsRevision(L"rev-2");
  EXPECT_EQ(db_.GetSettingsRevision(), L"rev-2");
}

TEST_F(SettingsStatementsTest, ReaderSettingsMoveToAnotherDatabaseWithoutTheSyncedRevision) {
  db_.SetTheme(L"night");
  db_.SetFontColor(L"#ff112233");
  db_.SetSyncedSettingsRevision(L"synced-here");
  ReaderSettings settings;
  db_.LoadReaderSettings(settings);
  EXPECT_EQ(settings.Theme, L"night");
  EXPECT_EQ(settings.FontSize, L"20");
  EXPECT_EQ(settings.SettingsRevision.size(), 36u);
  EXPECT_EQ(settings.SyncedSettingsRevision, L"synced-here");

  BookshelfDb other;
  other.Open(WidePath(dir_ / "user.db"));
  other.CreateSchema();
  other.SetSyncedSettingsRevision(L"synced-there");
  other.StoreReaderSettings(settings);
  ReaderSettings copied;
  other.LoadReaderSettings(copied);
  EXPECT_EQ(copied.Theme, L"night");
  EXPECT_EQ(copied.FontColor, L"#ff112233");
  EXPECT_EQ(copied.SettingsRevision, settings.SettingsRevision);
  EXPECT_EQ(copied.SyncedSettingsRevision, L"synced-there");
}

TEST_F(SettingsStatementsTest, ProfileKeepsOneUser) {
  UserProfile profile;
  profile.Name = L"unchanged";
  EXPECT_FALSE(db_.LoadUserProfile(profile));
  EXPECT_EQ(profile.Name, L"unchanged");
  ASSERT_TRUE(db_.StoreUserProfile(L"u1", L"Ann", L"login-1", 1, 2, 3));
  ASSERT_TRUE(db_.StoreUserProfile(L"u2", L"Bob", L"login-2", -4, 5, 2147483647));
  ASSERT_TRUE(db_.LoadUserProfile(profile));
  EXPECT_EQ(profile.UserId, L"u2");
  EXPECT_EQ(profile.Name, L"Bob");
  EXPECT_EQ(profile.AccountText, L"login-2");
  EXPECT_EQ(profile.Number1, -4);
  EXPECT_EQ(profile.Number2, 5);
  EXPECT_EQ(profile.Number3, 2147483647);
  SqlResultTable table;
  ASSERT_TRUE(db_.Query(L"SELECT * FROM Profile", table));
  EXPECT_EQ(table.RowCount(), 1);
}

TEST_F(SettingsStatementsTest, ExecuteOnTableEmptiesOnlyATableOfTheSchema) {
  ASSERT_TRUE(db_.StoreUserProfile(L"u1", L"Ann", L"x", 0, 0, 0));
  ASSERT_TRUE(db_.AddGroup(L"", L"g"));
  EXPECT_FALSE(db_.ExecuteOnTable(L"Profile; DROP TABLE BookGroup"));
  EXPECT_FALSE(db_.ExecuteOnTable(L"NoSuchTable"));
  std::vector<ShelfGroup> groups;
  ASSERT_TRUE(db_.LoadGroups(groups));
  EXPECT_EQ(groups.size(), 1u);
  EXPECT_TRUE(db_.ExecuteOnTable(kProfileTable));
  UserProfile profile;
  EXPECT_FALSE(db_.LoadUserProfile(profile));
  EXPECT_TRUE(db_.ExecuteOnTable(kProfileTable));  // already empty
}

}  // namespace
}  // namespace lumvel::test
