/*
 * Wraps GTK widgets in a tree of controls driven by text attributes. SetAttribute turns each name
 * and value into setter calls; setters store a field, then rebuild the CSS, the image or the
 * geometry from all stored fields. Containers own their children, pack the children's widgets into
 * their own, and pass a PaintManager down the tree, which registers and initialises each control.
 * GTK signals become UiEvents that climb the parent chain through OnEvent, and what no hook
 * consumes goes to the manager as a NotifyEvent. Controls removed under a manager are handed to
 * its delayed cleanup instead of being deleted on the spot.
 */
#include "ui/kit/UiControl.h"

#include <algorithm>

#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"
#include "ui/kit/PaintManager.h"
#include "ui/kit/UiApplication.h"
#include "ui/kit/UiStyle.h"
#include "ui/kit/UiWindow.h"

namespace lumvel {

namespace {

// Key under which a widget stores the pointer to its control. ReplaceBox and EnableScrollbar spell
// the same string out, so a change here must be made there too.
constexpr char kControlKey[] = "lumvel-control";

bool NameIs(const std::wstring& name, const wchar_t* expected) {
  return CompareNoCase(name, expected) == 0;
}

// Bad text gives 0, which UpdateCss treats as "colour not set". Opaque black is 0xFF000000 and so
// still counts as a colour, while "#00000000" is the same as none.
uint32_t ColorOrZero(const std::wstring& value) {
  uint32_t argb = 0;
  return ParseUiColor(value, argb) ? argb : 0;
}

// Bad or out-of-range text gives 0, which for widths and heights means "not set".
int32_t IntOrZero(const std::wstring& value) {
  int32_t number = 0;
  return ParseUiInt(value, number) ? number : 0;
}

}  // namespace

// ---- UiControl ----

UiControl::UiControl() {
  // An event box without a visible window paints no background of its own but still receives the
  // pointer events that hover tracking needs.
  GtkWidget* box = gtk_event_box_new();
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
  SetWidget(box);
  ConnectHoverSignals(box);
}

// Undoes the links in order: the manager's record, the signal handlers, the widget's back pointer,
// then the place in the parent widget. GTK or another holder may keep the widget alive after the
// last unref, so no handler or key may still lead to this object.
UiControl::~UiControl() {
  if (manager_) manager_->UnregisterControl(this);
  for (GtkWidget* widget : signalWidgets_) g_signal_handlers_disconnect_by_data(widget, this);
  if (widget_) {
    g_object_set_data(G_OBJECT(widget_), kControlKey, nullptr);
    if (GtkWidget* parent = gtk_widget_get_parent(widget_)) {
      gtk_container_remove(GTK_CONTAINER(parent), widget_);
    }
    g_object_unref(widget_);
  }
}

// Takes one reference, sinking the floating one of a new widget; the destructor gives it back. The
// previous widget is not released here, so callers that swap widgets must first clear its key and
// drop its reference.
void UiControl::SetWidget(GtkWidget* widget) {
  widget_ = widget;
  g_object_ref_sink(widget_);
  g_object_set_data(G_OBJECT(widget_), kControlKey, this);
  gtk_widget_show(widget_);
}

// Records each widget once, however many handlers it has, because the destructor disconnects by
// data and so removes all of this control's handlers in one call. A tracked widget must still
// exist at that point.
void UiControl::TrackSignals(GtkWidget* widget) {
  if (std::find(signalWidgets_.begin(), signalWidgets_.end(), widget) == signalWidgets_.end()) {
    signalWidgets_.push_back(widget);
  }
}

// Climbs from the given widget to the nearest ancestor that carries a control, so an inner widget
// of a composite control resolves to that control. Null when the top is reached without a match.
UiControl* UiControl::FromWidget(GtkWidget* widget) {
  for (GtkWidget* w = widget; w; w = gtk_widget_get_parent(w)) {
    if (auto* control = static_cast<UiControl*>(g_object_get_data(G_OBJECT(w), kControlKey))) {
      return control;
    }
  }
  return nullptr;
}

// Type query without RTTI: each class compares its own id and otherwise asks its base, ending here
// with null for an id that no class in the chain claims.
UiControl* UiControl::Cast(int32_t typeId) { return typeId == kTypeControl ? this : nullptr; }

void UiControl::SetId(int32_t id) {
  // The control leaves the manager's records while it still has the old id, and returns with the
  // new one. Changing id_ first would make the manager look for it under the wrong id.
  if (manager_) manager_->UnregisterControl(this);
  id_ = id;
  if (manager_) manager_->RegisterControl(this);
}

// A missing attribute and one stored with an empty value both read as an empty string.
std::wstring UiControl::GetCustomAttribute(const std::wstring& name) const {
  auto it = custom_.find(name);
  return it == custom_.end() ? std::wstring() : it->second;
}

// Names are matched ignoring case. Bad rectangles leave the old value in place, whereas bad
// numbers and colours reset theirs to 0. A name not known here is kept in custom_ under its
// spelling as given, so subclasses must handle their own names before calling this.
void UiControl::SetAttribute(const std::wstring& name, const std::wstring& value) {
  UiRect rect;
  if (NameIs(name, L"id")) {
    SetId(IntOrZero(value));
  } else if (NameIs(name, L"name")) {
    SetName(value);
  } else if (NameIs(name, L"text")) {
    SetText(value);
  } else if (NameIs(name, L"tooltip")) {
    SetToolTip(value);
  } else if (NameIs(name, L"accname")) {
    SetAccessibleName(value);
  } else if (NameIs(name, L"userdata")) {
    SetUserData(value);
  } else if (NameIs(name, L"tag")) {
    SetTag(IntOrZero(value));
  } else if (NameIs(name, L"visible")) {
    SetVisible(ParseUiBool(value));
  } else if (NameIs(name, L"enabled")) {
    SetEnabled(ParseUiBool(value));
  } else if (NameIs(name, L"width")) {
    SetFixedWidth(IntOrZero(value));
  } else if (NameIs(name, L"height")) {
    SetFixedHeight(IntOrZero(value));
  } else if (NameIs(name, L"minwidth")) {
    SetMinWidth(IntOrZero(value));
  } else if (NameIs(name, L"minheight")) {
    SetMinHeight(IntOrZero(value));
  } else if (NameIs(name, L"padding")) {
    if (ParseUiRect(value, rect)) SetPadding(rect);
  } else if (NameIs(name, L"textpadding")) {
    if (ParseUiRect(value, rect)) SetTextPadding(rect);
  } else if (NameIs(name, L"textcolor")) {
    SetTextColor(ColorOrZero(value));
  } else if (NameIs(name, L"hottextcolor")) {
    SetHotTextColor(ColorOrZero(value));
  } else if (NameIs(name, L"disabledtextcolor")) {
    SetDisabledTextColor(ColorOrZero(value));
  } else if (NameIs(name, L"selectedtextcolor")) {
    SetSelectedTextColor(ColorOrZero(value));
  } else if (NameIs(name, L"bkcolor")) {
    SetBkColor(ColorOrZero(value));
  } else if (NameIs(name, L"bkcolor2")) {
    SetBkColor2(ColorOrZero(value));
  } else if (NameIs(name, L"hotbkcolor")) {
    SetHotBkColor(ColorOrZero(value));
  } else if (NameIs(name, L"selectedbkcolor")) {
    SetSelectedBkColor(ColorOrZero(value));
  } else if (NameIs(name, L"bordercolor")) {
    // A border colour alone gives a 1 pixel border; a width set earlier is kept. So bordersize="3"
    // followed by bordercolor draws 3 pixels, and a later bordersize still replaces the width.
    SetBorderColor(ColorOrZero(value), borderSize_ > 0 ? borderSize_ : 1);
  } else if (NameIs(name, L"bordersize")) {
    borderSize_ = IntOrZero(value);
    UpdateCss();
  } else if (NameIs(name, L"font")) {
    SetFont(value);
  } else if (NameIs(name, L"class")) {
    AddStyleClass(value);
  } else if (NameIs(name, L"image") || NameIs(name, L"normalimage") || NameIs(name, L"bkimage")) {
    SetImage(value);
  } else if (NameIs(name, L"hotimage")) {
    SetHotImage(value);
  } else if (NameIs(name, L"pushedimage")) {
    SetPushedImage(value);
  } else if (NameIs(name, L"selectedimage")) {
    SetSelectedImage(value);
  } else if (NameIs(name, L"disabledimage")) {
    SetDisabledImage(value);
  } else if (NameIs(name, L"menu")) {
    SetContextMenuEnabled(ParseUiBool(value));
  } else {
    custom_[name] = value;
  }
}

// Pairs are applied in text order, so a later one can override an earlier one. On a malformed list
// the pairs before the fault are still applied, and false tells the caller that the rest was
// dropped.
bool UiControl::ApplyAttributeList(const std::wstring& list) {
  UiAttributeList pairs;
  const bool parsed = ParseUiAttributeList(list, pairs);
  for (const auto& [name, value] : pairs) SetAttribute(name, value);
  return parsed;
}

void UiControl::SetVisible(bool visible) {
  visible_ = visible;
  if (!widget_) return;
  gtk_widget_set_visible(widget_, visible);
}

void UiControl::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (widget_) gtk_widget_set_sensitive(widget_, enabled);
  // The picture depends on the enabled state, see CurrentImage.
  UpdateImage();
}

