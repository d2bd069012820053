// The window's own requests to the site service: suggestions while typing,
// keyword links, the periodic request's notice and the library pages'
// fetches, each only to the site base and each reply checked.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/TextConvert.h"
#include "tests/support/ShelfWindowFixture.h"
#include "ui/kit/UiControl.h"
#include "ui/kit/UiListView.h"
#include "ui/shelf/ShelfTexts.h"

namespace lumvel::test {
namespace {

class ShelfServiceTest : public ShelfWindowTest {
 protected:
  void SetUp() override {
    ShelfWindowTest::SetUp();
    server_.Server().set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
          std::string body;
          {
            std::lock_guard<std::mutex> guard(mutex_);
            requests_.push_back(request.target);
            auto found = replies_.find(request.path);
            if (found == replies_.end()) {
              response.status = 404;
              return httplib::Server::HandlerResponse::Handled;
            }
            body = found->second;
          }
          if (answer_) answer_(request, body);
          if (body.rfind("redirect:", 0) == 0) {
            response.set_redirect(body.substr(9));
          } else {
            response.set_content(body, "text/plain; charset=utf-8");
          }
          return httplib::Server::HandlerResponse::Handled;
        });
    ASSERT_TRUE(server_.Start());
    ASSERT_TRUE(SetServiceBase(ServiceBase::Site, server_.WideUrl("/svc/")));
  }

  void TearDown() override {
    ShelfWindowTest::TearDown();
    server_.Stop();  // before the members its handler uses go
  }

  void Reply(const std::string& path, const std::string& body) {
    std::lock_guard<std::mutex> guard(mutex_);
    replies_[path] = body;
  }
  // Waits until `count` requests on the path prefix have come in.
  bool WaitFor(const std::string& prefix, size_t count) {
    return uitest::PumpUntil([&] { return Count(prefix) >= count; });
  }
  size_t Count(const std::string& prefix) {
    std::lock_guard<std::mutex> guard(mutex_);
    size_t count = 0;
    for (const std::string& target : requests_) count += target.rfind(prefix, 0) == 0;
    return count;
  }
  void Type(const std::wstring& text) {
    Control(ShelfControl::SearchBox)->SetText(text);
    NotifyEvent event;
    event.type = kNotifyTextChanged;
    event.sender = Control(ShelfControl::SearchBox);
    window_->OnSearchTextChanged(event);
  }

  HttpTestServer server_;
  // Sees each answered request before its reply goes out (server threads):
  // may change the body, or wait.
  std::function<void(const httplib::Request&, std::string&)> answer_;
  std::atomic<int> lateAnswers_{0};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::map<std::string, std::string> replies_;
};

TEST_F(ShelfServiceTest, SuggestionsFollowTheTypedTextOnceAndABrokenReplyEmptiesThem) {
  Reply("/svc/search/suggest",
        R"({"suggestions":[{"id":"1","text":"斗破苍穹","extra":"<b>天蚕</b>"},{"id":"2","text":"斗罗"}]})");
  OpenWindow();
  Type(L"斗");
  ASSERT_TRUE(uitest::PumpUntil([&] { return window_->GetSuggestions().size() == 2; }));
  EXPECT_EQ(window_->GetSuggestions()[0].Second, L"斗破苍穹");
  EXPECT_EQ(window_->GetSuggestions()[0].Third, L"<b>天蚕</b>");
  {
    std::lock_guard<std::mutex> guard(mutex_);
    EXPECT_EQ(requests_.back(), "/svc/search/suggest?kw=%E6%96%97");
  }
  // The same text again (after trimming) asks nothing new.
  const size_t asked = Count("/svc/search/suggest");
  Type(L" 斗 ");
  uitest::Pump(200);
  EXPECT_EQ(Count("/svc/search/suggest"), asked);
  // A reply that is no JSON empties the list.
  Reply("/svc/search/suggest", "<html>busy</html>");
  Type(L"斗破");
  ASSERT_TRUE(uitest::PumpUntil([&] { return window_->GetSuggestions().empty(); }));
  // Clearing the box empties them without a request.
  Reply("/svc/search/suggest", R"({"suggestions":[{"text":"x"}]})");
  const size_t before = Count("/svc/search/suggest");
  Type(L"");
  uitest::Pump(200);
  EXPECT_EQ(Count("/svc/search/suggest"), before);
  EXPECT_TRUE(window_->GetSuggestions().empty());
}

