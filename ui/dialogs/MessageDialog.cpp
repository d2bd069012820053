/*
 * Passes its layout's name to FamilyDialog, which does the rest.
 */
#include "ui/dialogs/MessageDialog.h"

namespace lumvel {

MessageDialog::MessageDialog() : FamilyDialog(L"MessageDialog.xml", false) {}

}  // namespace lumvel
