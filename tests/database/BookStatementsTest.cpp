/*
 * Checks the statements that work on single books: storing and loading a whole record, reading and
 * writing one column, setting flags and times, and deleting a book with its dependent rows. Most
 * tests store a book from MakeBook, change it through one method and read it back through
 * LoadBook, a getter or plain SQL. Several also use a key without a row, to pin down what callers
 * get then: empty text, untouched outputs, or a write that still reports success.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "tests/database/DatabaseFixture.h"

namespace lumvel::test {
namespace {

using BookStatementsTest = DatabaseTest;

TEST_F(BookStatementsTest, StoreInsertsThenUpdatesAndLoadReadsEveryField) {
  BookRecord book = MakeBook(L"site", L"b1");
  book.UpdateTime = 5000000000LL;  // needs more than 32 bits
  // Equals 4294967299. Cut to 32 bits it would become 3, so both the loaded number and its text
  // form below prove that the full width survives.
  book.LastOpenTime = 4294967296LL + 3;
  book.AddedTime = 1700000000;
  book.HasUpdate = 1;
  book.ReadFlag = 1;
  book.Serialising = 0;
  book.GroupId = L"0123";  // an id that looks like a number stays text
  book.ReadChapterId = L"c1";
  book.ReadChapterTitle = L"One";
  book.ExtraFlag = 1;
  book.OwnerUserId = L"me";
  ASSERT_TRUE(db_.StoreBook(book));
  // The state is set between the two stores on purpose: the second one updates the row from a
  // record that does not carry this value, and must leave the column alone.
  ASSERT_TRUE(db_.SetBookDownloadState(L"site", L"b1", 1));
  ASSERT_TRUE(db_.SetBookZoomFromService(L"site", L"b1", 120));

  book.Author = L"Second author";
  ASSERT_TRUE(db_.StoreBook(book));
  std::vector<BookRecord> all;
  db_.LoadAllBooks(all);
  ASSERT_EQ(all.size(), 1u);  // updated, not added

  BookRecord loaded;
  ASSERT_TRUE(db_.LoadBook(L"site", L"b1", loaded));
  EXPECT_EQ(loaded.Uuid, book.Uuid);
  EXPECT_EQ(loaded.SiteTitle, book.SiteTitle);
  EXPECT_EQ(loaded.Title, book.Title);
  EXPECT_EQ(loaded.Author, L"Second author");
  EXPECT_EQ(loaded.Intro, book.Intro);
  EXPECT_EQ(loaded.CoverUrl, book.CoverUrl);
  EXPECT_EQ(loaded.LatestChapterTitle, book.LatestChapterTitle);
  EXPECT_EQ(loaded.ExtraInfo, book.ExtraInfo);
  EXPECT_EQ(loaded.Serialising, 0);
  EXPECT_EQ(loaded.HasUpdate, 1);
  EXPECT_EQ(loaded.DownloadState, 1);  // kept by the second store
  EXPECT_EQ(loaded.OnShelf, 1);
  EXPECT_EQ(loaded.ReadFlag, 1);
  EXPECT_EQ(loaded.UpdateTime, 5000000000LL);
  EXPECT_EQ(loaded.LastOpenTime, 4294967299LL);
  EXPECT_EQ(loaded.AddedTime, 1700000000);
  EXPECT_EQ(loaded.GroupId, L"0123");
  EXPECT_EQ(loaded.ReadChapterId, L"c1");
  EXPECT_EQ(loaded.ReadChapterTitle, L"One");
  EXPECT_EQ(loaded.ExtraFlag, 1);
  EXPECT_EQ(loaded.PageUrl, book.PageUrl);
  EXPECT_EQ(loaded.ChapterListUrl, book.ChapterListUrl);
  EXPECT_EQ(loaded.OwnerUserId, L"me");
  EXPECT_EQ(db_.GetBookDownloadState(L"site", L"b1"), 1);
  EXPECT_EQ(db_.GetBookLastOpenTime(L"site", L"b1"), 4294967299LL);
  EXPECT_EQ(db_.GetBookLastOpenTimeText(L"site", L"b1"), L"4294967299");
}

TEST_F(BookStatementsTest, LoadOfAMissingBookLeavesTheRecord) {
  BookRecord book = MakeBook(L"x", L"y");
  // A copy from before the call, since a failed load must not clear or half fill the caller's
  // record.
  const BookRecord before = book;
  EXPECT_FALSE(db_.LoadBook(L"site", L"none", book));
  EXPECT_EQ(book.Title, before.Title);
  EXPECT_EQ(book.Source, L"x");
}

TEST_F(BookStatementsTest, LoadMatchesTheKeyIgnoringCaseAndKeepsTheAskedForForm) {
  ASSERT_TRUE(db_.StoreBook(MakeBook(L"Site", L"AbC")));
  BookRecord loaded;
  ASSERT_TRUE(db_.LoadBook(L"SITE", L"abc", loaded));
  // The loaded record carries the key as the caller wrote it, not the stored "Site" and "AbC".
  // Code comparing the result with its own key therefore needs no case folding.
  EXPECT_EQ(loaded.Source, L"SITE");
  EXPECT_EQ(loaded.BookId, L"abc");
}

TEST_F(BookStatementsTest, FlagsLoadAsOneOnlyForTheNumberOne) {
  ASSERT_TRUE(db_.StoreBook(MakeBook(L"s", L"b")));
  // Plain SQL puts in numbers other than 0 and 1. LoadBook turns the 2s and the 7 into 0, while
  // GetBookDownloadState returns the stored 2, so the two can disagree about the same row.
  Exec(L"UPDATE Book SET Serialising = 2, DownloadState = 2, HasUpdate = 7, OnShelf = 1");
  BookRecord book;
  ASSERT_TRUE(db_.LoadBook(L"s", L"b", book));
  EXPECT_EQ(book.Serialising, 0);
  EXPECT_EQ(book.DownloadState, 0);
  EXPECT_EQ(book.HasUpdate, 0);
  EXPECT_EQ(book.OnShelf, 1);
  EXPECT_EQ(db_.GetBookDownloadState(L"s", L"b"), 2);
}

TEST_F(BookStatementsTest, AddBookRowAddsOneRowWithAFreshUuid) {
  db_.AddBookRow(L"s", L"b", L"http://p", L"Site", L"Name");
  const std::wstring uuid = db_.GetBookUuid(L"s", L"b");
  // A UUID in text form has 32 hex digits and 4 hyphens. AddBookRow's calls give no result to
  // check here, so the row is judged by reading it back.
  EXPECT_EQ(uuid.size(), 36u);
  EXPECT_EQ(db_.GetBookTitle(L"s", L"b"), L"Name");
  EXPECT_EQ(db_.GetBookPageUrl(L"s", L"b"), L"http://p");
  BookRecord book;
  ASSERT_TRUE(db_.LoadBook(L"s", L"b", book));
  EXPECT_EQ(book.Serialising, 1);  // the table's default
  EXPECT_EQ(book.OnShelf, 0);
  db_.AddBookRow(L"s", L"b", L"http://other", L"Site", L"Other");  // row exists: kept
  ASSERT_TRUE(db_.MarkBookOnShelf(L"s", L"b"));
  db_.AddBookRow(L"s", L"b", L"http://other", L"Site", L"Other");  // on the shelf: kept
  std::vector<BookRecord> all;
  db_.LoadAllBooks(all);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].Uuid, uuid);
  EXPECT_EQ(all[0].Title, L"Name");
}

TEST_F(BookStatementsTest, OneColumnReadsAndWrites) {
  ASSERT_TRUE(db_.StoreBook(MakeBook(L"s", L"b")));
  using Setter =
      bool (BookshelfDb::*)(const std::wstring&, const std::wstring&, const std::wstring&);
  using Getter = std::wstring (BookshelfDb::*)(const std::wstring&, const std::wstring&);
  // Each entry pairs a setter with the column it should write. The column is read by plain SQL
  // rather than by the matching getter, so a setter and getter that share a wrong column cannot
  // hide each other.
  const struct {
    const char* name;
    Setter set;
    const wchar_t* column;
  } writes[] = {
      {"author", &BookshelfDb::SetBookAuthor, L"Author"},
      {"intro", &BookshelfDb::SetBookIntro, L"Intro"},
      {"cover", &BookshelfDb::SetBookCoverUrl, L"CoverUrl"},
      {"latest", &BookshelfDb::SetBookLatestChapterTitle, L"LatestChapter"},
      {"latest 2", &BookshelfDb::SetLatestChapterTitle, L"LatestChapter"},
      {"extra", &BookshelfDb::SetBookExtraInfo, L"ExtraInfo"},
      {"page", &BookshelfDb::SetBookPageUrl, L"PageUrl"},
      {"list", &BookshelfDb::SetBookChapterListUrl, L"ChapterListUrl"},
      {"read id", &BookshelfDb::SetReadChapterId, L"ReadChapterId"},
      {"read title", &BookshelfDb::SetReadChapterTitle, L"ReadChapterTitle"},
      {"group", &BookshelfDb::SetBookGroup, L"GroupId"},
      {"uuid", &BookshelfDb::SetBookUuid, L"Id"},
      {"uuid 2", &BookshelfDb::ReassignBookUuid, L"Id"},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w.name);
    // The apostrophe would break a statement that pasted the value in unescaped. The column name
    // makes values differ between columns, so a write to the wrong one is noticed; for Author the
    // value is v'Author.
    const std::wstring value = std::wstring(L"v'") + w.column;
    EXPECT_TRUE((db_.*w.set)(L"s", L"b", value));
    SqlResultTable table;
    ASSERT_TRUE(db_.Query(std::wstring(L"SELECT ") + w.column + L" AS v FROM Book", table));
    EXPECT_EQ(table.Rows()[0][0], value);
    // True means that the statement ran, not that a row changed. Callers who need to know whether
    // the book exists have to ask BookRowExists.
    EXPECT_TRUE((db_.*w.set)(L"s", L"missing", L"x"));  // no row: still true
  }
  // These expectations depend on the loop above having run first: all but the title and the url
  // key expect values it wrote. No setter there touches the title, so it is still the one from
  // MakeBook.
  const struct {
    const char* name;
    Getter get;
    const wchar_t* expected;
  } reads[] = {
      {"title", &BookshelfDb::GetBookTitle, L"Title b"},
      {"lookup", &BookshelfDb::LookupBookTitle, L"Title b"},
      {"uuid", &BookshelfDb::GetBookUuid, L"v'Id"},
      {"read id", &BookshelfDb::GetReadChapterId, L"v'ReadChapterId"},
      {"latest", &BookshelfDb::GetLatestChapterTitle, L"v'LatestChapter"},
      {"page", &BookshelfDb::GetBookPageUrl, L"v'PageUrl"},
      {"list", &BookshelfDb::GetBookChapterListUrl, L"v'ChapterListUrl"},
      {"url key (no column)", &BookshelfDb::GetBookUrlKey, L""},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ((db_.*r.get)(L"s", L"b"), r.expected);
    EXPECT_EQ((db_.*r.get)(L"s", L"missing"), L"");
  }
}

TEST_F(BookStatementsTest, FlagWritesAndTimes) {
  ASSERT_TRUE(db_.StoreBook(MakeBook(L"s", L"b")));
  EXPECT_TRUE(db_.IsBookOnShelf(L"s", L"b"));
  // Taking a book off the shelf clears a flag and keeps the row, so the later MarkBookOnShelf can
  // bring it back.
  ASSERT_TRUE(db_.RemoveBookFromShelf(L"s", L"b"));
  EXPECT_FALSE(db_.IsBookOnShelf(L"s", L"b"));
  EXPECT_TRUE(db_.BookRowExists(L"s", L"b"));
  EXPECT_FALSE(db_.BookRowExists(L"s", L"c"));
  ASSERT_TRUE(db_.MarkBookOnShelf(L"s", L"b"));
  // Set to 1 first, so that the 0 read at the end can only come from MarkBookComplete.
  ASSERT_TRUE(db_.SetBookSerialising(L"s", L"b", 1));
  ASSERT_TRUE(db_.MarkBookComplete(L"s", L"b"));
  ASSERT_TRUE(db_.SetBookHasUpdate(L"s", L"b", 1));
  ASSERT_TRUE(db_.SetBookReadFlag(L"s", L"b", 1));
  // Both times lie above 2147483647, the largest signed 32-bit number, and differ by one, so
  // truncated or swapped columns would show.
  ASSERT_TRUE(db_.SetBookAddedTime(L"s", L"b", 4102444800LL));
  ASSERT_TRUE(db_.SetBookLastOpenTime(L"s", L"b", 4102444801LL));
  // SetBookUpdateTime takes no time and uses the current one. The value is therefore checked
  // against a range, from this moment to five seconds later, instead of an exact number.
  const int64_t before = std::time(nullptr);
  ASSERT_TRUE(db_.SetBookUpdateTime(L"s", L"b"));
  BookRecord book;
  ASSERT_TRUE(db_.LoadBook(L"s", L"b", book));
  EXPECT_EQ(book.OnShelf, 1);
  EXPECT_EQ(book.Serialising, 0);
  EXPECT_EQ(book.HasUpdate, 1);
  EXPECT_EQ(book.ReadFlag, 1);
  EXPECT_EQ(book.AddedTime, 4102444800LL);
  EXPECT_EQ(book.LastOpenTime, 4102444801LL);
  EXPECT_GE(book.UpdateTime, before);
  EXPECT_LE(book.UpdateTime, before + 5);
}

TEST_F(BookStatementsTest, ClearReadFlagForOneBookOrForAll) {
  for (const auto& [source, id] : {std::pair{L"a", L"1"}, {L"b", L"1"}, {L"", L"1"}, {L"", L"2"}}) {
    BookRecord book = MakeBook(source, id);
    book.ReadFlag = 1;
    ASSERT_TRUE(db_.StoreBook(book));
  }
  // Uses EXPECT_TRUE because GoogleTest's ASSERT macros return without a value and cannot be used
  // in a lambda that returns one.
  auto readCount = [&] {
    SqlResultTable table;
    EXPECT_TRUE(db_.Query(L"SELECT count(*) AS n FROM Book WHERE ReadFlag = 1", table));
    return CellToInt(table.Rows()[0][0]);
  };
  ASSERT_TRUE(db_.ClearBookReadFlag(L"", L"1"));  // only the row with an empty source
  EXPECT_EQ(readCount(), 3);
  EXPECT_FALSE(db_.BookRowExists(L"", L"3"));
  ASSERT_TRUE(db_.ClearBookReadFlag(L"a", L"1"));
  EXPECT_EQ(readCount(), 2);
  // Two empty arguments mean every book, not the book with an empty key. The two rows still
  // marked, b/1 and the one with an empty source and id 2, are cleared together. An empty source
  // with a given id, as in the first call, still names one row.
  ASSERT_TRUE(db_.ClearBookReadFlag(L"", L""));
  EXPECT_EQ(readCount(), 0);
}

TEST_F(BookStatementsTest, ReadPositionTakesTheChapterTitle) {
  ASSERT_TRUE(db_.StoreBook(MakeBook(L"s", L"b")));
  ASSERT_TRUE(db_.StoreChapterList(MakeChapters(L"s", L"b", 3)));
  const int64_t before = std::time(nullptr);
  // The caller passes only the chapter id. The title is looked up in the stored chapter list,
  // which is why the list has to be stored first; the read flag and last open time are set by the
  // same call.
  ASSERT_TRUE(db_.SetBookReadPosition(L"s", L"b", L"c2"));
  BookRecord book;
  ASSERT_TRUE(db_.LoadBook(L"s", L"b", book));
  EXPECT_EQ(book.ReadFlag, 1);
  EXPECT_EQ(book.ReadChapterId, L"c2");
  EXPECT_EQ(book.ReadChapterTitle, L"Chapter c2");
  EXPECT_GE(book.LastOpenTime, before);
  ASSERT_TRUE(db_.SetBookReadPosition(L"s", L"b", L"gone"));
  ASSERT_TRUE(db_.LoadBook(L"s", L"b", book));
  EXPECT_EQ(book.ReadChapterId, L"gone");
  // For an id that is not in the list, the position is still stored and the title becomes empty.
  // Keeping "Chapter c2" would pair the new id with the old chapter's title.
  EXPECT_EQ(book.ReadChapterTitle, L"");
}

TEST_F(BookStatementsTest, SummaryAndExportInfoLeaveOutputsWithoutARow) {
  std::wstring title = L"t", author = L"a", latest = L"l";
  db_.GetBookSummary(L"s", L"none", title, author, latest);
  db_.GetBookExportInfo(L"s", L"none", title, author, latest);
  // Joining the three texts checks in one comparison that neither call changed any of its outputs.
  EXPECT_EQ(title + author + latest, L"tal");
  ASSERT_TRUE(db_.StoreBook(MakeBook(L"s", L"b")));
  db_.GetBookSummary(L"s", L"b", title, author, latest);
  EXPECT_EQ(title, L"Title b");
  EXPECT_EQ(author, L"Author");
  EXPECT_EQ(latest, L"Latest");
  std::wstring intro;
  db_.GetBookExportInfo(L"s", L"b", title, author, intro);
  EXPECT_EQ(intro, L"Intro");
}

// Compares the two deletes on identical data: each book gets a row, four chapters and one pending
// change. Both remove the row and the chapters, but only DeleteBookRows also removes the book's
// pending changes.
TEST_F(BookStatementsTest, DeletesRemoveTheBookWithItsRows) {
  for (const wchar_t* id : {L"b1", L"b2"}) {
    ASSERT_TRUE(db_.StoreBook(MakeBook(L"s", id)));
    ASSERT_TRUE(db_.StoreChapterList(MakeChapters(L"s", id, 4)));
    ASSERT_TRUE(db_.AddPendingBookChange(L"u", L"", L"Add", MakeBook(L"s", id)));
  }
  db_.DeleteBookAndChapters(L"s", L"b1");
  EXPECT_FALSE(db_.BookRowExists(L"s", L"b1"));
  std::vector<ChapterRecord> chapters;
  db_.LoadChapters(L"s", L"b1", chapters);
  EXPECT_TRUE(chapters.empty());
  std::vector<PendingChange> changes;
  ASSERT_TRUE(db_.LoadPendingBookChanges(changes));
  EXPECT_EQ(changes.size(), 2u);  // kept by this delete

  db_.DeleteBookRows(L"s", L"b2");
  EXPECT_FALSE(db_.BookRowExists(L"s", L"b2"));
  db_.LoadChapters(L"s", L"b2", chapters);
  EXPECT_TRUE(chapters.empty());
  ASSERT_TRUE(db_.LoadPendingBookChanges(changes));
  // Two changes were waiting before this delete and the one for b2 went with its book. The change
  // for b1 remains although b1 itself is gone, so a pending change can outlive its book row.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].Book.BookId, L"b1");
}

}  // namespace
}  // namespace lumvel::test
