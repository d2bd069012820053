/*
 * Translates between GDK keyvals and the toolkit's virtual key numbers, names keys for display and
 * reports modifiers. Letters, digits and F1 to F24 are computed as offsets into contiguous ranges;
 * the remaining keys come from one table that both directions and the naming share. A key found in
 * neither gives 0 or an empty string. The modifier functions read GDK state masks and don't use
 * the table.
 */
#include "ui/kit/UiKeys.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include "foundation/TextConvert.h"
#include "ui/kit/UiDefs.h"

namespace lumvel {

namespace {

struct KeyPair {
  guint keyval;
  int32_t virtualKey;
  const wchar_t* name;
};

// Order matters where a virtual key appears twice: lookups by virtual key take the first row, so
// keypad Enter converts to kVkReturn and back to the main Return, and right-hand modifiers come
// back as left-hand ones.
constexpr KeyPair kNamedKeys[] = {
    {GDK_KEY_BackSpace, kVkBack, L"Backspace"},
    {GDK_KEY_Tab, kVkTab, L"Tab"},
    {GDK_KEY_Return, kVkReturn, L"Enter"},
    {GDK_KEY_KP_Enter, kVkReturn, L"Enter"},
    {GDK_KEY_Shift_L, kVkShift, L"Shift"},
    {GDK_KEY_Shift_R, kVkShift, L"Shift"},
    {GDK_KEY_Control_L, kVkControl, L"Ctrl"},
    {GDK_KEY_Control_R, kVkControl, L"Ctrl"},
    {GDK_KEY_Alt_L, kVkMenu, L"Alt"},
    {GDK_KEY_Alt_R, kVkMenu, L"Alt"},
    {GDK_KEY_Escape, kVkEscape, L"Esc"},
    {GDK_KEY_space, kVkSpace, L"Space"},
    {GDK_KEY_Page_Up, kVkPrior, L"Page Up"},
    {GDK_KEY_Page_Down, kVkNext, L"Page Down"},
    {GDK_KEY_End, kVkEnd, L"End"},
    {GDK_KEY_Home, kVkHome, L"Home"},
    {GDK_KEY_Left, kVkLeft, L"Left"},
    {GDK_KEY_Up, kVkUp, L"Up"},
    {GDK_KEY_Right, kVkRight, L"Right"},
    {GDK_KEY_Down, kVkDown, L"Down"},
    {GDK_KEY_Insert, kVkInsert, L"Insert"},
    {GDK_KEY_Delete, kVkDelete, L"Delete"},
};

}  // namespace

int32_t VirtualKeyFromKeyval(guint keyval) {
  // Folds case so that Shift or Caps Lock doesn't change the result: c and C both give 'A' + 2,
  // which is 'C'.
  const guint upper = gdk_keyval_to_upper(keyval);
  if (upper >= GDK_KEY_A && upper <= GDK_KEY_Z)
    return static_cast<int32_t>('A' + (upper - GDK_KEY_A));
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9)
    return static_cast<int32_t>('0' + (keyval - GDK_KEY_0));
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24)
    return kVkF1 + static_cast<int32_t>(keyval - GDK_KEY_F1);
  for (const KeyPair& pair : kNamedKeys) {
    if (pair.keyval == keyval) return pair.virtualKey;
  }
  return 0;
}

guint KeyvalFromVirtualKey(int32_t virtualKey) {
  // Letters come back as lower-case keyvals, so a round trip from GDK_KEY_C ends at GDK_KEY_c.
  if (virtualKey >= 'A' && virtualKey <= 'Z')
    return GDK_KEY_a + static_cast<guint>(virtualKey - 'A');
  if (virtualKey >= '0' && virtualKey <= '9')
    return GDK_KEY_0 + static_cast<guint>(virtualKey - '0');
  if (virtualKey >= kVkF1 && virtualKey < kVkF1 + 24)
    return GDK_KEY_F1 + static_cast<guint>(virtualKey - kVkF1);
  for (const KeyPair& pair : kNamedKeys) {
    if (pair.virtualKey == virtualKey) return pair.keyval;
  }
  return 0;
}

std::wstring VirtualKeyName(int32_t virtualKey) {
  if ((virtualKey >= 'A' && virtualKey <= 'Z') || (virtualKey >= '0' && virtualKey <= '9')) {
    return std::wstring(1, static_cast<wchar_t>(virtualKey));
  }
  if (virtualKey >= kVkF1 && virtualKey < kVkF1 + 24) {
    // The + 1 makes names count from one: kVkF9 is 0x78, and 0x78 - 0x70 + 1 gives "F9".
    return L"F" + std::to_wstring(virtualKey - kVkF1 + 1);
  }
  for (const KeyPair& pair : kNamedKeys) {
    if (pair.virtualKey == virtualKey) return pair.name;
  }
  return {};
}

// Other state bits, such as Caps Lock and mouse buttons, are dropped.
intptr_t KeyModifierBits(GdkModifierType state) {
  intptr_t bits = 0;
  if (state & GDK_SHIFT_MASK) bits |= kKeyModShift;
  if (state & GDK_CONTROL_MASK) bits |= kKeyModControl;
  if (state & GDK_MOD1_MASK) bits |= kKeyModAlt;
  return bits;
}

bool IsModifierKeyDown(int32_t virtualKey) {
  GdkModifierType state = static_cast<GdkModifierType>(0);
  // The state belongs to the event GTK is handling, so outside event handling the answer is false
  // even while the key is held.
  if (!gtk_get_current_event_state(&state)) return false;
  switch (virtualKey) {
    case kVkShift:
      return (state & GDK_SHIFT_MASK) != 0;
    case kVkControl:
      return (state & GDK_CONTROL_MASK) != 0;
    case kVkMenu:
      return (state & GDK_MOD1_MASK) != 0;
    default:
      return false;
  }
}

}  // namespace lumvel
