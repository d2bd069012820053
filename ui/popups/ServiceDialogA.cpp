/*
 * Shows a service page in a reader browser and turns what the page or the user does into a modal
 * result. Creation and browser setup are shared with SignInPopup through CreateReaderBrowserPopup,
 * and OnDestroy undoes the browser's link to this host. success_ is set before Close, so it is
 * ready once the popup has closed.
 */
#include "ui/popups/ServiceDialogA.h"

#include "ui/kit/UiControl.h"
#include "ui/popups/SignInPopup.h"

namespace lumvel {

intptr_t ServiceDialogA::OnCreate(UiMessage&, bool& handled) {
  handled = true;
  return CreateReaderBrowserPopup(*this, L"ServiceDialogA.xml", *this, address_) ? 0 : -1;
}

intptr_t ServiceDialogA::OnDestroy(UiMessage&, bool&) {
  DetachReaderBrowserHost(*this);
  return 0;
}

void ServiceDialogA::OnLoginCompleted() {
  success_ = true;
  Close(kIdOk);
}

void ServiceDialogA::OpenSignIn() {
  ShowWindow(false);
  SignInPopup signIn;
  signIn.SetAddress(SignInPageAddress());
  if (signIn.Create(owner_, GetTitle(), kPopupDialogStyle, 0, 0, 0, kSignInPopupWidth,
                    kSignInPopupHeight) != 0) {
    PaintManager& manager = signIn.GetPaintManager();
    // Takes only the title and picture of preset 2; the size was already given to Create.
    if (const SizePreset* preset = FindSizePreset(2)) {
      if (UiControl* title = manager.FindControl(SignInPopupControl::Title))
        title->SetText(preset->title);
      if (UiControl* picture = manager.FindControl(SignInPopupControl::TitlePicture)) {
        picture->SetVisible(true);
        picture->SetImage(TitlePictureText(preset->picture, true));
      }
    }
    signIn.ShowModal();
    // Only ever raises the flag, so a cancelled sign-in does not erase an earlier success.
    if (signIn.GetSuccess()) success_ = true;
  }
  Close(success_ ? kIdOk : kIdCancel);
}

void ServiceDialogA::Notify(NotifyEvent& event) {
  if (event.type == kNotifyClick && event.sender &&
      event.sender->GetId() == static_cast<int32_t>(ServiceDialogAControl::Close)) {
    Close(kIdCancel);
  }
}

}  // namespace lumvel
