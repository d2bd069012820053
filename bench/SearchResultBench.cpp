// The search result list on the user-interface thread: one batch of 20 hits
// (new books and new sites of books already shown) added and drawn, with 0,
// 500 and 980 hits already shown. The time per batch must not grow with the
// hits shown. Needs a display: run under xvfb-run.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "ui/kit/UiApplication.h"
#include "ui/kit/UiWindow.h"
#include "ui/shelf/SearchResultList.h"

namespace {

using namespace lumvel;

constexpr int kBatch = 20;

bool EnsureGtk() {
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  return UiApplication::Instance().Initialize();
}

void Drain() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

class ResultWindow : public UiWindow {
 public:
  SearchResultList* list = nullptr;

 protected:
  intptr_t OnCreate(UiMessage&, bool& handled) override {
    handled = true;
    list = new SearchResultList();
    GetPaintManager().AttachRoot(list);
    return 0;
  }
};

// Hit `i` of a search: about four sites per book, books mixed in arrival.
SearchHitRecord MakeHit(int i) {
  const int book = (i * 37) % 250;
  SearchHitRecord hit;
  hit.Source = L"Site" + std::to_wstring((i / 250 + i % 3) % 5);
  hit.BookId = L"k" + std::to_wstring(book) + L"-" + std::to_wstring(i);
  hit.Title = L"一本书 " + std::to_wstring(book);
  hit.Author = L"作者 " + std::to_wstring(book % 17);
  hit.Keyword = L"书";
  hit.SiteTitle = L"站点";
  hit.LatestChapterTitle = L"第" + std::to_wstring(i) + L"章";
  return hit;
}

void BM_SearchHitBatch(benchmark::State& state) {
  if (!EnsureGtk()) {
    state.SkipWithError("no display");
    return;
  }
  const int shown = static_cast<int>(state.range(0));
  ResultWindow window;
  window.Create(0, L"bench", kMainWindowStyle, 0, 0, 0, 800, 600);
  window.ShowWindow();
  Drain();
  for (auto _ : state) {
    state.PauseTiming();
    window.list->RemoveAll();
    for (int i = 0; i < shown; ++i) window.list->AddHit(MakeHit(i));
    Drain();
    state.ResumeTiming();
    for (int i = shown; i < shown + kBatch; ++i) window.list->AddHit(MakeHit(i));
    Drain();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  window.DestroyWindow();
  Drain();
}
BENCHMARK(BM_SearchHitBatch)
    ->Arg(0)
    ->Arg(500)
    ->Arg(980)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(30);

}  // namespace
