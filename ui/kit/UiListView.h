#pragma once

// Lists: the list view (type 17), a scrolling list of model rows that holds
// thousands of them, and the combo box (type 16), a drop-down of text items.
// Both are ListOwners; their items are controls they own.
//
// A list row (UiListRow) has no widgets of its own: it is a control that
// holds one or more lines of cells (texts, markup, check boxes, progress
// bars, pictures, buttons). The list shows the lines of its visible rows as
// the model rows of one GTK tree view in fixed-height mode, and draws a line
// only while it is on screen. Every line of a list has the list's line
// height; a row that needs more room has more lines.
//
// Fill, filter and sort are linear or n log n with one layout per batch:
// between BeginUpdate and EndUpdate changes only mark the model, which is
// rebuilt once at the end. Rows carry a two-part key (a source and a key,
// folded to lower case) found by hash. Removed rows go to the window's
// delayed clean-up, so a row may remove itself inside its own notification.
//
// Events: a click on a clickable cell (or a check box) reaches the row's
// OnEvent hook as UiEventKind::Click with UiEvent::cell set to the cell's id
// (a check box is toggled first); a click elsewhere on the row is an
// ItemClick, a double click or Return an ItemActivate. The pointer entering
// or leaving a row raises MouseEnter / MouseLeave with cell 0, entering or
// leaving a cell with an id raises them with that id. A right click raises
// ContextMenu on rows whose context menu is enabled.

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/kit/UiControls.h"

namespace lumvel {

// What lists and combo boxes share: one selected item.
class ListOwner {
 public:
  virtual ~ListOwner() = default;
  // The selected item's index, or -1.
  virtual int32_t GetCurSel() const = 0;
  // Selects item `index` (-1 selects none). When the selection changed and
  // `notify` is set, kNotifyItemSelect goes out with the list as sender,
  // the new index as wParam and the old as lParam. False for an index that
  // is no item.
  virtual bool SelectItem(int32_t index, bool notify = true) = 0;
};

// A text item of a combo box; it is selected while its owner has it
// selected. Its tag and user data say what it stands for.
class UiListTextElement : public UiLabel {
 public:
  UiListTextElement();
  int32_t GetTypeId() const override { return kTypeListElement; }
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"ListLabelElement"; }
  void SetText(const std::wstring& text) override;
  bool IsSelected() const override { return selected_; }
  // Marks the item; sends kNotifySelectChanged from the item when it changed
  // and `notify` is set. Its owner's selection is not changed by this.
  void Select(bool selected, bool notify = true) override;
  ListOwner* GetOwner() const { return owner_; }
  void SetOwner(ListOwner* owner) { owner_ = owner; }

 private:
  bool selected_ = false;
  ListOwner* owner_ = nullptr;
};

// A drop-down list of text items whose displayed text the program may also
// set freely (SetText). A user's choice sends kNotifyItemSelect.
class UiCombo : public UiWidgetContainer, public ListOwner {
 public:
  UiCombo();
  int32_t GetTypeId() const override { return kTypeCombo; }
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"Combo"; }
  std::wstring GetText() const override;
  void SetText(const std::wstring& text) override;
  void RemoveAll() override;
  int32_t GetCurSel() const override { return current_; }
  bool SelectItem(int32_t index, bool notify = true) override;
  // Updates the shown text of an item after its text changed.
  void RefreshItem(UiControl* item);
  // Opens / closes the drop-down.
  void ShowDropDown(bool show);
  // What it chooses: its tooltip, else the shown choice. The box and its
  // text field carry it.
  std::wstring GetAccessibleName() const override;

 protected:
  void AttachChildWidget(UiControl* child, int32_t index) override;
  void DetachChildWidget(UiControl* child) override;
  void ApplyAccessibleName(const char* utf8) override;

 private:
  static void OnChanged(GtkComboBox*, gpointer);
  GtkListStore* store_ = nullptr;
  GtkWidget* entry_ = nullptr;
  int32_t current_ = -1;
};

// ---- Model rows ----

enum class UiCellKind : uint8_t {
  Text,      // plain text, shown as it is (never parsed as markup)
  Markup,    // Pango markup; the caller escapes every outside text in it
  Check,     // a check box; `checked` is its state
  Progress,  // a bar of `value` percent (0 to 100) in `barColor` on `bkColor`
  Picture,   // the picture `image` alone
  Button,    // a push button with the caption `text` and/or the picture `image`
};

