#include "database/BookStorage.h"
#include "database/BooksInUse.h"
#include "tests/support/ReaderWindowFixture.h"

namespace lumvel::test {
namespace {

using ReaderBookInUseTest = ReaderWindowTest;

// The book open in the reading window is in use: the clean-ups skip its
// files until another book is opened or the window goes.
TEST_F(ReaderBookInUseTest, TheOpenBookIsHeldUntilTheWindowGoes) {
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  const FakeBook one = MakeFakeBook("1", L"One", L"Ann", {"1", "2"});
  const FakeBook two = MakeFakeBook("2", L"Two", L"Ann", {"1", "2"});
  site.AddBook(one);
  site.AddBook(two);
  ASSERT_TRUE(site.Start());
  InstallSiteRules({site.Rule()});
  ShelveBook(site, one);
  ShelveBook(site, two);
  ASSERT_TRUE(DownloadBook(L"utf", L"1"));
  ASSERT_TRUE(DownloadBook(L"utf", L"2"));
  // The downloads of the fixture hold nothing once done.
  EXPECT_FALSE(IsBookInUse(L"utf", L"1"));

  ASSERT_TRUE(BookshelfDb::Instance().SetBookReadPosition(L"utf", L"1", L"2"));
  ASSERT_TRUE(BookshelfDb::Instance().SetBookDownloadState(L"utf", L"1", 1));

  OpenReader();
  reader_->LoadBook(L"utf", L"1");
  const Json::Value shown = WaitInView(
      kReaderReadingView,
      "return document.getElementById('title').textContent;",
      [](const Json::Value& r) { return r.isString() && r.asString().find("\u7b2c2\u7ae0") != std::string::npos; });
  ASSERT_TRUE(shown.isString() && shown.asString().find("\u7b2c2\u7ae0") != std::string::npos);
  EXPECT_TRUE(IsBookInUse(L"utf", L"1"));
  BookRecord first;
  ASSERT_TRUE(BookshelfDb::Instance().LoadBook(L"utf", L"1", first));
  EXPECT_EQ(CleanBookFilesIfUnused(first), CleanOutcome::Skipped);
  EXPECT_TRUE(FileExists(ChapterFile(L"utf", L"1", L"1")));
  EXPECT_EQ(BookshelfDb::Instance().GetBookDownloadState(L"utf", L"1"), 1);

  // Another book: the first is free, the second held.
  reader_->LoadBook(L"utf", L"2");
  ASSERT_TRUE(uitest::PumpUntil([] { return IsBookInUse(L"utf", L"2"); }, 15000));
  EXPECT_FALSE(IsBookInUse(L"utf", L"1"));

  CloseReader();
  EXPECT_FALSE(IsBookInUse(L"utf", L"2"));
  EXPECT_FALSE(IsBookInUse(L"utf", L"1"));
  EXPECT_EQ(CleanBookFilesIfUnused(first), CleanOutcome::Cleaned);
  EXPECT_EQ(BookshelfDb::Instance().GetBookDownloadState(L"utf", L"1"), 0);
}

}  // namespace
}  // namespace lumvel::test
