#pragma once

// A hint window that shows one text (layout InfoPopup.xml). Created by its
// owner as a pop-up tool window (style 0x86000000, WS_EX_TOOLWINDOW),
// hidden; the owner places, fills and shows it, and deletes it.

#include <string>

#include "ui/kit/UiWindow.h"

namespace lumvel {

enum class InfoPopupControl : int32_t {
  Text = 100,
};

class InfoPopup : public UiWindow {
 public:
  InfoPopup() = default;
  std::wstring GetWindowClassName() const override { return L"LumvelInfoPopup"; }
  // The text control; nothing when it is missing.
  void SetText(const std::wstring& text);

 protected:
  intptr_t OnCreate(UiMessage& message, bool& handled) override;
};

}  // namespace lumvel
