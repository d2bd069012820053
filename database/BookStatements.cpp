/*
 * Reads and changes single rows of the Book table, each picked by source and book id without
 * regard to letter case. PrepareForBook binds that key for every statement built on
 * LUMVEL_BOOK_MATCH, and RunForBook adds further values and steps it. Most public methods are thin
 * wrappers that hand an SQL text and a column or parameter name to ReadBookText, WriteBookText or
 * WriteBookInt, which take the Reading or Writing hold themselves. Methods with several columns or
 * several statements take the hold on their own, so that their steps run under one hold.
 */
#include <ctime>
#include <initializer_list>

#include "database/BookColumns.h"
#include "database/Database.h"
#include "database/StatementHelpers.h"
#include "foundation/Uuid.h"

namespace lumvel {

namespace {

// Whole seconds since the Unix epoch, the unit in which this code writes UpdateTime and
// LastOpenTime.
int64_t NowSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

// The SQL must contain both :Source and :BookId under exactly these names, which is what
// LUMVEL_BOOK_MATCH supplies.
bool BindKey(SqlStatement& statement, const std::wstring& source, const std::wstring& bookId) {
  return statement.BindText(L":Source", source) && statement.BindText(L":BookId", bookId);
}

// Prepares a statement on one book's row (its SQL ends in LUMVEL_BOOK_MATCH)
// and binds the book's key. False when either fails.
bool PrepareForBook(SqlStatement& statement, sqlite3* connection, const wchar_t* sql,
                    const std::wstring& source, const std::wstring& bookId) {
  return statement.Prepare(connection, sql) && BindKey(statement, source, bookId);
}

// Runs a statement on one book's row; `bindValue(statement)` binds what
// else it takes. True when every bind and the step succeeded.
template <typename BindValue>
bool RunForBook(sqlite3* connection, const wchar_t* sql, const std::wstring& source,
                const std::wstring& bookId, BindValue bindValue) {
  SqlStatement statement;
  // The order matters: the key is bound during preparation, then the caller's values, and the step
  // runs only when all binds succeeded. A failed bind therefore never reaches the database as a
  // half-filled statement.
  return PrepareForBook(statement, connection, sql, source, bookId) && bindValue(statement) &&
         statement.Step();
}

// Stands in for bindValue when the SQL has no parameters besides the key.
bool NoValue(SqlStatement&) { return true; }

// One output per column, filled from the book's whole row; outputs stay
// unchanged when the book has no row (or the row lacks the column).
struct BookCell {
  // Must be spelled as the column is named in the Book table, since the cell is looked up by this
  // name.
  const wchar_t* column;
  // Points to a string of the caller, which must outlive the call to ReadBookCells; it is not
  // owned here.
  std::wstring* value;
};

void ReadBookCells(sqlite3* connection, const std::wstring& source, const std::wstring& bookId,
                   std::initializer_list<BookCell> cells) {
  SqlStatement statement;
  if (!PrepareForBook(statement, connection, L"SELECT * FROM Book" LUMVEL_BOOK_MATCH, source,
                      bookId))
    return;
  SqlResultTable table(statement);
  if (!table.Fetch() || table.RowCount() == 0) return;
  for (const BookCell& cell : cells) table.GetCellByName(cell.column, 0, *cell.value);
}

}  // namespace

// Returns one column of the first matching row as text. `column` must be the name under which
// `sql` returns the value, and `sql` may bind nothing besides the book's key. A statement that
// cannot be prepared or bound gives "", so the caller cannot tell that from an empty cell.
std::wstring BookshelfDb::ReadBookText(const wchar_t* sql, const wchar_t* column,
                                       const std::wstring& source, const std::wstring& bookId) {
  Reading hold(*this);
  SqlStatement statement;
  if (!PrepareForBook(statement, GetHandle(), sql, source, bookId)) return L"";
  return FirstRowText(statement, column);
}

// Runs a one-row change with at most one text value besides the key. A null `parameter` means that
// the SQL carries its value itself, and `value` is then ignored. True means that the statement
// ran, not that a row changed: an UPDATE whose condition matches no book also completes normally.
bool BookshelfDb::WriteBookText(const wchar_t* sql, const wchar_t* parameter,
                                const std::wstring& source, const std::wstring& bookId,
                                const std::wstring& value) {
  Writing hold(*this);
  return RunForBook(GetHandle(), sql, source, bookId, [&](SqlStatement& statement) {
    return parameter == nullptr || statement.BindText(parameter, value);
  });
}

// The numeric twin of WriteBookText, with the same meaning of a null `parameter` and of the
// result. Values are bound as 64-bit integers, so flags and times share this path.
bool BookshelfDb::WriteBookInt(const wchar_t* sql, const wchar_t* parameter,
                               const std::wstring& source, const std::wstring& bookId,
                               int64_t value) {
  Writing hold(*this);
  return RunForBook(GetHandle(), sql, source, bookId, [&](SqlStatement& statement) {
    return parameter == nullptr || statement.BindInt64(parameter, value);
  });
}

// Fills the record from the first matching row. On false the record is untouched, because nothing
// is written to it before a row has been found. On true, fields whose column the result lacks
// still hold what the caller passed in.
bool BookshelfDb::LoadBook(const std::wstring& source, const std::wstring& bookId,
                           BookRecord& book) {
  Reading hold(*this);
  SqlStatement statement;
  if (!PrepareForBook(statement, GetHandle(), L"SELECT * FROM Book" LUMVEL_BOOK_MATCH, source,
                      bookId))
    return false;
  SqlResultTable table(statement);
  if (!table.Fetch() || table.RowCount() == 0) return false;
  BookColumnMap columns(table);
  columns.source = -1;  // the record keeps the key exactly as asked for
  columns.bookId = -1;
  ReadBookRow(table, columns, 0, book);
  // The match ignores letter case, so the row may spell its key differently: asking for "ABC" can
  // find a row with "abc", and the record then says "ABC".
  book.Source = source;
  book.BookId = bookId;
  return true;
}

bool BookshelfDb::BookRowExists(const std::wstring& source, const std::wstring& bookId) {
  Reading hold(*this);
  SqlStatement statement;
  if (!PrepareForBook(statement, GetHandle(), L"SELECT 1 FROM Book" LUMVEL_BOOK_MATCH L" LIMIT 1",
                      source, bookId))
    return false;
  // Step alone is not enough, as it also succeeds when the query ends without a row; only
  // SQLITE_ROW shows that a match was found.
  return statement.Step() && statement.LastResult() == SQLITE_ROW;
}

// Updates the book's row or inserts one, depending on whether the key is already there. The check
// and the write share one Writing hold, so that no other writer that respects the hold can add the
// row in between. BookRowExists takes a Reading hold inside it, so the hold types must keep
// allowing that nesting.
bool BookshelfDb::StoreBook(const BookRecord& book) {
  Writing hold(*this);
  const bool exists = BookRowExists(book.Source, book.BookId);
  // In the UPDATE, :Source and :BookId serve both as new values and in the condition, and one bind
  // covers both uses. The condition sees the old row, so a record "ABC" finds a row "abc" and
  // rewrites its key as "ABC". DownloadState is in neither text, so an update leaves the stored
  // state alone. A new column has to be added to both texts, to BindBookFields and to
  // BookColumnMap.
  const wchar_t* sql =
      exists ? L"UPDATE Book SET Id = :Id, Source = :Source, BookId = :BookId, "
               L"SiteTitle = :SiteTitle, Title = :Title, Author = :Author, Intro = :Intro, "
               L"CoverUrl = :CoverUrl, LatestChapter = :LatestChapter, ExtraInfo = :ExtraInfo, "
               L"Serialising = :Serialising, HasUpdate = :HasUpdate, OnShelf = :OnShelf, "
               L"ReadFlag = :ReadFlag, UpdateTime = :UpdateTime, LastOpenTime = :LastOpenTime, "
               L"AddedTime = :AddedTime, GroupId = :GroupId, ReadChapterId = :ReadChapterId, "
               L"ReadChapterTitle = :ReadChapterTitle, ExtraFlag = :ExtraFlag, "
               L"PageUrl = :PageUrl, ChapterListUrl = :ChapterListUrl, Owner = "
               L":Owner" LUMVEL_BOOK_MATCH
             : L"INSERT INTO Book (Id, Source, BookId, SiteTitle, Title, Author, Intro, CoverUrl, "
               L"LatestChapter, ExtraInfo, Serialising, HasUpdate, OnShelf, ReadFlag, UpdateTime, "
               L"LastOpenTime, AddedTime, GroupId, ReadChapterId, ReadChapterTitle, ExtraFlag, "
               L"PageUrl, ChapterListUrl, Owner) VALUES (:Id, :Source, :BookId, :SiteTitle, "
               L":Title, :Author, :Intro, :CoverUrl, :LatestChapter, :ExtraInfo, :Serialising, "
               L":HasUpdate, :OnShelf, :ReadFlag, :UpdateTime, :LastOpenTime, :AddedTime, "
               L":GroupId, :ReadChapterId, :ReadChapterTitle, :ExtraFlag, :PageUrl, "
               L":ChapterListUrl, :Owner)";
  SqlStatement statement;
  if (!statement.Prepare(GetHandle(), sql)) return false;
  // The UUID is bound separately because BindBookFields leaves it out.
  if (!statement.BindText(L":Id", book.Uuid) || !BindBookFields(statement, book)) return false;
  return statement.Step();
}

// Adds a minimal row for a book that has none, and changes nothing when it has one. The existence
// test is part of the INSERT itself, so test and insertion are one statement. No result is
// reported, and a failure looks the same to the caller as a book that was already there.
void BookshelfDb::AddBookRow(const std::wstring& source, const std::wstring& bookId,
                             const std::wstring& pageUrl, const std::wstring& siteTitle,
                             const std::wstring& title) {
  // A quick way out that needs no Writing hold; the NOT EXISTS condition below is what guarantees
  // the single row.
  if (IsBookOnShelf(source, bookId)) return;
  Writing hold(*this);
  // A row that exists (off the shelf) is kept: a book has one row.
  RunForBook(GetHandle(),
             L"INSERT INTO Book (Id, Source, BookId, PageUrl, SiteTitle, Title) "
             L"SELECT :Id, :Source, :BookId, :NewPageUrl, :SiteTitle, :Title "
             L"WHERE NOT EXISTS (SELECT 1 FROM Book" LUMVEL_BOOK_MATCH L")",
             source, bookId, [&](SqlStatement& statement) {
               // The key is already bound by RunForBook and serves both the new values and the NOT
               // EXISTS test. The new UUID is generated on every run and goes unused when the row
               // exists.
               return statement.BindText(L":Id", NewUuidString()) &&
                      statement.BindText(L":NewPageUrl", pageUrl) &&
                      statement.BindText(L":SiteTitle", siteTitle) &&
                      statement.BindText(L":Title", title);
             });
}

// Chapters are deleted only after the book's row has been deleted without error. A book that has
// no row still counts as success, so chapters left behind without a book are removed too.
void BookshelfDb::DeleteBookAndChapters(const std::wstring& source, const std::wstring& bookId) {
  Writing hold(*this);
  if (RunForBook(GetHandle(), L"DELETE FROM Book" LUMVEL_BOOK_MATCH, source, bookId, NoValue))
    DeleteChapters(source, bookId);
}

// Goes one table further than DeleteBookAndChapters and also clears the book's BookChange rows.
// Each step runs only if the one before succeeded, and there is no transaction here, so a failure
// midway leaves the earlier deletions in place unless the caller has opened one.
void BookshelfDb::DeleteBookRows(const std::wstring& source, const std::wstring& bookId) {
  Writing hold(*this);
  if (!RunForBook(GetHandle(), L"DELETE FROM Book" LUMVEL_BOOK_MATCH, source, bookId, NoValue) ||
      !DeleteChapters(source, bookId))
    return;
  RunForBook(GetHandle(), L"DELETE FROM BookChange" LUMVEL_BOOK_MATCH, source, bookId, NoValue);
}

std::wstring BookshelfDb::GetBookTitle(const std::wstring& source, const std::wstring& bookId) {
  return ReadBookText(L"SELECT Title FROM Book" LUMVEL_BOOK_MATCH, L"Title", source, bookId);
}
// Gives the same value as GetBookTitle, but selects the whole row and picks Title from it by name.
std::wstring BookshelfDb::LookupBookTitle(const std::wstring& source, const std::wstring& bookId) {
  return ReadBookText(L"SELECT * FROM Book" LUMVEL_BOOK_MATCH, L"Title", source, bookId);
}
std::wstring BookshelfDb::GetBookUuid(const std::wstring& source, const std::wstring& bookId) {
  return ReadBookText(L"SELECT Id FROM Book" LUMVEL_BOOK_MATCH, L"Id", source, bookId);
}
// UrlKey is neither looked up by BookColumnMap nor written by StoreBook, so it has to be read
// through this query and not from a BookRecord.
std::wstring BookshelfDb::GetBookUrlKey(const std::wstring& source, const std::wstring& bookId) {
  return ReadBookText(L"SELECT UrlKey FROM Book" LUMVEL_BOOK_MATCH, L"UrlKey", source, bookId);
}
std::wstring BookshelfDb::GetReadChapterId(const std::wstring& source, const std::wstring& bookId) {
  return ReadBookText(L"SELECT ReadChapterId FROM Book" LUMVEL_BOOK_MATCH, L"ReadChapterId", source,
                      bookId);
}
std::wstring BookshelfDb::GetLatestChapterTitle(const std::wstring& source,
                                                const std::wstring& bookId) {
  return ReadBookText(L"SELECT LatestChapter FROM Book" LUMVEL_BOOK_MATCH, L"LatestChapter", source,
                      bookId);
}
std::wstring BookshelfDb::GetBookLastOpenTimeText(const std::wstring& source,
                                                  const std::wstring& bookId) {
  return ReadBookText(L"SELECT LastOpenTime FROM Book" LUMVEL_BOOK_MATCH, L"LastOpenTime", source,
                      bookId);
}
// Converts the text form of the time, so both getters rest on the same query.
int64_t BookshelfDb::GetBookLastOpenTime(const std::wstring& source, const std::wstring& bookId) {
  return CellToInt64(GetBookLastOpenTimeText(source, bookId));
}
// The condition on OnShelf extends LUMVEL_BOOK_MATCH, which works because the macro ends inside
// the WHERE clause. If a book should have several matching rows, this finds one on the shelf even
// when another row comes first.
bool BookshelfDb::IsBookOnShelf(const std::wstring& source, const std::wstring& bookId) {
  return CellIsOne(ReadBookText(L"SELECT OnShelf FROM Book" LUMVEL_BOOK_MATCH L" AND OnShelf = 1",
                                L"OnShelf", source, bookId));
}

// All three texts come from one row read by one query, so they belong together. The outputs keep
// their old contents when the book is not found; callers should pass empty strings if they want to
// notice that.
void BookshelfDb::GetBookSummary(const std::wstring& source, const std::wstring& bookId,
                                 std::wstring& title, std::wstring& author,
                                 std::wstring& latestChapterTitle) {
  Reading hold(*this);
  ReadBookCells(
      GetHandle(), source, bookId,
      {{L"Title", &title}, {L"Author", &author}, {L"LatestChapter", &latestChapterTitle}});
}

// Works like GetBookSummary, with the intro in place of the latest chapter's title.
void BookshelfDb::GetBookExportInfo(const std::wstring& source, const std::wstring& bookId,
                                    std::wstring& title, std::wstring& author,
                                    std::wstring& intro) {
  Reading hold(*this);
  ReadBookCells(GetHandle(), source, bookId,
                {{L"Title", &title}, {L"Author", &author}, {L"Intro", &intro}});
}

bool BookshelfDb::SetBookAuthor(const std::wstring& source, const std::wstring& bookId,
                                const std::wstring& text) {
  return WriteBookText(L"UPDATE Book SET Author = :Author" LUMVEL_BOOK_MATCH, L":Author", source,
                       bookId, text);
}
bool BookshelfDb::SetBookIntro(const std::wstring& source, const std::wstring& bookId,
                               const std::wstring& text) {
  return WriteBookText(L"UPDATE Book SET Intro = :Intro" LUMVEL_BOOK_MATCH, L":Intro", source,
                       bookId, text);
}
bool BookshelfDb::SetBookCoverUrl(const std::wstring& source, const std::wstring& bookId,
                                  const std::wstring& text) {
  return WriteBookText(L"UPDATE Book SET CoverUrl = :CoverUrl" LUMVEL_BOOK_MATCH, L":CoverUrl",
                       source, bookId, text);
}
bool BookshelfDb::SetBookLatestChapterTitle(const std::wstring& source, const std::wstring& bookId,
                                            const std::wstring& text) {
  return WriteBookText(L"UPDATE Book SET LatestChapter = :LatestChapter" LUMVEL_BOOK_MATCH,
                       L":LatestChapter", source, bookId, text);
}
// Has the same effect as SetBookLatestChapterTitle; only the parameter is named differently. In
// each of these setters the name in the SQL and the name passed beside it must agree.
bool BookshelfDb::SetLatestChapterTitle(const std::wstring& source, const std::wstring& bookId,
                                        const std::wstring& text) {
  return WriteBookText(L"UPDATE Book SET LatestChapter = :Latest" LUMVEL_BOOK_MATCH, L":Latest",
                       source, bookId, text);
}
bool BookshelfDb::SetBookExtraInfo(const std::wstring& source, const std::wstring& bookId,
                                   const std::wstring& text) {
  return WriteBookText(L"UPDATE Book SET ExtraInfo = :ExtraInfo" LUMVEL_BOOK_MATCH, L":ExtraInfo",
                       source, bookId, text);
}
bool BookshelfDb::SetBookPageUrl(const std::wstring& source, const std::wstring& bookId,
                                 const std::wstring& text) {
  return WriteBookText(L"UPDATE Book SET PageUrl = :PageUrl" LUMVEL_BOOK_MATCH, L":PageUrl", source,
                       bookId, text);
}
bool BookshelfDb::SetBookChapterListUrl(const std::wstring& source, const std::wstring& bookId,
                                        const std::wstring& text) {
  return WriteBookText(L"UPDATE Book SET ChapterListUrl = :ChapterListUrl" LUMVEL_BOOK_MATCH,
                       L":ChapterListUrl", source, bookId, text);
}
bool BookshelfDb::SetReadChapterId(const std::wstring& source, const std::wstring& bookId,
                                   const std::wstring& text) {
  return WriteBookText(L"UPDATE Book SET ReadChapterId = :ReadChapterId" LUMVEL_BOOK_MATCH,
                       L":ReadChapterId", source, bookId, text);
}
bool BookshelfDb::SetReadChapterTitle(const std::wstring& source, const std::wstring& bookId,
                                      const std::wstring& text) {
  return WriteBookText(L"UPDATE Book SET ReadChapterTitle = :ReadChapterTitle" LUMVEL_BOOK_MATCH,
                       L":ReadChapterTitle", source, bookId, text);
}
bool BookshelfDb::SetBookGroup(const std::wstring& source, const std::wstring& bookId,
                               const std::wstring& groupId) {
  return WriteBookText(L"UPDATE Book SET GroupId = :GroupId" LUMVEL_BOOK_MATCH, L":GroupId", source,
                       bookId, groupId);
}
// Replaces the row's Id while the row is still found by source and book id, so the old UUID need
// not be known.
bool BookshelfDb::SetBookUuid(const std::wstring& source, const std::wstring& bookId,
                              const std::wstring& uuid) {
  return WriteBookText(L"UPDATE Book SET Id = :Id" LUMVEL_BOOK_MATCH, L":Id", source, bookId, uuid);
}
bool BookshelfDb::ReassignBookUuid(const std::wstring& source, const std::wstring& bookId,
                                   const std::wstring& uuid) {
  return WriteBookText(L"UPDATE Book SET Id = :NewId" LUMVEL_BOOK_MATCH, L":NewId", source, bookId,
                       uuid);
}
// Stores the flag as given, without reducing it to 0 or 1. ReadBookRow later reads only a 1 as
// set, so callers should pass 0 or 1.
bool BookshelfDb::SetBookSerialising(const std::wstring& source, const std::wstring& bookId,
                                     int32_t flag) {
  return WriteBookInt(L"UPDATE Book SET Serialising = :Serialising" LUMVEL_BOOK_MATCH,
                      L":Serialising", source, bookId, flag);
}
// Equals SetBookSerialising with 0.
bool BookshelfDb::MarkBookComplete(const std::wstring& source, const std::wstring& bookId) {
  return WriteBookInt(L"UPDATE Book SET Serialising = :Serialising" LUMVEL_BOOK_MATCH,
                      L":Serialising", source, bookId, 0);
}
// Any nonzero flag is stored as 1, so 5 and -1 both become 1, the value that ReadBookRow
// recognises.
bool BookshelfDb::SetBookHasUpdate(const std::wstring& source, const std::wstring& bookId,
                                   int32_t flag) {
  return WriteBookInt(L"UPDATE Book SET HasUpdate = :HasUpdate" LUMVEL_BOOK_MATCH, L":HasUpdate",
                      source, bookId, flag != 0 ? 1 : 0);
}
// Only updates a row that is already there; a book without one must first be added through
// AddBookRow or StoreBook.
bool BookshelfDb::MarkBookOnShelf(const std::wstring& source, const std::wstring& bookId) {
  return WriteBookInt(L"UPDATE Book SET OnShelf = :OnShelf" LUMVEL_BOOK_MATCH, L":OnShelf", source,
                      bookId, 1);
}
// Clears the flag and keeps the row, so the reading position and the chapters survive. The null
// parameter makes WriteBookInt ignore the final 0.
bool BookshelfDb::RemoveBookFromShelf(const std::wstring& source, const std::wstring& bookId) {
  return WriteBookInt(L"UPDATE Book SET OnShelf = 0" LUMVEL_BOOK_MATCH, nullptr, source, bookId, 0);
}
// The flag is stored unchanged, and the queries in the list loaders test for exactly 0 or 1.
bool BookshelfDb::SetBookReadFlag(const std::wstring& source, const std::wstring& bookId,
                                  int32_t flag) {
  return WriteBookInt(L"UPDATE Book SET ReadFlag = :ReadFlag" LUMVEL_BOOK_MATCH, L":ReadFlag",
                      source, bookId, flag);
}
// Clears the flag of one book or, when source and book id are both empty, of every book in the
// table. A caller that passes two empty texts by accident therefore resets all books; a single
// empty part still addresses one key.
bool BookshelfDb::ClearBookReadFlag(const std::wstring& source, const std::wstring& bookId) {
  if (source.empty() && bookId.empty()) {
    Writing hold(*this);
    SqlStatement statement;
    return statement.Prepare(GetHandle(), L"UPDATE Book SET ReadFlag = 0") && statement.Step();
  }
  return WriteBookInt(L"UPDATE Book SET ReadFlag = 0" LUMVEL_BOOK_MATCH, nullptr, source, bookId,
                      0);
}
// Takes the time from the caller, as SetBookLastOpenTime does, so a known time can be stored
// instead of the current one.
bool BookshelfDb::SetBookAddedTime(const std::wstring& source, const std::wstring& bookId,
                                   int64_t seconds) {
  return WriteBookInt(L"UPDATE Book SET AddedTime = :AddedTime" LUMVEL_BOOK_MATCH, L":AddedTime",
                      source, bookId, seconds);
}
bool BookshelfDb::SetBookLastOpenTime(const std::wstring& source, const std::wstring& bookId,
                                      int64_t seconds) {
  return WriteBookInt(L"UPDATE Book SET LastOpenTime = :LastOpenTime" LUMVEL_BOOK_MATCH,
                      L":LastOpenTime", source, bookId, seconds);
}
// Unlike the two time setters above, this one stamps the current time itself.
bool BookshelfDb::SetBookUpdateTime(const std::wstring& source, const std::wstring& bookId) {
  return WriteBookInt(L"UPDATE Book SET UpdateTime = :UpdateTime" LUMVEL_BOOK_MATCH, L":UpdateTime",
                      source, bookId, NowSeconds());
}

// Records the chapter, its title and the time of reading in a single UPDATE, so the row never
// holds a new chapter id beside an old title. It also sets ReadFlag, which brings the book into
// LoadBooksForCloudSync even when it is off the shelf.
bool BookshelfDb::SetBookReadPosition(const std::wstring& source, const std::wstring& bookId,
                                      const std::wstring& chapterId) {
  // The title is looked up before the Writing hold is taken, so the hold covers only the update.
  const std::wstring chapterTitle = GetChapterTitle(source, bookId, chapterId);
  Writing hold(*this);
  return RunForBook(GetHandle(),
                    L"UPDATE Book SET ReadFlag = 1, LastOpenTime = :LastOpenTime, "
                    L"ReadChapterId = :ReadChapterId, ReadChapterTitle = "
                    L":ReadChapterTitle" LUMVEL_BOOK_MATCH,
                    source, bookId, [&](SqlStatement& statement) {
                      return statement.BindInt64(L":LastOpenTime", NowSeconds()) &&
                             statement.BindText(L":ReadChapterId", chapterId) &&
                             statement.BindText(L":ReadChapterTitle", chapterTitle);
                    });
}

}  // namespace lumvel
