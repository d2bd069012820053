#pragma once

// The standard controls: labels (5), clickable texts (7), buttons (6),
// options (9: check boxes and option-group members), edits (8), progress
// bars (10) and the hotkey field (18). Lists and combo boxes are in
// UiListView.h.

#include <gtk/gtk.h>

#include <string>

#include "ui/kit/UiControl.h"

namespace lumvel {

// How a clickable control takes the pointer. Native controls have an input
// window of their own (GTK's buttons and event boxes); windowless ones have
// none and take no pointer input (PerformClick still clicks them). Both
// take the keyboard focus by Tab; Space or Return clicks a focused one.
enum class UiInputKind { Native, Windowless };

// A text with an optional image before it. Attributes: align (left,
// center, right), valign (top, vcenter, bottom), endellipsis, multiline,
// showhtml (the text is Pango markup), textpadding.
class UiLabel : public UiControl {
 public:
  UiLabel();
  int32_t GetTypeId() const override { return kTypeLabel; }
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"Label"; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void SetText(const std::wstring& text) override;
  void SetTextPadding(const UiRect& padding) override;

  // The text is Pango markup (see UiMarkupEscape) when set.
  void SetShowHtml(bool markup);
  bool IsShowHtml() const { return markup_; }
  void SetEndEllipsis(bool ellipsis);
  void SetMultiLine(bool multiLine);
  // Horizontal alignment: 0 left, 0.5 centre, 1 right.
  void SetTextAlign(float xalign);
  // The text as shown (markup removed).
  std::wstring GetShownText() const;

 protected:
  // Builds the label's box inside `outer`, a subclass's own container widget
  // (an event box, a button), which becomes the control's widget.
  explicit UiLabel(GtkWidget* outer);
  GtkWidget* GetStyledWidget() const override { return content_; }
  void UpdateImage() override;
  // The image before the text, made on first use.
  GtkWidget* ImageWidget();
  GtkWidget* label_ = nullptr;
  GtkWidget* content_ = nullptr;  // the box holding image and label
  GtkWidget* image_widget_ = nullptr;
  bool markup_ = false;

 private:
  void BuildContent();
};

// Pango markup of plain text: <, >, & and quotes escaped.
std::wstring UiMarkupEscape(const std::wstring& text);

// A label that takes the pointer: clicks, hover and its hot colour (links).
class UiTextControl : public UiLabel {
 public:
  explicit UiTextControl(UiInputKind kind = UiInputKind::Native);
  int32_t GetTypeId() const override { return kTypeText; }
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"Text"; }
  // Its caption (see CaptionAccessibleName).
  std::wstring GetAccessibleName() const override;

 private:
  bool windowless_;
  static gboolean OnRelease(GtkWidget*, GdkEventButton*, gpointer);
};

// Makes a widget without a button of its own (a windowless control, a
// clickable text) take the focus by Tab, read as `role`, and click its
// control on Space and Return.
void UiMakeKeyboardClickable(UiControl* control, AtkRole role);

// A push button with text and/or an image; each click is kNotifyClick.
class UiButton : public UiLabel {
 public:
  explicit UiButton(UiInputKind kind = UiInputKind::Native);
  int32_t GetTypeId() const override { return kTypeButton; }
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"Button"; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void SetImage(const std::wstring& description) override;
  // Plays an animated image (a GIF) in place of the button's image until
  // StopAnimation.
  bool StartAnimation(const std::wstring& description);
  void StopAnimation();
  bool IsAnimating() const { return animating_; }
  // Clicks the button as a user would (the same notification).
  void Activate() { PerformClick(); }
  void PerformClick() override;
  // Its caption: the text, or the tooltip of a picture or a glyph.
  std::wstring GetAccessibleName() const override;

 protected:
  // A user's click: raises the click event; options then change selection.
  virtual void OnUserClick();
  // For options, which bring their own GTK button (or a box when windowless).
  explicit UiButton(GtkWidget* button);
  GtkWidget* GetStyledWidget() const override { return GetWidget(); }
  void UpdateImage() override;

 private:
  void ConnectButton();
  static void OnClicked(GtkButton*, gpointer);
  static void OnStateFlags(GtkWidget*, GtkStateFlags, gpointer);
  bool animating_ = false;
};

