// The account and service-page commands of the bookshelf window and its
// boss key.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cloud/OnlineUpdater.h"
#include "cloud/SyncChangeKinds.h"
#include "cloud/SyncClient.h"
#include "cloud/UserAccount.h"
#include "database/Database.h"
#include "foundation/AppFolders.h"
#include "tests/support/FakeNovelSite.h"
#include "tests/support/SourcesTestSupport.h"
#include "foundation/ServiceAddress.h"
#include "tests/support/ShelfWindowFixture.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/kit/UiMenu.h"
#include "ui/popups/ServicePagePopup.h"
#include "ui/shelf/ShelfTexts.h"

namespace lumvel::test {
namespace {

// Drives the bookshelf window's account commands, updater command and boss key from the outside,
// then checks the popups, menus, database path and window visibility that result. Modal dialogs
// and popups are answered by a callback that must be armed with AnswerNextModal before the command
// that opens them. The signed-in user, the site rules and the open database belong to process-wide
// singletons, so the tests set them explicitly and TearDown clears the user. The sign-out tests
// add a download held at a fake site, so that the switch from the user's database to the shared
// one happens while a job is unfinished.
class FakeReaderWindow : public UiWindow {
 public:
  std::wstring GetWindowClassName() const override { return kReaderWindowClassName; }
};

class ShelfAccountTest : public ShelfWindowTest {
 protected:
  // The account and the URL opener outlive the fixture: a user left here would still be signed in
  // for the next test, and the opener may hold references to a finished test's locals. Both are
  // cleared before the base fixture is torn down.
  void TearDown() override {
    UserAccount::Instance().SetUser(L"", L"", L"", 0, 0, 0);
    SetUpdateUrlOpenerForTesting({});
    ShelfWindowTest::TearDown();
  }
  // What the next service page popup shows: its address and caption.
  struct Seen {
    std::wstring address;
    std::wstring caption;
    int32_t width = 0;
  };
  // Only arms the callback; seen_ is filled later, when a command opens the popup. Tests therefore
  // read seen_ after the command, not the value returned here. The popup is then answered with
  // kIdCancel.
  Seen ExpectPopup() {
    uitest::AnswerNextModal(kIdCancel, [this](UiWindow& window) {
      auto* popup = dynamic_cast<ServicePagePopup*>(&window);
      ASSERT_NE(popup, nullptr);
      seen_.address = popup->GetAddress();
      seen_.caption =
          popup->GetPaintManager().FindControl(ServicePagePopupControl::Title)->GetText();
      seen_.width = popup->GetClientRect().Width();
    });
    return seen_;
  }
  Seen seen_;
};

TEST_F(ShelfAccountTest, AccountPagesAreSignedForTheUserAndSignedOutReadersGetTheSignInPage) {
  ASSERT_TRUE(SetServiceBase(ServiceBase::Site, L"http://127.0.0.1:9/"));
  OpenWindow();
  // Nobody signed in, or a user without a login text: the sign-in page.
  const std::pair<const wchar_t*, const wchar_t*> signedOut[] = {{L"", L""}, {L"", L"token"},
                                                                 {L"u 7", L""}};
  // Either part missing is enough to count as signed out: the second pair has a login text without
  // an id, the third an id without a login text.
  for (const auto& [userId, loginText] : signedOut) {
    UserAccount::Instance().SetUser(userId, L"读者", loginText, 0, 0, 0);
    ExpectPopup();
    window_->ShowAccountPage();
    EXPECT_EQ(seen_.address, SignInPageAddress()) << userId << L"/" << loginText;
    EXPECT_EQ(seen_.caption, L"用户账号登录");
    EXPECT_EQ(seen_.width, 361);
  }

  UserAccount::Instance().SetUser(L"u 7", L"读者", L"token", 0, 0, 0);
  ExpectPopup();
  window_->ShowAccountPage();
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // address begins with this text. The space in the id "u 7" must arrive escaped, as u%207.
  EXPECT_EQ(seen_.address.rfind(L"http://127.0.0.1:9/account/centre.html?uid=u%207&app=", 0),
            0u)
      << seen_.address;
  EXPECT_NE(seen_.address.find(L"&sign="), std::wstring::npos);
  EXPECT_EQ(seen_.address.find(L"token"), std::wstring::npos);  // no login text in an address
  EXPECT_EQ(seen_.caption, L"个人账号中心");
  EXPECT_EQ(seen_.width, 420);
}

TEST_F(ShelfAccountTest, WithTheServiceOffNoPageOpens) {
  OpenWindow();
  bool opened = false;
  uitest::AnswerNextModal(kIdCancel, [&](UiWindow&) { opened = true; });
  window_->ShowAccountPage();
  window_->ShowVersionPage();
  // Gives a popup that opens through a posted message time to appear before the flag is checked.
  uitest::Pump(50);
  EXPECT_FALSE(opened);
  // No modal used up the armed answer, and its callback refers to the local flag, so it is reset
  // before that local ends.
  uitest::Reset();
}

TEST_F(ShelfAccountTest, TheUserMenuOffersTheSecondPageOnlyWhileTheAccountAllowsIt) {
  OpenWindow();
  // The item is present for both values of the last SetUser argument; just its enabled state
  // differs, enabled for 0 and disabled for 1. The sign-out item has to be there in both rounds.
  for (int32_t third : {0, 1}) {
    UserAccount::Instance().SetUser(L"u7", L"读者", L"token", 0, 0, third);
    NotifyEvent event;
    event.sender = Control(ShelfControl::UserName);
    window_->ShowUserMenu(event);
    ASSERT_NE(window_->GetUserMenu(), nullptr);
    ASSERT_NE(window_->GetUserMenu()->FindItem(kCmdAccountPageB), nullptr);
    EXPECT_EQ(window_->GetUserMenu()->FindItem(kCmdAccountPageB)->IsEnabled(), third == 0);
    EXPECT_NE(window_->GetUserMenu()->FindItem(kCmdSignOut), nullptr);
    window_->GetUserMenu()->Hide();
  }
}

TEST_F(ShelfAccountTest, TheUpdaterCommandOpensTheDownloadPage) {
  ASSERT_TRUE(SetServiceBase(ServiceBase::Site, L"http://127.0.0.1:9/"));
  std::vector<std::wstring> opened;
  // Captures the address instead of letting the command open it.
  SetUpdateUrlOpenerForTesting([&](const std::wstring& url) { opened.push_back(url); });
  OpenWindow();
  window_->StartUpdaterProgram();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], DownloadPageUrl());
}