// One cell of a row's line. Cells are laid out from left to right: each
// takes its padding's left, then its width (a zero width shares what the
// fixed cells leave with the other zero-width cells), then its padding's
// right. Hidden cells take no room.
struct UiCell {
  int32_t id = 0;  // the name clicks and hovers carry; 0 for none
  UiCellKind kind = UiCellKind::Text;
  std::wstring text;
  std::wstring image;    // an image description: before the text, or the picture
  std::wstring toolTip;  // shown on hover; the accessible name of pictures and check boxes
  uint32_t color = 0;    // text colour, ARGB; 0 for the theme's
  uint32_t hotColor = 0;  // text colour while the pointer is over a clickable cell
  uint32_t bkColor = 0;   // 0 for none
  uint32_t barColor = 0;  // Progress
  std::wstring font;      // a Pango font description; "" inherits
  int32_t width = 0;
  UiRect padding;  // left and right around the cell; top moves the content down
  bool visible = true;
  bool enabled = true;
  bool clickable = false;  // clicks go to the row with this cell's id
  bool checked = false;    // Check
  bool ellipsis = true;    // long texts end in an ellipsis
  int32_t value = 0;       // Progress, clamped to 0..100 when drawn
};

struct UiRowLine {
  std::vector<UiCell> cells;
  bool visible = true;
  uint32_t bkColor = 0;  // 0: the row's background
  // A 1 pixel line along the bottom of the line, inside its height (ARGB;
  // 0 for none): the separator below a row.
  uint32_t bottomColor = 0;
};

class UiListView;

// A row of a UiListView. Subclasses build their cells in DoInit (run when
// the row joins a window's list) and change them through MutableCell or
// Line, then call Changed (redraw only) or, after changing which lines show,
// LinesChanged.
// The desktop's double-click time: a row that opens on a click skips the
// activation that the second press of a double click brings.
int64_t DoubleClickMicroseconds();

class UiListRow : public UiControl {
 public:
  UiListRow();
  ~UiListRow() override;
  int32_t GetTypeId() const override { return kTypeListRow; }
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"ListRow"; }

  // The list the row is in; null while it is in none.
  UiListView* GetList() const;

  int32_t GetLineCount() const { return static_cast<int32_t>(lines_.size()); }
  // Line `index`; lines are created as needed (every row has line 0).
  UiRowLine& Line(int32_t index);
  const UiRowLine* GetLine(int32_t index) const;
  // Shows or hides a line; the list's model follows at once (or at the end
  // of its batch).
  void SetLineVisible(int32_t index, bool visible);
  int32_t CountVisibleLines() const;

  // Whether the row's cells are built (see BuildCells).
  bool HasCells() const { return cellsBuilt_; }

  // The cell with `id` on any line; null when none.
  UiCell* MutableCell(int32_t id);
  const UiCell* FindCell(int32_t id) const;
  // Appends a cell to line `line`; returns it (valid until the line changes).
  UiCell& AddCell(int32_t line, UiCell cell);

  // The row's cells changed: redraws its lines (no layout).
  void Changed();
  // Lines were added, shown or hidden: the list updates its model.
  void LinesChanged();

  // Rows show and hide through the list (filters); the model follows.
  void SetVisible(bool visible) override;
  // The row's own background; restriping changes it without a relayout.
  void SetRowBkColor(uint32_t argb);
  uint32_t GetRowBkColor() const { return rowBkColor_; }
  void SetRowHotBkColor(uint32_t argb) { rowHotBkColor_ = argb; }
  uint32_t GetRowHotBkColor() const { return rowHotBkColor_; }
  // Whether the pointer is over the row, and the id of the cell under it.
  bool IsHot() const { return hot_; }
  int32_t GetHotCell() const { return hotCell_; }

  bool IsSelected() const override { return selected_; }
  // Marks the row (its list's selection does this); sends nothing.
  void Select(bool selected, bool notify = true) override;
  // The visible texts of the row, markup stripped, in line and cell order
  // (what assistive technology reads); cells' tooltips stand in for
  // pictures and check boxes.
  std::wstring GetAccessibleText() const;
  // The same of line `line` alone, in UTF-8 ("" for no such line).
  std::string GetLineText(int32_t line) const;
  // A double click or Return on the row.
  void PerformClick() override;
  // The rectangle of the row's shown lines that are on screen, in the
  // window's client area; empty while none is.
  UiRect GetPos() const override;

 protected:
  // Builds the row's cells from its state. The kit runs it once, the first
  // time a cell is needed (the line is drawn, hit, read or changed), so a
  // list of thousands builds only the rows that are looked at. Rows that
  // build their cells at once leave it empty. Line counts and visibility
  // (SetLineVisible) need no cells.
  virtual void BuildCells() {}

 private:
  friend class UiListView;
  void EnsureCells() const;
  UiRowLine& LineSlot(int32_t index);
  mutable bool cellsBuilt_ = false;
  // The accessible text of line `index` (UTF-8), cached until the cells change.
  const std::string& LineText(int32_t index) const;
  std::vector<UiRowLine> lines_;
  mutable std::vector<std::string> lineTexts_;
  mutable bool textsDirty_ = true;
  uint32_t rowBkColor_ = 0;
  uint32_t rowHotBkColor_ = 0;
  bool selected_ = false;
  int32_t hotCell_ = 0;
  // The model rows of the visible lines while the row is shown.
  std::vector<GtkTreeIter> iters_;
};

