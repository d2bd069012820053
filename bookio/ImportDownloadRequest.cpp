#include "bookio/ImportDownloadRequest.h"

#include <utility>

#include "http/DownloadManager.h"
#include "http/HttpTask.h"

namespace lumvel {

ImportDownloadRequest::~ImportDownloadRequest() { ReleaseTask(); }

void ImportDownloadRequest::ReleaseTask() {
  // RemoveTask stops the task and clears its owner under the task's lock.
  HttpTask* task = std::exchange(task_, nullptr);
  if (task != nullptr) DownloadManager::Instance().RemoveTask(task);
}

void ImportDownloadRequest::Start(const std::wstring& address, const std::wstring& name) {
  ReleaseTask();
  address_ = address;
  name_ = name;
  reported_.store(false);
  auto* task = new HttpTask(this);
  task->RequestType = kImportDownloadRequestType;
  task->ClientTag = ServiceClientTag;
  task->AutoRemove = 0;  // stays listed until this request removes it
  task_ = task;
  DownloadManager& manager = DownloadManager::Instance();
  manager.AddTask(task, address_, L"");
  // A manager that has stopped for good deleted the task at once.
  if (!manager.ContainsTask(task)) task_ = nullptr;
}

std::wstring ImportDownloadRequest::OnResponse(HttpTask* task, bool failed, Event*) {
  if (task->RequestType != kImportDownloadRequestType) return std::wstring();
  if (listener_ == nullptr || reported_.exchange(true)) return std::wstring();
  if (failed) {
    listener_->OnDownloadFinished(this, 1, kImportDownloadFailedMessage);
  } else {
    listener_->OnDownloadFinished(this, 0, std::wstring());
  }
  return std::wstring();
}

}  // namespace lumvel
