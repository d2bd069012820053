#pragma once

// Looks through GTK CSS: the program's style sheet for the whole screen, and
// per-widget declarations (colours, fonts, borders) that controls derive from
// their attributes. A per-widget style sheet is parsed once and shared by
// every widget that carries the same text, so thousands of list rows with
// the same colours cost one provider.

#include <gtk/gtk.h>

#include <cstdint>
#include <string>

namespace lumvel {

// CSS colour text of an ARGB value: "rgba(r,g,b,a)".
std::string UiCssColor(uint32_t argb);

// An ARGB value as GDK's colour, and back (channels rounded, clamped).
GdkRGBA UiArgbToRgba(uint32_t argb);
uint32_t UiRgbaToArgb(const GdkRGBA& color);

// CSS declarations (font-family, font-size, font-weight, font-style) of a
// Pango font description text such as "Sans Bold 10"; "" for an empty text.
std::string UiCssFont(const std::wstring& pangoDescription);

// Gives `widget` the style sheet `css` (selectors relative to the widget's
// own node, e.g. "* { color: ... }"), replacing what an earlier call gave it;
// an empty text removes it. False when the text does not parse (nothing is
// applied then).
bool ApplyWidgetCss(GtkWidget* widget, const std::string& css);

// Loads the program's style sheet for the default screen, replacing an
// earlier one; false when it does not parse.
bool LoadUiStyleSheet(const std::string& css);

}  // namespace lumvel
