#pragma once

// A small reader and writer of INI files ("[section]" lines, "key=value"
// lines, ";" comments). Section and key names match ignoring case; the first
// occurrence of a key wins. Files are read as UTF-8 (a byte-order mark,
// UTF-16 with a byte-order mark and non-UTF-8 ANSI text are recognised) and
// written as UTF-8. Every write replaces the file atomically, and writes from
// different threads of this process are serialised.
//
// A file is parsed once and kept, by path, for every reader of the process
// on any thread. A read checks the file's stamp (device, inode, size,
// modification and status-change times to the nanosecond) when the last
// check is more than kIniRecheckMs old, and parses the file again when the
// stamp changed: a change by another writer is seen within kIniRecheckMs,
// or by the next read after ReloadIniFile. The process's own writes keep
// what they wrote and are seen at once. A file whose last change (by another
// writer) is younger than kIniStampTrustMs may still change unseen by its
// stamp within the same clock tick: it is read again on every check until
// its stamp is older.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumvel {

inline constexpr int kIniStampTrustMs = 100;
inline constexpr int kIniRecheckMs = 50;

// Forgets what is kept of the file at `path`: the next read reads it again
// (for a caller that knows another writer changed it just now).
void ReloadIniFile(const std::wstring& path);

// The value of `key` in `section` with surrounding blanks (and one pair of
// enclosing double quotes) removed, cut to `bufferChars` - 1 characters;
// `defaultValue` (cut the same way) when the file, section or key is missing.
std::wstring ReadIniString(const std::wstring& path, std::wstring_view section,
                           std::wstring_view key, const std::wstring& defaultValue,
                           size_t bufferChars = 512);

// ReadIniString on a fresh read and parse of the whole file, past the kept
// one (what every read cost before files were kept; for measurements).
std::wstring ReadIniStringUncached(const std::wstring& path, std::wstring_view section,
                                   std::wstring_view key, const std::wstring& defaultValue,
                                   size_t bufferChars = 512);

// The value read as a decimal number (leading blanks, optional sign, digits up
// to the first other character; 0 when it does not start with a number);
// `defaultValue` when the key is missing or its value is empty.
int64_t ReadIniNumber(const std::wstring& path, std::wstring_view section,
                      std::wstring_view key, int64_t defaultValue);

// Sets `key` in `section` to `value`, adding the section or key when missing
// and keeping every other line as it was. False, with the file unchanged, when
// the file cannot be written or a text would break the file's form: an empty
// section or key, a line break anywhere, "]" in the section, "=" or a leading
// "[" or ";" in the key.
bool WriteIniString(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                    const std::wstring& value);

// Reads every entry of `section`: the key is the text before the first "=",
// the value the text after it, and an entry without "=" is both key and value.
// Both lists are replaced and filled in file order; returns the number of
// entries. An empty or missing section returns 0 and leaves both lists
// untouched. At most 32767 characters of the section are read.
int32_t ReadIniSection(std::vector<std::wstring>& keys, std::vector<std::wstring>& values,
                       const std::wstring& section, const std::wstring& path);

}  // namespace lumvel
