// Closing the window: to the tray, or the bounded shutdown of the program.

#include "ui/shelf/ShelfWindow.h"

namespace lumvel {

intptr_t ShelfWindow::OnSysCommand(UiMessage& message, bool& handled) {
  return UiWindow::OnSysCommand(message, handled);
}
intptr_t ShelfWindow::OnClose(UiMessage& message, bool& handled) {
  return UiWindow::OnClose(message, handled);
}
intptr_t ShelfWindow::OnDestroy(UiMessage& message, bool& handled) {
  return UiWindow::OnDestroy(message, handled);
}
void ShelfWindow::Shutdown() {}

}  // namespace lumvel
