// The import window's download request against loopback servers: one
// result per request, the fixed failure message, nothing once it is gone.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bookio/ImportDownloadRequest.h"
#include "http/DownloadManager.h"
#include "tests/support/HttpTestServer.h"

namespace lumvel::test {
namespace {

// Collects reports under a mutex, so they may arrive on another thread while the test waits or
// reads.
class RecordingDownloadListener : public ImportDownloadListener {
 public:
  struct Call {
    ImportDownloadRequest* request;
    int32_t code;
    std::wstring message;
  };

  void OnDownloadFinished(ImportDownloadRequest* request, int32_t code,
                          const std::wstring& message) override {
    std::lock_guard<std::mutex> hold(mutex_);
    calls_.push_back({request, code, message});
    changed_.notify_all();
  }

  // Returns true as soon as at least `count` reports are in, even if they came before the call,
  // and false when the limit runs out. Extra reports also satisfy it, so a test that wants exactly
  // one must check the size afterwards.
  bool WaitForCalls(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, limit, [&] { return calls_.size() >= count; });
  }

  // Hands out a copy, which the test can read without holding the lock.
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> hold(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
};

class ImportDownloadRequestTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearProxyEnvironment(); }
  // The manager is shared by the whole test program, so deletions still under way are finished
  // before the next test begins.
  void TearDown() override { DownloadManager::Instance().WaitForDeletions(); }

  // As a fixture member it outlives the requests that are local to a test body and point to it.
  RecordingDownloadListener listener_;
};

TEST_F(ImportDownloadRequestTest, EachExchangeGivesOneResult) {
  HttpTestServer server;
  // Atomic because the server runs its handlers on threads of its own.
  std::atomic<int> fetched{0};
  server.Get("/book.txt", [&](const httplib::Request&, httplib::Response& response) {
    ++fetched;
    response.set_content("第一章\n正文", "text/plain");
  });
  server.Get("/missing.txt", [&](const httplib::Request&, httplib::Response& response) {
    ++fetched;
    response.status = 404;
  });
  ASSERT_TRUE(server.Start());

  struct Case {
    std::string path;
    int32_t code;
    std::wstring message;
  } cases[] = {
      {"/book.txt", 0, L""},
      {"/missing.txt", 1, kImportDownloadFailedMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Declared before the request, so it is destroyed after it and the request's pointer stays
    // valid.
    RecordingDownloadListener listener;
    // The counter runs on across the cases, so each one compares against its own starting value.
    const int before = fetched.load();
    auto request = std::make_unique<ImportDownloadRequest>(&listener);
    request->Start(server.WideUrl(c.path), L"name");
    ASSERT_TRUE(listener.WaitForCalls(1));
    // The address given is the one fetched, once.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto calls = listener.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].request, request.get());
    EXPECT_EQ(calls[0].code, c.code);
    EXPECT_EQ(calls[0].message, c.message);
    EXPECT_EQ(fetched.load(), before + 1);
    EXPECT_EQ(request->GetAddress(), server.WideUrl(c.path));
    EXPECT_EQ(request->GetName(), L"name");
  }
  EXPECT_LE(std::wstring(kImportDownloadFailedMessage).size(), 17u);
}

TEST_F(ImportDownloadRequestTest, AnAddressWithNoServerFailsOnce) {
  // The number outlives the server: once the inner scope ends, nothing listens on that port and a
  // connection to it fails.
  int port = 0;
  {
    HttpTestServer gone;  // a port that nobody serves any more
    ASSERT_TRUE(gone.Start());
    port = gone.Port();
  }
  // The empty address takes the same route as the dead port: Start returns normally and the
  // failure arrives through the listener, once.
  for (const std::wstring& address :
       {L"http://127.0.0.1:" + std::to_wstring(port) + L"/book.txt", std::wstring()}) {
    RecordingDownloadListener listener;
    ImportDownloadRequest request(&listener);
    request.Start(address, L"");
    ASSERT_TRUE(listener.WaitForCalls(1));
    // A second report can only be ruled out by giving it time to arrive, hence the pause before
    // counting.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto calls = listener.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].code, 1);
    EXPECT_EQ(calls[0].message, kImportDownloadFailedMessage);
  }
}

TEST_F(ImportDownloadRequestTest, ARequestDeletedWhileItRunsCallsNobody) {
  StallingHttpServer server;
  auto request = std::make_unique<ImportDownloadRequest>(&listener_);
  request->Start(server.WideUrl("/slow.txt"), L"");
  ASSERT_TRUE(request->HasTask());
  // Polls for up to 2 seconds (100 times 20 ms) until the server has seen the request, so that the
  // deletion below hits a transfer in progress and not one that has yet to begin.
  for (int i = 0; i < 100 && server.Requests().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(server.Requests().empty());
  request.reset();
  DownloadManager::Instance().WaitForDeletions();
  // False is the wanted result here: 300 ms went by without a report.
  EXPECT_FALSE(listener_.WaitForCalls(1, std::chrono::milliseconds(300)));
}

TEST_F(ImportDownloadRequestTest, StartingAgainDropsTheFirstRequest) {
  StallingHttpServer slow;
  HttpTestServer fast;
  fast.Get("/book.txt", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("text", "text/plain");
  });
  ASSERT_TRUE(fast.Start());
  ImportDownloadRequest request(&listener_);
  request.Start(slow.WideUrl("/slow.txt"), L"");
  // The second Start comes while the first address is still unanswered. One report with code 0
  // must follow, from the fast server, and the dropped transfer must not add a failure of its own.
  request.Start(fast.WideUrl("/book.txt"), L"");
  ASSERT_TRUE(listener_.WaitForCalls(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto calls = listener_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].code, 0);
}

}  // namespace
}  // namespace lumvel::test
