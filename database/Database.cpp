#include "database/Database.h"

#include <sys/stat.h>

#include "foundation/FileSystem.h"

namespace lumvel {

namespace {

// Makes an existing file readable and writable by its owner only. The
// write permission clears its read-only state (SQLite would otherwise open
// it read-only and every write would fail); nobody else may read it, since
// the profile table holds the signed-in user's login text. SQLite gives its
// journal the same permissions.
void MakeOwnerOnly(const std::wstring& path) {
  const std::string native = PathToNative(path);
  struct stat status {};
  if (::stat(native.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
  if ((status.st_mode & 07777) != (S_IRUSR | S_IWUSR)) ::chmod(native.c_str(), S_IRUSR | S_IWUSR);
}

}  // namespace

BookshelfDb& BookshelfDb::Instance() {
  static BookshelfDb instance;
  return instance;
}

void BookshelfDb::Open(const std::wstring& path) {
  Exclusive hold(*this);
  MakeOwnerOnly(path);
  // A file that SQLite has just created gets the same permissions.
  if (SqlDatabase::Open(path)) MakeOwnerOnly(path);
}

void BookshelfDb::Close() {
  Exclusive hold(*this);
  SqlDatabase::Close();
}

bool BookshelfDb::IsOpen() {
  Reading hold(*this);
  return SqlDatabase::IsOpen();
}

std::wstring BookshelfDb::GetPath() {
  Reading hold(*this);
  return SqlDatabase::GetPath();
}

void BookshelfDb::SetBusyTimeout(int milliseconds) {
  Reading hold(*this);
  SqlDatabase::SetBusyTimeout(milliseconds);
}

int BookshelfDb::Execute(const std::wstring& sql) {
  Writing hold(*this);
  return SqlDatabase::Execute(sql);
}

bool BookshelfDb::BeginTransaction() {
  Writing hold(*this);
  return SqlDatabase::BeginTransaction();
}

bool BookshelfDb::CommitTransaction() {
  Writing hold(*this);
  return SqlDatabase::CommitTransaction();
}

bool BookshelfDb::RollbackTransaction() {
  Writing hold(*this);
  return SqlDatabase::RollbackTransaction();
}

bool BookshelfDb::Query(const std::wstring& sql, SqlResultTable& table) {
  Reading hold(*this);
  return SqlDatabase::Query(sql, table);
}

bool BookshelfDb::EnsureColumn(const std::wstring& table, const std::wstring& column,
                               const std::wstring& definition) {
  Writing hold(*this);
  return SqlDatabase::EnsureColumn(table, column, definition);
}

void BookshelfDb::ListTables(std::vector<std::wstring>& names) {
  Reading hold(*this);
  SqlDatabase::ListTables(names);
}

bool BookshelfDb::TableExists(const std::wstring& table) {
  Reading hold(*this);
  return SqlDatabase::TableExists(table);
}

int BookshelfDb::ColumnExists(const std::wstring& table, const std::wstring& column) {
  Reading hold(*this);
  return SqlDatabase::ColumnExists(table, column);
}

bool BookshelfDb::RewriteTable(const std::wstring& table,
                               const std::vector<SqlResultTable::Row>& rows) {
  Exclusive hold(*this);
  return SqlDatabase::RewriteTable(table, rows);
}

bool BookshelfDb::InsertRowAt(const std::wstring& table, int position,
                              const SqlResultTable::Row& row) {
  Exclusive hold(*this);
  return SqlDatabase::InsertRowAt(table, position, row);
}

bool BookshelfDb::SwapRows(const std::wstring& table, int positionA, int positionB) {
  Exclusive hold(*this);
  return SqlDatabase::SwapRows(table, positionA, positionB);
}

}  // namespace lumvel
