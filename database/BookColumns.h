#pragma once

// Reading book rows of a result into BookRecord values, column by name.

#include <string>

#include "database/SqliteResultTable.h"
#include "foundation/Records.h"

namespace lumvel {

// Column positions of the book fields in one result, looked up once by name
// (-1 where the result lacks the column).
struct BookColumnMap {
  explicit BookColumnMap(const SqlResultTable& table, const wchar_t* uuidColumn = L"Id");

  int uuid, source, bookId, siteTitle, title, author, intro, coverUrl, latestChapter, extraInfo,
      serialising, hasUpdate, downloadState, onShelf, readFlag, lastOpenTime, updateTime, addedTime,
      groupId, readChapterId, readChapterTitle, extraFlag, pageUrl, chapterListUrl, owner;
};

// Sets every field whose column the result has from row `row`: texts as they
// are, flags and the download state 1 only for the number 1, times as 64-bit
// numbers. Fields without a column keep their values.
void ReadBookRow(const SqlResultTable& table, const BookColumnMap& columns, int row,
                 BookRecord& book);

}  // namespace lumvel

namespace lumvel {

class SqlStatement;

// The condition that picks one book's row of the books table (source and
// book id, letter case ignored).
#define LUMVEL_BOOK_MATCH \
  L" WHERE Source = :Source COLLATE NOCASE AND BookId = :BookId COLLATE NOCASE"

// Binds the parameters of the stored book fields (every column but the
// UUID, the download state and the zoom), each named after its column.
// False at the first bind that fails.
bool BindBookFields(SqlStatement& statement, const BookRecord& book);

}  // namespace lumvel
