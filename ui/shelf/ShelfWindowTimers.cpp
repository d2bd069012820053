// Timers, the updater's listener and the update notice.

#include "ui/shelf/ShelfWindow.h"

#include <glib.h>

#include <algorithm>
#include <ctime>

#include "cloud/SyncClient.h"
#include "database/Database.h"
#include "foundation/AppFolders.h"
#include "foundation/Encoding.h"
#include "foundation/FileSystem.h"
#include "foundation/ServiceAddress.h"
#include "foundation/Settings.h"
#include "foundation/Shell.h"
#include "foundation/StringUtil.h"
#include "http/DownloadManager.h"
#include "http/HttpTask.h"
#include "sources/SiteRuleStore.h"
#include "ui/app/DataUpgrade.h"
#include "ui/dialogs/UpdateDialog.h"
#include "ui/popups/NewsPopup.h"
#include "ui/shelf/ShelfTexts.h"

namespace lumvel {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
// Half an hour: 1800000 ms / 60000 = 30 minutes.
constexpr uint32_t kShelfCheckPeriodMs = 1800000;
constexpr uint32_t kUpgradePollMs = 50;

// GLib counts in microseconds. The monotonic clock ignores changes to the system time, so the
// upgrade deadline doesn't move when the user sets the clock.
int64_t MonotonicMs() { return g_get_monotonic_time() / 1000; }

}  // namespace

// Timers meant to fire once are killed before their work starts; the others run on until something
// else stops them. handled is false for known and unknown timers alike.
intptr_t ShelfWindow::OnTimer(UiMessage& message, bool& handled) {
  switch (static_cast<uint32_t>(message.wParam)) {
    case TIMER_UPDATE_NOTICE:
      // Killed first because the notice can open a dialog, and a timer still armed could fire
      // again while that dialog is up.
      KillTimer(TIMER_UPDATE_NOTICE);
      ShowUpdateNotice();
      break;
    case TIMER_UPDATE_CHECK:
      KillTimer(TIMER_UPDATE_CHECK);
      CheckForUpdate();
      break;
    case TIMER_PERIODIC_REQUEST:
      SendPeriodicRequest();
      break;
    case TIMER_SHELF_CHECK:
      RunShelfCheck();
      break;
    case TIMER_RESULTS_POLL:
      PostMessage(WM_RESULTS_READY);
      break;
    case TIMER_MEMORY_TRIM:
      break;
    case TIMER_CACHE_CLEANUP:
      KillTimer(TIMER_CACHE_CLEANUP);
      StartAutoCleanup();
      break;
    case TIMER_ENABLE_LIST_BUTTONS:
      KillTimer(TIMER_ENABLE_LIST_BUTTONS);
      if (UiControl* all = Find(ShelfControl::CheckAllTasks)) all->SetEnabled(true);
      if (UiControl* all = Find(ShelfControl::CheckAllTasksB)) all->SetEnabled(true);
      break;
    case TIMER_UPGRADE_WAIT:
      PollUpgradeRun();
      break;
    default:
      break;
  }
  handled = false;
  return 0;
}

// The comparison is strict: with an interval of 7 days, 604800 seconds after the last check is not
// yet due and 604801 is. A negative stored time counts as 0. The interval is widened before
// multiplying, since 30000 days is already 2592000000 seconds, beyond 32 bits.
bool ShelfWindow::IsUpdateCheckDue(int64_t now, int64_t lastCheck, int32_t intervalDays) {
  const int64_t last = std::max<int64_t>(lastCheck, 0);
  return now - last > static_cast<int64_t>(intervalDays) * kSecondsPerDay;
}

// A check starts in both branches; the branches differ in whether it is reported and in the
// argument it gets. Report is set before StartCheck so that the check begins with it in place.
void ShelfWindow::CheckForUpdate() {
  const AppSettings& settings = AppSettings::Instance();
  const bool due = IsUpdateCheckDue(static_cast<int64_t>(std::time(nullptr)),
                                    settings.GetLastUpdateCheckTime(),
                                    settings.GetUpdateCheckDays());
  if (settings.GetUpdateCheckAtStart() || due) {
    updater_.Report = true;
    updater_.StartCheck(false);
  } else {
    updater_.Report = false;
    updater_.StartCheck(updater_.Variant());
  }
}

void ShelfWindow::ShowUpdateNotice() {
  // A copy taken under the lock, so a new offer from the worker thread can't change the fields
  // while the dialog is open.
  const ShelfUpdateOffer offer = GetUpdateOffer();
  if (!AppSettings::Instance().GetSilentInstall() &&
      !ShowUpdateDialog(offer.version, offer.extra, offer.changes, *this)) {
    return;
  }
  UpdateInfo info;
  info.ChangeList = offer.changes;
  info.OfferedVersion = offer.version;
  info.ExtraText = offer.extra;
  info.Kind = offer.kind;
  info.DownloadUrl = offer.address;
  info.Variant = offer.variant;
  if (offer.kind != kOfferByDownload) {
    // No updater program here: the download page, and the program stays.
    info.Kind = kOfferThroughUpdater;
    // The description could otherwise send the reader anywhere.
    if (IsServicePageAddress(DownloadPageUrl())) OpenUpdateOffer(info);
    return;
  }
  // Tested before anything closes: a refused address leaves the reader and the shelf open.
  if (!IsServicePageAddress(offer.address)) return;
  OpenUpdateOffer(info);
  if (UiWindow* reader = UiWindow::FindWindow(kReaderWindowClassName)) reader->Close();
  Close();
}

