#pragma once

// Entry names between wide text and code-page bytes.

#include <cstdint>
#include <string>

#include "archive/ZipRecords.h"

namespace lumvel {

// Code page identifiers beyond kZipCodePageAnsi / kZipCodePageOem.
constexpr uint32_t kZipCodePageUtf8 = 65001;

// Info-ZIP's Unicode-path extra field: version 1, CRC-32 of the header's
// name bytes, then the name in UTF-8.
constexpr uint16_t kZipUnicodePathId = 0x7075;

// Replaces every `from` in `text` by `to`; returns the number replaced.
int ReplaceNameChar(std::wstring& text, wchar_t from, wchar_t to);
// True when the last character is "\" or "/"; false for an empty text.
bool EndsWithSeparator(const std::wstring& text);

// Encodes `text` in `codePage` (0 ANSI, 1 OEM: both the process-wide ANSI
// code page, CP936 by default; 65001 UTF-8; others as Windows code page
// numbers). Characters the code page cannot hold become "_". Returns the
// byte count; -1 (and `out` emptied) when the conversion fails.
int NameToBytes(ZipBytes& out, const std::wstring& text, uint32_t codePage);
// Decodes `bytes` from `codePage` (as NameToBytes). Invalid sequences become
// U+FFFD; the name ends at a zero character. Returns the character count; -1
// (and `out` emptied) when the code page is unknown.
int BytesToName(std::wstring& out, const ZipBytes& bytes, uint32_t codePage);

// Decodes the name bytes of a central header the way archives made on any
// system carry them: the Unicode-path field of `extra` when present (version
// 1, CRC of the name bytes matching); else UTF-8 when `flags` hold the UTF-8
// flag or the bytes are well-formed UTF-8 beyond ASCII; else
// `fallbackCodePage` (as BytesToName; the host's code page). Returns the code
// page the name bytes themselves are in (the fallback when the Unicode-path
// field gave the name or the name is ASCII); `out` is empty when the bytes
// cannot be decoded.
uint32_t DecodeEntryName(std::wstring& out, const ZipBytes& nameBytes, uint16_t flags,
                         const ZipExtraFields& extra, uint32_t fallbackCodePage);

// What an entry name would mean as a path below an unpacking folder.
enum class EntryNameKind {
  kRelative,         // stays inside the folder
  kEmpty,            // no name at all
  kParentReference,  // has a ".." component
  kAbsolute,         // starts with "\" or "/"
  kDriveLetter,      // starts with a drive letter and ":"
};
// Classifies a decoded entry name; unpacking callers refuse all but kRelative.
EntryNameKind ClassifyEntryName(const std::wstring& name);

}  // namespace lumvel
