/*
 * Keeps one window's control tree and the state its controls share: an index by id, option groups,
 * listeners and the controls waiting to be deleted. Init has to come first, since AttachRoot
 * refuses a manager without a live GTK window. Deletion is put off in two ways: ReleaseControls
 * passes the tree and the waiting controls to an idle callback, while AddDelayedCleanup queues
 * single controls and posts a message that returns through MessageHandler to RunDelayedCleanup.
 * Events sent with SendNotify reach the listeners synchronously, so any of them may change the
 * listener list during the call.
 */
#include "ui/kit/PaintManager.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "foundation/TextConvert.h"
#include "ui/kit/UiApplication.h"
#include "ui/kit/UiControl.h"
#include "ui/kit/UiWindow.h"

namespace lumvel {

namespace {

// Control trees whose window went away: deleted from an idle, so that no
// control dies inside the event that ended its window.
struct Graveyard {
  // Owned from here on: the root comes first, then the controls of the delayed clean-up in their
  // order.
  std::vector<UiControl*> controls;
};

// Frees the holder as well as the controls. G_SOURCE_REMOVE makes the idle run once; the direct
// call in ReleaseControls ignores the result.
gboolean BuryControls(gpointer data) {
  auto* graveyard = static_cast<Graveyard*>(data);
  for (UiControl* control : graveyard->controls) delete control;
  delete graveyard;
  return G_SOURCE_REMOVE;
}

}  // namespace

// While the application is initialised the controls are deleted after this object is gone, which
// is why ReleaseControls gives them a null manager first.
PaintManager::~PaintManager() { ReleaseControls(); }

void PaintManager::Init(UiWindow* window) { window_ = window; }

UiWindowHandle PaintManager::GetWindowHandle() const { return window_ ? window_->GetHandle() : 0; }

// On false nothing was taken, so the caller still owns `root`.
bool PaintManager::AttachRoot(UiControl* root) {
  if (!root || root_ || !window_ || !window_->GetGtkWindow()) return false;
  root_ = root;
  gtk_container_add(GTK_CONTAINER(window_->GetGtkWindow()), root->GetWidget());
  gtk_widget_show(root->GetWidget());
  // Comes last, so that controls joining the manager find root_ set and the root widget already
  // inside the window.
  root->SetManager(this, nullptr, true);
  return true;
}

void PaintManager::ReleaseControls() {
  auto* graveyard = new Graveyard();
  if (root_) {
    // The widget leaves its GTK parent now although the control is deleted later; otherwise
    // destroying the window would destroy the widget with it.
    if (GtkWidget* parent = gtk_widget_get_parent(root_->GetWidget())) {
      gtk_container_remove(GTK_CONTAINER(parent), root_->GetWidget());
    }
    root_->SetManager(nullptr, nullptr, false);
    graveyard->controls.push_back(root_);
    root_ = nullptr;
  }
  for (UiControl* control : cleanup_) {
    control->SetManager(nullptr, nullptr, false);
    graveyard->controls.push_back(control);
  }
  cleanup_.clear();
  pending_.clear();
  // A clean-up message still posted went with the window.
  cleanupPosted_ = false;
  // Emptied only after the SetManager calls above, because leaving controls may still look
  // themselves up here. Listeners have to be added again for a new tree; the default attribute
  // lists, sizes and font stay.
  ids_.clear();
  optionGroups_.clear();
  notifiers_.clear();
  if (graveyard->controls.empty()) {
    delete graveyard;
  } else if (UiApplication::Instance().IsInitialized()) {
    // At this priority the idle runs ahead of GTK's own resize and redraw work, but still after
    // the current event has returned.
    g_idle_add_full(G_PRIORITY_HIGH_IDLE, BuryControls, graveyard, nullptr);
  } else {
    // Before GTK is up, or without it, no main loop can be relied on to run an idle, so the
    // controls go at once.
    BuryControls(graveyard);
  }
}

UiControl* PaintManager::FindControl(int32_t id) const {
  if (id == 0) return nullptr;
  auto it = ids_.find(id);
  return it == ids_.end() || it->second.empty() ? nullptr : it->second.front();
}

// Returns what Cast yields, not the list entry itself. Several controls may share an id, and those
// of another type are passed over.
UiControl* PaintManager::FindControl(int32_t id, int32_t typeId) const {
  if (id == 0) return nullptr;
  auto it = ids_.find(id);
  if (it == ids_.end()) return nullptr;
  for (UiControl* control : it->second) {
    if (UiControl* cast = control->Cast(typeId)) return cast;
  }
  return nullptr;
}

void PaintManager::RegisterControl(UiControl* control) {
  if (control->GetId() != 0) ids_[control->GetId()].push_back(control);
}

// The id is read again here, so a control must leave under the id it joined with; changing it in
// between would leave its pointer behind in the old list.
void PaintManager::UnregisterControl(UiControl* control) {
  if (control->GetId() == 0) return;
  auto it = ids_.find(control->GetId());
  if (it == ids_.end()) return;
  auto& list = it->second;
  list.erase(std::remove(list.begin(), list.end(), control), list.end());
  if (list.empty()) ids_.erase(it);
}

void PaintManager::NeedUpdate() {
  if (root_) gtk_widget_queue_resize(root_->GetWidget());
}

void PaintManager::Invalidate() {
  if (window_ && window_->GetGtkWindow())
    gtk_widget_queue_draw(GTK_WIDGET(window_->GetGtkWindow()));
}

void PaintManager::RepaintLayered() { Invalidate(); }

void PaintManager::AddNotifier(NotifyListener* listener) {
  if (listener && std::find(notifiers_.begin(), notifiers_.end(), listener) == notifiers_.end()) {
    notifiers_.push_back(listener);
  }
}

void PaintManager::RemoveNotifier(NotifyListener* listener) {
  notifiers_.erase(std::remove(notifiers_.begin(), notifiers_.end(), listener), notifiers_.end());
}

void PaintManager::SendNotify(UiControl* sender, int32_t type, intptr_t wParam, intptr_t lParam) {
  NotifyEvent event;
  event.type = type;
  event.sender = sender;
  event.wParam = wParam;
  event.lParam = lParam;
  SendNotify(event);
}

// A disabled window lets only kNotifyWindowInit through. The time is always overwritten, but a
// point given by the caller is kept unless it is 0,0, which counts as not given.
void PaintManager::SendNotify(NotifyEvent& event) {
  if (!window_ || !window_->IsWindow()) return;
  if (!window_->IsEnabled() && event.type != kNotifyWindowInit) return;
  // Microseconds become milliseconds; the 32-bit value wraps after about 49.7 days, so compare
  // times by unsigned difference.
  event.time = static_cast<uint32_t>(g_get_monotonic_time() / 1000);
  if (event.point == UiPoint{}) {
    // Where the pointer was for the event being handled; asking the display
    // would cost a round trip per notification (a list sends thousands).
    if (GdkEvent* current = gtk_get_current_event()) {
      gdouble x = 0, y = 0;
      if (gdk_event_get_root_coords(current, &x, &y)) {
        // Root coordinates become window ones: a pointer at 500,300 over a window at 420,260 gives
        // 80,40.
        const UiRect rect = window_->GetWindowRect();
        event.point =
            UiPoint{static_cast<int32_t>(x) - rect.left, static_cast<int32_t>(y) - rect.top};
      }
      gdk_event_free(current);
    }
  }
  // A listener may remove itself, or close the window, while it runs.
  const std::vector<NotifyListener*> listeners = notifiers_;
  const UiWindowHandle self = window_->GetHandle();
  ++notifyDepth_;
  for (NotifyListener* listener : listeners) {
    if (UiWindow::FromHandle(self) != window_) break;
    // The copy may still name a listener that an earlier one removed, and perhaps deleted, so the
    // live list is asked before the call. A listener added meanwhile gets later events only.
    if (std::find(notifiers_.begin(), notifiers_.end(), listener) == notifiers_.end()) continue;
    listener->Notify(event);
  }
  if (UiWindow::FromHandle(self) == window_) --notifyDepth_;
}

// Takes ownership. Three controls handed in by one handler cost one message, as cleanupPosted_
// stays true until that message is handled.
void PaintManager::AddDelayedCleanup(UiControl* control) {
  if (!control || !pending_.insert(control).second) return;
  // Off the tree: no id, no option group, no events.
  control->SetManager(nullptr, nullptr, false);
  cleanup_.push_back(control);
  if (!cleanupPosted_ && window_ && window_->IsWindow()) {
    // If posting fails the flag stays false and the next call tries again; until then the controls
    // wait, at the latest for ReleaseControls.
    cleanupPosted_ = window_->PostMessage(kWmKitDelayedCleanup);
  }
}

void PaintManager::RunDelayedCleanup() {
  // Cleared before the deletes: a control handed in by a destructor must find it false, or no
  // message would be posted for it.
  cleanupPosted_ = false;
  std::vector<UiControl*> batch;
  // The loop below runs over its own vector, so AddDelayedCleanup may append to cleanup_ while
  // controls are being deleted.
  batch.swap(cleanup_);
  // A control deleted now may hand others in; those wait for the next post.
  pending_.clear();
  for (UiControl* control : batch) delete control;
}

intptr_t PaintManager::MessageHandler(UiMessage& message, bool& handled) {
  if (message.id == kWmKitDelayedCleanup) {
    RunDelayedCleanup();
    handled = true;
    return 0;
  }
  handled = false;
  return 0;
}

void PaintManager::AddOptionGroup(const std::wstring& group, UiControl* option) {
  if (group.empty() || !option) return;
  auto& list = optionGroups_[group];
  if (std::find(list.begin(), list.end(), option) == list.end()) list.push_back(option);
}

void PaintManager::RemoveOptionGroup(const std::wstring& group, UiControl* option) {
  auto it = optionGroups_.find(group);
  if (it == optionGroups_.end()) return;
  auto& list = it->second;
  list.erase(std::remove(list.begin(), list.end(), option), list.end());
  if (list.empty()) optionGroups_.erase(it);
}

// The pointer is into the live map: it goes stale when the last option leaves, because
// RemoveOptionGroup then erases the entry.
const std::vector<UiControl*>* PaintManager::GetOptionGroup(const std::wstring& group) const {
  auto it = optionGroups_.find(group);
  return it == optionGroups_.end() ? nullptr : &it->second;
}

UiControl* PaintManager::GetSelectedOption(const std::wstring& group) const {
  if (const auto* list = GetOptionGroup(group)) {
    for (UiControl* option : *list) {
      if (option->IsSelected()) return option;
    }
  }
  return nullptr;
}

void PaintManager::SetDefaultAttributeList(const std::wstring& className,
                                           const std::wstring& list) {
  defaults_[className] = list;
}

std::wstring PaintManager::GetDefaultAttributeList(const std::wstring& className) const {
  auto it = defaults_.find(className);
  return it == defaults_.end() ? std::wstring() : it->second;
}

// The size is always remembered, but the GTK hint is set only when the window exists and both
// sides are positive: 400 by 0 is stored and sets no hint.
void PaintManager::SetMinInfo(UiSize size) {
  minInfo_ = size;
  if (window_ && window_->GetGtkWindow() && size.cx > 0 && size.cy > 0) {
    GdkGeometry geometry{};
    geometry.min_width = size.cx;
    geometry.min_height = size.cy;
    gtk_window_set_geometry_hints(window_->GetGtkWindow(), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
}

void PaintManager::SetMaxInfo(UiSize size) { maxInfo_ = size; }

// The text is laid out with the context of the root widget, else of the window, else of the
// default screen, so that resolution and font settings match. With none of them the width is 0.
int32_t PaintManager::MeasureText(const std::wstring& text, const std::wstring& font,
                                  bool markup) const {
  GtkWidget* reference = root_                                ? root_->GetWidget()
                         : window_ && window_->GetGtkWindow() ? GTK_WIDGET(window_->GetGtkWindow())
                                                              : nullptr;
  PangoContext* context = nullptr;
  if (reference) {
    // Either call returns a context that belongs to the caller, hence the unref at the end.
    context = gtk_widget_create_pango_context(reference);
  } else if (GdkScreen* screen = gdk_screen_get_default()) {
    context = gdk_pango_context_get_for_screen(screen);
  }
  if (!context) return 0;
  PangoLayout* layout = pango_layout_new(context);
  const std::wstring& fontName = font.empty() ? defaultFont_ : font;
  if (!fontName.empty()) {
    PangoFontDescription* description =
        pango_font_description_from_string(WideToUtf8(fontName).c_str());
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
  }
  const std::string utf8 = WideToUtf8(text);
  if (markup) {
    // The length is in UTF-8 bytes, not characters: "é" counts 2. Markup that does not parse
    // leaves the layout empty, which gives width 0.
    pango_layout_set_markup(layout, utf8.c_str(), static_cast<int>(utf8.size()));
  } else {
    pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
  }
  int width = 0;
  int height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  g_object_unref(context);
  return width;
}

}  // namespace lumvel
