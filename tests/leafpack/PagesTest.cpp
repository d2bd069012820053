// The installed leafpack pages in WebKitGTK: their functions, what they put
// into the DOM and what they call on window.external.

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "foundation/AppFolders.h"
#include "foundation/TemplateInstaller.h"
#include "foundation/TextConvert.h"
#include "tests/leafpack/PageHarness.h"
#include "tests/support/TempDir.h"

// WebKit and GTK keep caches and singletons for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer calls this hook by its name. A leak is dropped when a frame of its allocation
  // stack matches one of the patterns, so a leak with no such library on its stack is still
  // reported.
  return "leak:libwebkit2gtk\nleak:libjavascriptcoregtk\nleak:libgtk-3\nleak:libgdk-3\n"
         "leak:libglib-2.0\nleak:libgobject-2.0\nleak:libgio-2.0\nleak:libfontconfig\n"
         "leak:libpango\nleak:libcairo\nleak:libharfbuzz\nleak:libatk\nleak:libatspi\n"
         "leak:libdbus\nleak:libsoup\nleak:libepoxy\nleak:libEGL\nleak:libGLX\nleak:libX11\n"
         "leak:libgdk_pixbuf\nleak:libgstreamer\n";
}

namespace lumvel {
namespace {

namespace fs = std::filesystem;
using test::PageHarness;
using test::ScopedEnv;
using test::TempDir;

// Turns text into a quoted literal that can be pasted into script: a JSON string is also a
// JavaScript string, so quotes, backslashes and line breaks in the text cannot end it early.
std::string Quote(const std::string& text) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, Json::Value(text));
}

// Pages installed from the built leafpack.so into a temporary data folder.
class PagesTest : public ::testing::Test {
 protected:
  // XDG_DATA_HOME has to point into the temporary folder before any page path is asked for,
  // otherwise the pages would be installed into the user's real data folder.
  PagesTest() : dataHome_("XDG_DATA_HOME", (temp_ / "profile").string()) {}

  void SetUp() override {
    SetModuleFolderForTesting(Utf8ToWide(LUMVEL_BINARY_DIR));
    // Runs between the two overrides, so the build folder is the module folder it works with.
    ExtractTemplates();
    SetModuleFolderForTesting(L"");
    if (!harness_.Ready()) {
      // A machine without a display skips the tests; any other set-up failure is an error. Either
      // way the test body does not run.
      if (harness_.Error().rfind("no display", 0) == 0) GTEST_SKIP() << harness_.Error();
      FAIL() << harness_.Error();
    }
  }

  // Runs after every test, so each of them also proves that its pages asked for nothing but files
  // and about: addresses. The list covers all pages opened in the test, not just the last.
  void TearDown() override {
    for (const std::string& uri : harness_.RequestedUris()) {
      EXPECT_TRUE(uri.rfind("file:", 0) == 0 || uri.rfind("about:", 0) == 0) << uri;
    }
  }

  // A failed assertion leaves Open but not the test that called it. The existence check comes
  // first to tell a page that was not installed from one that does not load.
  void Open(const std::wstring& page) {
    fs::path path(WideToUtf8(page));
    ASSERT_TRUE(fs::exists(path)) << path;
    ASSERT_TRUE(harness_.Load(path)) << harness_.Error();
  }

  // Fails the test on a script error or time-out and shows the script. Tests also build expected
  // values with it, such as Run("return [3, 1, 1];"), so that both sides take the same way through
  // JSON and their number types compare equal.
  Json::Value Run(const std::string& body) {
    Json::Value value = harness_.Run(body);
    EXPECT_EQ(harness_.Error(), "") << body;
    return value;
  }
  // A null result becomes an empty string here, so "" may stand for a missing value as well as an
  // empty one.
  std::string Text(const std::string& body) { return Run(body).asString(); }

  // Waits until the page has made a call named `name`; its arguments, or null.
  Json::Value WaitForCall(const std::string& name, double seconds) {
    // Counts only the pumped time, so the real wait is longer by the time the queries take. The
    // oldest call of that name wins: a test that expects a second one has to empty
    // window.__externalCalls first. A call without arguments gives an empty array, which isArray()
    // tells from the null of a time-out.
    for (double waited = 0; waited < seconds; waited += 0.05) {
      for (const Json::Value& call : harness_.Calls()) {
        if (call["name"].asString() == name) return call["args"];
      }
      harness_.Pump(0.05);
    }
    return Json::Value();
  }

  // The order matters: the folder must exist before the variable that names it, and both before
  // the harness. Destruction runs the other way round, so the view is gone before its files.
  TempDir temp_;
  ScopedEnv dataHome_;
  PageHarness harness_;
};

// ---------------------------------------------------------------- reading page

TEST_F(PagesTest, ReadingPageShowsAChapter) {
  Open(ReaderPageAPath());
  EXPECT_EQ(harness_.CallNames(), std::vector<std::string>{"DocumentReady"});
  EXPECT_EQ(Text("return document.getElementById('loadingBox').style.display;"), "");
  // The title is plain text and the content is markup. Runs of breaks in any spelling, with blanks
  // between them, shrink to one: "甲<br><br/> <BR>乙" becomes "甲<br>乙".
  Run("readbook('第一章 <b>开始</b>', '甲<br><br/> <BR>乙<br>丙<p>段</p>', '1.25');");
  EXPECT_EQ(Text("return document.getElementById('title').textContent;"), "第一章 <b>开始</b>");
  // No child elements: the <b> in the title stayed text.
  EXPECT_EQ(Run("return document.getElementById('title').children.length;").asInt(), 0);
  EXPECT_EQ(Text("return document.getElementById('content').innerHTML;"),
            "甲<br>乙<br>丙<p>段</p>");
  EXPECT_EQ(Text("return document.body.style.zoom;"), "1.25");
  EXPECT_EQ(Text("return document.getElementById('txtbox').style.display;"), "block");
  EXPECT_EQ(Text("return document.getElementById('loadingBox').style.display;"), "none");

  // The status line is text too, and showing it brings the loading box back.
  Run("loading('正在加载 <i>下一章</i>');");
  EXPECT_EQ(Text("return document.getElementById('status').textContent;"),
            "正在加载 <i>下一章</i>");
  EXPECT_EQ(Text("return document.getElementById('loadingBox').style.display;"), "block");

  Run("PreviousPage(); NextPage(); HomePage(); ChangeSource();");
  // The recorder keeps names letter for letter, so NextPage() must arrive as "nextpage" in lower
  // case while the others keep their capitals.
  EXPECT_EQ(harness_.CallNames(),
            (std::vector<std::string>{"DocumentReady", "PreviousPage", "nextpage", "HomePage",
                                      "ChangeSource"}));
}

