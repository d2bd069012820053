/*
 * Wraps a GTK toplevel in a message-driven window: GTK signals become UiMessage objects that pass
 * through HandleMessage, where handlers, the custom handler, the paint manager and the default
 * processing get their turn in that order. A registry maps handles to live windows, and code that
 * runs handlers often keeps a copy of the handle and looks it up again, because a handler may
 * destroy or even delete the window. Create registers the window before it connects signals and
 * sends kWmCreate; DestroyWindow undoes this and also ends the nested loop that ShowModal runs.
 * Maximised and minimised states follow the window manager's reports, or are set here when there
 * is none.
 */
#include "ui/kit/UiWindow.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "foundation/TextConvert.h"
#include "ui/kit/LayoutBuilder.h"
#include "ui/kit/TestSeams.h"
#include "ui/kit/UiApplication.h"
#include "ui/kit/UiControl.h"
#include "ui/kit/UiKeys.h"

namespace lumvel {

namespace {

// The map is allocated on first use and not destroyed at exit, so a window torn down during static
// destruction can still unregister itself. It has no lock, so it belongs to the user-interface
// thread.
std::unordered_map<UiWindowHandle, UiWindow*>& Registry() {
  static auto* registry = new std::unordered_map<UiWindowHandle, UiWindow*>();
  return *registry;
}

// Counting starts at 1, which leaves 0 free to mean "no window". Handles are not recycled when a
// window dies, so a stale handle finds nothing instead of a newer window.
UiWindowHandle NextHandle() {
  static std::atomic<UiWindowHandle> next{1};
  return next++;
}

// What a timer source carries. It names the window by handle, not by pointer, so a tick can find
// out that the window has gone.
struct TimerTicket {
  UiWindowHandle window;
  uint32_t id;
};

// GLib calls this when it lets go of the source's callback data, so the ticket belongs to the
// source once SetTimer has handed it over.
void FreeTicket(gpointer data) { delete static_cast<TimerTicket*>(data); }

}  // namespace

UiWindow::UiWindow() { manager_.Init(this); }

// During this destructor virtual calls reach the versions of UiWindow itself, so OnFinalMessage is
// the empty one and cannot delete the object again. When OnFinalMessage is what deleted the
// object, gtkWindow_ is already null and nothing runs twice.
UiWindow::~UiWindow() {
  if (gtkWindow_) DestroyWindow();
}

UiWindow* UiWindow::FromHandle(UiWindowHandle handle) {
  auto& registry = Registry();
  auto it = registry.find(handle);
  return it == registry.end() ? nullptr : it->second;
}

// Looks at the whole registry because an unordered_map has no meaningful order; stopping at the
// first match would return an arbitrary window of the class.
UiWindow* UiWindow::FindWindow(const std::wstring& className) {
  UiWindow* found = nullptr;
  for (auto& [handle, window] : Registry()) {
    // The oldest window of the class: handles grow with creation.
    if (window->GetWindowClassName() == className && (!found || handle < found->handle_)) {
      found = window;
    }
  }
  return found;
}

UiWindowHandle UiWindow::Create(UiWindowHandle parent, const std::wstring& title, uint32_t style,
                                uint32_t exStyle, int32_t x, int32_t y, int32_t width,
                                int32_t height) {
  // A second Create on a live window changes nothing. After DestroyWindow the pointer is null
  // again, so the same object can be created anew, which is why destroying_ and initSent_ are
  // reset below.
  if (gtkWindow_ || !UiApplication::Instance().IsInitialized()) return 0;
  gtkWindow_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // Takes a reference of our own, so the pointer stays valid until DestroyWindow releases it, even
  // if GTK destroys the widget first.
  g_object_ref_sink(gtkWindow_);
  handle_ = NextHandle();
  // A parent handle that is not live is stored as 0: the window is then created without an owner
  // instead of failing.
  parent_ = FromHandle(parent) ? parent : 0;
  Registry()[handle_] = this;
  detail::MarkWindowLive(handle_, true);
  style_ = style;
  exStyle_ = exStyle;
  destroying_ = false;
  initSent_ = false;
  SetTitle(title);
  gtk_widget_set_name(GTK_WIDGET(gtkWindow_), WideToUtf8(GetWindowClassName()).c_str());
  // The visual has to be chosen before the window is realized. A screen without an RGBA visual
  // leaves the window on the default one.
  if (exStyle & kWsExLayered) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(gtkWindow_));
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
      gtk_widget_set_visual(GTK_WIDGET(gtkWindow_), visual);
    }
  }
  if (UiWindow* owner = FromHandle(parent_)) {
    gtk_window_set_transient_for(gtkWindow_, owner->gtkWindow_);
  }
  ApplyStyles();
  // Both dimensions must be given: if either is kUseDefault, or not positive, the size is left to
  // GTK and no size limits are set.
  if (width != kUseDefault && height != kUseDefault && width > 0 && height > 0) {
    gtk_window_set_default_size(gtkWindow_, width, height);
    FixSize(width, height);
  }
  if (x != kUseDefault && y != kUseDefault) gtk_window_move(gtkWindow_, x, y);

  GtkWidget* w = GTK_WIDGET(gtkWindow_);
  gtk_widget_add_events(w, GDK_BUTTON_PRESS_MASK | GDK_STRUCTURE_MASK | GDK_SCROLL_MASK |
                               GDK_FOCUS_CHANGE_MASK | GDK_KEY_PRESS_MASK);
  // Every signal gets `this` as its data; DestroyWindow disconnects the handlers by that same
  // pointer.
  g_signal_connect(w, "delete-event", G_CALLBACK(OnGtkDelete), this);
  g_signal_connect(w, "configure-event", G_CALLBACK(OnGtkConfigure), this);
  g_signal_connect(w, "window-state-event", G_CALLBACK(OnGtkWindowState), this);
  g_signal_connect(w, "key-press-event", G_CALLBACK(OnGtkKeyPress), this);
  g_signal_connect(w, "focus-in-event", G_CALLBACK(OnGtkFocusIn), this);
  g_signal_connect(w, "focus-out-event", G_CALLBACK(OnGtkFocusOut), this);
  g_signal_connect(w, "button-press-event", G_CALLBACK(OnGtkButtonPress), this);
  // Wheel turns reach the window before the control under the pointer
  // scrolls (the main window hides its hint popup on them).
  scrollController_ = gtk_event_controller_scroll_new(
      w, static_cast<GtkEventControllerScrollFlags>(GTK_EVENT_CONTROLLER_SCROLL_VERTICAL |
                                                    GTK_EVENT_CONTROLLER_SCROLL_DISCRETE));
  gtk_event_controller_set_propagation_phase(scrollController_, GTK_PHASE_CAPTURE);
  g_signal_connect(scrollController_, "scroll", G_CALLBACK(OnGtkScroll), this);
  g_signal_connect(w, "destroy", G_CALLBACK(OnGtkDestroy), this);
  g_signal_connect(w, "map", G_CALLBACK(OnGtkMap), this);

  // OnCreate may destroy the window or delete the object, so the handle is kept in a local and
  // compared with the registry before any member is used again.
  const UiWindowHandle created = handle_;
  UiMessage create{kWmCreate, 0, 0, nullptr};
  // A result of -1 refuses the creation. The window is destroyed only if it is still registered,
  // since the handler may have done that itself.
  if (HandleMessage(create) == -1) {
    if (FromHandle(created) == this) DestroyWindow();
    return 0;
  }
  if (FromHandle(created) != this) return 0;  // OnCreate destroyed it
  if (style_ & kWsVisible) ShowWindow(true, !(exStyle_ & kWsExNoActivate));
  return created;
}

