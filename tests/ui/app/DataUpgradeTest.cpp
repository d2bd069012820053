// The data upgrade runner on the fixture databases of every older data
// version (tools/make-upgrade-fixtures.py), the choice of the shipped
// database, the second upgrade process and the rules reload afterwards.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cloud/OnlineUpdater.h"
#include "database/Database.h"
#include "database/Schema.h"
#include "foundation/AppFolders.h"
#include "foundation/FileSystem.h"
#include "foundation/ServiceAddress.h"
#include "foundation/TextConvert.h"
#include "foundation/Threads.h"
#include "http/DownloadManager.h"
#include "sources/MultiSiteSearch.h"
#include "sources/SiteRuleStore.h"
#include "tests/support/FakeAccountService.h"
#include "tests/support/ShippedDatabase.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestText.h"
#include "tests/support/UpdaterTestSupport.h"
#include "ui/app/DataUpgrade.h"

namespace lumvel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr int kShippedVersion = 80;

std::wstring Wide(const fs::path& path) { return PathFromNative(path.string()); }
using test::Narrow;

fs::path FixturePath(const std::string& name) {
  return fs::path(LUMVEL_SOURCE_DIR) / "tests/fixtures/upgrade" / name;
}

// Every row of a query, each row as column -> text.
std::vector<std::map<std::wstring, std::wstring>> Rows(const fs::path& file,
                                                       const std::wstring& sql) {
  SqlDatabase db;
  std::vector<std::map<std::wstring, std::wstring>> out;
  SqlResultTable table;
  if (!db.Open(Wide(file)) || !db.Query(sql, table)) return out;
  for (const SqlResultTable::Row& row : table.Rows()) {
    std::map<std::wstring, std::wstring> cells;
    for (size_t i = 0; i < row.size(); ++i) cells[table.ColumnNames()[i]] = row[i];
    out.push_back(cells);
  }
  return out;
}

// The output of the sqlite3 command-line tool running `sql` on the file.
std::string SqliteTool(const fs::path& file, const std::string& sql) {
  std::string output;
  const std::string command = "sqlite3 '" + file.string() + "' '" + sql + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[256];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  ::pclose(pipe);
  return output;
}

std::wstring Version(const fs::path& file) {
  const auto rows = Rows(file, L"SELECT SettingValue FROM Settings WHERE SettingKey = 'Version'");
  return rows.empty() ? L"" : rows[0].at(L"SettingValue");
}

bool HasTable(const fs::path& file, const std::wstring& name) {
  SqlDatabase db;
  return db.Open(Wide(file)) && db.TableExists(name);
}

size_t CountRows(const fs::path& file, const std::wstring& table) {
  return HasTable(file, table) ? Rows(file, L"SELECT * FROM " + table).size() : 0;
}

class DataUpgradeTest : public ::testing::Test {
 protected:
  DataUpgradeTest() : data_("XDG_DATA_HOME", (dir_ / "data").string()) {}

  void SetUp() override {
    fs::create_directories(dir_ / "install");
    SetModuleFolderForTesting(Wide(dir_ / "install"));
    ASSERT_TRUE(test::MakeShippedDatabase(Shipped(), kShippedVersion, test::NewSiteRules()));
    ASSERT_TRUE(EnsureDataFolder());
  }
  void TearDown() override { SetModuleFolderForTesting(L""); }

  fs::path Shipped() const { return dir_ / "install/lumvel.db"; }
  fs::path DataDb() const { return fs::path(PathToNative(DatabasePath())); }

  // The books of the data-folder database, in whichever layout it has.
  std::vector<std::map<std::wstring, std::wstring>> BookKeys() const {
    return HasTable(DataDb(), L"NovelShelf")
               ? Rows(DataDb(), L"SELECT SiteName, NovelKey, NovelName, NovelUrl FROM NovelShelf")
               : Rows(DataDb(), L"SELECT Source, BookId, Title, PageUrl FROM Book");
  }

  // The fixture as the data-folder database.
  void UseFixture(const std::string& name) {
    fs::copy_file(FixturePath(name), DataDb(), fs::copy_options::overwrite_existing);
  }

  TempDir dir_;
  test::ScopedEnv data_;
};

struct FixtureCase {
  const char* file;
  const wchar_t* version;  // as stored before the upgrade
  bool oldLayout;          // books in NovelShelf
  bool bookUrlsRewritten;  // the 66 step runs
  bool pendingRewritten;   // the pending changes' addresses are rebuilt
  bool chaptersCleared;
};

