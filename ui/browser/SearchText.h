#pragma once

// The search text that pages hand to the program: a book name, possibly
// joined with an extra text by the separator on which the main window's
// search splits a query again.

#include <string>

namespace lumvel {

// Separates the keyword from the extra text in one search text.
inline constexpr wchar_t kSearchSeparator[] = L"|";

// `name` alone when `extra`, trimmed of blanks at both ends, is empty; else
// name + kSearchSeparator + the trimmed extra text.
std::wstring JoinSearchText(const std::wstring& name, const std::wstring& extra);

}  // namespace lumvel
