#pragma once

// ServicePagePopup: a page of the product's service (account and report
// pages) in a modal popup (layout ServicePagePopup.xml) with a PageBrowser
// (102) whose callback it is. The page may switch the popup between the four
// sizes of the sign-in popup, sign in (AllowPageSignIn while the popup
// lives), report a completed sign-in, close it, and have
// the program fetch a path below the service's site base, whose reply goes
// back to a script function of the page (successCallback, or one the page
// names; a failed fetch calls failCallback). One fetch runs at a time: a new
// one replaces it, and the reply of a replaced or abandoned fetch never
// reaches the page. Without a service
// base there is no page: Create returns 0. User-interface thread only,
// except OnResponse.

#include <cstdint>
#include <mutex>
#include <string>

#include "http/HttpTaskOwner.h"
#include "ui/browser/PageBrowser.h"
#include "ui/kit/UiWindow.h"
#include "ui/popups/SignInPopup.h"

namespace lumvel {

class HttpTask;

enum class ServicePagePopupControl : int32_t {
  Title = 100,
  Close = 101,
  Browser = 102,
  TitlePicture = 103,
};

// Posted to the popup when a fetch's reply is stored (wParam: the fetch's
// number).
inline constexpr uint32_t WM_FETCH_REPLY_READY = 2025;
// The page function that gets the reply of a gotoUrl fetch.
inline constexpr wchar_t kFetchReplyFunction[] = L"successCallback";
// The page function that a failed fetch calls instead (with what the reply's
// body decoded to, usually nothing): a failure never reaches a success
// function.
inline constexpr wchar_t kFetchFailureFunction[] = L"failCallback";

class ServicePagePopup : public UiWindow, public PageCallback, public HttpTaskOwner {
 public:
  ServicePagePopup() = default;
  // Ends a running fetch: no reply reaches a destroyed popup.
  ~ServicePagePopup() override;
  std::wstring GetWindowClassName() const override { return L"LumvelServicePagePopup"; }

  // The page's address; set before Create.
  void SetAddress(const std::wstring& address) { address_ = address; }
  const std::wstring& GetAddress() const { return address_; }
  bool GetSuccess() const { return success_; }
  // Shows the title-bar picture 103 with the image description `text`.
  void ShowStatusText(const std::wstring& text);

  // Fetches `path` below the service's site base for the page function
  // `callback`, replacing a running fetch. Nothing for a path that leaves the
  // base, a callback name that is no script identifier, or with the service
  // off.
  void StartFetch(const std::wstring& path, const std::wstring& callback);
  bool IsFetching() const { return task_ != nullptr; }

  // PageCallback.
  void OnSizeRequest1() override { ApplySizePreset(*this, 1); }
  void OnSizeRequest2() override { ApplySizePreset(*this, 2); }
  void OnSizeRequest3() override { ApplySizePreset(*this, 3); }
  void OnSizeRequest4() override { ApplySizePreset(*this, 4); }
  void OnLoginCompleted() override { success_ = true; }
  void FetchServicePage(const std::wstring& path) override {
    StartFetch(path, kFetchReplyFunction);
  }
  // FetchPage (path, function).
  void OnPagePairRequest7(const std::wstring& path, const std::wstring& callback) override {
    StartFetch(path, callback);
  }
  // ClosePage.
  void OnPageRequest3() override { Close(kIdOk); }

  // HttpTaskOwner, on the task's worker thread.
  std::wstring OnResponse(HttpTask* task, bool failed, Event* stopEvent) override;
  void OnProgress(HttpTask*, int32_t, double) override {}

 protected:
  intptr_t OnCreate(UiMessage& message, bool& handled) override;
  intptr_t OnDestroy(UiMessage& message, bool& handled) override;
  intptr_t HandleCustomMessage(UiMessage& message, bool& handled) override;
  void Notify(NotifyEvent& event) override;

 private:
  PageBrowser* Browser();
  void StopFetch();

  std::wstring address_;
  bool success_ = false;
  std::wstring callback_;
  std::mutex lock_;          // task_, fetch_, reply_, replyFetch_
  HttpTask* task_ = nullptr;  // owned by the download manager
  uint64_t fetch_ = 0;        // the number of the latest fetch
  std::wstring reply_;
  bool replyFailed_ = false;
  uint64_t replyFetch_ = 0;  // the fetch the stored reply answers
};

}  // namespace lumvel
