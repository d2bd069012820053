// Export of a 3,000-chapter book to EPUB and to TXT, beside pandoc
// converting the same chapters, given as one HTML file, to EPUB and to plain
// text in the same run.
//
// Run from a Release build:
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target ExportBench && build-bench/bench/ExportBench
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bookio/EpubExporter.h"
#include "bookio/TxtExporter.h"
#include "database/Database.h"
#include "foundation/FileSystem.h"
#include "foundation/TextConvert.h"

namespace {

using namespace lumvel;

constexpr int kChapters = 3000;

// A chapter as a novel site gives it: about 2,000 characters in lines of
// CJK text with <br /> between them, now and then an entity.
std::wstring ChapterText(int index) {
  static const std::wstring kLine =
      L"　　夜色渐深，船队离港，海面上只剩下灯塔的微光。“我们还会回来吗？”她轻声问道，"
      L"风把她的声音吹散在潮湿的空气里 &amp; 远处传来汽笛声。";
  std::wstring text;
  for (int line = 0; text.size() < 2000; ++line) {
    text += kLine;
    text += L"第" + std::to_wstring(index) + L"章第" + std::to_wstring(line) + L"段。<br /><br />";
  }
  return text;
}

std::wstring ChapterTitle(int index) { return L"第" + std::to_wstring(index + 1) + L"章 归途"; }

// One folder per run of the program: a data folder, a database and an
// output folder, removed at exit.
class BenchFolder {
 public:
  BenchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumvel-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    std::filesystem::create_directories(root_ / "out");
    BookshelfDb::Instance().Open(PathFromNative((root_ / "shelf.db").string()));
    BookshelfDb::Instance().CreateSchema();
  }
  ~BenchFolder() {
    BookshelfDb::Instance().Close();
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }
  const std::filesystem::path& Root() const { return root_; }

 private:
  std::filesystem::path root_;
};

BenchFolder& Folder() {
  static BenchFolder folder;
  return folder;
}

std::vector<ChapterRecord> Chapters() {
  std::vector<ChapterRecord> chapters(kChapters);
  for (int i = 0; i < kChapters; ++i) {
    chapters[i].ChapterId = std::to_wstring(1000 + i);
    chapters[i].ChapterName = ChapterTitle(i);
    chapters[i].ChapterContent = ChapterText(i);
  }
  return chapters;
}

template <typename Exporter>
void ExportChapters(benchmark::State& state) {
  const std::wstring out = PathFromNative((Folder().Root() / "out").string());
  Exporter exporter;
  exporter.title = L"星海归途";
  exporter.author = L"洛水";
  exporter.chapters = Chapters();
  for (auto _ : state) {
    const std::wstring path = exporter.Export(out, 0, nullptr);
    if (path.empty()) state.SkipWithError("export failed");
    benchmark::DoNotOptimize(path);
  }
  state.counters["chapters"] = kChapters;
}

void BM_EpubExport3000Chapters(benchmark::State& state) { ExportChapters<EpubExporter>(state); }
BENCHMARK(BM_EpubExport3000Chapters)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_TxtExport3000Chapters(benchmark::State& state) { ExportChapters<TxtExporter>(state); }
BENCHMARK(BM_TxtExport3000Chapters)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same chapters as one HTML file, a heading per chapter, for pandoc.
std::filesystem::path BookHtml() {
  const std::filesystem::path html = Folder().Root() / "book.html";
  if (std::filesystem::exists(html)) return html;
  std::string text =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"/><title>星海归途</title></head>"
      "<body>\n";
  for (int i = 0; i < kChapters; ++i) {
    text +=
        "<h1>" + WideToUtf8(ChapterTitle(i)) + "</h1>\n<p>" + WideToUtf8(ChapterText(i)) + "</p>\n";
  }
  text += "</body></html>\n";
  std::ofstream(html, std::ios::binary) << text;
  return html;
}

// pandoc from that file with `options` to `output` (under the folder).
void Pandoc(benchmark::State& state, const std::string& options, const std::string& output) {
  const std::string command = "pandoc -f html " + options + " -o '" +
                              (Folder().Root() / output).string() + "' '" + BookHtml().string() +
                              "' 2>/dev/null";
  for (auto _ : state) {
    const int status = std::system(command.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("pandoc failed");
  }
}

void BM_PandocEpub3000Chapters(benchmark::State& state) {
  Pandoc(state, "-t epub2 --epub-chapter-level=1 -M title=星海归途", "pandoc.epub");
}
BENCHMARK(BM_PandocEpub3000Chapters)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PandocTxt3000Chapters(benchmark::State& state) {
  Pandoc(state, "-t plain --wrap=none", "pandoc.txt");
}
BENCHMARK(BM_PandocTxt3000Chapters)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
