/*
 * Sends small reports to a service as web requests, one at a time and in order, from a bounded
 * in-memory queue. The public report methods build a path and an item and pass both to Queue,
 * which starts a task if none is sending. From then on OnResponse drives the queue: each
 * acknowledged report is removed and the address of the next one is returned to the same task. The
 * queue, the task pointer and the sending flag are shared between callers and the worker under
 * queueLock_.
 */
#include "sources/ReportSenders.h"

#include <json/value.h>

#include "foundation/Digest.h"
#include "foundation/Encoding.h"
#include "foundation/Json.h"
#include "foundation/ServiceAddress.h"
#include "foundation/Settings.h"
#include "foundation/StringUtil.h"
#include "http/HttpTask.h"

namespace lumvel {

namespace {

// Paths below the report base: (number, book name, site title) and (source,
// page kind, outcome, text, application key, signature).
const wchar_t kOpenReportFormat[] = L"report/open?n=%d&book=%s&site=%s";
const wchar_t kFailureReportFormat[] =
    L"report/extract?source=%s&kind=%d&outcome=%d&text=%s&key=%s&sign=%s";

}  // namespace

template <typename Item>
ReportSender<Item>::ReportSender()
    : queueLock_(std::make_unique<CriticalSection>()),
      sendLock_(std::make_unique<CriticalSection>()) {}

template <typename Item>
ReportSender<Item>::~ReportSender() {
  HttpTask* task = nullptr;
  {
    CriticalSectionLock guard(*queueLock_);
    task = task_;
    task_ = nullptr;
    // With the queue emptied, an OnResponse that is still running finds no next address and
    // returns an empty string.
    queue_.clear();
  }
  if (task != nullptr) {
    // Outside the queue lock: Stop waits for a running OnResponse, which
    // takes that lock.
    task->Stop();
    delete task;
  }
}

template <typename Item>
void ReportSender<Item>::Queue(Item item, const std::wstring& path) {
  item.Url = ServiceUrl(ServiceBase::Reports, path);
  if (path.empty() || item.Url.empty()) return;  // reports are off
  // sendLock_ is taken before queueLock_, and OnResponse takes only the latter, so a caller
  // holding sendLock_ never holds up the worker.
  CriticalSectionLock sending(*sendLock_);
  {
    CriticalSectionLock guard(*queueLock_);
    // The report being sent stays in the queue until it is acknowledged, so it counts towards the
    // limit. At the limit the new report is dropped and the older ones are kept.
    if (queue_.size() >= MaxQueuedReports) return;
    queue_.push_back(std::move(item));
  }
  SendNext();
}

template <typename Item>
void ReportSender<Item>::SendNext() {
  CriticalSectionLock guard(*queueLock_);
  // While a task is sending, the new report needs no start of its own: OnResponse reaches it once
  // those ahead are acknowledged.
  if (queue_.empty() || sending_) return;
  if (task_ != nullptr) {
    // Its last OnResponse has returned, so the worker is ending without
    // taking any lock of ours: waiting for it here cannot block.
    task_->Stop();
    delete task_;
    task_ = nullptr;
  }
  task_ = new HttpTask(this);
  task_->ClientTag = ServiceClientTag;
  // The sender owns the task and deletes it itself, here before the next start or in the
  // destructor.
  task_->AutoRemove = 0;
  sending_ = true;
  task_->Start(queue_.front().Url, L"");
}

template <typename Item>
std::wstring ReportSender<Item>::OnResponse(HttpTask* task, bool failed, Event*) {
  Json::Value root;
  const bool acknowledged = !failed && ParseServiceReply(task->GetBodyString(), root);
  CriticalSectionLock guard(*queueLock_);
  // Take A and B queued: when A is acknowledged it is erased and B's address is returned, with
  // sending_ still true. If B then fails, it stays at the front and sending_ becomes false, so the
  // next accepted report C makes SendNext try B again first.
  if (acknowledged && !queue_.empty()) {
    queue_.erase(queue_.begin());
    if (!queue_.empty()) return queue_.front().Url;
  }
  sending_ = false;
  return std::wstring();
}

template <typename Item>
std::vector<Item> ReportSender<Item>::QueuedReports() {
  CriticalSectionLock guard(*queueLock_);
  return queue_;
}

// The member bodies stand in this source file, so every item type needs its explicit instantiation
// here to link.
template class ReportSender<OpenReportItem>;
template class ReportSender<FailureReportItem>;

OpenReportSender& OpenReportSender::Instance() {
  static OpenReportSender sender;
  return sender;
}

void OpenReportSender::ReportBookOpened(const std::wstring& bookName, const std::wstring& siteTitle,
                                        int32_t number) {
  std::wstring path;
  FormatString(path, kOpenReportFormat, number, UrlEncode(bookName, true),
               UrlEncode(siteTitle, true));
  OpenReportItem item;
  item.SiteTitle = siteTitle;
  item.BookName = bookName;
  item.Number = number;
  Queue(std::move(item), path);
}

FailureReportSender& FailureReportSender::Instance() {
  static FailureReportSender sender;
  return sender;
}

void FailureReportSender::ReportExtractFailure(const std::wstring& text, int32_t pageKind,
                                               const std::wstring& source, int32_t outcome) {
  const std::wstring applicationKey = AppSettings::Instance().ApplicationKey();
  // The signature covers the raw values in the order text, source, kind, outcome; URL encoding is
  // applied only afterwards, for the path. Text "abc", source "s1", kind 2 and outcome 5 are
  // signed as "abcs125".
  const std::wstring signature = RequestSignature(
      text + source + IntToString(pageKind) + IntToString(outcome), applicationKey);
  std::wstring path;
  FormatString(path, kFailureReportFormat, UrlEncode(source, true), pageKind, outcome,
               UrlEncode(text, true), UrlEncode(applicationKey, true), signature);
  FailureReportItem item;
  item.Source = source;
  item.Text = text;
  item.Outcome = outcome;
  item.PageKind = pageKind;
  Queue(std::move(item), path);
}

}  // namespace lumvel
