#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>

#include "database/Schema.h"
#include "database/SiteRule.h"
#include "database/SourceNames.h"
#include "tests/database/DatabaseFixture.h"

namespace lumvel::test {
namespace {

const wchar_t* const kAllTables[] = {kGroupTable,       kChapterTable, kSettingsTable,
                                     kBookTable,        kProfileTable, kBookChangeTable,
                                     kGroupChangeTable, kSiteRuleTable};

// table -> "name type notnull default pk" of every column, in order.
std::map<std::wstring, std::vector<std::wstring>> DescribeTables(SqlDatabase& db) {
  std::map<std::wstring, std::vector<std::wstring>> out;
  std::vector<std::wstring> tables;
  db.ListTables(tables);
  for (const std::wstring& table : tables) {
    if (table == L"sqlite_sequence") continue;
    SqlStatement statement;
    EXPECT_TRUE(statement.Prepare(db.GetHandle(),
                                  L"SELECT name, type, \"notnull\", dflt_value, pk FROM "
                                  L"pragma_table_info(:t)"));
    statement.BindText(L":t", table);
    SqlResultTable result(statement);
    EXPECT_TRUE(result.Fetch());
    for (const auto& row : result.Rows()) {
      out[table].push_back(row[0] + L" " + row[1] + L" " + row[2] + L" " + row[3] + L" " + row[4]);
    }
  }
  return out;
}

// type, name -> creation statement of every table and index that a fresh
// CreateSchema makes, read from `db`.
std::map<std::wstring, std::wstring> SchemaObjects(SqlDatabase& db) {
  std::map<std::wstring, std::wstring> out;
  SqlResultTable result;
  EXPECT_TRUE(db.Query(L"SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL", result));
  for (const auto& row : result.Rows()) out[row[0] + L" " + row[1]] = row[2];
  return out;
}

// A new file in `dir` with the tables that CreateSchema makes; gives its path.
std::wstring CreateFreshDatabase(TempDir& dir) {
  const std::wstring path = WidePath(dir / "created.db");
  BookshelfDb created;
  created.Open(path);
  created.CreateSchema();
  return path;
}

TEST(SchemaTest, NewDatabaseGetsEveryTableAndEveryColumn) {
  TempDir dir;
  const std::wstring path = WidePath(dir / "new.db");
  BookshelfDb db;
  db.Open(path);
  db.CreateSchema();
  for (const wchar_t* table : kAllTables) EXPECT_TRUE(db.TableExists(table)) << Narrow(table);
  EXPECT_TRUE(BookshelfDb::UpgradeColumns(path));
  SqlDatabase check;
  ASSERT_TRUE(check.Open(path));
  const auto before = DescribeTables(check);
  EXPECT_TRUE(BookshelfDb::UpgradeColumns(path));
  EXPECT_EQ(DescribeTables(check), before);  // nothing was added twice
  EXPECT_EQ(before.at(kBookTable).size(), 26u);
  EXPECT_EQ(before.at(kChapterTable).size(), 11u);
}

TEST(SchemaTest, TheBuildShipsTheDatabaseBesideTheProgram) {
  const std::filesystem::path shipped = LUMVEL_BINARY_DIR "/lumvel.db";
  ASSERT_TRUE(std::filesystem::exists(shipped)) << "build the lumvel_shipped_db target";
  TempDir dir;
  std::filesystem::copy_file(shipped, dir / "copy.db");  // the data folder's copy
  const std::wstring copy = WidePath(dir / "copy.db");
  BookshelfDb db;
  db.Open(copy);
  for (const wchar_t* table : kAllTables) EXPECT_TRUE(db.TableExists(table)) << Narrow(table);
  EXPECT_GT(CellToInt(db.GetDataVersion()), 78);
  EXPECT_TRUE(BookshelfDb::UpgradeColumns(copy));
}

// The shipped file has exactly the tables, columns and indexes that
// CreateSchema makes, the rules table among them (further SQL files may add
// tables of their own), and the data version row.
TEST(SchemaTest, ShippedDatabaseHasTheSchemaOfCreateSchema) {
  const std::filesystem::path shipped = LUMVEL_BINARY_DIR "/lumvel.db";
  ASSERT_TRUE(std::filesystem::exists(shipped)) << "build the lumvel_shipped_db target";
  TempDir dir;
  SqlDatabase createdCheck;
  ASSERT_TRUE(createdCheck.Open(CreateFreshDatabase(dir)));
  std::filesystem::copy_file(shipped, dir / "shipped.db");
  SqlDatabase shippedCheck;
  ASSERT_TRUE(shippedCheck.Open(WidePath(dir / "shipped.db")));

  const auto createdTables = DescribeTables(createdCheck);
  const auto shippedTables = DescribeTables(shippedCheck);
  ASSERT_EQ(createdTables.size(), 8u);
  for (const auto& [table, columns] : createdTables) {
    ASSERT_EQ(shippedTables.count(table), 1u) << Narrow(table);
    EXPECT_EQ(shippedTables.at(table), columns) << Narrow(table);
  }
  const auto createdObjects = SchemaObjects(createdCheck);
  const auto shippedObjects = SchemaObjects(shippedCheck);
  EXPECT_EQ(createdObjects.count(L"index BookByKey"), 1u);
  EXPECT_EQ(createdObjects.count(L"index ChapterByKey"), 1u);
  for (const auto& [object, sql] : createdObjects) {
    ASSERT_EQ(shippedObjects.count(object), 1u) << Narrow(object);
    EXPECT_EQ(shippedObjects.at(object), sql) << Narrow(object);
  }

  SqlResultTable version;
  ASSERT_TRUE(shippedCheck.Query(L"SELECT SettingValue FROM Settings WHERE SettingKey = 'Version'",
                                 version));
  ASSERT_EQ(version.RowCount(), 1);
  EXPECT_GT(CellToInt(version.Rows()[0][0]), 78);
}

// Columns that the upgrade adds to an older table are declared as in a new
// table (a primary key column as a plain column of its type).
TEST(SchemaTest, UpgradedColumnsAreDeclaredAsInNewTables) {
  TempDir dir;
  SqlDatabase createdCheck;
  ASSERT_TRUE(createdCheck.Open(CreateFreshDatabase(dir)));
  const auto fresh = DescribeTables(createdCheck);

  const std::wstring oldPath = WidePath(dir / "old.db");
  SqlDatabase old;
  ASSERT_TRUE(old.Open(oldPath));
  const wchar_t* const upgraded[] = {kBookTable, kGroupTable, kChapterTable, kBookChangeTable,
                                     kGroupChangeTable};
  for (const wchar_t* table : upgraded) {
    ASSERT_EQ(old.Execute(L"CREATE TABLE " + std::wstring(table) + L" (Legacy TEXT)"), 0);
  }
  ASSERT_TRUE(BookshelfDb::UpgradeColumns(oldPath));
  const auto after = DescribeTables(old);
  for (const wchar_t* table : upgraded) {
    std::vector<std::wstring> expected;
    for (const std::wstring& column : fresh.at(table)) {
      std::wstring plain = column;
      if (plain == L"Id INTEGER 0  1") plain = L"Id INTEGER 0  0";  // the change tables' row id
      expected.push_back(plain);
    }
    std::vector<std::wstring> added(after.at(table).begin() + 1, after.at(table).end());
    EXPECT_EQ(added, expected) << Narrow(table);
  }
}

class OldSchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = WidePath(dir_ / "old.db");
    ASSERT_TRUE(old_.Open(path_));
    // The tables of an older version: fewer columns, no indexes.
    ASSERT_EQ(old_.Execute(
                  L"CREATE TABLE Book (Id TEXT, Source TEXT, BookId TEXT, Title TEXT, "
                  L"OnShelf INTEGER, LastOpenTime INTEGER, UrlKey TEXT);"
                  L"INSERT INTO Book VALUES ('u1', 'site', 'b1', 'Old book', 1, 1700000000, 'k1');"
                  L"CREATE TABLE Chapter (Id INTEGER, Source TEXT, NovelId TEXT, ChapterId TEXT, "
                  L"ChapterName TEXT);"
                  L"INSERT INTO Chapter VALUES (0, 'site', 'b1', '1', 'One');"
                  L"INSERT INTO Chapter VALUES (1, 'site', 'b1', '2', 'Two');"
                  L"CREATE TABLE BookGroup (Id TEXT, GroupName TEXT);"
                  L"INSERT INTO BookGroup VALUES ('g1', 'Fantasy');"
                  L"CREATE TABLE GroupChange (KindName TEXT, UserId TEXT, GroupName TEXT);"
                  L"INSERT INTO GroupChange VALUES ('AddGroup', 'u', 'Fantasy');"),
              0);
  }

