#pragma once

// The notice of a newer program version (layout UpdateDialog.xml): the
// offered version, the description's extra text and the change list, with
// the update button and Cancel.

#include <string>

#include "ui/dialogs/FamilyDialog.h"

namespace lumvel {

enum class UpdateDialogControl : int32_t {
  CloseButton = ControlId(FamilyDialogControl::CloseButton),
  Message = ControlId(FamilyDialogControl::Text),
  UpdateButton = ControlId(FamilyDialogControl::OkButton),
  CancelButton = ControlId(FamilyDialogControl::CancelButton),
  Title = ControlId(FamilyDialogControl::Title),
};

class UpdateDialog : public FamilyDialog {
 public:
  UpdateDialog();
  std::wstring GetWindowClassName() const override { return L"LumvelUpdateDialog"; }
  // The notice's text of an offer.
  static std::wstring FormatMessage(const std::wstring& version, const std::wstring& extra,
                                    const std::wstring& changes);
  // The update button was pressed.
  bool ok = false;

 protected:
  void Accept() override { ok = true; }
};

// Shows the notice modally over `owner`, with the owner's title; true when the reader chose to
// update. A dialog that cannot be shown counts as Cancel.
bool ShowUpdateDialog(const std::wstring& version, const std::wstring& extra,
                      const std::wstring& changes, UiWindow& owner);

}  // namespace lumvel
