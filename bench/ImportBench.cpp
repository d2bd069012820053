// Book import: a 20 MB GBK TXT novel, each iteration timing three runs over
// the same file: the import; its floor, the work no import of it can skip
// (read, decode, cut into chapters, write the same chapter files, one
// flush); and `iconv -f GBK -t UTF-8` of it (aim: the import within 3
// times iconv). The import's ratios to both are reported. Then a
// 2,000-chapter EPUB made by pandoc (time per chapter), beside pandoc
// reading the same EPUB into one HTML file. The inputs are made when the
// program starts and removed at exit.
//
// Run from a Release build:
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target ImportBench && build-bench/bench/ImportBench
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "bookio/ImporterFactory.h"
#include "bookio/TxtImporter.h"
#include "database/BookPaths.h"
#include "database/Database.h"
#include "database/SourceNames.h"
#include "foundation/FileSystem.h"
#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"

namespace {

using namespace lumvel;

constexpr size_t kNovelBytes = 20u * 1024 * 1024;
constexpr int kEpubChapters = 2000;

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The inputs and a shelf of their own under one temporary folder.
class Inputs {
 public:
  Inputs() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "lumvel-import-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    BookshelfDb::Instance().Open(PathFromNative((root_ / "shelf.db").string()));
    BookshelfDb::Instance().CreateSchema();
    MakeNovel();
    MakeEpub();
  }
  ~Inputs() {
    BookshelfDb::Instance().Close();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  const std::filesystem::path& Root() const { return root_; }
  std::filesystem::path Novel() const { return root_ / "novel.txt"; }
  std::filesystem::path Epub() const { return root_ / "book.epub"; }

 private:
  // Lines of CJK prose with ASCII among them, CR LF line ends.
  void MakeNovel() {
    static const std::wstring kLine =
        L"　　夜色渐深，船队离港，海面上只剩下灯塔的微光。“我们还会回来吗？”她轻声问道，"
        L"风把她的声音吹散在潮湿的空气里，远处传来汽笛声 (line ";
    std::string gbk;
    for (int n = 0; gbk.size() < kNovelBytes; ++n) {
      gbk += WideToCodePage(kLine + std::to_wstring(n) + L")\r\n", 936);
    }
    std::ofstream(Novel(), std::ios::binary) << gbk;
  }

  void MakeEpub() {
    const std::filesystem::path markdown = root_ / "book.md";
    {
      std::ofstream out(markdown, std::ios::binary);
      out << "---\ntitle: 星海归途\nauthor: 作者\n---\n\n";
      for (int i = 1; i <= kEpubChapters; ++i) {
        out << "# 第" << i << "章 归途\n\n";
        for (int p = 0; p < 6; ++p) {
          out << "夜色渐深，船队离港，海面上只剩下灯塔的微光。她轻声问道，风把她的声音吹散在"
                 "潮湿的空气里，远处传来汽笛声。第"
              << i << "章第" << p << "段。\n\n";
        }
      }
    }
    if (Shell("pandoc -t epub3 -o '" + Epub().string() + "' '" + markdown.string() + "'") != 0) {
      std::fprintf(stderr, "pandoc could not make the EPUB\n");
    }
  }

  std::filesystem::path root_;
};

std::string ReadWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A copy of the EPUB with one more entry (Python's zipfile writes it); ""
// once the copy is in place.
std::string WithExtraEntry(const std::filesystem::path& from, const std::filesystem::path& to) {
  const std::string command =
      "/usr/bin/python3 -c \"import shutil, sys, zipfile; "
      "shutil.copy(sys.argv[1], sys.argv[2]); "
      "zipfile.ZipFile(sys.argv[2], 'a').writestr('extra', sys.argv[2])\" '" +
      from.string() + "' '" + to.string() + "'";
  if (Shell(command) != 0) std::fprintf(stderr, "could not copy the EPUB\n");
  return std::string();
}

const Inputs& TheInputs() {
  static Inputs inputs;
  return inputs;
}

// Imports a new book in every iteration, as a user does: each copy of the
// file differs in one byte, so each is a book of its own in a new folder.
void Import(benchmark::State& state, const std::filesystem::path& file) {
  const std::string original = ReadWhole(file);
  size_t chapters = 0;
  // Counted on over repetitions too: a copy is never the same book again.
  static int copy = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::filesystem::path path =
        TheInputs().Root() / ("copy" + std::to_string(copy++) + file.extension().string());
    std::string bytes = original;
    if (file.extension() == ".txt") {
      bytes += std::to_string(copy);
    } else {
      bytes = WithExtraEntry(file, path);
    }
    if (!bytes.empty()) std::ofstream(path, std::ios::binary) << bytes;
    state.ResumeTiming();
    auto importer = CreateImporterForFile(PathFromNative(path.string()));
    if (!importer->Run()) state.SkipWithError("import failed");
    chapters = importer->Chapters().size();
  }
  state.counters["chapters"] = static_cast<double>(chapters);
  // Seconds per chapter of one import.
  state.counters["per_chapter"] = benchmark::Counter(
      static_cast<double>(chapters),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(original.size()));
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The floor of a TXT import: the file read and decoded, cut into chapters,
// each written as the importer writes it (the same markup and names, created
// in a new book folder without a flush), then one flush. No digest, rows or
// chapter-list page. The count of chapters written.
size_t ImportFloor(const std::filesystem::path& file, const std::wstring& bookId) {
  const std::wstring text = DecodeImportedText(ReadWhole(file));
  const std::wstring folder = BookFolder(kLocalImportSourceName, bookId, true);
  size_t chapters = 0;
  for (size_t at = 0; at < text.size(); at += kTxtChapterLength) {
    ++chapters;
    const std::wstring path =
        BookItemFilePathIn(folder, IntToString(static_cast<int32_t>(chapters)));
    const std::string bytes = WideToUtf8(TextToChapterHtml(text.substr(at, kTxtChapterLength)));
    if (!CreateFileBytesUnflushed(path, bytes)) return 0;
  }
  return FlushFileSystem(folder) ? chapters : 0;
}

// The TXT import against its floor and iconv, all three in every iteration
// over the same bytes, so that each ratio compares runs of one moment. The
// iteration time is the import's.
void BM_ImportGbkTxt20MB(benchmark::State& state) {
  const std::filesystem::path novel = TheInputs().Novel();
  const std::string original = ReadWhole(novel);
  const std::string iconv = "iconv -f GBK -t UTF-8 '" + novel.string() + "' > '" +
                            (TheInputs().Root() / "iconv.txt").string() + "'";
  double importSeconds = 0;
  double floorSeconds = 0;
  double iconvSeconds = 0;
  size_t chapters = 0;
  // Counted on over repetitions too: each floor book has a new folder.
  static int copy = 0;
  for (auto _ : state) {
    // A new book each time: the copy differs in its last bytes.
    const std::filesystem::path path =
        TheInputs().Root() / ("novel" + std::to_string(copy) + ".txt");
    std::ofstream(path, std::ios::binary) << original + std::to_string(copy);
    const std::wstring floorBook = L"floor" + IntToString(copy++);

    auto start = std::chrono::steady_clock::now();
    auto importer = CreateImporterForFile(PathFromNative(path.string()));
    if (!importer->Run()) state.SkipWithError("import failed");
    const double imported = SecondsSince(start);
    importSeconds += imported;
    chapters = importer->Chapters().size();

    start = std::chrono::steady_clock::now();
    if (ImportFloor(path, floorBook) != chapters) state.SkipWithError("floor differs");
    floorSeconds += SecondsSince(start);

    start = std::chrono::steady_clock::now();
    if (Shell(iconv) != 0) state.SkipWithError("iconv failed");
    iconvSeconds += SecondsSince(start);
    state.SetIterationTime(imported);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["chapters"] = static_cast<double>(chapters);
  state.counters["import_ms"] = 1000 * importSeconds / n;
  state.counters["floor_ms"] = 1000 * floorSeconds / n;
  state.counters["iconv_ms"] = 1000 * iconvSeconds / n;
  state.counters["import/floor"] = importSeconds / floorSeconds;
  state.counters["import/iconv"] = importSeconds / iconvSeconds;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(original.size()));
}
BENCHMARK(BM_ImportGbkTxt20MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_ImportPandocEpub2000Chapters(benchmark::State& state) { Import(state, TheInputs().Epub()); }
BENCHMARK(BM_ImportPandocEpub2000Chapters)->Unit(benchmark::kMillisecond)->Iterations(3);

// The peer of the EPUB import: pandoc reads the same book, every chapter,
// and writes it as one HTML file.
void BM_PandocReadsEpub2000Chapters(benchmark::State& state) {
  const std::string command = "pandoc -f epub -t html -o '" +
                              (TheInputs().Root() / "pandoc.html").string() + "' '" +
                              TheInputs().Epub().string() + "' 2>/dev/null";
  for (auto _ : state) {
    if (Shell(command) != 0) state.SkipWithError("pandoc failed");
  }
}
BENCHMARK(BM_PandocReadsEpub2000Chapters)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace
