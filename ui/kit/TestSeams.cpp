/*
 * Drives the real user interface from inside the process for tests: it clicks, hovers, types and
 * presses keys through the controls and GTK, and answers modal windows, message boxes and file
 * pickers from scripted queues. Initialize switches the seam on; until then the hooks in `detail`
 * leave everything to their callers. A test queues its answers before the action that opens a
 * dialog, the hooks take them from the front and log each dialog, and TakeModalLog hands the log
 * over. All of this shares one state without a lock, so it belongs on the user-interface thread.
 */
#include "ui/kit/TestSeams.h"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <deque>

#include "foundation/TextConvert.h"
#include "ui/kit/PaintManager.h"
#include "ui/kit/UiApplication.h"
#include "ui/kit/UiControl.h"
#include "ui/kit/UiKeys.h"
#include "ui/kit/UiListView.h"
#include "ui/kit/UiWindow.h"

namespace lumvel::uitest {

namespace {

// `prepare` runs on the window before the button is pressed. A message box uses only the button
// id.
struct ModalAnswer {
  int32_t buttonId;
  std::function<void(UiWindow&)> prepare;
};

struct SeamState {
  bool active = false;
  std::deque<ModalAnswer> modalAnswers;
  std::deque<std::vector<std::wstring>> pickerAnswers;
  std::vector<ModalRecord> log;
};

// Allocated once and not deleted, so it stays valid while static objects are destroyed at exit.
SeamState& State() {
  static auto* state = new SeamState();
  return *state;
}

// Keeps the handle, not a pointer, because the window may be gone before the idle runs.
struct PendingAnswer {
  UiWindowHandle window;
  bool answered;
  ModalAnswer answer;
};

gboolean RunAnswer(gpointer data) {
  auto* pending = static_cast<PendingAnswer*>(data);
  if (UiWindow* window = UiWindow::FromHandle(pending->window)) {
    if (!pending->answered) {
      // A modal nobody prepared an answer for is cancelled, so that an unexpected dialog does not
      // leave the test hanging in its loop.
      window->Close(kIdCancel);
    } else {
      if (pending->answer.prepare) pending->answer.prepare(*window);
      // The preparation may have closed the window already.
      UiWindow* still = UiWindow::FromHandle(pending->window);
      if (still && pending->answer.buttonId != kLeaveOpen) {
        UiControl* button = still->GetPaintManager().FindControl(pending->answer.buttonId);
        // A button that is missing, hidden or disabled cannot be clicked; cancelling then still
        // asks the window to close.
        if (!button || !Click(button)) still->Close(kIdCancel);
      }
    }
  }
  delete pending;
  return G_SOURCE_REMOVE;
}

// Null unless `row` is a UiListRow directly inside a UiListView. The callers' static_cast to
// UiListRow relies on this check.
UiListView* ListOf(UiControl* row) {
  return row && row->GetParent() && dynamic_cast<UiListRow*>(row)
             ? dynamic_cast<UiListView*>(row->GetParent())
             : nullptr;
}

// Builds a key press and hands it to GTK synchronously. True means the event was delivered, not
// that something handled it; false means the window is not realized or the key has no keyval. No
// release event follows.
bool SendKey(GtkWidget* toplevel, int32_t virtualKey, intptr_t modifiers) {
  GdkWindow* gdkWindow = gtk_widget_get_window(toplevel);
  const guint keyval = KeyvalFromVirtualKey(virtualKey);
  if (!gdkWindow || !keyval) return false;
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  // gdk_event_free drops a reference to the event's window, so the event needs one of its own.
  event->key.window = GDK_WINDOW(g_object_ref(gdkWindow));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  guint state = 0;
  if (modifiers & kKeyModShift) state |= GDK_SHIFT_MASK;
  if (modifiers & kKeyModControl) state |= GDK_CONTROL_MASK;
  if (modifiers & kKeyModAlt) state |= GDK_MOD1_MASK;
  event->key.state = state;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(
          gdk_keymap_get_for_display(gdk_window_get_display(gdkWindow)), keyval, &keys, &count) &&
      count > 0) {
    // GTK matches key bindings by hardware key code and group as well, so the first key that
    // produces this keyval is filled in.
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdkWindow));
  if (seat) gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
  gtk_main_do_event(event);
  gdk_event_free(event);
  return true;
}

}  // namespace

// The environment is set before the application starts, since GTK and GLib read these variables
// while starting up.
bool Initialize() {
  // No accessibility bus, no desktop settings daemon: a test's display is bare.
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GTK_A11Y", "none", 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  // The last argument 0 keeps a backend that the caller has already chosen; the variables above
  // are overwritten.
  setenv("GDK_BACKEND", "x11", 0);
  State().active = true;
  return UiApplication::Instance().Initialize();
}

