#pragma once

// The reading appearance: each reading setting as the database keeps it
// (kReadingSettings gives the keys and defaults), one apply operation per
// setting that stores the value and hands it to the reading page through its
// page function, the values of the read-only window.external properties that
// return the settings to a page (named by the settings' keys), and the order
// in which a freshly loaded reading page gets them (ApplyStoredAppearance).
// User-interface thread only.

#include <cstdint>
#include <string>

#include "database/ReadingSettings.h"

namespace lumvel {

class ReaderBrowser;

// The page function that receives the reader switch (no leafpack page
// defines it).
inline constexpr wchar_t kReaderSwitchFunction[] = L"changeMode";

// The setting of the process-wide database, with its default.
std::wstring GetStoredSetting(ReadingSetting setting);
// The value of the setting property with dispatch id `id` (the setting's
// propertyId in kReadingSettings); "" for any other id.
std::wstring ReadingSettingValue(int32_t id);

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
