#include "database/Schema.h"

#include <initializer_list>
#include <iterator>

#include "database/Database.h"
#include "database/SiteRule.h"

namespace lumvel {

namespace {

// Declarations; the defaults are the same in new tables and in columns added
// to older ones, so that rows that exist read like new ones.
constexpr wchar_t kText[] = L"TEXT NOT NULL DEFAULT ''";
constexpr wchar_t kInt[] = L"INTEGER NOT NULL DEFAULT 0";
constexpr wchar_t kIntOne[] = L"INTEGER NOT NULL DEFAULT 1";
// The change tables' row id: a column added later cannot be a primary key.
constexpr ColumnSpec kChangeRowId = {L"Id", L"INTEGER PRIMARY KEY AUTOINCREMENT", L"INTEGER"};

// The book columns that the books table and the book-change table share,
// under the same names, in this order.
constexpr ColumnSpec kBookFieldColumns[] = {
    {L"Source", kText},        {L"BookId", kText},           {L"SiteTitle", kText},
    {L"PageUrl", kText},       {L"ChapterListUrl", kText},   {L"Owner", kText},
    {L"Title", kText},         {L"Author", kText},           {L"Intro", kText},
    {L"CoverUrl", kText},      {L"LatestChapter", kText},    {L"ExtraInfo", kText},
    {L"Serialising", kIntOne}, {L"HasUpdate", kInt},         {L"DownloadState", kInt},
    {L"OnShelf", kInt},        {L"ReadFlag", kInt},          {L"UpdateTime", kInt},
    {L"LastOpenTime", kInt},   {L"AddedTime", kInt},         {L"GroupId", kText},
    {L"ReadChapterId", kText}, {L"ReadChapterTitle", kText}, {L"ExtraFlag", kInt},
};

// `head`, the shared book columns, then `tail`.
std::vector<ColumnSpec> AroundBookFields(std::initializer_list<ColumnSpec> head,
                                         std::initializer_list<ColumnSpec> tail) {
  std::vector<ColumnSpec> columns(head);
  columns.insert(columns.end(), std::begin(kBookFieldColumns), std::end(kBookFieldColumns));
  columns.insert(columns.end(), tail);
  return columns;
}

}  // namespace

const TableSpec& GroupTableSpec() {
  static const TableSpec spec{kGroupTable,
                              {{L"Id", kText}, {L"GroupName", kText}, {L"GroupOrder", kInt}}};
  return spec;
}

const TableSpec& ChapterTableSpec() {
  static const TableSpec spec{kChapterTable,
                              {
                                  {L"Id", kInt},
                                  {L"Source", kText},
                                  {L"NovelId", kText},
                                  {L"ExtraText", kText},
                                  {L"ChapterName", kText},
                                  {L"ChapterId", kText},
                                  {L"ChapterUrl", kText},
                                  {L"Owner", kText},
                                  {L"ChapterContent", kText},
                                  {L"Spare", L"BLOB"},
                                  {L"ReadFlag", kInt},
                              }};
  return spec;
}

const TableSpec& SettingsTableSpec() {
  static const TableSpec spec{
      kSettingsTable, {{L"SettingKey", L"TEXT PRIMARY KEY NOT NULL"}, {L"SettingValue", kText}}};
  return spec;
}

const TableSpec& BookTableSpec() {
  static const TableSpec spec{kBookTable, AroundBookFields({{L"Id", kText}}, {{L"Zoom", kInt}})};
  return spec;
}

const TableSpec& ProfileTableSpec() {
  // Slot is always 1: the one row is replaced, never added to.
  static const TableSpec spec{kProfileTable,
                              {
                                  {L"UserId", kText},
                                  {L"UserName", kText},
                                  {L"LoginText", kText},
                                  {L"Number1", kInt},
                                  {L"Number2", kInt},
                                  {L"Slot", L"INTEGER PRIMARY KEY"},
                                  {L"Number3", kInt},
                              }};
  return spec;
}

const TableSpec& BookChangeTableSpec() {
  static const TableSpec spec{kBookChangeTable, AroundBookFields({kChangeRowId,
                                                                  {L"KindName", kText},
                                                                  {L"UserId", kText},
                                                                  {L"ChangeText", kText},
                                                                  {L"BookUuid", kText}},
                                                                 {{L"Spare", kText}})};
  return spec;
}

const TableSpec& GroupChangeTableSpec() {
  static const TableSpec spec{kGroupChangeTable,
                              {
                                  kChangeRowId,
                                  {L"KindName", kText},
                                  {L"UserId", kText},
                                  {L"ChangeText", kText},
                                  {L"GroupName", kText},
                                  {L"GroupOrder", kInt},
                              }};
  return spec;
}

const TableSpec& SiteRuleTableSpec() {
  // The column list is the rule record's own, so that the table and the
  // loader never disagree.
  static const TableSpec spec = [] {
    TableSpec table{kSiteRuleTable, {}};
    for (const SiteRuleColumn& column : kSiteRuleTextColumns) {
      table.columns.push_back({column.name, kText});
    }
    table.columns.push_back({kSiteRuleSortColumn, kInt});
    return table;
  }();
  return spec;
}

const std::vector<const TableSpec*>& SchemaTables() {
  static const std::vector<const TableSpec*> tables = {
      &GroupTableSpec(),   &ChapterTableSpec(),    &SettingsTableSpec(),    &BookTableSpec(),
      &ProfileTableSpec(), &BookChangeTableSpec(), &GroupChangeTableSpec(), &SiteRuleTableSpec()};
  return tables;
}

std::wstring CreateTableSql(const TableSpec& table) {
  std::wstring sql = L"CREATE TABLE IF NOT EXISTS ";
  sql += table.name;
  sql += L" (";
  for (size_t i = 0; i < table.columns.size(); ++i) {
    if (i > 0) sql += L", ";
    sql += table.columns[i].name;
    sql += L' ';
    sql += table.columns[i].type;
  }
  sql += L')';
  return sql;
}

const wchar_t* const kCreateIndexesSql =
    L"CREATE INDEX IF NOT EXISTS ChapterByKey ON Chapter (Source, NovelId, ChapterId);"
    L"CREATE INDEX IF NOT EXISTS BookByKey ON Book (Source COLLATE NOCASE, BookId COLLATE NOCASE)";

namespace {

// A table is probed in the schema; its rows are never read for it.
bool CreateTableIfMissing(SqlDatabase& db, const TableSpec& table) {
  if (db.TableExists(table.name)) return true;
  return db.Execute(CreateTableSql(table)) == 0;
}

// Adds the table's columns in order and stops at the first one that cannot
// be added.
bool AddColumns(SqlDatabase& db, const TableSpec& table) {
  for (const ColumnSpec& column : table.columns) {
    if (!BookshelfDb::AddColumnIfMissing(table.name, column.name, db, column.UpgradeType()))
      return false;
  }
  return true;
}

}  // namespace

bool BookshelfDb::CreateGroupTableIfMissing(SqlDatabase& db) {
  return CreateTableIfMissing(db, GroupTableSpec());
}
bool BookshelfDb::CreateChapterTableIfMissing(SqlDatabase& db) {
  return CreateTableIfMissing(db, ChapterTableSpec());
}
bool BookshelfDb::CreateSettingsTableIfMissing(SqlDatabase& db) {
  return CreateTableIfMissing(db, SettingsTableSpec());
}
bool BookshelfDb::CreateBookTableIfMissing(SqlDatabase& db) {
  return CreateTableIfMissing(db, BookTableSpec());
}
bool BookshelfDb::CreateProfileTableIfMissing(SqlDatabase& db) {
  return CreateTableIfMissing(db, ProfileTableSpec());
}
bool BookshelfDb::CreateBookChangeTableIfMissing(SqlDatabase& db) {
  return CreateTableIfMissing(db, BookChangeTableSpec());
}
bool BookshelfDb::CreateGroupChangeTableIfMissing(SqlDatabase& db) {
  return CreateTableIfMissing(db, GroupChangeTableSpec());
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
  // The rules arrive with the shipped database; an empty table stands in
  // for a file that lacks it, so that every lookup simply finds no rule.
  CreateTableIfMissing(db, SiteRuleTableSpec());
  // Fails harmlessly on an old table that still lacks a key column; the
  // column upgrade adds the column and the index then.
  db.Execute(kCreateIndexesSql);
}

bool BookshelfDb::AddColumnIfMissing(const std::wstring& table, const std::wstring& column,
                                     SqlDatabase& db, const std::wstring& type) {
  return db.EnsureColumn(table, column, QuoteIdentifier(column) + L" " + type);
}

bool BookshelfDb::UpgradeBookColumns(SqlDatabase& db) { return AddColumns(db, BookTableSpec()); }
bool BookshelfDb::UpgradeGroupColumns(SqlDatabase& db) { return AddColumns(db, GroupTableSpec()); }
bool BookshelfDb::UpgradeChapterColumns(SqlDatabase& db) {
  return AddColumns(db, ChapterTableSpec());
}
bool BookshelfDb::UpgradeBookChangeColumns(SqlDatabase& db) {
  return AddColumns(db, BookChangeTableSpec());
}
bool BookshelfDb::UpgradeGroupChangeColumns(SqlDatabase& db) {
  return AddColumns(db, GroupChangeTableSpec());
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
