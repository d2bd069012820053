#pragma once

// A toolkit window that records the menu commands (kWmCommand) it gets, for
// the tests of menus and of the tray icon.

#include <vector>

#include "ui/kit/UiWindow.h"

namespace lumvel::test {

class CommandWindow : public UiWindow {
 public:
  std::vector<intptr_t> commands;

 protected:
  intptr_t OnCommand(UiMessage& message, bool& handled) override;
};

}  // namespace lumvel::test
