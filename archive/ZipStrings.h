#pragma once

// String helpers of the archive classes.

#include <string>

namespace lumvel {

// Formats into `out` with buffers of 1024, 2048, ... 7168 characters; the
// seventh attempt keeps its truncated text. `out` is unchanged when nothing
// could be formatted.
void ZipFormat(std::wstring& out, const wchar_t* format, ...);

// The first `count` characters (all when shorter).
std::wstring ZipLeft(const std::wstring& text, size_t count);
// The characters from `index` to the end (empty when beyond).
std::wstring ZipMid(const std::wstring& text, size_t index);

// Name comparisons: negative, zero or positive.
int CompareNamesCase(const std::wstring& a, const std::wstring& b);
// Ignores letter case (simple per-character folding).
int CompareNamesNoCase(const std::wstring& a, const std::wstring& b);

using ZipNameComparison = int (*)(const std::wstring&, const std::wstring&);

}  // namespace lumvel
