/*
 * Puts a combo box and a list of rows with several lines onto GTK's own widgets. The list keeps
 * its rows in items_ and mirrors their shown lines in a GtkListStore of (row, line) pairs, so a
 * change to a row ends in a redraw, in a few store rows or in a whole Rebuild. GTK asks one cell
 * renderer for a line, which DrawLine paints with the same cell layout that HitTest uses for the
 * pointer. Pointer handlers go through HoverCell and ClickCell, which raise the events on the row.
 * Store changes made by the program run under SuppressGuard, so that GTK's signals about them are
 * not taken for a user's choice.
 */
#include "ui/kit/UiListView.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"
#include "ui/kit/PaintManager.h"
#include "ui/kit/UiApplication.h"
#include "ui/kit/UiStyle.h"

namespace lumvel {

// Asks GTK's settings and falls back to 400 ms when there are none; 400 gives 400000.
int64_t DoubleClickMicroseconds() {
  gint milliseconds = 400;
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_object_get(settings, "gtk-double-click-time", &milliseconds, nullptr);
  }
  return static_cast<int64_t>(milliseconds) * 1000;
}

// ---- UiListTextElement ----

UiListTextElement::UiListTextElement() { SetEndEllipsis(true); }

UiControl* UiListTextElement::Cast(int32_t typeId) {
  return typeId == kTypeListElement ? this : UiLabel::Cast(typeId);
}

// The combo's store holds its own copy of the text, so the owner has to be told; without an owner
// only the label changes.
void UiListTextElement::SetText(const std::wstring& text) {
  UiLabel::SetText(text);
  if (auto* combo = dynamic_cast<UiCombo*>(owner_)) combo->RefreshItem(this);
}

// An unchanged state returns before the notification, so a repeated call sends nothing. UiCombo
// passes notify as false and sends its own notification instead.
void UiListTextElement::Select(bool selected, bool notify) {
  if (selected_ == selected) return;
  selected_ = selected;
  UpdateImage();
  if (notify && GetManager()) GetManager()->SendNotify(this, kNotifySelectChanged);
}

// ---- UiCombo ----

namespace {

// The combo box widget, made before the control so that it can be handed over.
GtkWidget* NewComboBox() {
  // The model has one string column, which the entry reads as well; store row i stands for item i
  // of the combo.
  GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
  GtkWidget* combo = gtk_combo_box_new_with_model_and_entry(GTK_TREE_MODEL(store));
  g_object_unref(store);  // the combo box holds the model
  gtk_combo_box_set_entry_text_column(GTK_COMBO_BOX(combo), 0);
  return combo;
}

}  // namespace

UiCombo::UiCombo() : UiWidgetContainer(NewComboBox()) {
  // Both pointers are borrowed from the combo box widget, so they are not released here and hold
  // as long as the widget does.
  store_ = GTK_LIST_STORE(gtk_combo_box_get_model(GTK_COMBO_BOX(GetWidget())));
  entry_ = gtk_bin_get_child(GTK_BIN(GetWidget()));
  // The user picks from the list and cannot type: the entry shows a text, but takes neither edits
  // nor focus.
  gtk_editable_set_editable(GTK_EDITABLE(entry_), FALSE);
  gtk_widget_set_can_focus(entry_, FALSE);
  // The entry asks for no width of its own: the layout's width holds, so a
  // short choice ("书名") does not make the box 150 pixels wide.
  gtk_entry_set_width_chars(GTK_ENTRY(entry_), 1);
  g_signal_connect(GetWidget(), "changed", G_CALLBACK(OnChanged), this);
  TrackSignals(GetWidget());
}

UiControl* UiCombo::Cast(int32_t typeId) {
  return typeId == kTypeCombo ? this : UiWidgetContainer::Cast(typeId);
}

// Reads what the entry shows, which need not be the chosen item: SetText can put in a text that is
// in no item.
std::wstring UiCombo::GetText() const { return Utf8ToWide(gtk_entry_get_text(GTK_ENTRY(entry_))); }

void UiCombo::SetText(const std::wstring& text) {
  {
    // Writing the entry can make the combo box emit "changed"; the guard keeps OnChanged from
    // acting on it. current_ stays as it was.
    SuppressGuard guard(*this);
    gtk_entry_set_text(GTK_ENTRY(entry_), WideToUtf8(text).c_str());
  }
  UiControl::SetText(text);
}

// The set name goes first, then the tool tip, and last the text on show.
std::wstring UiCombo::GetAccessibleName() const {
  if (!accName_.empty()) return accName_;
  return toolTip_.empty() ? GetText() : toolTip_;
}

// The inner entry is an accessible object of its own, so it gets the same name as the box around
// it.
void UiCombo::ApplyAccessibleName(const char* utf8) {
  UiWidgetContainer::ApplyAccessibleName(utf8);
  atk_object_set_name(gtk_widget_get_accessible(entry_), utf8);
}

// Adds the store row for a new item at the same index, which keeps store rows and items in step;
// RefreshItem and DetachChildWidget rely on that.
void UiCombo::AttachChildWidget(UiControl* child, int32_t index) {
  if (auto* element = dynamic_cast<UiListTextElement*>(child)) element->SetOwner(this);
  SuppressGuard guard(*this);
  gtk_list_store_insert_with_values(store_, nullptr, index, 0, WideToUtf8(child->GetText()).c_str(),
                                    -1);
  // The choice moves along with its item: with item 2 chosen, an insert at 1 makes current_ 3,
  // provided the new item is not the last one.
  if (current_ >= index && current_ >= 0 && index < GetCount() - 1) ++current_;
}

// Needs the child to be in the item list still, as its index there is also its store row; a child
// that is not found leaves store and choice alone.
void UiCombo::DetachChildWidget(UiControl* child) {
  if (auto* element = dynamic_cast<UiListTextElement*>(child)) element->SetOwner(nullptr);
  const int32_t index = GetItemIndex(child);
  if (index < 0) return;
  GtkTreeIter iter;
  SuppressGuard guard(*this);
  if (gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store_), &iter, nullptr, index)) {
    gtk_list_store_remove(store_, &iter);
  }
  // Removing the chosen item leaves no choice, without a notification. Removing one before it
  // moves the index down: with 4 chosen, removing 1 gives 3.
  if (current_ == index) {
    current_ = -1;
  } else if (current_ > index) {
    --current_;
  }
}

void UiCombo::RemoveAll() {
  {
    SuppressGuard guard(*this);
    gtk_list_store_clear(store_);
  }
  current_ = -1;
  // The elements let go of the combo while items_ still names them, so a later SetText on one does
  // not come back here.
  for (UiControl* item : items_) {
    if (auto* element = dynamic_cast<UiListTextElement*>(item)) element->SetOwner(nullptr);
  }
  UiContainer::RemoveAll();
}

// Copies the item's present text into its store row. An item that is not in the list, or has no
// store row, is ignored.
void UiCombo::RefreshItem(UiControl* item) {
  const int32_t index = GetItemIndex(item);
  GtkTreeIter iter;
  if (index < 0 || !gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store_), &iter, nullptr, index))
    return;
  SuppressGuard guard(*this);
  gtk_list_store_set(store_, &iter, 0, WideToUtf8(item->GetText()).c_str(), -1);
}

// An index of -1 clears the choice; anything else outside the items is refused with false.
// Choosing the present item again returns true, but sends no notification.
bool UiCombo::SelectItem(int32_t index, bool notify) {
  if (index < -1 || index >= GetCount()) return false;
  const int32_t old = current_;
  // Set before GTK and the items are told, so that the combo already answers with the new index
  // while they react.
  current_ = index;
  {
    SuppressGuard guard(*this);
    gtk_combo_box_set_active(GTK_COMBO_BOX(GetWidget()), index);
  }
  if (UiControl* before = GetItemAt(old); before && old != index) before->Select(false, false);
  // The items change silently: the one notification about a new choice is the combo's own, with
  // the new and the old index.
  if (UiControl* now = GetItemAt(index)) now->Select(true, false);
  UpdateAccessibleName();
  if (notify && old != index && GetManager())
    GetManager()->SendNotify(this, kNotifyItemSelect, index, old);
  return true;
}

void UiCombo::ShowDropDown(bool show) {
  if (show) {
    gtk_combo_box_popup(GTK_COMBO_BOX(GetWidget()));
  } else {
    gtk_combo_box_popdown(GTK_COMBO_BOX(GetWidget()));
  }
}

// Runs for changes from GTK, and drops those the program made itself under a SuppressGuard.
void UiCombo::OnChanged(GtkComboBox* box, gpointer data) {
  auto* self = static_cast<UiCombo*>(data);
  if (self->IsSuppressed()) return;
  const int32_t index = gtk_combo_box_get_active(box);
  // GTK reports -1 when the text on show belongs to no row; that is not a choice.
  if (index < 0 || index >= self->GetCount()) return;
  // A user's choice always notifies, also when it is the item chosen before
  // (the program may have shown another text meanwhile).
  const int32_t old = self->current_;
  // Called without notify because SelectItem stays silent on an unchanged index; the notification
  // below goes out in both cases.
  self->SelectItem(index, false);
  if (self->GetManager()) self->GetManager()->SendNotify(self, kNotifyItemSelect, index, old);
}

// ---- Model rows ----

