#pragma once

// The export window: turns one bookshelf book into a TXT file or an EPUB
// archive, with its missing chapters downloaded first. One window per
// book; the bookshelf window hides, shows and closes all of them.
//
// Flow: the options view (folder, first chapter, format); a book without a
// chapter list fetches it first (an error with a retry when it cannot). On
// start the missing chapters are downloaded by a BookDownloader; when some
// could not be fetched the window lists them and exports nothing unless the
// reader asks for what is there. Then a worker thread runs the exporter and
// the window shows the written file, or the exporter's error.
//
// Threads: the downloader reports on its HTTP workers and the exporter on
// the export thread; they only store progress in the shared state (under
// its lock) and post messages. Closing destroys the downloader first (no
// call of it follows), then joins the export thread within a time limit;
// a thread let go holds only the shared state, never the window.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "database/BooksInUse.h"
#include "sources/BookDownloader.h"
#include "ui/kit/UiDefs.h"
#include "ui/kit/UiWindow.h"

namespace lumvel {

class WorkerThread;

// Brings the book's open export window to the front, else opens one
// (`owner`: the window that asked; disabled while the folder picker runs).
void OpenExportWindow(const std::wstring& source, const std::wstring& bookId,
                      UiWindowHandle owner);

// Every open export window, the most recently opened first.
void HideExportWindows();
void ShowExportWindows();  // without activation
void CloseExportWindows();
int OpenExportWindowCount();

class ExportWindow;
// The book's open export window, or null (user-interface thread).
ExportWindow* FindExportWindow(const std::wstring& source, const std::wstring& bookId);

enum class ExportControl : int32_t {
  CloseButton = 100,
  Title = 101,
  Options = 102,
  Folder = 103,
  BrowseButton = 104,
  FirstChapter = 105,
  TxtOption = 106,
  EpubOption = 107,
  ProgressArea = 108,
  ProgressText = 109,
  ProgressBar = 110,
  ResultArea = 111,
  ResultText = 112,
  ListStatus = 113,
  StartButton = 114,
  CancelButton = 115,
  DoneButton = 116,
  MinimizeButton = 117,
  RetryButton = 118,        // fetches the chapter list or the chapters again
  ExportAnywayButton = 119, // exports what is there after a failed download
  MissingText = 120,        // the chapters that could not be fetched
};

// What the window's workers share with it; outlives the window while a
// thread that was let go still holds it.
struct ExportShared;

class ExportWindow : public UiWindow,
                     public BookDownloaderListener,
                     public ChapterProgressListener {
 public:
  static constexpr uint32_t WM_EXPORT_START = 2025;      // wParam: the download's code
  static constexpr uint32_t WM_EXPORT_DONE = 2026;       // the export thread has finished
  static constexpr uint32_t WM_EXPORT_LIST_DONE = 2027;  // wParam 0: list stored, 1: failed
  static constexpr uint32_t TIMER_EXPORT_PROGRESS = 1001;
  static constexpr uint32_t TIMER_EXPORT_CHAPTER_LIST = 1002;
  // How long closing waits for the export thread.
  static constexpr uint32_t kJoinLimitMs = 3000;

  // What the window shows.
  enum class Stage {
    Options,        // chapter rows there, start enabled
    ListLoading,    // the chapter list is being fetched
    ListFailed,     // the chapter list could not be fetched / read: retry
    Downloading,    // missing chapters are fetched
    DownloadFailed, // some chapters are missing: retry, export anyway or close
    Exporting,
    Finished,       // the file was written
    Failed,         // nothing was written: the reason is shown
  };

  ExportWindow(UiWindowHandle owner, std::wstring source, std::wstring bookId);
  ~ExportWindow() override;
  std::wstring GetWindowClassName() const override { return L"LumvelExportWindow"; }

  const std::wstring& Source() const { return source_; }
  const std::wstring& BookId() const { return bookId_; }
  Stage GetStage() const { return stage_; }
  // The path of the written file ("" until one was written).
  const std::wstring& OutputPath() const { return outputPath_; }
  // The chapters the failed download left without a file (titles).
  const std::vector<std::wstring>& MissingChapters() const { return missing_; }
  bool IsExportThreadRunning() const;

  // Cancels the work, stops the downloader and the export thread (within
  // the limit) and closes the window.
  void CancelAndClose();

  // BookDownloaderListener (HTTP workers).
  void OnLatestChapterChanged() override {}
  void OnBookPageResult(BookDownloader* downloader, int code, uint32_t flags) override;
  void OnChapterResult(BookDownloader*, int, const std::wstring&) override {}
  void OnChapterListResult(BookDownloader* downloader, int code, bool fromStoredPage,
                           const std::wstring& text) override;
  void OnChapterRequested(const std::wstring&) override {}
  void OnChapterFetchStarted() override {}
  void OnBookPageFetchStarted() override {}
  void OnDownloadFinished(BookDownloader* downloader, int code, const std::wstring& text) override;
  // ChapterProgressListener (HTTP workers, the downloader's writer).
  void OnChapterStarting(BookDownloader* downloader, int32_t done, int32_t total,
                         const std::wstring& chapterName) override;
  void OnChapterSaved(BookDownloader* downloader, const std::wstring& path,
                      const std::wstring& chapterId, int code) override;

 protected:
  intptr_t OnCreate(UiMessage& message, bool& handled) override;
  intptr_t OnDestroy(UiMessage& message, bool& handled) override;
  intptr_t OnTimer(UiMessage& message, bool& handled) override;
  intptr_t HandleCustomMessage(UiMessage& message, bool& handled) override;
  void Notify(NotifyEvent& event) override;
  void OnFinalMessage() override { delete this; }

 private:
  void Init();
  std::wstring GetOutputFolder();
  void FillChapterList();
  void StartChapterListFetch();
  void BrowseFolder();
  void StartExport();
  void StartDownload();
  void OnDownloadEnded(int code);
  void StartExportThread();
  static void ExportThread(void* shared);
  void ShowEnd();
  void ShowListFailure(const std::wstring& text);
  void StoreFetchedChapter(const std::wstring& path, const std::wstring& chapterId);
  void MirrorProgress();
  // Stops the downloader and the export thread; safe to call twice.
  void StopWork();
  void SetText(ExportControl id, const std::wstring& text);
  void SetVisible(ExportControl id, bool visible);
  void SetEnabled(ExportControl id, bool enabled);
  void SetStage(Stage stage);

  UiWindowHandle owner_;
  std::wstring source_;
  std::wstring bookId_;
  BookUseHold bookHold_;
  std::shared_ptr<ExportShared> shared_;
  std::unique_ptr<BookDownloader> downloader_;
  WorkerThread* thread_ = nullptr;
  // Set by the workers, read by the timers.
  std::atomic<int32_t> chapterListPercent_{0};
  std::atomic<bool> chapterListFailed_{false};
  std::atomic<bool> downloading_{false};
  // User-interface thread only.
  std::wstring folder_;
  bool txtFormat_ = true;
  int32_t firstChapter_ = 0;
  Stage stage_ = Stage::Options;
  std::wstring outputPath_;
  std::vector<std::wstring> missing_;
  bool stopped_ = false;
};

}  // namespace lumvel