TEST_F(PagesTest, ReadingPageThemes) {
  Open(ReaderPageAPath());
  struct Theme {
    const char* name;
    const char* background;
    const char* image;
    const char* text;
  } themes[] = {
      {"灰白", "rgb(242, 242, 242)", "bs.gif", "rgb(34, 34, 34)"},
      {"水蓝", "rgb(224, 244, 255)", "s1.gif", "rgb(33, 33, 33)"},
      {"黄橙", "rgb(242, 232, 215)", "hc.gif", "rgb(34, 34, 34)"},
      {"草绿", "rgb(224, 239, 213)", "cl.gif", "rgb(22, 44, 5)"},
      {"淡粉", "rgb(238, 207, 225)", "df.gif", "rgb(54, 28, 54)"},
      {"洋红", "rgb(240, 213, 218)", "yh.gif", "rgb(34, 34, 34)"},
      {"夜间", "rgb(77, 68, 62)", "yj.gif", "rgb(255, 255, 229)"},
  };
  // Reads computed styles, so the check holds whether a theme works through a class or through
  // inline properties. The order is background colour, image, repeat, text colour, border colour.
  const std::string look =
      "var b = getComputedStyle(document.body), t = "
      "getComputedStyle(document.getElementById('txtbox'));"
      "var c = getComputedStyle(document.getElementById('content'));"
      "return [b.backgroundColor, b.backgroundImage, b.backgroundRepeat, t.color, "
      "c.borderTopColor];";
  for (const Theme& theme : themes) {
    Run("changetheme(" + Quote(theme.name) + ");");
    Json::Value v = Run(look);
    EXPECT_EQ(v[0].asString(), theme.background) << theme.name;
    // The computed address is absolute and contains the temporary folder, so only its end is
    // compared.
    EXPECT_NE(v[1].asString().find("/img/" + std::string(theme.image)), std::string::npos)
        << theme.name << " " << v[1].asString();
    EXPECT_EQ(v[2].asString(), "no-repeat") << theme.name;
    EXPECT_EQ(v[3].asString(), theme.text) << theme.name;
    // Only the night theme has its border colour checked.
    if (std::string(theme.name) == "夜间") {
      EXPECT_EQ(v[4].asString(), "rgb(188, 177, 177)");
    }
  }
  // The theme images are installed and load.
  Run("window.probe = new Image(); window.probe.src = '../img/yj.gif';");
  // Image loading is asynchronous; until it is done naturalWidth is 0.
  harness_.Pump(0.3);
  EXPECT_EQ(Run("return window.probe.naturalWidth;").asInt(), 2000);

  Run("changetheme('水蓝');");
  // The look of a known theme is the reference: each unknown name after it must change nothing.
  Json::Value before = Run(look);
  // "toString" and "__proto__" are found on ordinary JavaScript objects, so a theme table that is
  // looked up without an own-property check would take them for themes.
  for (const char* other : {"紫色", "", "nightly", "toString", "__proto__"}) {
    Run("changetheme(" + Quote(other) + ");");
    EXPECT_EQ(Run(look), before) << other;
  }
}

TEST_F(PagesTest, ReadingPageColoursAndLayout) {
  Open(ReaderPageAPath());
  // Colours come with the alpha pair first, and it is dropped: '#80112233' gives 0x11, 0x22, 0x33,
  // that is rgb(17, 34, 51), with no transparency from the 80.
  Run("changeFontColor('#ff222222', '0'); changeBackColor('#80112233', '0');");
  EXPECT_EQ(Text("return getComputedStyle(document.getElementById('txtbox')).color;"),
            "rgb(34, 34, 34)");
  EXPECT_EQ(Text("return document.getElementById('txtbox').style.color;"), "rgb(34, 34, 34)");
  EXPECT_EQ(Text("return getComputedStyle(document.body).backgroundColor;"), "rgb(17, 34, 51)");

  // Empty values are ignored.
  Run("changeFontColor('', '0'); changeBackColor('', '0'); changeRowSpace('', '0');"
      "changeTxtWidth('', '0'); changeBgImg('', '0');");
  EXPECT_EQ(Text("return document.getElementById('txtbox').style.color;"), "rgb(34, 34, 34)");
  EXPECT_EQ(Text("return getComputedStyle(document.body).backgroundColor;"), "rgb(17, 34, 51)");
  // Still empty, as no line height has been set so far; the empty value did not become a bare "%".
  EXPECT_EQ(Text("return document.getElementById('content').style.lineHeight;"), "");

  // The values are bare numbers and the page adds the unit: pixels for the font size, per cent for
  // the line height and the text width.
  Run("changeFontsize('22', '0'); changeFontfamily('Serif', '0'); changeRowSpace('150', '0');"
      "changeTxtWidth('60', '0'); changeBgImg('../img/s1.gif', '0');");
  Json::Value v =
      Run("var c = document.getElementById('content').style, b = document.body.style;"
          "return [c.fontSize, c.fontFamily, c.lineHeight, "
          "document.getElementById('txtbox').style.width,"
          " b.backgroundImage, b.backgroundRepeat, b.backgroundAttachment, b.backgroundPosition];");
  EXPECT_EQ(v[0].asString(), "22px");
  EXPECT_EQ(v[1].asString(), "Serif");
  EXPECT_EQ(v[2].asString(), "150%");
  EXPECT_EQ(v[3].asString(), "60%");
  EXPECT_NE(v[4].asString().find("s1.gif"), std::string::npos);
  EXPECT_EQ(v[5].asString(), "no-repeat");
  EXPECT_EQ(v[6].asString(), "fixed");
  EXPECT_EQ(v[7].asString(), "center top");

  // is_init "1" writes a style block; a value cannot break out of it.
  Run("changeFontsize('31', '1');"
      "changeFontfamily('x\"} </style><script>window.pwned = 1</script>', '1');");
  // The inline 22px from above would win over the style block, so it is removed before the
  // computed size is read.
  EXPECT_EQ(Text("document.getElementById('content').style.fontSize = '';"
                 "return getComputedStyle(document.getElementById('content')).fontSize;"),
            "31px");
  // The family value tried to close the style element and open a script; window.pwned would exist
  // had it worked.
  EXPECT_TRUE(Run("return window.pwned === undefined;").asBool());
}

// The fitting factor is the view width less 20, divided by the picture's natural width. For
// s1.gif, 2000 pixels wide, a view of 1020 gives 1000 / 2000 = 0.5.
TEST_F(PagesTest, ReadingPageFitsPictures) {
  Open(ReaderPageAPath());
  Run("Imgadaption();");                  // fitting is off until a view width is given
  Run("SetImgVW('20'); Imgadaption();");  // 20 or less: nothing
  EXPECT_EQ(harness_.CallNames(), std::vector<std::string>{"DocumentReady"});
  // With no picture in the chapter there is nothing to fit, yet the page still reports a zoom, and
  // it is 1.
  Run("readbook('t', '只有文字', '1'); SetImgVW('500'); Imgadaption();");
  Json::Value args = WaitForCall("ZoomAjust", 2);
  ASSERT_TRUE(args.isArray());
  EXPECT_EQ(args[0].asDouble(), 1.0);

  // The earlier ZoomAjust call is removed, or WaitForCall below would return that one at once.
  Run("window.__externalCalls.length = 0;"
      "readbook('t', '<img id=\"wide\" src=\"../img/s1.gif\">', '1');");
  // Fitting needs the natural width, which is 0 until the picture has loaded; waits up to 40 times
  // 50 ms.
  for (int i = 0;
       i < 40 && Run("return document.getElementById('wide').naturalWidth;").asInt() == 0; ++i) {
    harness_.Pump(0.05);
  }
  Run("SetImgVW('1020'); Imgadaption();");
  args = WaitForCall("ZoomAjust", 2);
  ASSERT_TRUE(args.isArray());
  EXPECT_DOUBLE_EQ(args[0].asDouble(), 0.5);
  EXPECT_EQ(Text("return document.getElementById('wide').style.width;"), "1000px");
  Run("window.__externalCalls.length = 0; Imgadaption();");  // setZoom turned fitting off
  // Leaves time for a late report before the list is taken as empty.
  harness_.Pump(0.1);
  EXPECT_TRUE(harness_.CallNames().empty());

  // An explicit zoom works on the natural width, not on the present one: 0.25 of 2000 is 500
  // pixels, though the picture stood at 1000.
  Run("window.__externalCalls.length = 0; setZoom('0.25');");
  EXPECT_EQ(Text("return document.getElementById('wide').style.width;"), "500px");
  EXPECT_DOUBLE_EQ(WaitForCall("ZoomAjust", 2)[0].asDouble(), 0.25);

  // Text chapters with pictures keep zoom 1.
  Run("window.__externalCalls.length = 0;"
      "readbook('t', '<div id=\"contentTxt\">字</div><img src=\"../img/s1.gif\">', '1');");
  // Gives the new picture time to load, so that zoom 1 comes from the contentTxt block and not
  // from a picture without a width.
  harness_.Pump(0.2);
  Run("SetImgVW('1020'); Imgadaption();");
  // The same picture and view width gave 0.5 above, when the chapter had no contentTxt element.
  EXPECT_DOUBLE_EQ(WaitForCall("ZoomAjust", 2)[0].asDouble(), 1.0);
}

