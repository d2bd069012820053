/*
 * Checks statements on single books that are addressed by source and book name: download state,
 * site title and zoom. The getters give 0 or an empty text for a book or source that is not there,
 * so a caller cannot tell that from an unset value.
 */
#include <gtest/gtest.h>

#include "database/SourceNames.h"
#include "tests/database/DatabaseFixture.h"

namespace lumvel::test {
namespace {

using SourceStatementsTest = DatabaseTest;

TEST_F(SourceStatementsTest, DownloadStateIsStoredAsGiven) {
  ASSERT_TRUE(db_.StoreBook(MakeBook(L"s", L"b")));
  EXPECT_EQ(db_.GetBookDownloadState(L"s", L"b"), 0);
  EXPECT_EQ(db_.GetBookDownloadState(L"s", L"none"), 0);
  ASSERT_TRUE(db_.SetBookDownloadState(L"s", L"b", 2));
  EXPECT_EQ(db_.GetBookDownloadState(L"s", L"b"), 2);
  BookRecord book;
  ASSERT_TRUE(db_.LoadBook(L"s", L"b", book));
  // The loaded record does not carry the state 2 stored above, so the state has to be read through
  // its own getter.
  EXPECT_EQ(book.DownloadState, 0);
  ASSERT_TRUE(db_.SetBookDownloadState(L"s", L"b", 5));
  EXPECT_EQ(db_.GetBookDownloadState(L"s", L"b"), 5);
}

TEST_F(SourceStatementsTest, SiteTitleOfTheFirstBookOfASource) {
  EXPECT_EQ(db_.GetSourceSiteTitle(L"s"), L"");
  ASSERT_TRUE(db_.StoreBook(MakeBook(L"s", L"b")));
  EXPECT_EQ(db_.GetSourceSiteTitle(L"s"), L"Site s");
  EXPECT_EQ(db_.GetSourceSiteTitle(L"t"), L"");
}

// SetBookZoom refuses a book of another source, while SetBookZoomFromService writes it.
TEST_F(SourceStatementsTest, ZoomBelongsToImportedBooks) {
  ASSERT_TRUE(db_.StoreBook(MakeBook(kLocalImportSourceName, L"file")));
  ASSERT_TRUE(db_.StoreBook(MakeBook(L"s", L"b")));
  EXPECT_FALSE(db_.SetBookZoom(L"s", L"b", 150));
  EXPECT_TRUE(db_.SetBookZoomFromService(L"s", L"b", 150));
  EXPECT_EQ(db_.GetBookZoom(L"s", L"b"), 0);  // read only for imported books
  SqlResultTable table;
  // The getter gives 0 for this book whatever is stored, so only a direct query can show that 150
  // was written.
  ASSERT_TRUE(db_.Query(L"SELECT Zoom FROM Book WHERE Source = 's'", table));
  EXPECT_EQ(table.Rows()[0][0], L"150");

  EXPECT_EQ(db_.GetBookZoom(kLocalImportSourceName, L"file"), 0);
  ASSERT_TRUE(db_.SetBookZoom(kLocalImportSourceName, L"file", 130));
  EXPECT_EQ(db_.GetBookZoom(kLocalImportSourceName, L"file"), 130);
  EXPECT_EQ(db_.GetBookZoom(L"LOCAL", L"file"), 0);  // the name is compared exactly
  EXPECT_EQ(db_.GetBookZoom(kLocalImportSourceName, L"none"), 0);
}

}  // namespace
}  // namespace lumvel::test