void UiControl::SetText(const std::wstring& text) {
  text_ = text;
  UpdateAccessibleName();
}

void UiControl::SetToolTip(const std::wstring& text) {
  toolTip_ = text;
  if (widget_) {
    // Null removes the tooltip. The temporary UTF-8 string lives until the end of this full
    // expression, so the pointer is valid during the call; storing it in a variable first would
    // leave it dangling.
    gtk_widget_set_tooltip_text(widget_, text.empty() ? nullptr : WideToUtf8(text).c_str());
  }
  UpdateAccessibleName();
}

void UiControl::SetAccessibleName(const std::wstring& name) {
  accName_ = name;
  UpdateAccessibleName();
}

void UiControl::UpdateAccessibleName() {
  if (!widget_) return;
  const std::wstring name = GetAccessibleName();
  // A control that has had no name keeps whatever name the toolkit derives. Once a name was set,
  // an empty one must go through as well, or the old name would remain.
  if (name.empty() && !accessibleNamed_) return;
  accessibleNamed_ = true;
  ApplyAccessibleName(WideToUtf8(name).c_str());
}

void UiControl::ApplyAccessibleName(const char* utf8) {
  atk_object_set_name(gtk_widget_get_accessible(widget_), utf8);
}

// Picks the name for a control that shows text: the explicit name, then readable text, then the
// tooltip, then the text even if it is only a symbol. A button showing "×" with the tooltip
// "Close" is announced as "Close"; without the tooltip it stays "×".
std::wstring UiControl::CaptionAccessibleName(const std::wstring& shownText) const {
  if (!accName_.empty()) return accName_;
  if (!shownText.empty() && !UiIsGlyphText(shownText)) return shownText;
  return toolTip_.empty() ? shownText : toolTip_;
}

