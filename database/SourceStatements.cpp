/*
 * Reads and writes single columns of a book's row in Book, found by source and book id through the
 * shared LUMVEL_BOOK_MATCH condition. ReadBookText delivers every column as text, so the numeric
 * getters convert it with CellToInt. Zoom is kept to local imports, except through
 * SetBookZoomFromService.
 */
#include "database/BookColumns.h"
#include "database/Database.h"
#include "database/SourceNames.h"
#include "database/StatementHelpers.h"

namespace lumvel {

int32_t BookshelfDb::GetBookDownloadState(const std::wstring& source, const std::wstring& bookId) {
  // The column name is given twice, in the SQL and as the cell to read; the two must agree.
  return CellToInt(ReadBookText(L"SELECT DownloadState FROM Book" LUMVEL_BOOK_MATCH,
                                L"DownloadState", source, bookId));
}

bool BookshelfDb::SetBookDownloadState(const std::wstring& source, const std::wstring& bookId,
                                       int32_t state) {
  // The placeholder passed on must be spelled as in the SQL, since the value is bound by that
  // name.
  return WriteBookInt(L"UPDATE Book SET DownloadState = :DownloadState" LUMVEL_BOOK_MATCH,
                      L":DownloadState", source, bookId, state);
}

std::wstring BookshelfDb::GetBookPageUrl(const std::wstring& source, const std::wstring& bookId) {
  return ReadBookText(L"SELECT PageUrl FROM Book" LUMVEL_BOOK_MATCH, L"PageUrl", source, bookId);
}

std::wstring BookshelfDb::GetBookChapterListUrl(const std::wstring& source,
                                                const std::wstring& bookId) {
  return ReadBookText(L"SELECT ChapterListUrl FROM Book" LUMVEL_BOOK_MATCH, L"ChapterListUrl",
                      source, bookId);
}

// The title is stored with each book, so one book of the source is enough. Without an ORDER BY,
// SQLite picks which one when titles differ.
std::wstring BookshelfDb::GetSourceSiteTitle(const std::wstring& source) {
  Reading hold(*this);
  SqlStatement statement;
  if (!statement.Prepare(GetHandle(),
                         L"SELECT SiteTitle FROM Book WHERE Source = :Source COLLATE NOCASE "
                         L"LIMIT 1") ||
      !statement.BindText(L":Source", source))
    return L"";
  return FirstRowText(statement, L"SiteTitle");
}

int32_t BookshelfDb::GetBookZoom(const std::wstring& source, const std::wstring& bookId) {
  // Other sources get 0 without a query.
  if (source != kLocalImportSourceName) return 0;
  return CellToInt(
      ReadBookText(L"SELECT Zoom FROM Book" LUMVEL_BOOK_MATCH, L"Zoom", source, bookId));
}

bool BookshelfDb::SetBookZoom(const std::wstring& source, const std::wstring& bookId,
                              int32_t zoom) {
  if (source != kLocalImportSourceName) return false;
  return SetBookZoomFromService(source, bookId, zoom);
}

// Does not test the source; SetBookZoom adds that test and then uses this same update.
bool BookshelfDb::SetBookZoomFromService(const std::wstring& source, const std::wstring& bookId,
                                         int32_t zoom) {
  return WriteBookInt(L"UPDATE Book SET Zoom = :Zoom" LUMVEL_BOOK_MATCH, L":Zoom", source, bookId,
                      zoom);
}

}  // namespace lumvel