TEST_F(ShelfAccountTest, TheBossKeyHidesAndShowsTheMainAndTheReadingWindow) {
  OpenWindow();
  // This window is never handed to window_; the reading window's class name is what it has in
  // common with the real one.
  FakeReaderWindow reader;
  ASSERT_NE(reader.Create(0, L"阅读", kMainWindowStyle, 0, 50, 50, 400, 300), 0u);
  reader.ShowWindow(true, false);
  ASSERT_TRUE(uitest::PumpUntil([&] { return reader.IsVisible(); }));

  // Visible main window: both go.
  window_->ToggleBossKey();
  ASSERT_TRUE(uitest::PumpUntil([&] { return !window_->IsVisible() && !reader.IsVisible(); }));
  // Both hidden: both come back.
  window_->ToggleBossKey();
  ASSERT_TRUE(uitest::PumpUntil([&] { return window_->IsVisible() && reader.IsVisible(); }));
  // Main in the tray, reader shown: the main window comes, the reader goes.
  window_->ShowWindow(false, false);
  ASSERT_TRUE(uitest::PumpUntil([&] { return !window_->IsVisible(); }));
  // In all three steps each window ends up opposite to how it was, so here they swap rather than
  // both showing or both hiding.
  window_->ToggleBossKey();
  ASSERT_TRUE(uitest::PumpUntil([&] { return window_->IsVisible() && !reader.IsVisible(); }));
  reader.DestroyWindow();
}

// A signed-in user with a download of theirs that waits at the site and a
// change in the sync queue.
class ShelfSignOutTest : public ShelfAccountTest {
 protected:
  // Callers wrap this in ASSERT_NO_FATAL_FAILURE, because a failed ASSERT here leaves only this
  // helper and the test would run on half prepared.
  void SignInWithHeldDownload() {
    OpenWindow();
    userFile_ = UserDatabasePath(L"u7");
    UserAccount::Instance().SetUser(L"u7", L"读者", L"token", 0, 0, 0);
    window_->OnUserChanged();
    BookshelfDb& db = BookshelfDb::Instance();
    // OnUserChanged has to have switched the database before the rows below are written, or they
    // would land in the shared shelf.
    ASSERT_EQ(db.GetPath(), userFile_);
    site_.AddBook(MakeFakeBook("1", L"书一", L"某人", {"1", "2"}));
    // Held before the job starts, so the download cannot finish and the job count stays at 1 until
    // ReleaseHeld.
    site_.HoldChapter("1", "1");
    ASSERT_TRUE(site_.Start());
    SiteRuleStore::Instance().SetRules({site_.Rule()});
    db.AddBookRow(site_.Source(), L"1", site_.WideUrl("/book/1/"), L"Fake", L"书一");
    db.MarkBookOnShelf(site_.Source(), L"1");
    window_->GetJobRegistry()->StartJob(site_.Source(), L"1");
    ASSERT_EQ(window_->GetJobRegistry()->JobCount(), 1u);
    QueueBookAddedChange(L"fakesite", L"1", L"书一");
  }
  // Nothing of the user's book is in the open database: no row, no chapter.
  void ExpectNoRowOfTheBook() {
    BookshelfDb& db = BookshelfDb::Instance();
    BookRecord book;
    EXPECT_FALSE(db.LoadBook(L"fakesite", L"1", book));
    std::vector<ChapterRecord> chapters;
    db.LoadChapters(L"fakesite", L"1", chapters);
    EXPECT_TRUE(chapters.empty());
    std::vector<PendingChange> changes;
    db.LoadPendingBookChanges(changes);
    EXPECT_TRUE(changes.empty());
  }
  std::wstring userFile_;
  FakeNovelSite site_{L"fakesite", FakeCharset::Utf8};
};

