// Makes the shipped database: MakeShippedDb OUTPUT [SQL-FILE...]
// Creates the tables through BookshelfDb::CreateSchema, then runs the SQL
// files in order. Writes OUTPUT.tmp and renames it to OUTPUT only when every
// step succeeded; exits non-zero (OUTPUT untouched) otherwise.

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "database/Database.h"
#include "database/Schema.h"
#include "foundation/TextConvert.h"

namespace lumvel {
namespace {

bool Fail(const std::string& message) {
  std::fprintf(stderr, "MakeShippedDb: %s\n", message.c_str());
  return false;
}

std::wstring Wide(const std::string& text) {
  std::wstring wide;
  Utf8ToUtf16(text.c_str(), wide);
  return wide;
}

// The file's bytes run as they are, like the sqlite3 tool's .read.
bool RunSqlFile(sqlite3* handle, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail("cannot read " + path);
  const std::string sql{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return Fail("cannot read " + path);
  if (sql.find('\0') != std::string::npos) return Fail(path + ": contains a NUL byte");
  char* message = nullptr;
  const int rc = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &message);
  const std::string error = message != nullptr ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  if (rc != SQLITE_OK) return Fail(path + ": " + error);
  return true;
}

bool Build(const std::string& tmp, int fileCount, char** files) {
  BookshelfDb db;
  db.Open(Wide(tmp));
  if (!db.IsOpen()) return Fail("cannot create " + tmp);
  db.CreateSchema();
  // CreateSchema reports nothing: check that everything is there.
  for (const TableSpec* table : SchemaTables()) {
    if (!db.TableExists(table->name)) return Fail("a table could not be created");
  }
  if (db.Execute(kCreateIndexesSql) != 0) return Fail("the indexes could not be created");
  db.Close();
  // The SQL files run on a bare connection of their own.
  SqlDatabase raw;
  if (!raw.Open(Wide(tmp))) return Fail("cannot reopen " + tmp);
  for (int i = 0; i < fileCount; ++i) {
    if (!RunSqlFile(raw.GetHandle(), files[i])) return false;
  }
  return true;
}

int Main(int argc, char** argv) {
  if (argc < 2) {
    Fail("usage: MakeShippedDb OUTPUT [SQL-FILE...]");
    return 2;
  }
  const std::string output = argv[1];
  const std::string tmp = output + ".tmp";
  std::error_code error;
  std::filesystem::remove(tmp, error);
  std::filesystem::remove(tmp + "-journal", error);
  if (!Build(tmp, argc - 2, argv + 2)) {
    std::filesystem::remove(tmp, error);
    return 1;
  }
  std::filesystem::rename(tmp, output, error);
  if (error) {
    Fail("cannot rename " + tmp + " to " + output + ": " + error.message());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace lumvel

int main(int argc, char** argv) { return lumvel::Main(argc, argv); }
