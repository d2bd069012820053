#include "database/BookColumns.h"
#include "database/Database.h"

namespace lumvel {

bool BookshelfDb::AddPendingBookChange(const std::wstring& userId, const std::wstring& changeText,
                                       const std::wstring& kindName, const BookRecord& book) {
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
          L":ChapterListUrl, :Owner)"))
    return false;
  return statement.BindText(L":KindName", kindName) && statement.BindText(L":UserId", userId) &&
         statement.BindText(L":ChangeText", changeText) &&
         statement.BindText(L":BookUuid", book.Uuid) &&
         statement.BindInt(L":DownloadState", book.DownloadState) &&
         BindBookFields(statement, book) && statement.Step();
}

bool BookshelfDb::AddPendingGroupChange(const std::wstring& userId, const std::wstring& changeText,
                                        const std::wstring& kindName, const std::wstring& groupName,
                                        int32_t order) {
  Writing hold(*this);
  SqlStatement statement;
  if (!statement.Prepare(GetHandle(),
                         L"INSERT INTO GroupChange (KindName, UserId, ChangeText, GroupName, "
                         L"GroupOrder) VALUES (:KindName, :UserId, :ChangeText, :GroupName, "
                         L":GroupOrder)"))
    return false;
  return statement.BindText(L":KindName", kindName) && statement.BindText(L":UserId", userId) &&
         statement.BindText(L":ChangeText", changeText) &&
         statement.BindText(L":GroupName", groupName) && statement.BindInt(L":GroupOrder", order) &&
         statement.Step();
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

bool BookshelfDb::LoadPendingBookChanges(std::vector<PendingChange>& changes) {
  changes.clear();
  Reading hold(*this);
  SqlStatement statement;
  if (!statement.Prepare(GetHandle(),
                         L"SELECT rowid AS ChangeRowId, * FROM BookChange ORDER BY rowid"))
    return false;
  SqlResultTable table(statement);
  if (!table.Fetch()) return false;
  const BookColumnMap columns(table, L"BookUuid");
  const int rowId = table.ColumnIndex(L"ChangeRowId");
  const int kind = table.ColumnIndex(L"KindName");
  const int text = table.ColumnIndex(L"ChangeText");
  for (int row = 0; row < table.RowCount(); ++row) {
    PendingChange change;
    std::wstring cell;
    if (table.GetCell(row, rowId, cell)) change.RowId = CellToInt(cell);
    table.GetCell(row, kind, change.KindName);
    table.GetCell(row, text, change.ChangeText);
    ReadBookRow(table, columns, row, change.Book);
    if (table.GetCell(row, columns.extraFlag, cell))
      change.Book.ExtraFlag = static_cast<int32_t>(CellToInt64(cell));
    changes.push_back(std::move(change));
  }
  return true;
}

bool BookshelfDb::LoadPendingGroupChanges(std::vector<GroupChangeRecord>& changes) {
  changes.clear();
  Reading hold(*this);
  SqlStatement statement;
  if (!statement.Prepare(GetHandle(),
                         L"SELECT rowid AS ChangeRowId, * FROM GroupChange ORDER BY rowid"))
    return false;
  SqlResultTable table(statement);
  if (!table.Fetch()) return false;
  const int rowId = table.ColumnIndex(L"ChangeRowId");
  const int kind = table.ColumnIndex(L"KindName");
  const int text = table.ColumnIndex(L"ChangeText");
  const int name = table.ColumnIndex(L"GroupName");
  const int user = table.ColumnIndex(L"UserId");
  const int order = table.ColumnIndex(L"GroupOrder");
  for (int row = 0; row < table.RowCount(); ++row) {
    GroupChangeRecord change;
    std::wstring cell;
    if (table.GetCell(row, rowId, cell)) change.RowId = CellToInt(cell);
    table.GetCell(row, kind, change.KindName);
    table.GetCell(row, text, change.ChangeText);
    table.GetCell(row, name, change.GroupName);
    table.GetCell(row, user, change.UserId);
    if (table.GetCell(row, order, cell)) change.GroupOrder = CellToInt(cell);
    changes.push_back(std::move(change));
  }
  return true;
}

}  // namespace lumvel