bool IsActive() { return State().active; }

// Refuses what a user could not click: a control that is hidden, disabled or outside a window's
// tree. A GTK button gets its own clicked signal, a list row goes through its list, and other
// controls get PerformClick.
bool Click(UiControl* control) {
  if (!control || !control->IsVisible() || !control->IsEnabled() || !control->GetManager())
    return false;
  GtkWidget* widget = control->GetWidget();
  if (GTK_IS_BUTTON(widget)) {
    gtk_button_clicked(GTK_BUTTON(widget));
    return true;
  }
  if (UiListView* list = ListOf(control)) {
    // As a user's click: the row is selected, then clicked.
    return list->ClickCell(static_cast<UiListRow*>(control), 0);
  }
  control->PerformClick();
  return true;
}

bool Click(UiWindow& window, int32_t controlId) {
  return Click(window.GetPaintManager().FindControl(controlId));
}

bool Activate(UiControl* row) {
  UiListView* list = ListOf(row);
  return list && list->ClickCell(static_cast<UiListRow*>(row), 0, 2);
}

bool ClickListCell(UiListRow* row, int32_t cellId) {
  UiListView* list = ListOf(row);
  return list && row->GetManager() && list->ClickCell(row, cellId);
}

bool HoverListCell(UiListRow* row, int32_t cellId) {
  UiListView* list = ListOf(row);
  if (!list || !row->GetManager()) return false;
  list->HoverCell(row, cellId);
  return true;
}

bool Hover(UiControl* control, bool enter) {
  if (!control || !control->GetManager()) return false;
  if (UiListView* list = ListOf(control)) {
    auto* row = static_cast<UiListRow*>(control);
    if (enter) {
      list->HoverCell(row, 0);
    } else if (row->IsHot()) {
      // Only the hot row clears the hover, so leaving one row does not end the hover of another.
      list->HoverCell(nullptr, 0);
    }
    return true;
  }
  GdkEvent* event = gdk_event_new(enter ? GDK_ENTER_NOTIFY : GDK_LEAVE_NOTIFY);
  event->crossing.detail = GDK_NOTIFY_NONLINEAR;
  event->crossing.mode = GDK_CROSSING_NORMAL;
  gboolean result = FALSE;
  // Emitted straight on the widget, so the real pointer does not move. The handlers' result is
  // ignored: true only says the signal was sent.
  g_signal_emit_by_name(control->GetWidget(), enter ? "enter-notify-event" : "leave-notify-event",
                        event, &result);
  gdk_event_free(event);
  return true;
}

// Climbs to the nearest control with a context menu enabled, and that control, not the one passed
// in, becomes the sender. False when no ancestor has one.
bool RightClick(UiControl* control) {
  while (control && !control->IsContextMenuEnabled()) control = control->GetParent();
  if (!control || !control->GetManager()) return false;
  UiRect pos = control->GetPos();
  if (UiListView* list = ListOf(control)) pos = list->GetCellRect(static_cast<UiListRow*>(control), 0);
  UiEvent event;
  event.kind = UiEventKind::ContextMenu;
  event.sender = control;
  // The middle of the area: left 10 and width 100 give x = 60. A list row takes its area from the
  // list's rectangle for cell 0.
  event.point = UiPoint{pos.left + pos.Width() / 2, pos.top + pos.Height() / 2};
  control->RaiseEvent(event);
  return true;
}

// Replaces the whole content in one step, so the entry reports a change but sees no key events.
bool TypeText(UiControl* edit, const std::wstring& text) {
  if (!edit || !GTK_IS_ENTRY(edit->GetWidget()) || !edit->IsEnabled()) return false;
  gtk_entry_set_text(GTK_ENTRY(edit->GetWidget()), WideToUtf8(text).c_str());
  return true;
}

bool TypeText(UiWindow& window, int32_t controlId, const std::wstring& text) {
  return TypeText(window.GetPaintManager().FindControl(controlId), text);
}

bool PressKey(UiControl* control, int32_t virtualKey, intptr_t modifiers) {
  if (!control || !control->GetManager()) return false;
  GtkWidget* focus = control->GetWidget();
  // A list takes keys in its view, inside the scrolled window.
  if (dynamic_cast<UiListView*>(control) && GTK_IS_BIN(focus) && gtk_bin_get_child(GTK_BIN(focus)))
    focus = gtk_bin_get_child(GTK_BIN(focus));
  // The key goes to the toplevel, which passes it on to its focus widget, so the focus has to be
  // moved first. The overload for a window leaves the focus where it is.
  gtk_widget_grab_focus(focus);
  return SendKey(gtk_widget_get_toplevel(control->GetWidget()), virtualKey, modifiers);
}