const FixtureCase kFixtures[] = {
    {"v0.db", L"", true, true, false, true},       {"v55.db", L"55", true, true, false, true},
    {"v66.db", L"66", false, true, true, true},    {"v68.db", L"68", false, false, true, true},
    {"v78.db", L"78", false, false, false, false},
};

// Every older version comes up to the shipped one with every book, group,
// setting and pending change it had; the steps its version calls for run.
TEST_F(DataUpgradeTest, EveryFixtureVersionKeepsItsRowsAndReachesTheShippedVersion) {
  for (const FixtureCase& c : kFixtures) {
    SCOPED_TRACE(c.file);
    UseFixture(c.file);
    ASSERT_EQ(Version(DataDb()), c.version);
    UpgradeInfo info;
    EXPECT_TRUE(UpgradeRunner::Run(info, L""));
    EXPECT_EQ(info.UserPath, DatabasePath());
    EXPECT_EQ(info.ShippedVersion, kShippedVersion);
    EXPECT_EQ(Version(DataDb()), L"80");
    // The sqlite3 tool finds the upgraded file sound.
    EXPECT_EQ(SqliteTool(DataDb(), "PRAGMA integrity_check;"), "ok\n");

    // The books, by the current statements of the program after the rest of
    // the start-up (missing tables, then missing columns).
    BookshelfDb db;
    db.Open(DatabasePath());
    db.CreateSchema();
    ASSERT_TRUE(BookshelfDb::UpgradeColumns(DatabasePath()));
    std::vector<BookRecord> books;
    db.LoadAllBooks(books);
    ASSERT_EQ(books.size(), 3u);
    std::map<std::wstring, BookRecord> byKey;
    for (const BookRecord& book : books) byKey[book.Source + L"/" + book.BookId] = book;
    const BookRecord& first = byKey[L"alpha/1001"];
    const BookRecord& second = byKey[L"alpha/1002"];
    const BookRecord& third = byKey[L"beta/b-7"];
    EXPECT_EQ(first.Title, L"Old Road");
    EXPECT_EQ(first.Author, L"Wen");
    EXPECT_EQ(first.OnShelf, 1);
    EXPECT_EQ(second.OnShelf, 1);  // in the old layout through its second flag
    EXPECT_EQ(third.OnShelf, 0);
    EXPECT_EQ(first.ReadFlag, 1);
    EXPECT_EQ(second.ReadFlag, 0);
    EXPECT_EQ(third.Serialising, 0);
    EXPECT_EQ(first.Serialising, 1);
    EXPECT_EQ(first.GroupId, L"Classics");
    EXPECT_EQ(third.GroupId, L"Favourites");
    EXPECT_EQ(first.ReadChapterId, L"12");
    EXPECT_EQ(first.ReadChapterTitle, L"Chapter 12");
    EXPECT_EQ(first.LastOpenTime, 1600000000);
    EXPECT_EQ(third.AddedTime, 1400000200);
    EXPECT_EQ(db.GetBookDownloadState(L"beta", L"b-7"), 2);
    EXPECT_FALSE(first.Uuid.empty());

    // Addresses: the 66 step builds them with the shipped templates; one
    // that cannot be built (no URL key in the oldest layout) is kept.
    EXPECT_EQ(first.PageUrl, L"https://new.example/a/1001");
    EXPECT_EQ(third.ChapterListUrl, L"https://new.example/b/b-7/index");
    EXPECT_EQ(first.ChapterListUrl, c.oldLayout ? L"http://old.example/alpha/1001/list"
                                                : L"https://new.example/a/1001/k1001/list");

    std::vector<ShelfGroup> groups;
    ASSERT_TRUE(db.LoadGroups(groups));
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].Name, L"Classics");
    EXPECT_EQ(groups[0].Order, 2);
    EXPECT_EQ(groups[1].Name, L"Favourites");

    std::vector<PendingChange> pending;
    db.LoadPendingBookChanges(pending);
    if (c.oldLayout) {
      EXPECT_TRUE(pending.empty());
    } else {
      ASSERT_EQ(pending.size(), 1u);
      EXPECT_EQ(pending[0].KindName, L"AddBookShelf");
      EXPECT_EQ(pending[0].Book.PageUrl, L"https://new.example/a/1001");
      EXPECT_EQ(pending[0].Book.ChapterListUrl, L"https://new.example/a/1001/k1001/list");
    }
    std::vector<ChapterRecord> chapters;
    db.LoadChapters(L"alpha", L"1001", chapters);
    EXPECT_EQ(chapters.size(), c.chaptersCleared ? 0u : 2u);
    EXPECT_EQ(db.GetFontSize(), L"24");
    EXPECT_EQ(db.ColumnExists(kBookTable, L"Zoom"), 1);
    db.Close();

    for (const wchar_t* old : {L"NovelShelf", L"ReadMark", L"ShelfClass"}) {
      EXPECT_FALSE(HasTable(DataDb(), old)) << Narrow(old);
    }
    // The rules are the shipped ones, in the current layout.
    SiteRuleStore rules;
    rules.LoadFromFile(DatabasePath());
    EXPECT_EQ(rules.RuleCount(), 2u);
    EXPECT_EQ(rules.FindRule(L"alpha").BookPageUrlTemplate, L"https://new.example/a/{{book_id}}");
    EXPECT_TRUE(rules.FindRule(L"beta").SortChapters);
  }
}

