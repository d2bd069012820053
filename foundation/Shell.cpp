/*
 * Maps Windows-style shell calls onto Linux: it decides whether a target is a web address, an
 * executable or something for the desktop to open, then starts a child process for it. All starts
 * end in Spawn, which either hands the process id to the caller or has a background thread collect
 * it. Each child must be collected exactly once, by a successful wait or poll or by releasing it.
 * Folder lookups read the environment and the user-dirs file anew on each call and fall back to
 * paths under the home folder.
 */
#include "foundation/Shell.h"

#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <thread>

#include "foundation/FileSystem.h"
#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"

// Handed to posix_spawn so that children inherit this process's environment, including the display
// and session variables xdg-open relies on.
extern char** environ;

namespace lumvel {

namespace {

constexpr wchar_t kOpener[] = L"xdg-open";
constexpr wchar_t kFallbackBrowser[] = L"bin/x-www-browser";

std::wstring EnvPath(const char* name) {
  const char* value = std::getenv(name);
  // Relative values count as unset, since they would change meaning with the current folder.
  if (value == nullptr || value[0] != '/') return std::wstring();
  return PathFromNative(value);
}

std::wstring HomeFolder() {
  std::wstring home = EnvPath("HOME");
  if (home.empty()) {
    struct passwd entry;
    struct passwd* result = nullptr;
    char buffer[4096];
    // The strings in the entry lie in the local buffer, so the path is converted before that
    // buffer goes out of scope. A failed lookup leaves home empty.
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr && result->pw_dir[0] == '/')
      home = PathFromNative(result->pw_dir);
  }
  // The length test keeps a home of "/" from being trimmed to nothing.
  if (home.size() > 1) TrimRight(home, L"/");
  return home;
}

// $NAME when absolute, else home + fallback; "" without a home.
std::wstring XdgFolder(const char* name, const wchar_t* fallback) {
  std::wstring folder = EnvPath(name);
  if (folder.empty()) {
    const std::wstring home = HomeFolder();
    if (home.empty()) return std::wstring();
    folder = home + fallback;
  }
  if (folder.size() > 1) TrimRight(folder, L"/");
  return folder;
}

// A user folder from the XDG user-dirs file (XDG_DESKTOP_DIR="$HOME/Desktop").
std::wstring UserDir(const wchar_t* key, const wchar_t* defaultName) {
  const std::wstring home = HomeFolder();
  if (home.empty()) return std::wstring();
  const std::wstring config = XdgFolder("XDG_CONFIG_HOME", L"/.config");
  if (!config.empty()) {
    const std::wstring text = ReadTextFile(config + L"/user-dirs.dirs");
    const std::wstring prefix = std::wstring(key) + L"=";
    for (std::wstring line : SplitLines(text)) {
      TrimLeft(line, L" \t");
      TrimRight(line, L" \t\r");
      // The key must open the line, so commented-out entries starting with "#" are skipped as
      // well.
      if (line.compare(0, prefix.size(), prefix) != 0) continue;
      std::wstring value = line.substr(prefix.size());
      if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"')
        value = value.substr(1, value.size() - 2);
      // With a home of /home/u, "$HOME/Desktop" becomes "/home/u/Desktop". No other variable is
      // expanded.
      if (value.compare(0, 5, L"$HOME") == 0) value = home + value.substr(5);
      // A value that is still not absolute is ignored and the search goes on with later lines,
      // ending at the default name below.
      if (!value.empty() && value[0] == L'/') {
        if (value.size() > 1) TrimRight(value, L"/");
        return value;
      }
    }
  }
  return home + L"/" + defaultName;
}

std::wstring LocalTimeText(const wchar_t* pattern) {
  const std::time_t now = std::time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) return std::wstring();
  wchar_t buffer[60];
  // wcsftime returns 0 when the text does not fit, which gives an empty string; the longest
  // pattern used here needs 19 characters.
  const size_t length = std::wcsftime(buffer, 60, pattern, &local);
  return std::wstring(buffer, length);
}