void UiWindow::ApplyStyles() {
  if (!gtkWindow_) return;
  // Compares with the whole mask, so a style that has only part of the caption's bits would not
  // count as captioned.
  const bool caption = (style_ & kWsCaption) == kWsCaption;
  const bool popup = (style_ & kWsPopup) != 0;
  const bool tool = (exStyle_ & kWsExToolWindow) != 0;
  gtk_window_set_decorated(gtkWindow_, caption);
  // GTK sizes a non-resizable window to its content and ignores the
  // program's size; such windows stay resizable for GTK and are held at the
  // size the program gives them (FixSize) instead.
  gtk_window_set_resizable(gtkWindow_, TRUE);
  // For example, a popup without a caption stays off the task bar, but the same popup with
  // kWsExAppWindow is listed; that bit wins over the tool style too.
  const bool skipTaskbar = (tool || (popup && !caption)) && !(exStyle_ & kWsExAppWindow);
  gtk_window_set_skip_taskbar_hint(gtkWindow_, skipTaskbar);
  gtk_window_set_skip_pager_hint(gtkWindow_, skipTaskbar);
  // The type hint is meant to be set before the window is shown, so a style change after
  // realization leaves it as it was. The notification case is tested last and overrides the
  // utility and dialog hints.
  if (!gtk_widget_get_realized(GTK_WIDGET(gtkWindow_))) {
    GdkWindowTypeHint hint = GDK_WINDOW_TYPE_HINT_NORMAL;
    if (tool && popup) {
      hint = GDK_WINDOW_TYPE_HINT_UTILITY;
    } else if (parent_ && popup) {
      hint = GDK_WINDOW_TYPE_HINT_DIALOG;
    }
    if ((exStyle_ & kWsExNoActivate) && (exStyle_ & kWsExTopmost)) {
      hint = GDK_WINDOW_TYPE_HINT_NOTIFICATION;
    }
    gtk_window_set_type_hint(gtkWindow_, hint);
  }
  const bool activate = !(exStyle_ & kWsExNoActivate);
  gtk_window_set_accept_focus(gtkWindow_, activate);
  gtk_window_set_focus_on_map(gtkWindow_, activate);
  // The extended style decides here: a SetTopmost call made directly does not change exStyle_, so
  // the next style change puts the state back to what exStyle_ says.
  SetTopmost((exStyle_ & kWsExTopmost) != 0);
}

