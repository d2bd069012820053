/*
 * Pins down the small helpers that the archive code builds on: splitting and joining paths,
 * translating file attributes between Unix and Windows forms, converting and classifying entry
 * names, formatting and comparing strings, and asking the system about folders. The checks are
 * mostly tables or direct calls with fixed expected values, so they also document the edge cases
 * of each helper. The last test alone touches the disk, through a temporary folder.
 */
#include <gtest/gtest.h>

#include "archive/ZipAttributes.h"
#include "archive/ZipError.h"
#include "archive/ZipNames.h"
#include "archive/ZipPathParts.h"
#include "archive/ZipPlatform.h"
#include "archive/ZipStrings.h"
#include "tests/support/ZipTestArchives.h"
#include "tests/support/TempDir.h"

namespace lumvel {
namespace {

using test::TempDir;
using ziptest::W;

TEST(PathPartsTest, SplitsAndJoins) {
  struct Case {
    std::wstring path, drive, directory, title, extension, folder, full;
  };
  // The extension starts after the last dot, so x.tar.gz gives the title x.tar and the extension
  // gz. A trailing separator leaves the title empty and is dropped from the full path. Without
  // drive and folder, the full path begins with "./", and backslashes come back as slashes. A
  // leading slash counts as a drive, whereas a single leading backslash does not.
  const std::vector<Case> cases = {
      {L"/home/u/books/a.zip", L"/", L"home/u/books", L"a", L"zip", L"/home/u/books",
       L"/home/u/books/a.zip"},
      {L"a.zip", L"", L"", L"a", L"zip", L"", L"./a.zip"},
      {L"dir/sub/", L"", L"dir/sub", L"", L"", L"dir/sub", L"dir/sub"},
      {L"C:\\dir\\x.tar.gz", L"C:", L"dir", L"x.tar", L"gz", L"C:/dir", L"C:/dir/x.tar.gz"},
      {L"\\a.zip", L"", L"", L"a", L"zip", L"", L"./a.zip"},  // only separators: empty
      {L"/a.zip", L"/", L"", L"a", L"zip", L"/", L"/a.zip"},
      {L"name..txt", L"", L"", L"name.", L"txt", L"", L"./name..txt"},
      {L"noext", L"", L"", L"noext", L"", L"", L"./noext"},
  };
  for (const Case& c : cases) {
    // Narrowing character by character works because the paths in the table are plain ASCII.
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    PathParts p(c.path);
    EXPECT_EQ(p.Drive(), c.drive);
    EXPECT_EQ(p.Directory(), c.directory);
    EXPECT_EQ(p.Title(), c.title);
    EXPECT_EQ(p.Extension(), c.extension);
    EXPECT_EQ(p.FolderPath(), c.folder);
    EXPECT_EQ(p.FullPath(), c.full);
  }
}

TEST(PathPartsTest, PrefixCutsAfterTwoFourOrEightCharacters) {
  EXPECT_EQ(PathParts(L"\\\\server\\share\\a.zip").Prefix(), L"\\\\");
  EXPECT_EQ(PathParts(L"\\\\?\\C:\\a.zip").Prefix(), L"\\\\?\\");
  EXPECT_EQ(PathParts(L"\\\\?\\C:\\a.zip").Drive(), L"C:");
  EXPECT_EQ(PathParts(L"\\\\?\\UNC\\srv\\a.zip").Prefix(), L"\\\\?\\UNC\\");
  EXPECT_EQ(PathParts(L"\\\\?\\un").Prefix(), L"");  // 6 matching characters: no cut
  PathParts network(L"//server/share/a.zip");
  EXPECT_EQ(network.Prefix(), L"//");
  EXPECT_EQ(network.FullPath(), L"//server/share/a.zip");
}

// In the Unix values the low nine bits are the permissions: 0x81A4 is a regular file with 0644 and
// becomes 0x20, while 0x8124 has 0444, lacks the write bits and gains the read-only bit 0x01. In
// the other direction read-only drops the write bits 0220 and hidden (0x02) drops the read bits
// 0444, so 0x03 leaves 0x8000 with no permissions. The two directions are not inverses: 0x81A4
// gives 0x20, which gives 0x81B4 (0664).
TEST(ZipAttributesTest, UnixAndWindowsForms) {
  EXPECT_EQ(UnixToWindows(0x41ED), 0x10u);
  EXPECT_EQ(UnixToWindows(0x81A4), 0x20u);
  EXPECT_EQ(UnixToWindows(0x8124), 0x21u);
  EXPECT_EQ(UnixToWindows(0x81ED), 0u);
  EXPECT_EQ(WindowsToUnix(0x10), 0x41FDu);
  EXPECT_EQ(WindowsToUnix(0x20), 0x81B4u);
  EXPECT_EQ(WindowsToUnix(0x01), 0x8124u);
  EXPECT_EQ(WindowsToUnix(0x03), 0x8000u);
  EXPECT_EQ(WindowsToUnix(0x02), 0x8090u);
  // The narrow filter keeps bits 0x01 and 0x10, so 0x37 is reduced to 0x11.
  EXPECT_EQ(PassReadOnlyAndDirectory(0x37), 0x11u);
  EXPECT_EQ(PassAllAttributes(0x37), 0x37u);
}

// For a Unix host the mode sits in the upper 16 bits: 0x41ED0010 holds 0x41ED, a folder. Where the
// stored attributes do not mark a folder, a trailing separator in the name still yields the folder
// bit 0x10.
TEST(ZipAttributesTest, EntryAttributesByHost) {
  EXPECT_EQ(EntryAttributes(kZipHostFat, 0x0010, L"d\\"), 0x10u);
  EXPECT_EQ(EntryAttributes(kZipHostFat, 0, L"d\\"), 0x10u);
  EXPECT_EQ(EntryAttributes(kZipHostUnix, 0x41ED0010, L"d\\"), 0x10u);
  EXPECT_EQ(EntryAttributes(kZipHostUnix, 0x81A40000, L"f"), 0x20u);
  EXPECT_EQ(EntryAttributes(kZipHostUnix, 0, L"folder\\") & 0x10, 0x10u);
  EXPECT_EQ(EntryAttributes(kZipHostNtfs, 0x21, L"f"), 0x21u);
  EXPECT_EQ(EntryAttributes(19, 0xFFFFFFFF, L"x/"), 0x10u);  // unknown host: by name
  EXPECT_EQ(EntryAttributes(19, 0xFFFFFFFF, L"x"), 0x20u);
}

TEST(ZipNamesTest, SeparatorsAndReplacement) {
  std::wstring t = L"a/b/c";
  // The string is changed in place and the result counts the replaced characters.
  EXPECT_EQ(ReplaceNameChar(t, L'/', L'\\'), 2);
  EXPECT_EQ(t, L"a\\b\\c");
  EXPECT_TRUE(EndsWithSeparator(L"x/"));
  EXPECT_TRUE(EndsWithSeparator(L"x\\"));
  EXPECT_FALSE(EndsWithSeparator(L""));
  EXPECT_FALSE(EndsWithSeparator(L"x"));
}

TEST(ZipNamesTest, CodePageConversions) {
  const std::wstring chinese = L"\u4E2D\u6587.txt";
  ZipBytes bytes;
  // Two Chinese characters take two bytes each in CP936 and three each in UTF-8, so with the four
  // bytes of ".txt" the lengths are 8 and 10. Both decode back to 6 wide characters.
  ASSERT_EQ(NameToBytes(bytes, chinese, kZipCodePageAnsi), 8);
  EXPECT_EQ(bytes, (ZipBytes{0xD6, 0xD0, 0xCE, 0xC4, '.', 't', 'x', 't'}));  // CP936
  std::wstring back;
  EXPECT_EQ(BytesToName(back, bytes, kZipCodePageOem), 6);
  EXPECT_EQ(back, chinese);
  ASSERT_GT(NameToBytes(bytes, chinese, 65001), 0);
  EXPECT_EQ(bytes.size(), 10u);
  EXPECT_EQ(BytesToName(back, bytes, 65001), 6);
  EXPECT_EQ(back, chinese);
  EXPECT_EQ(NameToBytes(bytes, L"", 0), 0);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(BytesToName(back, ZipBytes{'a', 0, 'b'}, 0), 1);  // ends at a zero
  EXPECT_EQ(back, L"a");
  EXPECT_EQ(BytesToName(back, ZipBytes{0xFF, 'a'}, 0), 2);  // invalid byte replaced
  EXPECT_EQ(back[1], L'a');
  // A failed conversion must also clear the output, which still holds the text of the previous
  // call.
  EXPECT_EQ(BytesToName(back, ZipBytes{0xC3}, 99999), -1);  // unknown code page
  EXPECT_TRUE(back.empty());
}

TEST(ZipNamesTest, ClassifiesNamesForUnpacking) {
  struct Case {
    std::wstring name;
    EntryNameKind kind;
  };
  // Just a whole ".." step counts as a parent reference, so a..b is an ordinary name, while a/..
  // is refused even though it would not leave the folder.
  const std::vector<Case> cases = {
      {L"a\\b.txt", EntryNameKind::kRelative},
      {L"a..b\\c", EntryNameKind::kRelative},
      {L"..\\x", EntryNameKind::kParentReference},
      {L"a\\..\\..\\x", EntryNameKind::kParentReference},
      {L"a/..", EntryNameKind::kParentReference},
      {L"\\etc\\passwd", EntryNameKind::kAbsolute},
      {L"/etc/passwd", EntryNameKind::kAbsolute},
      {L"C:\\x", EntryNameKind::kDriveLetter},
      {L"", EntryNameKind::kEmpty},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyEntryName(c.name), c.kind) << std::string(c.name.begin(), c.name.end());
  }
}

TEST(ZipStringsTest, FormatterAndComparisons) {
  std::wstring out = L"keep";
  ZipFormat(out, L"z%02u", 7u);
  EXPECT_EQ(out, L"z07");
  // A text too long for the formatter is shortened, not refused: 9000 characters come back as
  // 7167, which is 7 * 1024 less one.
  const std::wstring big(9000, L'x');
  ZipFormat(out, L"%ls", big.c_str());
  EXPECT_EQ(out.size(), 7167u);  // the seventh attempt's truncated text
  EXPECT_EQ(ZipLeft(L"abc", 2), L"ab");
  EXPECT_EQ(ZipMid(L"abc", 1), L"bc");
  EXPECT_EQ(ZipMid(L"abc", 5), L"");
  EXPECT_EQ(CompareNamesNoCase(L"Chapter1.TXT", L"chapter1.txt"), 0);
  // Ignoring case, a sorts before B; by character value it sorts after, since 'a' is 97 and 'B' is
  // 66.
  EXPECT_LT(CompareNamesNoCase(L"a", L"B"), 0);
  EXPECT_GT(CompareNamesCase(L"a", L"B"), 0);
  EXPECT_LT(CompareNamesNoCase(L"ab", L"abc"), 0);
}

TEST(ZipPlatformTest, FolderQueries) {
  TempDir dir;
  EXPECT_GT(DriveFreeSpace(W(dir.Path())), 0u);
  // The file does not exist, so the query has to cope with a path that is still to be created.
  EXPECT_GT(DriveFreeSpace(W(dir / "not-yet-there.zip")), 0u);
  EXPECT_FALSE(IsRemovableDrive(W(dir.Path())));
  // The current folder is shared by the whole process. Comparing it before and after shows that
  // CanEnterFolder leaves it as it was, for a folder that can be entered and for one that is
  // missing.
  std::wstring before;
  ASSERT_TRUE(CurrentFolder(before));
  EXPECT_TRUE(CanEnterFolder(W(dir.Path())));
  EXPECT_FALSE(CanEnterFolder(W(dir / "missing")));
  std::wstring after;
  ASSERT_TRUE(CurrentFolder(after));
  EXPECT_EQ(before, after);
  EXPECT_FALSE(SetDriveLabel(W(dir.Path()), L"LABEL"));
}

}  // namespace
}  // namespace lumvel
