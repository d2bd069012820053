#pragma once

// The kinds of bookshelf change that the sync client records, and the names
// under which a change waits in the pending-change tables of the database.

#include <cstdint>
#include <string>

#include "database/SourceNames.h"

namespace lumvel {

// Change kinds (the number is what ChangeRecord::kind holds).
namespace change_kind {
inline constexpr int32_t kNone = 0;
inline constexpr int32_t kGroupStored = 1;   // group added, renamed or moved
inline constexpr int32_t kGroupDeleted = 2;  // group deleted
inline constexpr int32_t kBookAdded = 3;     // book added to the account
inline constexpr int32_t kBookRemoved = 4;   // book removed
inline constexpr int32_t kBookChanged = 5;   // book data changed
inline constexpr int32_t kHistoryCleared = 6;
inline constexpr int32_t kSharedBookTaken = 7;  // shared-shelf book taken over at sign-in
inline constexpr int32_t kBookOffShelf = 8;
inline constexpr int32_t kBookOther = 9;
inline constexpr int32_t kSettingsUploaded = 10;  // never stored as a pending row
}  // namespace change_kind

// The stored names of kinds 1 to 9. The group kinds contain the group
// table's name: that is how the group step of a sync run tells group rows
// apart.
inline constexpr wchar_t kGroupStoredKindName[] = L"UpBookGroup";
inline constexpr wchar_t kGroupDeletedKindName[] = L"RmBookGroup";
inline constexpr wchar_t kBookAddedKindName[] = L"AddToShelf";
inline constexpr wchar_t kBookRemovedKindName[] = L"RemoveBook";
inline constexpr wchar_t kBookChangedKindName[] = L"UpdateBook";
inline constexpr wchar_t kHistoryClearedKindName[] = L"ClearHistory";
inline constexpr wchar_t kSharedBookTakenKindName[] = L"AddBookShelf";
inline constexpr wchar_t kBookOffShelfKindName[] = L"OffTheShelf";
inline constexpr wchar_t kBookOtherKindName[] = L"OtherChange";

// 1 to 9 for the nine stored names (exact, case-sensitive), 0 for any other
// text.
int32_t ChangeKindFromName(const std::wstring& name);

// The stored name of kinds 1 to 9; "" for any other kind (10 included).
std::wstring ChangeKindName(int32_t kind);

// True for the two group kinds, and for the book kinds 3 to 9.
bool IsGroupChangeKind(int32_t kind);
bool IsBookChangeKind(int32_t kind);


}  // namespace lumvel
