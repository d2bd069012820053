/*
 * Wraps GTK widgets as the standard controls: labels, clickable text, buttons, options, edits,
 * progress bars and hotkey fields. The label part is a box with a text and, on demand, an image;
 * the clickable classes put that box inside an outer widget that takes the input. Clicks become
 * UiEvents raised through the ancestors, while text, key, focus and selection changes go straight
 * to the window's PaintManager as notifications. Text and toggle changes made by the program run
 * under a SuppressGuard, so the GTK signals they cause send nothing. Options of one group find
 * each other through the manager, so grouping works only inside a window.
 */
#include "ui/kit/UiControls.h"

#include <algorithm>

#include "foundation/HtmlCleanup.h"
#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"
#include "ui/kit/PaintManager.h"
#include "ui/kit/UiApplication.h"
#include "ui/kit/UiKeys.h"
#include "ui/kit/UiStyle.h"

namespace lumvel {

namespace {

// Attribute names and keyword values are matched without regard to case.
bool NameIs(const std::wstring& name, const wchar_t* expected) {
  return CompareNoCase(name, expected) == 0;
}

// An attribute value that does not parse counts as 0 instead of keeping the old setting; a
// "maxchar" of "abc" therefore removes the limit.
int32_t IntOrZero(const std::wstring& value) {
  int32_t number = 0;
  return ParseUiInt(value, number) ? number : 0;
}

// The notification is dropped when the control is in no window yet, for example while a layout is
// still being built.
void SendNotifyFrom(UiControl* control, int32_t type, intptr_t wParam = 0, intptr_t lParam = 0) {
  if (PaintManager* manager = control->GetManager())
    manager->SendNotify(control, type, wParam, lParam);
}

// Shows `description` in `image` (hidden when it is empty or no image).
void ShowImage(GtkWidget* image, const std::wstring& description) {
  GdkPixbuf* pixbuf =
      description.empty() ? nullptr : UiApplication::Instance().GetImage(description);
  if (pixbuf) {
    gtk_image_set_from_pixbuf(GTK_IMAGE(image), pixbuf);
    gtk_widget_show(image);
  } else {
    // Clearing drops the previous picture, and hiding gives its space in the box back to the text.
    gtk_image_clear(GTK_IMAGE(image));
    gtk_widget_hide(image);
  }
}

}  // namespace

// Pango markup takes the same escapes as HTML text.
std::wstring UiMarkupEscape(const std::wstring& text) { return EscapeHtml(text); }

// ---- UiLabel ----

UiLabel::UiLabel() : UiControl(NoWidget{}) {
  // BuildContent must come first: it creates content_, which is null until then.
  BuildContent();
  SetWidget(content_);
}

// For subclasses that need an outer widget for input. The outer widget becomes the control's
// widget, so signals, focus and size requests apply to it, while label_ and content_ stay
// reachable inside.
UiLabel::UiLabel(GtkWidget* outer) : UiControl(NoWidget{}) {
  BuildContent();
  gtk_container_add(GTK_CONTAINER(outer), content_);
  SetWidget(outer);
}

void UiLabel::BuildContent() {
  // The image widget is made when an image is first shown: list rows have
  // thousands of labels, most without one.
  content_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  label_ = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(label_), 0.0f);
  gtk_label_set_yalign(GTK_LABEL(label_), 0.5f);
  gtk_label_set_single_line_mode(GTK_LABEL(label_), TRUE);
  gtk_box_pack_start(GTK_BOX(content_), label_, TRUE, TRUE, 0);
  gtk_widget_show(label_);
  gtk_widget_show(content_);
}

// Each class answers for its own type id and passes the rest to its base, so an option also casts
// to button and label.
UiControl* UiLabel::Cast(int32_t typeId) {
  return typeId == kTypeLabel ? this : UiControl::Cast(typeId);
}

