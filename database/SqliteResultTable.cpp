/*
 * Copies the full result of a prepared statement into memory as UTF-16 text, with cells looked up
 * by position or by column name. Fetch steps the statement to its end, after which the accessors
 * no longer need it. The statement may be owned or merely used, and ReleaseStatement finalizes
 * only an owned one.
 */
#include "database/SqliteResultTable.h"

#include "database/SqliteStatement.h"
#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"

namespace lumvel {

namespace {

std::wstring TextOf(const unsigned char* bytes, int count) {
  std::wstring out;
  // SQLite gives a null pointer for NULL, so NULL and empty text both become an empty string.
  if (bytes != nullptr && count > 0) Utf8ToUtf16(bytes, static_cast<size_t>(count), out);
  return out;
}

}  // namespace

int32_t CellToInt(const std::wstring& text) { return StringToInt(text); }
int64_t CellToInt64(const std::wstring& text) { return StringToInt64(text); }
// Only the number 1 counts: "2" is false here, while a plain non-zero test would accept it.
bool CellIsOne(const std::wstring& text) { return StringToInt64(text) == 1; }

SqlResultTable::SqlResultTable(sqlite3_stmt* statement, sqlite3* connection, bool ownsStatement)
    : statement_(statement), connection_(connection), ownsStatement_(ownsStatement) {}

SqlResultTable::SqlResultTable(const SqlStatement& statement)
    : statement_(statement.Handle()), connection_(statement.Connection()) {}

SqlResultTable::~SqlResultTable() { ReleaseStatement(); }

void SqlResultTable::ReleaseStatement() {
  if (ownsStatement_ && statement_ != nullptr) sqlite3_finalize(statement_);
  // Forgetting the pointer makes a second release harmless.
  statement_ = nullptr;
  ownsStatement_ = false;
}

void SqlResultTable::TakeStatement(SqlResultTable& other) {
  // Without this test, ReleaseStatement would finalize the very statement that is to be taken.
  if (this == &other) return;
  ReleaseStatement();
  statement_ = other.statement_;
  connection_ = other.connection_;
  ownsStatement_ = other.ownsStatement_;
  // The source gives up the pointer so that only one of the two finalizes it. Rows are not moved;
  // Fetch fills them.
  other.statement_ = nullptr;
  other.ownsStatement_ = false;
}

bool SqlResultTable::Fetch() {
  if (statement_ == nullptr) return false;
  rows_.clear();
  columnNames_.clear();
  const int columns = sqlite3_column_count(statement_);
  for (int c = 0; c < columns; ++c) {
    // A name SQLite cannot give stays empty so that cells keep their columns.
    std::wstring wide;
    if (const char* name = sqlite3_column_name(statement_, c)) Utf8ToUtf16(name, wide);
    columnNames_.push_back(wide);
  }
  for (;;) {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_DONE) return true;
    // Rows read before the error stay in the table, so the return value alone tells whether the
    // result is complete.
    if (rc != SQLITE_ROW) return false;
    Row row;
    row.reserve(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      // The text is asked for before its length: the call may convert the value to UTF-8, and
      // sqlite3_column_bytes then counts the converted bytes.
      const unsigned char* text = sqlite3_column_text(statement_, c);
      row.push_back(TextOf(text, sqlite3_column_bytes(statement_, c)));
    }
    rows_.push_back(std::move(row));
  }
}

// With duplicate column names the first one wins.
int SqlResultTable::ColumnIndex(const std::wstring& name) const {
  for (size_t i = 0; i < columnNames_.size(); ++i) {
    if (CompareNoCase(columnNames_[i], name) == 0) return static_cast<int>(i);
  }
  return -1;
}

// Out-of-range positions return false and leave text as it was, which lets callers keep a preset
// value.
bool SqlResultTable::GetCell(int row, int column, std::wstring& text) const {
  if (row < 0 || row >= RowCount() || column < 0) return false;
  const Row& cells = rows_[static_cast<size_t>(row)];
  if (column >= static_cast<int>(cells.size())) return false;
  text = cells[static_cast<size_t>(column)];
  return true;
}

bool SqlResultTable::GetCellByName(const std::wstring& column, int row, std::wstring& text) const {
  const int index = ColumnIndex(column);
  if (index < 0) return false;
  return GetCell(row, index, text);
}

// Reads the first row only; flag stays unchanged when that cell does not exist.
bool SqlResultTable::GetFlagByName(bool& flag, const std::wstring& column) const {
  std::wstring text;
  if (!GetCellByName(column, 0, text)) return false;
  flag = CellIsOne(text);
  return true;
}

bool SqlResultTable::InsertRow(int position, const Row& row) {
  if (static_cast<int>(row.size()) != ColumnCount()) return false;
  // A position equal to RowCount is allowed and appends: with 3 rows, 0 to 3 are valid.
  if (position < 0 || position > RowCount()) return false;
  rows_.insert(rows_.begin() + position, row);
  return true;
}

}  // namespace lumvel
