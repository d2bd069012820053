#include "database/BookColumns.h"
#include "database/Database.h"

namespace lumvel {

namespace {

// The columns that both change tables begin with.
bool BindChangeHeader(SqlStatement& statement, const std::wstring& kindName,
                      const std::wstring& userId, const std::wstring& changeText) {
  return statement.BindText(L":KindName", kindName) && statement.BindText(L":UserId", userId) &&
         statement.BindText(L":ChangeText", changeText);
}

// Steps an INSERT that ends in "RETURNING rowid" and hands the new row's id
// to `rowId` (when given; the caller has set it to 0). The id comes from the
// statement itself, so a concurrent insert on the shared connection cannot
// be mistaken for it.
bool StepInsert(SqlStatement& statement, int32_t* rowId) {
  if (!statement.Step()) return false;
  if (rowId != nullptr && statement.LastResult() == SQLITE_ROW) {
    *rowId = sqlite3_column_int(statement.Handle(), 0);
  }
  return true;
}

}  // namespace

bool BookshelfDb::AddPendingBookChange(const std::wstring& userId, const std::wstring& changeText,
                                       const std::wstring& kindName, const BookRecord& book,
                                       int32_t* rowId) {
  if (rowId != nullptr) *rowId = 0;
  Writing hold(*this);
  SqlStatement statement;
  if (!statement.Prepare(
          GetHandle(),
          L"INSERT INTO BookChange (KindName, UserId, ChangeText, BookUuid, Source, BookId, "
          L"SiteTitle, Title, Author, Intro, CoverUrl, LatestChapter, ExtraInfo, Serialising, "
          L"HasUpdate, DownloadState, OnShelf, ReadFlag, UpdateTime, LastOpenTime, AddedTime, "
          L"GroupId, ReadChapterId, ReadChapterTitle, ExtraFlag, PageUrl, ChapterListUrl, Owner) "
          L"VALUES (:KindName, :UserId, :ChangeText, :BookUuid, :Source, :BookId, :SiteTitle, "
          L":Title, :Author, :Intro, :CoverUrl, :LatestChapter, :ExtraInfo, :Serialising, "
          L":HasUpdate, :DownloadState, :OnShelf, :ReadFlag, :UpdateTime, :LastOpenTime, "
          L":AddedTime, :GroupId, :ReadChapterId, :ReadChapterTitle, :ExtraFlag, :PageUrl, "
          L":ChapterListUrl, :Owner) RETURNING rowid"))
    return false;
  return BindChangeHeader(statement, kindName, userId, changeText) &&
         statement.BindText(L":BookUuid", book.Uuid) &&
         statement.BindInt(L":DownloadState", book.DownloadState) &&
         BindBookFields(statement, book) && StepInsert(statement, rowId);
}

bool BookshelfDb::AddPendingGroupChange(const std::wstring& userId, const std::wstring& changeText,
                                        const std::wstring& kindName, const std::wstring& groupName,
                                        int32_t order, int32_t* rowId) {
  if (rowId != nullptr) *rowId = 0;
  Writing hold(*this);
  SqlStatement statement;
  if (!statement.Prepare(GetHandle(),
                         L"INSERT INTO GroupChange (KindName, UserId, ChangeText, GroupName, "
                         L"GroupOrder) VALUES (:KindName, :UserId, :ChangeText, :GroupName, "
                         L":GroupOrder) RETURNING rowid"))
    return false;
  return BindChangeHeader(statement, kindName, userId, changeText) &&
         statement.BindText(L":GroupName", groupName) && statement.BindInt(L":GroupOrder", order) &&
         StepInsert(statement, rowId);
}

// Rows are addressed by SQLite's row id, which the Id column of these tables
// names (and which tables from older versions have as well).
bool BookshelfDb::DeletePendingBookChange(int32_t rowId) {
  Writing hold(*this);
  SqlStatement statement;
  return statement.Prepare(GetHandle(), L"DELETE FROM BookChange WHERE rowid = :Id") &&
         statement.BindInt(L":Id", rowId) && statement.Step();
}

bool BookshelfDb::DeletePendingGroupChange(int32_t rowId) {
  Writing hold(*this);
  SqlStatement statement;
  return statement.Prepare(GetHandle(), L"DELETE FROM GroupChange WHERE rowid = :Id") &&
         statement.BindInt(L":Id", rowId) && statement.Step();
}

namespace {

// Runs a query of change rows ("ChangeRowId" plus the table's columns) and
// appends one change per row: its row id, kind and change text, then what
// the reader that `makeReader(table)` gives reads from the row. False when
// the query fails.
template <typename Change, typename MakeReader>
bool AppendChangeRows(sqlite3* connection, const wchar_t* sql, std::vector<Change>& changes,
                      MakeReader makeReader) {
  SqlStatement statement;
  if (!statement.Prepare(connection, sql)) return false;
  SqlResultTable table(statement);
  if (!table.Fetch()) return false;
  const int rowId = table.ColumnIndex(L"ChangeRowId");
  const int kind = table.ColumnIndex(L"KindName");
  const int text = table.ColumnIndex(L"ChangeText");
  const auto readRest = makeReader(table);
  for (int row = 0; row < table.RowCount(); ++row) {
    Change change;
    std::wstring cell;
    if (table.GetCell(row, rowId, cell)) change.RowId = CellToInt(cell);
    table.GetCell(row, kind, change.KindName);
    table.GetCell(row, text, change.ChangeText);
    readRest(row, change);
    changes.push_back(std::move(change));
  }
  return true;
}

}  // namespace

bool BookshelfDb::LoadPendingBookChanges(std::vector<PendingChange>& changes) {
  changes.clear();
  Reading hold(*this);
  return AppendChangeRows(
      GetHandle(), L"SELECT rowid AS ChangeRowId, * FROM BookChange ORDER BY rowid", changes,
      [](const SqlResultTable& table) {
        return
            [&table, columns = BookColumnMap(table, L"BookUuid")](int row, PendingChange& change) {
              ReadBookRow(table, columns, row, change.Book);
              std::wstring cell;
              if (table.GetCell(row, columns.extraFlag, cell))
                change.Book.ExtraFlag = static_cast<int32_t>(CellToInt64(cell));
            };
      });
}

bool BookshelfDb::LoadPendingGroupChanges(std::vector<GroupChangeRecord>& changes) {
  changes.clear();
  Reading hold(*this);
  return AppendChangeRows(
      GetHandle(), L"SELECT rowid AS ChangeRowId, * FROM GroupChange ORDER BY rowid", changes,
      [](const SqlResultTable& table) {
        return [&table, name = table.ColumnIndex(L"GroupName"), user = table.ColumnIndex(L"UserId"),
                order = table.ColumnIndex(L"GroupOrder")](int row, GroupChangeRecord& change) {
          table.GetCell(row, name, change.GroupName);
          table.GetCell(row, user, change.UserId);
          std::wstring cell;
          if (table.GetCell(row, order, cell)) change.GroupOrder = CellToInt(cell);
        };
      });
}

}  // namespace lumvel
