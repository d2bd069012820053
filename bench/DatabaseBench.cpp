// Bookshelf database benchmarks. The chapter-list store is measured beside a
// plain sqlite3 prepared-insert loop over the same rows in the same run; the
// wrapper should stay within 1.5 times the plain loop.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "database/Database.h"
#include "foundation/TextConvert.h"

namespace lumvel {
namespace {

// A temporary folder for the benchmark databases, removed at exit.
const std::filesystem::path& BenchFolder() {
  // The function-local static is built on the first call and destroyed at normal program exit, so
  // every benchmark in the process shares one folder.
  static struct Folder {
    Folder() {
      // mkdtemp overwrites the six X in place, so the pattern must be a writable string; path is
      // set only on success and stays empty otherwise.
      std::string pattern = (std::filesystem::temp_directory_path() / "lumvel-bench-XXXXXX");
      if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~Folder() {
      std::error_code ec;
      // An empty path means no folder was made, so nothing is removed. The error_code overload
      // reports a failure through ec instead of throwing out of a destructor.
      if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
  } folder;
  return folder.path;
}

std::wstring BenchPath(const char* name) {
  std::wstring wide;
  Utf8ToUtf16((BenchFolder() / name).string().c_str(), wide);
  return wide;
}

std::vector<ChapterRecord> MakeChapters(const std::wstring& bookId, int count) {
  std::vector<ChapterRecord> chapters(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    ChapterRecord& c = chapters[static_cast<size_t>(i)];
    c.Source = L"site";
    c.BookId = bookId;
    // Counting from 100000 keeps the ids at six digits: a list of 5000 runs from 100000 to 104999,
    // while the numbers in the titles run from 1 to 5000.
    c.ChapterId = std::to_wstring(100000 + i);
    // The split literals matter: a hex escape takes every hex digit after it, so the first ends
    // with its literal and the second at the space.
    c.ChapterName = L"\x7B2C" + std::to_wstring(i + 1) + L"\x7AE0 The chapter title";
    c.ChapterUrl = L"https://novel.example/book/" + bookId + L"/" + c.ChapterId + L".html";
    c.ContentSource = L"site";
  }
  return chapters;
}

BookshelfDb& OpenBenchDb(BookshelfDb& db, const char* name) {
  // The file must be open before the schema is made; callers can then use the Chapter table at
  // once, also through a second connection to the same path.
  db.Open(BenchPath(name));
  db.CreateSchema();
  return db;
}

// The same rows through the SQLite C interface alone.
void PlainInsertLoop(sqlite3* handle, const std::vector<ChapterRecord>& chapters) {
  // One transaction around the loop means one commit for the whole list; without it SQLite would
  // commit after every row and the loop would mostly time those commits.
  sqlite3_exec(handle, "BEGIN TRANSACTION", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  // Compiled once and reused for every row; -1 lets SQLite read the text up to its terminating
  // NUL.
  sqlite3_prepare_v2(handle,
                     "INSERT INTO Chapter (Id, Source, NovelId, ChapterId, ExtraText, ChapterName, "
                     "ReadFlag, ChapterUrl, Owner) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                     -1, &insert, nullptr);
  std::string text[7];
  for (size_t i = 0; i < chapters.size(); ++i) {
    const ChapterRecord& c = chapters[i];
    Utf16ToUtf8(c.Source, text[0]);
    Utf16ToUtf8(c.BookId, text[1]);
    Utf16ToUtf8(c.ChapterId, text[2]);
    Utf16ToUtf8(c.ExtraText, text[3]);
    Utf16ToUtf8(c.ChapterName, text[4]);
    Utf16ToUtf8(c.ChapterUrl, text[5]);
    Utf16ToUtf8(c.ContentSource, text[6]);
    // Id is the row's position in the list, from 0.
    sqlite3_bind_int(insert, 1, static_cast<int>(i));
    // Parameters count from 1 and Id holds the first, so text[0] to text[4] go to 2 to 6. ReadFlag
    // takes 7, which is why text[5] and text[6] are bound separately to 8 and 9. SQLITE_TRANSIENT
    // makes SQLite copy the bytes, so the strings can be overwritten for the next row.
    for (int t = 0; t < 5; ++t)
      sqlite3_bind_text(insert, 2 + t, text[t].data(), static_cast<int>(text[t].size()),
                        SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 7, c.ReadFlag);
    sqlite3_bind_text(insert, 8, text[5].data(), static_cast<int>(text[5].size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 9, text[6].data(), static_cast<int>(text[6].size()),
                      SQLITE_TRANSIENT);
    sqlite3_step(insert);
    // A stepped statement must be reset before it accepts new bindings. Reset keeps the old
    // values, but all nine are bound again for each row.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(handle, "COMMIT TRANSACTION", nullptr, nullptr, nullptr);
}

void BM_StoreChapterList5000(benchmark::State& state) {
  BookshelfDb db;
  OpenBenchDb(db, "store.db");
  const auto chapters = MakeChapters(L"b", 5000);
  for (auto _ : state) {
    state.PauseTiming();
    // Clears the rows of the previous iteration, untimed, so each store starts without this book's
    // chapters. Source and id must match what MakeChapters writes.
    db.DeleteChapters(L"site", L"b");
    state.ResumeTiming();
    if (!db.StoreChapterList(chapters)) state.SkipWithError("store failed");
  }
  state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_StoreChapterList5000)->Unit(benchmark::kMillisecond);

void BM_PlainSqliteInsertLoop5000(benchmark::State& state) {
  BookshelfDb db;
  OpenBenchDb(db, "plain.db");
  // A second connection to the same file, opened after the schema exists; deletes go through db,
  // inserts through this raw handle.
  SqlDatabase plain(db.GetPath());
  const auto chapters = MakeChapters(L"b", 5000);
  for (auto _ : state) {
    state.PauseTiming();
    db.DeleteChapters(L"site", L"b");
    state.ResumeTiming();
    PlainInsertLoop(plain.GetHandle(), chapters);
  }
  state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_PlainSqliteInsertLoop5000)->Unit(benchmark::kMillisecond);

// Both stores in turn on one database; "ratio" is wrapper time / plain time.
void BM_StoreChapterListVersusPlainLoop(benchmark::State& state) {
  BookshelfDb db;
  OpenBenchDb(db, "ratio.db");
  SqlDatabase plain(db.GetPath());
  const auto chapters = MakeChapters(L"b", 5000);
  double wrapperSeconds = 0;
  double plainSeconds = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    // Each delete runs before its clock starts, so the counters leave it out. The benchmark's own
    // reported time still covers both deletes and both stores.
    db.DeleteChapters(L"site", L"b");
    auto start = Clock::now();
    db.StoreChapterList(chapters);
    wrapperSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    db.DeleteChapters(L"site", L"b");
    start = Clock::now();
    PlainInsertLoop(plain.GetHandle(), chapters);
    plainSeconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.counters["wrapper_ms"] = 1000 * wrapperSeconds / static_cast<double>(state.iterations());
  state.counters["plain_ms"] = 1000 * plainSeconds / static_cast<double>(state.iterations());
  // Taken from the totals: 0.36 s against 0.30 s gives 1.2. Zero stands for no measured plain
  // time.
  state.counters["ratio"] = plainSeconds > 0 ? wrapperSeconds / plainSeconds : 0;
}
BENCHMARK(BM_StoreChapterListVersusPlainLoop)->Unit(benchmark::kMillisecond);

void BM_LoadShelf2000(benchmark::State& state) {
  BookshelfDb db;
  OpenBenchDb(db, "shelf.db");
  db.BeginTransaction();
  for (int i = 0; i < 2000; ++i) {
    BookRecord book;
    // The sum stays at twelve digits for every i here, filling the last group of the UUID form.
    book.Uuid = L"00000000-0000-4000-8000-" + std::to_wstring(100000000000LL + i);
    book.Source = L"site" + std::to_wstring(i % 7);
    book.BookId = std::to_wstring(i);
    book.SiteTitle = L"Example site";
    book.Title = L"Book title number " + std::to_wstring(i);
    book.Author = L"Author name";
    // 300 characters of three UTF-8 bytes each, so every row carries a 900-byte intro.
    book.Intro = std::wstring(300, L'\x6587');
    book.CoverUrl = L"https://novel.example/cover/" + book.BookId + L".jpg";
    book.LatestChapterTitle = L"Chapter 1234";
    book.PageUrl = L"https://novel.example/book/" + book.BookId;
    book.ChapterListUrl = book.PageUrl + L"/list";
    book.OnShelf = 1;
    book.LastOpenTime = 1700000000 + i;
    db.StoreBook(book);
  }
  db.CommitTransaction();
  std::vector<BookRecord> books;
  for (auto _ : state) {
    db.LoadShelfBooks(books);
    // The same vector is passed each time, so this also fails the run if a load appends to the
    // earlier result.
    if (books.size() != 2000) state.SkipWithError("wrong shelf size");
    benchmark::DoNotOptimize(books.data());
  }
}
BENCHMARK(BM_LoadShelf2000)->Unit(benchmark::kMillisecond);

// 400,000 chapter rows (400 books of 1,000 chapters) filled by SQL.
void FillChapters(BookshelfDb& db, int books, int chaptersPerBook) {
  // n counts from 0 to books * chaptersPerBook - 1, and integer division splits it into book and
  // chapter. With 1,000 chapters a book, i = 217501 becomes book217, chapter c501, Id 501,
  // ReadFlag 1.
  db.Execute(L"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
             std::to_wstring(books * chaptersPerBook - 1) +
             L") INSERT INTO Chapter (Id, Source, NovelId, ChapterId, ChapterName, ChapterUrl, "
             L"Owner, ReadFlag) SELECT i % " +
             std::to_wstring(chaptersPerBook) + L", 'site', 'book' || (i / " +
             std::to_wstring(chaptersPerBook) + L"), 'c' || (i % " +
             std::to_wstring(chaptersPerBook) +
             L"), 'Chapter title', 'https://novel.example/x', 'site', i % 2 FROM n");
}

void BM_IsChapterReadAmong400k(benchmark::State& state) {
  BookshelfDb db;
  OpenBenchDb(db, "chapters400k.db");
  FillChapters(db, 400, 1000);
  for (auto _ : state) {
    // This row exists, with ReadFlag 1, so the lookup measures a hit.
    benchmark::DoNotOptimize(db.IsChapterRead(L"site", L"book217", L"c501"));
  }
}
BENCHMARK(BM_IsChapterReadAmong400k)->Unit(benchmark::kMicrosecond);

void BM_CreateSchemaAndUpgradeColumns500k(benchmark::State& state) {
  BookshelfDb db;
  OpenBenchDb(db, "chapters500k.db");
  FillChapters(db, 500, 1000);
  const std::wstring path = db.GetPath();
  for (auto _ : state) {
    // OpenBenchDb has already made the schema, so this times repeating both steps on a filled
    // database while db still has it open.
    db.CreateSchema();
    if (!BookshelfDb::UpgradeColumns(path)) state.SkipWithError("upgrade failed");
  }
}
BENCHMARK(BM_CreateSchemaAndUpgradeColumns500k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumvel
