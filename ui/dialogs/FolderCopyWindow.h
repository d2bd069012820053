#pragma once

// The modal window that moves the stored books from the old storage folder
// to a new one (layout FolderCopyWindow.xml), with progress and a cancel.
//
// Use (as the small modal dialogs): construct on the stack with the old and
// the new folder, Create with the bookshelf window as parent, the
// application title and kDialogStyle, ShowModal, read Outcome and Failures,
// destroy. The caller does not store the new folder: the move stores it
// (AppSettings::SetDownloadFolder) once every item has moved, and only then
// deletes the old files (FolderMove.h). A cancel or a failure undoes the
// move and leaves the setting on the old folder; a failure stays on screen
// with what failed until the user closes the window.
//
// Threads: a scan thread lists the items and offers one job per book folder
// to a JobScheduler (at most four run at once); the jobs post the percent,
// the scan thread posts the outcome once every job has ended; the window
// updates its controls on the user-interface thread only.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "foundation/FolderMove.h"
#include "foundation/JobScheduler.h"
#include "foundation/Threads.h"
#include "ui/kit/UiWindow.h"

namespace lumvel {

enum class FolderCopyControl : int32_t {
  CloseButton = 100,
  Percent = 101,       // the percent, then the result
  Progress = 102,
  CancelButton = 103,  // becomes the close button once the move has ended
  NewFolder = 104,
  Failures = 105,      // what failed, one line each
  OldFolder = 106,
  Title = 107,
};

class FolderCopyWindow : public UiWindow {
 public:
  // Messages from the worker threads: wParam the percent / nothing (the
  // outcome travels as the payload).
  static constexpr uint32_t kMsgProgress = kWmUser + 190;
  static constexpr uint32_t kMsgFinished = kWmUser + 191;

  FolderCopyWindow(std::wstring oldFolder, std::wstring newFolder);
  // Cancels what still runs, joins the scan thread (which waits for every
  // job and undoes an unfinished move), then stops and frees the jobs.
  ~FolderCopyWindow() override;
  std::wstring GetWindowClassName() const override { return L"LumvelFolderCopyWindow"; }

  // After the window ended: the outcome (kCancelled until the move ended)
  // and what failed.
  FolderMoveOutcome Outcome() const { return outcome_; }
  bool Ended() const { return ended_; }
  const std::vector<std::wstring>& Failures() const { return failures_; }

 protected:
  intptr_t OnCreate(UiMessage& message, bool& handled) override;
  intptr_t HandleCustomMessage(UiMessage& message, bool& handled) override;
  intptr_t OnClose(UiMessage& message, bool& handled) override;
  void Notify(NotifyEvent& event) override;

 private:
  class CopyJob;
  struct Result;

  void Init();
  static void ScanThread(void* window);
  void RunScan();
  // One book's items, on a job thread.
  void MoveBook(std::size_t firstItem, std::size_t endItem, const std::atomic<bool>& stopped);
  void ShowProgress(int32_t percent);
  // The progress bar alone, clamped to its range.
  void SetBar(int32_t percent);
  void ShowResult(const Result& result);
  void RequestCancel();

  WorkerThread* scanThread_ = nullptr;
  std::atomic<int32_t> total_{0};
  JobScheduler* scheduler_ = nullptr;
  std::wstring oldFolder_;
  std::wstring newFolder_;
  Event cancelEvent_{true, false};  // manual reset: every thread sees it
  Event jobEnded_;                  // a job has finished its book
  CriticalSection lock_;            // guards done_ and lastPercent_
  std::atomic<bool> closing_{false};
  int32_t done_ = 0;
  int32_t lastPercent_ = -1;
  std::unique_ptr<FolderMove> move_;
  // User-interface thread only.
  bool ended_ = false;
  bool cancelling_ = false;
  FolderMoveOutcome outcome_ = FolderMoveOutcome::kCancelled;
  std::vector<std::wstring> failures_;
};

}  // namespace lumvel
