/*
 * Checks that entry names stored in three different ways come out as the right Unicode text and
 * that the matching entry holds the expected data. One archive comes from the zip tool; the other
 * is built by hand with a legacy-encoded name and a name carried in an extra field. Each case uses
 * the handle functions in order: open, ask for the item count, search the items by name, extract
 * the match, close.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/UnzipHandle.h"
#include "archive/ZipNames.h"
#include "tests/support/ZipTestArchives.h"
#include "tests/support/TempDir.h"

namespace lumvel {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;
using ziptest::HandArchive;
using ziptest::RunIn;
using ziptest::W;

// Items are described by the same name rules as the archive classes use:
// an Info-ZIP archive made on Linux (UTF-8 names, no flag), legacy CP936
// names, and a Unicode-path field; each is extracted under its real name.
TEST(UnzipHandleTest, ItemNamesFromLinuxWindowsAndUnicodePathArchives) {
  TempDir dir;
  const std::string utf8 = "\xE7\xAB\xA0/\xE4\xB8\xAD\xE6\x96\x87.txt";  // 章/中文.txt
  ASSERT_TRUE(WriteFileBytes(dir / "src" / utf8, "linux"));
  ASSERT_EQ(RunIn(dir / "src", {"zip", "-q", "-r", (dir / "linux.zip").string(), "."}), 0);

  HandArchive a;
  a.entries.push_back({"\xD6\xD0\xCE\xC4.txt", "gbk", false, kZipHostNtfs});
  a.entries.push_back({"__.txt", "field", false, kZipHostNtfs});
  ZipExtraField field;
  field.id = kZipUnicodePathId;
  ZipFieldWriter writer(field.data);
  writer.U8(1);
  // The checksum of the header's name ties the field to that name; readers ignore a field whose
  // checksum does not match.
  writer.U32(ziptest::Crc("__.txt"));
  writer.Bytes(ziptest::Bytes("\xE5\x8D\xB7.txt"));  // 卷.txt
  WriteZipExtraFields({field}, a.entries[1].centralExtra);
  ASSERT_TRUE(WriteFileBytes(dir / "mixed.zip", a.Build()));

  struct Case {
    std::string archive;
    std::wstring name;
    std::string data;
  };
  const std::vector<Case> cases = {
      {"linux.zip", L"./\u7AE0/\u4E2D\u6587.txt", "linux"},
      {"mixed.zip", L"\u4E2D\u6587.txt", "gbk"},
      {"mixed.zip", L"\u5377.txt", "field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    ZipHandle* handle = OpenUnzipHandle(W(dir / c.archive));
    ASSERT_NE(handle, nullptr);
    UnzipItem summary;
    // Index -1 asks about the archive as a whole, and the index that comes back is the number of
    // items.
    ASSERT_EQ(GetUnzipItem(summary, -1, handle), kZipOk);
    bool found = false;
    for (int32_t i = 0; i < summary.index; ++i) {
      UnzipItem item;
      ASSERT_EQ(GetUnzipItem(item, i, handle), kZipOk);
      std::wstring name = item.name;
      // The tool may drop the leading ./ from the names it stores, so it is put back before
      // comparing with a case that has it.
      if (name.rfind(L"./", 0) != 0 && c.name.rfind(L"./", 0) == 0) name = L"./" + name;
      if (name != c.name) continue;
      found = true;
      const auto target = dir / "out" / c.data;
      ASSERT_EQ(ExtractUnzipItem(handle, i, W(target)), kZipOk);
      EXPECT_EQ(ReadFileBytes(target), c.data);
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(CloseUnzipHandle(handle), kZipOk);
  }
}

}  // namespace
}  // namespace lumvel
