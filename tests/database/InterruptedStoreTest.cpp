#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/database/DatabaseFixture.h"

namespace lumvel::test {
namespace {

// A process that dies in the middle of storing a chapter list leaves the
// database openable with the list stored before intact.
TEST(InterruptedStoreTest, ChildKilledWhileStoringLeavesThePreviousList) {
  TempDir dir;
  const std::wstring path = WidePath(dir / "shelf.db");
  {
    BookshelfDb db;
    db.Open(path);
    db.CreateSchema();
    ASSERT_TRUE(db.StoreChapterList(MakeChapters(L"s", L"b", 30, L"old")));
  }
  const auto replacement = MakeChapters(L"s", L"b", 2000, L"new");

  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // Only simple work in the child: its own connection, then _exit from
    // inside the transaction after some hundred rows.
    BookshelfDb db;
    db.Open(path);
    static int inserted = 0;
    sqlite3_update_hook(
        BookshelfDbTestAccess::Handle(db),
        [](void*, int, const char*, const char*, sqlite3_int64) {
          if (++inserted == 700) ::_exit(42);
        },
        nullptr);
    db.StoreChapterList(replacement);
    ::_exit(1);  // not reached when the hook ends the process
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 42);

  BookshelfDb db;
  db.Open(path);
  ASSERT_TRUE(db.IsOpen());
  std::vector<ChapterRecord> chapters;
  db.LoadChapters(L"s", L"b", chapters);
  ASSERT_EQ(chapters.size(), 30u);
  EXPECT_EQ(chapters.front().ChapterId, L"old0");
  EXPECT_EQ(chapters.back().ChapterId, L"old29");
  SqlResultTable check;
  ASSERT_TRUE(db.Query(L"PRAGMA integrity_check", check));
  EXPECT_EQ(check.Rows()[0][0], L"ok");
  EXPECT_TRUE(db.StoreChapterList(MakeChapters(L"s", L"b", 3, L"after")));
}

}  // namespace
}  // namespace lumvel::test
