// The page browser on service pages of a loopback service: its dispatch
// table, the book values its pages read, sign-in and picture saving, and
// the fetch requests that only the service may make.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud/UserAccount.h"
#include "tests/support/BrowserFixture.h"
#include "ui/browser/PageBrowser.h"
#include "ui/browser/PageSignIn.h"

namespace lumvel {
namespace {

namespace fs = std::filesystem;
using test::kSmallPngBase64;
using test::RunInPage;

// Notes every callback operation (test::OpLog).
class RecordingCallback : public PageCallback {
 public:
  // Entries compare as the operation number, a space and the texts joined with a bar, so Note(6,
  // {a, b}) reads "6 a|b". Take empties the log, so each check sees only what came since the last
  // one.
  test::OpLog log;
  std::wstring pageText = L"搜索词";
  std::wstring status = L"状态";

  void OnPagePairRequest1(const std::wstring& a, const std::wstring& b) override {
    log.Note(0, {a, b});
  }
  void OnPageRequest1() override { log.Note(1); }
  void OnPageRequest2() override { log.Note(2); }
  void OnPagePairRequest2(const std::wstring& a, const std::wstring& b) override {
    log.Note(3, {a, b});
  }
  void OnPagePairRequest3(const std::wstring& a, const std::wstring& b) override {
    log.Note(4, {a, b});
  }
  void OnPagePairRequest4(const std::wstring& a, const std::wstring& b) override {
    log.Note(6, {a, b});
  }
  // The two getters answer from the fields above and leave no entry, so a page may read them as
  // often as it likes without upsetting an exact comparison of the log.
  void GetPageText(std::wstring& out) override { out = pageText; }
  void GetLoadingStatus(std::wstring& out) override { out = status; }
  void OnControlRequest(int32_t id) override { log.Note(9, {std::to_wstring(id)}); }
  void OnLoginCompleted() override { log.Note(10); }
  void OnSizeRequest1() override { log.Note(11); }
  void OnSizeRequest2() override { log.Note(12); }
  void OnSizeRequest3() override { log.Note(13); }
  void OnSizeRequest4() override { log.Note(14); }
  void OnPictureSaved() override { log.Note(15); }
  void OnPagePairRequest5(const std::wstring& a, const std::wstring& b) override {
    log.Note(16, {a, b});
  }
  void OnPagePairRequest6(const std::wstring& a, const std::wstring& b) override {
    log.Note(17, {a, b});
  }
  void OnPageRequest3() override { log.Note(19); }
  void FetchServicePage(const std::wstring& path) override { log.Note(20, {path}); }
  void OnPagePairRequest7(const std::wstring& a, const std::wstring& b) override {
    log.Note(21, {a, b});
  }
};

class PageBrowserTest : public test::BrowserFixtureTest {
 protected:
  // The control id given here comes back through ControlRequest(), which the dispatch test expects
  // as "9 155".
  PageBrowser& Open() { return ShowWithHost<PageBrowser>(&callback_, 155); }
  // Page calls reach the callback some time after the script has run, so tests wait for the number
  // of entries they need before they take the log.
  bool WaitForOps(size_t count) { return callback_.log.WaitFor(count); }
  std::vector<std::string> Take() { return callback_.log.Take(); }
  RecordingCallback callback_;
};

// Runs all calls as one script and compares the whole log at once, which checks the order, the
// arguments and the silence of the calls that do nothing.
TEST_F(PageBrowserTest, EveryPageMethodReachesItsCallbackOperation) {
  PageBrowser& browser = Open();
  // PairRequest5 hands over this pair whatever the page passes: 'ignored' still gives "16 甲|乙".
  browser.SetPairTexts(L"甲", L"乙");
  ASSERT_TRUE(test::LoadPage(browser, ServicePage("service_page.html")));
  EXPECT_TRUE(browser.IsDocumentComplete());
  struct Case {
    const char* call;
    const char* op;  // "" when the call does nothing
  } cases[] = {
      {"ServiceCommand()", "17 |"},  // the book values, never set: two empty texts
      {"ClosePage()", "19"},
      {"PairRequest4('a', 'b')", "6 a|b"},
      {"PairNotice1('a', 'b')", ""},
      {"PairRequest3('a', 'b')", "4 a|b"},
      {"pairnotice2('a', 'b')", ""},
      {"PairRequest2(1, 2)", "3 1|2"},
      {"PageRequest2()", "2"},
      {"PAGEREQUEST1()", "1"},
      {"PairRequest1('a')", "0 a|"},
      {"ControlRequest()", "9 155"},
      {"SetSize1()", "11"},
      {"SetSize3()", "13"},
      {"SetSize4()", "14"},
      {"SetSize2()", "12"},
      {"LoginDone()", "10"},
      {"PairRequest6('a', 'b', 'c')", "17 a|b"},
      {"PairRequest5('ignored')", "16 甲|乙"},
      {"gotoUrl('novel/list?c=1')", "20 novel/list?c=1"},
      {"FetchPage('api/x', 'onReply')", "21 api/x|onReply"},
      {"FetchPage('api/x', 'alert(1)')", ""},  // the callback must be an identifier
      {"FetchPage('api/x')", ""},
  };
  std::string script;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    script += "window.external." + std::string(c.call) + ";\n";
    // A call with an empty op still goes into the script, so an unexpected entry from it would
    // show up as a difference in the log.
    if (*c.op) expected.push_back(c.op);
  }
  RunInPage(browser, script);
  ASSERT_TRUE(WaitForOps(expected.size()));
  // WaitForOps returns once enough entries are there; this extra time lets a surplus one arrive
  // before the exact comparison.
  uitest::Pump(200);
  EXPECT_EQ(Take(), expected);
  // Calls that do nothing, such as FetchPage with 'alert(1)', are not counted as refused either.
  // Refusals are about which page is calling, not about its arguments.
  EXPECT_EQ(browser.GetRefusedCallCount(), 0u);
}

TEST_F(PageBrowserTest, PagesReadTheBookValuesAndTheCallbacksTexts) {
  PageBrowser& browser = Open();
  ASSERT_TRUE(test::LoadPage(browser, ServicePage("service_page.html")));
  // A new control: the false text, 0 and the format of 0.0, read at load.
  Json::Value atLoad = RunInPage(browser, "return window.seenAtLoad;");
  EXPECT_EQ(atLoad["flag"].asString(), "false");
  EXPECT_EQ(atLoad["number"].asString(), "0");
  EXPECT_EQ(atLoad["real"].asString(), "0.00");
  EXPECT_EQ(atLoad["status"].asString(), "状态");
  EXPECT_EQ(RunInPage(browser, "return window.external.PageText;").asString(), "搜索词");

  // The introduction carries tags, and the real and the flag are no texts, so the checks below
  // show the conversion as well as the transport.
  PageBookValues values;
  values.text1 = L"书名";
  values.text2 = L"作者";
  values.text3 = L"来源";
  values.text4 = L"最新章节";
  values.introduction = L"<p>简介<br>第二行</p>";
  values.text6 = L"封面";
  values.number = 42;
  values.real = 3.5f;
  values.flag = true;
  browser.SetBookValues(values);
  Json::Value read;
  // The new values need not be visible to the page at once, so the script repeats until the first
  // one has changed. All nine come from one script run, so read holds a single consistent set.
  ASSERT_TRUE(uitest::PumpUntil([&] {
    read =
        RunInPage(browser,
                  "var e = window.external; return [e.BookText1, e.BookText2, e.BookText6,"
                  " e.BookIntro, e.BookText3, e.BookFlag, e.BookReal, e.BookNumber, e.BookText4];");
    return read[0].asString() == "书名";
  }));
  const std::vector<std::wstring> texts = browser.BookValueTexts();
  // Asserted before the indexes below are used. The page script asks for its properties in the
  // order of BookValueTexts: the introduction is at 3, the flag at 5, the real at 6 and the number
  // at 7.
  ASSERT_EQ(texts.size(), 9u);
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(read[static_cast<int>(i)].asString(), WideToUtf8(texts[i])) << i;
  }
  // The tags of "<p>简介<br>第二行</p>" are dropped and nothing is put in place of the line break.
  EXPECT_EQ(texts[3], L"简介第二行");
  EXPECT_EQ(texts[5], L"true");
  EXPECT_EQ(texts[6], L"3.50");
  EXPECT_EQ(texts[7], L"42");