void UiWindow::SetStyle(uint32_t style) {
  style_ = style;
  ApplyStyles();
}

void UiWindow::SetExStyle(uint32_t exStyle) {
  exStyle_ = exStyle;
  ApplyStyles();
}

void UiWindow::SetTopmost(bool topmost) {
  topmost_ = topmost;
  if (gtkWindow_) gtk_window_set_keep_above(gtkWindow_, topmost);
}

void UiWindow::SetTitle(const std::wstring& title) {
  title_ = title;
  if (gtkWindow_) gtk_window_set_title(gtkWindow_, WideToUtf8(title).c_str());
}

bool UiWindow::SetIcon(const std::wstring& description) {
  GdkPixbuf* image = UiApplication::Instance().GetImage(description);
  if (!image || !gtkWindow_) return false;
  gtk_window_set_icon(gtkWindow_, image);
  return true;
}

// Builds an image description from the number, so 5 becomes "res:5".
bool UiWindow::SetIcon(int32_t resourceId) {
  return SetIcon(L"res:" + std::to_wstring(resourceId));
}

void UiWindow::SetOpacity(uint8_t alpha) {
  opacity_ = alpha;
  // Dividing by 255.0 keeps the fraction: 128 gives about 0.5, where integer division would give
  // 0.
  if (gtkWindow_) gtk_widget_set_opacity(GTK_WIDGET(gtkWindow_), alpha / 255.0);
}

bool UiWindow::CreateFromLayout(const std::wstring& layoutName, CreateControlCallback* callback,
                                bool keepCaption) {
  if (!gtkWindow_) return false;
  if (!keepCaption) SetStyle(style_ & ~kWsCaption);
  UiControl* root = LayoutBuilder::Create(manager_, callback, kSkinResourceId, layoutName);
  if (!root || !manager_.AttachRoot(root)) {
    // The tree still belongs to this function when attaching fails, so it is freed here; for a
    // null root the delete does nothing.
    delete root;
    return false;
  }
  manager_.AddNotifier(this);
  return true;
}

void UiWindow::Notify(NotifyEvent&) {}

// ---- Showing ----

void UiWindow::SendInitOnce() {
  // ShowWindow, SetForeground and the map signal all end up here, and the first one sends the
  // notification. The flag is set before sending, so a listener that shows the window again does
  // not cause a second one.
  if (initSent_ || !gtkWindow_) return;
  initSent_ = true;
  manager_.SendNotify(manager_.GetRoot(), kNotifyWindowInit);
}

void UiWindow::ShowWindow(bool show, bool takeFocus) {
  if (!gtkWindow_) return;
  if (!show) {
    gtk_widget_hide(GTK_WIDGET(gtkWindow_));
    return;
  }
  const bool activate = takeFocus && !(exStyle_ & kWsExNoActivate);
  // Set for this one showing, because a caller may decline the focus for a window whose style
  // allows it; the value the style asks for is put back after the show.
  gtk_window_set_focus_on_map(gtkWindow_, activate);
  if (iconic_) Restore();
  gtk_widget_show(GTK_WIDGET(gtkWindow_));
  if (activate) gtk_window_present(gtkWindow_);
  gtk_window_set_focus_on_map(gtkWindow_, !(exStyle_ & kWsExNoActivate));
  SendInitOnce();
}

bool UiWindow::IsVisible() const {
  // GTK's visible flag records show and hide and stays set while a window manager has the window
  // iconified, hence the separate iconic_ test.
  return gtkWindow_ && gtk_widget_get_visible(GTK_WIDGET(gtkWindow_)) && !iconic_;
}

void UiWindow::ShowWindowCommand(int32_t command) {
  if (!gtkWindow_) return;
  switch (command) {
    case kSwHide:
      ShowWindow(false);
      break;
    case kSwShowMaximized:
      ShowWindow(true, true);
      Maximize();
      break;
    case kSwShowMinimized:
    case kSwMinimize:
      // Shown without focus first, so that the window counts as shown and has sent its init
      // notification before it is minimised.
      ShowWindow(true, false);
      Minimize();
      break;
    case kSwShowNoActivate:
      ShowWindow(true, false);
      break;
    case kSwRestore:
      ShowWindow(true, true);
      Restore();
      break;
    case kSwShowNormal:
      ShowWindow(true, true);
      // Unlike kSwRestore, this calls Restore only when there is a state to leave, which avoids a
      // needless size message when no window manager is running.
      if (zoomed_ || iconic_) Restore();
      break;
    default:
      ShowWindow(true, true);
      break;
  }
}

