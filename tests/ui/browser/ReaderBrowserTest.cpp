// The reader browser on the installed leafpack pages and on service pages
// of a loopback service: its dispatch table, page filling, keys, sign-in and
// what hostile chapters and pages can do.

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bookio/Importer.h"
#include "cloud/UserAccount.h"
#include "foundation/StringUtil.h"
#include "sources/ChapterListPage.h"
#include "tests/support/BrowserFixture.h"
#include "ui/browser/PageSignIn.h"
#include "ui/browser/ReaderBrowser.h"
#include "ui/browser/ReadingAppearance.h"

namespace lumvel {
namespace {

namespace fs = std::filesystem;
using test::kSmallPngBase64;
using test::RunInPage;

// Notes every host operation (test::OpLog); refits go to a list of their own.
class RecordingHost : public ReaderBrowserHost {
 public:
  test::OpLog log;
  // Refits follow the page's own progress and not one call of a test, so their number is hard to
  // foresee. Kept out of log, they cannot disturb its exact comparisons. Each entry is the
  // textWidth argument.
  std::vector<bool> refits;
  // The answer given to IsLocalBook; the wheel checks switch it to take both ways through the same
  // event.
  bool localBook = false;
  std::wstring status = L"正在加载第 3 章……";

  void OnServiceRequest1() override { log.Note(1); }
  void OnSizeRequest1() override { log.Note(3); }
  void OnSizeRequest2() override { log.Note(4); }
  void OnSizeRequest3() override { log.Note(5); }
  void OnSizeRequest4() override { log.Note(6); }
  // A page's LoginDone() does not come here but arrives as operation 8. Operation 7 is what the
  // sign-in test waits for after a UserLogin that succeeded.
  void OnLoginCompleted() override { log.Note(7); }
  void OnServiceRequest2() override { log.Note(8); }
  void SearchBookInShelfWindow() override { log.Note(9); }
  void ReloadChapter() override { log.Note(10); }
  void ReloadChapterList() override { log.Note(11); }
  void OnServiceRequest3() override { log.Note(12); }
  void OnServiceRequest4() override { log.Note(13); }
  // This is one text, so the bar in "14 书名|甲" was put there by the browser and not by the log.
  // SearchEx('书名', ' 甲 ') trims the second part, and a blank or missing one leaves the first
  // alone.
  void SearchInShelfWindow(const std::wstring& text) override { log.Note(14, {text}); }
  // The flag is noted as a digit, so fullScreen() reads "15 1" and QuitFullScreen() reads "15 0".
  void SetFullScreen(bool on) override { log.Note(15, {on ? L"1" : L"0"}); }
  void HandleKey(int32_t key) override { log.Note(16, {std::to_wstring(key)}); }
  void OpenChapterById(const std::wstring& id) override { log.Note(17, {id}); }
  void PreviousChapter() override { log.Note(18); }
  void NextChapter() override { log.Note(19); }
  void AutoNextChapter() override { log.Note(20); }
  void ContinueReading() override { log.Note(21); }
  void RequestAddToShelf() override { log.Note(22); }
  void ReadFromSource(const std::wstring& source, const std::wstring& url) override {
    log.Note(24, {source, url});
  }
  void OpenChapterList() override { log.Note(25); }
  void ExportBook() override { log.Note(26); }
  // The question itself is noted, so a test can tell that the browser asked, and also that it did
  // not.
  bool IsLocalBook() override {
    log.Note(27);
    return localBook;
  }
  // %g prints six significant digits without trailing zeros. A float 0.8, which is slightly off as
  // a double, still reads "0.8", and 2 reads "2".
  void OnPageZoom(float zoom) override {
    std::wstring text;
    FormatString(text, L"%g", static_cast<double>(zoom));
    log.Note(28, {text});
  }
  void RefitPage(bool textWidth) override { refits.push_back(textWidth); }
  void GetLoadingStatus(std::wstring& out) override { out = status; }
};

class ReaderBrowserTest : public test::BrowserFixtureTest {
 protected:
  // Every browser opened in a test reports to the same host_, so a test with two of them must
  // clear the log in between. The id selects the view and with it what keys and the wheel do.
  ReaderBrowser& Open(int32_t id) { return ShowWithHost<ReaderBrowser>(&host_, id); }
  // Waits for the refit that follows the reading page's DocumentReady, then
  // starts the logs again.
  void WaitForReady() {
    // A refit is the visible sign that DocumentReady was handled. Clearing earlier could let
    // entries from the page's start mix with those of the test.
    ASSERT_TRUE(uitest::PumpUntil([&] { return !host_.refits.empty(); }));
    Clear();
  }
  void Clear() {
    host_.log.Take();
    host_.refits.clear();
  }
  std::string Text(UiBrowserControl& browser, const std::string& body) {
    return RunInPage(browser, body).asString();
  }

