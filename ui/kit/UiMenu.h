#pragma once

// Context menus (GtkMenu) built from menu layouts of the skin and filled in
// code. A menu layout is <Menu> with <MenuElement id="" text="" enabled=""
// textcolor="" hottextcolor="" height="" width=""> items (an item with
// MenuElement children opens a submenu) and <MenuSeparator/>. Choosing an
// item posts kWmCommand with the item's id to the menu's owner window.

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/kit/UiAttributes.h"
#include "ui/kit/UiDefs.h"

namespace lumvel {

class UiMenuWindow;

class UiMenuItem {
 public:
  // id 0 with an empty text is a separator.
  UiMenuItem(int32_t id, const std::wstring& text);
  ~UiMenuItem();
  UiMenuItem(const UiMenuItem&) = delete;
  UiMenuItem& operator=(const UiMenuItem&) = delete;

  int32_t GetId() const { return id_; }
  const std::wstring& GetText() const { return text_; }
  void SetText(const std::wstring& text);
  bool IsEnabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool IsVisible() const { return visible_; }
  void SetVisible(bool visible);
  void SetTextColor(uint32_t argb);
  void SetHotTextColor(uint32_t argb);
  void SetFixedHeight(int32_t height);
  void SetFixedWidth(int32_t width);
  void SetAttribute(const std::wstring& name, const std::wstring& value);

  // Submenu items (owned).
  void Add(UiMenuItem* item);
  void RemoveAll();
  int32_t GetCount() const { return static_cast<int32_t>(children_.size()); }
  UiMenuItem* GetItemAt(int32_t index) const;
  // This item or a descendant with that id; null when none.
  UiMenuItem* Find(int32_t id);

  GtkWidget* GetWidget() const { return widget_; }

 private:
  friend class UiMenuWindow;
  void UpdateCss();
  void AttachTo(UiMenuWindow* menu);
  static void OnActivate(GtkMenuItem*, gpointer);

  int32_t id_;
  std::wstring text_;
  bool enabled_ = true;
  bool visible_ = true;
  uint32_t textColor_ = 0;
  uint32_t hotTextColor_ = 0;
  GtkWidget* widget_ = nullptr;
  GtkWidget* submenu_ = nullptr;
  UiMenuWindow* menu_ = nullptr;
  std::vector<std::unique_ptr<UiMenuItem>> children_;
};

class UiMenuWindow {
 public:
  UiMenuWindow();
  ~UiMenuWindow();
  UiMenuWindow(const UiMenuWindow&) = delete;
  UiMenuWindow& operator=(const UiMenuWindow&) = delete;

  // Loads menu layout `layoutName` of the skin for `owner`; false when it is
  // missing or no menu layout.
  bool Create(UiWindowHandle owner, uint16_t resourceId, const std::wstring& layoutName);
  bool CreateFromXml(UiWindowHandle owner, const std::string& xml);
  UiWindowHandle GetOwner() const { return owner_; }

  // Appends a top-level item (owned).
  void AddItem(UiMenuItem* item);
  // The item with that id at any depth; null when none.
  UiMenuItem* FindItem(int32_t id);
  int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
  UiMenuItem* GetItemAt(int32_t index) const;

  // Pops the menu up with its top-left corner at a screen point.
  void Show(UiPoint screenPoint);
  void Hide();
  bool IsShown() const;

  // What choosing an item does: posts kWmCommand (wParam = id) to the owner
  // and closes the menu; false when the item is missing or disabled.
  bool Choose(int32_t id);

  GtkMenu* GetGtkMenu() const { return GTK_MENU(menu_); }

 private:
  void AddNode(UiMenuItem* parent, const LayoutNode& node);

  GtkWidget* menu_ = nullptr;
  UiWindowHandle owner_ = 0;
  std::vector<std::unique_ptr<UiMenuItem>> items_;
};

}  // namespace lumvel
