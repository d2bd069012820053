#pragma once

// QueueWorker: a thread that sleeps until it is signalled and then runs the
// derived class's job handler once per signal.

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "foundation/Threads.h"

namespace lumvel {

class QueueWorker {
 public:
  // Most signals that may be outstanding; further ones are lost.
  static constexpr std::int32_t kMaximumSignals = 64;

  // No thread; stop event clear, no signals.
  QueueWorker();
  // Derived classes call Stop in their own destructor (the handler must not
  // run on a half-destroyed object); Stop runs here again as a safeguard.
  virtual ~QueueWorker();
  QueueWorker(const QueueWorker&) = delete;
  QueueWorker& operator=(const QueueWorker&) = delete;

  // True at once when running. Otherwise joins and deletes an old thread,
  // starts a new one running ThreadLoop and returns whether it started.
  bool Start();
  // One more run of the job handler; refused (lost) when 64 are outstanding.
  void Signal();
  // Sets the stop event, joins the thread and deletes it; always true. The
  // stop event is clear afterwards, so a later Start runs normally. Nothing
  // happens when there is no thread.
  bool Stop();
  // The result of the last Start, cleared when the thread loop ends.
  bool IsRunning() const;

 protected:
  // Runs on the worker thread, once per signal, never two at once.
  virtual void HandleJob() = 0;
  // Sets the stop event: the thread ends at its next wait (before any
  // outstanding signal, since the stop event comes first).
  void SetStopEvent();
  // Waits without a time limit for the thread to end on its own and deletes
  // it, without setting the stop event. Nothing when there is no thread.
  void JoinWorkerThread();

 private:
  static void ThreadLoop(void* worker);

  // The stop event (auto reset) and the semaphore share one lock so that
  // the loop can wait for either, the stop event first.
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopSet_ = false;
  std::int32_t pendingSignals_ = 0;
  bool running_ = false;
  WorkerThread* thread_ = nullptr;  // touched only by the owner's calls
};

}  // namespace lumvel
