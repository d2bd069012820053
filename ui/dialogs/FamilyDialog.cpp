/*
 * Builds the controls from the subclass's layout while the window is being created, then turns
 * button clicks into a close with kIdOk or kIdCancel. Texts can therefore be set only after
 * Create, when the controls exist.
 */
#include "ui/dialogs/FamilyDialog.h"

#include "ui/kit/UiControl.h"

namespace lumvel {

using Control = FamilyDialogControl;

FamilyDialog::FamilyDialog(std::wstring layoutName, bool keepCaption)
    : layoutName_(std::move(layoutName)), keepCaption_(keepCaption) {}

void FamilyDialog::SetText(UiWindow& dialog, const std::wstring& text) {
  if (UiControl* control = dialog.GetPaintManager().FindControl(Control::Text))
    control->SetText(text);
}

void FamilyDialog::SetTitle(UiWindow& dialog, const std::wstring& text) {
  if (UiControl* control = dialog.GetPaintManager().FindControl(Control::Title))
    control->SetText(text);
}

intptr_t FamilyDialog::OnCreate(UiMessage&, bool& handled) {
  handled = true;
  if (!CreateFromLayout(layoutName_, nullptr, keepCaption_)) return -1;
  ResizeToLayout();
  CenterWindow();
  return 0;
}

void FamilyDialog::AcceptAndClose() {
  // Accept comes first so that the results are in place before the dialog closes.
  Accept();
  Close(kIdOk);
}

void FamilyDialog::Notify(NotifyEvent& event) {
  if (event.type != kNotifyClick || !event.sender) return;
  switch (static_cast<Control>(event.sender->GetId())) {
    case Control::CloseButton:
    case Control::CancelButton:
      Close(kIdCancel);
      break;
    case Control::OkButton:
      AcceptAndClose();
      break;
    // ConfirmCheckDialog's check box carries the Title id and lands here, so clicking it leaves
    // the dialog open.
    default:
      break;
  }
}

}  // namespace lumvel