// A step made to fail rolls its work back and leaves the version where it
// was; once the cause is gone the next run completes without doubling rows.
TEST_F(DataUpgradeTest, AFailingStepLeavesTheOldVersionAndEveryRow) {
  struct FailureCase {
    const char* file;
    const wchar_t* version;
    const wchar_t* sabotage;  // run on the fixture before the upgrade
    const wchar_t* repair;
  };
  const FailureCase cases[] = {
      // The 55 step cannot insert one of the old books.
      {"v55.db", L"55",
       L"CREATE TABLE Book (Id, Source, BookId, SiteTitle, PageUrl, ChapterListUrl, Owner, Title, "
       L"Author, Intro, CoverUrl, LatestChapter, ExtraInfo, Serialising, HasUpdate, "
       L"DownloadState, OnShelf, ReadFlag, UpdateTime, LastOpenTime, AddedTime, GroupId, "
       L"ReadChapterId, ReadChapterTitle, ExtraFlag, Zoom);"
       L"CREATE TRIGGER sabotage BEFORE INSERT ON Book WHEN NEW.BookId = '1002' "
       L"BEGIN SELECT RAISE(ABORT, 'no'); END",
       L"DROP TRIGGER sabotage"},
      // The 66 step cannot rewrite one book's addresses.
      {"v66.db", L"66",
       L"CREATE TRIGGER sabotage BEFORE UPDATE ON Book WHEN OLD.BookId = 'b-7' "
       L"BEGIN SELECT RAISE(ABORT, 'no'); END",
       L"DROP TRIGGER sabotage"},
      // The data version cannot be stored after the last step.
      {"v78.db", L"78",
       L"CREATE TRIGGER sabotage BEFORE INSERT ON Settings BEGIN SELECT RAISE(ABORT, 'no'); END",
       L"DROP TRIGGER sabotage"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.file);
    UseFixture(c.file);
    SqlDatabase db;
    ASSERT_TRUE(db.Open(DatabasePath()));
    ASSERT_EQ(db.Execute(c.sabotage), 0);
    db.Close();
    const auto booksBefore = BookKeys();
    const auto chaptersBefore = CountRows(DataDb(), L"Chapter");

    UpgradeInfo info;
    EXPECT_FALSE(UpgradeRunner::Run(info, L""));
    EXPECT_EQ(Version(DataDb()), c.version);
    EXPECT_EQ(BookKeys(), booksBefore);
    EXPECT_EQ(CountRows(DataDb(), L"Chapter"), chaptersBefore);

    ASSERT_TRUE(db.Open(DatabasePath()));
    ASSERT_EQ(db.Execute(c.repair), 0);
    db.Close();
    EXPECT_TRUE(UpgradeRunner::Run(info, L""));
    EXPECT_EQ(Version(DataDb()), L"80");
    EXPECT_EQ(CountRows(DataDb(), L"Book"), 3u);
    EXPECT_EQ(CountRows(DataDb(), L"Rules"), 2u);
  }
}

