/*
 * Checks the layer over SQLite: connection, prepared statement and result table. A statement is
 * prepared on the connection's handle, bound by parameter name and stepped or fetched, and results
 * are held as text cells that are converted on request. The later tests cover rewriting a whole
 * table, where a failure must leave the rows and the transaction state as they were.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "database/SqliteConnection.h"
#include "database/SqliteResultTable.h"
#include "database/SqliteStatement.h"
#include "tests/database/DatabaseFixture.h"

namespace lumvel::test {
namespace {

class SqliteWrapperTest : public ::testing::Test {
 protected:
  // Each test gets a new file with an empty table t, so row counts and ids start afresh.
  void SetUp() override {
    ASSERT_TRUE(db_.Open(WidePath(dir_ / "w.db")));
    ASSERT_EQ(db_.Execute(L"CREATE TABLE t (Id INTEGER PRIMARY KEY, Name TEXT, Big INTEGER)"), 0);
  }

  TempDir dir_;
  SqlDatabase db_;
};

TEST_F(SqliteWrapperTest, ExecuteRefusesEmptyTextAndClosedConnection) {
  EXPECT_EQ(db_.Execute(L""), -1);
  EXPECT_EQ(db_.Execute(L"NOT SQL AT ALL"), -1);
  SqlDatabase closed;
  EXPECT_EQ(closed.Execute(L"SELECT 1"), -1);
  EXPECT_FALSE(closed.BeginTransaction());
}

TEST_F(SqliteWrapperTest, BindsByNameAndReadsBackAsText) {
  SqlStatement insert;
  ASSERT_TRUE(
      insert.Prepare(db_.GetHandle(), L"INSERT INTO t (Id, Name, Big) VALUES (:Id, :Name, :Big)"));
  EXPECT_FALSE(insert.BindText(L":Missing", L"x"));
  EXPECT_FALSE(insert.BindText(L"Name", L"x"));  // the prefix is part of the name
  // This is 1099511627783, too large for 32 bits, so a binding or conversion that narrowed it
  // would change the value.
  const int64_t big = (int64_t{1} << 40) + 7;
  EXPECT_TRUE(insert.BindInt(L":Id", 1));
  // Quotes, a semicolon, Chinese characters and one beyond the 16-bit range must come back
  // unchanged, since a bound value is never parsed as SQL.
  EXPECT_TRUE(insert.BindText(L":Name", L"it's \"quoted\"; DROP TABLE t; \x4E2D\x6587 \x1F600"));
  EXPECT_TRUE(insert.BindInt64(L":Big", big));
  EXPECT_TRUE(insert.Step());
  EXPECT_EQ(insert.LastResult(), SQLITE_DONE);

  SqlResultTable table;
  ASSERT_TRUE(db_.Query(L"SELECT * FROM t", table));
  ASSERT_EQ(table.RowCount(), 1);
  std::wstring name, bigText;
  // Column names match in any letter case, but only as a whole: "Nam" and "Names" are both refused
  // below.
  ASSERT_TRUE(table.GetCellByName(L"NAME", 0, name));
  EXPECT_EQ(name, L"it's \"quoted\"; DROP TABLE t; \x4E2D\x6587 \x1F600");
  ASSERT_TRUE(table.GetCellByName(L"big", 0, bigText));
  EXPECT_EQ(CellToInt64(bigText), big);
  EXPECT_EQ(table.ColumnIndex(L"Nam"), -1);
  EXPECT_EQ(table.ColumnIndex(L"Names"), -1);
  EXPECT_FALSE(table.GetCellByName(L"Nothing", 0, name));
  // The arguments are row, then column. With one row and columns 0 to 2, row 1 and column 3 are
  // each the first index past the end.
  EXPECT_FALSE(table.GetCell(1, 0, name));
  EXPECT_FALSE(table.GetCell(0, 3, name));
}

TEST_F(SqliteWrapperTest, NullAndEmptyTextBothReadEmpty) {
  ASSERT_EQ(db_.Execute(L"INSERT INTO t (Id, Name) VALUES (1, NULL), (2, '')"), 0);
  SqlResultTable table;
  ASSERT_TRUE(db_.Query(L"SELECT Name, Big FROM t ORDER BY Id", table));
  ASSERT_EQ(table.RowCount(), 2);
  for (int row = 0; row < 2; ++row) {
    // Filled beforehand, so the cell read has to clear it and not merely succeed.
    std::wstring text = L"x";
    ASSERT_TRUE(table.GetCell(row, 0, text));
    EXPECT_EQ(text, L"");
  }
}

TEST_F(SqliteWrapperTest, NoRowsFetchesWithColumnNames) {
  SqlResultTable table;
  ASSERT_TRUE(db_.Query(L"SELECT Id, Name FROM t", table));
  EXPECT_EQ(table.RowCount(), 0);
  ASSERT_EQ(table.ColumnCount(), 2);
  EXPECT_EQ(table.ColumnNames()[1], L"Name");
  bool flag = true;
  // Without a row there is no cell to read, so the call fails although the column exists.
  EXPECT_FALSE(table.GetFlagByName(flag, L"Id"));
}

// The number at the start of the text decides: " 1" and "1abc" both count as one, while 2 and -1
// are false although they are not zero.
TEST_F(SqliteWrapperTest, FlagIsTrueOnlyForTheNumberOne) {
  const struct {
    const wchar_t* cell;
    bool flag;
  } cases[] = {{L"1", true},  {L" 1", true}, {L"1abc", true}, {L"0", false},
               {L"2", false}, {L"", false},  {L"x", false},   {L"-1", false}};
  for (const auto& c : cases) {
    SqlStatement statement;
    ASSERT_TRUE(statement.Prepare(db_.GetHandle(), L"SELECT :v AS F"));
    ASSERT_TRUE(statement.BindText(L":v", c.cell));
    SqlResultTable table(statement);
    ASSERT_TRUE(table.Fetch());
    // Starts as the opposite of the expected value, so a call that leaves the flag unset fails.
    bool flag = !c.flag;
    ASSERT_TRUE(table.GetFlagByName(flag, L"f"));
    EXPECT_EQ(flag, c.flag) << Narrow(c.cell);
  }
}

TEST_F(SqliteWrapperTest, FetchReportsAnErrorAfterTheFirstRow) {
  ASSERT_EQ(db_.Execute(L"INSERT INTO t (Id) VALUES (1), (2), (3)"), 0);
  SqlResultTable table;
  // abs() of the smallest integer raises "integer overflow" on row 2.
  EXPECT_FALSE(db_.Query(
      L"SELECT CASE WHEN Id = 2 THEN abs(-9223372036854775807 - 1) ELSE Id END AS v FROM t "
      L"ORDER BY Id",
      table));
  // The row read before the error is kept, so callers must look at the result of Query and not at
  // the row count.
  EXPECT_EQ(table.RowCount(), 1);
}

TEST_F(SqliteWrapperTest, StepReportsAConstraintError) {
  ASSERT_EQ(db_.Execute(L"INSERT INTO t (Id) VALUES (1)"), 0);
  SqlStatement insert;
  ASSERT_TRUE(insert.Prepare(db_.GetHandle(), L"INSERT INTO t (Id) VALUES (:Id)"));
  ASSERT_TRUE(insert.BindInt(L":Id", 1));
  EXPECT_FALSE(insert.Step());
  // Extended result codes keep the primary code in the low byte: 1555, for a repeated primary key,
  // masks to 19, which is SQLITE_CONSTRAINT.
  EXPECT_EQ(insert.LastResult() & 0xFF, SQLITE_CONSTRAINT);
  // SQLite refuses new bindings on a statement that has been stepped until it is reset.
  insert.Reset();
  ASSERT_TRUE(insert.BindInt(L":Id", 2));
  EXPECT_TRUE(insert.Step());
}

TEST_F(SqliteWrapperTest, PrepareKeepsAHeldStatement) {
  SqlStatement statement;
  EXPECT_FALSE(statement.Prepare(nullptr, L"SELECT 1"));
  ASSERT_TRUE(statement.Prepare(db_.GetHandle(), L"SELECT 7 AS v"));
  // A statement object holds one prepared statement and refuses a second. The fetch below still
  // gives 7, so the refusal did not disturb the first.
  EXPECT_FALSE(statement.Prepare(db_.GetHandle(), L"SELECT 8 AS v"));
  SqlResultTable table(statement);
  ASSERT_TRUE(table.Fetch());
  std::wstring v;
  ASSERT_TRUE(table.GetCell(0, 0, v));
  EXPECT_EQ(v, L"7");
  EXPECT_FALSE(SqlStatement().Step());
  SqlStatement bad;
  EXPECT_FALSE(bad.Prepare(db_.GetHandle(), L"SELEC 1"));
  EXPECT_TRUE(bad.Prepare(db_.GetHandle(), L"SELECT 1"));  // a failed prepare left it empty
}

TEST_F(SqliteWrapperTest, InsertRowChecksShapeAndPosition) {
  ASSERT_EQ(db_.Execute(L"INSERT INTO t (Id, Name) VALUES (1, 'a'), (2, 'b')"), 0);
  SqlResultTable table;
  ASSERT_TRUE(db_.Query(L"SELECT Id, Name, Big FROM t ORDER BY Id", table));
  // Refused for having two cells where the table has three columns.
  EXPECT_FALSE(table.InsertRow(0, {L"9", L"z"}));
  // With two rows the valid positions are 0 to 2, where 2 appends, so 3 is refused.
  EXPECT_FALSE(table.InsertRow(3, {L"9", L"z", L""}));
  EXPECT_EQ(table.RowCount(), 2);
  EXPECT_TRUE(table.InsertRow(2, {L"9", L"z", L""}));
  // The order goes from a, b to a, b, z and then to y, a, b, z.
  EXPECT_TRUE(table.InsertRow(0, {L"8", L"y", L""}));
  ASSERT_EQ(table.RowCount(), 4);
  EXPECT_EQ(table.Rows()[0][1], L"y");
  EXPECT_EQ(table.Rows()[3][1], L"z");
}

TEST_F(SqliteWrapperTest, TableAndColumnProbesReadTheSchema) {
  std::vector<std::wstring> names{L"stale"};
  db_.ListTables(names);
  // The list is replaced and not extended: the stale name is gone.
  EXPECT_EQ(names, std::vector<std::wstring>{L"t"});
  EXPECT_TRUE(db_.TableExists(L"t"));
  EXPECT_FALSE(db_.TableExists(L"T2"));
  EXPECT_EQ(db_.ColumnExists(L"t", L"name"), 1);
  EXPECT_EQ(db_.ColumnExists(L"t", L"Nam"), 0);
  EXPECT_EQ(db_.ColumnExists(L"nothing", L"Id"), 0);
  // The column is already there, so this succeeds with nothing to add. The next call has to alter
  // the table.
  EXPECT_TRUE(db_.EnsureColumn(L"t", L"Name", L"Name TEXT"));
  EXPECT_TRUE(db_.EnsureColumn(L"t", L"Zoom", L"Zoom INTEGER DEFAULT 0"));
  EXPECT_EQ(db_.ColumnExists(L"t", L"Zoom"), 1);
  EXPECT_FALSE(db_.EnsureColumn(L"missing", L"Zoom", L"Zoom INTEGER"));
}

// Adds a table r with three rows to the base fixture, for the tests that delete all its rows and
// insert them again.
class RewriteTest : public SqliteWrapperTest {
 protected:
  void SetUp() override {
    SqliteWrapperTest::SetUp();
    // Id is not the row id, so the row order is the order of insertion.
    ASSERT_EQ(db_.Execute(L"CREATE TABLE r (Id INTEGER UNIQUE, Name TEXT, Big INTEGER)"), 0);
    ASSERT_EQ(db_.Execute(L"INSERT INTO r (Id, Name) VALUES (1, 'a'), (2, 'b'), (3, 'c')"), 0);
  }
  // Joins the names in row order, so an order can be checked as one short text: "abc" at the
  // start.
  std::wstring Names() {
    SqlResultTable table;
    EXPECT_TRUE(db_.Query(L"SELECT Name FROM r ORDER BY rowid", table));
    std::wstring out;
    for (const auto& row : table.Rows()) out += row[0];
    return out;
  }
};

// Positions count from 0. Swapping 0 and 2 turns "abc" into "cba", the two bad swaps change
// nothing, and inserting d at 1 gives "cdba".
TEST_F(RewriteTest, SwapAndInsertRewriteTheTable) {
  EXPECT_TRUE(db_.SwapRows(L"r", 0, 2));
  EXPECT_EQ(Names(), L"cba");
  EXPECT_FALSE(db_.SwapRows(L"r", 0, 3));
  EXPECT_FALSE(db_.SwapRows(L"r", -1, 0));
  EXPECT_TRUE(db_.InsertRowAt(L"r", 1, {L"4", L"d", L""}));
  EXPECT_EQ(Names(), L"cdba");
}

TEST_F(RewriteTest, AFailingInsertRestoresTheWholeTable) {
  // The second row repeats a primary key: the delete and the first insert
  // are undone with it.
  EXPECT_FALSE(db_.RewriteTable(L"r", {{L"7", L"x", L""}, {L"7", L"y", L""}}));
  EXPECT_EQ(Names(), L"abc");
  // No transaction is left open.
  EXPECT_TRUE(db_.BeginTransaction());
  // SQLite does not nest BEGIN, so the success just above shows that the failed rewrite had ended
  // its own transaction.
  EXPECT_TRUE(db_.RollbackTransaction());
  EXPECT_FALSE(db_.RewriteTable(L"r", {{L"1", L"too", L"many", L"cells"}}));
  EXPECT_EQ(Names(), L"abc");
}

// When the caller already has a transaction open, RewriteTable must neither commit nor end it: the
// caller's rollback brings the old rows back, and after a failed rewrite the caller can still
// commit.
TEST_F(RewriteTest, RewriteInsideTheCallersTransactionBelongsToIt) {
  ASSERT_TRUE(db_.BeginTransaction());
  EXPECT_TRUE(db_.RewriteTable(L"r", {{L"9", L"z", L""}}));
  EXPECT_EQ(Names(), L"z");
  ASSERT_TRUE(db_.RollbackTransaction());
  EXPECT_EQ(Names(), L"abc");
  ASSERT_TRUE(db_.BeginTransaction());
  EXPECT_FALSE(db_.RewriteTable(L"r", {{L"7", L"x", L""}, {L"7", L"y", L""}}));
  EXPECT_EQ(Names(), L"abc");  // undone, and the caller's transaction goes on
  ASSERT_TRUE(db_.CommitTransaction());
  EXPECT_EQ(Names(), L"abc");
}

TEST(SqliteOpenTest, OpenFailsCleanlyOnBadPaths) {
  TempDir dir;
  SqlDatabase db;
  EXPECT_FALSE(db.Open(L""));
  EXPECT_FALSE(db.Open(WidePath(dir / "no-such-folder" / "x.db")));
  EXPECT_FALSE(db.IsOpen());
  // A failed open leaves no path behind, so GetPath does not name a file that is not open.
  EXPECT_EQ(db.GetPath(), L"");
  // SQLite looks at a file's header only when it first reads it, so Open has to read something to
  // refuse this text file.
  ASSERT_TRUE(WriteFileBytes(dir / "text.db", std::string(4096, 'j')));
  EXPECT_FALSE(db.Open(WidePath(dir / "text.db")));
  EXPECT_FALSE(db.IsOpen());
  // The same object opens normally after three failures, and a missing file is created when its
  // folder exists.
  ASSERT_TRUE(db.Open(WidePath(dir / "new.db")));
  EXPECT_EQ(db.GetPath(), WidePath(dir / "new.db"));
}

}  // namespace
}  // namespace lumvel::test
