/*
 * Owns at most one sqlite3_stmt, which arrives through Prepare or Attach and leaves through
 * Finalize, Release or a move. A null statement_ is the idle state: binds and Step then return
 * false and Reset does nothing. The usual order is Prepare, the binds, Step until the end, then
 * Reset before the next round of values. Each bind resolves its parameter name through
 * ParameterIndex first, and scratch_ is shared between that name and the text value.
 */
#include "database/SqliteStatement.h"

#include <utility>

#include "foundation/TextConvert.h"

namespace lumvel {

SqlStatement::~SqlStatement() { Finalize(); }

// Nulling the source's handle keeps its destructor from finalizing the statement that moved here.
SqlStatement::SqlStatement(SqlStatement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)),
      connection_(other.connection_),
      lastResult_(other.lastResult_) {}

SqlStatement& SqlStatement::operator=(SqlStatement&& other) noexcept {
  // Without this test a self-move would finalize the statement and lose it.
  if (this != &other) {
    Finalize();
    statement_ = std::exchange(other.statement_, nullptr);
    connection_ = other.connection_;
    lastResult_ = other.lastResult_;
  }
  return *this;
}

void SqlStatement::Attach(sqlite3* connection, sqlite3_stmt* statement) {
  // Attaching the handle that is already held must not finalize it, or the line below would store
  // a dead pointer.
  if (statement != statement_) Finalize();
  connection_ = connection;
  statement_ = statement;
}

sqlite3_stmt* SqlStatement::Release() { return std::exchange(statement_, nullptr); }

bool SqlStatement::Prepare(sqlite3* connection, const std::wstring& sql) {
  if (statement_ != nullptr || connection == nullptr) return false;
  connection_ = connection;
  std::string text;
  Utf16ToUtf8(sql, text);
  sqlite3_stmt* prepared = nullptr;
  // The -1 makes SQLite read up to the terminating zero. Blank or comment-only SQL gives SQLITE_OK
  // with a null statement, which is why success is judged by the handle at the end.
  const int rc = sqlite3_prepare_v2(connection, text.c_str(), -1, &prepared, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(prepared);
    return false;
  }
  statement_ = prepared;
  return statement_ != nullptr;
}

int SqlStatement::ParameterIndex(const std::wstring& name) {
  if (statement_ == nullptr) return 0;
  // Parameter names are short ASCII texts: converted on the stack, the
  // per-row binds of a long list allocate nothing for them.
  char ascii[64];
  // At most 63 characters fit, leaving one place for the terminating zero. A longer name, or one
  // with a non-ASCII or zero character, takes the scratch_ route below.
  if (name.size() < sizeof ascii) {
    size_t i = 0;
    for (; i < name.size() && name[i] > 0 && name[i] < 0x80; ++i)
      ascii[i] = static_cast<char>(name[i]);
    if (i == name.size()) {
      ascii[i] = '\0';
      return sqlite3_bind_parameter_index(statement_, ascii);
    }
  }
  Utf16ToUtf8(name, scratch_);
  return sqlite3_bind_parameter_index(statement_, scratch_.c_str());
}

bool SqlStatement::BindText(const std::wstring& name, const std::wstring& value) {
  const int index = ParameterIndex(name);
  if (index == 0) return false;
  // The name lookup may have used scratch_, so the value can be converted only after the index is
  // known.
  Utf16ToUtf8(value, scratch_);
  // The byte count keeps a text with an embedded zero whole; SQLite copies it.
  return sqlite3_bind_text(statement_, index, scratch_.data(), static_cast<int>(scratch_.size()),
                           SQLITE_TRANSIENT) == SQLITE_OK;
}

bool SqlStatement::BindInt(const std::wstring& name, int32_t value) {
  const int index = ParameterIndex(name);
  return index != 0 && sqlite3_bind_int(statement_, index, value) == SQLITE_OK;
}

bool SqlStatement::BindInt64(const std::wstring& name, int64_t value) {
  const int index = ParameterIndex(name);
  return index != 0 &&
         sqlite3_bind_int64(statement_, index, static_cast<sqlite3_int64>(value)) == SQLITE_OK;
}

bool SqlStatement::BindDouble(const std::wstring& name, double value) {
  const int index = ParameterIndex(name);
  return index != 0 && sqlite3_bind_double(statement_, index, value) == SQLITE_OK;
}

bool SqlStatement::BindBlob(const std::wstring& name, const void* bytes, int32_t length) {
  const int index = ParameterIndex(name);
  if (index == 0) return false;
  // Tested before the length, so a null pointer binds SQL NULL even with a negative length.
  if (bytes == nullptr) return sqlite3_bind_null(statement_, index) == SQLITE_OK;
  if (length < 0) return false;
  return sqlite3_bind_blob(statement_, index, bytes, length, SQLITE_TRANSIENT) == SQLITE_OK;
}

bool SqlStatement::BindNull(const std::wstring& name) {
  const int index = ParameterIndex(name);
  return index != 0 && sqlite3_bind_null(statement_, index) == SQLITE_OK;
}

bool SqlStatement::Step() {
  if (statement_ == nullptr) return false;
  lastResult_ = sqlite3_step(statement_);
  return lastResult_ == SQLITE_ROW || lastResult_ == SQLITE_DONE;
}

void SqlStatement::Reset() {
  if (statement_ == nullptr) return;
  sqlite3_clear_bindings(statement_);
  sqlite3_reset(statement_);
}

int SqlStatement::Finalize() {
  if (statement_ == nullptr) return 0;
  // SQLite repeats the error of a failed last step here, so a nonzero code does not mean that the
  // statement is still alive.
  const int rc = sqlite3_finalize(statement_);
  statement_ = nullptr;
  return rc;
}

}  // namespace lumvel
