#pragma once

// The pointer of the virtual display, for tests of what a window does while
// the pointer is over it.

#include <cstdint>
#include <functional>

namespace lumvel::test {

// Runs `step` with the pointer at (x, y) of the screen. The pointer of the
// display is shared with the tests running beside this one, so the step
// runs again when the pointer moved away before it ended; false when it
// never stayed.
bool WithPointerAt(int32_t x, int32_t y, const std::function<void()>& step);

}  // namespace lumvel::test
