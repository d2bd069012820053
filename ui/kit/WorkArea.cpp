#include "ui/kit/WorkArea.h"

#include <cstdint>

#include "ui/kit/UiApplication.h"
#include "ui/kit/UiControl.h"
#include "ui/kit/UiWindow.h"

namespace lumvel {

namespace {

// A stored window must show at least this much of itself on a work area to
// be reached with the mouse.
constexpr int32_t kMinVisible = 40;
// Larger than any screen: a stored size beyond it is damage, not a window.
constexpr int32_t kMaxSide = 16384;

}  // namespace

bool FitsWorkArea(const UiRect& rect, const UiRect& area, UiSize min, bool topInside) {
  const int64_t width = int64_t{rect.right} - rect.left;
  const int64_t height = int64_t{rect.bottom} - rect.top;
  if (width < min.cx || height < min.cy || width > kMaxSide || height > kMaxSide) return false;
  if (area.Width() <= 0 || area.Height() <= 0) return false;
  if (topInside && rect.top < area.top) return false;
  return int64_t{rect.right} >= int64_t{area.left} + kMinVisible &&
         int64_t{rect.left} <= int64_t{area.right} - kMinVisible &&
         int64_t{rect.bottom} >= int64_t{area.top} + kMinVisible &&
         int64_t{rect.top} <= int64_t{area.bottom} - kMinVisible;
}

bool FitsAnyWorkArea(UiWindow& window, const UiRect& rect, bool topInside) {
  PaintManager& manager = window.GetPaintManager();
  UiSize min = manager.GetMinInfo();
  if (min.cx <= 0 || min.cy <= 0) min = manager.GetInitSize();
  const UiApplication& app = UiApplication::Instance();
  return FitsWorkArea(rect, app.GetWorkArea(window.GetGtkWindow()), min, topInside) ||
         FitsWorkArea(rect, app.GetWorkArea(nullptr), min, topInside);
}

void FollowSizeMessage(UiWindow& window, intptr_t sizeType, UiContainer* root,
                       UiControl* maximize, UiControl* restore, UiRect& normalRect,
                       bool& maximized) {
  switch (sizeType) {
    case kSizeRestored:
      if (root) root->SetInset(UiRect{0, 0, 0, 0});
      maximized = false;
      if (maximize) maximize->SetVisible(true);
      if (restore) restore->SetVisible(false);
      normalRect = window.GetWindowRect();
      break;
    case kSizeMinimized:
      break;
    case kSizeMaximized: {
      // Only the part of a maximised window beyond the screen's edge is
      // taken in; a window placed inside the work area needs none.
      const int32_t top = window.GetWindowRect().top;
      const int32_t outside = top < 0 ? -top : 0;
      if (root) root->SetInset(UiRect{outside, outside, outside, 0});
      maximized = true;
      if (maximize) maximize->SetVisible(false);
      if (restore) restore->SetVisible(true);
      break;
    }
    default:
      if (!maximized) normalRect = window.GetWindowRect();
      break;
  }
}

}  // namespace lumvel
