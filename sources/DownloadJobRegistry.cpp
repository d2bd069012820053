#include "sources/DownloadJobRegistry.h"

#include <condition_variable>
#include <mutex>

#include "database/Database.h"
#include "foundation/WorkQueue.h"
#include "sources/SiteRuleStore.h"

namespace lumvel {

namespace {

constexpr int32_t kStateFinished = 1;
constexpr int32_t kStateFailed = 2;

}  // namespace

// Destroys removed downloaders on a thread of its own: never on the
// downloader's worker inside its own call, never under the registry's lock.
class DownloadJobRegistry::Reaper : public QueueWorker {
 public:
  Reaper() { Start(); }
  ~Reaper() override { Finish(); }

  void Add(BookDownloader* downloader) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      retired_.push_back(downloader);
    }
    Signal();
  }

  // Ends the thread and destroys what is left on the calling thread.
  void Finish() {
    Stop();
    DeleteAll();
  }

 protected:
  void HandleJob() override { DeleteAll(); }

 private:
  void DeleteAll() {
    for (;;) {
      std::vector<BookDownloader*> batch;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        batch.swap(retired_);
      }
      if (batch.empty()) return;
      // Each destructor waits until the downloader's own calls are over.
      for (BookDownloader* downloader : batch) delete downloader;
    }
  }

  std::mutex mutex_;
  std::vector<BookDownloader*> retired_;
};

DownloadJobRegistry::DownloadJobRegistry(DownloadJobListener* listener, SiteRuleStore* store)
    : lock_(std::make_unique<CriticalSection>()),
      jobListener_(listener),
      store_(store != nullptr ? store : &SiteRuleStore::Instance()),
      reaper_(std::make_unique<Reaper>()) {}

DownloadJobRegistry::~DownloadJobRegistry() {
  std::vector<BookDownloader*> taken;
  {
    CriticalSectionLock guard(*lock_);
    for (const Job& job : jobs_) taken.push_back(job.downloader);
    jobs_.clear();
    runningCount_ = 0;
  }
  // Stopping waits for a response being handled, which may need the lock:
  // it is free now, and late calls find no job.
  for (BookDownloader* downloader : taken) downloader->StopRun();
  for (BookDownloader* downloader : taken) delete downloader;
  // A job taken out before is handed to the reaper by its remover.
  {
    std::unique_lock<std::mutex> wait(removalsMutex_);
    removalsDone_.wait(wait, [this] { return removals_ == 0; });
  }
  reaper_->Finish();
}

void DownloadJobRegistry::StartJob(const std::wstring& source, const std::wstring& bookId) {
  if (HasJob(source, bookId)) return;
  auto* downloader = new BookDownloader(this, store_);
  downloader->SetProgressListener(this);
  if (!downloader->LoadFromDatabase(source, bookId)) {
    delete downloader;  // no request and no call yet
    return;
  }
  if (BookshelfDb::Instance().GetBookDownloadState(source, bookId) == kStateFinished) {
    // Downloaded before: nothing is fetched again.
    if (jobListener_ != nullptr) jobListener_->OnJobFinished(downloader, source, bookId);
    delete downloader;
    return;
  }
  CriticalSectionLock guard(*lock_);
  for (const Job& job : jobs_) {
    if (job.source == source && job.bookId == bookId) {
      delete downloader;
      return;
    }
  }
  Job job;
  job.downloader = downloader;
  job.source = source;
  job.bookId = bookId;
  jobs_.push_back(std::move(job));
  if (runningCount_ < MaxRunningJobs) StartDownloader(downloader);
}

void DownloadJobRegistry::StartDownloader(BookDownloader* downloader) {
  // A start that fails at once reports it before returning, and that report
  // has removed the job already.
  if (downloader->Start(0, true) != 0) return;
  for (Job& job : jobs_) {
    if (job.downloader == downloader && !job.running) {
      job.running = true;
      ++runningCount_;
      return;
    }
  }
}

void DownloadJobRegistry::StartWaitingJobs() {
  for (const Job& job : jobs_) {
    if (!job.running && !job.ending) {
      StartDownloader(job.downloader);
      return;  // one per freed slot
    }
  }
}

void DownloadJobRegistry::RemoveJob(const std::wstring& source, const std::wstring& bookId) {
  RemoveJobWhere(&source, &bookId, nullptr);
}

