#pragma once

// Controls: C++ objects found by integer id, each owning the GTK widget that
// shows it. UiControl is the base (type 1); UiContainer (type 4) holds and
// owns child controls laid out in a GTK box, with the vertical (2) and
// horizontal (3) layouts, the tab layout (11, a GTK stack), the grid (13)
// and the overlay (14) on it. The standard controls are in UiControls.h,
// the lists in UiListView.h.
//
// A control reaches its window through its PaintManager once it is in the
// window's tree. User actions become UiEvents that travel from the control
// up through its ancestors' OnEvent hooks (a row sees the clicks of its
// buttons) and, unless one of them takes it, a NotifyEvent to the window.
// State changed by the program's own calls never comes back as an event,
// except where an operation says it notifies (UiOption::Select,
// ListOwner::SelectItem).

#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ui/kit/UiAttributes.h"
#include "ui/kit/UiDefs.h"

namespace lumvel {

class PaintManager;
class UiContainer;

// What a user did to a control.
enum class UiEventKind {
  Click,         // button released over it, or its default action
  MouseEnter,    // the pointer came over it
  MouseLeave,    // the pointer left it
  ContextMenu,   // right click on a control whose context menu is enabled
  ItemClick,     // a row of a list was clicked
  ItemActivate,  // a row of a list was activated (double click, Return)
};

struct UiEvent {
  UiEventKind kind = UiEventKind::Click;
  class UiControl* sender = nullptr;  // the control the user acted on
  UiPoint point;                      // pointer, in window client coordinates
  intptr_t wParam = 0;                // row index for the item kinds
  intptr_t lParam = 0;
  int32_t cell = 0;                   // the cell of a list row it concerns (0: none)
};

class UiControl {
 public:
  // A plain control: a box that can carry colours, an image and events.
  UiControl();
  virtual ~UiControl();
  UiControl(const UiControl&) = delete;
  UiControl& operator=(const UiControl&) = delete;

  // ---- Type ----
  virtual int32_t GetTypeId() const { return kTypeControl; }
  // This control when it is of type `typeId` (its own type or one it derives
  // from), else null.
  virtual UiControl* Cast(int32_t typeId);
  template <typename T>
  T* As() {
    return dynamic_cast<T*>(this);
  }
  // The layout element name of the class, the key of its default attributes.
  virtual std::wstring GetClassName() const { return L"Control"; }

  // ---- Identity ----
  int32_t GetId() const { return id_; }
  void SetId(int32_t id);
  intptr_t GetTag() const { return tag_; }
  void SetTag(intptr_t tag) { tag_ = tag; }
  const std::wstring& GetName() const { return name_; }
  void SetName(const std::wstring& name) { name_ = name; }
  // A text of the program's own kept with the control ("userdata").
  const std::wstring& GetUserData() const { return userData_; }
  void SetUserData(const std::wstring& data) { userData_ = data; }
  // An attribute the toolkit does not know, as the layout or the program
  // gave it; "" when missing.
  std::wstring GetCustomAttribute(const std::wstring& name) const;

  // ---- Attributes ----
  // Sets one attribute by its layout name; unknown names are kept as custom
  // attributes. Subclasses handle their own names first.
  virtual void SetAttribute(const std::wstring& name, const std::wstring& value);
  // Applies a list of name="value" pairs in order; false when the list does
  // not parse (the pairs before the fault are applied).
  bool ApplyAttributeList(const std::wstring& list);

  // ---- State ----
  bool IsVisible() const { return visible_; }
  virtual void SetVisible(bool visible);
  bool IsEnabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);
  virtual std::wstring GetText() const { return text_; }
  virtual void SetText(const std::wstring& text);
  const std::wstring& GetToolTip() const { return toolTip_; }
  void SetToolTip(const std::wstring& text);
  // Selection state of options and list rows; plain controls are never
  // selected and ignore Select.
  virtual bool IsSelected() const { return false; }
  virtual void Select(bool selected, bool notify = true);

  // ---- Accessibility ----
  // The name assistive technology reads for the control: the "accname"
  // attribute when it is given, else what the control's kind names it by
  // (a caption's text, a picture's or a glyph's tooltip, an edit's prompt,
  // a list's tooltip); "" for none. Plain controls and containers have
  // only the explicit name. Kept on the widget's ATK object as the parts
  // change.
  virtual std::wstring GetAccessibleName() const { return accName_; }
  void SetAccessibleName(const std::wstring& name);

