// Speed of the site-rule machinery: one search across 20 loopback sites at
// once beside the slowest of those sites fetched and parsed alone (in the
// same iteration, so the ratio compares like with like), the extraction of
// a 3,000-entry chapter list, and the numeric sort of 20,000 chapters.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "database/Database.h"
#include "foundation/AppFolders.h"
#include "foundation/TextConvert.h"
#include "sources/ChapterListPage.h"
#include "sources/MultiSiteSearch.h"
#include "sources/SiteRuleStore.h"
#include "tests/support/FakeNovelSite.h"

namespace lumvel {
namespace {

// Measures searching, chapter-list extraction, chapter sorting and page writing on generated data.
// The search benchmark uses fake sites that are built and started once, and an EndWaiter turns the
// listener calls into a blocking wait with a hit count. The benchmarks that touch a database call
// DataHome before asking for its path, so they work in a temporary folder. The sort and
// page-writing benchmarks need neither sites nor a database.
constexpr int kSites = 20;
constexpr int kBooksPerSite = 40;
constexpr int kIncompleteHits = 3;  // hits whose book page must be fetched

using Clock = std::chrono::steady_clock;

// A data folder of the benchmark's own for the databases.
const std::string& DataHome() {
  // Runs once per process. XDG_DATA_HOME is set before EnsureDataFolder is called, and the proxy
  // variables are cleared so that they cannot steer loopback requests to a proxy.
  static const std::string folder = [] {
    char pattern[] = "/tmp/lumvel-search-bench-XXXXXX";
    const char* made = mkdtemp(pattern);
    std::string path = made != nullptr ? made : "/tmp/lumvel-search-bench";
    setenv("XDG_DATA_HOME", path.c_str(), 1);
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    EnsureDataFolder();
    return path;
  }();
  return folder;
}

// Waits for the end of a search (all sites, or one site alone).
class EndWaiter : public MultiSiteSearchListener, public SitePageParserListener {
 public:
  void HitFound(const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&,
                const std::wstring&, const std::wstring&, const std::wstring&) override {
    std::lock_guard<std::mutex> guard(mutex_);
    ++hits_;
  }
  // In site mode the one site's end releases Wait. In a search of all sites this call is ignored
  // and only AllFinished counts, otherwise the first site to finish would end the measurement.
  void SiteFinished(const std::wstring&) override { Done(siteMode_); }
  void AllFinished() override { Done(!siteMode_); }
  void SourceEntryFound(const std::wstring&, const std::wstring&, const std::wstring&,
                        const std::wstring&, const std::wstring&, const std::wstring&) override {}
  void ChapterEntryFound(const std::wstring&, const std::wstring&, const std::wstring&,
                         const std::wstring&, const std::wstring&, const std::wstring&,
                         const std::wstring&) override {}

  // Call before starting a search, not after: a quick search could finish first, and clearing
  // done_ then would leave Wait blocked for good.
  void Reset(bool siteMode) {
    std::lock_guard<std::mutex> guard(mutex_);
    siteMode_ = siteMode;
    done_ = false;
    hits_ = 0;
  }
  int Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers an end that came before this call: done_ is already true and the wait
    // returns at once.
    changed_.wait(lock, [this] { return done_; });
    return hits_;
  }

 private:
  void Done(bool counts) {
    if (!counts) return;
    std::lock_guard<std::mutex> guard(mutex_);
    done_ = true;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool siteMode_ = false;
  bool done_ = false;
  int hits_ = 0;
};

// Twenty sites with pages of a few hundred kilobytes; site i answers after
// 10 + i milliseconds, so the last one is the slowest.
struct Sites {
  std::vector<std::unique_ptr<test::FakeNovelSite>> sites;
  std::vector<SiteRule> rules;
  std::wstring database;

