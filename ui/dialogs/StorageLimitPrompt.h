#pragma once

// The prompt shown when the stored books take more than the cache limit
// (layout StorageLimitPrompt.xml): it names the limit and offers to change
// the settings or to clean up now.
//
// Modal use as the message dialogs (FamilyDialog.h); afterwards the caller
// reads the two flags: at most one is set, none when the prompt was closed.

#include <cstdint>
#include <string>

#include "ui/dialogs/FamilyDialog.h"

namespace lumvel {

enum class StorageLimitPromptControl : int32_t {
  CloseButton = ControlId(FamilyDialogControl::CloseButton),
  SettingsButton = 101,
  CleanButton = ControlId(FamilyDialogControl::OkButton),
  LaterButton = ControlId(FamilyDialogControl::CancelButton),
  Limit = 104,  // the text naming the limit
};

class StorageLimitPrompt : public FamilyDialog {
 public:
  StorageLimitPrompt();
  std::wstring GetWindowClassName() const override { return L"LumvelStorageLimitPrompt"; }
  // The text of the limit control for a limit of `megabytes`.
  static std::wstring FormatLimit(int32_t megabytes);

  // The clean-up button was pressed.
  bool cleanNow = false;
  // The settings button was pressed.
  bool openSettings = false;

 protected:
  void Notify(NotifyEvent& event) override;
  void Accept() override { cleanNow = true; }
};

}  // namespace lumvel