TEST_F(PagesTest, ReadingPageAutoScrollTurnsThePageAtTheEnd) {
  Open(ReaderPageAPath());
  // A double click starts the scrolling. The one-character chapter fits into the view, so its end
  // is reached without any movement.
  Run("readbook('t', '短', '1'); InitSpeed('5'); InitScrollPageTime('1');"
      "document.body.dispatchEvent(new MouseEvent('dblclick', {bubbles: true}));");
  EXPECT_TRUE(Run("return isAutoScroll;").asBool());
  // The automatic turn has its own call, separate from the "nextpage" of a turn by hand.
  EXPECT_TRUE(WaitForCall("autoNextPage", 5).isArray());

  // A mouse press stops scrolling; no page turn follows.
  Run("window.__externalCalls.length = 0; readbook('t', '短', '1');"
      "document.body.dispatchEvent(new MouseEvent('mousedown', {bubbles: true}));");
  EXPECT_FALSE(Run("return isAutoScroll;").asBool());
  // A page turn that was already pending would show up within this time.
  harness_.Pump(1.5);
  EXPECT_TRUE(harness_.CallNames().empty());
}

TEST_F(PagesTest, ReadingPageTurnsNoPageBeforeTheFirstChapterIsShown) {
  Open(ReaderPageAPath());
  // The loading box is up and the text block hidden by the style sheet: the
  // page cannot move, but there is nothing read to the end yet.
  Run("InitSpeed('5'); InitScrollPageTime('1');"
      "document.body.dispatchEvent(new MouseEvent('dblclick', {bubbles: true}));");
  EXPECT_TRUE(Run("return isAutoScroll;").asBool());
  // Scrolling is on all this time, and the page must not mistake its lack of movement for the end
  // of a chapter.
  harness_.Pump(1.6);
  EXPECT_EQ(harness_.CallNames(), std::vector<std::string>{"DocumentReady"});

  // Once the chapter is shown, its end turns the page.
  Run("readbook('t', '短', '1');");
  // The double click is not repeated: the scrolling started earlier carries on with the new
  // chapter.
  EXPECT_TRUE(WaitForCall("autoNextPage", 5).isArray());
}

// ---------------------------------------------------------- chapter-list page

// The chapter table as the program builds it: four chapters to a row.
std::string ChapterTable(int chapters) {
  std::string html = "<table class=\"list\">";
  for (int i = 1; i <= chapters; ++i) {
    // Chapters 1, 5, 9 and so on open a row; all but the first also close the row before.
    if (i % 4 == 1) html += (i > 1 ? "</tr>" : "") + std::string("<tr>");
    std::string id = std::to_string(i);
    html += "<td><a id=\"" + id + "\" href=\"javascript:Browser('" + id + "')\">第" + id +
            "章</a></td>";
  }
  // Fills the last row up to four cells: 10 chapters leave 10 % 4 = 2, so two blanks follow; 8
  // leave 0 and need none. The blanks hold no link.
  for (int i = chapters % 4; i != 0 && i < 4; ++i) html += "<td>&nbsp;</td>";
  return html + "</tr></table>";
}

TEST_F(PagesTest, ChapterListPageFillsAndMarks) {
  Open(ReaderPageBPath());
  EXPECT_EQ(harness_.CallNames(), std::vector<std::string>{"DocumentReady"});
  // 51 rows: tall enough to scroll.
  Run("listReadbook('书名<i>x</i>', " + Quote(ChapterTable(203)) +
      ", '作者 & <b>某</b>', '某站', '80', '<p>第一段</p><br>第二段<br/>');");
  Json::Value v =
      Run("return [document.getElementById('bookTitle').textContent,"
          " document.getElementById('author').textContent,"
          " document.getElementById('siteName').textContent,"
          " document.getElementById('intro').innerHTML,"
          " document.querySelectorAll('#list tr').length];");
  EXPECT_EQ(v[0].asString(), "书名<i>x</i>");
  EXPECT_EQ(v[1].asString(), "作者 & <b>某</b>");
  EXPECT_EQ(v[2].asString(), "某站");
  // The introduction loses its own tags and line breaks and gets a bold label in front.
  EXPECT_EQ(v[3].asString(), "<b>简介：</b>第一段第二段");
  // 203 chapters at four to a row make 50 full rows and one of three.
  EXPECT_EQ(v[4].asInt(), 51);
  // Every second row is striped.
  EXPECT_EQ(
      Text("return Array.prototype.map.call(document.querySelectorAll('#list tr'),"
           " function (r) { return r.className === 'even' ? 'e' : '-'; }).join('').substr(0, 6);"),
      "-e-e-e");
  // The current chapter is marked and scrolled to 50 pixels below the top.
  EXPECT_EQ(Text("return document.getElementById('80').className;"), "dangqian");
  // offsetTop counts from the nearest positioned ancestor, so the offsets are summed along the
  // chain to get the position in the document.
  Json::Value scroll =
      Run("var e = document.getElementById('80'), top = 0;"
          "for (var n = e; n; n = n.offsetParent) top += n.offsetTop;"
          "return [window.scrollY, top];");
  EXPECT_GT(scroll[0].asInt(), 0);
  // One pixel of tolerance for rounding of the layout.
  EXPECT_NEAR(scroll[0].asInt(), scroll[1].asInt() - 50, 1);

  // Read chapters: the current one stays current, unknown ids are skipped.
  Run("SetHaveReadChapterIDs('1,2,3,80,999,,');");
  EXPECT_EQ(Text("return ['1','2','3','4','80'].map(function (id) {"
                 " return document.getElementById(id).className; }).join('|');"),
            "yidu|yidu|yidu||dangqian");
  // An empty list does not clear earlier marks: chapters 1, 2 and 3 stay read, and 80 is not among
  // them since it is still current.
  Run("SetHaveReadChapterIDs('');");
  EXPECT_EQ(Run("return document.querySelectorAll('#list .yidu').length;").asInt(), 3);

  // A new current chapter turns the previous one into a read one.
  Run("SetReadChapterID('7');");
  EXPECT_EQ(Text("return document.getElementById('7').className;"), "dangqian");
  EXPECT_EQ(Text("return document.getElementById('80').className;"), "yidu");

  // 0 scrolls to the top and marks nothing.
  Run("LocateReadChapteID('0');");
  EXPECT_EQ(Run("return window.scrollY;").asInt(), 0);
  // Chapter 7 is the one marked as current before the call and remains the only one after it.
  EXPECT_EQ(Text("return Array.prototype.map.call(document.querySelectorAll('#list .dangqian'),"
                 " function (e) { return e.id; }).join(',');"),
            "7");

  // Three actions plus the DocumentReady from loading make four calls. The button and GoToRead()
  // have to end in the same call.
  Run("Browser('12'); GoToRead(); document.getElementById('readButton').click();");
  Json::Value calls = harness_.Calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[1]["name"].asString(), "Browser");
  EXPECT_EQ(calls[1]["args"][0].asString(), "12");
  EXPECT_EQ(calls[2]["name"].asString(), "GoToRead");
  EXPECT_EQ(calls[3]["name"].asString(), "GoToRead");
}

