/*
 * Owns one SQLite handle and runs SQL on it, directly or through prepared statements. Query hands
 * its statement over to a result table, which then holds the rows in memory. InsertRowAt and
 * SwapRows build on this: they read a whole table, change the copy and let RewriteTable write it
 * back. SqlSavepoint guards that rewrite, so the delete and the inserts take effect together or
 * not at all.
 */
#include "database/SqliteConnection.h"

#include <cstdio>
#include <utility>

#include "database/SqliteStatement.h"
#include "foundation/TextConvert.h"

namespace lumvel {

// The name a"b becomes "a""b", which SQL reads as one identifier.
std::wstring QuoteIdentifier(const std::wstring& name) {
  std::wstring out = L"\"";
  for (wchar_t c : name) {
    if (c == L'"') out += L'"';
    out += c;
  }
  out += L'"';
  return out;
}

SqlDatabase::SqlDatabase(const std::wstring& path) { Open(path); }

SqlDatabase::~SqlDatabase() { Close(); }

bool SqlDatabase::Open(const std::wstring& path) {
  // Closing first means that every failure below leaves the object closed with an empty path.
  Close();
  if (path.empty()) return false;
  std::string native;
  // sqlite3_open_v2 expects the file name in UTF-8.
  Utf16ToUtf8(path, native);
  sqlite3* handle = nullptr;
  // FULLMUTEX: one connection is shared by several threads (serialized mode).
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  int rc = sqlite3_open_v2(native.c_str(), &handle, flags, nullptr);
  if (rc == SQLITE_OK) {
    // Set before the first read of the file, so that the check below already waits for another
    // connection's lock.
    sqlite3_busy_timeout(handle, kDefaultBusyTimeoutMs);
    // SQLite reads nothing at open; the header check finds a file that is
    // not a database now instead of at the first statement.
    rc = sqlite3_exec(handle, "PRAGMA schema_version", nullptr, nullptr, nullptr);
    // A lock held elsewhere says nothing about the file's format, so the connection is kept.
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) rc = SQLITE_OK;
  }
  if (rc != SQLITE_OK) {
    // SQLite usually supplies a handle even when opening fails, and it has to be closed all the
    // same.
    if (handle != nullptr) sqlite3_close(handle);
    return false;
  }
  handle_ = handle;
  path_ = path;
  return true;
}

void SqlDatabase::Close() {
  if (handle_ != nullptr) {
    // Statements are stack objects of their callers and finalized by now;
    // close_v2 still releases the file once any straggler is gone.
    sqlite3_close_v2(handle_);
    handle_ = nullptr;
  }
  path_.clear();
}

void SqlDatabase::SetBusyTimeout(int milliseconds) {
  if (handle_ != nullptr) sqlite3_busy_timeout(handle_, milliseconds);
}

int SqlDatabase::Execute(const std::wstring& sql) {
  if (handle_ == nullptr || sql.empty()) return -1;
  std::string text;
  Utf16ToUtf8(sql, text);
  char* message = nullptr;
  const int rc = sqlite3_exec(handle_, text.c_str(), nullptr, nullptr, &message);
  // sqlite3_exec allocates the message text, and the caller must free it.
  if (message != nullptr) sqlite3_free(message);
  return rc == SQLITE_OK ? 0 : -1;
}