void UiLabel::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (NameIs(name, L"align")) {
    // Any value other than "center" or "right" aligns left.
    SetTextAlign(NameIs(value, L"center") ? 0.5f : NameIs(value, L"right") ? 1.0f : 0.0f);
  } else if (NameIs(name, L"valign")) {
    gtk_label_set_yalign(GTK_LABEL(label_), NameIs(value, L"top")      ? 0.0f
                                            : NameIs(value, L"bottom") ? 1.0f
                                                                       : 0.5f);
  } else if (NameIs(name, L"endellipsis")) {
    SetEndEllipsis(ParseUiBool(value));
  } else if (NameIs(name, L"multiline")) {
    SetMultiLine(ParseUiBool(value));
  } else if (NameIs(name, L"showhtml")) {
    SetShowHtml(ParseUiBool(value));
  } else {
    UiControl::SetAttribute(name, value);
  }
}

void UiLabel::SetText(const std::wstring& text) {
  const std::string utf8 = WideToUtf8(text);
  // Markup that does not parse shows as plain text rather than nothing.
  PangoAttrList* attributes = nullptr;
  char* plain = nullptr;
  // The parse is a trial run whose results are freed at once; gtk_label_set_markup parses the text
  // again for display. An unclosed "<b>Hi" fails the trial and is shown literally, tag included.
  if (markup_ &&
      pango_parse_markup(utf8.c_str(), -1, 0, &attributes, &plain, nullptr, nullptr)) {
    pango_attr_list_unref(attributes);
    g_free(plain);
    gtk_label_set_markup(GTK_LABEL(label_), utf8.c_str());
  } else {
    gtk_label_set_text(GTK_LABEL(label_), utf8.c_str());
  }
  // After the label: the accessible name is read from what it shows.
  UiControl::SetText(text);
}

// Returns the text without its markup: "<b>OK</b>" shown as markup gives "OK", while GetText still
// returns the string that was set.
std::wstring UiLabel::GetShownText() const {
  return Utf8ToWide(gtk_label_get_text(GTK_LABEL(label_)));
}

void UiLabel::SetTextPadding(const UiRect& padding) {
  UiControl::SetTextPadding(padding);
  // The margins sit on the text alone, so an image beside it is not moved in from the edge. GTK
  // accepts no negative margin, hence the clamp to 0.
  gtk_widget_set_margin_start(label_, std::max(0, padding.left));
  gtk_widget_set_margin_top(label_, std::max(0, padding.top));
  gtk_widget_set_margin_end(label_, std::max(0, padding.right));
  gtk_widget_set_margin_bottom(label_, std::max(0, padding.bottom));
}

void UiLabel::SetShowHtml(bool markup) {
  markup_ = markup;
  // Sets the stored text again so that it is shown under the new mode; the flag alone changes
  // nothing on screen.
  SetText(text_);
}