class UiListView : public UiContainer, public ListOwner {
 public:
  UiListView();
  ~UiListView() override;
  int32_t GetTypeId() const override { return kTypeList; }
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"List"; }
  // "lineheight" (pixels of every line), "selectable" (true / false).
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  // The list's tooltip; lists without one name themselves by "accname".
  // The tree view (the table a reader meets) carries it.
  std::wstring GetAccessibleName() const override;

  // Only UiListRows are taken: anything else makes Add and AddAt false.
  bool Add(UiControl* control) override;
  bool AddAt(UiControl* control, int32_t index) override;

  // A batch of changes (a fill, a filter, a removal of many rows): the
  // model is rebuilt once at EndUpdate. Calls nest; the scroll position and
  // the selected row are kept.
  void BeginUpdate();
  void EndUpdate();

  void SetLineHeight(int32_t pixels);
  int32_t GetLineHeight() const { return lineHeight_; }
  // Rows may be selected (default) or only clicked.
  void SetSelectable(bool selectable);

  int32_t GetCurSel() const override;
  bool SelectItem(int32_t index, bool notify = true) override;
  UiListRow* GetRowAt(int32_t index) const;
  int32_t GetVisibleCount() const;

  // Keys: `first` and `second` (compared ignoring case) name a row; a later
  // call replaces the row's key. The row loses its key when it leaves.
  void SetRowKey(UiControl* row, const std::wstring& first, const std::wstring& second);
  // The first row (in the order keys were given) with that key; null when none.
  UiControl* FindRow(const std::wstring& first, const std::wstring& second) const;

  // Reorders every row by `less` (a strict weak order; rows that compare
  // equal may come in any order).
  void SortItems(const std::function<bool(UiControl*, UiControl*)>& less);
  // Shows exactly the rows that `visible` accepts; returns how many show.
  int32_t ApplyFilter(const std::function<bool(UiControl*)>& visible);
  // Removes (to the delayed clean-up) every row that `remove` accepts, in
  // one pass; returns how many went.
  int32_t RemoveIf(const std::function<bool(UiControl*)>& remove);
  bool Remove(UiControl* control, bool destroy = true) override;
  void RemoveAll() override;

  // Scrolls to the first line / to the row.
  void ScrollToTop();
  void EnsureVisible(UiListRow* row);

  // What a user's click on cell `cellId` of `row` does: a check box is
  // toggled, then the row gets a Click with the cell's id; a cell that
  // takes no clicks (or id 0) gives the row an ItemClick. False when the
  // row is not shown in this list, or the cell is hidden or disabled.
  bool ClickCell(UiListRow* row, int32_t cellId, int32_t clicks = 1);
  // The pointer moves onto cell `cellId` of `row` (0: onto the row outside
  // any cell; a null row: off the list).
  void HoverCell(UiListRow* row, int32_t cellId);
  // Where cell `cellId` of `row` (0: the row's first shown line) lies in
  // the window's client area; empty while it is not on screen.
  UiRect GetCellRect(UiListRow* row, int32_t cellId) const;
  // The tooltip the pointer over cell `cellId` of `row` shows: the cell's,
  // else the row's.
  std::wstring ToolTipAt(UiListRow* row, int32_t cellId) const;

  // Rows added before the list joined a window build their cells now; the
  // model follows once.
  void SetManager(PaintManager* manager, UiContainer* parent, bool init = true) override;

  // The row's cells changed / its lines did (UiListRow calls these).
  void OnRowChanged(UiListRow* row);
  void OnRowLinesChanged(UiListRow* row);
  // Only the row's colours changed: the view draws again, the model stays.
  void OnRowLooksChanged(UiListRow* row);

 protected:
  GtkWidget* GetChildHost() const override { return nullptr; }
  GtkWidget* GetStyledWidget() const override { return view_; }
  // The inset is the view's margin: CSS padding on a tree view would pad
  // every line.
  void AppendCss(std::string& css) const override;
  // The list's own colours leave selected lines to the style sheet.
  const char* ColourSelector() const override { return "*:not(:selected)"; }
  void ApplyAccessibleName(const char* utf8) override;
  void AttachChildWidget(UiControl* child, int32_t index) override;
  void DetachChildWidget(UiControl* child) override;
  void UpdateChildPacking(UiControl*) override {}

 private:
  struct Hit {
    UiListRow* row = nullptr;
    int32_t line = -1;
    const UiCell* cell = nullptr;
  };
  static std::wstring FoldKey(const std::wstring& first, const std::wstring& second);
  Hit HitTest(double x, double y) const;
  void MarkDirty();
  void Rebuild();
  void ReorderModel();
  void InsertRowLines(UiListRow* row);
  void DropRowLines(UiListRow* row);
  void ForgetRow(UiListRow* row);
  void SyncSelection();
  void RestoreScroll(double value);
  // The path of the model row holding `row`'s line with cell `cellId` (0:
  // its first shown line); null when none. The caller frees it.
  GtkTreePath* PathOf(UiListRow* row, int32_t cellId, int32_t* line) const;
  UiPoint ToWindow(double binX, double binY) const;
  void DropKey(UiControl* row);
  void ApplySelection(int32_t index, bool notify);
  void SetHot(UiListRow* row, int32_t cellId);
  static void OnRowActivated(GtkTreeView*, GtkTreePath*, GtkTreeViewColumn*, gpointer);
  static void OnSelectionChanged(GtkTreeSelection*, gpointer);
  static gboolean OnButtonPress(GtkWidget*, GdkEventButton*, gpointer);
  static gboolean OnButtonRelease(GtkWidget*, GdkEventButton*, gpointer);
  static gboolean OnMotion(GtkWidget*, GdkEventMotion*, gpointer);
  static gboolean OnLeave(GtkWidget*, GdkEventCrossing*, gpointer);
  static gboolean OnQueryTooltip(GtkWidget*, gint, gint, gboolean, GtkTooltip*, gpointer);
  static void OnScrollRangeChanged(GtkAdjustment*, gpointer);
  static void OnStyleUpdated(GtkWidget*, gpointer);
  GtkStyleContext* CheckStyle();
  // The style of a `node` node below the view's, made in `slot` on first use.
  GtkStyleContext* NodeStyle(GtkStyleContext*& slot, const char* node);
  // The union of the on-screen lines of `row` (UiListRow::GetPos).
  UiRect RowRect(const UiListRow* row) const;
  friend class UiListRow;
  static void DrawLine(GtkCellRenderer*, cairo_t*, GtkWidget*, const GdkRectangle* background,
                       const GdkRectangle* cellArea, GtkCellRendererState, gpointer);

  GtkWidget* view_ = nullptr;
  GtkListStore* store_ = nullptr;
  GtkCellRenderer* renderer_ = nullptr;
  GtkTreeViewColumn* column_ = nullptr;
  int32_t lineHeight_ = 28;
  double pendingScroll_ = -1;  // restored once the view knows its new height
  UiListRow* adding_ = nullptr;  // the row being added (its DoInit runs)
  bool ignoreRelease_ = false;   // the release ending a double click
  bool handCursor_ = false;
  int32_t updates_ = 0;
  bool dirty_ = false;
  bool selectable_ = true;
  UiListRow* selected_ = nullptr;
  UiListRow* hotRow_ = nullptr;
  UiListRow* pressedRow_ = nullptr;
  int32_t pressedCell_ = 0;
  // Check boxes are drawn in a "check" node below the view's, as GTK's own
  // toggle cells are; made on first use, dropped when the theme changes.
  GtkStyleContext* checkStyle_ = nullptr;
  GtkStyleContext* buttonStyle_ = nullptr;  // button cells, the same way
  std::unordered_map<std::wstring, std::vector<UiControl*>> keys_;
  std::unordered_map<UiControl*, std::wstring> rowKeys_;
};

}  // namespace lumvel
