#pragma once

// The show/hide hotkey: one key combination grabbed for the whole desktop
// (keybinder, X11 only). Each press sends kWmHotkey with the hotkey's id to
// the window that registered it. User-interface thread only.

#include <cstdint>
#include <string>

#include "ui/kit/UiDefs.h"

namespace lumvel {

// Modifier bits of Register, as the system hotkey interface numbers them.
inline constexpr uint32_t kModAlt = 0x0001;
inline constexpr uint32_t kModControl = 0x0002;
inline constexpr uint32_t kModShift = 0x0004;

class GlobalHotkey {
 public:
  // True where global hotkeys work (an X11 display); elsewhere every
  // registration fails and the settings dialog says so.
  static bool IsSupported();
  // Grabs `virtualKey` with `modifiers` (kMod* bits) for `window` under
  // `id`, replacing that window's earlier registration of the id once the
  // new combination is held. False when the key has no name, another
  // program holds the combination, or hotkeys are not supported; the
  // earlier registration then stays.
  static bool Register(UiWindowHandle window, int32_t id, uint32_t modifiers, int32_t virtualKey);
  // Releases the window's registration of `id`; false when there was none.
  static bool Unregister(UiWindowHandle window, int32_t id);
  // The accelerator text of a combination ("<Control><Alt>F9"); "" when the
  // key has no name.
  static std::string AcceleratorName(uint32_t modifiers, int32_t virtualKey);
};

}  // namespace lumvel
