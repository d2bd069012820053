// A sync run of a 2,000-book shelf against the loopback fake service, beside
// the run's floor in the same run: fetching and parsing the service's book
// list plus storing the same 2,000 books in one transaction, as the merge
// stores them. "ratio" is run time / floor time; the aim is a run within
// twice its floor. The run is also reported with the share of its time spent
// in SQLite statements (from SQLite's own statement profile).

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cloud/SyncClient.h"
#include "cloud/SyncProtocol.h"
#include "database/Database.h"
#include "foundation/AppFolders.h"
#include "foundation/Json.h"
#include "foundation/ServiceAddress.h"
#include "foundation/TextConvert.h"
#include "http/DownloadManager.h"
#include "http/HttpTask.h"
#include "tests/support/DatabaseTestAccess.h"
#include "tests/support/FakeService.h"

namespace lumvel {
namespace {

constexpr int kShelfBooks = 2000;
constexpr char kUserId[] = "bench-user";

BookRecord ShelfBook(int i) {
  BookRecord book;
  const std::wstring n = std::to_wstring(i);
  book.Uuid = L"00000000-0000-4000-8000-" + std::wstring(12 - n.size(), L'0') + n;
  book.Source = i % 2 == 0 ? L"alpha" : L"beta";
  book.BookId = L"book-" + n;
  book.SiteTitle = L"Site " + book.Source;
  book.Title = L"\x7B2C" + n + L" The title of a serialised novel";
  book.Author = L"Author " + n;
  book.Intro = L"An introduction of some length that a site gives for the book " + n;
  book.CoverUrl = L"https://img.example/cover/" + n + L".jpg";
  book.LatestChapterTitle = L"\x7B2C" + n + L"\x7AE0 The latest chapter";
  book.PageUrl = L"https://" + book.Source + L".example/book/" + n;
  book.ChapterListUrl = book.PageUrl + L"/list";
  book.OwnerUserId = book.Source;
  book.OnShelf = 1;
  book.ReadFlag = 1;
  book.UpdateTime = 1700000000 + i;
  book.LastOpenTime = 1700100000 + i;
  book.AddedTime = 1600000000 + i;
  book.GroupId = L"Group " + std::to_wstring(i % 7);
  book.ReadChapterId = L"c" + n;
  book.ReadChapterTitle = L"Chapter " + n;
  return book;
}

struct User : SyncUserSource {
  std::wstring SignedInUserId() override { return Utf8ToWide(kUserId); }
};

// Wakes the benchmark when the merge has finished.
struct FinishSink : SyncMessageSink {
  void PostToShelf(uint32_t message, int32_t, const std::wstring&) override {
    if (message != WM_SYNC_FINISHED) return;
    std::lock_guard<std::mutex> guard(mutex);
    finished = true;
    changed.notify_all();
  }
  void PostToReader(uint32_t) override {}
  void WaitAndReset() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(60), [&] { return finished; });
    finished = false;
  }
  std::mutex mutex;
  std::condition_variable changed;
  bool finished = false;
};

// The data folder, the service and a database holding the shelf as the
// user's last session left it (every book already there).
struct World {
  World() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumvel-syncbench-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder = pattern;
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    EnsureDataFolder();
    for (int i = 0; i < kShelfBooks; ++i) {
      books.push_back(ShelfBook(i));
      service.AddBook(test::FakeUploadedBook(books.back()));
    }
    service.Start();
    SetServiceBase(ServiceBase::Sync, service.BaseUrl());
    BookshelfDb db;
    db.Open(Path("template.db"));
    db.CreateSchema();
    for (const BookRecord& book : books) db.StoreBook(book);
    db.Close();
  }
  ~World() {
    service.Stop();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::wstring Path(const char* name) const { return Utf8ToWide((folder / name).string()); }
  // A fresh copy of the template database, opened as the global database.
  void OpenFreshCopy() {
    BookshelfDb::Instance().Close();
    std::filesystem::copy_file(folder / "template.db", folder / "run.db",
                               std::filesystem::copy_options::overwrite_existing);
    BookshelfDb::Instance().Open(Path("run.db"));
  }

  std::filesystem::path folder;
  std::vector<BookRecord> books;
  test::FakeService service;
};

World& TheWorld() {
  static World world;
  return world;
}

// Nanoseconds that SQLite statements ran, from its statement profile.
int64_t g_statementNs = 0;
int ProfileStatement(unsigned type, void*, void*, void* elapsed) {
  if (type == SQLITE_TRACE_PROFILE) g_statementNs += *static_cast<sqlite3_int64*>(elapsed);
  return 0;
}