TEST_F(DataUpgradeTest, ShippedDatabaseWithoutRulesLeavesTheVersion) {
  UseFixture("v68.db");
  ASSERT_TRUE(test::MakeShippedDatabase(Shipped(), kShippedVersion, {}));
  UpgradeInfo info;
  EXPECT_FALSE(UpgradeRunner::Run(info, L""));
  EXPECT_EQ(Version(DataDb()), L"68");
  // The old rules stay in place of missing new ones.
  EXPECT_EQ(CountRows(DataDb(), L"Rules"), 2u);
  EXPECT_EQ(
      Rows(DataDb(), L"SELECT BookPageUrl FROM Rules WHERE Source = 'alpha'")[0].at(L"BookPageUrl"),
      L"http://old.example/alpha/{{book_id}}");
}

// A file at the shipped version is left as it is, its own rules included.
TEST_F(DataUpgradeTest, CurrentFileIsLeftAlone) {
  const fs::path user = dir_ / "data/lumvel/userdata/u1.db3";
  fs::create_directories(user.parent_path());
  ASSERT_TRUE(test::MakeShippedDatabase(user, kShippedVersion,
                                        {{L"own", L"Own", L"https://own/{{book_id}}", L""}}));
  UpgradeInfo info;
  EXPECT_TRUE(UpgradeRunner::Run(info, Wide(user)));
  EXPECT_EQ(info.UserPath, Wide(user));
  EXPECT_EQ(info.UserVersion, kShippedVersion);
  const auto rules = Rows(user, L"SELECT Source FROM Rules");
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].at(L"Source"), L"own");
}

