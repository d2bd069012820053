/*
 * Supplies database tests with an open BookshelfDb and with builders for sample books and
 * chapters. SetUp opens the file first and then creates the tables. The builders only fill records
 * in memory; a test has to store them itself.
 */
#pragma once

// A fresh bookshelf database file with every table, in a temporary folder.

#include <gtest/gtest.h>

#include <string>

#include "database/Database.h"
#include "foundation/TextConvert.h"
#include "tests/support/DatabaseTestAccess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestText.h"

namespace lumvel::test {

// Reads the narrow form of the path as UTF-8, giving the wide string that Open takes.
inline std::wstring WidePath(const std::filesystem::path& path) {
  std::wstring wide;
  Utf8ToUtf16(path.string().c_str(), wide);
  return wide;
}

inline BookRecord MakeBook(const std::wstring& source, const std::wstring& bookId) {
  BookRecord book;
  book.Uuid = L"uuid-" + bookId;
  book.Source = source;
  book.BookId = bookId;
  book.SiteTitle = L"Site " + source;
  book.Title = L"Title " + bookId;
  book.Author = L"Author";
  book.Intro = L"Intro";
  book.CoverUrl = L"http://c/" + bookId;
  book.LatestChapterTitle = L"Latest";
  book.ExtraInfo = L"Extra";
  book.OnShelf = 1;
  book.PageUrl = L"http://p/" + bookId;
  book.ChapterListUrl = L"http://l/" + bookId;
  return book;
}

// Numbering starts at 0: a count of 3 with prefix "old" gives old0, old1 and old2, and a count of
// 0 gives an empty list.
inline std::vector<ChapterRecord> MakeChapters(const std::wstring& source,
                                               const std::wstring& bookId, int count,
                                               const std::wstring& prefix = L"c") {
  std::vector<ChapterRecord> chapters;
  for (int i = 0; i < count; ++i) {
    ChapterRecord chapter;
    chapter.Source = source;
    chapter.BookId = bookId;
    chapter.ChapterId = prefix + std::to_wstring(i);
    chapter.ChapterName = L"Chapter " + prefix + std::to_wstring(i);
    chapter.ChapterUrl = L"http://x/" + prefix + std::to_wstring(i);
    chapter.ContentSource = source;
    chapters.push_back(chapter);
  }
  return chapters;
}

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = WidePath(dir_ / "shelf.db");
    db_.Open(path_);
    // A fatal failure in SetUp makes the test framework skip the test body, so no test runs on a
    // closed database.
    ASSERT_TRUE(db_.IsOpen());
    db_.CreateSchema();
  }

  // Runs SQL on the database's own connection and expects success.
  void Exec(const std::wstring& sql) { ASSERT_EQ(db_.Execute(sql), 0) << Narrow(sql); }

  // Declared before db_ and therefore destroyed after it: the connection is gone before the folder
  // object is.
  TempDir dir_;
  std::wstring path_;
  BookshelfDb db_;
};

}  // namespace lumvel::test
