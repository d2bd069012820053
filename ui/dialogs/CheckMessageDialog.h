#pragma once

// The quit question while books download, with a check box that stops the
// question (layout CheckMessageDialog.xml).

#include "ui/dialogs/FamilyDialog.h"

namespace lumvel {

enum class CheckMessageDialogControl : int32_t {
  CloseButton = ControlId(FamilyDialogControl::CloseButton),
  DoNotAskAgain = ControlId(FamilyDialogControl::Text),
  QuitButton = ControlId(FamilyDialogControl::OkButton),
  CancelButton = ControlId(FamilyDialogControl::CancelButton),
};

class CheckMessageDialog : public FamilyDialog {
 public:
  CheckMessageDialog();
  std::wstring GetWindowClassName() const override { return L"LumvelCheckMessageDialog"; }
  bool ok = false;
  // The check box as it stood when OK was pressed; false otherwise.
  bool boxChecked = false;

 protected:
  void Accept() override;
};

}  // namespace lumvel