TEST_F(ShelfServiceTest, TypedSuggestionsDropUnderTheBoxTheArrowsWrapAndAClickSearches) {
  Reply("/svc/search/suggest",
        R"({"suggestions":[{"id":"1","text":"斗破苍穹"},{"id":"2","text":"斗罗大陆"}]})");
  OpenWindow();
  window_->SetWindowPos(40, 30, 1000, 700, 0);
  uitest::Pump(300);
  UiControl* box = Control(ShelfControl::SearchBox);
  SuggestionPopup* popup = window_->GetSuggestionPopup();
  ASSERT_NE(popup, nullptr);
  Type(L"斗");
  ASSERT_TRUE(uitest::PumpUntil([&] { return popup->IsVisible(); }));
  ASSERT_EQ(popup->GetList()->GetCount(), 3);
  // Its corner sits just under the box's lower-left corner.
  const UiRect pos = box->GetPos();
  const UiPoint corner = box->ClientToScreen({pos.left, pos.bottom});
  EXPECT_TRUE(uitest::PumpUntil([&] {
    const UiRect at = popup->GetWindowRect();
    return at.left == corner.x - 8 && at.top == corner.y - 2;
  })) << popup->GetWindowRect().left << "," << popup->GetWindowRect().top;

  // The box's arrows: Down copies each suggestion in, wrapping past the last
  // row; Up from the first row takes the last row and leaves the box alone.
  const size_t asked = Count("/svc/search/suggest");
  auto arrow = [&](int32_t type) {
    NotifyEvent event;
    event.type = type;
    event.sender = box;
    window_->Notify(event);
  };
  struct Step {
    int32_t key;
    int32_t row;
    const wchar_t* box;
  };
  const Step steps[] = {{kNotifyKeyDown, 0, L"斗破苍穹"}, {kNotifyKeyDown, 1, L"斗罗大陆"},
                        {kNotifyKeyDown, 2, L"斗罗大陆"}, {kNotifyKeyDown, 0, L"斗破苍穹"},
                        {kNotifyKeyUp, 2, L"斗破苍穹"},   {kNotifyKeyUp, 1, L"斗罗大陆"}};
  for (const Step& step : steps) {
    arrow(step.key);
    EXPECT_EQ(popup->GetList()->GetCurSel(), step.row);
    EXPECT_EQ(box->GetText(), step.box);
  }
  uitest::Pump(200);
  EXPECT_EQ(Count("/svc/search/suggest"), asked);  // copied texts ask nothing

  // A click on a suggestion hides the popup and searches for it.
  EXPECT_TRUE(uitest::Click(popup->GetList()->GetRowAt(0)));
  EXPECT_FALSE(popup->IsVisible());
  EXPECT_EQ(box->GetText(), L"斗破苍穹");
  EXPECT_EQ(window_->GetSearchKeyword(), L"斗破苍穹");
}

TEST_F(ShelfServiceTest, ALateReplyForEarlierTextNeverReplacesTheNewerSuggestions) {
  Reply("/svc/search/suggest", "");
  answer_ = [this](const httplib::Request& request, std::string& body) {
    if (request.path != "/svc/search/suggest") return;
    const std::string keyword = request.get_param_value("kw");
    body = R"({"suggestions":[{"text":")" + keyword + R"(的书"}]})";
    if (keyword == "斗") {
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
      ++lateAnswers_;
    }
  };
  OpenWindow();
  Type(L"斗");
  ASSERT_TRUE(WaitFor("/svc/search/suggest", 1));
  Type(L"斗破");
  ASSERT_TRUE(uitest::PumpUntil([&] {
    return window_->GetSuggestions().size() == 1 &&
           window_->GetSuggestions()[0].Second == L"斗破的书";
  }));
  // The first request's reply comes later and is dropped.
  ASSERT_TRUE(uitest::PumpUntil([&] { return lateAnswers_ > 0; }));
  uitest::Pump(300);
  ASSERT_EQ(window_->GetSuggestions().size(), 1u);
  EXPECT_EQ(window_->GetSuggestions()[0].Second, L"斗破的书");
  EXPECT_EQ(window_->GetSuggestionPopup()->GetKeyword(), L"斗破");
}

