#pragma once

// One prepared SQLite statement with parameters bound by name. Text goes to
// SQLite as UTF-8 (Utf16ToUtf8) right before each call.

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace lumvel {

class SqlStatement {
 public:
  SqlStatement() = default;
  ~SqlStatement();
  SqlStatement(const SqlStatement&) = delete;
  SqlStatement& operator=(const SqlStatement&) = delete;
  // The move takes both handles; the source holds no statement afterwards.
  SqlStatement(SqlStatement&& other) noexcept;
  SqlStatement& operator=(SqlStatement&& other) noexcept;

  // Takes over an already prepared statement of `connection` (a statement
  // held before is finalized).
  void Attach(sqlite3* connection, sqlite3_stmt* statement);
  // Gives up the statement without finalizing it; the caller owns it then.
  sqlite3_stmt* Release();

  // Prepares the first statement of `sql` on `connection`. False, with no
  // other effect, when a statement is already held or the connection is null;
  // otherwise true when SQLite accepted the text.
  bool Prepare(sqlite3* connection, const std::wstring& sql);

  // Each Bind looks the parameter up by its full name (with its prefix
  // character, e.g. ":Source"); an unknown name binds nothing and gives false.
  // True when SQLite accepted the value. Texts and blobs are copied at once.
  bool BindText(const std::wstring& name, const std::wstring& value);
  bool BindInt(const std::wstring& name, int32_t value);
  bool BindInt64(const std::wstring& name, int64_t value);
  bool BindDouble(const std::wstring& name, double value);
  // A null `bytes` binds SQL NULL.
  bool BindBlob(const std::wstring& name, const void* bytes, int32_t length);
  bool BindNull(const std::wstring& name);

  // Steps once; true for a row or for the end of the statement, false for an
  // error (the SQLite result code is kept, see LastResult) or without a
  // statement.
  bool Step();
  // Result code of the last Step (SQLITE_ROW, SQLITE_DONE or an error); 0
  // before the first.
  int LastResult() const { return lastResult_; }

  // Clears the bindings and rewinds the statement so that it can be bound
  // and stepped again. Nothing without a statement.
  void Reset();

  // Finalizes a held statement; returns SQLite's result code (0 when nothing
  // was held). The destructor calls it.
  int Finalize();

  sqlite3_stmt* Handle() const { return statement_; }
  sqlite3* Connection() const { return connection_; }

 private:
  int ParameterIndex(const std::wstring& name);

  sqlite3_stmt* statement_ = nullptr;
  sqlite3* connection_ = nullptr;
  int lastResult_ = 0;
  std::string scratch_;  // UTF-8 of the last bound text, reused
};

}  // namespace lumvel
