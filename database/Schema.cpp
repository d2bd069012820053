#include "database/Schema.h"

#include <utility>

#include "database/Database.h"

namespace lumvel {

// Keep these statements and database/schema.sql describing the same tables.
const wchar_t* const kCreateGroupTableSql =
    L"CREATE TABLE IF NOT EXISTS BookGroup (Id TEXT NOT NULL DEFAULT '', "
    L"GroupName TEXT NOT NULL DEFAULT '', GroupOrder INTEGER NOT NULL DEFAULT 0)";

const wchar_t* const kCreateChapterTableSql =
    L"CREATE TABLE IF NOT EXISTS Chapter (Id INTEGER NOT NULL DEFAULT 0, "
    L"Source TEXT NOT NULL DEFAULT '', NovelId TEXT NOT NULL DEFAULT '', "
    L"ExtraText TEXT NOT NULL DEFAULT '', ChapterName TEXT NOT NULL DEFAULT '', "
    L"ChapterId TEXT NOT NULL DEFAULT '', ChapterUrl TEXT NOT NULL DEFAULT '', "
    L"Owner TEXT NOT NULL DEFAULT '', ChapterContent TEXT NOT NULL DEFAULT '', Spare BLOB, "
    L"ReadFlag INTEGER NOT NULL DEFAULT 0)";

const wchar_t* const kCreateSettingsTableSql =
    L"CREATE TABLE IF NOT EXISTS Settings (SettingKey TEXT PRIMARY KEY NOT NULL, "
    L"SettingValue TEXT NOT NULL DEFAULT '')";

const wchar_t* const kCreateBookTableSql =
    L"CREATE TABLE IF NOT EXISTS Book (Id TEXT NOT NULL DEFAULT '', "
    L"Source TEXT NOT NULL DEFAULT '', BookId TEXT NOT NULL DEFAULT '', "
    L"SiteTitle TEXT NOT NULL DEFAULT '', PageUrl TEXT NOT NULL DEFAULT '', "
    L"ChapterListUrl TEXT NOT NULL DEFAULT '', Owner TEXT NOT NULL DEFAULT '', "
    L"Title TEXT NOT NULL DEFAULT '', Author TEXT NOT NULL DEFAULT '', "
    L"Intro TEXT NOT NULL DEFAULT '', CoverUrl TEXT NOT NULL DEFAULT '', "
    L"LatestChapter TEXT NOT NULL DEFAULT '', ExtraInfo TEXT NOT NULL DEFAULT '', "
    L"Serialising INTEGER NOT NULL DEFAULT 1, HasUpdate INTEGER NOT NULL DEFAULT 0, "
    L"DownloadState INTEGER NOT NULL DEFAULT 0, OnShelf INTEGER NOT NULL DEFAULT 0, "
    L"ReadFlag INTEGER NOT NULL DEFAULT 0, UpdateTime INTEGER NOT NULL DEFAULT 0, "
    L"LastOpenTime INTEGER NOT NULL DEFAULT 0, AddedTime INTEGER NOT NULL DEFAULT 0, "
    L"GroupId TEXT NOT NULL DEFAULT '', ReadChapterId TEXT NOT NULL DEFAULT '', "
    L"ReadChapterTitle TEXT NOT NULL DEFAULT '', ExtraFlag INTEGER NOT NULL DEFAULT 0, "
    L"Zoom INTEGER NOT NULL DEFAULT 0)";

const wchar_t* const kCreateProfileTableSql =
    L"CREATE TABLE IF NOT EXISTS Profile (UserId TEXT NOT NULL DEFAULT '', "
    L"UserName TEXT NOT NULL DEFAULT '', LoginText TEXT NOT NULL DEFAULT '', "
    L"Number1 INTEGER NOT NULL DEFAULT 0, Number2 INTEGER NOT NULL DEFAULT 0, "
    L"Slot INTEGER PRIMARY KEY, Number3 INTEGER NOT NULL DEFAULT 0)";

const wchar_t* const kCreateBookChangeTableSql =
    L"CREATE TABLE IF NOT EXISTS BookChange (Id INTEGER PRIMARY KEY AUTOINCREMENT, "
    L"KindName TEXT NOT NULL DEFAULT '', UserId TEXT NOT NULL DEFAULT '', "
    L"ChangeText TEXT NOT NULL DEFAULT '', BookUuid TEXT NOT NULL DEFAULT '', "
    L"Source TEXT NOT NULL DEFAULT '', BookId TEXT NOT NULL DEFAULT '', "
    L"SiteTitle TEXT NOT NULL DEFAULT '', PageUrl TEXT NOT NULL DEFAULT '', "
    L"ChapterListUrl TEXT NOT NULL DEFAULT '', Owner TEXT NOT NULL DEFAULT '', "
    L"Title TEXT NOT NULL DEFAULT '', Author TEXT NOT NULL DEFAULT '', "
    L"Intro TEXT NOT NULL DEFAULT '', CoverUrl TEXT NOT NULL DEFAULT '', "
    L"LatestChapter TEXT NOT NULL DEFAULT '', ExtraInfo TEXT NOT NULL DEFAULT '', "
    L"Serialising INTEGER NOT NULL DEFAULT 1, HasUpdate INTEGER NOT NULL DEFAULT 0, "
    L"DownloadState INTEGER NOT NULL DEFAULT 0, OnShelf INTEGER NOT NULL DEFAULT 0, "
    L"ReadFlag INTEGER NOT NULL DEFAULT 0, UpdateTime INTEGER NOT NULL DEFAULT 0, "
    L"LastOpenTime INTEGER NOT NULL DEFAULT 0, AddedTime INTEGER NOT NULL DEFAULT 0, "
    L"GroupId TEXT NOT NULL DEFAULT '', ReadChapterId TEXT NOT NULL DEFAULT '', "
    L"ReadChapterTitle TEXT NOT NULL DEFAULT '', ExtraFlag INTEGER NOT NULL DEFAULT 0, "
    L"Spare TEXT NOT NULL DEFAULT '')";

const wchar_t* const kCreateGroupChangeTableSql =
    L"CREATE TABLE IF NOT EXISTS GroupChange (Id INTEGER PRIMARY KEY AUTOINCREMENT, "
    L"KindName TEXT NOT NULL DEFAULT '', UserId TEXT NOT NULL DEFAULT '', "
    L"ChangeText TEXT NOT NULL DEFAULT '', GroupName TEXT NOT NULL DEFAULT '', "
    L"GroupOrder INTEGER NOT NULL DEFAULT 0)";

const wchar_t* const kCreateIndexesSql =
    L"CREATE INDEX IF NOT EXISTS ChapterByKey ON Chapter (Source, NovelId, ChapterId);"
    L"CREATE INDEX IF NOT EXISTS BookByKey ON Book (Source COLLATE NOCASE, BookId COLLATE NOCASE)";

namespace {

// A table is probed in the schema; its rows are never read for it.
bool CreateTableIfMissing(SqlDatabase& db, const wchar_t* table, const wchar_t* createSql) {
  if (db.TableExists(table)) return true;
  return db.Execute(createSql) == 0;
}

struct ColumnSpec {
  const wchar_t* name;
  const wchar_t* type;
};

// Adds the columns in order and stops at the first one that cannot be added.
template <size_t N>
bool AddColumns(SqlDatabase& db, const wchar_t* table, const ColumnSpec (&columns)[N]) {
  for (const ColumnSpec& column : columns) {
    if (!BookshelfDb::AddColumnIfMissing(table, column.name, db, column.type)) return false;
  }
  return true;
}

// Column types as added to older tables; defaults match the creation
// statements so that rows that exist read like new ones.
constexpr wchar_t kText[] = L"TEXT NOT NULL DEFAULT ''";
constexpr wchar_t kInt[] = L"INTEGER NOT NULL DEFAULT 0";
constexpr wchar_t kIntOne[] = L"INTEGER NOT NULL DEFAULT 1";
constexpr wchar_t kPlainInt[] = L"INTEGER";

}  // namespace

bool BookshelfDb::CreateGroupTableIfMissing(SqlDatabase& db) {
  return CreateTableIfMissing(db, kGroupTable, kCreateGroupTableSql);
}
bool BookshelfDb::CreateChapterTableIfMissing(SqlDatabase& db) {
  return CreateTableIfMissing(db, kChapterTable, kCreateChapterTableSql);
}
bool BookshelfDb::CreateSettingsTableIfMissing(SqlDatabase& db) {
  return CreateTableIfMissing(db, kSettingsTable, kCreateSettingsTableSql);
}
bool BookshelfDb::CreateBookTableIfMissing(SqlDatabase& db) {
  return CreateTableIfMissing(db, kBookTable, kCreateBookTableSql);
}
bool BookshelfDb::CreateProfileTableIfMissing(SqlDatabase& db) {
  return CreateTableIfMissing(db, kProfileTable, kCreateProfileTableSql);
}
bool BookshelfDb::CreateBookChangeTableIfMissing(SqlDatabase& db) {
  return CreateTableIfMissing(db, kBookChangeTable, kCreateBookChangeTableSql);
}
bool BookshelfDb::CreateGroupChangeTableIfMissing(SqlDatabase& db) {
  return CreateTableIfMissing(db, kGroupChangeTable, kCreateGroupChangeTableSql);
}

void BookshelfDb::CreateSchema() {
  Writing hold(*this);
  SqlDatabase& db = *this;
  CreateGroupTableIfMissing(db);
  CreateChapterTableIfMissing(db);
  CreateSettingsTableIfMissing(db);
  CreateBookTableIfMissing(db);
  CreateProfileTableIfMissing(db);
  CreateBookChangeTableIfMissing(db);
  CreateGroupChangeTableIfMissing(db);
  // Fails harmlessly on an old table that still lacks a key column; the
  // column upgrade adds the column and the index then.
  db.Execute(kCreateIndexesSql);
}

bool BookshelfDb::AddColumnIfMissing(const std::wstring& table, const std::wstring& column,
                                     SqlDatabase& db, const std::wstring& type) {
  return db.EnsureColumn(table, column, QuoteIdentifier(column) + L" " + type);
}

bool BookshelfDb::UpgradeBookColumns(SqlDatabase& db) {
  static const ColumnSpec columns[] = {
      {L"Id", kText},           {L"Source", kText},        {L"BookId", kText},
      {L"SiteTitle", kText},    {L"PageUrl", kText},       {L"ChapterListUrl", kText},
      {L"Owner", kText},        {L"Title", kText},         {L"Author", kText},
      {L"Intro", kText},        {L"CoverUrl", kText},      {L"LatestChapter", kText},
      {L"ExtraInfo", kText},    {L"Serialising", kIntOne}, {L"HasUpdate", kInt},
      {L"DownloadState", kInt}, {L"OnShelf", kInt},        {L"ReadFlag", kInt},
      {L"UpdateTime", kInt},    {L"LastOpenTime", kInt},   {L"AddedTime", kInt},
      {L"GroupId", kText},      {L"ReadChapterId", kText}, {L"ReadChapterTitle", kText},
      {L"ExtraFlag", kInt},     {L"Zoom", kInt},
  };
  return AddColumns(db, kBookTable, columns);
}

bool BookshelfDb::UpgradeGroupColumns(SqlDatabase& db) {
  static const ColumnSpec columns[] = {
      {L"Id", kText}, {L"GroupName", kText}, {L"GroupOrder", kInt}};
  return AddColumns(db, kGroupTable, columns);
}

bool BookshelfDb::UpgradeChapterColumns(SqlDatabase& db) {
  static const ColumnSpec columns[] = {
      {L"Id", kInt},          {L"Source", kText},      {L"NovelId", kText},
      {L"ExtraText", kText},  {L"ChapterName", kText}, {L"ChapterId", kText},
      {L"ChapterUrl", kText}, {L"Owner", kText},       {L"ChapterContent", kText},
      {L"Spare", L"BLOB"},    {L"ReadFlag", kInt},
  };
  return AddColumns(db, kChapterTable, columns);
}

bool BookshelfDb::UpgradeBookChangeColumns(SqlDatabase& db) {
  static const ColumnSpec columns[] = {
      {L"Id", kPlainInt},           {L"KindName", kText},     {L"UserId", kText},
      {L"ChangeText", kText},       {L"BookUuid", kText},     {L"Source", kText},
      {L"BookId", kText},           {L"SiteTitle", kText},    {L"PageUrl", kText},
      {L"ChapterListUrl", kText},   {L"Owner", kText},        {L"Title", kText},
      {L"Author", kText},           {L"Intro", kText},        {L"CoverUrl", kText},
      {L"LatestChapter", kText},    {L"ExtraInfo", kText},    {L"Serialising", kIntOne},
      {L"HasUpdate", kInt},         {L"DownloadState", kInt}, {L"OnShelf", kInt},
      {L"ReadFlag", kInt},          {L"UpdateTime", kInt},    {L"LastOpenTime", kInt},
      {L"AddedTime", kInt},         {L"GroupId", kText},      {L"ReadChapterId", kText},
      {L"ReadChapterTitle", kText}, {L"ExtraFlag", kInt},     {L"Spare", kText},
  };
  return AddColumns(db, kBookChangeTable, columns);
}

bool BookshelfDb::UpgradeGroupChangeColumns(SqlDatabase& db) {
  static const ColumnSpec columns[] = {
      {L"Id", kPlainInt},     {L"KindName", kText},  {L"UserId", kText},
      {L"ChangeText", kText}, {L"GroupName", kText}, {L"GroupOrder", kInt},
  };
  return AddColumns(db, kGroupChangeTable, columns);
}

bool BookshelfDb::UpgradeColumns(const std::wstring& path) {
  SqlDatabase db;
  if (!db.Open(path)) return false;
  const bool ok = UpgradeBookColumns(db) && UpgradeGroupColumns(db) && UpgradeChapterColumns(db) &&
                  UpgradeBookChangeColumns(db) && UpgradeGroupChangeColumns(db);
  if (ok) db.Execute(kCreateIndexesSql);
  return ok;
}

}  // namespace lumvel
