#pragma once

// BookshelfDb: the program's bookshelf database object. One SQLite
// connection with a reader/writer lock; every SQL statement of the program
// is one member function. All values are bound by parameter name; no SQL
// text is ever built from a value.
//
// Locking: a reading statement waits while a writer passes the lock's writer
// section; a writing statement passes it once before it starts. In addition,
// every statement holds a shared lease on the object's statement gate while
// it runs. Open switches the file under an exclusive lease: it waits until no
// statement is running and keeps new ones waiting until the switch is done,
// so a statement runs wholly on the old file or wholly on the new one, never
// on a closed connection. StoreChapterList and RewriteTable hold an
// exclusive lease for their transaction, so that no other thread's statement
// joins it (and a roll-back never undoes another thread's write).
//
// The connection is private: nothing outside these members reaches it, so
// every statement on the object passes the gate. Code that needs a bare
// connection of its own (a second file, the data upgrade) uses an
// SqlDatabase.
//
// Failures are values: readers give "", 0, false or leave their outputs
// unchanged; writers give false (or nothing where they have no result).

#include <cstdint>
#include <string>
#include <vector>

#include "database/ReadingSettings.h"
#include "database/SqliteConnection.h"
#include "database/SqliteResultTable.h"
#include "database/SqliteStatement.h"
#include "database/StatementGate.h"
#include "foundation/Records.h"
#include "foundation/Threads.h"

namespace lumvel {

struct SiteRule;

// The stored signed-in user; an empty UserId means nobody is stored.
struct UserProfile {
  std::wstring Name;
  std::wstring UserId;
  std::wstring AccountText;
  int32_t Number1 = 0;
  int32_t Number2 = 0;
  int32_t Number3 = 0;
};

namespace test {
struct BookshelfDbTestAccess;
}

class BookshelfDb : private SqlDatabase {
 public:
  // The process-wide database object, constructed closed on first use.
  static BookshelfDb& Instance();

  BookshelfDb() = default;
  ~BookshelfDb() = default;

  // ---- Connection (gated versions of the SqlDatabase operations) ----

  // (Re)opens the object on a database file, created when missing; the file's
  // read-only permission is cleared first. Waits for running statements and
  // keeps new ones out while it switches (never call it from inside a
  // statement of the same object). A failed open leaves the object closed,
  // and every statement then fails.
  void Open(const std::wstring& path);
  void Close();
  bool IsOpen();
  std::wstring GetPath();
  void SetBusyTimeout(int milliseconds);
  int Execute(const std::wstring& sql);
  bool BeginTransaction();
  bool CommitTransaction();
  bool RollbackTransaction();
  bool Query(const std::wstring& sql, SqlResultTable& table);
  bool EnsureColumn(const std::wstring& table, const std::wstring& column,
                    const std::wstring& definition);
  void ListTables(std::vector<std::wstring>& names);
  bool TableExists(const std::wstring& table);
  int ColumnExists(const std::wstring& table, const std::wstring& column);
  bool RewriteTable(const std::wstring& table, const std::vector<SqlResultTable::Row>& rows);
  bool InsertRowAt(const std::wstring& table, int position, const SqlResultTable::Row& row);
  bool SwapRows(const std::wstring& table, int positionA, int positionB);

  // ---- Schema and column upgrades ----

  // Creates every missing table (and the look-up indexes). Reports nothing.
  void CreateSchema();
  // Each gives true when the table exists or was created on `db`. The probe
  // reads the schema, never the table's rows.
  static bool CreateGroupTableIfMissing(SqlDatabase& db);
  static bool CreateChapterTableIfMissing(SqlDatabase& db);
  static bool CreateSettingsTableIfMissing(SqlDatabase& db);
  static bool CreateBookTableIfMissing(SqlDatabase& db);
  static bool CreateProfileTableIfMissing(SqlDatabase& db);
  static bool CreateBookChangeTableIfMissing(SqlDatabase& db);
  static bool CreateGroupChangeTableIfMissing(SqlDatabase& db);
  // Opens `path` on a connection of its own and adds every missing column of
  // the books, groups, chapters, book-change and group-change tables, in
  // this order, stopping at the first failure. True when all are present.
  static bool UpgradeColumns(const std::wstring& path);
  static bool UpgradeBookColumns(SqlDatabase& db);
  static bool UpgradeGroupColumns(SqlDatabase& db);
  static bool UpgradeChapterColumns(SqlDatabase& db);
  static bool UpgradeBookChangeColumns(SqlDatabase& db);
  static bool UpgradeGroupChangeColumns(SqlDatabase& db);
  // Adds `column` with the declared `type` to `table` when the schema says
  // it is missing; true when it is present afterwards.
  static bool AddColumnIfMissing(const std::wstring& table, const std::wstring& column,
                                 SqlDatabase& db, const std::wstring& type);

