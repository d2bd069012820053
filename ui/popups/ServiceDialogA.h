#pragma once

// A service page about the open book in a modal popup (layout
// ServiceDialogA.xml) with a ReaderBrowser (102) whose host it is. The page
// may ask for the sign-in popup (ShowLogin): this popup hides, runs a
// SignInPopup on its owner and closes afterwards, successful exactly when
// the sign-in was. A sign-in on its own page closes it with success; the
// page's ClosePage closes it. Without an address (the service is off)
// Create returns 0 and nothing opens. User-interface thread only.

#include <cstdint>
#include <string>

#include "ui/browser/ReaderBrowser.h"
#include "ui/kit/UiWindow.h"

namespace lumvel {

enum class ServiceDialogAControl : int32_t {
  Close = 100,
  Title = 101,
  Browser = 102,
};

// Size of the sign-in popup that popup A opens.
inline constexpr int32_t kSignInPopupWidth = 361;
inline constexpr int32_t kSignInPopupHeight = 288;

class ServiceDialogA : public UiWindow, public ReaderBrowserHost {
 public:
  // `owner`: the window that opens it, the parent of the sign-in popup.
  explicit ServiceDialogA(UiWindowHandle owner) : owner_(owner) {}
  std::wstring GetWindowClassName() const override { return L"LumvelServiceDialogA"; }

  // Set before Create.
  void SetAddress(const std::wstring& address) { address_ = address; }
  const std::wstring& GetAddress() const { return address_; }
  bool GetSuccess() const { return success_; }

  // Hides this popup, runs the sign-in popup modally on the owner, takes
  // its result and closes this popup. Without a sign-in page (the service
  // is off) nothing opens and this popup closes unsuccessful.
  void OpenSignIn();

  // ReaderBrowserHost.
  void OnLoginCompleted() override;
  // ShowLogin.
  void OnServiceRequest3() override { OpenSignIn(); }
  // ClosePage.
  void OnServiceRequest4() override { Close(kIdOk); }

 protected:
  intptr_t OnCreate(UiMessage& message, bool& handled) override;
  intptr_t OnDestroy(UiMessage& message, bool& handled) override;
  void Notify(NotifyEvent& event) override;

 private:
  std::wstring address_;
  bool success_ = false;
  UiWindowHandle owner_;
};

}  // namespace lumvel
