// The account and service-page commands of the window, the updater command
// and the boss key's hide-and-show.

#include "ui/shelf/ShelfWindow.h"

#include <glib.h>

#include "cloud/OnlineUpdater.h"
#include "cloud/SyncClient.h"
#include "database/Database.h"
#include "foundation/AppFolders.h"
#include "foundation/Digest.h"
#include "foundation/Encoding.h"
#include "foundation/ServiceAddress.h"
#include "foundation/Settings.h"
#include "foundation/Shell.h"
#include "foundation/StringUtil.h"
#include "foundation/Version.h"
#include "sources/SiteRuleStore.h"
#include "ui/dialogs/InfoPopup.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/export/ExportWindow.h"
#include "ui/import/ImportWindow.h"
#include "ui/kit/UiApplication.h"
#include "ui/kit/UiMenu.h"
#include "ui/popups/NewsPopup.h"
#include "ui/popups/ServicePagePopup.h"
#include "ui/popups/SuggestionPopup.h"
#include "ui/reader/ReaderWindow.h"
#include "ui/shelf/BoundedWait.h"
#include "ui/popups/SignInPopup.h"
#include "ui/shelf/ShelfTexts.h"

namespace lumvel {

namespace {

// Account pages below the site base, each with the user id, the
// application key and their signature.
constexpr wchar_t kAccountCentrePath[] = L"account/centre.html?uid=%s&app=%s&sign=%s";
constexpr wchar_t kAccountPageBPath[] = L"account/profile.html?uid=%s&app=%s&sign=%s";
constexpr wchar_t kAccountPageCPath[] = L"account/security.html?uid=%s&app=%s&sign=%s";
constexpr wchar_t kVersionPagePath[] = L"about/version.html?v=%s";
constexpr wchar_t kAccountCaption[] = L"个人账号中心";  // six characters
constexpr wchar_t kSignInCaption[] = L"用户账号登录";
constexpr wchar_t kAccountPageCaption[] = L"账号设置";
constexpr wchar_t kVersionCaption[] = L"版本信息";
constexpr wchar_t kUserMenuLayout[] = L"ShelfUserMenu.xml";
constexpr uint16_t kSkinResource = 129;
constexpr wchar_t kSignOutTitle[] = L"退出登录";
constexpr wchar_t kSignOutQuestion[] = L"正在下载的书籍将停止下载，确定要退出登录吗？";

// Fills one of the signed patterns, which must hold three %s in the order user id, application
// key, signature. The signature is made from the plain values while the path carries them
// URL-encoded; signing the encoded text would give another signature for ids that need escaping.
std::wstring SignedAccountPath(const wchar_t* pattern) {
  const std::wstring userId = UserAccount::Instance().Summary().UserId;
  const std::wstring app = AppSettings::Instance().ApplicationKey();
  std::wstring path;
  FormatString(path, pattern, UrlEncode(userId, true), UrlEncode(app, true),
               RequestSignature(userId, app));
  return path;
}

}  // namespace

// The callers cannot tell the causes of a false apart: an empty address, a popup that could not be
// created, or a page that ended without success. ShowModal blocks, so the result is read after the
// popup has ended.
bool ShelfWindow::RunServicePage(const std::wstring& address, int32_t width, int32_t height,
                                 const std::wstring& caption, const std::wstring& status) {
  if (address.empty()) return false;  // the site service is off
  ServicePagePopup popup;
  popup.SetAddress(address);
  if (popup.Create(GetHandle(), UiApplication::Instance().GetString(kStringAppTitle),
                   kDialogStyle, 0, 0, 0, width, height) == 0) {
    return false;
  }
  // Looked up after Create, once the popup has its window; a title control that is not found is
  // skipped.
  if (UiControl* title = popup.GetPaintManager().FindControl(ServicePagePopupControl::Title)) {
    title->SetText(caption);
  }
  if (!status.empty()) popup.ShowStatusText(status);
  popup.ShowModal();
  return popup.GetSuccess();
}

bool ShelfWindow::ShowSignInPopup() {
  return RunServicePage(SignInPageAddress(), 361, 288, kSignInCaption,
                        TitlePictureText(193, true));
}

// Signed out, the click leads to the sign-in popup, since the signed address needs a user id. The
// profile is requested again only when the page reports success.
void ShelfWindow::ShowAccountPage() {
  if (!UserAccount::Instance().IsLoggedIn()) {
    ShowSignInPopup();
    return;
  }
  const std::wstring address =
      ServiceUrl(ServiceBase::Site, SignedAccountPath(kAccountCentrePath));
  if (RunServicePage(address, 420, 385, kAccountCaption)) UserAccount::Instance().RequestProfile();
}

// The page's result is dropped, so no profile request follows as it does in ShowAccountPage.
void ShelfWindow::ShowAccountPageB() {
  RunServicePage(ServiceUrl(ServiceBase::Site, SignedAccountPath(kAccountPageBPath)), 362, 323,
                 kAccountPageCaption);
}

void ShelfWindow::ShowAccountPageC() {
  RunServicePage(ServiceUrl(ServiceBase::Site, SignedAccountPath(kAccountPageCPath)), 362, 323,
                 kAccountPageCaption);
}

void ShelfWindow::ShowVersionPage() {
  std::wstring path;
  FormatString(path, kVersionPagePath, UrlEncode(ProgramVersionString(), true));
  RunServicePage(ServiceUrl(ServiceBase::Site, path), 601, 489, kVersionCaption);
}

// One click handler for two states: signed out it runs the sign-in popup and refreshes the lists,
// signed in it opens the menu below the clicked button.
void ShelfWindow::ShowUserMenu(NotifyEvent& event) {
  if (!UserAccount::Instance().IsLoggedIn()) {
    if (!ShowSignInPopup()) return;
    // The shelf now comes from the signed-in user's own database.
    ReloadTaskList();
    RefreshGroupList();
    RefillBookLists();
    return;
  }
  // Held in a member so that the menu outlives this call; a menu left from an earlier click is
  // destroyed by the assignment.
  userMenu_ = std::make_unique<UiMenuWindow>();
  if (!userMenu_->Create(GetHandle(), kSkinResource, kUserMenuLayout)) {
    userMenu_.reset();
    return;
  }
  if (UiMenuItem* item = userMenu_->FindItem(kCmdAccountPageB)) {
    item->SetEnabled(UserAccount::Instance().Summary().Number3 == 0);
  }
  // An event without a sender falls back to the user name control, as the menu needs a control to
  // be placed under.
  UiControl* button = event.sender;
  if (button == nullptr) button = Find(ShelfControl::UserName);
  if (button == nullptr) return;
  const UiRect pos = button->GetPos();
  userMenu_->Show(button->ClientToScreen({pos.left, pos.bottom}));
}

// Ends everything that works for the user, then switches the shelf. The order matters: windows are
// hidden, workers and jobs are waited for, the sync queue is stored, and only then is the database
// reopened and the user cleared. Each wait is bounded by signOutLimitMs_, and one that runs out
// leaves the user signed in.
void ShelfWindow::SignOut() {
  if (jobs_ && jobs_->JobCount() > 0) {
    MessageDialog question;
    if (question.Create(GetHandle(), UiApplication::Instance().GetString(kStringAppTitle),
                        kDialogStyle, 0) == 0) {
      // Without the question there is no consent, so the user stays signed in and the downloads go
      // on.
      return;
    }
    FamilyDialog::SetTitle(question, kSignOutTitle);
    FamilyDialog::SetText(question, kSignOutQuestion);
    question.ShowModal();
    if (!question.ok) return;
  }
  HideExportWindows();
  HideImportWindows();
  // The timer stops and the listener is detached before the checker goes, so that neither reaches
  // for it during the waits below.
  KillTimer(TIMER_SHELF_CHECK);
  if (checker_) {
    checker_->SetListener(nullptr);
    checker_.reset();
  }
  userMenu_.reset();
  // The news window is only emptied and hidden here, not destroyed as in Shutdown, because the
  // program runs on.
  if (news_) {
    news_->ShowWindow(false, false);
    news_->ClearItems();
    news_->SetCurrentIndex(0);
  }
  // A false is only remembered at this point; the remaining steps still run and the decision falls
  // after the last wait.
  bool ended = JoinShelfThreads(signOutLimitMs_);
  if (info_ && info_->IsWindow()) info_->ShowWindow(false, false);
  if (suggestions_ && suggestions_->IsWindow()) suggestions_->ShowWindow(false, false);
  {
    std::lock_guard<std::recursive_mutex> guard(resultLock_);
    if (reader_ != nullptr && reader_->IsWindow()) {
      reader_->ShowWindow(false, false);
      reader_->Close();
    }
    reader_ = nullptr;
  }
  CloseExportWindows();
  CloseImportWindows();
  // No search or download of the user may write into the shared shelf: both
  // end (bounded) before the database is reopened.
  MultiSiteSearch* search = search_.release();
  // The raw pointers are copied into the closure, which therefore owns both objects and never
  // touches the members that get new ones below.
  DownloadJobRegistry* jobs = jobs_.release();
  // RunBounded stands left of the && so that the deletion runs even when an earlier wait has
  // already failed.
  ended = RunBounded("the search and the download jobs", [search, jobs] {
            delete search;
            delete jobs;
          }, signOutLimitMs_) && ended;
  // Replaced whether or not the old ones ended, because the window stays in use on both outcomes.
  search_ = std::make_unique<MultiSiteSearch>(this);
  search_->ReloadRules();
  ClearSearchResults();
  jobs_ = std::make_unique<DownloadJobRegistry>(this, &SiteRuleStore::Instance());
  // The queue goes into the user's database, which is still open.
  ended = ended && RunBounded("the sync queue", [] {
            // Reached only if all earlier waits ended: here the flag stands on the left, so after
            // a failed wait the queue of the user who stays signed in is not stopped.
            SyncClient::Instance().Cancel();
            SyncClient::Instance().StopAndStoreQueue();
          }, signOutLimitMs_);
  if (!ended) {
    // A thread that was let go may still write: it must find the user's own
    // database, so the user stays signed in (the command can be repeated).
    g_warning("sign-out stopped before the shared shelf: a worker did not end");
    ReloadTaskList();
    return;
  }
  BookshelfDb& db = BookshelfDb::Instance();
  db.Close();
  db.Open(DatabasePath());
  // The user is cleared before the lists and the login area are refreshed, so that they show the
  // signed-out state.
  UserAccount::Instance().SetUser(L"", L"", L"", 0, 0, 0);
  RefreshGroupList();
  ReloadTaskList();
  RefillBookLists();
  UpdateLoginArea();
}

void ShelfWindow::StartUpdaterProgram() {
  // No separate updater program exists here: the download page stands in.
  UpdateInfo offer;
  offer.Kind = kOfferThroughUpdater;
  OpenUpdateOffer(offer);
}

void ShelfWindow::SelectDefaultTabs() {
  if (auto* tabs = Find<UiTabLayout>(ShelfControl::TabList)) tabs->SelectItem(0);
  if (UiControl* option = Find(ShelfControl::LibraryOptionB)) option->Select(true);
}

void ShelfWindow::ToggleBossKey() {
  // Read before ShowWindow changes it; the rest of the method works with the state before the key
  // was pressed.
  const bool visible = IsVisible();
  ShowWindow(!visible, !visible);
  if (visible) {
    HideExportWindows();
    HideImportWindows();
  } else {
    ShowExportWindows();
    ShowImportWindows();
  }
  UiWindow* reader = UiWindow::FindWindow(kReaderWindowClassName);
  if (reader == nullptr) return;
  // The reader is shown only if both it and the shelf were hidden before. In the other three cases
  // it ends up hidden.
  if (reader->IsVisible() || visible) {
    reader->ShowWindow(false, false);
  } else {
    reader->ShowWindow(true, true);
  }
}

}  // namespace lumvel
