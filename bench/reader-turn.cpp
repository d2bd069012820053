// The reading window's benchmark, beside a bare WebKitWebView in the same
// process and run, taken in turns:
//   turn   the Right key on the reading page to the next chapter's text in
//          the page's DOM (a downloaded chapter of about 10,000 characters);
//          beside it the bare view loading the same chapter as a plain HTML
//          file, from load_uri to the text in its DOM
//   open   loading a book of 3,000 chapters at its last read chapter into the
//          open window, to the chapter's text in the DOM
//   cold   the same with the window created first (its four pages loaded)
// Both sides note the moment their page shows the chapter's closing mark:
// a mutation observer (ours) or the file's closing script (the bare view)
// sets the document title, whose change the program sees.
// usage: xvfb-run -a -s "-screen 0 1280x1024x24" reader-turn [RUNS]

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchDataHome.h"
#include "database/BookPaths.h"
#include "database/Database.h"
#include "foundation/AppFolders.h"
#include "foundation/Records.h"
#include "foundation/ServiceAddress.h"
#include "foundation/TemplateInstaller.h"
#include "foundation/TextConvert.h"
#include "sources/ChapterListPage.h"
#include "sources/SiteRuleStore.h"
#include "ui/kit/TestSeams.h"
#include "ui/kit/UiApplication.h"
#include "ui/kit/UiDefs.h"
#include "ui/reader/ReaderWindow.h"
#include "ui/shelf/ShelfWindow.h"

