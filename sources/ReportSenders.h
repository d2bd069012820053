#pragma once

// The two process-wide report senders. Each keeps a bounded queue of
// reports and sends them to the service's report base one request at a
// time, in the background. A report the service does not acknowledge stays
// first in the queue and is sent again when the next report is queued.
// With the report base off (empty setting) nothing is queued or sent.
// Unsent reports are dropped at process exit. Report addresses carry the
// application key and a signature: they are never logged.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Threads.h"
#include "http/HttpTaskOwner.h"

namespace lumvel {

class HttpTask;

// Most reports a sender keeps; a report queued beyond it is dropped.
inline constexpr size_t MaxQueuedReports = 64;

// Page kinds of a failure report.
inline constexpr int32_t kReportSearchPage = 1;
inline constexpr int32_t kReportBookPage = 2;
inline constexpr int32_t kReportChapterList = 3;
inline constexpr int32_t kReportChapterText = 4;
// Outcomes of a failure report.
inline constexpr int32_t kReportExtracted = 1;
inline constexpr int32_t kReportRequestFailed = 2;
inline constexpr int32_t kReportNothingFound = 3;

struct OpenReportItem {
  std::wstring SiteTitle;
  std::wstring BookName;
  int32_t Number = 0;
  std::wstring Url;  // the complete request address
};

struct FailureReportItem {
  std::wstring Source;
  std::wstring Text;
  int32_t Outcome = 0;
  int32_t PageKind = 0;
  std::wstring Url;  // the complete request address
};

// The queue and the one request of a sender; Item has a Url member.
template <typename Item>
class ReportSender : public HttpTaskOwner {
 public:
  ReportSender();
  // Stops the running request, waits for its worker and drops the queue.
  virtual ~ReportSender();
  ReportSender(const ReportSender&) = delete;
  ReportSender& operator=(const ReportSender&) = delete;

  // Sends the first queued report unless a request of the sender is busy.
  void SendNext();

  // Removes an acknowledged report (a JSON reply whose status is the
  // success value, ignoring case) and answers with the next one's address;
  // "" in every other case, the report staying first.
  std::wstring OnResponse(HttpTask* task, bool failed, Event* stopEvent) override;
  void OnProgress(HttpTask*, int32_t, double) override {}

  // A copy of the queue, oldest first.
  std::vector<Item> QueuedReports();

 protected:
  // Sets the item's Url to `path` below the report base and appends it
  // (dropped when the base is off or the queue is full), then calls
  // SendNext, one caller at a time.
  void Queue(Item item, const std::wstring& path);

 private:
  std::unique_ptr<CriticalSection> queueLock_;  // guards queue_, task_, sending_
  std::unique_ptr<CriticalSection> sendLock_;   // one queuing operation at a time
  HttpTask* task_ = nullptr;                    // owned; not registered with the manager
  bool sending_ = false;                        // a request runs and will call OnResponse
  std::vector<Item> queue_;
};

// Reports that a book was opened for reading.
class OpenReportSender : public ReportSender<OpenReportItem> {
 public:
  static OpenReportSender& Instance();
  OpenReportSender() = default;

  // Queues a report of (number, book name, site title), the two texts
  // URL-encoded as UTF-8, and sends it when the sender is idle. Nothing when
  // the report base is off.
  void ReportBookOpened(const std::wstring& bookName, const std::wstring& siteTitle,
                        int32_t number);
};

// Reports the outcome of an extraction from a novel site. Called on worker
// threads, also while the caller holds its own request task's lock.
class FailureReportSender : public ReportSender<FailureReportItem> {
 public:
  static FailureReportSender& Instance();
  FailureReportSender() = default;

  // Queues a report of (source, page kind, outcome, text) with the
  // application key and the signature RequestSignature(text + source +
  // pageKind + outcome, ApplicationKey()), and sends it when the sender is
  // idle. Nothing when the report base is off.
  void ReportExtractFailure(const std::wstring& text, int32_t pageKind, const std::wstring& source,
                            int32_t outcome);
};

}  // namespace lumvel
