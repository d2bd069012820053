/*
 * Returns the group stored under a name, or adds it and queues the addition for syncing. The name
 * is looked up before the limit is checked, so an existing group is still found when no more fit.
 */
#include "ui/shelf/ShelfGroupStore.h"

#include <vector>

#include "cloud/SyncChangeKinds.h"
#include "cloud/SyncClient.h"
#include "database/Database.h"
#include "ui/shelf/ShelfTexts.h"

namespace lumvel {

GroupStoreOutcome StoreGroupByName(const std::wstring& name, ShelfGroup& group) {
  if (name.empty()) return GroupStoreOutcome::Failed;
  BookshelfDb& db = BookshelfDb::Instance();
  ShelfGroup found;
  if (db.FindGroupByName(found, name)) {
    group = found;
    return GroupStoreOutcome::Existing;
  }
  std::vector<ShelfGroup> stored;
  // A list that cannot be read lets no group in: the limit cannot be checked.
  if (!db.LoadGroups(stored)) return GroupStoreOutcome::Failed;
  if (stored.size() >= kMaxGroups) return GroupStoreOutcome::Full;
  // The second lookup gets the id the database gave the new row.
  if (!db.AddGroup(L"", name) || !db.FindGroupByName(found, name)) return GroupStoreOutcome::Failed;
  SyncClient::Instance().QueueGroupChange(change_kind::kGroupStored, L"", found);
  group = found;
  return GroupStoreOutcome::Added;
}

}  // namespace lumvel
