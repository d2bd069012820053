// Loading a book, the downloader's reports, and showing chapters.

#include "ui/reader/ReaderWindow.h"

namespace lumvel {

void ReaderWindow::LoadBook(std::wstring, std::wstring) {}
void ReaderWindow::MergeSourceCandidates(const std::vector<SearchHitRecord>&) {}
void ReaderWindow::ClearSourceCandidates() {}
std::vector<SearchHitRecord> ReaderWindow::GetSourceCandidates() {
  CriticalSectionLock guard(candidatesLock_);
  return sourceCandidates_;
}
void ReaderWindow::ShowChapterText(bool) {}
void ReaderWindow::ShowChapterListPage(bool) {}
void ReaderWindow::NoteBookOpened(const std::wstring&, const std::wstring&) {}
void ReaderWindow::OnBookPageResult(BookDownloader*, int, uint32_t) {}
void ReaderWindow::OnChapterResult(BookDownloader*, int, const std::wstring&) {}
void ReaderWindow::OnChapterListResult(BookDownloader*, int, bool, const std::wstring&) {}
void ReaderWindow::OnChapterRequested(const std::wstring&) {}
void ReaderWindow::OnChapterFetchStarted() {}
void ReaderWindow::OnBookPageFetchStarted() {}
void ReaderWindow::FillChapterListFrom(const std::wstring&) {}
std::wstring ReaderWindow::TakeQueued(std::vector<std::wstring>&) { return {}; }
bool ReaderWindow::TryNextCandidate() { return false; }

intptr_t ReaderWindow::HandleCustomMessage(UiMessage& message, bool& handled) {
  handled = false;
  return UiWindow::HandleCustomMessage(message, handled);
}

}  // namespace lumvel