void ShelfWindow::SendPeriodicRequest() {
  std::wstring path = kPeriodicRequestPath;
  if (UserAccount::Instance().IsLoggedIn()) {
    path += kPeriodicUserPart + UrlEncode(UserAccount::Instance().Summary().UserId, true);
  }
  // The toast state is reset before the request is replaced, so it doesn't carry over into the new
  // one.
  toastPending_ = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(resultLock_);
    toastAddress_.clear();
  }
  // With the site service off the old request only stops: nothing is sent.
  ReplaceServiceTask(periodicTask_, kRequestPeriodic, ServiceUrl(ServiceBase::Site, path));
}

// The timer is stopped here and set again at the end, so the half hour counts from the end of this
// call and a direct call also restarts the wait.
void ShelfWindow::RunShelfCheck() {
  KillTimer(TIMER_SHELF_CHECK);
  if (news_) {
    news_->ClearItems();
    news_->SetCurrentIndex(0);
  }
  // The old checker loses its listener before it is destroyed, so it can't call back into the
  // window while going away.
  if (checker_) checker_->SetListener(nullptr);
  checker_.reset();
  checker_ = std::make_unique<ShelfUpdateChecker>(&SiteRuleStore::Instance(), &SyncClient::Instance());
  // Set before the first request so that its result finds a listener.
  checker_->SetListener(this);
  checker_->LoadEntries();
  checker_->StartNextRequest(checker_->NextEntry());
  SetTimer(TIMER_SHELF_CHECK, kShelfCheckPeriodMs);
}

// ---- The updater's listener (its worker thread) ----

void ShelfWindow::OnUpdateOffer(int32_t code, const std::wstring& text, const UpdateInfo& info) {
  if (code == kOfferRulesReplaced) {
    // The upgrade run is started and awaited by the user-interface thread.
    PostMessage(WM_UPDATE_OFFER, kOfferRulesReplaced);
    return;
  }
  if (code != kOfferThroughUpdater && code != kOfferByDownload) return;
  {
    // The whole offer is stored under the lock before the message is posted, so the thread that
    // handles the message finds it complete. An offer without a download address takes the text as
    // its address.
    std::lock_guard<std::recursive_mutex> guard(taskLock_);
    offer_.changes = info.ChangeList;
    offer_.version = info.OfferedVersion;
    offer_.extra = info.ExtraText;
    offer_.kind = code == kOfferByDownload ? kOfferByDownload : info.Kind;
    offer_.address = info.DownloadUrl.empty() ? text : info.DownloadUrl;
    offer_.variant = info.Variant;
  }
  PostMessage(WM_UPDATE_OFFER, code);
}

ShelfUpdateOffer ShelfWindow::GetUpdateOffer() const {
  std::lock_guard<std::recursive_mutex> guard(taskLock_);
  return offer_;
}

// ---- The upgrade run after a rules update ----

void ShelfWindow::SetUpgradeTimeLimit(int32_t milliseconds) {
  // A negative limit becomes 0, and then the first poll gives up on a program that is still
  // running.
  upgradeLimitMs_ = std::max<int32_t>(milliseconds, 0);
}

void ShelfWindow::StartUpgradeRun() {
  if (upgradePending_) return;  // one run at a time
  const std::wstring program = MainProgramPath();
  if (!FileExists(program)) return;
  const std::wstring parameters = std::wstring(L"-") + kUpgradeSwitch;
  ProcessHandle process = 0;
  if (!ShellExecuteFile(nullptr, program.c_str(), parameters.c_str(), &process)) return;
  upgradeProcess_ = process;
  upgradeDeadlineMs_ = MonotonicMs() + upgradeLimitMs_;
  // Set once the program has really started; the early returns above leave a later call free to
  // try again.
  upgradePending_ = true;
  SetTimer(TIMER_UPGRADE_WAIT, kUpgradePollMs);
}

// State 0 means still running, and 1 is the one state posted as success. With a limit of 2000 ms
// the timer polls about 40 times, then releases the process and posts 0 although it may still be
// working.
void ShelfWindow::PollUpgradeRun() {
  if (!upgradePending_) {
    KillTimer(TIMER_UPGRADE_WAIT);
    return;
  }
  const int32_t state = PollProcess(upgradeProcess_);
  if (state == 0 && MonotonicMs() < upgradeDeadlineMs_) return;
  KillTimer(TIMER_UPGRADE_WAIT);
  if (state == 0) ReleaseProcess(upgradeProcess_);  // over time: it finishes alone
  // Handle and flag are cleared before the message goes out, so its handler may start another run.
  upgradeProcess_ = 0;
  upgradePending_ = false;
  PostMessage(WM_UPGRADE_FINISHED, state == 1 ? 1 : 0);
}

}  // namespace lumvel