void UiLabel::SetEndEllipsis(bool ellipsis) {
  gtk_label_set_ellipsize(GTK_LABEL(label_), ellipsis ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
}

void UiLabel::SetMultiLine(bool multiLine) {
  // Single-line mode and wrapping are switched as opposites.
  gtk_label_set_single_line_mode(GTK_LABEL(label_), !multiLine);
  gtk_label_set_line_wrap(GTK_LABEL(label_), multiLine);
  // Breaks between words where possible and inside a word that is wider than the line.
  gtk_label_set_line_wrap_mode(GTK_LABEL(label_), PANGO_WRAP_WORD_CHAR);
}

void UiLabel::SetTextAlign(float xalign) {
  gtk_label_set_xalign(GTK_LABEL(label_), xalign);
  // xalign places the whole text block, while justify aligns the lines of a wrapped text with each
  // other, so both are set. An xalign of 0.5 lies above 0.25 but not above 0.75 and gives centred
  // lines; 1.0 gives right-aligned ones.
  gtk_label_set_justify(GTK_LABEL(label_), xalign > 0.75f   ? GTK_JUSTIFY_RIGHT
                                           : xalign > 0.25f ? GTK_JUSTIFY_CENTER
                                                            : GTK_JUSTIFY_LEFT);
}

// Creates the image on first use. Code that reads image_widget_ directly must either call this
// first or check for null.
GtkWidget* UiLabel::ImageWidget() {
  if (!image_widget_) {
    image_widget_ = gtk_image_new();
    // Keeps a gtk_widget_show_all on an ancestor from revealing an image that ShowImage has
    // hidden.
    gtk_widget_set_no_show_all(image_widget_, TRUE);
    gtk_box_pack_start(GTK_BOX(content_), image_widget_, FALSE, FALSE, 0);
    // Packing appends the image after the label; moving it to position 0 puts it in front of the
    // text.
    gtk_box_reorder_child(GTK_BOX(content_), image_widget_, 0);
  }
  return image_widget_;
}

void UiLabel::UpdateImage() {
  const std::wstring& image = CurrentImage(hot_, false);
  // Without an image, a widget that already exists must still go through ShowImage, or the old
  // picture would stay visible.
  if (image.empty() && !image_widget_) return;
  ShowImage(ImageWidget(), image);
}

// ---- UiTextControl ----

void UiMakeKeyboardClickable(UiControl* control, AtkRole role) {
  // Gives a widget that is no GTK button the focus, the accessible role and the keys of one. The
  // handler holds a bare pointer to the control, so callers pass the widget to TrackSignals right
  // after, which has the handler disconnected before the control goes.
  GtkWidget* widget = control->GetWidget();
  gtk_widget_set_can_focus(widget, TRUE);
  gtk_widget_add_events(widget, GDK_KEY_PRESS_MASK);
  atk_object_set_role(gtk_widget_get_accessible(widget), role);
  g_signal_connect(widget, "key-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
                     switch (event->keyval) {
                       case GDK_KEY_space:
                       case GDK_KEY_KP_Space:
                       case GDK_KEY_Return:
                       case GDK_KEY_KP_Enter:
                       case GDK_KEY_ISO_Enter:
                         // PerformClick is virtual, so a key press follows the control's own click
                         // rule; for an option it also changes the selection.
                         static_cast<UiControl*>(data)->PerformClick();
                         return TRUE;
                       default:
                         return FALSE;
                     }
                   }),
                   control);
}

UiTextControl::UiTextControl(UiInputKind kind)
    : UiLabel(kind == UiInputKind::Windowless ? gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0)
                                              : gtk_event_box_new()),
      windowless_(kind == UiInputKind::Windowless) {
  UiMakeKeyboardClickable(this, ATK_ROLE_LINK);
  TrackSignals(GetWidget());
  // A GTK box has no window of its own to receive pointer events, so the windowless form gets only
  // the keyboard handler here.
  if (windowless_) return;
  // The event box takes input without painting a background, so whatever lies behind the text
  // stays visible.
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(GetWidget()), FALSE);
  ConnectHoverSignals(GetWidget());
  g_signal_connect(GetWidget(), "button-release-event", G_CALLBACK(OnRelease), this);
}

UiControl* UiTextControl::Cast(int32_t typeId) {
  return typeId == kTypeText ? this : UiLabel::Cast(typeId);
}

std::wstring UiTextControl::GetAccessibleName() const {
  // Uses the shown text, so markup tags never become part of the name.
  return CaptionAccessibleName(GetShownText());
}

gboolean UiTextControl::OnRelease(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<UiTextControl*>(data);
  // Other buttons are left for further handlers.
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  // Released outside the text: no click, as with buttons.
  if (event->x < 0 || event->y < 0 || event->x >= allocation.width ||
      event->y >= allocation.height) {
    return FALSE;
  }
  UiEvent ui;
  ui.kind = UiEventKind::Click;
  ui.sender = self;
  self->RaiseEvent(ui);
  return TRUE;
}

// ---- UiButton ----

UiButton::UiButton(UiInputKind kind)
    : UiLabel(kind == UiInputKind::Windowless ? gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0)
                                              : gtk_button_new()) {
  gtk_label_set_xalign(GTK_LABEL(label_), 0.5f);
  // Centring shrinks the content box to its natural width, so image and text stay together in the
  // middle of a wide button.
  gtk_widget_set_halign(content_, GTK_ALIGN_CENTER);
  // The windowless form is a plain box with no "clicked" signal, so it gets the keyboard handler
  // instead.
  if (GTK_IS_BUTTON(GetWidget())) {
    ConnectButton();
  } else {
    UiMakeKeyboardClickable(this, ATK_ROLE_PUSH_BUTTON);
    TrackSignals(GetWidget());
  }
}

