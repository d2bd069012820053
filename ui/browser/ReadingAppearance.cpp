#include "ui/browser/ReadingAppearance.h"

#include <cstdint>
#include <vector>

#include "database/Database.h"
#include "foundation/StringUtil.h"
#include "ui/browser/ReaderBrowser.h"

namespace lumvel {

namespace {

BookshelfDb& Db() { return BookshelfDb::Instance(); }

// One setting: its property id and key (the property's name).
struct SettingName {
  int32_t id;
  const wchar_t* key;
};

// The keys are the settings table's; ReadingAppearanceTest holds them to the
// database's own.
constexpr SettingName kSettingNames[] = {
    {DISPID_SETTING_LINE_SPACING, L"RowSpace"},
    {DISPID_SETTING_TEXT_WIDTH, L"TextWidthPct"},
    {DISPID_SETTING_FONT_COLOR, L"FontColor"},
    {DISPID_SETTING_BACKGROUND_COLOR, L"BgColor"},
    {DISPID_SETTING_BACKGROUND_IMAGE, L"BgImage"},
    {DISPID_SETTING_FONT_FAMILY, L"FontName"},
    {DISPID_SETTING_FONT_SIZE, L"FontSize"},
    {DISPID_SETTING_THEME, L"ThemeName"},
    {DISPID_SETTING_SCROLL_SPEED, L"Speed"},
    {DISPID_SETTING_READER_SWITCH, L"ReadMode"},
    {DISPID_SETTING_PAGE_TURN_INTERVAL, L"PageTurnWaitSecond"},
};

// Hands the value to the page and lets the page's property `id` follow.
void CallPage(ReaderBrowser& browser, int32_t id, const wchar_t* function,
              const std::vector<std::wstring>& texts) {
  browser.CallPageScript(function, texts);
  browser.RefreshProperty(id);
}

// The leading decimal digits of a text as a number (0 without any).
int32_t LeadingNumber(const std::wstring& text) {
  int64_t value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') break;
    value = value * 10 + (c - L'0');
    if (value > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int32_t>(value);
}

}  // namespace

std::wstring GetScrollSpeedSetting() { return Db().GetScrollSpeed(); }
std::wstring GetPageTurnIntervalSetting() { return Db().GetPageTurnInterval(); }
std::wstring GetFontSizeSetting() { return Db().GetFontSize(); }
std::wstring GetFontFamilySetting() { return Db().GetFontFamily(); }
std::wstring GetThemeSetting() { return Db().GetTheme(); }
std::wstring GetBackgroundColorSetting() { return Db().GetBackgroundColor(); }
std::wstring GetBackgroundImageSetting() { return Db().GetBackgroundImage(); }
std::wstring GetFontColorSetting() { return Db().GetFontColor(); }
std::wstring GetLineSpacingSetting() { return Db().GetLineSpacing(); }
std::wstring GetTextWidthSetting() { return Db().GetTextWidth(); }
std::wstring GetReaderSwitchSetting() { return Db().GetReaderSwitch(); }

const wchar_t* ReadingSettingName(int32_t id) {
  for (const SettingName& setting : kSettingNames) {
    if (setting.id == id) return setting.key;
  }
  return L"";
}

bool IsReadingSettingId(int32_t id) { return *ReadingSettingName(id) != L'\0'; }

std::wstring ReadingSettingValue(int32_t id) {
  switch (id) {
    case DISPID_SETTING_LINE_SPACING:
      return GetLineSpacingSetting();
    case DISPID_SETTING_TEXT_WIDTH:
      return GetTextWidthSetting();
    case DISPID_SETTING_FONT_COLOR:
      return GetFontColorSetting();
    case DISPID_SETTING_BACKGROUND_COLOR:
      return GetBackgroundColorSetting();
    case DISPID_SETTING_BACKGROUND_IMAGE:
      return GetBackgroundImageSetting();
    case DISPID_SETTING_FONT_FAMILY:
      return GetFontFamilySetting();
    case DISPID_SETTING_FONT_SIZE:
      return GetFontSizeSetting();
    case DISPID_SETTING_THEME:
      return GetThemeSetting();
    case DISPID_SETTING_SCROLL_SPEED:
      return GetScrollSpeedSetting();
    case DISPID_SETTING_READER_SWITCH:
      return GetReaderSwitchSetting();
    case DISPID_SETTING_PAGE_TURN_INTERVAL:
      return GetPageTurnIntervalSetting();
    default:
      return std::wstring();
  }
}

void ApplyScrollSpeed(int32_t speed, ReaderBrowser& browser) {
  const std::wstring text = IntToString(speed);
  Db().SetScrollSpeed(text);
  CallPage(browser, DISPID_SETTING_SCROLL_SPEED, L"changeSpeed", {text});
}

void InitScrollSpeed(int32_t speed, ReaderBrowser& browser) {
  const std::wstring text = IntToString(speed);
  Db().SetScrollSpeed(text);
  CallPage(browser, DISPID_SETTING_SCROLL_SPEED, L"InitSpeed", {text});
}

void ApplyPageTurnInterval(const std::wstring& wait, ReaderBrowser& browser) {
  Db().SetPageTurnInterval(wait);
  CallPage(browser, DISPID_SETTING_PAGE_TURN_INTERVAL, L"InitScrollPageTime", {wait});
}

void ApplyFontSize(int32_t size, ReaderBrowser& browser) {
  const std::wstring text = IntToString(size);
  Db().SetFontSize(text);
  CallPage(browser, DISPID_SETTING_FONT_SIZE, L"changeFontsize", {text, kSettingOffText});
}

void ApplyFontFamily(const std::wstring& name, ReaderBrowser& browser) {
  Db().SetFontFamily(name);
  CallPage(browser, DISPID_SETTING_FONT_FAMILY, L"changeFontfamily", {name, kSettingOffText});
}

void ApplyTheme(const std::wstring& name, ReaderBrowser& browser) {
  Db().SetTheme(name);
  CallPage(browser, DISPID_SETTING_THEME, L"changetheme", {name});
}

void ApplyBackgroundColor(const std::wstring& colour, ReaderBrowser& browser) {
  Db().SetBackgroundColor(colour);
  CallPage(browser, DISPID_SETTING_BACKGROUND_COLOR, L"changeBackColor", {colour, kSettingOffText});
}

void ApplyBackgroundImage(const std::wstring& path, ReaderBrowser& browser) {
  Db().SetBackgroundImage(path);
  CallPage(browser, DISPID_SETTING_BACKGROUND_IMAGE, L"changeBgImg", {path, kSettingOffText});
}

void ApplyFontColor(const std::wstring& colour, ReaderBrowser& browser) {
  Db().SetFontColor(colour);
  CallPage(browser, DISPID_SETTING_FONT_COLOR, L"changeFontColor", {colour, kSettingOffText});
}

void ApplyLineSpacing(const std::wstring& percent, ReaderBrowser& browser) {
  Db().SetLineSpacing(percent);
  CallPage(browser, DISPID_SETTING_LINE_SPACING, L"changeRowSpace", {percent, kSettingOffText});
}

void ApplyTextWidth(const std::wstring& percent, ReaderBrowser& browser) {
  Db().SetTextWidth(percent);
  CallPage(browser, DISPID_SETTING_TEXT_WIDTH, L"changeTxtWidth", {percent, kSettingOffText});
  if (ReaderBrowserHost* host = browser.GetHost()) host->RefitPage(true);
}

void ApplyReaderSwitch(const std::wstring& value, ReaderBrowser& browser) {
  Db().SetReaderSwitch(value);
  CallPage(browser, DISPID_SETTING_READER_SWITCH, kReaderSwitchFunction, {value});
}

void ApplyStoredAppearance(ReaderBrowser& browser) {
  // Leading digits only: "abc" is 0, "18px" is 18.
  ApplyFontSize(LeadingNumber(GetFontSizeSetting()), browser);
  ApplyFontFamily(GetFontFamilySetting(), browser);
  ApplyLineSpacing(GetLineSpacingSetting(), browser);
  ApplyTextWidth(GetTextWidthSetting(), browser);
  const std::wstring speed = GetScrollSpeedSetting();
  if (!speed.empty()) InitScrollSpeed(LeadingNumber(speed), browser);
  const std::wstring wait = GetPageTurnIntervalSetting();
  if (!wait.empty()) ApplyPageTurnInterval(wait, browser);
  const std::wstring theme = GetThemeSetting();
  if (!theme.empty()) ApplyTheme(theme, browser);
  const std::wstring fontColor = GetFontColorSetting();
  if (!fontColor.empty()) ApplyFontColor(fontColor, browser);
  const std::wstring picture = GetBackgroundImageSetting();
  if (!picture.empty()) ApplyBackgroundImage(picture, browser);
  const std::wstring background = GetBackgroundColorSetting();
  if (!background.empty()) ApplyBackgroundColor(background, browser);
}

}  // namespace lumvel
