#pragma once

// The program's version and comparison of version texts ("1.0.0.1").

#include <cstdint>
#include <string>

#ifndef LUMVEL_BUILD_NUMBER
#define LUMVEL_BUILD_NUMBER 1
#endif

namespace lumvel {

// The four numbers of the program's version record (the same in leafpack's).
inline constexpr int32_t kVersionMajor = 1;
inline constexpr int32_t kVersionMinor = 0;
inline constexpr int32_t kVersionPatch = 0;
inline constexpr int32_t kVersionBuild = LUMVEL_BUILD_NUMBER;
inline constexpr wchar_t kVersionSeparator = L'.';

// "major.minor.patch.build".
std::wstring ProgramVersionString();

// Compares two version texts number by number: 0 when equal, 1 when `a` is
// higher, 2 when `b` is higher. A missing or non-numeric part counts as 0;
// when every shared number is equal, the text with more numbers is higher.
int32_t CompareVersions(const std::wstring& a, const std::wstring& b);

// Reads the number that starts at `position` (one separator there is passed
// over); sets `position` to the index of the next separator after the start
// of the number, or -1 when there is none. A negative or too large position
// gives 0 and -1.
int32_t NextVersionNumber(const std::wstring& text, int32_t& position);

// A string of a file's version record ("FileVersion", "ProductVersion",
// "ProductName", ...). For the running program's own file it answers from the
// built-in version; for a module with an embedded resource table (leafpack.so)
// from that table's version record. "" when the file has no version record or
// no such string.
std::wstring GetFileVersionString(const std::wstring& path, const std::wstring& name);

}  // namespace lumvel
