#pragma once

// The font families installed on the desktop (Pango's font map), for the
// reading window's font list.

#include <string>
#include <vector>

namespace lumvel {

// Every family name once, sorted by name. Safe on any thread: each call
// reads a font map of its own.
std::vector<std::wstring> ListFontFamilies();

}  // namespace lumvel
