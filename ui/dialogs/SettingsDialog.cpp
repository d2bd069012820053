/*
 * Shows the stored settings in a tabbed window, writes them back on Apply or OK, and runs update
 * checks on the bookshelf window's updater. Init fills the lists and loads the values before it
 * lets edits enable Apply; Notify then routes clicks and changes, and ApplySettings validates the
 * number fields before it stores anything. A check borrows the updater by swapping its listener
 * and flags, and a polling timer gives them back afterwards. The updater's worker thread only
 * saves the offer under a lock and posts messages; windows are opened on the user-interface
 * thread.
 */
#include "ui/dialogs/SettingsDialog.h"

#include <chrono>
#include <cwchar>
#include <cstdint>
#include <iterator>
#include <thread>
#include <tuple>

#include "cloud/OnlineUpdater.h"
#include "foundation/AppFolders.h"
#include "foundation/Autostart.h"
#include "foundation/FileSystem.h"
#include "foundation/MachineInfo.h"
#include "foundation/ServiceAddress.h"
#include "foundation/Settings.h"
#include "foundation/Shell.h"
#include "foundation/StringUtil.h"
#include "ui/dialogs/CacheCleanupDialog.h"
#include "ui/dialogs/FamilyDialog.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/dialogs/UpdateDialog.h"
#include "ui/kit/CommonDialogs.h"
#include "ui/kit/GlobalHotkey.h"
#include "ui/kit/UiControl.h"
#include "ui/kit/UiControls.h"
#include "ui/kit/UiListView.h"
#include "ui/shelf/HotkeyText.h"
#include "ui/shelf/ShelfTexts.h"
#include "ui/shelf/ShelfWindow.h"

