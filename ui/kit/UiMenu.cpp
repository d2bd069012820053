/*
 * Builds GTK popup menus from XML layouts or from code and turns a chosen entry into a posted
 * command. CreateFromXml parses the text and AddNode walks the tree, handing new items to AddItem
 * or Add, which append the widget and take ownership. AttachTo gives an item the pointer to its
 * menu, without which an activation does nothing. On activation GTK calls OnActivate, which passes
 * the id to Choose; that looks the item up, hides the menu and posts to the owner.
 */
#include "ui/kit/UiMenu.h"

#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"
#include "ui/kit/MessageQueue.h"
#include "ui/kit/UiApplication.h"
#include "ui/kit/UiStyle.h"
#include "ui/kit/UiWindow.h"

namespace lumvel {

namespace {

bool NameIs(const std::wstring& name, const wchar_t* expected) {
  return CompareNoCase(name, expected) == 0;
}

}  // namespace

// ---- UiMenuItem ----

UiMenuItem::UiMenuItem(int32_t id, const std::wstring& text) : id_(id), text_(text) {
  // Only id 0 together with an empty text gives a separator. The kind of widget is fixed here, so
  // a later SetText cannot change it.
  widget_ = id == 0 && text.empty() ? gtk_separator_menu_item_new()
                                    : gtk_menu_item_new_with_label(WideToUtf8(text).c_str());
  g_object_ref_sink(widget_);
  gtk_widget_show(widget_);
  g_signal_connect(widget_, "activate", G_CALLBACK(OnActivate), this);
}

// The signal handler goes first because its data is this object. Children are released while the
// submenu still exists, so each can take itself out of it; the item's own reference is dropped
// last.
UiMenuItem::~UiMenuItem() {
  g_signal_handlers_disconnect_by_data(widget_, this);
  children_.clear();
  if (GtkWidget* parent = gtk_widget_get_parent(widget_))
    gtk_container_remove(GTK_CONTAINER(parent), widget_);
  g_object_unref(widget_);
}

void UiMenuItem::SetText(const std::wstring& text) {
  text_ = text;
  if (!GTK_IS_SEPARATOR_MENU_ITEM(widget_)) {
    gtk_menu_item_set_label(GTK_MENU_ITEM(widget_), WideToUtf8(text).c_str());
  }
}

void UiMenuItem::SetEnabled(bool enabled) {
  enabled_ = enabled;
  gtk_widget_set_sensitive(widget_, enabled);
}

void UiMenuItem::SetVisible(bool visible) {
  visible_ = visible;
  gtk_widget_set_visible(widget_, visible);
}

void UiMenuItem::SetTextColor(uint32_t argb) {
  textColor_ = argb;
  UpdateCss();
}

void UiMenuItem::SetHotTextColor(uint32_t argb) {
  hotTextColor_ = argb;
  UpdateCss();
}

// GTK sets both dimensions in one call, so the current width is read and passed back. A height of
// 0 or less becomes -1, the natural size.
void UiMenuItem::SetFixedHeight(int32_t height) {
  gint width = -1;
  gtk_widget_get_size_request(widget_, &width, nullptr);
  gtk_widget_set_size_request(widget_, width, height > 0 ? height : -1);
}

void UiMenuItem::SetFixedWidth(int32_t width) {
  gint height = -1;
  gtk_widget_get_size_request(widget_, nullptr, &height);
  gtk_widget_set_size_request(widget_, width > 0 ? width : -1, height);
}

// Rebuilds the sheet from both colours, since ApplyWidgetCss replaces the previous one. A colour
// of 0 counts as unset; with both unset the empty text removes the sheet.
void UiMenuItem::UpdateCss() {
  std::string css;
  if (textColor_) css += "menuitem { color:" + UiCssColor(textColor_) + "; }\n";
  if (hotTextColor_) css += "menuitem:hover { color:" + UiCssColor(hotTextColor_) + "; }\n";
  ApplyWidgetCss(widget_, css);
}

// Unknown names are ignored, so AddNode can pass every attribute, id included. A colour or number
// that does not parse leaves the item as it was.
void UiMenuItem::SetAttribute(const std::wstring& name, const std::wstring& value) {
  uint32_t color = 0;
  int32_t number = 0;
  if (NameIs(name, L"text")) {
    SetText(value);
  } else if (NameIs(name, L"enabled")) {
    SetEnabled(ParseUiBool(value));
  } else if (NameIs(name, L"visible")) {
    SetVisible(ParseUiBool(value));
  } else if (NameIs(name, L"textcolor")) {
    if (ParseUiColor(value, color)) SetTextColor(color);
  } else if (NameIs(name, L"hottextcolor")) {
    if (ParseUiColor(value, color)) SetHotTextColor(color);
  } else if (NameIs(name, L"height")) {
    if (ParseUiInt(value, number)) SetFixedHeight(number);
  } else if (NameIs(name, L"width")) {
    if (ParseUiInt(value, number)) SetFixedWidth(number);
  }
}

// Takes ownership, so the item must come from new and have no other owner. menu_ may still be null
// here; AttachTo fills in the whole subtree once this item reaches a menu.
void UiMenuItem::Add(UiMenuItem* item) {
  if (!item) return;
  if (!submenu_) {
    submenu_ = gtk_menu_new();
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget_), submenu_);
  }
  gtk_menu_shell_append(GTK_MENU_SHELL(submenu_), item->widget_);
  item->AttachTo(menu_);
  children_.emplace_back(item);
}

