#pragma once

// The program's start on the user-interface thread, before the message loop:
// the command-line switches, the prerequisites check, the single-instance
// guard, the data upgrades and the database, the site rules, the bookshelf
// window, the start-up request (on a worker) and the window's placement.
// AppInstance holds what the start made and undoes it, in order, at the end.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lumvel {

class ShelfWindow;
class SingleInstance;
struct StartupRequest;

// Switches (after "-" or "/"); the upgrade switch is kUpgradeSwitch of
// ui/app/DataUpgrade.h.
inline constexpr wchar_t kRestartSwitch[] = L"restart";    // wait for the running one to end
inline constexpr wchar_t kRegistrySwitch[] = L"source";    // value: the install source to store
// The single-instance guard's name (lock file and socket in the runtime folder).
inline constexpr wchar_t kSingleInstanceName[] = L"lumvel-shelf";
// How long the restart road waits for the running instance, and how often it looks.
inline constexpr int32_t kRestartWaitMs = 30000;
inline constexpr int32_t kRestartPollMs = 1000;
// The start-up request: a GET of this path below the site base.
inline constexpr wchar_t kStartupRequestPath[] = L"client/startup?tag=lvboot";
// How long the end of the program waits for a start-up request still running.
inline constexpr int32_t kStartupRequestStopMs = 5000;
// The program's message boxes.
inline constexpr wchar_t kMessageBoxCaption[] = L"lumvel";
inline constexpr wchar_t kPrerequisitesMissingText[] =
    L"lumvel 的程序文件不完整（缺少 leafpack.so 或书架数据库），无法启动。\n"
    L"点击“确定”打开下载页面重新安装。";
inline constexpr wchar_t kDatabaseUpgradeFailedText[] =
    L"书架数据库升级失败，lumvel 无法启动。\n请关闭其他正在使用书架的程序后重试。";

// The program's string resource `id` (UiApplication::GetString); "" when missing.
std::wstring GetAppTitle(uint32_t id);

// The one process-wide object of the program's start.
class AppInstance {
 public:
  static AppInstance& Instance();
  ~AppInstance();
  AppInstance(const AppInstance&) = delete;
  AppInstance& operator=(const AppInstance&) = delete;

  // The whole start with the process's arguments (the first is the program
  // path). False on every early end: a switch that does its work alone, a
  // missing prerequisite or a failed column upgrade (each after its message
  // box), another instance running, or a window that cannot be made. True
  // once the bookshelf window is placed and shown.
  bool InitInstance(const std::vector<std::wstring>& arguments);

  // The bookshelf window; null before the start made it or after ExitInstance.
  ShelfWindow* GetMainWindow() const { return window_.get(); }

  // The end, after the message loop (also run by the destructor): stops the
  // start-up request and waits for it at most kStartupRequestStopMs,
  // destroys a window that still exists, closes the database and releases
  // the single-instance guard, in this order. Calling it again does nothing.
  void ExitInstance();

 private:
  AppInstance();
  bool TakeSingleInstance(bool restart);
  bool OpenDatabases();
  void StartStartupRequest();

  std::unique_ptr<SingleInstance> guard_;
  std::unique_ptr<ShelfWindow> window_;
  std::shared_ptr<StartupRequest> startup_;
};

// The body of `main`: the start, then the message loop. -1 when the start
// ended early, else 0.
int RunProgram(const std::vector<std::wstring>& arguments);

}  // namespace lumvel