UiButton::UiButton(GtkWidget* button) : UiLabel(button) {
  // A check button is also a GtkButton and is connected here. A plain box is not, and the subclass
  // has to set up its input itself.
  if (GTK_IS_BUTTON(button)) ConnectButton();
}

void UiButton::ConnectButton() {
  // A mouse click leaves the focus where it was, for example in an edit; the button can still be
  // reached with the keyboard.
  gtk_widget_set_focus_on_click(GetWidget(), FALSE);
  ConnectHoverSignals(GetWidget());
  g_signal_connect(GetWidget(), "clicked", G_CALLBACK(OnClicked), this);
  // Hover and press show up as state flags, so this signal is what switches the button between its
  // images.
  g_signal_connect(GetWidget(), "state-flags-changed", G_CALLBACK(OnStateFlags), this);
}

UiControl* UiButton::Cast(int32_t typeId) {
  return typeId == kTypeButton ? this : UiLabel::Cast(typeId);
}

void UiButton::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (NameIs(name, L"flat")) {
    gtk_button_set_relief(GTK_BUTTON(GetWidget()),
                          ParseUiBool(value) ? GTK_RELIEF_NONE : GTK_RELIEF_NORMAL);
  } else {
    UiLabel::SetAttribute(name, value);
  }
}

void UiButton::SetImage(const std::wstring& description) {
  // A button drawn by its images has no frame of its own.
  if (!description.empty() && GTK_IS_BUTTON(GetWidget())) {
    gtk_button_set_relief(GTK_BUTTON(GetWidget()), GTK_RELIEF_NONE);
  }
  UiLabel::SetImage(description);
}

void UiButton::UpdateImage() {
  // While an animation runs, hovering or pressing must not replace it with a still image.
  if (animating_) return;
  const GtkStateFlags flags = gtk_widget_get_state_flags(GetWidget());
  // Hover is taken from either source: hot_, kept by the control, or the flag GTK keeps for the
  // widget.
  const std::wstring& image =
      CurrentImage(hot_ || (flags & GTK_STATE_FLAG_PRELIGHT), (flags & GTK_STATE_FLAG_ACTIVE) != 0);
  if (image.empty() && !image_widget_) return;
  ShowImage(ImageWidget(), image);
}

// Returns false and leaves the current image as it is when the animation cannot be loaded.
bool UiButton::StartAnimation(const std::wstring& description) {
  GdkPixbufAnimation* animation = UiApplication::Instance().LoadAnimation(description);
  if (!animation) return false;
  gtk_image_set_from_animation(GTK_IMAGE(ImageWidget()), animation);
  gtk_widget_show(image_widget_);
  // The GtkImage holds its own reference, so the one from loading is given back here.
  g_object_unref(animation);
  animating_ = true;
  return true;
}

void UiButton::StopAnimation() {
  // The flag must be cleared first, since UpdateImage returns at once while it is set.
  animating_ = false;
  UpdateImage();
}

std::wstring UiButton::GetAccessibleName() const {
  return CaptionAccessibleName(GetShownText());
}

// A real button emits "clicked" and arrives at OnUserClick through OnClicked, exactly as with the
// mouse; a check button also flips its toggle on the way. The windowless form has no such signal
// and calls OnUserClick directly.
void UiButton::PerformClick() {
  if (GTK_IS_BUTTON(GetWidget())) {
    gtk_button_clicked(GTK_BUTTON(GetWidget()));
  } else {
    OnUserClick();
  }
}

void UiButton::OnClicked(GtkButton*, gpointer data) {
  auto* self = static_cast<UiButton*>(data);
  // Setting a toggle button's state from code makes GTK emit "clicked" too. This test keeps
  // SyncWidget from being taken for a user's click.
  if (!self->IsSuppressed()) self->OnUserClick();
}

void UiButton::OnUserClick() {
  UiEvent ui;
  ui.kind = UiEventKind::Click;
  ui.sender = this;
  RaiseEvent(ui);
}

void UiButton::OnStateFlags(GtkWidget*, GtkStateFlags, gpointer data) {
  static_cast<UiButton*>(data)->UpdateImage();
}

