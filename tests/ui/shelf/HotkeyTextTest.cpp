/*
 * Checks the conversion between a hotkey's text and its key and modifier flags, in both
 * directions. The first table feeds loosely typed text to the parser; the second formats flags and
 * a key, compares the modifiers used for registering, and parses the text again. Tokens are
 * separated by plus signs, and a key of 0 means that none was named.
 */
#include "ui/shelf/HotkeyText.h"

#include <gtest/gtest.h>

#include "foundation/TextConvert.h"
#include "ui/kit/GlobalHotkey.h"

namespace lumvel {
namespace {

TEST(HotkeyTextTest, NamesInAnyCaseAndOrderWithTheLastKeyToken) {
  struct Case {
    const wchar_t* text;
    int32_t key;
    int32_t flags;
  };
  const Case cases[] = {
      {L"ctrl+alt+z", 'Z', kHotkeyControl | kHotkeyAlt},
      {L"ALT+Ctrl+Z", 'Z', kHotkeyControl | kHotkeyAlt},
      {L"Shift+aLt+cTrL+z", 'Z', kHotkeyControl | kHotkeyAlt | kHotkeyShift},
      // A lower-case letter is its key, not the keypad code of its character.
      {L"ctrl+a", 'A', kHotkeyControl},
      {L"alt+7", '7', kHotkeyAlt},
      {L"ctrl+q+w", 'W', kHotkeyControl},   // two keys: the last wins
      {L"ctrl+ship", 'S', kHotkeyControl},  // the first character of the token
      {L" ctrl + b ", 'B', kHotkeyControl},
      {L"ctrl+alt", 0, kHotkeyControl | kHotkeyAlt},
      {L"ctrl+.", 0, kHotkeyControl},  // not a key this text can name
      {L"", 0, 0},
      {L"+++", 0, 0},
  };
  for (const Case& c : cases) {
    // Neither -1 nor 99 occurs in the table, so a parser that left an output unset would fail even
    // for empty text.
    int32_t key = -1;
    int32_t flags = 99;
    ParseHotkeyText(c.text, key, flags);
    EXPECT_EQ(key, c.key) << WideToUtf8(c.text);
    EXPECT_EQ(flags, c.flags) << WideToUtf8(c.text);
  }
}

TEST(HotkeyTextTest, FormattedTextsReadBackAndRegisterWithTheDesktopsModifiers) {
  struct Case {
    int32_t flags;
    int32_t key;
    const wchar_t* text;
    uint32_t modifiers;
  };
  const Case cases[] = {
      {kHotkeyControl | kHotkeyAlt | kHotkeyShift, 'Z', L"Ctrl+Alt+Shift+Z",
       kModControl | kModAlt | kModShift},
      {kHotkeyAlt, 'Q', L"Alt+Q", kModAlt},
      {kHotkeyShift, '1', L"Shift+1", kModShift},
      {kHotkeyAlt | kHotkeyShift, 'B', L"Alt+Shift+B", kModAlt | kModShift},
      {0, 0, L"", 0},
  };
  for (const Case& c : cases) {
    // The text must lead back to the same flags and key, and no flags with no key must give empty
    // text.
    EXPECT_EQ(FormatHotkeyText(c.flags, c.key), c.text);
    EXPECT_EQ(HotkeyModifiers(c.flags), c.modifiers) << WideToUtf8(c.text);
    int32_t key = -1;
    int32_t flags = 99;
    ParseHotkeyText(c.text, key, flags);
    EXPECT_EQ(key, c.key) << WideToUtf8(c.text);
    EXPECT_EQ(flags, c.flags) << WideToUtf8(c.text);
  }
}

}  // namespace
}  // namespace lumvel