// A missing data-folder database is copied from the shipped one (owner-only)
// and, its version being the shipped one, not touched further.
TEST_F(DataUpgradeTest, MissingDataFolderDatabaseIsCopiedFromTheShippedOne) {
  ASSERT_FALSE(fs::exists(DataDb()));
  UpgradeInfo info;
  EXPECT_TRUE(UpgradeRunner::Run(info, L""));
  ASSERT_TRUE(fs::exists(DataDb()));
  EXPECT_EQ(Version(DataDb()), L"80");
  EXPECT_EQ(CountRows(DataDb(), L"Rules"), 2u);
  EXPECT_EQ(fs::status(DataDb()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// The program folder is read-only: the updater's database in the data
// folder is the shipped one while its version is higher.
TEST_F(DataUpgradeTest, UpdatedDatabaseCountsWhileItIsNewer) {
  const fs::path updated = fs::path(PathToNative(UpdatedDatabasePath()));
  fs::create_directories(updated.parent_path());
  std::vector<test::TestRule> rules = test::NewSiteRules();
  rules.push_back({L"gamma", L"Gamma", L"https://gamma/{{book_id}}", L""});
  for (int version : {79, 80, 81}) {
    SCOPED_TRACE(version);
    ASSERT_TRUE(test::MakeShippedDatabase(updated, version, rules));
    const bool newer = version > kShippedVersion;
    EXPECT_EQ(UpgradeRunner::ShippedDatabaseInUse(),
              newer ? UpdatedDatabasePath() : ShippedDatabasePath());
    UseFixture("v78.db");
    UpgradeInfo info;
    EXPECT_TRUE(UpgradeRunner::Run(info, L""));
    EXPECT_EQ(Version(DataDb()), newer ? L"81" : L"80");
    EXPECT_EQ(CountRows(DataDb(), L"Rules"), newer ? 3u : 2u);
  }
}

// After the upgrade run the store and the search work on the new rules.
TEST_F(DataUpgradeTest, RulesAreReloadedFromTheUpgradedDatabase) {
  UseFixture("v78.db");
  SiteRuleStore::Instance().Load();
  ASSERT_EQ(SiteRuleStore::Instance().FindRule(L"alpha").BookPageUrlTemplate,
            L"http://old.example/alpha/{{book_id}}");
  MultiSiteSearch search(nullptr);
  EXPECT_EQ(search.SiteCount(), 2u);

  std::vector<test::TestRule> rules = test::NewSiteRules();
  rules.push_back({L"gamma", L"Gamma", L"https://gamma/{{book_id}}", L""});
  ASSERT_TRUE(test::MakeShippedDatabase(Shipped(), kShippedVersion, rules));
  UpgradeInfo info;
  ASSERT_TRUE(UpgradeRunner::Run(info, L""));
  ReloadSiteRulesAfterUpgrade(&search);
  EXPECT_EQ(SiteRuleStore::Instance().RuleCount(), 3u);
  EXPECT_EQ(SiteRuleStore::Instance().FindRule(L"alpha").BookPageUrlTemplate,
            L"https://new.example/a/{{book_id}}");
  EXPECT_EQ(SiteRuleStore::Instance().BuildUrlFromTemplate(L"gamma", L"9"), L"https://gamma/9");
  EXPECT_EQ(search.SiteCount(), 3u);
  SiteRuleStore::Instance().SetRules({});
}

// The whole road of a rules update: the updater installs the downloaded
// database in the data folder, the upgrade run takes the data to its version
// and rules, and the store and the search get the new rules.
TEST_F(DataUpgradeTest, RulesUpdateIsUpgradedIntoTheDataAndReloaded) {
  test::ClearProxyEnvironment();
  UseFixture("v78.db");
  UpgradeInfo atStart;
  ASSERT_TRUE(UpgradeRunner::Run(atStart, L""));
  BookshelfDb::Instance().Open(DatabasePath());
  SiteRuleStore::Instance().Load();
  MultiSiteSearch search(nullptr);
  ASSERT_EQ(search.SiteCount(), 2u);

  std::vector<test::TestRule> rules = test::NewSiteRules();
  rules.push_back({L"gamma", L"Gamma", L"https://gamma/{{book_id}}", L""});
  ASSERT_TRUE(test::MakeShippedDatabase(dir_ / "download.db", 81, rules));
  test::FakeService service;
  test::FakeAccountService account(service);
  ASSERT_TRUE(service.Start());
  account.SetDescription("[setting]\nVersion=1.0\n");
  account.SetRulesAnswer(account.FileUrl("rules.zip"));
  account.SetFile("rules.zip",
                  test::ZipArchiveBytes(
                      dir_ / "zip", {{"lumvel.db", test::ReadFileBytes(dir_ / "download.db")}}));
  ASSERT_TRUE(SetServiceBase(ServiceBase::Updates, service.BaseUrl()));
  test::RecordingUpdaterListener listener;
  {
    Updater updater;
    updater.Listener = &listener;
    updater.StartCheck(false);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (updater.IsChecking() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(updater.IsChecking());
  }
  DownloadManager::Instance().WaitForDeletions();
  const auto offers = listener.Offers();
  ASSERT_EQ(offers.size(), 1u);
  ASSERT_EQ(offers[0].code, kOfferRulesReplaced);

  // What the bookshelf window does then: the upgrade run (the second process
  // of the program, here in this one) and the reload.
  UpgradeInfo second;
  EXPECT_TRUE(UpgradeRunner::Run(second, L""));
  EXPECT_EQ(second.ShippedPath, UpdatedDatabasePath());
  EXPECT_EQ(BookshelfDb::Instance().GetDataVersion(), L"81");
  ReloadSiteRulesAfterUpgrade(&search);
  EXPECT_EQ(SiteRuleStore::Instance().RuleCount(), 3u);
  EXPECT_EQ(SiteRuleStore::Instance().BuildUrlFromTemplate(L"gamma", L"4"), L"https://gamma/4");
  EXPECT_EQ(search.SiteCount(), 3u);
  // The books are all still there.
  std::vector<BookRecord> books;
  BookshelfDb::Instance().LoadAllBooks(books);
  EXPECT_EQ(books.size(), 3u);
  BookshelfDb::Instance().Close();
  SiteRuleStore::Instance().SetRules({});
}

// The second process: the program file with the upgrade switch, waited for
// a limited time only.
class SecondProcessTest : public DataUpgradeTest {
 protected:
  void Program(const std::string& body) {
    const fs::path program = dir_ / "install/lumvel";
    ASSERT_TRUE(test::WriteFileBytes(program, "#!/bin/sh\n" + body + "\n"));
    fs::permissions(program, fs::perms::owner_all);
  }
};

TEST_F(SecondProcessTest, RunsTheProgramWithTheUpgradeSwitch) {
  Program("echo \"$@\" > \"" + (dir_ / "args").string() + "\"");
  EXPECT_TRUE(RunUpgradeInSecondProcess(10000));
  EXPECT_EQ(test::ReadFileBytes(dir_ / "args"), "-updatedata\n");
}

TEST_F(SecondProcessTest, NeverWaitsBeyondItsLimit) {
  EXPECT_FALSE(RunUpgradeInSecondProcess(1000));  // no program file
  Program("sleep 5");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(RunUpgradeInSecondProcess(200));
  Event stop(true, false);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.Set();
  });
  EXPECT_FALSE(RunUpgradeInSecondProcess(60000, &stop));
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

}  // namespace
}  // namespace lumvel
