/*
 * Covers shelf groups: adding, ordering, finding, updating and deleting them. Order changes,
 * lookups and deletions go by the group's name, while UpdateGroup goes by its id, which is what
 * allows a rename.
 */
#include <gtest/gtest.h>

#include "tests/database/DatabaseFixture.h"

namespace lumvel::test {
namespace {

using GroupStatementsTest = DatabaseTest;

TEST_F(GroupStatementsTest, GroupsListHighestOrderFirst) {
  std::vector<ShelfGroup> groups(2);
  ASSERT_TRUE(db_.LoadGroups(groups));
  EXPECT_TRUE(groups.empty());
  ASSERT_TRUE(db_.AddGroup(L"g3", L"Three"));
  ASSERT_TRUE(db_.AddGroup(L"gm", L"Minus"));
  ASSERT_TRUE(db_.AddGroup(L"", L"Ten"));
  // Orders 3, -1 and 10 must list as 10, 3, -1. That differs from the insertion order and from a
  // comparison as text, which would put 3 ahead of 10.
  ASSERT_TRUE(db_.SetGroupOrder(L"Three", 3));
  ASSERT_TRUE(db_.SetGroupOrder(L"Minus", -1));
  ASSERT_TRUE(db_.SetGroupOrder(L"Ten", 10));
  ASSERT_TRUE(db_.LoadGroups(groups));
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].Name, L"Ten");
  EXPECT_EQ(groups[0].Id.size(), 36u);  // a new UUID for an empty id
  EXPECT_EQ(groups[1].Id, L"g3");
  EXPECT_EQ(groups[2].Order, -1);
}

TEST_F(GroupStatementsTest, FindDeleteAndUpdate) {
  ASSERT_TRUE(db_.AddGroup(L"id-1", L"Fantasy"));
  ShelfGroup group;
  group.Name = L"unchanged";
  // FindGroupByName takes its two arguments in either order. A miss leaves the group untouched.
  EXPECT_FALSE(db_.FindGroupByName(group, L"Nope"));
  EXPECT_EQ(group.Name, L"unchanged");
  ASSERT_TRUE(db_.FindGroupByName(L"Fantasy", group));
  EXPECT_EQ(group.Id, L"id-1");
  EXPECT_EQ(group.Order, 0);

  group.Name = L"Fantasy II";
  group.Order = 4;
  ASSERT_TRUE(db_.UpdateGroup(group));  // existing id: changed in place
  ShelfGroup renamed{L"id-2", L"Science", 9};
  ASSERT_TRUE(db_.UpdateGroup(renamed));  // new id: stored as a new row
  std::vector<ShelfGroup> groups;
  ASSERT_TRUE(db_.LoadGroups(groups));
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].Name, L"Science");
  EXPECT_EQ(groups[1].Name, L"Fantasy II");
  EXPECT_EQ(groups[1].Order, 4);

  // A name that matches no group still counts as a successful delete.
  EXPECT_TRUE(db_.DeleteGroup(L"Nobody"));
  EXPECT_TRUE(db_.DeleteGroup(L"Science"));
  ASSERT_TRUE(db_.LoadGroups(groups));
  EXPECT_EQ(groups.size(), 1u);
}

}  // namespace
}  // namespace lumvel::test
