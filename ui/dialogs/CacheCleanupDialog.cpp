/*
 * Deletes unused book folders on a worker thread while the dialog shows the percentage. The
 * window-init notification starts the worker, which posts its progress as messages, and
 * HandleCustomMessage turns these into control changes on the window's own thread. The cancel
 * event is the way back: the buttons and the destructor set it, and the worker polls it between
 * books.
 */
#include "ui/dialogs/CacheCleanupDialog.h"

#include <algorithm>
#include <cwchar>
#include <mutex>
#include <vector>

#include "database/BookStorage.h"
#include "database/Database.h"
#include "foundation/Records.h"
#include "ui/dialogs/PercentProgress.h"
#include "ui/kit/MessageQueue.h"
#include "ui/kit/UiControl.h"
#include "ui/kit/UiControls.h"

namespace lumvel {

namespace {

using Control = CacheCleanupControl;

constexpr wchar_t kPercentPattern[] = L"正在清理 %d%%";
constexpr wchar_t kDoneText[] = L"缓存已经清理完成";
constexpr wchar_t kCloseCaption[] = L"关闭";

std::mutex hookLock;
std::function<void(std::size_t)> afterBookHook;

void RunAfterBookHook(std::size_t index) {
  // Copied under the lock but called outside it, so a hook may call SetAfterBook itself without a
  // deadlock.
  std::function<void(std::size_t)> hook;
  {
    std::lock_guard<std::mutex> guard(hookLock);
    hook = afterBookHook;
  }
  if (hook) hook(index);
}

}  // namespace

namespace cache_cleanup_seams {
void SetAfterBook(std::function<void(std::size_t index)> hook) {
  std::lock_guard<std::mutex> guard(hookLock);
  afterBookHook = std::move(hook);
}
}  // namespace cache_cleanup_seams

CacheCleanupDialog::CacheCleanupDialog() = default;

CacheCleanupDialog::~CacheCleanupDialog() {
  if (worker_) {
    // Set before the join, which would otherwise last until all books are done. The join must come
    // before the members go, because the worker uses them through its dialog pointer.
    cancel_.Set();  // a dialog destroyed without its buttons stops as well
    worker_->Join();
    delete worker_;
    worker_ = nullptr;
  }
}

intptr_t CacheCleanupDialog::OnCreate(UiMessage&, bool& handled) {
  handled = true;
  if (!CreateFromLayout(L"CacheCleanupDialog.xml")) return -1;
  ResizeToLayout();
  CenterWindow();
  return 0;
}

void CacheCleanupDialog::Notify(NotifyEvent& event) {
  if (event.type == kNotifyWindowInit) {
    // A repeated init notification must not start a second worker.
    if (worker_) return;
    postTarget_ = GetHandle();
    worker_ = new WorkerThread(&CacheCleanupDialog::FolderCleanupThread, this);
    if (!worker_->Start()) {
      // Without a running thread the pointer goes back to null, so the destructor has nothing to
      // join.
      delete worker_;
      worker_ = nullptr;
    }
    return;
  }
  if (event.type != kNotifyClick || !event.sender) return;
  const auto id = static_cast<Control>(event.sender->GetId());
  if (id != Control::CloseButton && id != Control::CancelButton) return;
  cancel_.Set();
  Close(kIdCancel);
}

void CacheCleanupDialog::FolderCleanupThread(void* dialog) {
  static_cast<CacheCleanupDialog*>(dialog)->CleanAll();
}

void CacheCleanupDialog::CleanAll() {
  std::vector<BookRecord> books;
  BookshelfDb::Instance().LoadAllBooks(books);
  const std::size_t count = books.size();
  for (std::size_t i = 0; i < count; ++i) {
    // A cancelled run returns here and skips the final 100, so it doesn't report completion.
    if (cancel_.Wait(0)) return;
    DeleteBookFolderIfUnused(books[i]);
    // Multiplied before dividing to keep the integer steps: three books give 33, 66 and 100.
    const auto percent = static_cast<intptr_t>(100 * (i + 1) / count);
    lumvel::PostMessage(postTarget_, kMsgProgress, percent);
    RunAfterBookHook(i);
  }
  // Needed for an empty shelf, where the loop posts nothing and the dialog would never reach its
  // finished state.
  lumvel::PostMessage(postTarget_, kMsgProgress, 100);
}

intptr_t CacheCleanupDialog::HandleCustomMessage(UiMessage& message, bool& handled) {
  if (message.id == kMsgProgress) {
    handled = true;
    ShowProgress(static_cast<int32_t>(message.wParam));
    return 0;
  }
  return UiWindow::HandleCustomMessage(message, handled);
}

void CacheCleanupDialog::ShowProgress(int32_t percent) {
  ShowPercentProgress(GetPaintManager(), ControlId(Control::Percent), ControlId(Control::Progress),
                      ControlId(Control::CancelButton), percent,
                      {kPercentPattern, kDoneText, kCloseCaption});
}

}  // namespace lumvel
