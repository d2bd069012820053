#include "http/DownloadManager.h"

#include <algorithm>
#include <chrono>

#include "http/HttpTask.h"

namespace lumvel {

DownloadManager& DownloadManager::Instance() {
  static DownloadManager manager;
  return manager;
}

DownloadManager::DownloadManager() : lock_(std::make_unique<CriticalSection>()) {}

DownloadManager::~DownloadManager() {
  // Every queued task has a signal pending, so the reaper empties the queue.
  if (IsRunning()) WaitForDeletions();
  Stop();
}

void DownloadManager::AddTask(HttpTask* task, const std::wstring& url,
                              const std::wstring& postData) {
  if (task == nullptr) return;
  {
    CriticalSectionLock guard(*lock_);
    if (!stopping_) {
      if (std::find(running_.begin(), running_.end(), task) != running_.end()) return;
      // Listed before its thread can end, so that its own RemoveTask finds it.
      running_.push_back(task);
      task->Start(url, postData);
      return;
    }
  }
  delete task;
}

void DownloadManager::CancelTask(HttpTask* task) {
  CriticalSectionLock guard(*lock_);
  if (task != nullptr && std::find(running_.begin(), running_.end(), task) != running_.end()) {
    task->StopEvent.Set();
  }
}

void DownloadManager::RemoveTask(HttpTask* task) {
  if (task == nullptr) return;
  {
    CriticalSectionLock guard(*lock_);
    auto found = std::find(running_.begin(), running_.end(), task);
    if (found == running_.end()) return;
    running_.erase(found);
    ++removing_;  // StopAll waits for it, though it is no longer listed
  }
  // The task's lock is never taken while the manager's is held.
  task->StopEvent.Set();
  {
    CriticalSectionLock taskGuard(*task->Lock);
    task->Owner = nullptr;
  }
  QueueForDeletion({task}, 1);
}

void DownloadManager::StopAll() {
  std::vector<HttpTask*> taken;
  {
    CriticalSectionLock guard(*lock_);
    stopping_ = true;
    for (HttpTask* task : running_) task->StopEvent.Set();
    taken.swap(running_);
  }
  for (HttpTask* task : taken) {
    CriticalSectionLock taskGuard(*task->Lock);
    task->Owner = nullptr;
  }
  QueueForDeletion(std::move(taken));
  WaitForDeletions();
  Stop();
}

bool DownloadManager::ContainsTask(HttpTask* task) {
  if (task == nullptr) return false;
  CriticalSectionLock guard(*lock_);
  return std::find(running_.begin(), running_.end(), task) != running_.end();
}

size_t DownloadManager::RunningCount() {
  CriticalSectionLock guard(*lock_);
  return running_.size();
}

size_t DownloadManager::PendingDeleteCount() {
  CriticalSectionLock guard(*lock_);
  return deleteQueue_.size() + deleting_ + removing_;
}

void DownloadManager::QueueForDeletion(std::vector<HttpTask*> tasks, size_t removals) {
  CriticalSectionLock guard(*lock_);
  removing_ -= removals;
  if (tasks.empty() && deleteQueue_.empty()) return;
  deleteQueue_.insert(deleteQueue_.end(), tasks.begin(), tasks.end());
  // The reaper stays up once started and empties the whole queue on every
  // signal, so neither its end nor a lost signal can strand a queued task.
  Start();
  Signal();
}

void DownloadManager::WaitForDeletions() {
  for (;;) {
    {
      CriticalSectionLock guard(*lock_);
      if (deleteQueue_.empty() && deleting_ == 0 && removing_ == 0) return;
    }
    std::unique_lock<std::mutex> wait(drainedMutex_);
    drained_.wait_for(wait, std::chrono::milliseconds(10));
  }
}

void DownloadManager::HandleJob() {
  for (;;) {
    HttpTask* task = nullptr;
    {
      CriticalSectionLock guard(*lock_);
      if (deleteQueue_.empty()) break;
      task = deleteQueue_.front();
      deleteQueue_.erase(deleteQueue_.begin());
      ++deleting_;
    }
    // Outside the lock: the destructor joins the task's worker, which may be
    // waiting for this lock in RemoveTask.
    delete task;
    {
      CriticalSectionLock guard(*lock_);
      --deleting_;
    }
    std::lock_guard<std::mutex> notify(drainedMutex_);
    drained_.notify_all();
  }
}

}  // namespace lumvel
