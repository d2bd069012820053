#pragma once

// Whether a stored window rectangle may place a window again: the check the
// top-level windows share when they restore their placement from the
// settings file. User-interface thread only.

#include "ui/kit/UiDefs.h"

namespace lumvel {

class UiWindow;

// True when `rect` is a window of at least `min` that shows enough of itself
// on `area` to be reached with the mouse, and is no larger than any screen.
// With `topInside` its top edge must also lie on the area (a caption that
// the layout draws stays on the screen). False for an empty area.
bool FitsWorkArea(const UiRect& rect, const UiRect& area, UiSize min, bool topInside = false);

// True when `rect` may place `window`: at least the minimum size its layout
// declares (the declared window size when it gives none), fitting the work
// area of the window's monitor or that of the primary monitor (a monitor
// that is gone leaves its windows to one that is there).
bool FitsAnyWorkArea(UiWindow& window, const UiRect& rect, bool topInside = false);

}  // namespace lumvel
