/*
 * Moves a folder on background threads while the window stays responsive. The window's init event
 * starts the scan thread, which cuts the item list into one job per book, waits for the jobs and
 * settles the move with a single Finish. Progress and outcome come back as posted messages, so
 * controls are touched on the window's own thread. Cancel and close requests only set cancelEvent_
 * while the move runs; the window can go once the outcome message has set ended_.
 */
#include "ui/dialogs/FolderCopyWindow.h"

#include <algorithm>
#include <cwchar>

#include "ui/dialogs/PercentProgress.h"
#include "ui/kit/UiControl.h"
#include "ui/kit/UiControls.h"

namespace lumvel {

namespace {

using Control = FolderCopyControl;

// The doubled percent sign prints as one: 40 gives "已完成 40%".
constexpr wchar_t kPercentPattern[] = L"已完成 %d%%";
constexpr wchar_t kDoneText[] = L"移动已经完成";
constexpr wchar_t kDoneCaption[] = L"完成";
constexpr wchar_t kCloseCaption[] = L"关闭";
constexpr wchar_t kCancellingText[] = L"正在取消，已移动的文件将放回原处…";
constexpr wchar_t kCancelledText[] = L"已取消，仍使用原文件夹";
constexpr wchar_t kFailedText[] = L"移动失败，书籍仍在原文件夹中";
constexpr std::size_t kFailureLinesShown = 3;

}  // namespace

// Travels with kMsgFinished as its payload; ShowResult copies what it needs, because the window
// must not keep pointers into a message.
struct FolderCopyWindow::Result : UiPayload {
  FolderMoveOutcome outcome = FolderMoveOutcome::kFailed;
  std::vector<std::wstring> failures;
};

// One job per book folder: the items [first, end) of the move.
class FolderCopyWindow::CopyJob : public ScheduledJob {
 public:
  CopyJob(FolderCopyWindow* window, std::size_t first, std::size_t end)
      : window_(window), first_(first), end_(end) {}
  // Joins here rather than leaving it to the base class: the thread runs Run, which uses this
  // class's members, and they are gone once this destructor has ended.
  ~CopyJob() override { JoinThread(); }
  // Only raises a flag. MoveBook reads it between items, so an item already being moved is
  // completed first.
  void Stop() override { stopped_.store(true); }
  // Requires a job made with new, as RunScan does.
  void Release() override { delete this; }

 protected:
  // Counts as finished as soon as its book is done, so that the scan thread
  // can start the next job at once.
  void Run() override {
    window_->MoveBook(first_, end_, stopped_);
    SetState(kStateFinished);
    // Signalled after the state is set, so that the scan thread, once woken, already counts this
    // job as finished.
    window_->jobEnded_.Set();
  }

