/*
 * Keeps the check box readable after the dialog has closed: IsChecked asks the control while the
 * window exists, and afterwards returns the state OnDestroy saved.
 */
#include "ui/dialogs/ConfirmCheckDialog.h"

#include "ui/kit/UiControl.h"

namespace lumvel {

ConfirmCheckDialog::ConfirmCheckDialog() : FamilyDialog(L"ConfirmCheckDialog.xml", false) {}

bool ConfirmCheckDialog::IsChecked() const {
  if (!IsWindow()) return checkedAtClose_;
  UiControl* box = const_cast<ConfirmCheckDialog*>(this)->GetPaintManager().FindControl(
      ConfirmCheckDialogControl::CheckBox);
  return box && box->IsSelected();
}

intptr_t ConfirmCheckDialog::OnDestroy(UiMessage&, bool& handled) {
  UiControl* box = GetPaintManager().FindControl(ConfirmCheckDialogControl::CheckBox);
  checkedAtClose_ = box && box->IsSelected();
  // Left unhandled so that the destroy message still gets its usual processing.
  handled = false;
  return 0;
}

}  // namespace lumvel
