#pragma once

// What the top-level windows share of their placement: whether a stored
// window rectangle may place a window again when they restore it from the
// settings file, and how their own frame follows a size message.
// User-interface thread only.

#include "ui/kit/UiDefs.h"

namespace lumvel {

class UiContainer;
class UiControl;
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

// A size message (`sizeType`, kSize*) of a window whose layout draws its
// own frame: restored, the root container has no inset, the maximise button
// shows and `normalRect` takes the window's rectangle; maximised, the root
// takes in the part beyond the screen's edge, the restore button shows and
// `maximized` is set; minimised changes nothing; any other type takes the
// rectangle unless maximised. Missing controls (null) are skipped.
void FollowSizeMessage(UiWindow& window, intptr_t sizeType, UiContainer* root,
                       UiControl* maximize, UiControl* restore, UiRect& normalRect,
                       bool& maximized);

}  // namespace lumvel