bool PressKey(UiWindow& window, int32_t virtualKey, intptr_t modifiers) {
  return window.GetGtkWindow() && SendKey(GTK_WIDGET(window.GetGtkWindow()), virtualKey, modifiers);
}

bool ChooseItem(UiControl* list, int32_t index) {
  if (!list) return false;
  if (auto* combo = dynamic_cast<UiCombo*>(list)) {
    // Checked here because GTK takes -1 as "no active item" and would clear the choice instead of
    // failing.
    if (index < 0 || index >= combo->GetCount()) return false;
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo->GetWidget()), index);
    return true;
  }
  if (auto* view = dynamic_cast<UiListView*>(list)) {
    if (index < 0 || index >= view->GetCount()) return false;
    return view->SelectItem(index, true);
  }
  return false;
}

// The condition is tested before any event is handled and again after each one, so pumping stops
// at the first event that fulfils it. With a time-out of 0 it is tested without handling events.
bool PumpUntil(const std::function<bool()>& condition, int32_t timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    bool dispatched = false;
    while (g_main_context_pending(nullptr)) {
      g_main_context_iteration(nullptr, FALSE);
      dispatched = true;
      if (condition()) return true;
    }
    // Sleeps a millisecond only when nothing was dispatched, which avoids a busy loop without
    // slowing a full queue.
    if (!dispatched) g_usleep(1000);
  }
}

void Pump(int32_t milliseconds) {
  PumpUntil([] { return false; }, milliseconds);
}

// Modal windows and message boxes draw on the same queue in the order they appear: with two
// answers queued, a window that opens a message box takes the first and the box the second.
void AnswerNextModal(int32_t buttonId, std::function<void(UiWindow&)> prepare) {
  State().modalAnswers.push_back(ModalAnswer{buttonId, std::move(prepare)});
}

void AnswerNextPicker(std::vector<std::wstring> paths) {
  State().pickerAnswers.push_back(std::move(paths));
}

std::vector<ModalRecord> TakeModalLog() {
  std::vector<ModalRecord> log;
  log.swap(State().log);
  return log;
}

// Drops unused answers so they cannot leak into the next test. The seam stays active.
void Reset() {
  State().modalAnswers.clear();
  State().pickerAnswers.clear();
  State().log.clear();
}

namespace detail {

void OnModalShown(UiWindow& window) {
  SeamState& state = State();
  if (!state.active) return;
  ModalRecord record{L"window", window.GetWindowClassName(), window.GetTitle(), L"", false};
  // Owned by the idle, which RunAnswer ends by deleting it. An empty queue leaves `answered`
  // false, and the window will be cancelled.
  auto* pending = new PendingAnswer{window.GetHandle(), false, {}};
  if (!state.modalAnswers.empty()) {
    pending->answered = record.answered = true;
    pending->answer = std::move(state.modalAnswers.front());
    state.modalAnswers.pop_front();
  }
  state.log.push_back(record);
  // After the loop has started, as a user would answer.
  g_idle_add(RunAnswer, pending);
}

// False means the seam is off and `result` is untouched. Otherwise no box needs to be shown:
// `result` is the next queued button id or a default.
bool AnswerMessageBox(const std::wstring& text, const std::wstring& caption, uint32_t flags,
                      int32_t& result) {
  SeamState& state = State();
  if (!state.active) return false;
  ModalRecord record{L"messagebox", L"", caption, text, false};
  if (!state.modalAnswers.empty()) {
    result = state.modalAnswers.front().buttonId;
    state.modalAnswers.pop_front();
    record.answered = true;
  } else {
    // The low four bits select the button set. Without a queued answer an OK box gives OK, a
    // yes/no box gives No, and other sets give Cancel.
    const uint32_t buttons = flags & 0x0F;
    result = buttons == kMbOk ? kIdOk : buttons == kMbYesNo ? kIdNo : kIdCancel;
  }
  state.log.push_back(record);
  return true;
}

// With the seam on, the result is true even when nothing was queued; `paths` is then empty, as if
// nothing had been picked.
bool AnswerPicker(const std::wstring& title, std::vector<std::wstring>& paths) {
  SeamState& state = State();
  if (!state.active) return false;
  ModalRecord record{L"picker", L"", title, title, false};
  paths.clear();
  if (!state.pickerAnswers.empty()) {
    paths = std::move(state.pickerAnswers.front());
    state.pickerAnswers.pop_front();
    record.answered = true;
  }
  state.log.push_back(record);
  return true;
}

}  // namespace detail
}  // namespace lumvel::uitest
