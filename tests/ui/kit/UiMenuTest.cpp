/*
 * Fills a menu from a layout, adds entries to one of its items in code and follows the choices
 * back to the owner window as command ids. The fixture keeps a shown CommandWindow as that owner;
 * the test pumps the main loop until the ids turn up in its commands list.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/CommandWindow.h"
#include "ui/kit/TestSeams.h"
#include "ui/kit/UiMenu.h"
#include "ui/kit/UiWindow.h"

namespace lumvel {
namespace {

using test::CommandWindow;

class UiMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(owner_.Create(0, L"owner", kMainWindowStyle, 0, 50, 50, 300, 200), 0u);
    owner_.ShowWindow();
  }
  // Lets pending work finish while owner_ still exists; members are destroyed after TearDown.
  void TearDown() override { uitest::Pump(20); }
  CommandWindow owner_;
};

TEST_F(UiMenuTest, AMenuLayoutGivesItemsWhoseChoicesReachTheOwnerAsCommands) {
  UiMenuWindow menu;
  ASSERT_TRUE(menu.Create(owner_.GetHandle(), 129, L"TestMenu.xml"));
  ASSERT_EQ(menu.GetCount(), 5);  // four items and a separator
  ASSERT_NE(menu.FindItem(100), nullptr);
  EXPECT_EQ(menu.FindItem(100)->GetText(), L"打开");
  EXPECT_FALSE(menu.FindItem(102)->IsEnabled());
  EXPECT_EQ(menu.FindItem(999), nullptr);

  // The task-row menu fills its move item with one entry per group.
  UiMenuItem* move = menu.FindItem(103);
  // Ids 117, 118 and 119, so the 118 used below is the middle entry, at index 1.
  for (int k = 0; k < 3; ++k) {
    auto* item = new UiMenuItem(117 + k, L"分组" + std::to_wstring(k));
    item->SetTextColor(0xFF383838u);
    item->SetHotTextColor(0xFFFEFFFFu);
    item->SetFixedHeight(22);
    move->Add(item);
  }
  EXPECT_EQ(move->GetCount(), 3);
  // The id lookup reaches nested entries too: 118 was added to the move item, not to the menu.
  EXPECT_EQ(menu.FindItem(118), move->GetItemAt(1));

  menu.Show(UiPoint{80, 80});
  EXPECT_TRUE(uitest::PumpUntil([&] { return menu.IsShown(); }));
  // A user's choice through GTK: the item's activation.
  gtk_menu_item_activate(GTK_MENU_ITEM(menu.FindItem(118)->GetWidget()));
  EXPECT_TRUE(uitest::PumpUntil([&] { return !owner_.commands.empty(); }));
  EXPECT_FALSE(menu.IsShown());
  EXPECT_FALSE(menu.Choose(102));  // disabled
  EXPECT_TRUE(menu.Choose(100));
  uitest::PumpUntil([&] { return owner_.commands.size() >= 2; });
  // The refused 102 must leave no trace, and the order is that of the choices.
  EXPECT_EQ(owner_.commands, (std::vector<intptr_t>{118, 100}));

  move->RemoveAll();
  EXPECT_EQ(menu.FindItem(118), nullptr);
  UiMenuWindow notAMenu;
  EXPECT_FALSE(notAMenu.Create(owner_.GetHandle(), 129, L"TestWindow.xml"));
  EXPECT_FALSE(notAMenu.Create(owner_.GetHandle(), 129, L"Missing.xml"));
}

}  // namespace
}  // namespace lumvel