namespace lumvel {

namespace {

using Control = SettingsControl;

// Bounds the tab ids that OnClick accepts: FirstTab is 102, so 102 to 105 select pages 0 to 3.
constexpr int32_t kPageCount = 4;
// The position in this array is the row number in the interval list: row 3 stands for 120. The
// rows of the layout must keep this order, since loading and applying both convert through it.
constexpr int32_t kIntervals[] = {0, 30, 60, 120, 180, 240, 300, 360};
constexpr int32_t kLevelFirst = 1;
constexpr int32_t kLevelLast = 10;
constexpr int32_t kCountFirst = 5;
constexpr int32_t kCountLast = 200;
// A row, not a level: row 4 is level 5, because the list starts at 1.
constexpr int32_t kDefaultLevelRow = 4;
// Also a row: the list starts at 5, so row 25 is the number 30.
constexpr int32_t kDefaultCountRow = 25;
constexpr int32_t kF9 = 0x78;
// This bound and the one below are also written out in the two messages for bad numbers, so change
// them together.
constexpr int32_t kLargestCacheLimitMb = 1024 * 1024;
constexpr int32_t kLargestCheckDays = 99;
constexpr wchar_t kDefaultCacheLimit[] = L"500";
constexpr wchar_t kDefaultCheckDays[] = L"7";
constexpr wchar_t kBlanks[] = L" \t\r\n";

constexpr wchar_t kFreeGb[] = L"可用空间：%llu GB";
constexpr wchar_t kFreeMb[] = L"可用空间：%llu MB";
constexpr wchar_t kFreeKb[] = L"可用空间：%llu KB";
constexpr wchar_t kFreeBytes[] = L"可用空间：%llu 字节";
constexpr wchar_t kPickFolderTitle[] = L"选择书籍存储目录";
constexpr wchar_t kBadCacheLimit[] = L"缓存上限要填 1 到 1048576 之间的整数（单位 MB）。";
constexpr wchar_t kBadCheckDays[] = L"检查新版本的间隔要填 0 到 99 之间的整数（单位天）。";
constexpr wchar_t kCleanTitle[] = L"清理缓存";
constexpr wchar_t kCleanQuestion[] = L"要删除所有已下载的章节吗？书架上的书籍会保留，阅读时再重新下载。";
constexpr wchar_t kNoUpdate[] = L"当前已是最新版本。";
constexpr wchar_t kNoUpdateCaption[] = L"检查新版本";

constexpr uint32_t kTimerShowOffer = 1001;
constexpr uint32_t kTimerCheckPoll = 1002;
constexpr uint32_t kCheckPollMs = 50;
// Posted by the worker-thread callbacks and received in HandleCustomMessage; the two ids must stay
// distinct.
constexpr uint32_t kMsgNoUpdate = kWmUser + 1;
constexpr uint32_t kMsgUpdateOffer = kWmUser + 2;

constexpr wchar_t kNoHotkeyNote[] = L"当前桌面不支持全局热键，显示/隐藏热键不可用。";

// The whole text as a decimal number in [low, high]; false otherwise.
bool ReadNumber(std::wstring text, int32_t low, int32_t high, int32_t& value) {
  TrimLeft(text, kBlanks);
  TrimRight(text, kBlanks);
  // Nine digits are at most 999999999, so the sum below and the final cast to 32 bits cannot
  // overflow. Longer text is refused even when it is only padded with zeros.
  if (text.empty() || text.size() > 9) return false;
  int64_t number = 0;
  for (wchar_t c : text) {
    // Signs, separators and inner blanks fail here: " 500 " reads as 500, but "+5", "-1" and "5 0"
    // are refused.
    if (c < L'0' || c > L'9') return false;
    number = number * 10 + (c - L'0');
  }
  if (number < low || number > high) return false;
  // Written only on success; after a false result the caller's variable is unchanged.
  value = static_cast<int32_t>(number);
  return true;
}

// The nearest folder of `path` that exists ("" when none does).
std::wstring ExistingFolderOf(std::wstring path) {
  // Climbs one level per turn. If /data exists but /data/books does not, "/data/books/new/" loses
  // its slash, becomes /data/books and then /data, which is returned.
  while (!path.empty() && !FolderExists(path)) {
    TrimRight(path, L"/");
    const std::wstring parent = ParentFolder(path);
    // A path that is its own parent cannot be climbed further; without this test the loop would
    // never end.
    if (parent == path) return {};
    path = parent;
  }
  return path;
}

}  // namespace

SettingsDialog::SettingsDialog(ShelfWindow* shelf) : shelf_(shelf) {}

// The updater may still hold this dialog as its listener, so it has to be given back before the
// object goes away.
SettingsDialog::~SettingsDialog() { EndCheck(); }

std::wstring SettingsDialog::FormatFreeSpace(uint64_t freeBytes) {
  const wchar_t* pattern = kFreeBytes;
  uint64_t amount = freeBytes;
  // Tests the largest unit first, and the shift drops the remainder: 1610612736 bytes (one and a
  // half GB) shows as 1 GB, and 1023 bytes stay bytes.
  if ((freeBytes >> 30) > 0) {
    pattern = kFreeGb;
    amount = freeBytes >> 30;
  } else if ((freeBytes >> 20) > 0) {
    pattern = kFreeMb;
    amount = freeBytes >> 20;
  } else if ((freeBytes >> 10) > 0) {
    pattern = kFreeKb;
    amount = freeBytes >> 10;
  }
  wchar_t buffer[64];
  // The cast matches %llu in the patterns, as uint64_t may be a different type of the same width.
  swprintf(buffer, sizeof buffer / sizeof buffer[0], pattern,
           static_cast<unsigned long long>(amount));
  return buffer;
}

intptr_t SettingsDialog::OnCreate(UiMessage&, bool& handled) {
  handled = true;
  // Returning -1 reports that the window could not be built from its layout.
  if (!CreateFromLayout(L"SettingsDialog.xml")) return -1;
  ResizeToLayout();
  CenterWindow();
  return 0;
}

void SettingsDialog::SetChecked(Control id, bool on) {
  if (UiControl* control = GetPaintManager().FindControl(id)) control->Select(on, false);
}

// A control absent from the layout counts as unchecked.
bool SettingsDialog::IsChecked(Control id) {
  UiControl* control = GetPaintManager().FindControl(id);
  return control != nullptr && control->IsSelected();
}

void SettingsDialog::SelectRow(Control id, int32_t row) {
  if (auto* combo = dynamic_cast<UiCombo*>(GetPaintManager().FindControl(id)))
    combo->SelectItem(row, false);
}

// Gives -1 when the list is missing; ApplySettings skips negative rows and so keeps the stored
// value.
int32_t SettingsDialog::SelectedRow(Control id) {
  auto* combo = dynamic_cast<UiCombo*>(GetPaintManager().FindControl(id));
  return combo ? combo->GetCurSel() : -1;
}

void SettingsDialog::SetText(Control id, const std::wstring& text) {
  if (UiControl* control = GetPaintManager().FindControl(id)) control->SetText(text);
}

// A missing control reads as empty text, which ReadNumber refuses.
std::wstring SettingsDialog::GetText(Control id) {
  UiControl* control = GetPaintManager().FindControl(id);
  return control ? control->GetText() : std::wstring();
}

void SettingsDialog::EnableApply() {
  // Events that arrive while Init is still filling the controls are not edits by the reader, so
  // they must not enable Apply.
  if (!initialised_) return;
  if (UiControl* apply = GetPaintManager().FindControl(Control::ApplyButton))
    apply->SetEnabled(true);
}

// The order matters: the lists need their rows before LoadSettings can select one, and
// initialised_ is set last so that loading does not count as a change.
void SettingsDialog::Init() {
  ShowPage(0);
  for (auto [id, first, last] : {std::tuple{Control::Level, kLevelFirst, kLevelLast},
                                 std::tuple{Control::Count, kCountFirst, kCountLast}}) {
    auto* combo = dynamic_cast<UiCombo*>(GetPaintManager().FindControl(id));
    if (combo == nullptr) continue;
    combo->RemoveAll();
    // Adds the numbers in ascending order without gaps, so row plus first is the number.
    // LoadSettings and ApplySettings rely on this instead of reading the tag.
    for (int32_t number = first; number <= last; ++number) {
      auto* row = new UiListTextElement();
      row->SetText(std::to_wstring(number));
      row->SetTag(number);
      combo->Add(row);
    }
  }
  if (!GlobalHotkey::IsSupported()) {
    SetText(Control::HotkeyNote, kNoHotkeyNote);
    // With the field and the F9 button disabled the key cannot be edited here, and the note says
    // why.
    if (UiControl* field = GetPaintManager().FindControl(Control::Hotkey)) field->SetEnabled(false);
    if (UiControl* f9 = GetPaintManager().FindControl(Control::HotkeyF9Button)) f9->SetEnabled(false);
  }
  LoadSettings();
  initialised_ = true;
}

void SettingsDialog::LoadSettings() {
  const AppSettings& settings = AppSettings::Instance();
  SetChecked(Control::StartWithDesktop, IsAutostartOn());
  SetChecked(Control::CloseToTray, settings.GetCloseToTray());
  // The two close choices are one stored flag shown as opposites; only CloseToTray is read back
  // when applying.
  SetChecked(Control::CloseEnds, !settings.GetCloseToTray());
  SelectRow(Control::StartPage, settings.GetStartPageOption() ? 1 : 0);
  // Keeps the stored key in the members as well as in the field, so that ApplySettings can tell
  // whether the reader changed it and can put it back.
  ParseHotkeyText(settings.GetToggleHotkey(), hotkeyKey_, hotkeyFlags_);
  if (auto* field = dynamic_cast<UiHotkeyField*>(GetPaintManager().FindControl(Control::Hotkey)))
    field->SetHotkey(hotkeyKey_, hotkeyFlags_);
  const int32_t interval = settings.GetIntervalChoice();
  for (int32_t row = 0; row < static_cast<int32_t>(std::size(kIntervals)); ++row) {
    // A stored interval that is not in the table selects nothing here, and the list keeps the row
    // it had.
    if (kIntervals[row] == interval) SelectRow(Control::Interval, row);
  }
  // Turns the stored number into a row: level 5 is row 4, and a count of 30 is row 25.
  SelectRow(Control::Level, settings.GetLevelChoice() - kLevelFirst);
  SelectRow(Control::Count, settings.GetCountChoice() - kCountFirst);
  SetText(Control::Folder, settings.GetDownloadFolder());
  ShowFreeSpace();
  SetChecked(Control::AutoCacheCheck, settings.GetAutoCacheCheck());
  SetText(Control::CacheLimit, std::to_wstring(settings.GetCacheLimitMb()));
  SetChecked(Control::ShowNews, settings.GetShowNews());
  SetChecked(Control::NotifyUpdates, settings.GetNotifyBookUpdates());
  SetChecked(Control::ConfirmExit, settings.GetConfirmExitWhileDownloading());
  SetChecked(Control::CheckAtStart, settings.GetUpdateCheckAtStart());
  SetChecked(Control::CheckByDays, !settings.GetUpdateCheckAtStart());
  SetText(Control::CheckDays, std::to_wstring(settings.GetUpdateCheckDays()));
  // A number field can be edited only while its option is on; Notify keeps this in step when the
  // reader switches the option.
  if (UiControl* days = GetPaintManager().FindControl(Control::CheckDays))
    days->SetEnabled(!settings.GetUpdateCheckAtStart());
  if (UiControl* limit = GetPaintManager().FindControl(Control::CacheLimit))
    limit->SetEnabled(settings.GetAutoCacheCheck());
}

// Both numbers are checked before the first setter runs, so a refused entry never leaves the
// settings half stored.
bool SettingsDialog::ApplySettings() {
  int32_t cacheLimit = 0;
  if (!ReadNumber(GetText(Control::CacheLimit), 1, kLargestCacheLimitMb, cacheLimit)) {
    // Brings up the page before the message, so the reader can see the field to correct.
    ShowPage(2);
    UiMessageBox(GetHandle(), kBadCacheLimit, GetTitle(), kMbOk | kMbIconWarning);
    return false;
  }
  int32_t checkDays = 0;
  // Zero days is accepted here, while the cache limit starts at 1. The field is checked even when
  // it is disabled.
  if (!ReadNumber(GetText(Control::CheckDays), 0, kLargestCheckDays, checkDays)) {
    ShowPage(3);
    UiMessageBox(GetHandle(), kBadCheckDays, GetTitle(), kMbOk | kMbIconWarning);
    return false;
  }
  AppSettings& settings = AppSettings::Instance();
  SetAutostart(IsChecked(Control::StartWithDesktop));
  settings.SetCloseToTray(IsChecked(Control::CloseToTray));
  settings.SetStartPageOption(SelectedRow(Control::StartPage) == 1);
  if (auto* field = dynamic_cast<UiHotkeyField*>(GetPaintManager().FindControl(Control::Hotkey))) {
    const int32_t key = field->GetKey();
    const int32_t flags = field->GetModifiers();
    // An unchanged key is not registered again.
    if ((key != hotkeyKey_ || flags != hotkeyFlags_) && shelf_ != nullptr) {
      // The bookshelf window keeps the old key, and says why, when the new
      // one cannot be bound.
      if (shelf_->RegisterToggleHotkey(key, static_cast<uint32_t>(flags))) {
        // Stored only after the binding succeeded. The members move along with it, so a second
        // Apply compares with the key now in use.
        settings.SetToggleHotkey(FormatHotkeyText(flags, key));
        hotkeyKey_ = key;
        hotkeyFlags_ = flags;
      } else {
        // Puts the working key back into the field; the remaining settings are still stored.
        field->SetHotkey(hotkeyKey_, hotkeyFlags_);
      }
    }
  }
  const int32_t interval = SelectedRow(Control::Interval);
  // The row indexes the table, so both ends are checked; no selection, -1, leaves the stored
  // interval as it is.
  if (interval >= 0 && interval < static_cast<int32_t>(std::size(kIntervals)))
    settings.SetIntervalChoice(kIntervals[interval]);
  if (const int32_t row = SelectedRow(Control::Level); row >= 0)
    settings.SetLevelChoice(row + kLevelFirst);
  if (const int32_t row = SelectedRow(Control::Count); row >= 0)
    settings.SetCountChoice(row + kCountFirst);
  // Kept only for the caller to read after the dialog closes, exactly as typed, without trimming.
  storageFolder_ = GetText(Control::Folder);
  settings.SetAutoCacheCheck(IsChecked(Control::AutoCacheCheck));
  settings.SetCacheLimitMb(cacheLimit);
  settings.SetShowNews(IsChecked(Control::ShowNews));
  settings.SetNotifyBookUpdates(IsChecked(Control::NotifyUpdates));
  settings.SetConfirmExitWhileDownloading(IsChecked(Control::ConfirmExit));
  settings.SetUpdateCheckAtStart(IsChecked(Control::CheckAtStart));
  settings.SetUpdateCheckDays(checkDays);
  // Disabled Apply means that nothing is pending, which is how OK knows it can close without
  // applying again.
  if (UiControl* apply = GetPaintManager().FindControl(Control::ApplyButton))
    apply->SetEnabled(false);
  return true;
}

// Changes the controls only; nothing is stored until the reader applies, so Cancel still discards
// the defaults.
void SettingsDialog::RestoreDefaults() {
  SetChecked(Control::StartWithDesktop, false);
  SetChecked(Control::CloseToTray, true);
  SetChecked(Control::CloseEnds, false);
  SelectRow(Control::StartPage, 0);
  SelectRow(Control::Interval, 0);
  SelectRow(Control::Level, kDefaultLevelRow);
  SelectRow(Control::Count, kDefaultCountRow);
  SetText(Control::Folder, DefaultDownloadFolder());
  ShowFreeSpace();
  SetChecked(Control::AutoCacheCheck, true);
  SetText(Control::CacheLimit, kDefaultCacheLimit);
  SetChecked(Control::ShowNews, true);
  SetChecked(Control::NotifyUpdates, true);
  SetChecked(Control::ConfirmExit, true);
  SetChecked(Control::CheckAtStart, true);
  SetChecked(Control::CheckByDays, false);
  SetText(Control::CheckDays, kDefaultCheckDays);
  // These two states follow from the defaults above: checking at start turns the days field off,
  // and the automatic cache check turns the limit field on.
  if (UiControl* days = GetPaintManager().FindControl(Control::CheckDays)) days->SetEnabled(false);
  if (UiControl* limit = GetPaintManager().FindControl(Control::CacheLimit)) limit->SetEnabled(true);
  EnableApply();
}

// Selects the page and also its tab, so that a page opened from code, as after a bad number, is
// marked like one opened by a click.
void SettingsDialog::ShowPage(int32_t index) {
  if (auto* pages = dynamic_cast<UiTabLayout*>(GetPaintManager().FindControl(Control::Pages)))
    pages->SelectItem(index);
  const int32_t first = static_cast<int32_t>(Control::FirstTab);
  if (UiControl* tab = GetPaintManager().FindControl(first + index)) tab->Select(true, false);
}

void SettingsDialog::ShowFreeSpace() {
  std::wstring folder = GetText(Control::Folder);
  TrimLeft(folder, kBlanks);
  TrimRight(folder, kBlanks);
  // With an empty field the text shown before is left in place.
  if (folder.empty()) return;
  std::wstring text;
  DriveInfo drive;
  if (IsAbsolutePath(folder)) {
    // The folder may not have been created yet, so the space is measured at its nearest existing
    // parent.
    const std::wstring existing = ExistingFolderOf(folder);
    if (!existing.empty() && GetDriveInfo(existing, drive) && drive.volumeRead != 0)
      text = FormatFreeSpace(drive.freeBytes);
  }
  // A relative path or an unreadable drive clears the text, so no figure from an earlier folder
  // remains.
  SetText(Control::FreeSpace, text);
}

void SettingsDialog::PickFolder() {
  const std::wstring folder = ShowFolderPicker(GetHandle(), GetText(Control::Folder), kPickFolderTitle);
  // An empty result leaves the field and the Apply button as they were.
  if (folder.empty()) return;
  SetText(Control::Folder, folder);
  ShowFreeSpace();
  EnableApply();
}

void SettingsDialog::OpenFolder() {
  // Only a folder: the shell would run a program named here.
  const std::wstring folder = GetText(Control::Folder);
  if (!FolderExists(folder)) return;
  ShellExecuteFile(nullptr, folder.c_str(), L"", nullptr);
}

// Deleting needs a yes first: the clean-up dialog is created only after the question was accepted,
// and a question that cannot be shown counts as no.
void SettingsDialog::CleanCache() {
  MessageDialog question;
  if (question.Create(GetHandle(), GetTitle(), kDialogStyle, 0) == 0) return;
  FamilyDialog::SetTitle(question, kCleanTitle);
  FamilyDialog::SetText(question, kCleanQuestion);
  question.ShowModal();
  if (!question.ok) return;
  CacheCleanupDialog cleanup;
  if (cleanup.Create(GetHandle(), GetTitle(), kDialogStyle, 0) == 0) return;
  cleanup.ShowModal();
}

void SettingsDialog::OnClick(int32_t id) {
  const int32_t firstTab = static_cast<int32_t>(Control::FirstTab);
  if (id >= firstTab && id < firstTab + kPageCount) {
    ShowPage(id - firstTab);
    return;
  }
  switch (static_cast<Control>(id)) {
    case Control::CloseButton:
    case Control::CancelButton:
      Close(kIdCancel);
      break;
    case Control::OkButton: {
      UiControl* apply = GetPaintManager().FindControl(Control::ApplyButton);
      // Applies only when something is pending. If a number is refused, the dialog stays open so
      // that the reader can correct it.
      if (apply && apply->IsEnabled() && !ApplySettings()) return;
      Close(kIdOk);
      break;
    }
    case Control::ApplyButton:
      ApplySettings();
      break;
    case Control::DefaultsButton:
      RestoreDefaults();
      break;
    case Control::HotkeyF9Button:
      if (auto* field = dynamic_cast<UiHotkeyField*>(GetPaintManager().FindControl(Control::Hotkey))) {
        // Fills in F9 without modifiers; it is registered only when the settings are applied.
        field->SetHotkey(kF9, 0);
        EnableApply();
      }
      break;
    case Control::DownloadPageButton:
      // The page opens only when its address passes the service check; otherwise the click does
      // nothing.
      if (const std::wstring page = DownloadPageUrl(); IsServicePageAddress(page)) OpenUrl(page);
      break;
    case Control::CheckNowButton:
    case Control::CheckNowVariantButton:
      // Both buttons share one path, and the id decides which kind of release is asked for.
      CheckNow(static_cast<Control>(id) == Control::CheckNowVariantButton);
      break;
    case Control::BrowseButton:
      PickFolder();
      break;
    case Control::OpenFolderButton:
      OpenFolder();
      break;
    case Control::CleanCacheButton:
      CleanCache();
      break;
    default:
      break;
  }
}

void SettingsDialog::Notify(NotifyEvent& event) {
  // Handled before the sender test, because initialisation does not depend on a sender.
  if (event.type == kNotifyWindowInit) {
    Init();
    return;
  }
  if (event.sender == nullptr) return;
  const int32_t id = event.sender->GetId();
  if (event.type == kNotifyClick) OnClick(id);
  if (event.type == kNotifyTextChanged && id == static_cast<int32_t>(Control::Folder))
    ShowFreeSpace();
  if (event.type == kNotifySelectChanged) {
    if (id == static_cast<int32_t>(Control::CheckByDays) ||
        id == static_cast<int32_t>(Control::CheckAtStart)) {
      // Either option of the pair may report the change, so the state is read from CheckByDays and
      // not taken from the sender.
      if (UiControl* days = GetPaintManager().FindControl(Control::CheckDays))
        days->SetEnabled(IsChecked(Control::CheckByDays));
    }
    if (id == static_cast<int32_t>(Control::AutoCacheCheck)) {
      if (UiControl* limit = GetPaintManager().FindControl(Control::CacheLimit))
        limit->SetEnabled(IsChecked(Control::AutoCacheCheck));
    }
  }
  // A reader's change of a setting enables Apply.
  const bool setting = (id >= static_cast<int32_t>(Control::StartWithDesktop) &&
                        id <= static_cast<int32_t>(Control::CheckDays)) ||
                       id == static_cast<int32_t>(Control::Folder) ||
                       id == static_cast<int32_t>(Control::AutoCacheCheck) ||
                       id == static_cast<int32_t>(Control::CacheLimit) ||
                       id == static_cast<int32_t>(Control::Hotkey);
  const bool change = event.type == kNotifyClick || event.type == kNotifySelectChanged ||
                      event.type == kNotifyTextChanged || event.type == kNotifyItemSelect;
  // The F9 button lies inside the id range but is no setting; OnClick enables Apply for it after
  // filling the field.
  if (setting && change && id != static_cast<int32_t>(Control::HotkeyF9Button)) EnableApply();
}

// ---- Checking for a new version ----

void SettingsDialog::EnableUpdateButtons(bool enable) {
  for (Control id : {Control::CheckNowButton, Control::CheckNowVariantButton}) {
    if (UiControl* button = GetPaintManager().FindControl(id)) button->SetEnabled(enable);
  }
}

void SettingsDialog::CheckNow(bool variant) {
  // One check at a time: a click is ignored while another is waiting or running, so the saved
  // updater state cannot be overwritten by this dialog's own.
  if (shelf_ == nullptr || checkWanted_ || checking_) return;
  EnableUpdateButtons(false);
  checkWanted_ = true;
  wantedVariant_ = variant;
  PollCheck();
}

// One step of the check, called directly by CheckNow and then on timer ticks. It waits while the
// updater is busy, then gives back a finished check of ours, then starts a wanted one, and stops
// the timer when nothing is left.
void SettingsDialog::PollCheck() {
  if (shelf_ == nullptr) return;
  Updater& updater = shelf_->GetUpdater();
  // The listener is read by the updater's worker: it changes only while
  // no check runs.
  if (updater.IsChecking()) {
    SetTimer(kTimerCheckPoll, kCheckPollMs);
    return;
  }
  if (checking_) {
    EndCheck();
    EnableUpdateButtons(true);
  }
  if (checkWanted_) {
    // Cleared before the start, so that the next tick does not begin a second check.
    checkWanted_ = false;
    // The three values belong to the bookshelf window and must be saved before they are replaced;
    // EndCheck restores them.
    shelfListener_ = updater.Listener;
    shelfDescriptionOnly_ = updater.DescriptionOnly;
    shelfReport_ = updater.Report;
    updater.Listener = this;
    updater.DescriptionOnly = true;
    updater.Report = true;
    // Marks the updater as borrowed. From here on EndCheck has something to restore, even if the
    // check is already over by the next tick.
    checking_ = true;
    updater.StartCheck(wantedVariant_);
    SetTimer(kTimerCheckPoll, kCheckPollMs);
    return;
  }
  KillTimer(kTimerCheckPoll);
}

void SettingsDialog::EndCheck() {
  // Drops a check that is still waiting, so closing the dialog early starts nothing.
  checkWanted_ = false;
  // Makes repeated calls harmless: after PollCheck has given the updater back, the destructor's
  // call returns here.
  if (!checking_ || shelf_ == nullptr) return;
  Updater& updater = shelf_->GetUpdater();
  // Its worker may still call this dialog: wait for it (loopback or a
  // request's time limit).
  while (updater.IsChecking()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Restored only after the worker has stopped, since it reads these fields while it runs.
  updater.Listener = shelfListener_;
  updater.DescriptionOnly = shelfDescriptionOnly_;
  updater.Report = shelfReport_;
  checking_ = false;
}

void SettingsDialog::OnNoUpdate() { PostMessage(kMsgNoUpdate); }

void SettingsDialog::OnUpdateOffer(int32_t code, const std::wstring& text, const UpdateInfo& info) {
  // Other codes are ignored and post no message.
  if (code != kOfferThroughUpdater && code != kOfferByDownload) return;
  {
    std::lock_guard<std::mutex> guard(offerLock_);
    offer_ = info;
    offer_.Kind = code;
    // The separate text serves as the address when the description brings none.
    if (offer_.DownloadUrl.empty()) offer_.DownloadUrl = text;
  }
  // Posted after the lock is released, so the receiving thread does not have to wait for it.
  PostMessage(kMsgUpdateOffer);
}

intptr_t SettingsDialog::HandleCustomMessage(UiMessage& message, bool& handled) {
  if (message.id == kMsgNoUpdate) {
    handled = true;
    UiMessageBox(GetHandle(), kNoUpdate, kNoUpdateCaption, kMbOk);
    EnableUpdateButtons(true);
    return 0;
  }
  if (message.id == kMsgUpdateOffer) {
    handled = true;
    // The notice is modal, so it opens from a short timer and this handler can return first.
    SetTimer(kTimerShowOffer, 10);
    EnableUpdateButtons(true);
    return 0;
  }
  return UiWindow::HandleCustomMessage(message, handled);
}

intptr_t SettingsDialog::OnTimer(UiMessage& message, bool& handled) {
  switch (static_cast<uint32_t>(message.wParam)) {
    case kTimerShowOffer:
      // Stopped before the notice opens; its modal loop could otherwise deliver the tick again and
      // open a second one.
      KillTimer(kTimerShowOffer);
      ShowUpdateOffer();
      break;
    case kTimerCheckPoll:
      PollCheck();
      break;
    default:
      break;
  }
  handled = false;
  return 0;
}

void SettingsDialog::ShowUpdateOffer() {
  UpdateInfo offer;
  {
    std::lock_guard<std::mutex> guard(offerLock_);
    // Works on a copy, because holding the lock while the notice is open would block the worker in
    // OnUpdateOffer.
    offer = offer_;
  }
  if (!ShowUpdateDialog(offer.OfferedVersion, offer.ExtraText, offer.ChangeList, *this)) return;
  if (offer.Kind != kOfferByDownload) {
    // No updater program here: the download page, and the program stays.
    if (IsServicePageAddress(DownloadPageUrl())) OpenUpdateOffer(offer);
    return;
  }
  // Checked before anything closes: a refused address leaves the program running.
  if (!IsServicePageAddress(offer.DownloadUrl)) return;
  OpenUpdateOffer(offer);
  // The reader downloads the new version: the program ends.
  if (UiWindow* reader = UiWindow::FindWindow(kReaderWindowClassName)) reader->Close();
  // This dialog closes before the bookshelf window that is its parent.
  Close(kIdCancel);
  if (shelf_ != nullptr) shelf_->Close();
}

}  // namespace lumvel
