/*
 * Checks the database methods that fill a vector with books: which rows each one selects, in what
 * order, and whether it replaces or extends what the vector held. Tests store rows that differ in
 * shelf flag, read flag, last open time, title or owner, then compare the joined ids, so a wrong
 * filter and a wrong order both show up. Vectors often start non-empty to tell replacing members
 * from appending ones.
 */
#include <gtest/gtest.h>

#include "database/SourceNames.h"
#include "tests/database/DatabaseFixture.h"

namespace lumvel::test {
namespace {

class BookListLoadersTest : public DatabaseTest {
 protected:
  // An empty title keeps the one MakeBook gives, which a test below relies on as "Title old". A
  // failed assertion here returns from this helper only; the calling test is marked failed but
  // runs on.
  void Store(const std::wstring& source, const std::wstring& id, int onShelf, int readFlag,
             int64_t lastOpen, const std::wstring& title = L"", const std::wstring& owner = L"") {
    BookRecord book = MakeBook(source, id);
    book.OnShelf = static_cast<uint8_t>(onShelf);
    book.ReadFlag = static_cast<uint8_t>(readFlag);
    book.LastOpenTime = lastOpen;
    if (!title.empty()) book.Title = title;
    book.OwnerUserId = owner;
    ASSERT_TRUE(db_.StoreBook(book));
  }

  // Joins the ids in vector order with a comma after each, so one string comparison covers
  // content, count and order.
  static std::wstring Ids(const std::vector<BookRecord>& books) {
    std::wstring out;
    for (const BookRecord& book : books) out += book.BookId + L",";
    return out;
  }
};

TEST_F(BookListLoadersTest, FamilyMembersSelectAndOrderTheirBooks) {
  Store(L"s", L"old", 1, 0, 100);
  Store(L"s", L"new", 1, 1, 300);
  Store(L"s", L"history", 0, 1, 200);
  Store(L"s", L"gone", 0, 0, 50);
  ASSERT_TRUE(db_.SetBookDownloadState(L"s", L"old", 1));
  ASSERT_TRUE(db_.SetBookDownloadState(L"s", L"new", 2));

  std::vector<BookRecord> books(3);  // every member empties the vector first
  db_.LoadShelfBooks(books);
  EXPECT_EQ(Ids(books), L"new,old,");
  db_.LoadShelfBooksUnsorted(books);
  EXPECT_EQ(books.size(), 2u);
  db_.LoadBooksForCloudSync(books);
  // A book qualifies by being on the shelf or read, newest opening first: 300, 200, 100. The row
  // "gone" has neither flag and appears in the next list instead.
  EXPECT_EQ(Ids(books), L"new,history,old,");
  db_.LoadBooksAfterAccountSwitch(books);
  EXPECT_EQ(Ids(books), L"gone,");
  db_.LoadBooksForCacheCheck(books);
  EXPECT_EQ(Ids(books), L"old,");
  EXPECT_EQ(books[0].DownloadState, 1);
  db_.LoadBooksForCacheCleanup(books);
  // Shelf books come first, then the rest, each part by last opening: 300 and 100, then 200 and
  // 50.
  EXPECT_EQ(Ids(books), L"new,old,history,gone,");
  EXPECT_EQ(books[0].DownloadState, 0);  // a stored 2 reads as 0
  db_.LoadAllBooks(books);
  EXPECT_EQ(books.size(), 4u);
  EXPECT_EQ(books[0].Title, L"Title old");
  EXPECT_EQ(books[0].PageUrl, L"http://p/old");

  Exec(L"DELETE FROM Book");
  db_.LoadShelfBooks(books);
  EXPECT_TRUE(books.empty());
}

TEST_F(BookListLoadersTest, UserBooksFollowTheStoredUser) {
  Store(kLocalImportSourceName, L"mine", 1, 0, 1, L"", L"u1");
  Store(kLocalImportSourceName, L"shared", 1, 0, 2, L"", L"");
  Store(kLocalImportSourceName, L"theirs", 1, 0, 3, L"", L"u2");
  Store(L"site", L"web", 1, 0, 4, L"", L"u1");
  ASSERT_TRUE(db_.StoreUserProfile(L"u1", L"Ann", L"", 0, 0, 0));
  std::vector<BookRecord> books;
  db_.LoadShelfBooks(books);
  ASSERT_EQ(books.size(), 4u);
  db_.LoadUserBooks(books);  // appends
  // The first four ids are the shelf list by open time, 4 down to 1. The two appended ones are
  // local imports owned by the stored user u1 or by nobody; "web" also belongs to u1 but comes
  // from another source.
  EXPECT_EQ(Ids(books), L"web,theirs,shared,mine,mine,shared,");
}

TEST_F(BookListLoadersTest, GroupBooksAppendAndReportWhetherAnyWasFound) {
  Store(L"s", L"a", 1, 0, 1);
  Store(L"s", L"b", 1, 0, 2);
  ASSERT_TRUE(db_.SetBookGroup(L"s", L"a", L"g1"));
  std::vector<BookRecord> books(1);
  EXPECT_FALSE(db_.LoadGroupBooks(L"g2", books));
  EXPECT_EQ(books.size(), 1u);
  EXPECT_TRUE(db_.LoadGroupBooks(L"g1", books));
  ASSERT_EQ(books.size(), 2u);
  EXPECT_EQ(books[1].BookId, L"a");
}

TEST_F(BookListLoadersTest, SameTitleFindsOtherSourcesOnly) {
  Store(L"one", L"k", 0, 0, 1, L"Same");
  Store(L"ONE", L"K2", 0, 0, 1, L"Same");
  Store(L"two", L"k", 0, 0, 1, L"Same");
  Store(L"three", L"x", 0, 0, 1, L"Other");
  // This row is the searched book in other letter case and is on the shelf. Being skipped, it must
  // not set anyOnShelf either. ONE/K2 stays in the result because only its source matches, not its
  // id.
  Exec(L"INSERT INTO Book (Source, BookId, Title, OnShelf) VALUES ('One', 'K', 'Same', 1)");
  bool anyOnShelf = false;
  std::vector<BookRecord> books(5);
  db_.LoadBooksWithSameTitle(L"one", L"k", books, anyOnShelf);
  EXPECT_EQ(Ids(books), L"K2,k,");  // the book itself, in any letter case, is skipped
  EXPECT_FALSE(anyOnShelf);
  ASSERT_TRUE(db_.MarkBookOnShelf(L"two", L"k"));
  db_.LoadBooksWithSameTitle(L"one", L"k", books, anyOnShelf);
  EXPECT_TRUE(anyOnShelf);
  anyOnShelf = true;
  db_.LoadBooksWithSameTitle(L"three", L"x", books, anyOnShelf);
  EXPECT_TRUE(books.empty());
  EXPECT_TRUE(anyOnShelf);  // never cleared
}

TEST_F(BookListLoadersTest, UpdateCheckEntriesLeaveOutImportedBooks) {
  Store(L"s", L"a", 1, 0, 1);
  Store(kLocalImportSourceName, L"file", 1, 0, 2);
  Store(L"s", L"off", 0, 0, 3);
  std::vector<StringTriple> entries(1);
  db_.LoadUpdateCheckEntries(entries);  // appends
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].First, L"s");
  EXPECT_EQ(entries[1].Second, L"a");
  EXPECT_EQ(entries[1].Third, L"Latest");
}

}  // namespace
}  // namespace lumvel::test