// ---- UiOption ----

UiOption::UiOption(UiInputKind kind)
    : UiButton(kind == UiInputKind::Windowless ? gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0)
                                               : gtk_check_button_new()),
      windowless_(kind == UiInputKind::Windowless) {
  // The check button form was already connected by the UiButton constructor.
  if (!windowless_) return;
  UiMakeKeyboardClickable(this, ATK_ROLE_CHECK_BOX);
  TrackSignals(GetWidget());
  // Shows the unchecked box from the start. The base constructors cannot do it, because this
  // class's UpdateImage is not in effect until they have finished.
  UpdateImage();
}

void UiOption::PerformClick() {
  if (windowless_) {
    // This path does not pass through a GTK button, so hidden and disabled options are refused
    // here.
    if (IsVisible() && IsEnabled()) OnUserClick();
  } else {
    UiButton::PerformClick();
  }
}

void UiOption::UpdateImage() {
  // The stock check box icons stand in only for a windowless option with neither a normal nor a
  // selected image.
  if (!windowless_ || !image_.empty() || !selectedImage_.empty()) {
    UiButton::UpdateImage();
    return;
  }
  gtk_image_set_from_icon_name(GTK_IMAGE(ImageWidget()),
                               selected_ ? "checkbox-checked-symbolic" : "checkbox-symbolic",
                               GTK_ICON_SIZE_MENU);
  gtk_widget_show(image_widget_);
}

UiOption::~UiOption() {
  // The manager's group list holds plain pointers to its members, so the option must leave it
  // before it is gone.
  if (GetManager() && !group_.empty()) GetManager()->RemoveOptionGroup(group_, this);
}

UiControl* UiOption::Cast(int32_t typeId) {
  return typeId == kTypeOption ? this : UiButton::Cast(typeId);
}

void UiOption::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (NameIs(name, L"group")) {
    SetGroup(value);
  } else if (NameIs(name, L"selected")) {
    // A selection given as an attribute is set without a notification.
    Select(ParseUiBool(value), false);
  } else if (NameIs(name, L"indicator")) {
    SetIndicator(ParseUiBool(value));
  } else {
    UiButton::SetAttribute(name, value);
    if (NameIs(name, L"image") || NameIs(name, L"normalimage") || NameIs(name, L"selectedimage")) {
      // An option drawn by its own image shows no check mark beside it. A later "indicator"
      // attribute can turn the mark back on, since attributes apply in order.
      if (!value.empty()) SetIndicator(false);
    }
  }
}

void UiOption::SetIndicator(bool indicator) {
  if (!windowless_) gtk_toggle_button_set_mode(GTK_TOGGLE_BUTTON(GetWidget()), indicator);
}

void UiOption::SetGroup(const std::wstring& group) {
  // Leaves the old group while group_ still holds its name. Without a manager only the name is
  // stored, and SetManager joins the group later.
  if (GetManager() && !group_.empty()) GetManager()->RemoveOptionGroup(group_, this);
  group_ = group;
  GtkStyleContext* style = gtk_widget_get_style_context(GetWidget());
  if (group_.empty() || windowless_) {
    gtk_style_context_remove_class(style, "kit-radio");
  } else {
    gtk_style_context_add_class(style, "kit-radio");
  }
  if (GetManager() && !group_.empty()) GetManager()->AddOptionGroup(group_, this);
}

void UiOption::SetManager(PaintManager* manager, UiContainer* parent, bool init) {
  // The old manager is read before the base class replaces it. The option leaves its group there
  // first and joins the new manager's group after the base call; with an unchanged manager it does
  // neither, so it is not listed twice.
  PaintManager* old = GetManager();
  if (old != manager && old && !group_.empty()) old->RemoveOptionGroup(group_, this);
  UiButton::SetManager(manager, parent, init);
  if (old != manager && manager && !group_.empty()) manager->AddOptionGroup(group_, this);
}

// Makes the widget show selected_, which is the state that counts. The guard is needed because
// gtk_toggle_button_set_active emits "clicked" when the state changes, which would otherwise run
// the click rule again.
void UiOption::SyncWidget() {
  if (windowless_) {
    UpdateImage();
    return;
  }
  SuppressGuard guard(*this);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(GetWidget()), selected_);
}