  // ---- Settings and profile ----

  // The value stored under `key`; "" when none or on failure.
  std::wstring GetSetting(const std::wstring& key);
  // Inserts or replaces the value of `key`; a failure keeps the old value.
  void SetSetting(const std::wstring& key, const std::wstring& value);
  // A reading setting (kReadingSettings): its stored text, or its default
  // when nothing (or "") is stored; the default is not stored.
  std::wstring GetReadingSetting(ReadingSetting setting);
  // Stores the setting's text; a failure keeps the old value.
  void SetReadingSetting(ReadingSetting setting, const std::wstring& value);
  // The same per setting.
  std::wstring GetScrollSpeed() { return GetReadingSetting(ReadingSetting::ScrollSpeed); }
  void SetScrollSpeed(const std::wstring& value) {
    SetReadingSetting(ReadingSetting::ScrollSpeed, value);
  }
  std::wstring GetPageTurnInterval() { return GetReadingSetting(ReadingSetting::PageTurnInterval); }
  void SetPageTurnInterval(const std::wstring& value) {
    SetReadingSetting(ReadingSetting::PageTurnInterval, value);
  }
  std::wstring GetFontFamily() { return GetReadingSetting(ReadingSetting::FontFamily); }
  void SetFontFamily(const std::wstring& value) {
    SetReadingSetting(ReadingSetting::FontFamily, value);
  }
  std::wstring GetFontSize() { return GetReadingSetting(ReadingSetting::FontSize); }
  void SetFontSize(const std::wstring& value) {
    SetReadingSetting(ReadingSetting::FontSize, value);
  }
  std::wstring GetTheme() { return GetReadingSetting(ReadingSetting::Theme); }
  void SetTheme(const std::wstring& value) { SetReadingSetting(ReadingSetting::Theme, value); }
  std::wstring GetBackgroundColor() { return GetReadingSetting(ReadingSetting::BackgroundColor); }
  void SetBackgroundColor(const std::wstring& value) {
    SetReadingSetting(ReadingSetting::BackgroundColor, value);
  }
  std::wstring GetBackgroundImage() { return GetReadingSetting(ReadingSetting::BackgroundImage); }
  void SetBackgroundImage(const std::wstring& value) {
    SetReadingSetting(ReadingSetting::BackgroundImage, value);
  }
  std::wstring GetFontColor() { return GetReadingSetting(ReadingSetting::FontColor); }
  void SetFontColor(const std::wstring& value) {
    SetReadingSetting(ReadingSetting::FontColor, value);
  }
  std::wstring GetLineSpacing() { return GetReadingSetting(ReadingSetting::LineSpacing); }
  void SetLineSpacing(const std::wstring& value) {
    SetReadingSetting(ReadingSetting::LineSpacing, value);
  }
  std::wstring GetTextWidth() { return GetReadingSetting(ReadingSetting::TextWidth); }
  void SetTextWidth(const std::wstring& value) {
    SetReadingSetting(ReadingSetting::TextWidth, value);
  }
  std::wstring GetReaderSwitch() { return GetReadingSetting(ReadingSetting::ReaderSwitch); }
  void SetReaderSwitch(const std::wstring& value) {
    SetReadingSetting(ReadingSetting::ReaderSwitch, value);
  }
  std::wstring GetExportFolder();
  void SetExportFolder(const std::wstring& value);
  // The stored revision stamp; when none is stored a new UUID is stored and
  // given.
  std::wstring GetSettingsRevision();
  // Whether a revision stamp is stored (none is created).
  bool HasSettingsRevision();
  void SetSettingsRevision(const std::wstring& value);
  std::wstring GetSyncedSettingsRevision();
  void SetSyncedSettingsRevision(const std::wstring& value);
  // The database's data version as decimal text ("" when none).
  std::wstring GetDataVersion();
  // Stores the data version (the data upgrade, after its last step).
  void SetDataVersion(const std::wstring& version);
  // Fills all thirteen values through their getters (defaults included).
  void LoadReaderSettings(ReaderSettings& settings);
  // Stores the eleven reading values and the settings revision (not the
  // synced revision).
  void StoreReaderSettings(const ReaderSettings& settings);
  // Replaces the one stored profile row. False when a bind or the step fails.
  bool StoreUserProfile(const std::wstring& userId, const std::wstring& name,
                        const std::wstring& accountText, int32_t number1, int32_t number2,
                        int32_t number3);
  // Reads the first profile row; false (profile unchanged) when there is none.
  bool LoadUserProfile(UserProfile& profile);
  // Deletes every row of the named table (a table of this schema). False
  // when the table does not exist or the statement fails.
  bool ExecuteOnTable(const std::wstring& table);

