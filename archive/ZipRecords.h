#pragma once

// On-disk records of classic (non-Zip64) ZIP files, read and written field by
// field in little-endian order. Shared by the archive classes and by the
// handle-based zip writer and unzip interface. Nothing here throws: parsers
// return false on a short buffer or a wrong signature, writers return false
// when a variable part is too long for its 16-bit length field.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumvel {

using ZipBytes = std::vector<uint8_t>;
// The archive classes' owned byte block (names, comments, password, buffers).
using ByteBlock = ZipBytes;

// Signatures.
constexpr uint32_t kZipLocalHeaderSignature = 0x04034B50;
constexpr uint32_t kZipCentralHeaderSignature = 0x02014B50;
constexpr uint32_t kZipDataDescriptorSignature = 0x08074B50;
constexpr uint32_t kZipEndRecordSignature = 0x06054B50;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
// First four bytes of the first volume of a split or spanned archive.
constexpr uint32_t kZipSplitMarker = 0x08074B50;

// General-purpose flag bits.
constexpr uint16_t kZipFlagEncrypted = 0x0001;
constexpr uint16_t kZipFlagDataDescriptor = 0x0008;

// Compression methods.
constexpr uint16_t kZipMethodStored = 0;
constexpr uint16_t kZipMethodDeflated = 8;
constexpr uint16_t kZipMethodAes = 99;

// Host systems (high byte of "version made by").
constexpr uint8_t kZipHostFat = 0;
constexpr uint8_t kZipHostUnix = 3;
constexpr uint8_t kZipHostHpfs = 6;
constexpr uint8_t kZipHostMacintosh = 7;
constexpr uint8_t kZipHostNtfs = 10;

// Extra-field ids.
constexpr uint16_t kZipExtendedTimestampId = 0x5455;
constexpr uint16_t kZipNameEncodingId = 0x5A4C;

// Code page identifiers used in names: 0 the ANSI code page, 1 the OEM one.
constexpr uint32_t kZipCodePageAnsi = 0;
constexpr uint32_t kZipCodePageOem = 1;

// End-record search window: the record plus the longest comment.
constexpr uint32_t kZipEndSearchWindow = 0xFFFF + 22;

// Reads little-endian fields from a byte range. A read past the end yields 0
// and clears Ok(); the cursor then stays at the end.
class ZipFieldReader {
 public:
  ZipFieldReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  // Copies n bytes; empty (and Ok() false) when fewer remain.
  ZipBytes Bytes(size_t n);
  void Skip(size_t n);

  bool Ok() const { return ok_; }
  size_t Position() const { return pos_; }
  size_t Remaining() const { return size_ - pos_; }

 private:
  bool Take(size_t n);

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Appends little-endian fields to a byte vector it does not own.
class ZipFieldWriter {
 public:
  explicit ZipFieldWriter(ZipBytes& out) : out_(out) {}

  void U8(uint8_t v);
  void U16(uint16_t v);
  void U32(uint32_t v);
  void Bytes(const uint8_t* data, size_t n);
  void Bytes(const ZipBytes& bytes) { Bytes(bytes.data(), bytes.size()); }

 private:
  ZipBytes& out_;
};

// Little-endian helpers on raw memory (for patching a header in place).
uint16_t ZipLoad16(const uint8_t* p);
uint32_t ZipLoad32(const uint8_t* p);
void ZipStore16(uint8_t* p, uint16_t v);
void ZipStore32(uint8_t* p, uint32_t v);

// One extra field: {id (2), data size (2), data}.
struct ZipExtraField {
  uint16_t id = 0;
  ZipBytes data;
};
using ZipExtraFields = std::vector<ZipExtraField>;

// Splits an extra-field area into fields in order. False when a frame runs
// past the end of the area (fields read before it stay in `out`).
bool ParseZipExtraFields(const uint8_t* data, size_t size, ZipExtraFields& out);
// Appends each field with its 4-byte frame. False when a field's data exceeds
// 0xFFFF bytes or the total with frames reaches 0x10000 (nothing appended).
bool WriteZipExtraFields(const ZipExtraFields& fields, ZipBytes& out);
// Total size of the fields with their frames.
size_t ZipExtraFieldsSize(const ZipExtraFields& fields);

// Local file header: 30 fixed bytes, then name and extra fields; the entry's
// data follows at 30 + name length + extra length.
struct ZipLocalHeader {
  static constexpr size_t kFixedSize = 30;

  uint16_t versionNeeded = 20;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t modTime = 0;  // MS-DOS form
  uint16_t modDate = 0;  // MS-DOS form
  uint32_t crc32 = 0;
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;
  uint16_t nameLength = 0;   // set by ParseFixed; WriteTo uses name.size()
  uint16_t extraLength = 0;  // set by ParseFixed; WriteTo uses extra.size()
  ZipBytes name;
  ZipBytes extra;  // raw extra-field area

