#pragma once

// The clean-up of every book's folder with its progress in percent (layout
// CacheCleanupDialog.xml). Books of the local-import source and books in
// use keep their folders (DeleteBookFolderIfUnused); a cleaned book's
// download state goes back to 0.
//
// Modal use as the message dialogs (FamilyDialog.h). Its worker starts once
// the dialog is shown; the dialog stays open at 100 until the reader closes
// it. Closing (the close button or 103) cancels: the worker stops before the
// next book, and the destructor waits for it (at most the current book).
//
// Threads: the worker reads the books through the database object, deletes
// folders and posts the percent to the dialog; the controls change on the
// user-interface thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/Threads.h"
#include "ui/kit/UiWindow.h"

namespace lumvel {

enum class CacheCleanupControl : int32_t {
  CloseButton = 100,
  Percent = 101,
  Progress = 102,
  CancelButton = 103,  // becomes the close button at 100
};

class CacheCleanupDialog : public UiWindow {
 public:
  // From the worker: wParam the percent.
  static constexpr uint32_t kMsgProgress = kWmUser + 192;

  CacheCleanupDialog();
  // Cancels and waits for the worker without a limit.
  ~CacheCleanupDialog() override;
  std::wstring GetWindowClassName() const override { return L"LumvelCacheCleanupDialog"; }

  // The percent on the controls; user-interface thread only.
  void ShowProgress(int32_t percent);

 protected:
  intptr_t OnCreate(UiMessage& message, bool& handled) override;
  intptr_t HandleCustomMessage(UiMessage& message, bool& handled) override;
  void Notify(NotifyEvent& event) override;

 private:
  static void FolderCleanupThread(void* dialog);
  void CleanAll();

  WorkerThread* worker_ = nullptr;
  UiWindowHandle postTarget_ = 0;  // the handle, copied before the worker starts
  Event cancel_{false, false};  // auto reset: the worker's check consumes it
};

namespace cache_cleanup_seams {
// Called on the worker after book `index` (0-based) was cleaned and its
// percent posted, before the cancel check of the next one. Empty: no hook.
void SetAfterBook(std::function<void(std::size_t index)> hook);
}  // namespace cache_cleanup_seams

}  // namespace lumvel
