/*
 * Brings a user database from its stored data version up to that of the shipped database. Run
 * finds both files and versions, applies the table steps that the user version calls for, replaces
 * the site rules with the shipped ones and stores the new version last. The steps share no
 * connection: they take a path and open the file themselves, and a step whose table is absent
 * counts as done, so an interrupted run can be repeated. The upgrade can also be started in a
 * second process, after which the rules held in memory have to be reloaded.
 */
#include "ui/app/DataUpgrade.h"

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <set>
#include <thread>

#include "cloud/DatabaseFiles.h"
#include "database/Database.h"
#include "database/Schema.h"
#include "database/SiteRule.h"
#include "foundation/AppFolders.h"
#include "foundation/FileSystem.h"
#include "foundation/Shell.h"
#include "foundation/StringUtil.h"
#include "foundation/Threads.h"
#include "foundation/Uuid.h"
#include "sources/MultiSiteSearch.h"
#include "sources/SiteRuleStore.h"

namespace lumvel {

namespace {

// Tables of the layout up to data version 55.
constexpr wchar_t kOldBookTable[] = L"NovelShelf";
constexpr wchar_t kOldReadMarkTable[] = L"ReadMark";
// Dropped by the group step, not together with the other two: the book step needs its captions
// first, and the group step reads it again afterwards.
constexpr wchar_t kOldGroupTable[] = L"ShelfClass";
// The URL key column of the layouts from 56 on; the current schema reads it
// no more, so it is not added where it is missing (the key is then empty).
constexpr wchar_t kUrlKeyColumn[] = L"UrlKey";
constexpr wchar_t kZoomColumn[] = L"Zoom";
// The value of an old flag column that means "on".
constexpr wchar_t kOldFlagOn[] = L"1";

// The names of every table of the file; false when the schema cannot be read
// (a locked or damaged file), which a step must not take for "no table".
bool ReadTableNames(SqlDatabase& db, std::set<std::wstring>& names) {
  SqlResultTable table;
  if (!db.Query(L"SELECT name FROM sqlite_master WHERE type = 'table'", table)) return false;
  for (const SqlResultTable::Row& row : table.Rows()) {
    if (!row.empty()) names.insert(row[0]);
  }
  return true;
}

// Opens the user file for one step and reads its tables; false when either fails.
bool OpenStepFile(SqlDatabase& db, const std::wstring& path, std::set<std::wstring>& tables) {
  // The existence test comes first, so a missing file fails the step without reaching Open. The
  // names are a snapshot: tables created later on this connection do not show up in the set.
  return FileExists(path) && db.Open(path) && ReadTableNames(db, tables);
}

std::wstring Cell(const SqlResultTable& table, const wchar_t* column, int row) {
  std::wstring text;
  table.GetCellByName(column, row, text);
  return text;
}

// The declared type of a column of the current schema.
const wchar_t* CurrentColumnType(const TableSpec& table, const std::wstring& column) {
  for (const ColumnSpec& spec : table.columns) {
    if (column == spec.name) return spec.UpgradeType();
  }
  // Used for a name the current schema does not list. SQLite accepts a new NOT NULL column only
  // with a non-null default, which the rows already present then take.
  return L"TEXT NOT NULL DEFAULT ''";
}

// Adds the named columns of the current schema that `table` lacks.
bool AddCurrentColumns(SqlDatabase& db, const TableSpec& table,
                       std::initializer_list<const wchar_t*> columns) {
  // Stops at the first failure; columns added before it go away only if the caller's transaction
  // rolls back.
  for (const wchar_t* column : columns) {
    if (!BookshelfDb::AddColumnIfMissing(table.name, column, db, CurrentColumnType(table, column)))
      return false;
  }
  return true;
}

// The first row of a look-up statement, whose parameters the caller bound;
// `columns` receive the texts of its first row ("" without one).
void LookUp(SqlStatement& statement, std::initializer_list<std::wstring*> columns) {
  SqlResultTable rows(statement);
  const bool found = rows.Fetch() && rows.RowCount() > 0;
  int index = 0;
  for (std::wstring* out : columns) {
    // Cleared even when no row is found, so a value from the previous book cannot carry over to
    // this one.
    out->clear();
    if (found) rows.GetCell(0, index, *out);
    ++index;
  }
  // SQLite refuses new bindings on a statement that has been stepped and not reset, so the next
  // look-up depends on this.
  statement.Reset();
}

// Moves the books of the old book table into Book, inside the caller's
// transaction. False when a statement fails.
bool MoveOldBooks(SqlDatabase& db, const std::set<std::wstring>& tables) {
  SqlResultTable old;
  if (!db.Query(L"SELECT * FROM NovelShelf", old)) return false;

  // A book that Book holds already (an earlier, interrupted run) keeps its row.
  SqlStatement insert;
  // :Source and :BookId occur twice, but a named parameter is bound once and serves both places.
  // The test also sees rows inserted earlier in this transaction: if the old table holds the same
  // pair twice, the second insert adds nothing and still succeeds.
  if (!insert.Prepare(
          db.GetHandle(),
          L"INSERT INTO Book (Id, Source, BookId, SiteTitle, PageUrl, ChapterListUrl, Title, "
          L"Author, Intro, CoverUrl, LatestChapter, ExtraInfo, Serialising, HasUpdate, "
          L"DownloadState, OnShelf, ReadFlag, UpdateTime, LastOpenTime, AddedTime, GroupId, "
          L"ReadChapterId, ReadChapterTitle, ExtraFlag) "
          L"SELECT :Id, :Source, :BookId, :SiteTitle, :PageUrl, :ChapterListUrl, :Title, "
          L":Author, :Intro, :CoverUrl, :LatestChapter, :ExtraInfo, :Serialising, :HasUpdate, "
          L":DownloadState, :OnShelf, :ReadFlag, :UpdateTime, :LastOpenTime, :AddedTime, "
          L":GroupId, :ReadChapterId, :ReadChapterTitle, :ExtraFlag "
          L"WHERE NOT EXISTS (SELECT 1 FROM Book WHERE Source = :Source AND BookId = :BookId)"))
    return false;
  SqlStatement readMark;
  // Without the old table the books still move, with an empty read chapter.
  const bool haveReadMarks =
      tables.count(kOldReadMarkTable) > 0 &&
      readMark.Prepare(db.GetHandle(),
                       L"SELECT ChapterKey, ChapterTitle FROM ReadMark "
                       L"WHERE SiteName = :SiteName AND NovelKey = :NovelKey");
  SqlStatement groupCaption;
  const bool haveGroups =
      tables.count(kOldGroupTable) > 0 &&
      groupCaption.Prepare(db.GetHandle(),
                           L"SELECT ClassCaption FROM ShelfClass WHERE ClassNumber = :ClassNumber");

  for (int row = 0; row < old.RowCount(); ++row) {
    const std::wstring source = Cell(old, L"SiteName", row);
    const std::wstring key = Cell(old, L"NovelKey", row);
    std::wstring readChapterId;
    std::wstring readChapterTitle;
    if (haveReadMarks && readMark.BindText(L":SiteName", source) &&
        readMark.BindText(L":NovelKey", key)) {
      LookUp(readMark, {&readChapterId, &readChapterTitle});
    }
    std::wstring group;
    // Translates the old class number into its caption, and the caption is what goes into GroupId.
    // A number with no ShelfClass row leaves the group empty.
    if (haveGroups &&
        groupCaption.BindInt(L":ClassNumber", CellToInt(Cell(old, L"ClassNo", row)))) {
      LookUp(groupCaption, {&group});
    }
    // The old layout kept the shelf in two flags: either one puts the book on it.
    const bool onShelf =
        Cell(old, L"InShelf", row) == kOldFlagOn || Cell(old, L"Favorite", row) == kOldFlagOn;
    // The meaning is inverted on the way: IsEnd "1" becomes Serialising 0, and any other text, the
    // empty one included, becomes 1.
    const bool complete = Cell(old, L"IsEnd", row) == kOldFlagOn;
    // The chain stops at the first binding that fails. Id is newly generated for each row, while
    // HasUpdate and ExtraFlag have no old counterpart and start at 0.
    const bool bound =
        insert.BindText(L":Id", NewUuidString()) && insert.BindText(L":Source", source) &&
        insert.BindText(L":BookId", key) &&
        insert.BindText(L":SiteTitle", Cell(old, L"SiteCaption", row)) &&
        insert.BindText(L":PageUrl", Cell(old, L"NovelUrl", row)) &&
        insert.BindText(L":ChapterListUrl", Cell(old, L"ListUrl", row)) &&
        insert.BindText(L":Title", Cell(old, L"NovelName", row)) &&
        insert.BindText(L":Author", Cell(old, L"AuthorName", row)) &&
        insert.BindText(L":Intro", Cell(old, L"Summary", row)) &&
        insert.BindText(L":CoverUrl", Cell(old, L"CoverUrl", row)) &&
        insert.BindText(L":LatestChapter", Cell(old, L"LastChapter", row)) &&
        insert.BindText(L":ExtraInfo", Cell(old, L"Extra", row)) &&
        insert.BindInt(L":Serialising", complete ? 0 : 1) && insert.BindInt(L":HasUpdate", 0) &&
        insert.BindInt(L":DownloadState", CellToInt(Cell(old, L"DownFlag", row))) &&
        insert.BindInt(L":OnShelf", onShelf ? 1 : 0) &&
        insert.BindInt(L":ReadFlag", CellIsOne(Cell(old, L"HasRead", row)) ? 1 : 0) &&
        insert.BindInt64(L":UpdateTime", CellToInt64(Cell(old, L"UpdateTime", row))) &&
        insert.BindInt64(L":LastOpenTime", CellToInt64(Cell(old, L"OpenTime", row))) &&
        insert.BindInt64(L":AddedTime", CellToInt64(Cell(old, L"AddTime", row))) &&
        insert.BindText(L":GroupId", group) && insert.BindText(L":ReadChapterId", readChapterId) &&
        insert.BindText(L":ReadChapterTitle", readChapterTitle) && insert.BindInt(L":ExtraFlag", 0);
    // One book that cannot be carried over fails the step: it rolls back
    // and the old tables stay for the next run.
    if (!bound || !insert.Step()) return false;
    insert.Reset();
  }
  return true;
}

// Rebuilds the addresses of every row of `table` (Book or BookChange) from
// the rules' templates; an address that cannot be built (no rule, or a
// placeholder without a value) keeps its old text.
bool RewriteUrls(const std::wstring& path, const TableSpec& spec, const SiteRuleStore& rules) {
  SqlDatabase db;
  std::set<std::wstring> tables;
  if (!OpenStepFile(db, path, tables)) return false;
  if (tables.count(spec.name) == 0) return true;
  // The key is stored in Book only, so rows of BookChange also get theirs from the matching book.
  // Only a result of exactly 1 counts as the column being there.
  const bool haveUrlKeys =
      tables.count(kBookTable) > 0 && db.ColumnExists(kBookTable, kUrlKeyColumn) == 1;

  // Covers the added columns as well as the rewritten rows; each return before Commit gives up
  // both.
  SqlSavepoint transaction(db);
  if (!transaction.Started()) return false;
  // The layouts before 67 lack these columns.
  if (!AddCurrentColumns(db, spec, {L"ChapterListUrl", L"Owner"})) return false;
  SqlResultTable rows;
  const std::wstring table = QuoteIdentifier(spec.name);
  // The new columns must exist by now, since this statement names ChapterListUrl. The rowid
  // identifies the row to update even where several rows share Source and BookId.
  if (!db.Query(L"SELECT rowid AS RowKey, Source, BookId, PageUrl, ChapterListUrl FROM " + table,
                rows))
    return false;
  SqlStatement urlKeyLookUp;
  if (haveUrlKeys &&
      !urlKeyLookUp.Prepare(db.GetHandle(),
                            L"SELECT UrlKey FROM Book WHERE Source = :Source COLLATE NOCASE "
                            L"AND BookId = :BookId COLLATE NOCASE"))
    return false;
  SqlStatement update;
  if (!update.Prepare(db.GetHandle(), L"UPDATE " + table +
                                          L" SET PageUrl = :PageUrl, ChapterListUrl = "
                                          L":ChapterListUrl WHERE rowid = :RowKey"))
    return false;
  for (int row = 0; row < rows.RowCount(); ++row) {
    const std::wstring source = Cell(rows, L"Source", row);
    const std::wstring key = Cell(rows, L"BookId", row);
    // The two addresses fall back separately: a rule that yields a page address but no list
    // address replaces the first and keeps the second.
    std::wstring pageUrl = rules.BuildUrlFromTemplate(source, key);
    if (pageUrl.empty()) pageUrl = Cell(rows, L"PageUrl", row);
    std::wstring urlKey;
    if (haveUrlKeys && urlKeyLookUp.BindText(L":Source", source) &&
        urlKeyLookUp.BindText(L":BookId", key))
      LookUp(urlKeyLookUp, {&urlKey});
    // The list address may also depend on the URL key, which stays empty when Book has no such
    // column or no matching row.
    std::wstring listUrl = rules.BuildUrlFromTemplate2(source, key, urlKey);
    if (listUrl.empty()) listUrl = Cell(rows, L"ChapterListUrl", row);
    if (!update.BindText(L":PageUrl", pageUrl) || !update.BindText(L":ChapterListUrl", listUrl) ||
        !update.BindInt64(L":RowKey", CellToInt64(Cell(rows, L"RowKey", row))) || !update.Step())
      return false;
    update.Reset();
  }
  return transaction.Commit();
}

// A table step on the user file: `make` creates the table when missing.
bool EnsureTable(const std::wstring& path, bool (*make)(SqlDatabase&)) {
  // The connection is local, so it is gone before the calling step opens the file for its own
  // transaction.
  SqlDatabase db;
  return FileExists(path) && db.Open(path) && make(db);
}

}  // namespace

UpgradeInfo& UpgradeInfo::Instance() {
  // Constructed on the first call, and C++ makes that initialisation thread-safe. Later access to
  // the fields has no lock here.
  static UpgradeInfo info;
  return info;
}

std::wstring UpgradeRunner::ShippedDatabaseInUse() {
  const std::wstring shipped = ShippedDatabasePath();
  const std::wstring updated = UpdatedDatabasePath();
  // Only a strictly newer update wins: with versions 81 and 80 the updated file is used, with 80
  // and 80 the shipped one.
  if (!updated.empty() && ReadDataVersion(updated) > ReadDataVersion(shipped)) return updated;
  return shipped;
}

void UpgradeRunner::Prepare(const std::wstring& path, UpgradeInfo& info) {
  info.ShippedPath = ShippedDatabaseInUse();
  info.UserPath = path;
  // An empty path means the default database, which is first created as a copy of the shipped one
  // when absent. Such a copy already has the shipped version, so Run finds nothing to do. A path
  // given by the caller is not created.
  if (path.empty()) {
    info.UserPath = DatabasePath();
    if (!FileExists(info.UserPath) && EnsureDataFolder()) {
      CopyDatabaseFileIfAbsent(info.ShippedPath, info.UserPath);
    }
  }
  // Reading the versions opens both files, which also clears the user
  // file's read-only state.
  info.UserVersion = ReadDataVersion(info.UserPath);
  info.ShippedVersion = ReadDataVersion(info.ShippedPath);
}

// True means the file is at the shipped version or newer, false that the stored version was not
// confirmed as raised. Steps that committed before a failure stay, and the next run starts again
// from the old version.
bool UpgradeRunner::Run(UpgradeInfo& info, const std::wstring& path) {
  Prepare(path, info);
  const int32_t user = info.UserVersion;
  const int32_t shipped = info.ShippedVersion;
  // An equal or newer file succeeds at once, without its site rules being copied.
  if (user >= shipped) return true;
  const std::wstring& file = info.UserPath;
  if (!FileExists(file)) return false;

  // The addresses are rebuilt with the rules of the new version.
  SiteRuleStore rules;
  rules.LoadFromFile(info.ShippedPath);

  bool ok = true;
  // The steps are chosen by the version found at the start, which does not change along the way.
  // For example, from 55 to 80 the two steps for 55 run, then those for 66 and 78; from 68 to 80
  // only the block for 67 to 69 and the step for 78 run.
  if (user <= 55 && shipped > 55) ok = UpgradeFrom55(file) && UpgradeGroupsFrom55(file);
  if (ok && user <= 66 && shipped > 66) ok = UpgradeFrom66(file, rules);
  // Files from 66 or below are left out because UpgradeFrom66 has just done the same two jobs. For
  // 67 to 69 the addresses in Book stay as they are.
  if (ok && user >= 67 && user <= 69) {
    ok = RewritePendingChangeUrls(file, rules) && ClearChapterTable(file);
  }
  // A file at 79 or above needs no table step and goes straight to the rules and the version.
  if (ok && user <= 78 && shipped > 78) ok = UpgradeFrom78(file);
  // The version moves only when every step and the rules copy succeeded.
  return ok && CopyShippedSiteRules(info) && StoreDataVersion(file, shipped);
}

bool UpgradeRunner::UpgradeFrom55(const std::wstring& path) {
  {
    // The probe has its own block so that its connection is closed before EnsureBookTable opens
    // the same file.
    SqlDatabase probe;
    std::set<std::wstring> tables;
    if (!OpenStepFile(probe, path, tables)) return false;
    // No old book table means there is nothing to move or an earlier run finished this step; both
    // are success.
    if (tables.count(kOldBookTable) == 0) return true;
  }
  if (!EnsureBookTable(path)) return false;
  SqlDatabase db;
  std::set<std::wstring> tables;
  // Opened and read afresh, because the probe's connection and table names ended with its block.
  if (!OpenStepFile(db, path, tables)) return false;
  SqlSavepoint transaction(db);
  if (!transaction.Started() || !MoveOldBooks(db, tables)) return false;
  // The drops share the transaction with the inserts, so the file has either the moved books or
  // the old tables, not a half-way state. ShelfClass stays for UpgradeGroupsFrom55.
  if (db.Execute(L"DROP TABLE NovelShelf") != 0 ||
      db.Execute(L"DROP TABLE IF EXISTS ReadMark") != 0)
    return false;
  return transaction.Commit();
}

bool UpgradeRunner::UpgradeGroupsFrom55(const std::wstring& path) {
  {
    SqlDatabase probe;
    std::set<std::wstring> tables;
    if (!OpenStepFile(probe, path, tables)) return false;
    if (tables.count(kOldGroupTable) == 0) return true;
  }
  if (!EnsureGroupTable(path)) return false;
  SqlDatabase db;
  std::set<std::wstring> tables;
  if (!OpenStepFile(db, path, tables)) return false;
  SqlResultTable old;
  if (!db.Query(L"SELECT ClassNumber, ClassCaption FROM ShelfClass", old)) return false;
  SqlSavepoint transaction(db);
  if (!transaction.Started()) return false;
  SqlStatement insert;
  // A group name that exists already keeps its row. Two old classes with the same caption
  // therefore become one group, with the number of the first one read as its order.
  if (!insert.Prepare(db.GetHandle(),
                      L"INSERT INTO BookGroup (Id, GroupName, GroupOrder) "
                      L"SELECT :Id, :GroupName, :GroupOrder "
                      L"WHERE NOT EXISTS (SELECT 1 FROM BookGroup WHERE GroupName = :GroupName)"))
    return false;
  for (int row = 0; row < old.RowCount(); ++row) {
    if (!insert.BindText(L":Id", NewUuidString()) ||
        !insert.BindText(L":GroupName", Cell(old, L"ClassCaption", row)) ||
        !insert.BindInt(L":GroupOrder", CellToInt(Cell(old, L"ClassNumber", row))) ||
        !insert.Step())
      return false;
    insert.Reset();
  }
  if (db.Execute(L"DROP TABLE ShelfClass") != 0) return false;
  return transaction.Commit();
}

bool UpgradeRunner::UpgradeFrom66(const std::wstring& path, const SiteRuleStore& rules) {
  // Each part commits on its own, so a failure can leave the books rewritten and the rest
  // untouched. Repeating is harmless: the addresses are built from Source and BookId, not from the
  // previous address, so the same rules give the same result.
  return RewriteBookUrls(path, rules) && RewritePendingChangeUrls(path, rules) &&
         ClearChapterTable(path);
}

bool UpgradeRunner::RewriteBookUrls(const std::wstring& path, const SiteRuleStore& rules) {
  return RewriteUrls(path, BookTableSpec(), rules);
}

bool UpgradeRunner::RewritePendingChangeUrls(const std::wstring& path, const SiteRuleStore& rules) {
  return RewriteUrls(path, BookChangeTableSpec(), rules);
}

bool UpgradeRunner::ClearChapterTable(const std::wstring& path) {
  SqlDatabase db;
  std::set<std::wstring> tables;
  if (!OpenStepFile(db, path, tables)) return false;
  if (tables.count(kChapterTable) == 0) return true;
  // Empties the table but keeps it. A single statement is atomic in SQLite, so no savepoint is
  // needed.
  return db.Execute(L"DELETE FROM Chapter") == 0;
}

bool UpgradeRunner::UpgradeFrom78(const std::wstring& path) {
  SqlDatabase db;
  std::set<std::wstring> tables;
  if (!OpenStepFile(db, path, tables)) return false;
  if (tables.count(kBookTable) == 0) return true;
  // A file that has the column already passes unchanged, so this step can be repeated.
  return AddCurrentColumns(db, BookTableSpec(), {kZoomColumn});
}

bool UpgradeRunner::CopyShippedSiteRules(const UpgradeInfo& info) {
  SqlDatabase shipped;
  SqlResultTable rows;
  // The shipped rules are read completely before the user file is touched. An empty table is a
  // failure, so it cannot replace the user's rules with nothing.
  if (!FileExists(info.ShippedPath) || !shipped.Open(info.ShippedPath) ||
      !shipped.Query(L"SELECT * FROM " + QuoteIdentifier(kSiteRuleTable), rows) ||
      rows.RowCount() == 0)
    return false;
  // The rows are still used after this, so the result table has to hold its data independently of
  // the connection.
  shipped.Close();

  const TableSpec& spec = SiteRuleTableSpec();
  std::wstring columns;
  std::wstring values;
  // Names and parameters grow in the same loop, which keeps their positions matched: columns A and
  // B give "A, B" and ":A, :B".
  for (const ColumnSpec& column : spec.columns) {
    if (!columns.empty()) {
      columns += L", ";
      values += L", ";
    }
    columns += column.name;
    values += std::wstring(L":") + column.name;
  }
  SqlDatabase db;
  std::set<std::wstring> tables;
  if (!OpenStepFile(db, info.UserPath, tables)) return false;
  SqlSavepoint transaction(db);
  if (!transaction.Started()) return false;
  // Recreating the table gives it the current layout whatever the file had before. SQLite includes
  // such statements in the transaction, so a later failure brings the old rules back.
  if (db.Execute(L"DROP TABLE IF EXISTS " + QuoteIdentifier(kSiteRuleTable)) != 0 ||
      db.Execute(CreateTableSql(spec)) != 0)
    return false;
  SqlStatement insert;
  if (!insert.Prepare(db.GetHandle(), L"INSERT INTO " + QuoteIdentifier(kSiteRuleTable) + L" (" +
                                          columns + L") VALUES (" + values + L")"))
    return false;
  for (int row = 0; row < rows.RowCount(); ++row) {
    for (const ColumnSpec& column : spec.columns) {
      const std::wstring text = Cell(rows, column.name, row);
      const std::wstring parameter = std::wstring(L":") + column.name;
      // Converting to wstring compares the characters, where two plain pointers would compare
      // addresses. The sort value is bound as an integer because text would order 10 before 9.
      const bool bound = column.name == std::wstring(kSiteRuleSortColumn)
                             ? insert.BindInt64(parameter, CellToInt64(text))
                             : insert.BindText(parameter, text);
      if (!bound) return false;
    }
    if (!insert.Step()) return false;
    insert.Reset();
  }
  return transaction.Commit();
}

bool UpgradeRunner::StoreDataVersion(const std::wstring& path, int32_t version) {
  if (!FileExists(path)) return false;
  BookshelfDb db;
  db.Open(path);
  const std::wstring text = IntToString(version);
  db.SetDataVersion(text);
  // The result comes from reading the version back, so a write that did not take effect makes the
  // whole run fail.
  return db.GetDataVersion() == text;
}

bool UpgradeRunner::EnsureBookTable(const std::wstring& path) {
  return EnsureTable(path, &BookshelfDb::CreateBookTableIfMissing);
}

bool UpgradeRunner::EnsureGroupTable(const std::wstring& path) {
  return EnsureTable(path, &BookshelfDb::CreateGroupTableIfMissing);
}

// True says only that the process has ended, not how: its exit status is not passed on. False
// covers a program that is missing or cannot be started, a failed wait, the timeout and a stop
// request.
bool RunUpgradeInSecondProcess(int32_t timeoutMs, Event* stop) {
  const std::wstring program = MainProgramPath();
  if (!FileExists(program)) return false;
  ProcessHandle process = 0;
  const std::wstring parameters = std::wstring(L"-") + kUpgradeSwitch;
  if (!ShellExecuteFile(nullptr, program.c_str(), parameters.c_str(), &process)) return false;
  // Never an unlimited wait on the worker thread that calls this: the run is
  // polled until it ends, the time is up or the caller stops.
  constexpr uint32_t kPollMs = 20;
  // The steady clock keeps the limit independent of changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    // WNOHANG returns 0 at once while the process is still running, which leads on to the checks
    // below.
    const pid_t done = ::waitpid(process, &status, WNOHANG);
    if (done == process) return true;
    // An interrupted call is simply tried again on the next round; other errors end the wait.
    if (done < 0 && errno != EINTR) return false;
    // Tested after waitpid, so even a timeout of 0 gets one look at the process. With 50 ms and
    // polls near 0, 20, 40 and 60 ms, the wait ends at about 60.
    if (std::chrono::steady_clock::now() >= deadline) break;
    if (stop != nullptr) {
      // The wait on the event doubles as the pause between polls, so a stop request ends it early.
      if (stop->Wait(kPollMs)) break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
  }
  ReleaseProcess(process);  // reaped when it ends
  return false;
}

void ReloadSiteRulesAfterUpgrade(MultiSiteSearch* search) {
  // The shared store is loaded before the search is told to reload, so the new rules are in place
  // by then. The search may be null, in which case only the store is refreshed.
  SiteRuleStore::Instance().Load();
  if (search != nullptr) search->ReloadRules();
}

}  // namespace lumvel
