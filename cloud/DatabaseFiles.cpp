/*
 * Checks database files by opening them on short-lived local connections, and makes a user's copy
 * through a temporary file that gets its final name last. The checks look for the file first,
 * since opening could create it.
 */
#include "cloud/DatabaseFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "database/Database.h"
#include "database/Schema.h"
#include "foundation/FileSystem.h"
#include "foundation/StringUtil.h"

namespace lumvel {

namespace {

// PRAGMA integrity_check answers one row "ok" for a sound file.
bool PassesIntegrityCheck(SqlDatabase& db) {
  SqlResultTable check;
  if (!db.Query(L"PRAGMA integrity_check", check) || check.RowCount() != 1) return false;
  std::wstring verdict;
  return check.GetCell(0, 0, verdict) && verdict == L"ok";
}

}  // namespace

bool IsSoundDatabaseFile(const std::wstring& path) {
  // Opening would create a missing file.
  if (!FileExists(path)) return false;
  SqlDatabase db;
  if (!db.Open(path) || !PassesIntegrityCheck(db)) return false;
  // An intact SQLite file may still lack the tables the program needs, so integrity alone is not
  // enough.
  for (const TableSpec* table : SchemaTables()) {
    if (!db.TableExists(table->name)) return false;
  }
  return true;
}

int ReadDataVersion(const std::wstring& path) {
  if (!FileExists(path)) return 0;
  BookshelfDb db;
  db.Open(path);
  if (!db.IsOpen()) return 0;
  const int version = StringToInt(db.GetDataVersion());
  // Missing, unopenable and non-positive all become 0, which loses to any positive version in a
  // comparison.
  return version > 0 ? version : 0;
}

bool CopyDatabaseFileIfAbsent(const std::wstring& from, const std::wstring& to) {
  if (FileExists(to)) return true;
  if (!FileExists(from) || to.empty()) return false;
  std::wstring temporary;
  // The temporary file lies in the target's folder because link() cannot cross file systems.
  if (!MakeTempFileName(ParentFolder(to), GetFileName(to) + L".", temporary)) return false;
  const std::string native = PathToNative(temporary);
  std::error_code error;
  std::filesystem::copy_file(PathToNative(from), native,
                             std::filesystem::copy_options::overwrite_existing, error);
  bool ok = !error && ::chmod(native.c_str(), S_IRUSR | S_IWUSR) == 0;
  if (ok) {
    // The inner scope closes the connection before the file gets its final name.
    SqlDatabase db;
    ok = db.Open(temporary) && PassesIntegrityCheck(db);
  }
  // link() gives the copy its name only while no file has that name.
  ok = ok && ::link(native.c_str(), PathToNative(to).c_str()) == 0;
  ::unlink(native.c_str());
  // If another file took the name meanwhile, link() fails but the target exists, which counts as
  // success.
  return ok || FileExists(to);
}

}  // namespace lumvel
