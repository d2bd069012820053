/*
 * Translates between rows of the Book table and BookRecord values in both directions. For reading,
 * a BookColumnMap is built once per result, and ReadBookRow then uses its positions for each row
 * through three small readers that leave a field alone when its column is absent. For writing,
 * BindBookFields fills the named parameters of a statement that the caller has already prepared.
 * The two directions are not symmetric: the UUID and DownloadState are read here but not bound, so
 * a caller that stores the UUID binds it itself.
 */
#include "database/BookColumns.h"

namespace lumvel {

// Only the name of the UUID column can vary; the other names are fixed. The positions belong to
// this one result, so a map must not be reused for a query that returns its columns in another
// order.
BookColumnMap::BookColumnMap(const SqlResultTable& table, const wchar_t* uuidColumn)
    : uuid(table.ColumnIndex(uuidColumn)),
      source(table.ColumnIndex(L"Source")),
      bookId(table.ColumnIndex(L"BookId")),
      siteTitle(table.ColumnIndex(L"SiteTitle")),
      title(table.ColumnIndex(L"Title")),
      author(table.ColumnIndex(L"Author")),
      intro(table.ColumnIndex(L"Intro")),
      coverUrl(table.ColumnIndex(L"CoverUrl")),
      latestChapter(table.ColumnIndex(L"LatestChapter")),
      extraInfo(table.ColumnIndex(L"ExtraInfo")),
      serialising(table.ColumnIndex(L"Serialising")),
      hasUpdate(table.ColumnIndex(L"HasUpdate")),
      downloadState(table.ColumnIndex(L"DownloadState")),
      onShelf(table.ColumnIndex(L"OnShelf")),
      readFlag(table.ColumnIndex(L"ReadFlag")),
      lastOpenTime(table.ColumnIndex(L"LastOpenTime")),
      updateTime(table.ColumnIndex(L"UpdateTime")),
      addedTime(table.ColumnIndex(L"AddedTime")),
      groupId(table.ColumnIndex(L"GroupId")),
      readChapterId(table.ColumnIndex(L"ReadChapterId")),
      readChapterTitle(table.ColumnIndex(L"ReadChapterTitle")),
      extraFlag(table.ColumnIndex(L"ExtraFlag")),
      pageUrl(table.ColumnIndex(L"PageUrl")),
      chapterListUrl(table.ColumnIndex(L"ChapterListUrl")),
      owner(table.ColumnIndex(L"Owner")) {}

namespace {

void ReadText(const SqlResultTable& table, int row, int column, std::wstring& field) {
  // An index of -1 marks a column the result lacks and must not reach GetCell.
  if (column >= 0) table.GetCell(row, column, field);
}

// Reduces a cell to 0 or 1 by the CellIsOne test, so a stored 2 is read as 0. When the column is
// missing or GetCell returns false, the field keeps its earlier value instead of turning into 0.
template <typename Field>
void ReadFlag(const SqlResultTable& table, int row, int column, Field& field) {
  std::wstring text;
  if (column >= 0 && table.GetCell(row, column, text)) field = CellIsOne(text) ? 1 : 0;
}

void ReadTime(const SqlResultTable& table, int row, int column, int64_t& field) {
  std::wstring text;
  if (column >= 0 && table.GetCell(row, column, text)) field = CellToInt64(text);
}

}  // namespace

void ReadBookRow(const SqlResultTable& table, const BookColumnMap& c, int row, BookRecord& book) {
  ReadText(table, row, c.uuid, book.Uuid);
  ReadText(table, row, c.source, book.Source);
  ReadText(table, row, c.bookId, book.BookId);
  ReadText(table, row, c.siteTitle, book.SiteTitle);
  ReadText(table, row, c.title, book.Title);
  ReadText(table, row, c.author, book.Author);
  ReadText(table, row, c.intro, book.Intro);
  ReadText(table, row, c.coverUrl, book.CoverUrl);
  ReadText(table, row, c.latestChapter, book.LatestChapterTitle);
  ReadText(table, row, c.extraInfo, book.ExtraInfo);
  ReadFlag(table, row, c.serialising, book.Serialising);
  ReadFlag(table, row, c.hasUpdate, book.HasUpdate);
  ReadFlag(table, row, c.downloadState, book.DownloadState);
  ReadFlag(table, row, c.onShelf, book.OnShelf);
  ReadFlag(table, row, c.readFlag, book.ReadFlag);
  ReadTime(table, row, c.lastOpenTime, book.LastOpenTime);
  ReadTime(table, row, c.updateTime, book.UpdateTime);
  ReadTime(table, row, c.addedTime, book.AddedTime);
  ReadText(table, row, c.groupId, book.GroupId);
  ReadText(table, row, c.readChapterId, book.ReadChapterId);
  ReadText(table, row, c.readChapterTitle, book.ReadChapterTitle);
  ReadFlag(table, row, c.extraFlag, book.ExtraFlag);
  ReadText(table, row, c.pageUrl, book.PageUrl);
  ReadText(table, row, c.chapterListUrl, book.ChapterListUrl);
  ReadText(table, row, c.owner, book.OwnerUserId);
}

}  // namespace lumvel

#include "database/SqliteStatement.h"

namespace lumvel {

// The chain stops at the first failed bind and leaves later parameters unbound, so the statement
// must not be stepped after false. HasUpdate, OnShelf and ReadFlag are reduced to 0 or 1 (a 5
// becomes 1), while Serialising and ExtraFlag go in as they are. The names must match those in
// StoreBook's UPDATE and INSERT texts.
bool BindBookFields(SqlStatement& s, const BookRecord& book) {
  return s.BindText(L":Source", book.Source) && s.BindText(L":BookId", book.BookId) &&
         s.BindText(L":SiteTitle", book.SiteTitle) && s.BindText(L":Title", book.Title) &&
         s.BindText(L":Author", book.Author) && s.BindText(L":Intro", book.Intro) &&
         s.BindText(L":CoverUrl", book.CoverUrl) &&
         s.BindText(L":LatestChapter", book.LatestChapterTitle) &&
         s.BindText(L":ExtraInfo", book.ExtraInfo) &&
         s.BindInt(L":Serialising", book.Serialising) &&
         s.BindInt(L":HasUpdate", book.HasUpdate != 0 ? 1 : 0) &&
         s.BindInt(L":OnShelf", book.OnShelf != 0 ? 1 : 0) &&
         s.BindInt(L":ReadFlag", book.ReadFlag != 0 ? 1 : 0) &&
         s.BindInt64(L":UpdateTime", book.UpdateTime) &&
         s.BindInt64(L":LastOpenTime", book.LastOpenTime) &&
         s.BindInt64(L":AddedTime", book.AddedTime) && s.BindText(L":GroupId", book.GroupId) &&
         s.BindText(L":ReadChapterId", book.ReadChapterId) &&
         s.BindText(L":ReadChapterTitle", book.ReadChapterTitle) &&
         s.BindInt(L":ExtraFlag", book.ExtraFlag) && s.BindText(L":PageUrl", book.PageUrl) &&
         s.BindText(L":ChapterListUrl", book.ChapterListUrl) &&
         s.BindText(L":Owner", book.OwnerUserId);
}

}  // namespace lumvel
