/*
 * Maps change kinds to the names stored in pending rows and back through one table, so the table
 * must stay in the order of the kind constants.
 */
#include "cloud/SyncChangeKinds.h"

#include <algorithm>

#include "database/SourceNames.h"
#include "foundation/StringUtil.h"

namespace lumvel {

namespace {

// Kind k has the name at index k - 1.
constexpr const wchar_t* kKindNames[] = {
    kGroupStoredKindName,     kGroupDeletedKindName, kBookAddedKindName,
    kBookRemovedKindName,     kBookChangedKindName,  kHistoryClearedKindName,
    kSharedBookTakenKindName, kBookOffShelfKindName, kBookOtherKindName,
};
constexpr int32_t kNamedKinds = static_cast<int32_t>(std::size(kKindNames));

}  // namespace

int32_t ChangeKindFromName(const std::wstring& name) {
  // A linear search from 1: "RmBookGroup" sits at index 1 and so gives kind 2.
  for (int32_t kind = 1; kind <= kNamedKinds; ++kind) {
    if (name == kKindNames[kind - 1]) return kind;
  }
  return change_kind::kNone;
}

std::wstring ChangeKindName(int32_t kind) {
  // Guards the table index; kind 10 has no name and ends here.
  if (kind < 1 || kind > kNamedKinds) return L"";
  return kKindNames[kind - 1];
}

bool IsGroupChangeKind(int32_t kind) {
  return kind == change_kind::kGroupStored || kind == change_kind::kGroupDeleted;
}

bool IsBookChangeKind(int32_t kind) {
  // A range test, so the book kinds must stay contiguous.
  return kind >= change_kind::kBookAdded && kind <= change_kind::kBookOther;
}

}  // namespace lumvel
