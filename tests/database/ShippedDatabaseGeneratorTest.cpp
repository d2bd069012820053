/*
 * Runs the database generator as a separate process on small SQL files in a temporary folder and
 * checks its exit status, error text and output file. One test covers a good run, where the schema
 * comes first and the files follow in argument order. The other covers failing runs, which must
 * leave an existing output unchanged.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "database/Schema.h"
#include "tests/database/DatabaseFixture.h"

namespace lumvel::test {
namespace {

// Runs the generator on `output` and `sqlFiles`, its error text into
// `errors`; gives its exit status.
int RunGenerator(const std::filesystem::path& output, const std::vector<std::string>& sqlFiles,
                 const std::filesystem::path& errors) {
  // Single quotes keep spaces in a path from splitting the argument. A path that itself holds a
  // single quote would break the command, so callers must not pass one.
  std::string command = std::string("'") + LUMVEL_MAKE_SHIPPED_DB + "' '" + output.string() + "'";
  for (const std::string& file : sqlFiles) command += " '" + file + "'";
  command += " 2>'" + errors.string() + "'";
  const int status = std::system(command.c_str());
  // std::system returns an encoded wait status, from which the exit code has to be unpacked. A run
  // that did not exit normally gives -1, which the failure test also accepts as nonzero.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each step depends on the one before: b.sql updates the row made by a.sql, giving "first second",
// and its insert needs the Settings table of the schema.
TEST(ShippedDatabaseGeneratorTest, RunsTheSqlFilesInOrderAfterTheSchema) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "a.sql",
                             "CREATE TABLE Extra (Name TEXT);\n"
                             "INSERT INTO Extra VALUES ('first');\n"));
  ASSERT_TRUE(WriteFileBytes(dir / "b.sql",
                             "UPDATE Extra SET Name = Name || ' second';\n"
                             "INSERT INTO Settings VALUES ('Version', '90');\n"));
  const auto output = dir / "out.db";
  ASSERT_EQ(RunGenerator(output, {(dir / "a.sql").string(), (dir / "b.sql").string()},
                         dir / "errors.txt"),
            0)
      << ReadFileBytes(dir / "errors.txt");
  EXPECT_FALSE(std::filesystem::exists(dir / "out.db.tmp"));
  BookshelfDb db;
  db.Open(WidePath(output));
  for (const TableSpec* table : SchemaTables()) EXPECT_TRUE(db.TableExists(table->name));
  EXPECT_EQ(db.GetDataVersion(), L"90");
  SqlResultTable rows;
  ASSERT_TRUE(db.Query(L"SELECT Name FROM Extra", rows));
  ASSERT_EQ(rows.RowCount(), 1);
  EXPECT_EQ(rows.Rows()[0][0], L"first second");
}

// A failing file fails the run and leaves the previous output as it was,
// with no temporary file behind.
TEST(ShippedDatabaseGeneratorTest, AnSqlErrorLeavesTheOutputUntouched) {
  TempDir dir;
  const auto output = dir / "out.db";
  ASSERT_TRUE(WriteFileBytes(output, "previous"));
  ASSERT_TRUE(WriteFileBytes(dir / "good.sql", "INSERT INTO Settings VALUES ('Version', '90');"));
  ASSERT_TRUE(WriteFileBytes(dir / "bad.sql", "INSERT INTO NoSuchTable VALUES (1);"));
  // The first run fails after one file has already succeeded, the second because its file does not
  // exist. The failing file is last in both lists, so files.back() is the name the error text must
  // contain.
  const std::vector<std::vector<std::string>> failingRuns = {
      {(dir / "good.sql").string(), (dir / "bad.sql").string()},
      {(dir / "missing.sql").string()},
  };
  for (const auto& files : failingRuns) {
    EXPECT_NE(RunGenerator(output, files, dir / "errors.txt"), 0);
    EXPECT_NE(ReadFileBytes(dir / "errors.txt").find(files.back()), std::string::npos)
        << ReadFileBytes(dir / "errors.txt");
    EXPECT_EQ(ReadFileBytes(output), "previous");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.db.tmp"));
  }
}

}  // namespace
}  // namespace lumvel::test
