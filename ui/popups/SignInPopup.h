#pragma once

// The service's sign-in page in a modal popup (layout SignInPopup.xml) with
// a ReaderBrowser (102) whose host it is. The page may switch the popup
// between four sizes (SetSize1 to SetSize4) and close it (ClosePage); a
// completed sign-in sets the success flag, which the opener reads after
// ShowModal. Without a service base there is no sign-in page: Create
// returns 0 and nothing opens. User-interface thread only.

#include <cstdint>
#include <string>

#include "ui/browser/ReaderBrowser.h"
#include "ui/kit/LayoutBuilder.h"
#include "ui/kit/UiWindow.h"

namespace lumvel {

enum class SignInPopupControl : int32_t {
  Title = 100,
  Close = 101,
  Browser = 102,
  TitlePicture = 103,
};

// The title-bar sizes that the sign-in and service page popups offer.
struct SizePreset {
  const wchar_t* title;
  int32_t picture;
  int32_t width;
  int32_t height;
};
// Preset 1 to 4; null for any other number.
const SizePreset* FindSizePreset(int32_t preset);
// The title-bar picture description of picture `number`: the short form
// (preset 1) or the long one (presets 2 to 4 and ShowStatusText).
std::wstring TitlePictureText(int32_t number, bool longForm);
// Preset `preset` on `window`: picture 103 shown and set, title 100 set,
// the window resized keeping its top-left corner, repainted. A missing
// control skips its step; an unknown preset does nothing.
void ApplySizePreset(UiWindow& window, int32_t preset);

// The sign-in page's address: "" while the service's site base is off.
std::wstring SignInPageAddress();

// What both reader-browser popups do on create: build `layout` with the
// reader browser for its ReaderBrowser element, make `host` the host of
// control 102, let its pages sign in (AllowPageSignIn), navigate it to
// `address` and centre the window on its parent. False (the window is not made) for an empty address or a layout
// that cannot be built.
bool CreateReaderBrowserPopup(UiWindow& window, const std::wstring& layout,
                              ReaderBrowserHost& host, const std::wstring& address);

// What both do on destroy: the browser control, which may outlive the
// window until its tree is released, forgets its host and may no longer
// sign in.
void DetachReaderBrowserHost(UiWindow& window);

class SignInPopup : public UiWindow, public ReaderBrowserHost {
 public:
  SignInPopup() = default;
  std::wstring GetWindowClassName() const override { return L"LumvelSignInPopup"; }

  // Set before Create.
  void SetAddress(const std::wstring& address) { address_ = address; }
  const std::wstring& GetAddress() const { return address_; }
  bool GetSuccess() const { return success_; }

  // ReaderBrowserHost.
  void OnSizeRequest1() override { ApplySizePreset(*this, 1); }
  void OnSizeRequest2() override { ApplySizePreset(*this, 2); }
  void OnSizeRequest3() override { ApplySizePreset(*this, 3); }
  void OnSizeRequest4() override { ApplySizePreset(*this, 4); }
  void OnLoginCompleted() override { success_ = true; }
  // ClosePage.
  void OnServiceRequest4() override { Close(kIdOk); }

 protected:
  intptr_t OnCreate(UiMessage& message, bool& handled) override;
  intptr_t OnDestroy(UiMessage& message, bool& handled) override;
  void Notify(NotifyEvent& event) override;

 private:
  std::wstring address_;
  bool success_ = false;
};

}  // namespace lumvel