// Starts argv[0] (searched on PATH when `searchPath`) with the arguments.
bool Spawn(const std::vector<std::wstring>& arguments, bool searchPath, ProcessHandle* process) {
  if (arguments.empty() || arguments[0].empty()) return false;
  std::vector<std::string> native;
  native.reserve(arguments.size());
  for (const std::wstring& argument : arguments) {
    // Arguments reach the child as C strings, so an embedded null would silently cut the text
    // short.
    if (argument.find(L'\0') != std::wstring::npos) return false;
    native.push_back(PathToNative(argument));
  }
  // These pointers refer to the strings in native, which must not grow or change from here on;
  // that is why all conversions are finished first.
  std::vector<char*> argv;
  for (std::string& argument : native) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  // Both calls return an error number directly instead of setting errno. The null arguments mean
  // default file actions and attributes.
  const int rc = searchPath ? posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ)
                            : posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return false;
  if (process != nullptr) {
    *process = pid;
  } else {
    // Nobody else holds the id in this case, so without this the ended child would stay a zombie
    // until this process exits.
    ReleaseProcess(pid);
  }
  return true;
}

// Success means that xdg-open was started, not that it found a program for the target.
bool OpenWithDesktop(const std::wstring& target, ProcessHandle* process) {
  // xdg-open would take a leading "-" for an option of its own.
  const std::wstring argument = target[0] == L'-' ? L"./" + target : target;
  return Spawn({kOpener, argument}, true, process);
}

