#pragma once

// One SQLite connection: plain execution of SQL text, transactions, the
// schema queries and a few whole-table operations.

#include <sqlite3.h>

#include <string>
#include <vector>

#include "database/SqliteResultTable.h"

namespace lumvel {

class SqlDatabase {
 public:
  // How long a statement waits for another connection's lock on the file
  // before it fails with "database is locked".
  static constexpr int kDefaultBusyTimeoutMs = 3000;

  SqlDatabase() = default;
  // Constructs closed, then Open(path).
  explicit SqlDatabase(const std::wstring& path);
  ~SqlDatabase();
  SqlDatabase(const SqlDatabase&) = delete;
  SqlDatabase& operator=(const SqlDatabase&) = delete;

  // Closes a held connection, then opens `path` read-write, creating a
  // missing file. False (object closed, path empty) for an empty path, a
  // file that cannot be opened, or a file that is not an SQLite database.
  bool Open(const std::wstring& path);
  // Closes the connection; the path becomes empty.
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }
  sqlite3* GetHandle() const { return handle_; }
  const std::wstring& GetPath() const { return path_; }
  // Changes how long statements wait for a lock held by another connection.
  void SetBusyTimeout(int milliseconds);

  // Runs SQL text whose rows nobody reads (every statement in it). 0 on
  // success, -1 when closed, for empty text or on any SQLite error.
  int Execute(const std::wstring& sql);

  // Begin, commit or roll back a transaction. False on an error, whose code
  // and message go to stderr.
  bool BeginTransaction();
  bool CommitTransaction();
  bool RollbackTransaction();

  // Prepares `sql` on a statement that `table` then owns, and fetches it.
  // False when the preparation fails (table untouched) or the fetch fails.
  bool Query(const std::wstring& sql, SqlResultTable& table);

  // Adds a column when `table` lacks `column`; `definition` is the column's
  // SQL definition ("Name TYPE ..."), a fixed text of the caller, never a
  // value from outside. True when the column exists afterwards.
  bool EnsureColumn(const std::wstring& table, const std::wstring& column,
                    const std::wstring& definition);

  // Empties `names`, then appends the name of every table of the schema.
  void ListTables(std::vector<std::wstring>& names);

  // True when the schema has a table of that name; false also when the
  // schema cannot be read.
  bool TableExists(const std::wstring& table);
  // 1 when `table` has `column` (name compared ignoring case), 0 when it has
  // not (or the table does not exist), -1 when the schema cannot be read.
  int ColumnExists(const std::wstring& table, const std::wstring& column);

  // Replaces every row of `table` with `rows` (cells in column order, bound
  // as texts) in one transaction. False, with the table as it was, when any
  // statement fails.
  bool RewriteTable(const std::wstring& table, const std::vector<SqlResultTable::Row>& rows);
  // Reads the table, inserts `row` at `position` and rewrites it. False when
  // the read, the insertion or the rewrite fails.
  bool InsertRowAt(const std::wstring& table, int position, const SqlResultTable::Row& row);
  // Reads the table, exchanges two rows and rewrites it. False when the read
  // fails, a position is out of range, or the rewrite fails.
  bool SwapRows(const std::wstring& table, int positionA, int positionB);

 private:
  bool RunTransactionStatement(const char* sql);

  sqlite3* handle_ = nullptr;
  std::wstring path_;
};

// A transaction scope that also nests inside a transaction the caller has
// open (an SQLite savepoint). Unless Commit succeeds, the destructor undoes
// everything done since the constructor, and a transaction the scope began
// is always ended: it never stays open after a failure.
class SqlSavepoint {
 public:
  explicit SqlSavepoint(SqlDatabase& db);
  ~SqlSavepoint();
  SqlSavepoint(const SqlSavepoint&) = delete;
  SqlSavepoint& operator=(const SqlSavepoint&) = delete;

  // False when the savepoint could not be set (nothing to undo then).
  bool Started() const { return started_; }
  // Keeps the work (ends the transaction when the scope began it); false,
  // with the work undone, when that fails.
  bool Commit();

 private:
  void Undo();

  SqlDatabase& db_;
  bool started_ = false;
  bool outermost_ = false;  // no transaction was open before
};

// The identifier in double quotes, inner quotes doubled: the safe form of a
// table or column name inside SQL text.
std::wstring QuoteIdentifier(const std::wstring& name);

}  // namespace lumvel
