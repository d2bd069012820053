/*
 * Turns hotkey text into flags and a key, turns them back into text, and gives the flags in the
 * numbering used for registration.
 */
#include "ui/shelf/HotkeyText.h"

#include "foundation/StringUtil.h"
#include "ui/kit/GlobalHotkey.h"

namespace lumvel {

namespace {

constexpr wchar_t kSeparator = L'+';
constexpr wchar_t kBlanks[] = L" \t";

// The virtual-key code a key character stands for; 0 for none.
int32_t KeyOf(wchar_t c) {
  // z becomes 122 - 97 + 65 = 90, the code of Z.
  if (c >= L'a' && c <= L'z') return c - L'a' + L'A';
  if ((c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9')) return c;
  return 0;
}

}  // namespace

void ParseHotkeyText(const std::wstring& text, int32_t& key, int32_t& flags) {
  key = 0;
  flags = 0;
  size_t start = 0;
  // The <= lets a last empty token through, which changes nothing: "ctrl+" ends with start at 5,
  // the text's size. " ctrl + z" sets the control flag and gives key 90.
  while (start <= text.size()) {
    size_t end = text.find(kSeparator, start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring token = text.substr(start, end - start);
    TrimLeft(token, kBlanks);
    TrimRight(token, kBlanks);
    if (CompareNoCase(token, L"ctrl") == 0) {
      flags |= kHotkeyControl;
    } else if (CompareNoCase(token, L"alt") == 0) {
      flags |= kHotkeyAlt;
    } else if (CompareNoCase(token, L"shift") == 0) {
      flags |= kHotkeyShift;
    } else if (!token.empty()) {
      // A later token replaces an earlier key, with 0 too if it names none: a+? gives 0.
      key = KeyOf(token[0]);
    }
    start = end + 1;
  }
}

std::wstring FormatHotkeyText(int32_t flags, int32_t key) {
  std::wstring text;
  if (flags & kHotkeyControl) text += L"Ctrl+";
  if (flags & kHotkeyAlt) text += L"Alt+";
  if (flags & kHotkeyShift) text += L"Shift+";
  if (key > 0) text += static_cast<wchar_t>(key);
  return text;
}

uint32_t HotkeyModifiers(int32_t flags) {
  uint32_t modifiers = 0;
  if (flags & kHotkeyShift) modifiers |= kModShift;
  if (flags & kHotkeyControl) modifiers |= kModControl;
  if (flags & kHotkeyAlt) modifiers |= kModAlt;
  return modifiers;
}

}  // namespace lumvel
