// "Base plus path" fetches: the address stays on the site base, and a reply
// whose last hop left the base is not handed to a page.

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "foundation/ServiceAddress.h"
#include "foundation/TextConvert.h"
#include "http/HttpTask.h"
#include "tests/support/HttpTestServer.h"
#include "ui/browser/ServicePageFetch.h"

namespace lumvel {
namespace {

// Two local servers: service_ becomes the site base, other_ stands for a place off it. /api/inside
// redirects within the base and /api/away redirects to other_.
class ServicePageFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ClearProxyEnvironment();
    service_.Get("/api/list", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{\"content\": \"书单\"}", "application/json; charset=utf-8");
    });
    service_.Get("/api/inside", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/api/list");
    });
    // The address of other_ is asked for when a request comes in, so this route can be registered
    // before other_ has started.
    service_.Get("/api/away", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(other_.Url("/api/list"));
    });
    other_.Get("/api/list", [this](const httplib::Request&, httplib::Response& res) {
      // The handler adds to this while a fetch is running and the test body reads it afterwards,
      // hence the atomic.
      ++otherRequests_;
      res.set_content("<script>window.external.UserLogin()</script>", "text/html");
    });
    ASSERT_TRUE(service_.Start());
    ASSERT_TRUE(other_.Start());
    ASSERT_TRUE(SetServiceBase(ServiceBase::Site, service_.WideUrl("/api")));
  }
  // The base is set through a free function and outlives the fixture, so it is emptied for the
  // tests that follow.
  void TearDown() override { SetServiceBase(ServiceBase::Site, L""); }

  test::HttpTestServer service_;
  test::HttpTestServer other_;
  std::atomic<int> otherRequests_{0};
};

TEST_F(ServicePageFetchTest, AddressesStayOnTheBase) {
  const std::wstring base = service_.WideUrl("/api");
  struct Case {
    const wchar_t* path;
    std::wstring address;  // "" when refused
  } cases[] = {
      {L"novel/list?c=0&s=0&p=1", base + L"/novel/list?c=0&s=0&p=1"},
      {L"/rank/today", base + L"/rank/today"},
      {L"a/../b", base + L"/a/../b"},  // resolves inside the base
      {L"@other.example/x", base + L"/@other.example/x"},
      {L"../secret", L""},
      {L"../../etc/passwd", L""},
      {L"https://other.example/x", L""},
      {L"http:other.example", L""},
      {L"//other.example/x", L""},
      {L"javascript:alert(1)", L""},
      {L"a\\b", L""},
      {L"a b", L""},
      {L"a\nb", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ServicePageAddress(c.path), c.address) << WideToUtf8(c.path);
  }
  // An empty base is accepted, and a path of a form that passed above then gives an empty address.
  ASSERT_TRUE(SetServiceBase(ServiceBase::Site, L""));
  EXPECT_EQ(ServicePageAddress(L"novel/list"), L"");
}

TEST_F(ServicePageFetchTest, RepliesFromOffTheBaseAreDropped) {
  struct Case {
    const char* path;
    bool onBase;
  } cases[] = {{"list", true}, {"inside", true}, {"away", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HttpTask task;
    const std::wstring address = ServicePageAddress(Utf8ToWide(c.path));
    ASSERT_FALSE(address.empty());
    // Perform succeeds for "away" as well, because the redirect is followed to other_. The reply
    // is dropped afterwards, by the check on the finished task.
    ASSERT_TRUE(task.Perform(address, L""));
    EXPECT_EQ(IsServicePageReply(task), c.onBase) << WideToUtf8(task.GetFinalUrl());
    EXPECT_EQ(ServicePageReplyText(task), c.onBase ? L"{\"content\": \"书单\"}" : L"");
  }
}

// A fetch kept on the base never sends the request elsewhere.
TEST_F(ServicePageFetchTest, AFetchKeptOnTheBaseNeverLeavesIt) {
  HttpTask inside;
  KeepOnServiceBase(inside);
  // The limit does not stop redirects as such: /api/inside leads to /api/list, which is still
  // under the base.
  ASSERT_TRUE(inside.Perform(ServicePageAddress(L"inside"), L""));
  EXPECT_EQ(ServicePageReplyText(inside), L"{\"content\": \"书单\"}");

  // Counting starts again from zero, so the check below covers this fetch alone.
  otherRequests_ = 0;
  HttpTask away;
  KeepOnServiceBase(away);
  // The refused redirect makes Perform fail with the 302 itself as the status, and the count shows
  // that other_ was not contacted.
  EXPECT_FALSE(away.Perform(ServicePageAddress(L"away"), L""));
  EXPECT_EQ(away.Status, 302);
  EXPECT_EQ(otherRequests_, 0);
  EXPECT_EQ(ServicePageReplyText(away), L"");
}

}  // namespace
}  // namespace lumvel
