/*
 * Fills lists of books, or of source, id and latest-chapter triples, from SELECTs on the Book
 * table. The book loaders all end in AppendBookRows, which fetches the whole result, maps its
 * columns once and passes each record to a filter. Those that go through LoadBookList replace the
 * caller's list, while LoadUserBooks, LoadGroupBooks and LoadUpdateCheckEntries add to it. Each
 * query runs under a Reading hold.
 */
#include "database/BookColumns.h"
#include "database/Database.h"
#include "database/SourceNames.h"
#include "foundation/StringUtil.h"

namespace lumvel {

namespace {

// Runs a query of book rows (binding `value` to `parameter` unless that is
// null) and appends the books that `keep` accepts. False when the query
// fails.
template <typename Keep>
bool AppendBookRows(sqlite3* connection, const wchar_t* sql, const wchar_t* parameter,
                    const std::wstring& value, std::vector<BookRecord>& books, Keep keep) {
  SqlStatement statement;
  if (!statement.Prepare(connection, sql)) return false;
  if (parameter != nullptr && !statement.BindText(parameter, value)) return false;
  SqlResultTable table(statement);
  // Nothing has been appended up to here, so a failed prepare, bind or fetch leaves `books` as it
  // was.
  if (!table.Fetch()) return false;
  const BookColumnMap columns(table);
  books.reserve(books.size() + static_cast<size_t>(table.RowCount()));
  for (int row = 0; row < table.RowCount(); ++row) {
    // A new record for each row keeps a field that is not read from inheriting the previous book's
    // value.
    BookRecord book;
    ReadBookRow(table, columns, row, book);
    if (keep(book)) books.push_back(std::move(book));
  }
  return true;
}

bool KeepAll(const BookRecord&) { return true; }

}  // namespace

// The list is cleared first and the query's success is dropped, so a failed query and one without
// rows both give an empty list.
void BookshelfDb::LoadBookList(const wchar_t* sql, std::vector<BookRecord>& books) {
  Reading hold(*this);
  books.clear();
  AppendBookRows(GetHandle(), sql, nullptr, L"", books, KeepAll);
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

// Picks the books that are neither on the shelf nor flagged as read. A NULL in either column fails
// its `= 0` test, so such a row is left out.
void BookshelfDb::LoadBooksAfterAccountSwitch(std::vector<BookRecord>& books) {
  LoadBookList(L"SELECT * FROM Book WHERE OnShelf = 0 AND ReadFlag = 0", books);
}

void BookshelfDb::LoadBooksForCacheCheck(std::vector<BookRecord>& books) {
  LoadBookList(L"SELECT * FROM Book WHERE DownloadState = 1 ORDER BY LastOpenTime DESC", books);
}

// Shelf books come first, each part running from the latest opened to the oldest. With (OnShelf,
// LastOpenTime) rows (0, 900), (1, 50) and (1, 100), the order is (1, 100), (1, 50), (0, 900).
void BookshelfDb::LoadBooksForCacheCleanup(std::vector<BookRecord>& books) {
  LoadBookList(L"SELECT * FROM Book ORDER BY OnShelf DESC, LastOpenTime DESC", books);
}

void BookshelfDb::LoadAllBooks(std::vector<BookRecord>& books) {
  LoadBookList(L"SELECT * FROM Book", books);
}

// Appends the local-import books that have no owner or belong to the stored user. With an empty
// user id only the ownerless books pass.
void BookshelfDb::LoadUserBooks(std::vector<BookRecord>& books) {
  UserProfile profile;
  LoadUserProfile(profile);
  Reading hold(*this);
  AppendBookRows(GetHandle(), L"SELECT * FROM Book WHERE Source = :Source", L":Source",
                 kLocalImportSourceName, books, [&](const BookRecord& book) {
                   return book.OwnerUserId.empty() || book.OwnerUserId == profile.UserId;
                 });
}

// True only when this call added a book: a list that held 3 entries must end with more than 3.
bool BookshelfDb::LoadGroupBooks(const std::wstring& groupId, std::vector<BookRecord>& books) {
  Reading hold(*this);
  const size_t before = books.size();
  return AppendBookRows(GetHandle(), L"SELECT * FROM Book WHERE GroupId = :GroupId", L":GroupId",
                        groupId, books, KeepAll) &&
         books.size() > before;
}

// The caller must set anyOnShelf to false beforehand, because it is only ever raised here.
void BookshelfDb::LoadBooksWithSameTitle(const std::wstring& source, const std::wstring& bookId,
                                         std::vector<BookRecord>& books, bool& anyOnShelf) {
  const std::wstring title = GetBookTitle(source, bookId);
  books.clear();
  Reading hold(*this);
  AppendBookRows(
      GetHandle(), L"SELECT * FROM Book WHERE Title = :Title", L":Title", title, books,
      [&](const BookRecord& book) {
        // Both parts of the key must match, ignoring case as LUMVEL_BOOK_MATCH does; a book with
        // the same id from another source stays in the list.
        if (CompareNoCase(book.Source, source) == 0 && CompareNoCase(book.BookId, bookId) == 0)
          return false;  // the book itself
        if (book.OnShelf == 1) anyOnShelf = true;
        return true;
      });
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
