#include "ui/dialogs/InfoPopup.h"

#include <gtest/gtest.h>

#include "tests/support/DialogTestSupport.h"

namespace lumvel::test {
namespace {

using InfoPopupTest = DialogTest;

TEST_F(InfoPopupTest, InfoPopupIsAHiddenHintThatItsOwnerPlacesAndShows) {
  auto* popup = new InfoPopup();
  ASSERT_NE(popup->Create(owner_.GetHandle(), L"", 0x86000000u, kWsExToolWindow), 0u);
  EXPECT_FALSE(popup->IsVisible());
  EXPECT_FALSE(gtk_window_get_decorated(popup->GetGtkWindow()));
  EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(popup->GetGtkWindow()));
  popup->SetText(L"同步失败，点击重试");
  EXPECT_EQ(Control(*popup, InfoPopupControl::Text)->GetText(), L"同步失败，点击重试");
  popup->SetWindowPos(640, 300, 0, 0, kSwpNoSize | kSwpNoZOrder | kSwpNoActivate | kSwpShowWindow);
  EXPECT_TRUE(popup->IsVisible());
  EXPECT_TRUE(uitest::PumpUntil([&] { return popup->GetWindowRect().left == 640; }));
  EXPECT_EQ(popup->GetClientRect().Width(), 262);
  // Clicks on it change nothing.
  EXPECT_TRUE(uitest::Click(Control(*popup, InfoPopupControl::Text)));
  EXPECT_TRUE(popup->IsVisible());
  popup->ShowWindow(false);
  EXPECT_FALSE(popup->IsVisible());
  popup->DestroyWindow();
  delete popup;  // the owner deletes it
}

}  // namespace
}  // namespace lumvel::test
