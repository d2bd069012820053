// The bookshelf window's structure: it comes up from its layout on an empty
// shelf with nothing sent, and its login area follows the account.

#include <gtest/gtest.h>

#include "tests/support/ShelfWindowFixture.h"

namespace lumvel::test {
namespace {

TEST_F(ShelfWindowTest, AnEmptyShelfWithEveryServiceOffComesUpAndSendsNothing) {
  OpenWindow();
  EXPECT_EQ(window_->GetWindowClassName(), kShelfWindowClassName);
  EXPECT_NE(Control(ShelfControl::GroupList), nullptr);
  EXPECT_NE(Control(ShelfControl::SearchBox), nullptr);
  EXPECT_EQ(DownloadManager::Instance().RunningCount(), 0u);
  // Signed out: the sign-in button shows, the name is empty.
  ASSERT_NE(Control(ShelfControl::SignInButton), nullptr);
  EXPECT_TRUE(Control(ShelfControl::SignInButton)->IsVisible());
  EXPECT_EQ(Control(ShelfControl::UserName)->GetText(), L"");
}

}  // namespace
}  // namespace lumvel::test
