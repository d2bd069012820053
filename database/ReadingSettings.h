#pragma once

// The reading settings: the eleven texts that shape the reading page. Each
// is defined once, by its row of kReadingSettings: the key it is stored
// under in the settings table (also the name of the reading pages'
// window.external property that returns it), the default its getter gives
// while nothing is stored, the kind of text it holds, the property's
// dispatch id, its member in the service's settings JSON and its field of
// ReaderSettings. BookshelfDb's getters and setters, the loading and storing
// of ReaderSettings, the page properties and the settings JSON all follow
// from the table.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

namespace lumvel {

// The reading appearance stored in the settings table: the eleven reading
// settings, the settings revision and the synced revision.
struct ReaderSettings {
  std::wstring Theme;
  std::wstring FontFamily;
  std::wstring FontSize;
  std::wstring ScrollSpeed;
  std::wstring PageTurnInterval;
  std::wstring ReaderSwitch;
  std::wstring BackgroundImage;
  std::wstring BackgroundColor;
  std::wstring FontColor;
  std::wstring TextWidth;
  std::wstring SettingsRevision;
  std::wstring LineSpacing;
  std::wstring SyncedSettingsRevision;
};

// The text a switch that is off is stored as (never "1"). It is the default
// of the page-turn wait and the reader switch, and the reading page's
// functions get it as their is_init argument (anything but "1": apply now).
inline constexpr wchar_t kSettingOffText[] = L"0";
// The text a switch that is on is stored as.
inline constexpr wchar_t kSettingOnText[] = L"1";

// The reading settings, in the order of ReaderSettings' fields.
enum class ReadingSetting : int32_t {
  Theme,
  FontFamily,
  FontSize,
  ScrollSpeed,
  PageTurnInterval,
  ReaderSwitch,
  BackgroundImage,
  BackgroundColor,
  FontColor,
  TextWidth,
  LineSpacing,
};

// What a setting's text holds: free text (names, colours, a path), decimal
// digits, or the on/off text of a switch.
enum class ReadingSettingKind : uint8_t { Text, Number, Switch };

struct ReadingSettingDef {
  ReadingSetting setting;
  // The settings-table key, also the name of the page property.
  const wchar_t* key;
  // Given while nothing (or "") is stored, and never stored; "" for none.
  const wchar_t* fallback;
  ReadingSettingKind kind;
  // The dispatch id of the page property (ReaderExternal).
  int32_t propertyId;
  // The member of the service's settings JSON.
  const char* syncMember;
  std::wstring ReaderSettings::*field;
};

// One row per setting, in ReadingSetting's order. The theme's default is the
// first theme of the reading page.
inline constexpr ReadingSettingDef kReadingSettings[] = {
    {ReadingSetting::Theme, L"ThemeName", L"\x7070\x767D", ReadingSettingKind::Text, 321, "theme",
     &ReaderSettings::Theme},
    {ReadingSetting::FontFamily, L"FontName", L"Sans", ReadingSettingKind::Text, 319, "fontFamily",
     &ReaderSettings::FontFamily},
    {ReadingSetting::FontSize, L"FontSize", L"20", ReadingSettingKind::Number, 320, "fontSize",
     &ReaderSettings::FontSize},
    {ReadingSetting::ScrollSpeed, L"Speed", L"30", ReadingSettingKind::Number, 322, "scrollSpeed",
     &ReaderSettings::ScrollSpeed},
    {ReadingSetting::PageTurnInterval, L"PageTurnWaitSecond", kSettingOffText,
     ReadingSettingKind::Number, 326, "pageTurn", &ReaderSettings::PageTurnInterval},
    {ReadingSetting::ReaderSwitch, L"ReadMode", kSettingOffText, ReadingSettingKind::Switch, 323,
     "readerSwitch", &ReaderSettings::ReaderSwitch},
    {ReadingSetting::BackgroundImage, L"BgImage", L"", ReadingSettingKind::Text, 318, "bgImage",
     &ReaderSettings::BackgroundImage},
    {ReadingSetting::BackgroundColor, L"BgColor", L"", ReadingSettingKind::Text, 317, "bgColor",
     &ReaderSettings::BackgroundColor},
    {ReadingSetting::FontColor, L"FontColor", L"", ReadingSettingKind::Text, 316, "fontColor",
     &ReaderSettings::FontColor},
    {ReadingSetting::TextWidth, L"TextWidthPct", L"80", ReadingSettingKind::Number, 315,
     "textWidth", &ReaderSettings::TextWidth},
    {ReadingSetting::LineSpacing, L"RowSpace", L"150", ReadingSettingKind::Number, 314,
     "lineHeight", &ReaderSettings::LineSpacing},
};

inline constexpr size_t kReadingSettingCount = std::size(kReadingSettings);

namespace reading_settings_detail {
constexpr bool RowsFollowTheEnum() {
  for (size_t i = 0; i < kReadingSettingCount; ++i) {
    if (static_cast<size_t>(kReadingSettings[i].setting) != i) return false;
  }
  return true;
}
}  // namespace reading_settings_detail
static_assert(reading_settings_detail::RowsFollowTheEnum(),
              "kReadingSettings must list the settings in ReadingSetting's order");

// The row of `setting`.
constexpr const ReadingSettingDef& ReadingSettingDefOf(ReadingSetting setting) {
  return kReadingSettings[static_cast<size_t>(setting)];
}

// The row whose page property has dispatch id `id`; nullptr for any other id.
constexpr const ReadingSettingDef* FindReadingSettingByProperty(int32_t id) {
  for (const ReadingSettingDef& def : kReadingSettings) {
    if (def.propertyId == id) return &def;
  }
  return nullptr;
}

}  // namespace lumvel
