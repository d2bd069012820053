#pragma once

// One line of text under a prompt (layout TextInputDialog.xml); the window
// keeps its caption.

#include "ui/dialogs/FamilyDialog.h"

namespace lumvel {

enum class TextInputDialogControl : int32_t {
  Edit = ControlId(FamilyDialogControl::Text),
  OkButton = ControlId(FamilyDialogControl::OkButton),
  CancelButton = ControlId(FamilyDialogControl::CancelButton),
  Prompt = ControlId(FamilyDialogControl::Title),
};

class TextInputDialog : public FamilyDialog {
 public:
  TextInputDialog();
  std::wstring GetWindowClassName() const override { return L"LumvelTextInputDialog"; }
  // The accepted text: the edit's text trimmed of blanks; unchanged (empty
  // for a new dialog) unless OK or Return accepted it.
  std::wstring GetText() const { return text; }
  std::wstring text;

 protected:
  void Accept() override;
  void Notify(NotifyEvent& event) override;
  intptr_t OnKeyDown(UiMessage& message, bool& handled) override;
};

}  // namespace lumvel
