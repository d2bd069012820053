/*
 * Turns each option into a fresh lookup in the settings file: getters pass a section, key and
 * default to the read helpers, then repair the result by clamping, snapping or falling back.
 * Setters turn the value into text and go through one write helper, which makes sure the data
 * folder exists first. Limits are applied on reading, not on writing, so a stored number may lie
 * outside the range its getter returns. Since nothing is cached here, no call order is needed
 * between getters and setters.
 */
#include "foundation/Settings.h"

#include <algorithm>

#include "foundation/AppFolders.h"
#include "foundation/IniFile.h"
#include "foundation/StringUtil.h"

namespace lumvel {

namespace k = settings_keys;

namespace {

// Passed as the read limit for the hotkey, the download folder and both service keys; the report
// field has its own smaller limit.
constexpr size_t kStringBuffer = 512;
constexpr size_t kReportFieldBuffer = 256;
// Both defaults yield to an entry in the service section, so a settings file can replace them
// without a rebuild.
constexpr wchar_t kDefaultRequestSigningKey[] = L"lv-sign-5c2e91d4b7a0";
constexpr wchar_t kDefaultApplicationKey[] = L"LvApp7Q2k9";

int64_t ReadNumber(const wchar_t* section, const wchar_t* key, int64_t defaultValue) {
  return ReadIniNumber(SettingsIniPath(), section, key, defaultValue);
}

int32_t ReadInt(const wchar_t* key, int32_t defaultValue) {
  // Keeps the low 32 bits instead of saturating: 4294967297 becomes 1, and 2147483648 becomes
  // -2147483648. Values that need the full range go through ReadNumber.
  const int64_t value = ReadNumber(k::kMainSection, key, defaultValue);
  // As a 32-bit profile integer.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

bool ReadSwitch(const wchar_t* key, int32_t defaultValue) {
  // Every stored number other than 1 is off, so 2 or -1 turns off even a switch whose default is
  // on.
  return ReadInt(key, defaultValue) == 1;
}

std::wstring ReadText(const wchar_t* section, const wchar_t* key, const std::wstring& defaultValue,
                      size_t buffer) {
  return ReadIniString(SettingsIniPath(), section, key, defaultValue, buffer);
}

bool Write(const wchar_t* section, const wchar_t* key, const std::wstring& value) {
  const std::wstring path = SettingsIniPath();
  // The folder has to exist before the file can be created in it, and an empty path is refused
  // before any folder is touched.
  if (path.empty() || !EnsureDataFolder()) return false;
  return WriteIniString(path, section, key, value);
}

// The result of Write is dropped here and in WriteSwitch, so setters built on them cannot tell the
// caller that saving failed.
void WriteNumber(const wchar_t* key, int64_t value) {
  Write(k::kMainSection, key, Int64ToString(value));
}

void WriteSwitch(const wchar_t* key, bool on) { Write(k::kMainSection, key, on ? L"1" : L"0"); }

const wchar_t* PlacementSection(bool mainWindow) {
  return mainWindow ? k::kMainWindowSection : k::kReaderWindowSection;
}

}  // namespace

AppSettings& AppSettings::Instance() {
  // A function-local static is initialised once even when several threads make the first call
  // together.
  static AppSettings instance;
  return instance;
}

bool AppSettings::GetCloseToTray() const { return ReadSwitch(k::kCloseToTray, 1); }
void AppSettings::SetCloseToTray(bool on) { WriteSwitch(k::kCloseToTray, on); }

bool AppSettings::GetStartPageOption() const { return ReadSwitch(k::kStartPageOption, 0); }
void AppSettings::SetStartPageOption(bool on) { WriteSwitch(k::kStartPageOption, on); }

std::wstring AppSettings::GetToggleHotkey() const {
  return ReadText(k::kMainSection, k::kToggleHotkey, L"", kStringBuffer);
}
void AppSettings::SetToggleHotkey(const std::wstring& text) {
  Write(k::kMainSection, k::kToggleHotkey, text);
}

int32_t AppSettings::GetIntervalChoice() const {
  // Must stay in descending order, because the first step not above the stored number wins: 200
  // passes over 360, 300 and 240 and returns 180. Ascending order would return 30 for everything
  // from 30 up.
  static constexpr int32_t kSteps[] = {360, 300, 240, 180, 120, 60, 30};
  const int32_t stored = ReadInt(k::kIntervalChoice, 0);
  for (int32_t step : kSteps) {
    if (stored >= step) return step;
  }
  return 0;
}
void AppSettings::SetIntervalChoice(int32_t value) { WriteNumber(k::kIntervalChoice, value); }

int32_t AppSettings::GetLevelChoice() const {
  // SetLevelChoice stores its argument unchecked: after storing 50 the file holds 50 while this
  // returns 10.
  return std::clamp(ReadInt(k::kLevelChoice, 5), 1, 10);
}
void AppSettings::SetLevelChoice(int32_t value) { WriteNumber(k::kLevelChoice, value); }

int32_t AppSettings::GetCountChoice() const {
  return std::clamp(ReadInt(k::kCountChoice, 30), 5, 200);
}
void AppSettings::SetCountChoice(int32_t value) { WriteNumber(k::kCountChoice, value); }

std::wstring AppSettings::GetDownloadFolder() const {
  const std::wstring defaultFolder = DefaultDownloadFolder();
  std::wstring folder = ReadText(k::kMainSection, k::kDownloadFolder, defaultFolder, kStringBuffer);
  // Covers a key that is present but has no text, for which the default given to the read may not
  // apply.
  if (folder.empty()) folder = defaultFolder;
  // Cleaning on read also covers hand-edited entries: "/data/books//" and "/data/books" both give
  // "/data/books/".
  TrimRight(folder, L"\\/");
  // Without this test an empty result would become "/", the root of the file system.
  if (!folder.empty()) folder += L'/';
  return folder;
}
void AppSettings::SetDownloadFolder(const std::wstring& folder) {
  Write(k::kMainSection, k::kDownloadFolder, folder);
}

bool AppSettings::GetAutoCacheCheck() const { return ReadSwitch(k::kAutoCacheCheck, 1); }
void AppSettings::SetAutoCacheCheck(bool on) { WriteSwitch(k::kAutoCacheCheck, on); }

int32_t AppSettings::GetCacheLimitMb() const {
  const int32_t stored = ReadInt(k::kCacheLimitMb, 500);
  // Zero and negative numbers mean the default here rather than "no limit"; there is no upper
  // bound.
  return stored <= 0 ? 500 : stored;
}
void AppSettings::SetCacheLimitMb(int32_t megabytes) { WriteNumber(k::kCacheLimitMb, megabytes); }

bool AppSettings::GetShowNews() const { return ReadSwitch(k::kShowNews, 1); }
void AppSettings::SetShowNews(bool on) { WriteSwitch(k::kShowNews, on); }

bool AppSettings::GetNotifyBookUpdates() const { return ReadSwitch(k::kNotifyBookUpdates, 1); }
void AppSettings::SetNotifyBookUpdates(bool on) { WriteSwitch(k::kNotifyBookUpdates, on); }

bool AppSettings::GetConfirmExitWhileDownloading() const { return ReadSwitch(k::kConfirmExit, 1); }
void AppSettings::SetConfirmExitWhileDownloading(bool on) { WriteSwitch(k::kConfirmExit, on); }

int32_t AppSettings::GetUpdateCheckDays() const {
  // Zero is a valid result and is passed on to the caller as it is.
  return std::clamp(ReadInt(k::kUpdateCheckDays, 7), 0, 99);
}
void AppSettings::SetUpdateCheckDays(int32_t days) { WriteNumber(k::kUpdateCheckDays, days); }

int64_t AppSettings::GetLastUpdateCheckTime() const {
  // Read as 64 bits because ReadInt would wrap a count of seconds above 2147483647 into a negative
  // time.
  return ReadNumber(k::kMainSection, k::kLastUpdateCheckTime, 0);
}
void AppSettings::SetLastUpdateCheckTime(int64_t seconds) {
  WriteNumber(k::kLastUpdateCheckTime, seconds);
}

bool AppSettings::GetUpdateCheckAtStart() const { return ReadSwitch(k::kUpdateCheckAtStart, 1); }
void AppSettings::SetUpdateCheckAtStart(bool on) { WriteSwitch(k::kUpdateCheckAtStart, on); }

bool AppSettings::GetSilentInstall() const { return ReadSwitch(k::kSilentInstall, 0); }

std::wstring AppSettings::GetReportField() const {
  return ReadText(k::kReportSection, k::kReportField, L"1", kReportFieldBuffer);
}

std::wstring AppSettings::RequestSigningKey() const {
  return ReadText(k::kServiceSection, k::kRequestSigningKey, kDefaultRequestSigningKey,
                  kStringBuffer);
}

std::wstring AppSettings::ApplicationKey() const {
  return ReadText(k::kServiceSection, k::kApplicationKey, kDefaultApplicationKey, kStringBuffer);
}

WindowPlacement AppSettings::ReadWindowPlacement(bool mainWindow) const {
  const wchar_t* section = PlacementSection(mainWindow);
  // ReadInt is tied to the main section, so placements read through ReadNumber with their own
  // section and narrow the value here.
  auto read = [section](const wchar_t* key) {
    return static_cast<int32_t>(ReadNumber(section, key, 0));
  };
  WindowPlacement placement;
  placement.left = read(k::kLeft);
  placement.top = read(k::kTop);
  placement.right = read(k::kRight);
  placement.bottom = read(k::kBottom);
  // Kept as the stored number, without the "exactly 1" test that ReadSwitch applies.
  placement.maximized = read(k::kMaximized);
  return placement;
}

bool AppSettings::WriteWindowPlacement(bool mainWindow, const WindowPlacement& placement) {
  const wchar_t* section = PlacementSection(mainWindow);
  bool ok = Write(section, k::kLeft, IntToString(placement.left));
  // Write stands to the left of && so that it still runs after an earlier failure. With the
  // operands swapped, one failed key would skip the remaining ones.
  ok = Write(section, k::kTop, IntToString(placement.top)) && ok;
  ok = Write(section, k::kRight, IntToString(placement.right)) && ok;
  ok = Write(section, k::kBottom, IntToString(placement.bottom)) && ok;
  ok = Write(section, k::kMaximized, IntToString(placement.maximized)) && ok;
  return ok;
}

}  // namespace lumvel
