/*
 * Tests the two queues of pending changes, one for books and one for groups. A change is added
 * with its kind and text, loaded back in insertion order, and deleted by row id once it is no
 * longer needed. That makes the row id the link between a loaded change and its row, so the tests
 * also check that ids are not handed out twice and that an insert reports the right one.
 */
#include <gtest/gtest.h>

#include "tests/database/DatabaseFixture.h"

namespace lumvel::test {
namespace {

using PendingChangeStatementsTest = DatabaseTest;

TEST_F(PendingChangeStatementsTest, BookChangesRoundTripInInsertionOrder) {
  BookRecord book = MakeBook(L"site", L"b1");
  // The fields get values that differ from one another where possible, so a column that is dropped
  // or swapped on the way shows up below.
  book.Serialising = 0;
  book.HasUpdate = 1;
  book.DownloadState = 2;
  book.ReadFlag = 1;
  book.UpdateTime = 4102444800LL;  // beyond 32 bits
  book.LastOpenTime = 1700000001;
  book.AddedTime = -5;
  book.GroupId = L"group-1";
  book.ReadChapterId = L"c9";
  book.ReadChapterTitle = L"Nine";
  book.ExtraFlag = 1;
  book.OwnerUserId = L"owner";
  ASSERT_TRUE(db_.AddPendingBookChange(L"user", L"old-uuid", L"AddBookShelf", book));
  // The same record is changed and queued again. The first row must keep "Title b1", since each
  // change holds the book as it was when added.
  book.Title = L"Renamed";
  ASSERT_TRUE(db_.AddPendingBookChange(L"user", L"text-2", L"Rename", book));

  std::vector<PendingChange> changes(3);
  ASSERT_TRUE(db_.LoadPendingBookChanges(changes));
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_LT(changes[0].RowId, changes[1].RowId);
  EXPECT_EQ(changes[0].KindName, L"AddBookShelf");
  // The change text is stored apart from the book: the book's own Uuid is "uuid-b1" and comes back
  // separately.
  EXPECT_EQ(changes[0].ChangeText, L"old-uuid");
  EXPECT_EQ(changes[0].UserId, L"");  // not read back
  const BookRecord& loaded = changes[0].Book;
  EXPECT_EQ(loaded.Uuid, book.Uuid);
  EXPECT_EQ(loaded.Source, L"site");
  EXPECT_EQ(loaded.BookId, L"b1");
  EXPECT_EQ(loaded.Title, L"Title b1");
  EXPECT_EQ(loaded.Serialising, 0);
  EXPECT_EQ(loaded.HasUpdate, 1);
  EXPECT_EQ(loaded.DownloadState, 0);  // 2 comes back as 0
  EXPECT_EQ(loaded.OnShelf, 1);
  EXPECT_EQ(loaded.ReadFlag, 1);
  EXPECT_EQ(loaded.UpdateTime, 4102444800LL);
  EXPECT_EQ(loaded.LastOpenTime, 1700000001);
  EXPECT_EQ(loaded.AddedTime, -5);
  EXPECT_EQ(loaded.GroupId, L"group-1");
  EXPECT_EQ(loaded.ReadChapterTitle, L"Nine");
  EXPECT_EQ(loaded.ExtraFlag, 1);
  EXPECT_EQ(loaded.PageUrl, book.PageUrl);
  EXPECT_EQ(loaded.ChapterListUrl, book.ChapterListUrl);
  EXPECT_EQ(loaded.OwnerUserId, L"owner");
  EXPECT_EQ(changes[1].Book.Title, L"Renamed");

  EXPECT_TRUE(db_.DeletePendingBookChange(changes[0].RowId));
  // Repeating the delete succeeds although the row is gone, so true does not mean that a row was
  // removed.
  EXPECT_TRUE(db_.DeletePendingBookChange(changes[0].RowId));
  ASSERT_TRUE(db_.LoadPendingBookChanges(changes));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].KindName, L"Rename");
}