TEST_F(ShelfSignOutTest, SignOutEndsTheUsersDownloadsFirstAndKeepsTheirChangesInTheirOwnShelf) {
  ASSERT_NO_FATAL_FAILURE(SignInWithHeldDownload());
  BookshelfDb& db = BookshelfDb::Instance();
  const std::wstring& userFile = userFile_;
  FakeNovelSite& site = site_;

  // Declining the question changes nothing.
  uitest::AnswerNextModal(ControlId(MessageDialogControl::CancelButton));
  window_->SignOut();
  EXPECT_TRUE(UserAccount::Instance().IsLoggedIn());
  EXPECT_EQ(window_->GetJobRegistry()->JobCount(), 1u);
  EXPECT_EQ(db.GetPath(), userFile);

  uitest::AnswerNextModal(ControlId(MessageDialogControl::OkButton));
  window_->SignOut();
  // Released only after the sign-out has returned: a job that survived it would now write through
  // the same BookshelfDb instance, into the shared database, and the check after the pump would
  // find its rows.
  site.ReleaseHeld();
  EXPECT_FALSE(UserAccount::Instance().IsLoggedIn());
  EXPECT_EQ(window_->GetJobRegistry()->JobCount(), 0u);
  EXPECT_EQ(db.GetPath(), DatabasePath());
  EXPECT_TRUE(Control(ShelfControl::SignInButton)->IsVisible());
  // The shared shelf holds nothing of the user's, also once the site answers ...
  uitest::Pump(300);
  ExpectNoRowOfTheBook();
  std::vector<PendingChange> changes;
  // ... and the user's own keeps the book and the change for the next sign-in.
  db.Close();
  db.Open(userFile);
  EXPECT_TRUE(db.IsBookOnShelf(L"fakesite", L"1"));
  db.LoadPendingBookChanges(changes);
  EXPECT_EQ(changes.size(), 1u);
  db.Close();
  db.Open(DatabasePath());
}

TEST_F(ShelfSignOutTest, ADownloadThatDoesNotEndInTimeKeepsTheUserOnTheirOwnShelf) {
  ASSERT_NO_FATAL_FAILURE(SignInWithHeldDownload());
  BookshelfDb& db = BookshelfDb::Instance();
  // The download is let go at once, so it may still write when the wait ends.
  window_->SetSignOutLimitForTesting(0);
  uitest::AnswerNextModal(ControlId(MessageDialogControl::OkButton));
  window_->SignOut();
  EXPECT_TRUE(UserAccount::Instance().IsLoggedIn());
  EXPECT_EQ(db.GetPath(), userFile_);
  // The job has left the registry although the sign-out did not go through. With a count of 0 the
  // second SignOut asks no question, which is why no answer is armed for it.
  EXPECT_EQ(window_->GetJobRegistry()->JobCount(), 0u);
  site_.ReleaseHeld();
  uitest::Pump(300);
  // Once it has ended, the sign-out goes through; the shared shelf got nothing.
  window_->SetSignOutLimitForTesting(kBoundedStepMs);
  window_->SignOut();
  EXPECT_FALSE(UserAccount::Instance().IsLoggedIn());
  EXPECT_EQ(db.GetPath(), DatabasePath());
  ExpectNoRowOfTheBook();
}

TEST_F(ShelfAccountTest, WithNoDownloadRunningSignOutAsksNothing) {
  OpenWindow();
  UserAccount::Instance().SetUser(L"u8", L"读者", L"token", 0, 0, 0);
  bool asked = false;
  // Had the question come, this answer would have declined it and left the user signed in, so both
  // checks below would fail.
  uitest::AnswerNextModal(kIdCancel, [&](UiWindow&) { asked = true; });
  window_->SignOut();
  EXPECT_FALSE(asked);
  EXPECT_FALSE(UserAccount::Instance().IsLoggedIn());
  uitest::Reset();
}

}  // namespace
}  // namespace lumvel::test
