#include "ui/shelf/ShelfUpdateChecker.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "cloud/SyncChangeKinds.h"
#include "cloud/SyncClient.h"
#include "database/Database.h"
#include "database/SiteRule.h"
#include "foundation/Uuid.h"
#include "http/DownloadManager.h"
#include "http/HttpTask.h"
#include "sources/BookDownloader.h"
#include "sources/ChapterListPage.h"
#include "sources/RuleExtraction.h"
#include "sources/SiteRuleStore.h"

namespace lumvel {

namespace {

bool IsStopped(Event* stopEvent) { return stopEvent != nullptr && stopEvent->IsSet(); }

}  // namespace

ShelfUpdateChecker::ShelfUpdateChecker(SiteRuleStore* store, SyncClient* sync)
    : ruleStore_(store), sync_(sync) {}

ShelfUpdateChecker::~ShelfUpdateChecker() { Stop(); }

void ShelfUpdateChecker::SetEntries(std::vector<StringTriple> entries) {
  Stop();
  entries_ = std::move(entries);
  nextIndex_ = 0;
  requestKind_ = RequestKind::None;
}

void ShelfUpdateChecker::LoadEntries() {
  std::vector<StringTriple> entries;
  BookshelfDb::Instance().LoadUpdateCheckEntries(entries);
  SetEntries(std::move(entries));
}

std::wstring ShelfUpdateChecker::NextEntry() {
  BookshelfDb& db = BookshelfDb::Instance();
  while (nextIndex_ < entries_.size()) {
    current_ = entries_[nextIndex_++];
    currentUrl_ = db.GetBookChapterListUrl(current_.First, current_.Second);
    if (currentUrl_.empty()) currentUrl_ = db.GetBookPageUrl(current_.First, current_.Second);
    requestKind_ = RequestKind::ChapterList;
    if (!currentUrl_.empty()) return currentUrl_;
  }
  if (ShelfUpdateListener* listener = listener_.load()) listener->OnCheckFinished(this);
  return std::wstring();
}

void ShelfUpdateChecker::StartNextRequest(const std::wstring& url) {
  if (url.empty()) return;
  Stop();
  auto* task = new HttpTask(this);
  // The finished task stays registered until the checker removes it.
  task->AutoRemove = 0;
  PrepareRequest(task);
  task_ = task;
  DownloadManager& manager = DownloadManager::Instance();
  manager.AddTask(task, url);
  // A manager that has stopped for good deleted the task at once.
  if (!manager.ContainsTask(task)) task_ = nullptr;
}

void ShelfUpdateChecker::Stop() {
  HttpTask* task = std::exchange(task_, nullptr);
  if (task != nullptr) DownloadManager::Instance().RemoveTask(task);
}

void ShelfUpdateChecker::PrepareRequest(HttpTask* task) const {
  task->ClientTag = IsServiceSource(current_.First) ? ServiceClientTag : L"";
  task->Referer = currentUrl_;
}

std::wstring ShelfUpdateChecker::OnResponse(HttpTask* task, bool failed, Event* stopEvent) {
  std::wstring next;
  if (requestKind_ == RequestKind::ChapterList)
    next = HandleChapterListReply(task, failed, stopEvent);
  // The next request of the chain is the next entry's.
  if (!next.empty()) PrepareRequest(task);
  return next;
}

std::wstring ShelfUpdateChecker::HandleChapterListReply(HttpTask* task, bool failed,
                                                        Event* stopEvent) {
  if (failed || IsStopped(stopEvent)) return IsStopped(stopEvent) ? std::wstring() : NextEntry();

  const SiteRule rule = ruleStore_->FindRule(current_.First);
  std::vector<ChapterRecord> chapters;
  std::wstring newestTitle;
  if (!ExtractChapters(task, rule, stopEvent, chapters, newestTitle)) {
    return IsStopped(stopEvent) ? std::wstring() : NextEntry();
  }

  const std::wstring& source = current_.First;
  const std::wstring& bookId = current_.Second;
  if (rule.SortChapters) {
    std::stable_sort(chapters.begin(), chapters.end(), ChapterIdLess);
    // The order the chapter-list page shows, so that rows and page agree.
    SortChaptersByNumericKey(chapters);
  }
  // Rows and title go in one transaction; a failure keeps the stored ones.
  std::wstring storedTitle;
  if (!BookshelfDb::Instance().ReplaceChapterList(source, bookId, chapters, newestTitle,
                                                  storedTitle)) {
    return NextEntry();
  }
  BuildChapterListPage(chapters, bookId, source);
  if (!newestTitle.empty() && newestTitle != storedTitle) ReportUpdate();
  return NextEntry();
}

bool ShelfUpdateChecker::ExtractChapters(HttpTask* task, const SiteRule& rule, Event* stopEvent,
                                         std::vector<ChapterRecord>& chapters,
                                         std::wstring& newestTitle) const {
  const std::wstring& source = current_.First;
  const std::wstring& bookId = current_.Second;
  const std::unordered_set<std::wstring> readIds = ReadChapterIds(source, bookId);
  if (IsServiceSource(source)) {
    int32_t zoom = 0;
    if (!ParseServiceChapterList(
            task->GetBodyString(), source, bookId, readIds, [&] { return IsStopped(stopEvent); },
            chapters, zoom)) {
      return false;
    }
  } else {
    // The book downloader's reading of a list page, so that a check stores
    // the list a download would.
    ReadSiteChapterList(rule, *task, source, bookId, readIds,
                        [&] { return IsStopped(stopEvent); }, chapters);
  }
  // A stop leaves a partial list, which is never stored.
  if (IsStopped(stopEvent) || chapters.empty()) return false;
  newestTitle = chapters.back().ChapterName;  // the reply's last entry
  return true;
}

void ShelfUpdateChecker::ReportUpdate() {
  const std::wstring& source = current_.First;
  const std::wstring& bookId = current_.Second;
  BookshelfDb& db = BookshelfDb::Instance();
  db.SetBookUpdateTime(source, bookId);
  db.SetBookHasUpdate(source, bookId, 1);
  db.SetBookDownloadState(source, bookId, 0);
  BookRecord book;
  db.LoadBook(source, bookId, book);
  // The change carries a new id for the book beside its previous one; the
  // row keeps its id.
  const std::wstring previousId = book.Uuid;
  book.Uuid = NewUuidString();
  if (sync_ != nullptr) {
    sync_->SendBookChange(change_kind::kBookChanged, previousId, book, std::wstring());
  }
  if (ShelfUpdateListener* listener = listener_.load())
    listener->OnBookUpdated(this, source, bookId);
}

}  // namespace lumvel
