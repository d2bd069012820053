/*
 * Builds paths from two roots: the program's own folder for what ships with it, and the per-user
 * data folder for settings, databases, pages and updates. An empty string means that the root is
 * unknown, and the small On... helpers and PagePath pass it on instead of making a relative path.
 * Folders keep their trailing slash, so a file name can be appended directly. Paths are worked out
 * anew on each call; the only state kept here is the module folder override, guarded by its mutex.
 */
#include "foundation/AppFolders.h"

#include <sys/stat.h>

#include <mutex>

#include "foundation/Digest.h"
#include "foundation/FileSystem.h"
#include "foundation/ModuleResources.h"
#include "foundation/Shell.h"
#include "foundation/StringUtil.h"

namespace lumvel {

namespace {

constexpr wchar_t kProductFolder[] = L"lumvel";
constexpr wchar_t kSettingsFileName[] = L"cfg.ini";
constexpr wchar_t kUserDatabaseFolder[] = L"userdata";
constexpr wchar_t kUserDatabaseSuffix[] = L".db3";
constexpr wchar_t kDownloadFolderName[] = L"book";
constexpr wchar_t kPageFolderName[] = L"pages";
constexpr wchar_t kDataSubfolderName[] = L"cache";
constexpr wchar_t kUpdateFolderName[] = L"update";
// Longest key used as a file name as it stands: 64 characters pass, 65 are replaced by the digest.
constexpr size_t kMaxPlainUserKey = 64;

// A local static is built on first use, so the lock also works when called during the start-up of
// another source file's globals.
std::mutex& OverrideMutex() {
  static std::mutex mutex;
  return mutex;
}

// Hands out a reference to the shared text, so callers must hold OverrideMutex for as long as they
// use it.
std::wstring& ModuleFolderOverride() {
  static std::wstring folder;
  return folder;
}

// Without the empty check an unknown folder would turn into a bare name, resolved against the
// current directory.
std::wstring OnModuleFolder(const wchar_t* name) {
  const std::wstring folder = ModuleFolder();
  return folder.empty() ? std::wstring() : folder + name;
}

std::wstring OnDataFolder(const std::wstring& name) {
  const std::wstring folder = DataFolder();
  return folder.empty() ? std::wstring() : folder + name;
}

std::wstring PagePath(const wchar_t* fileName) {
  const std::wstring folder = TemplateFolder();
  return folder.empty() ? std::wstring() : folder + fileName;
}

// Creates a folder of the data folder that only its owner may enter.
bool EnsurePrivateFolder(const std::wstring& folder) {
  // An existing folder skips creation but still gets the mode set below, so one made earlier with
  // wider access is narrowed.
  if (!FolderExists(folder) && !CreateFolderChain(folder)) return false;
  ::chmod(PathToNative(folder).c_str(), S_IRWXU);
  return FolderExists(folder);
}

// A user key may name a file only when it is made of [A-Za-z0-9_-].
bool IsPlainUserKey(const std::wstring& key) {
  if (key.empty() || key.size() > kMaxPlainUserKey) return false;
  for (wchar_t c : key) {
    const bool plain = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
                       (c >= L'0' && c <= L'9') || c == L'_' || c == L'-';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

std::wstring ModuleFolder() {
  {
    // The lock covers only the test and the copy of the override; the inner block releases it
    // before the real path is resolved.
    std::lock_guard<std::mutex> lock(OverrideMutex());
    if (!ModuleFolderOverride().empty()) return ModuleFolderOverride();
  }
  const std::wstring modulePath = GetModulePath();
  if (modulePath.empty()) return std::wstring();
  std::wstring full;
  int32_t filePart = -1;
  // filePart is where the file name starts, and the folder is all before it: for "/opt/app/lumvel"
  // it is 9, giving "/opt/app/". The checks refuse the initial -1, an empty folder part and a
  // position past the end.
  if (!GetFullPath(modulePath, full, filePart) || filePart <= 0 ||
      static_cast<size_t>(filePart) > full.size())
    return std::wstring();
  return full.substr(0, static_cast<size_t>(filePart));
}

void SetModuleFolderForTesting(const std::wstring& folder) {
  std::lock_guard<std::mutex> lock(OverrideMutex());
  ModuleFolderOverride() = folder;
  // The slash goes on the stored copy, since ModuleFolder's callers append file names directly. An
  // empty folder stays empty, because that is what switches the override off.
  if (!folder.empty() && folder.back() != L'/') ModuleFolderOverride() += L'/';
}

std::wstring MainProgramPath() { return ModuleFolder() + kMainProgramFileName; }
std::wstring UpdaterProgramPath() { return ModuleFolder() + kUpdaterProgramFileName; }
std::wstring ShippedDatabasePath() { return OnModuleFolder(kDatabaseFileName); }
std::wstring ShippedResourceLibraryPath() { return OnModuleFolder(kResourceLibraryFileName); }

std::wstring ResourceLibraryPath() {
  const std::wstring shipped = ShippedResourceLibraryPath();
  if (shipped.empty()) return shipped;
  // The versions are read from the files' resource tables; neither is loaded.
  const std::wstring updated = UpdatedResourceLibraryPath();
  // Existence is tested before any version is read. The comparison is strict, so with equal
  // versions the shipped library stays in use.
  if (!updated.empty() && FileExists(updated) &&
      ReadLibraryVersion(updated) > ReadLibraryVersion(shipped))
    return updated;
  return shipped;
}

std::wstring UpdateFolder() { return OnDataFolder(std::wstring(kUpdateFolderName) + L"/"); }
std::wstring UpdatedDatabasePath() {
  const std::wstring folder = UpdateFolder();
  // An empty folder is returned unchanged, so a missing data folder does not yield a bare file
  // name.
  return folder.empty() ? folder : folder + kDatabaseFileName;
}
std::wstring UpdatedResourceLibraryPath() {
  const std::wstring folder = UpdateFolder();
  return folder.empty() ? folder : folder + kResourceLibraryFileName;
}

std::wstring DataFolder() {
  std::wstring base = AppDataFolder();
  // Trimming first avoids a double slash: "/home/u/.local/share/" becomes
  // "/home/u/.local/share/lumvel/". A base of just "/" trims to nothing and counts as no data
  // folder.
  TrimRight(base, L"/");
  if (base.empty()) return std::wstring();
  return base + L"/" + kProductFolder + L"/";
}

bool EnsureDataFolder() {
  const std::wstring folder = DataFolder();
  return !folder.empty() && EnsurePrivateFolder(folder);
}

std::wstring SettingsIniPath() { return OnDataFolder(kSettingsFileName); }
std::wstring DatabasePath() { return OnDataFolder(kDatabaseFileName); }

std::wstring UserDatabasePath(const std::wstring& userKey) {
  if (userKey.empty()) return DatabasePath();
  const std::wstring folder = OnDataFolder(std::wstring(kUserDatabaseFolder) + L"/");
  if (folder.empty()) return std::wstring();
  // The data folder comes first so that it is made owner-only itself, not just created as a parent
  // of this one. The path is returned whatever the outcome, so a non-empty result does not prove
  // that the folder exists.
  if (!PathExists(folder) && EnsureDataFolder()) EnsurePrivateFolder(folder);
  // A key such as "a/b" would otherwise add a path level; its digest text names one file directly
  // in the folder.
  const std::wstring fileKey = IsPlainUserKey(userKey) ? userKey : Md5HexOfText(userKey);
  return folder + fileKey + kUserDatabaseSuffix;
}

std::wstring DefaultDownloadFolder() {
  return OnDataFolder(std::wstring(kDownloadFolderName) + L"/");
}
std::wstring TemplateFolder() { return OnDataFolder(std::wstring(kPageFolderName) + L"/"); }
std::wstring DataSubfolder() { return OnDataFolder(std::wstring(kDataSubfolderName) + L"/"); }

std::wstring SearchPopupPagePath() { return PagePath(L"searching_page.html"); }
std::wstring ShelfPopupPagePath() { return PagePath(L"shelfsync.html"); }
std::wstring UpdateToastPagePath() { return PagePath(L"search_none.html"); }
std::wstring ShelfPageAPath() { return PagePath(L"search_start.html"); }
std::wstring ReaderPageAPath() { return PagePath(L"reader_page.html"); }
std::wstring ReaderPageBPath() { return PagePath(L"chapters.html"); }
std::wstring ReaderPageCPath() { return PagePath(L"loading.html"); }
std::wstring ReaderPageDPath() { return PagePath(L"chaperror.html"); }
std::wstring ShelfPageCPath() { return PagePath(L"novelstore.html"); }
std::wstring ShelfPageBPath() { return PagePath(L"rank.html"); }

}  // namespace lumvel