  // ---- Pending changes of the sync client ----

  // Queues a book change; false (nothing stored) when any bind or the step
  // fails. A non-null `rowId` receives the new row's id (0 on failure), by
  // which DeletePendingBookChange removes it again.
  bool AddPendingBookChange(const std::wstring& userId, const std::wstring& changeText,
                            const std::wstring& kindName, const BookRecord& book,
                            int32_t* rowId = nullptr);
  bool AddPendingGroupChange(const std::wstring& userId, const std::wstring& changeText,
                             const std::wstring& kindName, const std::wstring& groupName,
                             int32_t order, int32_t* rowId = nullptr);
  // Deletes a queued change by its row id; true also when no row had it.
  bool DeletePendingBookChange(int32_t rowId);
  bool DeletePendingGroupChange(int32_t rowId);
  // Empties `changes`, then appends every queued change in insertion order
  // (UserId is not read back). False when the query fails (vector empty).
  bool LoadPendingBookChanges(std::vector<PendingChange>& changes);
  bool LoadPendingGroupChanges(std::vector<GroupChangeRecord>& changes);

  // ---- Books (a book is its source name and its key on that source) ----

  // Reads the book's row into `book` (Source and BookId from the
  // arguments); false, book unchanged, when there is none.
  bool LoadBook(const std::wstring& source, const std::wstring& bookId, BookRecord& book);
  // Updates the book's row, or inserts it when missing; the download state
  // and zoom are not touched. True when the statement completed.
  bool StoreBook(const BookRecord& book);
  // StoreBook for every book, in order, in one transaction that no other
  // thread's statement joins (one commit for a whole list). A book that
  // cannot be stored does not undo the others; when the transaction itself
  // fails, each book is stored on its own. True when every book was stored.
  bool StoreBooks(const std::vector<BookRecord>& books);
  // Adds a row with a new UUID for a book that has no row yet; nothing for a
  // book on the shelf or one that already has a row.
  void AddBookRow(const std::wstring& source, const std::wstring& bookId,
                  const std::wstring& pageUrl, const std::wstring& siteTitle,
                  const std::wstring& title);
  // Deletes the book row and, only when that succeeded, its chapter rows.
  void DeleteBookAndChapters(const std::wstring& source, const std::wstring& bookId);
  // As DeleteBookAndChapters, then also the book's pending book changes.
  void DeleteBookRows(const std::wstring& source, const std::wstring& bookId);

  // One-column reads: "" / 0 / false when there is no row or on failure.
  std::wstring GetBookTitle(const std::wstring& source, const std::wstring& bookId);
  std::wstring LookupBookTitle(const std::wstring& source, const std::wstring& bookId);
  std::wstring GetBookUuid(const std::wstring& source, const std::wstring& bookId);
  // The legacy URL-key column of books tables of older data versions ("" when
  // the table has no such column).
  std::wstring GetBookUrlKey(const std::wstring& source, const std::wstring& bookId);
  std::wstring GetReadChapterId(const std::wstring& source, const std::wstring& bookId);
  std::wstring GetLatestChapterTitle(const std::wstring& source, const std::wstring& bookId);
  std::wstring GetBookLastOpenTimeText(const std::wstring& source, const std::wstring& bookId);
  int64_t GetBookLastOpenTime(const std::wstring& source, const std::wstring& bookId);
  bool IsBookOnShelf(const std::wstring& source, const std::wstring& bookId);
  bool BookRowExists(const std::wstring& source, const std::wstring& bookId);
  // Fill the outputs from the book's row; unchanged when there is none.
  void GetBookSummary(const std::wstring& source, const std::wstring& bookId, std::wstring& title,
                      std::wstring& author, std::wstring& latestChapterTitle);
  void GetBookExportInfo(const std::wstring& source, const std::wstring& bookId,
                         std::wstring& title, std::wstring& author, std::wstring& intro);

