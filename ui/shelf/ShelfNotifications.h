#pragma once

// Notification types that the bookshelf window's list rows send.

#include <cstdint>

namespace lumvel {

inline constexpr int32_t NOTIFY_SEARCH_SOURCE_OPEN = 27;
inline constexpr int32_t NOTIFY_RECENT_ROW_OPEN = 28;
inline constexpr int32_t NOTIFY_RECENT_ROW_REMOVE = 29;
inline constexpr int32_t NOTIFY_SHELF_ROW_OPEN = 30;
inline constexpr int32_t NOTIFY_SHELF_ROW_REMOVE = 31;
inline constexpr int32_t NOTIFY_ROW_OPEN_BOOK = 32;
inline constexpr int32_t NOTIFY_ROW_OPEN_NEWEST = 33;
inline constexpr int32_t NOTIFY_ROW_REMOVE_BOOK = 34;
inline constexpr int32_t NOTIFY_ROW_EXPORT_BOOK = 35;
inline constexpr int32_t NOTIFY_SHELF_ROW_STATUS = 37;
inline constexpr int32_t NOTIFY_TASK_START = 40;
inline constexpr int32_t NOTIFY_TASK_STOP = 41;

// Control types of the lists and their rows.
inline constexpr int32_t kTypeSearchResultList = 21;
inline constexpr int32_t kTypeSearchBookItem = 22;
inline constexpr int32_t kTypeSearchSourceRow = 23;
inline constexpr int32_t kTypeRecentListView = 29;
inline constexpr int32_t kTypeRecentRow = 30;
inline constexpr int32_t kTypeShelfListView = 31;
inline constexpr int32_t kTypeShelfRow = 32;
inline constexpr int32_t kTypeTaskListView = 35;
inline constexpr int32_t kTypeTaskRow = 36;

// The tag of task rows whose start and stop the window ignores.
inline constexpr intptr_t kTaskRowTagIgnored = 102;

}  // namespace lumvel
