#pragma once

// Key codes between GTK and the program's virtual keys (kVk* of UiDefs.h):
// letters are their upper-case character, digits their character, F1 to F24
// 0x70 onwards, and the named keys of UiDefs.h.

#include <gdk/gdk.h>

#include <cstdint>
#include <string>

namespace lumvel {

// The virtual key of a GDK key value; 0 for keys without one.
int32_t VirtualKeyFromKeyval(guint keyval);
// The GDK key value of a virtual key; 0 when there is none.
guint KeyvalFromVirtualKey(int32_t virtualKey);
// The key's name as a keyboard shows it ("F9", "A", "Space"); "" for 0.
std::wstring VirtualKeyName(int32_t virtualKey);
// kKeyMod* bits of a GDK modifier state.
intptr_t KeyModifierBits(GdkModifierType state);
// True while Shift, Control or Alt (kVkShift, kVkControl, kVkMenu) is held,
// as the event being handled reports it.
bool IsModifierKeyDown(int32_t virtualKey);

}  // namespace lumvel