void UiWindow::SetForeground() {
  if (!gtkWindow_) return;
  gtk_widget_show(GTK_WIDGET(gtkWindow_));
  gtk_window_present(gtkWindow_);
  SendInitOnce();
}

// Only the flag changes. GTK's own sensitivity is left alone, so blocking anything is up to the
// code that asks IsEnabled.
void UiWindow::EnableWindow(bool enabled) { enabled_ = enabled; }

void UiWindow::Maximize() {
  if (zoomed_) return;
  // With a window manager this is only a request: zoomed_ changes, and the size message goes out,
  // when OnGtkWindowState receives the new state.
  if (UiApplication::Instance().HasWindowManager()) {
    gtk_window_maximize(gtkWindow_);
    return;
  }
  // The rectangle must be read before the move and resize below, because Restore returns to it.
  restoreRect_ = GetWindowRect();
  iconic_ = false;
  // Set before the resize, so the configure event that follows is reported as kSizeMaximized and
  // not as kSizeRestored.
  zoomed_ = true;
  const UiRect area = UiApplication::Instance().GetWorkArea(gtkWindow_);
  // A window without a sizing frame has equal minimum and maximum sizes; they must be moved to the
  // new size first or they would hold back the resize.
  FixSize(area.Width(), area.Height());
  gtk_window_move(gtkWindow_, area.left, area.top);
  gtk_window_resize(gtkWindow_, std::max(1, area.Width()), std::max(1, area.Height()));
  SendSizeMessage(kSizeMaximized);
}

void UiWindow::Minimize() {
  if (iconic_) return;
  if (UiApplication::Instance().HasWindowManager()) {
    gtk_window_iconify(gtkWindow_);
    return;
  }
  // Without a window manager, hiding stands in for iconifying. zoomed_ is kept, so IsZoomed still
  // reports true while the window is minimised.
  iconic_ = true;
  gtk_widget_hide(GTK_WIDGET(gtkWindow_));
  SendSizeMessage(kSizeMinimized);
}

void UiWindow::Restore() {
  if (UiApplication::Instance().HasWindowManager()) {
    if (iconic_) gtk_window_deiconify(gtkWindow_);
    if (zoomed_) gtk_window_unmaximize(gtkWindow_);
    return;
  }
  // Both states are left in one go: a window minimised while maximised is shown again, returns to
  // restoreRect_ and gets a single kSizeRestored.
  if (iconic_) {
    iconic_ = false;
    gtk_widget_show(GTK_WIDGET(gtkWindow_));
  }
  if (zoomed_) {
    zoomed_ = false;
    FixSize(restoreRect_.Width(), restoreRect_.Height());
    gtk_window_move(gtkWindow_, restoreRect_.left, restoreRect_.top);
    gtk_window_resize(gtkWindow_, std::max(1, restoreRect_.Width()),
                      std::max(1, restoreRect_.Height()));
  }
  SendSizeMessage(kSizeRestored);
}

void UiWindow::SendSizeMessage(intptr_t sizeType) {
  // The message carries only the kind of change, with lParam 0; a handler that needs the
  // dimensions reads them from GetClientRect.
  UiMessage size{kWmSize, sizeType, 0, nullptr};
  HandleMessage(size);
}

// ---- Modal loop and closing ----

intptr_t UiWindow::ShowModal() {
  if (!gtkWindow_) return -1;
  // These locals outlive the object, which may be deleted while the loop runs.
  const UiWindowHandle self = handle_;
  UiWindow* owner = FromHandle(parent_);
  const UiWindowHandle ownerHandle = parent_;
  if (owner) owner->EnableWindow(false);
  gtk_window_set_modal(gtkWindow_, TRUE);
  // The result lives on this stack frame, and kWmClose writes its code through modalResult_. A
  // window destroyed without kWmClose leaves kIdCancel in place.
  intptr_t result = kIdCancel;
  modalResult_ = &result;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  modalLoop_ = loop;
  ShowWindow(true, true);
  uitest::detail::OnModalShown(*this);
  // The loop ends in DestroyWindow. The object itself may be gone then (a
  // heap window that deleted itself): nothing of it is touched afterwards.
  if (FromHandle(self) == this) g_main_loop_run(loop);
  g_main_loop_unref(loop);
  // The owner is looked up again by handle because it may have been destroyed during the loop.
  if (UiWindow* stillOwner = FromHandle(ownerHandle)) {
    stillOwner->EnableWindow(true);
    if (stillOwner->IsVisible()) gtk_window_present(stillOwner->gtkWindow_);
  }
  return result;
}

