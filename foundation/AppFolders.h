#pragma once

// Every file and folder that the program places by a fixed name. All results
// are absolute paths; folders end with "/". Nothing here creates a folder
// except UserDatabasePath and EnsureDataFolder.

#include <string>

namespace lumvel {

// File names shared with the build and the installer.
inline constexpr wchar_t kMainProgramFileName[] = L"lumvel";
inline constexpr wchar_t kUpdaterProgramFileName[] = L"lumvel-updater";
inline constexpr wchar_t kResourceLibraryFileName[] = L"leafpack.so";
inline constexpr wchar_t kDatabaseFileName[] = L"lumvel.db";

// Folder of the running program (/proc/self/exe resolved), with a trailing
// "/"; "" when it cannot be resolved. A folder set by
// SetModuleFolderForTesting takes its place.
std::wstring ModuleFolder();

// Makes ModuleFolder return `folder` (a "/" is appended when missing) for the
// rest of the process, or until called again; an empty text restores the real
// folder. For tests that place a program, database or leafpack.so of their own.
void SetModuleFolderForTesting(const std::wstring& folder);

// ModuleFolder + "lumvel" (appended even when ModuleFolder is "").
std::wstring MainProgramPath();
// ModuleFolder + the updater program's file name (appended unconditionally).
std::wstring UpdaterProgramPath();
// ModuleFolder + "lumvel.db", the database shipped beside the program; "" without a module folder.
std::wstring ShippedDatabasePath();
// The leafpack.so in use: UpdatedResourceLibraryPath when that file's
// resource set (ReadLibraryVersion) is newer than the one beside the
// program, else ShippedResourceLibraryPath; "" without a module folder.
std::wstring ResourceLibraryPath();
// ModuleFolder + "leafpack.so", the library shipped beside the program; ""
// without a module folder.
std::wstring ShippedResourceLibraryPath();

// The program folder is read-only: what the online updater replaces lies in
// DataFolder + "update/" (not created here), the newest copy wins.
std::wstring UpdateFolder();
// UpdateFolder + "lumvel.db": the rules database of the last update.
std::wstring UpdatedDatabasePath();
// UpdateFolder + "leafpack.so": the resource library of the last update.
std::wstring UpdatedResourceLibraryPath();

// The per-user data folder: AppDataFolder() ($XDG_DATA_HOME, else
// ~/.local/share) + "/lumvel/"; "" when no such base can be found. Read anew
// on every call, so a changed $XDG_DATA_HOME is seen at once.
std::wstring DataFolder();
// Creates DataFolder (and its parents) when missing and makes it the
// owner's alone (mode 0700: it holds the login text); true when it is a
// folder afterwards.
bool EnsureDataFolder();

// DataFolder + the settings file name; "" without a data folder.
std::wstring SettingsIniPath();
// DataFolder + "lumvel.db", the shared database used while nobody is signed in.
std::wstring DatabasePath();
// The database of one signed-in user: DatabasePath for an empty key, else
// DataFolder + "userdata/" (created when missing, with the data folder,
// both owner-only as EnsureDataFolder) + the key + ".db3". A key
// that is not made only of [A-Za-z0-9_-] (or is longer than 64 characters) is
// replaced by its MD5 digest text, so it never reaches the path unchecked.
// "" without a data folder.
std::wstring UserDatabasePath(const std::wstring& userKey);
// DataFolder + "book/"; the default download folder (not created).
std::wstring DefaultDownloadFolder();
// DataFolder + "pages/"; the pages copied out of leafpack ("css", "js" and
// "img" lie beside it in the data folder).
std::wstring TemplateFolder();
// DataFolder + "cache/"; created by the main window at start.
std::wstring DataSubfolder();

// Page files in TemplateFolder (the leafpack page each is written from in brackets);
// "" without a data folder.
std::wstring SearchPopupPagePath();  // 138 searching
std::wstring ShelfPopupPagePath();   // 135 reading-record sync
std::wstring UpdateToastPagePath();  // 139 no results
std::wstring ShelfPageAPath();       // 137 search
std::wstring ReaderPageAPath();      // 451 reading page
std::wstring ReaderPageBPath();      // 463 chapter list
std::wstring ReaderPageCPath();      // 134 content loading
std::wstring ReaderPageDPath();      // 132 chapter-list error
std::wstring ShelfPageCPath();       // 131 novel library
std::wstring ShelfPageBPath();       // 136 ranking

// The no-results page under the name the user-interface code knows it by;
// the same file as UpdateToastPagePath.
inline std::wstring NoResultsPagePath() { return UpdateToastPagePath(); }

}  // namespace lumvel
