/*
 * Converts an entry between its central directory record and the form used in memory, where the
 * name is decoded text. FromCentral takes the name-encoding extra field out of the extra fields
 * and keeps its meaning in the code page members and nameInExtra. ToCentral rebuilds that field
 * from those members when the defaults would not do. The raw name bytes are kept beside the
 * decoded name, so an entry can be written back with its header name unchanged.
 */
#include "archive/ZipEntryHeader.h"

#include "archive/ZipAttributes.h"
#include "archive/ZipError.h"
#include "archive/ZipNames.h"

namespace lumvel {

// Both directions rely on this: ToCentral records a code page only where it differs from this
// default, and FromCentral falls back to it.
uint32_t HostDefaultCodePage(uint8_t hostSystem) {
  return hostSystem == kZipHostFat ? kZipCodePageOem : kZipCodePageAnsi;
}

uint32_t ZipEntryHeader::Attributes() const {
  return EntryAttributes(HostSystem(), externalAttributes, name);
}

// Goes through Attributes, so it throws for the same hosts.
bool ZipEntryHeader::IsDirectory() const { return (Attributes() & kAttrDirectory) != 0; }

// On false the header is only partly filled and must be discarded, as ZipDirectory does.
bool ZipEntryHeader::FromCentral(const ZipCentralHeader& record) {
  // Version 20 made on host 3 becomes 0x0314; ToCentral splits it again.
  versionMadeBy = static_cast<uint16_t>(record.versionMadeBy | (record.hostSystem << 8));
  versionNeeded = record.versionNeeded;
  flags = record.flags;
  method = record.method;
  modTime = record.modTime;
  modDate = record.modDate;
  crc32 = record.crc32;
  compressedSize = record.compressedSize;
  uncompressedSize = record.uncompressedSize;
  volumeStart = record.volumeStart;
  internalAttributes = record.internalAttributes;
  externalAttributes = record.externalAttributes;
  localHeaderOffset = record.localHeaderOffset;
  nameBytes = record.name;
  comment = record.comment;
  encryptionMethod = IsEncrypted() ? kZipTraditionalEncryption : kZipNoEncryption;
  nameCodePage = (flags & kZipFlagUtf8Names) ? kZipCodePageUtf8 : HostDefaultCodePage(HostSystem());
  commentCodePage = 0;
  nameInExtra = false;

  ZipExtraFields fields;
  if (!ParseZipExtraFields(record.extra.data(), record.extra.size(), fields)) return false;
  centralExtra.clear();
  // Points at `field`, which is declared outside the loop so that it is still alive when used
  // below.
  const ZipNameEncodingField* encoding = nullptr;
  ZipNameEncodingField field;
  for (ZipExtraField& f : fields) {
    if (f.id == kZipNameEncodingId) {
      switch (field.Parse(f.data)) {
        case ZipNameEncodingField::ParseResult::kInvalid:
          return false;
        case ZipNameEncodingField::ParseResult::kIgnored:
          break;
        case ZipNameEncodingField::ParseResult::kOk:
          encoding = &field;
          break;
      }
      // Kept out of centralExtra, since ToCentral appends a newly built field and would otherwise
      // write two.
      continue;
    }
    centralExtra.push_back(std::move(f));
  }
  if (encoding) {
    if (encoding->flags & ZipNameEncodingField::kFlagNameCodePage) {
      nameCodePage = encoding->nameCodePage;
    }
    if (encoding->flags & ZipNameEncodingField::kFlagCommentCodePage) {
      commentCodePage = encoding->commentCodePage;
    }
    const uint8_t both = ZipNameEncodingField::kFlagNameCodePage | ZipNameEncodingField::kFlagName;
    if ((encoding->flags & both) == both) {
      // Carried in its decoded form, separators included.
      if (BytesToName(name, encoding->name, nameCodePage) < 0) name.clear();
      nameInExtra = true;
      return true;
    }
  }
  // Without a declared code page, DecodeEntryName chooses one and its choice is kept. A FAT-host
  // name with the bytes C3 A9, no UTF-8 flag and no Unicode path field is well-formed UTF-8, so
  // nameCodePage becomes UTF-8. A declared code page is used as it stands, with no such detection.
  if (!encoding || !(encoding->flags & ZipNameEncodingField::kFlagNameCodePage)) {
    nameCodePage = DecodeEntryName(name, nameBytes, flags, centralExtra, nameCodePage);
  } else if (BytesToName(name, nameBytes, nameCodePage) < 0) {
    name.clear();
  }
  ReplaceNameChar(name, L'/', L'\\');
  return true;
}

void ZipEntryHeader::ToCentral(ZipCentralHeader& record) const {
  record.versionMadeBy = static_cast<uint8_t>(versionMadeBy);
  record.hostSystem = HostSystem();
  record.versionNeeded = versionNeeded;
  record.flags = flags;
  record.method = method;
  record.modTime = modTime;
  record.modDate = modDate;
  record.crc32 = crc32;
  record.compressedSize = compressedSize;
  record.uncompressedSize = uncompressedSize;
  record.volumeStart = volumeStart;
  record.internalAttributes = internalAttributes;
  record.externalAttributes = externalAttributes;
  record.localHeaderOffset = localHeaderOffset;
  record.comment = comment;

  const uint32_t hostDefault = HostDefaultCodePage(HostSystem());
  std::wstring headerName = name;
  ReplaceNameChar(headerName, L'\\', L'/');
  ZipBytes bytes;
  const bool utf8Flag = (flags & kZipFlagUtf8Names) != 0;
  const uint32_t headerCodePage = utf8Flag ? kZipCodePageUtf8 : hostDefault;
  // The original bytes win over the decoded name. Changing `name` alone therefore does not change
  // the header's name; nameBytes must be cleared too.
  if (!nameInExtra && !nameBytes.empty()) {
    bytes = nameBytes;
  } else {
    NameToBytes(bytes, headerName, headerCodePage);
  }
  record.name = bytes;

  ZipExtraFields fields = centralExtra;
  const bool carryName = nameInExtra;
  // Covers names whose code page a reader could not derive from flag and host, such as the UTF-8
  // name detected without its flag.
  const bool otherCodePage = !utf8Flag && nameCodePage != hostDefault;
  if (carryName || otherCodePage || commentCodePage != 0) {
    ZipNameEncodingField field;
    field.flags = ZipNameEncodingField::kFlagNameCodePage;
    field.nameCodePage = nameCodePage;
    if (carryName) {
      field.flags |= ZipNameEncodingField::kFlagName;
      // Keeps the backslashes, because FromCentral does not convert separators in a name taken
      // from this field.
      NameToBytes(field.name, name, nameCodePage);
    }
    if (commentCodePage != 0) {
      field.flags |= ZipNameEncodingField::kFlagCommentCodePage;
      field.commentCodePage = commentCodePage;
    }
    fields.push_back({kZipNameEncodingId, field.Build()});
  }
  // The format stores these lengths in 16 bits, so 65535 bytes is the longest that fits.
  if (record.name.size() > 0xFFFF || record.comment.size() > 0xFFFF) {
    ThrowZipError(kZipErrorTooLong);
  }
  record.extra.clear();
  if (!WriteZipExtraFields(fields, record.extra)) ThrowZipError(kZipErrorTooLong);
}

}  // namespace lumvel
