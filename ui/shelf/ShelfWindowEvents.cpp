// Control events of the window and the shared operations of its lists.

#include "ui/shelf/ShelfWindow.h"

namespace lumvel {

void ShelfWindow::Notify(NotifyEvent& event) {
  if (event.type == kNotifyWindowInit) OnWindowInit();
}
void ShelfWindow::OnClick(NotifyEvent&) {}
void ShelfWindow::RefillBookLists() {}
void ShelfWindow::ReloadTaskList() {}
void ShelfWindow::ShowSearchResults() {}
void ShelfWindow::ClearSearchResults() {
  std::lock_guard<std::recursive_mutex> guard(resultLock_);
  results_.clear();
}
void ShelfWindow::ShowLibraryPage(int32_t) {}
void ShelfWindow::SwitchTab(NotifyEvent&) {}
void ShelfWindow::ApplyStartPage() {}
void ShelfWindow::AdjustGroupCaption(UiControl*) {}
void ShelfWindow::SetAllStatuses(int32_t) {}
void ShelfWindow::ShowSyncResult() {}
void ShelfWindow::StartSearch(bool) {}
void ShelfWindow::OpenBookForReading(const std::wstring&, const std::wstring&) {}
void ShelfWindow::OpenExportFor(const std::wstring&, const std::wstring&) {}
std::wstring ShelfWindow::GetTaskGroupFilter() const { return taskGroupFilter_; }
void ShelfWindow::SetTaskGroupFilter(const std::wstring& group) { taskGroupFilter_ = group; }
void ShelfWindow::SetSearchTextAndSearch(const std::wstring&, bool) {}
void ShelfWindow::ShowServicePage() {}

}  // namespace lumvel