  // ShowBookValues hands the page the same nine texts in that order.
  RunInPage(browser, "window.external.ShowBookValues();");
  Json::Value handed;
  // The page collects what it is handed in window.handed: entry 0 holds the function name first
  // and then the array of texts, which must equal the array read property by property.
  ASSERT_TRUE(uitest::PumpUntil(
      [&] { return (handed = RunInPage(browser, "return window.handed;")).size() == 1; }));
  EXPECT_EQ(handed[0][0].asString(), "showBookInfo");
  EXPECT_EQ(handed[0][1], read);
  // The book values' pair request now carries them.
  RunInPage(browser, "window.external.ServiceCommand();");
  ASSERT_TRUE(WaitForOps(1));
  // The pair is text1 and text2. In the dispatch test the same call gave "17 |", because no values
  // had been set there.
  EXPECT_EQ(Take(), std::vector<std::string>{"17 书名|作者"});
  // The loading status follows the callback.
  callback_.status = L"新的状态";
  // Only the callback's field was changed and the control was not told, so the property has to be
  // asked of the callback again.
  EXPECT_TRUE(uitest::PumpUntil([&] {
    return RunInPage(browser, "return window.external.LoadingStatus;").asString() == "新的状态";
  }));
}

TEST_F(PageBrowserTest, PicturesAndSignInComeOnlyFromTheService) {
  const fs::path picture(WideToUtf8(AccountPicturePath()));
  std::error_code ignored;
  // A picture left by an earlier test would spoil the checks for its absence. The error code form
  // keeps a missing file from throwing.
  fs::remove(picture, ignored);
  PageBrowser& browser = Open();

  // The empty-shelf page is a local page of this control: it may not fetch,
  // sign in or save pictures.
  ASSERT_TRUE(test::LoadPage(browser, ShelfPopupPagePath()));
  const std::string picture64 = WideToUtf8(kSmallPngBase64);
  RunInPage(browser, "var e = window.external; e.SaveUserPicture('" + picture64 +
                         "');"
                         "e.UserLogin('甲', 'x', 'user-p', 1, 2, 3, '" +
                         picture64 +
                         "');"
                         "e.gotoUrl('novel/list'); e.FetchPage('a', 'b'); e.PageRequest1();");
  // PageRequest1 is open to local pages and stands last in the script, so its entry marks that the
  // calls before it have been handled.
  ASSERT_TRUE(WaitForOps(1));
  uitest::Pump(200);
  EXPECT_EQ(Take(), std::vector<std::string>{"1"});
  // One refusal each for SaveUserPicture, UserLogin, gotoUrl and FetchPage; PageRequest1 is not
  // among them.
  EXPECT_EQ(browser.GetRefusedCallCount(), 4u);
  EXPECT_FALSE(fs::exists(picture));

  ASSERT_TRUE(test::LoadPage(browser, ServicePage("service_page.html")));
  // A service page in a browser that no sign-in popup allowed: refused.
  RunInPage(browser, "var e = window.external; e.SaveUserPicture('" + picture64 +
                         "'); e.UserLogin('甲', 'x', 'user-p', 1, 2, 3, '" + picture64 +
                         "'); e.PageRequest1();");
  ASSERT_TRUE(WaitForOps(1));
  uitest::Pump(200);
  EXPECT_EQ(Take(), std::vector<std::string>{"1"});
  EXPECT_FALSE(fs::exists(picture));
  EXPECT_FALSE(UserAccount::Instance().IsLoggedIn());

  // The permission belongs to the browser, not to the loaded document: the same page that was
  // turned away above may now sign in, without a reload.
  AllowPageSignIn(browser, true);
  // No picture, or no picture format: nothing written, nothing told.
  RunInPage(browser,
            "window.external.SaveUserPicture(''); window.external.SaveUserPicture('aGVsbG8=');"
            "window.external.PageRequest2();");
  ASSERT_TRUE(WaitForOps(1));
  // Operation 2 alone shows that both picture calls before it ended without OnPictureSaved, which
  // would have left "15".
  EXPECT_EQ(Take(), std::vector<std::string>{"2"});
  EXPECT_FALSE(fs::exists(picture));
  RunInPage(browser, "window.external.SaveUserPicture('" + picture64 + "');");
  ASSERT_TRUE(WaitForOps(1));
  EXPECT_EQ(Take(), std::vector<std::string>{"15"});
  EXPECT_EQ(test::ReadFileBytes(picture), test::SmallPngBytes());

  // Sign-in saves the picture first, then signs the user in.
  fs::remove(picture, ignored);
  // The file was removed just above, so finding it afterwards proves that UserLogin wrote it and
  // not the earlier SaveUserPicture.
  RunInPage(browser, "window.external.UserLogin('用户丙', 'secret', 'user-3', 7, 8, 9, '" +
                         picture64 + "');");
  ASSERT_TRUE(WaitForOps(2));
  EXPECT_EQ(Take(), (std::vector<std::string>{"15", "10"}));
  EXPECT_TRUE(fs::exists(picture));
  EXPECT_EQ(UserAccount::Instance().Summary().UserId, L"user-3");
  // UserAccount and BookshelfDb are single instances that outlive the test. The permission is
  // taken back, the fixture's database opened and the user then emptied, so the next test starts
  // with nobody signed in.
  AllowPageSignIn(browser, false);
  BookshelfDb::Instance().Open(DatabasePath());
  UserAccount::Instance().SetUser(L"", L"", L"", 0, 0, 0);
}

}  // namespace
}  // namespace lumvel
