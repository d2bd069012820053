#include "tests/support/PointerTestSupport.h"

#include <gdk/gdk.h>

#include "ui/kit/TestSeams.h"
#include "ui/kit/UiApplication.h"

namespace lumvel::test {

bool WithPointerAt(int32_t x, int32_t y, const std::function<void()>& step) {
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  const auto there = [&] { return UiApplication::Instance().GetCursorPos() == UiPoint{x, y}; };
  for (int attempt = 0; attempt < 20; ++attempt) {
    gdk_device_warp(pointer, gdk_display_get_default_screen(display), x, y);
    if (!uitest::PumpUntil(there, 1000)) continue;
    step();
    if (there()) return true;
  }
  return false;
}

}  // namespace lumvel::test
