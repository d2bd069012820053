#pragma once

// Storing a bookshelf group by its name, as every road that makes a group
// does it (the bookshelf window's new-group command, the add-to-shelf
// dialog). User-interface thread.

#include <string>

#include "foundation/Records.h"

namespace lumvel {

// What the reader is told when kMaxGroups groups are stored.
inline constexpr wchar_t kGroupLimitText[] = L"最多只能建立 16 个分组。";

enum class GroupStoreOutcome {
  Added,     // a new group row under a new id; its kind-1 change is queued
  Existing,  // a group has that name already: it is the group, nothing written
  Full,      // kMaxGroups groups are stored: nothing written
  Failed,    // an empty name, or the database refused the row
};

// Stores a group named `name` (the caller trims it). On Added and Existing
// `group` holds the stored group's id, name and order; otherwise it is left
// as it was. The change is queued with the sync client (nothing while
// nobody is signed in).
GroupStoreOutcome StoreGroupByName(const std::wstring& name, ShelfGroup& group);

}  // namespace lumvel
