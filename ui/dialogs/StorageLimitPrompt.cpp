/*
 * Writes the stored cache limit into the prompt when the window starts and turns the settings
 * button into a flag and a close. Other events go to the base dialog.
 */
#include "ui/dialogs/StorageLimitPrompt.h"

#include <cwchar>

#include "foundation/Settings.h"
#include "ui/kit/UiControl.h"

namespace lumvel {

namespace {

using Control = StorageLimitPromptControl;

constexpr wchar_t kLimitPattern[] =
    L"下载的书籍占用的空间已超过缓存上限 %d MB。\n可以在设置中调整上限，或者现在清理下载的章节。";

}  // namespace

StorageLimitPrompt::StorageLimitPrompt() : FamilyDialog(L"StorageLimitPrompt.xml", false) {}

std::wstring StorageLimitPrompt::FormatLimit(int32_t megabytes) {
  wchar_t buffer[160];
  swprintf(buffer, sizeof buffer / sizeof buffer[0], kLimitPattern, megabytes);
  return buffer;
}

void StorageLimitPrompt::Notify(NotifyEvent& event) {
  if (event.type == kNotifyWindowInit) {
    if (UiControl* limit = GetPaintManager().FindControl(Control::Limit))
      limit->SetText(FormatLimit(AppSettings::Instance().GetCacheLimitMb()));
    return;
  }
  if (event.type == kNotifyClick && event.sender &&
      event.sender->GetId() == ControlId(Control::SettingsButton)) {
    // Set before closing, so the caller finds it once the modal call returns. This path bypasses
    // Accept, so cleanNow stays false.
    openSettings = true;
    Close(kIdOk);
    return;
  }
  FamilyDialog::Notify(event);
}

}  // namespace lumvel