namespace {

// The model holds (row, line) only: a line's texts are read when it is drawn
// or asked for, never for lines off screen.
enum StoreColumn { kColumnRow, kColumnLine, kColumnCount };

// The row column is a bare pointer that the store neither owns nor counts, so a row's lines must
// leave the store before the row is deleted. The caller owns the returned reference.
GtkListStore* NewRowStore() {
  return gtk_list_store_new(kColumnCount, G_TYPE_POINTER, G_TYPE_INT);
}

// Where a shown cell lies on its line, relative to the line's left edge.
struct CellBox {
  // Already past the cell's left padding, so it is where the content begins.
  int32_t x = 0;
  int32_t width = 0;
  // False for a hidden cell, which keeps its place in the list of boxes but has no width.
  bool shown = false;
};

// The one layout of a line's cells: drawing and hit testing both use it.
std::vector<CellBox> LayoutCells(const UiRowLine& line, int32_t width) {
  // Cells with a width of 0 or less share what the others leave. In a line of 301 pixels, a cell
  // of 50 with padding 5 and 5 takes 60; two sharing cells without padding split 241 into 120 and
  // 121. The boxes then start at 5, 60 and 180, and the last ends at 301.
  int32_t fixed = 0;
  int32_t shared = 0;
  for (const UiCell& cell : line.cells) {
    if (!cell.visible) continue;
    fixed += std::max(0, cell.padding.left) + std::max(0, cell.padding.right) +
             std::max(0, cell.width);
    if (cell.width <= 0) ++shared;
  }
  // When fixed widths and padding exceed the line, nothing is left: sharing cells get width 0 and
  // the fixed ones run past the line's edge.
  const int32_t rest = std::max(0, width - fixed);
  const int32_t share = shared > 0 ? rest / shared : 0;
  const int32_t extra = shared > 0 ? rest % shared : 0;
  std::vector<CellBox> boxes;
  boxes.reserve(line.cells.size());
  int32_t x = 0;
  int32_t seen = 0;
  for (const UiCell& cell : line.cells) {
    if (!cell.visible) {
      // Hidden cells get a box too, so that boxes[i] belongs to line.cells[i]; the callers index
      // both with the same number.
      boxes.push_back(CellBox{x, 0, false});
      continue;
    }
    x += std::max(0, cell.padding.left);
    int32_t w = cell.width;
    // The last sharing cell takes the remainder of the division, so the cells fill the line to its
    // last pixel.
    if (w <= 0) w = share + (++seen == shared ? extra : 0);
    boxes.push_back(CellBox{x, w, true});
    x += w + std::max(0, cell.padding.right);
  }
  return boxes;
}

// Gives the text without its tags. Markup that Pango cannot parse comes back unchanged, so a stray
// "<" does not lose the text.
std::string StripMarkup(const std::string& markup) {
  char* text = nullptr;
  if (!pango_parse_markup(markup.c_str(), -1, 0, nullptr, &text, nullptr, nullptr)) return markup;
  std::string plain = text ? text : "";
  g_free(text);
  return plain;
}

// Buttons and check boxes take clicks by their kind, other cells when marked clickable. Whether
// the cell is enabled is not looked at here; callers that care test it themselves.
bool TakesClicks(const UiCell& cell) {
  return cell.clickable || cell.kind == UiCellKind::Button || cell.kind == UiCellKind::Check;
}

// The colour is 0xAARRGGBB, and Cairo wants each part from 0 to 1: 0x80FF0000 becomes red 1.0 with
// alpha 128 / 255, about 0.5.
void SetSourceArgb(cairo_t* cr, uint32_t argb) {
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                        (argb & 0xFF) / 255.0, ((argb >> 24) & 0xFF) / 255.0);
}

void FillArgb(cairo_t* cr, uint32_t argb, double x, double y, double w, double h) {
  // A colour of 0 means "none set", so callers may pass an unset colour straight in.
  if (!argb || w <= 0 || h <= 0) return;
  SetSourceArgb(cr, argb);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

// The cell renderer of a list: one per view, drawing whole lines. Its
// "text" is the line's accessible text, so assistive technology reads the
// rows as text.
struct LumvelLineRenderer {
  // Must stay the first member: GObject treats a pointer to this struct as a pointer to its
  // parent.
  GtkCellRendererText parent;
  // SetLineData writes row and line before GTK uses the renderer for a line, so they speak of that
  // line until the next call.
  UiListRow* row;
  int32_t line;
  // The whole height of a line, with the view's separator in it; LineRendererHeight takes that off
  // again.
  int32_t height;
  // Null means that nothing is drawn. The list's destructor sets it back to null, because its
  // argument `data` is the list itself.
  void (*draw)(GtkCellRenderer*, cairo_t*, GtkWidget*, const GdkRectangle*, const GdkRectangle*,
               GtkCellRendererState, gpointer);
  gpointer data;
};

struct LumvelLineRendererClass {
  GtkCellRendererTextClass parent_class;
};

// Defines lumvel_line_renderer_get_type and expects the class_init and init functions below under
// exactly these names.
G_DEFINE_TYPE(LumvelLineRenderer, lumvel_line_renderer, GTK_TYPE_CELL_RENDERER_TEXT)

LumvelLineRenderer* AsLineRenderer(GtkCellRenderer* cell) {
  return G_TYPE_CHECK_INSTANCE_CAST(cell, lumvel_line_renderer_get_type(), LumvelLineRenderer);
}

// Does not call the text renderer it derives from: the inherited "text" property is there for
// assistive technology and is not painted.
void LineRendererRender(GtkCellRenderer* cell, cairo_t* cr, GtkWidget* widget,
                        const GdkRectangle* background, const GdkRectangle* area,
                        GtkCellRendererState flags) {
  LumvelLineRenderer* self = AsLineRenderer(cell);
  if (self->draw) self->draw(cell, cr, widget, background, area, flags, self->data);
}

// Asks for a single pixel because the expanding column sets the width; a line's content has no say
// in it.
void LineRendererWidth(GtkCellRenderer*, GtkWidget*, gint* minimum, gint* natural) {
  if (minimum) *minimum = 1;
  if (natural) *natural = 1;
}

// A wanted height of 28 with a separator of 2 reports 26, and the view's addition makes it 28
// again. The result is at least 1.
void LineRendererHeight(GtkCellRenderer* cell, GtkWidget* widget, gint* minimum, gint* natural) {
  // The view adds its vertical separator to every line.
  gint separator = 0;
  gtk_widget_style_get(widget, "vertical-separator", &separator, nullptr);
  const gint height = std::max(1, AsLineRenderer(cell)->height - separator);
  if (minimum) *minimum = height;
  if (natural) *natural = height;
}

// Cells do not wrap the line to its width, so the height is the same for any width.
void LineRendererHeightForWidth(GtkCellRenderer* cell, GtkWidget* widget, gint, gint* minimum,
                                gint* natural) {
  LineRendererHeight(cell, widget, minimum, natural);
}

// Replaces drawing and measuring; the rest, such as the "text" property, is inherited from
// GtkCellRendererText.
void lumvel_line_renderer_class_init(LumvelLineRendererClass* klass) {
  GtkCellRendererClass* cell = GTK_CELL_RENDERER_CLASS(klass);
  cell->render = LineRendererRender;
  cell->get_preferred_width = LineRendererWidth;
  cell->get_preferred_height = LineRendererHeight;
  cell->get_preferred_height_for_width = LineRendererHeightForWidth;
}

void lumvel_line_renderer_init(LumvelLineRenderer* self) {
  self->row = nullptr;
  self->line = 0;
  // A starting value that the list overwrites with its own lineHeight_ right after creating the
  // renderer.
  self->height = 28;
  self->draw = nullptr;
  self->data = nullptr;
  // Without this the renderer's own padding could count on top of the cell padding that
  // LayoutCells works with.
  g_object_set(self, "xpad", 0, "ypad", 0, nullptr);
}

// GTK calls this before it measures or draws a line. One renderer serves the whole view, so
// nothing about an earlier line may be kept in it.
void SetLineData(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel* model, GtkTreeIter* iter,
                 gpointer) {
  gpointer row = nullptr;
  gint line = 0;
  gtk_tree_model_get(model, iter, kColumnRow, &row, kColumnLine, &line, -1);
  LumvelLineRenderer* self = AsLineRenderer(cell);
  self->row = static_cast<UiListRow*>(row);
  self->line = line;
  // The text that assistive technology reads of the line.
  g_object_set(cell, "text", self->row ? self->row->GetLineText(line).c_str() : "", nullptr);
}

// Reads the row, and on request the line index, that a store row names.
UiListRow* RowOfIter(GtkTreeModel* model, GtkTreeIter* iter, gint* line = nullptr) {
  gpointer row = nullptr;
  gint index = 0;
  gtk_tree_model_get(model, iter, kColumnRow, &row, kColumnLine, &index, -1);
  if (line) *line = index;
  return static_cast<UiListRow*>(row);
}

}  // namespace

// Every row has a line; rows add more as they need them.
UiListRow::UiListRow() : UiControl(NoWidget{}), lines_(1) {}

// A row deleted from outside takes itself out of its list first. The false keeps the list from
// destroying the row a second time.
UiListRow::~UiListRow() {
  if (UiListView* list = GetList()) list->Remove(this, false);
}

UiControl* UiListRow::Cast(int32_t typeId) {
  return typeId == kTypeListRow ? this : UiControl::Cast(typeId);
}

// Null while the row has no parent or another kind of parent; the methods below test for that, so
// a row can be filled before it is added.
UiListView* UiListRow::GetList() const {
  return GetParent() ? dynamic_cast<UiListView*>(GetParent()) : nullptr;
}

void UiListRow::EnsureCells() const {
  if (cellsBuilt_) return;
  // Set before building, because BuildCells can call AddCell, which comes back here through Line;
  // with the flag still false that would never end.
  cellsBuilt_ = true;
  // Building is the row's own business: it changes only what is mutable in
  // a row that is logically const here.
  const_cast<UiListRow*>(this)->BuildCells();
}

// Makes the missing lines, so asking for 2 on a row of one line gives it three. A negative index
// counts as 0. Growing can move the lines in memory, which ends earlier references to them.
UiRowLine& UiListRow::LineSlot(int32_t index) {
  const size_t at = static_cast<size_t>(std::max(0, index));
  if (at >= lines_.size()) lines_.resize(at + 1);
  return lines_[at];
}

// Hands out a line for writing, so the cached texts are taken as stale. The list is not told:
// Changed or LinesChanged must follow for the view to show the edit.
UiRowLine& UiListRow::Line(int32_t index) {
  EnsureCells();
  textsDirty_ = true;
  return LineSlot(index);
}

// Unlike Line this never adds a line: an index outside the row gives null. The pointer holds until
// the row's lines grow.
const UiRowLine* UiListRow::GetLine(int32_t index) const {
  EnsureCells();
  return index >= 0 && index < GetLineCount() ? &lines_[static_cast<size_t>(index)] : nullptr;
}

// A hidden line has no store row at all, so switching one changes the store and not just the
// drawing. Cells are not built for this.
void UiListRow::SetLineVisible(int32_t index, bool visible) {
  UiRowLine& line = LineSlot(index);
  if (line.visible == visible) return;
  line.visible = visible;
  LinesChanged();
}

// Looks at the lines' own flags; a hidden row can still count visible lines.
int32_t UiListRow::CountVisibleLines() const {
  return static_cast<int32_t>(
      std::count_if(lines_.begin(), lines_.end(), [](const UiRowLine& l) { return l.visible; }));
}

// Finds the first cell with the id, going line by line. An id of 0 means a cell without a name and
// is never found. After a write through the pointer the caller has to call Changed for a redraw.
UiCell* UiListRow::MutableCell(int32_t id) {
  if (id == 0) return nullptr;
  EnsureCells();
  for (UiRowLine& line : lines_) {
    for (UiCell& cell : line.cells) {
      if (cell.id == id) {
        textsDirty_ = true;
        return &cell;
      }
    }
  }
  return nullptr;
}

