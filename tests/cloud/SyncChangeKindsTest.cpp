/*
 * Checks the fixed pairing of change kind numbers and names in both directions, which kinds
 * concern groups, and which import source counts as local. The functions are called directly,
 * without a database or service.
 */
#include <gtest/gtest.h>

#include "cloud/SyncChangeKinds.h"
#include "database/Schema.h"

namespace lumvel {
namespace {

TEST(SyncChangeKinds, NamesRoundTripAndOnlyTheNineFixedNamesHaveAKind) {
  for (int32_t kind = 1; kind <= 9; ++kind) {
    const std::wstring name = ChangeKindName(kind);
    ASSERT_FALSE(name.empty()) << kind;
    EXPECT_EQ(ChangeKindFromName(name), kind);
  }
  EXPECT_EQ(ChangeKindName(7), L"AddBookShelf");
  for (int32_t kind : {0, 10, 11, -1}) EXPECT_EQ(ChangeKindName(kind), L"") << kind;
  // Names must match exactly: other case or a trailing blank gives 0, meaning no kind.
  for (const wchar_t* other : {L"", L"addbookshelf", L"AddBookShelf ", L"BookGroup"}) {
    EXPECT_EQ(ChangeKindFromName(other), 0);
  }
}

TEST(SyncChangeKinds, StoredNamesHaveTheirFixedLengthsAndGroupKindsNameTheGroupTable) {
  EXPECT_EQ(ChangeKindName(1).size(), 11u);
  EXPECT_EQ(ChangeKindName(2).size(), 11u);
  EXPECT_EQ(ChangeKindName(3).size(), 10u);
  EXPECT_EQ(ChangeKindName(4).size(), 10u);
  for (int32_t kind = 1; kind <= 9; ++kind) {
    // A kind concerns groups exactly when its name contains the group table's name, so the two
    // tests must agree for all nine.
    const bool namesGroupTable = ChangeKindName(kind).find(kGroupTable) != std::wstring::npos;
    EXPECT_EQ(namesGroupTable, IsGroupChangeKind(kind)) << kind;
  }
}

TEST(SyncChangeKinds, LocalImportSourceIsTheWholeName) {
  struct Case {
    const wchar_t* source;
    bool local;
  } cases[] = {
      {L"local", true}, {L"LOCAL", true},      {L"loc", false},   {L"localbooks", false},
      {L"", false},     {L"lumvelnet", false}, {L"alpha", false}, {L"xlocal", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsLocalImportSource(c.source), c.local) << std::wstring(c.source).size();
  }
}

}  // namespace
}  // namespace lumvel