// True for non-empty text without a single letter or digit in any script: "×" and "..." are
// glyphs, "A+" is not. Empty text is not a glyph, so callers can tell it apart.
bool UiIsGlyphText(const std::wstring& text) {
  if (text.empty()) return false;
  const std::string utf8 = WideToUtf8(text);
  for (const char* p = utf8.c_str(); *p; p = g_utf8_next_char(p)) {
    if (g_unichar_isalnum(g_utf8_get_char(p))) return false;
  }
  return true;
}

void UiControl::Select(bool, bool) {}

void UiControl::SetTextColor(uint32_t argb) {
  textColor_ = argb;
  UpdateCss();
}
void UiControl::SetHotTextColor(uint32_t argb) {
  hotTextColor_ = argb;
  UpdateCss();
}
void UiControl::SetDisabledTextColor(uint32_t argb) {
  disabledTextColor_ = argb;
  UpdateCss();
}
void UiControl::SetSelectedTextColor(uint32_t argb) {
  selectedTextColor_ = argb;
  UpdateCss();
}
void UiControl::SetBkColor(uint32_t argb) {
  bkColor_ = argb;
  UpdateCss();
}
void UiControl::SetBkColor2(uint32_t argb) {
  bkColor2_ = argb;
  UpdateCss();
}
void UiControl::SetHotBkColor(uint32_t argb) {
  hotBkColor_ = argb;
  UpdateCss();
}
void UiControl::SetSelectedBkColor(uint32_t argb) {
  selectedBkColor_ = argb;
  UpdateCss();
}
void UiControl::SetBorderColor(uint32_t argb, int32_t width) {
  borderColor_ = argb;
  borderSize_ = width;
  UpdateCss();
}
void UiControl::SetFont(const std::wstring& font) {
  font_ = font;
  UpdateCss();
}

// Classes accumulate: a second call adds to the first and nothing here takes a class away.
void UiControl::AddStyleClass(const std::wstring& name) {
  if (!name.empty() && GetStyledWidget()) {
    gtk_style_context_add_class(gtk_widget_get_style_context(GetStyledWidget()),
                                WideToUtf8(name).c_str());
  }
}

void UiControl::AppendCss(std::string&) const {}

// Rebuilds the whole style text from the stored fields after each change, so setters may run in
// any order. A colour of 0 writes no rule and leaves the theme's value. The hover, disabled and
// selected rules weigh the same in CSS, so their order decides: a selected control under the
// pointer takes the selected colours.
void UiControl::UpdateCss() {
  GtkWidget* styled = GetStyledWidget();
  if (!styled) return;
  std::string colours;
  if (textColor_) colours += "color:" + UiCssColor(textColor_) + ";";
  // A gradient needs both colours; the second alone paints nothing.
  if (bkColor_ && bkColor2_) {
    colours += "background-image: linear-gradient(to bottom," + UiCssColor(bkColor_) + "," +
               UiCssColor(bkColor2_) + ");";
  } else if (bkColor_) {
    // The theme may paint a background image, which would cover the plain colour, so it is
    // switched off with it. The hover and selected rules do the same, which also removes the
    // gradient in those states.
    colours += "background-color:" + UiCssColor(bkColor_) + "; background-image: none;";
  }
  std::string base;
  if (borderColor_ && borderSize_ > 0) {
    base += "border:" + std::to_string(borderSize_) + "px solid " + UiCssColor(borderColor_) + ";";
  }
  base += UiCssFont(font_);
  std::string css;
  // Text and background colours go to the selector the control chooses, while border and font
  // apply to the styled widget through "*".
  if (!colours.empty()) css += std::string(ColourSelector()) + " {" + colours + "}\n";
  if (!base.empty()) css += "* {" + base + "}\n";
  if (hotTextColor_ || hotBkColor_) {
    css += "*:hover {";
    if (hotTextColor_) css += "color:" + UiCssColor(hotTextColor_) + ";";
    if (hotBkColor_)
      css += "background-color:" + UiCssColor(hotBkColor_) + "; background-image: none;";
    css += "}\n";
  }
  if (disabledTextColor_) css += "*:disabled { color:" + UiCssColor(disabledTextColor_) + "; }\n";
  if (selectedTextColor_ || selectedBkColor_) {
    css += "*:checked, *:selected {";
    if (selectedTextColor_) css += "color:" + UiCssColor(selectedTextColor_) + ";";
    if (selectedBkColor_) {
      css += "background-color:" + UiCssColor(selectedBkColor_) + "; background-image: none;";
    }
    css += "}\n";
  }
  // Subclass rules come last, so they win over equally specific ones above.
  AppendCss(css);
  ApplyWidgetCss(styled, css);
}

