#pragma once

// The request an import window without files starts in place of an import:
// one HTTP exchange with the address it is given, whose outcome goes to a
// listener. The body is not kept; the listener learns only whether the
// exchange succeeded.

#include <atomic>
#include <string>

#include "foundation/Threads.h"
#include "http/HttpTaskOwner.h"

namespace lumvel {

class HttpTask;
class ImportDownloadRequest;

// The request type of its task.
inline constexpr int32_t kImportDownloadRequestType = 1;
// What a failed exchange tells the listener.
inline constexpr wchar_t kImportDownloadFailedMessage[] = L"下载文件失败";

class ImportDownloadListener {
 public:
  // On the task's worker thread, at most once per Start: code 0 with an
  // empty message when the exchange succeeded, code 1 with
  // kImportDownloadFailedMessage when it failed. Never once the request's
  // destructor has returned.
  virtual void OnDownloadFinished(ImportDownloadRequest* request, int32_t code,
                                  const std::wstring& message) = 0;

 protected:
  ~ImportDownloadListener() = default;
};

class ImportDownloadRequest : public HttpTaskOwner {
 public:
  explicit ImportDownloadRequest(ImportDownloadListener* listener) : listener_(listener) {}
  // Stops and removes the task: no listener call follows once it returns.
  ~ImportDownloadRequest();
  ImportDownloadRequest(const ImportDownloadRequest&) = delete;
  ImportDownloadRequest& operator=(const ImportDownloadRequest&) = delete;

  // Removes a previous task (as the destructor does), stores the address
  // and name and starts a task that fetches `address`. User-interface
  // thread. A manager that has stopped for good runs nothing: no result.
  void Start(const std::wstring& address, const std::wstring& name);

  std::wstring GetAddress() const { return address_; }
  std::wstring GetName() const { return name_; }
  // True while a task is held (from Start until the destructor).
  bool HasTask() const { return task_ != nullptr; }

  // HttpTaskOwner, on the task's worker thread.
  std::wstring OnResponse(HttpTask* task, bool failed, Event* stopEvent) override;
  void OnProgress(HttpTask*, int32_t, double) override {}

 private:
  void ReleaseTask();

  std::wstring address_;
  std::wstring name_;
  ImportDownloadListener* listener_;
  HttpTask* task_ = nullptr;  // listed with the download manager
  std::atomic<bool> reported_{false};
};

}  // namespace lumvel
