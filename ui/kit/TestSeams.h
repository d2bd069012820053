#pragma once

// Test seams of the toolkit: what a test does in place of a user. Clicks
// and typing go through the same GTK signals and the same NotifyEvents a
// user's action gives; modal dialogs, message boxes and pickers can be
// answered in advance. Once Initialize has run, a modal window, message box
// or picker that nobody answered is cancelled at once (and counted), so a
// test never hangs on a dialog. User-interface thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/kit/UiDefs.h"

namespace lumvel {

class UiControl;
class UiListRow;
class UiWindow;

namespace uitest {

// Starts the toolkit for a test process: accessibility and settings
// back-ends off, GTK started. False when there is no display.
bool Initialize();
// True once Initialize has run: the answering rules above apply.
bool IsActive();

// A user's click on a control: a button or option is clicked through GTK,
// a text or plain control gets its click event, a list row is selected and
// gets its item click (as a click outside its cells).
// False when the control is null, hidden or disabled.
bool Click(UiControl* control);
bool Click(UiWindow& window, int32_t controlId);
// A user's double click / Return on a list row (kNotifyItemActivate).
bool Activate(UiControl* row);
// The pointer entering / leaving a control (kNotifyMouseEnter / Leave); on
// a list row, entering or leaving the row outside its cells.
bool Hover(UiControl* control, bool enter);
// A right click on a control (kNotifyContextMenu when it asked for them).
bool RightClick(UiControl* control);
// Replaces an edit's text as typing would (kNotifyTextChanged).
bool TypeText(UiControl* edit, const std::wstring& text);
bool TypeText(UiWindow& window, int32_t controlId, const std::wstring& text);
// A key press (a kVk* code with kKeyMod* bits) on a control that has the
// focus (an edit: Return, Up, Down), or on a window (kWmKeyDown).
bool PressKey(UiControl* control, int32_t virtualKey, intptr_t modifiers = 0);
bool PressKey(UiWindow& window, int32_t virtualKey, intptr_t modifiers = 0);
// A user's choice of item `index` in a combo box or list (kNotifyItemSelect).
bool ChooseItem(UiControl* list, int32_t index);
// A user's click on cell `cellId` of a list row / the pointer moving onto
// it (0: onto the row outside its cells), as UiListView::ClickCell and
// HoverCell do them. False when the row is in no list or the list refuses.
bool ClickListCell(UiListRow* row, int32_t cellId);
bool HoverListCell(UiListRow* row, int32_t cellId);

// Runs the main loop until `condition` holds or `timeoutMs` passed;
// returns the condition's last value.
bool PumpUntil(const std::function<bool()>& condition, int32_t timeoutMs = 5000);
// Runs the main loop for `milliseconds`.
void Pump(int32_t milliseconds);

// The next modal window: once shown and initialised, `prepare` runs (if
// given) and then control `buttonId` is clicked as a user would; a window
// without that control is closed with kIdCancel. The next message box
// returns `buttonId` (kIdOk, kIdCancel, ...). Answers are used in order.
void AnswerNextModal(int32_t buttonId, std::function<void(UiWindow&)> prepare = {});
// An answer that only runs `prepare` and leaves the window to end itself
// (its own timer, a message).
inline constexpr int32_t kLeaveOpen = -1;
// The next file or folder picker returns `paths` (empty: cancelled).
void AnswerNextPicker(std::vector<std::wstring> paths);

// What was shown modally, in order.
struct ModalRecord {
  std::wstring kind;       // "window", "messagebox", "picker"
  std::wstring className;  // window class; "" for the others
  std::wstring title;      // window title or caption
  std::wstring text;       // message box text; picker title
  bool answered = false;
};
std::vector<ModalRecord> TakeModalLog();
// Drops every queued answer and the log.
void Reset();

namespace detail {
// Called by the toolkit as a modal window is shown.
void OnModalShown(UiWindow& window);
// Called before a message box shows: true (with the answer) when the seam answers it.
bool AnswerMessageBox(const std::wstring& text, const std::wstring& caption, uint32_t flags,
                      int32_t& result);
// Called before a picker shows: true (with the paths) when the seam answers it.
bool AnswerPicker(const std::wstring& title, std::vector<std::wstring>& paths);
}  // namespace detail

}  // namespace uitest
}  // namespace lumvel
