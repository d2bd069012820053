// Zoom, full screen, keys, the font list and the appearance controls.

#include "ui/reader/ReaderWindow.h"

namespace lumvel {

int32_t ReaderWindow::GetBookZoom() { return 0; }
bool ReaderWindow::SetBookZoom(int32_t) { return false; }
void ReaderWindow::ZoomIn() {}
void ReaderWindow::ZoomOut() {}
void ReaderWindow::ShowZoomValue(int32_t, bool) {}
void ReaderWindow::OnPageZoom(float) {}
void ReaderWindow::RefitPage(bool) {}
void ReaderWindow::ToggleFullScreen() {}
void ReaderWindow::HandleKey(int32_t) {}
void ReaderWindow::FillFontList() {}
void ReaderWindow::OnThemeSelected(NotifyEvent&) {}
void ReaderWindow::OnListItemSelected(NotifyEvent&) {}
void ReaderWindow::OnListItemActivated(NotifyEvent&) {}
void ReaderWindow::SelectThemeOption(const std::wstring&) {}
void ReaderWindow::ReloadReadingSettings() {}
void ReaderWindow::EnumFontsThread(void*) {}
void ReaderWindow::AddFontName(const std::wstring&) {}
void ReaderWindow::EnterFullScreenLayout() {}
void ReaderWindow::StartSettingsSync() {}
int32_t ReaderWindow::FitWidth() { return 0; }

}  // namespace lumvel
