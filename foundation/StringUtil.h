#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace lumvel {

// ---- Formatting ----

// One formatting attempt of `pattern` (wide printf conventions: %s takes a
// wide string, %c a wide character) into `size` characters of `buffer`.
// Returns 0 when the text fits, -1 for a format error, 1 when the buffer is
// too small.
int32_t TryFormat(int32_t size, wchar_t* buffer, const wchar_t* pattern, va_list args);

// printf-style formatting into `out`: a 1024-character buffer first, then
// doubling heap buffers. A null or empty pattern leaves `out` unchanged; a
// format error (or a result beyond FormatStringMaxChars) makes it empty.
// Prefer FormatString below, which also accepts std::wstring arguments.
void FormatStringV(std::wstring& out, const wchar_t* pattern, va_list args);
void FormatStringRaw(std::wstring& out, const wchar_t* pattern, ...);

// Longest text FormatString produces (characters).
inline constexpr int32_t FormatStringMaxChars = 16 * 1024 * 1024;

namespace detail {
inline const wchar_t* FormatArg(const std::wstring& value) { return value.c_str(); }
template <typename T>
T FormatArg(T value) {
  static_assert(std::is_arithmetic_v<T> || std::is_pointer_v<T> || std::is_enum_v<T> ||
                    std::is_null_pointer_v<T>,
                "FormatString takes numbers, pointers and wide strings");
  return value;
}
}  // namespace detail

// FormatString(out, L"%s has %d chapters", title, count): `%s` takes a wide
// string (a const wchar_t* or a std::wstring), `%c` a wide character, 64-bit
// integers go with %lld / %llu (or %I64d). `%hs` takes a narrow ASCII text.
template <typename... Args>
void FormatString(std::wstring& out, const wchar_t* pattern, const Args&... args) {
  FormatStringRaw(out, pattern, detail::FormatArg(args)...);
}

template <typename... Args>
void FormatString(std::wstring& out, const std::wstring& pattern, const Args&... args) {
  FormatStringRaw(out, pattern.c_str(), detail::FormatArg(args)...);
}

// ---- Comparison and search ----

// Whole-string comparison ignoring case; 0 means equal. Strings of different
// lengths never compare equal.
int32_t CompareNoCase(const std::wstring& a, const std::wstring& b);
// Compares at most n characters after lower-case mapping, stopping at a zero
// in `a`; returns mapped(a[i]) - mapped(b[i]) at the first difference.
int32_t CompareNoCaseN(const wchar_t* a, const wchar_t* b, int32_t n);
// Index of the first occurrence of `needle` at or after `start` ignoring
// case; -1 when there is none. An empty needle is found at `start` when
// start <= length.
int32_t FindNoCase(const std::wstring& text, const std::wstring& needle, int32_t start = 0);

// ---- Editing in place ----

// Replaces every occurrence of `find` (exact case); null or empty `find`, or
// null `replacement`, changes nothing. Replacements are never searched again.
void ReplaceAll(std::wstring& text, const wchar_t* find, const wchar_t* replacement);
// The same with occurrences found ignoring case.
void ReplaceAllNoCase(std::wstring& text, const wchar_t* find, const wchar_t* replacement);
void ReplaceChar(std::wstring& text, wchar_t from, wchar_t to);
// Remove leading / trailing characters that occur in the zero-terminated
// `set`; a null set changes nothing.
void TrimLeft(std::wstring& text, const wchar_t* set);
void TrimRight(std::wstring& text, const wchar_t* set);
// Maps every character through the wide lower-case mapping.
void MakeLower(std::wstring& text);

// ---- Substrings ----

// The first n characters (n < 0: empty; n beyond the length: all).
std::wstring Left(const std::wstring& text, int32_t n);
// The last n characters (n < 0: empty; clamped to the length).
std::wstring Right(const std::wstring& text, int32_t n);
// `count` characters from `start`; start < 0 or >= length gives empty; a
// negative count or one past the end takes the rest.
std::wstring Mid(const std::wstring& text, int32_t start, int32_t count = -1);

// The lines of a text, split at "\n", each without its "\r" before the
// break; a final line break adds no empty line. An empty text has no lines.
std::vector<std::wstring> SplitLines(const std::wstring& text);

// ---- Numbers ----

std::wstring IntToString(int32_t value);
std::wstring UIntToString(uint32_t value);
std::wstring Int64ToString(int64_t value);
std::wstring UInt64ToString(uint64_t value);
// Writes the digits and a terminating zero into `buffer` (>= 21 characters).
void UInt64ToDigits(uint64_t value, wchar_t* buffer);

// Decimal conversion: leading blanks, one optional sign, then the digits up
// to the first other character; 0 when the text does not start with a
// number. Values out of range saturate at the type's limits.
int32_t StringToInt(const std::wstring& text);
int64_t StringToInt64(const std::wstring& text);
int32_t StringToInt(const std::string& text);
int64_t StringToInt64(const std::string& text);

}  // namespace lumvel
