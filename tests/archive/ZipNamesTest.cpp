/*
 * Checks how the raw name bytes of an archive entry become a wide name, and which code page is
 * reported for those bytes. One test feeds DecodeEntryName a table of header bytes, flags and
 * extra fields. The other goes through whole archives on disk, looks entries up by their decoded
 * names, then turns one entry back into a central record and parses that again. UnicodePath
 * supplies Unicode-path extra fields to both tests.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "archive/EntryReaders.h"
#include "archive/ZipContainer.h"
#include "archive/ZipEntryHeader.h"
#include "archive/ZipNames.h"
#include "tests/support/ZipTestArchives.h"
#include "tests/support/TempDir.h"

namespace lumvel {
namespace {

using test::TempDir;
using test::WriteFileBytes;
using ziptest::Bytes;
using ziptest::HandArchive;
using ziptest::HandEntry;
using ziptest::RunIn;
using ziptest::W;

// 中文.txt in UTF-8 and in CP936.
const std::string kUtf8Name = "\xE4\xB8\xAD\xE6\x96\x87.txt";
// These bytes are not valid UTF-8: D6 opens a two-byte sequence, but D0 is no continuation byte.
// That is what lets a decoder tell them from UTF-8 stored without the flag.
const std::string kGbkName = "\xD6\xD0\xCE\xC4.txt";
const std::wstring kWideName = L"\u4E2D\u6587.txt";

// An Info-ZIP Unicode-path field naming `utf8` for header bytes `header`.
ZipExtraField UnicodePath(const std::string& header, const std::string& utf8,
                          uint32_t crcChange = 0) {
  ZipExtraField field;
  field.id = kZipUnicodePathId;
  ZipFieldWriter writer(field.data);
  writer.U8(1);
  // The checksum ties the field to the header name it was made for. A non-zero crcChange flips
  // bits in it, so the value 1 gives a field that no longer matches its header, as the stale case
  // needs.
  writer.U32(ziptest::Crc(header) ^ crcChange);
  writer.Bytes(Bytes(utf8));
  return field;
}

TEST(ZipNamesTest, EntryNamesFromEveryKindOfArchive) {
  struct Case {
    const char* what;
    std::string header;
    uint16_t flags;
    ZipExtraFields extra;
    std::wstring name;
    uint32_t codePage;  // of the header bytes
  };
  const std::vector<Case> cases = {
      {"ASCII stays in the host's code page", "dir/a.txt", 0, {}, L"dir/a.txt", kZipCodePageAnsi},
      {"UTF-8 flag", kUtf8Name, kZipFlagUtf8Names, {}, kWideName, kZipCodePageUtf8},
      {"UTF-8 without the flag (Linux tools)", kUtf8Name, 0, {}, kWideName, kZipCodePageUtf8},
      {"CP936 without the flag", kGbkName, 0, {}, kWideName, kZipCodePageAnsi},
      {"Unicode-path field over CP936 bytes",
       kGbkName,
       0,
       {UnicodePath(kGbkName, kUtf8Name)},
       kWideName,
       kZipCodePageAnsi},
      {"Unicode-path field over a placeholder",
       "__.txt",
       0,
       {UnicodePath("__.txt", kUtf8Name)},
       kWideName,
       kZipCodePageAnsi},
      {"stale Unicode-path field is ignored",
       "old.txt",
       0,
       {UnicodePath("old.txt", kUtf8Name, 1)},
       L"old.txt",
       kZipCodePageAnsi},
      {"Unicode-path field of an unknown version is ignored",
       "v2.txt",
       0,
       {{kZipUnicodePathId, {2, 0, 0, 0, 0, 'x'}}},
       L"v2.txt",
       kZipCodePageAnsi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting from junk shows that the decoder replaces the output instead of appending to it.
    std::wstring name = L"junk";
    // The result describes the header bytes, not the source of the name: with a valid Unicode-path
    // field the name comes from the field, while the result stays kZipCodePageAnsi.
    EXPECT_EQ(DecodeEntryName(name, Bytes(c.header), c.flags, c.extra, kZipCodePageAnsi),
              c.codePage);
    EXPECT_EQ(name, c.name);
  }
}

// Info-ZIP's zip on Linux stores UTF-8 names without the flag: such an entry
// is found by its real name and read back.
TEST(ZipNamesTest, InfoZipNamesMadeOnLinuxAreFoundByName) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "src" / kUtf8Name, "made on Linux"));
  // Running zip inside src makes the stored name the bare file name, without a folder in front.
  ASSERT_EQ(RunIn(dir / "src", {"zip", "-q", (dir / "linux.zip").string(), kUtf8Name}), 0);
  const std::wstring path = W(dir / "linux.zip");
  EXPECT_TRUE(ZipHasEntry(path, kWideName));
  std::wstring text;
  EXPECT_EQ(ZipReadEntryText(path, kWideName, text), ZipReadResult::kOk);
  EXPECT_EQ(text, L"made on Linux");

  HandArchive a;
  a.entries.push_back({kGbkName, "gbk", false, kZipHostNtfs});
  a.entries.push_back({"??.txt", "field", false, kZipHostNtfs});
  ZipBytes extra;
  WriteZipExtraFields({UnicodePath("??.txt", "\xE7\xAB\xA0.txt")}, extra);
  a.entries[1].centralExtra = extra;
  ASSERT_TRUE(WriteFileBytes(dir / "mixed.zip", a.Build()));
  ZipContainer zip;
  zip.Open(W(dir / "mixed.zip"));
  // An index below EntryCount means the entry was found, so the less-than check is the test for a
  // hit.
  EXPECT_LT(zip.FindEntry(kWideName), zip.EntryCount());
  const uint16_t field = zip.FindEntry(L"\u7AE0.txt");
  ASSERT_LT(field, zip.EntryCount());
  // The header bytes keep their own code page, so that writing the directory
  // again does not mislabel them; the Unicode-path field stays with them.
  EXPECT_EQ(zip.EntryAt(field)->nameCodePage, kZipCodePageAnsi);
  ZipCentralHeader record;
  zip.EntryAt(field)->ToCentral(record);
  EXPECT_EQ(record.name, Bytes("??.txt"));
  // The header bytes hold just question marks, so U+7AE0 can come back here only if the
  // Unicode-path field travelled along in the record's extra data.
  ZipEntryHeader again;
  ASSERT_TRUE(again.FromCentral(record));
  EXPECT_EQ(again.name, L"\u7AE0.txt");
  zip.Close();
}

}  // namespace
}  // namespace lumvel
