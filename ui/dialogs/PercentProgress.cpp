/*
 * Shows a percent on a dialog's text, bar and button, each found by id. Exactly 100 switches to
 * the finished texts; the bar has its own function, so a caller can reset it alone.
 */
#include "ui/dialogs/PercentProgress.h"

#include <algorithm>
#include <cwchar>

#include "ui/kit/PaintManager.h"
#include "ui/kit/UiControl.h"
#include "ui/kit/UiControls.h"

namespace lumvel {

void ShowPercentProgress(PaintManager& manager, int32_t textId, int32_t barId, int32_t buttonId,
                         int32_t percent, const PercentProgressTexts& texts) {
  if (UiControl* text = manager.FindControl(textId)) {
    if (percent == 100) {
      text->SetText(texts.doneText);
    } else {
      wchar_t buffer[32];
      // The formatted text must fit in 32 characters, including the terminator.
      swprintf(buffer, 32, texts.pattern, percent);
      text->SetText(buffer);
    }
  }
  if (percent == 100) {
    if (UiControl* button = manager.FindControl(buttonId)) button->SetText(texts.doneCaption);
  }
  SetProgressBar(manager, barId, percent);
}

void SetProgressBar(PaintManager& manager, int32_t barId, int32_t percent) {
  if (UiControl* control = manager.FindControl(barId)) {
    if (auto* bar = static_cast<UiProgress*>(control->Cast(kTypeProgress))) {
      // With a range of 0 to 100, a percent of 120 becomes 100.
      const int32_t value = std::clamp(percent, bar->GetMinValue(), bar->GetMaxValue());
      if (bar->SetValue(value)) bar->Invalidate();
    }
  }
}

}  // namespace lumvel