void UiMenuItem::RemoveAll() { children_.clear(); }

UiMenuItem* UiMenuItem::GetItemAt(int32_t index) const {
  return index >= 0 && index < GetCount() ? children_[static_cast<size_t>(index)].get() : nullptr;
}

// Searches depth first, an item before its children, so the first of several equal ids wins: with
// 5 holding a 7 and followed by another 7, FindItem(7) returns the nested one.
UiMenuItem* UiMenuItem::Find(int32_t id) {
  if (id_ == id) return this;
  for (auto& child : children_) {
    if (UiMenuItem* found = child->Find(id)) return found;
  }
  return nullptr;
}

void UiMenuItem::AttachTo(UiMenuWindow* menu) {
  menu_ = menu;
  for (auto& child : children_) child->AttachTo(menu);
}

void UiMenuItem::OnActivate(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<UiMenuItem*>(data);
  // An item with a submenu only opens it.
  if (item->menu_ && !item->submenu_) item->menu_->Choose(item->id_);
}

// ---- UiMenuWindow ----

UiMenuWindow::UiMenuWindow() {
  menu_ = gtk_menu_new();
  g_object_ref_sink(menu_);
}

UiMenuWindow::~UiMenuWindow() {
  Hide();
  items_.clear();
  gtk_widget_destroy(menu_);
  g_object_unref(menu_);
}

bool UiMenuWindow::Create(UiWindowHandle owner, uint16_t resourceId,
                          const std::wstring& layoutName) {
  std::string bytes;
  if (!UiApplication::Instance().Resources().Find(ResourceType::Named(WideToUtf8(layoutName)),
                                                  resourceId, bytes)) {
    return false;
  }
  return CreateFromXml(owner, bytes);
}

// The owner and items change only after the text has parsed and the root is a menu. Items are
// appended, so a second successful call adds to those already there.
bool UiMenuWindow::CreateFromXml(UiWindowHandle owner, const std::string& xml) {
  LayoutNode root;
  std::wstring error;
  if (!ParseLayoutXml(xml, root, error) || !NameIs(root.className, L"Menu")) return false;
  owner_ = owner;
  for (const LayoutNode& child : root.children) AddNode(nullptr, child);
  return true;
}

void UiMenuWindow::AddNode(UiMenuItem* parent, const LayoutNode& node) {
  UiMenuItem* item = nullptr;
  if (NameIs(node.className, L"MenuSeparator")) {
    item = new UiMenuItem(0, L"");
  } else if (NameIs(node.className, L"MenuElement")) {
    int32_t id = 0;
    if (const std::wstring* value = node.Find(L"id")) ParseUiInt(*value, id);
    const std::wstring* text = node.Find(L"text");
    item = new UiMenuItem(id, text ? *text : L"");
    for (const auto& [name, value] : node.attributes) item->SetAttribute(name, value);
  } else {
    return;
  }
  // The item joins its parent before its children are created, so they receive the menu pointer as
  // they are added.
  if (parent) {
    parent->Add(item);
  } else {
    AddItem(item);
  }
  for (const LayoutNode& child : node.children) AddNode(item, child);
}

void UiMenuWindow::AddItem(UiMenuItem* item) {
  if (!item) return;
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item->widget_);
  item->AttachTo(this);
  items_.emplace_back(item);
}

UiMenuItem* UiMenuWindow::FindItem(int32_t id) {
  for (auto& item : items_) {
    if (UiMenuItem* found = item->Find(id)) return found;
  }
  return nullptr;
}

UiMenuItem* UiMenuWindow::GetItemAt(int32_t index) const {
  return index >= 0 && index < GetCount() ? items_[static_cast<size_t>(index)].get() : nullptr;
}

void UiMenuWindow::Show(UiPoint screenPoint) {
  UiWindow* owner = UiWindow::FromHandle(owner_);
  GdkWindow* anchor = owner && owner->GetGtkWindow()
                          ? gtk_widget_get_window(GTK_WIDGET(owner->GetGtkWindow()))
                          : nullptr;
  gint originX = 0, originY = 0;
  if (anchor) {
    gdk_window_get_origin(anchor, &originX, &originY);
  } else {
    anchor = gdk_get_default_root_window();
  }
  // The rectangle is relative to the anchor window: with its origin at (100,50), screen point
  // (130,90) becomes (30,40). For the root window the origin stays 0,0 and screen coordinates pass
  // through.
  const GdkRectangle rect{screenPoint.x - originX, screenPoint.y - originY, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(menu_), anchor, &rect, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, nullptr);
}

void UiMenuWindow::Hide() { gtk_menu_popdown(GTK_MENU(menu_)); }

bool UiMenuWindow::IsShown() const { return gtk_widget_get_visible(menu_); }

// A hidden item is refused like a disabled one. Otherwise the result is whatever PostMessage
// returns.
bool UiMenuWindow::Choose(int32_t id) {
  UiMenuItem* item = FindItem(id);
  if (!item || !item->IsEnabled() || !item->IsVisible()) return false;
  Hide();
  return PostMessage(owner_, kWmCommand, id);
}

}  // namespace lumvel