bool SqlDatabase::RunTransactionStatement(const char* sql) {
  if (handle_ == nullptr) return false;
  char* message = nullptr;
  const int rc = sqlite3_exec(handle_, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    // Printed before the free below, because the message is still in use here; without one,
    // SQLite's general text for the code stands in.
    std::fprintf(stderr, "sqlite: %s failed (%d): %s\n", sql, rc,
                 message != nullptr ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    return false;
  }
  return true;
}

bool SqlDatabase::BeginTransaction() { return RunTransactionStatement("BEGIN TRANSACTION"); }
bool SqlDatabase::CommitTransaction() { return RunTransactionStatement("COMMIT TRANSACTION"); }
bool SqlDatabase::RollbackTransaction() { return RunTransactionStatement("ROLLBACK TRANSACTION"); }

bool SqlDatabase::Query(const std::wstring& sql, SqlResultTable& table) {
  SqlStatement statement;
  if (!statement.Prepare(handle_, sql)) return false;
  // The statement passes from the local wrapper to owner and on to table. Owner ends up empty, so
  // its destructor does not finalize what table now uses.
  SqlResultTable owner(statement.Release(), handle_, true);
  table.TakeStatement(owner);
  return table.Fetch();
}

bool SqlDatabase::TableExists(const std::wstring& table) {
  SqlStatement statement;
  if (!statement.Prepare(handle_,
                         L"SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = :Name"))
    return false;
  if (!statement.BindText(L":Name", table)) return false;
  // Step alone only reports that the query ran; LastResult tells a found row from an empty result.
  return statement.Step() && statement.LastResult() == SQLITE_ROW;
}

int SqlDatabase::ColumnExists(const std::wstring& table, const std::wstring& column) {
  // The table's declared columns from the schema; no row of it is read.
  SqlStatement statement;
  if (!statement.Prepare(handle_,
                         L"SELECT 1 FROM pragma_table_info(:Table) WHERE name = :Column "
                         L"COLLATE NOCASE"))
    return -1;
  if (!statement.BindText(L":Table", table) || !statement.BindText(L":Column", column)) return -1;
  if (!statement.Step()) return -1;
  return statement.LastResult() == SQLITE_ROW ? 1 : 0;
}

bool SqlDatabase::EnsureColumn(const std::wstring& table, const std::wstring& column,
                               const std::wstring& definition) {
  const int present = ColumnExists(table, column);
  // An unreadable schema is not taken for a missing column, so no ALTER is attempted on it.
  if (present < 0) return false;
  if (present == 1) return true;
  return Execute(L"ALTER TABLE " + QuoteIdentifier(table) + L" ADD COLUMN " + definition) == 0;
}

void SqlDatabase::ListTables(std::vector<std::wstring>& names) {
  names.clear();
  SqlResultTable table;
  if (!Query(L"SELECT name FROM sqlite_master WHERE type='table'", table)) return;
  const int column = table.ColumnIndex(L"name");
  if (column < 0) return;
  for (int row = 0; row < table.RowCount(); ++row) {
    std::wstring name;
    if (table.GetCell(row, column, name)) names.push_back(name);
  }
}

SqlSavepoint::SqlSavepoint(SqlDatabase& db) : db_(db) {
  sqlite3* handle = db_.GetHandle();
  if (handle == nullptr) return;
  // Has to be read before the SAVEPOINT, which itself switches autocommit off when no transaction
  // is open.
  outermost_ = sqlite3_get_autocommit(handle) != 0;
  started_ = sqlite3_exec(handle, "SAVEPOINT lumvel_work", nullptr, nullptr, nullptr) == SQLITE_OK;
}

SqlSavepoint::~SqlSavepoint() {
  if (started_) Undo();
}

bool SqlSavepoint::Commit() {
  if (!started_) return false;
  // Releasing the outermost savepoint is a real commit and can fail, for example on a lock. Inside
  // a caller's transaction it only merges the work into that transaction.
  if (sqlite3_exec(db_.GetHandle(), "RELEASE lumvel_work", nullptr, nullptr, nullptr) ==
      SQLITE_OK) {
    started_ = false;
    return true;
  }
  Undo();
  return false;
}

void SqlSavepoint::Undo() {
  // Cleared first so that the destructor does not undo a second time after a failed Commit.
  started_ = false;
  sqlite3* handle = db_.GetHandle();
  if (handle == nullptr) return;
  // ROLLBACK TO reverts the changes but leaves the savepoint in place; the RELEASE after it
  // removes it. In a nested scope the caller's earlier work survives.
  sqlite3_exec(handle, "ROLLBACK TO lumvel_work", nullptr, nullptr, nullptr);
  sqlite3_exec(handle, "RELEASE lumvel_work", nullptr, nullptr, nullptr);
  // Whatever SQLite made of the two, a transaction begun here must end.
  if (outermost_ && sqlite3_get_autocommit(handle) == 0)
    sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool SqlDatabase::RewriteTable(const std::wstring& table,
                               const std::vector<SqlResultTable::Row>& rows) {
  if (handle_ == nullptr) return false;
  const std::wstring quoted = QuoteIdentifier(table);
  SqlSavepoint work(*this);
  if (!work.Started()) return false;
  // The delete belongs to the transaction: a failure later restores the rows.
  bool ok = Execute(L"DELETE FROM " + quoted) == 0;
  for (const SqlResultTable::Row& row : rows) {
    if (!ok) break;
    // A row of three cells gives VALUES (:v0, :v1, :v2). No columns are named, so a row with the
    // wrong number of cells fails in Prepare and the old rows come back.
    std::wstring sql = L"INSERT INTO " + quoted + L" VALUES (";
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) sql += L", ";
      sql += L":v" + std::to_wstring(i);
    }
    sql += L")";
    SqlStatement insert;
    ok = insert.Prepare(handle_, sql);
    for (size_t i = 0; ok && i < row.size(); ++i) {
      ok = insert.BindText(L":v" + std::to_wstring(i), row[i]);
    }
    ok = ok && insert.Step();
  }
  // When this is false, the savepoint's destructor or Commit itself has restored the table.
  return ok && work.Commit();
}

bool SqlDatabase::InsertRowAt(const std::wstring& table, int position,
                              const SqlResultTable::Row& row) {
  SqlResultTable result;
  if (!Query(L"SELECT * FROM " + QuoteIdentifier(table), result)) return false;
  // Changes only the copy in memory, so a rejected position or row leaves the table untouched.
  if (!result.InsertRow(position, row)) return false;
  return RewriteTable(table, result.Rows());
}

bool SqlDatabase::SwapRows(const std::wstring& table, int positionA, int positionB) {
  SqlResultTable result;
  if (!Query(L"SELECT * FROM " + QuoteIdentifier(table), result)) return false;
  // Checked before the casts below, which would turn a negative position into a huge index.
  if (positionA < 0 || positionB < 0 || positionA >= result.RowCount() ||
      positionB >= result.RowCount())
    return false;
  std::swap(result.MutableRows()[static_cast<size_t>(positionA)],
            result.MutableRows()[static_cast<size_t>(positionB)]);
  return RewriteTable(table, result.Rows());
}

}  // namespace lumvel
