/*
 * Exercises the chapter statements of the fixture's db_: storing a list, loading it back, marking
 * chapters read, single-value lookups, changing a chapter's address or source, and deletion. A
 * list goes in through StoreChapterList and is checked through LoadChapters or a lookup, so a
 * store and its readers are tested as a pair. Source and book id together pick out a list, and the
 * chapter id picks the row within it. The last two tests cover transactions: a store that fails
 * must undo itself, and one made inside the caller's transaction must share its fate.
 */
#include <gtest/gtest.h>

#include "tests/database/DatabaseFixture.h"

namespace lumvel::test {
namespace {

using ChapterStatementsTest = DatabaseTest;

TEST_F(ChapterStatementsTest, StoredListLoadsInOrderWithoutContent) {
  // An empty list is refused with false rather than counted as a store of nothing.
  EXPECT_FALSE(db_.StoreChapterList({}));
  auto chapters = MakeChapters(L"s", L"b", 5);
  chapters[3].ReadFlag = 1;
  chapters[2].ExtraText = L"extra";
  chapters[1].ChapterContent = L"not stored";
  ASSERT_TRUE(db_.StoreChapterList(chapters));
  // Two leftover entries go in on purpose: a load that appended would end with 7 chapters, not 5.
  std::vector<ChapterRecord> loaded(2);
  db_.LoadChapters(L"s", L"b", loaded);
  ASSERT_EQ(loaded.size(), 5u);
  for (size_t i = 0; i < loaded.size(); ++i) {
    EXPECT_EQ(loaded[i].ChapterId, chapters[i].ChapterId);
    EXPECT_EQ(loaded[i].ChapterName, chapters[i].ChapterName);
    EXPECT_EQ(loaded[i].ChapterUrl, chapters[i].ChapterUrl);
    EXPECT_EQ(loaded[i].ContentSource, L"s");
    EXPECT_EQ(loaded[i].Source, L"s");
    EXPECT_EQ(loaded[i].BookId, L"b");
    EXPECT_EQ(loaded[i].ChapterContent, L"");
    EXPECT_EQ(loaded[i].ContentReady, 0);
  }
  EXPECT_EQ(loaded[2].ExtraText, L"extra");
  EXPECT_EQ(loaded[3].ReadFlag, 1);
  // The vector still holds the five chapters from above, so this shows that a load finding nothing
  // also clears it.
  db_.LoadChapters(L"s", L"other", loaded);
  EXPECT_TRUE(loaded.empty());
}

TEST_F(ChapterStatementsTest, ReadFlagsAndLookups) {
  auto chapters = MakeChapters(L"s", L"b", 4);
  // Chapters c1 and c2 are now both titled "Chapter c1", and the title lookup further down has to
  // settle on c1, the earlier one.
  chapters[2].ChapterName = chapters[1].ChapterName;  // two chapters share a name
  ASSERT_TRUE(db_.StoreChapterList(chapters));
  EXPECT_FALSE(db_.IsChapterRead(L"s", L"b", L"c1"));
  // A chapter without a row gives the same false as an unread one, so callers can't tell the two
  // apart by this call.
  EXPECT_FALSE(db_.IsChapterRead(L"s", L"b", L"missing"));
  db_.MarkChapterRead(L"s", L"b", L"c1");
  db_.MarkChapterRead(L"s", L"b", L"c3");
  EXPECT_TRUE(db_.IsChapterRead(L"s", L"b", L"c1"));
  EXPECT_TRUE(db_.IsChapterDownloaded(L"s", L"b", L"c3"));
  std::vector<ChapterRecord> read;
  db_.LoadReadChapters(L"s", L"b", read);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].ChapterId, L"c1");
  EXPECT_EQ(read[1].ChapterId, L"c3");

  EXPECT_EQ(db_.GetChapterTitle(L"s", L"b", L"c0"), L"Chapter c0");
  EXPECT_EQ(db_.GetChapterTitle(L"t", L"b", L"c0"), L"");  // another source
  EXPECT_EQ(db_.GetChapterUrl(L"s", L"b", L"c0"), L"http://x/c0");
  EXPECT_EQ(db_.GetChapterSource(L"s", L"b", L"c0"), L"s");
  EXPECT_EQ(db_.FindChapterKeyByTitle(L"s", L"b", L"Chapter c1"), L"c1");
  // Filled beforehand so that the empty result proves a miss overwrites the out parameter.
  std::wstring key = L"x";
  db_.FindChapterKeyByTitle(L"s", L"b", L"No such", key);
  EXPECT_EQ(key, L"");
}

