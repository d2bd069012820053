/*
 * Takes one line of text, where Return and the OK button both end in Accept, which trims the
 * edit's text and keeps it for the caller.
 */
#include "ui/dialogs/TextInputDialog.h"

#include "foundation/HtmlCleanup.h"
#include "foundation/StringUtil.h"
#include "ui/kit/UiControl.h"

namespace lumvel {

using Control = TextInputDialogControl;

TextInputDialog::TextInputDialog() : FamilyDialog(L"TextInputDialog.xml", true) {}

void TextInputDialog::Accept() {
  UiControl* edit = GetPaintManager().FindControl(Control::Edit);
  // Without the edit, the earlier text stays.
  if (!edit) return;
  std::wstring value = edit->GetText();
  TrimLeft(value, BlankCharacters);
  TrimRight(value, BlankCharacters);
  text = value;
}

void TextInputDialog::Notify(NotifyEvent& event) {
  if (event.type == kNotifyReturn && event.sender &&
      event.sender->GetId() == ControlId(Control::Edit)) {
    AcceptAndClose();
    return;
  }
  FamilyDialog::Notify(event);
}

intptr_t TextInputDialog::OnKeyDown(UiMessage& message, bool& handled) {
  // Return anywhere in the dialog accepts, as the OK button does. The
  // edit's own Return arrives as a notification instead.
  UiControl* edit = GetPaintManager().FindControl(Control::Edit);
  // Return inside the edit is left to Notify; handling it here as well could accept the same key
  // press twice.
  const bool inEdit = edit && gtk_widget_has_focus(edit->GetWidget());
  if (message.wParam == kVkReturn && !inEdit) {
    AcceptAndClose();
    handled = true;
    return 0;
  }
  handled = false;
  return 0;
}

}  // namespace lumvel
