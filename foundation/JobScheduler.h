#pragma once

// JobScheduler: a list of jobs, each with its own WorkerThread, of which at
// most four run at once.

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>

#include "foundation/Threads.h"

namespace lumvel {

// Base of a job that JobScheduler runs.
class ScheduledJob {
 public:
  static constexpr std::int32_t kStateWaiting = 1;
  static constexpr std::int32_t kStateRunning = 2;
  static constexpr std::int32_t kStateFinished = 4;  // finished, stopped or new

  ScheduledJob() = default;
  // Waits without a time limit for the job's thread and deletes it. Derived
  // classes whose Run uses their own members call JoinThread in their own
  // destructor first.
  virtual ~ScheduledJob();
  ScheduledJob(const ScheduledJob&) = delete;
  ScheduledJob& operator=(const ScheduledJob&) = delete;

  // Starts the job's thread, which runs Run and then sets the state to
  // finished. The state is running before the thread starts. True when the
  // thread was started or already exists.
  virtual bool Start();
  // Asks an unfinished job to end (the derived job's cancel flag).
  virtual void Stop() = 0;
  // The job's clean-up when the scheduler drops it; may delete the job.
  virtual void Release() = 0;

  std::int32_t State() const { return state_.load(); }
  void SetState(std::int32_t state) { state_.store(state); }

 protected:
  // The job's work, on its own thread.
  virtual void Run() {}
  // Waits without a time limit for the job's thread to end and deletes it.
  void JoinThread();

 private:
  static void ThreadEntry(void* job);

  WorkerThread* thread_ = nullptr;
  std::atomic<std::int32_t> state_{kStateFinished};
};

class JobScheduler {
 public:
  static constexpr std::uint32_t kDefaultLimit = 4;

  JobScheduler() = default;
  // Forgets the list; the jobs are not deleted.
  virtual ~JobScheduler() = default;
  JobScheduler(const JobScheduler&) = delete;
  JobScheduler& operator=(const JobScheduler&) = delete;

  // Appends the job to the list (not owned) under the lock.
  void AddJob(ScheduledJob* job);
  // Under the lock: when fewer than the limit of listed jobs run, starts the
  // job and returns the result of its Start; otherwise marks it waiting and
  // returns false.
  bool TryStart(ScheduledJob* job);
  // Under the lock: when fewer than the limit run, starts the first waiting
  // job and returns the result of its Start; false when none waits or the
  // limit is reached.
  bool StartNextWaiting();
  // True while any listed job waits or runs; the owner polls it together
  // with StartNextWaiting.
  bool HasUnfinishedJobs() const;
  // Under the lock: Stop of every listed job that is not finished, then
  // Release of every listed job, then empties the list.
  void StopAll();

  std::uint32_t JobCount() const;
  std::uint32_t Limit() const { return limit_; }

 private:
  std::uint32_t CountRunning() const;

  std::list<ScheduledJob*> jobs_;
  std::uint32_t limit_ = kDefaultLimit;
  mutable CriticalSection lock_;
};

}  // namespace lumvel
