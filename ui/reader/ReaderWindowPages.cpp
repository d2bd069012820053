// Navigation and the operations the pages and the tool bar call.

#include "ui/reader/ReaderWindow.h"

namespace lumvel {

void ReaderWindow::SearchBookInShelfWindow() {}
void ReaderWindow::ReloadChapter() {}
void ReaderWindow::ReloadChapterList() {}
void ReaderWindow::SearchInShelfWindow(const std::wstring&) {}
void ReaderWindow::SetFullScreen(bool) {}
void ReaderWindow::OpenChapterById(const std::wstring&) {}
void ReaderWindow::PreviousChapter() {}
void ReaderWindow::NextChapter() {}
void ReaderWindow::AutoNextChapter() {}
void ReaderWindow::ContinueReading() {}
void ReaderWindow::OpenChapterList() {}
void ReaderWindow::ExportBook() {}
bool ReaderWindow::IsLocalBook() { return false; }
std::wstring ReaderWindow::GetLoadingStatusText() { return loadingStatus_; }
void ReaderWindow::Refresh() {}
void ReaderWindow::ToggleChapterOrder() {}
void ReaderWindow::OpenChapterReportPage() {}
void ReaderWindow::OpenServicePage() {}
void ReaderWindow::OpenBookServicePage() {}
void ReaderWindow::ToggleReaderSwitch() {}
void ReaderWindow::ShowNoticePanel(int32_t) {}
void ReaderWindow::HideNoticePanel() {}

}  // namespace lumvel
