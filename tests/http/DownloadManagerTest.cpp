/*
 * Runs counted tasks through the DownloadManager singleton against local servers and checks that
 * each one is started once, reported as expected and deleted. A task goes from AddTask to a
 * worker, then out of the list by itself or through RemoveTask, and last through a queue that a
 * reaper drains. Since the manager is shared by the whole process, a test waits for its deletions
 * before it ends, and the StopAll tests run in child processes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "http/DownloadManager.h"
#include "tests/http/HttpTaskFixture.h"

namespace lumvel {
namespace {

using test::CountedTask;
using test::HttpTestServer;
using test::RawHttpServer;
using test::StallingHttpServer;
using test::RecordingOwner;
using test::WaitUntil;

class DownloadManagerTest : public test::HttpFixture {
 protected:
  void SetUp() override {
    HttpFixture::SetUp();
    server_.Get("/page", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      res.set_content("page", "text/plain");
    });
    ASSERT_TRUE(server_.Start());
  }
  // Waits until the tasks of this test are all deleted.
  bool AllDeleted(int count) {
    // Both conditions count: the destructors must have run and the delete queue must be empty. The
    // comparison is exact, so one deletion too many also ends in a timeout and false.
    return WaitUntil([&] {
      return destroyed_ == count && DownloadManager::Instance().PendingDeleteCount() == 0;
    });
  }

  // The same manager serves each test of this fixture, so a task left behind would show up in the
  // next test's pending count.
  DownloadManager& manager_ = DownloadManager::Instance();
  HttpTestServer server_;
  std::atomic<int> hits_{0};
  // Tasks keep a pointer to this counter, so it must outlive them; AllDeleted at the end of a test
  // ensures that.
  std::atomic<int> destroyed_{0};
};

TEST_F(DownloadManagerTest, AddingATaskTwiceStartsItOnce) {
  RecordingOwner owner;
  auto* task = new CountedTask(&owner, &destroyed_);
  // Without this the task would leave the list once finished, and the ContainsTask check below
  // would depend on timing.
  task->AutoRemove = 0;
  manager_.AddTask(task, server_.WideUrl("/page"));
  manager_.AddTask(task, server_.WideUrl("/page"));
  ASSERT_TRUE(WaitUntil([&] { return owner.ResponseCount() == 1; }));
  EXPECT_TRUE(manager_.ContainsTask(task));  // stays listed without AutoRemove
  manager_.RemoveTask(task);
  EXPECT_FALSE(manager_.ContainsTask(task));
  ASSERT_TRUE(AllDeleted(1));
  // Read after the deletion, when no worker of this task is left to send a second request.
  EXPECT_EQ(hits_, 1);
  EXPECT_EQ(owner.ResponseCount(), 1u);
}

TEST_F(DownloadManagerTest, FinishedTaskRemovesItself) {
  std::wstring url;
  {
    // The server is destroyed at the end of this block, which leaves a URL whose port refuses
    // connections. The task therefore fails, and its default AutoRemove has to clean up after a
    // failure too.
    RawHttpServer gone([](int, const std::string&) {});
    url = gone.WideUrl("/x");
  }
  auto* task = new CountedTask(nullptr, &destroyed_);
  manager_.AddTask(task, url);
  ASSERT_TRUE(AllDeleted(1));
  EXPECT_FALSE(manager_.ContainsTask(task));
}

TEST_F(DownloadManagerTest, NullAndUnlistedTasksAreIgnored) {
  manager_.AddTask(nullptr, L"http://127.0.0.1/");
  manager_.RemoveTask(nullptr);
  manager_.CancelTask(nullptr);
  EXPECT_FALSE(manager_.ContainsTask(nullptr));
  // This task lives on the stack, so a manager that queued it for deletion would corrupt memory.
  // The unset StopEvent shows that CancelTask leaves a task it doesn't list alone.
  HttpTask unlisted;
  manager_.RemoveTask(&unlisted);
  manager_.CancelTask(&unlisted);
  EXPECT_FALSE(manager_.ContainsTask(&unlisted));
  EXPECT_FALSE(unlisted.StopEvent.IsSet());
}

TEST_F(DownloadManagerTest, RemovingARunningTaskSilencesItsOwner) {
  StallingHttpServer stalled;
  RecordingOwner owner;
  auto* task = new CountedTask(&owner, &destroyed_);
  task->AutoRemove = 0;
  manager_.AddTask(task, stalled.WideUrl("/wait"));
  // Seeing the request at the server proves the worker is in the middle of an exchange when the
  // removal comes.
  ASSERT_TRUE(WaitUntil([&] { return stalled.Requests().size() == 1; }));
  manager_.RemoveTask(task);
  ASSERT_TRUE(AllDeleted(1));
  EXPECT_EQ(owner.ResponseCount(), 0u);
}

TEST_F(DownloadManagerTest, CancelledTaskEndsWithoutCallbackAndStaysListed) {
  StallingHttpServer stalled;
  RecordingOwner owner;
  auto* task = new CountedTask(&owner, &destroyed_);
  task->AutoRemove = 0;
  manager_.AddTask(task, stalled.WideUrl("/wait"));
  ASSERT_TRUE(WaitUntil([&] { return stalled.Requests().size() == 1; }));
  manager_.CancelTask(task);
  // Cancelling stops the worker but deletes nothing, so the task and its Thread can still be read
  // here until RemoveTask is called.
  ASSERT_TRUE(WaitUntil([&] { return !task->Thread->IsRunning(); }));
  EXPECT_TRUE(manager_.ContainsTask(task));
  EXPECT_EQ(owner.ResponseCount(), 0u);
  manager_.RemoveTask(task);
  ASSERT_TRUE(AllDeleted(1));
}

TEST_F(DownloadManagerTest, FiftyTasksAtOnce) {
  RecordingOwner owner;
  std::vector<HttpTask*> tasks;
  for (int i = 0; i < 50; ++i) {
    auto* task = new CountedTask(&owner, &destroyed_);
    task->RequestType = i;
    tasks.push_back(task);
  }
  for (HttpTask* task : tasks) manager_.AddTask(task, server_.WideUrl("/page"));
  // Once all are deleted no callback can still arrive, so the totals below are final. The vector
  // now holds bare addresses, used for nothing but lookups.
  ASSERT_TRUE(AllDeleted(50));
  EXPECT_EQ(owner.ResponseCount(), 50u);
  EXPECT_EQ(hits_, 50);
  for (const auto& response : owner.Responses()) {
    EXPECT_FALSE(response.failed);
    EXPECT_EQ(response.body, "page");
  }
  for (HttpTask* task : tasks) EXPECT_FALSE(manager_.ContainsTask(task));
}

TEST_F(DownloadManagerTest, RemovalsFromEveryThreadLeaveNoTaskUndeleted) {
  // Owners remove half of the tasks inside OnResponse while the test removes
  // the other half, racing the reaper as it drains its queue.
  RecordingOwner selfRemoving;
  selfRemoving.RemoveInCallback();
  RecordingOwner plain;
  std::vector<HttpTask*> removedHere;
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 25; ++i) {
      // Odd i goes to the owner that removes in its callback, even i to the plain one. Of 25 tasks
      // a round that makes 12 and 13, so four rounds give 48 removals on workers and 52 here, 100
      // together.
      auto* task = new CountedTask(i % 2 ? &selfRemoving : &plain, &destroyed_);
      task->AutoRemove = 0;
      manager_.AddTask(task, server_.WideUrl("/page"));
      if (i % 2 == 0) removedHere.push_back(task);
    }
    for (HttpTask* task : removedHere) manager_.RemoveTask(task);
    removedHere.clear();
    // Pauses of 0, 20, 40 and 60 ms change how far the workers and the reaper have got when the
    // next round begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(round * 20));
  }
  ASSERT_TRUE(AllDeleted(100));
}

TEST(DownloadManagerStopAllTest, StopsAndDeletesEveryTaskThenRefusesNewOnes) {
  // StopAll leaves the singleton refusing new tasks for good, so it must run in a child process.
  // The threadsafe style starts the test binary anew for that child instead of forking one that
  // already has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        test::ClearProxyEnvironment();
        StallingHttpServer stalled;
        std::atomic<int> destroyed{0};
        RecordingOwner owner;
        DownloadManager& manager = DownloadManager::Instance();
        manager.StopAll();  // nothing running: returns at once
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // Five stalled tasks must be deleted by the time StopAll returns, with no callback made. The
  // late sixth is never started, yet AddTask still takes ownership and deletes it, which brings
  // the count to 6.
  EXPECT_EXIT(
      {
        test::ClearProxyEnvironment();
        StallingHttpServer stalled;
        std::atomic<int> destroyed{0};
        RecordingOwner owner;
        DownloadManager& manager = DownloadManager::Instance();
        for (int i = 0; i < 5; ++i) {
          auto* task = new CountedTask(&owner, &destroyed);
          task->AutoRemove = 0;
          manager.AddTask(task, stalled.WideUrl("/wait"));
        }
        manager.StopAll();
        bool ok = destroyed == 5 && owner.ResponseCount() == 0 && manager.RunningCount() == 0;
        auto* late = new CountedTask(&owner, &destroyed);
        manager.AddTask(late, stalled.WideUrl("/wait"));
        ok = ok && destroyed == 6 && manager.RunningCount() == 0;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// StopAll is called while a removal is half done: the task is off the list but not yet queued. It
// must wait for that removal, so destroyed is already 1 when it returns, before either thread is
// joined.
TEST(DownloadManagerStopAllTest, WaitsForARemovalThatRacesWithIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        test::ClearProxyEnvironment();
        StallingHttpServer stalled;
        std::atomic<int> destroyed{0};
        RecordingOwner owner;
        DownloadManager& manager = DownloadManager::Instance();
        auto* task = new CountedTask(&owner, &destroyed);
        task->AutoRemove = 0;
        manager.AddTask(task, stalled.WideUrl("/wait"));
        // Holding the task's lock keeps a removal between taking the task
        // out of the list and queueing it for deletion.
        std::atomic<bool> locked{false};
        std::thread holder([&] {
          CriticalSectionLock guard(*task->Lock);
          // Set once the lock is held, so the remover started afterwards is sure to block on it.
          locked = true;
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
        });
        while (!locked) std::this_thread::yield();
        std::thread remover([&] { manager.RemoveTask(task); });
        bool ok = WaitUntil([&] { return !manager.ContainsTask(task); });
        manager.StopAll();
        ok = ok && destroyed == 1 && manager.PendingDeleteCount() == 0;
        holder.join();
        remover.join();
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace lumvel