  // ---- Looks (ARGB colours; 0 means unset) ----
  void SetTextColor(uint32_t argb);
  uint32_t GetTextColor() const { return textColor_; }
  void SetHotTextColor(uint32_t argb);
  uint32_t GetHotTextColor() const { return hotTextColor_; }
  void SetDisabledTextColor(uint32_t argb);
  void SetSelectedTextColor(uint32_t argb);
  void SetBkColor(uint32_t argb);
  uint32_t GetBkColor() const { return bkColor_; }
  // The second background colour: with it the background is a gradient.
  void SetBkColor2(uint32_t argb);
  uint32_t GetBkColor2() const { return bkColor2_; }
  void SetHotBkColor(uint32_t argb);
  void SetSelectedBkColor(uint32_t argb);
  void SetBorderColor(uint32_t argb, int32_t width = 1);
  // A Pango font description ("Sans Bold 10"); "" for the inherited font.
  void SetFont(const std::wstring& font);
  const std::wstring& GetFont() const { return font_; }
  // A CSS class of the program's style sheet.
  void AddStyleClass(const std::wstring& name);

  // Images by state: an image description (a file path or "res:N").
  virtual void SetImage(const std::wstring& description);
  const std::wstring& GetImage() const { return image_; }
  void SetHotImage(const std::wstring& description);
  void SetPushedImage(const std::wstring& description);
  void SetSelectedImage(const std::wstring& description);
  void SetDisabledImage(const std::wstring& description);

  // ---- Geometry (pixels) ----
  void SetFixedWidth(int32_t width);  // 0: as the layout gives it
  int32_t GetFixedWidth() const { return fixedWidth_; }
  void SetFixedHeight(int32_t height);
  int32_t GetFixedHeight() const { return fixedHeight_; }
  void SetMinWidth(int32_t width);
  void SetMinHeight(int32_t height);
  // Space around the control inside its parent (left, top, right, bottom).
  void SetPadding(const UiRect& padding);
  const UiRect& GetPadding() const { return padding_; }
  // Space between the control's edge and its text.
  virtual void SetTextPadding(const UiRect& padding);
  const UiRect& GetTextPadding() const { return textPadding_; }
  // Where the control lies in its window's client area; empty while it is
  // not laid out (or, for a list row, not on screen).
  virtual UiRect GetPos() const;
  // The control's top-left and bottom-left corners in screen coordinates.
  UiPoint ClientToScreen(UiPoint point) const;

  // Sends kNotifyContextMenu on a right click on this control.
  void SetContextMenuEnabled(bool enabled);
  bool IsContextMenuEnabled() const { return contextMenu_; }

  // Redraw / lay out again.
  void Invalidate();
  void NeedUpdate();

  // ---- Tree ----
  UiContainer* GetParent() const { return parent_; }
  PaintManager* GetManager() const { return manager_; }
  // Places the control (and, for containers, its children) in a window's
  // tree; runs the initialisation hook once the first time a manager is set.
  virtual void SetManager(PaintManager* manager, UiContainer* parent, bool init = true);
  // The initialisation hook: runs once, when the control first joins a
  // window's tree (after its attributes are applied).
  virtual void DoInit() {}
  bool IsInitialized() const { return initialized_; }

  // The hook through which a control sees the events of itself and of its
  // descendants before the window does; true takes the event (the window
  // gets no notification for it).
  virtual bool OnEvent(UiEvent& event);
  // Runs an event through the hooks of this control and its ancestors and
  // then the default notification. What the widgets' signals call; the test
  // seams call it too.
  void RaiseEvent(UiEvent& event);
  // What a user's click on the control does (a click event by default).
  virtual void PerformClick();

  // The widget placed in the parent.
  GtkWidget* GetWidget() const { return widget_; }
  // The control owning `widget` (or the nearest ancestor widget that has
  // one); null when none.
  static UiControl* FromWidget(GtkWidget* widget);

