/*
 * Exercises the thread wrapper and the waiting primitives: events, a counting semaphore, a
 * re-entrant lock and a reader-writer gate. The thread tests share one procedure that counts its
 * run and then blocks on an event, so the test decides when the thread may end and can look at the
 * wrapper before, during and after the run. Waits with a limit of 0 serve as a poll of the current
 * state.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/Threads.h"

namespace lumvel {
namespace {

using namespace std::chrono_literals;

// What a test shares with its thread; it has to outlive the procedure, which uses it through a
// bare pointer. release is a manual-reset event that starts unset: once set it stays set and lets
// later runs straight through.
struct Counter {
  std::atomic<int> runs{0};
  Event release{true, false};
};

void CountAndWait(void* data) {
  auto* counter = static_cast<Counter*>(data);
  // Counted before the wait, so a test can see that the procedure has begun while it is still
  // held.
  counter->runs++;
  counter->release.Wait();
}

// An exception that leaves a thread's function ends the whole process, so this passes only if the
// wrapper catches it.
void Throw(void*) { throw std::runtime_error("escapes"); }

TEST(WorkerThreadTest, StartRunJoin) {
  Counter counter;
  WorkerThread thread(&CountAndWait, &counter);
  EXPECT_FALSE(thread.HasThread());
  EXPECT_EQ(thread.ThreadId(), 0u);
  ASSERT_TRUE(thread.Start());
  EXPECT_TRUE(thread.IsRunning());  // marked before it runs
  EXPECT_NE(thread.ThreadId(), 0u);
  EXPECT_FALSE(thread.Start());  // one thread at a time
  counter.release.Set();
  thread.Join();
  EXPECT_FALSE(thread.HasThread());
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(thread.ThreadId(), 0u);
  EXPECT_EQ(counter.runs, 1);

  // release is still set from the first run, so this one ends without another Set.
  ASSERT_TRUE(thread.Start());  // can run again after the join
  thread.Join();
  EXPECT_EQ(counter.runs, 2);
}

TEST(WorkerThreadTest, WithoutProcedureOrNeverStarted) {
  WorkerThread none(nullptr, nullptr);
  EXPECT_FALSE(none.Start());
  EXPECT_FALSE(none.HasThread());
  none.Join();  // returns at once

  Counter counter;
  // Made with new because Delete gives up the object; it is not touched afterwards.
  auto* idle = new WorkerThread(&CountAndWait, &counter);
  idle->Join();
  idle->Delete();
  EXPECT_EQ(counter.runs, 0);
}

TEST(WorkerThreadTest, RunningFlagClearsWhenTheProcedureEndsOrThrows) {
  WorkerThread thrower(&Throw, nullptr);
  ASSERT_TRUE(thrower.Start());
  // Polls for at most 500 times 2 ms, about a second, so a flag that stays set fails the test
  // instead of hanging it.
  for (int i = 0; i < 500 && thrower.IsRunning(); ++i) std::this_thread::sleep_for(2ms);
  EXPECT_FALSE(thrower.IsRunning());
  EXPECT_TRUE(thrower.HasThread());  // ended, not yet joined
  thrower.Join();
}

TEST(WorkerThreadTest, DeleteWithoutJoinIsSafeOnceTheThreadEnds) {
  Counter counter;
  auto* thread = new WorkerThread(&CountAndWait, &counter);
  ASSERT_TRUE(thread->Start());
  thread->Delete();  // lets go of a thread that still runs
  counter.release.Set();
  for (int i = 0; i < 500 && counter.runs == 0; ++i) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(counter.runs, 1);
  std::this_thread::sleep_for(20ms);
}

TEST(EventTest, ManualAndAutoReset) {
  Event manual(true, false);
  EXPECT_FALSE(manual.Wait(0));
  manual.Set();
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));  // stays set
  manual.Reset();
  EXPECT_FALSE(manual.IsSet());

  Event automatic(false, true);
  // Looking with IsSet does not use up the signal: the first Wait(0) after it still succeeds, and
  // only that wait clears it.
  EXPECT_TRUE(automatic.IsSet());
  EXPECT_TRUE(automatic.Wait(0));
  EXPECT_FALSE(automatic.Wait(0));  // cleared by the wait
  EXPECT_FALSE(automatic.Wait(10));

  std::thread setter([&] {
    std::this_thread::sleep_for(10ms);
    // Set comes about 10 ms later, normally while the main thread is already in its endless wait,
    // so this also covers waking a waiter.
    automatic.Set();
  });
  EXPECT_TRUE(automatic.Wait(kInfinite));
  setter.join();
}

TEST(SemaphoreTest, CountsUpToItsMaximum) {
  // Starts at 0 with a maximum of 2. The third Release is refused and leaves the count at 2, so
  // exactly two waits succeed afterwards.
  Semaphore semaphore(0, 2);
  EXPECT_FALSE(semaphore.Wait(0));
  EXPECT_TRUE(semaphore.Release());
  EXPECT_TRUE(semaphore.Release());
  EXPECT_FALSE(semaphore.Release());  // past the maximum
  EXPECT_EQ(semaphore.Count(), 2);
  EXPECT_TRUE(semaphore.Wait(0));
  EXPECT_TRUE(semaphore.Wait(0));
  EXPECT_FALSE(semaphore.Wait(5));
}

TEST(CriticalSectionTest, IsReentrant) {
  CriticalSection section;
  CriticalSectionLock outer(section);
  // The same thread takes the lock twice. With a lock that is not re-entrant the test would not
  // get past this line.
  CriticalSectionLock inner(section);
  SUCCEED();
}

TEST(ReaderWriterLockTest, ReadersWaitWhileAWriterPassesAndNeverBlockEachOther) {
  ReaderWriterLock lock;
  lock.WaitForWriter();  // holds nothing afterwards
  // Works on the thread that has just called WaitForWriter because that call keeps no hold;
  // otherwise this would wait for itself.
  lock.PassWriter();
  lock.PassWriter();

  // Many readers at once never wait for one another.
  std::vector<std::thread> readers;
  // Atomic because four readers add to it: 4 times 2000 passes make the 8000 expected at the end,
  // with 500 writer passes running alongside.
  std::atomic<int> passes{0};
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        lock.WaitForWriter();
        passes++;
      }
    });
  }
  std::thread writer([&] {
    for (int i = 0; i < 500; ++i) lock.PassWriter();
  });
  for (std::thread& reader : readers) reader.join();
  writer.join();
  EXPECT_EQ(passes, 8000);
}

TEST(WorkerThreadTest, TimedJoinWaitsOnlyUntilItsLimit) {
  Counter counter;
  WorkerThread thread(&CountAndWait, &counter);
  EXPECT_TRUE(thread.Join(10u));  // no thread: at once
  ASSERT_TRUE(thread.Start());
  const auto before = std::chrono::steady_clock::now();
  // A timeout leaves the thread attached, which is why a second Join can still collect it after
  // the release.
  EXPECT_FALSE(thread.Join(50u));  // still waiting for its release
  EXPECT_GE(std::chrono::steady_clock::now() - before, 50ms);
  EXPECT_TRUE(thread.HasThread());
  counter.release.Set();
  EXPECT_TRUE(thread.Join(5000u));
  EXPECT_FALSE(thread.HasThread());
  EXPECT_EQ(counter.runs.load(), 1);
}

TEST(WorkerThreadTest, AThreadOverTimeCanBeLetGo) {
  static Counter counter;  // outlives the thread that was let go
  WorkerThread thread(&CountAndWait, &counter);
  ASSERT_TRUE(thread.Start());
  EXPECT_FALSE(thread.Join(20u));
  // Drops the thread while it still waits for release. HasThread turns false at once, so it tells
  // whether a thread is attached and not whether the procedure has ended.
  thread.CloseHandle();
  EXPECT_FALSE(thread.HasThread());
  while (counter.runs.load() == 0) std::this_thread::sleep_for(1ms);
  counter.release.Set();  // it ends on its own
}

}  // namespace
}  // namespace lumvel