bool IsExecutableFile(const std::string& path) {
  struct stat status;
  // The regular-file test is needed because folders usually carry the execute permission too,
  // where it means search access.
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::wstring CurrentDateString() { return LocalTimeText(L"%Y-%m-%d"); }
std::wstring CurrentDateTimeString() { return LocalTimeText(L"%Y-%m-%d %H:%M:%S"); }

bool IsWebAddress(const std::wstring& url) {
  size_t schemeEnd = 0;
  if (CompareNoCase(Left(url, 7), L"http://") == 0) {
    schemeEnd = 7;
  } else if (CompareNoCase(Left(url, 8), L"https://") == 0) {
    schemeEnd = 8;
  } else {
    return false;
  }
  if (url.size() <= schemeEnd || url[schemeEnd] == L'/') return false;
  for (wchar_t c : url) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

void OpenUrl(const std::wstring& url) {
  if (!IsWebAddress(url)) return;
  if (OpenWithDesktop(url, nullptr)) return;
  const std::wstring browser = JoinPath(SpecialFolderPath(kFolderProgramFiles), kFallbackBrowser);
  // The checked address contains no blanks, so SplitParameters passes it on as a single argument.
  if (FileExists(browser)) RunProgram(browser, url);
}

std::vector<std::wstring> SplitParameters(const std::wstring& parameters) {
  std::vector<std::wstring> arguments;
  std::wstring current;
  bool inQuotes = false;
  // Tells an empty quoted argument from no argument at all: a "b c" "" gives three arguments, the
  // last one empty, while runs of blanks add nothing.
  bool have = false;
  for (size_t i = 0; i < parameters.size(); ++i) {
    const wchar_t c = parameters[i];
    if (inQuotes) {
      // A backslash is special only right before a quote inside quotes; elsewhere it is copied, so
      // paths containing backslashes survive.
      if (c == L'\\' && i + 1 < parameters.size() && parameters[i + 1] == L'"') {
        current += L'"';
        ++i;
      } else if (c == L'"') {
        inQuotes = false;
      } else {
        current += c;
      }
    } else if (c == L' ' || c == L'\t') {
      if (have) arguments.push_back(current);
      current.clear();
      have = false;
    } else if (c == L'"') {
      // Quotes may open in the middle of an argument: x"y z" gives the single argument xy z. A
      // quote left open runs to the end of the text.
      inQuotes = true;
      have = true;
    } else {
      current += c;
      have = true;
    }
  }
  if (have) arguments.push_back(current);
  return arguments;
}

bool RunProgram(const std::wstring& file, const std::wstring& parameters) {
  return ShellExecuteFile(L"open", file.c_str(), parameters.c_str(), nullptr);
}

int32_t LaunchProgram(const std::wstring& file, const std::wstring& parameters) {
  // Addresses are not paths, so they skip the existence test that would report them as missing.
  if (!IsWebAddress(file) && !PathExists(file)) return 2;
  // Follows the Windows convention in which results above 32 mean success and smaller ones are
  // error codes.
  return ShellExecuteFile(nullptr, file.c_str(), parameters.c_str(), nullptr) ? 42 : 5;
}

bool ShellExecuteFile(const wchar_t* verb, const wchar_t* file, const wchar_t* parameters,
                      ProcessHandle* process) {
  (void)verb;
  if (file == nullptr || file[0] == L'\0') return false;
  const std::wstring target = file;
  // Addresses are tested first because PathExists would reject them. The parameters are ignored
  // for everything that goes to xdg-open.
  if (IsWebAddress(target)) return OpenWithDesktop(target, process);
  if (!PathExists(target)) return false;
  if (IsExecutableFile(PathToNative(target))) {
    std::vector<std::wstring> arguments{target};
    if (parameters != nullptr) {
      for (std::wstring& argument : SplitParameters(parameters)) arguments.push_back(argument);
    }
    // A bare file name means the file in the current folder, not one on PATH.
    if (target.find(L'/') == std::wstring::npos) arguments[0] = L"./" + target;
    // A failed start is final: the file is not offered to xdg-open afterwards, and the process
    // output is left unset.
    return Spawn(arguments, false, process);
  }
  return OpenWithDesktop(target, process);
}

bool WaitForProcess(ProcessHandle process, int* exitCode) {
  // waitpid reads 0 and negative ids as process groups or any child, so letting them through could
  // collect a child that belongs to another caller.
  if (process <= 0) return false;
  int status = 0;
  pid_t result;
  do {
    // A signal handler can interrupt the wait before the child has ended, so that case is retried.
    // Success uses up the handle, as the system may then reuse the id.
    result = waitpid(process, &status, 0);
  } while (result < 0 && errno == EINTR);
  if (result != process) return false;
  if (exitCode != nullptr) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

int32_t PollProcess(ProcessHandle process, int* exitCode) {
  if (process <= 0) return -1;
  int status = 0;
  pid_t result;
  do {
    result = waitpid(process, &status, WNOHANG);
  } while (result < 0 && errno == EINTR);
  // With WNOHANG, 0 means the child is still running; exitCode is written only when the result is
  // 1.
  if (result == 0) return 0;
  if (result != process) return -1;
  if (exitCode != nullptr) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return 1;
}

void ReleaseProcess(ProcessHandle process) {
  if (process <= 0) return;
  // The id is captured by value and the wait blocks a thread of its own until the child ends.
  // After this call the handle must not be waited for or polled, because this thread may collect
  // the child first.
  std::thread([process] { WaitForProcess(process); }).detach();
}

std::wstring SpecialFolderPath(int32_t folderId) {
  switch (folderId) {
    case kFolderDesktop:
    case kFolderDesktopDirectory:
      return UserDir(L"XDG_DESKTOP_DIR", L"Desktop");
    case kFolderDocuments:
      return UserDir(L"XDG_DOCUMENTS_DIR", L"Documents");
    case kFolderMusic:
      return UserDir(L"XDG_MUSIC_DIR", L"Music");
    case kFolderVideos:
      return UserDir(L"XDG_VIDEOS_DIR", L"Videos");
    case kFolderPictures:
      return UserDir(L"XDG_PICTURES_DIR", L"Pictures");
    case kFolderAppData:
      return AppDataFolder();
    case kFolderLocalAppData:
      // Local data is mapped to the cache folder, so what is kept there should be possible to
      // recreate.
      return XdgFolder("XDG_CACHE_HOME", L"/.cache");
    case kFolderProgramFiles:
      return L"/usr";
    case kFolderProfile:
      return HomeFolder();
    default:
      return std::wstring();
  }
}

std::wstring AppDataFolder() { return XdgFolder("XDG_DATA_HOME", L"/.local/share"); }

}  // namespace lumvel
