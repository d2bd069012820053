// Importing a 20 MB GBK TXT novel through the bookshelf window beside the
// importer run directly, both in every iteration over copies of the same
// bytes. The window's road: the picker's answer, ImportBookFiles (size
// check, digest on its worker, no question), the import window and its
// worker, up to the book's row on the shelf and its chapter-list page, as
// the direct run leaves them. The import window's pause after each file
// comes after that point and is not counted; the window is closed before
// the next iteration. Aim: the window adds at most 10 %.
//
// Needs a display (xvfb-run -a). Run from a Release build:
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMVEL_BENCH=ON
//   cmake --build build-rel --target ImportWindowBench
//   xvfb-run -a build-rel/bench/ImportWindowBench
#include <benchmark/benchmark.h>
#include <glib.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchDataHome.h"
#include "bookio/ImporterFactory.h"
#include "database/BookPaths.h"
#include "database/Database.h"
#include "database/SourceNames.h"
#include "foundation/AppFolders.h"
#include "foundation/Digest.h"
#include "foundation/FileSystem.h"
#include "foundation/ServiceAddress.h"
#include "foundation/TextConvert.h"
#include "sources/SiteRuleStore.h"
#include "ui/import/ImportWindow.h"
#include "ui/kit/TestSeams.h"
#include "ui/kit/UiDefs.h"
#include "ui/shelf/ShelfWindow.h"

namespace {

using namespace lumvel;

constexpr size_t kNovelBytes = 20u * 1024 * 1024;

std::filesystem::path Root() {
  return std::filesystem::path(bench::BenchDataHome("import-window"));
}

// Lines of CJK prose with ASCII among them, CR LF line ends, in GBK.
std::string MakeNovel() {
  static const std::wstring kLine =
      L"　　夜色渐深，船队离港，海面上只剩下灯塔的微光。“我们还会回来吗？”她轻声问道，"
      L"风把她的声音吹散在潮湿的空气里，远处传来汽笛声 (line ";
  std::string gbk;
  for (int n = 0; gbk.size() < kNovelBytes; ++n) {
    gbk += WideToCodePage(kLine + std::to_wstring(n) + L")\r\n", 936);
  }
  return gbk;
}

// The toolkit, a shelf of the benchmark's own and one bookshelf window, as
// the tests of the window make them; null without a display.
ShelfWindow* TheWindow() {
  static ShelfWindow* window = [] () -> ShelfWindow* {
    Root();
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    if (!uitest::Initialize()) return nullptr;
    for (ServiceBase base : {ServiceBase::Sync, ServiceBase::Updates, ServiceBase::Reports,
                             ServiceBase::Site}) {
      SetServiceBase(base, L"");
    }
    BookshelfDb::Instance().Open(DatabasePath());
    BookshelfDb::Instance().CreateSchema();
    SiteRuleStore::Instance().Load();
    auto* made = new ShelfWindow();  // lives until the process ends
    if (made->Create(0, L"lumvel", kMainWindowStyle, 0) == 0) return nullptr;
    made->RestorePlacement();
    if (!uitest::PumpUntil([&] { return made->IsVisible(); })) return nullptr;
    made->KillTimer(TIMER_SHELF_CHECK);
    made->KillTimer(TIMER_CACHE_CLEANUP);
    uitest::Pump(50);
    return made;
  }();
  return window;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// True once the book's row is on the shelf and, when `page`, its
// chapter-list page is written.
bool Imported(const std::wstring& bookId, bool page) {
  return BookshelfDb::Instance().IsBookOnShelf(kLocalImportSourceName, bookId) &&
         (!page || FileExists(ChapterListPagePath(kLocalImportSourceName, bookId)));
}

void BM_ImportTxt20MBThroughWindow(benchmark::State& state) {
  ShelfWindow* window = TheWindow();
  if (window == nullptr) {
    state.SkipWithError("no display: run under xvfb-run");
    return;
  }
  const std::string original = MakeNovel();
  // Wakes the main loop every millisecond, so the wait below sees the
  // result as soon as it arrives.
  const guint ticker = g_timeout_add(1, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; },
                                     nullptr);
  double directSeconds = 0;
  double windowSeconds = 0;
  double digestSeconds = 0;
  static int copy = 0;  // across repetitions: every book is new
  for (auto _ : state) {
    // Two new books: each copy differs in its last bytes.
    const std::filesystem::path direct = Root() / ("direct" + std::to_string(copy) + ".txt");
    const std::filesystem::path picked = Root() / ("picked" + std::to_string(copy) + ".txt");
    std::ofstream(direct, std::ios::binary) << original + "d" + std::to_string(copy);
    std::ofstream(picked, std::ios::binary) << original + "w" + std::to_string(copy);
    ++copy;
    const std::wstring pickedPath = PathFromNative(picked.string());
    // The digest the window works out once more before the import window
    // opens, timed on its own for comparison.
    auto digestStart = std::chrono::steady_clock::now();
    const std::wstring pickedId = Md5HexOfFile(pickedPath);
    digestSeconds += SecondsSince(digestStart);
    if (Imported(pickedId, false)) state.SkipWithError("the picked book is on the shelf already");

    auto start = std::chrono::steady_clock::now();
    auto importer = CreateImporterForFile(PathFromNative(direct.string()));
    if (!importer->Run()) state.SkipWithError("direct import failed");
    directSeconds += SecondsSince(start);
    const bool page = FileExists(ChapterListPagePath(kLocalImportSourceName, importer->GetBookId()));

    start = std::chrono::steady_clock::now();
    uitest::AnswerNextPicker({pickedPath});
    window->ImportBookFiles();
    const std::vector<ImportWindow*> open = OpenImportWindows();
    ImportWindow* importWindow = open.empty() ? nullptr : open.back();
    if (importWindow == nullptr || importWindow->Entries().size() != 1) {
      state.SkipWithError("no import window with the picked file");
      break;
    }
    // The window's own word that the file was imported (its result line,
    // which comes after the row and the page are stored); the shelf is read
    // once after it, not polled while the importer writes.
    while (!importWindow->Entries()[0].imported) {
      if (SecondsSince(start) > 120) {
        state.SkipWithError("the window did not import the file");
        break;
      }
      g_main_context_iteration(nullptr, TRUE);
    }
    const double throughWindow = SecondsSince(start);
    if (!Imported(pickedId, page)) state.SkipWithError("the book's row or page is missing");
    windowSeconds += throughWindow;
    state.SetIterationTime(throughWindow);

    // The picker and nothing else: no question, no box.
    if (uitest::TakeModalLog().size() != 1) state.SkipWithError("the import asked or failed");
    CloseImportWindows();
    uitest::PumpUntil([] { return OpenImportWindowCount() == 0; }, 10000);
  }
  g_source_remove(ticker);
  const double n = static_cast<double>(state.iterations());
  state.counters["direct_ms"] = 1000 * directSeconds / n;
  state.counters["window_ms"] = 1000 * windowSeconds / n;
  state.counters["window/direct"] = windowSeconds / directSeconds;
  state.counters["digest_ms"] = 1000 * digestSeconds / n;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(original.size()));
}
BENCHMARK(BM_ImportTxt20MBThroughWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