TEST_F(ChapterStatementsTest, SwitchingAChaptersSourceNeedsItsRow) {
  ASSERT_TRUE(db_.StoreChapterList(MakeChapters(L"s", L"b", 2)));
  EXPECT_FALSE(db_.SetChapterUrl(L"s", L"b", L"nope", L"http://n"));
  EXPECT_FALSE(db_.SetChapterSource(L"s", L"b", L"nope", L"t"));
  std::vector<ChapterRecord> chapters;
  db_.LoadChapters(L"s", L"b", chapters);
  EXPECT_EQ(chapters.size(), 2u);  // nothing inserted
  EXPECT_TRUE(db_.SetChapterUrl(L"s", L"b", L"c1", L"http://other/1"));
  EXPECT_TRUE(db_.SetChapterSource(L"s", L"b", L"c1", L"t"));
  EXPECT_EQ(db_.GetChapterUrl(L"s", L"b", L"c1"), L"http://other/1");
  // The row is still found under source "s" although its chapter source is now "t": the change
  // leaves the key of the row alone.
  EXPECT_EQ(db_.GetChapterSource(L"s", L"b", L"c1"), L"t");
}

TEST_F(ChapterStatementsTest, ReplacingAListKeepsOnlyTheNewOne) {
  ASSERT_TRUE(db_.StoreChapterList(MakeChapters(L"s", L"b", 3, L"old")));
  ASSERT_TRUE(db_.StoreChapterList(MakeChapters(L"s", L"b2", 2)));
  // Deletion is limited to one book of the source; the two chapters of "b2" must survive it.
  EXPECT_TRUE(db_.DeleteChapters(L"s", L"b"));
  ASSERT_TRUE(db_.StoreChapterList(MakeChapters(L"s", L"b", 4, L"new")));
  std::vector<ChapterRecord> chapters;
  db_.LoadChapters(L"s", L"b", chapters);
  ASSERT_EQ(chapters.size(), 4u);
  EXPECT_EQ(chapters[0].ChapterId, L"new0");
  db_.LoadChapters(L"s", L"b2", chapters);
  EXPECT_EQ(chapters.size(), 2u);
  // Deleting a list that has no rows counts as success.
  EXPECT_TRUE(db_.DeleteChapters(L"s", L"none"));
}

TEST_F(ChapterStatementsTest, AFailingChapterRollsTheWholeListBack) {
  ASSERT_TRUE(db_.StoreChapterList(MakeChapters(L"s", L"b", 2, L"kept")));
  // A trigger refuses one chapter of the new list.
  Exec(
      L"CREATE TRIGGER refuse BEFORE INSERT ON Chapter WHEN NEW.ChapterId = 'bad' "
      L"BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto chapters = MakeChapters(L"s", L"b", 5, L"new");
  // Rows new0 to new2 come before the refused one. RAISE(ABORT) undoes just the failing statement,
  // so those three disappear only if the store rolls back the whole list.
  chapters[3].ChapterId = L"bad";
  EXPECT_FALSE(db_.StoreChapterList(chapters));
  std::vector<ChapterRecord> loaded;
  db_.LoadChapters(L"s", L"b", loaded);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].ChapterId, L"kept0");
  EXPECT_TRUE(db_.BeginTransaction());  // the failed store left none open
  EXPECT_TRUE(db_.RollbackTransaction());
}

TEST_F(ChapterStatementsTest, ListStoredInsideTheCallersTransactionFollowsIt) {
  // The importer wraps its statements in a transaction of its own.
  ASSERT_TRUE(db_.BeginTransaction());
  // SQLite refuses a second BEGIN on a connection, so the store has to cope with a transaction
  // that is already open. Its true result is not final here: the caller's rollback still removes
  // the three rows.
  EXPECT_TRUE(db_.StoreChapterList(MakeChapters(L"s", L"b", 3)));
  ASSERT_TRUE(db_.RollbackTransaction());
  std::vector<ChapterRecord> loaded;
  db_.LoadChapters(L"s", L"b", loaded);
  EXPECT_TRUE(loaded.empty());
  ASSERT_TRUE(db_.BeginTransaction());
  EXPECT_TRUE(db_.StoreChapterList(MakeChapters(L"s", L"b", 3)));
  ASSERT_TRUE(db_.CommitTransaction());
  db_.LoadChapters(L"s", L"b", loaded);
  EXPECT_EQ(loaded.size(), 3u);
}

}  // namespace
}  // namespace lumvel::test
