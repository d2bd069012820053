/*
 * Checks that storing a list of books gives the same result as storing them one by one: existing
 * rows are updated, new ones added, and the download state is left as it was. The other tests
 * cover a list stored inside a caller's transaction and the result reported when the table is
 * missing.
 */
#include <gtest/gtest.h>

#include "tests/database/DatabaseFixture.h"

namespace lumvel::test {
namespace {

using BookBatchStatementsTest = DatabaseTest;

TEST_F(BookBatchStatementsTest, StoresEveryBookOfTheListAsStoreBookWould) {
  BookRecord existing = MakeBook(L"site", L"b1");
  ASSERT_TRUE(db_.StoreBook(existing));
  ASSERT_TRUE(db_.SetBookDownloadState(L"site", L"b1", 1));
  existing.Title = L"Renamed";
  existing.OnShelf = 0;
  // The keys overlap in source or in id but not in both, so matching on one half alone would merge
  // rows and miss the count of 3.
  std::vector<BookRecord> books{existing, MakeBook(L"site", L"b2"), MakeBook(L"other", L"b1")};
  ASSERT_TRUE(db_.StoreBooks(books));

  std::vector<BookRecord> all;
  db_.LoadAllBooks(all);
  EXPECT_EQ(all.size(), 3u);
  BookRecord loaded;
  ASSERT_TRUE(db_.LoadBook(L"site", L"b1", loaded));
  EXPECT_EQ(loaded.Title, L"Renamed");
  EXPECT_EQ(loaded.OnShelf, 0);
  EXPECT_EQ(db_.GetBookDownloadState(L"site", L"b1"), 1);  // not touched, as by StoreBook
  EXPECT_TRUE(db_.IsBookOnShelf(L"other", L"b1"));
  EXPECT_TRUE(db_.StoreBooks({}));
}

TEST_F(BookBatchStatementsTest, ListInsideTheCallersTransactionGoesWithIt) {
  ASSERT_TRUE(db_.BeginTransaction());
  ASSERT_TRUE(db_.StoreBooks({MakeBook(L"site", L"b1")}));
  ASSERT_TRUE(db_.RollbackTransaction());
  EXPECT_FALSE(db_.BookRowExists(L"site", L"b1"));
}

TEST_F(BookBatchStatementsTest, FailingStoresAreReported) {
  Exec(L"DROP TABLE Book");
  EXPECT_FALSE(db_.StoreBooks({MakeBook(L"site", L"b1"), MakeBook(L"site", L"b2")}));
}

}  // namespace
}  // namespace lumvel::test
