// Speed of a whole-book download: a 3,000-chapter book of about 6 KB a
// chapter from a loopback site, the job registry's whole run (information
// page, chapter list, every chapter extracted and written, rows and state
// stored) up to its finished call, beside a plain libcurl loop that fetches
// the same pages in the same order on one handle and writes each body to a
// file. Both run in every iteration, each first in turn, so the ratio
// compares like with like; the peak memory of each part is reported too.
// A run counts only when its files are all there and hold the chapters'
// text; otherwise the benchmark fails.
// Run: build-release/bench/DownloadBench (a Release build).

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "database/BookPaths.h"
#include "database/Database.h"
#include "bench/BenchDataHome.h"
#include "foundation/AppFolders.h"
#include "foundation/FileSystem.h"
#include "foundation/TextConvert.h"
#include "sources/DownloadJobRegistry.h"
#include "sources/SiteRuleStore.h"
#include "tests/support/FakeNovelSite.h"

namespace lumvel {
namespace {

constexpr int kChapters = 3000;
constexpr size_t kChapterTextBytes = 6 * 1024;
const wchar_t kSource[] = L"bench";
const char kBookId[] = "1";
// Every chapter's text is this paragraph, repeated.
const wchar_t kParagraph[] =
    L"\u4ed6\u8d70\u8fdb\u4e86\u96e8\u4e2d\uff0c\u8def\u706f\u4e00\u76cf\u4e00\u76cf"
    L"\u5730\u4eae\u8d77\u6765\u3002 The road went on and on. ";

using Clock = std::chrono::steady_clock;

// A data folder of the benchmark's own, removed at exit.
const std::string& DataHome() { return bench::BenchDataHome("download-bench"); }

// The highest resident set since the last reset, in MB (Linux VmHWM).
void ResetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}
double StatusMb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field))) / 1024.0;
  }
  return 0;
}
double PeakMemoryMb() { return StatusMb("VmHWM:"); }
double CurrentMemoryMb() { return StatusMb("VmRSS:"); }

// The site with its one long book, its rule in the program's database and
// the book on the shelf.
class BenchSite {
 public:
  BenchSite() : site_(kSource, test::FakeCharset::Utf8) {
    DataHome();
    test::FakeBook book;
    book.Id = kBookId;
    book.Title = L"Long Book";
    book.Author = L"Writer";
    book.Intro = L"About it.";
    book.Status = L"\u8fde\u8f7d\u4e2d";
    const std::wstring paragraph = kParagraph;
    for (int i = 1; i <= kChapters; ++i) {
      test::FakeChapter chapter;
      chapter.Id = std::to_string(i);
      chapter.Title = L"\u7b2c" + std::to_wstring(i) + L"\u7ae0";
      const size_t paragraphBytes = WideToUtf8(paragraph).size() + 1;
      for (size_t bytes = 0; bytes < kChapterTextBytes; bytes += paragraphBytes) {
        chapter.Text += paragraph + L"\n";
      }
      book.Chapters.push_back(std::move(chapter));
    }
    book.LatestChapter = book.Chapters.back().Title;
    site_.AddBook(book);
    site_.Start();
    BookshelfDb& db = BookshelfDb::Instance();
    db.Open(DatabasePath());
    db.CreateSchema();
    test::WriteSiteRules(DatabasePath(), {site_.Rule()});
    SiteRuleStore::Instance().Load();
    db.AddBookRow(kSource, Utf8ToWide(kBookId), site_.WideUrl("/book/1/"), L"Bench", L"Long Book");
    db.MarkBookOnShelf(kSource, Utf8ToWide(kBookId));
  }

  // The pages of the run, in its order.
  std::vector<std::string> Urls() const {
    std::vector<std::string> urls = {site_.Url("/book/1/"), site_.Url("/book/1/list.html")};
    for (int i = 1; i <= kChapters; ++i)
      urls.push_back(site_.Url("/book/1/" + std::to_string(i) + ".html"));
    return urls;
  }

  // Forgets the download: no files, no rows, state 0.
  void Reset() {
    BookshelfDb& db = BookshelfDb::Instance();
    const std::wstring id = Utf8ToWide(kBookId);
    DeleteFolderTree(BookFolder(kSource, id, false));
    db.DeleteChapters(kSource, id);
    db.SetBookDownloadState(kSource, id, 0);
  }

 private:
  test::FakeNovelSite site_;
};

// What a finished run must leave in the book folder: a file for every
// chapter, and chapters (first, middle, last) that hold their text. "" when
// all is there, else what is wrong.
std::string CheckBookFiles() {
  const std::wstring id = Utf8ToWide(kBookId);
  int missing = 0;
  for (int i = 1; i <= kChapters; ++i) {
    if (!FileExists(BookItemFilePath(kSource, id, std::to_wstring(i)))) ++missing;
  }
  if (missing > 0) return std::to_string(missing) + " chapter files are missing";
  // Without its closing blank, which a page's markup may drop.
  const std::wstring full = kParagraph;
  const std::wstring paragraph = full.substr(0, full.size() - 1);
  for (int i : {1, kChapters / 2, kChapters}) {
    const std::wstring text = ReadTextFile(BookItemFilePath(kSource, id, std::to_wstring(i)));
    size_t count = 0;
    for (size_t at = text.find(paragraph); at != std::wstring::npos;
         at = text.find(paragraph, at + 1)) {
      ++count;
    }
    // The whole text: as many paragraphs as the site has for the chapter.
    const size_t lineBytes = WideToUtf8(full).size() + 1;
    const size_t expected = (kChapterTextBytes + lineBytes - 1) / lineBytes;
    if (count < expected) {
      return "chapter " + std::to_string(i) + " holds " + std::to_string(count) + " of " +
             std::to_string(expected) + " paragraphs";
    }
  }
  return {};
}