TEST_F(PagesTest, ChapterListSortKeepsTheMiddleRowOnce) {
  Open(ReaderPageBPath());
  // Ten chapters make three rows, an odd number, so reversing them leaves a middle row that must
  // be neither lost nor doubled. The current chapter '0' marks none.
  Run("listReadbook('书', " + Quote(ChapterTable(10)) + ", '作者', '站', '0', '');");
  // Describes each row as its class and the ids of its links, for example "even:5,6,7,8"; the
  // blank cells of the last row do not show.
  const std::string rows =
      "return Array.prototype.map.call(document.querySelectorAll('#list tr'), function (r) {"
      " return r.className + ':' + Array.prototype.map.call(r.querySelectorAll('a'),"
      " function (a) { return a.id; }).join(','); });";
  Json::Value before = Run(rows);
  ASSERT_EQ(before.size(), 3u);
  EXPECT_EQ(before[0].asString(), ":1,2,3,4");
  EXPECT_EQ(before[1].asString(), "even:5,6,7,8");
  EXPECT_EQ(before[2].asString(), ":9,10");
  EXPECT_EQ(Run("return document.querySelectorAll('#list .dangqian').length;").asInt(), 0);

  Run("window.scrollTo(0, 100); sort();");
  Json::Value after = Run(rows);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0].asString(), ":9,10");
  // The stripe stays on the second row after sorting, so the pattern still alternates.
  EXPECT_EQ(after[1].asString(), "even:5,6,7,8");
  EXPECT_EQ(after[2].asString(), ":1,2,3,4");
  // All ten links are there exactly once.
  EXPECT_EQ(Run("return document.querySelectorAll('#list a').length;").asInt(), 10);
  EXPECT_EQ(Run("return window.scrollY;").asInt(), 0);
  Run("sort();");
  // Sorting twice must give back the first order, classes included.
  EXPECT_EQ(Run(rows), before);
}

// ------------------------------------------------------------ other pages

TEST_F(PagesTest, ErrorAndLoadingPages) {
  Open(ReaderPageDPath());
  EXPECT_EQ(harness_.CallNames(), std::vector<std::string>{"DocumentReady"});
  // The book name goes into the sentence as text: its <b> shows as written and creates no element.
  Run("setcontent('<b>书</b>', '某站');");
  EXPECT_EQ(Text("return document.getElementById('message').textContent;"),
            "《<b>书</b>》在“某站”的目录读取失败。");
  EXPECT_EQ(Run("return document.querySelectorAll('#message b').length;").asInt(), 0);
  Run("setLocalcontent('本地');");
  EXPECT_NE(Text("return document.getElementById('message').textContent;").find("本地"),
            std::string::npos);
  Run("document.getElementById('searchButton').click();");
  EXPECT_EQ(harness_.CallNames().back(), "SearchFromErrorPage");

  Open(ReaderPageCPath());
  // The page's own wording, kept to prove that an unusable status does not replace it.
  const std::string initial = Text("return document.getElementById('status').textContent;");
  // The word "undefined" as a string counts as no status.
  Run("window.external.LoadingStatus = 'undefined';");
  // Assigning the member raises no event in the page. It has to read the value itself, so each
  // change is followed by a pause.
  harness_.Pump(0.3);
  EXPECT_EQ(Text("return document.getElementById('status').textContent;"), initial);
  Run("window.external.LoadingStatus = '正在下载 <b>3</b>/10';");
  harness_.Pump(0.3);
  EXPECT_EQ(Text("return document.getElementById('status').textContent;"), "正在下载 <b>3</b>/10");
  // Null is ignored as well, and the last real status stays.
  Run("window.external.LoadingStatus = null;");
  harness_.Pump(0.3);
  EXPECT_EQ(Text("return document.getElementById('status').textContent;"), "正在下载 <b>3</b>/10");
  // Nothing to say: the page keeps its words rather than going blank.
  Run("window.external.LoadingStatus = '';");
  harness_.Pump(0.3);
  EXPECT_EQ(Text("return document.getElementById('status').textContent;"), "正在下载 <b>3</b>/10");
}

TEST_F(PagesTest, LibraryPageRequestsListsThroughTheProgram) {
  Open(ShelfPageCPath());
  Json::Value args = WaitForCall("gotoUrl", 2);
  ASSERT_TRUE(args.isArray());
  // On loading, the page does not fetch by itself; it hands the program an address relative to the
  // service, starting at page 1.
  EXPECT_EQ(args[0].asString(), "novel/list?c=0&s=0&p=1");
  EXPECT_EQ(Run("return !!document.getElementById('loadingLayer');").asBool(), true);

  // The reply is markup here, not JSON. It replaces the waiting layer, which is removed from the
  // document rather than hidden.
  Run("successCallback('<div id=\"books\"><a onclick=\"CategoryHtml(3, 1, 0)\">x</a></div>');");
  EXPECT_TRUE(Run("return !!document.getElementById('books');").asBool());
  EXPECT_FALSE(Run("return !!document.getElementById('loadingLayer');").asBool());
  // The link's inline handler must run on this page, as the service's markup relies on it.
  Run("window.__externalCalls.length = 0; document.querySelector('#books a').click();"
      "link(2, 1, 3); SearchEx('书', '作者');");
  Json::Value calls = harness_.Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0]["name"].asString(), "CategoryHtml");
  // The handler passed page 0, which is raised to 1 before it reaches the program.
  EXPECT_EQ(calls[0]["args"], Run("return [3, 1, 1];"));
  EXPECT_EQ(calls[1]["name"].asString(), "gotoUrl");
  // link() puts its three numbers in order into the c, s and p of the address.
  EXPECT_EQ(calls[1]["args"][0].asString(), "novel/list?c=2&s=1&p=3");
  EXPECT_EQ(calls[2]["name"].asString(), "SearchEx");
  EXPECT_EQ(calls[2]["args"], Run("return ['书', '作者'];"));
}

TEST_F(PagesTest, RankingPageParsesItsReplyAsJson) {
  Open(ShelfPageBPath());
  Json::Value args = WaitForCall("gotoUrl", 2);
  ASSERT_TRUE(args.isArray());
  EXPECT_EQ(args[0].asString(), "rank/today");
  EXPECT_EQ(Text("return document.getElementById('loadingLayer').style.display;"), "block");

  // The reply travels as a string: the JSON text is quoted once more to become a script literal,
  // and the page parses it.
  Run("successCallback(" +
      Quote(R"({"content": "<ul id=\"top\"><li novel-intro=\"简介\">书</li></ul>"})") + ");");
  EXPECT_TRUE(Run("return !!document.querySelector('#cmian #top li');").asBool());
  EXPECT_EQ(Text("return document.getElementById('loadingLayer').style.display;"), "none");

  // Not JSON: nothing of it runs, the ranking stays.
  Run("successCallback('(window.pwned = 1, {\"content\": \"gone\"})');");
  EXPECT_TRUE(Run("return window.pwned === undefined;").asBool());
  EXPECT_TRUE(Run("return !!document.querySelector('#cmian #top');").asBool());

  // Adds two tabs with their panels; setTab gets the name stem, the tab to show and how many there
  // are, and finds the elements by ids such as "t2" and "con_t_2".
  Run("document.getElementById('cmian').innerHTML +="
      " '<span id=\"t1\"></span><span id=\"t2\"></span><div id=\"con_t_1\"></div><div "
      "id=\"con_t_2\"></div>';"
      "setTab('t', 2, 2); gotoBook('书', '42', '第九章'); SearchEx('书', '');");
  EXPECT_EQ(Text("return document.getElementById('t2').className;"), "hover");
  EXPECT_EQ(Text("return document.getElementById('con_t_1').style.display;"), "none");
  Json::Value calls = harness_.Calls();
  // Counted from the end, because the request made while loading is still at the front of the
  // list.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[calls.size() - 2]["name"].asString(), "gotoBook");
  EXPECT_EQ(calls[calls.size() - 2]["args"], Run("return ['书', '42', '第九章'];"));
  EXPECT_EQ(calls[calls.size() - 1]["args"], Run("return ['书', ''];"));
}

