#pragma once

// What the small modal dialogs every window uses share (MessageDialog,
// CheckMessageDialog, ConfirmCheckDialog, TextInputDialog). Each is a toolkit
// window built from the layout named after its class.
//
// They are used alike: construct on the stack, Create with the owner as
// parent, the application title and kDialogStyle (default position and
// size), optionally set texts, ShowModal, read the results, destroy. Their
// buttons: the close button and Cancel close, OK sets the results first.
// Following GNOME, the affirmative button stands last, at the right.

#include <string>

#include "ui/kit/UiWindow.h"

namespace lumvel {

// The ids every layout of the family gives the same roles.
enum class FamilyDialogControl : int32_t {
  CloseButton = 100,
  Text = 101,  // the message, or the text input's edit
  OkButton = 102,
  CancelButton = 103,
  Title = 104,  // the title, or the text input's prompt
};

class FamilyDialog : public UiWindow {
 public:
  // The Text / Title control of `dialog`; nothing when it is missing.
  static void SetText(UiWindow& dialog, const std::wstring& text);
  static void SetTitle(UiWindow& dialog, const std::wstring& text);

 protected:
  FamilyDialog(std::wstring layoutName, bool keepCaption);
  intptr_t OnCreate(UiMessage& message, bool& handled) override;
  void Notify(NotifyEvent& event) override;
  // The OK button: the class sets its results; the dialog then closes.
  virtual void Accept() = 0;
  void AcceptAndClose();

 private:
  std::wstring layoutName_;
  bool keepCaption_;
};

}  // namespace lumvel