 protected:
  // For subclasses that make their own widget and hand it to SetWidget.
  struct NoWidget {};
  explicit UiControl(NoWidget) {}
  // Subclasses create their widget in their constructor and hand it over;
  // the control keeps its own reference.
  void SetWidget(GtkWidget* widget);
  // Remembers a widget whose signals this control connected, so that they
  // are disconnected before the control goes.
  void TrackSignals(GtkWidget* widget);
  // The widget that takes the CSS of the colours (the outer one by default).
  virtual GtkWidget* GetStyledWidget() const { return widget_; }
  // Adds subclass rules (progress bar nodes, ...) to the control's sheet.
  virtual void AppendCss(std::string& css) const;
  // The states the control's own text and background colours apply to
  // ("*": all of them); the others keep the style sheet's.
  virtual const char* ColourSelector() const { return "*"; }
  void UpdateCss();
  // Picks the image for the current state; controls that show images
  // override it.
  virtual void UpdateImage() {}
  // The image description for the current state.
  const std::wstring& CurrentImage(bool hot, bool pushed) const;
  // True while the program changes widget state itself: signal handlers
  // then send nothing.
  bool IsSuppressed() const { return suppress_ > 0; }
  struct SuppressGuard {
    explicit SuppressGuard(UiControl& c) : control(c) { ++control.suppress_; }
    ~SuppressGuard() { --control.suppress_; }
    UiControl& control;
  };
  // Connects enter/leave (and presses) of `widget` to MouseEnter/MouseLeave.
  void ConnectHoverSignals(GtkWidget* widget);
  // Re-applies size requests and margins after a geometry change.
  void UpdateGeometry();
  // Hands GetAccessibleName to ATK; controls call it when a part of the
  // name changed. An empty name is only set over a name set before, so a
  // widget keeps GTK's own name until the control has one.
  void UpdateAccessibleName();
  // Puts `utf8` on the ATK objects of the widgets a reader meets (the
  // control's widget by default).
  virtual void ApplyAccessibleName(const char* utf8);
  // The name of a caption: its text, or its tooltip when the text is
  // empty or only glyphs (UiIsGlyphText); a glyph without a tooltip stays
  // its name.
  std::wstring CaptionAccessibleName(const std::wstring& shownText) const;
  bool hot_ = false;  // the pointer is over the control

 private:
  friend class UiContainer;
  static gboolean OnEnterNotify(GtkWidget*, GdkEventCrossing*, gpointer);
  static gboolean OnLeaveNotify(GtkWidget*, GdkEventCrossing*, gpointer);
  static gboolean OnButtonPress(GtkWidget*, GdkEventButton*, gpointer);
  void DefaultEventAction(UiEvent& event);

  GtkWidget* widget_ = nullptr;
  PaintManager* manager_ = nullptr;
  UiContainer* parent_ = nullptr;
  bool initialized_ = false;
  int suppress_ = 0;

  int32_t id_ = 0;
  intptr_t tag_ = 0;
  std::wstring name_;
  std::wstring userData_;
  std::map<std::wstring, std::wstring> custom_;

 protected:
  bool visible_ = true;
  bool enabled_ = true;
  std::wstring text_;
  std::wstring toolTip_;
  uint32_t textColor_ = 0;
  uint32_t hotTextColor_ = 0;
  uint32_t disabledTextColor_ = 0;
  uint32_t selectedTextColor_ = 0;
  uint32_t bkColor_ = 0;
  uint32_t bkColor2_ = 0;
  uint32_t hotBkColor_ = 0;
  uint32_t selectedBkColor_ = 0;
  uint32_t borderColor_ = 0;
  int32_t borderSize_ = 0;
  std::wstring font_;
  std::wstring image_;
  std::wstring hotImage_;
  std::wstring pushedImage_;
  std::wstring selectedImage_;
  std::wstring disabledImage_;
  int32_t fixedWidth_ = 0;
  int32_t fixedHeight_ = 0;
  int32_t minWidth_ = 0;
  int32_t minHeight_ = 0;
  UiRect padding_;
  UiRect textPadding_;
  bool contextMenu_ = false;
  std::wstring accName_;
  bool accessibleNamed_ = false;  // a name was handed to ATK
  gulong pressHandler_ = 0;
  std::vector<GtkWidget*> signalWidgets_;
};

// True for a text of only symbols, punctuation and spaces ("✕", "—", "◀",
// "＋"): a glyph caption, which reads as nothing to a listener. Letters of
// any script and digits make a text no glyph; "" is none.
bool UiIsGlyphText(const std::wstring& text);

// A control that holds child controls, owns them and deletes them with
// itself. Children are laid out one after another along the box's axis: a
// child with a fixed size along the axis keeps it, the others share the
// rest.
class UiContainer : public UiControl {
 public:
  explicit UiContainer(GtkOrientation orientation = GTK_ORIENTATION_VERTICAL);
  ~UiContainer() override;

  int32_t GetTypeId() const override { return kTypeContainer; }
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"Container"; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void SetManager(PaintManager* manager, UiContainer* parent, bool init = true) override;