// The reading twin of MutableCell: the cached texts stay valid.
const UiCell* UiListRow::FindCell(int32_t id) const {
  if (id == 0) return nullptr;
  EnsureCells();
  for (const UiRowLine& line : lines_) {
    for (const UiCell& cell : line.cells) {
      if (cell.id == id) return &cell;
    }
  }
  return nullptr;
}

// The returned reference holds until the next cell is added to the line or the row gets more
// lines, as either can move the cell.
UiCell& UiListRow::AddCell(int32_t line, UiCell cell) {
  UiRowLine& target = Line(line);
  // Rows have about ten cells a line: one allocation for them.
  if (target.cells.empty()) target.cells.reserve(12);
  target.cells.push_back(std::move(cell));
  return target.cells.back();
}

// For new contents in the same lines: the store rows stay and are drawn again.
void UiListRow::Changed() {
  textsDirty_ = true;
  if (UiListView* list = GetList()) list->OnRowChanged(this);
}

// For a change in which lines are shown: the row's store rows are taken out and made anew, or left
// to the end of a batch.
void UiListRow::LinesChanged() {
  textsDirty_ = true;
  if (UiListView* list = GetList()) list->OnRowLinesChanged(this);
}

void UiListRow::SetVisible(bool visible) {
  if (visible == IsVisible()) return;
  // The flag has to change before the list is told, because InsertRowLines looks at it to decide
  // whether the row gets any lines.
  UiControl::SetVisible(visible);
  if (UiListView* list = GetList()) list->OnRowLinesChanged(this);
}

// Used for lines without a bkColor of their own; see DrawLine for the order of the colours.
void UiListRow::SetRowBkColor(uint32_t argb) {
  if (rowBkColor_ == argb) return;
  rowBkColor_ = argb;
  // Only a redraw: the texts stay, and a restripe of thousands of rows
  // draws the view once.
  if (UiListView* list = GetList()) list->OnRowLooksChanged(this);
}

// Changes just the row's flag and its looks; which row the list has selected is decided in
// ApplySelection. The second argument is ignored, as the list sends the notification.
void UiListRow::Select(bool selected, bool) {
  if (selected_ == selected) return;
  selected_ = selected;
  if (UiListView* list = GetList()) list->OnRowChanged(this);
}

// Fills the texts of all lines in one go and keeps them until a cell changes. A text cell "Title"
// and a picture button with the tool tip "Delete" read as "Title Delete"; hidden cells and
// progress bars add nothing. The reference holds until the texts are made again.
const std::string& UiListRow::LineText(int32_t index) const {
  EnsureCells();
  if (textsDirty_ || lineTexts_.size() != lines_.size()) {
    lineTexts_.assign(lines_.size(), std::string());
    for (size_t i = 0; i < lines_.size(); ++i) {
      std::string& text = lineTexts_[i];
      for (const UiCell& cell : lines_[i].cells) {
        if (!cell.visible) continue;
        std::string piece;
        switch (cell.kind) {
          case UiCellKind::Text:
            piece = WideToUtf8(cell.text);
            break;
          case UiCellKind::Markup:
            piece = StripMarkup(WideToUtf8(cell.text));
            break;
          case UiCellKind::Button:
            // A button without a text is known by its tool tip, as check boxes and pictures are.
            piece = WideToUtf8(cell.text.empty() ? cell.toolTip : cell.text);
            break;
          case UiCellKind::Check:
          case UiCellKind::Picture:
            piece = WideToUtf8(cell.toolTip);
            break;
          case UiCellKind::Progress:
            break;
        }
        // Cells without a text are passed over, so they leave no double spaces behind.
        if (piece.empty()) continue;
        if (!text.empty()) text += ' ';
        text += piece;
      }
    }
    textsDirty_ = false;
  }
  // The function returns a reference, so an index outside the row needs an empty string that
  // outlives the call.
  static const std::string kNone;
  return index >= 0 && static_cast<size_t>(index) < lineTexts_.size()
             ? lineTexts_[static_cast<size_t>(index)]
             : kNone;
}

std::string UiListRow::GetLineText(int32_t line) const { return LineText(line); }

// Joins the texts of the visible lines with line breaks; lines without a text leave no blank line.
std::wstring UiListRow::GetAccessibleText() const {
  std::string text;
  for (int32_t i = 0; i < GetLineCount(); ++i) {
    if (!lines_[static_cast<size_t>(i)].visible) continue;
    const std::string& line = LineText(i);
    if (line.empty()) continue;
    if (!text.empty()) text += '\n';
    text += line;
  }
  return Utf8ToWide(text);
}

// The part of the row on screen in window coordinates; empty outside a list or when the row is
// scrolled away.
UiRect UiListRow::GetPos() const {
  UiListView* list = GetList();
  return list ? list->RowRect(this) : UiRect{};
}

void UiListRow::PerformClick() {
  if (UiListView* list = GetList()) {
    // Two clicks on cell 0 mean an activation of the row, the same path a double click takes.
    list->ClickCell(this, 0, 2);
  } else {
    UiControl::PerformClick();
  }
}

// ---- UiListView ----

UiListView::UiListView() : UiContainer(GTK_ORIENTATION_VERTICAL) {
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  // No horizontal scrolling: lines take the width of the list, and sharing cells give way when it
  // narrows.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  store_ = NewRowStore();
  view_ = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store_));
  GtkTreeView* view = GTK_TREE_VIEW(view_);
  gtk_tree_view_set_headers_visible(view, FALSE);
  gtk_tree_view_set_enable_search(view, FALSE);
  gtk_tree_view_set_activate_on_single_click(view, FALSE);
  // The column takes over the new renderer when it is packed below; renderer_ is a borrowed
  // pointer from then on.
  renderer_ = GTK_CELL_RENDERER(g_object_new(lumvel_line_renderer_get_type(), nullptr));
  LumvelLineRenderer* line = AsLineRenderer(renderer_);
  line->height = lineHeight_;
  line->draw = &UiListView::DrawLine;
  line->data = this;
  column_ = gtk_tree_view_column_new();
  // Fixed-height mode accepts columns of fixed sizing alone, so this has to come before the mode
  // is switched on.
  gtk_tree_view_column_set_sizing(column_, GTK_TREE_VIEW_COLUMN_FIXED);
  gtk_tree_view_column_set_expand(column_, TRUE);
  gtk_tree_view_column_pack_start(column_, renderer_, TRUE);
  // The column has no attribute mappings; this function is what ties the renderer to a store row.
  gtk_tree_view_column_set_cell_data_func(column_, renderer_, SetLineData, nullptr, nullptr);
  gtk_tree_view_append_column(view, column_);
  gtk_tree_view_set_fixed_height_mode(view, TRUE);
  gtk_widget_add_events(view_, GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK |
                                   GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  // GTK emits "query-tooltip" just for widgets with this flag.
  gtk_widget_set_has_tooltip(view_, TRUE);
  gtk_container_add(GTK_CONTAINER(scrolled), view_);
  gtk_widget_show(view_);
  // From here on GetWidget() is the scrolled window, which the scrolling methods cast it to.
  ReplaceBox(scrolled);
  g_signal_connect(view_, "row-activated", G_CALLBACK(OnRowActivated), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(OnButtonPress), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(OnButtonRelease), this);
  g_signal_connect(view_, "motion-notify-event", G_CALLBACK(OnMotion), this);
  g_signal_connect(view_, "leave-notify-event", G_CALLBACK(OnLeave), this);
  g_signal_connect(view_, "query-tooltip", G_CALLBACK(OnQueryTooltip), this);
  g_signal_connect(view_, "style-updated", G_CALLBACK(OnStyleUpdated), this);
  // The style sheet's list rules (selection, background) name this class.
  gtk_style_context_add_class(gtk_widget_get_style_context(view_), "kit-list");
  TrackSignals(view_);
  GtkTreeSelection* selection = gtk_tree_view_get_selection(view);
  gtk_tree_selection_set_mode(selection, GTK_SELECTION_SINGLE);
  g_signal_connect(selection, "changed", G_CALLBACK(OnSelectionChanged), this);
  GtkAdjustment* scroll = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
  // This signal tells of a new range, not of scrolling; it is what puts the position back after a
  // rebuild.
  g_signal_connect(scroll, "changed", G_CALLBACK(OnScrollRangeChanged), this);
  UpdateCss();
}

UiListView::~UiListView() {
  // The handlers go first, so that taking the model away below cannot call back into a
  // half-destroyed list.
  g_signal_handlers_disconnect_by_data(gtk_tree_view_get_selection(GTK_TREE_VIEW(view_)), this);
  if (GtkAdjustment* scroll =
          gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(GetWidget()))) {
    g_signal_handlers_disconnect_by_data(scroll, this);
  }
  g_signal_handlers_disconnect_by_data(view_, this);
  // The renderer belongs to GTK and may live longer than this object, whose address it has in
  // `data`.
  AsLineRenderer(renderer_)->draw = nullptr;
  if (checkStyle_) g_object_unref(checkStyle_);
  if (buttonStyle_) g_object_unref(buttonStyle_);
  // The rows go with the container: nothing may draw them afterwards.
  gtk_tree_view_set_model(GTK_TREE_VIEW(view_), nullptr);
  // Drops the list's own reference from NewRowStore; the view gave up its reference with the
  // model.
  g_object_unref(store_);
  store_ = nullptr;
}

UiControl* UiListView::Cast(int32_t typeId) {
  return typeId == kTypeList ? this : UiContainer::Cast(typeId);
}

std::wstring UiListView::GetAccessibleName() const {
  return accName_.empty() ? toolTip_ : accName_;
}

// The name goes to the tree view, which holds the rows, and not to the scrolled window around it.
void UiListView::ApplyAccessibleName(const char* utf8) {
  atk_object_set_name(gtk_widget_get_accessible(view_), utf8);
}

// Names are compared without regard to case. A line height that is not a number is ignored; names
// not known here go to the container.
void UiListView::SetAttribute(const std::wstring& name, const std::wstring& value) {
  int32_t number = 0;
  if (CompareNoCase(name, L"selectable") == 0) {
    SetSelectable(ParseUiBool(value));
  } else if (CompareNoCase(name, L"lineheight") == 0) {
    if (ParseUiInt(value, number)) SetLineHeight(number);
  } else {
    UiContainer::SetAttribute(name, value);
  }
}

