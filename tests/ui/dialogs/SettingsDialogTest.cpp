// The settings dialog opened from the bookshelf window, on a real database,
// a real settings file and a real autostart folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/Autostart.h"
#include "foundation/FileSystem.h"
#include "foundation/MachineInfo.h"
#include "foundation/Settings.h"
#include "foundation/TextConvert.h"
#include "cloud/OnlineUpdater.h"
#include "foundation/ServiceAddress.h"
#include "tests/support/FakeAccountService.h"
#include "tests/support/FakeService.h"
#include "tests/support/Screenshot.h"
#include "tests/support/ShelfWindowFixture.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/dialogs/UpdateDialog.h"
#include "ui/kit/GlobalHotkey.h"
#include "ui/kit/TestSeams.h"
#include "ui/kit/UiControls.h"
#include "ui/kit/UiListView.h"
#include "ui/shelf/HotkeyText.h"

namespace lumvel::test {
namespace {

using Id = SettingsControl;

UiControl* Find(UiWindow& dialog, Id id) { return dialog.GetPaintManager().FindControl(id); }
int32_t Row(UiWindow& dialog, Id id) { return dynamic_cast<UiCombo*>(Find(dialog, id))->GetCurSel(); }
bool Selected(UiWindow& dialog, Id id) { return Find(dialog, id)->IsSelected(); }
std::wstring Text(UiWindow& dialog, Id id) { return Find(dialog, id)->GetText(); }
bool Click(UiWindow& dialog, Id id) { return uitest::Click(Find(dialog, id)); }

class SettingsDialogTest : public ShelfWindowTest {
 protected:
  void SetUp() override {
    ShelfWindowTest::SetUp();
    folder_ = PathFromNative((dir_ / "books").string()) + L"/";
    AppSettings::Instance().SetDownloadFolder(folder_);
  }
  // Opens the dialog from the bookshelf window; `user` acts in it while it
  // is shown and ends it by a click.
  void RunDialog(const std::function<void(UiWindow&)>& user) {
    uitest::AnswerNextModal(uitest::kLeaveOpen, user);
    window_->OpenSettings();
  }
  std::wstring folder_;
};

TEST_F(SettingsDialogTest, ChangedSettingsAreStoredByOkAndShownAgainNextTime) {
  OpenWindow();
  RunDialog([&](UiWindow& dialog) {
    EXPECT_FALSE(Find(dialog, Id::ApplyButton)->IsEnabled());
    EXPECT_TRUE(Click(dialog, Id::StartWithDesktop));
    EXPECT_TRUE(Click(dialog, Id::CloseEnds));
    EXPECT_TRUE(uitest::ChooseItem(Find(dialog, Id::StartPage), 1));
    EXPECT_TRUE(uitest::ChooseItem(Find(dialog, Id::Interval), 3));
    EXPECT_TRUE(uitest::ChooseItem(Find(dialog, Id::Level), 2));
    EXPECT_TRUE(uitest::ChooseItem(Find(dialog, Id::Count), 195));
    EXPECT_TRUE(Click(dialog, Id::ShowNews));
    EXPECT_TRUE(Click(dialog, Id::NotifyUpdates));
    EXPECT_TRUE(Click(dialog, Id::ConfirmExit));
    EXPECT_TRUE(uitest::TypeText(Find(dialog, Id::CacheLimit), L"1234"));
    EXPECT_TRUE(Click(dialog, Id::AutoCacheCheck));
    EXPECT_FALSE(Find(dialog, Id::CacheLimit)->IsEnabled());
    EXPECT_TRUE(Click(dialog, Id::CheckByDays));
    EXPECT_TRUE(Find(dialog, Id::CheckDays)->IsEnabled());
    EXPECT_TRUE(uitest::TypeText(Find(dialog, Id::CheckDays), L"12"));
    EXPECT_TRUE(Find(dialog, Id::ApplyButton)->IsEnabled());
    EXPECT_TRUE(Click(dialog, Id::OkButton));
  });
  const AppSettings& settings = AppSettings::Instance();
  EXPECT_TRUE(IsAutostartOn());
  EXPECT_TRUE(FileExists(AutostartEntryPath()));
  EXPECT_NE(AutostartEntryPath().find(PathFromNative((dir_ / "config" / "autostart").string())),
            std::wstring::npos);
  EXPECT_FALSE(settings.GetCloseToTray());
  EXPECT_TRUE(settings.GetStartPageOption());
  EXPECT_EQ(settings.GetIntervalChoice(), 120);
  EXPECT_EQ(settings.GetLevelChoice(), 3);
  EXPECT_EQ(settings.GetCountChoice(), 200);
  EXPECT_FALSE(settings.GetShowNews());
  EXPECT_FALSE(settings.GetNotifyBookUpdates());
  EXPECT_FALSE(settings.GetConfirmExitWhileDownloading());
  EXPECT_FALSE(settings.GetAutoCacheCheck());
  EXPECT_EQ(settings.GetCacheLimitMb(), 1234);
  EXPECT_FALSE(settings.GetUpdateCheckAtStart());
  EXPECT_EQ(settings.GetUpdateCheckDays(), 12);
  EXPECT_EQ(settings.GetDownloadFolder(), folder_);

  // The file as a new reader sees it; then the dialog shows it all again, and
  // clearing the start with the desktop removes the entry.
  RunDialog([&](UiWindow& dialog) {
    EXPECT_TRUE(Selected(dialog, Id::StartWithDesktop));
    EXPECT_FALSE(Selected(dialog, Id::CloseToTray));
    EXPECT_TRUE(Selected(dialog, Id::CloseEnds));
    EXPECT_EQ(Row(dialog, Id::StartPage), 1);
    EXPECT_EQ(Row(dialog, Id::Interval), 3);
    EXPECT_EQ(Row(dialog, Id::Level), 2);
    EXPECT_EQ(Row(dialog, Id::Count), 195);
    EXPECT_EQ(Text(dialog, Id::Count), L"200");
    EXPECT_FALSE(Selected(dialog, Id::ShowNews));
    EXPECT_FALSE(Selected(dialog, Id::AutoCacheCheck));
    EXPECT_FALSE(Find(dialog, Id::CacheLimit)->IsEnabled());
    EXPECT_EQ(Text(dialog, Id::CacheLimit), L"1234");
    EXPECT_TRUE(Selected(dialog, Id::CheckByDays));
    EXPECT_EQ(Text(dialog, Id::CheckDays), L"12");
    EXPECT_EQ(Text(dialog, Id::Folder), folder_);
    EXPECT_TRUE(Click(dialog, Id::StartWithDesktop));
    EXPECT_TRUE(Click(dialog, Id::ApplyButton));
    EXPECT_FALSE(Find(dialog, Id::ApplyButton)->IsEnabled());
    EXPECT_TRUE(Click(dialog, Id::CancelButton));
  });
  EXPECT_FALSE(IsAutostartOn());
  EXPECT_FALSE(PathExists(AutostartEntryPath()));
}

TEST_F(SettingsDialogTest, StoredChoicesSelectTheirRowsAndApplyingStoresTheRowsValue) {
  struct Case {
    int32_t storedInterval;
    int32_t intervalRow;
    int32_t storedAfter;
  };
  OpenWindow();
  for (const Case c : {Case{120, 3, 120}, Case{90, 2, 60}, Case{0, 0, 0}, Case{999, 7, 360}}) {
    SCOPED_TRACE(c.storedInterval);
    AppSettings::Instance().SetIntervalChoice(c.storedInterval);
    AppSettings::Instance().SetLevelChoice(5);
    AppSettings::Instance().SetCountChoice(30);
    RunDialog([&](UiWindow& dialog) {
      EXPECT_EQ(Row(dialog, Id::Interval), c.intervalRow);
      EXPECT_EQ(Row(dialog, Id::Level), 4);
      EXPECT_EQ(Row(dialog, Id::Count), 25);
      // A change elsewhere, so that OK applies.
      EXPECT_TRUE(Click(dialog, Id::ShowNews));
      EXPECT_TRUE(Click(dialog, Id::OkButton));
    });
    EXPECT_EQ(AppSettings::Instance().GetIntervalChoice(), c.storedAfter);
    EXPECT_EQ(AppSettings::Instance().GetLevelChoice(), 5);
    EXPECT_EQ(AppSettings::Instance().GetCountChoice(), 30);
  }
}

TEST_F(SettingsDialogTest, DefaultsFillTheControlsAndAreStoredOnlyByApply) {
  AppSettings& settings = AppSettings::Instance();
  settings.SetCloseToTray(false);
  settings.SetLevelChoice(9);
  settings.SetCacheLimitMb(77);
  settings.SetShowNews(false);
  settings.SetUpdateCheckAtStart(false);
  settings.SetUpdateCheckDays(30);
  ASSERT_TRUE(SetAutostart(true));
  OpenWindow();
  // Defaults, then OK while Apply is off: nothing changes... except that
  // defaults enable Apply, so the reader's cancel is what keeps the file.
  RunDialog([&](UiWindow& dialog) {
    EXPECT_TRUE(Click(dialog, Id::DefaultsButton));
    EXPECT_TRUE(Find(dialog, Id::ApplyButton)->IsEnabled());
    EXPECT_FALSE(Selected(dialog, Id::StartWithDesktop));
    EXPECT_TRUE(Selected(dialog, Id::CloseToTray));
    EXPECT_EQ(Row(dialog, Id::Level), 4);
    EXPECT_EQ(Row(dialog, Id::Count), 25);
    EXPECT_EQ(Text(dialog, Id::CacheLimit), L"500");
    EXPECT_EQ(Text(dialog, Id::CheckDays), L"7");
    EXPECT_TRUE(Selected(dialog, Id::CheckAtStart));
    EXPECT_FALSE(Find(dialog, Id::CheckDays)->IsEnabled());
    EXPECT_TRUE(Click(dialog, Id::CancelButton));
  });
  EXPECT_FALSE(settings.GetCloseToTray());
  EXPECT_EQ(settings.GetLevelChoice(), 9);
  EXPECT_EQ(settings.GetCacheLimitMb(), 77);
  EXPECT_TRUE(IsAutostartOn());
  // OK while Apply is off closes without writing.
  const std::string before = test::ReadFileBytes(std::filesystem::path(PathToNative(SettingsIniPath())));
  RunDialog([&](UiWindow& dialog) { EXPECT_TRUE(Click(dialog, Id::OkButton)); });
  EXPECT_EQ(test::ReadFileBytes(std::filesystem::path(PathToNative(SettingsIniPath()))), before);
  // Defaults and OK store them.
  RunDialog([&](UiWindow& dialog) {
    EXPECT_TRUE(Click(dialog, Id::DefaultsButton));
    EXPECT_TRUE(Click(dialog, Id::OkButton));
  });
  EXPECT_TRUE(settings.GetCloseToTray());
  EXPECT_EQ(settings.GetLevelChoice(), 5);
  EXPECT_EQ(settings.GetCountChoice(), 30);
  EXPECT_EQ(settings.GetCacheLimitMb(), 500);
  EXPECT_TRUE(settings.GetShowNews());
  EXPECT_TRUE(settings.GetUpdateCheckAtStart());
  EXPECT_EQ(settings.GetUpdateCheckDays(), 7);
  EXPECT_FALSE(IsAutostartOn());
}

TEST_F(SettingsDialogTest, ANumberFieldThatIsNotANumberIsRefusedWithAMessageAndNothingStored) {
  struct Case {
    Id field;
    const wchar_t* text;
  };
  AppSettings::Instance().SetCacheLimitMb(321);
  AppSettings::Instance().SetUpdateCheckDays(5);
  AppSettings::Instance().SetShowNews(true);
  OpenWindow();
  for (const Case c : {Case{Id::CacheLimit, L"abc"}, Case{Id::CacheLimit, L"12abc"},
                       Case{Id::CacheLimit, L""}, Case{Id::CacheLimit, L"-5"},
                       Case{Id::CacheLimit, L"0"}, Case{Id::CacheLimit, L"99999999999"},
                       Case{Id::CheckDays, L"七"}, Case{Id::CheckDays, L"100"}}) {
    SCOPED_TRACE(WideToUtf8(c.text));
    uitest::TakeModalLog();
    bool stillOpen = false;
    RunDialog([&](UiWindow& dialog) {
      EXPECT_TRUE(Click(dialog, Id::ShowNews));
      if (c.field == Id::CheckDays) {
        EXPECT_TRUE(Click(dialog, Id::CheckByDays));
      }
      EXPECT_TRUE(uitest::TypeText(Find(dialog, c.field), c.text));
      uitest::AnswerNextModal(kIdOk);  // the message
      EXPECT_TRUE(Click(dialog, Id::OkButton));
      stillOpen = dialog.IsWindow() && dialog.IsVisible();
      EXPECT_TRUE(Find(dialog, Id::ApplyButton)->IsEnabled());
      EXPECT_TRUE(Click(dialog, Id::CancelButton));
    });
    EXPECT_TRUE(stillOpen);
    const std::vector<uitest::ModalRecord> log = uitest::TakeModalLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].kind, L"messagebox");
    EXPECT_NE(log[1].text.find(c.field == Id::CacheLimit ? L"缓存上限" : L"间隔"), std::wstring::npos);
    EXPECT_EQ(AppSettings::Instance().GetCacheLimitMb(), 321);
    EXPECT_EQ(AppSettings::Instance().GetUpdateCheckDays(), 5);
    EXPECT_TRUE(AppSettings::Instance().GetShowNews());
  }
}

