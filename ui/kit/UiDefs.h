#pragma once

// Plain types and numbers shared by every part of the toolkit and by the
// windows built on it: geometry, window handles, message and notification
// numbers, window style bits, show commands, key codes and control types.
// The numbers are the ones the program's windows are written against.

#include <cstdint>
#include <type_traits>

namespace lumvel {

// The number of a control named by a window's control enum (each window's
// header names its layout's ids once, as an enum class).
template <typename Id>
  requires std::is_enum_v<Id>
constexpr int32_t ControlId(Id id) {
  return static_cast<int32_t>(id);
}

// A window of the toolkit as other windows and threads know it: a number
// that is never reused, so a handle kept after its window is gone simply
// finds nothing. 0 is no window.
using UiWindowHandle = uint64_t;

struct UiPoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const UiPoint&) const = default;
};

struct UiSize {
  int32_t cx = 0;
  int32_t cy = 0;
  bool operator==(const UiSize&) const = default;
};

struct UiRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool Contains(UiPoint p) const {
    return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
  }
  bool operator==(const UiRect&) const = default;
};

// Position or size left to the toolkit in UiWindow::Create.
inline constexpr int32_t kUseDefault = INT32_MIN;

// ---- Window messages ----
inline constexpr uint32_t kWmCreate = 0x0001;
inline constexpr uint32_t kWmDestroy = 0x0002;
inline constexpr uint32_t kWmMove = 0x0003;
inline constexpr uint32_t kWmSize = 0x0005;  // wParam: size type below
inline constexpr uint32_t kWmSetFocus = 0x0007;
inline constexpr uint32_t kWmKillFocus = 0x0008;
inline constexpr uint32_t kWmClose = 0x0010;       // wParam: the code UiWindow::Close was given
inline constexpr uint32_t kWmKeyDown = 0x0100;     // wParam: virtual key, lParam: kKeyMod* bits
inline constexpr uint32_t kWmCommand = 0x0111;     // wParam: menu item id
inline constexpr uint32_t kWmSysCommand = 0x0112;  // wParam: kSc* command
inline constexpr uint32_t kWmTimer = 0x0113;       // wParam: timer id
inline constexpr uint32_t kWmMouseWheel = 0x020A;  // wParam: +1 up, -1 down
inline constexpr uint32_t kWmHotkey = 0x0312;      // wParam: hotkey id
// First number of the windows' own private messages.
inline constexpr uint32_t kWmUser = 0x0400;
// Posted by the paint manager's delayed clean-up; deletes the controls handed to it.
inline constexpr uint32_t kWmKitDelayedCleanup = 0x8001;

// Size types of kWmSize.
inline constexpr intptr_t kSizeRestored = 0;
inline constexpr intptr_t kSizeMinimized = 1;
inline constexpr intptr_t kSizeMaximized = 2;

// System commands of kWmSysCommand.
inline constexpr intptr_t kScMinimize = 0xF020;
inline constexpr intptr_t kScMaximize = 0xF030;
inline constexpr intptr_t kScClose = 0xF060;
inline constexpr intptr_t kScRestore = 0xF120;

// Modifier bits of kWmKeyDown's lParam.
inline constexpr intptr_t kKeyModShift = 1;
inline constexpr intptr_t kKeyModControl = 2;
inline constexpr intptr_t kKeyModAlt = 4;

// ---- Window styles ----
inline constexpr uint32_t kWsPopup = 0x80000000u;
inline constexpr uint32_t kWsVisible = 0x10000000u;
inline constexpr uint32_t kWsMaximize = 0x01000000u;
inline constexpr uint32_t kWsClipChildren = 0x02000000u;
inline constexpr uint32_t kWsClipSiblings = 0x04000000u;
inline constexpr uint32_t kWsCaption = 0x00C00000u;
inline constexpr uint32_t kWsSysMenu = 0x00080000u;
inline constexpr uint32_t kWsThickFrame = 0x00040000u;
inline constexpr uint32_t kWsMinimizeBox = 0x00020000u;
inline constexpr uint32_t kWsMaximizeBox = 0x00010000u;

inline constexpr uint32_t kWsExDlgModalFrame = 0x00000001u;
inline constexpr uint32_t kWsExTopmost = 0x00000008u;
inline constexpr uint32_t kWsExToolWindow = 0x00000080u;
inline constexpr uint32_t kWsExAppWindow = 0x00040000u;
inline constexpr uint32_t kWsExLayered = 0x00080000u;
inline constexpr uint32_t kWsExNoActivate = 0x08000000u;

// The styles the program's windows use.
inline constexpr uint32_t kMainWindowStyle = 0x06CF0000u;  // overlapped, hidden
inline constexpr uint32_t kDialogStyle = 0x86C80000u;      // modal dialogs
inline constexpr uint32_t kToolWindowStyle = 0x16CA0000u;  // non-modal tool windows
inline constexpr uint32_t kToolWindowExStyle = 0x00040001u;
inline constexpr uint32_t kPopupDialogStyle = 0x86C80000u;  // web popups (popup with caption)

// ---- Show commands (UiWindow::ShowWindowCommand) ----
inline constexpr int32_t kSwHide = 0;
inline constexpr int32_t kSwShowNormal = 1;
inline constexpr int32_t kSwShowMinimized = 2;
inline constexpr int32_t kSwShowMaximized = 3;
inline constexpr int32_t kSwMaximize = 3;
inline constexpr int32_t kSwShowNoActivate = 4;
inline constexpr int32_t kSwShow = 5;
inline constexpr int32_t kSwMinimize = 6;
inline constexpr int32_t kSwRestore = 9;