TEST_F(ShelfServiceTest, KeywordLinksBecomeSearchButtonsWithTheirTextsAsText) {
  Reply("/svc/search/hotwords",
        R"({"keywords":[{"word":"凡人修仙传","link":"a"},{"word":"<b>x</b>","link":"b"},{"link":"c"}]})");
  OpenWindow();  // the first notification asks for them
  auto* panel = Control(ShelfControl::KeywordLinks)->As<UiContainer>();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(uitest::PumpUntil([&] { return panel->GetCount() == 2; }));
  EXPECT_TRUE(panel->IsVisible());
  EXPECT_EQ(panel->GetItemAt(0)->GetText(), L"凡人修仙传");
  EXPECT_EQ(panel->GetItemAt(1)->GetText(), L"<b>x</b>");
  EXPECT_EQ(panel->GetItemAt(1)->GetTag(), kKeywordButtonTag);
  // A reply without keywords leaves the panel as it was.
  Reply("/svc/search/hotwords", R"({"keywords":[]})");
  window_->RequestKeywordLinks();
  ASSERT_TRUE(uitest::PumpUntil([&] { return Count("/svc/search/hotwords") == 2; }));
  uitest::Pump(200);
  EXPECT_EQ(panel->GetCount(), 2);
}

TEST_F(ShelfServiceTest, ANoticeIsAServicePageOnlyWhenItsReplyIsOneAndItDidNotFail) {
  const std::string page = server_.Url("/svc/notice/today.html");
  const struct {
    std::string body;
    bool shown;
  } cases[] = {
      {page, true},
      {"\r\n" + page + "\n", true},
      {"https://evil.example/notice.html", false},  // not the service
      {"ftp://x", false},
      {"nothing new", false},
  };
  OpenWindow();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Reply("/svc/notice/periodic", c.body);
    const size_t before = Count("/svc/notice/periodic");
    window_->SendPeriodicRequest();
    ASSERT_TRUE(uitest::PumpUntil([&] { return Count("/svc/notice/periodic") > before; }));
    uitest::Pump(200);
    EXPECT_EQ(window_->GetNoticeAddress(), c.shown ? Utf8ToWide(page) : L"");
  }
}

TEST_F(ShelfServiceTest, LibraryPageRepliesStayOnTheSiteBase) {
  Reply("/svc/lib/list", "第一页");
  Reply("/svc/lib/away", "redirect:http://127.0.0.2:9/elsewhere");
  OpenWindow();
  window_->FetchLibraryPage(L"lib/list", ControlId(ShelfControl::LibraryPageA));
  ASSERT_TRUE(uitest::PumpUntil([&] { return window_->GetPageReply(true) == L"第一页"; }));
  window_->FetchLibraryPage(L"lib/away", ControlId(ShelfControl::LibraryPageA));
  ASSERT_TRUE(uitest::PumpUntil([&] { return window_->GetPageReply(true).empty(); }));
  // An address of its own is no path below the base.
  const size_t before = Count("/");
  window_->FetchLibraryPage(L"//evil.example/x", ControlId(ShelfControl::LibraryPageB));
  window_->FetchLibraryPage(L"../../etc", ControlId(ShelfControl::LibraryPageB));
  uitest::Pump(200);
  EXPECT_EQ(Count("/"), before);
}

}  // namespace
}  // namespace lumvel::test