  // One-column writes: true when the statement completed (also when no row
  // matched); false when preparing, binding or stepping failed.
  bool SetBookAuthor(const std::wstring& source, const std::wstring& bookId,
                     const std::wstring& text);
  bool SetBookIntro(const std::wstring& source, const std::wstring& bookId,
                    const std::wstring& text);
  bool SetBookCoverUrl(const std::wstring& source, const std::wstring& bookId,
                       const std::wstring& text);
  bool SetBookLatestChapterTitle(const std::wstring& source, const std::wstring& bookId,
                                 const std::wstring& text);
  bool SetLatestChapterTitle(const std::wstring& source, const std::wstring& bookId,
                             const std::wstring& text);
  bool SetBookExtraInfo(const std::wstring& source, const std::wstring& bookId,
                        const std::wstring& text);
  bool SetBookPageUrl(const std::wstring& source, const std::wstring& bookId,
                      const std::wstring& text);
  bool SetBookChapterListUrl(const std::wstring& source, const std::wstring& bookId,
                             const std::wstring& text);
  bool SetReadChapterId(const std::wstring& source, const std::wstring& bookId,
                        const std::wstring& text);
  bool SetReadChapterTitle(const std::wstring& source, const std::wstring& bookId,
                           const std::wstring& text);
  bool SetBookGroup(const std::wstring& source, const std::wstring& bookId,
                    const std::wstring& groupId);
  bool SetBookUuid(const std::wstring& source, const std::wstring& bookId,
                   const std::wstring& uuid);
  bool ReassignBookUuid(const std::wstring& source, const std::wstring& bookId,
                        const std::wstring& uuid);
  bool SetBookSerialising(const std::wstring& source, const std::wstring& bookId, int32_t flag);
  bool MarkBookComplete(const std::wstring& source, const std::wstring& bookId);
  bool SetBookHasUpdate(const std::wstring& source, const std::wstring& bookId, int32_t flag);
  bool MarkBookOnShelf(const std::wstring& source, const std::wstring& bookId);
  bool RemoveBookFromShelf(const std::wstring& source, const std::wstring& bookId);
  bool SetBookReadFlag(const std::wstring& source, const std::wstring& bookId, int32_t flag);
  // With an empty source and an empty book id, clears the flag of every book.
  bool ClearBookReadFlag(const std::wstring& source, const std::wstring& bookId);
  // Times are seconds since 1970-01-01 UTC, stored as 64-bit numbers.
  bool SetBookAddedTime(const std::wstring& source, const std::wstring& bookId, int64_t seconds);
  bool SetBookLastOpenTime(const std::wstring& source, const std::wstring& bookId, int64_t seconds);
  // Update time := now.
  bool SetBookUpdateTime(const std::wstring& source, const std::wstring& bookId);
  // Read flag := 1, last-open time := now, the chapter being read := the
  // chapter and its title ("" when the chapters table lacks it).
  bool SetBookReadPosition(const std::wstring& source, const std::wstring& bookId,
                           const std::wstring& chapterId);

  // ---- Book lists (each empties `books` first unless said otherwise) ----

  // Shelf books, most recently opened first.
  void LoadShelfBooks(std::vector<BookRecord>& books);
  // Shelf books in no particular order.
  void LoadShelfBooksUnsorted(std::vector<BookRecord>& books);
  // The books the sync client compares with the account: on the shelf or
  // read, most recently opened first.
  void LoadBooksForCloudSync(std::vector<BookRecord>& books);
  // The books to delete after the shelf was replaced from the service: rows
  // neither on the shelf nor read.
  void LoadBooksAfterAccountSwitch(std::vector<BookRecord>& books);
  // Books whose download is complete (their chapter files are checked).
  void LoadBooksForCacheCheck(std::vector<BookRecord>& books);
  // Every book, most recently opened first (the clean-up keeps the first).
  void LoadBooksForCacheCleanup(std::vector<BookRecord>& books);
  // Every row of the books table.
  void LoadAllBooks(std::vector<BookRecord>& books);
  // Appends the imported books owned by the stored user or by nobody.
  void LoadUserBooks(std::vector<BookRecord>& books);
  // Appends the books of the group; true when at least one was appended.
  bool LoadGroupBooks(const std::wstring& groupId, std::vector<BookRecord>& books);
  // The other books (another source or key, ignoring case) with this book's
  // title; sets anyOnShelf when one of them is on the shelf (never clears it).
  void LoadBooksWithSameTitle(const std::wstring& source, const std::wstring& bookId,
                              std::vector<BookRecord>& books, bool& anyOnShelf);
  // Appends (source, book id, latest chapter title) of the shelf books that
  // the periodic check visits (imported books left out).
  void LoadUpdateCheckEntries(std::vector<StringTriple>& entries);

