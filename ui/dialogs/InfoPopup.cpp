/*
 * Builds the hint from its layout and sizes it, but does not centre it, because its owner decides
 * the position.
 */
#include "ui/dialogs/InfoPopup.h"

#include "ui/kit/UiControl.h"

namespace lumvel {

intptr_t InfoPopup::OnCreate(UiMessage&, bool& handled) {
  handled = true;
  if (!CreateFromLayout(L"InfoPopup.xml", nullptr, true)) return -1;
  ResizeToLayout();
  return 0;
}

void InfoPopup::SetText(const std::wstring& text) {
  if (UiControl* control = GetPaintManager().FindControl(InfoPopupControl::Text))
    control->SetText(text);
}

}  // namespace lumvel
