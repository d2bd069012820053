// The storage measure of the bookshelf's clean-up over 2,000 book folders of
// 30 files each (60,000 files), beside `du -sb` of the same download folder
// in the same run. The library is made once (not timed); both read it warm.
// - BM_MeasureBookStorage: MeasureBookStorage over the 2,000 books.
// - BM_DuSb: `du -sb` of the download folder through popen.
// - BM_MeasureBesideDu: both in turn per iteration; "ratio" is measure / du
//   time (aim: at most 1.5), "bytes_diff" the difference of their totals
//   (du also counts the download folder itself).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchDataHome.h"
#include "database/BookPaths.h"
#include "database/BookStorage.h"
#include "database/Database.h"
#include "foundation/AppFolders.h"
#include "foundation/TextConvert.h"

namespace lumvel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBooks = 2000;
constexpr int kChaptersPerBook = 27;  // + the chapter-list page + two assets = 30 files

struct Library {
  Library() {
    const std::string home = bench::BenchDataHome("storagebench");
    BookshelfDb::Instance().Open(Utf8ToWide(home + "/shelf.db"));
    BookshelfDb::Instance().CreateSchema();
    download = WideToUtf8(DefaultDownloadFolder());
    const std::string text(3000, 'x');
    for (int i = 0; i < kBooks; ++i) {
      BookRecord book;
      book.Source = L"site";
      book.BookId = std::to_wstring(i);
      books.push_back(book);
      const std::wstring folder = BookFolder(book.Source, book.BookId, true);
      std::vector<std::wstring> paths = {ChapterListPagePath(book.Source, book.BookId),
                                         BookAssetFilePathIn(folder, L"a"),
                                         BookAssetFilePathIn(folder, L"b")};
      for (int c = 0; c < kChaptersPerBook; ++c) {
        paths.push_back(BookItemFilePathIn(folder, std::to_wstring(c)));
      }
      for (size_t f = 0; f < paths.size(); ++f) {
        std::ofstream out(WideToUtf8(paths[f]), std::ios::binary);
        out.write(text.data(), static_cast<std::streamsize>(1000 + (i * 7 + f * 131) % 2000));
      }
    }
  }
  std::vector<BookRecord> books;
  std::string download;
};

Library& TheLibrary() {
  static Library library;
  return library;
}

uint64_t Measure(const Library& library) {
  uint64_t total = 0;
  MeasureBookStorage(library.books, total);
  return total;
}

uint64_t Du(const Library& library) {
  const std::string command = "du -sb -- '" + library.download + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  unsigned long long total = 0;
  if (fscanf(pipe, "%llu", &total) != 1) total = 0;
  pclose(pipe);
  return total;
}

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_MeasureBookStorage(benchmark::State& state) {
  Library& library = TheLibrary();
  uint64_t total = 0;
  for (auto _ : state) benchmark::DoNotOptimize(total = Measure(library));
  state.counters["bytes"] = static_cast<double>(total);
  state.counters["books"] = kBooks;
}
BENCHMARK(BM_MeasureBookStorage)->Unit(benchmark::kMillisecond);

void BM_DuSb(benchmark::State& state) {
  Library& library = TheLibrary();
  uint64_t total = 0;
  for (auto _ : state) benchmark::DoNotOptimize(total = Du(library));
  state.counters["bytes"] = static_cast<double>(total);
}
BENCHMARK(BM_DuSb)->Unit(benchmark::kMillisecond);

void BM_MeasureBesideDu(benchmark::State& state) {
  Library& library = TheLibrary();
  double measureTotal = 0;
  double duTotal = 0;
  uint64_t measured = 0;
  uint64_t counted = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    measured = Measure(library);
    measureTotal += Seconds(start);
    start = Clock::now();
    counted = Du(library);
    duTotal += Seconds(start);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["measure_ms"] = measureTotal / n * 1000;
  state.counters["du_ms"] = duTotal / n * 1000;
  state.counters["ratio"] = duTotal > 0 ? measureTotal / duTotal : 0;
  state.counters["bytes_diff"] =
      static_cast<double>(counted) - static_cast<double>(measured);
}
BENCHMARK(BM_MeasureBesideDu)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace lumvel
