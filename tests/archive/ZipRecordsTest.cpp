/*
 * Checks the byte layout of the zip records and their parsers: local and central headers, data
 * descriptor, end record, extra fields and the name-encoding field. The usual pattern is to fill a
 * record, write it to a buffer, compare sizes or offsets, and parse the buffer into a second
 * object. Damaged or short input is passed in as well, to fix which lengths the parsers and
 * writers must refuse.
 */
#include <gtest/gtest.h>

#include "archive/ZipRecords.h"

namespace lumvel {
namespace {

// Taking int values lets the tables mix numbers and characters without casts; each value is cut to
// its low eight bits.
ZipBytes Hex(std::initializer_list<int> values) {
  ZipBytes out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

TEST(ZipRecordsTest, LocalHeaderFieldOrderAndRoundTrip) {
  ZipLocalHeader h;
  // The multi-byte values use differing bytes, so a swapped field or a wrong byte order shows up
  // in the comparison. For example, crc32 0xA1B2C3D4 has to appear as D4 C3 B2 A1.
  h.versionNeeded = 0x0014;
  h.flags = 0x0809;
  h.method = 8;
  h.modTime = 0x1234;
  h.modDate = 0x5678;
  h.crc32 = 0xA1B2C3D4;
  h.compressedSize = 0x01020304;
  h.uncompressedSize = 0x05060708;
  h.name = {'a', '/', 'b'};
  h.extra = {0x55, 0x54, 0x01, 0x00, 0x07};
  ZipBytes out;
  ASSERT_TRUE(h.WriteTo(out));
  // 30 fixed bytes, 3 for the name and 5 for the extra data make 38.
  ASSERT_EQ(out.size(), 30u + 3 + 5);
  const ZipBytes fixed = Hex({0x50, 0x4B, 0x03, 0x04, 0x14, 0x00, 0x09, 0x08, 0x08, 0x00,
                              0x34, 0x12, 0x78, 0x56, 0xD4, 0xC3, 0xB2, 0xA1, 0x04, 0x03,
                              0x02, 0x01, 0x08, 0x07, 0x06, 0x05, 0x03, 0x00, 0x05, 0x00});
  EXPECT_EQ(ZipBytes(out.begin(), out.begin() + 30), fixed);

  ZipLocalHeader back;
  ASSERT_TRUE(back.ParseFixed(out.data(), out.size()));
  EXPECT_EQ(back.flags, 0x0809);
  EXPECT_EQ(back.crc32, 0xA1B2C3D4u);
  EXPECT_EQ(back.uncompressedSize, 0x05060708u);
  EXPECT_EQ(back.TotalSize(), out.size());
  // One byte less than the fixed part must be refused, and so must a damaged signature, which the
  // next step produces by clearing its first byte.
  EXPECT_FALSE(back.ParseFixed(out.data(), 29));
  out[0] = 0;
  EXPECT_FALSE(back.ParseFixed(out.data(), out.size()));
}

TEST(ZipRecordsTest, CentralHeaderRoundTripKeepsEveryField) {
  ZipCentralHeader h;
  h.versionMadeBy = 30;
  h.hostSystem = 3;
  h.versionNeeded = 20;
  h.flags = 1;
  h.method = 0;
  h.modTime = 1;
  h.modDate = 2;
  h.crc32 = 3;
  h.compressedSize = 4;
  h.uncompressedSize = 5;
  h.volumeStart = 6;
  h.internalAttributes = 7;
  h.externalAttributes = 0x81A40000;
  h.localHeaderOffset = 0x11223344;
  h.name = {'n'};
  h.extra = {1, 2, 0, 0};
  h.comment = {'c', 'c'};
  ZipBytes out;
  ASSERT_TRUE(h.WriteTo(out));
  ASSERT_EQ(out.size(), 46u + 1 + 4 + 2);
  EXPECT_EQ(out[4], 30);
  // The version and the host system share one 16-bit field, with the version in the low byte at
  // offset 4 and the host in the high byte at offset 5.
  EXPECT_EQ(out[5], 3);
  EXPECT_EQ(ZipLoad16(out.data() + 34), 6);
  EXPECT_EQ(ZipLoad32(out.data() + 38), 0x81A40000u);
  EXPECT_EQ(ZipLoad32(out.data() + 42), 0x11223344u);

  ZipCentralHeader back;
  // Reading takes two steps: the fixed 46 bytes give the lengths, and VariableSize adds them up to
  // 1 + 4 + 2 = 7. A caller uses that sum to know how much to supply to ParseVariable. An attempt
  // with 6 bytes fails without spoiling the later one with 7.
  ASSERT_TRUE(back.ParseFixed(out.data(), 46));
  ASSERT_EQ(back.VariableSize(), 7u);
  EXPECT_FALSE(back.ParseVariable(out.data() + 46, 6));
  ASSERT_TRUE(back.ParseVariable(out.data() + 46, 7));
  EXPECT_EQ(back.name, h.name);
  EXPECT_EQ(back.extra, h.extra);
  EXPECT_EQ(back.comment, h.comment);
  EXPECT_EQ(back.hostSystem, 3);
  EXPECT_EQ(back.volumeStart, 6);
  EXPECT_EQ(back.internalAttributes, 7);
}

TEST(ZipRecordsTest, WritersRefuseOverlongParts) {
  ZipCentralHeader h;
  // A length of 0x10000 is one more than a 16-bit length field can hold. The refusal has to come
  // before output is produced, so the buffer stays empty.
  h.comment.assign(0x10000, 'x');
  ZipBytes out;
  EXPECT_FALSE(h.WriteTo(out));
  EXPECT_TRUE(out.empty());
  ZipExtraFields fields{{1, ZipBytes(0xFFFC, 0)}};
  EXPECT_FALSE(WriteZipExtraFields(fields, out));  // 0xFFFC + 4 reaches 0x10000
  // With the 4 bytes of id and size, 0xFFFB bytes of data make 0xFFFF, the largest total that fits
  // into a 16-bit length.
  fields[0].data.resize(0xFFFB);
  EXPECT_TRUE(WriteZipExtraFields(fields, out));
  EXPECT_EQ(out.size(), 0xFFFFu);
}

TEST(ZipRecordsTest, DataDescriptorWithAndWithoutSignature) {
  ZipDataDescriptor d;
  d.crc32 = 0xDEADBEEF;
  d.compressedSize = 10;
  d.uncompressedSize = 20;
  // Three 32-bit values take 12 bytes, and the optional signature adds 4. The length given to
  // Parse tells the two forms apart here.
  for (bool withSignature : {false, true}) {
    ZipBytes out;
    d.WriteTo(out, withSignature);
    ASSERT_EQ(out.size(), withSignature ? 16u : 12u);
    out.resize(16, 0);  // a reader may look at 16 bytes
    ZipDataDescriptor back;
    ASSERT_TRUE(back.Parse(out.data(), withSignature ? 16 : 12));
    EXPECT_EQ(back.crc32, 0xDEADBEEFu);
    EXPECT_EQ(back.compressedSize, 10u);
    EXPECT_EQ(back.uncompressedSize, 20u);
  }
}

TEST(ZipRecordsTest, EndRecordAndZip64Markers) {
  ZipEndRecord e;
  e.totalEntries = e.volumeEntries = 2;
  e.directorySize = 100;
  e.directoryOffset = 200;
  e.comment = {'h', 'i'};
  ZipBytes out;
  ASSERT_TRUE(e.WriteTo(out));
  // The fixed part of the end record has 22 bytes, and the comment adds 2.
  ASSERT_EQ(out.size(), 24u);
  ZipEndRecord back;
  ASSERT_TRUE(back.ParseFixed(out.data(), out.size()));
  EXPECT_EQ(back.commentLength, 2);
  EXPECT_EQ(back.directoryOffset, 200u);
  EXPECT_FALSE(back.HasZip64Markers());
  back.totalEntries = 0xFFFF;
  EXPECT_TRUE(back.HasZip64Markers());
  // The entry count goes back to a normal value first, so that the second check rests on the
  // directory offset alone.
  back.totalEntries = 1;
  back.directoryOffset = 0xFFFFFFFF;
  EXPECT_TRUE(back.HasZip64Markers());
}

TEST(ZipRecordsTest, ExtraFieldsSplitInOrderAndRejectOverrun) {
  // Each field has a 16-bit id and a 16-bit size, low byte first, then its data. The first one
  // here has id 0x5455 and one byte of data; the second has id 0x5A4C and none, which is still a
  // valid field.
  const ZipBytes area = Hex({0x55, 0x54, 0x01, 0x00, 0x07, 0x4C, 0x5A, 0x00, 0x00});
  ZipExtraFields fields;
  ASSERT_TRUE(ParseZipExtraFields(area.data(), area.size(), fields));
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].id, kZipExtendedTimestampId);
  EXPECT_EQ(fields[0].data, Hex({0x07}));
  EXPECT_EQ(fields[1].id, kZipNameEncodingId);
  EXPECT_TRUE(fields[1].data.empty());

