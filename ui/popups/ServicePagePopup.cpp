/*
 * Hosts a service page and performs fetches on its behalf across two threads. StartFetch hands a
 * task to the download manager, OnResponse stores the reply on the worker thread and posts a
 * message, and HandleCustomMessage passes the text to the page's script on the interface thread.
 * The number fetch_ ties these steps together, and lock_ guards the state both threads touch.
 */
#include "ui/popups/ServicePagePopup.h"

#include "http/DownloadManager.h"
#include "http/HttpTask.h"
#include "ui/browser/BrowserElements.h"
#include "ui/browser/PageSignIn.h"
#include "ui/browser/ServicePageFetch.h"
#include "ui/kit/UiControl.h"

namespace lumvel {

ServicePagePopup::~ServicePagePopup() { StopFetch(); }

PageBrowser* ServicePagePopup::Browser() {
  UiControl* control = GetPaintManager().FindControl(ServicePagePopupControl::Browser);
  return control ? control->As<PageBrowser>() : nullptr;
}

intptr_t ServicePagePopup::OnCreate(UiMessage&, bool& handled) {
  handled = true;
  if (address_.empty()) return -1;  // the service is not set up
  RegisterBrowserElements();
  if (!CreateFromLayout(L"ServicePagePopup.xml")) return -1;
  if (PageBrowser* browser = Browser()) {
    browser->SetHost(this);
    AllowPageSignIn(*browser, true);
    browser->Navigate(address_);
  }
  CenterWindow();
  return 0;
}

intptr_t ServicePagePopup::OnDestroy(UiMessage&, bool&) {
  StopFetch();
  if (PageBrowser* browser = Browser()) {
    // The host is cleared only if it is still this popup, so another host set since then is kept.
    if (browser->GetHost() == this) browser->SetHost(nullptr);
    AllowPageSignIn(*browser, false);
  }
  return 0;
}

void ServicePagePopup::ShowStatusText(const std::wstring& text) {
  if (UiControl* picture = GetPaintManager().FindControl(ServicePagePopupControl::TitlePicture)) {
    picture->SetVisible(true);
    picture->SetImage(text);
  }
}

void ServicePagePopup::StopFetch() {
  HttpTask* task = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    task = task_;
    task_ = nullptr;
    // Example: reply 4 is stored and its message is waiting when this raises fetch_ to 5; the
    // message carrying 4 no longer matches and is dropped.
    ++fetch_;  // a reply stored meanwhile answers nothing any more
  }
  // Called after the lock is released, because OnResponse takes the same lock on the worker
  // thread.
  if (task) DownloadManager::Instance().RemoveTask(task);
}

void ServicePagePopup::StartFetch(const std::wstring& path, const std::wstring& callback) {
  if (!IsScriptIdentifier(callback)) return;  // the running fetch goes on
  StopFetch();
  callback_ = callback;
  const std::wstring address = ServicePageAddress(path);
  // By now the previous fetch has been stopped, so an unusable path ends it, unlike an unusable
  // callback name.
  if (address.empty()) return;
  auto* task = new HttpTask(this);
  task->AutoRemove = 0;
  task->ClientTag = ServiceClientTag;
  KeepOnServiceBase(*task);
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Stored before AddTask, since the worker may reply before that call returns and OnResponse
    // ignores a task that is not task_.
    task_ = task;
  }
  DownloadManager& manager = DownloadManager::Instance();
  manager.AddTask(task, address);
  // If the manager does not hold the task, the pointer is dropped so that StopFetch will not hand
  // it back for removal.
  if (!manager.ContainsTask(task)) {
    std::lock_guard<std::mutex> guard(lock_);
    if (task_ == task) task_ = nullptr;
  }
}

std::wstring ServicePagePopup::OnResponse(HttpTask* task, bool failed, Event*) {
  // A reply that left the site base counts as failed and carries nothing.
  const bool onBase = IsServicePageReply(*task);
  const std::wstring text = onBase ? ServicePageReplyText(*task) : std::wstring();
  uint64_t fetch = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // A task that StopFetch has already let go of stores nothing and posts nothing.
    if (task != task_) return {};
    reply_ = text;
    replyFailed_ = failed || !onBase;
    fetch = fetch_;
    replyFetch_ = fetch;
  }
  PostMessage(WM_FETCH_REPLY_READY, static_cast<intptr_t>(fetch));
  return {};
}

intptr_t ServicePagePopup::HandleCustomMessage(UiMessage& message, bool& handled) {
  if (message.id != WM_FETCH_REPLY_READY) return UiWindow::HandleCustomMessage(message, handled);
  handled = true;
  std::wstring reply;
  bool failed = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // A reply of a fetch that was replaced or stopped since is dropped.
    if (static_cast<uint64_t>(message.wParam) != fetch_ || replyFetch_ != fetch_) return 0;
    // Copied out so that the page script runs without the lock held.
    reply = reply_;
    failed = replyFailed_;
  }
  if (PageBrowser* browser = Browser()) {
    browser->CallPageScript(failed ? std::wstring(kFetchFailureFunction) : callback_, {reply});
  }
  return 0;
}

void ServicePagePopup::Notify(NotifyEvent& event) {
  if (event.type == kNotifyClick && event.sender &&
      event.sender->GetId() == ControlId(ServicePagePopupControl::Close)) {
    Close(kIdCancel);
  }
}

}  // namespace lumvel
