#include "ui/kit/UiListView.h"

#include <algorithm>
#include <cwctype>

#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"
#include "ui/kit/PaintManager.h"

namespace lumvel {

namespace {

constexpr char kOrderKey[] = "lumvel-order";

int64_t RowOrder(GtkListBoxRow* row) {
  return static_cast<int64_t>(
      reinterpret_cast<intptr_t>(g_object_get_data(G_OBJECT(row), kOrderKey)));
}

void SetRowOrder(GtkWidget* row, int64_t order) {
  g_object_set_data(G_OBJECT(row), kOrderKey,
                    reinterpret_cast<gpointer>(static_cast<intptr_t>(order)));
}

GtkWidget* RowOfWidget(GtkWidget* widget) {
  GtkWidget* parent = gtk_widget_get_parent(widget);
  return parent && GTK_IS_LIST_BOX_ROW(parent) ? parent : nullptr;
}

}  // namespace

// ---- UiListTextElement ----

UiListTextElement::UiListTextElement() { SetEndEllipsis(true); }

UiControl* UiListTextElement::Cast(int32_t typeId) {
  return typeId == kTypeListElement ? this : UiLabel::Cast(typeId);
}

void UiListTextElement::SetText(const std::wstring& text) {
  UiLabel::SetText(text);
  if (auto* combo = dynamic_cast<UiCombo*>(owner_)) combo->RefreshItem(this);
}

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
  GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
  GtkWidget* combo = gtk_combo_box_new_with_model_and_entry(GTK_TREE_MODEL(store));
  g_object_unref(store);  // the combo box holds the model
  gtk_combo_box_set_entry_text_column(GTK_COMBO_BOX(combo), 0);
  return combo;
}

}  // namespace

UiCombo::UiCombo() : UiWidgetContainer(NewComboBox()) {
  store_ = GTK_LIST_STORE(gtk_combo_box_get_model(GTK_COMBO_BOX(GetWidget())));
  entry_ = gtk_bin_get_child(GTK_BIN(GetWidget()));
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

std::wstring UiCombo::GetText() const { return Utf8ToWide(gtk_entry_get_text(GTK_ENTRY(entry_))); }

void UiCombo::SetText(const std::wstring& text) {
  UiControl::SetText(text);
  SuppressGuard guard(*this);
  gtk_entry_set_text(GTK_ENTRY(entry_), WideToUtf8(text).c_str());
}

void UiCombo::AttachChildWidget(UiControl* child, int32_t index) {
  if (auto* element = dynamic_cast<UiListTextElement*>(child)) element->SetOwner(this);
  SuppressGuard guard(*this);
  gtk_list_store_insert_with_values(store_, nullptr, index, 0, WideToUtf8(child->GetText()).c_str(),
                                    -1);
  if (current_ >= index && current_ >= 0 && index < GetCount() - 1) ++current_;
}

void UiCombo::DetachChildWidget(UiControl* child) {
  if (auto* element = dynamic_cast<UiListTextElement*>(child)) element->SetOwner(nullptr);
  const int32_t index = GetItemIndex(child);
  if (index < 0) return;
  GtkTreeIter iter;
  SuppressGuard guard(*this);
  if (gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store_), &iter, nullptr, index)) {
    gtk_list_store_remove(store_, &iter);
  }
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
  for (UiControl* item : items_) {
    if (auto* element = dynamic_cast<UiListTextElement*>(item)) element->SetOwner(nullptr);
  }
  UiContainer::RemoveAll();
}

void UiCombo::RefreshItem(UiControl* item) {
  const int32_t index = GetItemIndex(item);
  GtkTreeIter iter;
  if (index < 0 || !gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store_), &iter, nullptr, index))
    return;
  SuppressGuard guard(*this);
  gtk_list_store_set(store_, &iter, 0, WideToUtf8(item->GetText()).c_str(), -1);
}