  // ---- Chapters ----

  // Empties `chapters`, then the book's chapters in stored order.
  void LoadChapters(const std::wstring& source, const std::wstring& bookId,
                    std::vector<ChapterRecord>& chapters);
  // The same for the chapters whose read flag is 1.
  void LoadReadChapters(const std::wstring& source, const std::wstring& bookId,
                        std::vector<ChapterRecord>& chapters);
  void LoadDownloadedChapters(const std::wstring& source, const std::wstring& bookId,
                              std::vector<ChapterRecord>& chapters) {
    LoadReadChapters(source, bookId, chapters);
  }
  std::wstring GetChapterTitle(const std::wstring& source, const std::wstring& bookId,
                               const std::wstring& chapterId);
  std::wstring GetChapterUrl(const std::wstring& source, const std::wstring& bookId,
                             const std::wstring& chapterId);
  std::wstring GetChapterSource(const std::wstring& source, const std::wstring& bookId,
                                const std::wstring& chapterId);
  // The chapter id of the book's first chapter with that name; "" when none.
  std::wstring FindChapterKeyByTitle(const std::wstring& source, const std::wstring& bookId,
                                     const std::wstring& chapterName);
  void FindChapterKeyByTitle(const std::wstring& source, const std::wstring& bookId,
                             const std::wstring& chapterName, std::wstring& chapterId) {
    chapterId = FindChapterKeyByTitle(source, bookId, chapterName);
  }
  bool IsChapterRead(const std::wstring& source, const std::wstring& bookId,
                     const std::wstring& chapterId);
  bool IsChapterDownloaded(const std::wstring& source, const std::wstring& bookId,
                           const std::wstring& chapterId) {
    return IsChapterRead(source, bookId, chapterId);
  }
  void MarkChapterRead(const std::wstring& source, const std::wstring& bookId,
                       const std::wstring& chapterId);
  // Change one column of an existing chapter; false when the chapter has no
  // row or the update cannot run.
  bool SetChapterUrl(const std::wstring& source, const std::wstring& bookId,
                     const std::wstring& chapterId, const std::wstring& url);
  bool SetChapterSource(const std::wstring& source, const std::wstring& bookId,
                        const std::wstring& chapterId, const std::wstring& contentSource);
  bool DeleteChapters(const std::wstring& source, const std::wstring& bookId);
  // Appends the chapters (positions 0..n-1, ChapterContent not stored) in
  // one transaction. False for an empty list or when any statement fails; a
  // failure rolls the whole list back.
  bool StoreChapterList(const std::vector<ChapterRecord>& chapters);
  // Replaces the book's chapter rows by `chapters` (StoreChapterList) and
  // its latest-chapter title by `latestTitle`, in one transaction that no
  // other thread's statement joins; `previousLatest` receives the title
  // stored before. False for an empty list or when any step fails: the
  // stored rows and title then stay as they were, also when the process
  // dies in the middle.
  bool ReplaceChapterList(const std::wstring& source, const std::wstring& bookId,
                          const std::vector<ChapterRecord>& chapters,
                          const std::wstring& latestTitle, std::wstring& previousLatest);

  // ---- Groups ----

  // Inserts a group (a new UUID when `id` is empty).
  bool AddGroup(const std::wstring& id, const std::wstring& name);
  // True when a group has that name: group gets the name, its id and order.
  bool FindGroupByName(ShelfGroup& group, const std::wstring& name);
  bool FindGroupByName(const std::wstring& name, ShelfGroup& group) {
    return FindGroupByName(group, name);
  }
  bool DeleteGroup(const std::wstring& name);
  // Stores name and order under the group's id, adding the row when no group
  // has that id.
  bool UpdateGroup(const ShelfGroup& group);
  bool SetGroupOrder(const std::wstring& name, int32_t order);
  // Every group, highest order first.
  bool LoadGroups(std::vector<ShelfGroup>& groups);
  static bool GroupOrderGreater(const ShelfGroup& a, const ShelfGroup& b) {
    return a.Order > b.Order;
  }

