/*
 * Turns ZIP records into bytes and back through two small cursors. The reader checks lengths in
 * one place and stays failed after the first short read, so a parser can read a run of fields and
 * test Ok() once at the end. Writers that can fail check sizes before they append, so a refused
 * record leaves the output as it was. A central header is read with ParseFixed first, then
 * ParseVariable, which uses the lengths the first call stored.
 */
#include "archive/ZipRecords.h"

#include <utility>

namespace lumvel {

// Checks that n bytes are left but does not move the cursor on success; the calling read does that
// after using the bytes.
bool ZipFieldReader::Take(size_t n) {
  // pos_ never exceeds size_, so the subtraction cannot wrap, whereas pos_ + n could for a huge n.
  // With 3 bytes left, a request for 4 fails and gives up those 3 too, so no later field is read
  // from a shifted position.
  if (!ok_ || n > size_ - pos_) {
    ok_ = false;
    pos_ = size_;
    return false;
  }
  return true;
}

uint8_t ZipFieldReader::U8() {
  if (!Take(1)) return 0;
  return data_[pos_++];
}

uint16_t ZipFieldReader::U16() {
  if (!Take(2)) return 0;
  uint16_t v = ZipLoad16(data_ + pos_);
  pos_ += 2;
  return v;
}

uint32_t ZipFieldReader::U32() {
  if (!Take(4)) return 0;
  uint32_t v = ZipLoad32(data_ + pos_);
  pos_ += 4;
  return v;
}

ZipBytes ZipFieldReader::Bytes(size_t n) {
  if (!Take(n)) return {};
  ZipBytes out(data_ + pos_, data_ + pos_ + n);
  pos_ += n;
  return out;
}

void ZipFieldReader::Skip(size_t n) {
  if (Take(n)) pos_ += n;
}

void ZipFieldWriter::U8(uint8_t v) { out_.push_back(v); }

void ZipFieldWriter::U16(uint16_t v) {
  out_.push_back(static_cast<uint8_t>(v));
  out_.push_back(static_cast<uint8_t>(v >> 8));
}

void ZipFieldWriter::U32(uint32_t v) {
  // Low half first: 0x04034B50 comes out as 50 4B 03 04.
  U16(static_cast<uint16_t>(v));
  U16(static_cast<uint16_t>(v >> 16));
}

void ZipFieldWriter::Bytes(const uint8_t* data, size_t n) {
  if (n > 0) out_.insert(out_.end(), data, data + n);
}

uint16_t ZipLoad16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Bytes are widened before the shift, because a top byte of 0x80 or more shifted by 24 would not
// fit a signed int.
uint32_t ZipLoad32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void ZipStore16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void ZipStore32(uint8_t* p, uint32_t v) {
  ZipStore16(p, static_cast<uint16_t>(v));
  ZipStore16(p + 2, static_cast<uint16_t>(v >> 16));
}

// Fields are appended without clearing the output first. The bytes 55 54 01 00 03 give id 0x5455,
// length 1 and data 03; a remainder of 1 to 3 bytes cannot hold a frame and fails.
bool ParseZipExtraFields(const uint8_t* data, size_t size, ZipExtraFields& out) {
  ZipFieldReader in(data, size);
  while (in.Remaining() > 0) {
    ZipExtraField field;
    field.id = in.U16();
    uint16_t length = in.U16();
    field.data = in.Bytes(length);
    if (!in.Ok()) return false;
    out.push_back(std::move(field));
  }
  return true;
}

size_t ZipExtraFieldsSize(const ZipExtraFields& fields) {
  size_t total = 0;
  for (const ZipExtraField& f : fields) total += 4 + f.data.size();
  return total;
}

bool WriteZipExtraFields(const ZipExtraFields& fields, ZipBytes& out) {
  for (const ZipExtraField& f : fields) {
    if (f.data.size() > 0xFFFF) return false;
  }
  // The total must fit a 16-bit length, so a single field can hold at most 65531 bytes beside its
  // frame.
  if (ZipExtraFieldsSize(fields) >= 0x10000) return false;
  ZipFieldWriter w(out);
  for (const ZipExtraField& f : fields) {
    w.U16(f.id);
    w.U16(static_cast<uint16_t>(f.data.size()));
    w.Bytes(f.data);
  }
  return true;
}

// The reads must keep the on-disk order, since each one advances the cursor. If the buffer ends
// after the signature, the fields past the cut become 0 before false is returned, so the values
// count only after true.
bool ZipLocalHeader::ParseFixed(const uint8_t* data, size_t size) {
  ZipFieldReader in(data, size);
  if (in.U32() != kZipLocalHeaderSignature || !in.Ok()) return false;
  versionNeeded = in.U16();
  flags = in.U16();
  method = in.U16();
  modTime = in.U16();
  modDate = in.U16();
  crc32 = in.U32();
  compressedSize = in.U32();
  uncompressedSize = in.U32();
  nameLength = in.U16();
  extraLength = in.U16();
  return in.Ok();
}

bool ZipLocalHeader::WriteTo(ZipBytes& out) const {
  // Without this check the casts below would keep only the low 16 bits, and a name of 65537 bytes
  // would be recorded as 1.
  if (name.size() > 0xFFFF || extra.size() > 0xFFFF) return false;
  ZipFieldWriter w(out);
  w.U32(kZipLocalHeaderSignature);
  w.U16(versionNeeded);
  w.U16(flags);
  w.U16(method);
  w.U16(modTime);
  w.U16(modDate);
  w.U32(crc32);
  w.U32(compressedSize);
  w.U32(uncompressedSize);
  w.U16(static_cast<uint16_t>(name.size()));
  w.U16(static_cast<uint16_t>(extra.size()));
  w.Bytes(name);
  w.Bytes(extra);
  return true;
}

bool ZipCentralHeader::ParseFixed(const uint8_t* data, size_t size) {
  ZipFieldReader in(data, size);
  if (in.U32() != kZipCentralHeaderSignature || !in.Ok()) return false;
  // These two bytes form one little-endian field on disk, with the format version low and the host
  // system high.
  versionMadeBy = in.U8();
  hostSystem = in.U8();
  versionNeeded = in.U16();
  flags = in.U16();
  method = in.U16();
  modTime = in.U16();
  modDate = in.U16();
  crc32 = in.U32();
  compressedSize = in.U32();
  uncompressedSize = in.U32();
  nameLength = in.U16();
  extraLength = in.U16();
  commentLength = in.U16();
  volumeStart = in.U16();
  internalAttributes = in.U16();
  externalAttributes = in.U32();
  localHeaderOffset = in.U32();
  return in.Ok();
}

// The parts are collected in locals and moved in only when all three fit, so a failure keeps the
// old ones. Bytes beyond them are ignored.
bool ZipCentralHeader::ParseVariable(const uint8_t* data, size_t size) {
  ZipFieldReader in(data, size);
  ZipBytes n = in.Bytes(nameLength);
  ZipBytes e = in.Bytes(extraLength);
  ZipBytes c = in.Bytes(commentLength);
  if (!in.Ok()) return false;
  name = std::move(n);
  extra = std::move(e);
  comment = std::move(c);
  return true;
}

bool ZipCentralHeader::WriteTo(ZipBytes& out) const {
  if (name.size() > 0xFFFF || extra.size() > 0xFFFF || comment.size() > 0xFFFF) return false;
  ZipFieldWriter w(out);
  w.U32(kZipCentralHeaderSignature);
  w.U8(versionMadeBy);
  w.U8(hostSystem);
  w.U16(versionNeeded);
  w.U16(flags);
  w.U16(method);
  w.U16(modTime);
  w.U16(modDate);
  w.U32(crc32);
  w.U32(compressedSize);
  w.U32(uncompressedSize);
  w.U16(static_cast<uint16_t>(name.size()));
  w.U16(static_cast<uint16_t>(extra.size()));
  w.U16(static_cast<uint16_t>(comment.size()));
  w.U16(volumeStart);
  w.U16(internalAttributes);
  w.U32(externalAttributes);
  w.U32(localHeaderOffset);
  w.Bytes(name);
  w.Bytes(extra);
  w.Bytes(comment);
  return true;
}

bool ZipDataDescriptor::Parse(const uint8_t* data, size_t size) {
  ZipFieldReader in(data, size);
  // The signature is optional and recognised by value. With 12 to 15 bytes there is no room for it
  // plus three fields, so the first four bytes are taken as the CRC.
  if (size >= kSignedSize && ZipLoad32(data) == kZipDataDescriptorSignature) in.Skip(4);
  uint32_t c = in.U32();
  uint32_t cs = in.U32();
  uint32_t us = in.U32();
  if (!in.Ok()) return false;
  crc32 = c;
  compressedSize = cs;
  uncompressedSize = us;
  return true;
}

void ZipDataDescriptor::WriteTo(ZipBytes& out, bool withSignature) const {
  ZipFieldWriter w(out);
  if (withSignature) w.U32(kZipDataDescriptorSignature);
  w.U32(crc32);
  w.U32(compressedSize);
  w.U32(uncompressedSize);
}

// Only the comment's length is read; the comment itself keeps its old value.
bool ZipEndRecord::ParseFixed(const uint8_t* data, size_t size) {
  ZipFieldReader in(data, size);
  if (in.U32() != kZipEndRecordSignature || !in.Ok()) return false;
  thisVolume = in.U16();
  directoryVolume = in.U16();
  volumeEntries = in.U16();
  totalEntries = in.U16();
  directorySize = in.U32();
  directoryOffset = in.U32();
  commentLength = in.U16();
  return in.Ok();
}

// One escape value is enough, so a real count of 65535 entries is reported as a marker too.
bool ZipEndRecord::HasZip64Markers() const {
  return thisVolume == 0xFFFF || directoryVolume == 0xFFFF || volumeEntries == 0xFFFF ||
         totalEntries == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF;
}

bool ZipEndRecord::WriteTo(ZipBytes& out) const {
  if (comment.size() > 0xFFFF) return false;
  ZipFieldWriter w(out);
  w.U32(kZipEndRecordSignature);
  w.U16(thisVolume);
  w.U16(directoryVolume);
  w.U16(volumeEntries);
  w.U16(totalEntries);
  w.U32(directorySize);
  w.U32(directoryOffset);
  w.U16(static_cast<uint16_t>(comment.size()));
  w.Bytes(comment);
  return true;
}

// Fills a local copy and stores it only on kOk; other results leave the object unchanged.
ZipNameEncodingField::ParseResult ZipNameEncodingField::Parse(const ZipBytes& data) {
  const size_t d = data.size();
  if (d == 0) return ParseResult::kInvalid;
  // Tested before the minimum size, so a newer version is ignored even when its version byte is
  // all there is.
  if (data[0] > 1) return ParseResult::kIgnored;
  if (d < 2) return ParseResult::kInvalid;
  ZipNameEncodingField result;
  result.version = data[0];
  result.flags = data[1];
  size_t pos = 2;
  if (result.flags & kFlagNameCodePage) {
    if (d < 6) return ParseResult::kInvalid;
    result.nameCodePage = ZipLoad32(data.data() + 2);
    pos = 6;
    if (result.flags & kFlagName) {
      // The name has no length of its own: it takes what lies between the first 6 bytes and a
      // trailing comment code page. With all three flags and 15 bytes, tail is 4, nameSize is 15 -
      // 6 - 4 = 5, and the comment code page starts at 11.
      size_t tail = (result.flags & kFlagCommentCodePage) ? 4 : 0;
      // Demands at least one name byte, which also keeps the subtraction below from wrapping.
      if (d < 6 + tail + 1) return ParseResult::kInvalid;
      size_t nameSize = d - 6 - tail;
      result.name.assign(data.begin() + 6, data.begin() + 6 + static_cast<ptrdiff_t>(nameSize));
      pos += nameSize;
    }
  }
  if (result.flags & kFlagCommentCodePage) {
    if (d < pos + 4) return ParseResult::kInvalid;
    result.commentCodePage = ZipLoad32(data.data() + pos);
  }
  *this = std::move(result);
  return ParseResult::kOk;
}

// Mirrors the layout Parse expects. When both name flags are set the name must not be empty, or
// Parse will reject the result.
ZipBytes ZipNameEncodingField::Build() const {
  ZipBytes out;
  ZipFieldWriter w(out);
  w.U8(version);
  w.U8(flags);
  if (flags & kFlagNameCodePage) {
    w.U32(nameCodePage);
    if (flags & kFlagName) w.Bytes(name);
  }
  if (flags & kFlagCommentCodePage) w.U32(commentCodePage);
  return out;
}

}  // namespace lumvel
