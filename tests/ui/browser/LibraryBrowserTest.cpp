// The library browser on the installed library pages: its dispatch table,
// the static address it hands the pages, and what a page that waits for the
// service shows while the service is off.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/BrowserFixture.h"
#include "ui/browser/LibraryBrowser.h"

namespace lumvel {
namespace {

using test::RunInPage;

class RecordingLibraryHost : public LibraryBrowserHost {
 public:
  test::OpLog log;
  void OnLibraryRequest(int32_t controlId) override { log.Note(0, {std::to_wstring(controlId)}); }
  void SearchBooks(const std::wstring& text, int32_t mode, int32_t controlId) override {
    log.Note(1, {text, std::to_wstring(mode), std::to_wstring(controlId)});
  }
  void ShowCategory(int32_t category, int32_t status, int32_t page) override {
    log.Note(2, {std::to_wstring(category), std::to_wstring(status), std::to_wstring(page)});
  }
  void FetchLibraryPage(const std::wstring& path, int32_t controlId) override {
    log.Note(3, {path, std::to_wstring(controlId)});
  }
  void OpenBookFromList(const std::wstring& name, const std::wstring& id, const std::wstring& last,
                        int32_t flag, int32_t controlId) override {
    log.Note(4, {name, id, last, std::to_wstring(flag), std::to_wstring(controlId)});
  }
};

class LibraryBrowserTest : public test::BrowserFixtureTest {
 protected:
  LibraryBrowser& Open(int32_t id) { return ShowWithHost<LibraryBrowser>(&host_, id); }
  RecordingLibraryHost host_;
};

TEST_F(LibraryBrowserTest, EveryPageRequestReachesItsHostOperation) {
  // The novel library asks for its first list as soon as it is ready.
  LibraryBrowser& library = Open(281);
  ASSERT_TRUE(test::LoadPage(library, ShelfPageCPath()));
  ASSERT_TRUE(host_.log.WaitFor(1));
  EXPECT_EQ(host_.log.Take(), std::vector<std::string>{"3 novel/list?c=0&s=0&p=1|281"});

  // The service's list markup calls back through the page's functions.
  RunInPage(
      library,
      "successCallback('<div id=\"books\"><a id=\"c\" onclick=\"CategoryHtml(3, 1, 0)\">分类</a>"
      "</div>');"
      "document.getElementById('c').click();"
      "var e = window.external; e.gotoBook('书', 42, '第九章');"
      "link(2, 1, 3); SearchEx('书', ' 作者 ');"
      "e.Search('输入'); e.search(); e.CONTROLREQUEST();"
      "e.CategoryHtml('4', 5.9, -6); e.SearchEx('名', '   ');");
  ASSERT_TRUE(host_.log.WaitFor(9));
  EXPECT_EQ(host_.log.Take(), (std::vector<std::string>{
                                  "2 3|1|1",  // the page raised the page number to 1
                                  "4 书|42|第九章|1|281",
                                  "3 novel/list?c=2&s=1&p=3|281",
                                  "1 书|作者|1|281",
                                  "1 输入|0|281",
                                  "1 |0|281",
                                  "0 281",
                                  "2 4|5|-6",  // passed on unchanged
                                  "1 名|1|281",
                              }));

  // The ranking page and the search page.
  LibraryBrowser& ranking = Open(132);
  ASSERT_TRUE(test::LoadPage(ranking, ShelfPageBPath()));
  ASSERT_TRUE(host_.log.WaitFor(1));
  EXPECT_EQ(host_.log.Take(), std::vector<std::string>{"3 rank/today|132"});
  LibraryBrowser& search = Open(133);
  ASSERT_TRUE(test::LoadPage(search, ShelfPageAPath()));
  RunInPage(search,
            "var f = $('#searchField'); f.focus(); f.val('斗罗'); $('#searchButton').click();");
  ASSERT_TRUE(host_.log.WaitFor(1));
  EXPECT_EQ(host_.log.Take(), std::vector<std::string>{"1 斗罗|0|133"});
}

TEST_F(LibraryBrowserTest, LoadedLibraryPagesGetTheStaticAddress) {
  const std::string address = other_.Url("/static/");
  host_.staticAddress = Utf8ToWide(address);
  LibraryBrowser& search = Open(133);
  ASSERT_TRUE(test::LoadPage(search, ShelfPageAPath()));
  EXPECT_TRUE(uitest::PumpUntil(
      [&] { return RunInPage(search, "return static_domain;").asString() == address; }));

  // Without a static address nothing is handed over.
  host_.staticAddress.clear();
  LibraryBrowser& plain = Open(133);
  ASSERT_TRUE(test::LoadPage(plain, ShelfPageAPath()));
  uitest::Pump(300);
  EXPECT_EQ(RunInPage(plain, "return static_domain;").asString(), "");

  // An address that arrives after the page loaded is handed over then.
  host_.staticAddress = Utf8ToWide(address);
  plain.SendStaticAddress();
  EXPECT_TRUE(uitest::PumpUntil(
      [&] { return RunInPage(plain, "return static_domain;").asString() == address; }));
}

TEST_F(LibraryBrowserTest, WithTheServiceOffAWaitingPageSaysSo) {
  ASSERT_TRUE(SetServiceBase(ServiceBase::Site, L""));
  for (const std::wstring& page : {ShelfPageCPath(), ShelfPageBPath()}) {
    SCOPED_TRACE(WideToUtf8(page));
    LibraryBrowser& browser = Open(281);
    ASSERT_TRUE(test::LoadPage(browser, page));
    Json::Value v;
    EXPECT_TRUE(test::RunInPageUntil(
        browser,
        "var box = document.getElementById('serviceOff'),"
        " layer = document.getElementById('loadingLayer');"
        "return [box ? box.querySelector('h2').textContent : '', box ? box.offsetHeight : 0,"
        " layer ? getComputedStyle(layer).display : 'none',"
        " box ? box.querySelector('.serviceOffHint').textContent : ''];",
        [](const Json::Value& r) { return r[1].asInt() > 0; }, v))
        << v.toStyledString();
    EXPECT_EQ(v[0].asString(), "尚未设置服务");
    EXPECT_EQ(v[2].asString(), "none");
    // Where the address is set.
    EXPECT_NE(v[3].asString().find("~/.local/share/lumvel/cfg.ini 的 [service] 一节中填写 SiteBase"),
              std::string::npos)
        << v[3].asString();
    EXPECT_TRUE(host_.log.Take().empty());  // nobody is asked to fetch
  }
}

TEST_F(LibraryBrowserTest, WithoutAHostRequestsAreDropped) {
  LibraryBrowser& browser = Open(281);
  browser.SetHost(nullptr);
  ASSERT_TRUE(test::LoadPage(browser, ShelfPageCPath()));
  RunInPage(browser,
            "var e = window.external; e.Search('x'); e.gotoBook('a', 'b', 'c');"
            "e.CategoryHtml(1, 2, 3);");
  uitest::Pump(300);
  EXPECT_TRUE(host_.log.Take().empty());
  EXPECT_EQ(browser.GetRefusedCallCount(), 0u);
  // A service page is none of this control's pages.
  EXPECT_FALSE(browser.Navigate(ServicePage("service_page.html")));
}

}  // namespace
}  // namespace lumvel