void UiListView::SetManager(PaintManager* manager, UiContainer* parent, bool init) {
  const bool fresh = manager && !GetManager();
  // What the rows change while they get their manager is gathered, so it costs one rebuild. A
  // first manager forces that rebuild, since MarkDirty runs inside the batch.
  BeginUpdate();
  UiContainer::SetManager(manager, parent, init);
  if (fresh) MarkDirty();
  EndUpdate();
}

void UiListView::AppendCss(std::string& css) const {
  // Lines touch, and cells start at the line's edge.
  css += "* { -GtkTreeView-horizontal-separator: 0; -GtkTreeView-vertical-separator: 0; }\n";
  // The inset becomes margins of the view inside the scrolled window, so it is applied here along
  // with the style text, although the method is const.
  gtk_widget_set_margin_start(view_, std::max(0, inset_.left));
  gtk_widget_set_margin_top(view_, std::max(0, inset_.top));
  gtk_widget_set_margin_end(view_, std::max(0, inset_.right));
  gtk_widget_set_margin_bottom(view_, std::max(0, inset_.bottom));
}

bool UiListView::Add(UiControl* control) { return AddAt(control, GetCount()); }

// Takes UiListRow objects and refuses other controls; the static_casts from items_ to UiListRow
// rely on this.
bool UiListView::AddAt(UiControl* control, int32_t index) {
  auto* row = dynamic_cast<UiListRow*>(control);
  if (!row) return false;
  UiListRow* outer = adding_;
  // While the container adds the row, OnRowLinesChanged leaves it alone: its lines are inserted
  // further down, and would be in the store twice otherwise. The former value is restored because
  // adding one row may add another.
  adding_ = row;
  const bool added = UiContainer::AddAt(control, index);
  adding_ = outer;
  if (!added) return false;
  // Its DoInit may have taken it out again.
  if (row->GetParent() != this) return true;
  // In a batch the store is made anew at the end; outside one, just this row's lines go in. A
  // hidden row gets its lines when it is shown.
  if (updates_ > 0) {
    MarkDirty();
  } else if (row->IsVisible()) {
    InsertRowLines(row);
  }
  return true;
}

// Empty because rows have no widgets; AddAt puts their lines into the store once the container is
// done.
void UiListView::AttachChildWidget(UiControl*, int32_t) {}

// Clears each place that names the row: its key, its store lines, then the selection and pointer
// state.
void UiListView::DetachChildWidget(UiControl* child) {
  DropKey(child);
  if (auto* row = dynamic_cast<UiListRow*>(child)) {
    DropRowLines(row);
    ForgetRow(row);
  }
}

// Drops the row from the selection, the hover and the press without events or notifications. The
// flag is written directly, as Select would ask for a redraw of a row that is going.
void UiListView::ForgetRow(UiListRow* row) {
  if (selected_ == row) {
    selected_ = nullptr;
    row->selected_ = false;
  }
  if (hotRow_ == row) hotRow_ = nullptr;
  row->hot_ = false;
  row->hotCell_ = 0;
  if (pressedRow_ == row) pressedRow_ = nullptr;
}

// Batches nest: each call needs its EndUpdate, and the outermost one does the rebuild.
void UiListView::BeginUpdate() { ++updates_; }

void UiListView::EndUpdate() {
  // A call without a matching BeginUpdate is ignored. With two open batches the first end goes
  // from 2 to 1 and does nothing, the second reaches 0 and rebuilds if anything was marked.
  if (updates_ == 0 || --updates_ > 0) return;
  if (dirty_) Rebuild();
}

void UiListView::MarkDirty() {
  if (updates_ > 0) {
    dirty_ = true;
  } else {
    Rebuild();
  }
}

// Fills a new store before the view gets it, so the view hears nothing of the single lines.
// Selection and scroll position are carried over by hand, since both are lost with the old model.
void UiListView::Rebuild() {
  dirty_ = false;
  GtkAdjustment* scroll = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(GetWidget()));
  const double value = scroll ? gtk_adjustment_get_value(scroll) : 0;
  GtkListStore* fresh = NewRowStore();
  {
    // Taking the model away clears GTK's selection; unguarded, OnSelectionChanged would read that
    // as the user deselecting the row.
    SuppressGuard guard(*this);
    gtk_tree_view_set_model(GTK_TREE_VIEW(view_), nullptr);
  }
  for (UiControl* item : items_) {
    auto* row = static_cast<UiListRow*>(item);
    row->iters_.clear();
    // A hidden row is left with no iterators; that is how the other methods tell that a row has no
    // lines in the store.
    if (!row->IsVisible()) continue;
    for (int32_t i = 0; i < row->GetLineCount(); ++i) {
      if (!row->lines_[static_cast<size_t>(i)].visible) continue;
      GtkTreeIter iter;
      gtk_list_store_insert_with_values(fresh, &iter, -1, kColumnRow, row, kColumnLine, i, -1);
      // Iterators of a GtkListStore stay valid while their row exists, so they can be kept in the
      // row and used later.
      row->iters_.push_back(iter);
    }
  }
  g_object_unref(store_);
  store_ = fresh;
  {
    SuppressGuard guard(*this);
    gtk_tree_view_set_model(GTK_TREE_VIEW(view_), GTK_TREE_MODEL(store_));
    SyncSelection();
  }
  RestoreScroll(value);
}

void UiListView::RestoreScroll(double value) {
  GtkAdjustment* scroll = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(GetWidget()));
  if (!scroll) return;
  // The value is also set at once, but GTK limits it to the range it knows now; the pending copy
  // is for the range that comes with the next layout.
  pendingScroll_ = value;
  gtk_adjustment_set_value(scroll, value);
}

void UiListView::OnScrollRangeChanged(GtkAdjustment* scroll, gpointer data) {
  auto* self = static_cast<UiListView*>(data);
  // Any negative value means that no position waits to be restored.
  if (self->pendingScroll_ < 0) return;
  // The view learns its new height at its next layout: the value kept
  // through the rebuild goes back then.
  const double value = self->pendingScroll_;
  const double top = gtk_adjustment_get_upper(scroll) - gtk_adjustment_get_page_size(scroll);
  // A view without a height has no usable range yet, so the position goes on waiting.
  if (gtk_adjustment_get_page_size(scroll) <= 0) return;
  // One restore for each rebuild: later changes of the range leave the user's scrolling alone. A
  // kept value of 900 with an upper end of 1000 and a page of 300 goes back to 700, the lowest
  // position there is.
  self->pendingScroll_ = -1;
  gtk_adjustment_set_value(scroll, std::min(value, std::max(0.0, top)));
}

void UiListView::InsertRowLines(UiListRow* row) {
  // This forgets the iterators without removing their store rows, so the row must have no lines in
  // the store when it comes here; OnRowLinesChanged calls DropRowLines first.
  row->iters_.clear();
  if (!row->IsVisible()) return;
  // The model position: after the shown lines of the rows before it.
  gint position = -1;
  // For the last row -1 appends, which spares counting the lines of all the others. Otherwise a
  // new row after one with two shown lines and a hidden row goes to 2 + 0 = 2.
  if (items_.empty() || items_.back() != row) {
    position = 0;
    for (UiControl* item : items_) {
      if (item == row) break;
      position += static_cast<gint>(static_cast<UiListRow*>(item)->iters_.size());
    }
  }
  SuppressGuard guard(*this);
  for (int32_t i = 0; i < row->GetLineCount(); ++i) {
    if (!row->lines_[static_cast<size_t>(i)].visible) continue;
    GtkTreeIter iter;
    gtk_list_store_insert_with_values(store_, &iter, position, kColumnRow, row, kColumnLine, i, -1);
    // Steps on so that the row's lines follow each other in order; -1 stays, as each append lands
    // after the one before.
    if (position >= 0) ++position;
    row->iters_.push_back(iter);
  }
  // GTK lost the selection with the old lines of this row, while selected_ kept it; this puts it
  // back.
  if (selected_ == row) SyncSelection();
}

void UiListView::DropRowLines(UiListRow* row) {
  if (row->iters_.empty()) return;
  SuppressGuard guard(*this);
  // Removing moves the iterator on to another row, so none of them may be used again and the list
  // of them is cleared.
  for (GtkTreeIter& iter : row->iters_) gtk_list_store_remove(store_, &iter);
  row->iters_.clear();
}

// Tells GTK of a change in each shown line. A row without lines needs nothing: its contents are
// read when it is shown.
void UiListView::OnRowChanged(UiListRow* row) {
  if (row->GetParent() != this || row->iters_.empty()) return;
  // The view draws the lines again (and reads their texts then).
  GtkTreeModel* model = GTK_TREE_MODEL(store_);
  for (GtkTreeIter& iter : row->iters_) {
    GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
    gtk_tree_model_row_changed(model, path, &iter);
    gtk_tree_path_free(path);
  }
}

void UiListView::OnRowLinesChanged(UiListRow* row) {
  // A row still being added is skipped, because AddAt inserts its lines itself.
  if (row->GetParent() != this || row == adding_) return;
  if (updates_ > 0) {
    // The row's old lines stay until the batch ends; they still name it.
    MarkDirty();
    return;
  }
  DropRowLines(row);
  InsertRowLines(row);
}

// One height for all lines, as fixed-height mode measures one line and uses it for the rest.
// Values below 1 count as 1.
void UiListView::SetLineHeight(int32_t pixels) {
  lineHeight_ = std::max(1, pixels);
  AsLineRenderer(renderer_)->height = lineHeight_;
  // Fixed-height mode measures the first line again once the model is new.
  GtkTreeView* view = GTK_TREE_VIEW(view_);
  gtk_tree_view_set_fixed_height_mode(view, FALSE);
  gtk_tree_view_set_fixed_height_mode(view, TRUE);
  if (updates_ > 0) {
    dirty_ = true;
  } else {
    Rebuild();
  }
}

// Switching off keeps selected_, so the row shows as selected again when selecting is switched
// back on. The guard covers the signal that a new mode can cause.
void UiListView::SetSelectable(bool selectable) {
  selectable_ = selectable;
  SuppressGuard guard(*this);
  gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(view_)),
                              selectable ? GTK_SELECTION_SINGLE : GTK_SELECTION_NONE);
  SyncSelection();
}

UiListRow* UiListView::GetRowAt(int32_t index) const {
  return static_cast<UiListRow*>(GetItemAt(index));
}

// Counts rows that are shown, not their lines.
int32_t UiListView::GetVisibleCount() const {
  return static_cast<int32_t>(
      std::count_if(items_.begin(), items_.end(), [](UiControl* c) { return c->IsVisible(); }));
}

