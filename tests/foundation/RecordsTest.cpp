/*
 * Pins down the start values and copying of the plain record types, the orders used to sort
 * chapters and books, and how ByteBuffer owns its memory. The records are filled directly and
 * compared field by field. The sorting tests build chapters that carry nothing but an id, while
 * the buffer tests watch the raw pointer as well as the bytes to see when a block is kept,
 * released or handed over.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/Records.h"

namespace lumvel {
namespace {

TEST(RecordsTest, Defaults) {
  BookRecord book;
  // Unlike the other flags checked here, this one starts at 1. PendingChange holds a BookRecord,
  // so the same default shows up there.
  EXPECT_EQ(book.Serialising, 1);
  EXPECT_EQ(book.HasUpdate, 0);
  EXPECT_EQ(book.DownloadState, 0);
  EXPECT_EQ(book.OnShelf, 0);
  EXPECT_EQ(book.ReadFlag, 0);
  EXPECT_EQ(book.UpdateTime, 0);
  EXPECT_EQ(book.LastOpenTime, 0);
  EXPECT_EQ(book.AddedTime, 0);
  EXPECT_EQ(book.ExtraFlag, 0);
  EXPECT_TRUE(book.Uuid.empty() && book.Title.empty() && book.ExtraInfo.empty() &&
              book.GroupId.empty() && book.ReadChapterTitle.empty());

  ChapterRecord chapter;
  EXPECT_EQ(chapter.ContentReady, 0);
  EXPECT_EQ(chapter.ReadFlag, 0);
  EXPECT_TRUE(chapter.ChapterId.empty() && chapter.ContentSource.empty());

  SearchHitRecord hit;
  EXPECT_EQ(hit.Tried, 0);
  ShelfGroup group;
  EXPECT_EQ(group.Order, 0);
  PendingChange change;
  EXPECT_EQ(change.RowId, 0);
  EXPECT_EQ(change.Book.Serialising, 1);
  GroupChangeRecord groupChange;
  EXPECT_EQ(groupChange.RowId, 0);
  EXPECT_EQ(groupChange.GroupOrder, 0);
}

TEST(RecordsTest, CopyKeepsEveryField) {
  PendingChange change;
  change.RowId = 7;
  change.KindName = L"kind";
  change.Book.Title = L"\u4E66";
  // The smallest 64-bit value would not survive a copy through a narrower type.
  change.Book.LastOpenTime = INT64_MIN;
  change.Book.Serialising = 0;
  change.Book.ExtraFlag = 1;
  PendingChange copy = change;
  EXPECT_EQ(copy.RowId, 7);
  EXPECT_EQ(copy.KindName, L"kind");
  EXPECT_EQ(copy.Book.Title, L"\u4E66");
  EXPECT_EQ(copy.Book.LastOpenTime, INT64_MIN);
  EXPECT_EQ(copy.Book.Serialising, 0);
  EXPECT_EQ(copy.Book.ExtraFlag, 1);
  // Changing the source after the copy shows that the two do not share the string.
  change.Book.Title = L"other";
  EXPECT_EQ(copy.Book.Title, L"\u4E66");
}

ChapterRecord Chapter(const std::wstring& id) {
  ChapterRecord c;
  c.ChapterId = id;
  return c;
}

TEST(ChapterIdLessTest, NumericOrder) {
  // Plain text order would put 10 before 9.
  EXPECT_TRUE(ChapterIdLess(Chapter(L"9"), Chapter(L"10")));
  EXPECT_FALSE(ChapterIdLess(Chapter(L"10"), Chapter(L"9")));
  // Letters read as 0: equivalent to the id 0.
  EXPECT_FALSE(ChapterIdLess(Chapter(L"abc"), Chapter(L"0")));
  EXPECT_FALSE(ChapterIdLess(Chapter(L"0"), Chapter(L"abc")));
  EXPECT_TRUE(ChapterIdLess(Chapter(L"-3"), Chapter(L"2")));
  // Leading blanks and trailing letters are ignored, so both ids read as 12. Neither is less than
  // the other, in either order, which std::sort needs for equivalent elements.
  EXPECT_FALSE(ChapterIdLess(Chapter(L"  12"), Chapter(L"12abc")));
  EXPECT_FALSE(ChapterIdLess(Chapter(L"12abc"), Chapter(L"  12")));
}

TEST(ChapterIdLessTest, ListsSortOnlyWhenEveryIdIsDigits) {
  std::vector<ChapterRecord> list = {Chapter(L"10"), Chapter(L"9"), Chapter(L"100"), Chapter(L"1")};
  EXPECT_TRUE(SortChaptersByNumericId(list));
  std::vector<std::wstring> ids;
  for (const ChapterRecord& c : list) ids.push_back(c.ChapterId);
  EXPECT_EQ(ids, (std::vector<std::wstring>{L"1", L"9", L"10", L"100"}));

  // One id that is not purely digits makes the call return false and leave the list alone. A sort
  // would have brought 1 to the front, so finding 10 there shows that nothing moved.
  std::vector<ChapterRecord> mixed = {Chapter(L"10"), Chapter(L"9a"), Chapter(L"1")};
  EXPECT_FALSE(SortChaptersByNumericId(mixed));
  EXPECT_EQ(mixed[0].ChapterId, L"10");
  // An empty id counts as not numeric too.
  std::vector<ChapterRecord> withEmpty = {Chapter(L"2"), Chapter(L""), Chapter(L"1")};
  EXPECT_FALSE(SortChaptersByNumericId(withEmpty));
  EXPECT_EQ(withEmpty[0].ChapterId, L"2");
}

TEST(RecordsTest, ShelfOrderNewestFirst) {
  std::vector<BookRecord> books(3);
  books[0].LastOpenTime = 5;
  books[1].LastOpenTime = -1;
  // Needs more than 32 bits: cut to 32 it would become 0 and sort behind 5.
  books[2].LastOpenTime = 1LL << 40;
  std::sort(books.begin(), books.end(), LastOpenTimeGreater);
  EXPECT_EQ(books[0].LastOpenTime, 1LL << 40);
  EXPECT_EQ(books[2].LastOpenTime, -1);
}

TEST(ByteBufferTest, ResizeKeepsLeadingBytes) {
  ByteBuffer empty;
  EXPECT_EQ(empty.Size, 0u);
  EXPECT_EQ(empty.Data, nullptr);

  ByteBuffer buffer(8);
  ASSERT_NE(buffer.Data, nullptr);
  std::memcpy(buffer.Data, "abcdefgh", 8);
  uint8_t* before = buffer.Data;
  buffer.Resize(8);
  // Resizing to the current size keeps the same block, so pointers into it stay valid.
  EXPECT_EQ(buffer.Data, before);
  buffer.Resize(3);
  EXPECT_EQ(buffer.Size, 3u);
  EXPECT_EQ(std::memcmp(buffer.Data, "abc", 3), 0);
  // Growing after the shrink to 3 promises the three leading bytes; the test makes no claim about
  // the other 97.
  buffer.Resize(100);
  EXPECT_EQ(buffer.Size, 100u);
  EXPECT_EQ(std::memcmp(buffer.Data, "abc", 3), 0);
  // Size 0 gives a null pointer, the same state as a default buffer, and the next Resize must be
  // able to start from it.
  buffer.Resize(0);
  EXPECT_EQ(buffer.Size, 0u);
  EXPECT_EQ(buffer.Data, nullptr);
  buffer.Resize(4);
  EXPECT_EQ(buffer.Size, 4u);
  EXPECT_NE(buffer.Data, nullptr);
}

TEST(ByteBufferTest, MoveTransfersTheBlock) {
  ByteBuffer a(4);
  std::memcpy(a.Data, "wxyz", 4);
  ByteBuffer b(std::move(a));
  // The source has to end up null and empty, otherwise two destructors would own one block.
  EXPECT_EQ(a.Data, nullptr);
  EXPECT_EQ(a.Size, 0u);
  EXPECT_EQ(b.Size, 4u);
  ByteBuffer c(2);
  // The target already owns a 2-byte block here, so assignment has to replace an existing block,
  // not just fill an empty buffer.
  c = std::move(b);
  EXPECT_EQ(c.Size, 4u);
  EXPECT_EQ(std::memcmp(c.Data, "wxyz", 4), 0);
}

}  // namespace
}  // namespace lumvel
