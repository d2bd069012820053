/*
 * Checks that replacing a book's chapter list is all or nothing: the new rows and the latest title
 * arrive together, or the old ones stay. The fixture stores a list of 30 chapters, and the tests
 * replace it successfully, make it fail through a trigger, and kill a process halfway. After a
 * failure ExpectOldList reads the stored list back.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/database/DatabaseFixture.h"

namespace lumvel::test {
namespace {

class ChapterListStatementsTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    BookRecord book = MakeBook(L"s", L"b");
    book.LatestChapterTitle = L"old latest";
    ASSERT_TRUE(db_.StoreBook(book));
    ASSERT_TRUE(db_.StoreChapterList(MakeChapters(L"s", L"b", 30, L"old")));
  }
  // Takes the database as a parameter because the kill test reads through a new connection. The
  // size is asserted first, since front and back need a list that is not empty.
  void ExpectOldList(BookshelfDb& db) {
    std::vector<ChapterRecord> chapters;
    db.LoadChapters(L"s", L"b", chapters);
    ASSERT_EQ(chapters.size(), 30u);
    EXPECT_EQ(chapters.front().ChapterId, L"old0");
    EXPECT_EQ(chapters.back().ChapterId, L"old29");
    EXPECT_EQ(db.GetLatestChapterTitle(L"s", L"b"), L"old latest");
  }
};

TEST_F(ChapterListStatementsTest, ReplacesRowsAndLatestTitleTogether) {
  std::wstring previous;
  ASSERT_TRUE(
      db_.ReplaceChapterList(L"s", L"b", MakeChapters(L"s", L"b", 3, L"new"), L"new2", previous));
  EXPECT_EQ(previous, L"old latest");
  std::vector<ChapterRecord> chapters;
  db_.LoadChapters(L"s", L"b", chapters);
  ASSERT_EQ(chapters.size(), 3u);
  EXPECT_EQ(chapters[2].ChapterId, L"new2");
  EXPECT_EQ(db_.GetLatestChapterTitle(L"s", L"b"), L"new2");
  // Another book's rows are not touched.
  ASSERT_TRUE(db_.StoreChapterList(MakeChapters(L"s", L"other", 2)));
  ASSERT_TRUE(db_.ReplaceChapterList(L"s", L"b", MakeChapters(L"s", L"b", 1), L"c0", previous));
  db_.LoadChapters(L"s", L"other", chapters);
  EXPECT_EQ(chapters.size(), 2u);
}

TEST_F(ChapterListStatementsTest, AFailingOrEmptyListKeepsTheStoredOne) {
  std::wstring previous;
  EXPECT_FALSE(db_.ReplaceChapterList(L"s", L"b", {}, L"none", previous));
  ExpectOldList(db_);
  // The trigger refuses the eighth of ten new rows. In SQLite, ABORT undoes just the failing
  // statement, so bringing back the old rows is left to the method's own rollback.
  Exec(
      L"CREATE TRIGGER refuse BEFORE INSERT ON Chapter WHEN NEW.ChapterId = 'new7' "
      L"BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_FALSE(
      db_.ReplaceChapterList(L"s", L"b", MakeChapters(L"s", L"b", 10, L"new"), L"new9", previous));
  ExpectOldList(db_);
}

// A process that dies in the middle of the replacement leaves the list
// stored before readable and whole.
TEST_F(ChapterListStatementsTest, AProcessKilledWhileReplacingLeavesThePreviousList) {
  // An open SQLite connection must not be carried across a fork, so it is closed first and each
  // process opens its own.
  db_.Close();
  const auto replacement = MakeChapters(L"s", L"b", 2000, L"new");
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // Its own connection; killed from inside the transaction, after the
    // old rows are gone and some hundred new ones are in.
    BookshelfDb db;
    db.Open(path_);
    // Static because a lambda passed as a C function pointer cannot capture.
    static int changes = 0;
    sqlite3_update_hook(
        BookshelfDbTestAccess::Handle(db),
        [](void*, int, const char*, const char*, sqlite3_int64) {
          // After 30 deletes this is the 700th of 2000 new rows. SIGKILL cannot be caught, so no
          // destructor or rollback runs.
          if (++changes == 730) ::kill(::getpid(), SIGKILL);
        },
        nullptr);
    std::wstring previous;
    db.ReplaceChapterList(L"s", L"b", replacement, L"new1999", previous);
    ::_exit(1);  // not reached when the hook ends the process
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Fails if the child reached _exit, so a hook that never fired cannot pass as a survived crash.
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(WTERMSIG(status), SIGKILL);

  BookshelfDb db;
  db.Open(path_);
  ASSERT_TRUE(db.IsOpen());
  ExpectOldList(db);
  SqlResultTable check;
  ASSERT_TRUE(db.Query(L"PRAGMA integrity_check", check));
  EXPECT_EQ(check.Rows()[0][0], L"ok");
  // A further replacement shows that the dead process left no lock behind.
  std::wstring previous;
  EXPECT_TRUE(db.ReplaceChapterList(L"s", L"b", MakeChapters(L"s", L"b", 3, L"after"), L"after2",
                                    previous));
}

}  // namespace
}  // namespace lumvel::test