void DownloadJobRegistry::RemoveJobWhere(const std::wstring* source, const std::wstring* bookId,
                                         BookDownloader* downloader) {
  BookDownloader* removed = nullptr;
  {
    CriticalSectionLock guard(*lock_);
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
      const bool match = downloader != nullptr ? it->downloader == downloader
                                               : it->source == *source && it->bookId == *bookId;
      if (!match) continue;
      if (it->running) --runningCount_;
      removed = it->downloader;
      jobs_.erase(it);
      // Counted while the lock is held: the destructor finds either the
      // job or this removal.
      std::lock_guard<std::mutex> count(removalsMutex_);
      ++removals_;
      break;
    }
    if (runningCount_ < MaxRunningJobs) StartWaitingJobs();
  }
  if (removed == nullptr) return;
  // Outside the lock: stopping waits for a response of the job that another
  // thread may be handling. From the job's own worker it does not wait, and
  // the stop event makes that response request nothing further.
  removed->StopRun();
  reaper_->Add(removed);
  // Notified under the mutex: once the destructor sees the count drop, this
  // call touches the registry no more.
  std::lock_guard<std::mutex> count(removalsMutex_);
  --removals_;
  removalsDone_.notify_all();
}

bool DownloadJobRegistry::ClaimJob(BookDownloader* downloader, std::wstring& source,
                                   std::wstring& bookId) {
  CriticalSectionLock guard(*lock_);
  for (Job& job : jobs_) {
    if (job.downloader != downloader) continue;
    if (job.ending) return false;
    job.ending = true;
    source = job.source;
    bookId = job.bookId;
    return true;
  }
  return false;
}

void DownloadJobRegistry::EndJob(BookDownloader* downloader, bool finished) {
  std::wstring source;
  std::wstring bookId;
  if (!ClaimJob(downloader, source, bookId)) return;
  BookshelfDb::Instance().SetBookDownloadState(source, bookId,
                                               finished ? kStateFinished : kStateFailed);
  if (jobListener_ != nullptr) {
    if (finished) {
      jobListener_->OnJobFinished(downloader, source, bookId);
    } else {
      jobListener_->OnJobFailed(source, bookId);
    }
  }
  RemoveJobWhere(nullptr, nullptr, downloader);
}

void DownloadJobRegistry::OnBookPageResult(BookDownloader* downloader, int code, uint32_t) {
  if (code != 0) EndJob(downloader, false);
}

void DownloadJobRegistry::OnChapterListResult(BookDownloader* downloader, int code, bool,
                                              const std::wstring&) {
  if (code != 0) EndJob(downloader, false);
}

void DownloadJobRegistry::OnDownloadFinished(BookDownloader* downloader, int code,
                                             const std::wstring&) {
  EndJob(downloader, code == 0);
}

void DownloadJobRegistry::OnChapterStarting(BookDownloader* downloader, int32_t done, int32_t total,
                                            const std::wstring&) {
  std::wstring source;
  std::wstring bookId;
  {
    CriticalSectionLock guard(*lock_);
    bool found = false;
    for (const Job& job : jobs_) {
      if (job.downloader == downloader && !job.ending) {
        source = job.source;
        bookId = job.bookId;
        found = true;
        break;
      }
    }
    if (!found) return;
  }
  if (jobListener_ != nullptr) jobListener_->OnJobProgress(source, bookId, done, total);
}

size_t DownloadJobRegistry::JobCount() const {
  CriticalSectionLock guard(*lock_);
  return jobs_.size();
}

int32_t DownloadJobRegistry::RunningCount() const {
  CriticalSectionLock guard(*lock_);
  return runningCount_;
}

bool DownloadJobRegistry::HasJob(const std::wstring& source, const std::wstring& bookId) const {
  CriticalSectionLock guard(*lock_);
  for (const Job& job : jobs_) {
    if (job.source == source && job.bookId == bookId) return true;
  }
  return false;
}

bool DownloadJobRegistry::IsJobRunning(const std::wstring& source,
                                       const std::wstring& bookId) const {
  CriticalSectionLock guard(*lock_);
  for (const Job& job : jobs_) {
    if (job.source == source && job.bookId == bookId) return job.running;
  }
  return false;
}

}  // namespace lumvel