void UiWindow::Close(intptr_t code) {
  // Posted, not sent, so the calling handler finishes before the window goes. The code travels in
  // wParam.
  if (gtkWindow_) lumvel::PostMessage(handle_, kWmClose, code);
}

void UiWindow::DestroyWindow() {
  // destroying_ stops a second pass when an OnDestroy handler calls DestroyWindow itself.
  if (!gtkWindow_ || destroying_) return;
  destroying_ = true;
  UiMessage destroy{kWmDestroy, 0, 0, nullptr};
  // Sent first, while the GTK window, the handle and the controls still exist, so OnDestroy can
  // use them.
  HandleMessage(destroy);
  // Removing a source also frees its ticket.
  for (auto& [id, source] : timers_) g_source_remove(source);
  timers_.clear();
  detail::MarkWindowLive(handle_, false);
  detail::DropMessagesFor(handle_);
  // From here on FromHandle returns null, which is how callers further up the stack learn that
  // they must not touch this object.
  Registry().erase(handle_);
  manager_.ReleaseControls();
  // Lets ShowModal return. The result pointer is dropped because it points into that call's stack
  // frame.
  if (modalLoop_) {
    g_main_loop_quit(modalLoop_);
    modalLoop_ = nullptr;
    modalResult_ = nullptr;
  }
  GtkWindow* window = gtkWindow_;
  // Cleared before GTK tears the widget down, so methods that check gtkWindow_ return early from
  // here on.
  gtkWindow_ = nullptr;
  // Without this, gtk_widget_destroy would emit "destroy" into OnGtkDestroy for an object that is
  // already being dismantled.
  g_signal_handlers_disconnect_by_data(window, this);
  if (scrollController_) {
    g_signal_handlers_disconnect_by_data(scrollController_, this);
    // The controller is a separate object with a reference of its own, so it needs its own
    // disconnect and release.
    g_object_unref(scrollController_);
    scrollController_ = nullptr;
  }
  gtk_widget_destroy(GTK_WIDGET(window));
  g_object_unref(window);
  OnFinalMessage();  // may delete this
}

// ---- Geometry ----

void UiWindow::CenterWindow() {
  if (!gtkWindow_) return;
  const UiRect self = GetWindowRect();
  UiRect area;
  UiWindow* owner = FromHandle(parent_);
  if (owner && owner->IsVisible()) {
    area = owner->GetWindowRect();
  } else {
    area = UiApplication::Instance().GetWorkArea(gtkWindow_);
  }
  // Half the difference in size is the offset: in an area 1000 wide starting at 0, a window 400
  // wide gets x = 300. Over a smaller owner the offset is negative.
  const int32_t x = area.left + (area.Width() - self.Width()) / 2;
  const int32_t y = area.top + (area.Height() - self.Height()) / 2;
  const UiRect work = UiApplication::Instance().GetWorkArea(gtkWindow_);
  // Keeps the top left corner inside the work area: an owner at 50 and 200 wide gives a window 400
  // wide x = -50, which becomes 0 when the work area starts at 0.
  gtk_window_move(gtkWindow_, std::max(work.left, x), std::max(work.top, y));
}

