// Placement, size and the boss-key hotkey.

#include <cstdint>
#include <string>

#include "foundation/Settings.h"
#include "foundation/StringUtil.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/kit/GlobalHotkey.h"
#include "ui/kit/UiApplication.h"
#include "ui/kit/UiKeys.h"
#include "ui/kit/WorkArea.h"
#include "ui/popups/SuggestionPopup.h"
#include "ui/shelf/HotkeyText.h"
#include "ui/shelf/ShelfTexts.h"
#include "ui/shelf/ShelfWindow.h"

namespace lumvel {

namespace {

constexpr int32_t kDefaultWidth = 950;
constexpr int32_t kDefaultHeight = 680;
// The boss key's registration id (one per window).
constexpr int32_t kBossKeyId = 0xC0B5;
// The hotkey label: its prefix and the space added to the measured text.
constexpr wchar_t kHotkeyLabelPrefix[] = L"老板键：";
constexpr int32_t kHotkeyLabelExtra = 25;
constexpr wchar_t kHotkeyFailedTitle[] = L"老板键";
constexpr wchar_t kHotkeyFailedText[] =
    L"老板键 %s 无法使用：它已被其他程序占用，或当前桌面不支持全局热键。";
constexpr wchar_t kHotkeyTypingText[] =
    L"老板键 %s 无法使用：字母和数字键需要与 Ctrl 或 Alt 一起使用。";

// A letter or digit grabbed without Ctrl or Alt would be taken from every
// program's typing.
bool TakesTyping(uint32_t modifiers, int32_t key) {
  const bool printable = (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9');
  return printable && (modifiers & (kModControl | kModAlt)) == 0;
}

// The application's title, or the window's while the program has none.
std::wstring CaptionOf(const UiWindow& window) {
  std::wstring title = UiApplication::Instance().GetString(kStringAppTitle);
  return title.empty() ? window.GetTitle() : title;
}

// The combination as a reader reads it ("Ctrl+Alt+F9"); "" for none.
std::wstring DisplayForm(uint32_t modifiers, int32_t key) {
  int32_t flags = 0;
  if (modifiers & kModControl) flags |= kHotkeyControl;
  if (modifiers & kModAlt) flags |= kHotkeyAlt;
  if (modifiers & kModShift) flags |= kHotkeyShift;
  if (key == 0 && flags == 0) return {};
  return FormatHotkeyText(flags, 0) + VirtualKeyName(key);
}

}  // namespace

void ShelfWindow::RestorePlacement() {
  const WindowPlacement stored = AppSettings::Instance().ReadWindowPlacement(true);
  normalRect_ = UiRect{stored.left, stored.top, stored.right, stored.bottom};
  if (FitsAnyWorkArea(*this, normalRect_)) {
    SetWindowPos(normalRect_.left, normalRect_.top, normalRect_.Width(), normalRect_.Height(),
                 kSwpNoZOrder);
  } else {
    SetWindowPos(0, 0, kDefaultWidth, kDefaultHeight, kSwpNoMove | kSwpNoZOrder);
    CenterWindow();
    const UiRect placed = GetWindowRect();
    normalRect_ = UiRect{placed.left, placed.top, placed.left + kDefaultWidth,
                         placed.top + kDefaultHeight};
  }
  if (stored.maximized != 0) maximized_ = true;
  ShowWindow(true, true);
}

void ShelfWindow::SavePlacement() {
  WindowPlacement placement;
  placement.left = normalRect_.left;
  placement.top = normalRect_.top;
  placement.right = normalRect_.right;
  placement.bottom = normalRect_.bottom;
  placement.maximized = maximized_ ? 1 : 0;
  AppSettings::Instance().WriteWindowPlacement(true, placement);
}

void ShelfWindow::ShowWindow(bool show, bool takeFocus) {
  if (showNested_) {
    // The maximising show below calls back here: keep the outer focus wish.
    UiWindow::ShowWindow(show, takeFocus && showFocus_);
    return;
  }
  // Showing a minimized window restores it, which also takes it out of the
  // maximized state: a window minimized while maximized comes back maximized.
  const bool wasMaximized = maximized_;
  const UiRect normal = normalRect_;
  UiWindow::ShowWindow(show, takeFocus);
  if (show && wasMaximized) {
    maximized_ = true;
    normalRect_ = normal;
  }
  if (!show || !maximized_ || IsZoomed() || !IsWindow()) return;
  showNested_ = true;
  showFocus_ = takeFocus;
  ShowWindowCommand(kSwShowMaximized);
  showNested_ = false;
}

intptr_t ShelfWindow::OnMove(UiMessage&, bool& handled) {
  handled = false;
  if (suggestions_ && suggestions_->IsWindow() && suggestions_->IsVisible()) {
    suggestions_->ShowWindow(false);
  }
  // While the flag is set the window is maximized or becoming so (a window
  // manager may move it before it reports the state).
  if (!IsIconic() && !IsZoomed() && !maximized_) normalRect_ = GetWindowRect();
  return 0;
}

intptr_t ShelfWindow::OnSize(UiMessage& message, bool& handled) {
  handled = false;
  if (suggestions_ && suggestions_->IsWindow() && suggestions_->IsVisible()) {
    suggestions_->ShowWindow(false);
  }
  FollowSizeMessage(*this, message.wParam, Find<UiContainer>(ShelfControl::RootContainer),
                    Find(ShelfControl::MaximizeButton), Find(ShelfControl::RestoreButton),
                    normalRect_, maximized_);
  return 0;
}

bool ShelfWindow::RegisterBossKey() {
  hotkeyId_ = kBossKeyId;
  int32_t key = 0;
  int32_t flags = 0;
  ParseHotkeyText(AppSettings::Instance().GetToggleHotkey(), key, flags);
  // Where the desktop has no global hotkeys (Wayland) the start says nothing
  // about it: the settings dialog tells that the boss key is not available.
  if (!GlobalHotkey::IsSupported()) return false;
  return RegisterToggleHotkey(key, static_cast<uint32_t>(flags));
}

bool ShelfWindow::RegisterToggleHotkey(int32_t key, uint32_t flags) {
  if (hotkeyId_ == 0) hotkeyId_ = kBossKeyId;
  const uint32_t modifiers = HotkeyModifiers(static_cast<int32_t>(flags));
  if (key == 0 && modifiers == 0) {
    GlobalHotkey::Unregister(GetHandle(), hotkeyId_);
    hotkeyModifiers_ = 0;
    hotkeyKey_ = 0;
    UpdateHotkeyLabel();
    return true;
  }
  const bool takesTyping = TakesTyping(modifiers, key);
  // Register lets the old combination go only once the new one is held:
  // when it fails, the old one is still the boss key.
  if (takesTyping || !GlobalHotkey::Register(GetHandle(), hotkeyId_, modifiers, key)) {
    std::wstring text;
    FormatString(text, takesTyping ? kHotkeyTypingText : kHotkeyFailedText,
                 DisplayForm(modifiers, key));
    MessageDialog dialog;
    if (dialog.Create(GetHandle(), CaptionOf(*this), kDialogStyle, 0) != 0) {
      FamilyDialog::SetTitle(dialog, kHotkeyFailedTitle);
      FamilyDialog::SetText(dialog, text);
      // A message: OK alone.
      if (UiControl* cancel =
              dialog.GetPaintManager().FindControl(MessageDialogControl::CancelButton)) {
        cancel->SetVisible(false);
      }
      dialog.ShowModal();
    }
    return false;
  }
  hotkeyModifiers_ = modifiers;
  hotkeyKey_ = key;
  UpdateHotkeyLabel();
  return true;
}

void ShelfWindow::UpdateHotkeyLabel() {
  UiControl* label = Find(ShelfControl::HotkeyLabel);
  if (label == nullptr) return;
  const std::wstring display = DisplayForm(hotkeyModifiers_, hotkeyKey_);
  const std::wstring text = kHotkeyLabelPrefix + display;
  label->SetText(text);
  label->SetFixedWidth(GetPaintManager().MeasureText(text, label->GetFont()) + kHotkeyLabelExtra);
  label->SetVisible(!display.empty());
}

}  // namespace lumvel
