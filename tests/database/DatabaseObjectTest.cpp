/*
 * Tests the life of the database object rather than single statements: opening, switching files,
 * file permissions, failed opens, locks and use from several threads. Files are often prepared
 * through a plain SqlDatabase and then handed to BookshelfDb, whose Open does more than connect.
 * ExpectStatementsFail is the common check for a closed object, used both before a first open and
 * after a failed one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <type_traits>

#include "database/Schema.h"
#include "tests/database/DatabaseFixture.h"

namespace lumvel::test {
namespace {

// Gives 0 when the file can't be read, which fails the permission checks below. The result also
// carries the file type bits, so a comparison with an exact mode needs a mask.
mode_t ModeOf(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

// Every kind of statement gives its failure value on a closed object.
void ExpectStatementsFail(BookshelfDb& db) {
  EXPECT_EQ(db.GetSetting(L"Version"), L"");
  EXPECT_EQ(db.GetFontSize(), L"20");  // the default, nothing stored
  EXPECT_FALSE(db.StoreBook(MakeBook(L"s", L"b")));
  BookRecord book;
  // A failed LoadBook leaves the caller's record as it was, while the list load below empties its
  // vector.
  book.Title = L"kept";
  EXPECT_FALSE(db.LoadBook(L"s", L"b", book));
  EXPECT_EQ(book.Title, L"kept");
  std::vector<BookRecord> books(2);
  db.LoadShelfBooks(books);
  EXPECT_TRUE(books.empty());
  EXPECT_FALSE(db.StoreChapterList(MakeChapters(L"s", L"b", 3)));
  std::vector<ShelfGroup> groups;
  EXPECT_FALSE(db.LoadGroups(groups));
  EXPECT_FALSE(db.AddGroup(L"", L"g"));
  UserProfile profile;
  EXPECT_FALSE(db.LoadUserProfile(profile));
  EXPECT_FALSE(db.ExecuteOnTable(kBookTable));
}

// The connection is out of reach: no bare statement, handle or savepoint
// can get past the object's gate.
template <typename T>
concept ExposesConnection = requires(T& db) { db.GetHandle(); } ||
                            requires(T& db) { db.SqlDatabase::Execute(std::wstring()); } ||
                            std::is_convertible_v<T&, SqlDatabase&>;
// Proves that the concept can detect an exposed connection. Without this, a misspelled member name
// in it would let the next assertion pass for the wrong reason.
static_assert(ExposesConnection<SqlDatabase>);
static_assert(!ExposesConnection<BookshelfDb>);

TEST(DatabaseObjectTest, StatementsBeforeAnyOpenFail) {
  BookshelfDb db;
  EXPECT_FALSE(db.IsOpen());
  ExpectStatementsFail(db);
}

TEST(DatabaseObjectTest, InstanceIsOneObject) {
  EXPECT_EQ(&BookshelfDb::Instance(), &BookshelfDb::Instance());
}

TEST(DatabaseObjectTest, OpenClearsTheReadOnlyPermission) {
  TempDir dir;
  const auto file = dir / "ro.db";
  {
    // The inner scope creates the file and closes the connection before the mode is changed.
    SqlDatabase make;
    ASSERT_TRUE(make.Open(WidePath(file)));
  }
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  BookshelfDb db;
  db.Open(WidePath(file));
  ASSERT_TRUE(db.IsOpen());
  EXPECT_NE(ModeOf(file) & S_IWUSR, 0u);
  db.CreateSchema();
  db.SetSetting(L"k", L"v");
  EXPECT_EQ(db.GetSetting(L"k"), L"v");
}

// The profile table holds the signed-in user's login text: the database
// files are the owner's alone, whether Open found or created them.
TEST(DatabaseObjectTest, OpenMakesTheFileOwnerOnly) {
  TempDir dir;
  const auto existing = dir / "shared.db";
  {
    SqlDatabase make;
    ASSERT_TRUE(make.Open(WidePath(existing)));
  }
  // Opened up to everyone first, so that the check for 0600 shows Open narrowing an existing file.
  // The second path has no file until Open creates it.
  ASSERT_EQ(::chmod(existing.c_str(), 0666), 0);
  const auto created = dir / "new.db";
  for (const auto& file : {existing, created}) {
    SCOPED_TRACE(file.string());
    BookshelfDb db;
    db.Open(WidePath(file));
    ASSERT_TRUE(db.IsOpen());
    db.CreateSchema();
    EXPECT_TRUE(db.StoreUserProfile(L"u1", L"name", L"secret", 1, 2, 3));
    EXPECT_EQ(ModeOf(file) & 07777, static_cast<mode_t>(0600));
  }
}

TEST(DatabaseObjectTest, ReadOnlyFileOnAPlainConnectionRefusesWrites) {
  // Root bypasses the permission bits, so the refused insert could not be observed.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
  TempDir dir;
  const auto file = dir / "ro.db";
  {
    SqlDatabase make;
    ASSERT_TRUE(make.Open(WidePath(file)));
    ASSERT_EQ(make.Execute(L"CREATE TABLE t (x)"), 0);
  }
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  SqlDatabase db;
  // Opening succeeds because SQLite falls back to read-only access; the refusal appears only at
  // the first write. BookshelfDb::Open differs by restoring the owner's write permission.
  ASSERT_TRUE(db.Open(WidePath(file)));
  EXPECT_EQ(db.Execute(L"INSERT INTO t VALUES (1)"), -1);
}

TEST(DatabaseObjectTest, ReopenSwitchesToTheNewFile) {
  TempDir dir;
  BookshelfDb db;
  db.Open(WidePath(dir / "a.db"));
  db.CreateSchema();
  db.SetSetting(L"Name", L"A");
  db.Open(WidePath(dir / "b.db"));
  EXPECT_EQ(db.GetPath(), WidePath(dir / "b.db"));
  db.CreateSchema();
  // The second file never had this setting, so a value here would mean that the first file was
  // still in use.
  EXPECT_EQ(db.GetSetting(L"Name"), L"");
  db.Open(WidePath(dir / "a.db"));
  EXPECT_EQ(db.GetSetting(L"Name"), L"A");
}

TEST(DatabaseObjectTest, UnreachableOrForeignFilesLeaveTheObjectClosed) {
  TempDir dir;
  // SQLite accepts a zero-length file as an empty database, so a foreign file needs real content
  // to be rejected.
  ASSERT_TRUE(WriteFileBytes(dir / "notes.db",
                             "These are my notes, not a database.\n" + std::string(2000, 'x')));
  const struct {
    const char* label;
    std::wstring path;
  } cases[] = {{"missing folder", WidePath(dir / "none" / "x.db")},
               {"not a database", WidePath(dir / "notes.db")},
               {"empty path", L""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    BookshelfDb db;
    // Starting from a good connection shows that a failed open also gives up the previous file
    // instead of quietly staying on it.
    db.Open(WidePath(dir / "good.db"));
    ASSERT_TRUE(db.IsOpen());
    db.Open(c.path);
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(db.GetPath(), L"");
    ExpectStatementsFail(db);
    EXPECT_FALSE(BookshelfDb::UpgradeColumns(c.path));
  }
  EXPECT_EQ(ReadFileBytes(dir / "notes.db").substr(0, 10), "These are ");
}

TEST(DatabaseObjectTest, EmptyFileHasNoTablesUntilTheSchemaIsCreated) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "empty.db", ""));
  const std::wstring path = WidePath(dir / "empty.db");
  EXPECT_FALSE(BookshelfDb::UpgradeColumns(path));
  BookshelfDb db;
  db.Open(path);
  // An empty file is a valid database without tables: opening works, and the statements fail until
  // the schema exists.
  ASSERT_TRUE(db.IsOpen());
  EXPECT_FALSE(db.StoreBook(MakeBook(L"s", L"b")));
  EXPECT_EQ(db.GetSetting(L"Version"), L"");
  db.CreateSchema();
  EXPECT_TRUE(BookshelfDb::UpgradeColumns(path));
  EXPECT_TRUE(db.StoreBook(MakeBook(L"s", L"b")));
}

TEST(DatabaseObjectTest, LockedDatabaseFailsAndLeavesNoTransactionOpen) {
  TempDir dir;
  const std::wstring path = WidePath(dir / "locked.db");
  BookshelfDb db;
  db.Open(path);
  db.CreateSchema();
  db.SetSetting(L"k", L"old");
  // Keeps the wait for the lock short, since each statement below is meant to run into it.
  db.SetBusyTimeout(20);

  SqlDatabase other;
  ASSERT_TRUE(other.Open(path));
  // Takes the lock at once, without needing a write, and here it shuts out readers as well as
  // writers.
  ASSERT_EQ(other.Execute(L"BEGIN EXCLUSIVE"), 0);
  db.SetSetting(L"k", L"new");
  EXPECT_EQ(db.GetSetting(L"k"), L"");  // cannot read: reported as nothing found
  EXPECT_FALSE(db.StoreChapterList(MakeChapters(L"s", L"b", 5)));
  EXPECT_FALSE(db.StoreBook(MakeBook(L"s", L"b")));
  ASSERT_EQ(other.Execute(L"COMMIT"), 0);

  // The write tried under the lock was dropped, not queued for later.
  EXPECT_EQ(db.GetSetting(L"k"), L"old");
  EXPECT_TRUE(db.BeginTransaction());  // nothing was left open
  EXPECT_TRUE(db.RollbackTransaction());
  EXPECT_TRUE(db.StoreChapterList(MakeChapters(L"s", L"b", 5)));
  std::vector<ChapterRecord> chapters;
  db.LoadChapters(L"s", L"b", chapters);
  EXPECT_EQ(chapters.size(), 5u);
}

// Statements on other threads while the object switches between two files:
// each statement sees one whole file, never a closed connection.
TEST(DatabaseObjectTest, ReopenWaitsForRunningStatementsAndKeepsNewOnesOut) {
  TempDir dir;
  const std::wstring a = WidePath(dir / "a.db");
  const std::wstring b = WidePath(dir / "b.db");
  // Both files hold 50 books and a Name of their own, so an empty name or another count betrays a
  // statement that ran on a closed connection. The name and the books are read by separate
  // statements with a possible switch between them, so each is checked alone.
  for (const auto& [path, name] : {std::pair{a, L"A"}, std::pair{b, L"B"}}) {
    BookshelfDb setup;
    setup.Open(path);
    setup.CreateSchema();
    setup.SetSetting(L"Name", name);
    for (int i = 0; i < 50; ++i) setup.StoreBook(MakeBook(name, std::to_wstring(i)));
  }
  BookshelfDb db;
  db.Open(a);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::atomic<int> reads{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop variable changes and ends; the other
    // captures outlive the threads, which are joined below.
    threads.emplace_back([&, t] {
      while (!stop) {
        const std::wstring name = db.GetSetting(L"Name");
        if (name != L"A" && name != L"B") ++bad;
        std::vector<BookRecord> books;
        db.LoadShelfBooks(books);
        if (books.size() != 50) ++bad;
        // Threads 0 and 2 also write, under keys of their own, so Name keeps its value.
        if (t % 2 == 0) db.SetSetting(L"Writer" + std::to_wstring(t), L"x");
        ++reads;
      }
    });
  }
  // File a is already open, so the 40 switches begin with b and end on a.
  for (int i = 0; i < 40; ++i) db.Open(i % 2 == 0 ? b : a);
  while (reads < 200) std::this_thread::yield();
  // Set only after 200 rounds of reading, so the test can't pass without the threads having done
  // work.
  stop = true;
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace lumvel::test
