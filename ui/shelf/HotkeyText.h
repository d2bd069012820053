#pragma once

// The boss key's text as the settings file keeps it: modifier names and the
// key joined by "+" ("ctrl+alt+z"), shared by the bookshelf window and the
// settings dialog. Flags use the hot-key field's bits (kHotkeyShift,
// kHotkeyControl, kHotkeyAlt of ui/kit/UiDefs.h).

#include <cstdint>
#include <string>

#include "ui/kit/UiDefs.h"

namespace lumvel {

// Reads `text`: the names "ctrl", "alt" and "shift" in any order and case
// set their flags; the key is the first character of the last other token,
// as its virtual-key code. Only letters (either case, giving the code of the
// upper-case letter, 'A'..'Z') and digits name a key; `key` is 0 when the
// text names none (an empty text, modifiers only, or another character).
void ParseHotkeyText(const std::wstring& text, int32_t& key, int32_t& flags);

// "Ctrl+" for the control bit, then "Alt+", then "Shift+", then the key's
// character (nothing for key 0). ParseHotkeyText reads it back.
std::wstring FormatHotkeyText(int32_t flags, int32_t key);

// The flags as the desktop's hotkey registration numbers its modifiers
// (kModShift, kModControl, kModAlt of ui/kit/GlobalHotkey.h).
uint32_t HotkeyModifiers(int32_t flags);

}  // namespace lumvel