void UiControl::SetImage(const std::wstring& description) {
  image_ = description;
  UpdateImage();
}
void UiControl::SetHotImage(const std::wstring& description) {
  hotImage_ = description;
  UpdateImage();
}
void UiControl::SetPushedImage(const std::wstring& description) {
  pushedImage_ = description;
  UpdateImage();
}
void UiControl::SetSelectedImage(const std::wstring& description) {
  selectedImage_ = description;
  UpdateImage();
}
void UiControl::SetDisabledImage(const std::wstring& description) {
  disabledImage_ = description;
  UpdateImage();
}

// Priority is disabled, selected, pushed, hot, normal, and a state without its own picture falls
// through to the next. A disabled, selected control with no disabled image therefore shows its
// selected image. The result refers to a member, so a later image setter changes it.
const std::wstring& UiControl::CurrentImage(bool hot, bool pushed) const {
  if (!enabled_ && !disabledImage_.empty()) return disabledImage_;
  if (IsSelected() && !selectedImage_.empty()) return selectedImage_;
  if (pushed && !pushedImage_.empty()) return pushedImage_;
  if (hot && !hotImage_.empty()) return hotImage_;
  return image_;
}

void UiControl::SetFixedWidth(int32_t width) {
  fixedWidth_ = std::max(0, width);
  UpdateGeometry();
}
void UiControl::SetFixedHeight(int32_t height) {
  fixedHeight_ = std::max(0, height);
  UpdateGeometry();
}
void UiControl::SetMinWidth(int32_t width) {
  minWidth_ = std::max(0, width);
  UpdateGeometry();
}
void UiControl::SetMinHeight(int32_t height) {
  minHeight_ = std::max(0, height);
  UpdateGeometry();
}
void UiControl::SetPadding(const UiRect& padding) {
  padding_ = padding;
  UpdateGeometry();
}
void UiControl::SetTextPadding(const UiRect& padding) { textPadding_ = padding; }

// Pushes sizes and margins to GTK. A fixed size wins over a minimum, and -1 asks for the natural
// size: fixed 0 with minimum 80 requests 80, both 0 request -1. Negative margins are raised to 0,
// as GTK does not accept them.
void UiControl::UpdateGeometry() {
  if (!widget_) return;
  const int32_t width = fixedWidth_ > 0 ? fixedWidth_ : (minWidth_ > 0 ? minWidth_ : -1);
  const int32_t height = fixedHeight_ > 0 ? fixedHeight_ : (minHeight_ > 0 ? minHeight_ : -1);
  gtk_widget_set_size_request(widget_, width, height);
  gtk_widget_set_margin_start(widget_, std::max(0, padding_.left));
  gtk_widget_set_margin_top(widget_, std::max(0, padding_.top));
  gtk_widget_set_margin_end(widget_, std::max(0, padding_.right));
  gtk_widget_set_margin_bottom(widget_, std::max(0, padding_.bottom));
  // Whether the child expands in its box depends on the fixed sizes, so the parent must look at it
  // again.
  if (parent_) parent_->UpdateChildPacking(this);
}

// Position relative to the top-level window, as left, top, right, bottom: offset 10,20 with a 100
// by 30 allocation gives 10,20,110,50. An empty rectangle means the control has no usable place
// yet: not realized, not inside another widget, or not laid out.
UiRect UiControl::GetPos() const {
  if (!widget_ || !gtk_widget_get_realized(widget_)) return {};
  GtkWidget* top = gtk_widget_get_toplevel(widget_);
  if (!top || top == widget_) return {};
  gint x = 0, y = 0;
  if (!gtk_widget_translate_coordinates(widget_, top, 0, 0, &x, &y)) return {};
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget_, &allocation);
  // GTK's placeholder before the first layout: nowhere yet.
  if (allocation.x == -1 && allocation.y == -1 && allocation.width <= 1 && allocation.height <= 1)
    return {};
  return UiRect{x, y, x + allocation.width, y + allocation.height};
}

// The point is relative to the window, not to this control, which matches the coordinates that
// GetPos and OnButtonPress produce. Without a window it comes back unchanged.
UiPoint UiControl::ClientToScreen(UiPoint point) const {
  UiWindow* window = manager_ ? manager_->GetWindow() : nullptr;
  if (!window || !window->GetGtkWindow()) return point;
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window->GetGtkWindow()));
  gint x = 0, y = 0;
  if (gdkWindow) {
    // The GDK window exists only once the GTK window is realized; until then the window's own
    // rectangle gives the origin.
    gdk_window_get_origin(gdkWindow, &x, &y);
  } else {
    const UiRect rect = window->GetWindowRect();
    x = rect.left;
    y = rect.top;
  }
  return UiPoint{x + point.x, y + point.y};
}

void UiControl::SetContextMenuEnabled(bool enabled) {
  contextMenu_ = enabled;
  // The handler is connected once, on first enabling. Disabling leaves it connected, and
  // OnButtonPress checks contextMenu_ itself.
  if (!widget_ || pressHandler_ || !enabled) return;
  gtk_widget_add_events(widget_, GDK_BUTTON_PRESS_MASK);
  pressHandler_ = g_signal_connect(widget_, "button-press-event", G_CALLBACK(OnButtonPress), this);
  TrackSignals(widget_);
}

void UiControl::Invalidate() {
  if (widget_) gtk_widget_queue_draw(widget_);
}

void UiControl::NeedUpdate() {
  if (widget_) gtk_widget_queue_resize(widget_);
}