// ---- UiWindow::SetWindowPos flags ----
inline constexpr uint32_t kSwpNoSize = 0x0001;
inline constexpr uint32_t kSwpNoMove = 0x0002;
inline constexpr uint32_t kSwpNoZOrder = 0x0004;
inline constexpr uint32_t kSwpNoActivate = 0x0010;
inline constexpr uint32_t kSwpShowWindow = 0x0040;
inline constexpr uint32_t kSwpHideWindow = 0x0080;

// ---- Virtual key codes ----
inline constexpr int32_t kVkBack = 0x08;
inline constexpr int32_t kVkTab = 0x09;
inline constexpr int32_t kVkReturn = 0x0D;
inline constexpr int32_t kVkShift = 0x10;
inline constexpr int32_t kVkControl = 0x11;
inline constexpr int32_t kVkMenu = 0x12;  // Alt
inline constexpr int32_t kVkEscape = 0x1B;
inline constexpr int32_t kVkSpace = 0x20;
inline constexpr int32_t kVkPrior = 0x21;
inline constexpr int32_t kVkNext = 0x22;
inline constexpr int32_t kVkEnd = 0x23;
inline constexpr int32_t kVkHome = 0x24;
inline constexpr int32_t kVkLeft = 0x25;
inline constexpr int32_t kVkUp = 0x26;
inline constexpr int32_t kVkRight = 0x27;
inline constexpr int32_t kVkDown = 0x28;
inline constexpr int32_t kVkInsert = 0x2D;
inline constexpr int32_t kVkDelete = 0x2E;
inline constexpr int32_t kVkF1 = 0x70;
inline constexpr int32_t kVkF9 = 0x78;
inline constexpr int32_t kVkF11 = 0x7A;
inline constexpr int32_t kVkF12 = 0x7B;

// ---- Message boxes (UiMessageBox) ----
inline constexpr uint32_t kMbOk = 0x00;
inline constexpr uint32_t kMbOkCancel = 0x01;
inline constexpr uint32_t kMbYesNo = 0x04;
inline constexpr uint32_t kMbIconHand = 0x10;
inline constexpr uint32_t kMbIconQuestion = 0x20;
inline constexpr uint32_t kMbIconWarning = 0x30;
inline constexpr uint32_t kMbIconInformation = 0x40;
inline constexpr int32_t kIdOk = 1;
inline constexpr int32_t kIdCancel = 2;
inline constexpr int32_t kIdYes = 6;
inline constexpr int32_t kIdNo = 7;

// ---- Notification types of NotifyEvent ----
inline constexpr int32_t kNotifyWindowInit = 1;
inline constexpr int32_t kNotifyClick = 2;
inline constexpr int32_t kNotifyMouseEnter = 3;
inline constexpr int32_t kNotifyMouseLeave = 5;
inline constexpr int32_t kNotifySetFocus = 7;
inline constexpr int32_t kNotifyKillFocus = 8;
inline constexpr int32_t kNotifyItemClick = 9;
inline constexpr int32_t kNotifyContextMenu = 12;
inline constexpr int32_t kNotifySelectChanged = 13;
inline constexpr int32_t kNotifyReturn = 14;
inline constexpr int32_t kNotifyKeyUp = 15;    // the Up arrow in an edit
inline constexpr int32_t kNotifyKeyDown = 16;  // the Down arrow in an edit
inline constexpr int32_t kNotifyTextChanged = 18;
inline constexpr int32_t kNotifyPageLoaded = 20;
inline constexpr int32_t kNotifyTimer = 21;
inline constexpr int32_t kNotifyItemSelect = 22;
inline constexpr int32_t kNotifyItemActivate = 26;
// The program's own controls send types from here on.
inline constexpr int32_t kNotifyFirstProgramType = 27;

// ---- Control type numbers (UiControl::GetTypeId, UiControl::Cast) ----
inline constexpr int32_t kTypeControl = 1;
inline constexpr int32_t kTypeVerticalLayout = 2;
inline constexpr int32_t kTypeHorizontalLayout = 3;
inline constexpr int32_t kTypeContainer = 4;
inline constexpr int32_t kTypeLabel = 5;
inline constexpr int32_t kTypeButton = 6;
inline constexpr int32_t kTypeText = 7;
inline constexpr int32_t kTypeEdit = 8;
inline constexpr int32_t kTypeOption = 9;
inline constexpr int32_t kTypeProgress = 10;
inline constexpr int32_t kTypeTabLayout = 11;
inline constexpr int32_t kTypeListElement = 12;
inline constexpr int32_t kTypeGrid = 13;
inline constexpr int32_t kTypeOverlay = 14;
inline constexpr int32_t kTypeBrowser = 15;
inline constexpr int32_t kTypeCombo = 16;
inline constexpr int32_t kTypeList = 17;
inline constexpr int32_t kTypeHotkeyField = 18;
inline constexpr int32_t kTypeWebBrowser = 19;
inline constexpr int32_t kTypeImage = 20;
// The program's own controls use 21 and above.
inline constexpr int32_t kTypeFirstProgramType = 21;
// A model row of a list (UiListRow); above the program's own types.
inline constexpr int32_t kTypeListRow = 200;

// Modifier bits of the hotkey field and of ParseHotkeyText-style texts.
inline constexpr int32_t kHotkeyShift = 1;
inline constexpr int32_t kHotkeyControl = 2;
inline constexpr int32_t kHotkeyAlt = 4;

}  // namespace lumvel