void UiOption::Select(bool selected, bool notify) {
  if (selected_ == selected) {
    // The widget may disagree even though the option's state is unchanged: GTK flips a check
    // button before the click rule decides.
    SyncWidget();
    return;
  }
  selected_ = selected;
  SyncWidget();
  UpdateImage();
  if (selected_ && !group_.empty() && GetManager()) {
    if (const auto* group = GetManager()->GetOptionGroup(group_)) {
      // Works on a copy, because the notifications sent from this loop can run program code that
      // changes the group's list.
      const std::vector<UiControl*> members = *group;
      for (UiControl* member : members) {
        // The nested call passes false and so never enters this loop itself. When B replaces A
        // with notify on, A reports its change first and B after it.
        if (member != this && member->IsSelected()) member->Select(false, notify);
      }
    }
  }
  if (notify) SendNotifyFrom(this, kNotifySelectChanged);
}

void UiOption::OnUserClick() {
  // GTK has flipped the button already; the option's own rule decides: a
  // member of a group stays selected when clicked again.
  const bool wanted = group_.empty() ? !selected_ : true;
  // The click event goes out before the selection changes, so its handlers still see the old
  // state. The target was fixed beforehand and holds even if a handler calls Select. For a click
  // on the selected member of a group, Select finds no change and only puts the toggle back.
  UiButton::OnUserClick();
  Select(wanted, true);
}

// ---- UiEdit ----

UiEdit::UiEdit() : UiControl(NoWidget{}) {
  SetWidget(gtk_entry_new());
  ConnectEntry();
}

// For subclasses that bring their own entry widget.
UiEdit::UiEdit(GtkWidget* entry) : UiControl(NoWidget{}) {
  SetWidget(entry);
  ConnectEntry();
}

void UiEdit::ConnectEntry() {
  GtkWidget* entry = GetWidget();
  g_signal_connect(entry, "changed", G_CALLBACK(OnChanged), this);
  g_signal_connect(entry, "activate", G_CALLBACK(OnActivate), this);
  g_signal_connect(entry, "key-press-event", G_CALLBACK(OnKeyPress), this);
  g_signal_connect(entry, "focus-in-event", G_CALLBACK(OnFocusIn), this);
  g_signal_connect(entry, "focus-out-event", G_CALLBACK(OnFocusOut), this);
  TrackSignals(entry);
}

UiControl* UiEdit::Cast(int32_t typeId) {
  return typeId == kTypeEdit ? this : UiControl::Cast(typeId);
}

void UiEdit::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (NameIs(name, L"maxchar")) {
    SetMaxChar(IntOrZero(value));
  } else if (NameIs(name, L"password")) {
    SetPassword(ParseUiBool(value));
  } else if (NameIs(name, L"readonly")) {
    SetReadOnly(ParseUiBool(value));
  } else if (NameIs(name, L"tipvalue") || NameIs(name, L"placeholder")) {
    SetPlaceholder(value);
  } else {
    UiControl::SetAttribute(name, value);
  }
}

std::wstring UiEdit::GetText() const {
  // The entry is the source of the text; text_ is a copy that OnChanged refreshes.
  return Utf8ToWide(gtk_entry_get_text(GTK_ENTRY(GetWidget())));
}

void UiEdit::SetText(const std::wstring& text) {
  UiControl::SetText(text);
  // gtk_entry_set_text emits "changed". Under the guard OnChanged still updates text_ but notifies
  // nobody. With a limit of 3, setting "abcdef" leaves "abc" in the entry, and text_ ends up the
  // same.
  SuppressGuard guard(*this);
  gtk_entry_set_text(GTK_ENTRY(GetWidget()), WideToUtf8(text).c_str());
}