void UiControl::SetManager(PaintManager* manager, UiContainer* parent, bool init) {
  // The parent is updated even when the manager stays the same, hence before the early return.
  parent_ = parent;
  if (manager_ == manager) return;
  if (manager_) manager_->UnregisterControl(this);
  manager_ = manager;
  if (!manager_) return;
  manager_->RegisterControl(this);
  // DoInit runs at most once, even if the control is later moved to another manager. It comes
  // after registration, so the hook can already use the manager.
  if (init && !initialized_) {
    initialized_ = true;
    DoInit();
  }
}

void UiControl::ConnectHoverSignals(GtkWidget* widget) {
  // GTK delivers these events only to widgets that ask for them, so the mask must be set along
  // with the handlers.
  gtk_widget_add_events(widget, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK |
                                    GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(widget, "enter-notify-event", G_CALLBACK(OnEnterNotify), this);
  g_signal_connect(widget, "leave-notify-event", G_CALLBACK(OnLeaveNotify), this);
  TrackSignals(widget);
}

gboolean UiControl::OnEnterNotify(GtkWidget* widget, GdkEventCrossing* event, gpointer data) {
  auto* self = static_cast<UiControl*>(data);
  // An INFERIOR crossing comes from a child window of the same widget, so the pointer had not
  // really left. The hot_ test keeps one enter per visit when several widgets of a control are
  // connected.
  if (event->detail == GDK_NOTIFY_INFERIOR || self->hot_) return FALSE;
  self->hot_ = true;
  // GTK buttons manage their own prelight state; other widgets need it set by hand for the
  // "*:hover" rule to match.
  if (!GTK_IS_BUTTON(widget))
    gtk_widget_set_state_flags(self->GetStyledWidget(), GTK_STATE_FLAG_PRELIGHT, FALSE);
  self->UpdateImage();
  UiEvent ui;
  ui.kind = UiEventKind::MouseEnter;
  ui.sender = self;
  // Raised last, when the state and the picture are already up to date for the hooks.
  self->RaiseEvent(ui);
  return FALSE;
}

// Mirror of OnEnterNotify: a leave counts only after an enter, so MouseEnter and MouseLeave
// alternate.
gboolean UiControl::OnLeaveNotify(GtkWidget* widget, GdkEventCrossing* event, gpointer data) {
  auto* self = static_cast<UiControl*>(data);
  if (event->detail == GDK_NOTIFY_INFERIOR || !self->hot_) return FALSE;
  self->hot_ = false;
  if (!GTK_IS_BUTTON(widget))
    gtk_widget_unset_state_flags(self->GetStyledWidget(), GTK_STATE_FLAG_PRELIGHT);
  self->UpdateImage();
  UiEvent ui;
  ui.kind = UiEventKind::MouseLeave;
  ui.sender = self;
  self->RaiseEvent(ui);
  return FALSE;
}

gboolean UiControl::OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<UiControl*>(data);
  // Only the single press counts. GTK also sends double and triple press types for fast clicks,
  // which would otherwise open the menu again.
  if (event->button != GDK_BUTTON_SECONDARY || event->type != GDK_BUTTON_PRESS ||
      !self->contextMenu_) {
    return FALSE;
  }
  UiEvent ui;
  ui.kind = UiEventKind::ContextMenu;
  ui.sender = self;
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  gint x = 0, y = 0;
  // The event position is relative to the widget; hooks and the manager get it relative to the
  // top-level window.
  gtk_widget_translate_coordinates(widget, top, static_cast<gint>(event->x),
                                   static_cast<gint>(event->y), &x, &y);
  ui.point = UiPoint{x, y};
  self->RaiseEvent(ui);
  // TRUE stops the press here, so an enclosing control with its own menu does not raise a second
  // one.
  return TRUE;
}

bool UiControl::OnEvent(UiEvent&) { return false; }

// Takes the same path as any other event. Hooks see the click even on a hidden or disabled
// control; the check for that comes later, in DefaultEventAction.
void UiControl::PerformClick() {
  UiEvent event;
  event.kind = UiEventKind::Click;
  event.sender = this;
  RaiseEvent(event);
}

// Offers the event to this control and then to each ancestor until an OnEvent returns true. If
// none does, the default action runs on the control where the event started, not on the last
// ancestor. Without a manager nothing is raised.
void UiControl::RaiseEvent(UiEvent& event) {
  if (!manager_) return;
  if (!event.sender) event.sender = this;
  // A hook may take the row out of its list; the chain then ends there.
  for (UiControl* control = this; control; control = control->parent_) {
    if (control->OnEvent(event)) return;
    // This tests the starting control, not the one whose hook just ran. Removal under a manager
    // goes through AddDelayedCleanup instead of an immediate delete, so the field can still be
    // read here.
    if (!manager_) return;
  }
  DefaultEventAction(event);
}