  // Even sites answer in UTF-8 and odd ones in GBK, so both decoding paths are part of the search.
  // The delays run from 10 ms for site 0 to 29 ms for site 19, whose rule is the last in rules.
  // The old database file is removed before the rules are written, so the search loads just these
  // twenty.
  Sites() {
    DataHome();
    for (int i = 0; i < kSites; ++i) {
      auto site = std::make_unique<test::FakeNovelSite>(
          L"site" + std::to_wstring(i),
          i % 2 == 0 ? test::FakeCharset::Utf8 : test::FakeCharset::Gbk);
      for (int b = 0; b < kBooksPerSite; ++b) {
        test::FakeBook book;
        book.Id = std::to_string(b);
        book.Title = L"\u661f\u8fb0 Star " + std::to_wstring(b);
        book.Author = L"\u4f5c\u8005 " + std::to_wstring(b);
        book.LatestChapter = L"\u7b2c" + std::to_wstring(b + 100) + L"\u7ae0";
        // Books 0 to 2 have no latest chapter in the search results, books 3 to 39 do.
        book.LatestInSearch = b >= kIncompleteHits;
        site->AddBook(book);
      }
      site->SetHitExtraLines(60);
      site->SetDelayMs(10 + i);
      site->Start();
      rules.push_back(site->Rule());
      sites.push_back(std::move(site));
    }
    database = DatabasePath();
    std::filesystem::remove(std::filesystem::path(WideToUtf8(database)));
    test::WriteSiteRules(database, rules);
  }
};

Sites& TheSites() {
  static Sites sites;
  return sites;
}

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Each iteration runs the slowest site alone and then all twenty, and checks for 40 and 800 hits
// before any time is recorded. A ratio near 1 means the sites are searched side by side; one after
// another, the delays alone would add up to 390 ms against 29 ms for one request to each site.
void BM_SearchTwentySitesBesideTheSlowestAlone(benchmark::State& state) {
  Sites& sites = TheSites();
  EndWaiter waiter;
  MultiSiteSearch search(&waiter);
  search.ReloadRulesFrom(sites.database);
  SitePageParser slowest(sites.rules.back(), &waiter);
  double aloneTotal = 0;
  double allTotal = 0;
  for (auto _ : state) {
    waiter.Reset(true);
    Clock::time_point start = Clock::now();
    slowest.Start(L"\u661f\u8fb0", 0);
    const int aloneHits = waiter.Wait();
    const double alone = MillisecondsSince(start);

    waiter.Reset(false);
    start = Clock::now();
    search.Start(L"\u661f\u8fb0", 0, false);
    const int allHits = waiter.Wait();
    const double all = MillisecondsSince(start);
    if (aloneHits != kBooksPerSite || allHits != kSites * kBooksPerSite) {
      state.SkipWithError("a search lost hits");
      break;
    }
    // Manual time is given in seconds, and only the search of all sites is reported; the lone site
    // shows up in the counters.
    state.SetIterationTime(all / 1000.0);
    aloneTotal += alone;
    allTotal += all;
  }
  // Both hold a pointer to waiter, a local of this function, so they are stopped and detached
  // before it goes away.
  search.StopAll();
  slowest.Detach();
  if (state.iterations() > 0 && aloneTotal > 0) {
    state.counters["slowest_alone_ms"] = aloneTotal / static_cast<double>(state.iterations());
    state.counters["all_sites_ms"] = allTotal / static_cast<double>(state.iterations());
    state.counters["ratio"] = allTotal / aloneTotal;
  }
}
BENCHMARK(BM_SearchTwentySitesBesideTheSlowestAlone)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

std::wstring ChapterListPageOf(int entries) {
  std::wstring page = L"<html><body><h1>Book</h1>\n<dl class=\"chapters\">\n";
  for (int i = 0; i < entries; ++i) {
    // Steps through the ids out of order without repeating one: for 3000 entries the first ids are
    // 1, 1920 and 839. This holds because 7919 is prime and does not divide 3000; a count that is
    // a multiple of 7919 would give every entry the same id.
    const std::wstring id = std::to_wstring((i * 7919) % entries + 1);
    page += L"<dd><a href=\"/book/12/" + id + L".html\" data-id=\"" + id + L"\">\u7b2c" + id +
            L"\u7ae0 \u6807\u9898 &amp; <b>title</b></a></dd>\n";
  }
  return page + L"</dl></body></html>";
}

void BM_ChapterListExtraction3000(benchmark::State& state) {
  DataHome();
  // The site is never started. It only supplies the rule, and the page is handed to the store
  // directly.
  test::FakeNovelSite site(L"listsite", test::FakeCharset::Utf8);
  SiteRuleStore store;
  store.SetRules({site.Rule()});
  BookshelfDb::Instance().Open(DatabasePath());
  BookshelfDb::Instance().CreateSchema();
  const std::wstring page = ChapterListPageOf(3000);
  for (auto _ : state) {
    std::vector<ChapterRecord> chapters;
    std::wstring last;
    store.ExtractChapterList(L"12", L"listsite", page, chapters, last);
    if (chapters.size() != 3000) {
      state.SkipWithError("wrong number of chapters");
      break;
    }
    benchmark::DoNotOptimize(chapters);
  }
  BookshelfDb::Instance().Close();
}
BENCHMARK(BM_ChapterListExtraction3000)->Unit(benchmark::kMillisecond);

void BM_SortChapters20000(benchmark::State& state) {
  std::vector<ChapterRecord> shuffled(20000);
  for (size_t i = 0; i < shuffled.size(); ++i) shuffled[i].ChapterId = std::to_wstring(i + 1);
  // A fixed seed gives the same order in each run of the same build, so times can be compared.
  std::mt19937 random(7);
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  shuffled.front().ChapterId = L"20001";  // the first id must be all digits
  std::vector<ChapterRecord> chapters;
  for (auto _ : state) {
    state.PauseTiming();
    // Every iteration must start from the shuffled order. Without the copy, all but the first
    // would sort records already in order.
    chapters = shuffled;  // the last run's records are freed here, untimed
    state.ResumeTiming();
    SortChaptersByNumericKey(chapters);
    benchmark::DoNotOptimize(chapters);
  }
}
BENCHMARK(BM_SortChapters20000)->Unit(benchmark::kMillisecond);

void BM_ChapterListPage3000(benchmark::State& state) {
  std::vector<ChapterRecord> chapters(3000);
  for (size_t i = 0; i < chapters.size(); ++i) {
    chapters[i].ChapterId = std::to_wstring(i + 1);
    // The names contain <, > and &, which have a meaning in HTML, so the page text is not built
    // from plain names alone.
    chapters[i].ChapterName = L"\u7b2c" + std::to_wstring(i + 1) + L"\u7ae0 <Title> & more";
  }
  for (auto _ : state) {
    std::wstring text = ChapterListPageText(chapters);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ChapterListPage3000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumvel
