#pragma once

// Lists: the list view (type 17), a scrolling column of row controls that
// holds thousands of rows, and the combo box (type 16), a drop-down of text
// items. Both are ListOwners; their items are controls they own.
//
// The list view fills, filters and sorts in linear or n log n time: rows
// live in a GTK list box (a balanced sequence, so appending and removing
// are logarithmic), a sort reorders them in one pass, and a row can carry a
// two-part key (a source and a key, folded to lower case) found by hash.
// Removed rows go to the window's delayed clean-up, so a row may remove
// itself inside its own notification.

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

// A text item of a list or combo box; it is selected while its owner has it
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

 protected:
  void AttachChildWidget(UiControl* child, int32_t index) override;
  void DetachChildWidget(UiControl* child) override;

 private:
  static void OnChanged(GtkComboBox*, gpointer);
  GtkListStore* store_ = nullptr;
  GtkWidget* entry_ = nullptr;
  int32_t current_ = -1;
};

class UiListView : public UiContainer, public ListOwner {
 public:
  UiListView();
  ~UiListView() override;
  int32_t GetTypeId() const override { return kTypeList; }
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"List"; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;

  // A batch of changes (a fill, a filter, a removal of many rows): between
  // BeginUpdate and EndUpdate the list is out of its window's widget tree,
  // so GTK styles and lays out every row once when it returns instead of
  // once per change. Calls nest; the scroll position is kept.
  void BeginUpdate();
  void EndUpdate();

  // Rows may be selected (default) or only clicked.
  void SetSelectable(bool selectable);
  // Pixels between rows.
  void SetRowSpacing(int32_t pixels);

  int32_t GetCurSel() const override;
  bool SelectItem(int32_t index, bool notify = true) override;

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
  // The control a click at `point` (window client coordinates) goes to: a
  // windowless control of a row under it (a row's check box), else null
  // (the row itself gets an item click).
  UiControl* ClickTargetAt(UiPoint point) const;
  // Removes (to the delayed clean-up) every row that `remove` accepts, in
  // one pass; returns how many went.
  int32_t RemoveIf(const std::function<bool(UiControl*)>& remove);
  void RemoveAll() override;

 protected:
  GtkWidget* GetChildHost() const override { return list_; }
  GtkWidget* GetStyledWidget() const override { return list_; }
  void AttachChildWidget(UiControl* child, int32_t index) override;
  void DetachChildWidget(UiControl* child) override;
  void UpdateChildPacking(UiControl*) override {}

 private:
  static std::wstring FoldKey(const std::wstring& first, const std::wstring& second);
  static gint CompareOrder(GtkListBoxRow* a, GtkListBoxRow* b, gpointer);
  static void OnRowActivated(GtkListBox*, GtkListBoxRow*, gpointer);
  static void OnRowSelected(GtkListBox*, GtkListBoxRow*, gpointer);
  static void OnRowState(GtkWidget*, GtkStateFlags, gpointer);
  static void OnReleased(GtkGestureMultiPress*, gint, gdouble, gdouble, gpointer);
  static void OnPressed(GtkGestureMultiPress*, gint, gdouble, gdouble, gpointer);
  UiControl* RowControl(GtkListBoxRow* row) const;
  void DropKey(UiControl* row);
  void Renumber();
  void ApplySelection(int32_t index, bool notify);

  GtkWidget* list_ = nullptr;
  GtkWidget* detachedFrom_ = nullptr;  // the viewport while a batch runs
  double scrollValue_ = 0;
  int32_t updates_ = 0;
  GtkGesture* clicks_ = nullptr;
  GtkGesture* menuClicks_ = nullptr;
  bool selectable_ = true;
  int32_t rowSpacing_ = 0;
  UiControl* selected_ = nullptr;  // the selected row, whatever its index
  int64_t nextOrder_ = 0;
  std::unordered_map<std::wstring, std::vector<UiControl*>> keys_;
  std::unordered_map<UiControl*, std::wstring> rowKeys_;
};

}  // namespace lumvel
