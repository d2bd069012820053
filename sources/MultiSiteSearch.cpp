/*
 * Runs one keyword search on many sites in parallel and funnels the parsers' reports to a single
 * listener. Start stops the previous search, stores the filter settings and the number of sites,
 * and only then starts the parsers. Their reports come back through HitFound, SiteFinished and
 * ChapterEntryFound, which take the same lock, so the listener gets one call at a time. A
 * countdown of unfinished sites decides when the whole search is over.
 */
#include "sources/MultiSiteSearch.h"

#include "database/Database.h"
#include "database/SiteRule.h"
#include "foundation/AppFolders.h"
#include "foundation/StringUtil.h"

namespace lumvel {

MultiSiteSearch::MultiSiteSearch(MultiSiteSearchListener* listener)
    : lock_(std::make_unique<CriticalSection>()), listener_(listener) {
  ReloadRules();
}

MultiSiteSearch::~MultiSiteSearch() {
  // Signalling all requests first keeps the parsers' destructors from stopping them one after
  // another.
  StopAll();
  DeleteParsers();
}

void MultiSiteSearch::ReloadRules() { ReloadRulesFrom(DatabasePath()); }

void MultiSiteSearch::ReloadRulesFrom(const std::wstring& path) {
  DeleteParsers();
  std::vector<SiteRule> rules;
  {
    // A short-lived connection: the table as it is now, whatever the
    // site-rule store holds.
    BookshelfDb db;
    if (!path.empty()) db.Open(path);
    db.LoadSiteRules(rules);
    db.Close();
  }
  for (const SiteRule& rule : rules)
    parsers_.push_back(std::make_unique<SitePageParser>(rule, this));
}

void MultiSiteSearch::DeleteParsers() {
  // Each parser's destructor stops and detaches its request.
  parsers_.clear();
}

void MultiSiteSearch::Start(const std::wstring& keyword, int32_t kind, bool exact) {
  StopAll();
  // Every parser is detached now: no worker reports until the loop below.
  exactMatch_ = exact;
  searchKind_ = kind;
  keyword_ = keyword;
  {
    CriticalSectionLock guard(*lock_);
    // The full count is set before any parser starts; counting up while starting could reach zero
    // early if the first site finished before the second began.
    pendingCount_ = static_cast<int32_t>(parsers_.size());
    if (pendingCount_ == 0) {
      // Nothing to search: the search is over at once.
      if (listener_ != nullptr) listener_->AllFinished();
      return;
    }
  }
  for (const auto& parser : parsers_) parser->Start(keyword, kind);
}

// Call this without holding lock_: a worker that is being waited for may itself be waiting for
// that lock in one of the report methods.
void MultiSiteSearch::StopAll() {
  // Every request is signalled before any is waited for.
  for (const auto& parser : parsers_) parser->Stop();
  for (const auto& parser : parsers_) parser->Detach();
}

void MultiSiteSearch::HitFound(const std::wstring& source, const std::wstring& bookId,
                               const std::wstring& pageUrl, const std::wstring& siteTitle,
                               const std::wstring& title, const std::wstring& author,
                               const std::wstring& latestChapter) {
  CriticalSectionLock guard(*lock_);
  if (listener_ == nullptr) return;
  // With the keyword "Dune", an exact search of kind 0 passes "dune" and drops "Dune Messiah"; for
  // other kinds the exact flag has no effect.
  if (exactMatch_ && searchKind_ == 0 && CompareNoCase(title, keyword_) != 0) return;
  listener_->HitFound(source, bookId, pageUrl, siteTitle, title, author, latestChapter);
}

void MultiSiteSearch::SiteFinished(const std::wstring& siteTitle) {
  CriticalSectionLock guard(*lock_);
  if (listener_ != nullptr) listener_->SiteFinished(siteTitle);
  // Three sites count 3, 2, 1, 0, and the last one triggers AllFinished after its own
  // SiteFinished. The test for a positive count keeps an extra report from going below zero or
  // ending the search twice.
  if (pendingCount_ > 0 && --pendingCount_ == 0 && listener_ != nullptr) listener_->AllFinished();
}

void MultiSiteSearch::ChapterEntryFound(const std::wstring& source, const std::wstring& bookId,
                                        const std::wstring& bookPageUrl, const std::wstring&,
                                        const std::wstring& chapterId,
                                        const std::wstring& chapterUrl,
                                        const std::wstring& chapterTitle) {
  CriticalSectionLock guard(*lock_);
  if (listener_ != nullptr) {
    listener_->SourceEntryFound(source, bookId, bookPageUrl, chapterId, chapterUrl, chapterTitle);
  }
}

}  // namespace lumvel
