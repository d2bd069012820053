#pragma once

// The settings file (SettingsIniPath): one accessor per option. AppSettings
// holds no data; every call reads or writes the file through IniFile, which
// keeps the file parsed and parses it again only when it changed on disk, so
// a value written by one window is seen at once by every other reader on any
// thread, and a change by another writer by the next read. A missing or
// unreadable file makes every getter return its default; a setter that
// cannot write leaves the file unchanged.

#include <cstdint>
#include <string>

namespace lumvel {

// Section and key texts of the settings file.
namespace settings_keys {
inline constexpr wchar_t kMainSection[] = L"setting";
inline constexpr wchar_t kCloseToTray[] = L"MinimizeToTray";
inline constexpr wchar_t kStartPageOption[] = L"StartPageOpt";
inline constexpr wchar_t kToggleHotkey[] = L"HotKey";
inline constexpr wchar_t kIntervalChoice[] = L"ShelfCheckInterval";
inline constexpr wchar_t kLevelChoice[] = L"LevelNo";
inline constexpr wchar_t kCountChoice[] = L"CountNo";
inline constexpr wchar_t kDownloadFolder[] = L"DownFolder";
inline constexpr wchar_t kAutoCacheCheck[] = L"AutoCacheChk";
inline constexpr wchar_t kCacheLimitMb[] = L"CacheLimitSize";
inline constexpr wchar_t kShowNews[] = L"ShowNewsWindow";
inline constexpr wchar_t kNotifyBookUpdates[] = L"NotifyUpd";
inline constexpr wchar_t kConfirmExit[] = L"ConfirmExitDown";
inline constexpr wchar_t kUpdateCheckDays[] = L"UpdateCheckDay";
inline constexpr wchar_t kLastUpdateCheckTime[] = L"LastUpdateCheckTime";
inline constexpr wchar_t kUpdateCheckAtStart[] = L"AutoCheck";
inline constexpr wchar_t kSilentInstall[] = L"AutoInstallUpdates";

inline constexpr wchar_t kReportSection[] = L"report";
inline constexpr wchar_t kReportField[] = L"Channel";

inline constexpr wchar_t kServiceSection[] = L"service";
inline constexpr wchar_t kRequestSigningKey[] = L"SigningKey";
inline constexpr wchar_t kApplicationKey[] = L"AppKey";

// Window placement sections and their five keys.
inline constexpr wchar_t kMainWindowSection[] = L"MainWindowPos";
inline constexpr wchar_t kReaderWindowSection[] = L"ReaderWindowPos";
inline constexpr wchar_t kLeft[] = L"Left";
inline constexpr wchar_t kTop[] = L"Top";
inline constexpr wchar_t kRight[] = L"Right";
inline constexpr wchar_t kBottom[] = L"Bottom";
inline constexpr wchar_t kMaximized[] = L"IsMaximized";
}  // namespace settings_keys

// Five numbers a window keeps of its placement; 0 when not stored.
struct WindowPlacement {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t maximized = 0;
};

class AppSettings {
 public:
  // The one settings object, created on first use, destroyed at process exit.
  static AppSettings& Instance();

  AppSettings(const AppSettings&) = delete;
  AppSettings& operator=(const AppSettings&) = delete;

  // Switches are stored as "1" and "0"; a switch getter is true only when the
  // stored number is exactly 1 (a missing key reads as its default).

  // Close button hides the window to the tray (default on).
  bool GetCloseToTray() const;
  void SetCloseToTray(bool on);
  // Start-page choice of a main-window browser control (default off).
  bool GetStartPageOption() const;
  void SetStartPageOption(bool on);
  // Show/hide hotkey text; "" when missing; at most 511 characters are read.
  std::wstring GetToggleHotkey() const;
  void SetToggleHotkey(const std::wstring& text);
  // Stored number snapped down to one of 0, 30, 60, 120, 180, 240, 300, 360
  // (below 30 gives 0, 360 and above give 360); default 0.
  int32_t GetIntervalChoice() const;
  void SetIntervalChoice(int32_t value);
  // Stored number clamped to 1..10; default 5.
  int32_t GetLevelChoice() const;
  void SetLevelChoice(int32_t value);
  // Stored number clamped to 5..200; default 30.
  int32_t GetCountChoice() const;
  void SetCountChoice(int32_t value);
  // The download folder (default DefaultDownloadFolder; an empty stored text
  // also gives it) with trailing "/" and "\" removed and exactly one "/"
  // appended; "" only when neither a stored text nor a data folder exists.
  // The folder is not created.
  std::wstring GetDownloadFolder() const;
  // Writes the text unchanged.
  void SetDownloadFolder(const std::wstring& folder);
  // Automatic cache check (default on).
  bool GetAutoCacheCheck() const;
  void SetAutoCacheCheck(bool on);
  // Cache limit in megabytes; 500 when missing, 0 or less.
  int32_t GetCacheLimitMb() const;
  void SetCacheLimitMb(int32_t megabytes);
  // News popup (default on).
  bool GetShowNews() const;
  void SetShowNews(bool on);
  // Book-updated notification (default on).
  bool GetNotifyBookUpdates() const;
  void SetNotifyBookUpdates(bool on);
  // Ask before exit while books download (default on).
  bool GetConfirmExitWhileDownloading() const;
  void SetConfirmExitWhileDownloading(bool on);
  // Update check interval in days, clamped to 0..99; default 7.
  int32_t GetUpdateCheckDays() const;
  void SetUpdateCheckDays(int32_t days);
  // Time of the last update check in seconds since 1970 as stored (default 0).
  int64_t GetLastUpdateCheckTime() const;
  void SetLastUpdateCheckTime(int64_t seconds);
  // Check for updates at every start (default on).
  bool GetUpdateCheckAtStart() const;
  void SetUpdateCheckAtStart(bool on);
  // Install updates without asking (default off; no writer).
  bool GetSilentInstall() const;

  // The report field of the second section, sent with the start-up report;
  // "1" when missing; at most 255 characters are read.
  std::wstring GetReportField() const;

  // Key appended to every text that request signatures digest. A setting with
  // a built-in default; never to be logged.
  std::wstring RequestSigningKey() const;
  // The ten-character prefix key that callers pass to RequestSignature. A
  // setting with a built-in default; never to be logged.
  std::wstring ApplicationKey() const;

  // Placement of the main window (mainWindow true) or of the reading window.
  // Read gives zeros for what is missing.
  WindowPlacement ReadWindowPlacement(bool mainWindow) const;
  // Writes all five numbers; false when the file cannot be written.
  bool WriteWindowPlacement(bool mainWindow, const WindowPlacement& placement);

 private:
  AppSettings() = default;
  ~AppSettings() = default;
};

}  // namespace lumvel
