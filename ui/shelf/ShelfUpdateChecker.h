#pragma once

// ShelfUpdateChecker: finds out in the background which shelf books have
// new chapters. A pass walks a list of (source, book id, stored latest
// chapter title) entries and fetches each book's chapter list (its list
// page, or the service's JSON list for the service's own source) on one
// request task: each reply handler returns the next book's address, so the
// whole pass is one chain on one worker thread, one request at a time.
//
// A reply that yields chapters replaces the book's chapter rows, its latest
// chapter title and its chapter-list page. When the new last title is not
// empty and differs from the title stored before, the book is marked
// updated (update time, has-update flag, download state 0), a book change
// of kind 5 goes to the sync client and the listener hears of it.
//
// A failed check keeps everything the book had: a failed exchange, a page
// that yields no chapter (a captcha or a portal page answered with 200, a
// page the rule does not match), a service reply that does not parse or
// whose status is not the success value, a list that cannot be stored, a
// stop in the middle of a reply. Service list elements without a chapter id
// are skipped.
//
// Threads: the public operations are called on the owner's thread; replies
// are handled on the task's worker, one at a time, so the pass state needs
// no lock. Stop (and the destructor) removes the task: the task's lock
// makes a reply being handled finish first, and no listener call follows
// once it has returned. Never destroy the checker inside its own listener
// call.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Records.h"
#include "foundation/Threads.h"
#include "http/HttpTaskOwner.h"

namespace lumvel {

class HttpTask;
class ShelfUpdateChecker;
class SiteRuleStore;
class SyncClient;
struct SiteRule;

// What the checker reports; both calls come on the request task's worker
// thread (OnCheckFinished also on the owner's thread, inside NextEntry at
// the start of a pass). Implementations only copy the data under their own
// lock and post a message.
class ShelfUpdateListener {
 public:
  // The book's latest chapter title changed.
  virtual void OnBookUpdated(ShelfUpdateChecker* checker, const std::wstring& source,
                             const std::wstring& bookId) = 0;
  // The entry list is exhausted: the pass is over.
  virtual void OnCheckFinished(ShelfUpdateChecker* checker) = 0;

 protected:
  ~ShelfUpdateListener() = default;
};

class ShelfUpdateChecker : public HttpTaskOwner {
 public:
  // `store` gives the site rules, `sync` takes the book changes (neither
  // owned; both must outlive the checker).
  ShelfUpdateChecker(SiteRuleStore* store, SyncClient* sync);
  // Stop, then frees the entries.
  virtual ~ShelfUpdateChecker();
  ShelfUpdateChecker(const ShelfUpdateChecker&) = delete;
  ShelfUpdateChecker& operator=(const ShelfUpdateChecker&) = delete;

  // Null for none. May be set from any thread; a call already under way
  // still reaches the previous listener (Stop waits for it).
  void SetListener(ShelfUpdateListener* listener) { listener_.store(listener); }

  // The next pass's entries (a running pass is stopped first); the next
  // entry is the first. LoadEntries takes BookshelfDb::LoadUpdateCheckEntries.
  void SetEntries(std::vector<StringTriple> entries);
  void LoadEntries();

  // Takes the next entry that has an address (the book's chapter-list
  // address, else its information-page address; entries with neither are
  // skipped) and returns that address; "" and OnCheckFinished once the list
  // is exhausted. The owner calls it once, before StartNextRequest, while
  // no pass runs; the replies call it for the rest of the pass.
  std::wstring NextEntry();

  // Starts a pass's request chain at `url` (NextEntry's result) on a new
  // task, removing an earlier one; nothing for an empty URL.
  void StartNextRequest(const std::wstring& url);

  // Removes the task: once it returns no reply is handled and no listener
  // call is running or follows. The entries stay; a new pass may start.
  void Stop();

  // True while the checker holds a task (also after its pass ended, until
  // Stop: the finished task stays registered).
  bool HasTask() const { return task_ != nullptr; }

  // The request owner's callbacks (worker thread, the task's lock held).
  std::wstring OnResponse(HttpTask* task, bool failed, Event* stopEvent) override;
  void OnProgress(HttpTask*, int32_t, double) override {}

 private:
  // Request kinds: replies are handled only for a chapter-list request.
  enum class RequestKind { None, ChapterList };

  // Checks the current entry with the reply; the next entry's address.
  std::wstring HandleChapterListReply(HttpTask* task, bool failed, Event* stopEvent);
  // The chapters of the reply read with the source's rule, with the reply's
  // last title; false when it yields none or the task was stopped meanwhile.
  bool ExtractChapters(HttpTask* task, const SiteRule& rule, Event* stopEvent,
                       std::vector<ChapterRecord>& chapters, std::wstring& newestTitle) const;
  // Marks the current book updated and records and reports the change.
  void ReportUpdate();
  // The task's client tag and referer for the current entry's request.
  void PrepareRequest(HttpTask* task) const;

  SiteRuleStore* const ruleStore_;
  SyncClient* const sync_;
  std::atomic<ShelfUpdateListener*> listener_{nullptr};
  HttpTask* task_ = nullptr;  // the owner's thread only

  // The pass: set on the owner's thread before the chain starts, then used
  // on the task's worker only.
  std::vector<StringTriple> entries_;
  size_t nextIndex_ = 0;
  StringTriple current_;  // source, book id, stored latest title
  std::wstring currentUrl_;
  RequestKind requestKind_ = RequestKind::None;
};

}  // namespace lumvel
