#pragma once

// The program's icon in the desktop's notification area, through an
// application indicator (libayatana-appindicator3): an icon, a title and a
// menu whose items post kWmCommand to the owner window. Where no tray host
// runs (a bare X server, a desktop without one) the icon is still "added"
// and the program works on; it shows when a host appears.

#include <memory>
#include <string>

#include "ui/kit/UiDefs.h"
#include "ui/kit/UiMenu.h"

namespace lumvel {

class TrayIcon {
 public:
  TrayIcon();
  // Removes the icon when it is added.
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Adds the icon. `appId` names it to the desktop; `icon` is a themed icon
  // name or an absolute path of an icon file; `title` is cut to 63
  // characters; `menu` (taken over) is its menu, whose owner receives the
  // commands. `activateCommand`, when not 0, is the id of the menu item that
  // a middle click on the icon chooses. False when already added or `menu`
  // is null.
  bool Add(const std::wstring& appId, const std::wstring& icon, const std::wstring& title,
           std::unique_ptr<UiMenuWindow> menu, int32_t activateCommand = 0);
  void Remove();
  bool IsAdded() const { return indicator_ != nullptr; }

  void SetTitle(const std::wstring& title);
  std::wstring GetTitle() const { return title_; }
  // True while a tray host shows the icon.
  bool IsHostConnected() const { return connected_; }
  UiMenuWindow* GetMenu() const { return menu_.get(); }

  // Longest title kept, in characters.
  static constexpr size_t kMaxTitle = 63;

 private:
  static void OnConnectionChanged(void* indicator, gboolean connected, gpointer data);

  void* indicator_ = nullptr;  // AppIndicator*
  std::unique_ptr<UiMenuWindow> menu_;
  std::wstring title_;
  bool connected_ = false;
};

}  // namespace lumvel
