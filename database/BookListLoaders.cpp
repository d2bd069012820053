#include "database/BookColumns.h"
#include "database/Database.h"
#include "database/SourceNames.h"
#include "foundation/StringUtil.h"

namespace lumvel {

namespace {

void AppendBooks(const SqlResultTable& table, std::vector<BookRecord>& books) {
  const BookColumnMap columns(table);
  books.reserve(books.size() + static_cast<size_t>(table.RowCount()));
  for (int row = 0; row < table.RowCount(); ++row) {
    BookRecord book;
    ReadBookRow(table, columns, row, book);
    books.push_back(std::move(book));
  }
}

}  // namespace

void BookshelfDb::LoadBookList(const wchar_t* sql, std::vector<BookRecord>& books) {
  Reading hold(*this);
  books.clear();
  SqlStatement statement;
  if (!statement.Prepare(GetHandle(), sql)) return;
  SqlResultTable table(statement);
  if (!table.Fetch()) return;
  AppendBooks(table, books);
}

void BookshelfDb::LoadShelfBooks(std::vector<BookRecord>& books) {
  LoadBookList(L"SELECT * FROM Book WHERE OnShelf = 1 ORDER BY LastOpenTime DESC", books);
}

void BookshelfDb::LoadShelfBooksUnsorted(std::vector<BookRecord>& books) {
  LoadBookList(L"SELECT * FROM Book WHERE OnShelf = 1", books);
}

void BookshelfDb::LoadBooksForCloudSync(std::vector<BookRecord>& books) {
  LoadBookList(L"SELECT * FROM Book WHERE OnShelf = 1 OR ReadFlag = 1 ORDER BY LastOpenTime DESC",
               books);
}

void BookshelfDb::LoadBooksAfterAccountSwitch(std::vector<BookRecord>& books) {
  LoadBookList(L"SELECT * FROM Book WHERE OnShelf = 0 AND ReadFlag = 0", books);
}

void BookshelfDb::LoadBooksForCacheCheck(std::vector<BookRecord>& books) {
  LoadBookList(L"SELECT * FROM Book WHERE DownloadState = 1 ORDER BY LastOpenTime DESC", books);
}

void BookshelfDb::LoadBooksForCacheCleanup(std::vector<BookRecord>& books) {
  LoadBookList(L"SELECT * FROM Book ORDER BY OnShelf DESC, LastOpenTime DESC", books);
}

void BookshelfDb::LoadAllBooks(std::vector<BookRecord>& books) {
  LoadBookList(L"SELECT * FROM Book", books);
}

void BookshelfDb::LoadUserBooks(std::vector<BookRecord>& books) {
  UserProfile profile;
  LoadUserProfile(profile);
  Reading hold(*this);
  SqlStatement statement;
  if (!statement.Prepare(GetHandle(), L"SELECT * FROM Book WHERE Source = :Source") ||
      !statement.BindText(L":Source", kLocalImportSourceName))
    return;
  SqlResultTable table(statement);
  if (!table.Fetch()) return;
  const BookColumnMap columns(table);
  for (int row = 0; row < table.RowCount(); ++row) {
    std::wstring owner;
    if (columns.owner >= 0) table.GetCell(row, columns.owner, owner);
    if (!owner.empty() && owner != profile.UserId) continue;
    BookRecord book;
    ReadBookRow(table, columns, row, book);
    books.push_back(std::move(book));
  }
}

bool BookshelfDb::LoadGroupBooks(const std::wstring& groupId, std::vector<BookRecord>& books) {
  Reading hold(*this);
  SqlStatement statement;
  if (!statement.Prepare(GetHandle(), L"SELECT * FROM Book WHERE GroupId = :GroupId") ||
      !statement.BindText(L":GroupId", groupId))
    return false;
  SqlResultTable table(statement);
  if (!table.Fetch() || table.RowCount() == 0) return false;
  AppendBooks(table, books);
  return true;
}

void BookshelfDb::LoadBooksWithSameTitle(const std::wstring& source, const std::wstring& bookId,
                                         std::vector<BookRecord>& books, bool& anyOnShelf) {
  const std::wstring title = GetBookTitle(source, bookId);
  books.clear();
  Reading hold(*this);
  SqlStatement statement;
  if (!statement.Prepare(GetHandle(), L"SELECT * FROM Book WHERE Title = :Title") ||
      !statement.BindText(L":Title", title))
    return;
  SqlResultTable table(statement);
  if (!table.Fetch()) return;
  const BookColumnMap columns(table);
  for (int row = 0; row < table.RowCount(); ++row) {
    BookRecord book;
    ReadBookRow(table, columns, row, book);
    if (CompareNoCase(book.Source, source) == 0 && CompareNoCase(book.BookId, bookId) == 0)
      continue;  // the book itself
    if (book.OnShelf == 1) anyOnShelf = true;
    books.push_back(std::move(book));
  }
}

void BookshelfDb::LoadUpdateCheckEntries(std::vector<StringTriple>& entries) {
  Reading hold(*this);
  SqlStatement statement;
  if (!statement.Prepare(GetHandle(),
                         L"SELECT Source, BookId, LatestChapter FROM Book WHERE OnShelf = 1 AND "
                         L"Source <> :Local ORDER BY LastOpenTime DESC") ||
      !statement.BindText(L":Local", kLocalImportSourceName))
    return;
  SqlResultTable table(statement);
  if (!table.Fetch()) return;
  const int source = table.ColumnIndex(L"Source");
  const int bookId = table.ColumnIndex(L"BookId");
  const int latest = table.ColumnIndex(L"LatestChapter");
  for (int row = 0; row < table.RowCount(); ++row) {
    StringTriple entry;
    if (source >= 0) table.GetCell(row, source, entry.First);
    if (bookId >= 0) table.GetCell(row, bookId, entry.Second);
    if (latest >= 0) table.GetCell(row, latest, entry.Third);
    entries.push_back(std::move(entry));
  }
}

}  // namespace lumvel