TEST_F(SettingsDialogTest, ABoundHotkeyIsStoredOneThatCannotBeBoundKeepsTheOld) {
  if (!GlobalHotkey::IsSupported()) GTEST_SKIP() << "no global hotkeys on this display";
  AppSettings::Instance().SetToggleHotkey(L"Ctrl+Alt+U");
  OpenWindow();
  ASSERT_EQ(window_->GetHotkeyKey(), 'U');
  const uint32_t oldModifiers = window_->GetHotkeyModifiers();
  // A new combination typed into the field is bound and stored.
  RunDialog([&](UiWindow& dialog) {
    auto* field = dynamic_cast<UiHotkeyField*>(Find(dialog, Id::Hotkey));
    EXPECT_EQ(field->GetKey(), 'U');
    EXPECT_TRUE(uitest::PressKey(field, 'I', kKeyModControl | kKeyModAlt));
    EXPECT_EQ(field->GetKey(), 'I');
    EXPECT_TRUE(Click(dialog, Id::OkButton));
  });
  EXPECT_EQ(window_->GetHotkeyKey(), 'I');
  EXPECT_EQ(AppSettings::Instance().GetToggleHotkey(), L"Ctrl+Alt+I");
  // Ones that cannot be bound: a letter that typing needs, and a key the
  // desktop has no name for. Each is refused with the window's message and
  // the bound key stays, in the window and in the file.
  struct Case {
    int32_t key;
    int32_t flags;
  };
  for (const Case c : {Case{'A', kHotkeyShift}, Case{0xE8, kHotkeyControl | kHotkeyAlt}}) {
    SCOPED_TRACE(c.key);
    uitest::TakeModalLog();
    int32_t fieldAfter = 0;
    RunDialog([&](UiWindow& dialog) {
      auto* field = dynamic_cast<UiHotkeyField*>(Find(dialog, Id::Hotkey));
      field->SetHotkey(c.key, c.flags);
      EXPECT_TRUE(Click(dialog, Id::ShowNews));  // so that Apply is on
      uitest::AnswerNextModal(kIdOk);             // the window's message
      EXPECT_TRUE(Click(dialog, Id::ApplyButton));
      fieldAfter = field->GetKey();
      EXPECT_TRUE(Click(dialog, Id::CancelButton));
    });
    const std::vector<uitest::ModalRecord> log = uitest::TakeModalLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].className, L"LumvelMessageDialog");
    EXPECT_EQ(fieldAfter, 'I');
    EXPECT_EQ(window_->GetHotkeyKey(), 'I');
    EXPECT_EQ(window_->GetHotkeyModifiers(), oldModifiers);
    EXPECT_EQ(AppSettings::Instance().GetToggleHotkey(), L"Ctrl+Alt+I");
  }
}