  // Appends / inserts a control (taking ownership); false for null, a
  // control that already has a parent, or an index beyond the count.
  virtual bool Add(UiControl* control);
  virtual bool AddAt(UiControl* control, int32_t index);
  // Takes a child out. With `destroy` the child is deleted through the
  // window's delayed clean-up (never during the event that removed it), or
  // at once when the container is in no window; otherwise the caller owns
  // it. False when it is no child.
  virtual bool Remove(UiControl* control, bool destroy = true);
  bool RemoveAt(int32_t index, bool destroy = true);
  // Removes every child (destroyed as with Remove).
  virtual void RemoveAll();
  int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
  UiControl* GetItemAt(int32_t index) const;
  int32_t GetItemIndex(const UiControl* control) const;

  // Space inside the container's edge, and between children.
  void SetInset(const UiRect& inset);
  const UiRect& GetInset() const { return inset_; }
  void SetChildPadding(int32_t padding);
  // Wraps the children in a scrolled view; only before the container is
  // placed in a parent.
  void EnableScrollbar(bool vertical, bool horizontal);

 protected:
  // Where the children's widgets go; the box unless a subclass says.
  virtual GtkWidget* GetChildHost() const { return box_; }
  GtkWidget* GetStyledWidget() const override { return box_ ? box_ : GetWidget(); }
  void AppendCss(std::string& css) const override;
  // Puts a child's widget into the host at `index` / takes it out.
  virtual void AttachChildWidget(UiControl* child, int32_t index);
  virtual void DetachChildWidget(UiControl* child);
  // Re-applies how a child is packed after its fixed size changed.
  virtual void UpdateChildPacking(UiControl* child);
  // Takes a child out of the host, then out of `items_`.
  void DetachChild(UiControl* child);
  // For subclasses whose widget is not a box (a stack, a grid, a list):
  // `widget` replaces the box as the control's widget.
  void ReplaceBox(GtkWidget* widget);
  void DisposeChild(UiControl* child, bool destroy);

  std::vector<UiControl*> items_;
  GtkWidget* box_ = nullptr;
  GtkOrientation orientation_;
  UiRect inset_;

 private:
  friend class UiControl;
};

class UiVerticalLayout : public UiContainer {
 public:
  UiVerticalLayout() : UiContainer(GTK_ORIENTATION_VERTICAL) {}
  int32_t GetTypeId() const override { return kTypeVerticalLayout; }
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"VerticalLayout"; }
};

class UiHorizontalLayout : public UiContainer {
 public:
  UiHorizontalLayout() : UiContainer(GTK_ORIENTATION_HORIZONTAL) {}
  int32_t GetTypeId() const override { return kTypeHorizontalLayout; }
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"HorizontalLayout"; }
};

// A container whose own GTK widget (a stack, a grid, an overlay, a combo
// box) holds the children's widgets in its own way.
class UiWidgetContainer : public UiContainer {
 protected:
  // `widget` replaces the box as the control's widget.
  explicit UiWidgetContainer(GtkWidget* widget);
  GtkWidget* GetChildHost() const override { return GetWidget(); }
  GtkWidget* GetStyledWidget() const override { return GetWidget(); }
  void DetachChildWidget(UiControl* child) override;
  void UpdateChildPacking(UiControl*) override {}
};

// Pages of which one shows at a time (a GTK stack).
class UiTabLayout : public UiWidgetContainer {
 public:
  UiTabLayout();
  int32_t GetTypeId() const override { return kTypeTabLayout; }
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"TabLayout"; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  // Shows page `index`; false when there is none.
  bool SelectItem(int32_t index);
  int32_t GetCurSel() const { return current_; }

 protected:
  void AttachChildWidget(UiControl* child, int32_t index) override;

 private:
  int32_t current_ = -1;
};

// Children in rows of a fixed number of columns ("columns" attribute).
class UiGrid : public UiWidgetContainer {
 public:
  UiGrid();
  int32_t GetTypeId() const override { return kTypeGrid; }
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"Grid"; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;

 protected:
  void AttachChildWidget(UiControl* child, int32_t index) override;
  void DetachChildWidget(UiControl* child) override;

 private:
  void Relayout();
  int32_t columns_ = 1;
};

// The first child fills the area; the others float above it, placed by
// their padding (left and top offsets).
class UiOverlay : public UiWidgetContainer {
 public:
  UiOverlay();
  int32_t GetTypeId() const override { return kTypeOverlay; }
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"Overlay"; }

 protected:
  void AttachChildWidget(UiControl* child, int32_t index) override;
};

}  // namespace lumvel