TEST_F(PagesTest, SearchPagesSearchThroughTheProgram) {
  // Both pages must act alike, so the same steps run on each; the trace names the page in a
  // failure.
  for (const std::wstring& page : {ShelfPageAPath(), UpdateToastPagePath()}) {
    SCOPED_TRACE(WideToUtf8(page));
    Open(page);
    // Unlike the reading pages, these make no DocumentReady call.
    EXPECT_TRUE(harness_.CallNames().empty());
    EXPECT_EQ(Text("return document.getElementById('searchField').maxLength.toString();"), "30");
    EXPECT_EQ(Text("return document.getElementById('searchField').className;"), "hint");
    EXPECT_EQ(Text("return document.getElementById('keywordBox').style.display;"), "");
    Run("document.getElementById('searchButton').click();");  // only the hint: empty text
    // Focus comes first, as it does for a user, and then the text, so that the hint is out of the
    // field. Key code 13 is Enter.
    Run("var f = $('#searchField'); f.focus(); f.val('斗罗');"
        "f.trigger($.Event('keydown', {keyCode: 13}));");
    Run("SearchEx('热词');");
    Json::Value calls = harness_.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0]["name"].asString(), "Search");
    // The hint in the field is not a search text: the click sends an empty string.
    EXPECT_EQ(calls[0]["args"], Run("return [''];"));
    EXPECT_EQ(calls[1]["name"].asString(), "Search");
    EXPECT_EQ(calls[1]["args"], Run("return ['斗罗'];"));
    EXPECT_EQ(calls[2]["name"].asString(), "SearchEx");
    // The page's SearchEx takes one word here; the second argument is filled with an empty string.
    EXPECT_EQ(calls[2]["args"], Run("return ['热词', ''];"));

    // A keyword reply: each text becomes a link (as text), the box shows.
    Run("window.__externalCalls.length = 0;"
        "showKeywords({status: false, data: ['no']});");
    EXPECT_EQ(Text("return document.getElementById('keywordBox').style.display;"), "");
    Run("showKeywords({status: true, data: ['<b>甲</b>', '乙']});");
    EXPECT_EQ(Text("return document.getElementById('keywordBox').style.display;"), "block");
    EXPECT_EQ(Run("return document.querySelectorAll('#keywords b').length;").asInt(), 0);
    Run("document.querySelector('#keywords a').click();");
    calls = harness_.Calls();
    ASSERT_EQ(calls.size(), 1u);
    // A click hands on the keyword exactly as received, its angle brackets included.
    EXPECT_EQ(calls[0]["args"], Run("return ['<b>甲</b>', ''];"));
  }
}

TEST_F(PagesTest, StaticPagesLoadWithTheirPictures) {
  fs::path pages(WideToUtf8(TemplateFolder()));
  for (const std::wstring& page : {ShelfPopupPagePath(), SearchPopupPagePath()}) {
    Open(page);
    EXPECT_TRUE(harness_.CallNames().empty());
    // A picture that did not load has a natural width of 0.
    EXPECT_GT(Run("return document.images[0].naturalWidth;").asInt(), 0) << WideToUtf8(page);
  }
  // The comment page has no path function of its own; its file name is joined to the template
  // folder.
  Open(TemplateFolder() + kCommentPageFileName);
  EXPECT_TRUE(harness_.CallNames().empty());
  Run("successCallback(" + Quote(R"({"content": "<p id=\"c\">评论</p>"})") + ");");
  EXPECT_EQ(Text("return document.getElementById('c').textContent;"), "评论");
}

}  // namespace
}  // namespace lumvel