TEST_F(SettingsDialogTest, FreeSpaceIsTheFolderFileSystemsInItsLargestUnit) {
  struct Case {
    uint64_t bytes;
    const wchar_t* text;
  };
  for (const Case c : {Case{1610612736ull, L"可用空间：1 GB"}, Case{921600ull, L"可用空间：900 KB"},
                       Case{5ull << 20, L"可用空间：5 MB"}, Case{1023ull, L"可用空间：1023 字节"},
                       Case{0ull, L"可用空间：0 字节"}}) {
    EXPECT_EQ(SettingsDialog::FormatFreeSpace(c.bytes), c.text);
  }
  ASSERT_TRUE(CreateFolderChain(folder_));
  DriveInfo drive;
  ASSERT_TRUE(GetDriveInfo(folder_, drive));
  OpenWindow();
  RunDialog([&](UiWindow& dialog) {
    EXPECT_EQ(Text(dialog, Id::FreeSpace), SettingsDialog::FormatFreeSpace(drive.freeBytes));
    // A folder not made yet shows its nearest folder's; a relative text none.
    EXPECT_TRUE(uitest::TypeText(Find(dialog, Id::Folder), folder_ + L"new/deeper"));
    EXPECT_EQ(Text(dialog, Id::FreeSpace), SettingsDialog::FormatFreeSpace(drive.freeBytes));
    EXPECT_TRUE(uitest::TypeText(Find(dialog, Id::Folder), L"books"));
    EXPECT_EQ(Text(dialog, Id::FreeSpace), L"");
    EXPECT_TRUE(Click(dialog, Id::CancelButton));
  });
}

