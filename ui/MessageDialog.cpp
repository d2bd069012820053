/*
 * Runs small dialogs whose windows are built from layout files and whose buttons are recognised by
 * control ID. The shared base creates the window and turns a click into a close code; a derived
 * class supplies the layout name and an Accept step that copies control state into its own fields.
 * Those fields outlive the window, so callers can read them once the modal loop has ended.
 */
#include "ui/MessageDialog.h"

#include "foundation/HtmlCleanup.h"
#include "foundation/StringUtil.h"
#include "ui/kit/UiControl.h"

namespace lumvel {

namespace {

// The numbers are shared by the layouts but not the kind of control: 101 is a text, a check box in
// CheckMessageDialog or an edit in TextInputDialog, and 104 is a title or the check box of
// ConfirmCheckDialog.
constexpr int32_t kCloseButton = 100;
constexpr int32_t kTextControl = 101;
constexpr int32_t kOkButton = 102;
constexpr int32_t kCancelButton = 103;
constexpr int32_t kTitleControl = 104;

}  // namespace

// ---- FamilyDialog ----

FamilyDialog::FamilyDialog(std::wstring layoutName, bool keepCaption)
    : layoutName_(std::move(layoutName)), keepCaption_(keepCaption) {}

void FamilyDialog::SetText(UiWindow& dialog, const std::wstring& text) {
  if (UiControl* control = dialog.GetPaintManager().FindControl(kTextControl))
    control->SetText(text);
}

void FamilyDialog::SetTitle(UiWindow& dialog, const std::wstring& text) {
  if (UiControl* control = dialog.GetPaintManager().FindControl(kTitleControl))
    control->SetText(text);
}

intptr_t FamilyDialog::OnCreate(UiMessage&, bool& handled) {
  handled = true;
  if (!CreateFromLayout(layoutName_, nullptr, keepCaption_)) return -1;
  ResizeToLayout();
  // Centring comes after the resize because it depends on the final size.
  CenterWindow();
  return 0;
}

void FamilyDialog::AcceptAndClose() {
  // Accept reads the controls, so it must run while the window still exists.
  Accept();
  Close(kIdOk);
}

void FamilyDialog::Notify(NotifyEvent& event) {
  if (event.type != kNotifyClick || !event.sender) return;
  switch (event.sender->GetId()) {
    case kCloseButton:
    case kCancelButton:
      Close(kIdCancel);
      break;
    case kOkButton:
      AcceptAndClose();
      break;
    default:
      break;
  }
}

// ---- The modal dialogs ----

MessageDialog::MessageDialog() : FamilyDialog(L"MessageDialog.xml", false) {}

CheckMessageDialog::CheckMessageDialog() : FamilyDialog(L"CheckMessageDialog.xml", false) {}

void CheckMessageDialog::Accept() {
  ok = true;
  UiControl* box = GetPaintManager().FindControl(kTextControl);
  // A layout without the box counts as unchecked.
  boxChecked = box && box->IsSelected();
}

ConfirmCheckDialog::ConfirmCheckDialog() : FamilyDialog(L"ConfirmCheckDialog.xml", false) {}

bool ConfirmCheckDialog::IsChecked() const {
  // Once the window is gone its controls cannot be asked, so the value saved by OnDestroy answers.
  if (!IsWindow()) return checkedAtClose_;
  UiControl* box =
      const_cast<ConfirmCheckDialog*>(this)->GetPaintManager().FindControl(kTitleControl);
  return box && box->IsSelected();
}

intptr_t ConfirmCheckDialog::OnDestroy(UiMessage&, bool& handled) {
  UiControl* box = GetPaintManager().FindControl(kTitleControl);
  checkedAtClose_ = box && box->IsSelected();
  // Left unhandled so that destroy processing elsewhere still takes place.
  handled = false;
  return 0;
}

TextInputDialog::TextInputDialog() : FamilyDialog(L"TextInputDialog.xml", true) {}

void TextInputDialog::Accept() {
  UiControl* edit = GetPaintManager().FindControl(kTextControl);
  // Without the edit, text keeps its value, yet AcceptAndClose still closes with kIdOk.
  if (!edit) return;
  std::wstring value = edit->GetText();
  TrimLeft(value, BlankCharacters);
  TrimRight(value, BlankCharacters);
  text = value;
}

void TextInputDialog::Notify(NotifyEvent& event) {
  if (event.type == kNotifyReturn && event.sender && event.sender->GetId() == kTextControl) {
    AcceptAndClose();
    return;
  }
  FamilyDialog::Notify(event);
}

intptr_t TextInputDialog::OnKeyDown(UiMessage& message, bool& handled) {
  // Return anywhere in the dialog accepts, as button 102 does. The edit's
  // own Return arrives as a notification instead.
  UiControl* edit = GetPaintManager().FindControl(kTextControl);
  const bool inEdit = edit && gtk_widget_has_focus(edit->GetWidget());
  if (message.wParam == kVkReturn && !inEdit) {
    AcceptAndClose();
    handled = true;
    return 0;
  }
  handled = false;
  return 0;
}

// ---- InfoPopup ----

intptr_t InfoPopup::OnCreate(UiMessage&, bool& handled) {
  handled = true;
  if (!CreateFromLayout(L"InfoPopup.xml", nullptr, true)) return -1;
  ResizeToLayout();
  return 0;
}

void InfoPopup::SetText(const std::wstring& text) {
  if (UiControl* control = GetPaintManager().FindControl(100)) control->SetText(text);
}

}  // namespace lumvel