  // Reads the 30 fixed bytes (signature included). False on a short buffer
  // or a wrong signature. Leaves name and extra untouched.
  bool ParseFixed(const uint8_t* data, size_t size);
  // Size of the whole header with its variable parts, from the parsed lengths.
  size_t TotalSize() const { return kFixedSize + nameLength + extraLength; }
  // Appends the header with name and extra. False (nothing appended) when the
  // name or the extra area is longer than 0xFFFF bytes.
  bool WriteTo(ZipBytes& out) const;
};

// Central directory header: 46 fixed bytes, then name, extra fields, comment.
struct ZipCentralHeader {
  static constexpr size_t kFixedSize = 46;

  uint8_t versionMadeBy = 20;  // ZIP format version, 20 = 2.0
  uint8_t hostSystem = 0;      // kZipHost*
  uint16_t versionNeeded = 20;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t modTime = 0;
  uint16_t modDate = 0;
  uint32_t crc32 = 0;
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;
  uint16_t nameLength = 0;     // set by ParseFixed; WriteTo uses name.size()
  uint16_t extraLength = 0;    // set by ParseFixed; WriteTo uses extra.size()
  uint16_t commentLength = 0;  // set by ParseFixed; WriteTo uses comment.size()
  uint16_t volumeStart = 0;
  uint16_t internalAttributes = 0;
  uint32_t externalAttributes = 0;
  uint32_t localHeaderOffset = 0;
  ZipBytes name;
  ZipBytes extra;  // raw extra-field area
  ZipBytes comment;

  // Reads the 46 fixed bytes (signature included). False on a short buffer
  // or a wrong signature. Leaves the variable parts untouched.
  bool ParseFixed(const uint8_t* data, size_t size);
  // Bytes of the variable parts, from the parsed lengths.
  size_t VariableSize() const { return size_t{nameLength} + extraLength + commentLength; }
  // Splits `size` bytes following the fixed part into name, extra, comment by
  // the parsed lengths. False when `size` is smaller than VariableSize().
  bool ParseVariable(const uint8_t* data, size_t size);
  // Appends the header with its variable parts. False (nothing appended) when
  // any of them is longer than 0xFFFF bytes.
  bool WriteTo(ZipBytes& out) const;
};

// Data descriptor: {CRC-32, compressed size, uncompressed size}, optionally
// preceded by its signature.
struct ZipDataDescriptor {
  static constexpr size_t kSize = 12;
  static constexpr size_t kSignedSize = 16;

  uint32_t crc32 = 0;
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;

  // Reads 12 bytes, or 16 when they start with the signature (the caller
  // gives at least 16 when available). False on a short buffer.
  bool Parse(const uint8_t* data, size_t size);
  void WriteTo(ZipBytes& out, bool withSignature) const;
};

// End-of-central-directory record: 22 fixed bytes, then the comment.
struct ZipEndRecord {
  static constexpr size_t kFixedSize = 22;

  uint16_t thisVolume = 0;
  uint16_t directoryVolume = 0;
  uint16_t volumeEntries = 0;
  uint16_t totalEntries = 0;
  uint32_t directorySize = 0;
  uint32_t directoryOffset = 0;
  uint16_t commentLength = 0;  // set by ParseFixed; WriteTo uses comment.size()
  ZipBytes comment;

  // Reads the 22 fixed bytes (signature included). False on a short buffer or
  // a wrong signature.
  bool ParseFixed(const uint8_t* data, size_t size);
  // True when any field holds its Zip64 escape value (0xFFFF / 0xFFFFFFFF).
  bool HasZip64Markers() const;
  // Appends the record with its comment. False when the comment is too long.
  bool WriteTo(ZipBytes& out) const;
};

// The program's name-encoding extra field (id 0x5A4C, central header only).
struct ZipNameEncodingField {
  static constexpr uint8_t kFlagNameCodePage = 0x01;
  static constexpr uint8_t kFlagName = 0x02;  // with 0x01: the name follows
  static constexpr uint8_t kFlagCommentCodePage = 0x04;

  uint8_t version = 1;
  uint8_t flags = 0;
  uint32_t nameCodePage = 0;
  ZipBytes name;  // present when flags hold 0x01 and 0x02
  uint32_t commentCodePage = 0;

  enum class ParseResult { kOk, kIgnored, kInvalid };
  // Reads the field's data. kIgnored for a version above 1 (the field must
  // then be disregarded); kInvalid for data size 0 or any inconsistency.
  ParseResult Parse(const ZipBytes& data);
  // The field's data (without the 4-byte frame).
  ZipBytes Build() const;
};

}  // namespace lumvel
