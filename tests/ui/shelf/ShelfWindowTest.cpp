// The bookshelf window's structure: it comes up from its layout on an empty
// shelf with nothing sent, its first requests go only to the site base, the
// start-up reply is trusted only from the site's host over https, and the
// login area follows the account.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "cloud/UserAccount.h"
#include "foundation/Settings.h"
#include "foundation/TextConvert.h"
#include "tests/support/ShelfWindowFixture.h"

namespace lumvel::test {
namespace {

// The site service on loopback: records every request path with its query.
class FakeSiteService {
 public:
  FakeSiteService() {
    server_.Server().set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
          std::lock_guard<std::mutex> guard(mutex_);
          requests_.push_back(request.target);
          response.set_content("", "text/plain");
          return httplib::Server::HandlerResponse::Handled;
        });
  }
  bool Start() { return server_.Start(); }
  std::wstring Base() const { return server_.WideUrl("/svc/"); }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> guard(mutex_);
    return requests_;
  }
  bool Has(const std::string& prefix) {
    for (const std::string& target : Requests()) {
      if (target.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

 private:
  HttpTestServer server_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

TEST_F(ShelfWindowTest, AnEmptyShelfWithEveryServiceOffComesUpAndSendsNothing) {
  OpenWindow();
  EXPECT_EQ(window_->GetWindowClassName(), kShelfWindowClassName);
  EXPECT_NE(Control(ShelfControl::GroupList), nullptr);
  EXPECT_NE(Control(ShelfControl::SearchBox), nullptr);
  uitest::Pump(100);
  EXPECT_EQ(DownloadManager::Instance().RunningCount(), 0u);
  // Signed out: the sign-in button shows, the name is empty.
  ASSERT_NE(Control(ShelfControl::SignInButton), nullptr);
  EXPECT_TRUE(Control(ShelfControl::SignInButton)->IsVisible());
  EXPECT_EQ(Control(ShelfControl::UserName)->GetText(), L"");
}

TEST_F(ShelfWindowTest, TheStartupReportAndThePeriodicRequestGoToTheSiteBaseOnly) {
  FakeSiteService site;
  ASSERT_TRUE(site.Start());
  ASSERT_TRUE(SetServiceBase(ServiceBase::Site, site.Base()));
  OpenWindow();
  ASSERT_TRUE(uitest::PumpUntil([&] {
    return site.Has("/svc/report/start") && site.Has("/svc/notice/periodic");
  }));
  for (const std::string& target : site.Requests()) {
    if (target.rfind("/svc/report/start", 0) == 0) {
      EXPECT_NE(target.find(WideToUtf8(window_->GetMachineId())), std::string::npos) << target;
      EXPECT_FALSE(window_->GetMachineId().empty());
    }
    if (target.rfind("/svc/notice/periodic", 0) == 0) {
      // Nobody is signed in: no user id, the signed-out ending.
      EXPECT_EQ(target.find("user_id"), std::string::npos) << target;
      EXPECT_NE(target.find("signed=0"), std::string::npos) << target;
    }
  }
}

TEST_F(ShelfWindowTest, TheStartupReplyIsTrustedOnlyAsHttpsOnTheSiteHost) {
  OpenWindow();
  // Set after the start, so that nothing is sent to the name.
  ASSERT_TRUE(SetServiceBase(ServiceBase::Site, L"https://novels.example/api/"));
  const struct {
    const wchar_t* reply;
    const wchar_t* address;
  } cases[] = {
      {L"https://novels.example/static/", L"https://novels.example/static/"},
      {L"  https://novels.example:8443/s/\r\n", L"https://novels.example:8443/s/"},
      {L"HTTPS://NOVELS.EXAMPLE/s/", L"HTTPS://NOVELS.EXAMPLE/s/"},
      {L"http://novels.example/static/", L""},   // plain http
      {L"https://evil.example/static/", L""},    // another host
      {L"https://novels.example.evil.example/", L""},
      {L"https://user@novels.example/", L""},    // user info
      {L"javascript:alert(1)", L""},
      {L"", L""},
  };
  for (const auto& c : cases) {
    window_->ApplyStartupReply(c.reply);
    EXPECT_EQ(window_->staticAddress, c.address) << c.reply;
  }
  // With the site service off nothing is trusted.
  ASSERT_TRUE(SetServiceBase(ServiceBase::Site, L""));
  window_->ApplyStartupReply(L"https://novels.example/static/");
  EXPECT_EQ(window_->staticAddress, L"");
}

TEST_F(ShelfWindowTest, TheLoginAreaShowsTheSignedInUser) {
  OpenWindow();
  UserAccount::Instance().SetUser(L"u-17", L"书虫", L"token", 1, 2, 3);
  window_->UpdateLoginArea();
  EXPECT_FALSE(Control(ShelfControl::SignInButton)->IsVisible());
  EXPECT_EQ(Control(ShelfControl::UserName)->GetText(), L"书虫");
  UserAccount::Instance().SetUser(L"", L"", L"", 0, 0, 0);
  window_->UpdateLoginArea();
  EXPECT_TRUE(Control(ShelfControl::SignInButton)->IsVisible());
  EXPECT_EQ(Control(ShelfControl::UserName)->GetText(), L"");
}

TEST_F(ShelfWindowTest, LibraryPagesAreFetchedFromTheSiteBaseOneAtATimePerPage) {
  OpenWindow();
  // Off: nothing is fetched.
  window_->FetchLibraryPage(L"lib/page?n=1", ControlId(ShelfControl::LibraryPageA));
  EXPECT_EQ(DownloadManager::Instance().RunningCount(), 0u);

  FakeSiteService site;
  ASSERT_TRUE(site.Start());
  ASSERT_TRUE(SetServiceBase(ServiceBase::Site, site.Base()));
  window_->FetchLibraryPage(L"lib/page?n=2", ControlId(ShelfControl::LibraryPageA));
  window_->FetchLibraryPage(L"lib/page?n=3", ControlId(ShelfControl::LibraryPageB));
  // Only the two library pages fetch; another control asks for nothing.
  window_->FetchLibraryPage(L"lib/page?n=4", ControlId(ShelfControl::SearchingPage));
  ASSERT_TRUE(uitest::PumpUntil(
      [&] { return site.Has("/svc/lib/page?n=2") && site.Has("/svc/lib/page?n=3"); }));
  uitest::Pump(100);
  EXPECT_FALSE(site.Has("/svc/lib/page?n=4"));
}

}  // namespace
}  // namespace lumvel::test