namespace {

using namespace lumvel;

constexpr wchar_t kSource[] = L"benchsite";
constexpr int kChapterCount = 3000;
constexpr size_t kChapterChars = 10000;

double NowMs() { return static_cast<double>(g_get_monotonic_time()) / 1000.0; }

std::wstring Marker(const std::wstring& book, int chapter) {
  return L"M" + book + L"x" + std::to_wstring(chapter);
}

// About kChapterChars characters of paragraphs, closed by the chapter's mark.
std::wstring ChapterText(const std::wstring& book, int chapter) {
  static const std::wstring sentence =
      L"\u3000\u3000\u591c\u8272\u6e10\u6df1\uff0c\u57ce\u5916\u7684\u98ce\u5439\u8fc7\u7a7a"
      L"\u65f7\u7684\u8857\u9053\uff0c\u5979\u628a\u4e66\u9875\u53c8\u7ffb\u8fc7\u4e00\u9875"
      L"\uff0c\u5f80\u4e0b\u8bfb\u53bb\u3002";
  std::wstring text;
  while (text.size() < kChapterChars) {
    text += L"<p>";
    for (int i = 0; i < 6; ++i) text += sentence;
    text += L"</p>";
  }
  text += L"<p>" + Marker(book, chapter) + L"</p>";
  return text;
}

bool WriteText(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

// A downloaded book: its row (last read at chapter `readAt`), its chapters,
// their files and its chapter-list page.
void MakeBook(const std::wstring& key, int readAt) {
  BookshelfDb& db = BookshelfDb::Instance();
  std::vector<ChapterRecord> chapters;
  chapters.reserve(kChapterCount);
  for (int i = 0; i < kChapterCount; ++i) {
    ChapterRecord chapter;
    chapter.Source = kSource;
    chapter.BookId = key;
    chapter.ChapterId = std::to_wstring(100000 + i);
    chapter.ChapterName = L"\u7b2c" + std::to_wstring(i + 1) + L"\u7ae0";
    chapter.ChapterUrl = L"http://127.0.0.1:9/" + key + L"/" + chapter.ChapterId + L".html";
    chapter.ReadFlag = 1;
    chapters.push_back(chapter);
  }
  BookRecord book;
  book.Source = kSource;
  book.BookId = key;
  book.Title = L"\u957f\u591c\u4e66" + key;
  book.Author = L"\u4f5c\u8005";
  book.SiteTitle = L"\u6d4b\u8bd5\u7ad9";
  book.PageUrl = L"http://127.0.0.1:9/" + key + L"/";
  book.OnShelf = 1;
  db.StoreBook(book);
  db.DeleteChapters(kSource, key);
  db.StoreChapterList(chapters);
  for (int i = 0; i < kChapterCount; ++i) {
    WriteText(WideToUtf8(BookItemFilePath(kSource, key, chapters[i].ChapterId)),
              WideToUtf8(ChapterText(key, i)));
  }
  BuildChapterListPage(chapters, key, kSource);
  db.SetBookReadPosition(kSource, key, chapters[readAt].ChapterId);
}

// Waits, running the main loop, until `done` holds; false after 20 s.
bool RunUntil(const std::function<bool()>& done) {
  const double deadline = NowMs() + 20000;
  while (!done()) {
    if (NowMs() > deadline) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

// Runs a script in a view and waits for it to finish.
void RunScript(WebKitWebView* view, const std::string& script) {
  bool finished = false;
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* object, GAsyncResult* result, gpointer data) {
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, nullptr);
        if (value != nullptr) g_object_unref(value);
        *static_cast<bool*>(data) = true;
      },
      &finished);
  RunUntil([&] { return finished; });
}

// The moment a view's title became `expected`.
struct TitleWatch {
  std::string expected;
  double seenAt = 0;
};

void OnTitle(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* watch = static_cast<TitleWatch*>(data);
  const char* title = webkit_web_view_get_title(view);
  if (watch->seenAt == 0 && title != nullptr && watch->expected == title) watch->seenAt = NowMs();
}

// Installs, in the reading page, the observer that sets the title once the
// content shows `window.benchMark`.
void WatchReadingPage(WebKitWebView* view) {
  RunScript(view,
            "window.benchMark = '';"
            "new MutationObserver(function () {"
            "  var c = document.getElementById('content');"
            "  if (window.benchMark && c && c.textContent.indexOf(window.benchMark) >= 0)"
            "    document.title = 'seen ' + window.benchMark;"
            "}).observe(document.body, {childList: true, subtree: true, characterData: true});");
}

// Runs `step` and gives the milliseconds until the reading page showed the
// mark (-1 when it never did).
double TimeToMark(WebKitWebView* view, TitleWatch& watch, const std::wstring& mark,
                  const std::function<void()>& step) {
  RunScript(view, "window.benchMark = '" + WideToUtf8(mark) + "';");
  watch.expected = "seen " + WideToUtf8(mark);
  watch.seenAt = 0;
  const double start = NowMs();
  step();
  if (!RunUntil([&] { return watch.seenAt != 0; })) return -1;
  return watch.seenAt - start;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

WebKitWebView* ViewOf(ReaderWindow& reader, int32_t id) {
  ReaderBrowser* browser = reader.GetView(id);
  return browser != nullptr ? browser->GetControlInterface() : nullptr;
}

// Creates a reading window for `shelf` and waits for its four pages.
ReaderWindow* OpenReaderWindow(ShelfWindow& shelf) {
  auto* reader = new ReaderWindow(&shelf);
  if (reader->Create(0, L"lumvel", kMainWindowStyle, 0) == 0) {
    delete reader;
    return nullptr;
  }
  reader->RestorePlacement();
  reader->ShowWindow(true, true);
  for (int32_t id : {kReaderLoadingView, kReaderChapterListView, kReaderErrorView,
                     kReaderReadingView}) {
    ReaderBrowser* view = reader->GetView(id);
    if (view == nullptr || !RunUntil([&] { return view->IsDocumentComplete(); })) return nullptr;
  }
  return reader;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  bench::BenchDataHome("reader");
  for (ServiceBase base :
       {ServiceBase::Sync, ServiceBase::Updates, ServiceBase::Reports, ServiceBase::Site}) {
    SetServiceBase(base, L"");
  }
  if (!UiApplication::Instance().Initialize()) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  SetModuleFolderForTesting(Utf8ToWide(LUMVEL_BINARY_DIR));
  ExtractTemplates();
  SetModuleFolderForTesting(L"");
  BookshelfDb& db = BookshelfDb::Instance();
  db.Open(DatabasePath());
  db.CreateSchema();
  SiteRuleStore::Instance().Load();
  MakeBook(L"a", kChapterCount - 2 - runs);
  MakeBook(L"b", kChapterCount - 1);

  // The peer's chapter files.
  const std::filesystem::path peerFolder = std::filesystem::path(bench::BenchDataHome("reader")) / "peer";
  std::filesystem::create_directories(peerFolder);
  for (int i = 0; i < runs; ++i) {
    const std::wstring html = L"<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>"
                              L"<div id=\"content\">" +
                              ChapterText(L"a", i) +
                              L"</div><script>document.title = 'seen " + Marker(L"a", i) +
                              L"';</script></body></html>";
    WriteText(peerFolder / ("chapter" + std::to_string(i) + ".html"), WideToUtf8(html));
  }

  ShelfWindow shelf;
  if (shelf.Create(0, L"lumvel", kMainWindowStyle, 0) == 0) return 1;
  shelf.RestorePlacement();

  // Cold: the window is created, then the book loaded.
  std::vector<double> cold;
  {
    const double start = NowMs();
    ReaderWindow* reader = OpenReaderWindow(shelf);
    if (reader == nullptr) return 1;
    WebKitWebView* view = ViewOf(*reader, kReaderReadingView);
    TitleWatch watch;
    g_signal_connect(view, "notify::title", G_CALLBACK(OnTitle), &watch);
    const double created = NowMs() - start;
    WatchReadingPage(view);
    const double loaded = TimeToMark(view, watch, Marker(L"b", kChapterCount - 1),
                                     [&] { reader->LoadBook(kSource, L"b"); });
    cold.push_back(created + loaded);
    reader->DestroyWindow();
    uitest::Pump(50);
  }

  ReaderWindow* reader = OpenReaderWindow(shelf);
  if (reader == nullptr) return 1;
  WebKitWebView* view = ViewOf(*reader, kReaderReadingView);
  TitleWatch watch;
  g_signal_connect(view, "notify::title", G_CALLBACK(OnTitle), &watch);
  WatchReadingPage(view);

  // The bare view, in a window of the same size.
  GtkWidget* peerWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(peerWindow), 1024, 768);
  GtkWidget* peer = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(peerWindow), peer);
  gtk_widget_show_all(peerWindow);
  TitleWatch peerWatch;
  g_signal_connect(peer, "notify::title", G_CALLBACK(OnTitle), &peerWatch);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(peer), "about:blank");
  RunUntil([&] { return !webkit_web_view_is_loading(WEBKIT_WEB_VIEW(peer)); });

  std::vector<double> open;
  std::vector<double> turns;
  std::vector<double> peers;
  const int first = kChapterCount - 2 - runs;
  for (int i = 0; i < runs; ++i) {
    // Open book b at its last chapter, then book a at its read chapter.
    open.push_back(TimeToMark(view, watch, Marker(L"b", kChapterCount - 1),
                              [&] { reader->LoadBook(kSource, L"b"); }));
    const int at = first + i;
    db.SetBookReadPosition(kSource, L"a", std::to_wstring(100000 + at));
    TimeToMark(view, watch, Marker(L"a", at), [&] { reader->LoadBook(kSource, L"a"); });
    uitest::Pump(30);
    turns.push_back(TimeToMark(view, watch, Marker(L"a", at + 1), [&] {
      uitest::PressKey(reader->GetReadingBrowser(), kVkRight);
    }));

    peerWatch.expected = "seen " + WideToUtf8(Marker(L"a", i));
    peerWatch.seenAt = 0;
    gchar* uri = g_filename_to_uri(
        (peerFolder / ("chapter" + std::to_string(i) + ".html")).c_str(), nullptr, nullptr);
    const double start = NowMs();
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(peer), uri);
    g_free(uri);
    peers.push_back(RunUntil([&] { return peerWatch.seenAt != 0; }) ? peerWatch.seenAt - start
                                                                     : -1);
  }

  const double turn = Median(turns);
  const double bare = Median(peers);
  std::printf("%d runs; medians in ms\n", runs);
  std::printf("%-52s %8.1f\n", "next chapter, key to text in DOM (lumvel)", turn);
  std::printf("%-52s %8.1f\n", "same chapter as an HTML file, bare WebKitWebView", bare);
  std::printf("%-52s %8.2f\n", "ratio", bare > 0 ? turn / bare : 0.0);
  std::printf("%-52s %8.1f\n", "open a 3,000-chapter book at its last chapter", Median(open));
  std::printf("%-52s %8.1f\n", "the same with the window created first", Median(cold));
  reader->DestroyWindow();
  gtk_widget_destroy(peerWindow);
  shelf.DestroyWindow();
  db.Close();
  return 0;
}