namespace lumvel {
namespace {

// Service markup with the elements that lumvel.js works on.
constexpr char kServiceMarkup[] =
    R"(<div id="loadingBox" style="display: none"><span id="loadingMsg"></span></div>
<div id="nodataBox" style="display: none"></div>
<h1 id="title"></h1><div id="content"></div>
<h2 id="listTitle"></h2>
<div id="introFrame" style="height: 200px; overflow: hidden"><span id="introText"></span><a id="introExpander">more</a></div>
<div id="chapterListBox" style="height: 100px; overflow: auto"><div id="chapterList"></div></div>
<div id="sourceBox"><ul id="sourceList"></ul></div><span id="addShelf">+</span>
<a id="fullScreenBtn" class="fullScreen"></a><div id="escHint" style="display: none"></div>)";

// The comment page serves as host: the markup goes in through its reply, and the functions of the
// shared script are then called on those elements. The steps build on one another, so their order
// matters.
TEST_F(PagesTest, SharedScriptActsOnServiceMarkup) {
  Open(TemplateFolder() + kCommentPageFileName);
  Json::Value reply;
  reply["content"] = kServiceMarkup;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  Run("successCallback(" + Quote(Json::writeString(builder, reply)) + ");");
  // Everything below needs these elements, so the test stops here if they did not arrive.
  ASSERT_TRUE(Run("return !!document.getElementById('chapterList');").asBool());

  // Takes a fourth argument that the reading page's readbook does not have; the title is text and
  // the content markup here too.
  Run("readbook('<b>章</b>', '<p id=\"para\">文</p>', '1.5', '');");
  EXPECT_EQ(Text("return document.getElementById('title').textContent;"), "<b>章</b>");
  EXPECT_TRUE(Run("return !!document.getElementById('para');").asBool());
  EXPECT_EQ(Text("return document.body.style.zoom;"), "1.5");

  // A long introduction keeps its expander and gets a 60-pixel frame.
  std::string longIntro;
  // Long enough to overflow the introduction frame, which is what keeps the expander in place.
  for (int k = 0; k < 2000; ++k) longIntro += "简介 ";
  Run("listReadbook('目录', " + Quote(ChapterTable(8)) + ", '0', " + Quote(longIntro) + ");");
  EXPECT_EQ(Text("return document.getElementById('introFrame').style.height;"), "60px");
  EXPECT_TRUE(Run("return !!document.getElementById('introExpander');").asBool());

  // A short introduction needs no expander, so it is removed from the document altogether. Tags
  // are stripped from the text.
  Run("listReadbook('目录', " + Quote(ChapterTable(8)) + ", '5', '<p>短</p><br>');");
  EXPECT_EQ(Text("return document.getElementById('introText').textContent;"), "短");
  EXPECT_FALSE(Run("return !!document.getElementById('introExpander');").asBool());
  EXPECT_EQ(Text("return document.getElementById('5').className;"), "dangqian");
  // Chapter 5 is current and stays so through the first call; the second makes 6 current and turns
  // 5 into a read one.
  Run("SetHaveReadChapterIDs('1,5'); SetReadChapterID('6');");
  EXPECT_EQ(Text("return ['1','5','6'].map(function (id) {"
                 " return document.getElementById(id).className; }).join('|');"),
            "yidu|yidu|dangqian");
  // A source whose first argument equals the third is the one being read and gets the class
  // "current". The site name is text, so "甲站<b>" shows its bracket.
  Run("addSource('甲站<b>', '第1章', '乙站', 's1', 'u1'); addSource('乙站', '第2章', '乙站', 's2', "
      "'u2');");
  EXPECT_EQ(Text("return Array.prototype.map.call(document.querySelectorAll('#sourceList li'),"
                 " function (li) { return li.className + ':' + li.textContent; }).join('|');"),
            "link:甲站<b>第1章|current:乙站第2章");
  Run("window.__externalCalls.length = 0; document.querySelector('#sourceList li').click();"
      "document.querySelectorAll('#sourceList li')[1].click();");
  Json::Value calls = harness_.Calls();
  // The first item passes on its last two arguments; a click on the current source makes no call,
  // hence one in all.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["name"].asString(), "ReadSource");
  EXPECT_EQ(calls[0]["args"], Run("return ['s1', 'u1'];"));
  // Choosing a source also closes the box.
  EXPECT_EQ(Text("return document.getElementById('sourceBox').style.display;"), "none");
  Run("clearSource();");
  EXPECT_EQ(Run("return document.querySelectorAll('#sourceList li').length;").asInt(), 0);

  // '1' hides the add button and '0' gives it back by clearing the inline display value.
  Run("SetBookShelfStatus('1');");
  EXPECT_EQ(Text("return document.getElementById('addShelf').style.display;"), "none");
  Run("SetBookShelfStatus('0');");
  EXPECT_EQ(Text("return document.getElementById('addShelf').style.display;"), "");
  EXPECT_TRUE(Run("return IsChapterListShow();").asBool());
  // Each press toggles the list: it was showing, so it is hidden now.
  Run("listEnterPress();");
  EXPECT_FALSE(Run("return IsChapterListShow();").asBool());
  // A list box that the service's style sheet hides counts as hidden; one press shows it.
  Run("var s = document.createElement('style');"
      "s.textContent = '#chapterListBox.closed { display: none; }';"
      "document.head.appendChild(s);"
      "var b = document.getElementById('chapterListBox'); b.style.display = '';"
      "b.className = 'closed';");
  EXPECT_FALSE(Run("return IsChapterListShow();").asBool());
  Run("listEnterPress();");
  EXPECT_TRUE(Run("return IsChapterListShow();").asBool());

  Run("window.__externalCalls.length = 0; fullScreen();");
  EXPECT_EQ(Text("return document.getElementById('fullScreenBtn').className;"), "quitFullScreen");
  EXPECT_EQ(Text("return document.getElementById('escHint').style.display;"), "block");
  // The arguments of CategoryHtml arrive as strings and leave as numbers: "x" becomes 0, and the
  // page "-3" is raised to 1.
  Run("quitFullScreen(); CategoryHtml('2', 'x', '-3'); AddBookShelf(); ExportNovel(); NextPage();");
  calls = harness_.Calls();
  // fullScreen() from the step before, then the five of this one.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0]["name"].asString(), "fullScreen");
  EXPECT_EQ(calls[1]["name"].asString(), "quitFullScreen");
  EXPECT_EQ(calls[2]["name"].asString(), "CategoryHtml");
  EXPECT_EQ(calls[2]["args"], Run("return [2, 0, 1];"));
  EXPECT_EQ(calls[3]["name"].asString(), "AddBookShelf");
  EXPECT_EQ(calls[4]["name"].asString(), "ExportNovel");
  EXPECT_EQ(calls[5]["name"].asString(), "nextpage");
  EXPECT_EQ(Text("return document.getElementById('fullScreenBtn').className;"), "fullScreen");

  Run("nodata();");
  EXPECT_EQ(Text("return document.getElementById('nodataBox').style.display;"), "block");

  // Auto-scroll on a page that cannot move turns the page after a second.
  Run("window.__externalCalls.length = 0; document.body.innerHTML = 'x'; speed = 5; initialize();");
  EXPECT_TRUE(WaitForCall("nextpage", 5).isArray());
}

TEST_F(PagesTest, ReadingPageLoadsServiceContentOnlyFromTheHandedAddress) {
  // The "service" is a folder of files here.
  fs::path service = temp_ / "service";
  // In the order of the slots adTopText, adTop and adBottom, which is also the number that each
  // script writes.
  const char* slots[] = {"read_top_text.js", "read_top.js", "read_bottom.js"};
  for (int i = 0; i < 3; ++i) {
    // Each file adds a span next to its own script element, found through document.currentScript,
    // which is set only while the script runs. Its text names the file: "ad0" to "ad2".
    ASSERT_TRUE(test::WriteFileBytes(
        service / "js" / "ad" / slots[i],
        "(function () { var s = document.currentScript, d = document.createElement('span');"
        " d.className = 'ad'; d.textContent = 'ad" +
            std::to_string(i) + "'; s.parentNode.appendChild(d); })();"));
  }
  ASSERT_TRUE(test::WriteFileBytes(service / "count" / "read.html", "<p>counted</p>"));

  Open(ReaderPageAPath());
  // Before an address is handed over, no external script and no counter address may exist in the
  // page.
  EXPECT_EQ(Run("return document.querySelectorAll('script[src]').length;").asInt(), 0);
  EXPECT_EQ(Text("return document.getElementById('counter').getAttribute('src') || '';"), "");

  // Ends with a slash: the page appends its relative paths directly, as the counter's address
  // below shows.
  std::string base = "file://" + service.string() + "/";
  Run("setStaticDomain(" + Quote(base) + ");");
  // The scripts load asynchronously; waits up to 100 times 50 ms for all three spans.
  for (int i = 0;
       i < 100 && Run("return document.querySelectorAll('.adSource .ad').length;").asInt() < 3;
       ++i) {
    harness_.Pump(0.05);
  }
  EXPECT_EQ(Run("return document.querySelectorAll('.adSource .ad').length;").asInt(), 3);
  EXPECT_EQ(Text("return document.getElementById('counter').getAttribute('src');"),
            base + "count/read.html");
  // A repeated call adds no second set of script elements.
  Run("setStaticDomain(" + Quote(base) + ");");  // loaded once
  EXPECT_EQ(Run("return document.querySelectorAll('script[src]').length;").asInt(), 3);

  // The advertisements reach their slots as soon as they arrive, before any page turn.
  const std::string slotTexts =
      "return ['adTopText', 'adTop', 'adBottom'].map(function (id) {"
      " var e = document.getElementById(id); return e.textContent + "
      "e.querySelectorAll('script').length;"
      " }).join('|');";
  for (int i = 0; i < 40 && Text(slotTexts) != "ad00|ad10|ad20"; ++i) harness_.Pump(0.05);
  EXPECT_EQ(Text(slotTexts), "ad00|ad10|ad20");

  // A page turn copies the advertisements into their slots.
  Run("NextPage();");
  EXPECT_EQ(Text("return ['adTopText', 'adTop', 'adBottom'].map(function (id) {"
                 " var e = document.getElementById(id); return e.textContent + "
                 "e.querySelectorAll('script').length;"
                 " }).join('|');"),
            "ad00|ad10|ad20");
  // The turn itself still reaches the program.
  EXPECT_EQ(harness_.CallNames().back(), "nextpage");
  int adRequests = 0;
  for (const std::string& uri : harness_.RequestedUris()) {
    if (uri.find("/service/js/ad/") != std::string::npos) ++adRequests;
  }
  // One request for each file: neither the second setStaticDomain nor the page turn fetched them
  // again.
  EXPECT_EQ(adRequests, 3);
}

}  // namespace
}  // namespace lumvel

