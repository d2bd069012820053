#pragma once

// The tables of the bookshelf database. Each table is defined once, as a list
// of columns; its creation statement and its column upgrade are both made
// from that list. BookshelfDb::CreateSchema creates them, and the build makes
// the shipped lumvel.db through CreateSchema too.

#include <string>
#include <vector>

namespace lumvel {

inline constexpr wchar_t kGroupTable[] = L"BookGroup";
inline constexpr wchar_t kChapterTable[] = L"Chapter";
inline constexpr wchar_t kSettingsTable[] = L"Settings";
inline constexpr wchar_t kBookTable[] = L"Book";
inline constexpr wchar_t kProfileTable[] = L"Profile";
inline constexpr wchar_t kBookChangeTable[] = L"BookChange";
inline constexpr wchar_t kGroupChangeTable[] = L"GroupChange";
// The rules table: kSiteRuleTable of database/SiteRule.h.

// One column: its name, its declaration in the creation statement and, where
// that cannot be added to an existing table (a primary key), the declaration
// used when the upgrade adds it.
struct ColumnSpec {
  const wchar_t* name;
  const wchar_t* type;
  const wchar_t* addedType = nullptr;

  const wchar_t* UpgradeType() const { return addedType != nullptr ? addedType : type; }
};

struct TableSpec {
  const wchar_t* name;
  std::vector<ColumnSpec> columns;
};

// The definitions of the eight tables.
const TableSpec& GroupTableSpec();
const TableSpec& ChapterTableSpec();
const TableSpec& SettingsTableSpec();
const TableSpec& BookTableSpec();
const TableSpec& ProfileTableSpec();
const TableSpec& BookChangeTableSpec();
const TableSpec& GroupChangeTableSpec();
// The site rules: one text column per rule field and the sort flag.
const TableSpec& SiteRuleTableSpec();
// All eight, in creation order.
const std::vector<const TableSpec*>& SchemaTables();

// "CREATE TABLE IF NOT EXISTS <name> (<column> <type>, ...)" of the table.
std::wstring CreateTableSql(const TableSpec& table);

// The look-up indexes (chapters by source, book id and chapter id; books by
// source and book id).
extern const wchar_t* const kCreateIndexesSql;

}  // namespace lumvel