void UiWindow::FixSize(int32_t width, int32_t height) {
  if (!gtkWindow_) return;
  // With a sizing frame the given size is ignored; only the layout's minimum limits the user.
  if (style_ & kWsThickFrame) {
    const UiSize min = manager_.GetMinInfo();
    if (min.cx > 0 && min.cy > 0) {
      GdkGeometry geometry{};
      geometry.min_width = min.cx;
      geometry.min_height = min.cy;
      gtk_window_set_geometry_hints(gtkWindow_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    } else {
      // An empty mask removes limits set earlier, for instance while the window had no sizing
      // frame.
      gtk_window_set_geometry_hints(gtkWindow_, nullptr, nullptr, static_cast<GdkWindowHints>(0));
    }
    return;
  }
  // Without a sizing frame the window has exactly the size it was given.
  GdkGeometry geometry{};
  geometry.min_width = geometry.max_width = width;
  geometry.min_height = geometry.max_height = height;
  gtk_window_set_geometry_hints(gtkWindow_, nullptr, &geometry,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

void UiWindow::SetWindowPos(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags) {
  if (!gtkWindow_) return;
  if (!(flags & kSwpNoSize) && width > 0 && height > 0) {
    // The limits come first, since the old ones would clamp the new size. The default size serves
    // a window not shown yet, the resize one that is on screen.
    FixSize(width, height);
    gtk_window_set_default_size(gtkWindow_, width, height);
    gtk_window_resize(gtkWindow_, width, height);
  }
  if (!(flags & kSwpNoMove)) gtk_window_move(gtkWindow_, x, y);
  if (flags & kSwpHideWindow) ShowWindow(false);
  if (flags & kSwpShowWindow) ShowWindow(true, !(flags & kSwpNoActivate));
}

void UiWindow::ResizeToLayout() {
  const UiSize size = manager_.GetInitSize();
  // The two zeros are not a position, because kSwpNoMove makes SetWindowPos ignore them. A layout
  // without a declared size leaves the window as it is.
  if (size.cx > 0 && size.cy > 0) SetWindowPos(0, 0, size.cx, size.cy, kSwpNoMove | kSwpNoZOrder);
}

UiRect UiWindow::GetWindowRect() const {
  if (!gtkWindow_) return {};
  gint x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(gtkWindow_, &x, &y);
  gtk_window_get_size(gtkWindow_, &width, &height);
  return UiRect{x, y, x + width, y + height};
}

UiRect UiWindow::GetClientRect() const {
  if (!gtkWindow_) return {};
  gint width = 0, height = 0;
  gtk_window_get_size(gtkWindow_, &width, &height);
  return UiRect{0, 0, width, height};
}

// ---- Timers ----

bool UiWindow::SetTimer(uint32_t id, uint32_t milliseconds) {
  if (!gtkWindow_) return false;
  // Removes the old source of this id first; overwriting the map entry alone would leave it
  // ticking with no way to kill it.
  KillTimer(id);
  auto* ticket = new TimerTicket{handle_, id};
  timers_[id] =
      g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds, OnTimerTick, ticket, FreeTicket);
  return true;
}

bool UiWindow::KillTimer(uint32_t id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return false;
  g_source_remove(it->second);
  timers_.erase(it);
  return true;
}

bool UiWindow::HasTimer(uint32_t id) const { return timers_.count(id) != 0; }

gboolean UiWindow::OnTimerTick(gpointer data) {
  const auto* ticket = static_cast<TimerTicket*>(data);
  UiWindow* window = FromHandle(ticket->window);
  GSource* current = g_main_current_source();
  if (!window || !current) return G_SOURCE_REMOVE;
  auto it = window->timers_.find(ticket->id);
  // A tick counts only if its source is the one now stored for the id, so a source that has been
  // replaced stops here without sending kWmTimer.
  if (it == window->timers_.end() || it->second != g_source_get_id(current)) return G_SOURCE_REMOVE;
  UiMessage tick{kWmTimer, static_cast<intptr_t>(ticket->id), 0, nullptr};
  window->HandleMessage(tick);
  // The handler may have killed or replaced the timer (the source is then
  // destroyed already) or destroyed the window.
  return g_source_is_destroyed(current) ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

// ---- Messages ----

bool UiWindow::PostMessage(uint32_t id, intptr_t wParam, intptr_t lParam,
                           std::unique_ptr<UiPayload> payload) {
  // The qualified name picks the free function; unqualified, the call would resolve to this
  // method.
  return lumvel::PostMessage(handle_, id, wParam, lParam, std::move(payload));
}

intptr_t UiWindow::SendMessage(uint32_t id, intptr_t wParam, intptr_t lParam) {
  UiMessage message{id, wParam, lParam, nullptr};
  return DeliverMessage(message);
}

intptr_t UiWindow::DeliverMessage(UiMessage& message) {
  // Before Create and after destruction a message is dropped with result 0. Internal callers such
  // as DestroyWindow call HandleMessage directly and skip this test.
  if (!gtkWindow_) return 0;
  return HandleMessage(message);
}

intptr_t UiWindow::HandleMessage(UiMessage& message) {
  // A handler's result counts only if it sets handled: OnCreate returning -1 without the flag
  // falls through and does not refuse the creation. A handler that gets the object deleted must
  // set the flag too, because the later stages call through `this`.
  bool handled = false;
  intptr_t result = 0;
  switch (message.id) {
    case kWmCreate:
      result = OnCreate(message, handled);
      break;
    case kWmClose:
      result = OnClose(message, handled);
      break;
    case kWmDestroy:
      result = OnDestroy(message, handled);
      break;
    case kWmSize:
      result = OnSize(message, handled);
      break;
    case kWmMove:
      result = OnMove(message, handled);
      break;
    case kWmTimer:
      result = OnTimer(message, handled);
      break;
    case kWmKeyDown:
      result = OnKeyDown(message, handled);
      break;
    case kWmSysCommand:
      result = OnSysCommand(message, handled);
      break;
    case kWmSetFocus:
      result = OnSetFocus(message, handled);
      break;
    case kWmKillFocus:
      result = OnKillFocus(message, handled);
      break;
    case kWmMouseWheel:
      result = OnMouseWheel(message, handled);
      break;
    case kWmCommand:
      result = OnCommand(message, handled);
      break;
    case kWmHotkey:
      result = OnHotkey(message, handled);
      break;
    default:
      break;
  }
  if (handled) return result;
  result = HandleCustomMessage(message, handled);
  if (handled) return result;
  result = manager_.MessageHandler(message, handled);
  if (handled) return result;
  return DefaultProcessing(message);
}

intptr_t UiWindow::HandleCustomMessage(UiMessage&, bool& handled) {
  handled = false;
  return 0;
}

// Generates the handlers a subclass may override. They leave handled false, so their 0 is ignored
// and the message moves on to the next stage.
#define LUMVEL_DEFAULT_HANDLER(name)                   \
  intptr_t UiWindow::name(UiMessage&, bool& handled) { \
    handled = false;                                   \
    return 0;                                          \
  }
LUMVEL_DEFAULT_HANDLER(OnCreate)
LUMVEL_DEFAULT_HANDLER(OnClose)
LUMVEL_DEFAULT_HANDLER(OnDestroy)
LUMVEL_DEFAULT_HANDLER(OnSize)
LUMVEL_DEFAULT_HANDLER(OnMove)
LUMVEL_DEFAULT_HANDLER(OnTimer)
LUMVEL_DEFAULT_HANDLER(OnKeyDown)
LUMVEL_DEFAULT_HANDLER(OnSysCommand)
LUMVEL_DEFAULT_HANDLER(OnSetFocus)
LUMVEL_DEFAULT_HANDLER(OnKillFocus)
LUMVEL_DEFAULT_HANDLER(OnMouseWheel)
LUMVEL_DEFAULT_HANDLER(OnCommand)
LUMVEL_DEFAULT_HANDLER(OnHotkey)
#undef LUMVEL_DEFAULT_HANDLER

intptr_t UiWindow::DefaultProcessing(UiMessage& message) {
  switch (message.id) {
    case kWmClose:
      // Must come before DestroyWindow, which clears modalResult_. For example, Close(kIdOk) posts
      // kIdOk in wParam and ShowModal returns it.
      if (modalResult_) *modalResult_ = message.wParam;
      DestroyWindow();
      return 0;
    case kWmSysCommand:
      switch (message.wParam) {
        case kScClose:
          // Goes through kWmClose, so OnClose can still take the message and keep the window open;
          // otherwise a modal window ends with kIdCancel.
          return SendMessage(kWmClose, kIdCancel);
        case kScMinimize:
          Minimize();
          return 0;
        case kScMaximize:
          Maximize();
          return 0;
        case kScRestore:
          Restore();
          return 0;
        default:
          return 0;
      }
    default:
      return 0;
  }
}

// ---- GTK signals ----

gboolean UiWindow::OnGtkDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<UiWindow*>(data);
  // The frame's close button follows the same path as kScClose, so both OnSysCommand and OnClose
  // can intercept it.
  window->SendMessage(kWmSysCommand, kScClose);
  return TRUE;  // the window decides; GTK never destroys it by itself
}

gboolean UiWindow::OnGtkConfigure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* window = static_cast<UiWindow*>(data);
  const UiRect rect{event->x, event->y, event->x + event->width, event->y + event->height};
  const UiRect last = window->lastRect_;
  // Stored before any handler runs, because the window may be gone afterwards. Going from 0..300
  // to 10..310 across at the same height changes the left edge but not the width, so only kWmMove
  // is sent.
  window->lastRect_ = rect;
  const UiWindowHandle self = window->handle_;
  if (rect.left != last.left || rect.top != last.top) {
    UiMessage move{kWmMove, 0, 0, nullptr};
    window->HandleMessage(move);
  }
  if (FromHandle(self) != window) return FALSE;
  if (rect.Width() != last.Width() || rect.Height() != last.Height()) {
    window->SendSizeMessage(window->zoomed_ ? kSizeMaximized : kSizeRestored);
  }
  // Returning FALSE lets GTK's own configure handling run, which it needs to lay out the content
  // at the new size.
  return FALSE;
}

gboolean UiWindow::OnGtkWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* window = static_cast<UiWindow*>(data);
  // Without a window manager these states are ours alone (see Maximize).
  if (!UiApplication::Instance().HasWindowManager()) return FALSE;
  const bool zoomed = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  const bool iconic = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  // This event also reports other changes, such as focus, that must not produce size messages.
  if (zoomed == window->zoomed_ && iconic == window->iconic_) return FALSE;
  window->zoomed_ = zoomed;
  window->iconic_ = iconic;
  // Minimised takes precedence: a maximised window that is iconified reports kSizeMinimized.
  window->SendSizeMessage(iconic ? kSizeMinimized : zoomed ? kSizeMaximized : kSizeRestored);
  return FALSE;
}

