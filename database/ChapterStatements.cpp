/*
 * Reads and writes the rows of the Chapter table, one row for each chapter of a book. Public
 * methods supply the SQL or a column name, and shared helpers prepare the statement, bind the book
 * or chapter key and run it under a Reading, Writing or Exclusive hold. StoreChapterList numbers
 * the rows by their place in the list, and the loading methods sort by that number to give the
 * same order back. Replacing a list therefore means deleting the old rows first and then storing
 * the new ones.
 */
#include "database/Database.h"
#include "database/StatementHelpers.h"

namespace lumvel {

namespace {

// One chapter of one book; chapters match their key exactly.
#define LUMVEL_CHAPTER_MATCH \
  L" WHERE Source = :Source AND NovelId = :NovelId AND ChapterId = :ChapterId"

// Prepares a statement on one book's chapters (:Source, :NovelId) and binds
// the book's key. False when either fails.
bool PrepareForBookChapters(SqlStatement& statement, sqlite3* connection, const wchar_t* sql,
                            const std::wstring& source, const std::wstring& bookId) {
  // The chain ends at the first failure, so nothing is bound to a statement that did not prepare.
  // The SQL must contain both parameters.
  return statement.Prepare(connection, sql) && statement.BindText(L":Source", source) &&
         statement.BindText(L":NovelId", bookId);
}

// The same for one chapter (SQL ending in LUMVEL_CHAPTER_MATCH).
bool PrepareForChapter(SqlStatement& statement, sqlite3* connection, const wchar_t* sql,
                       const std::wstring& source, const std::wstring& bookId,
                       const std::wstring& chapterId) {
  return PrepareForBookChapters(statement, connection, sql, source, bookId) &&
         statement.BindText(L":ChapterId", chapterId);
}

}  // namespace

void BookshelfDb::LoadChapterList(const wchar_t* sql, const std::wstring& source,
                                  const std::wstring& bookId,
                                  std::vector<ChapterRecord>& chapters) {
  // Cleared before anything can fail, so an empty list may mean a failed query as well as a book
  // without chapters.
  chapters.clear();
  Reading hold(*this);
  SqlStatement statement;
  if (!PrepareForBookChapters(statement, GetHandle(), sql, source, bookId)) return;
  SqlResultTable table(statement);
  if (!table.Fetch()) return;
  // Columns are found by name, once before the loop, because SELECT * leaves their order to the
  // table.
  const int cSource = table.ColumnIndex(L"Source");
  const int cBookId = table.ColumnIndex(L"NovelId");
  const int cExtra = table.ColumnIndex(L"ExtraText");
  const int cName = table.ColumnIndex(L"ChapterName");
  const int cId = table.ColumnIndex(L"ChapterId");
  const int cContent = table.ColumnIndex(L"ChapterContent");
  const int cUrl = table.ColumnIndex(L"ChapterUrl");
  const int cOwner = table.ColumnIndex(L"Owner");
  const int cRead = table.ColumnIndex(L"ReadFlag");
  chapters.reserve(static_cast<size_t>(table.RowCount()));
  for (int row = 0; row < table.RowCount(); ++row) {
    ChapterRecord chapter;
    table.GetCell(row, cSource, chapter.Source);
    table.GetCell(row, cBookId, chapter.BookId);
    table.GetCell(row, cExtra, chapter.ExtraText);
    table.GetCell(row, cName, chapter.ChapterName);
    table.GetCell(row, cId, chapter.ChapterId);
    table.GetCell(row, cContent, chapter.ChapterContent);
    table.GetCell(row, cUrl, chapter.ChapterUrl);
    table.GetCell(row, cOwner, chapter.ContentSource);
    std::wstring read;
    // Any non-zero number becomes 1, so a stored 5 reads as 1. When the cell cannot be read, the
    // record keeps its initial flag.
    if (table.GetCell(row, cRead, read)) chapter.ReadFlag = CellToInt64(read) != 0 ? 1 : 0;
    chapters.push_back(std::move(chapter));
  }
}

// Id holds the 0-based position that StoreChapterList wrote, so sorting by it restores the list
// order. CheckBookCache relies on this when it turns an index into an archive entry name.
void BookshelfDb::LoadChapters(const std::wstring& source, const std::wstring& bookId,
                               std::vector<ChapterRecord>& chapters) {
  LoadChapterList(
      L"SELECT * FROM Chapter WHERE Source = :Source AND NovelId = :NovelId "
      L"ORDER BY Id",
      source, bookId, chapters);
}

// The result is a selection, so its indexes are not list positions: if only the chapters with Id 0
// and 4 are read, index 1 holds the chapter with Id 4.
void BookshelfDb::LoadReadChapters(const std::wstring& source, const std::wstring& bookId,
                                   std::vector<ChapterRecord>& chapters) {
  LoadChapterList(
      L"SELECT * FROM Chapter WHERE Source = :Source AND NovelId = :NovelId "
      L"AND ReadFlag = 1 ORDER BY Id",
      source, bookId, chapters);
}

// Selects the whole row so that one statement serves every column asked for. A statement that
// cannot be prepared or bound gives an empty text, which callers cannot tell from an empty column.
std::wstring BookshelfDb::ReadChapterText(const wchar_t* column, const std::wstring& source,
                                          const std::wstring& bookId,
                                          const std::wstring& chapterId) {
  Reading hold(*this);
  SqlStatement statement;
  if (!PrepareForChapter(statement, GetHandle(),
                         L"SELECT * FROM Chapter" LUMVEL_CHAPTER_MATCH L" LIMIT 1", source, bookId,
                         chapterId))
    return L"";
  return FirstRowText(statement, column);
}

std::wstring BookshelfDb::GetChapterTitle(const std::wstring& source, const std::wstring& bookId,
                                          const std::wstring& chapterId) {
  return ReadChapterText(L"ChapterName", source, bookId, chapterId);
}
std::wstring BookshelfDb::GetChapterUrl(const std::wstring& source, const std::wstring& bookId,
                                        const std::wstring& chapterId) {
  return ReadChapterText(L"ChapterUrl", source, bookId, chapterId);
}
std::wstring BookshelfDb::GetChapterSource(const std::wstring& source, const std::wstring& bookId,
                                           const std::wstring& chapterId) {
  // The Owner column is the one that records carry as ContentSource.
  return ReadChapterText(L"Owner", source, bookId, chapterId);
}

// Titles may repeat within a book, and the first in list order wins: with the same title at Id 3
// and Id 9, the key of the row with Id 3 is returned.
std::wstring BookshelfDb::FindChapterKeyByTitle(const std::wstring& source,
                                                const std::wstring& bookId,
                                                const std::wstring& chapterName) {
  Reading hold(*this);
  SqlStatement statement;
  if (!PrepareForBookChapters(
          statement, GetHandle(),
          L"SELECT ChapterId FROM Chapter WHERE Source = :Source AND "
          L"NovelId = :NovelId AND ChapterName = :ChapterName ORDER BY Id LIMIT 1",
          source, bookId) ||
      !statement.BindText(L":ChapterName", chapterName))
    return L"";
  return FirstRowText(statement, L"ChapterId");
}

bool BookshelfDb::IsChapterRead(const std::wstring& source, const std::wstring& bookId,
                                const std::wstring& chapterId) {
  Reading hold(*this);
  SqlStatement statement;
  if (!PrepareForChapter(statement, GetHandle(),
                         L"SELECT ReadFlag FROM Chapter" LUMVEL_CHAPTER_MATCH L" LIMIT 1", source,
                         bookId, chapterId))
    return false;
  SqlResultTable table(statement);
  bool read = false;
  // A missing row, an unreadable flag and a failed query all come out as not read.
  return table.Fetch() && table.GetFlagByName(read, L"ReadFlag") && read;
}

void BookshelfDb::MarkChapterRead(const std::wstring& source, const std::wstring& bookId,
                                  const std::wstring& chapterId) {
  Writing hold(*this);
  SqlStatement statement;
  if (!PrepareForChapter(statement, GetHandle(),
                         L"UPDATE Chapter SET ReadFlag = 1" LUMVEL_CHAPTER_MATCH, source, bookId,
                         chapterId))
    return;
  // The result of the step is dropped: a key that matches no row changes nothing, and the caller
  // is not told.
  statement.Step();
}

// SQLite reports success for an UPDATE that matches no row, so a probe looks for the chapter first
// and a missing one gives false. Both statements run under the same Writing hold, and the inner
// block ends the probe before the update is prepared. The SQL must contain the chapter key
// parameters as well as the one named by `parameter`.
bool BookshelfDb::UpdateChapterColumn(const wchar_t* sql, const wchar_t* parameter,
                                      const std::wstring& source, const std::wstring& bookId,
                                      const std::wstring& chapterId, const std::wstring& value) {
  Writing hold(*this);
  {
    SqlStatement probe;
    if (!PrepareForChapter(probe, GetHandle(),
                           L"SELECT 1 FROM Chapter" LUMVEL_CHAPTER_MATCH L" LIMIT 1", source,
                           bookId, chapterId))
      return false;
    // Step also succeeds when a query ends without a row, so only SQLITE_ROW proves that the
    // chapter exists.
    if (!probe.Step() || probe.LastResult() != SQLITE_ROW) return false;
  }
  SqlStatement update;
  return PrepareForChapter(update, GetHandle(), sql, source, bookId, chapterId) &&
         update.BindText(parameter, value) && update.Step();
}

bool BookshelfDb::SetChapterUrl(const std::wstring& source, const std::wstring& bookId,
                                const std::wstring& chapterId, const std::wstring& url) {
  return UpdateChapterColumn(L"UPDATE Chapter SET ChapterUrl = :ChapterUrl" LUMVEL_CHAPTER_MATCH,
                             L":ChapterUrl", source, bookId, chapterId, url);
}

bool BookshelfDb::SetChapterSource(const std::wstring& source, const std::wstring& bookId,
                                   const std::wstring& chapterId,
                                   const std::wstring& contentSource) {
  return UpdateChapterColumn(L"UPDATE Chapter SET Owner = :Owner" LUMVEL_CHAPTER_MATCH, L":Owner",
                             source, bookId, chapterId, contentSource);
}

// True also when the book had no rows, since deleting nothing succeeds. ReplaceChapterList needs
// this to store the first list of a book.
bool BookshelfDb::DeleteChapters(const std::wstring& source, const std::wstring& bookId) {
  Writing hold(*this);
  SqlStatement statement;
  return PrepareForBookChapters(
             statement, GetHandle(),
             L"DELETE FROM Chapter WHERE Source = :Source AND NovelId = :NovelId", source,
             bookId) &&
         statement.Step();
}

// Only inserts: rows already stored for the book stay, and numbering starts again at 0, so a
// caller replacing a list has to delete the old one first. An empty list is refused before a
// savepoint is opened.
bool BookshelfDb::StoreChapterList(const std::vector<ChapterRecord>& chapters) {
  Exclusive hold(*this);
  if (chapters.empty()) return false;
  // A savepoint, so that the list is also stored as one unit inside a
  // transaction that the caller holds open (the importer's).
  SqlSavepoint work(*this);
  if (!work.Started()) return false;
  SqlStatement insert;
  bool ok = insert.Prepare(GetHandle(),
                           L"INSERT INTO Chapter (Id, Source, NovelId, ChapterId, ExtraText, "
                           L"ChapterName, ReadFlag, ChapterUrl, Owner) VALUES (:Id, :Source, "
                           L":NovelId, :ChapterId, :ExtraText, :ChapterName, :ReadFlag, "
                           L":ChapterUrl, :Owner)");
  // Any chapter that cannot be stored undoes the whole list: a stored list
  // is always complete.
  for (size_t i = 0; ok && i < chapters.size(); ++i) {
    const ChapterRecord& chapter = chapters[i];
    // The position becomes the Id, so the order of the vector is the order later reads return. The
    // book's key comes from each record, which means the caller must fill in Source and BookId on
    // every one. ChapterContent is not among the columns written.
    ok = insert.BindInt(L":Id", static_cast<int32_t>(i)) &&
         insert.BindText(L":Source", chapter.Source) &&
         insert.BindText(L":NovelId", chapter.BookId) &&
         insert.BindText(L":ChapterId", chapter.ChapterId) &&
         insert.BindText(L":ExtraText", chapter.ExtraText) &&
         insert.BindText(L":ChapterName", chapter.ChapterName) &&
         insert.BindInt(L":ReadFlag", chapter.ReadFlag != 0 ? 1 : 0) &&
         insert.BindText(L":ChapterUrl", chapter.ChapterUrl) &&
         insert.BindText(L":Owner", chapter.ContentSource) && insert.Step();
    // SQLite refuses new bindings on a statement that has been stepped until it is reset, so
    // without this the second chapter would fail.
    insert.Reset();
  }
  // Finalized before the savepoint ends, so the insert is no longer open when the list is
  // committed or undone. If a chapter failed, Commit is not reached.
  insert.Finalize();
  return ok && work.Commit();
}

}  // namespace lumvel
