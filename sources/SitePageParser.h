#pragma once

// SitePageParser: searches one novel site for a keyword with the site's rule
// and reports every book it finds. One request task at a time: the search
// page first, then, on the same task and worker thread, the information
// pages of the hits the result page did not describe completely. Every
// search it starts ends with exactly one SiteFinished, unless it is stopped
// from outside.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "database/SiteRule.h"
#include "foundation/Records.h"
#include "http/HttpTaskOwner.h"

namespace lumvel {

class HttpTask;

// Caps of one site's search, so that no page can make it run on.
inline constexpr size_t MaxHitsPerSearch = 60;   // hits delivered
inline constexpr size_t MaxHitPageFetches = 12;  // information pages fetched

// Request kinds of the parser's task (HttpTask::RequestType).
inline constexpr int32_t kSearchPageRequest = 0;
inline constexpr int32_t kHitPageRequest = 1;

// Receives what a parser finds; called on HTTP worker threads (the search
// dispatcher serialises the calls).
class SitePageParserListener {
 public:
  // One book found on the site.
  virtual void HitFound(const std::wstring& source, const std::wstring& bookId,
                        const std::wstring& pageUrl, const std::wstring& siteTitle,
                        const std::wstring& title, const std::wstring& author,
                        const std::wstring& latestChapter) = 0;
  // The parser has finished its current search, for whatever reason.
  virtual void SiteFinished(const std::wstring& siteTitle) = 0;
  // One entry of a book's chapter list (no request of the parser produces
  // it; the dispatcher passes it on when it comes).
  virtual void ChapterEntryFound(const std::wstring& source, const std::wstring& bookId,
                                 const std::wstring& bookPageUrl, const std::wstring& keyword,
                                 const std::wstring& chapterId, const std::wstring& chapterUrl,
                                 const std::wstring& chapterTitle) = 0;

 protected:
  ~SitePageParserListener() = default;
};

class SitePageParser : public HttpTaskOwner {
 public:
  // Copies the rule; no request yet.
  SitePageParser(const SiteRule& rule, SitePageParserListener* listener);
  // Stop, then Detach.
  virtual ~SitePageParser();
  SitePageParser(const SitePageParser&) = delete;
  SitePageParser& operator=(const SitePageParser&) = delete;

  // Begins a search (kind 0 or 1 picks the rule's kind text) after detaching
  // any earlier request. The keyword is URL-encoded (UTF-8 or ANSI by the
  // rule's Charset). A site without a search address, or whose address is
  // not http(s) (for the service's own source: not on the service's site
  // base), reports SiteFinished at once without a request.
  void Start(const std::wstring& keyword, int32_t kind);
  // Signals the current request to stop (DownloadManager::CancelTask); the
  // task stays attached.
  void Stop();
  // Removes the current request from the download manager and detaches the
  // parser from it: once this returns no callback of that request reaches
  // the parser. Pending hits are dropped.
  void Detach();

  // The owner callback of the parser's task (worker thread, task lock held).
  std::wstring OnResponse(HttpTask* task, bool failed, Event* stopEvent) override;
  void OnProgress(HttpTask*, int32_t, double) override {}

  const SiteRule& Rule() const { return rule_; }

 private:
  std::wstring HandleSearchPage(HttpTask* task, bool failed, Event* stopEvent);
  std::wstring HandleHitPage(HttpTask* task, bool failed);
  // Either queues the hit for its information page or delivers it; false
  // once the cap of delivered hits is reached.
  bool OfferHit(SearchHitRecord hit);
  void DeliverHit(const SearchHitRecord& hit);
  // SiteFinished once per search, then "" (no next request).
  std::wstring Finish();
  // The next pending hit's address, or Finish.
  std::wstring NextPendingOrFinish(HttpTask* task);

  SiteRule rule_;
  SitePageParserListener* listener_;
  HttpTask* task_ = nullptr;
  std::wstring keyword_;
  std::vector<SearchHitRecord> pendingHits_;
  size_t deliveredHits_ = 0;
  size_t fetchedPages_ = 0;
  bool finished_ = false;  // SiteFinished sent for the current search
};

}  // namespace lumvel