TEST_F(PendingChangeStatementsTest, GroupChangesRoundTrip) {
  std::vector<GroupChangeRecord> changes(1);
  ASSERT_TRUE(db_.LoadPendingGroupChanges(changes));
  EXPECT_TRUE(changes.empty());
  ASSERT_TRUE(db_.AddPendingGroupChange(L"user", L"gid", L"AddGroup", L"Fantasy", -3));
  // Same user, text and group name as the change before: the two stay separate rows and are not
  // merged.
  ASSERT_TRUE(db_.AddPendingGroupChange(L"user", L"gid", L"DelGroup", L"Fantasy", 7));
  ASSERT_TRUE(db_.LoadPendingGroupChanges(changes));
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].KindName, L"AddGroup");
  EXPECT_EQ(changes[0].ChangeText, L"gid");
  EXPECT_EQ(changes[0].GroupName, L"Fantasy");
  // Unlike book changes, group changes do give the user id back on loading.
  EXPECT_EQ(changes[0].UserId, L"user");
  EXPECT_EQ(changes[0].GroupOrder, -3);
  EXPECT_EQ(changes[1].GroupOrder, 7);
  EXPECT_TRUE(db_.DeletePendingGroupChange(changes[1].RowId));
  EXPECT_TRUE(db_.DeletePendingGroupChange(12345));
  ASSERT_TRUE(db_.LoadPendingGroupChanges(changes));
  EXPECT_EQ(changes.size(), 1u);
}

TEST_F(PendingChangeStatementsTest, RowIdsAreNotReusedAfterADelete) {
  ASSERT_TRUE(db_.AddPendingGroupChange(L"u", L"g", L"k", L"n", 0));
  ASSERT_TRUE(db_.AddPendingGroupChange(L"u", L"g", L"k", L"n", 0));
  std::vector<GroupChangeRecord> changes;
  ASSERT_TRUE(db_.LoadPendingGroupChanges(changes));
  // The newest row has to be the deleted one. Plain SQLite row ids continue from the largest one
  // present, so with ids 1 and 2, deleting 2 would hand out 2 again.
  const int32_t last = changes.back().RowId;
  ASSERT_TRUE(db_.DeletePendingGroupChange(last));
  ASSERT_TRUE(db_.AddPendingGroupChange(L"u", L"g", L"k", L"n", 0));
  ASSERT_TRUE(db_.LoadPendingGroupChanges(changes));
  EXPECT_GT(changes.back().RowId, last);
}

TEST_F(PendingChangeStatementsTest, InsertsGiveTheRowIdThatDeletesTheirRow) {
  // The row id pointer is an optional last argument. Starting at -1 makes an insert that never
  // writes it fail the check for a positive id.
  int32_t bookRow = -1;
  int32_t otherRow = -1;
  ASSERT_TRUE(db_.AddPendingBookChange(L"u", L"a", L"k", MakeBook(L"s", L"b1"), &bookRow));
  ASSERT_TRUE(db_.AddPendingBookChange(L"u", L"b", L"k", MakeBook(L"s", L"b2"), &otherRow));
  EXPECT_GT(bookRow, 0);
  EXPECT_NE(bookRow, otherRow);
  // Deletes the first of two rows using only the reported id; the survivor must be the second,
  // with text "b".
  ASSERT_TRUE(db_.DeletePendingBookChange(bookRow));
  std::vector<PendingChange> books;
  ASSERT_TRUE(db_.LoadPendingBookChanges(books));
  ASSERT_EQ(books.size(), 1u);
  EXPECT_EQ(books[0].RowId, otherRow);
  EXPECT_EQ(books[0].ChangeText, L"b");

  int32_t groupRow = -1;
  ASSERT_TRUE(db_.AddPendingGroupChange(L"u", L"g", L"k", L"n", 0, &groupRow));
  std::vector<GroupChangeRecord> groups;
  ASSERT_TRUE(db_.LoadPendingGroupChanges(groups));
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].RowId, groupRow);

  // A failed insert gives no row id.
  Exec(L"DROP TABLE GroupChange");
  // groupRow still holds the id of the earlier insert. The failed call must reset it to 0, or a
  // caller could delete an unrelated row with the old id.
  EXPECT_FALSE(db_.AddPendingGroupChange(L"u", L"g", L"k", L"n", 0, &groupRow));
  EXPECT_EQ(groupRow, 0);
}

}  // namespace
}  // namespace lumvel::test
