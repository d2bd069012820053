// The program's side of the list benchmark (bench/list-bench.py): the
// bookshelf window's lists in one window, each step timed from its start to
// the first paint after it, in milliseconds.
//   fill      ShelfListView::Fill with ROWS books
//   taskfill  TaskListView::Synchronize with ROWS books (an empty list)
//   sort      TaskListView::SortBy (name) and Restripe
//   filter    TaskListView::ApplyFilter ("7") and Restripe
//   sync      TaskListView::Synchronize with SYNC books, a fifth changed, on a
//             list that shows them already
//   batchN    SearchResultList: batch N of HITS hits arriving 20 at a time:
//             the adds alone, then up to the paint
// usage: list-paint [ROWS [SYNC [HITS]]]

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/kit/UiApplication.h"
#include "ui/kit/UiWindow.h"
#include "ui/shelf/SearchResultList.h"
#include "ui/shelf/ShelfListView.h"
#include "ui/shelf/TaskListView.h"

namespace {

using namespace lumvel;

bool painted = false;

gboolean OnDraw(GtkWidget*, cairo_t*, gpointer) {
  painted = true;
  return FALSE;
}

double NowMs() { return static_cast<double>(g_get_monotonic_time()) / 1000.0; }

GtkWidget* FindTreeView(GtkWidget* widget) {
  if (GTK_IS_TREE_VIEW(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* child = children; child && !found; child = child->next) {
    found = FindTreeView(GTK_WIDGET(child->data));
  }
  g_list_free(children);
  return found;
}

void WaitPaint(GtkWidget* view) {
  painted = false;
  gtk_widget_queue_draw(view);
  while (!painted) g_main_context_iteration(nullptr, TRUE);
}

// One list as the window's whole client area.
class ListWindow : public UiWindow {
 public:
  explicit ListWindow(UiListView* list) : list_(list) {}

 protected:
  intptr_t OnCreate(UiMessage&, bool& handled) override {
    handled = true;
    if (!GetPaintManager().AttachRoot(list_)) {
      delete list_;
      return -1;
    }
    return 0;
  }

 private:
  UiListView* list_;
};

std::vector<BookRecord> Books(int count, int variant) {
  std::vector<BookRecord> books(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    BookRecord& book = books[static_cast<size_t>(i)];
    book.Uuid = L"uuid-" + std::to_wstring(i);
    book.Source = L"site" + std::to_wstring(i % 5);
    book.BookId = L"b" + std::to_wstring(i);
    book.SiteTitle = L"站点" + std::to_wstring(i % 5);
    book.Title = L"长篇小说第" + std::to_wstring(i) + L"部";
    book.Author = L"作者" + std::to_wstring(i % 97);
    book.LatestChapterTitle = L"第" + std::to_wstring(i % 1000) + L"章";
    book.ReadChapterTitle = L"第" + std::to_wstring(i % 300) + L"章";
    book.Serialising = i % 3 ? 1 : 0;
    book.LastOpenTime = 1700000000 + (static_cast<int64_t>(i) * 7919) % count;
    book.UpdateTime = book.LastOpenTime;
    book.AddedTime = 1600000000 + i;
    book.OnShelf = 1;
    if (variant != 0 && i % 5 == 0) book.LatestChapterTitle += L"（新）";
  }
  return books;
}

// Runs `step` and returns the milliseconds until `view` painted after it;
// `alone` gets those of the step itself.
template <typename Step>
double Timed(GtkWidget* view, Step step, double* alone) {
  const double start = NowMs();
  step();
  if (alone != nullptr) *alone = NowMs() - start;
  WaitPaint(view);
  return NowMs() - start;
}

// Prints the step's milliseconds up to the paint, then of the step alone.
template <typename Step>
void Report(const char* name, GtkWidget* view, Step step) {
  double alone = 0;
  const double total = Timed(view, step, &alone);
  std::printf("%s %.3f %.3f\n", name, total, alone);
}

GtkWidget* Show(ListWindow& window) {
  window.Create(0, L"list", kMainWindowStyle, 0, 0, 0, 900, 700);
  window.ShowWindow(true, true);
  GtkWidget* view = FindTreeView(GTK_WIDGET(window.GetGtkWindow()));
  if (view == nullptr) {
    std::fprintf(stderr, "no tree view\n");
    std::exit(1);
  }
  g_signal_connect_after(view, "draw", G_CALLBACK(OnDraw), nullptr);
  WaitPaint(view);
  return view;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int sync = argc > 2 ? std::atoi(argv[2]) : 2000;
  const int hits = argc > 3 ? std::atoi(argv[3]) : 1000;
  if (!UiApplication::Instance().Initialize()) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }

  {
    auto* shelf = new ShelfListView();
    ListWindow window(shelf);
    GtkWidget* view = Show(window);
    const std::vector<BookRecord> books = Books(rows, 0);
    Report("fill", view, [&] { shelf->Fill(books); });
    window.DestroyWindow();
  }
  {
    auto* tasks = new TaskListView();
    ListWindow window(tasks);
    GtkWidget* view = Show(window);
    const std::vector<BookRecord> books = Books(rows, 0);
    Report("taskfill", view, [&] { tasks->Synchronize(books); });
    Report("sort", view, [&] {
      tasks->SortBy(kTaskSortName);
      tasks->Restripe();
    });
    Report("filter", view, [&] {
      tasks->ApplyFilter(L"7");
      tasks->Restripe();
    });
    window.DestroyWindow();
  }
  {
    auto* tasks = new TaskListView();
    ListWindow window(tasks);
    GtkWidget* view = Show(window);
    tasks->Synchronize(Books(sync, 0));
    WaitPaint(view);
    const std::vector<BookRecord> changed = Books(sync, 1);
    Report("sync", view, [&] { tasks->Synchronize(changed); });
    window.DestroyWindow();
  }
  {
    auto* results = new SearchResultList();
    ListWindow window(results);
    GtkWidget* view = Show(window);
    int batch = 0;
    for (int first = 0; first < hits; first += 20) {
      double added = 0;
      double alone = 0;
      const double ms = Timed(view, [&] {
        const double start = NowMs();
        for (int i = first; i < first + 20 && i < hits; ++i) {
          SearchHitRecord hit;
          // Two sites for every book: half of the hits join a book shown already.
          hit.Source = L"site" + std::to_wstring(i % 2);
          hit.BookId = L"b" + std::to_wstring(i / 2);
          hit.SiteTitle = L"站点" + std::to_wstring(i % 2);
          hit.Title = L"长篇小说第" + std::to_wstring(i / 2) + L"部";
          hit.Author = L"作者" + std::to_wstring((i / 2) % 97);
          hit.LatestChapterTitle = L"第" + std::to_wstring(i) + L"章";
          hit.Keyword = L"小说";
          results->AddHit(hit);
        }
        added = NowMs() - start;
      }, &alone);
      // The adds alone, then the adds and the paint after them.
      std::printf("batch%d %.3f %.3f\n", ++batch, added, ms);
    }
    window.DestroyWindow();
  }
  return 0;
}
