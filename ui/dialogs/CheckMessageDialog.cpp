/*
 * Accept copies the check box into a plain member, which callers can read later; a missing box
 * counts as unchecked.
 */
#include "ui/dialogs/CheckMessageDialog.h"

#include "ui/kit/UiControl.h"

namespace lumvel {

CheckMessageDialog::CheckMessageDialog() : FamilyDialog(L"CheckMessageDialog.xml", false) {}

void CheckMessageDialog::Accept() {
  ok = true;
  UiControl* box = GetPaintManager().FindControl(CheckMessageDialogControl::DoNotAskAgain);
  boxChecked = box && box->IsSelected();
}

}  // namespace lumvel
