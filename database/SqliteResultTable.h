#pragma once

// A statement's whole result read into memory as wide texts. Every cell is
// text: SQL NULL reads as the empty string, numbers as their decimal text.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lumvel {

class SqlStatement;

class SqlResultTable {
 public:
  using Row = std::vector<std::wstring>;

  SqlResultTable() = default;
  // Reads the rows of `statement`; with `ownsStatement` set the table
  // finalizes it in its destructor, else the caller keeps it.
  SqlResultTable(sqlite3_stmt* statement, sqlite3* connection, bool ownsStatement);
  // Borrows the statement that `statement` holds (the caller keeps it alive).
  explicit SqlResultTable(const SqlStatement& statement);
  ~SqlResultTable();
  SqlResultTable(const SqlResultTable&) = delete;
  SqlResultTable& operator=(const SqlResultTable&) = delete;

  // Finalizes an owned statement, then takes the other table's statement and
  // ownership; the other table holds no statement afterwards.
  void TakeStatement(SqlResultTable& other);

  // Drops what was read before and reads the column names and every row.
  // True when the statement ran to its end (zero rows included); false
  // without a statement or when SQLite reports an error on any step; the
  // rows read before such an error stay in the table.
  bool Fetch();

  // Position of the first column whose name equals `name` ignoring case
  // (whole names); -1 when there is none.
  int ColumnIndex(const std::wstring& name) const;
  // False (text unchanged) when the row or the column is out of range.
  bool GetCell(int row, int column, std::wstring& text) const;
  // ColumnIndex then GetCell; false when the column is missing.
  bool GetCellByName(const std::wstring& column, int row, std::wstring& text) const;
  // False when the column is missing or there is no row; else stores whether
  // row 0 of the column converts to exactly 1.
  bool GetFlagByName(bool& flag, const std::wstring& column) const;

  // Places `row` at `position` (0..RowCount), moving later rows down. False,
  // with nothing changed, unless the row has exactly ColumnCount cells and
  // the position is not above the row count.
  bool InsertRow(int position, const Row& row);

  int RowCount() const { return static_cast<int>(rows_.size()); }
  int ColumnCount() const { return static_cast<int>(columnNames_.size()); }
  const std::vector<Row>& Rows() const { return rows_; }
  std::vector<Row>& MutableRows() { return rows_; }
  const std::vector<std::wstring>& ColumnNames() const { return columnNames_; }
  void CopyRows(std::vector<Row>& out) const { out = rows_; }
  void CopyColumnNames(std::vector<std::wstring>& out) const { out = columnNames_; }

 private:
  void ReleaseStatement();

  std::vector<Row> rows_;
  std::vector<std::wstring> columnNames_;
  sqlite3_stmt* statement_ = nullptr;
  sqlite3* connection_ = nullptr;
  bool ownsStatement_ = false;
};

// Decimal conversion of a cell (leading blanks, optional sign, digits).
int32_t CellToInt(const std::wstring& text);
int64_t CellToInt64(const std::wstring& text);
// True when the cell converts to exactly 1.
bool CellIsOne(const std::wstring& text);

}  // namespace lumvel
