#pragma once

// A message with OK, Cancel and a check box (layout ConfirmCheckDialog.xml).

#include "ui/dialogs/FamilyDialog.h"

namespace lumvel {

enum class ConfirmCheckDialogControl : int32_t {
  CloseButton = ControlId(FamilyDialogControl::CloseButton),
  Message = ControlId(FamilyDialogControl::Text),
  OkButton = ControlId(FamilyDialogControl::OkButton),
  CancelButton = ControlId(FamilyDialogControl::CancelButton),
  CheckBox = ControlId(FamilyDialogControl::Title),
};

class ConfirmCheckDialog : public FamilyDialog {
 public:
  ConfirmCheckDialog();
  std::wstring GetWindowClassName() const override { return L"LumvelConfirmCheckDialog"; }
  bool ok = false;
  // The check box: live while the dialog is open, as it stood when the
  // dialog closed afterwards (whatever button closed it); false without it.
  bool IsChecked() const;

 protected:
  void Accept() override { ok = true; }
  intptr_t OnDestroy(UiMessage& message, bool& handled) override;

 private:
  bool checkedAtClose_ = false;
};

}  // namespace lumvel