// Rows that compare as equal may change places, since std::sort does not keep their order. `less`
// must be a strict ordering, false for two equal rows.
void UiListView::SortItems(const std::function<bool(UiControl*, UiControl*)>& less) {
  std::sort(items_.begin(), items_.end(), less);
  // In a batch, or with a rebuild due, the store may not match the rows, so there is nothing sound
  // to reorder.
  if (updates_ > 0 || dirty_) {
    MarkDirty();
    return;
  }
  ReorderModel();
}

void UiListView::ReorderModel() {
  // The same shown lines in a new order: one reorder of the store in place
  // (its iterators stay valid), where a rebuild would make every line anew.
  GtkTreeModel* model = GTK_TREE_MODEL(store_);
  const gint count = gtk_tree_model_iter_n_children(model, nullptr);
  // Maps a line to its present position. The user_data of a list store's iterator identifies the
  // line, and so serves as the key.
  std::unordered_map<gpointer, gint> before;
  before.reserve(static_cast<size_t>(count));
  GtkTreeIter iter;
  gint index = 0;
  for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    before.emplace(iter.user_data, index++);
  }
  std::vector<gint> order;
  order.reserve(static_cast<size_t>(count));
  // Builds what GTK expects: order[new position] = old position. Lines A, B, C that should become
  // C, A, B give 2, 0, 1.
  for (UiControl* item : items_) {
    for (const GtkTreeIter& line : static_cast<UiListRow*>(item)->iters_) {
      auto found = before.find(line.user_data);
      if (found == before.end()) {
        Rebuild();
        return;
      }
      order.push_back(found->second);
    }
  }
  // GTK reads one entry for each store row from the array, so a count that differs must not reach
  // the reorder.
  if (static_cast<gint>(order.size()) != count) {
    Rebuild();
    return;
  }
  if (count == 0) return;
  SuppressGuard guard(*this);
  gtk_list_store_reorder(store_, order.data());
}

void UiListView::OnRowLooksChanged(UiListRow* row) {
  if (row->GetParent() != this || row->iters_.empty() || updates_ > 0) return;
  if (view_ != nullptr) gtk_widget_queue_draw(view_);
}

// Returns how many rows passed. The rows switch inside one batch, so any number of changes makes a
// single rebuild. `visible` must not add or remove rows, because items_ is being walked.
int32_t UiListView::ApplyFilter(const std::function<bool(UiControl*)>& visible) {
  int32_t shown = 0;
  BeginUpdate();
  for (UiControl* item : items_) {
    const bool show = visible(item);
    if (show != item->IsVisible()) item->SetVisible(show);
    if (show) ++shown;
  }
  EndUpdate();
  return shown;
}

// Sorts the rows into two lists first, so `remove` sees each row once and before anything has
// changed; then clears their traces, and gives them up last.
int32_t UiListView::RemoveIf(const std::function<bool(UiControl*)>& remove) {
  std::vector<UiControl*> kept;
  std::vector<UiControl*> gone;
  kept.reserve(items_.size());
  for (UiControl* item : items_) (remove(item) ? gone : kept).push_back(item);
  if (gone.empty()) return 0;
  // Many rows going: one model of the rest costs less than a removal per
  // line (each a signal through the view). Made at once, also in a batch,
  // so that no model row names a row that went.
  const bool rebuild = gone.size() > 16 && gone.size() * 4 > kept.size();
  PaintManager* manager = GetManager();
  for (UiControl* item : gone) {
    auto* row = static_cast<UiListRow*>(item);
    DropKey(row);
    // With 20 rows going and 79 staying, 20 * 4 = 80 is more than 79 and the store is made anew;
    // with 80 staying the lines are removed one by one. 16 rows or fewer always go one by one.
    if (rebuild) {
      row->iters_.clear();
    } else {
      DropRowLines(row);
    }
    ForgetRow(row);
  }
  // Has to come before Rebuild, which makes the new store from items_.
  items_.swap(kept);
  if (rebuild) Rebuild();
  for (UiControl* item : gone) {
    item->SetManager(nullptr, nullptr, false);  // no parent any more
    // With a manager the row is handed over and not deleted here, as this call may come from a
    // handler that is running on that very row.
    if (manager) {
      manager->AddDelayedCleanup(item);
    } else {
      delete item;
    }
  }
  return static_cast<int32_t>(gone.size());
}

bool UiListView::Remove(UiControl* control, bool destroy) {
  return UiContainer::Remove(control, destroy);
}

void UiListView::RemoveAll() {
  // Deselects without a notification, as ForgetRow does; the lines after it leave keys and
  // selection empty in any case.
  RemoveIf([](UiControl*) { return true; });
  keys_.clear();
  rowKeys_.clear();
  selected_ = nullptr;
}

// Lower case makes the search ignore case. The separator keeps pairs apart that would join to the
// same text, such as "ab" with "c" and "a" with "bc".
std::wstring UiListView::FoldKey(const std::wstring& first, const std::wstring& second) {
  std::wstring key;
  key.reserve(first.size() + second.size() + 1);
  for (wchar_t c : first) key.push_back(static_cast<wchar_t>(std::towlower(c)));
  key.push_back(L'\x1f');
  for (wchar_t c : second) key.push_back(static_cast<wchar_t>(std::towlower(c)));
  return key;
}

// Gives a row of this list its key, in place of an earlier one. Several rows may have the same
// key.
void UiListView::SetRowKey(UiControl* row, const std::wstring& first, const std::wstring& second) {
  if (!row || row->GetParent() != this) return;
  DropKey(row);
  std::wstring key = FoldKey(first, second);
  // The key is copied here and moved on the next line; the other way round it would be empty here.
  keys_[key].push_back(row);
  rowKeys_[row] = std::move(key);
}

// rowKeys_ remembers the key, so the row is found without going through all of them. Its entry
// goes last, since the lookup still reads the key from it.
void UiListView::DropKey(UiControl* row) {
  auto it = rowKeys_.find(row);
  if (it == rowKeys_.end()) return;
  auto bucket = keys_.find(it->second);
  if (bucket != keys_.end()) {
    auto& rows = bucket->second;
    rows.erase(std::remove(rows.begin(), rows.end(), row), rows.end());
    if (rows.empty()) keys_.erase(bucket);
  }
  rowKeys_.erase(it);
}

// Among rows with the same key this is the one that got it first, wherever it stands in the list.
UiControl* UiListView::FindRow(const std::wstring& first, const std::wstring& second) const {
  auto it = keys_.find(FoldKey(first, second));
  return it == keys_.end() || it->second.empty() ? nullptr : it->second.front();
}

// ---- Selection ----

int32_t UiListView::GetCurSel() const { return selected_ ? GetItemIndex(selected_) : -1; }

// -1 deselects, other indices outside the list give false. Selecting the present row again returns
// true and sends nothing.
bool UiListView::SelectItem(int32_t index, bool notify) {
  if (index < -1 || index >= GetCount()) return false;
  ApplySelection(index, notify);
  return true;
}

// Brings GTK's selection in line with selected_, never the other way round.
void UiListView::SyncSelection() {
  SuppressGuard guard(*this);
  GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(view_));
  // A selected row that is hidden has no line to select: GTK shows nothing then, but selected_
  // stays and returns with the row.
  if (!selectable_ || !selected_ || selected_->iters_.empty()) {
    gtk_tree_selection_unselect_all(selection);
    return;
  }
  GtkTreeModel* model = nullptr;
  GtkTreeIter iter;
  // A line of the row is selected already (the user clicked it).
  if (gtk_tree_selection_get_selected(selection, &model, &iter) &&
      RowOfIter(model, &iter) == selected_) {
    return;
  }
  // The cursor too, so that the arrow keys go on from the row.
  GtkTreePath* path =
      gtk_tree_model_get_path(GTK_TREE_MODEL(store_), &selected_->iters_.front());
  gtk_tree_view_set_cursor(GTK_TREE_VIEW(view_), path, nullptr, FALSE);
  gtk_tree_path_free(path);
}

// Every change of the selection other than a removal comes through here, from the user or the
// program. An unchanged index ends it, so going from one line of a row to another notifies nobody.
void UiListView::ApplySelection(int32_t index, bool notify) {
  const int32_t old = GetCurSel();
  if (old == index) return;
  UiListRow* before = selected_;
  UiListRow* now = GetRowAt(index);
  // Set before GTK and the rows are told, and the notification goes last, so that its handler
  // finds list, rows and view in agreement.
  selected_ = now;
  SyncSelection();
  if (before) before->Select(false, false);
  if (now) now->Select(true, false);
  if (notify && GetManager()) GetManager()->SendNotify(this, kNotifyItemSelect, index, old);
}

// Carries the user's choice from GTK to the list. Changes made by SyncSelection are suppressed and
// stop here.
void UiListView::OnSelectionChanged(GtkTreeSelection* selection, gpointer data) {
  auto* self = static_cast<UiListView*>(data);
  if (self->IsSuppressed()) return;
  GtkTreeModel* model = nullptr;
  GtkTreeIter iter;
  if (gtk_tree_selection_get_selected(selection, &model, &iter)) {
    if (UiListRow* row = RowOfIter(model, &iter))
      self->ApplySelection(self->GetItemIndex(row), true);
  } else if (self->selected_ && self->selectable_) {
    self->ApplySelection(-1, true);
  }
}

// ---- Pointer and keys ----

UiListView::Hit UiListView::HitTest(double x, double y) const {
  // Expects coordinates of the tree view's bin window, the ones its mouse events have. Below the
  // last line the result has no row; the cell pointer in it holds as long as the row's cells stay
  // as they are.
  Hit hit;
  GtkTreePath* path = nullptr;
  if (!gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(view_), static_cast<gint>(x),
                                     static_cast<gint>(y), &path, nullptr, nullptr, nullptr)) {
    return hit;
  }
  GtkTreeIter iter;
  if (gtk_tree_model_get_iter(GTK_TREE_MODEL(store_), &iter, path)) {
    hit.row = RowOfIter(GTK_TREE_MODEL(store_), &iter, &hit.line);
    GdkRectangle area;
    gtk_tree_view_get_cell_area(GTK_TREE_VIEW(view_), path, column_, &area);
    if (const UiRowLine* line = hit.row ? hit.row->GetLine(hit.line) : nullptr) {
      const std::vector<CellBox> boxes = LayoutCells(*line, area.width);
      const double at = x - area.x;
      for (size_t i = 0; i < boxes.size(); ++i) {
        // The right edge is excluded: a cell at 5 with width 50 takes 5 up to, but not including,
        // 55. A point in the padding hits the row but no cell.
        if (boxes[i].shown && at >= boxes[i].x && at < boxes[i].x + boxes[i].width) {
          hit.cell = &line->cells[i];
          break;
        }
      }
    }
  }
  gtk_tree_path_free(path);
  return hit;
}

