#pragma once

// File attributes between the MS-DOS/Windows bits and the Unix mode.

#include <cstdint>
#include <string>

namespace lumvel {

constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;

// Unix mode -> Windows bits.
uint32_t UnixToWindows(uint32_t mode);
// Windows bits -> Unix mode.
uint32_t WindowsToUnix(uint32_t bits);
// Pass-through conversions: all bits, or only read-only and directory.
uint32_t PassAllAttributes(uint32_t bits);
uint32_t PassReadOnlyAndDirectory(uint32_t bits);

// Windows attribute bits of an entry from its host system, external
// attributes and decoded name. Throws ZipError(117) for a host without a
// converter (none of the hosts reaching that step lacks one).
uint32_t EntryAttributes(uint8_t hostSystem, uint32_t externalAttributes,
                         const std::wstring& decodedName);

}  // namespace lumvel