  TempDir dir_;
  std::wstring path_;
  SqlDatabase old_;
};

TEST_F(OldSchemaTest, UpgradeAddsMissingColumnsAndKeepsRows) {
  BookshelfDb db;
  db.Open(path_);
  db.CreateSchema();
  ASSERT_TRUE(BookshelfDb::UpgradeColumns(path_));

  BookRecord book;
  ASSERT_TRUE(db.LoadBook(L"site", L"b1", book));
  EXPECT_EQ(book.Title, L"Old book");
  EXPECT_EQ(book.Serialising, 1);  // the added column's default
  EXPECT_EQ(book.LastOpenTime, 1700000000);
  EXPECT_EQ(book.Author, L"");
  EXPECT_EQ(db.GetBookUrlKey(L"site", L"b1"), L"k1");  // legacy column still readable
  EXPECT_EQ(db.ColumnExists(kBookTable, L"Zoom"), 1);
  EXPECT_TRUE(db.SetBookZoom(kLocalImportSourceName, L"b1", 50));

  std::vector<ChapterRecord> chapters;
  db.LoadChapters(L"site", L"b1", chapters);
  ASSERT_EQ(chapters.size(), 2u);
  EXPECT_EQ(chapters[1].ChapterName, L"Two");
  EXPECT_EQ(chapters[1].ReadFlag, 0);
  db.MarkChapterRead(L"site", L"b1", L"2");
  EXPECT_TRUE(db.IsChapterRead(L"site", L"b1", L"2"));

  std::vector<ShelfGroup> groups;
  ASSERT_TRUE(db.LoadGroups(groups));
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].Order, 0);

  std::vector<GroupChangeRecord> changes;
  ASSERT_TRUE(db.LoadPendingGroupChanges(changes));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].RowId, 1);  // the row id serves tables without an Id column
  EXPECT_TRUE(db.DeletePendingGroupChange(changes[0].RowId));
  ASSERT_TRUE(db.LoadPendingGroupChanges(changes));
  EXPECT_TRUE(changes.empty());
}