// Goes from the bin window, which scrolls, to the view and on to the top-level window. Without a
// top level above it the view's own coordinates are returned.
UiPoint UiListView::ToWindow(double binX, double binY) const {
  gint wx = 0, wy = 0;
  gtk_tree_view_convert_bin_window_to_widget_coords(
      GTK_TREE_VIEW(view_), static_cast<gint>(binX), static_cast<gint>(binY), &wx, &wy);
  gint x = wx, y = wy;
  GtkWidget* top = gtk_widget_get_toplevel(view_);
  if (top && top != view_) gtk_widget_translate_coordinates(view_, top, wx, wy, &x, &y);
  return UiPoint{x, y};
}

// Finds the first shown line with the cell, or simply the first shown line for id 0. The caller
// frees the path; null means the row or cell has no line in the store.
GtkTreePath* UiListView::PathOf(UiListRow* row, int32_t cellId, int32_t* line) const {
  if (!row || row->GetParent() != this || row->iters_.empty()) return nullptr;
  size_t k = 0;
  for (int32_t i = 0; i < row->GetLineCount() && k < row->iters_.size(); ++i) {
    const UiRowLine& l = *row->GetLine(i);
    if (!l.visible) continue;
    bool match = cellId == 0;
    for (const UiCell& cell : l.cells) match = match || cell.id == cellId;
    if (match) {
      if (line) *line = i;
      return gtk_tree_model_get_path(GTK_TREE_MODEL(store_),
                                     const_cast<GtkTreeIter*>(&row->iters_[k]));
    }
    ++k;
  }
  return nullptr;
}

// The common way for mouse, keyboard and PerformClick. False means the row or cell cannot take a
// click, because it is hidden, disabled or not in this list.
bool UiListView::ClickCell(UiListRow* row, int32_t cellId, int32_t clicks) {
  if (!row || row->GetParent() != this || !row->IsVisible() || !row->IsEnabled() ||
      row->CountVisibleLines() == 0) {
    return false;
  }
  UiCell* cell = nullptr;
  if (cellId != 0) {
    cell = row->MutableCell(cellId);
    if (!cell || !cell->visible || !cell->enabled) return false;
  }
  // Measured before the selection changes, whose handler may alter or scroll the list.
  const UiRect rect = GetCellRect(row, cellId);
  // As GTK does on a press: the row is selected first.
  if (selectable_) ApplySelection(GetItemIndex(row), true);
  if (row->GetParent() != this) return true;  // the selection's handler removed it
  UiEvent ui;
  ui.sender = row;
  ui.wParam = GetItemIndex(row);
  ui.point = UiPoint{rect.left + rect.Width() / 2, rect.top + rect.Height() / 2};
  // Two clicks activate the row whichever cell they hit, so a double click on a check box does not
  // toggle it here.
  if (clicks >= 2) {
    ui.kind = UiEventKind::ItemActivate;
  } else if (cell && cell->kind == UiCellKind::Check) {
    // Toggled before the event goes out, so its handler reads the new state.
    cell->checked = !cell->checked;
    row->Changed();
    ui.kind = UiEventKind::Click;
    ui.cell = cellId;
  } else if (cell && TakesClicks(*cell)) {
    ui.kind = UiEventKind::Click;
    ui.cell = cellId;
  } else {
    // A cell that takes no clicks counts as the row itself, so the event names no cell.
    ui.kind = UiEventKind::ItemClick;
  }
  row->RaiseEvent(ui);
  return true;
}

// Turns hidden or foreign rows into "no row", and unknown or hidden cells into "no cell", before
// SetHot compares them with the present state.
void UiListView::HoverCell(UiListRow* row, int32_t cellId) {
  if (row && (row->GetParent() != this || !row->IsVisible())) row = nullptr;
  if (row && cellId != 0) {
    const UiCell* cell = row->FindCell(cellId);
    if (!cell || !cell->visible) cellId = 0;
  }
  if (!row) cellId = 0;
  SetHot(row, cellId);
}

// Raises the events from the inside out and in again: from cell 3 of row A to cell 5 of row B come
// leave 3, leave A, enter B, enter 5. Each state is changed before its event, as handlers may call
// back or remove rows.
void UiListView::SetHot(UiListRow* row, int32_t cellId) {
  auto raise = [this](UiListRow* target, UiEventKind kind, int32_t cell) {
    UiEvent ui;
    ui.kind = kind;
    ui.sender = target;
    ui.cell = cell;
    ui.wParam = GetItemIndex(target);
    target->RaiseEvent(ui);
  };
  UiListRow* old = hotRow_;
  // Mouse moves within the same cell end here, without events or a redraw.
  if (old == row && (!old || old->hotCell_ == cellId)) return;
  if (old) {
    if (const int32_t oldCell = old->hotCell_; oldCell != 0) {
      old->hotCell_ = 0;
      raise(old, UiEventKind::MouseLeave, oldCell);
    }
    // Asks again whether the row is still the hot one, since the handler of the cell's leave event
    // may have changed that.
    if (old != row && old->GetParent() == this && hotRow_ == old) {
      hotRow_ = nullptr;
      old->hot_ = false;
      raise(old, UiEventKind::MouseLeave, 0);
      OnRowChanged(old);
    }
  }
  // A handler may have taken the row out meanwhile.
  if (!row || row->GetParent() != this) return;
  if (hotRow_ != row) {
    hotRow_ = row;
    row->hot_ = true;
    raise(row, UiEventKind::MouseEnter, 0);
  }
  // The same check after the row's enter event: the cell becomes hot only if its row still is.
  if (cellId != 0 && hotRow_ == row && row->GetParent() == this) {
    row->hotCell_ = cellId;
    raise(row, UiEventKind::MouseEnter, cellId);
  }
  if (row->GetParent() == this) OnRowChanged(row);
}

// The rectangle around those lines of the row that are on screen, in window coordinates. Empty
// before the view is realized, because there are no positions until then.
UiRect UiListView::RowRect(const UiListRow* row) const {
  if (!row || row->GetParent() != this || row->iters_.empty() || !gtk_widget_get_realized(view_))
    return {};
  GtkTreeView* view = GTK_TREE_VIEW(view_);
  GdkRectangle visible;
  // The visible part comes in tree coordinates and the line areas in those of the bin window; the
  // conversion makes them comparable.
  gtk_tree_view_get_visible_rect(view, &visible);
  gint top = 0;
  gtk_tree_view_convert_tree_to_bin_window_coords(view, 0, visible.y, nullptr, &top);
  UiRect rect;
  bool any = false;
  for (const GtkTreeIter& iter : row->iters_) {
    GtkTreePath* path =
        gtk_tree_model_get_path(GTK_TREE_MODEL(store_), const_cast<GtkTreeIter*>(&iter));
    GdkRectangle area;
    GdkRectangle background;
    gtk_tree_view_get_cell_area(view, path, column_, &area);
    gtk_tree_view_get_background_area(view, path, column_, &background);
    gtk_tree_path_free(path);
    // Leaves out lines that lie wholly outside the visible part; a line that is cut by its edge
    // counts with its full height.
    if (background.height <= 0 || background.y + background.height <= top ||
        background.y >= top + visible.height) {
      continue;
    }
    const UiPoint topLeft = ToWindow(area.x, background.y);
    const UiRect line{topLeft.x, topLeft.y, topLeft.x + area.width,
                      topLeft.y + background.height};
    // The first line is taken as it is, since joining it with the empty start rectangle would draw
    // in that one's corner.
    if (!any) {
      rect = line;
      any = true;
    } else {
      rect = UiRect{std::min(rect.left, line.left), std::min(rect.top, line.top),
                    std::max(rect.right, line.right), std::max(rect.bottom, line.bottom)};
    }
  }
  return rect;
}

// Like RowRect for one line: the one with the cell, or the first shown line for id 0, which then
// gives the whole width.
UiRect UiListView::GetCellRect(UiListRow* row, int32_t cellId) const {
  int32_t lineIndex = -1;
  GtkTreePath* path = PathOf(row, cellId, &lineIndex);
  if (!path || !gtk_widget_get_realized(view_)) {
    if (path) gtk_tree_path_free(path);
    return {};
  }
  GdkRectangle area;
  GdkRectangle background;
  gtk_tree_view_get_cell_area(GTK_TREE_VIEW(view_), path, column_, &area);
  gtk_tree_view_get_background_area(GTK_TREE_VIEW(view_), path, column_, &background);
  gtk_tree_path_free(path);
  GdkRectangle visible;
  gtk_tree_view_get_visible_rect(GTK_TREE_VIEW(view_), &visible);
  gint top = 0;
  gtk_tree_view_convert_tree_to_bin_window_coords(GTK_TREE_VIEW(view_), 0, visible.y, nullptr,
                                                  &top);
  // With 300 visible pixels from 0, a line of 28 at 280 still counts, while one at 300 gives an
  // empty result.
  if (background.height <= 0 || background.y + background.height <= top ||
      background.y >= top + visible.height) {
    return {};
  }
  int32_t x = area.x;
  int32_t width = area.width;
  if (cellId != 0) {
    const UiRowLine* line = row->GetLine(lineIndex);
    const std::vector<CellBox> boxes = LayoutCells(*line, area.width);
    for (size_t i = 0; i < line->cells.size(); ++i) {
      if (line->cells[i].id != cellId) continue;
      if (!boxes[i].shown) return {};
      x = area.x + boxes[i].x;
      width = boxes[i].width;
      break;
    }
  }
  const UiPoint topLeft = ToWindow(x, background.y);
  return UiRect{topLeft.x, topLeft.y, topLeft.x + width, topLeft.y + background.height};
}

// The cell's own tip goes first. Without one, or with id 0, the row's tip is used.
std::wstring UiListView::ToolTipAt(UiListRow* row, int32_t cellId) const {
  if (!row || row->GetParent() != this) return {};
  if (const UiCell* cell = row->FindCell(cellId); cell && !cell->toolTip.empty())
    return cell->toolTip;
  return row->GetToolTip();
}

void UiListView::ScrollToTop() {
  if (GtkAdjustment* scroll =
          gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(GetWidget()))) {
    // A position still waiting from a rebuild would undo this scrolling at the next layout, so it
    // is dropped.
    pendingScroll_ = -1;
    gtk_adjustment_set_value(scroll, 0);
  }
}

