// Closing the window: to the tray, or the bounded shutdown of the program.

#include "ui/shelf/ShelfWindow.h"

#include <glib.h>

#include <functional>
#include <utility>

#include "cloud/SyncClient.h"
#include "foundation/Settings.h"
#include "foundation/Shell.h"
#include "http/DownloadManager.h"
#include "ui/dialogs/CheckMessageDialog.h"
#include "ui/dialogs/InfoPopup.h"
#include "ui/export/ExportWindow.h"
#include "ui/import/ImportWindow.h"
#include "ui/kit/GlobalHotkey.h"
#include "ui/kit/UiApplication.h"
#include "ui/popups/NewsPopup.h"
#include "ui/popups/SuggestionPopup.h"
#include "ui/reader/ReaderWindow.h"
#include "ui/popups/WebToast.h"
#include "ui/shelf/BoundedWait.h"
#include "ui/shelf/ShelfTexts.h"

namespace lumvel {

namespace {

template <typename Window>
void HideAndClose(std::unique_ptr<Window>& window) {
  if (!window) return;
  if (window->IsWindow()) {
    window->ShowWindow(false, false);
    window->DestroyWindow();
  }
  window.reset();
}

// Joins a job with its own stop event within the limit. A job that was let
// go still polls its event, which then goes with it (it is never freed) and
// a later start makes a new one.
bool JoinStoppable(const char* name, std::unique_ptr<WorkerThread>& thread,
                   std::unique_ptr<Event>& stop, uint32_t limitMs) {
  bool ended = true;
  if (thread) ended = JoinBounded(name, *thread, limitMs);
  thread.reset();
  if (!ended) static_cast<void>(stop.release());
  return ended;
}

}  // namespace

intptr_t ShelfWindow::OnSysCommand(UiMessage& message, bool& handled) {
  if (message.wParam == kScClose) {
    Close();
    handled = true;
    return 0;
  }
  handled = false;
  return 0;
}

intptr_t ShelfWindow::OnClose(UiMessage&, bool& handled) {
  handled = true;
  AppSettings& settings = AppSettings::Instance();
  if (settings.GetCloseToTray() && !quit_) {
    ShowWindow(false, true);
    return 0;
  }
  if (asking_) return 0;  // a second close while the question is open
  asking_ = true;
  const bool confirmed = ConfirmExitWhileDownloading();
  asking_ = false;
  if (!confirmed) {
    // The reader stays: a later close asks again, and goes to the tray
    // again while that is on.
    quit_ = false;
    return 0;
  }
  Shutdown();
  handled = false;  // the default processing destroys the window
  return 0;
}

bool ShelfWindow::ConfirmExitWhileDownloading() {
  AppSettings& settings = AppSettings::Instance();
  if (!jobs_ || jobs_->JobCount() == 0 || !settings.GetConfirmExitWhileDownloading()) return true;
  CheckMessageDialog dialog;
  const std::wstring title = UiApplication::Instance().GetString(kStringAppTitle);
  if (dialog.Create(GetHandle(), title, kDialogStyle, 0) == 0) return false;
  dialog.ShowModal();
  if (!dialog.ok) return false;
  settings.SetConfirmExitWhileDownloading(!dialog.boxChecked);
  return true;
}

void ShelfWindow::Shutdown() {
  KillTimer(TIMER_PERIODIC_REQUEST);
  HideExportWindows();
  HideImportWindows();
  KillTimer(TIMER_SHELF_CHECK);
  if (checker_) {
    checker_->SetListener(nullptr);
    checker_.reset();
  }
  HideAndClose(news_);
  HideAndClose(info_);
  HideAndClose(suggestions_);
  HideAndClose(toast_);
  {
    std::lock_guard<std::recursive_mutex> guard(resultLock_);
    if (reader_ != nullptr && reader_->IsWindow()) {
      reader_->ShowWindow(false, false);
      reader_->Close();
    }
    reader_ = nullptr;
  }
  ShowWindow(false, true);
  SavePlacement();
  if (hotkeyId_ != 0) {
    GlobalHotkey::Unregister(GetHandle(), hotkeyId_);
    hotkeyId_ = 0;
  }

  // The network goes first, so that no reply changes the sync queue while
  // it is stored. Each step that can wait on a worker is bounded.
  MultiSiteSearch* search = search_.release();
  DownloadJobRegistry* jobs = jobs_.release();
  RunBounded("the search and the download jobs", [search, jobs] {
    delete search;
    delete jobs;
  });
  CloseExportWindows();
  CloseImportWindows();
  ClearSearchResults();
  RunBounded("the request tasks", [] { DownloadManager::Instance().StopAll(); });
  // Every task the window knew is gone with the manager's.
  for (HttpTask** task : {&periodicTask_, &reportTask_, &pageTaskA_, &pageTaskB_, &keywordTask_,
                          &suggestionTask_}) {
    *task = nullptr;
  }
  RunBounded("the sync queue", [] { SyncClient::Instance().StopAndStoreQueue(); });

  JoinShelfThreads();

  if (upgradePending_) {
    KillTimer(TIMER_UPGRADE_WAIT);
    ReleaseProcess(upgradeProcess_);
    upgradeProcess_ = 0;
    upgradePending_ = false;
  }
  RemoveTrayIcon();
}

bool ShelfWindow::JoinShelfThreads(uint32_t limitMs) {
  // Every job is told first, so that they end side by side.
  if (cacheCheckStop_) cacheCheckStop_->Set();
  if (cleanupStop_) cleanupStop_->Set();
  jobsStop_->Set();
  bool ended = true;
  for (std::unique_ptr<WorkerThread>& worker : workers_) {
    if (worker) ended = JoinBounded("a shelf worker", *worker, limitMs) && ended;
  }
  workers_.clear();
  ended = JoinStoppable("the cache check", cacheCheckThread_, cacheCheckStop_, limitMs) && ended;
  ended = JoinStoppable("the cache clean-up", cleanupThread_, cleanupStop_, limitMs) && ended;
  // Jobs started later run: a job that was let go keeps the old, signalled one.
  jobsStop_ = std::make_shared<Event>(true, false);
  return ended;
}

intptr_t ShelfWindow::OnDestroy(UiMessage&, bool& handled) {
  // The reading window belongs to this one: it goes first, whether it was
  // asked to close or not.
  if (UiWindow* reader = UiWindow::FindWindow(kReaderWindowClassName)) reader->DestroyWindow();
  // Pages that finish loading late report to nobody.
  for (ShelfControl id : {ShelfControl::SearchingPage, ShelfControl::LibraryPageA,
                          ShelfControl::LibraryPageB}) {
    if (auto* page = Find<LibraryBrowser>(id)) page->SetHost(nullptr);
  }
  if (auto* page = Find<PageBrowser>(ShelfControl::ShelfPage)) page->SetHost(nullptr);
  PostQuitMessage(0);
  handled = false;
  return 0;
}

}  // namespace lumvel