TEST_F(OldSchemaTest, UpgradeStopsAtTheFirstColumnItCannotAdd) {
  // A view in place of the groups table: no column can be added to it.
  ASSERT_EQ(old_.Execute(L"DROP TABLE BookGroup; CREATE VIEW BookGroup AS SELECT 1 AS Id"), 0);
  EXPECT_FALSE(BookshelfDb::UpgradeColumns(path_));
  EXPECT_EQ(old_.ColumnExists(kBookTable, L"Zoom"), 1);         // before the failure
  EXPECT_EQ(old_.ColumnExists(kChapterTable, L"ReadFlag"), 0);  // after it
  EXPECT_EQ(old_.ColumnExists(kGroupChangeTable, L"ChangeText"), 0);
}

// The existence and column probes read the schema only: their cost does not
// grow with the rows of the tables.
TEST(SchemaProbeTest, ProbesDoNotReadTheRows) {
  TempDir dir;
  const std::wstring path = WidePath(dir / "big.db");
  BookshelfDb db;
  db.Open(path);
  db.CreateSchema();
  ASSERT_EQ(db.Execute(L"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
                       L"WHERE i < 49999) INSERT INTO Chapter (Id, Source, NovelId, ChapterId) "
                       L"SELECT i, 's', 'b', i FROM n"),
            0);
  SqlDatabase probe;
  ASSERT_TRUE(probe.Open(path));
  int64_t steps = 0;
  sqlite3_progress_handler(
      probe.GetHandle(), 100,
      [](void* count) {
        ++*static_cast<int64_t*>(count);
        return 0;
      },
      &steps);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(BookshelfDb::CreateChapterTableIfMissing(probe));
    EXPECT_TRUE(BookshelfDb::UpgradeChapterColumns(probe));
    EXPECT_TRUE(BookshelfDb::UpgradeBookColumns(probe));
  }
  // A single pass over 50,000 rows alone takes thousands of handler calls.
  EXPECT_LT(steps, 1000);
}

}  // namespace
}  // namespace lumvel::test
