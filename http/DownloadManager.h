#pragma once

// The process-wide owner of running request tasks. Tasks handed to AddTask
// are started and listed; once removed they are deleted on the manager's
// reaper thread, so that no owner and no worker waits for a task's thread.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Threads.h"
#include "foundation/WorkQueue.h"

namespace lumvel {

class HttpTask;

class DownloadManager : public QueueWorker {
 public:
  // The manager, created on first use and destroyed at process exit.
  static DownloadManager& Instance();

  // Stops the reaper; tasks still listed are not deleted (StopAll first).
  ~DownloadManager() override;

  // Starts the task (HttpTask::Start with `url` and `postData`) and lists it;
  // nothing for null or for a task listed already. After StopAll the task is
  // deleted at once: the caller must not use it afterwards.
  void AddTask(HttpTask* task, const std::wstring& url, const std::wstring& postData = L"");

  // Sets the stop event of a listed task; it ends without calling its owner
  // and stays listed until it is removed.
  void CancelTask(HttpTask* task);

  // Takes a listed task out, stops it, clears its owner under the task's lock
  // (no callback reaches the owner once this returns, unless called from
  // inside that callback) and queues it for deletion. Nothing for a task
  // that is not listed. Safe from the task's own worker and callbacks.
  void RemoveTask(HttpTask* task);

  // Stops every listed task, clears their owners, has them all deleted and
  // waits without a time limit until that is done (also for tasks that a
  // RemoveTask running meanwhile took out). Afterwards the manager takes no
  // more tasks. Tasks started by their owners are not affected.
  void StopAll();

  // True when the task is listed (false for null).
  bool ContainsTask(HttpTask* task);

  // Tasks listed, and tasks waiting for deletion (for tests and monitoring).
  size_t RunningCount();
  size_t PendingDeleteCount();

  // Blocks until no task waits for deletion or is being removed (for tests
  // and shutdown).
  void WaitForDeletions();

 protected:
  // The reaper's job: deletes every queued task, outside the lock.
  void HandleJob() override;

 private:
  DownloadManager();
  // Appends `tasks` to the delete queue and wakes the reaper; `removals`
  // RemoveTask calls hand their task in with it.
  void QueueForDeletion(std::vector<HttpTask*> tasks, size_t removals = 0);

  std::vector<HttpTask*> running_;
  std::vector<HttpTask*> deleteQueue_;
  std::unique_ptr<CriticalSection> lock_;
  bool stopping_ = false;
  // Deletions in progress on the reaper (taken out of the queue, not yet done).
  size_t deleting_ = 0;
  // Tasks that RemoveTask has taken out of the list and not yet queued.
  size_t removing_ = 0;
  std::mutex drainedMutex_;
  std::condition_variable drained_;
};

}  // namespace lumvel