// The same for the peer: a file for every page, chapters with their text.
std::string CheckPeerFiles(const std::string& folder, size_t pages) {
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    files += entry.is_regular_file();
  }
  if (files != pages) return std::to_string(files) + " of " + std::to_string(pages) + " pages";
  const std::wstring full = kParagraph;
  const std::string paragraph = WideToUtf8(full.substr(0, full.size() - 1));
  // Page 2 is the first chapter, the last page the last.
  for (size_t page : {size_t{2}, pages - 1}) {
    std::ifstream file(folder + "/" + std::to_string(page) + ".txt", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    if (bytes.find(paragraph) == std::string::npos) {
      return "page " + std::to_string(page) + " lacks the chapter text";
    }
  }
  return {};
}

BenchSite& Site() {
  static BenchSite site;
  return site;
}

class FinishWaiter : public DownloadJobListener {
 public:
  void OnJobFinished(BookDownloader*, const std::wstring&, const std::wstring&) override {
    Done(true);
  }
  void OnJobFailed(const std::wstring&, const std::wstring&) override { Done(false); }
  void OnJobProgress(const std::wstring&, const std::wstring&, int32_t, int32_t) override {}

  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return done_; });
    done_ = false;
    return finished_;
  }

 private:
  void Done(bool finished) {
    std::lock_guard<std::mutex> guard(mutex_);
    done_ = true;
    finished_ = finished;
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  bool finished_ = false;
};

size_t AppendBody(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// The peer: one handle, the same pages in the same order, each body
// written to a file of its own.
bool CurlLoop(const std::vector<std::string>& urls, const std::string& folder) {
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return false;
  std::string body;
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip,deflate");
  bool ok = true;
  for (size_t i = 0; i < urls.size() && ok; ++i) {
    body.clear();
    curl_easy_setopt(easy, CURLOPT_URL, urls[i].c_str());
    ok = curl_easy_perform(easy) == CURLE_OK;
    const std::string path = folder + "/" + std::to_string(i) + ".txt";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ok =
        ok && fd >= 0 && ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
    if (fd >= 0) ::close(fd);
  }
  curl_easy_cleanup(easy);
  return ok;
}

void BM_BookDownloadBesideCurlLoop(benchmark::State& state) {
  BenchSite& site = Site();
  const std::vector<std::string> urls = site.Urls();
  const std::string peerFolder = DataHome() + "/peer";
  double registrySeconds = 0;
  double curlSeconds = 0;
  double registryPeak = 0;
  double curlPeak = 0;
  double baseline = 0;
  int64_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    site.Reset();
    std::filesystem::remove_all(peerFolder);
    std::filesystem::create_directories(peerFolder);
    state.ResumeTiming();

    // Each gives "" for a good run, else what went wrong. The checks of the
    // files are outside the measured seconds.
    auto runCurl = [&]() -> std::string {
      ResetPeakMemory();
      const auto start = Clock::now();
      const bool fetched = CurlLoop(urls, peerFolder);
      curlSeconds += std::chrono::duration<double>(Clock::now() - start).count();
      curlPeak = std::max(curlPeak, PeakMemoryMb());
      if (!fetched) return "the curl loop failed";
      const std::string problem = CheckPeerFiles(peerFolder, urls.size());
      return problem.empty() ? problem : "the curl loop: " + problem;
    };
    auto runRegistry = [&]() -> std::string {
      ResetPeakMemory();
      const auto start = Clock::now();
      bool finished = false;
      {
        FinishWaiter waiter;
        DownloadJobRegistry registry(&waiter);
        registry.StartJob(kSource, Utf8ToWide(kBookId));
        finished = waiter.Wait();
      }
      registrySeconds += std::chrono::duration<double>(Clock::now() - start).count();
      registryPeak = std::max(registryPeak, PeakMemoryMb());
      if (!finished) return "the download failed";
      const std::string problem = CheckBookFiles();
      return problem.empty() ? problem : "the download: " + problem;
    };
    baseline = std::max(baseline, CurrentMemoryMb());
    // Turn about, so that neither always runs right after the clean-up.
    const bool curlFirst = round++ % 2 == 0;
    std::string problem = curlFirst ? runCurl() : runRegistry();
    if (problem.empty()) problem = curlFirst ? runRegistry() : runCurl();
    if (!problem.empty()) {
      state.SkipWithError(problem.c_str());
      break;
    }
  }
  if (state.error_occurred()) return;
  const double iterations = static_cast<double>(state.iterations());
  const double registryRate = kChapters * iterations / registrySeconds;
  const double curlRate = kChapters * iterations / curlSeconds;
  state.counters["registry_chapters_per_s"] = registryRate;
  state.counters["curl_chapters_per_s"] = curlRate;
  state.counters["ratio"] = registryRate / curlRate;
  state.counters["registry_peak_mb"] = registryPeak;
  state.counters["curl_peak_mb"] = curlPeak;
  // Both peaks include what the process holds before either starts (the
  // fake site's book, the libraries).
  state.counters["baseline_mb"] = baseline;
}
BENCHMARK(BM_BookDownloadBesideCurlLoop)->Unit(benchmark::kSecond)->Iterations(4);

}  // namespace
}  // namespace lumvel