// A selectable button: a check box on its own, or one of an option group
// ("group" attribute) of which at most one is selected. A user's click
// sends kNotifyClick, then the selection change; Select sends
// kNotifySelectChanged from every option whose state changed unless told not
// to. Attributes: group, selected, indicator (false: drawn as a button).
//
// A windowless option (UiInputKind) shows its state as an image.
class UiOption : public UiButton {
 public:
  explicit UiOption(UiInputKind kind = UiInputKind::Native);
  ~UiOption() override;
  int32_t GetTypeId() const override { return kTypeOption; }
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"Option"; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void SetManager(PaintManager* manager, UiContainer* parent, bool init = true) override;
  bool IsSelected() const override { return selected_; }
  void Select(bool selected, bool notify = true) override;
  const std::wstring& GetGroup() const { return group_; }
  void SetGroup(const std::wstring& group);
  // Draws the option as a check box / radio mark (true) or as a button.
  void SetIndicator(bool indicator);
  bool IsWindowless() const { return windowless_; }
  void PerformClick() override;

 protected:
  void UpdateImage() override;

 private:
  void OnUserClick() override;
  void SyncWidget();
  bool selected_ = false;
  bool windowless_ = false;
  std::wstring group_;
};

// A one-line text entry. Typing sends kNotifyTextChanged, Return
// kNotifyReturn, the Up and Down arrows kNotifyKeyUp and kNotifyKeyDown,
// focus kNotifySetFocus / kNotifyKillFocus. SetText sends nothing.
// Attributes: maxchar, password, readonly, tipvalue (a hint shown while
// empty).
class UiEdit : public UiControl {
 public:
  UiEdit();
  int32_t GetTypeId() const override { return kTypeEdit; }
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"Edit"; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  std::wstring GetText() const override;
  void SetText(const std::wstring& text) override;
  void SetReadOnly(bool readOnly);
  void SetPassword(bool password);
  void SetMaxChar(int32_t count);
  void SetPlaceholder(const std::wstring& text);
  const std::wstring& GetPlaceholder() const { return placeholder_; }
  // Its prompt: the placeholder, else the tooltip (never what was typed).
  std::wstring GetAccessibleName() const override;
  // Gives the entry the keyboard focus.
  void SetFocus();

 protected:
  // For subclasses that bring their own entry.
  explicit UiEdit(GtkWidget* entry);

 private:
  void ConnectEntry();
  static void OnChanged(GtkEditable*, gpointer);
  static void OnActivate(GtkEntry*, gpointer);
  static gboolean OnKeyPress(GtkWidget*, GdkEventKey*, gpointer);
  static gboolean OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer);
  static gboolean OnFocusOut(GtkWidget*, GdkEventFocus*, gpointer);
  std::wstring placeholder_;
};

// A progress bar over [min, max]; values are clamped into the range.
// Attributes: min, max, value, forecolor (the bar; bkcolor is the trough).
class UiProgress : public UiControl {
 public:
  UiProgress();
  int32_t GetTypeId() const override { return kTypeProgress; }
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"Progress"; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  int32_t GetValue() const { return value_; }
  // True when the value changed.
  bool SetValue(int32_t value);
  int32_t GetMinValue() const { return min_; }
  int32_t GetMaxValue() const { return max_; }
  void SetRange(int32_t min, int32_t max);
  void SetForeColor(uint32_t argb);

 protected:
  GtkWidget* GetStyledWidget() const override { return GetWidget(); }
  void AppendCss(std::string& css) const override;

 private:
  void Apply();
  int32_t min_ = 0;
  int32_t max_ = 100;
  int32_t value_ = 0;
  uint32_t foreColor_ = 0;
};

// An entry that records a key combination instead of text: the key (a
// virtual key) and its modifiers (kHotkey* bits). A user's change sends
// kNotifyTextChanged; Backspace alone clears it.
class UiHotkeyField : public UiEdit {
 public:
  UiHotkeyField();
  int32_t GetTypeId() const override { return kTypeHotkeyField; }
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"HotkeyField"; }
  void SetHotkey(int32_t virtualKey, int32_t modifiers);
  int32_t GetKey() const { return key_; }
  int32_t GetModifiers() const { return modifiers_; }
  // The text shown for a combination ("Ctrl+Alt+F9"); "" for none.
  static std::wstring DisplayText(int32_t virtualKey, int32_t modifiers);

 private:
  static gboolean OnHotkeyPress(GtkWidget*, GdkEventKey*, gpointer);
  int32_t key_ = 0;
  int32_t modifiers_ = 0;
};

}  // namespace lumvel
