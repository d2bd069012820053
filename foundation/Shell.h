#pragma once

// Bridges to the desktop: opening addresses and files, starting programs,
// special folders and the current date texts. Programs are started with
// posix_spawnp and an argument vector, never through a shell.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lumvel {

// Special-folder ids (the values callers pass to SpecialFolderPath).
inline constexpr int32_t kFolderDesktop = 0;
inline constexpr int32_t kFolderDocuments = 5;
inline constexpr int32_t kFolderMusic = 13;
inline constexpr int32_t kFolderVideos = 14;
inline constexpr int32_t kFolderDesktopDirectory = 16;
inline constexpr int32_t kFolderAppData = 26;
inline constexpr int32_t kFolderLocalAppData = 28;
inline constexpr int32_t kFolderProgramFiles = 38;
inline constexpr int32_t kFolderPictures = 39;
inline constexpr int32_t kFolderProfile = 40;

// A started process; 0 when none.
using ProcessHandle = pid_t;

// Current local date "YYYY-MM-DD" (the EPUB exporter's date).
std::wstring CurrentDateString();
// Current local date and time "YYYY-MM-DD HH:MM:SS" (the TXT exporter's).
std::wstring CurrentDateTimeString();

// True when `url` is an absolute http or https address (scheme ignoring case,
// then "://" and a host) without control characters or blanks.
bool IsWebAddress(const std::wstring& url);

// Opens a web address in the desktop's browser with `xdg-open`; when that
// cannot be started, the fallback browser (SpecialFolderPath of
// kFolderProgramFiles joined with "bin/x-www-browser") is started with the
// address when that file exists. Anything but an http or https address is
// refused. Whether a browser started is not reported.
void OpenUrl(const std::wstring& url);

// Splits a parameter text into arguments: blanks separate, double quotes
// group (the quotes are dropped), "\"" inside quotes is a quote.
std::vector<std::wstring> SplitParameters(const std::wstring& parameters);

// Starts `file` with the arguments of `parameters` (ShellExecuteFile with the
// "open" verb); true when it started.
bool RunProgram(const std::wstring& file, const std::wstring& parameters);

// Starts `file` with the arguments of `parameters`; returns a value above 32
// when it started, else 2 (file missing) or 5 (could not be started).
int32_t LaunchProgram(const std::wstring& file, const std::wstring& parameters);

// Starts `file`: an executable file runs with the arguments of `parameters`;
// a folder, another existing file or an http/https address is opened with
// `xdg-open`. `verb` is accepted for callers' sake and not used. With
// `process` given, the started process is stored there and the caller must
// pass it to WaitForProcess or ReleaseProcess; otherwise it is reaped in the
// background. False when nothing started (null or empty file included).
bool ShellExecuteFile(const wchar_t* verb, const wchar_t* file, const wchar_t* parameters,
                      ProcessHandle* process);

// Waits without limit for a process from ShellExecuteFile to end; true when it
// ended, with its exit code in `exitCode` when given (-1 when it was killed).
bool WaitForProcess(ProcessHandle process, int* exitCode = nullptr);
// Checks without waiting whether a process from ShellExecuteFile has ended:
// 1 when it has (it is reaped, its exit code in `exitCode` when given, -1
// when it was killed), 0 while it runs, -1 when it is no child of this
// process (already reaped, or an invalid handle).
int32_t PollProcess(ProcessHandle process, int* exitCode = nullptr);
// Gives up a process handle without waiting; the process is reaped when it ends.
void ReleaseProcess(ProcessHandle process);

// The path of a special folder (no trailing "/", not created); "" for an
// unknown id or when the folder cannot be found. AppData is $XDG_DATA_HOME,
// LocalAppData $XDG_CACHE_HOME, the user folders come from the XDG user-dirs
// file, ProgramFiles is "/usr".
std::wstring SpecialFolderPath(int32_t folderId);
// SpecialFolderPath(kFolderAppData): $XDG_DATA_HOME when it is an absolute
// path, else ~/.local/share; read anew on every call.
std::wstring AppDataFolder();

}  // namespace lumvel