// Translates the event kind into a notification with this control as the sender. A click on a
// hidden or disabled control is dropped; the other kinds are passed on in any state.
void UiControl::DefaultEventAction(UiEvent& event) {
  if (!manager_) return;
  NotifyEvent notify;
  notify.sender = this;
  notify.point = event.point;
  notify.wParam = event.wParam;
  notify.lParam = event.lParam;
  switch (event.kind) {
    case UiEventKind::Click:
      if (!visible_ || !enabled_) return;
      notify.type = kNotifyClick;
      break;
    case UiEventKind::MouseEnter:
      notify.type = kNotifyMouseEnter;
      break;
    case UiEventKind::MouseLeave:
      notify.type = kNotifyMouseLeave;
      break;
    case UiEventKind::ContextMenu:
      notify.type = kNotifyContextMenu;
      break;
    case UiEventKind::ItemClick:
      notify.type = kNotifyItemClick;
      break;
    case UiEventKind::ItemActivate:
      notify.type = kNotifyItemActivate;
      break;
  }
  manager_->SendNotify(notify);
}

// ---- UiContainer ----

UiContainer::UiContainer(GtkOrientation orientation)
    : UiControl(NoWidget{}), orientation_(orientation) {
  // The NoWidget base constructor creates no event box, so this box becomes the control's first
  // widget.
  box_ = gtk_box_new(orientation, 0);
  SetWidget(box_);
}

// Runs before the base destructor, so the container's widget still exists while the children take
// theirs out of it. The list is emptied and parent_ cleared first, so a child being destroyed
// finds no way back into a half-destroyed container.
UiContainer::~UiContainer() {
  std::vector<UiControl*> items;
  items.swap(items_);
  for (UiControl* child : items) {
    child->parent_ = nullptr;
    delete child;
  }
}

UiControl* UiContainer::Cast(int32_t typeId) {
  return typeId == kTypeContainer ? this : UiControl::Cast(typeId);
}

void UiContainer::SetAttribute(const std::wstring& name, const std::wstring& value) {
  UiRect rect;
  if (NameIs(name, L"inset")) {
    if (ParseUiRect(value, rect)) SetInset(rect);
  } else if (NameIs(name, L"childpadding")) {
    SetChildPadding(IntOrZero(value));
  } else if (NameIs(name, L"vscrollbar")) {
    // Only a true value acts; a false one does not take an existing scroll view away.
    if (ParseUiBool(value)) EnableScrollbar(true, false);
  } else if (NameIs(name, L"hscrollbar")) {
    if (ParseUiBool(value)) EnableScrollbar(false, true);
  } else {
    UiControl::SetAttribute(name, value);
  }
}

void UiContainer::SetManager(PaintManager* manager, UiContainer* parent, bool init) {
  // The container registers and initialises before its children, so a child's DoInit finds its
  // parent ready. Children get this container as their parent even when the manager is null, so a
  // detached subtree stays connected inside.
  UiControl::SetManager(manager, parent, init);
  // Indexing: a child's hook may add or remove children while it initialises.
  for (size_t i = 0; i < items_.size(); ++i) items_[i]->SetManager(manager, this, init);
}

bool UiContainer::Add(UiControl* control) { return AddAt(control, GetCount()); }

// On true the container owns the control; on false the caller still does. The index may equal the
// count, which appends: with 3 children, 0 to 3 are valid. A control that already has a parent is
// refused and must be removed from there first.
bool UiContainer::AddAt(UiControl* control, int32_t index) {
  if (!control || control == this || control->parent_ || index < 0 || index > GetCount())
    return false;
  // The list comes first because AttachChildWidget reads the count and items_ with the child
  // included. The manager comes last, so DoInit runs with the widget already in place.
  items_.insert(items_.begin() + index, control);
  control->parent_ = this;
  AttachChildWidget(control, index);
  if (GetManager()) control->SetManager(GetManager(), this, true);
  return true;
}

void UiContainer::AttachChildWidget(UiControl* child, int32_t index) {
  GtkWidget* widget = child->GetWidget();
  gtk_box_pack_start(GTK_BOX(GetChildHost()), widget, FALSE, TRUE, 0);
  // Packing appends, so only a child that is not last must move. The count already includes it: of
  // 3 children, index 1 is moved and index 2 is not.
  if (index < GetCount() - 1) gtk_box_reorder_child(GTK_BOX(GetChildHost()), widget, index);
  UpdateChildPacking(child);
}

// The box drops its reference here, but the control holds its own, so the widget survives and can
// be added elsewhere.
void UiContainer::DetachChildWidget(UiControl* child) {
  GtkWidget* widget = child->GetWidget();
  if (GtkWidget* parent = gtk_widget_get_parent(widget))
    gtk_container_remove(GTK_CONTAINER(parent), widget);
}

// Without a fixed size along the box a child shares the spare room; across it, a fixed size aligns
// to the start and anything else fills. In a row, a child of fixed width 120 and no fixed height
// keeps its width and fills the height.
void UiContainer::UpdateChildPacking(UiControl* child) {
  GtkWidget* widget = child->GetWidget();
  // Packing properties exist only for direct children of the host box, so other cases are left
  // alone.
  if (gtk_widget_get_parent(widget) != GetChildHost()) return;
  const bool horizontal = orientation_ == GTK_ORIENTATION_HORIZONTAL;
  const bool fixedAlong = horizontal ? child->GetFixedWidth() > 0 : child->GetFixedHeight() > 0;
  const bool fixedAcross = horizontal ? child->GetFixedHeight() > 0 : child->GetFixedWidth() > 0;
  gtk_box_set_child_packing(GTK_BOX(GetChildHost()), widget, !fixedAlong, TRUE, 0, GTK_PACK_START);
  if (horizontal) {
    gtk_widget_set_valign(widget, fixedAcross ? GTK_ALIGN_START : GTK_ALIGN_FILL);
  } else {
    gtk_widget_set_halign(widget, fixedAcross ? GTK_ALIGN_START : GTK_ALIGN_FILL);
  }
}

