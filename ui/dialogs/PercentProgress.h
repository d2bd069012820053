#pragma once

// The percent shown by the progress dialogs: a text, a bar, and the cancel
// button that becomes the close button at 100.

#include <cstdint>

namespace lumvel {

class PaintManager;

struct PercentProgressTexts {
  const wchar_t* pattern;      // one %d
  const wchar_t* doneText;     // the text at 100
  const wchar_t* doneCaption;  // the button's caption at 100
};

// Sets the text `textId`, the bar `barId` and, at 100, button `buttonId`;
// missing controls are skipped. User-interface thread only.
void ShowPercentProgress(PaintManager& manager, int32_t textId, int32_t barId, int32_t buttonId,
                         int32_t percent, const PercentProgressTexts& texts);

// The bar `barId` at `percent`, clamped to its range; repainted when it changed.
void SetProgressBar(PaintManager& manager, int32_t barId, int32_t percent);

}  // namespace lumvel
