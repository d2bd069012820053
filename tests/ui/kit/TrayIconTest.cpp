/*
 * Adds a tray icon where no tray host is running, then checks that the icon keeps its state and
 * that choosing from its menu still sends a command to the main window. The menu is built first
 * with that window as its target, then handed over to the icon, which gives it up again on Remove.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/CommandWindow.h"
#include "ui/kit/TestSeams.h"
#include "ui/kit/TrayIcon.h"
#include "ui/kit/UiWindow.h"

namespace lumvel {
namespace {

using test::CommandWindow;

TEST(TrayIconTest, WithoutATrayHostTheIconIsKeptAndItsMenuWorks) {
  CommandWindow window;
  ASSERT_NE(window.Create(0, L"main", kMainWindowStyle, 0), 0u);
  auto menu = std::make_unique<UiMenuWindow>();
  ASSERT_TRUE(menu->CreateFromXml(window.GetHandle(),
                                  "<Menu><MenuElement id='32822' text='显示主窗口'/>"
                                  "<MenuElement id='32823' text='设置'/><MenuSeparator/>"
                                  "<MenuElement id='32824' text='退出'/></Menu>"));
  TrayIcon tray;
  const std::wstring longTitle(80, L'书');
  ASSERT_TRUE(tray.Add(L"lumvel-test", L"dialog-information", longTitle, std::move(menu), 32822));
  EXPECT_TRUE(tray.IsAdded());
  EXPECT_FALSE(tray.IsHostConnected());  // nobody shows tray icons here
  // The title is cut to 63 characters: 80 went in.
  EXPECT_EQ(tray.GetTitle(), std::wstring(63, L'书'));
  // A second Add is refused while the icon is already added.
  EXPECT_FALSE(tray.Add(L"again", L"x", L"x", std::make_unique<UiMenuWindow>()));

  ASSERT_NE(tray.GetMenu(), nullptr);
  EXPECT_TRUE(tray.GetMenu()->Choose(32824));
  // The command arrives through the main loop, so it has to be pumped for.
  EXPECT_TRUE(uitest::PumpUntil([&] { return !window.commands.empty(); }));
  EXPECT_EQ(window.commands, (std::vector<intptr_t>{32824}));
  tray.Remove();
  EXPECT_FALSE(tray.IsAdded());
  EXPECT_EQ(tray.GetMenu(), nullptr);
  uitest::Pump(20);
}

}  // namespace
}  // namespace lumvel
