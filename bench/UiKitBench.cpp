// The toolkit's speed: posted messages from eight threads beside bare
// g_main_context_invoke calls, and a list of 1,000 and 10,000 rows filled,
// filtered, sorted and mostly removed (each should grow linearly or
// n log n). Needs a display: run under xvfb-run.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ui/kit/UiApplication.h"
#include "ui/kit/UiControls.h"
#include "ui/kit/UiListView.h"
#include "ui/kit/UiWindow.h"

namespace {

using namespace lumvel;

constexpr int kThreads = 8;
constexpr int kMessages = 100000;
constexpr uint32_t kWmCount = kWmUser + 7;

bool EnsureGtk() {
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  return UiApplication::Instance().Initialize();
}

void PumpWhile(const std::function<bool()>& busy) {
  while (busy()) g_main_context_iteration(nullptr, TRUE);
}

class CountingWindow : public UiWindow {
 public:
  std::atomic<int> received{0};

 protected:
  intptr_t HandleCustomMessage(UiMessage& message, bool& handled) override {
    handled = message.id == kWmCount;
    if (handled) received.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
};

void BM_PostMessageFromEightThreads(benchmark::State& state) {
  if (!EnsureGtk()) {
    state.SkipWithError("no display");
    return;
  }
  CountingWindow window;
  window.Create(0, L"bench", kMainWindowStyle, 0);
  const UiWindowHandle handle = window.GetHandle();
  for (auto _ : state) {
    window.received = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([handle, t] {
        for (int i = 0; i < kMessages / kThreads; ++i) PostMessage(handle, kWmCount, t, i);
      });
    }
    PumpWhile([&] { return window.received.load() < kMessages; });
    for (std::thread& thread : threads) thread.join();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_PostMessageFromEightThreads)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// The peer: one g_main_context_invoke per message to the same loop.
void BM_GMainContextInvokeFromEightThreads(benchmark::State& state) {
  if (!EnsureGtk()) {
    state.SkipWithError("no display");
    return;
  }
  static std::atomic<int> received{0};
  for (auto _ : state) {
    received = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([] {
        for (int i = 0; i < kMessages / kThreads; ++i) {
          g_main_context_invoke(
              nullptr,
              [](gpointer) -> gboolean {
                received.fetch_add(1, std::memory_order_relaxed);
                return G_SOURCE_REMOVE;
              },
              nullptr);
        }
      });
    }
    PumpWhile([&] { return received.load() < kMessages; });
    for (std::thread& thread : threads) thread.join();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_GMainContextInvokeFromEightThreads)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// A row of the kind the shelf and task lists show: a check box, a title and
// a progress bar on one line.
struct BenchRow : UiListRow {
  explicit BenchRow(int n) : number(n) {
    UiCell check;
    check.kind = UiCellKind::Check;
    check.width = 20;
    AddCell(0, check);
    UiCell name;
    name.text = L"书名 " + std::to_wstring(n) + L" 第 " + std::to_wstring(n % 97) + L" 章";
    AddCell(0, name);
    UiCell bar;
    bar.kind = UiCellKind::Progress;
    bar.width = 60;
    bar.value = n % 100;
    AddCell(0, bar);
  }
  int number;
};

class ListWindow : public UiWindow {
 public:
  UiListView* list = nullptr;

 protected:
  intptr_t OnCreate(UiMessage&, bool& handled) override {
    handled = true;
    list = new UiListView();
    list->SetSelectable(false);
    GetPaintManager().AttachRoot(list);
    return 0;
  }
};

void DrainPending() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

// Fills a shown list in one batch and lets it lay out once.
void FillList(ListWindow& window, int rows) {
  window.list->BeginUpdate();
  for (int i = 0; i < rows; ++i) {
    auto* row = new BenchRow((i * 7919) % rows);
    window.list->Add(row);
    window.list->SetRowKey(row, L"source", std::to_wstring(i));
  }
  window.list->EndUpdate();
  DrainPending();
}

void BM_ListFill(benchmark::State& state) {
  if (!EnsureGtk()) {
    state.SkipWithError("no display");
    return;
  }
  const int rows = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto* window = new ListWindow();
    window->Create(0, L"list", kMainWindowStyle, 0, 0, 0, 500, 600);
    window->ShowWindow();
    state.ResumeTiming();
    FillList(*window, rows);
    state.PauseTiming();
    window->DestroyWindow();
    DrainPending();
    delete window;
    state.ResumeTiming();
  }
  state.SetComplexityN(rows);
}
BENCHMARK(BM_ListFill)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Complexity();

// A shown window with a filled list for the filter and sort runs; false
// (the run skipped) without a display.
bool PrepareList(benchmark::State& state, ListWindow& window) {
  if (!EnsureGtk()) {
    state.SkipWithError("no display");
    return false;
  }
  window.Create(0, L"list", kMainWindowStyle, 0, 0, 0, 500, 600);
  window.ShowWindow();
  FillList(window, static_cast<int>(state.range(0)));
  state.SetComplexityN(state.range(0));
  return true;
}

void BM_ListFilter(benchmark::State& state) {
  ListWindow window;
  if (!PrepareList(state, window)) return;
  int pass = 0;
  for (auto _ : state) {
    const int keep = ++pass % 2 ? 2 : 1;
    window.list->ApplyFilter(
        [keep](UiControl* row) { return static_cast<BenchRow*>(row)->number % keep == 0; });
    DrainPending();
  }
}
BENCHMARK(BM_ListFilter)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6)
    ->Complexity();

void BM_ListSort(benchmark::State& state) {
  ListWindow window;
  if (!PrepareList(state, window)) return;
  bool up = false;
  for (auto _ : state) {
    up = !up;
    window.list->SortItems([up](UiControl* a, UiControl* b) {
      const int x = static_cast<BenchRow*>(a)->number;
      const int y = static_cast<BenchRow*>(b)->number;
      return up ? x < y : x > y;
    });
    DrainPending();
  }
}
BENCHMARK(BM_ListSort)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6)
    ->Complexity();

// Removing five rows in six in one RemoveIf, with the delayed clean-up that
// deletes them: linear in the rows removed.
void BM_ListRemoveIf(benchmark::State& state) {
  if (!EnsureGtk()) {
    state.SkipWithError("no display");
    return;
  }
  const int rows = static_cast<int>(state.range(0));
  ListWindow window;
  window.Create(0, L"list", kMainWindowStyle, 0, 0, 0, 500, 600);
  window.ShowWindow();
  for (auto _ : state) {
    state.PauseTiming();
    window.list->RemoveAll();
    DrainPending();
    FillList(window, rows);
    state.ResumeTiming();
    window.list->RemoveIf([](UiControl* row) { return static_cast<BenchRow*>(row)->number % 6; });
    DrainPending();
  }
  state.SetComplexityN(rows);
}
BENCHMARK(BM_ListRemoveIf)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Complexity();

// Finding a row by its key costs the same in a small and a large list.
void BM_ListFindRow(benchmark::State& state) {
  if (!EnsureGtk()) {
    state.SkipWithError("no display");
    return;
  }
  const int rows = static_cast<int>(state.range(0));
  ListWindow window;
  window.Create(0, L"list", kMainWindowStyle, 0, 0, 0, 500, 600);
  FillList(window, rows);
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(window.list->FindRow(L"SOURCE", std::to_wstring(i++ % rows)));
  }
}
BENCHMARK(BM_ListFindRow)->Arg(1000)->Arg(10000);

}  // namespace