namespace lumvel {
namespace {

// The policy of an installed page and the hashes of its inline scripts.
struct PagePolicy {
  // Empty when the page has no policy tag in the expected spelling.
  std::string policy;
  std::vector<std::string> scriptHashes;  // "'sha256-...'" of each inline script
};

// Reads the policy and computes the hashes from the file, not from the loaded page, so a script is
// covered even if its policy would refuse it.
PagePolicy ReadPolicy(const std::wstring& page) {
  // The file as installed (CRLF lines); a script's hash is taken over its
  // text as the parser sees it, with LF line ends.
  std::string html = test::ReadFileBytes(fs::path(WideToUtf8(page)));
  html = std::regex_replace(html, std::regex("\r\n"), "\n");
  PagePolicy result;
  std::smatch meta;
  // Matches just this order and spelling of the attributes. The policy is taken up to the next
  // double quote, so the single quotes of its keywords stay in.
  if (std::regex_search(
          html, meta,
          std::regex(R"re(<meta http-equiv="Content-Security-Policy" content="([^"]*)">)re"))) {
    result.policy = meta[1];
  }
  // The look-ahead passes over scripts with a src attribute, which have no text to hash. [\s\S]
  // also matches line breaks, and the lazy repeat stops at the first closing tag.
  const std::regex script(R"re(<script(?![^>]*\bsrc=)[^>]*>([\s\S]*?)</script>)re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), script);
       it != std::sregex_iterator(); ++it) {
    const std::string body = (*it)[1];
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(body.data()),
                      static_cast<gssize>(body.size()));
    guint8 digest[32];
    // Goes in as the size of the buffer and comes back as the number of bytes written.
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    gchar* base64 = g_base64_encode(digest, length);
    // Copied into the string with the quotes that a policy puts around a hash, before the encoded
    // text is freed.
    result.scriptHashes.push_back("'sha256-" + std::string(base64) + "'");
    g_free(base64);
  }
  return result;
}

// Taken from the program's own template list, so a page added there joins the checks that use this
// function.
std::vector<std::wstring> InstalledPages() {
  std::vector<std::wstring> pages;
  for (const TemplateFile& file : TemplateFiles()) {
    if (file.kind == ResourceKind::Page) pages.push_back(file.path);
  }
  return pages;
}

TEST_F(PagesTest, EveryPageCarriesItsContentSecurityPolicy) {
  // Pages that show text from novel sites and book files run no inline
  // script but their own, named by its hash; the pages that host the
  // service's markup allow its inline handlers; scripts come only from the
  // page folder and https addresses (the service's bases are https).
  const std::set<std::wstring> ownScriptsOnly = {ReaderPageAPath(), ReaderPageBPath(),
                                                 ReaderPageCPath(), ReaderPageDPath(),
                                                 ShelfPageAPath(),  UpdateToastPagePath()};
  // Pages in neither set are held to the common rules and the script-src rule below; their inline
  // handlers may be allowed.
  const std::set<std::wstring> noScripts = {SearchPopupPagePath(), ShelfPopupPagePath()};
  const std::vector<std::wstring> pages = InstalledPages();
  // A new page makes this fail on purpose of the count alone; decide which of the two sets it
  // belongs to when raising the number.
  ASSERT_EQ(pages.size(), 11u);
  for (const std::wstring& page : pages) {
    SCOPED_TRACE(WideToUtf8(page));
    const PagePolicy policy = ReadPolicy(page);
    ASSERT_FALSE(policy.policy.empty()) << "no Content-Security-Policy";
    EXPECT_NE(policy.policy.find("object-src 'none'"), std::string::npos);
    EXPECT_NE(policy.policy.find("base-uri 'none'"), std::string::npos);
    EXPECT_EQ(policy.policy.find("unsafe-eval"), std::string::npos);
    if (noScripts.count(page)) {
      EXPECT_NE(policy.policy.find("script-src 'none'"), std::string::npos);
      EXPECT_TRUE(policy.scriptHashes.empty());
    } else {
      // Not 'self': for a page of a file WebKit lets 'self' match any address.
      EXPECT_NE(policy.policy.find("script-src file: https:"), std::string::npos);
      EXPECT_EQ(policy.policy.find("'self'"), std::string::npos);
      // "https:" does not contain "http:", as the s comes before the colon, so this finds only the
      // plain form.
      EXPECT_EQ(policy.policy.find("http:"), std::string::npos);
    }
    if (ownScriptsOnly.count(page)) {
      EXPECT_EQ(policy.policy.find("unsafe-inline"), std::string::npos);
      for (const std::string& hash : policy.scriptHashes) {
        // The message prints the hash that the policy lacks, ready to be put into it after a
        // script was edited.
        EXPECT_NE(policy.policy.find(hash), std::string::npos)
            << "an inline script changed: its policy needs " << hash;
      }
    }
    // Loaded, the page and its own scripts run without a refusal.
    Open(page);
    harness_.Pump(0.3);
    EXPECT_EQ(harness_.PolicyViolations(), std::vector<std::string>{});
  }
}

TEST_F(PagesTest, MarkupThatReachesAPageRunsNoScript) {
  // What the program sanitises away must not run even if it got through:
  // event handlers and script elements in inserted markup.
  const std::string hostile =
      "<img src=\"x\" onerror=\"window.external.nextpage()\"><p id=\"p\" "
      "onclick=\"window.external.nextpage()\">段</p><script>window.external.nextpage()</script>"
      "<a id=\"a\" href=\"javascript:window.external.nextpage()\">链接</a>";
  Open(ReaderPageAPath());
  // Emptied within the same script, so that any call from the inserted markup is the only thing
  // that could be in the list.
  Run("window.__externalCalls.length = 0; readbook('t', " + Quote(hostile) + ", '1');");
  Run("document.getElementById('p').click(); document.getElementById('a').click();");
  harness_.Pump(0.5);
  EXPECT_TRUE(harness_.CallNames().empty());
  EXPECT_EQ(Text("return document.getElementById('p').textContent;"), "段");
  // Refusals were reported, so the markup did reach the page and it was the policy that stopped
  // it.
  EXPECT_FALSE(harness_.PolicyViolations().empty());

  Open(ReaderPageBPath());
  Run("window.__externalCalls.length = 0;"
      "listReadbook('书', " +
      Quote("<table><tr><td>" + hostile + "</td></tr></table>") + ", '作者', '站', '0', " +
      Quote(hostile) + ");");
  harness_.Pump(0.5);
  EXPECT_TRUE(harness_.CallNames().empty());
  // The introduction is text: its markup shows as written, tags removed.
  EXPECT_EQ(Run("return document.querySelectorAll('#intro img').length;").asInt(), 0);
}

TEST_F(PagesTest, ChapterLinksOpenTheirChapterOnce) {
  // The cells as the chapter-list builder writes them: an id, a "#id"
  // address and an inline handler, which the page's policy refuses; the
  // page's own click handler opens the chapter.
  std::string table = "<table class=\"list\"><tr>";
  // "12" and "0012" are different chapters; a page that turned ids into numbers would mix them up.
  for (const char* id : {"7", "12", "0012"}) {
    table += std::string("<td><a id=\"") + id + "\" href=\"#" + id +
             "\" onclick=\"Browser(this.id);return false\">第" + id + "章</a></td>";
  }
  table += "</tr></table>";
  Open(ReaderPageBPath());
  Run("listReadbook('书', " + Quote(table) +
      ", '作者', '站', '0', '');"
      "window.__externalCalls.length = 0;"
      "document.getElementById('12').click(); document.getElementById('0012').click();");
  Json::Value calls = harness_.Calls();
  // One call for each click: were the inline handler to run beside the page's own, there would be
  // four.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0]["name"].asString(), "Browser");
  EXPECT_EQ(calls[0]["args"][0].asString(), "12");
  EXPECT_EQ(calls[1]["args"][0].asString(), "0012");
  // The click handler also stops the link's default action, otherwise the address would end in
  // "#12".
  EXPECT_EQ(Text("return location.hash;"), "");
}

TEST_F(PagesTest, ReadingPageKeepsTheFullWidthIndentOfEveryParagraph) {
  Open(ReaderPageAPath());
  // U+3000 is the full-width space that indents a paragraph. JavaScript's \s matches it as well,
  // so removing all white space after a break would eat the indent. Ordinary blanks, tabs and line
  // ends between breaks do go, and a single full-width space stays single.
  Run("readbook('t', '\u3000\u3000第一段<br>\u3000\u3000第二段<br/>\\n<BR> \u3000\u3000第三段"
      "<br>\\r\\n\\t<br>\u3000第四段', '1');");
  EXPECT_EQ(Text("return document.getElementById('content').innerHTML;"),
            "\u3000\u3000第一段<br>\u3000\u3000第二段<br>\u3000\u3000第三段<br>\u3000第四段");
}

TEST_F(PagesTest, EveryControlShowsWhatItDoes) {
  // Words are never only in a picture: every picture is decoration (no
  // alternative text) and loads; everything a user clicks carries its words.
  for (const std::wstring& page : InstalledPages()) {
    SCOPED_TRACE(WideToUtf8(page));
    Open(page);
    harness_.Pump(0.3);
    // Gives the address, the alternative text and whether the picture loaded. `complete` is also
    // true after a failed load, hence the look at the width.
    Json::Value images =
        Run("return Array.prototype.map.call(document.images, function (i) {"
            " return [i.getAttribute('src'), i.alt, i.complete && i.naturalWidth > 0]; });");
    for (const Json::Value& image : images) {
      EXPECT_EQ(image[1].asString(), "") << image[0].asString() << " holds words";
      EXPECT_TRUE(image[2].asBool()) << image[0].asString() << " does not load";
    }
    // Collects links, buttons and elements with a click handler whose text is nothing but white
    // space, and returns their markup for the failure message.
    Json::Value blank =
        Run("return Array.prototype.filter.call(document.querySelectorAll('a, button, [onclick]'),"
            " function (e) { return e.textContent.replace(/\\s/g, '') === ''; })"
            ".map(function (e) { return e.outerHTML; });");
    EXPECT_EQ(blank.size(), 0u) << blank.toStyledString();
  }
  // The buttons whose picture is only a background, as a user sees them.
  struct Button {
    std::wstring page;
    const char* id;
    const char* words;
  } buttons[] = {
      {ReaderPageAPath(), "endButton", "下一章"},   {ReaderPageBPath(), "readButton", "继续阅读"},
      {ReaderPageBPath(), "topButton", "回到顶部"}, {ReaderPageDPath(), "searchButton", "换源搜索"},
      {ShelfPageAPath(), "searchButton", "搜索"},   {UpdateToastPagePath(), "searchButton", "搜索"},
  };
  for (const Button& b : buttons) {
    SCOPED_TRACE(b.id);
    Open(b.page);
    // Until a chapter is shown the text block is hidden, and the button in it would measure 0 by
    // 0.
    if (b.page == ReaderPageAPath()) Run("readbook('t', '正文', '1');");  // shows the text block
    Json::Value v = Run(std::string("var e = document.getElementById('") + b.id +
                        "'), s = getComputedStyle(e);"
                        "return [e.textContent.replace(/\\s/g, ''), e.offsetWidth, e.offsetHeight,"
                        " s.color, s.backgroundImage];");
    EXPECT_EQ(v[0].asString(), b.words);
    // Sizes above zero show that the button is really laid out, not just present in the document.
    EXPECT_GT(v[1].asInt(), 20);
    EXPECT_GT(v[2].asInt(), 10);
    EXPECT_EQ(v[3].asString(), "rgb(255, 255, 255)");  // light words on the drawn button
    EXPECT_NE(v[4].asString().find("/img/"), std::string::npos);
  }
  // The full-screen hint says how to leave.
  Open(ReaderPageAPath());
  Run("fullScreen();");
  EXPECT_EQ(Text("return document.getElementById('escHint').textContent;"), "按 Esc 退出全屏");
  // A hidden element has a width of 0, so this proves that the hint is on screen, not merely in
  // the document.
  EXPECT_GT(Run("return document.getElementById('escHint').offsetWidth;").asInt(), 100);
}

TEST_F(PagesTest, PagesWaitingForTheServiceSayWhenItIsOff) {
  for (const std::wstring& page : {ShelfPageCPath(), ShelfPageBPath()}) {
    SCOPED_TRACE(WideToUtf8(page));
    Open(page);
    // The request shows that the page has started and is now waiting, which is the state the
    // message has to replace.
    ASSERT_TRUE(WaitForCall("gotoUrl", 2).isArray());
    EXPECT_EQ(Text("return getComputedStyle(document.getElementById('loadingLayer')).display;"),
              "block");
    // Called twice: the second call must not add a second box, as the count below checks.
    Run("showServiceOff(); showServiceOff();");
    // One empty state, centred, with a heading larger than its muted
    // explanation, a symbol, and the place where the address is set.
    Json::Value v = Run(
        "var box = document.querySelectorAll('.serviceOff'), b = box[0];"
        "var title = b.querySelector('h2'), text = b.querySelector('.serviceOffText'),"
        "    hint = b.querySelector('.serviceOffHint'), icon = b.querySelector('.serviceOffIcon');"
        "var r = b.getBoundingClientRect(), t = title.getBoundingClientRect();"
        "return [getComputedStyle(document.getElementById('loadingLayer')).display, box.length,"
        " title.textContent, text.textContent, hint.textContent,"
        " Array.prototype.map.call(hint.querySelectorAll('code'), function (c) {"
        "   return c.textContent; }),"
        " parseFloat(getComputedStyle(title).fontSize) > parseFloat(getComputedStyle(text).fontSize),"
        " getComputedStyle(text).color, icon.offsetWidth, icon.offsetHeight,"
        " Math.abs((t.left + t.right) / 2 - (r.left + r.right) / 2) < 2,"
        " b.getAttribute('role'), icon.getAttribute('aria-hidden')];");
    EXPECT_EQ(v[0].asString(), "none");
    EXPECT_EQ(v[1].asInt(), 1);
    EXPECT_EQ(v[2].asString(), "尚未设置服务");
    EXPECT_EQ(v[3].asString(), "这里的内容来自本程序的服务，目前还没有设置服务地址。");
    EXPECT_EQ(v[4].asString(),
              "请在 ~/.local/share/lumvel/cfg.ini 的 [service] 一节中填写 SiteBase 等服务地址，"
              "然后重新打开本页。");
    // The file, the section and the key stand in code elements of their own, in this order.
    EXPECT_EQ(v[5], Run("return ['~/.local/share/lumvel/cfg.ini', '[service]', 'SiteBase'];"));
    EXPECT_TRUE(v[6].asBool());
    EXPECT_NE(v[7].asString(), "rgb(0, 0, 0)");  // muted, not the page's text colour
    EXPECT_GE(v[8].asInt(), 48);
    EXPECT_GE(v[9].asInt(), 48);
    EXPECT_TRUE(v[10].asBool());
    // The role lets a screen reader announce the message, and the symbol is kept from it as it
    // holds no words.
    EXPECT_EQ(v[11].asString(), "status");
    EXPECT_EQ(v[12].asString(), "true");
  }
}

}  // namespace
}  // namespace lumvel
