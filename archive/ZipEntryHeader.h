#pragma once

// One entry of an archive as the central directory describes it, with what
// its local header added once read.

#include <cstdint>
#include <string>

#include "archive/ZipRecords.h"

namespace lumvel {

constexpr uint8_t kZipNoEncryption = 255;
constexpr uint8_t kZipTraditionalEncryption = 0;
// APPNOTE's language-encoding flag: name and comment are UTF-8.
constexpr uint16_t kZipFlagUtf8Names = 0x0800;

struct ZipEntryHeader {
  uint16_t versionMadeBy = 20;  // high byte: host system
  uint16_t versionNeeded = 20;
  uint16_t flags = 0;
  uint16_t method = kZipMethodDeflated;
  uint16_t modTime = 0;
  uint16_t modDate = 0;
  uint32_t crc32 = 0;
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;
  uint16_t volumeStart = 0;
  uint16_t internalAttributes = 0;
  uint32_t localCompressedSize = 0;
  uint32_t localUncompressedSize = 0;
  uint32_t localHeaderOffset = 0;
  ZipExtraFields localExtra;
  ZipExtraFields centralExtra;  // without the name-encoding field
  uint32_t externalAttributes = 0;
  uint16_t localNameLength = 0;
  uint16_t localFlags = 0;
  uint8_t encryptionMethod = kZipNoEncryption;
  bool crcNotKept = false;
  ByteBlock nameBytes;
  std::wstring name;  // decoded, "\" as separator
  bool nameInExtra = false;
  uint32_t nameCodePage = kZipCodePageOem;
  uint32_t commentCodePage = 0;
  ByteBlock comment;

  uint8_t HostSystem() const { return static_cast<uint8_t>(versionMadeBy >> 8); }
  bool IsEncrypted() const { return (flags & kZipFlagEncrypted) != 0; }
  // Windows attribute bits by host system; throws ZipError(117) for a host
  // without a converter.
  uint32_t Attributes() const;
  bool IsDirectory() const;

  // Takes the fields of a central header and decodes the name: by the
  // name-encoding field when present, else in the host's code page (OEM for
  // MS-DOS, ANSI otherwise; UTF-8 when the UTF-8 flag is set). False when the
  // name-encoding field is invalid.
  bool FromCentral(const ZipCentralHeader& record);
  // Builds the central header for writing. Throws ZipError(110) when the
  // name, the comment or the extra fields are too long.
  void ToCentral(ZipCentralHeader& record) const;
};

// The default name code page of a host system.
uint32_t HostDefaultCodePage(uint8_t hostSystem);

}  // namespace lumvel