// Swaps the box made by the base constructor for another widget, for use before any child is
// added. The new widget holds two references after SetWidget, and the last line leaves one. box_
// stays null, so EnableScrollbar declines for such containers.
void UiContainer::ReplaceBox(GtkWidget* widget) {
  g_object_ref_sink(widget);
  g_object_set_data(G_OBJECT(box_), "lumvel-control", nullptr);
  g_object_unref(box_);
  box_ = nullptr;
  SetWidget(widget);
  g_object_unref(widget);  // SetWidget holds the control's reference
}

void UiContainer::DetachChild(UiControl* child) {
  DetachChildWidget(child);
  items_.erase(std::remove(items_.begin(), items_.end(), child), items_.end());
  child->SetManager(nullptr, nullptr, false);
  child->parent_ = nullptr;
}

// With destroy false the caller becomes the owner. Under a manager deletion is put off, because
// the child may be in the middle of one of its own events.
void UiContainer::DisposeChild(UiControl* child, bool destroy) {
  if (!destroy) return;
  if (GetManager()) {
    GetManager()->AddDelayedCleanup(child);
  } else {
    delete child;
  }
}

// False for null or for a control that is not a direct child, and then nothing changes. With
// destroy false ownership goes back to the caller.
bool UiContainer::Remove(UiControl* control, bool destroy) {
  if (!control || control->parent_ != this) return false;
  PaintManager* manager = GetManager();
  DetachChild(control);
  if (destroy) {
    if (manager) {
      manager->AddDelayedCleanup(control);
    } else {
      delete control;
    }
  }
  return true;
}

bool UiContainer::RemoveAt(int32_t index, bool destroy) {
  // An index out of range gives null, which Remove refuses.
  return Remove(GetItemAt(index), destroy);
}

// Destroys all children. The list is swapped out first, so the container already counts as empty
// while they detach, and a grid's Relayout then has nothing to move.
void UiContainer::RemoveAll() {
  std::vector<UiControl*> items;
  items.swap(items_);
  PaintManager* manager = GetManager();
  for (UiControl* child : items) {
    DetachChildWidget(child);
    child->SetManager(nullptr, nullptr, false);
    child->parent_ = nullptr;
    if (manager) {
      manager->AddDelayedCleanup(child);
    } else {
      delete child;
    }
  }
}

UiControl* UiContainer::GetItemAt(int32_t index) const {
  return index >= 0 && index < GetCount() ? items_[static_cast<size_t>(index)] : nullptr;
}

int32_t UiContainer::GetItemIndex(const UiControl* control) const {
  auto it = std::find(items_.begin(), items_.end(), control);
  return it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
}

void UiContainer::SetInset(const UiRect& inset) {
  // Inside the container's own background and border: CSS padding.
  inset_ = inset;
  UpdateCss();
}

// CSS wants top, right, bottom, left while UiRect holds left, top, right, bottom: an inset of
// 1,2,3,4 becomes "2px 3px 4px 1px". A zero inset writes no rule, so the theme's padding stays.
void UiContainer::AppendCss(std::string& css) const {
  if (inset_ == UiRect{}) return;
  css += "* { padding: " + std::to_string(std::max(0, inset_.top)) + "px " +
         std::to_string(std::max(0, inset_.right)) + "px " +
         std::to_string(std::max(0, inset_.bottom)) + "px " +
         std::to_string(std::max(0, inset_.left)) + "px; }\n";
}

// Works for box and grid hosts; with any other kind of host the value has no effect.
void UiContainer::SetChildPadding(int32_t padding) {
  if (GTK_IS_BOX(GetChildHost()))
    gtk_box_set_spacing(GTK_BOX(GetChildHost()), std::max(0, padding));
  if (GTK_IS_GRID(GetChildHost())) {
    gtk_grid_set_row_spacing(GTK_GRID(GetChildHost()), static_cast<guint>(std::max(0, padding)));
    gtk_grid_set_column_spacing(GTK_GRID(GetChildHost()), static_cast<guint>(std::max(0, padding)));
  }
}

void UiContainer::EnableScrollbar(bool vertical, bool horizontal) {
  // Works only while the box is still the control's own widget, has no parent and holds no
  // children, so this has to come before the container is filled or added.
  if (GetWidget() != box_ || gtk_widget_get_parent(box_) || !items_.empty()) return;
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled),
                                 horizontal ? GTK_POLICY_AUTOMATIC : GTK_POLICY_NEVER,
                                 vertical ? GTK_POLICY_AUTOMATIC : GTK_POLICY_NEVER);
  // A box cannot scroll by itself, so GTK puts a viewport between it and the scrolled window.
  // FromWidget climbs through both, which is why the control's key can move to the outer widget.
  gtk_container_add(GTK_CONTAINER(scrolled), box_);
  // The box stays referenced by the scrolled view; the control now owns the view.
  GtkWidget* box = box_;
  g_object_set_data(G_OBJECT(box), "lumvel-control", nullptr);
  g_object_ref(box);
  g_object_unref(GetWidget());  // the reference SetWidget took on the box
  SetWidget(scrolled);
  g_object_unref(box);
  // The new outer widget has no size request or margins yet.
  UpdateGeometry();
  UpdateCss();
}