gboolean UiWindow::OnGtkKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* window = static_cast<UiWindow*>(data);
  const int32_t key = VirtualKeyFromKeyval(event->keyval);
  if (!key) return FALSE;
  UiMessage message{kWmKeyDown, key, KeyModifierBits(static_cast<GdkModifierType>(event->state)),
                    nullptr};
  bool handled = false;
  const UiWindowHandle self = window->handle_;
  // Keys go only to these two handlers, not through the whole of HandleMessage. If neither takes
  // the key, the FALSE returned lets GTK pass it to the focused control; TRUE stops it here.
  window->OnKeyDown(message, handled);
  if (!handled && FromHandle(self) == window) window->HandleCustomMessage(message, handled);
  return handled;
}

gboolean UiWindow::OnGtkFocusIn(GtkWidget*, GdkEventFocus*, gpointer data) {
  static_cast<UiWindow*>(data)->SendMessage(kWmSetFocus);
  return FALSE;
}

gboolean UiWindow::OnGtkFocusOut(GtkWidget*, GdkEventFocus*, gpointer data) {
  static_cast<UiWindow*>(data)->SendMessage(kWmKillFocus);
  return FALSE;
}

gboolean UiWindow::OnGtkButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* window = static_cast<UiWindow*>(data);
  // The type test leaves out the extra events GDK sends for double and triple clicks.
  if (event->button != GDK_BUTTON_PRIMARY || event->type != GDK_BUTTON_PRESS) return FALSE;
  // Presses that no child took: the caption area moves, the size box resizes.
  gint originX = 0, originY = 0;
  // The event's own x and y are relative to the GDK window that was hit, which may belong to a
  // child, so the position is worked out from root coordinates.
  gdk_window_get_origin(gtk_widget_get_window(widget), &originX, &originY);
  const int32_t x = static_cast<int32_t>(event->x_root) - originX;
  const int32_t y = static_cast<int32_t>(event->y_root) - originY;
  const UiRect client = window->GetClientRect();
  const UiRect& box = window->manager_.GetSizeBox();
  if ((window->style_ & kWsThickFrame) && !window->zoomed_) {
    // The size box holds border widths, not a rectangle: with a client width of 800 and box.right
    // 5, x from 795 on is the east edge.
    const bool west = x < box.left, east = x >= client.right - box.right;
    const bool north = y < box.top, south = y >= client.bottom - box.bottom;
    if (west || east || north || south) {
      // Two edges at once make a corner: north with west gives the north-west handle. North is
      // tested before south and west before east, should the borders overlap.
      GdkWindowEdge edge = north   ? (west   ? GDK_WINDOW_EDGE_NORTH_WEST
                                      : east ? GDK_WINDOW_EDGE_NORTH_EAST
                                             : GDK_WINDOW_EDGE_NORTH)
                           : south ? (west   ? GDK_WINDOW_EDGE_SOUTH_WEST
                                      : east ? GDK_WINDOW_EDGE_SOUTH_EAST
                                             : GDK_WINDOW_EDGE_SOUTH)
                                   : (west ? GDK_WINDOW_EDGE_WEST : GDK_WINDOW_EDGE_EAST);
      gtk_window_begin_resize_drag(window->gtkWindow_, edge, event->button,
                                   static_cast<gint>(event->x_root),
                                   static_cast<gint>(event->y_root), event->time);
      return TRUE;
    }
  }
  const UiRect& caption = window->manager_.GetCaptionRect();
  // Here left and right are insets and bottom is the height: with a client width of 800 and right
  // 100, presses at x below 700 drag the window, which leaves room at the right end.
  if (caption.bottom > 0 && y < caption.bottom && x >= caption.left &&
      x < client.right - caption.right) {
    gtk_window_begin_move_drag(window->gtkWindow_, event->button, static_cast<gint>(event->x_root),
                               static_cast<gint>(event->y_root), event->time);
    return TRUE;
  }
  return FALSE;
}

void UiWindow::OnGtkScroll(GtkEventControllerScroll*, gdouble, gdouble dy, gpointer data) {
  if (dy == 0) return;
  // Scrolling up gives a negative dy and is reported as 1, down as -1; the amount is not passed
  // on.
  static_cast<UiWindow*>(data)->SendMessage(kWmMouseWheel, dy < 0 ? 1 : -1);
}

void UiWindow::OnGtkDestroy(GtkWidget*, gpointer data) {
  // Someone else destroyed the GTK window (the toolkit always disconnects
  // before it destroys its own).
  static_cast<UiWindow*>(data)->DestroyWindow();
}

// Covers a window mapped by some way other than ShowWindow or SetForeground.
void UiWindow::OnGtkMap(GtkWidget*, gpointer data) { static_cast<UiWindow*>(data)->SendInitOnce(); }

}  // namespace lumvel