void UiEdit::SetReadOnly(bool readOnly) {
  gtk_editable_set_editable(GTK_EDITABLE(GetWidget()), !readOnly);
}
void UiEdit::SetPassword(bool password) {
  gtk_entry_set_visibility(GTK_ENTRY(GetWidget()), !password);
}
void UiEdit::SetMaxChar(int32_t count) {
  // GTK reads 0 as no limit, and negative counts are raised to 0.
  gtk_entry_set_max_length(GTK_ENTRY(GetWidget()), std::max(0, count));
}
void UiEdit::SetPlaceholder(const std::wstring& text) {
  placeholder_ = text;
  gtk_entry_set_placeholder_text(GTK_ENTRY(GetWidget()), WideToUtf8(text).c_str());
  // The placeholder can serve as the accessible name, so a change to it has to be handed on.
  UpdateAccessibleName();
}

std::wstring UiEdit::GetAccessibleName() const {
  // An explicit name wins, then the placeholder, then the tooltip.
  if (!accName_.empty()) return accName_;
  return placeholder_.empty() ? toolTip_ : placeholder_;
}
void UiEdit::SetFocus() { gtk_widget_grab_focus(GetWidget()); }

void UiEdit::OnChanged(GtkEditable*, gpointer data) {
  auto* self = static_cast<UiEdit*>(data);
  // Done even when suppressed, so that the copy follows changes made by the program as well.
  self->text_ = self->GetText();
  if (!self->IsSuppressed()) SendNotifyFrom(self, kNotifyTextChanged);
}

void UiEdit::OnActivate(GtkEntry*, gpointer data) {
  SendNotifyFrom(static_cast<UiEdit*>(data), kNotifyReturn);
}

gboolean UiEdit::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<UiEdit*>(data);
  if (event->keyval == GDK_KEY_Up || event->keyval == GDK_KEY_KP_Up) {
    SendNotifyFrom(self, kNotifyKeyUp);
    // Taking the key keeps GTK from using the arrows itself, for instance to move the focus. The
    // window can use the notification to move through a list while the user types.
    return TRUE;
  }
  if (event->keyval == GDK_KEY_Down || event->keyval == GDK_KEY_KP_Down) {
    SendNotifyFrom(self, kNotifyKeyDown);
    return TRUE;
  }
  return FALSE;
}

gboolean UiEdit::OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer data) {
  SendNotifyFrom(static_cast<UiEdit*>(data), kNotifySetFocus);
  // The entry's own focus handling must still run, so the event is not taken.
  return FALSE;
}

gboolean UiEdit::OnFocusOut(GtkWidget*, GdkEventFocus*, gpointer data) {
  SendNotifyFrom(static_cast<UiEdit*>(data), kNotifyKillFocus);
  return FALSE;
}

// ---- UiProgress ----

UiProgress::UiProgress() : UiControl(NoWidget{}) { SetWidget(gtk_progress_bar_new()); }

UiControl* UiProgress::Cast(int32_t typeId) {
  return typeId == kTypeProgress ? this : UiControl::Cast(typeId);
}

void UiProgress::SetAttribute(const std::wstring& name, const std::wstring& value) {
  uint32_t color = 0;
  if (NameIs(name, L"min")) {
    // Each bound is set against the current other one, and the value is clamped at every step, so
    // order matters: with max_ at 100, a value of 150 given before a max of 200 ends at 100.
    SetRange(IntOrZero(value), max_);
  } else if (NameIs(name, L"max")) {
    SetRange(min_, IntOrZero(value));
  } else if (NameIs(name, L"value")) {
    SetValue(IntOrZero(value));
  } else if (NameIs(name, L"forecolor") || NameIs(name, L"fgcolor")) {
    if (ParseUiColor(value, color)) SetForeColor(color);
  } else {
    UiControl::SetAttribute(name, value);
  }
}

bool UiProgress::SetValue(int32_t value) {
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires.
  const int32_t clamped = std::clamp(value, min_, std::max(min_, max_));
  // False means that nothing visible changed, which includes clamped values: at 100 in a range of
  // 0 to 100, setting 150 returns false.
  if (clamped == value_) return false;
  value_ = clamped;
  Apply();
  return true;
}

void UiProgress::SetRange(int32_t min, int32_t max) {
  min_ = min;
  // A maximum below the minimum is raised to it, giving an empty range.
  max_ = std::max(min, max);
  value_ = std::clamp(value_, min_, max_);
  // Applied even when the value stayed the same, because its share of the range may have changed.
  Apply();
}