  // ---- Site rules ----

  // Replaces `rules` with every row of the rules table, in table order; each
  // column is found by name ignoring case (a missing column leaves its field
  // empty). Empty when the table cannot be read.
  void LoadSiteRules(std::vector<SiteRule>& rules);

  // ---- Download state, URLs, site titles, zoom ----

  // The stored download state (0, 1, 2, ...); 0 when no row.
  int32_t GetBookDownloadState(const std::wstring& source, const std::wstring& bookId);
  bool SetBookDownloadState(const std::wstring& source, const std::wstring& bookId, int32_t state);
  std::wstring GetBookPageUrl(const std::wstring& source, const std::wstring& bookId);
  std::wstring GetBookChapterListUrl(const std::wstring& source, const std::wstring& bookId);
  // The site title of the first book of the source; "" when none.
  std::wstring GetSourceSiteTitle(const std::wstring& source);
  // Zoom of an imported book (0 for any other source or without a row).
  int32_t GetBookZoom(const std::wstring& source, const std::wstring& bookId);
  // False, nothing stored, unless the source is the local-import source.
  bool SetBookZoom(const std::wstring& source, const std::wstring& bookId, int32_t zoom);
  // Stores the zoom for any source.
  bool SetBookZoomFromService(const std::wstring& source, const std::wstring& bookId, int32_t zoom);

 private:
  // One statement's hold on the object for as long as it runs: a lease on
  // the gate plus its side of the reader/writer lock.
  class Reading {
   public:
    explicit Reading(BookshelfDb& db) : lease_(db.gate_) { db.lock_.WaitForWriter(); }

   private:
    StatementGate::Lease lease_;
  };
  class Writing {
   public:
    explicit Writing(BookshelfDb& db) : lease_(db.gate_) { db.lock_.PassWriter(); }

   private:
    StatementGate::Lease lease_;
  };
  // The connection to itself: for a switch of the file and for transactions
  // whose roll-back must not take other threads' statements with it.
  class Exclusive {
   public:
    explicit Exclusive(BookshelfDb& db) : lease_(db.gate_, StatementGate::Mode::Exclusive) {
      db.lock_.PassWriter();
    }

   private:
    StatementGate::Lease lease_;
  };

  // Shared statement shapes of the books table.
  std::wstring ReadBookText(const wchar_t* sql, const wchar_t* column, const std::wstring& source,
                            const std::wstring& bookId);
  bool WriteBookText(const wchar_t* sql, const wchar_t* parameter, const std::wstring& source,
                     const std::wstring& bookId, const std::wstring& value);
  bool WriteBookInt(const wchar_t* sql, const wchar_t* parameter, const std::wstring& source,
                    const std::wstring& bookId, int64_t value);
  void LoadBookList(const wchar_t* sql, std::vector<BookRecord>& books);
  std::wstring ReadChapterText(const wchar_t* column, const std::wstring& source,
                               const std::wstring& bookId, const std::wstring& chapterId);
  void LoadChapterList(const wchar_t* sql, const std::wstring& source, const std::wstring& bookId,
                       std::vector<ChapterRecord>& chapters);
  bool UpdateChapterColumn(const wchar_t* sql, const wchar_t* parameter, const std::wstring& source,
                           const std::wstring& bookId, const std::wstring& chapterId,
                           const std::wstring& value);
  std::wstring SettingOrDefault(const wchar_t* key, const wchar_t* fallback);

  ReaderWriterLock lock_;
  StatementGate gate_;

  // Tests and benchmarks reach the connection to hook into SQLite itself.
  friend struct test::BookshelfDbTestAccess;

 public:
  // A transaction that no other thread's statement joins: other threads'
  // statements wait until it ends, the holding thread's own run inside it.
  // Unless Commit succeeds, the destructor undoes everything done inside
  // (a replacement of a book's rows either happens whole or not at all).
  class ExclusiveTransaction {
   public:
    explicit ExclusiveTransaction(BookshelfDb& db) : hold_(db), work_(db) {}
    // False when the transaction could not be begun (nothing will be kept).
    bool Started() const { return work_.Started(); }
    // Keeps the work; false, with the work undone, when that fails.
    bool Commit() { return work_.Commit(); }

   private:
    Exclusive hold_;
    SqlSavepoint work_;
  };
};

}  // namespace lumvel