bool UiCombo::SelectItem(int32_t index, bool notify) {
  if (index < -1 || index >= GetCount()) return false;
  const int32_t old = current_;
  current_ = index;
  {
    SuppressGuard guard(*this);
    gtk_combo_box_set_active(GTK_COMBO_BOX(GetWidget()), index);
  }
  if (UiControl* before = GetItemAt(old); before && old != index) before->Select(false, false);
  if (UiControl* now = GetItemAt(index)) now->Select(true, false);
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

void UiCombo::OnChanged(GtkComboBox* box, gpointer data) {
  auto* self = static_cast<UiCombo*>(data);
  if (self->IsSuppressed()) return;
  const int32_t index = gtk_combo_box_get_active(box);
  if (index < 0 || index >= self->GetCount()) return;
  // A user's choice always notifies, also when it is the item chosen before
  // (the program may have shown another text meanwhile).
  const int32_t old = self->current_;
  self->SelectItem(index, false);
  if (self->GetManager()) self->GetManager()->SendNotify(self, kNotifyItemSelect, index, old);
}

// ---- UiListView ----

UiListView::UiListView() : UiContainer(GTK_ORIENTATION_VERTICAL) {
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  list_ = gtk_list_box_new();
  gtk_list_box_set_activate_on_single_click(GTK_LIST_BOX(list_), FALSE);
  gtk_list_box_set_selection_mode(GTK_LIST_BOX(list_), GTK_SELECTION_SINGLE);
  gtk_list_box_set_sort_func(GTK_LIST_BOX(list_), CompareOrder, nullptr, nullptr);
  gtk_container_add(GTK_CONTAINER(scrolled), list_);
  gtk_widget_show(list_);
  ReplaceBox(scrolled);
  g_signal_connect(list_, "row-activated", G_CALLBACK(OnRowActivated), this);
  g_signal_connect(list_, "row-selected", G_CALLBACK(OnRowSelected), this);
  TrackSignals(list_);
  clicks_ = gtk_gesture_multi_press_new(list_);
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(clicks_), GDK_BUTTON_PRIMARY);
  g_signal_connect(clicks_, "released", G_CALLBACK(OnReleased), this);
  menuClicks_ = gtk_gesture_multi_press_new(list_);
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(menuClicks_), GDK_BUTTON_SECONDARY);
  g_signal_connect(menuClicks_, "pressed", G_CALLBACK(OnPressed), this);
}

UiListView::~UiListView() {
  if (detachedFrom_) {
    // Destroyed inside a batch: the list goes back so it dies with its view.
    gtk_container_add(GTK_CONTAINER(detachedFrom_), list_);
    g_object_unref(list_);
    detachedFrom_ = nullptr;
  }
  g_signal_handlers_disconnect_by_data(clicks_, this);
  g_signal_handlers_disconnect_by_data(menuClicks_, this);
  g_object_unref(clicks_);
  g_object_unref(menuClicks_);
  for (UiControl* item : items_) {
    if (GtkWidget* row = RowOfWidget(item->GetWidget()))
      g_signal_handlers_disconnect_by_data(row, this);
  }
}

UiControl* UiListView::Cast(int32_t typeId) {
  return typeId == kTypeList ? this : UiContainer::Cast(typeId);
}

void UiListView::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (CompareNoCase(name, L"selectable") == 0) {
    SetSelectable(ParseUiBool(value));
  } else if (CompareNoCase(name, L"childpadding") == 0) {
    int32_t pixels = 0;
    if (ParseUiInt(value, pixels)) SetRowSpacing(pixels);
  } else {
    UiContainer::SetAttribute(name, value);
  }
}

void UiListView::BeginUpdate() {
  if (updates_++ > 0) return;
  GtkWidget* viewport = gtk_widget_get_parent(list_);
  if (!viewport) return;
  GtkAdjustment* scroll = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(GetWidget()));
  scrollValue_ = scroll ? gtk_adjustment_get_value(scroll) : 0;
  g_object_ref(list_);
  gtk_container_remove(GTK_CONTAINER(viewport), list_);
  detachedFrom_ = viewport;
}

void UiListView::EndUpdate() {
  if (updates_ == 0 || --updates_ > 0 || !detachedFrom_) return;
  gtk_container_add(GTK_CONTAINER(detachedFrom_), list_);
  g_object_unref(list_);
  detachedFrom_ = nullptr;
  if (GtkAdjustment* scroll =
          gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(GetWidget()))) {
    gtk_adjustment_set_value(scroll, scrollValue_);
  }
}

void UiListView::SetSelectable(bool selectable) {
  selectable_ = selectable;
  SuppressGuard guard(*this);
  gtk_list_box_set_selection_mode(GTK_LIST_BOX(list_),
                                  selectable ? GTK_SELECTION_SINGLE : GTK_SELECTION_NONE);
}

void UiListView::SetRowSpacing(int32_t pixels) {
  rowSpacing_ = std::max(0, pixels);
  for (UiControl* item : items_) {
    if (GtkWidget* row = RowOfWidget(item->GetWidget()))
      gtk_widget_set_margin_bottom(row, rowSpacing_);
  }
}

