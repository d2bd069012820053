/*
 * Exercises QueueWorker through a subclass that records what its handler does. Signal queues work
 * for one worker thread, which calls HandleJob for each signal it takes, until the stop event ends
 * the loop. Tests close the gate to hold the handler in place while they queue signals or a stop,
 * then open it and compare the handled count. Restarts after a stop, and after a loop that ended
 * itself, are covered too.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "foundation/WorkQueue.h"

namespace lumvel {
namespace {

using namespace std::chrono_literals;

class RecordingWorker : public QueueWorker {
 public:
  // The worker thread uses the members below through HandleJob, so it has to be stopped while they
  // still exist.
  ~RecordingWorker() override { Stop(); }

  std::atomic<int> handled{0};
  std::atomic<int> concurrent{0};
  std::atomic<int> maxConcurrent{0};
  std::set<std::thread::id> threads;
  std::mutex threadsLock;
  // Stays open once set: a single Set lets all the waiting and later handler calls through.
  Event gate{true, true};  // open unless a test closes it
  bool stopWhenDone = false;

  void StopEvent() { SetStopEvent(); }
  void WaitForEnd() { JoinWorkerThread(); }

 protected:
  void HandleJob() override {
    gate.Wait();
    const int now = ++concurrent;
    if (now > maxConcurrent) maxConcurrent = now;
    {
      std::lock_guard<std::mutex> hold(threadsLock);
      threads.insert(std::this_thread::get_id());
    }
    // Keeps the handler inside the counted section for a while, so that overlapping calls would
    // show in maxConcurrent.
    std::this_thread::sleep_for(1ms);
    --concurrent;
    ++handled;
    // Comes after the increment of handled, so a test that returns from WaitForEnd sees the final
    // count.
    if (stopWhenDone) SetStopEvent();
  }
};

// Polls up to 2000 times with a sleep of at least 1 ms between, so it gives up after two seconds
// or more; the final call catches a change during the last sleep.
bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return done();
}

TEST(QueueWorkerTest, RunsTheHandlerOncePerSignalOnOneThread) {
  RecordingWorker worker;
  ASSERT_TRUE(worker.Start());
  EXPECT_TRUE(worker.IsRunning());
  EXPECT_TRUE(worker.Start());  // already running
  worker.Signal();
  worker.Signal();
  worker.Signal();
  ASSERT_TRUE(WaitUntil([&] { return worker.handled == 3; }));
  EXPECT_EQ(worker.maxConcurrent, 1);
  EXPECT_EQ(worker.threads.size(), 1u);
  EXPECT_TRUE(worker.Stop());
  EXPECT_FALSE(worker.IsRunning());
  EXPECT_EQ(worker.handled, 3);
}

TEST(QueueWorkerTest, SignalsBeyondSixtyFourAreLost) {
  RecordingWorker worker;
  worker.gate.Reset();
  ASSERT_TRUE(worker.Start());
  worker.Signal();  // taken by the handler, which waits at the gate
  // Gives the worker time to take the first signal. If it were still queued, it would fill one of
  // the 64 places and the total would be 64 instead of 65.
  std::this_thread::sleep_for(30ms);
  for (int i = 0; i < 100; ++i) worker.Signal();
  worker.gate.Set();
  ASSERT_TRUE(WaitUntil([&] { return worker.handled >= 65; }));
  // Time for a surplus call to show up: 1 signal taken plus 64 kept makes 65, and the other 36 are
  // dropped.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(worker.handled, 65);
  worker.Stop();
}

TEST(QueueWorkerTest, StopWithoutThreadAndRestart) {
  RecordingWorker worker;
  EXPECT_TRUE(worker.Stop());
  EXPECT_FALSE(worker.IsRunning());

  ASSERT_TRUE(worker.Start());
  worker.Stop();
  ASSERT_TRUE(worker.Start());  // a new thread after a stop
  worker.Signal();
  ASSERT_TRUE(WaitUntil([&] { return worker.handled == 1; }));
  worker.Stop();
}

TEST(QueueWorkerTest, HandlerCanEndTheLoopItself) {
  RecordingWorker worker;
  worker.stopWhenDone = true;
  ASSERT_TRUE(worker.Start());
  worker.Signal();
  worker.WaitForEnd();  // returns because the handler set the stop event
  EXPECT_FALSE(worker.IsRunning());
  EXPECT_EQ(worker.handled, 1);
  // Start joins the ended thread and makes a new one.
  ASSERT_TRUE(worker.Start());
  worker.Signal();
  worker.WaitForEnd();
  EXPECT_EQ(worker.handled, 2);
}

TEST(QueueWorkerTest, StopAfterTheLoopEndedLeavesNoStaleStopForTheNextStart) {
  RecordingWorker worker;
  worker.stopWhenDone = true;
  ASSERT_TRUE(worker.Start());
  worker.Signal();
  // Stop must meet a loop that is already over; a stop event left set by it would end the next
  // thread before its signal is handled.
  ASSERT_TRUE(WaitUntil([&] { return !worker.IsRunning(); }));
  EXPECT_TRUE(worker.Stop());  // the thread has ended already
  worker.stopWhenDone = false;
  ASSERT_TRUE(worker.Start());
  worker.Signal();
  ASSERT_TRUE(WaitUntil([&] { return worker.handled == 2; }));
  EXPECT_TRUE(worker.IsRunning());
  worker.Stop();
}

TEST(QueueWorkerTest, StopComesBeforeOutstandingSignals) {
  RecordingWorker worker;
  worker.gate.Reset();
  ASSERT_TRUE(worker.Start());
  worker.Signal();
  std::this_thread::sleep_for(10ms);  // the first handler waits at the gate
  worker.Signal();
  worker.Signal();
  // Set while two signals are still queued and the handler is held, so the loop finds both when
  // the handler returns and must choose the stop.
  worker.StopEvent();
  worker.gate.Set();
  worker.WaitForEnd();
  EXPECT_EQ(worker.handled, 1);
}

}  // namespace
}  // namespace lumvel
