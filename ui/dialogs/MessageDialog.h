#pragma once

// A message with OK and Cancel (layout MessageDialog.xml).

#include "ui/dialogs/FamilyDialog.h"

namespace lumvel {

enum class MessageDialogControl : int32_t {
  CloseButton = ControlId(FamilyDialogControl::CloseButton),
  Message = ControlId(FamilyDialogControl::Text),
  OkButton = ControlId(FamilyDialogControl::OkButton),
  CancelButton = ControlId(FamilyDialogControl::CancelButton),
  Title = ControlId(FamilyDialogControl::Title),
};

class MessageDialog : public FamilyDialog {
 public:
  MessageDialog();
  std::wstring GetWindowClassName() const override { return L"LumvelMessageDialog"; }
  // The OK button was pressed.
  bool ok = false;

 protected:
  void Accept() override { ok = true; }
};

}  // namespace lumvel
