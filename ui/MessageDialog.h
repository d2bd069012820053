#pragma once

// The small dialogs every window uses: MessageDialog (a message with OK and
// Cancel), CheckMessageDialog (a fixed question with a check box read after
// OK), ConfirmCheckDialog (a message with OK, Cancel and a check box),
// TextInputDialog (one line of text) and InfoPopup (a hint window showing
// one text). Each is a toolkit window built from its own layout.
//
// The four modal ones are used alike: construct on the stack, Create with
// the owner as parent, the application title and kDialogStyle (default
// position and size), optionally set texts, ShowModal, read the results,
// destroy. Their buttons: 100 closes, 102 is OK (sets the results), 103 is
// Cancel. InfoPopup lives on the heap of the window that owns it, which
// places and shows it.

#include <string>

#include "ui/kit/UiWindow.h"

namespace lumvel {

// What the modal dialogs of the family share.
class FamilyDialog : public UiWindow {
 public:
  // Control 101 of `dialog` (the message, or the initial text of the text
  // input's edit) / control 104 (the title, or the text input's prompt);
  // nothing when the control is missing.
  static void SetText(UiWindow& dialog, const std::wstring& text);
  static void SetTitle(UiWindow& dialog, const std::wstring& text);

 protected:
  FamilyDialog(std::wstring layoutName, bool keepCaption);
  intptr_t OnCreate(UiMessage& message, bool& handled) override;
  void Notify(NotifyEvent& event) override;
  // Button 102: the class sets its results; the dialog then closes.
  virtual void Accept() = 0;
  void AcceptAndClose();

 private:
  std::wstring layoutName_;
  bool keepCaption_;
};

class MessageDialog : public FamilyDialog {
 public:
  MessageDialog();
  std::wstring GetWindowClassName() const override { return L"LumvelMessageDialog"; }
  // Button 102 was pressed.
  bool ok = false;

 protected:
  void Accept() override { ok = true; }
};

class CheckMessageDialog : public FamilyDialog {
 public:
  CheckMessageDialog();
  std::wstring GetWindowClassName() const override { return L"LumvelCheckMessageDialog"; }
  bool ok = false;
  // Check box 101 as it stood when OK was pressed; false otherwise.
  bool boxChecked = false;

 protected:
  void Accept() override;
};

class ConfirmCheckDialog : public FamilyDialog {
 public:
  ConfirmCheckDialog();
  std::wstring GetWindowClassName() const override { return L"LumvelConfirmCheckDialog"; }
  bool ok = false;
  // Check box 104: live while the dialog is open, as it stood when the
  // dialog closed afterwards (whatever button closed it); false without it.
  bool IsChecked() const;

 protected:
  void Accept() override { ok = true; }
  intptr_t OnDestroy(UiMessage& message, bool& handled) override;

 private:
  bool checkedAtClose_ = false;
};

class TextInputDialog : public FamilyDialog {
 public:
  TextInputDialog();
  std::wstring GetWindowClassName() const override { return L"LumvelTextInputDialog"; }
  // The accepted text: edit 101 trimmed of blanks; unchanged (empty for a
  // new dialog) unless OK or Return accepted it.
  std::wstring GetText() const { return text; }
  std::wstring text;

 protected:
  void Accept() override;
  void Notify(NotifyEvent& event) override;
  intptr_t OnKeyDown(UiMessage& message, bool& handled) override;
};

// A hint window that shows one text. Created by its owner as a pop-up tool
// window (style 0x86000000, WS_EX_TOOLWINDOW), hidden; the owner places,
// fills and shows it, and deletes it.
class InfoPopup : public UiWindow {
 public:
  InfoPopup() = default;
  std::wstring GetWindowClassName() const override { return L"LumvelInfoPopup"; }
  // Control 100; nothing when it is missing.
  void SetText(const std::wstring& text);

 protected:
  intptr_t OnCreate(UiMessage& message, bool& handled) override;
};

}  // namespace lumvel
