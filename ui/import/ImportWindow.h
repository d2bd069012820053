#pragma once

// The import window: turns the book files a reader picked into bookshelf
// books, one after the other, and shows each result. Several may be open;
// the bookshelf window hides, shows and closes all of them.
//
// Layout ImportWindow.xml. While it imports, the progress area shows the
// file counter, the file's name and its progress; at the end the result
// area shows the summary and one line per file: a link that opens the book
// in the reading window, or a red line for a file that failed. With exactly
// one file imported, button 108 opens it as well.
//
// Threads: one import thread runs CreateImporterForFile and Run per file,
// with a pause of a second after each. It shares with the window only a job
// object of its own (the paths, the current importer under a lock, the
// cancel flag and the percent); everything else reaches the window by
// posted messages, which are dropped once the window is gone. Closing the
// window cancels the running importer under that lock and joins the thread
// within a time limit; a thread let go after that only finishes its
// cancelled importer and posts to a window that no longer exists.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bookio/ImportDownloadRequest.h"
#include "foundation/Threads.h"
#include "ui/kit/LayoutBuilder.h"
#include "ui/kit/UiWindow.h"

namespace lumvel {

class ShelfWindow;

enum class ImportControl : int32_t {
  Title = 100,
  MinimizeButton = 101,
  CloseButton = 102,
  ProgressArea = 103,
  Counter = 104,
  Progress = 105,
  ResultArea = 106,
  Summary = 107,
  OpenButton = 108,
  DoneButton = 109,
  ResultLines = 110,
};

// Private messages of the window.
inline constexpr uint32_t WM_IMPORT_NEXT_FILE = 2025;    // payload: the file's number and name
inline constexpr uint32_t WM_IMPORT_SHOW_RESULT = 2027;  // a download failed
inline constexpr uint32_t WM_IMPORT_DONE = 2034;         // every file has been processed
inline constexpr uint32_t WM_IMPORT_RESULT_LINE = 2035;  // payload: one file's result
inline constexpr uint32_t TIMER_IMPORT_PROGRESS = 1001;
inline constexpr uint32_t kImportProgressIntervalMs = 500;
// The pause after each file.
inline constexpr uint32_t kImportPauseMs = 1000;

inline constexpr wchar_t kImportWindowClassName[] = L"LumvelImportWindow";

// One file of a batch. User-interface thread only.
struct ImportEntry {
  std::wstring path;
  std::wstring name;      // the display name; empty until the thread reaches the file
  bool imported = false;  // the importer reported success
};

// The name a file is shown by: its title without the extension, cut to its
// first 10 characters with a suffix when longer, then the extension with
// its dot.
std::wstring ImportDisplayName(const std::wstring& path);

class ImportWindow : public UiWindow,
                     public CreateControlCallback,
                     public ImportDownloadListener {
 public:
  ImportWindow(std::wstring bookId, std::vector<std::wstring> files, ShelfWindow* shelf,
               std::wstring source);
  // Stops the work as closing does (when the window never existed).
  ~ImportWindow() override;
  std::wstring GetWindowClassName() const override { return kImportWindowClassName; }

  // CreateControlCallback: the result lines.
  UiControl* CreateControl(const std::wstring& className) override;
  void Notify(NotifyEvent& event) override;

  // ImportDownloadListener, on the request's worker thread.
  void OnDownloadFinished(ImportDownloadRequest* request, int32_t code,
                          const std::wstring& message) override;

  // Tells the running importer to stop and ends the batch after it. Any
  // number of times; user-interface thread.
  void CancelImport();

  // ---- Read by tests ----
  const std::vector<ImportEntry>& Entries() const { return entries_; }
  int32_t CurrentIndex() const { return currentIndex_; }
  std::wstring GetBookId() const { return bookId_; }
  std::wstring GetSource() const { return source_; }
  std::wstring GetDisplayName() const { return displayName_; }
  // Progress of the current file, 0 to 100.
  int32_t Percent() const;
  // True while the import thread is held (started and not yet joined).
  bool IsImporting() const { return thread_ != nullptr; }
  bool IsFinished() const { return finished_; }
  ImportDownloadRequest* GetDownloadRequest() const { return download_.get(); }
  // How long closing waits for the import thread.
  void SetCloseLimitForTesting(uint32_t milliseconds) { closeLimitMs_ = milliseconds; }

 protected:
  intptr_t OnCreate(UiMessage& message, bool& handled) override;
  intptr_t HandleCustomMessage(UiMessage& message, bool& handled) override;
  intptr_t OnTimer(UiMessage& message, bool& handled) override;
  intptr_t OnDestroy(UiMessage& message, bool& handled) override;
  void OnFinalMessage() override { delete this; }

 private:
  struct Job;

  void StartWork();
  void StartImport();
  // Cancels and joins the import thread within closeLimitMs_.
  void StopImport();
  static void ImportThread(void* job);
  void OnNextFile(const UiMessage& message);
  void OnResultLine(const UiMessage& message);
  void OnImportDone();
  void ShowResultArea();
  void OpenImportedBook();
  // The bookshelf window that opened this window while it still lives.
  ShelfWindow* LiveShelf() const;

  std::wstring currentPath_;
  std::vector<ImportEntry> entries_;
  int32_t currentIndex_ = 0;
  WorkerThread* thread_ = nullptr;
  std::shared_ptr<Job> job_;  // shared with the import thread
  std::wstring bookId_;
  std::wstring source_;
  std::wstring displayName_;
  ShelfWindow* shelf_ = nullptr;
  UiWindowHandle shelfHandle_ = 0;
  std::unique_ptr<ImportDownloadRequest> download_;
  bool finished_ = false;
  uint32_t closeLimitMs_ = 5000;
};

// Opens a new import window over `files` (in order). Without files it
// starts the download request at `source` instead. `shelf` opens the
// imported books (may be null). The window, or null when it could not be
// created; it deletes itself when it closes.
ImportWindow* OpenImportWindow(const std::wstring& bookId, const std::vector<std::wstring>& files,
                               ShelfWindow* shelf, const std::wstring& source);

// Every open import window, the most recently opened first.
void HideImportWindows();
void ShowImportWindows();  // without activation
void CloseImportWindows();
int OpenImportWindowCount();
// The open import windows in the order they were opened.
std::vector<ImportWindow*> OpenImportWindows();

}  // namespace lumvel
