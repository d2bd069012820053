#pragma once

// MultiSiteSearch: one search on every site at once. It owns one
// SitePageParser per rule of the rules table and merges their notifications,
// which arrive on many HTTP worker threads, into one stream for one
// listener: each hit, the end of each site, and the end of the whole search.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Threads.h"
#include "sources/SitePageParser.h"

namespace lumvel {

// Implemented by the windows that search. Called on HTTP worker threads
// (AllFinished also on the caller's thread of Start, when nothing can be
// searched) with the dispatcher's lock held: never call the dispatcher back.
class MultiSiteSearchListener {
 public:
  // One hit that passed the exact-match filter.
  virtual void HitFound(const std::wstring& source, const std::wstring& bookId,
                        const std::wstring& pageUrl, const std::wstring& siteTitle,
                        const std::wstring& title, const std::wstring& author,
                        const std::wstring& latestChapter) = 0;
  // One site has finished.
  virtual void SiteFinished(const std::wstring& siteTitle) = 0;
  // Every site of the search has finished; exactly once per search that is
  // not stopped, also when there was no site to search.
  virtual void AllFinished() = 0;
  // A parser's ChapterEntryFound without its keyword.
  virtual void SourceEntryFound(const std::wstring& source, const std::wstring& bookId,
                                const std::wstring& bookUrl, const std::wstring& chapterId,
                                const std::wstring& chapterUrl,
                                const std::wstring& chapterTitle) = 0;

 protected:
  ~MultiSiteSearchListener() = default;
};

class MultiSiteSearch : public SitePageParserListener {
 public:
  // Empty keyword, then ReloadRules. `listener` (not owned) may be null.
  explicit MultiSiteSearch(MultiSiteSearchListener* listener);
  // StopAll, then every parser is deleted.
  virtual ~MultiSiteSearch();
  MultiSiteSearch(const MultiSiteSearch&) = delete;
  MultiSiteSearch& operator=(const MultiSiteSearch&) = delete;

  // Rebuilds the parsers from the rules table of DatabasePath() as it is
  // now (independent of the site-rule store). Call while idle.
  void ReloadRules();
  // The same from the rules table of the database file at `path`.
  void ReloadRulesFrom(const std::wstring& path);

  // Stops the running search, then starts `keyword` on every site. With
  // `exact` set and kind 0 only hits whose title equals the keyword
  // (ignoring case) pass. With no site at all, AllFinished comes at once.
  void Start(const std::wstring& keyword, int32_t kind, bool exact);
  // Stops every site's request; no notification of the old search follows
  // once this returns, and it does not reach AllFinished.
  void StopAll();

  size_t SiteCount() const { return parsers_.size(); }

  // SitePageParserListener, called by the parsers on worker threads.
  void HitFound(const std::wstring& source, const std::wstring& bookId, const std::wstring& pageUrl,
                const std::wstring& siteTitle, const std::wstring& title,
                const std::wstring& author, const std::wstring& latestChapter) override;
  void SiteFinished(const std::wstring& siteTitle) override;
  void ChapterEntryFound(const std::wstring& source, const std::wstring& bookId,
                         const std::wstring& bookPageUrl, const std::wstring& keyword,
                         const std::wstring& chapterId, const std::wstring& chapterUrl,
                         const std::wstring& chapterTitle) override;

 private:
  void DeleteParsers();

  bool exactMatch_ = false;
  int32_t searchKind_ = 0;
  std::wstring keyword_;
  std::unique_ptr<CriticalSection> lock_;
  int32_t pendingCount_ = 0;
  std::vector<std::unique_ptr<SitePageParser>> parsers_;
  MultiSiteSearchListener* listener_;
};

}  // namespace lumvel
