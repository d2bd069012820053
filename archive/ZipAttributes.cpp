/*
 * Translates file attributes between Windows bits and Unix modes, and picks the right half of an
 * entry's external attributes by the system that made it. EntryAttributes takes the low 16 bits
 * for Windows-like hosts and the high 16 for Unix, then converts; for other hosts it goes by the
 * name's trailing separator.
 */
#include "archive/ZipAttributes.h"

#include "archive/ZipError.h"
#include "archive/ZipNames.h"
#include "archive/ZipRecords.h"

namespace lumvel {

// Looks at the owner's bits only. A non-executable file gets the archive bit: 0x81A4 (octal 0644,
// regular file) gives 0x20, while octal 0755 gives 0.
uint32_t UnixToWindows(uint32_t mode) {
  uint32_t bits = 0;
  if (mode & 0x4000) {
    bits = kAttrDirectory;
  } else if (!(mode & 0x40)) {
    bits = kAttrArchive;
  }
  if (!(mode & 0x80)) bits |= kAttrReadOnly;
  if (!(mode & 0x100)) bits |= kAttrHidden;
  return bits;
}

// Hidden drops all read bits and read-only drops owner and group write. A plain directory, 0x10,
// becomes 0x41FD, octal 0775 with the directory type.
uint32_t WindowsToUnix(uint32_t bits) {
  uint32_t mode = (bits & kAttrHidden) ? 0 : 0x124;
  if (!(bits & kAttrReadOnly)) mode |= 0x90;
  mode |= (bits & kAttrDirectory) ? 0x4049 : 0x8000;
  return mode;
}

uint32_t PassAllAttributes(uint32_t bits) { return bits; }

uint32_t PassReadOnlyAndDirectory(uint32_t bits) { return bits & 0x11; }

uint32_t EntryAttributes(uint8_t hostSystem, uint32_t externalAttributes,
                         const std::wstring& decodedName) {
  uint32_t value;
  switch (hostSystem) {
    case kZipHostFat:
    case kZipHostHpfs:
    case kZipHostMacintosh:
    case kZipHostNtfs:
      value = externalAttributes & 0xFFFF;
      break;
    case kZipHostUnix:
      value = externalAttributes >> 16;
      break;
    default:
      return EndsWithSeparator(decodedName) ? kAttrDirectory : kAttrArchive;
  }
  // No attributes at all: the name alone tells a directory (already in
  // Windows form, so no host conversion).
  if (value == 0 && EndsWithSeparator(decodedName)) return kAttrDirectory;
  switch (hostSystem) {
    case kZipHostFat:
      return value;
    case kZipHostUnix:
      return UnixToWindows(value);
    case kZipHostHpfs:
    case kZipHostMacintosh:
    case kZipHostNtfs:
      return PassAllAttributes(value);
    default:
      ThrowZipError(kZipErrorNoAttributeConverter);
  }
}

}  // namespace lumvel
