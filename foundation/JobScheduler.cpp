#include "foundation/JobScheduler.h"

namespace lumvel {

ScheduledJob::~ScheduledJob() { JoinThread(); }

bool ScheduledJob::Start() {
  if (thread_ != nullptr && thread_->HasThread()) return true;
  if (thread_ == nullptr) thread_ = new WorkerThread(&ScheduledJob::ThreadEntry, this);
  // Running before the thread exists: the thread's own "finished" can then
  // never be overwritten by a late "running".
  SetState(kStateRunning);
  if (thread_->Start()) return true;
  SetState(kStateFinished);
  return false;
}

void ScheduledJob::JoinThread() {
  if (thread_ == nullptr) return;
  thread_->Join();
  thread_->Delete();
  thread_ = nullptr;
}

void ScheduledJob::ThreadEntry(void* job) {
  auto* self = static_cast<ScheduledJob*>(job);
  try {
    self->Run();
  } catch (...) {
    // A job that fails ends like one that finished.
  }
  self->SetState(kStateFinished);
}

uint32_t JobScheduler::CountRunning() const {
  uint32_t running = 0;
  for (const ScheduledJob* job : jobs_) {
    if (job->State() == ScheduledJob::kStateRunning) ++running;
  }
  return running;
}

void JobScheduler::AddJob(ScheduledJob* job) {
  if (job == nullptr) return;
  CriticalSectionLock hold(lock_);
  jobs_.push_back(job);
}

bool JobScheduler::TryStart(ScheduledJob* job) {
  if (job == nullptr) return false;
  CriticalSectionLock hold(lock_);
  if (CountRunning() < limit_) return job->Start();
  job->SetState(ScheduledJob::kStateWaiting);
  return false;
}

bool JobScheduler::StartNextWaiting() {
  CriticalSectionLock hold(lock_);
  // The limit holds here too: a waiting job starts only when a place is free.
  if (CountRunning() >= limit_) return false;
  for (ScheduledJob* job : jobs_) {
    if (job->State() == ScheduledJob::kStateWaiting) return job->Start();
  }
  return false;
}

bool JobScheduler::HasUnfinishedJobs() const {
  CriticalSectionLock hold(lock_);
  for (const ScheduledJob* job : jobs_) {
    const int32_t state = job->State();
    if (state == ScheduledJob::kStateWaiting || state == ScheduledJob::kStateRunning) return true;
  }
  return false;
}

void JobScheduler::StopAll() {
  CriticalSectionLock hold(lock_);
  for (ScheduledJob* job : jobs_) {
    if (job->State() != ScheduledJob::kStateFinished) job->Stop();
  }
  for (ScheduledJob* job : jobs_) job->Release();
  jobs_.clear();
}

uint32_t JobScheduler::JobCount() const {
  CriticalSectionLock hold(lock_);
  return static_cast<uint32_t>(jobs_.size());
}

}  // namespace lumvel