gint UiListView::CompareOrder(GtkListBoxRow* a, GtkListBoxRow* b, gpointer) {
  const int64_t x = RowOrder(a);
  const int64_t y = RowOrder(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

UiControl* UiListView::RowControl(GtkListBoxRow* row) const {
  if (!row) return nullptr;
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(row));
  return child ? UiControl::FromWidget(child) : nullptr;
}

void UiListView::AttachChildWidget(UiControl* child, int32_t index) {
  GtkWidget* row = gtk_list_box_row_new();
  gtk_container_add(GTK_CONTAINER(row), child->GetWidget());
  gtk_widget_set_margin_bottom(row, rowSpacing_);
  gtk_widget_set_visible(row, child->IsVisible());
  if (index == GetCount() - 1) {
    SetRowOrder(row, nextOrder_++);
  } else {
    // An insertion in the middle renumbers every row once; the relative
    // order of the rows already there stays, so no re-sort is needed.
    int64_t order = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
      GtkWidget* existing = items_[i] == child ? row : RowOfWidget(items_[i]->GetWidget());
      if (existing) SetRowOrder(existing, order++);
    }
    nextOrder_ = order;
  }
  g_signal_connect(row, "state-flags-changed", G_CALLBACK(OnRowState), this);
  SuppressGuard guard(*this);
  gtk_list_box_insert(GTK_LIST_BOX(list_), row, -1);
}

void UiListView::DetachChildWidget(UiControl* child) {
  DropKey(child);
  GtkWidget* widget = child->GetWidget();
  GtkWidget* row = RowOfWidget(widget);
  if (!row) return;
  g_signal_handlers_disconnect_by_data(row, this);
  SuppressGuard guard(*this);
  if (selected_ == child) selected_ = nullptr;
  gtk_container_remove(GTK_CONTAINER(row), widget);
  gtk_container_remove(GTK_CONTAINER(list_), row);
}

void UiListView::Renumber() {
  int64_t order = 0;
  for (UiControl* item : items_) {
    if (GtkWidget* row = RowOfWidget(item->GetWidget())) SetRowOrder(row, order++);
  }
  nextOrder_ = order;
}

void UiListView::SortItems(const std::function<bool(UiControl*, UiControl*)>& less) {
  std::sort(items_.begin(), items_.end(), less);
  Renumber();
  gtk_list_box_invalidate_sort(GTK_LIST_BOX(list_));
}

int32_t UiListView::ApplyFilter(const std::function<bool(UiControl*)>& visible) {
  int32_t shown = 0;
  for (UiControl* item : items_) {
    const bool show = visible(item);
    if (show != item->IsVisible()) item->SetVisible(show);
    if (show) ++shown;
  }
  return shown;
}

int32_t UiListView::RemoveIf(const std::function<bool(UiControl*)>& remove) {
  std::vector<UiControl*> kept;
  std::vector<UiControl*> gone;
  kept.reserve(items_.size());
  for (UiControl* item : items_) (remove(item) ? gone : kept).push_back(item);
  if (gone.empty()) return 0;
  PaintManager* manager = GetManager();
  for (UiControl* item : gone) {
    DetachChildWidget(item);
    item->SetManager(nullptr, nullptr, false);
  }
  items_.swap(kept);
  for (UiControl* item : gone) {
    // Detached: no parent any more.
    if (manager) {
      manager->AddDelayedCleanup(item);
    } else {
      delete item;
    }
  }
  return static_cast<int32_t>(gone.size());
}

void UiListView::RemoveAll() {
  RemoveIf([](UiControl*) { return true; });
  keys_.clear();
  rowKeys_.clear();
  selected_ = nullptr;
  nextOrder_ = 0;
}

std::wstring UiListView::FoldKey(const std::wstring& first, const std::wstring& second) {
  std::wstring key;
  key.reserve(first.size() + second.size() + 1);
  for (wchar_t c : first) key.push_back(static_cast<wchar_t>(std::towlower(c)));
  key.push_back(L'\x1f');
  for (wchar_t c : second) key.push_back(static_cast<wchar_t>(std::towlower(c)));
  return key;
}

void UiListView::SetRowKey(UiControl* row, const std::wstring& first, const std::wstring& second) {
  if (!row || row->GetParent() != this) return;
  DropKey(row);
  std::wstring key = FoldKey(first, second);
  keys_[key].push_back(row);
  rowKeys_[row] = std::move(key);
}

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

UiControl* UiListView::FindRow(const std::wstring& first, const std::wstring& second) const {
  auto it = keys_.find(FoldKey(first, second));
  return it == keys_.end() || it->second.empty() ? nullptr : it->second.front();
}

int32_t UiListView::GetCurSel() const { return selected_ ? GetItemIndex(selected_) : -1; }

bool UiListView::SelectItem(int32_t index, bool notify) {
  if (index < -1 || index >= GetCount()) return false;
  ApplySelection(index, notify);
  return true;
}

void UiListView::ApplySelection(int32_t index, bool notify) {
  const int32_t old = GetCurSel();
  if (old == index) return;
  UiControl* before = selected_;
  UiControl* now = GetItemAt(index);
  selected_ = now;
  {
    SuppressGuard guard(*this);
    if (now && selectable_) {
      if (GtkWidget* row = RowOfWidget(now->GetWidget()))
        gtk_list_box_select_row(GTK_LIST_BOX(list_), GTK_LIST_BOX_ROW(row));
    } else {
      gtk_list_box_unselect_all(GTK_LIST_BOX(list_));
    }
  }
  if (before) before->Select(false, notify);
  if (now) now->Select(true, notify);
  if (notify && GetManager()) GetManager()->SendNotify(this, kNotifyItemSelect, index, old);
}

