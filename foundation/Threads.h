#pragma once

// Threads and locks: WorkerThread (one procedure on one new thread, started
// and joined by its owner), Event, Semaphore, re-entrant critical sections
// and the database's ReaderWriterLock.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace lumvel {

// Time-out value meaning "wait without a time limit".
inline constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

// A re-entrant lock: the same thread may take it again.
using CriticalSection = std::recursive_mutex;
using CriticalSectionLock = std::lock_guard<std::recursive_mutex>;

// Procedure run by a WorkerThread.
using ThreadProcedure = void (*)(void* userData);

// Holder of one thread record. Not thread-safe itself: the owner starts,
// joins and deletes it from one thread. Every worker thread of the program
// is one: started, then joined before deletion (within a time limit where a
// thread that does not end is let go).
class WorkerThread {
 public:
  // Records the procedure and its user data; no thread yet.
  WorkerThread(ThreadProcedure procedure, void* userData);
  // As CloseHandle: does not wait for a thread that still runs.
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Creates the thread suspended, marks it running and resumes it. False
  // when there is no procedure, a thread is already held, or no thread could
  // be created (the holder is then reset: no thread).
  bool Start();
  // Waits without a time limit for the thread to end, then closes it.
  // Returns at once when there is no thread.
  void Join();
  // Waits up to `timeoutMs` for the thread to end; when it ended, closes it
  // as Join does and returns true. False when it still runs: the thread is
  // still held (CloseHandle lets it go). True at once when there is none.
  bool Join(std::uint32_t timeoutMs);
  // Lets go of the thread without waiting (it runs on detached) and resets
  // the thread id and the running flag. The holder can be started again.
  void CloseHandle();
  // CloseHandle, then deletes this holder (made with new). Call Join first
  // when the thread may still run.
  void Delete();

  // True while the thread is started and its procedure has not ended.
  bool IsRunning() const;
  // True while a thread is held (started and not yet joined or closed).
  bool HasThread() const;
  // The id given at Start (process-unique, never 0); 0 when there is none.
  std::uint32_t ThreadId() const;

  // State shared with the thread, so that a thread let go by CloseHandle
  // never touches a freed or reused holder.
  struct RunState;

 private:
  ThreadProcedure procedure_;
  void* userData_;
  std::uint32_t threadId_ = 0;
  std::shared_ptr<RunState> run_;  // null when there is no thread
};

// An event: manual reset (stays set until Reset) or auto reset (one
// successful Wait clears it).
class Event {
 public:
  explicit Event(bool manualReset = false, bool initiallySet = false);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // Waits up to `timeoutMs` (0 polls, kInfinite has no limit); true when the
  // event was set (an auto-reset event is then cleared).
  bool Wait(std::uint32_t timeoutMs = kInfinite);
  // True when set, without clearing an auto-reset event.
  bool IsSet() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool manualReset_;
  bool set_;
};

// A counting semaphore with a maximum count.
class Semaphore {
 public:
  Semaphore(std::int32_t initialCount, std::int32_t maximumCount);
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Adds `count`; false (nothing added) when that would pass the maximum.
  bool Release(std::int32_t count = 1);
  // Waits up to `timeoutMs` for a count above 0 and takes one; true on success.
  bool Wait(std::uint32_t timeoutMs = kInfinite);
  std::int32_t Count() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::int32_t count_;
  std::int32_t maximum_;
};

// The database object's lock. It holds nothing while a statement runs: a
// reading statement calls WaitForWriter once before it runs and waits while
// a writer is passing; a writing statement calls PassWriter once before it
// runs. Readers share, so they never wait for one another.
class ReaderWriterLock {
 public:
  ReaderWriterLock() = default;
  ReaderWriterLock(const ReaderWriterLock&) = delete;
  ReaderWriterLock& operator=(const ReaderWriterLock&) = delete;

  // The reader's pass: returns once no writer is inside; holds nothing after.
  void WaitForWriter();
  // The writer's pass: enters the writer section and leaves it at once.
  void PassWriter();

 private:
  std::shared_mutex writer_;
};

}  // namespace lumvel