  // The size claims 5 bytes where one follows. The other bad area has 3 bytes, too few for even
  // the id and size.
  const ZipBytes overrun = Hex({0x55, 0x54, 0x05, 0x00, 0x07});
  fields.clear();
  EXPECT_FALSE(ParseZipExtraFields(overrun.data(), overrun.size(), fields));
  const ZipBytes cutFrame = Hex({0x55, 0x54, 0x00});
  EXPECT_FALSE(ParseZipExtraFields(cutFrame.data(), cutFrame.size(), fields));
}

TEST(ZipRecordsTest, NameEncodingFieldCases) {
  using R = ZipNameEncodingField::ParseResult;
  struct Case {
    ZipBytes data;
    R result;
    uint32_t nameCodePage;
    std::string name;
    uint32_t commentCodePage;
  };
  // The first byte is the version and the second holds flags: 1 for a name code page, 2 for a
  // name, 4 for a comment code page. A code page takes four bytes, low byte first, so E9 FD 00 00
  // is 65001. The name has no length of its own and takes what is left between the code pages.
  // With flags 7, four bytes after the first code page therefore leave nothing for the name, and
  // the field is invalid.
  const std::vector<Case> cases = {
      {{}, R::kInvalid, 0, "", 0},
      {Hex({2, 3, 1, 2}), R::kIgnored, 0, "", 0},
      {Hex({1}), R::kInvalid, 0, "", 0},
      {Hex({1, 0}), R::kOk, 0, "", 0},
      {Hex({1, 1, 0xE9, 0xFD, 0, 0}), R::kOk, 65001, "", 0},
      {Hex({1, 1, 0xE9, 0xFD, 0}), R::kInvalid, 0, "", 0},
      {Hex({1, 3, 0xA8, 0x03, 0, 0, 'a', 'b'}), R::kOk, 936, "ab", 0},
      {Hex({1, 3, 0xA8, 0x03, 0, 0}), R::kInvalid, 0, "", 0},  // empty name
      {Hex({1, 7, 0xA8, 0x03, 0, 0, 'x', 0xB5, 0x01, 0, 0}), R::kOk, 936, "x", 437},
      {Hex({1, 7, 0xA8, 0x03, 0, 0, 0xB5, 0x01, 0, 0}), R::kInvalid, 0, "", 0},
      {Hex({1, 4, 0xB5, 0x01, 0, 0}), R::kOk, 0, "", 437},
      {Hex({1, 4, 0xB5, 0x01}), R::kInvalid, 0, "", 0},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    ZipNameEncodingField f;
    ASSERT_EQ(f.Parse(cases[i].data), cases[i].result);
    // The members are compared just after a successful parse; the zeros in the other rows are
    // fillers.
    if (cases[i].result != R::kOk) continue;
    EXPECT_EQ(f.nameCodePage, cases[i].nameCodePage);
    EXPECT_EQ(std::string(f.name.begin(), f.name.end()), cases[i].name);
    EXPECT_EQ(f.commentCodePage, cases[i].commentCodePage);
    EXPECT_EQ(f.Build(), cases[i].data);  // regenerated byte for byte
  }
}

TEST(ZipRecordsTest, FieldReaderStopsAtTheEnd) {
  const ZipBytes data = Hex({1, 2, 3});
  ZipFieldReader in(data.data(), data.size());
  EXPECT_EQ(in.U16(), 0x0201);
  EXPECT_TRUE(in.Ok());
  // One byte is left, too few for a 16-bit value, so the read gives 0 and the reader is marked as
  // failed. The failure lasts: the next U8 returns 0 and not the remaining 3.
  EXPECT_EQ(in.U16(), 0);
  EXPECT_FALSE(in.Ok());
  EXPECT_EQ(in.U8(), 0);
  EXPECT_TRUE(in.Bytes(1).empty());
}

}  // namespace
}  // namespace lumvel