// The check-now buttons against a loopback updates service; the site base
// is an https loopback address that is never fetched, only offered.
class SettingsDialogUpdateTest : public SettingsDialogTest {
 protected:
  SettingsDialogUpdateTest() : account_(service_) {}
  void SetUp() override {
    SettingsDialogTest::SetUp();
    ASSERT_TRUE(service_.Start());
    SetUpdateUrlOpenerForTesting([this](const std::wstring& url) { opened_.push_back(url); });
  }
  void TearDown() override {
    SettingsDialogTest::TearDown();
    SetUpdateUrlOpenerForTesting({});
  }
  FakeService service_;
  FakeAccountService account_;
  std::vector<std::wstring> opened_;
};

TEST_F(SettingsDialogUpdateTest, CheckNowShowsTheOfferOrTheNoUpdateMessageThroughTheShelfsUpdater) {
  OpenWindow();
  window_->KillTimer(TIMER_UPDATE_CHECK);  // only the dialog's checks
  ASSERT_TRUE(SetServiceBase(ServiceBase::Updates, service_.BaseUrl()));
  ASSERT_TRUE(SetServiceBase(ServiceBase::Site, L"https://127.0.0.1:9/site"));
  const std::string onSite = "https://127.0.0.1:9/site/get/99.0";
  const std::string elsewhere = "https://get.example/lumvel-99.0";
  struct Case {
    const char* what;
    std::string description;
    Id button;
    int32_t answer;                   // to the notice; -1: no notice, the message shows
    std::vector<std::wstring> opened;
    bool programEnds;
  };
  const Case cases[] = {
      {"no offer", "[setting]\nVersion=1.0.0.1\n", Id::CheckNowButton, -1, {}, false},
      {"test release only", "[setting]\nVersion=1.0.0.1\n[beta_setting]\nVersion=99.0\n[beta_updater]\nf=1\n",
       Id::CheckNowButton, -1, {}, false},
      {"offer declined", "[setting]\nVersion=99.0\nManual=1\nDownload=" + onSite + "\n",
       Id::CheckNowButton, ControlId(UpdateDialogControl::CancelButton), {}, false},
      {"offer off the service", "[setting]\nVersion=99.0\nManual=1\nDownload=" + elsewhere + "\n",
       Id::CheckNowButton, ControlId(UpdateDialogControl::UpdateButton), {}, false},
      {"test release through the updater program: the download page",
       "[setting]\nVersion=1.0.0.1\n[beta_setting]\nVersion=99.0\n[beta_updater]\nf=1\n",
       Id::CheckNowVariantButton, ControlId(UpdateDialogControl::UpdateButton),
       {DownloadPageUrl()}, false},
      {"offer on the site", "[setting]\nVersion=99.0\nManual=1\nDownload=" + onSite + "\n",
       Id::CheckNowButton, ControlId(UpdateDialogControl::UpdateButton),
       {PathFromNative(onSite)}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    account_.SetDescription(c.description);
    opened_.clear();
    uitest::TakeModalLog();
    bool stayed = false;
    RunDialog([&](UiWindow& dialog) {
      uitest::AnswerNextModal(c.answer < 0 ? kIdOk : c.answer);
      ASSERT_TRUE(Click(dialog, c.button));
      EXPECT_FALSE(Find(dialog, Id::CheckNowButton)->IsEnabled());
      EXPECT_FALSE(Find(dialog, Id::CheckNowVariantButton)->IsEnabled());
      ASSERT_TRUE(uitest::PumpUntil([&] {
        return c.programEnds ? !opened_.empty()
                             : Find(dialog, Id::CheckNowButton)->IsEnabled() &&
                                   !window_->GetUpdater().IsChecking() && !dialog.HasTimer(1001) &&
                                   !dialog.HasTimer(1002);
      }));
      if (c.programEnds) return;  // the dialog ends itself
      uitest::Pump(30);
      stayed = true;
      EXPECT_TRUE(Find(dialog, Id::CheckNowVariantButton)->IsEnabled());
      EXPECT_TRUE(Click(dialog, Id::CancelButton));
    });
    EXPECT_EQ(stayed, !c.programEnds);
    EXPECT_EQ(opened_, c.opened);
    const std::vector<uitest::ModalRecord> log = uitest::TakeModalLog();
    ASSERT_EQ(log.size(), 2u);  // the dialog, then the notice or the message
    EXPECT_EQ(log[0].className, L"LumvelSettingsDialog");
    EXPECT_EQ(log[1].kind, c.answer < 0 ? L"messagebox" : L"window");
    if (c.answer < 0) {
      EXPECT_EQ(log[1].text, L"当前已是最新版本。");
    }
    EXPECT_TRUE(log[1].answered);
    // The bookshelf window listens to its updater again, with its own flags.
    Updater& updater = window_->GetUpdater();
    EXPECT_EQ(updater.Listener, static_cast<UpdaterListener*>(window_.get()));
    EXPECT_FALSE(updater.DescriptionOnly);
    EXPECT_EQ(updater.Variant(), c.button == Id::CheckNowVariantButton);
    if (c.programEnds) {
      EXPECT_TRUE(uitest::PumpUntil([&] { return !window_->IsVisible(); }));
    } else {
      EXPECT_TRUE(window_->IsVisible());
    }
  }
  // One description request per check, nothing else fetched.
  EXPECT_EQ(service_.CountOf(fake_path::kUpdateDescription), std::size(cases));
}

TEST_F(SettingsDialogTest, DISABLED_PicturesOfEachPage) {
  const char* shots = std::getenv("LUMVEL_SHOT_DIR");
  if (shots == nullptr) GTEST_SKIP() << "LUMVEL_SHOT_DIR is not set";
  OpenWindow();
  RunDialog([&](UiWindow& dialog) {
    const char* names[] = {"settings-general", "settings-reminders", "settings-storage",
                           "settings-updates"};
    for (int32_t page = 0; page < 4; ++page) {
      EXPECT_TRUE(uitest::Click(dialog.GetPaintManager().FindControl(
          static_cast<int32_t>(Id::FirstTab) + page)));
      TakeScreenshot(shots, names[page]);
    }
    EXPECT_TRUE(Click(dialog, Id::CancelButton));
  });
}

}  // namespace
}  // namespace lumvel::test
