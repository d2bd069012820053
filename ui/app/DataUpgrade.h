#pragma once

// The data upgrade runner: brings a bookshelf database up to the data version
// of the shipped database. It runs at every start for the data-folder
// database and for the signed-in user's own database, and alone in a second
// process started with the upgrade switch after the online updater installed
// a new rules database. It has no window.
//
// Each step works on a connection of its own and in one transaction: a step
// that fails leaves the file as it was. The steps run in order and stop at
// the first failure; the new data version is stored only after every step
// (the copy of the shipped site rules last) succeeded, so a failed upgrade
// is repeated from the same version at the next start and nothing of the
// old data is lost. A step that finds nothing of the layout it upgrades
// (the table is not there) has nothing to do and succeeds.
//
// Layouts by data version (the older tables are read by name only here):
//   0 to 55   books in NovelShelf, read positions in ReadMark, groups in
//             ShelfClass (number and caption);
//   56 to 66  Book without ChapterListUrl and Owner, with the URL key column
//             UrlKey; addresses built from the rules of that time;
//   67 to 69  as 70, but the pending book changes still carry old addresses
//             and the chapter lists are stale;
//   70 to 78  Book without Zoom;
//   79 on     the current schema.

#include <cstdint>
#include <string>

namespace lumvel {

class MultiSiteSearch;
class SiteRuleStore;
class Event;

// The command-line switch (after "-" or "/") that runs the upgrade alone and
// ends the process.
inline constexpr wchar_t kUpgradeSwitch[] = L"updatedata";

// The two files of one upgrade and their data versions (0: none stored).
struct UpgradeInfo {
  std::wstring UserPath;
  int32_t UserVersion = 0;
  std::wstring ShippedPath;
  int32_t ShippedVersion = 0;

  // The record the program's start and the runner share, created on first use.
  static UpgradeInfo& Instance();
};

class UpgradeRunner {
 public:
  // The whole upgrade of one file; an empty path means the data-folder
  // database. True when the file is at the shipped version afterwards (also
  // when it was already); false when a step failed (the file keeps its
  // version and every row it had).
  static bool Run(UpgradeInfo& info, const std::wstring& path);

  // Fills `info`: the shipped database in use (the newer of the one beside
  // the program and the one the updater installed in the data folder), the
  // user file (DatabasePath for an empty path, copied from the shipped one
  // when missing) and the data versions of both.
  static void Prepare(const std::wstring& path, UpgradeInfo& info);

  // The shipped database whose rules and data version count: the updated
  // copy in the data folder while its data version is higher than that of
  // the database beside the program, else the one beside the program.
  static std::wstring ShippedDatabaseInUse();

  // ---- The steps, each on the user file at `path` ----

  // Layout 0-55: the books of NovelShelf (with their read positions and
  // group captions) become rows of Book; the old book tables go.
  static bool UpgradeFrom55(const std::wstring& path);
  // Layout 0-55: the groups of ShelfClass become rows of BookGroup; the old
  // group table goes.
  static bool UpgradeGroupsFrom55(const std::wstring& path);
  // Layout 56-66: the book addresses, the pending changes' addresses (with
  // `rules`, the shipped rules), then the chapter lists are emptied.
  static bool UpgradeFrom66(const std::wstring& path, const SiteRuleStore& rules);
  // Rebuild the book-page and chapter-list addresses of Book / BookChange
  // from the rules' templates (an address that cannot be built stays).
  static bool RewriteBookUrls(const std::wstring& path, const SiteRuleStore& rules);
  static bool RewritePendingChangeUrls(const std::wstring& path, const SiteRuleStore& rules);
  // Empties the chapter table (the chapter lists are fetched again).
  static bool ClearChapterTable(const std::wstring& path);
  // Layout 70-78: the zoom column of Book.
  static bool UpgradeFrom78(const std::wstring& path);
  // Replaces the rules table of the user file with the shipped rows; false
  // when the shipped file has none.
  static bool CopyShippedSiteRules(const UpgradeInfo& info);
  // Stores the data version; true when it reads back.
  static bool StoreDataVersion(const std::wstring& path, int32_t version);
  // Create the current book / group table when missing.
  static bool EnsureBookTable(const std::wstring& path);
  static bool EnsureGroupTable(const std::wstring& path);
};

// After a new rules database was installed: runs the program file
// (MainProgramPath) a second time with the upgrade switch and waits for it
// to end, at most `timeoutMs` and only until `stop` (may be null) is set. True
// when the run ended within that time; false when the program is missing,
// cannot be started, or is still running (it is then left to finish alone).
bool RunUpgradeInSecondProcess(int32_t timeoutMs, Event* stop = nullptr);

// After the upgrade run: the site-rule store loads the rules of the
// upgraded data-folder database, then the search (when given) rebuilds its
// parsers from them. Call on the user-interface thread while no download or
// search runs.
void ReloadSiteRulesAfterUpgrade(MultiSiteSearch* search);

}  // namespace lumvel
