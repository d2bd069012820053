// Closing the bookshelf window: to the tray, the question while books
// download, and the bounded shutdown that keeps every pending change.

#include <gtest/gtest.h>

#include "cloud/SyncChangeKinds.h"
#include "cloud/SyncClient.h"
#include "foundation/Settings.h"
#include "foundation/TextConvert.h"
#include "tests/support/FakeNovelSite.h"
#include "tests/support/ShelfWindowFixture.h"
#include "tests/support/SourcesTestSupport.h"
#include "ui/dialogs/CheckMessageDialog.h"

namespace lumvel::test {
namespace {

// Drives an open shelf window through close requests and checks what survives: a hidden window
// that still works, a quit called off, or a full stop with its data kept. A test opens the window
// first, since the held download is started through the window's job registry, and queues its
// answer to the modal question before it asks to quit. The fake site lives in the fixture, so that
// it outlasts the window whose job talks to it.
class ShelfWindowCloseTest : public ShelfWindowTest {
 protected:
  void TearDown() override {
    // The held chapter is let go before the base teardown, so a job still waiting for it can end,
    // and the site is destroyed last. Tests that start no download leave site_ null.
    if (site_) site_->ReleaseHeld();
    ShelfWindowTest::TearDown();
    site_.reset();
  }
  // A shelf book of the fake site whose download holds at its first
  // chapter, so that its job keeps running.
  void StartHeldDownload() {
    site_ = std::make_unique<FakeNovelSite>(L"fakesite", FakeCharset::Utf8);
    site_->AddBook(MakeFakeBook("1", L"书一", L"作者", {"1", "2"}));
    // The hold is set before the site starts and before the job does, so the download cannot slip
    // past chapter 1 and end early.
    site_->HoldChapter("1", "1");
    ASSERT_TRUE(site_->Start());
    SiteRuleStore::Instance().SetRules({site_->Rule()});
    BookshelfDb& db = BookshelfDb::Instance();
    db.AddBookRow(site_->Source(), L"1", site_->WideUrl("/book/1/"), L"Fake", L"书一");
    db.MarkBookOnShelf(site_->Source(), L"1");
    window_->GetJobRegistry()->StartJob(site_->Source(), L"1");
    ASSERT_EQ(window_->GetJobRegistry()->JobCount(), 1u);
  }
  // A change waiting in the sync client's queue, with no row yet.
  static void QueuePendingChange() { QueueBookAddedChange(L"fakesite", L"1", L"书一"); }
  // Counts rows in the database, not changes still in the sync client's queue; the difference
  // tells whether a change was stored.
  static size_t PendingRows() {
    std::vector<PendingChange> changes;
    BookshelfDb::Instance().LoadPendingBookChanges(changes);
    return changes.size();
  }
  void Quit() {
    // The flag comes first: without it, Close takes the path of the caption's button, which hides
    // the window to the tray.
    window_->SetQuitting(true);
    window_->Close();
  }
  std::unique_ptr<FakeNovelSite> site_;
};

using Id = CheckMessageDialogControl;

TEST_F(ShelfWindowCloseTest, WithCloseToTrayTheCloseButtonOnlyHides) {
  OpenWindow();
  AppSettings::Instance().SetCloseToTray(true);
  window_->SendMessage(kWmSysCommand, kScClose);
  ASSERT_TRUE(uitest::PumpUntil([&] { return !window_->IsVisible(); }));
  uitest::Pump(30);
  EXPECT_TRUE(window_->IsWindow());
  EXPECT_TRUE(window_->HasTimer(TIMER_PERIODIC_REQUEST));
  EXPECT_NE(window_->GetJobRegistry(), nullptr);
  EXPECT_NE(window_->GetNewsPopup(), nullptr);
}

TEST_F(ShelfWindowCloseTest, CancelInTheQuestionChangesNothing) {
  OpenWindow();
  StartHeldDownload();
  // The box is ticked and then the question cancelled, so the setting checked below must still be
  // on: a tick counts only together with the quit button.
  uitest::AnswerNextModal(ControlId(Id::CancelButton),
                          [](UiWindow& shown) { uitest::Click(shown, ControlId(Id::DoNotAskAgain)); });
  Quit();
  // Taking the log also empties it, so a later take shows only the questions asked since.
  ASSERT_TRUE(uitest::PumpUntil([&] { return uitest::TakeModalLog().size() == 1; }));
  uitest::Pump(50);
  EXPECT_TRUE(window_->IsWindow());
  EXPECT_TRUE(window_->IsVisible());
  // A cancelled quit must clear the flag again, or the plain Close below would quit instead of
  // hiding.
  EXPECT_FALSE(window_->IsQuitting());
  EXPECT_TRUE(window_->HasTimer(TIMER_PERIODIC_REQUEST));
  ASSERT_NE(window_->GetJobRegistry(), nullptr);
  EXPECT_TRUE(window_->GetJobRegistry()->IsJobRunning(site_->Source(), L"1"));
  EXPECT_TRUE(AppSettings::Instance().GetConfirmExitWhileDownloading());
  // The caption's button goes to the tray again, without a question.
  window_->Close();
  ASSERT_TRUE(uitest::PumpUntil([&] { return !window_->IsVisible(); }));
  EXPECT_TRUE(uitest::TakeModalLog().empty());
  EXPECT_TRUE(window_->IsWindow());
}

TEST_F(ShelfWindowCloseTest, ASecondQuitWhileTheQuestionIsOpenAsksNothingMore) {
  OpenWindow();
  StartHeldDownload();
  // The second Quit runs inside the callback, while the first question is still open and before
  // Cancel is pressed.
  uitest::AnswerNextModal(ControlId(Id::CancelButton), [&](UiWindow&) { Quit(); });
  Quit();
  ASSERT_TRUE(uitest::PumpUntil([&] { return uitest::TakeModalLog().size() == 1; }));
  uitest::Pump(100);
  EXPECT_TRUE(uitest::TakeModalLog().empty());
  EXPECT_TRUE(window_->IsWindow());
}

TEST_F(ShelfWindowCloseTest, QuittingWithADownloadAndASyncQueueStopsAllAndKeepsEveryChange) {
  OpenWindow();
  StartHeldDownload();
  QueuePendingChange();
  // No row yet, so the one row found after the quit can only have been written by it.
  ASSERT_EQ(PendingRows(), 0u);
  uitest::AnswerNextModal(ControlId(Id::QuitButton),
                          [](UiWindow& shown) { uitest::Click(shown, ControlId(Id::DoNotAskAgain)); });
  Quit();
  // The chapter is still held here, as only TearDown releases it, so the quit has to stop a job in
  // mid-request. The getters below work because the fixture's window object outlives its closed
  // window.
  ASSERT_TRUE(uitest::PumpUntil([&] { return !window_->IsWindow(); }, 30000));
  // The ticked box turns the question off.
  EXPECT_FALSE(AppSettings::Instance().GetConfirmExitWhileDownloading());
  EXPECT_EQ(window_->GetJobRegistry(), nullptr);
  EXPECT_EQ(window_->GetNewsPopup(), nullptr);
  EXPECT_EQ(window_->GetShelfChecker(), nullptr);
  EXPECT_EQ(DownloadManager::Instance().RunningCount(), 0u);
  EXPECT_EQ(SyncClient::Instance().QueuedChangeCount(), 0u);
  EXPECT_EQ(PendingRows(), 1u);  // stored in the database, nothing lost
  EXPECT_TRUE(BookshelfDb::Instance().IsBookOnShelf(L"fakesite", L"1"));
}

TEST_F(ShelfWindowCloseTest, WithoutDownloadsNothingIsAskedWhateverTheSwitch) {
  OpenWindow();
  // With the question switched on, the missing jobs are the only reason left for not asking.
  AppSettings::Instance().SetConfirmExitWhileDownloading(true);
  Quit();
  ASSERT_TRUE(uitest::PumpUntil([&] { return !window_->IsWindow(); }, 30000));
  EXPECT_TRUE(uitest::TakeModalLog().empty());
}

}  // namespace
}  // namespace lumvel::test
