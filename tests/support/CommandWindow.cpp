/*
 * Records each command's wParam and reports it unhandled, claiming no command.
 */
#include "tests/support/CommandWindow.h"

namespace lumvel::test {

intptr_t CommandWindow::OnCommand(UiMessage& message, bool& handled) {
  commands.push_back(message.wParam);
  handled = false;
  return 0;
}

}  // namespace lumvel::test
