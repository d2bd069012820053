#pragma once

// DownloadJobRegistry: downloads whole bookshelf books in the background,
// one BookDownloader per book, at most MaxRunningJobs at a time; the others
// wait in registration order and start as running ones end. It is its
// downloaders' listener, records each book's download state in the
// database (1 finished, 2 failed) and tells its own listener, the
// bookshelf window, about finished, failed and progressing jobs.
//
// Every job ends: its downloader reports the end of each run that is not
// stopped from outside (a finished walk, a failed book page or chapter
// list), and the job is then removed, which frees its slot. A removed
// downloader is never destroyed inside one of its own calls: its run is
// stopped at once and it is destroyed on the registry's reaper thread once
// its calls have returned.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Threads.h"
#include "sources/BookDownloader.h"

namespace lumvel {

class SiteRuleStore;

// Most jobs that download at the same time.
inline constexpr int32_t MaxRunningJobs = 3;

// Implemented by the bookshelf window. Called on the downloaders' worker
// threads, and on the calling thread when a job ends inside StartJob or
// RemoveJob; never call the registry's destructor from inside a call.
class DownloadJobListener {
 public:
  // The book is completely downloaded; the downloader is valid only during
  // the call.
  virtual void OnJobFinished(BookDownloader* downloader, const std::wstring& source,
                             const std::wstring& bookId) = 0;
  // The job failed and is removed.
  virtual void OnJobFailed(const std::wstring& source, const std::wstring& bookId) = 0;
  // The job's walk comes to a new chapter: `done` chapters of `total`.
  virtual void OnJobProgress(const std::wstring& source, const std::wstring& bookId, int32_t done,
                             int32_t total) = 0;

 protected:
  ~DownloadJobListener() = default;
};

class DownloadJobRegistry : public BookDownloaderListener, public ChapterProgressListener {
 public:
  // `listener` (not owned) may be null. The downloaders use `store`, the
  // process's site-rule store when null.
  explicit DownloadJobRegistry(DownloadJobListener* listener, SiteRuleStore* store = nullptr);
  // Stops every job, waits for their calls to return and destroys them,
  // also jobs that a worker is taking out meanwhile.
  virtual ~DownloadJobRegistry();
  DownloadJobRegistry(const DownloadJobRegistry&) = delete;
  DownloadJobRegistry& operator=(const DownloadJobRegistry&) = delete;

  // Registers the download of a book and starts it (information page,
  // chapter list, every missing chapter) while fewer than MaxRunningJobs
  // run. Nothing for a book that has a job or no database row; a book whose
  // stored download state is 1 gets OnJobFinished at once and no job.
  void StartJob(const std::wstring& source, const std::wstring& bookId);
  // Stops and removes the book's job, if any, and starts a waiting job when
  // a slot is free.
  void RemoveJob(const std::wstring& source, const std::wstring& bookId);

  size_t JobCount() const;
  int32_t RunningCount() const;
  bool HasJob(const std::wstring& source, const std::wstring& bookId) const;
  bool IsJobRunning(const std::wstring& source, const std::wstring& bookId) const;

  // BookDownloaderListener (the downloaders' calls).
  void OnLatestChapterChanged() override {}
  void OnBookPageResult(BookDownloader* downloader, int code, uint32_t flags) override;
  void OnChapterResult(BookDownloader*, int, const std::wstring&) override {}
  void OnChapterListResult(BookDownloader* downloader, int code, bool fromStoredPage,
                           const std::wstring& text) override;
  void OnChapterRequested(const std::wstring&) override {}
  void OnChapterFetchStarted() override {}
  void OnBookPageFetchStarted() override {}
  void OnDownloadFinished(BookDownloader* downloader, int code, const std::wstring& text) override;

  // ChapterProgressListener.
  void OnChapterStarting(BookDownloader* downloader, int32_t done, int32_t total,
                         const std::wstring& chapterName) override;
  void OnChapterSaved(BookDownloader*, const std::wstring&, const std::wstring&, int) override {}

 private:
  struct Job {
    BookDownloader* downloader = nullptr;  // owned
    std::wstring source;
    std::wstring bookId;
    bool running = false;  // started and not yet removed
    bool ending = false;   // its end is being reported
  };
  class Reaper;

  // Starts the job's downloader (lock held); counts it when it runs.
  void StartDownloader(BookDownloader* downloader);
  // Starts the first waiting job (lock held).
  void StartWaitingJobs();
  // Marks the downloader's job as ending and gives its key; false when it
  // has no job or its end is reported already (a late call).
  bool ClaimJob(BookDownloader* downloader, std::wstring& source, std::wstring& bookId);
  // The end of a job: its state, the listener, then its removal.
  void EndJob(BookDownloader* downloader, bool finished);
  // Takes the job out, starts a waiting one, then stops the removed
  // downloader and hands it to the reaper.
  void RemoveJobWhere(const std::wstring* source, const std::wstring* bookId,
                      BookDownloader* downloader);

  std::unique_ptr<CriticalSection> lock_;  // guards jobs_ and runningCount_
  std::vector<Job> jobs_;
  int32_t runningCount_ = 0;
  DownloadJobListener* const jobListener_;
  SiteRuleStore* const store_;
  std::unique_ptr<Reaper> reaper_;
  // Removals between taking their job out and handing its downloader to the
  // reaper; the destructor waits for them. Taken inside lock_, never around it.
  std::mutex removalsMutex_;
  std::condition_variable removalsDone_;
  int32_t removals_ = 0;
};

}  // namespace lumvel
