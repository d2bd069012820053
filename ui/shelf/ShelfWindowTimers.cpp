// Timers, the updater's listener and the update notice.

#include "ui/shelf/ShelfWindow.h"

namespace lumvel {

intptr_t ShelfWindow::OnTimer(UiMessage& message, bool& handled) {
  return UiWindow::OnTimer(message, handled);
}
void ShelfWindow::CheckForUpdate() {}
void ShelfWindow::ShowUpdateNotice() {}
void ShelfWindow::SendPeriodicRequest() {}
void ShelfWindow::RunShelfCheck() {}
void ShelfWindow::StartAutoCleanup() {}
void ShelfWindow::OnUpdateOffer(int32_t, const std::wstring&, const UpdateInfo&) {}
ShelfUpdateOffer ShelfWindow::GetUpdateOffer() const {
  std::lock_guard<std::recursive_mutex> guard(taskLock_);
  return offer_;
}
void ShelfWindow::StartUpgradeRun() {}
void ShelfWindow::PollUpgradeRun() {}

}  // namespace lumvel
