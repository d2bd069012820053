#pragma once

// The pointer of the virtual display, for tests of what a window does while
// the pointer is over it.

#include <cstdint>
#include <functional>

namespace lumvel::test {

// The tests run side by side on one X server. A test that moves the pointer
// or presses keys there holds the server's input from its first move to its
// end, so that no other test moves or presses meanwhile; the others wait.
void HoldServerInput();

// Runs `step` with the pointer at (x, y) of the screen. The pointer of the
// display is shared with the tests running beside this one, so the step
// runs again when the pointer moved away before it ended; false when it
// never stayed.
bool WithPointerAt(int32_t x, int32_t y, const std::function<void()>& step);

}  // namespace lumvel::test