 private:
  FolderCopyWindow* window_;
  std::size_t first_;
  std::size_t end_;
  std::atomic<bool> stopped_{false};
};

FolderCopyWindow::FolderCopyWindow(std::wstring oldFolder, std::wstring newFolder)
    : oldFolder_(std::move(oldFolder)), newFolder_(std::move(newFolder)) {}

FolderCopyWindow::~FolderCopyWindow() {
  closing_.store(true);
  // Must precede the join, which would otherwise last until the whole move had run through.
  cancelEvent_.Set();
  if (scanThread_) {
    scanThread_->Join();  // every job has ended and the move is settled
    delete scanThread_;
    scanThread_ = nullptr;
  }
  // Freed only after the join, because RunScan uses scheduler_ until it returns. Checked
  // separately from the thread: when the thread could not start, the scheduler exists alone.
  if (scheduler_) {
    scheduler_->StopAll();
    delete scheduler_;
    scheduler_ = nullptr;
  }
}

intptr_t FolderCopyWindow::OnCreate(UiMessage&, bool& handled) {
  handled = true;
  if (!CreateFromLayout(L"FolderCopyWindow.xml")) return -1;
  ResizeToLayout();
  CenterWindow();
  if (UiControl* text = GetPaintManager().FindControl(Control::OldFolder)) text->SetText(oldFolder_);
  if (UiControl* text = GetPaintManager().FindControl(Control::NewFolder)) text->SetText(newFolder_);
  return 0;
}

void FolderCopyWindow::Notify(NotifyEvent& event) {
  if (event.type == kNotifyWindowInit) {
    Init();
    return;
  }
  if (event.type != kNotifyClick || !event.sender) return;
  const auto id = static_cast<Control>(event.sender->GetId());
  if (id != Control::CloseButton && id != Control::CancelButton) return;
  // Without a scan thread nothing is running, so the window may close at once. During a move, both
  // buttons only ask for a cancel.
  if (ended_ || !scanThread_) {
    Close(ended_ && outcome_ == FolderMoveOutcome::kMoved ? kIdOk : kIdCancel);
  } else {
    RequestCancel();
  }
}

void FolderCopyWindow::RequestCancel() {
  // The buttons and OnClose both lead here; a repeated request changes nothing.
  if (cancelling_) return;
  cancelling_ = true;
  cancelEvent_.Set();
  if (UiControl* button = GetPaintManager().FindControl(Control::CancelButton))
    button->SetEnabled(false);
  if (UiControl* text = GetPaintManager().FindControl(Control::Percent))
    text->SetText(kCancellingText);
}

void FolderCopyWindow::Init() {
  // Keeps a repeated init event from starting a second move.
  if (scanThread_) return;
  done_ = 0;
  scheduler_ = new JobScheduler();
  scanThread_ = new WorkerThread(&FolderCopyWindow::ScanThread, this);
  if (!scanThread_->Start()) {
    delete scanThread_;
    scanThread_ = nullptr;
    // Already on the window's thread, so the result is shown directly instead of being posted.
    // That also sets ended_, and the next click closes the window.
    Result failed;
    failed.failures.push_back(L"无法启动移动线程");
    ShowResult(failed);
  }
}

void FolderCopyWindow::ScanThread(void* window) {
  static_cast<FolderCopyWindow*>(window)->RunScan();
}

void FolderCopyWindow::RunScan() {
  auto cancelled = [this] { return cancelEvent_.IsSet(); };
  auto result = std::make_unique<Result>();
  move_ = std::make_unique<FolderMove>(oldFolder_, newFolder_);
  // A refused move ends here, before the scan and before any job exists.
  if (move_->Refusal() != FolderMoveRefusal::kNone) {
    result->outcome = FolderMoveOutcome::kFailed;
    result->failures.push_back(FolderMove::RefusalText(move_->Refusal()));
    PostMessage(kMsgFinished, 0, 0, std::move(result));
    return;
  }
  const bool scanned = move_->Scan(cancelled);
  if (scanned) {
    const std::size_t count = move_->ItemCount();
    // Stored before the first job starts, because MoveBook divides by it. A job exists only when
    // count is above zero, so the divisor is never zero.
    total_.store(static_cast<int32_t>(count));
    // Cuts the list wherever the book changes: items of books A, A, B give the jobs [0, 2) and [2,
    // 3). This relies on a book's items standing next to each other; otherwise one book would be
    // spread over several jobs.
    for (std::size_t first = 0; first < count && !cancelled();) {
      std::size_t end = first + 1;
      while (end < count && move_->Item(end).book == move_->Item(first).book) ++end;
      auto* job = new CopyJob(this, first, end);
      scheduler_->AddJob(job);
      scheduler_->TryStart(job);
      first = end;
    }
    // Jobs started after a cancel end at once without moving anything.
    while (scheduler_->HasUnfinishedJobs()) {
      while (scheduler_->StartNextWaiting()) {
      }
      // The wait is bounded, so the loop looks at the scheduler again even when no signal arrives.
      jobEnded_.Wait(10);
    }
  }
  // No job is left at this point, so Finish does not overlap with MoveItem. A scan that returned
  // false is passed on in the same way as a cancel.
  result->outcome = move_->Finish(!scanned || cancelled());
  result->failures = move_->Failures();
  PostMessage(kMsgFinished, 0, 0, std::move(result));
}

void FolderCopyWindow::MoveBook(std::size_t firstItem, std::size_t endItem,
                                const std::atomic<bool>& stopped) {
  for (std::size_t i = firstItem; i < endItem; ++i) {
    // Checked before each item, so a cancel takes effect between two items and never halfway
    // through one.
    if (stopped.load() || cancelEvent_.IsSet()) return;
    move_->MoveItem(i);
    // Taken after MoveItem, so that jobs move files side by side. It is held across the post as
    // well, which keeps the percents in rising order.
    CriticalSectionLock hold(lock_);
    ++done_;
    // Multiplies before dividing, since integer division would otherwise give 0 until the end.
    // With 40 items, the tenth gives 950 / 40 = 23. The last item gives 95; 100 is left for
    // ShowResult, after Finish has succeeded.
    const int32_t percent = done_ * 95 / total_.load();
    // Posts only when the number changes: 1000 items cause 96 messages, for 0 to 95.
    if (percent != lastPercent_) {
      lastPercent_ = percent;
      PostMessage(kMsgProgress, percent);
    }
  }
}

intptr_t FolderCopyWindow::HandleCustomMessage(UiMessage& message, bool& handled) {
  if (message.id == kMsgProgress) {
    handled = true;
    // Percents still queued after a cancel are dropped, as they would overwrite the cancelling
    // text.
    if (!ended_ && !cancelling_) ShowProgress(static_cast<int32_t>(message.wParam));
    return 0;
  }
  if (message.id == kMsgFinished) {
    handled = true;
    if (const Result* result = message.PayloadAs<Result>()) ShowResult(*result);
    return 0;
  }
  return UiWindow::HandleCustomMessage(message, handled);
}

intptr_t FolderCopyWindow::OnClose(UiMessage& message, bool& handled) {
  // The window stays until the move has settled; a close asks for a cancel.
  if (scanThread_ && !ended_) {
    handled = true;
    RequestCancel();
    return 0;
  }
  return UiWindow::OnClose(message, handled);
}

void FolderCopyWindow::ShowProgress(int32_t percent) {
  ShowPercentProgress(GetPaintManager(), ControlId(Control::Percent), ControlId(Control::Progress),
                      ControlId(Control::CancelButton), percent,
                      {kPercentPattern, kDoneText, kDoneCaption});
}

void FolderCopyWindow::SetBar(int32_t percent) {
  SetProgressBar(GetPaintManager(), ControlId(Control::Progress), percent);
}

void FolderCopyWindow::ShowResult(const Result& result) {
  // Set before the Close below, because OnClose holds the window open while this is false.
  ended_ = true;
  outcome_ = result.outcome;
  failures_ = result.failures;
  if (outcome_ == FolderMoveOutcome::kMoved) {
    ShowProgress(100);
  } else if (outcome_ == FolderMoveOutcome::kCancelled && cancelling_) {
    Close(kIdCancel);
    return;
  } else {
    // A cancelled outcome gets here only if the user did not ask for it in this window; one they
    // asked for has closed the window above.
    if (UiControl* text = GetPaintManager().FindControl(Control::Percent))
      text->SetText(outcome_ == FolderMoveOutcome::kCancelled ? kCancelledText : kFailedText);
    std::wstring lines;
    for (std::size_t i = 0; i < failures_.size() && i < kFailureLinesShown; ++i) {
      if (!lines.empty()) lines += L"\n";
      lines += failures_[i];
    }
    // Five failures show as three lines, followed by one saying that 2 more exist.
    if (failures_.size() > kFailureLinesShown) {
      lines += L"\n……另有 " + std::to_wstring(failures_.size() - kFailureLinesShown) + L" 项";
    }
    if (UiControl* text = GetPaintManager().FindControl(Control::Failures)) text->SetText(lines);
    SetBar(0);  // everything is back in the old folder
    if (UiControl* button = GetPaintManager().FindControl(Control::CancelButton))
      button->SetText(kCloseCaption);
  }
  // RequestCancel may have disabled the button, yet the move can still end as moved or failed. The
  // user then needs it to close the window.
  if (UiControl* button = GetPaintManager().FindControl(Control::CancelButton))
    button->SetEnabled(true);
}

}  // namespace lumvel