void UiListView::OnRowSelected(GtkListBox*, GtkListBoxRow* row, gpointer data) {
  auto* self = static_cast<UiListView*>(data);
  if (self->IsSuppressed() || !row) return;
  if (UiControl* control = self->RowControl(row))
    self->ApplySelection(self->GetItemIndex(control), true);
}

void UiListView::OnRowActivated(GtkListBox*, GtkListBoxRow* row, gpointer data) {
  auto* self = static_cast<UiListView*>(data);
  UiControl* control = self->RowControl(row);
  if (!control) return;
  UiEvent ui;
  ui.kind = UiEventKind::ItemActivate;
  ui.sender = control;
  ui.wParam = self->GetItemIndex(control);
  control->RaiseEvent(ui);
}

void UiListView::OnRowState(GtkWidget* row, GtkStateFlags previous, gpointer data) {
  auto* self = static_cast<UiListView*>(data);
  const bool was = (previous & GTK_STATE_FLAG_PRELIGHT) != 0;
  const bool is = (gtk_widget_get_state_flags(row) & GTK_STATE_FLAG_PRELIGHT) != 0;
  if (was == is) return;
  UiControl* control = self->RowControl(GTK_LIST_BOX_ROW(row));
  if (!control) return;
  UiEvent ui;
  ui.kind = is ? UiEventKind::MouseEnter : UiEventKind::MouseLeave;
  ui.sender = control;
  ui.wParam = self->GetItemIndex(control);
  control->RaiseEvent(ui);
}

namespace {

// The deepest visible control under `point` that takes list clicks.
UiControl* ListClickTarget(UiControl* control, UiPoint point) {
  if (!control->IsVisible() || !control->IsEnabled()) return nullptr;
  if (auto* container = dynamic_cast<UiContainer*>(control)) {
    for (int32_t i = 0; i < container->GetCount(); ++i) {
      UiControl* child = container->GetItemAt(i);
      if (child->GetPos().Contains(point)) {
        if (UiControl* target = ListClickTarget(child, point)) return target;
      }
    }
  }
  return control->TakesListClicks() ? control : nullptr;
}

}  // namespace

UiControl* UiListView::ClickTargetAt(UiPoint point) const {
  for (UiControl* item : items_) {
    if (item->IsVisible() && item->GetPos().Contains(point)) return ListClickTarget(item, point);
  }
  return nullptr;
}

void UiListView::OnReleased(GtkGestureMultiPress*, gint presses, gdouble x, gdouble y,
                            gpointer data) {
  auto* self = static_cast<UiListView*>(data);
  if (presses != 1) return;
  UiControl* control =
      self->RowControl(gtk_list_box_get_row_at_y(GTK_LIST_BOX(self->list_), static_cast<gint>(y)));
  if (!control || !control->IsEnabled()) return;
  gint wx = 0, wy = 0;
  gtk_widget_translate_coordinates(self->list_, gtk_widget_get_toplevel(self->list_),
                                   static_cast<gint>(x), static_cast<gint>(y), &wx, &wy);
  if (UiControl* target = ListClickTarget(control, UiPoint{wx, wy})) {
    target->PerformClick();  // a row's check box: not a click on the row
    return;
  }
  UiEvent ui;
  ui.kind = UiEventKind::ItemClick;
  ui.sender = control;
  ui.wParam = self->GetItemIndex(control);
  control->RaiseEvent(ui);
}

void UiListView::OnPressed(GtkGestureMultiPress*, gint, gdouble x, gdouble y, gpointer data) {
  auto* self = static_cast<UiListView*>(data);
  UiControl* control =
      self->RowControl(gtk_list_box_get_row_at_y(GTK_LIST_BOX(self->list_), static_cast<gint>(y)));
  // The row, or the nearest control above it, that asked for context menus.
  while (control && control != self && !control->IsContextMenuEnabled())
    control = control->GetParent();
  if (!control || control == self) return;
  GtkWidget* top = gtk_widget_get_toplevel(self->list_);
  gint wx = 0, wy = 0;
  gtk_widget_translate_coordinates(self->list_, top, static_cast<gint>(x), static_cast<gint>(y),
                                   &wx, &wy);
  UiEvent ui;
  ui.kind = UiEventKind::ContextMenu;
  ui.sender = control;
  ui.point = UiPoint{wx, wy};
  control->RaiseEvent(ui);
}

}  // namespace lumvel
