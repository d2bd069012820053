// The tray icon, the menus and the settings road.

#include "ui/shelf/ShelfWindow.h"

#include "ui/kit/TrayIcon.h"
#include "ui/kit/UiMenu.h"

namespace lumvel {

bool ShelfWindow::AddTrayIcon() { return false; }
void ShelfWindow::RemoveTrayIcon() {}
void ShelfWindow::OnTrayNotify(intptr_t) {}
void ShelfWindow::ShowContextMenu(NotifyEvent&) {}
void ShelfWindow::OpenSettings() {}
void ShelfWindow::MoveStorageFolder(const std::wstring&) {}
intptr_t ShelfWindow::OnCommand(UiMessage& message, bool& handled) {
  return UiWindow::OnCommand(message, handled);
}

}  // namespace lumvel
