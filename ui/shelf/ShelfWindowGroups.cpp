// The group list, the search results and the selection handlers.

#include "ui/shelf/ShelfWindow.h"

namespace lumvel {

void ShelfWindow::RefreshGroupList() {}
ShelfGroup ShelfWindow::FindGroup(const std::wstring&) const { return {}; }
SearchHitRecord ShelfWindow::FindSearchHit(const std::wstring&, const std::wstring&) { return {}; }
void ShelfWindow::MergeSearchHit(const SearchHitRecord&) {}
size_t ShelfWindow::CountSearchHits() {
  std::lock_guard<std::recursive_mutex> guard(resultLock_);
  return results_.size();
}
void ShelfWindow::SetSearchPanelOpen(bool open) { panelOpen_ = open; }
void ShelfWindow::OnOptionSelected(NotifyEvent&) {}
void ShelfWindow::OnSearchKindSelected(NotifyEvent&) {}
void ShelfWindow::OnReturnKey(NotifyEvent&) {}
void ShelfWindow::OnPageLoaded(NotifyEvent&) {}
void ShelfWindow::OnSearchHitActivated(NotifyEvent&) {}
void ShelfWindow::OnRowHover(NotifyEvent&) {}

}  // namespace lumvel