void UiProgress::SetForeColor(uint32_t argb) {
  foreColor_ = argb;
  UpdateCss();
}

void UiProgress::Apply() {
  // An empty range shows an empty bar instead of dividing by zero. With 50 to 150 and a value of
  // 75, the fraction is 25 / 100 = 0.25.
  const double span = static_cast<double>(max_) - min_;
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(GetWidget()),
                                span > 0 ? (value_ - min_) / span : 0.0);
}

void UiProgress::AppendCss(std::string& css) const {
  // Thin bars (a 1-pixel line under a row) must not keep the theme's height.
  css += "progressbar trough, progressbar progress { min-height: 0; }\n";
  // The background colour paints the trough. The theme's background image has to go, since it
  // would be drawn over the colour.
  if (bkColor_) {
    css += "progressbar trough { background-color:" + UiCssColor(bkColor_) +
           "; background-image: none; border-color: transparent; }\n";
  }
  if (foreColor_) {
    css += "progressbar progress { background-color:" + UiCssColor(foreColor_) +
           "; background-image: none; border-color:" + UiCssColor(foreColor_) + "; }\n";
  }
}

// ---- UiHotkeyField ----

UiHotkeyField::UiHotkeyField() : UiEdit(gtk_entry_new()) {
  // Typing cannot insert characters; the text changes only through SetHotkey, because GTK's
  // editable flag does not restrict calls from code.
  gtk_editable_set_editable(GTK_EDITABLE(GetWidget()), FALSE);
  g_signal_connect(GetWidget(), "key-press-event", G_CALLBACK(OnHotkeyPress), this);
}

UiControl* UiHotkeyField::Cast(int32_t typeId) {
  return typeId == kTypeHotkeyField ? this : UiEdit::Cast(typeId);
}

std::wstring UiHotkeyField::DisplayText(int32_t virtualKey, int32_t modifiers) {
  // No key and no modifiers means no hotkey, shown as an empty field.
  if (!virtualKey && !modifiers) return {};
  std::wstring text;
  // The order of the prefixes is fixed, so Shift and Control together always read "Ctrl+Shift+"
  // before the key name.
  if (modifiers & kHotkeyControl) text += L"Ctrl+";
  if (modifiers & kHotkeyShift) text += L"Shift+";
  if (modifiers & kHotkeyAlt) text += L"Alt+";
  text += VirtualKeyName(virtualKey);
  return text;
}

void UiHotkeyField::SetHotkey(int32_t virtualKey, int32_t modifiers) {
  key_ = virtualKey;
  // Other modifier bits are dropped, so modifiers_ holds nothing that DisplayText would not show.
  modifiers_ = modifiers & (kHotkeyShift | kHotkeyControl | kHotkeyAlt);
  UiEdit::SetText(DisplayText(key_, modifiers_));
}

gboolean UiHotkeyField::OnHotkeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<UiHotkeyField*>(data);
  const int32_t key = VirtualKeyFromKeyval(event->keyval);
  if (key == kVkTab) return FALSE;  // keyboard navigation goes on
  int32_t modifiers = 0;
  if (event->state & GDK_SHIFT_MASK) modifiers |= kHotkeyShift;
  if (event->state & GDK_CONTROL_MASK) modifiers |= kHotkeyControl;
  if (event->state & GDK_MOD1_MASK) modifiers |= kHotkeyAlt;
  // A modifier pressed alone, or a key with no virtual key code, is swallowed and the stored
  // hotkey stays. For Ctrl+F5 the Ctrl press stops here, and the F5 press records both, with Ctrl
  // taken from the event state.
  if (key == kVkShift || key == kVkControl || key == kVkMenu || key == 0) return TRUE;
  // Backspace alone clears the hotkey; with a modifier held it is recorded like other keys.
  if (key == kVkBack && modifiers == 0) {
    self->SetHotkey(0, 0);
  } else {
    self->SetHotkey(key, modifiers);
  }
  // SetHotkey writes the text under UiEdit's guard and so sends nothing; the user's change has to
  // be reported here.
  SendNotifyFrom(self, kNotifyTextChanged);
  return TRUE;
}

}  // namespace lumvel
