#pragma once

// The reading appearance: each reading setting as the database keeps it
// (BookshelfDb's getters give the defaults), one apply operation per setting
// that stores the value and hands it to the reading page through its page
// function, the read-only window.external properties that return the
// settings to a page, and the order in which a freshly loaded reading page
// gets them (ApplyStoredAppearance). User-interface thread only.

#include <cstdint>
#include <string>

namespace lumvel {

class ReaderBrowser;

// Property ids of ReaderExternal that return the settings; each property's
// name is the setting's key in the settings table.
enum ReadingSettingId : int32_t {
  DISPID_SETTING_LINE_SPACING = 314,
  DISPID_SETTING_TEXT_WIDTH = 315,
  DISPID_SETTING_FONT_COLOR = 316,
  DISPID_SETTING_BACKGROUND_COLOR = 317,
  DISPID_SETTING_BACKGROUND_IMAGE = 318,
  DISPID_SETTING_FONT_FAMILY = 319,
  DISPID_SETTING_FONT_SIZE = 320,
  DISPID_SETTING_THEME = 321,
  DISPID_SETTING_SCROLL_SPEED = 322,
  DISPID_SETTING_READER_SWITCH = 323,
  DISPID_SETTING_PAGE_TURN_INTERVAL = 326,
};

// The text the settings store for a switch that is off; the reading page's
// functions get it as their is_init argument (anything but "1": apply now).
inline constexpr wchar_t kSettingOffText[] = L"0";

// The page function that receives the reader switch (no leafpack page
// defines it).
inline constexpr wchar_t kReaderSwitchFunction[] = L"changeMode";

// Getters: the setting of the process-wide database, with its default.
std::wstring GetScrollSpeedSetting();
std::wstring GetPageTurnIntervalSetting();
std::wstring GetFontSizeSetting();
std::wstring GetFontFamilySetting();
std::wstring GetThemeSetting();
std::wstring GetBackgroundColorSetting();
std::wstring GetBackgroundImageSetting();
std::wstring GetFontColorSetting();
std::wstring GetLineSpacingSetting();
std::wstring GetTextWidthSetting();
std::wstring GetReaderSwitchSetting();

// The key text of a setting property (its window.external name); "" for
// any other id.
const wchar_t* ReadingSettingName(int32_t id);
// The value of a setting property; "" for any other id.
std::wstring ReadingSettingValue(int32_t id);
// True for the ids above.
bool IsReadingSettingId(int32_t id);

// Apply operations: store the value, call the page function on `browser`
// and let the page's properties follow. A failed store keeps the old value;
// a page that is not loaded ignores the call (the next load shows the value).
void ApplyScrollSpeed(int32_t speed, ReaderBrowser& browser);                  // changeSpeed
void InitScrollSpeed(int32_t speed, ReaderBrowser& browser);                   // InitSpeed
void ApplyPageTurnInterval(const std::wstring& wait, ReaderBrowser& browser);  // InitScrollPageTime
void ApplyFontSize(int32_t size, ReaderBrowser& browser);                      // changeFontsize
void ApplyFontFamily(const std::wstring& name, ReaderBrowser& browser);        // changeFontfamily
void ApplyTheme(const std::wstring& name, ReaderBrowser& browser);             // changetheme
void ApplyBackgroundColor(const std::wstring& colour, ReaderBrowser& browser);  // changeBackColor
void ApplyBackgroundImage(const std::wstring& path, ReaderBrowser& browser);    // changeBgImg
void ApplyFontColor(const std::wstring& colour, ReaderBrowser& browser);        // changeFontColor
void ApplyLineSpacing(const std::wstring& percent, ReaderBrowser& browser);     // changeRowSpace
// changeTxtWidth, then host operation 29 (true) when the browser has a host.
void ApplyTextWidth(const std::wstring& percent, ReaderBrowser& browser);
void ApplyReaderSwitch(const std::wstring& value, ReaderBrowser& browser);  // kReaderSwitchFunction

// The appearance sequence of a freshly loaded reading page: font size (its
// leading digits as a number), font family, line spacing and text width
// always; then, each only when stored, scroll speed (InitSpeed), page-turn
// wait, theme, text colour, background picture and background colour, in
// this order, so that stored colours and pictures win over the theme's and
// a background colour over a picture.
void ApplyStoredAppearance(ReaderBrowser& browser);

}  // namespace lumvel
