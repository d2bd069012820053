/*
 * Runs a caller's procedure on its own thread and builds an event, a counting semaphore and
 * lock-passing waits from standard primitives. Start creates the thread parked on a semaphore,
 * records the handle and id, then lets it go. The object and the thread share one RunState, so
 * either may finish with it first. Join waits and then drops the handle, while CloseHandle
 * detaches and lets the procedure run on.
 */
#include "foundation/Threads.h"

#include <atomic>
#include <chrono>
#include <semaphore>
#include <system_error>
#include <thread>

namespace lumvel {

struct WorkerThread::RunState {
  ThreadProcedure procedure = nullptr;
  void* userData = nullptr;
  std::atomic<bool> running{false};
  std::binary_semaphore resumed{0};  // the thread starts suspended
  std::mutex endMutex;
  std::condition_variable ended;  // the procedure has returned
  bool done = false;              // under endMutex
  std::thread thread;
};

namespace {

std::atomic<uint32_t> nextThreadId{1};

// The thread's entry routine: waits to be resumed, runs the procedure and
// clears the running flag; an escaping exception is caught.
void ThreadEntry(std::shared_ptr<WorkerThread::RunState> run) {
  run->resumed.acquire();
  run->running = true;
  try {
    if (run->procedure != nullptr) run->procedure(run->userData);
  } catch (...) {
    // The thread ends (exit code 1 on the platform this replaces).
  }
  run->running = false;
  {
    // done changes under endMutex so that a timed Join cannot test it, miss the notification and
    // then sleep for its full timeout.
    std::lock_guard<std::mutex> hold(run->endMutex);
    run->done = true;
  }
  run->ended.notify_all();
}

}  // namespace

WorkerThread::WorkerThread(ThreadProcedure procedure, void* userData)
    : procedure_(procedure), userData_(userData) {}

WorkerThread::~WorkerThread() { CloseHandle(); }

bool WorkerThread::Start() {
  // A finished run still blocks a new Start until Join or CloseHandle clears run_.
  if (procedure_ == nullptr || run_) return false;
  auto run = std::make_shared<RunState>();
  run->procedure = procedure_;
  run->userData = userData_;
  try {
    run->thread = std::thread(ThreadEntry, run);
  } catch (const std::system_error&) {
    threadId_ = 0;
    return false;
  }
  run_ = run;
  threadId_ = nextThreadId.fetch_add(1);
  // Zero means no thread, so when the counter wraps past 0xFFFFFFFF to 0 the next number, 1, is
  // taken.
  if (threadId_ == 0) threadId_ = nextThreadId.fetch_add(1);
  // Set before the release: afterwards it could overwrite the false stored by a procedure that had
  // already returned.
  run_->running = true;
  run_->resumed.release();
  return true;
}

void WorkerThread::Join() {
  if (!run_) return;
  if (run_->thread.get_id() == std::this_thread::get_id()) return;  // would wait forever
  if (run_->thread.joinable()) run_->thread.join();
  CloseHandle();
}

bool WorkerThread::Join(uint32_t timeoutMs) {
  if (timeoutMs == kInfinite) {
    Join();
    return true;
  }
  if (!run_) return true;
  if (run_->thread.get_id() == std::this_thread::get_id()) return false;
  {
    // The inner scope unlocks endMutex before Join, which may destroy the RunState that holds it.
    std::unique_lock<std::mutex> hold(run_->endMutex);
    if (!run_->ended.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                              [this] { return run_->done; })) {
      return false;
    }
  }
  Join();  // the procedure has returned: only the thread's exit is left
  return true;
}

void WorkerThread::CloseHandle() {
  if (run_) {
    // Destroying a joinable std::thread terminates the process, so it is detached before the state
    // can go.
    if (run_->thread.joinable()) run_->thread.detach();
    run_.reset();
  }
  threadId_ = 0;
}

// The object must come from new, and the caller must not touch it afterwards.
void WorkerThread::Delete() {
  CloseHandle();
  delete this;
}

bool WorkerThread::IsRunning() const { return run_ && run_->running.load(); }

bool WorkerThread::HasThread() const { return static_cast<bool>(run_); }

uint32_t WorkerThread::ThreadId() const { return threadId_; }

// ---- Event ----

Event::Event(bool manualReset, bool initiallySet) : manualReset_(manualReset), set_(initiallySet) {}

void Event::Set() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    set_ = true;
  }
  if (manualReset_) {
    changed_.notify_all();
  } else {
    changed_.notify_one();
  }
}

void Event::Reset() {
  std::lock_guard<std::mutex> hold(mutex_);
  set_ = false;
}

bool Event::Wait(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> hold(mutex_);
  if (timeoutMs == kInfinite) {
    changed_.wait(hold, [this] { return set_; });
  } else if (!changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                [this] { return set_; })) {
    return false;
  }
  // An auto-reset event is consumed under the same lock as the test, so one Set releases one
  // waiter.
  if (!manualReset_) set_ = false;
  return true;
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return set_;
}

// ---- Semaphore ----

Semaphore::Semaphore(int32_t initialCount, int32_t maximumCount)
    : count_(initialCount), maximum_(maximumCount) {}

bool Semaphore::Release(int32_t count) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Subtracting avoids overflow in the sum. With maximum 5 and count 3, Release(3) fails since 3
    // > 2, and the count stays 3.
    if (count <= 0 || count > maximum_ - count_) return false;
    count_ += count;
  }
  changed_.notify_all();
  return true;
}

bool Semaphore::Wait(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> hold(mutex_);
  if (timeoutMs == kInfinite) {
    changed_.wait(hold, [this] { return count_ > 0; });
  } else if (!changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                [this] { return count_ > 0; })) {
    return false;
  }
  --count_;
  return true;
}

int32_t Semaphore::Count() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return count_;
}

// ---- ReaderWriterLock ----

void ReaderWriterLock::WaitForWriter() {
  // The shared lock is given back at once, so a new writer may enter before the caller goes on.
  writer_.lock_shared();
  writer_.unlock_shared();
}

void ReaderWriterLock::PassWriter() {
  writer_.lock();
  writer_.unlock();
}

}  // namespace lumvel
