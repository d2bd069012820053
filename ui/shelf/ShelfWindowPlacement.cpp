// Placement, size and the boss-key hotkey.

#include "ui/shelf/ShelfWindow.h"

namespace lumvel {

void ShelfWindow::RestorePlacement() {
  SetWindowPos(0, 0, 950, 680, kSwpNoMove | kSwpNoZOrder);
  CenterWindow();
  ShowWindow(true, true);
}
void ShelfWindow::SavePlacement() {}
bool ShelfWindow::RegisterBossKey() { return false; }
bool ShelfWindow::RegisterToggleHotkey(int32_t, uint32_t) { return false; }
void ShelfWindow::ShowWindow(bool show, bool takeFocus) { UiWindow::ShowWindow(show, takeFocus); }
intptr_t ShelfWindow::OnSize(UiMessage& message, bool& handled) {
  return UiWindow::OnSize(message, handled);
}
intptr_t ShelfWindow::OnMove(UiMessage& message, bool& handled) {
  return UiWindow::OnMove(message, handled);
}

}  // namespace lumvel