// Shows the row's first visible line, scrolling no further than needed. A hidden row changes
// nothing.
void UiListView::EnsureVisible(UiListRow* row) {
  GtkTreePath* path = PathOf(row, 0, nullptr);
  if (!path) return;
  pendingScroll_ = -1;
  gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(view_), path, nullptr, FALSE, 0, 0);
  gtk_tree_path_free(path);
}

// Reached by GTK's own activation, such as the Enter key; double clicks are taken in OnButtonPress
// before GTK acts on them.
void UiListView::OnRowActivated(GtkTreeView*, GtkTreePath* path, GtkTreeViewColumn*,
                                gpointer data) {
  auto* self = static_cast<UiListView*>(data);
  GtkTreeIter iter;
  if (!gtk_tree_model_get_iter(GTK_TREE_MODEL(self->store_), &iter, path)) return;
  if (UiListRow* row = RowOfIter(GTK_TREE_MODEL(self->store_), &iter))
    self->ClickCell(row, 0, 2);
}

namespace {

// The id a user's pointer on `cell` names: none for cells that are off.
int32_t CellIdOf(const UiCell* cell) { return cell && cell->enabled ? cell->id : 0; }

}  // namespace

gboolean UiListView::OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<UiListView*>(data);
  // The coordinates belong to the event's window, and HitTest needs those of the bin window.
  if (event->window != gtk_tree_view_get_bin_window(GTK_TREE_VIEW(self->view_))) return FALSE;
  const Hit hit = self->HitTest(event->x, event->y);
  if (event->button == GDK_BUTTON_SECONDARY && event->type == GDK_BUTTON_PRESS) {
    // The row, or the nearest control above it, that asked for context menus.
    UiControl* control = hit.row;
    while (control && control != self && !control->IsContextMenuEnabled())
      control = control->GetParent();
    if (!control || control == self) return FALSE;
    UiEvent ui;
    ui.kind = UiEventKind::ContextMenu;
    ui.sender = control;
    ui.cell = CellIdOf(hit.cell);
    ui.point = self->ToWindow(event->x, event->y);
    control->RaiseEvent(ui);
    // Stops GTK's own handling, so opening a context menu does not change the selection.
    return TRUE;
  }
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  // GTK sends press, release, press, this event, release. The first release has already made a
  // single click, so the press is forgotten and the last release ignored; otherwise the activation
  // would be followed by another click.
  if (event->type == GDK_2BUTTON_PRESS) {
    self->pressedRow_ = nullptr;
    if (!hit.row) return FALSE;
    // The double click is an activation; GTK's own would be a second one.
    self->ignoreRelease_ = true;
    self->ClickCell(hit.row, 0, 2);
    return TRUE;
  }
  if (event->type == GDK_BUTTON_PRESS) {
    // A click is made on release, if that meets the same row and cell. Returning FALSE lets GTK
    // select the row now.
    self->pressedRow_ = hit.row;
    self->pressedCell_ = CellIdOf(hit.cell);
  }
  return FALSE;
}

gboolean UiListView::OnButtonRelease(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<UiListView*>(data);
  if (event->button != GDK_BUTTON_PRIMARY ||
      event->window != gtk_tree_view_get_bin_window(GTK_TREE_VIEW(self->view_))) {
    return FALSE;
  }
  UiListRow* pressed = self->pressedRow_;
  const int32_t pressedCell = self->pressedCell_;
  // Cleared before the click, so one press gives one click at most, whatever its handlers do.
  self->pressedRow_ = nullptr;
  if (self->ignoreRelease_) {
    self->ignoreRelease_ = false;
    return FALSE;
  }
  const Hit hit = self->HitTest(event->x, event->y);
  // Dragging off to another cell cancels the click. A row removed since the press does not match,
  // as ForgetRow cleared pressedRow_.
  if (hit.row && hit.row == pressed && CellIdOf(hit.cell) == pressedCell)
    self->ClickCell(hit.row, pressedCell, 1);
  return FALSE;
}

gboolean UiListView::OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<UiListView*>(data);
  GdkWindow* bin = gtk_tree_view_get_bin_window(GTK_TREE_VIEW(self->view_));
  if (event->window != bin) return FALSE;
  const Hit hit = self->HitTest(event->x, event->y);
  // Disabled cells are named here too, unlike on a press, so handlers still learn that the pointer
  // is over them.
  self->HoverCell(hit.row, hit.cell ? hit.cell->id : 0);
  const bool hand = hit.cell && hit.cell->enabled && TakesClicks(*hit.cell);
  // The cursor is set when it has to change and not on every move. A null cursor gives the window
  // back the one it inherits.
  if (hand != self->handCursor_) {
    self->handCursor_ = hand;
    GdkCursor* cursor =
        hand ? gdk_cursor_new_from_name(gdk_window_get_display(bin), "pointer") : nullptr;
    gdk_window_set_cursor(bin, cursor);
    if (cursor) g_object_unref(cursor);
  }
  return FALSE;
}

gboolean UiListView::OnLeave(GtkWidget*, GdkEventCrossing* event, gpointer data) {
  auto* self = static_cast<UiListView*>(data);
  // The pointer went into a child window of the view, so it has not left the list.
  if (event->detail == GDK_NOTIFY_INFERIOR) return FALSE;
  self->HoverCell(nullptr, 0);
  return FALSE;
}

gboolean UiListView::OnQueryTooltip(GtkWidget*, gint x, gint y, gboolean keyboard,
                                    GtkTooltip* tooltip, gpointer data) {
  auto* self = static_cast<UiListView*>(data);
  if (keyboard) return FALSE;
  gint bx = 0, by = 0;
  // A tooltip query comes in widget coordinates, mouse events in those of the bin window, so these
  // are converted before the hit test.
  gtk_tree_view_convert_widget_to_bin_window_coords(GTK_TREE_VIEW(self->view_), x, y, &bx, &by);
  const Hit hit = self->HitTest(bx, by);
  if (!hit.row) return FALSE;
  const std::wstring text = self->ToolTipAt(hit.row, hit.cell ? hit.cell->id : 0);
  if (text.empty()) return FALSE;
  gtk_tooltip_set_text(tooltip, WideToUtf8(text).c_str());
  // Another cell under the pointer asks again.
  GtkTreePath* path = nullptr;
  if (gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(self->view_), bx, by, &path, nullptr, nullptr,
                                    nullptr)) {
    GdkRectangle area;
    GdkRectangle cells;
    gtk_tree_view_get_background_area(GTK_TREE_VIEW(self->view_), path, self->column_, &area);
    gtk_tree_view_get_cell_area(GTK_TREE_VIEW(self->view_), path, self->column_, &cells);
    gtk_tree_path_free(path);
    if (const UiRowLine* line = hit.cell ? hit.row->GetLine(hit.line) : nullptr) {
      const std::vector<CellBox> boxes = LayoutCells(*line, cells.width);
      // hit.cell points into this line's own array, so the distance from its start is the index of
      // its box.
      const size_t i = static_cast<size_t>(hit.cell - line->cells.data());
      area.x = cells.x + boxes[i].x;
      area.width = boxes[i].width;
    }
    gint wx = 0, wy = 0;
    gtk_tree_view_convert_bin_window_to_widget_coords(GTK_TREE_VIEW(self->view_), area.x, area.y,
                                                      &wx, &wy);
    // GTK wants the tip's area in widget coordinates; width and height are the same in both.
    area.x = wx;
    area.y = wy;
    gtk_tooltip_set_tip_area(tooltip, &area);
  }
  return TRUE;
}

// ---- Drawing ----

