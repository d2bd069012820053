#pragma once

// Names of the bookshelf tables. The tables themselves are created by
// BookshelfDb::CreateSchema and by database/schema.sql, which the build turns
// into the shipped lumvel.db; both must describe the same tables.

namespace lumvel {

inline constexpr wchar_t kGroupTable[] = L"BookGroup";
inline constexpr wchar_t kChapterTable[] = L"Chapter";
inline constexpr wchar_t kSettingsTable[] = L"Settings";
inline constexpr wchar_t kBookTable[] = L"Book";
inline constexpr wchar_t kProfileTable[] = L"Profile";
inline constexpr wchar_t kBookChangeTable[] = L"BookChange";
inline constexpr wchar_t kGroupChangeTable[] = L"GroupChange";

// Creation statements, one per table, in creation order.
extern const wchar_t* const kCreateGroupTableSql;
extern const wchar_t* const kCreateChapterTableSql;
extern const wchar_t* const kCreateSettingsTableSql;
extern const wchar_t* const kCreateBookTableSql;
extern const wchar_t* const kCreateProfileTableSql;
extern const wchar_t* const kCreateBookChangeTableSql;
extern const wchar_t* const kCreateGroupChangeTableSql;
// The look-up indexes (chapters by source, book id and chapter id; books by
// source and book id).
extern const wchar_t* const kCreateIndexesSql;

}  // namespace lumvel