// One sync run on a fresh copy of the shelf: nanoseconds from loading the
// local shelf to the end of the merge; false when the merge missed books.
bool RunSync(World& world, int64_t& elapsedNs, int64_t* statementNs) {
  static User user;
  static FinishSink sink;
  world.OpenFreshCopy();
  if (statementNs) {
    sqlite3_trace_v2(test::BookshelfDbTestAccess::Handle(BookshelfDb::Instance()),
                     SQLITE_TRACE_PROFILE, ProfileStatement, nullptr);
  }
  g_statementNs = 0;
  auto client = std::make_unique<SyncClient>();
  client->SetMessageSink(&sink);
  client->SetUserSource(&user);

  const auto start = std::chrono::steady_clock::now();
  client->LoadLocalShelf();
  client->StartSync();
  sink.WaitAndReset();
  while (client->IsSyncRunning()) std::this_thread::yield();
  elapsedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();

  if (statementNs) *statementNs = g_statementNs;
  const bool complete = client->ServerBooks().size() == static_cast<size_t>(kShelfBooks);
  client.reset();
  DownloadManager::Instance().WaitForDeletions();
  return complete;
}

// Fetches and parses the service's book list; false when it is not whole.
bool FetchBookList(const World& world) {
  HttpTask task;
  task.ClientTag = ServiceClientTag;
  task.Perform(BookListUrl(Utf8ToWide(kUserId)), L"");
  Json::Value root;
  return ParseServiceReply(task.GetBodyString(), root) &&
         ReplyData(root).size() == world.books.size();
}

// The run's floor on a fresh copy of the shelf: the book list fetched, then
// every book stored in one transaction. False when either fails.
bool RunFloor(World& world, int64_t& elapsedNs) {
  world.OpenFreshCopy();
  const auto start = std::chrono::steady_clock::now();
  const bool ok = FetchBookList(world) && BookshelfDb::Instance().StoreBooks(world.books);
  elapsedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
  return ok;
}

void BM_SyncRun2000Books(benchmark::State& state) {
  World& world = TheWorld();
  int64_t totalNs = 0;
  int64_t statementNs = 0;
  for (auto _ : state) {
    int64_t runNs = 0;
    int64_t runStatementNs = 0;
    if (!RunSync(world, runNs, &runStatementNs)) state.SkipWithError("the merge did not see every book");
    totalNs += runNs;
    statementNs += runStatementNs;
    state.SetIterationTime(static_cast<double>(runNs) / 1e9);
  }
  state.counters["db_share"] = totalNs > 0 ? static_cast<double>(statementNs) / totalNs : 0;
  state.counters["db_ms"] =
      benchmark::Counter(static_cast<double>(statementNs) / 1e6 / state.iterations());
}
BENCHMARK(BM_SyncRun2000Books)->Unit(benchmark::kMillisecond)->UseManualTime();

// The headline: the run and its floor in turn, in the same run.
void BM_SyncRunVersusFloor(benchmark::State& state) {
  World& world = TheWorld();
  int64_t runTotalNs = 0;
  int64_t floorTotalNs = 0;
  for (auto _ : state) {
    int64_t runNs = 0;
    int64_t floorNs = 0;
    if (!RunSync(world, runNs, nullptr)) state.SkipWithError("the merge did not see every book");
    if (!RunFloor(world, floorNs)) state.SkipWithError("the floor did not store every book");
    runTotalNs += runNs;
    floorTotalNs += floorNs;
    state.SetIterationTime(static_cast<double>(runNs + floorNs) / 1e9);
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["run_ms"] = static_cast<double>(runTotalNs) / 1e6 / iterations;
  state.counters["floor_ms"] = static_cast<double>(floorTotalNs) / 1e6 / iterations;
  state.counters["ratio"] =
      floorTotalNs > 0 ? static_cast<double>(runTotalNs) / static_cast<double>(floorTotalNs) : 0;
}
BENCHMARK(BM_SyncRunVersusFloor)->Unit(benchmark::kMillisecond)->UseManualTime();

// The floor's two pieces alone: fetching and parsing the book list (the
// in-process service writes the list each time), and the one transaction.
void BM_FetchBookList2000Books(benchmark::State& state) {
  World& world = TheWorld();
  for (auto _ : state) {
    if (!FetchBookList(world)) state.SkipWithError("no book list");
  }
}
BENCHMARK(BM_FetchBookList2000Books)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Store2000BooksOneTransaction(benchmark::State& state) {
  World& world = TheWorld();
  for (auto _ : state) {
    state.PauseTiming();
    world.OpenFreshCopy();
    state.ResumeTiming();
    if (!BookshelfDb::Instance().StoreBooks(world.books)) state.SkipWithError("store failed");
  }
}
BENCHMARK(BM_Store2000BooksOneTransaction)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace lumvel