// ---- Layout variants ----

UiControl* UiVerticalLayout::Cast(int32_t typeId) {
  return typeId == kTypeVerticalLayout ? this : UiContainer::Cast(typeId);
}

UiControl* UiHorizontalLayout::Cast(int32_t typeId) {
  return typeId == kTypeHorizontalLayout ? this : UiContainer::Cast(typeId);
}

UiWidgetContainer::UiWidgetContainer(GtkWidget* widget) : UiContainer(GTK_ORIENTATION_VERTICAL) {
  ReplaceBox(widget);
}

// Replaces the base version's parent check: the child's widget must be in this container's widget
// when this runs.
void UiWidgetContainer::DetachChildWidget(UiControl* child) {
  gtk_container_remove(GTK_CONTAINER(GetWidget()), child->GetWidget());
}

UiTabLayout::UiTabLayout() : UiWidgetContainer(gtk_stack_new()) {}

UiControl* UiTabLayout::Cast(int32_t typeId) {
  return typeId == kTypeTabLayout ? this : UiWidgetContainer::Cast(typeId);
}

void UiTabLayout::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (NameIs(name, L"selectedid")) {
    const int32_t index = IntOrZero(value);
    // Attributes can arrive before the pages. With selectedid="2" on an empty layout the index is
    // only remembered, and AttachChildWidget shows the third page when it is added.
    if (!SelectItem(index)) current_ = index;  // applied when the page arrives
  } else {
    UiContainer::SetAttribute(name, value);
  }
}

void UiTabLayout::AttachChildWidget(UiControl* child, int32_t index) {
  gtk_container_add(GTK_CONTAINER(GetWidget()), child->GetWidget());
  // Keeps the stack's page order equal to items_ when a page is inserted in the middle.
  gtk_container_child_set(GTK_CONTAINER(GetWidget()), child->GetWidget(), "position", index,
                          nullptr);
  // Without a valid choice the first page is shown.
  if (current_ < 0) current_ = 0;
  if (current_ < GetCount() && items_[static_cast<size_t>(current_)] == child) {
    gtk_stack_set_visible_child(GTK_STACK(GetWidget()), child->GetWidget());
  }
}

// An index without a page returns false and leaves the current page as it is.
bool UiTabLayout::SelectItem(int32_t index) {
  UiControl* page = GetItemAt(index);
  if (!page) return false;
  current_ = index;
  gtk_stack_set_visible_child(GTK_STACK(GetWidget()), page->GetWidget());
  return true;
}

UiGrid::UiGrid() : UiWidgetContainer(gtk_grid_new()) {}

UiControl* UiGrid::Cast(int32_t typeId) {
  return typeId == kTypeGrid ? this : UiContainer::Cast(typeId);
}

void UiGrid::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (NameIs(name, L"columns")) {
    // At least one column, since Relayout divides by this number.
    columns_ = std::max(1, IntOrZero(value));
    Relayout();
  } else {
    UiContainer::SetAttribute(name, value);
  }
}

void UiGrid::AttachChildWidget(UiControl* child, int32_t) {
  // The cell 0,0 is provisional; Relayout puts every child in its place, including those pushed on
  // by an insertion.
  gtk_grid_attach(GTK_GRID(GetWidget()), child->GetWidget(), 0, 0, 1, 1);
  Relayout();
}

void UiGrid::DetachChildWidget(UiControl* child) {
  UiWidgetContainer::DetachChildWidget(child);
  Relayout();
}

// Fills cells row by row from the list order: with 3 columns, index 4 goes to column 1, row 1.
// Children without a fixed width take up the spare width.
void UiGrid::Relayout() {
  GtkContainer* grid = GTK_CONTAINER(GetWidget());
  for (size_t i = 0; i < items_.size(); ++i) {
    GtkWidget* widget = items_[i]->GetWidget();
    // Cell properties can be set only on widgets that are in this grid at the moment.
    if (gtk_widget_get_parent(widget) != GetWidget()) continue;
    gtk_container_child_set(grid, widget, "left-attach", static_cast<gint>(i) % columns_,
                            "top-attach", static_cast<gint>(i) / columns_, nullptr);
    gtk_widget_set_hexpand(widget, items_[i]->GetFixedWidth() == 0);
  }
}

UiOverlay::UiOverlay() : UiWidgetContainer(gtk_overlay_new()) {}

UiControl* UiOverlay::Cast(int32_t typeId) {
  return typeId == kTypeOverlay ? this : UiContainer::Cast(typeId);
}

// The first child becomes the base, which the overlay sizes itself to; later ones float above it
// from the top left corner. Their padding acts as margin, so a left of 10 and a top of 5 place a
// floating child at 10,5.
void UiOverlay::AttachChildWidget(UiControl* child, int32_t) {
  GtkWidget* widget = child->GetWidget();
  if (!gtk_bin_get_child(GTK_BIN(GetWidget()))) {
    gtk_container_add(GTK_CONTAINER(GetWidget()), widget);
    return;
  }
  gtk_widget_set_halign(widget, GTK_ALIGN_START);
  gtk_widget_set_valign(widget, GTK_ALIGN_START);
  gtk_overlay_add_overlay(GTK_OVERLAY(GetWidget()), widget);
}

}  // namespace lumvel
