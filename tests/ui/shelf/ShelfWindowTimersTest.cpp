// The bookshelf window's timers: the update check's due rule, the update
// notice (offer stored on a worker, dialog on the user-interface thread,
// only https pages of the service opened) and the upgrade run awaited from
// the main loop with a time limit.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "foundation/Settings.h"
#include "foundation/TextConvert.h"
#include "sources/SiteRuleStore.h"
#include "tests/support/ShelfWindowFixture.h"
#include "ui/dialogs/UpdateDialog.h"
#include "ui/popups/NewsPopup.h"

namespace lumvel::test {
namespace {

TEST(UpdateCheckDue, FollowsTheIntervalInDays) {
  constexpr int64_t kNow = 1'700'000'000;
  constexpr int64_t kDay = 86400;
  const struct {
    int64_t last;
    int32_t days;
    bool due;
  } cases[] = {
      {kNow - 1, 0, true},             // 0 days, one second ago
      {kNow, 0, false},                // 0 days, this second
      {kNow - 7 * kDay, 7, false},     // exactly the interval
      {kNow - 7 * kDay - 1, 7, true},  // a second beyond it
      {kNow - kDay, 7, false},
      {0, 7, true},                    // never checked
      {-5, 99, true},                  // a negative time counts as 0
      {kNow + kDay, 0, false},         // a stored time in the future
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShelfWindow::IsUpdateCheckDue(kNow, c.last, c.days), c.due)
        << "last " << c.last << " days " << c.days;
  }
}

class ShelfWindowTimersTest : public ShelfWindowTest {
 protected:
  void TearDown() override {
    SetUpdateUrlOpenerForTesting({});
    SetModuleFolderForTesting(L"");
    ShelfWindowTest::TearDown();
  }
  void RecordOpenedUrls() {
    SetUpdateUrlOpenerForTesting([this](const std::wstring& url) { opened_.push_back(url); });
  }
  // The updater's listener call, on a thread of its own.
  void OfferFromWorker(int32_t code, const UpdateInfo& info, const std::wstring& text = L"") {
    std::thread worker([&] { window_->OnUpdateOffer(code, text, info); });
    worker.join();
  }
  static UpdateInfo DownloadOffer(const std::wstring& url) {
    UpdateInfo info;
    info.OfferedVersion = L"9.1.0";
    info.ChangeList = L"更快的目录\r\n修正书架\r\n";
    info.Kind = kOfferByDownload;
    info.DownloadUrl = url;
    return info;
  }
  std::vector<std::wstring> opened_;
};

TEST_F(ShelfWindowTimersTest, TheUpdateCheckReportsWhenDueOrAtEveryStart) {
  OpenWindow();
  AppSettings& settings = AppSettings::Instance();
  settings.SetUpdateCheckDays(7);
  settings.SetLastUpdateCheckTime(static_cast<int64_t>(std::time(nullptr)) - 60);
  settings.SetUpdateCheckAtStart(false);
  window_->CheckForUpdate();
  EXPECT_FALSE(window_->GetUpdater().Report);
  settings.SetUpdateCheckAtStart(true);
  window_->CheckForUpdate();
  EXPECT_TRUE(window_->GetUpdater().Report);
  settings.SetUpdateCheckAtStart(false);
  settings.SetUpdateCheckDays(0);
  window_->CheckForUpdate();
  EXPECT_TRUE(window_->GetUpdater().Report);
  EXPECT_EQ(DownloadManager::Instance().RunningCount(), 0u);  // the updates base is off
}

TEST_F(ShelfWindowTimersTest, AnOfferFromTheWorkerIsShownAndItsServicePageOpened) {
  ASSERT_TRUE(SetServiceBase(ServiceBase::Updates, L"https://updates.example.org/lumvel"));
  OpenWindow();
  RecordOpenedUrls();
  std::wstring shownText;
  uitest::AnswerNextModal(ControlId(UpdateDialogControl::UpdateButton), [&](UiWindow& dialog) {
    shownText = dialog.GetPaintManager().FindControl(UpdateDialogControl::Message)->GetText();
  });
  const std::wstring url = L"https://updates.example.org/lumvel/get/9.1.0";
  OfferFromWorker(kOfferByDownload, DownloadOffer(url), url);
  EXPECT_EQ(window_->GetUpdateOffer().address, url);
  ASSERT_TRUE(uitest::PumpUntil([&] { return !opened_.empty(); }));
  EXPECT_EQ(opened_, std::vector<std::wstring>{url});
  EXPECT_NE(shownText.find(L"9.1.0"), std::wstring::npos);
  EXPECT_NE(shownText.find(L"修正书架"), std::wstring::npos);
  EXPECT_EQ(shownText.find(L'\r'), std::wstring::npos);
  // The window then closes itself: to the tray, as the switch says.
  EXPECT_TRUE(uitest::PumpUntil([&] { return !window_->IsVisible(); }));
  EXPECT_TRUE(window_->IsWindow());
}

TEST_F(ShelfWindowTimersTest, AnOfferOffTheServiceOrNotHttpsIsNotOpened) {
  ASSERT_TRUE(SetServiceBase(ServiceBase::Updates, L"https://updates.example.org/lumvel"));
  ASSERT_TRUE(SetServiceBase(ServiceBase::Site, L"https://www.example.org/"));
  OpenWindow();
  RecordOpenedUrls();
  for (const std::wstring url : {L"https://elsewhere.example.net/lumvel/get",
                                 L"http://updates.example.org/lumvel/get",
                                 L"https://updates.example.org/other/get",
                                 L"https://updates.example.org.evil.net/lumvel/get"}) {
    uitest::AnswerNextModal(ControlId(UpdateDialogControl::UpdateButton));
    OfferFromWorker(kOfferByDownload, DownloadOffer(url), url);
    ASSERT_TRUE(uitest::PumpUntil([&] { return !window_->HasTimer(TIMER_UPDATE_NOTICE) &&
                                               uitest::TakeModalLog().size() == 1; }))
        << WideToUtf8(url);
    EXPECT_TRUE(opened_.empty()) << WideToUtf8(url);
    EXPECT_TRUE(window_->IsVisible());  // nothing opened, nothing closed
  }
  // Cancel opens nothing either, also for a good address.
  uitest::AnswerNextModal(ControlId(UpdateDialogControl::CancelButton));
  OfferFromWorker(kOfferByDownload, DownloadOffer(L"https://www.example.org/get"));
  ASSERT_TRUE(uitest::PumpUntil([&] { return uitest::TakeModalLog().size() == 1; }));
  uitest::Pump(30);
  EXPECT_TRUE(opened_.empty());
  // Through the missing updater program: the download page, and the window stays.
  uitest::AnswerNextModal(ControlId(UpdateDialogControl::UpdateButton));
  OfferFromWorker(kOfferThroughUpdater, UpdateInfo{});
  ASSERT_TRUE(uitest::PumpUntil([&] { return !opened_.empty(); }));
  EXPECT_EQ(opened_, std::vector<std::wstring>{DownloadPageUrl()});
  uitest::Pump(30);
  EXPECT_TRUE(window_->IsVisible());
}

TEST_F(ShelfWindowTimersTest, AShelfSyncArmsTheShelfCheckWhichThenReplacesItsChecker) {
  keepStartTimers_ = true;
  OpenWindow();
  // The start with nobody signed in arms both; the sync arms them again.
  EXPECT_TRUE(window_->HasTimer(TIMER_SHELF_CHECK));
  EXPECT_TRUE(window_->HasTimer(TIMER_CACHE_CLEANUP));
  window_->KillTimer(TIMER_SHELF_CHECK);
  window_->KillTimer(TIMER_CACHE_CLEANUP);
  window_->PostMessage(WM_SHELF_SYNCED);
  ASSERT_TRUE(uitest::PumpUntil([&] { return window_->HasTimer(TIMER_SHELF_CHECK); }));
  EXPECT_TRUE(window_->HasTimer(TIMER_CACHE_CLEANUP));
  window_->RunShelfCheck();
  ASSERT_NE(window_->GetShelfChecker(), nullptr);
  EXPECT_TRUE(window_->HasTimer(TIMER_SHELF_CHECK));  // now every 30 minutes
  window_->GetNewsPopup()->AddNews(L"site", L"", L"1", L"书", L"第一章");
  window_->RunShelfCheck();  // an empty shelf: the pass ends at once
  ASSERT_NE(window_->GetShelfChecker(), nullptr);
  EXPECT_TRUE(window_->GetNewsPopup()->GetItems().empty());
  // Nothing was updated: no news shows.
  uitest::Pump(50);
  EXPECT_FALSE(window_->GetNewsPopup()->IsVisible());
}

class ShelfWindowUpgradeTest : public ShelfWindowTimersTest {
 protected:
  // A program file of the test's own that records its arguments, sleeps
  // `seconds` and ends.
  void PlaceProgram(const std::string& seconds) {
    const std::filesystem::path folder = dir_ / "program";
    std::filesystem::create_directories(folder);
    marker_ = (dir_ / "arguments").string();
    const std::string program = (folder / "lumvel").string();
    std::ofstream(program) << "#!/bin/sh\nexec </dev/null >/dev/null 2>&1\necho \"$@\" > '" << marker_ << "'\nsleep " << seconds
                           << "\n";
    ::chmod(program.c_str(), 0755);
    SetModuleFolderForTesting(Utf8ToWide(folder.string()));
  }
  // The rule store holds one rule more than the database, until reloaded.
  size_t SpoilRules() {
    SiteRuleStore& store = SiteRuleStore::Instance();
    store.Load();
    const size_t stored = store.RuleCount();
    std::vector<SiteRule> rules(stored + 1);
    rules.back().Source = L"spoiled";
    store.SetRules(rules);
    return stored;
  }
  std::string Arguments() {
    std::ifstream in(marker_);
    std::string line;
    std::getline(in, line);
    return line;
  }
  std::string marker_;
};

TEST_F(ShelfWindowUpgradeTest, TheUpgradeRunIsAwaitedFromTheMainLoopThenTheRulesReload) {
  OpenWindow();
  PlaceProgram("0.3");
  const size_t stored = SpoilRules();
  OfferFromWorker(kOfferRulesReplaced, UpdateInfo{});
  ASSERT_TRUE(uitest::PumpUntil([&] { return window_->IsUpgradeRunning(); }));
  // The loop keeps going meanwhile: a posted message is delivered.
  bool delivered = false;
  window_->SetTaskEventObserverForTesting([&](const TaskEventRecord&) { delivered = true; });
  window_->QueueTaskEvent({L"site", L"1", 0, 0, TaskEventRecord::Progress});
  ASSERT_TRUE(uitest::PumpUntil([&] { return delivered; }));
  EXPECT_TRUE(window_->IsUpgradeRunning());
  ASSERT_TRUE(uitest::PumpUntil([&] { return SiteRuleStore::Instance().RuleCount() == stored; }));
  EXPECT_FALSE(window_->IsUpgradeRunning());
  EXPECT_EQ(Arguments(), "-updatedata");
}

TEST_F(ShelfWindowUpgradeTest, AnUpgradeRunOverTimeIsLetGoAndTheRulesStay) {
  OpenWindow();
  PlaceProgram("30");
  const size_t stored = SpoilRules();
  window_->SetUpgradeTimeLimit(300);
  OfferFromWorker(kOfferRulesReplaced, UpdateInfo{});
  ASSERT_TRUE(uitest::PumpUntil([&] { return window_->IsUpgradeRunning(); }));
  EXPECT_TRUE(uitest::PumpUntil([&] { return !window_->IsUpgradeRunning(); }, 3000));
  uitest::Pump(100);
  EXPECT_EQ(SiteRuleStore::Instance().RuleCount(), stored + 1);
}

TEST_F(ShelfWindowUpgradeTest, AMissingProgramRunsNothing) {
  OpenWindow();
  SetModuleFolderForTesting(Utf8ToWide((dir_ / "nowhere").string()));
  const size_t stored = SpoilRules();
  OfferFromWorker(kOfferRulesReplaced, UpdateInfo{});
  uitest::Pump(100);
  EXPECT_FALSE(window_->IsUpgradeRunning());
  EXPECT_EQ(SiteRuleStore::Instance().RuleCount(), stored + 1);
}

}  // namespace
}  // namespace lumvel::test
