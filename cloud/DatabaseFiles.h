#pragma once

// Database files that the program did not write itself (an update download,
// the shipped database, a copy made for a signed-in user): checks before
// one takes the place of another, and the copy that makes a user's database.

#include <string>

namespace lumvel {

// True when the file at `path` opens as an SQLite database, passes SQLite's
// integrity_check and holds every table of the schema (SchemaTables). Opens
// the file on a connection of its own and closes it again; never creates a
// missing file.
bool IsSoundDatabaseFile(const std::wstring& path);

// The data version stored in the database file at `path` (the decimal text
// of BookshelfDb::GetDataVersion); 0 when the file is missing, cannot be
// opened or holds no positive number. Never creates a missing file.
int ReadDataVersion(const std::wstring& path);

// Copies the database file `from` to `to` when `to` does not exist: the
// copy is written beside `to` under a temporary name, made readable and
// writable by its owner only, checked to open and pass integrity_check, and
// only then given its name, never over a file that appeared meanwhile. True
// when `to` exists afterwards (also when it existed before); false, with
// nothing left behind, when the copy cannot be made or fails its check.
bool CopyDatabaseFileIfAbsent(const std::wstring& from, const std::wstring& to);

}  // namespace lumvel
