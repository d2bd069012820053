/*
 * Checks reading of resource tables and version records, both from bytes built in memory and from
 * a shared library on disk. Blob and the Put helpers lay out a well-formed table, which the first
 * test parses and the second damages one spot at a time. The later tests go through Open, using
 * the library at kLibrary, patched copies of it and files that are not modules. The last test
 * builds a version record field by field and then cuts it short. Failed reads are expected to
 * report false and leave no half-filled result behind.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/ModuleResources.h"
#include "tests/support/TempDir.h"

namespace lumvel {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

const std::string kLibrary = std::string(LUMVEL_BINARY_DIR) + "/leafpack.so";

// Appends the low byte first whatever the host's byte order, so 0x0804 goes out as 04 08.
void Put16(std::string& b, uint16_t v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>(v >> 8));
}
// The low half goes first, which keeps the whole value little-endian: 114 becomes 72 00 00 00.
void Put32(std::string& b, uint32_t v) {
  Put16(b, static_cast<uint16_t>(v & 0xFFFF));
  Put16(b, static_cast<uint16_t>(v >> 16));
}

// A type is given either by a non-zero number with an empty name, or by number 0 with a name.
// Parse refuses a row that mixes the two, as the damage cases below show.
struct Item {
  uint16_t typeNumber;
  std::string typeName;
  uint16_t id;
  uint16_t language;
  std::string data;
};

// A table blob as the build's packer writes it.
std::string Blob(const std::vector<Item>& items) {
  // Names start after the 16-byte header and the 24-byte rows, and data follows the names. For
  // kItems that is 16 + 72 = 88, so CSS lies at 88 and IMG at 91; the data then starts at 94, 100
  // and 108, and the blob ends at 114.
  size_t offset = 16 + 24 * items.size();
  std::string names, data;
  std::vector<uint32_t> nameOffsets, dataOffsets;
  for (const Item& i : items) {
    // Offsets count from the start of the blob, not from the start of the name area.
    nameOffsets.push_back(static_cast<uint32_t>(offset + names.size()));
    names += i.typeName;
  }
  offset += names.size();
  for (const Item& i : items) {
    dataOffsets.push_back(static_cast<uint32_t>(offset + data.size()));
    data += i.data;
  }
  std::string blob = "LMVRSRC1";
  Put32(blob, static_cast<uint32_t>(items.size()));
  Put32(blob, static_cast<uint32_t>(offset + data.size()));
  for (size_t k = 0; k < items.size(); ++k) {
    // Within a row the fields lie at +0 type number, +2 id, +4 language, +6 name length, +8 name
    // offset, +12 data offset, +16 data size and +20 a zero. The damage test pokes bytes by these
    // positions, so a change of layout here must be carried over there.
    Put16(blob, items[k].typeNumber);
    Put16(blob, items[k].id);
    Put16(blob, items[k].language);
    Put16(blob, static_cast<uint16_t>(items[k].typeName.size()));
    Put32(blob, nameOffsets[k]);
    Put32(blob, dataOffsets[k]);
    Put32(blob, static_cast<uint32_t>(items[k].data.size()));
    Put32(blob, 0);
  }
  return blob + names + data;
}

const std::vector<Item> kItems = {
    {0, "CSS", 140, 2052, "body{}"},
    {23, "", 120, 2052, "<!--x-->"},
    {0, "IMG", 140, 2052, "GIF89a"},  // same id, other type
};

TEST(ModuleResourcesTest, ParsesATableAndFindsByTypeAndId) {
  ModuleResources table;
  ASSERT_TRUE(table.Parse(Blob(kItems)));
  EXPECT_TRUE(table.IsOpen());
  ASSERT_EQ(table.Entries().size(), 3u);
  std::string bytes;
  EXPECT_TRUE(table.Find(ResourceType::Named("CSS"), 140, bytes));
  EXPECT_EQ(bytes, "body{}");
  EXPECT_TRUE(table.Find(ResourceType::Named("IMG"), 140, bytes));
  EXPECT_EQ(bytes, "GIF89a");
  EXPECT_TRUE(table.Find(ResourceType::Numbered(kResourceTypeHtml), 120, bytes));
  EXPECT_EQ(bytes, "<!--x-->");

  // A failed Find must leave the output string as it was.
  bytes = "untouched";
  EXPECT_FALSE(table.Find(ResourceType::Named("CSS"), 141, bytes));
  EXPECT_FALSE(table.Find(ResourceType::Named("JS"), 140, bytes));
  EXPECT_FALSE(table.Find(ResourceType::Numbered(24), 120, bytes));
  EXPECT_EQ(bytes, "untouched");
  EXPECT_EQ(table.FindEntry(ResourceType::Named("CSS"), 999), nullptr);
}

TEST(ModuleResourcesTest, RefusesDamagedTables) {
  const std::string good = Blob(kItems);
  auto withByte = [&](size_t at, char value) {
    std::string b = good;
    b[at] = value;
    return b;
  };
  // The count sits at bytes 8 to 11, the total at 12 to 15, and the first row starts at 16.
  // Setting byte 11 to 0x7F turns the count 3 into 0x7F000003, and setting byte 16 + 16 + 2 to 1
  // turns the first data size 6 into 65542. The offsets grow by 0x01000000 in the same way.
  struct Case {
    const char* what;
    std::string blob;
  } cases[] = {
      {"empty", ""},
      {"bad magic", withByte(0, 'X')},
      {"truncated header", good.substr(0, 10)},
      {"truncated data", good.substr(0, good.size() - 1)},
      {"huge count", withByte(11, '\x7f')},
      {"total beyond blob", withByte(15, '\x01')},
      {"data offset beyond table", withByte(16 + 12 + 3, '\x01')},
      {"data size beyond table", withByte(16 + 16 + 2, '\x01')},
      {"name offset beyond table", withByte(16 + 8 + 3, '\x01')},
      {"numeric type with a name", withByte(16, '\x05')},
      {"named type without a name", withByte(16 + 6, '\0')},
  };
  for (const Case& c : cases) {
    ModuleResources table;
    EXPECT_FALSE(table.Parse(c.blob)) << c.what;
    EXPECT_FALSE(table.IsOpen()) << c.what;
    EXPECT_TRUE(table.Entries().empty()) << c.what;
  }
}

TEST(ModuleResourcesTest, ReadsTheTableOutOfTheLibraryFileWithoutLoadingIt) {
  ModuleResources library;
  ASSERT_TRUE(library.Open(kLibrary));
  std::string page;
  ASSERT_TRUE(library.Find(ResourceType::Named("MODEL"), 451, page));
  EXPECT_NE(page.find("function readbook("), std::string::npos);
  std::string same;
  EXPECT_TRUE(LoadModuleResource(std::wstring(kLibrary.begin(), kLibrary.end()),
                                 ResourceType::Named("MODEL"), 451, same));
  EXPECT_EQ(same, page);

  // A reopened object forgets the old table when the new file has none.
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "plain.txt", "not a module"));
  EXPECT_FALSE(library.Open((dir / "plain.txt").string()));
  EXPECT_TRUE(library.Entries().empty());
}

TEST(ModuleResourcesTest, BadModuleFilesGiveFalse) {
  TempDir dir;
  const std::string real = ReadFileBytes(kLibrary);
  // Guarantees that the header patches and substr calls below stay inside the file.
  ASSERT_GT(real.size(), 4096u);
  std::string noSections = real;
  // In a 64-bit ELF header the eight bytes at 0x28 hold the file offset of the section header
  // table.
  noSections.replace(0x28, 8, std::string(8, '\0'));  // no section header table
  std::string farSections = real;
  // Little-endian, these bytes read as the largest signed 64-bit value, so adding a table size to
  // the offset would leave the signed range.
  farSections.replace(0x28, 8, std::string("\xff\xff\xff\xff\xff\xff\xff\x7f", 8));
  std::string badNames = real;
  badNames.replace(0x3E, 2, std::string("\xfe\x7f", 2));  // name table index beyond the count
  std::string bit32 = real;
  // Byte 4 of an ELF file is its class: 1 means 32-bit, 2 means 64-bit.
  bit32[4] = 1;
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"text", "hello, this is not an ELF file at all, only some text of length"},
      {"header only", real.substr(0, 64)},
      {"half", real.substr(0, real.size() / 2)},
      {"no sections", noSections},
      {"sections beyond the file", farSections},
      {"name table index", badNames},
      {"32-bit", bit32},
  };
  for (const Case& c : cases) {
    auto path = dir / c.name;
    ASSERT_TRUE(WriteFileBytes(path, c.bytes));
    ModuleResources module;
    EXPECT_FALSE(module.Open(path.string())) << c.name;
    std::string section;
    // Asking for the section directly shows that the damage is caught at the ELF level, before any
    // table is parsed.
    EXPECT_FALSE(ReadElfSection(path.string(), ".lumvel_res", section)) << c.name;
  }
  ModuleResources module;
  EXPECT_FALSE(module.Open((dir / "missing.so").string()));
  EXPECT_FALSE(module.Open(dir.Path().string()));  // a folder
  // A real ELF file without a resource table.
  EXPECT_FALSE(module.Open(std::string("/proc/self/exe")));
  std::string text;
  // Reading .text from the same file succeeds, so the refusal by Open just above does not come
  // from an unreadable ELF file.
  EXPECT_TRUE(ReadElfSection("/proc/self/exe", ".text", text));
  EXPECT_FALSE(text.empty());
}

TEST(ModuleResourcesTest, VersionRecords) {
  std::string record = "LMVVERS1";
  for (uint16_t v : {1, 2, 3, 4, 1, 2, 0, 0}) Put16(record, v);
  Put16(record, 0x0804);
  Put16(record, 1200);
  // The number of name and value pairs that follow.
  Put16(record, 2);
  // Each string is prefixed with its length in UTF-16 units, not characters: the product name
  // below has three characters but is written with length 4, because the last one takes a
  // surrogate pair.
  auto text = [&](const std::u16string& s) {
    Put16(record, static_cast<uint16_t>(s.size()));
    for (char16_t c : s) Put16(record, static_cast<uint16_t>(c));
  };
  text(u"ProductName");
  text(u"阅读\U0001F4D6");  // a code point above U+FFFF arrives as one wchar_t
  text(u"Empty");
  text(u"");
  VersionRecord parsed;
  ASSERT_TRUE(ParseVersionRecord(record, parsed));
  EXPECT_EQ(parsed.fileVersion[3], 4);
  EXPECT_EQ(parsed.productVersion[1], 2);
  EXPECT_EQ(parsed.productVersion[2], 0);
  EXPECT_EQ(parsed.language, 0x0804);
  EXPECT_EQ(parsed.codePage, 1200);
  EXPECT_EQ(parsed.String(L"ProductName"), L"阅读\U0001F4D6");
  // A value stored as empty and a name that is absent give the same result, so String cannot tell
  // them apart.
  EXPECT_EQ(parsed.String(L"Empty"), L"");
  EXPECT_EQ(parsed.String(L"Missing"), L"");

  VersionRecord untouched;
  untouched.language = 7;
  // The full record is 78 bytes, so this tries lengths 0, 3, 6 and so on up to 75. The language
  // set to 7 shows afterwards that no failed parse wrote to its output.
  for (size_t cut = 0; cut < record.size(); cut += 3) {
    EXPECT_FALSE(ParseVersionRecord(record.substr(0, cut), untouched)) << cut;
  }
  // The body stays intact, so the changed last character of the magic is the sole reason to
  // refuse.
  EXPECT_FALSE(ParseVersionRecord("LMVVERS2" + record.substr(8), untouched));
  EXPECT_EQ(untouched.language, 7);

  VersionRecord none;
  EXPECT_FALSE(ReadModuleVersion(L"/proc/self/exe", none));
}

}  // namespace
}  // namespace lumvel
