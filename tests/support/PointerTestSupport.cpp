/*
 * Moves the shared display pointer for a test and confirms that it stayed. A file lock, taken on
 * the first move, keeps other test programs on the same display waiting until this one ends.
 */
#include "tests/support/PointerTestSupport.h"

#include <fcntl.h>
#include <gdk/gdk.h>
#include <sys/file.h>

#include <cstdlib>
#include <string>

#include "ui/kit/TestSeams.h"
#include "ui/kit/UiApplication.h"

namespace lumvel::test {

void HoldServerInput() {
  // Held until the test program ends (the lock goes with the descriptor).
  static const int held = [] {
    const char* display = std::getenv("DISPLAY");
    std::string path = "/tmp/lumvel-test-input";
    for (const char* c = display ? display : ""; *c; ++c) path += (*c == '/' ? '_' : *c);
    // O_CLOEXEC keeps programs started by the test from inheriting the descriptor, which would
    // hold the lock beyond the test's end.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) flock(fd, LOCK_EX);
    return fd;
  }();
  (void)held;
}

bool WithPointerAt(int32_t x, int32_t y, const std::function<void()>& step) {
  HoldServerInput();
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  const auto there = [&] { return UiApplication::Instance().GetCursorPos() == UiPoint{x, y}; };
  for (int attempt = 0; attempt < 20; ++attempt) {
    gdk_device_warp(pointer, gdk_display_get_default_screen(display), x, y);
    if (!uitest::PumpUntil(there, 1000)) continue;
    step();
    // A step whose pointer moved away is repeated, up to 20 attempts, so `step` must bear running
    // more than once.
    if (there()) return true;
  }
  return false;
}

}  // namespace lumvel::test
