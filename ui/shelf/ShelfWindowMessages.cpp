// Private messages, the task-event queue and the listeners on worker threads.

#include "ui/shelf/ShelfWindow.h"

namespace lumvel {

intptr_t ShelfWindow::HandleMessage(UiMessage& message) { return UiWindow::HandleMessage(message); }

intptr_t ShelfWindow::HandleCustomMessage(UiMessage& message, bool& handled) {
  return UiWindow::HandleCustomMessage(message, handled);
}

intptr_t ShelfWindow::OnMouseWheel(UiMessage& message, bool& handled) {
  return UiWindow::OnMouseWheel(message, handled);
}

intptr_t ShelfWindow::OnHotkey(UiMessage& message, bool& handled) {
  return UiWindow::OnHotkey(message, handled);
}

void ShelfWindow::DrainTaskEvents() {}
void ShelfWindow::QueueTaskEvent(TaskEventRecord record) {
  std::lock_guard<std::recursive_mutex> guard(taskLock_);
  taskEvents_.push_back(std::move(record));
}
std::vector<TaskEventRecord> ShelfWindow::PendingTaskEvents() {
  std::lock_guard<std::recursive_mutex> guard(taskLock_);
  return taskEvents_;
}
void ShelfWindow::AddTaskRow(const std::wstring&, const std::wstring&) {}
void ShelfWindow::HitFound(const std::wstring&, const std::wstring&, const std::wstring&,
                           const std::wstring&, const std::wstring&, const std::wstring&,
                           const std::wstring&) {}
void ShelfWindow::SiteFinished(const std::wstring&) {}
void ShelfWindow::AllFinished() {}
void ShelfWindow::OnBookUpdated(ShelfUpdateChecker*, const std::wstring&, const std::wstring&) {}
void ShelfWindow::OnCheckFinished(ShelfUpdateChecker*) {}
void ShelfWindow::OnNewsChosen(NewsPopup*, const std::wstring&, const std::wstring&) {}
void ShelfWindow::OnJobFinished(BookDownloader*, const std::wstring&, const std::wstring&) {}
void ShelfWindow::OnJobFailed(const std::wstring&, const std::wstring&) {}
void ShelfWindow::OnJobProgress(const std::wstring&, const std::wstring&, int32_t, int32_t) {}
void ShelfWindow::PostToShelf(uint32_t, int32_t, const std::wstring&) {}
void ShelfWindow::PostToReader(uint32_t) {}
void ShelfWindow::OnProfileChanged() {}
void ShelfWindow::OnTaskEventMessage(intptr_t) {}
void ShelfWindow::OnShelfSynced() {}
void ShelfWindow::OnTasksChanged() {}
void ShelfWindow::ShowWebToastNow() {}
void ShelfWindow::AddNewsForBook(const std::wstring&, const std::wstring&) {}

}  // namespace lumvel
