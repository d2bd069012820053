// Speed of one shelf check: a pass of the update checker over 500 shelf
// books of a loopback site, each with a 200-chapter list, up to its
// finished call. Two cases: no book has changed (every list fetched,
// extracted and stored again), and every book has a new chapter (each also
// marked updated and its change recorded for the signed-in user). Counters:
// the pass's wall time and the time per book. A pass counts only when it
// reported the updates it should; otherwise the benchmark fails.
// Run: build-rel/bench/ShelfCheckBench (a Release build).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cloud/SyncClient.h"
#include "database/Database.h"
#include "bench/BenchDataHome.h"
#include "foundation/AppFolders.h"
#include "foundation/TextConvert.h"
#include "http/DownloadManager.h"
#include "sources/SiteRuleStore.h"
#include "tests/support/FakeNovelSite.h"
#include "ui/shelf/ShelfUpdateChecker.h"

namespace lumvel {
namespace {

constexpr int kBooks = 500;
constexpr int kChapters = 200;
const wchar_t kSource[] = L"bench";

class BenchUser : public SyncUserSource {
 public:
  std::wstring SignedInUserId() override { return L"bench-user"; }
};

// Counts updates and waits for the end of a pass.
class PassListener : public ShelfUpdateListener {
 public:
  void OnBookUpdated(ShelfUpdateChecker*, const std::wstring&, const std::wstring&) override {
    std::lock_guard<std::mutex> guard(mutex_);
    ++updated_;
  }
  void OnCheckFinished(ShelfUpdateChecker*) override {
    std::lock_guard<std::mutex> guard(mutex_);
    finished_ = true;
    done_.notify_all();
  }
  void Reset() {
    std::lock_guard<std::mutex> guard(mutex_);
    updated_ = 0;
    finished_ = false;
  }
  // The updates of the pass, once it has finished.
  int Wait() {
    std::unique_lock<std::mutex> guard(mutex_);
    done_.wait(guard, [&] { return finished_; });
    return updated_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  int updated_ = 0;
  bool finished_ = false;
};

// The site with its books, their rows on the shelf and their stored lists.
class BenchShelf {
 public:
  BenchShelf() : site_(kSource, test::FakeCharset::Utf8) {
    bench::BenchDataHome("shelf-bench");
    for (int b = 0; b < kBooks; ++b) {
      test::FakeBook book;
      book.Id = std::to_string(b);
      book.Title = L"Book " + std::to_wstring(b);
      for (int c = 1; c <= kChapters; ++c) book.Chapters.push_back(Chapter(c));
      site_.AddBook(book);
    }
    site_.Start();
    BookshelfDb& db = BookshelfDb::Instance();
    db.Open(DatabasePath());
    db.CreateSchema();
    test::WriteSiteRules(DatabasePath(), {site_.Rule()});
    SiteRuleStore::Instance().Load();
    for (int b = 0; b < kBooks; ++b) {
      const std::wstring id = std::to_wstring(b);
      const std::string path = "/book/" + std::to_string(b) + "/";
      db.AddBookRow(kSource, id, site_.WideUrl(path), L"Bench", L"Book " + id);
      db.MarkBookOnShelf(kSource, id);
      db.SetBookChapterListUrl(kSource, id, site_.WideUrl(path + "list.html"));
    }
    sync_.SetUserSource(&user_);
    checker_ = std::make_unique<ShelfUpdateChecker>(&SiteRuleStore::Instance(), &sync_);
    checker_->SetListener(&listener_);
    Pass();  // the lists as a download would have stored them
  }
  ~BenchShelf() {
    checker_.reset();
    DownloadManager::Instance().WaitForDeletions();
  }

  // One whole pass; the books it reported updated.
  int Pass() {
    listener_.Reset();
    checker_->LoadEntries();
    checker_->StartNextRequest(checker_->NextEntry());
    return listener_.Wait();
  }
  // Gives every book one chapter more, and drops the recorded changes.
  void AddChapters() {
    for (int b = 0; b < kBooks; ++b) site_.AddChapter(std::to_string(b), Chapter(++extra_[b]));
    BookshelfDb& db = BookshelfDb::Instance();
    std::vector<PendingChange> changes;
    db.LoadPendingBookChanges(changes);
    for (const PendingChange& change : changes) db.DeletePendingBookChange(change.RowId);
  }

 private:
  static test::FakeChapter Chapter(int number) {
    test::FakeChapter chapter;
    chapter.Id = std::to_string(number);
    chapter.Title = L"\u7b2c" + std::to_wstring(number) + L"\u7ae0 The Long Road";
    return chapter;
  }

  test::FakeNovelSite site_;
  BenchUser user_;
  SyncClient sync_;
  PassListener listener_;
  std::unique_ptr<ShelfUpdateChecker> checker_;
  std::vector<int> extra_ = std::vector<int>(kBooks, kChapters);
};

BenchShelf& Shelf() {
  static BenchShelf* shelf = new BenchShelf();  // lives to the process's end
  return *shelf;
}

void BM_ShelfCheckPass(benchmark::State& state) {
  const bool changed = state.range(0) != 0;
  BenchShelf& shelf = Shelf();
  for (auto _ : state) {
    if (changed) {
      state.PauseTiming();
      shelf.AddChapters();
      state.ResumeTiming();
    }
    const int updated = shelf.Pass();
    if (updated != (changed ? kBooks : 0)) {
      state.SkipWithError(("the pass reported " + std::to_string(updated) + " updates").c_str());
      break;
    }
  }
  state.counters["books"] = kBooks;
  state.counters["per_book"] = benchmark::Counter(
      kBooks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ShelfCheckPass)
    ->ArgName("changed")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace
}  // namespace lumvel