  RecordingHost host_;
};

// Every case here leaves exactly one entry, so the log must match the table line by line. The
// table also covers odd casings, missing arguments and arguments of another type.
TEST_F(ReaderBrowserTest, EveryPageMethodReachesItsHostOperation) {
  ReaderBrowser& browser = Open(kReaderReadingView);
  ASSERT_TRUE(test::LoadPage(browser, ReaderPageAPath()));
  WaitForReady();
  struct Case {
    const char* call;
    const char* op;
  } cases[] = {
      {"PreviousPage()", "18"},
      {"NEXTPAGE()", "19"},  // names in other casings
      {"autonextpage()", "20"},
      {"HomePage()", "25"},
      {"Browser('12')", "17 12"},
      {"Browser(34)", "17 34"},  // a number where text is read
      {"Browser()", "17 "},      // a missing argument
      {"ChangeSource()", "9"},
      {"RefreshContent()", "10"},
      {"AddBookShelf()", "22"},
      {"ReadSource('s1', 'http://x.example/1')", "24 s1|http://x.example/1"},
      {"ReadSource('only')", "24 only|"},
      {"showChapterList()", "25"},
      {"ExportNovel()", "26"},
      {"SearchFromErrorPage()", "9"},
      {"GoToRead()", "21"},
      {"fullScreen()", "15 1"},
      {"QuitFullScreen()", "15 0"},
      {"ServiceCommand()", "1"},
      {"LoginDone()", "8"},
      {"ShowLogin()", "12"},
      {"ClosePage()", "13"},
      {"SetSize1()", "3"},
      {"SetSize2()", "4"},
      {"SetSize3()", "5"},
      {"SetSize4()", "6"},
      {"ZoomAjust(0.5)", "28 0.5"},
      {"ZoomAjust(2, 'extra')", "28 2"},
      {"ZoomAjust('0.5')", "28 0"},  // a text is no number
      {"SearchEx('书名', '  ')", "14 书名"},
      {"SearchEx('书名', ' 甲 ')", "14 书名|甲"},
      {"SearchEx('书名')", "14 书名"},
  };
  std::string script;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    script += "window.external." + std::string(c.call) + ";\n";
    expected.push_back(c.op);
  }
  RunInPage(browser, script);
  ASSERT_TRUE(host_.log.WaitFor(expected.size()));
  // Enough entries have arrived by now; the pause gives a call that was dispatched twice time to
  // show.
  uitest::Pump(100);
  EXPECT_EQ(host_.log.Take(), expected);
  EXPECT_EQ(browser.GetRefusedCallCount(), 0u);
}

// Checks every setting in the shared table by its property name, then a few fixed values under
// names in other casings.
TEST_F(ReaderBrowserTest, PropertiesReadTheSettingsAndTheHostsStatus) {
  BookshelfDb& db = BookshelfDb::Instance();
  db.SetFontSize(L"26");
  db.SetTheme(L"夜间");
  db.SetBackgroundColor(L"#ff102030");
  ReaderBrowser& browser = Open(kReaderReadingView);
  ASSERT_TRUE(test::LoadPage(browser, ReaderPageAPath()));
  // Walks the table itself, so a setting added there is checked without a change here. Page and
  // test both end at the same stored value, looked up by name on one side and by property id on
  // the other.
  for (const ReadingSettingDef& def : kReadingSettings) {
    const std::string name = WideToUtf8(def.key);
    // Names the setting in a failure message, since all rows share the one expectation below.
    SCOPED_TRACE(name);
    EXPECT_EQ(Text(browser, "return window.external['" + name + "'];"),
              WideToUtf8(ReadingSettingValue(def.propertyId)));
  }
  // Compares with the literal that was stored above, so the result does not rest on
  // ReadingSettingValue alone.
  EXPECT_EQ(Text(browser, "return window.external.fontsize;"), "26");
  EXPECT_EQ(Text(browser, "return window.external.ThemeName;"), "夜间");
  EXPECT_EQ(Text(browser, "return window.external.loadingstatus;"), "正在加载第 3 章……");
}

TEST_F(ReaderBrowserTest, TheLoadingPageShowsTheHostsStatusAsItChanges) {
  ReaderBrowser& browser = Open(kReaderLoadingView);
  ASSERT_TRUE(test::LoadPage(browser, ReaderPageCPath()));
  // Reads textContent, which tells shown text from parsed markup: had the page taken "<b>4</b>" as
  // markup, the tags would be missing from the result.
  const std::string status = "return document.getElementById('status').textContent;";
  EXPECT_TRUE(
      uitest::PumpUntil([&] { return Text(browser, status) == "正在加载第 3 章……"; }, 3000));
  // Nothing is called on the browser here. The page has to ask for its status again by itself, and
  // the new text must turn up within the time limit.
  host_.status = L"正在下载 <b>4</b>/10";
  EXPECT_TRUE(
      uitest::PumpUntil([&] { return Text(browser, status) == "正在下载 <b>4</b>/10"; }, 3000));
  // Without a host the status reads as empty; the page keeps its last words.
  browser.SetHost(nullptr);
  // A missing host is allowed: the control answers with an empty text instead of asking anybody.
  EXPECT_EQ(browser.GetLoadingStatusText(), L"");
  EXPECT_TRUE(uitest::PumpUntil(
      [&] { return Text(browser, "return window.external.LoadingStatus;") == ""; }, 3000));
  // Gives the page time to read the empty status more than once, if it wants to, before checking
  // that the old words still stand.
  uitest::Pump(300);
  EXPECT_EQ(Text(browser, status), "正在下载 <b>4</b>/10");
}

TEST_F(ReaderBrowserTest, TheReadingPageIsFilledWhenItReportsReady) {
  BookshelfDb::Instance().SetFontSize(L"24");
  BookshelfDb::Instance().SetLineSpacing(L"210");
  ReaderBrowser& browser = Open(kReaderReadingView);
  // The host fills the page before it has loaded; the page shows it once ready.
  browser.FillReadingPage(L"　　甲段<br>　　乙段", L"第一章 <b>开端</b>", L"1");
  // WaitForReady is not used in this test, because it would throw away the first refits, which are
  // checked further down.
  ASSERT_TRUE(test::LoadPage(browser, ReaderPageAPath()));
  // Returns title, content markup, computed font size, the line height set on the element and the
  // display of the text box, in this order; the checks below go by these indexes.
  const std::string look =
      "var c = document.getElementById('content');"
      "return [document.getElementById('title').textContent, c.innerHTML,"
      " getComputedStyle(c).fontSize, c.style.lineHeight,"
      " getComputedStyle(document.getElementById('txtbox')).display];";
  Json::Value v;
  // v keeps the reading in which the title first matched, so content and box are judged at that
  // same moment.
  ASSERT_TRUE(uitest::PumpUntil(
      [&] { return (v = RunInPage(browser, look))[0].asString() == "第一章 <b>开端</b>"; }));
  EXPECT_EQ(v[1].asString(), "　　甲段<br>　　乙段");
  // The font size is asked for anew and given time, since the look may reach the page after the
  // text. The stored "24" must arrive as 24px, and the "210" below as 210%.
  EXPECT_TRUE(
      uitest::PumpUntil([&] { return RunInPage(browser, look)[2].asString() == "24px"; }, 3000));
  EXPECT_EQ(RunInPage(browser, look)[3].asString(), "210%");
  EXPECT_EQ(v[4].asString(), "block");
  // readbook is followed by a refit, the text width by another.
  EXPECT_NE(std::find(host_.refits.begin(), host_.refits.end(), false), host_.refits.end());
  // Both kinds are searched for anywhere in the list, so neither their order nor their number
  // matters.
  EXPECT_NE(std::find(host_.refits.begin(), host_.refits.end(), true), host_.refits.end());

  // A new chapter, and a reload, show the kept chapter again.
  browser.FillReadingPage(L"第二章的正文", L"二", L"2");
  // The reload follows the fill at once, so the old document may never show the new chapter. The
  // browser has to keep it and send it to the document that comes next.
  webkit_web_view_reload(browser.GetControlInterface());
  // First wait until the old document no longer counts as complete. Otherwise the next wait could
  // be satisfied by the page that is about to go.
  ASSERT_TRUE(uitest::PumpUntil([&] { return !browser.IsDocumentComplete(); }, 2000));
  ASSERT_TRUE(test::WaitForDocument(browser));
  EXPECT_TRUE(uitest::PumpUntil([&] {
    return Text(browser, "return document.getElementById('title').textContent;") == "二";
  }));
}

// Checks both sides of the filtering: the readable text has to survive, while elements and
// attributes that could run or load something must be gone.
TEST_F(ReaderBrowserTest, AHostileChapterShowsItsTextAndCallsNothing) {
  ReaderBrowser& browser = Open(kReaderReadingView);
  ASSERT_TRUE(test::LoadPage(browser, ReaderPageAPath()));
  WaitForReady();
  const std::string chapter = test::BrowserFixture("hostile_chapter.html");
  // With an empty fixture the checks for absent elements would pass without testing anything.
  ASSERT_FALSE(chapter.empty());
  browser.FillReadingPage(Utf8ToWide(chapter), L"<script>window.external.nextpage()</script>",
                          L"9");
  Json::Value v;
  // Waits for the second paragraph, so the counts are taken from the filled chapter and not from a
  // page that is still empty.
  ASSERT_TRUE(test::RunInPageUntil(
      browser,
      "var c = document.getElementById('content');"
      "return [c.textContent, c.querySelectorAll('script, iframe, svg, a, [onerror],"
      " [onclick], [style]').length, c.querySelectorAll('img').length,"
      " document.getElementById('title').textContent];",
      [](const Json::Value& r) { return r[0].asString().find("第二段") != std::string::npos; }, v));
  EXPECT_NE(v[0].asString().find("　　第一段：他推开门，看见一盏灯。"), std::string::npos);
  EXPECT_NE(v[0].asString().find("　　第二段：风停了。"), std::string::npos);
  // The words of the link stay although the a element itself is counted as gone below.
  EXPECT_NE(v[0].asString().find("点这里"), std::string::npos);
  EXPECT_EQ(v[1].asInt(), 0);
  EXPECT_EQ(v[2].asInt(), 1);  // only the picture from the web stays
  // The title is shown as text: its script tags are readable on the page and were never parsed.
  EXPECT_EQ(v[3].asString(), "<script>window.external.nextpage()</script>");
  // A click would set off a handler that had survived on the paragraph, and its call would then
  // appear in the host's log.
  RunInPage(browser, "var p = document.querySelector('#content p'); if (p) p.click();");
  uitest::Pump(500);
  EXPECT_TRUE(host_.log.Take().empty());
  // The kept copy is checked as well, since a reload fills the page from it again.
  EXPECT_EQ(browser.GetChapterContent().find(L"onerror"), std::wstring::npos);
}

TEST_F(ReaderBrowserTest, TheChapterListIsFilledFromTheDatabaseAndOpensChapters) {
  BookshelfDb& db = BookshelfDb::Instance();
  // The title holds tags so that the page must show them as text. FillChapterListPage is not given
  // a title, so the name checked later has to come from this row, found by source and book id.
  db.AddBookRow(L"site-a", L"book-1", L"http://a.example/1", L"甲站", L"书名<i>甲</i>");
  std::vector<ChapterRecord> chapters;
  for (int i = 1; i <= 9; ++i) {
    ChapterRecord c;
    c.Source = L"site-a";
    c.BookId = L"book-1";
    c.ChapterId = std::to_wstring(i);
    c.ChapterName = L"第" + std::to_wstring(i) + L"章";
    // Chapters 1 to 3 are read and the rest are not; together with 5 as the current chapter this
    // gives all three markings in the first five entries.
    c.ReadFlag = i <= 3 ? 1 : 0;
    chapters.push_back(c);
  }
  ASSERT_TRUE(db.StoreChapterList(chapters));

  ReaderBrowser& browser = Open(kReaderChapterListView);
  ASSERT_TRUE(test::LoadPage(browser, ReaderPageBPath()));
  // Ready before any chapter table: nothing is sent.
  uitest::Pump(200);
  // The page has reported ready by now, yet without a chapter table both the list and the title
  // must stay empty.
  EXPECT_EQ(Text(browser, "return document.getElementById('list').innerHTML;"), "");
  EXPECT_EQ(Text(browser, "return document.getElementById('bookTitle').textContent;"), "");

  browser.FillChapterListPage(L"5", L"甲站", L"site-a", L"book-1", L"<p>简介</p>", L"作者乙",
                              ChapterListPageText(chapters));
  // A missing element gives '?', which keeps it apart from an entry that exists without a class,
  // as chapter 4 does.
  const std::string marks =
      "return [document.getElementById('bookTitle').textContent,"
      " document.getElementById('author').textContent,"
      " ['1','2','3','4','5'].map(function (id) {"
      " return (document.getElementById(id) || {className: '?'}).className; })"
      ".join('|')];";
  Json::Value v;
  ASSERT_TRUE(uitest::PumpUntil([&] {
    v = RunInPage(browser, marks);
    // Chapters 1 to 3 are read, 4 has no mark, and 5 is the current one from the first argument of
    // the fill.
    return v[2].asString() == "yidu|yidu|yidu||dangqian";
  }));
  EXPECT_EQ(v[0].asString(), "书名<i>甲</i>");
  EXPECT_EQ(v[1].asString(), "作者乙");
  EXPECT_EQ(browser.GetBookName(), L"书名<i>甲</i>");

  // A chapter link opens its chapter through the host.
  Clear();
  // List entries carry the chapter id as their element id, so a click on '7' must come back as
  // OpenChapterById with "7".
  RunInPage(browser, "document.getElementById('7').click();");
  ASSERT_TRUE(host_.log.WaitFor(1));
  EXPECT_EQ(host_.log.Take(), std::vector<std::string>{"17 7"});

  // A reload shows the same list again.
  webkit_web_view_reload(browser.GetControlInterface());
  // As with the reading page, the old document has to stop counting as complete before a wait for
  // the new one means anything.
  ASSERT_TRUE(uitest::PumpUntil([&] { return !browser.IsDocumentComplete(); }, 2000));
  ASSERT_TRUE(test::WaitForDocument(browser));
  EXPECT_TRUE(uitest::PumpUntil(
      [&] { return RunInPage(browser, marks)[2].asString() == "yidu|yidu|yidu||dangqian"; }));
  browser.MarkReadChapterOnPage(L"8");
  // The empty object stands in while the entry does not exist, so the script yields no match
  // instead of failing.
  EXPECT_TRUE(uitest::PumpUntil([&] {
    return Text(browser, "return (document.getElementById('8') || {}).className;") == "dangqian";
  }));
  // Locating goes back to the chapter the list was filled with.
  browser.LocateReadChapterOnPage();
  // Chapter 8 was stored as unread, so its read mark comes from having been the current chapter.
  // Moving the mark back to 5 leaves it as read.
  EXPECT_TRUE(uitest::PumpUntil([&] {
    return Text(browser,
                "return document.getElementById('5').className + '|' +"
                " document.getElementById('8').className;") == "dangqian|yidu";
  }));
}

TEST_F(ReaderBrowserTest, TheErrorPageNamesTheBookAndItsSite) {
  ReaderBrowser& browser = Open(kReaderErrorView);
  ASSERT_TRUE(test::LoadPage(browser, ReaderPageDPath()));
  const std::string message = "return document.getElementById('message').textContent;";
  browser.FillErrorPage(L"书<b>名</b>", L"某站");
  // Title and site are set into the sentence as text, so the tags in the title appear as written.
  EXPECT_TRUE(uitest::PumpUntil(
      [&] { return Text(browser, message) == "《书<b>名</b>》在“某站”的目录读取失败。"; }));
  // The title of the local import selects another sentence, one that names no site.
  browser.FillErrorPage(L"本地书", kLocalImportSiteTitle);
  EXPECT_TRUE(uitest::PumpUntil(
      [&] { return Text(browser, message) == "本地书籍《本地书》的目录读取失败。"; }));
  // The page's search button reaches the host.
  Clear();
  // The button ends in the same operation 9 that SearchFromErrorPage() reaches in the dispatch
  // test.
  RunInPage(browser, "document.getElementById('searchButton').click();");
  ASSERT_TRUE(host_.log.WaitFor(1));
  EXPECT_EQ(host_.log.Take(), std::vector<std::string>{"9"});
}

TEST_F(ReaderBrowserTest, SourcesGoToPagesThatListThem) {
  // The shipped reading and error pages have no source list; a page that
  // carries the shared script and a list (the comment page with such
  // markup) gets the sources with their site titles.
  BookshelfDb& db = BookshelfDb::Instance();
  // The page gets only source ids from AddSourceOnPage's caller; the titles shown in the rows come
  // from these two records. The second one has a tag in it to show that titles go in as text.
  db.AddBookRow(L"src-a", L"k1", L"http://a.example/1", L"甲站", L"书");
  db.AddBookRow(L"src-b", L"k2", L"http://b.example/2", L"乙站<b>", L"书");
  ReaderBrowser& browser = Open(kReaderReadingView);
  ASSERT_TRUE(test::LoadPage(browser, TemplateFolder() + kCommentPageFileName));
  // Uses the page's own function for arriving content to plant an empty list with the id
  // sourceList, where the rows are then added.
  RunInPage(browser, "successCallback({content: '<ul id=\"sourceList\"></ul>'});");
  // The last argument is the source being read. A row whose own source equals it gets the class
  // current, and any other gets link: src-a differs from src-b here, while the next call matches.
  browser.AddSourceOnPage(L"第1章", L"http://a.example/1/1", L"src-a", L"src-b");
  browser.AddSourceOnPage(L"第2章", L"http://b.example/2/2", L"src-b", L"src-b");
  const std::string rows =
      "return Array.prototype.map.call(document.querySelectorAll('#sourceList li'),"
      " function (li) { return li.className + ':' + li.textContent; }).join('|');";
  Json::Value v;
  // The bar only appears once there are two rows, so the wait ends when both calls have taken
  // effect.
  EXPECT_TRUE(test::RunInPageUntil(
      browser, rows,
      [](const Json::Value& r) { return r.asString().find('|') != std::string::npos; }, v));
  EXPECT_EQ(v.asString(), "link:甲站第1章|current:乙站<b>第2章");
  RunInPage(browser, "document.querySelector('#sourceList li').click();");
  ASSERT_TRUE(host_.log.WaitFor(1));
  // The click hands back the source id and the chapter address, not the site title that the row
  // displays.
  EXPECT_EQ(host_.log.Take(), std::vector<std::string>{"24 src-a|http://a.example/1/1"});
  browser.ClearSourcesOnPage();
  EXPECT_TRUE(test::RunInPageUntil(
      browser, rows, [](const Json::Value& r) { return r.asString().empty(); }, v));
}

TEST_F(ReaderBrowserTest, PicturesAndZoomReachThePage) {
  // The text width is a percentage of the view: 1020 at 50 gives the 510 expected below.
  BookshelfDb::Instance().SetTextWidth(L"50");
  ReaderBrowser& browser = Open(kReaderReadingView);
  ASSERT_TRUE(test::LoadPage(browser, ReaderPageAPath()));
  WaitForReady();
  browser.FitPicturesOnPage(1020);
  // The zoom report comes from the page's fitting script, so once it is here the page's
  // imgViewWidth has been set and can be read.
  ASSERT_TRUE(host_.log.WaitFor(1));
  EXPECT_EQ(Text(browser, "return String(imgViewWidth);"), "510");
  EXPECT_EQ(host_.log.Take(), std::vector<std::string>{"28 1"});  // no pictures: zoom 1
  // A switched-off text width fits to the whole view.
  BookshelfDb::Instance().SetTextWidth(kSettingOffText);
  browser.FitPicturesOnPage(800);
  ASSERT_TRUE(host_.log.WaitFor(1));
  // With the width switched off the full 800 is used, where 50 percent would have given 400.
  EXPECT_EQ(Text(browser, "return String(imgViewWidth);"), "800");
  // Drops the report of the second fitting, so that the next wait and comparison see only the zoom
  // set below.
  host_.log.Take();
  // Given in percent and reported as a factor: 80 becomes 0.8.
  browser.SetZoomOnPage(80);
  ASSERT_TRUE(host_.log.WaitFor(1));
  EXPECT_EQ(host_.log.Take(), std::vector<std::string>{"28 0.8"});
}

// A key event as the window system delivers it to the view.
void SendKey(UiBrowserControl& browser, guint keyval, bool release, GdkModifierType state = {}) {
  GtkWidget* view = GTK_WIDGET(browser.GetControlInterface());
  GdkEvent* event = gdk_event_new(release ? GDK_KEY_RELEASE : GDK_KEY_PRESS);
  // The event owns a reference to its window and gdk_event_free gives it up, so one is taken here
  // for it.
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  event->key.state = state;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  // Looks up a physical key that produces this key value on the current layout and takes the first
  // match. If there is none, the hardware code stays 0 and the key value alone identifies the key.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                        keyval, &keys, &count) &&
      count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  }
  g_free(keys);
  // GTK expects input events to name the device they come from, so the seat's keyboard is set
  // before the event is delivered.
  gdk_event_set_device(
      event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  // The handlers run inside this call, so a test can read the host's log straight after it without
  // pumping.
  gtk_widget_event(view, event);
  gdk_event_free(event);
}

gboolean SendScroll(UiBrowserControl& browser, GdkScrollDirection direction) {
  GtkWidget* view = GTK_WIDGET(browser.GetControlInterface());
  GdkEvent* event = gdk_event_new(GDK_SCROLL);
  event->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
  event->scroll.send_event = TRUE;
  event->scroll.direction = direction;
  // Control is part of the event, so this helper sends only Ctrl+wheel, never plain scrolling.
  event->scroll.state = GDK_CONTROL_MASK;
  gdk_event_set_device(
      event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
  // The result is TRUE when a handler took the event. It is kept because the event is freed before
  // the return.
  const gboolean taken = gtk_widget_event(view, event);
  gdk_event_free(event);
  return taken;
}

TEST_F(ReaderBrowserTest, ReadingKeysReachTheHostWhileThePageHasTheFocus) {
  ReaderBrowser& reading = Open(kReaderReadingView);
  ASSERT_TRUE(test::LoadPage(reading, ReaderPageAPath()));
  WaitForReady();
  // The arrows are sent as presses and the other keys as releases, because each is acted on at
  // that half of the stroke.
  SendKey(reading, GDK_KEY_Left, false);
  SendKey(reading, GDK_KEY_Right, false);
  SendKey(reading, GDK_KEY_Return, true);
  SendKey(reading, GDK_KEY_Escape, true);
  SendKey(reading, GDK_KEY_F11, true);
  SendKey(reading, GDK_KEY_d, true, GDK_CONTROL_MASK);
  SendKey(reading, GDK_KEY_d, true);  // D alone does nothing
  SendKey(reading, GDK_KEY_F5, true);
  // Eight strokes give seven entries, as D without Ctrl leaves none. Escape and F11 arrive as 27
  // and 122, numbers of the host's own kind and not GDK's key values.
  EXPECT_EQ(host_.log.Take(),
            (std::vector<std::string>{"18", "19", "25", "16 27", "16 122", "22", "10"}));

  // Ctrl+wheel on the reading page: a local book's window zooms itself, a
  // web chapter is zoomed by the browser.
  host_.localBook = true;
  // The event counts as taken in both cases. Only the zoom level tells them apart: it stays at 1.0
  // while the host says the book is local.
  EXPECT_TRUE(SendScroll(reading, GDK_SCROLL_UP));
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(reading.GetControlInterface()), 1.0);
  host_.localBook = false;
  EXPECT_TRUE(SendScroll(reading, GDK_SCROLL_UP));
  EXPECT_GT(webkit_web_view_get_zoom_level(reading.GetControlInterface()), 1.0);
  // One question per wheel event: the answer is asked for anew each time, which is why changing
  // localBook between the two events works.
  EXPECT_EQ(host_.log.Take(), (std::vector<std::string>{"27", "27"}));

  // On the chapter list: F5 reloads the list, arrows and Enter do nothing,
  // Ctrl+wheel is swallowed without asking.
  ReaderBrowser& list = Open(kReaderChapterListView);
  ASSERT_TRUE(test::LoadPage(list, ReaderPageBPath()));
  uitest::Pump(200);
  // Both browsers share the host, so whatever the list page noted while loading must go before its
  // own keys are checked.
  Clear();
  SendKey(list, GDK_KEY_Left, false);
  SendKey(list, GDK_KEY_Return, true);
  SendKey(list, GDK_KEY_F5, true);
  SendKey(list, GDK_KEY_Escape, true);
  EXPECT_TRUE(SendScroll(list, GDK_SCROLL_DOWN));
  // F5 gives 11 here, where the reading page gave 10. There is no "27", so the wheel event was
  // taken without asking whether the book is local.
  EXPECT_EQ(host_.log.Take(), (std::vector<std::string>{"11", "16 27"}));
}

// Goes through three situations in turn: a local page, the service's page without permission, and
// the same page with it. Each must leave log, picture file and account as expected.
TEST_F(ReaderBrowserTest, SignInAnswersOnlyTheServiceOrigin) {
  const fs::path picture(WideToUtf8(AccountPicturePath()));
  std::error_code ignored;
  fs::remove(picture, ignored);
  ReaderBrowser& browser = Open(102);

  // A local page cannot sign anybody in or save a picture.
  ASSERT_TRUE(test::LoadPage(browser, ReaderPageAPath()));
  uitest::Pump(200);
  Clear();
  // The count runs on for the life of the browser, so the test compares the difference and not the
  // total.
  const uint32_t refusedBefore = browser.GetRefusedCallCount();
  RunInPage(browser,
            std::string("window.external.UserLogin('甲', 'login', 'user-local', 1, 2, 3, '") +
                WideToUtf8(kSmallPngBase64) +
                "');"
                "window.external.SaveUserPicture('" +
                WideToUtf8(kSmallPngBase64) + "');");
  // Two calls were made, so two refusals are awaited; only then is it meaningful that nothing was
  // noted or written.
  EXPECT_TRUE(
      uitest::PumpUntil([&] { return browser.GetRefusedCallCount() == refusedBefore + 2; }));
  uitest::Pump(200);
  EXPECT_TRUE(host_.log.Take().empty());
  EXPECT_FALSE(fs::exists(picture));
  EXPECT_FALSE(UserAccount::Instance().IsLoggedIn());

  // Neither can the service's page while no sign-in popup allowed it.
  ASSERT_TRUE(test::LoadPage(browser, ServicePage("service_page.html")));
  RunInPage(browser,
            std::string("window.external.UserLogin('甲', 'login', 'user-x', 1, 2, 3, '") +
                WideToUtf8(kSmallPngBase64) + "'); window.external.SaveUserPicture('" +
                WideToUtf8(kSmallPngBase64) + "');");
  // Neither call may leave an entry to wait for, so a fixed time is given before the log is
  // checked for silence.
  uitest::Pump(300);
  EXPECT_TRUE(host_.log.Take().empty());
  EXPECT_FALSE(fs::exists(picture));
  EXPECT_FALSE(UserAccount::Instance().IsLoggedIn());

  // The service's sign-in page in a browser that may sign in can.
  AllowPageSignIn(browser, true);
  RunInPage(browser, "window.external.SaveUserPicture('aGVsbG8=');");  // no picture: not kept
  // The name is in lower case and the second number is passed as the text '5', so this call also
  // covers name matching and the reading of numbers.
  RunInPage(browser,
            std::string("window.external.userlogin('用户甲', 'secret', 'user-1', 4, '5', 6, '") +
                WideToUtf8(kSmallPngBase64) + "');");
  ASSERT_TRUE(host_.log.WaitFor(1));
  // The picture has no entry of its own here, unlike in PageBrowser, where saving is noted before
  // the sign-in. That it was kept is seen from the file below.
  EXPECT_EQ(host_.log.Take(), std::vector<std::string>{"7"});
  EXPECT_EQ(test::ReadFileBytes(picture), test::SmallPngBytes());
  AccountSummary who = UserAccount::Instance().Summary();
  EXPECT_EQ(who.UserId, L"user-1");
  EXPECT_EQ(who.UserName, L"用户甲");
  EXPECT_EQ(who.Number1, 4);
  EXPECT_EQ(who.Number2, 5);
  EXPECT_EQ(who.Number3, 6);

  // Without a picture the user is signed in and no picture is written; a
  // call without a user id signs nobody in (nor out).
  fs::remove(picture, ignored);
  // The first call leaves out the picture argument altogether; the second has an empty user id and
  // comes after it, so it would overwrite user-2 if it were accepted.
  RunInPage(browser,
            "window.external.UserLogin('乙', 'secret-2', 'user-2', 0, 0, 0);"
            "window.external.UserLogin('丙', 'secret-3', '', 0, 0, 0, '');");
  ASSERT_TRUE(host_.log.WaitFor(1));
  // The first sign-in has already satisfied the wait, so this gives the second call time to add an
  // entry, which it must not do.
  uitest::Pump(200);
  EXPECT_EQ(host_.log.Take(), std::vector<std::string>{"7"});
  EXPECT_FALSE(fs::exists(picture));
  EXPECT_EQ(UserAccount::Instance().Summary().UserId, L"user-2");

  // Back to nobody, on the shared database.
  AllowPageSignIn(browser, false);
  // The account is shared by all tests. The fixture's database is opened first, so the emptied
  // user is set against that one.
  BookshelfDb::Instance().Open(DatabasePath());
  UserAccount::Instance().SetUser(L"", L"", L"", 0, 0, 0);
}

// While a load to the service is still provisional, the shown address is
// already the service's, but the document that can still call is the old
// local one: its calls keep the rights of the local page.
TEST_F(ReaderBrowserTest, ALocalPageLeavingForTheServiceKeepsItsOwnRights) {
  ReaderBrowser& browser = Open(102);
  ASSERT_TRUE(test::LoadPage(browser, ReaderPageAPath()));
  uitest::Pump(200);
  const std::wstring slow = service_.WideUrl("/slow");
  // The answer to this address is held back until releaseSlow_ is set further down, which keeps
  // the load provisional for as long as the test needs.
  ASSERT_TRUE(browser.Navigate(slow));
  // Makes sure that the browser already reports the new address. Without this wait the call below
  // might still be made under the old one and the case would not be tested.
  ASSERT_TRUE(uitest::PumpUntil([&] { return browser.GetLocationUrl() == slow; }))
      << WideToUtf8(browser.GetLocationUrl());
  const uint32_t refusedBefore = browser.GetRefusedCallCount();
  RunInPage(browser, "window.external.UserLogin('甲', 'login', 'user-local', 1, 2, 3, ''); 0;");
  // The refusal shows that rights follow the document that calls and not the address that is
  // shown.
  EXPECT_TRUE(
      uitest::PumpUntil([&] { return browser.GetRefusedCallCount() == refusedBefore + 1; }));
  uitest::Pump(200);
  EXPECT_FALSE(UserAccount::Instance().IsLoggedIn());
  // Released only after the refusal was seen; any earlier, and the new page could have replaced
  // the local one before its call was judged.
  releaseSlow_ = true;
  // Once the service's page is shown, it is the one with the rights.
  ASSERT_TRUE(test::WaitForDocument(browser, 10000));
  EXPECT_EQ(browser.GetLocationUrl(), slow);
  // Tidies up only if somebody did get signed in. The expectation above does not end the test when
  // it fails, so this still runs and later tests start without a user.
  if (UserAccount::Instance().IsLoggedIn()) {
    BookshelfDb::Instance().Open(DatabasePath());
    UserAccount::Instance().SetUser(L"", L"", L"", 0, 0, 0);
  }
}

TEST_F(ReaderBrowserTest, FramesAndPagesOfOtherSitesCannotCall) {
  ReaderBrowser& browser = Open(kReaderReadingView);
  // The outer page is a local one that may call the host, so the refusals below can only be due to
  // the frame from the other site inside it.
  const fs::path page = test::PlacePage("framed.html", "<!DOCTYPE html><html><body><iframe src='" +
                                                           OtherPage("frame_child.html") +
                                                           "'></iframe></body></html>");
  ASSERT_TRUE(test::LoadPage(browser, page.wstring()));
  // A lower bound is enough here, because the calls are made by the framed page itself and not by
  // this test.
  EXPECT_TRUE(uitest::PumpUntil([&] { return browser.GetRefusedCallCount() >= 2; }));
  uitest::Pump(300);
  EXPECT_TRUE(host_.log.Take().empty());

  // A page of another site is never shown, so it cannot call either.
  EXPECT_FALSE(browser.Navigate(Utf8ToWide(OtherPage("off_origin.html"))));
  // Navigate has already said no. The pause would let a page that was loaded all the same make its
  // calls before the log is checked.
  uitest::Pump(300);
  EXPECT_TRUE(host_.log.Take().empty());
  EXPECT_FALSE(UserAccount::Instance().IsLoggedIn());
}

}  // namespace
}  // namespace lumvel
