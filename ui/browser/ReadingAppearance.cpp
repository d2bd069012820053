/*
 * Turns each reading setting into one round trip: the value goes to the database, then to a
 * function of the reading page, then the matching page property is refreshed. The apply operations
 * differ in the setting, the page function and the texts they pass, and all run through
 * StoreAndCall. Numbers become decimal text first, so database and page get the same spelling.
 * ApplyStoredAppearance replays the stored values through these same operations, which means that
 * loading a page also writes settings back.
 */
#include "ui/browser/ReadingAppearance.h"

#include <cstdint>
#include <vector>

#include "database/Database.h"
#include "foundation/StringUtil.h"
#include "ui/browser/ReaderBrowser.h"

namespace lumvel {

namespace {

BookshelfDb& Db() { return BookshelfDb::Instance(); }

// Stores `value` as `setting`, hands `texts` to the page's `function` and
// lets the setting's page property follow.
void StoreAndCall(ReaderBrowser& browser, ReadingSetting setting, const std::wstring& value,
                  const wchar_t* function, const std::vector<std::wstring>& texts) {
  // The store comes first because ReadingSettingValue reads from the database: a property
  // refreshed before it would still give the old value.
  Db().SetReadingSetting(setting, value);
  browser.CallPageScript(function, texts);
  browser.RefreshProperty(ReadingSettingDefOf(setting).propertyId);
}

// The leading decimal digits of a text as a number (0 without any).
int32_t LeadingNumber(const std::wstring& text) {
  // Wider than the result, so that one more digit can't overflow before the range check. A sign or
  // blank in front ends the scan at once: "-5" and " 5" both give 0.
  int64_t value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') break;
    value = value * 10 + (c - L'0');
    // Checked after every digit, so a long run of digits stops early: "9999999999" passes the
    // limit at its tenth digit and gives 2147483647.
    if (value > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int32_t>(value);
}

}  // namespace

std::wstring GetStoredSetting(ReadingSetting setting) { return Db().GetReadingSetting(setting); }

std::wstring ReadingSettingValue(int32_t id) {
  // Null for an id that belongs to no reading setting; the page then gets an empty text.
  const ReadingSettingDef* def = FindReadingSettingByProperty(id);
  return def != nullptr ? GetStoredSetting(def->setting) : std::wstring();
}

void ApplyScrollSpeed(int32_t speed, ReaderBrowser& browser) {
  const std::wstring text = IntToString(speed);
  StoreAndCall(browser, ReadingSetting::ScrollSpeed, text, L"changeSpeed", {text});
}

// Stores under the same setting as ApplyScrollSpeed and differs only in the page function;
// ApplyStoredAppearance uses this one for a page that has just loaded.
void InitScrollSpeed(int32_t speed, ReaderBrowser& browser) {
  const std::wstring text = IntToString(speed);
  StoreAndCall(browser, ReadingSetting::ScrollSpeed, text, L"InitSpeed", {text});
}

void ApplyPageTurnInterval(const std::wstring& wait, ReaderBrowser& browser) {
  StoreAndCall(browser, ReadingSetting::PageTurnInterval, wait, L"InitScrollPageTime", {wait});
}

void ApplyFontSize(int32_t size, ReaderBrowser& browser) {
  const std::wstring text = IntToString(size);
  StoreAndCall(browser, ReadingSetting::FontSize, text, L"changeFontsize", {text, kSettingOffText});
}

void ApplyFontFamily(const std::wstring& name, ReaderBrowser& browser) {
  StoreAndCall(browser, ReadingSetting::FontFamily, name, L"changeFontfamily",
               {name, kSettingOffText});
}

void ApplyTheme(const std::wstring& name, ReaderBrowser& browser) {
  StoreAndCall(browser, ReadingSetting::Theme, name, L"changetheme", {name});
}

void ApplyBackgroundColor(const std::wstring& colour, ReaderBrowser& browser) {
  StoreAndCall(browser, ReadingSetting::BackgroundColor, colour, L"changeBackColor",
               {colour, kSettingOffText});
}

void ApplyBackgroundImage(const std::wstring& path, ReaderBrowser& browser) {
  StoreAndCall(browser, ReadingSetting::BackgroundImage, path, L"changeBgImg",
               {path, kSettingOffText});
}

void ApplyFontColor(const std::wstring& colour, ReaderBrowser& browser) {
  StoreAndCall(browser, ReadingSetting::FontColor, colour, L"changeFontColor",
               {colour, kSettingOffText});
}

void ApplyLineSpacing(const std::wstring& percent, ReaderBrowser& browser) {
  StoreAndCall(browser, ReadingSetting::LineSpacing, percent, L"changeRowSpace",
               {percent, kSettingOffText});
}

void ApplyTextWidth(const std::wstring& percent, ReaderBrowser& browser) {
  StoreAndCall(browser, ReadingSetting::TextWidth, percent, L"changeTxtWidth",
               {percent, kSettingOffText});
  // Last, once the new width is stored and handed to the page, since the pictures are fitted from
  // the text width.
  if (ReaderBrowserHost* host = browser.GetHost()) host->RefitPage(true);
}

void ApplyReaderSwitch(const std::wstring& value, ReaderBrowser& browser) {
  StoreAndCall(browser, ReadingSetting::ReaderSwitch, value, kReaderSwitchFunction, {value});
}

// Every value read here is stored again by its apply operation. For the font size this normalises
// the database too: a stored "18px" is written back as "18".
void ApplyStoredAppearance(ReaderBrowser& browser) {
  // Leading digits only: "abc" is 0, "18px" is 18.
  ApplyFontSize(LeadingNumber(GetStoredSetting(ReadingSetting::FontSize)), browser);
  ApplyFontFamily(GetStoredSetting(ReadingSetting::FontFamily), browser);
  ApplyLineSpacing(GetStoredSetting(ReadingSetting::LineSpacing), browser);
  ApplyTextWidth(GetStoredSetting(ReadingSetting::TextWidth), browser);
  const std::wstring speed = GetStoredSetting(ReadingSetting::ScrollSpeed);
  // The raw text is tested, not the number: LeadingNumber turns an empty text into 0, which would
  // reach the page as a real speed.
  if (!speed.empty()) InitScrollSpeed(LeadingNumber(speed), browser);
  const std::wstring wait = GetStoredSetting(ReadingSetting::PageTurnInterval);
  if (!wait.empty()) ApplyPageTurnInterval(wait, browser);
  const std::wstring theme = GetStoredSetting(ReadingSetting::Theme);
  if (!theme.empty()) ApplyTheme(theme, browser);
  const std::wstring fontColor = GetStoredSetting(ReadingSetting::FontColor);
  if (!fontColor.empty()) ApplyFontColor(fontColor, browser);
  const std::wstring picture = GetStoredSetting(ReadingSetting::BackgroundImage);
  if (!picture.empty()) ApplyBackgroundImage(picture, browser);
  const std::wstring background = GetStoredSetting(ReadingSetting::BackgroundColor);
  if (!background.empty()) ApplyBackgroundColor(background, browser);
}

}  // namespace lumvel