namespace {

// A cell's picture: theme icons come in the widget's scale (the pixbuf has
// `scale` pixels per drawn pixel) and, when symbolic, in the cell's colour.
struct CellImage {
  GdkPixbuf* pixbuf = nullptr;
  // Pixels of the pixbuf for one drawn pixel: 32 wide with scale 2 is drawn 16 wide.
  int32_t scale = 1;
  int32_t Width() const { return pixbuf ? gdk_pixbuf_get_width(pixbuf) / scale : 0; }
  int32_t Height() const { return pixbuf ? gdk_pixbuf_get_height(pixbuf) / scale : 0; }
};

CellImage LoadCellImage(const std::wstring& description, GtkWidget* widget,
                        const GdkRGBA& color) {
  CellImage image;
  if (description.empty()) return image;
  // Only descriptions with the icon prefix are asked for in the widget's scale; other pictures are
  // drawn at their own size.
  if (description.compare(0, std::wcslen(kIconPrefix), kIconPrefix) == 0) {
    image.scale = std::max(1, gtk_widget_get_scale_factor(widget));
  }
  image.pixbuf = UiApplication::Instance().GetImage(description, UiRgbaToArgb(color), image.scale);
  if (!image.pixbuf) image.scale = 1;
  return image;
}

// Moves first and scales after, so x and y stay in drawn pixels. The image must have a pixbuf.
void DrawPixbuf(cairo_t* cr, const CellImage& image, double x, double y) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  if (image.scale > 1) cairo_scale(cr, 1.0 / image.scale, 1.0 / image.scale);
  gdk_cairo_set_source_pixbuf(cr, image.pixbuf, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

// The picture centred in `box`.
void DrawPixbufCentred(cairo_t* cr, const CellImage& image, const GdkRectangle& box) {
  if (!image.pixbuf) return;
  // A picture larger than its box hangs over on both sides: 16 in a box of 10 starts 3 pixels
  // before it.
  DrawPixbuf(cr, image, box.x + (box.width - image.Width()) / 2,
             box.y + (box.height - image.Height()) / 2);
}

// A button's frame and background in `box` as the theme draws its button node.
void DrawButtonFrame(GtkStyleContext* style, cairo_t* cr, GtkStateFlags state, bool flat,
                     const GdkRectangle& box) {
  // The style context is shared by all buttons of the list, so class and state are undone at the
  // end.
  gtk_style_context_save(style);
  if (flat) gtk_style_context_add_class(style, GTK_STYLE_CLASS_FLAT);
  gtk_style_context_set_state(style, state);
  gtk_render_background(style, cr, box.x, box.y, box.width, box.height);
  gtk_render_frame(style, cr, box.x, box.y, box.width, box.height);
  gtk_style_context_restore(style);
}

// A text or markup in `box`, vertically centred, cut with an ellipsis.
void DrawCellText(cairo_t* cr, GtkWidget* widget, const UiCell& cell, const std::string& text,
                  bool markup, const GdkRectangle& box, const GdkRGBA& color, bool centred) {
  if (text.empty() || box.width <= 0) return;
  PangoLayout* layout = gtk_widget_create_pango_layout(widget, nullptr);
  // Markup is tried first: text that does not parse is shown literally, tags included, and not
  // lost.
  if (markup && pango_parse_markup(text.c_str(), -1, 0, nullptr, nullptr, nullptr, nullptr)) {
    pango_layout_set_markup(layout, text.c_str(), -1);
  } else {
    pango_layout_set_text(layout, text.c_str(), -1);
  }
  if (!cell.font.empty()) {
    PangoFontDescription* font = pango_font_description_from_string(WideToUtf8(cell.font).c_str());
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
  }
  pango_layout_set_width(layout, box.width * PANGO_SCALE);
  pango_layout_set_ellipsize(layout, cell.ellipsis ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
  if (centred) pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  cairo_save(cr);
  cairo_rectangle(cr, box.x, box.y, box.width, box.height);
  // Cuts off what is taller than the cell, and what an ellipsis does not shorten.
  cairo_clip(cr);
  gdk_cairo_set_source_rgba(cr, &color);
  // Text of height 17 in a box of 28 starts 5 pixels down; text higher than the box starts at its
  // top, so its beginning stays readable.
  cairo_move_to(cr, box.x, box.y + std::max(0, (box.height - height) / 2));
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  g_object_unref(layout);
}

// A check box in `box` (centred) as the theme draws its check node: the
// box's background and frame, then the mark, so that an unchecked box shows
// too.
void DrawCheck(GtkStyleContext* style, cairo_t* cr, GtkStateFlags state,
               const GdkRectangle& box) {
  gtk_style_context_save(style);
  gtk_style_context_set_state(style, state);
  gint minWidth = 0, minHeight = 0;
  gtk_style_context_get(style, state, "min-width", &minWidth, "min-height", &minHeight, nullptr);
  GtkBorder border, padding;
  gtk_style_context_get_border(style, state, &border);
  gtk_style_context_get_padding(style, state, &padding);
  // The theme's size is for the mark alone, so border and padding come on top. A mark of 16 with
  // border 1 and padding 2 gives 22, which starts 9 pixels into a box 40 wide.
  const int frameX = border.left + border.right + padding.left + padding.right;
  const int frameY = border.top + border.bottom + padding.top + padding.bottom;
  // A theme that gives no size: GTK's own default of a check box.
  const int width = std::min(box.width, (minWidth > 0 ? minWidth : 14) + frameX);
  const int height = std::min(box.height, (minHeight > 0 ? minHeight : 14) + frameY);
  const double x = box.x + (box.width - width) / 2;
  const double y = box.y + (box.height - height) / 2;
  gtk_render_background(style, cr, x, y, width, height);
  gtk_render_frame(style, cr, x, y, width, height);
  const int markWidth = width - frameX;
  const int markHeight = height - frameY;
  // In a very small cell the frame can use up all the room, and then there is no mark to draw.
  if (markWidth > 0 && markHeight > 0) {
    gtk_render_check(style, cr, x + border.left + padding.left, y + border.top + padding.top,
                     markWidth, markHeight);
  }
  gtk_style_context_restore(style);
}

}  // namespace

void UiListView::DrawLine(GtkCellRenderer* cell, cairo_t* cr, GtkWidget* widget,
                          const GdkRectangle* background, const GdkRectangle* cellArea,
                          GtkCellRendererState flags, gpointer data) {
  auto* self = static_cast<UiListView*>(data);
  LumvelLineRenderer* renderer = AsLineRenderer(cell);
  UiListRow* row = renderer->row;
  // Draws nothing for a row that does not belong to this list.
  if (!row || row->GetParent() != self) return;
  const UiRowLine* line = row->GetLine(renderer->line);
  if (!line) return;
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  const bool selected = (flags & GTK_CELL_RENDERER_SELECTED) != 0;
  // The line's background, else the row's (its hot one while hot); GTK's
  // selection colour stays on a selected line.
  if (!selected) {
    uint32_t bk = line->bkColor ? line->bkColor : row->rowBkColor_;
    if (row->hot_ && row->rowHotBkColor_) bk = row->rowHotBkColor_;
    if (row->selected_ && self->selectable_) {
      // Another line of the selected row: drawn as selected too.
      gtk_style_context_save(style);
      gtk_style_context_set_state(style, GTK_STATE_FLAG_SELECTED);
      gtk_render_background(style, cr, background->x, background->y, background->width,
                            background->height);
      gtk_style_context_restore(style);
    } else {
      FillArgb(cr, bk, background->x, background->y, background->width, background->height);
    }
  }
  GdkRGBA themeColor;
  gtk_style_context_get_color(style, gtk_cell_renderer_get_state(cell, widget, flags), &themeColor);
  const std::vector<CellBox> boxes = LayoutCells(*line, cellArea->width);
  for (size_t i = 0; i < line->cells.size(); ++i) {
    const UiCell& c = line->cells[i];
    if (!boxes[i].shown || boxes[i].width <= 0) continue;
    // The box is as high as the line's background and not its cell area, so cell colours of
    // neighbouring lines touch.
    GdkRectangle box{cellArea->x + boxes[i].x, background->y, boxes[i].width, background->height};
    // A progress cell uses bkColor for its track, which is drawn further down and inside the
    // padding.
    FillArgb(cr, c.bkColor && c.kind != UiCellKind::Progress ? c.bkColor : 0, box.x, box.y,
             box.width, box.height);
    // The content sits inside the cell's top and bottom padding.
    box.y += std::max(0, c.padding.top);
    box.height -= std::max(0, c.padding.top) + std::max(0, c.padding.bottom);
    if (box.height <= 0) continue;
    // Hovering shows on enabled or disabled cells that take clicks and have an id, as hotCell_ is
    // 0 when no cell is hot.
    const bool hot = row->hot_ && c.id != 0 && row->hotCell_ == c.id && TakesClicks(c);
    GdkRGBA color = themeColor;
    // The hover colour goes before the cell's own, and both before the theme's.
    if (hot && c.hotColor) {
      color = UiArgbToRgba(c.hotColor);
    } else if (c.color) {
      color = UiArgbToRgba(c.color);
    }
    if (!c.enabled) color.alpha *= 0.5;
    // Loaded after the colour is settled, because symbolic icons are drawn in it.
    const CellImage image = LoadCellImage(c.image, widget, color);
    switch (c.kind) {
      case UiCellKind::Text:
      case UiCellKind::Markup: {
        if (image.pixbuf) {
          const int iw = image.Width();
          DrawPixbuf(cr, image, box.x, box.y + (box.height - image.Height()) / 2);
          // The text begins 4 pixels after the picture: one of 16 moves it by 20 and makes its
          // room as much narrower.
          box.x += iw + 4;
          box.width -= iw + 4;
        }
        DrawCellText(cr, widget, c, WideToUtf8(c.text), c.kind == UiCellKind::Markup, box, color,
                     false);
        break;
      }
      case UiCellKind::Check: {
        int state = c.checked ? GTK_STATE_FLAG_CHECKED : 0;
        if (!c.enabled) state |= GTK_STATE_FLAG_INSENSITIVE;
        if (hot) state |= GTK_STATE_FLAG_PRELIGHT;
        if (selected || (row->selected_ && self->selectable_)) state |= GTK_STATE_FLAG_SELECTED;
        DrawCheck(self->CheckStyle(), cr, static_cast<GtkStateFlags>(state), box);
        break;
      }
      case UiCellKind::Progress: {
        // Values outside 0 to 100 are limited, so the bar stays in its cell; 25 in a box of 120
        // fills 30 pixels.
        const int value = std::clamp(c.value, 0, 100);
        FillArgb(cr, c.bkColor ? c.bkColor : 0xFFE6E6E6u, box.x, box.y, box.width, box.height);
        FillArgb(cr, c.barColor ? c.barColor : 0xFF3D87B4u, box.x, box.y,
                 box.width * value / 100.0, box.height);
        break;
      }
      case UiCellKind::Picture:
        DrawPixbufCentred(cr, image, box);
        break;
      case UiCellKind::Button: {
        int state = hot ? GTK_STATE_FLAG_PRELIGHT : 0;
        if (!c.enabled) state |= GTK_STATE_FLAG_INSENSITIVE;
        // A picture alone is a flat button: its frame shows under the pointer.
        const bool flat = c.text.empty();
        DrawButtonFrame(self->NodeStyle(self->buttonStyle_, "button"), cr,
                        static_cast<GtkStateFlags>(state), flat, box);
        if (flat) {
          DrawPixbufCentred(cr, image, box);
          break;
        }
        if (image.pixbuf) {
          const int iw = image.Width();
          DrawPixbuf(cr, image, box.x + 4, box.y + (box.height - image.Height()) / 2);
          // 4 pixels before the picture and 4 after it, so the text's box begins at 24 with a
          // picture of 16.
          box.x += iw + 8;
          box.width -= iw + 8;
        }
        DrawCellText(cr, widget, c, WideToUtf8(c.text), false, box, color, true);
        break;
      }
    }
  }
  // The separator lies over everything, the selection included.
  FillArgb(cr, line->bottomColor, background->x, background->y + background->height - 1,
           background->width, 1);
}

GtkStyleContext* UiListView::CheckStyle() { return NodeStyle(checkStyle_, "check"); }

// Makes the style of a CSS node below the view, without a widget for it, and keeps it in `slot`
// for the next lines. The list owns it, so callers must not release it.
GtkStyleContext* UiListView::NodeStyle(GtkStyleContext*& slot, const char* node) {
  if (!slot) {
    GtkStyleContext* parent = gtk_widget_get_style_context(view_);
    // A copy, because the view's own path must not get the extra node.
    GtkWidgetPath* path = gtk_widget_path_copy(gtk_style_context_get_path(parent));
    gtk_widget_path_append_type(path, G_TYPE_NONE);
    gtk_widget_path_iter_set_object_name(path, -1, node);
    slot = gtk_style_context_new();
    gtk_style_context_set_path(slot, path);
    gtk_style_context_set_parent(slot, parent);
    gtk_widget_path_unref(path);
  }
  return slot;
}

// Releases the kept styles and empties their slots, so NodeStyle makes them from the new path.
void UiListView::OnStyleUpdated(GtkWidget*, gpointer data) {
  auto* self = static_cast<UiListView*>(data);
  // The view's path or theme changed: the nodes follow at their next use.
  for (GtkStyleContext** slot : {&self->checkStyle_, &self->buttonStyle_}) {
    if (*slot) g_object_unref(*slot);
    *slot = nullptr;
  }
}

}  // namespace lumvel
