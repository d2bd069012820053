#include "sources/SitePageParser.h"

#include <ctime>

#include "database/SourceNames.h"
#include "foundation/HtmlCleanup.h"
#include "foundation/LinkResolution.h"
#include "foundation/RegexUtil.h"
#include "foundation/ServiceAddress.h"
#include "foundation/Shell.h"
#include "foundation/StringUtil.h"
#include "http/DownloadManager.h"
#include "http/HttpTask.h"
#include "sources/ReportSenders.h"
#include "sources/RuleExtraction.h"

namespace lumvel {

namespace {

// Stands for the book id when a book-page address is matched against the
// rule's template: one path or query segment.
const wchar_t kBookIdCapture[] = L"([^/?#&]+)";

std::wstring Trimmed(std::wstring value) {
  TrimLeft(value, BlankCharacters);
  TrimRight(value, BlankCharacters);
  return value;
}

// A field of a hit: the rule's value, tags removed, entities decoded,
// blanks trimmed.
std::wstring HitField(const std::wstring& value) {
  return Trimmed(ReplaceCommonEntities(CleanExtractedText(value)));
}

// The newest chapter of a hit: as HitField, with line-break tags gone too.
std::wstring HitLatestChapter(const std::wstring& value) {
  return Trimmed(ReplaceCommonEntities(CleanExtractedBlock(CleanExtractedText(value))));
}

// The per-hit rules of a result page, compiled once for all its entries.
struct HitRules {
  explicit HitRules(const SiteRule& rule)
      : title(rule.HitTitleRule),
        bookId(rule.HitBookIdRule),
        pageUrl(rule.HitPageUrlRule),
        author(rule.HitAuthorRule),
        latest(rule.HitLatestChapterRule) {}
  CompiledRule title;
  CompiledRule bookId;
  CompiledRule pageUrl;
  CompiledRule author;
  CompiledRule latest;
};

// The pattern that matches a book-page address made from `templateText`:
// the template's text stands for itself, each book-id placeholder becomes
// one capture of a path or query segment.
std::wstring BookPagePattern(const std::wstring& templateText) {
  std::wstring pattern;
  const std::wstring placeholder = kBookIdPlaceholder;
  int32_t start = 0;
  for (;;) {
    const int32_t at = FindNoCase(templateText, placeholder, start);
    if (at < 0) break;
    pattern += RegexEscape(templateText.substr(start, at - start));
    pattern += kBookIdCapture;
    start = at + static_cast<int32_t>(placeholder.size());
  }
  pattern += RegexEscape(templateText.substr(start));
  return pattern;
}

bool IsServiceSource(const SiteRule& rule) {
  return CompareNoCase(rule.Source, kServiceSourceName) == 0;
}

// The search address of the service's own source: a relative template
// lies below the service's site base; an absolute one must lie on it.
// "" when the site base is off or the address is elsewhere.
std::wstring ServiceSearchAddress(const std::wstring& url) {
  const std::wstring address = url.substr(0, url.find(BodySeparator));
  if (!IsWebAddress(address)) {
    std::wstring onBase = ServiceUrl(ServiceBase::Site, url);
    return onBase;
  }
  return IsOnServiceBase(ServiceBase::Site, address) ? url : std::wstring();
}

}  // namespace

SitePageParser::SitePageParser(const SiteRule& rule, SitePageParserListener* listener)
    : rule_(rule), listener_(listener) {}

SitePageParser::~SitePageParser() {
  Stop();
  Detach();
}

void SitePageParser::Start(const std::wstring& keyword, int32_t kind) {
  Detach();
  keyword_ = keyword;
  deliveredHits_ = 0;
  fetchedPages_ = 0;
  finished_ = false;

  std::wstring url = rule_.SearchUrlTemplate;
  if (kind == 0) {
    ReplaceAllNoCase(url, kSearchKindPlaceholder, rule_.SearchKind0Text.c_str());
  } else if (kind == 1) {
    ReplaceAllNoCase(url, kSearchKindPlaceholder, rule_.SearchKind1Text.c_str());
  }
  ReplaceAllNoCase(url, kKeywordPlaceholder, EncodeForTemplate(rule_, keyword).c_str());
  const bool service = IsServiceSource(rule_);
  if (service && !url.empty()) {
    url += Int64ToString(static_cast<int64_t>(std::time(nullptr)));
    url = ServiceSearchAddress(url);
  }
  if (url.empty() || !IsWebAddress(url.substr(0, url.find(BodySeparator)))) {
    Finish();
    return;
  }

  auto* task = new HttpTask(this);
  task->AutoRemove = 0;  // the parser removes it itself
  task->Referer = rule_.SiteUrl;
  task->RequestType = kSearchPageRequest;
  task->ClientTag = service ? ServiceClientTag : L"";
  task_ = task;
  DownloadManager& manager = DownloadManager::Instance();
  manager.AddTask(task, url);
  // A manager that has stopped for good deletes the task at once.
  if (!manager.ContainsTask(task)) {
    task_ = nullptr;
    Finish();
  }
}

void SitePageParser::Stop() {
  if (task_ != nullptr) DownloadManager::Instance().CancelTask(task_);
}

void SitePageParser::Detach() {
  if (task_ != nullptr) {
    DownloadManager::Instance().RemoveTask(task_);
    task_ = nullptr;
  }
  pendingHits_.clear();
}

std::wstring SitePageParser::OnResponse(HttpTask* task, bool failed, Event* stopEvent) {
  switch (task->RequestType) {
    case kSearchPageRequest:
      return HandleSearchPage(task, failed, stopEvent);
    case kHitPageRequest:
      return HandleHitPage(task, failed);
    default:
      return std::wstring();
  }
}

std::wstring SitePageParser::HandleSearchPage(HttpTask* task, bool failed, Event* stopEvent) {
  if (failed) {
    FailureReportSender::Instance().ReportExtractFailure(keyword_, kReportSearchPage, rule_.Source,
                                                         kReportRequestFailed);
    return Finish();
  }
  const std::wstring text = DecodePageBody(*task);
  const std::wstring requested = task->GetUrl();
  const std::wstring final = CombineUrl(task->GetFinalTarget(), requested);

  if (!final.empty() && !SameWebAddress(final, requested)) {
    // The site answered with one book's information page.
    std::wstring page = CombineUrl(task->GetFinalTarget(), rule_.BookPageUrlTemplate);
    if (page.empty()) page = final;
    const std::wstring bookId = Trimmed(
        ReplaceCommonEntities(RegexFirstGroup(page, BookPagePattern(rule_.BookPageUrlTemplate))));
    if (!bookId.empty()) {
      SearchHitRecord hit;
      hit.Source = rule_.Source;
      hit.BookId = bookId;
      hit.PageUrl = page;
      hit.SiteTitle = rule_.SiteTitle;
      hit.Title = HitField(ExtractByRule(text, rule_.BookTitleRule));
      hit.Author = HitField(ExtractByRule(text, rule_.BookAuthorRule));
      hit.LatestChapterTitle = HitLatestChapter(ExtractByRule(text, rule_.BookLatestChapterRule));
      hit.Keyword = keyword_;
      if (!hit.Title.empty()) OfferHit(std::move(hit));
    }
    return NextPendingOrFinish(task);
  }

  boost::wregex listPattern;
  if (!rule_.HitListPattern.empty() && CompileRulePattern(rule_.HitListPattern, listPattern)) {
    bool stopped = false;
    const HitRules rules(rule_);
    ForEachRegexMatch(text, listPattern, MaxHitsPerSearch, [&](const std::wstring& entry) {
      if (stopEvent != nullptr && stopEvent->Wait(0)) {
        stopped = true;
        return false;
      }
      SearchHitRecord hit;
      hit.Source = rule_.Source;
      hit.SiteTitle = rule_.SiteTitle;
      hit.Keyword = keyword_;
      hit.Title = HitField(rules.title.FirstGroup(entry));
      hit.BookId = HitField(rules.bookId.FirstGroup(entry));
      hit.PageUrl = ResolvePageAddress(HitField(rules.pageUrl.FirstGroup(entry)), requested);
      hit.Author = HitField(rules.author.FirstGroup(entry));
      hit.LatestChapterTitle = HitLatestChapter(rules.latest.FirstGroup(entry));
      if (hit.BookId.empty() || hit.Title.empty() || hit.PageUrl.empty()) return true;
      return OfferHit(std::move(hit));
    });
    if (stopped) {
      pendingHits_.clear();  // pending hits are not fetched
      return Finish();
    }
  }
  return NextPendingOrFinish(task);
}

std::wstring SitePageParser::HandleHitPage(HttpTask* task, bool failed) {
  if (pendingHits_.empty()) return Finish();
  SearchHitRecord hit = std::move(pendingHits_.front());
  pendingHits_.erase(pendingHits_.begin());
  if (!failed) {
    // A failed information page only drops its hit.
    const std::wstring text = DecodePageBody(*task);
    if (hit.Author.empty()) hit.Author = ExtractRuleValue(text, rule_.BookAuthorRule);
    hit.LatestChapterTitle = ExtractRuleValue(text, rule_.BookLatestChapterRule);
    if (hit.LatestChapterTitle.empty() && rule_.ChapterListLinkRule.empty()) {
      // The information page holds the chapter list itself.
      ForEachChapterEntry(rule_, text, task->GetUrl(),
                          [&](std::wstring&, std::wstring& title, std::wstring&) {
                            hit.LatestChapterTitle = title;
                            return true;
                          });
    }
    DeliverHit(hit);
  }
  return NextPendingOrFinish(task);
}

bool SitePageParser::OfferHit(SearchHitRecord hit) {
  if (deliveredHits_ + pendingHits_.size() >= MaxHitsPerSearch) return false;
  if (!IsWebAddress(hit.PageUrl)) return true;
  if (hit.LatestChapterTitle.empty() && fetchedPages_ < MaxHitPageFetches) {
    ++fetchedPages_;
    pendingHits_.push_back(std::move(hit));
  } else {
    // Complete, or beyond the pages a search may fetch: as it stands.
    DeliverHit(hit);
  }
  return deliveredHits_ + pendingHits_.size() < MaxHitsPerSearch;
}

void SitePageParser::DeliverHit(const SearchHitRecord& hit) {
  ++deliveredHits_;
  if (listener_ != nullptr) {
    listener_->HitFound(hit.Source, hit.BookId, hit.PageUrl, rule_.SiteTitle, hit.Title, hit.Author,
                        hit.LatestChapterTitle);
  }
}

std::wstring SitePageParser::Finish() {
  if (!finished_) {
    finished_ = true;
    if (listener_ != nullptr) listener_->SiteFinished(rule_.SiteTitle);
  }
  return std::wstring();
}

std::wstring SitePageParser::NextPendingOrFinish(HttpTask* task) {
  if (pendingHits_.empty()) return Finish();
  task->RequestType = kHitPageRequest;
  return pendingHits_.front().PageUrl;
}

}  // namespace lumvel
