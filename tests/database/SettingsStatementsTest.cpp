/*
 * Checks how reading settings pass between the rows of the Settings table, the kReadingSettings
 * definitions, the named accessors of BookshelfDb and the ReaderSettings record. A setting with no
 * value reads as its fallback, while GetSetting gives the raw row, so several tests read both ways
 * to tell a default from a stored value. The ReadingSettingTable tests need no database and check
 * only the definitions on which the others loop. Two further tests cover the one-row user profile
 * and the emptying of a table by name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "database/ReadingSettings.h"
#include "database/Schema.h"
#include "tests/database/DatabaseFixture.h"

namespace lumvel::test {
namespace {

using SettingsStatementsTest = DatabaseTest;

// Takes each accessor pair through the same round: read the default, store a value, read it back,
// store an empty text, read the default again.
TEST_F(SettingsStatementsTest, GettersGiveDefaultsUntilAValueIsStored) {
  using Getter = std::wstring (BookshelfDb::*)();
  using Setter = void (BookshelfDb::*)(const std::wstring&);
  // Member pointers let one loop drive all the pairs. The fallbacks are written out here and not
  // read from the definitions, so a changed default shows up as a failure.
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
    // The getter returns a std::wstring, so this compares characters with the literal and not two
    // pointers.
    EXPECT_EQ((db_.*c.get)(), c.fallback);
    (db_.*c.set)(L"#ff00ff00 'x'");
    // The single quotes would end an SQL literal if the value were pasted unescaped into a
    // statement, so an exact read back also covers quoting.
    EXPECT_EQ((db_.*c.get)(), L"#ff00ff00 'x'");
    (db_.*c.set)(L"");
    // An empty text puts a setting back to its default. For scroll speed the three reads give
    // "30", the stored text, then "30" again.
    EXPECT_EQ((db_.*c.get)(), c.fallback);
  }
  // No getter stored its default.
  EXPECT_EQ(db_.GetSetting(L"FontName"), L"");
}

// The table against what the settings table, the reading page and the
// service expect of each setting: key length, default, property id.
TEST(ReadingSettingTable, EachSettingHasItsKeyDefaultAndProperty) {
  // Expected values are repeated as literals on purpose: a changed key length, default, kind or
  // property id must be changed here too before the test passes.
  const struct {
    ReadingSetting setting;
    size_t keyLength;
    const wchar_t* fallback;
    ReadingSettingKind kind;
    int32_t propertyId;
  } cases[] = {
      {ReadingSetting::Theme, 9, L"\x7070\x767D", ReadingSettingKind::Text, 321},
      {ReadingSetting::FontFamily, 8, L"Sans", ReadingSettingKind::Text, 319},
      {ReadingSetting::FontSize, 8, L"20", ReadingSettingKind::Number, 320},
      {ReadingSetting::ScrollSpeed, 5, L"30", ReadingSettingKind::Number, 322},
      {ReadingSetting::PageTurnInterval, 18, kSettingOffText, ReadingSettingKind::Number, 326},
      {ReadingSetting::ReaderSwitch, 8, kSettingOffText, ReadingSettingKind::Switch, 323},
      {ReadingSetting::BackgroundImage, 7, L"", ReadingSettingKind::Text, 318},
      {ReadingSetting::BackgroundColor, 7, L"", ReadingSettingKind::Text, 317},
      {ReadingSetting::FontColor, 9, L"", ReadingSettingKind::Text, 316},
      {ReadingSetting::TextWidth, 12, L"80", ReadingSettingKind::Number, 315},
      {ReadingSetting::LineSpacing, 8, L"150", ReadingSettingKind::Number, 314},
  };
  // A setting added to the definitions without a row here stops the test at this point, so the
  // loop cannot pass while leaving one out.
  ASSERT_EQ(std::size(cases), kReadingSettingCount);
  for (const auto& c : cases) {
    const ReadingSettingDef& def = ReadingSettingDefOf(c.setting);
    SCOPED_TRACE(testing::PrintToString(std::wstring(def.key)));
    // Shows that the lookup by enum value found the right entry. If it had not, the comparisons
    // that follow would be about another setting.
    EXPECT_EQ(def.setting, c.setting);
    EXPECT_EQ(std::wstring(def.key).size(), c.keyLength);
    EXPECT_EQ(std::wstring(def.fallback), c.fallback);
    EXPECT_EQ(def.kind, c.kind);
    EXPECT_EQ(def.propertyId, c.propertyId);
    // Compares addresses: the lookup by property id must give the very entry of the table, not an
    // equal copy.
    EXPECT_EQ(FindReadingSettingByProperty(def.propertyId), &def);
    if (def.kind == ReadingSettingKind::Number) {
      // A numeric default may hold digits only. "150" passes as '1', '5', '0', while a sign, a
      // space or a decimal point would fail.
      for (const wchar_t* d = def.fallback; *d != L'\0'; ++d) EXPECT_TRUE(*d >= L'0' && *d <= L'9');
    }
  }
  EXPECT_EQ(kSettingOffText, std::wstring(L"0"));  // never "1": that means "loading"
  // 313 and 327 lie just outside the used ids 314 to 326, and 324 and 325 are the gap inside them,
  // so a lookup that only checked the range would fail here.
  for (int32_t other : {313, 324, 325, 327})
    EXPECT_EQ(FindReadingSettingByProperty(other), nullptr);
}

// Two settings sharing a key, property id, sync member or record field would overwrite each other.
// Set insertion reports a repeat through its second result, and the field list is searched by
// hand. The closing size check works because the record consists of std::wstring members alone: 11
// settings and 2 revisions make 13.
TEST(ReadingSettingTable, KeysPropertiesMembersAndFieldsAreEachUsedOnce) {
  std::set<std::wstring> keys;
  std::set<int32_t> ids;
  // Starting with these two names makes a setting that takes either of them fail its insert below.
  std::set<std::string> members = {"guid", "lineSpace"};  // the revision and the older member
  // Member pointers have no order: a list, searched.
  std::vector<std::wstring ReaderSettings::*> fields = {&ReaderSettings::SettingsRevision,
                                                        &ReaderSettings::SyncedSettingsRevision};
  for (const ReadingSettingDef& def : kReadingSettings) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(def.key)));
    EXPECT_TRUE(keys.insert(def.key).second);
    EXPECT_TRUE(ids.insert(def.propertyId).second);
    EXPECT_TRUE(members.insert(def.syncMember).second);
    // The search must come before the push_back, or each field would find itself.
    EXPECT_EQ(std::find(fields.begin(), fields.end(), def.field), fields.end());
    fields.push_back(def.field);
  }
  // Every field of the record is a setting or one of the two revisions.
  EXPECT_EQ(fields.size(), sizeof(ReaderSettings) / sizeof(std::wstring));
}

TEST_F(SettingsStatementsTest, SetSettingReplacesTheValueOfAKey) {
  db_.SetSetting(L"k", L"one");
  db_.SetSetting(L"k", L"two");
  EXPECT_EQ(db_.GetSetting(L"k"), L"two");
  SqlResultTable table;
  ASSERT_TRUE(db_.Query(L"SELECT * FROM Settings", table));
  // One row after two writes shows that the second replaced the first. It also shows that a fresh
  // database starts with no settings rows.
  EXPECT_EQ(table.RowCount(), 1);
  // The data version is an ordinary row under the key "Version": it reads empty until that row is
  // written, here through the general setter.
  EXPECT_EQ(db_.GetDataVersion(), L"");
  db_.SetSetting(L"Version", L"80");
  EXPECT_EQ(db_.GetDataVersion(), L"80");
}

// The first read finds no revision, makes a 36-character one and stores it. Without the storing,
// the second read would give a different text.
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
  // The font size was never stored here, so loading fills the record with the default and not with
  // an empty text.
  EXPECT_EQ(settings.FontSize, L"20");
  EXPECT_EQ(settings.SettingsRevision.size(), 36u);
  // Loading does fill in the synced revision. It is storing that leaves it out, as the second
  // database shows below.
  EXPECT_EQ(settings.SyncedSettingsRevision, L"synced-here");

  // A second database in its own file. It has to be opened and given its schema before a setting
  // can be written to it.
  BookshelfDb other;
  other.Open(WidePath(dir_ / "user.db"));
  other.CreateSchema();
  // Set before the store, so that a store which wrongly wrote the synced revision would replace
  // "synced-there" with "synced-here".
  other.SetSyncedSettingsRevision(L"synced-there");
  other.StoreReaderSettings(settings);
  ReaderSettings copied;
  other.LoadReaderSettings(copied);
  EXPECT_EQ(copied.Theme, L"night");
  EXPECT_EQ(copied.FontColor, L"#ff112233");
  EXPECT_EQ(copied.SettingsRevision, settings.SettingsRevision);
  EXPECT_EQ(copied.SyncedSettingsRevision, L"synced-there");
}

TEST_F(SettingsStatementsTest, EachSettingKeepsItsOwnRow) {
  // A distinct value per setting, and for the keys beside them: no two share
  // a row, and each lands under its table key.
  for (const ReadingSettingDef& def : kReadingSettings) {
    // The key is part of the value, so a row written under the wrong key is recognised by its
    // text.
    db_.SetReadingSetting(def.setting, std::wstring(L"value of ") + def.key);
  }
  db_.SetExportFolder(L"export");
  db_.SetSettingsRevision(L"rev");
  db_.SetSyncedSettingsRevision(L"synced");
  db_.SetDataVersion(L"80");
  for (const ReadingSettingDef& def : kReadingSettings) {
    const std::wstring expected = std::wstring(L"value of ") + def.key;
    EXPECT_EQ(db_.GetReadingSetting(def.setting), expected);
    // The raw read by key shows that the value came from a row and not from a fallback.
    EXPECT_EQ(db_.GetSetting(def.key), expected);
  }
  EXPECT_EQ(db_.GetExportFolder(), L"export");
  EXPECT_EQ(db_.GetSettingsRevision(), L"rev");
  EXPECT_EQ(db_.GetSyncedSettingsRevision(), L"synced");
  EXPECT_EQ(db_.GetDataVersion(), L"80");
  SqlResultTable table;
  ASSERT_TRUE(db_.Query(L"SELECT * FROM Settings", table));
  // The four extra rows are the export folder, the two revisions and the data version. With 11
  // settings that makes 15, and two names sharing a key would give fewer.
  EXPECT_EQ(table.RowCount(), static_cast<int>(kReadingSettingCount) + 4);
}

// Checks both directions separately: a named setter must write the row of the table key, and a
// named getter must read what the general setter wrote. A pair that agreed only with itself on a
// wrong key would pass a plain round trip but not this.
TEST_F(SettingsStatementsTest, NamedAccessorsReachTheirOwnSetting) {
  using Getter = std::wstring (BookshelfDb::*)();
  using Setter = void (BookshelfDb::*)(const std::wstring&);
  const struct {
    ReadingSetting setting;
    Getter get;
    Setter set;
  } cases[] = {
      {ReadingSetting::Theme, &BookshelfDb::GetTheme, &BookshelfDb::SetTheme},
      {ReadingSetting::FontFamily, &BookshelfDb::GetFontFamily, &BookshelfDb::SetFontFamily},
      {ReadingSetting::FontSize, &BookshelfDb::GetFontSize, &BookshelfDb::SetFontSize},
      {ReadingSetting::ScrollSpeed, &BookshelfDb::GetScrollSpeed, &BookshelfDb::SetScrollSpeed},
      {ReadingSetting::PageTurnInterval, &BookshelfDb::GetPageTurnInterval,
       &BookshelfDb::SetPageTurnInterval},
      {ReadingSetting::ReaderSwitch, &BookshelfDb::GetReaderSwitch, &BookshelfDb::SetReaderSwitch},
      {ReadingSetting::BackgroundImage, &BookshelfDb::GetBackgroundImage,
       &BookshelfDb::SetBackgroundImage},
      {ReadingSetting::BackgroundColor, &BookshelfDb::GetBackgroundColor,
       &BookshelfDb::SetBackgroundColor},
      {ReadingSetting::FontColor, &BookshelfDb::GetFontColor, &BookshelfDb::SetFontColor},
      {ReadingSetting::TextWidth, &BookshelfDb::GetTextWidth, &BookshelfDb::SetTextWidth},
      {ReadingSetting::LineSpacing, &BookshelfDb::GetLineSpacing, &BookshelfDb::SetLineSpacing},
  };
  ASSERT_EQ(std::size(cases), kReadingSettingCount);
  for (const auto& c : cases) {
    const ReadingSettingDef& def = ReadingSettingDefOf(c.setting);
    SCOPED_TRACE(testing::PrintToString(std::wstring(def.key)));
    (db_.*c.set)(L"named");
    EXPECT_EQ(db_.GetSetting(def.key), L"named");
    // A text other than "named", so the getter below cannot pass on the value left by the named
    // setter.
    db_.SetReadingSetting(c.setting, L"by table");
    EXPECT_EQ((db_.*c.get)(), L"by table");
  }
}

TEST_F(SettingsStatementsTest, ReaderSettingsSurviveStoreAndLoadThroughTheFile) {
  ReaderSettings settings;
  for (const ReadingSettingDef& def : kReadingSettings) {
    settings.*def.field = std::wstring(L"stored ") + def.key;
  }
  settings.SettingsRevision = L"rev-7";
  // This text must not reach the file: after reopening, the value written directly on the next
  // line is expected instead.
  settings.SyncedSettingsRevision = L"not stored";
  db_.SetSyncedSettingsRevision(L"synced-before");
  db_.StoreReaderSettings(settings);
  // Closing first means that the values read below come from the file through a new connection,
  // not from state held by this one.
  db_.Close();

  BookshelfDb reopened;
  reopened.Open(path_);
  ASSERT_TRUE(reopened.IsOpen());
  ReaderSettings loaded;
  reopened.LoadReaderSettings(loaded);
  for (const ReadingSettingDef& def : kReadingSettings) {
    EXPECT_EQ(loaded.*def.field, settings.*def.field) << testing::PrintToString(def.key);
    EXPECT_EQ(reopened.GetSetting(def.key), settings.*def.field);
  }
  EXPECT_EQ(loaded.SettingsRevision, L"rev-7");
  EXPECT_EQ(loaded.SyncedSettingsRevision, L"synced-before");

  // Empty values load as the defaults, which stay unstored.
  reopened.StoreReaderSettings(ReaderSettings());
  // The record still holds the values of the first load, so each field has to be overwritten, also
  // those with no stored value.
  reopened.LoadReaderSettings(loaded);
  for (const ReadingSettingDef& def : kReadingSettings) {
    EXPECT_EQ(loaded.*def.field, def.fallback) << testing::PrintToString(def.key);
    // The raw read stays empty although the load gave the fallback, so a default is supplied on
    // reading and never written back.
    EXPECT_EQ(reopened.GetSetting(def.key), L"");
  }
  EXPECT_EQ(loaded.SettingsRevision.size(), 36u);  // a fresh stamp for the empty one
}

// With no profile stored, loading fails and leaves the caller's record alone. Storing a second
// user replaces the first although the ids differ, so one row remains.
TEST_F(SettingsStatementsTest, ProfileKeepsOneUser) {
  UserProfile profile;
  profile.Name = L"unchanged";
  EXPECT_FALSE(db_.LoadUserProfile(profile));
  EXPECT_EQ(profile.Name, L"unchanged");
  ASSERT_TRUE(db_.StoreUserProfile(L"u1", L"Ann", L"login-1", 1, 2, 3));
  // A negative number and the largest 32-bit signed integer show that the numbers keep their sign
  // and full range.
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

// The argument has to be exactly the name of a schema table, and a successful call removes its
// rows but keeps the table.
TEST_F(SettingsStatementsTest, ExecuteOnTableEmptiesOnlyATableOfTheSchema) {
  ASSERT_TRUE(db_.StoreUserProfile(L"u1", L"Ann", L"x", 0, 0, 0));
  ASSERT_TRUE(db_.AddGroup(L"", L"g"));
  // The text starts with a real table name but is refused as a whole. The group that is still
  // found below shows that the part after the semicolon did not run.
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
