/*
 * Unpacks archives into a temporary folder and compares names, contents, times and permissions on
 * disk with what went in. The archives come from the project's own writer, from the zip tool, or
 * from a Python script that MakePythonArchive generates for entries with chosen names and
 * attributes. ZipUnpackAll handles whole archives and lists the resulting paths, while the handle
 * functions serve the tests about single items and error codes. Reading and writing handles are
 * not interchangeable, and each kind has its own closing function. The machine needs zip and
 * python3.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/UnzipHandle.h"
#include "archive/ZipUnpack.h"
#include "archive/ZipWriter.h"
#include "foundation/FileSystem.h"
#include "tests/support/TempDir.h"

namespace lumvel {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;
namespace fs = std::filesystem;

std::wstring W(const fs::path& p) { return PathFromNative(p.string()); }

int RunCommand(const std::string& command) {
  // The redirection applies to the last command of a chain, so in "cd x && zip ..." it silences
  // zip. The result is the shell's exit code, or -1 if the shell did not exit normally.
  int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes an archive with Python's zipfile: each entry is (name, data, external
// attributes, create system); a name ending in "/" is a folder entry.
struct PyEntry {
  std::string name;
  std::string data;
  // For a Unix host the file mode belongs in the upper 16 bits, which is why the tests shift it
  // left by 16.
  uint32_t external = 0;
  int system = 0;
  std::string extra;  // raw extra field bytes (local and central)
};

bool MakePythonArchive(const fs::path& dir, const fs::path& archive,
                       const std::vector<PyEntry>& entries) {
  std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
      "def add(name, data, ext, system, extra):\n"
      "    i = zipfile.ZipInfo(name, (2020, 5, 6, 7, 8, 10))\n"
      "    i.external_attr = ext\n"
      "    i.create_system = system\n"
      "    i.extra = extra\n"
      "    i.compress_type = zipfile.ZIP_DEFLATED\n"
      "    z.writestr(i, data)\n";
  // Writing strings as hex spares the script any quoting: names with backslashes, quotes or zero
  // bytes pass through unchanged, and "A" becomes bytes.fromhex('41'). The loop needs unsigned
  // char, because a negative value from a byte such as 0xE7 would give a wrong index into digits.
  auto hex = [](const std::string& s) {
    std::string out = "bytes.fromhex('";
    static const char* digits = "0123456789abcdef";
    for (unsigned char c : s) {
      out += digits[c >> 4];
      out += digits[c & 15];
    }
    return out + "')";
  };
  for (const PyEntry& e : entries) {
    // Names are turned from UTF-8 bytes into Python text by decode(), whereas data and extra field
    // stay bytes.
    script += "add(" + hex(e.name) + ".decode(), " + hex(e.data) + ", " +
              std::to_string(e.external) + ", " + std::to_string(e.system) + ", " + hex(e.extra) +
              ")\n";
  }
  script += "z.close()\n";
  const fs::path scriptPath = dir / "make.py";
  if (!WriteFileBytes(scriptPath, script)) return false;
  return RunCommand("python3 " + scriptPath.string() + " " + archive.string()) == 0;
}

std::vector<std::string> FilesBelow(const fs::path& root) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    out.push_back(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
  }
  // Directory iteration has no fixed order, so sorting is what makes two listings comparable.
  // Folders carry a trailing slash, which keeps an empty folder distinct from a file of the same
  // name.
  std::sort(out.begin(), out.end());
  return out;
}

// GoogleTest creates a new fixture object for each test, so no test sees the files of another.
class ZipUnpackTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(ZipUnpackTest, RoundTripThroughOurWriter) {
  const std::string big(300000, 'q');
  WriteFileBytes(dir_ / "src/a.txt", "alpha");
  WriteFileBytes(dir_ / "src/b.bin", big);
  // An even number of seconds also fits the two-second steps of MS-DOS times, so the comparison
  // after unpacking can be exact.
  const time_t when = 1600000000;
  struct timespec times[2] = {{when, 0}, {when, 0}};
  utimensat(AT_FDCWD, (dir_ / "src/a.txt").c_str(), times, 0);
  ZipHandle* handle = CreateZipHandle(W(dir_ / "in.zip"));
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(AddFileToZipHandle(L"top.txt", W(dir_ / "src/a.txt"), handle), kZipOk);
  ASSERT_EQ(AddFileToZipHandle(L"sub\\deeper\\big.bin", W(dir_ / "src/b.bin"), handle), kZipOk);
  ASSERT_EQ(CloseZipHandle(handle), kZipOk);

  fs::create_directories(dir_ / "out");
  std::vector<std::wstring> paths;
  ASSERT_TRUE(ZipUnpackAll(paths, W(dir_ / "out"), W(dir_ / "in.zip")));
  ASSERT_EQ(paths.size(), 2u);
  // The paths are listed in the order in which the items were added. Backslashes in the item name
  // turn into folder levels on disk.
  EXPECT_EQ(paths[0], W(dir_ / "out/top.txt"));
  EXPECT_EQ(paths[1], W(dir_ / "out/sub/deeper/big.bin"));
  EXPECT_EQ(ReadFileBytes(dir_ / "out/top.txt"), "alpha");
  EXPECT_EQ(ReadFileBytes(dir_ / "out/sub/deeper/big.bin"), big);
  struct stat status {};
  ASSERT_EQ(stat((dir_ / "out/top.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mtime, when);
  EXPECT_NE(status.st_mode & S_IWUSR, 0u);
}

TEST_F(ZipUnpackTest, UnpacksAnArchiveMadeByZipWithFolders) {
  WriteFileBytes(dir_ / "tree/readme.txt", "read me");
  WriteFileBytes(dir_ / "tree/pages/one.html", "<p>one</p>");
  WriteFileBytes(dir_ / "tree/pages/css/site.css", "body{}");
  fs::create_directories(dir_ / "tree/empty");
  // Running zip inside tree makes the stored names relative to it, and writing the archive one
  // level up keeps it out of its own contents.
  ASSERT_EQ(RunCommand("cd " + (dir_ / "tree").string() + " && zip -r ../made.zip ."), 0);

  fs::create_directories(dir_ / "out");
  std::vector<std::wstring> paths;
  ASSERT_TRUE(ZipUnpackAll(paths, W(dir_ / "out"), W(dir_ / "made.zip")));
  EXPECT_EQ(FilesBelow(dir_ / "out"), FilesBelow(dir_ / "tree"));
  EXPECT_EQ(ReadFileBytes(dir_ / "out/pages/css/site.css"), "body{}");
  // Folder entries are listed as well as files: three files and the folders pages, pages/css and
  // empty give 6 paths.
  EXPECT_EQ(paths.size(), FilesBelow(dir_ / "tree").size());
  EXPECT_TRUE(fs::is_directory(dir_ / "out/empty"));
}

// Python's zipfile marks non-ASCII names as UTF-8 (flag bit 11); names
// without the flag are read in the ANSI code page (CP936).
TEST_F(ZipUnpackTest, NamesFollowTheUtf8Flag) {
  ASSERT_TRUE(MakePythonArchive(dir_.Path(), dir_ / "utf8.zip",
                                {{"\xe7\xab\xa0/\xe4\xb8\xad\xe6\x96\x87.txt", "text", 0, 0, ""}}));
  std::vector<std::wstring> paths;
  ASSERT_TRUE(ZipUnpackAll(paths, W(dir_ / "out"), W(dir_ / "utf8.zip")));
  EXPECT_EQ(ReadFileBytes(dir_ / "out/\xe7\xab\xa0/\xe4\xb8\xad\xe6\x96\x87.txt"), "text");
  // The folder in front of the file is created on the way, but it has no entry of its own and so
  // is not listed.
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0], W(dir_ / "out/\xe7\xab\xa0/\xe4\xb8\xad\xe6\x96\x87.txt"));

  // Our writer stores CP936 bytes without the flag.
  WriteFileBytes(dir_ / "src.txt", "gbk");
  ZipHandle* handle = CreateZipHandle(W(dir_ / "gbk.zip"));
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(AddFileToZipHandle(L"\u7ae0/\u4e2d\u6587.txt", W(dir_ / "src.txt"), handle), kZipOk);
  ASSERT_EQ(CloseZipHandle(handle), kZipOk);
  paths.clear();
  ASSERT_TRUE(ZipUnpackAll(paths, W(dir_ / "out2"), W(dir_ / "gbk.zip")));
  EXPECT_EQ(ReadFileBytes(dir_ / "out2/\xe7\xab\xa0/\xe4\xb8\xad\xe6\x96\x87.txt"), "gbk");
}

TEST_F(ZipUnpackTest, UnpacksIntoAFolderThatDoesNotExistYet) {
  ASSERT_TRUE(MakePythonArchive(dir_.Path(), dir_ / "a.zip", {{"x/y.txt", "why", 0, 0, ""}}));
  std::vector<std::wstring> paths;
  // Neither new nor new/target exists at this point, so the missing levels of the target have to
  // be created along with x.
  ASSERT_TRUE(ZipUnpackAll(paths, W(dir_ / "new/target"), W(dir_ / "a.zip")));
  EXPECT_EQ(ReadFileBytes(dir_ / "new/target/x/y.txt"), "why");
}

// Only the item names are checked for "." and ".." steps: a target folder
// written with such steps (the updater's work folder below the data folder,
// say) unpacks whole, subfolders and folder entries included.
TEST_F(ZipUnpackTest, TargetFolderWithDotStepsUnpacksEveryItem) {
  ASSERT_TRUE(MakePythonArchive(dir_.Path(), dir_ / "a.zip",
                                {{"top.txt", "top", 0, 0, ""},
                                 {"sub/", "", 0x10, 0, ""},
                                 {"sub/deeper/x.txt", "x", 0, 0, ""}}));
  fs::create_directories(dir_ / "side");
  // The part after the last slash names the folder where the files should really end up, so
  // side/../out is checked as out. In the third target, new does not exist beforehand.
  for (const char* folder : {"side/../out", "./side/./../out2", "side/../new/../out3"}) {
    SCOPED_TRACE(folder);
    const std::string name = std::string(folder).substr(std::string(folder).rfind('/') + 1);
    std::vector<std::wstring> paths;
    ASSERT_TRUE(ZipUnpackAll(paths, W(dir_.Path()) + L"/" + W(folder), W(dir_ / "a.zip")));
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(ReadFileBytes(dir_ / name / "top.txt"), "top");
    EXPECT_EQ(ReadFileBytes(dir_ / name / "sub/deeper/x.txt"), "x");
    EXPECT_TRUE(fs::is_directory(dir_ / name / "sub"));
    // The listed paths name the files that were written.
    EXPECT_EQ(ReadFileBytes(PathToNative(paths[2])), "x");
    // Both sides are normalised, so a listed path may keep the dot steps of the target as long as
    // it leads to the same file.
    EXPECT_EQ(fs::path(PathToNative(paths[2])).lexically_normal(),
              (dir_ / name / "sub/deeper/x.txt").lexically_normal());
  }
  // The names themselves are still refused with such steps.
  ASSERT_TRUE(MakePythonArchive(dir_.Path(), dir_ / "bad.zip", {{"sub/../x.txt", "x", 0, 0, ""}}));
  // The name sub/../x.txt would stay inside the target, yet it is refused, because the step itself
  // is what counts. The target side/../bad stands for bad, so the file is looked for there and one
  // level above.
  std::vector<std::wstring> paths;
  EXPECT_FALSE(ZipUnpackAll(paths, W(dir_.Path()) + L"/side/../bad", W(dir_ / "bad.zip")));
  EXPECT_FALSE(fs::exists(dir_ / "bad/x.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "x.txt"));
}

TEST_F(ZipUnpackTest, ReadOnlyOnlyWhenTheArchiveSaysSo) {
  // The mode 0x81A4 grants the owner write access and 0x8124 does not. The last entry has a Unix
  // host but a mode of 0, which must count as no information; taken literally, it would lack the
  // write bit and make the file read-only.
  const std::vector<PyEntry> entries = {
      {"windows-plain.txt", "1", 0x20, 0, ""},      // MS-DOS host, archive bit
      {"windows-readonly.txt", "2", 0x21, 0, ""},   // read-only bit
      {"unix-644.txt", "3", 0x81A4u << 16, 3, ""},  // rw-r--r--
      {"unix-444.txt", "4", 0x8124u << 16, 3, ""},  // r--r--r--
      {"no-attributes.txt", "5", 0, 3, ""},         // Unix host, no mode at all
  };
  ASSERT_TRUE(MakePythonArchive(dir_.Path(), dir_ / "a.zip", entries));
  std::vector<std::wstring> paths;
  ASSERT_TRUE(ZipUnpackAll(paths, W(dir_ / "out"), W(dir_ / "a.zip")));
  const std::pair<const char*, bool> expected[] = {{"windows-plain.txt", true},
                                                   {"windows-readonly.txt", false},
                                                   {"unix-644.txt", true},
                                                   {"unix-444.txt", false},
                                                   {"no-attributes.txt", true}};
  for (const auto& [name, writable] : expected) {
    struct stat status {};
    ASSERT_EQ(stat((dir_ / "out" / name).c_str(), &status), 0) << name;
    // The owner's write bit is inspected directly; trying to open the file would prove nothing
    // when the tests run as root.
    EXPECT_EQ((status.st_mode & S_IWUSR) != 0, writable) << name;
  }
}

TEST_F(ZipUnpackTest, RefusesNamesThatLeaveTheFolder) {
  // The names cover parent steps with either separator, absolute paths, and drive letters with and
  // without a separator behind them. In a/../../evil.txt the first step up merely cancels a, and
  // the second one leaves the target.
  const char* const badNames[] = {
      "../evil.txt", "a/../../evil.txt", "..\\evil.txt", "/tmp/evil-absolute.txt",
      "\\evil.txt",  "C:/evil.txt",      "c:evil.txt",   "./x/../../evil.txt"};
  int n = 0;
  for (const char* bad : badNames) {
    SCOPED_TRACE(bad);
    const fs::path root = dir_ / ("case" + std::to_string(n++));
    // The target lies two levels below root, so a file that climbs one or two levels lands in deep
    // or in root, where the checks below look for it.
    const fs::path target = root / "deep/target";
    fs::create_directories(target);
    // The harmless entry comes first on purpose: if names were checked one at a time during
    // unpacking, fine.txt would already be on disk when the bad name is met.
    ASSERT_TRUE(MakePythonArchive(root, root / "bad.zip",
                                  {{"fine.txt", "fine", 0, 0, ""}, {bad, "evil", 0, 0, ""}}));
    std::vector<std::wstring> paths;
    EXPECT_FALSE(ZipUnpackAll(paths, W(target), W(root / "bad.zip")));
    EXPECT_TRUE(paths.empty());
    // Nothing at all was written, the harmless entry included.
    EXPECT_TRUE(FilesBelow(target).empty());
    EXPECT_FALSE(fs::exists(root / "deep/evil.txt"));
    EXPECT_FALSE(fs::exists(root / "evil.txt"));
  }
  EXPECT_FALSE(fs::exists("/tmp/evil-absolute.txt"));
}

TEST_F(ZipUnpackTest, RefusesPathsThroughLinksThatPointOutside) {
  fs::create_directories(dir_ / "target");
  fs::create_directories(dir_ / "outside");
  // The item name link/x.txt has no forbidden step and passes a check of the text alone. That it
  // leads out of the target can be seen only from the link in the file system.
  fs::create_directory_symlink(dir_ / "outside", dir_ / "target/link");
  ASSERT_TRUE(MakePythonArchive(dir_.Path(), dir_ / "a.zip", {{"link/x.txt", "x", 0, 0, ""}}));
  std::vector<std::wstring> paths;
  EXPECT_FALSE(ZipUnpackAll(paths, W(dir_ / "target"), W(dir_ / "a.zip")));
  EXPECT_TRUE(fs::is_empty(dir_ / "outside"));
}

TEST_F(ZipUnpackTest, ArchiveWithoutItemsGivesAnEmptyList) {
  ZipHandle* handle = CreateZipHandle(W(dir_ / "empty.zip"));
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(CloseZipHandle(handle), kZipOk);
  std::vector<std::wstring> paths;
  // An archive without items counts as a success, so callers must tell it from a failure by the
  // return value and not by the empty list.
  EXPECT_TRUE(ZipUnpackAll(paths, W(dir_ / "out"), W(dir_ / "empty.zip")));
  EXPECT_TRUE(paths.empty());
}

TEST_F(ZipUnpackTest, BrokenArchivesAreRefused) {
  WriteFileBytes(dir_ / "nothing.zip", "");
  WriteFileBytes(dir_ / "text.zip", std::string(5000, 'z'));
  ASSERT_TRUE(MakePythonArchive(dir_.Path(), dir_ / "good.zip", {{"a.txt", "abc", 0, 0, ""}}));
  std::string good = ReadFileBytes(dir_ / "good.zip");
  // An end record without a comment has 22 bytes, so cutting 10 leaves it incomplete. The other
  // cases are an empty file, 5000 bytes without any zip structure, and a file that is never
  // created.
  WriteFileBytes(dir_ / "cut.zip", good.substr(0, good.size() - 10));
  for (const char* name : {"nothing.zip", "text.zip", "cut.zip", "missing.zip"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(OpenUnzipHandle(W(dir_ / name)), nullptr);
    std::vector<std::wstring> paths;
    EXPECT_FALSE(ZipUnpackAll(paths, W(dir_ / "out"), W(dir_ / name)));
  }
}

TEST_F(ZipUnpackTest, CorruptDataIsReportedNotExtractedAsSuccess) {
  WriteFileBytes(dir_ / "src.txt", "stored data here");
  WriteFileBytes(dir_ / "src.jpg", "stored data here");
  ZipHandle* handle = CreateZipHandle(W(dir_ / "a.zip"));
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(AddFileToZipHandle(L"pic.jpg", W(dir_ / "src.jpg"), handle), kZipOk);
  ASSERT_EQ(CloseZipHandle(handle), kZipOk);
  std::string bytes = ReadFileBytes(dir_ / "a.zip");
  // The data follows the local header: 30 fixed bytes, 7 for the name pic.jpg and 17 of extra
  // data, which puts it at offset 54.
  const size_t data = 30 + 7 + 17;
  // Guards the computed offset. If the writer's header layout changes, the test stops here instead
  // of damaging some other byte. Finding the plain text also proves that the item was stored
  // uncompressed.
  ASSERT_EQ(bytes.substr(data, 6), "stored");
  // One changed byte keeps the sizes right, so the mismatch has to be found through the checksum.
  // The error surfaces at extraction, while opening the archive still succeeds.
  bytes[data] = 'S';
  WriteFileBytes(dir_ / "a.zip", bytes);
  ZipHandle* reader = OpenUnzipHandle(W(dir_ / "a.zip"));
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(ExtractUnzipItem(reader, 0, W(dir_ / "out.jpg")), kZipErrorWrite);
  EXPECT_EQ(CloseUnzipHandle(reader), kZipOk);
}

TEST_F(ZipUnpackTest, DescribesItemsInAnyOrder) {
  std::vector<PyEntry> entries;
  for (int i = 0; i < 10; ++i) {
    // Item i holds i * 10 copies of the letter i places after a, so its size and content reveal
    // which item was read: item 7 is 70 times h, and item 0 is empty.
    entries.push_back(
        {"item" + std::to_string(i) + ".txt", std::string(i * 10, 'a' + i), 0, 0, ""});
  }
  ASSERT_TRUE(MakePythonArchive(dir_.Path(), dir_ / "a.zip", entries));
  // Prepended bytes (as in a self-extracting file) are accounted for.
  WriteFileBytes(dir_ / "b.zip", std::string(1000, 'S') + ReadFileBytes(dir_ / "a.zip"));
  ZipHandle* handle = OpenUnzipHandle(W(dir_ / "b.zip"));
  ASSERT_NE(handle, nullptr);
  UnzipItem summary;
  // Index -1 asks about the archive as a whole; the item count then comes back in index.
  ASSERT_EQ(GetUnzipItem(summary, -1, handle), kZipOk);
  EXPECT_EQ(summary.index, 10);
  EXPECT_TRUE(summary.name.empty());
  UnzipItem three;
  UnzipItem seven;
  UnzipItem again;
  ASSERT_EQ(GetUnzipItem(three, 3, handle), kZipOk);
  ASSERT_EQ(GetUnzipItem(seven, 7, handle), kZipOk);
  // Going back from 7 to 3 shows that a query does not depend on the position left by the one
  // before. The extractions of 7 and then 2 check the same for data.
  ASSERT_EQ(GetUnzipItem(again, 3, handle), kZipOk);
  EXPECT_EQ(three.name, L"item3.txt");
  EXPECT_EQ(seven.name, L"item7.txt");
  EXPECT_EQ(again.name, three.name);
  EXPECT_EQ(again.uncompressedSize, 30u);
  EXPECT_EQ(again.modificationTime, three.modificationTime);
  ASSERT_EQ(ExtractUnzipItem(handle, 7, W(dir_ / "seven.txt")), kZipOk);
  ASSERT_EQ(ExtractUnzipItem(handle, 2, W(dir_ / "two.txt")), kZipOk);
  EXPECT_EQ(ReadFileBytes(dir_ / "seven.txt"), std::string(70, 'h'));
  EXPECT_EQ(ReadFileBytes(dir_ / "two.txt"), std::string(20, 'c'));
  UnzipItem unused;
  // Ten items make 0 to 9 the valid indexes, with -1 as the one special value, so both 10 and -2
  // are refused.
  EXPECT_EQ(GetUnzipItem(unused, 10, handle), kZipErrorArgument);
  EXPECT_EQ(GetUnzipItem(unused, -2, handle), kZipErrorArgument);
  EXPECT_EQ(ExtractUnzipItem(handle, 10, W(dir_ / "x")), kZipErrorArgument);
  EXPECT_EQ(GetUnzipItem(unused, 0, nullptr), kZipErrorArgument);
  EXPECT_EQ(CloseUnzipHandle(handle), kZipOk);
  EXPECT_EQ(CloseUnzipHandle(nullptr), kZipErrorArgument);

  ZipHandle* writer = CreateZipHandle(W(dir_ / "w.zip"));
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(GetUnzipItem(unused, 0, writer), kZipErrorKind);
  EXPECT_EQ(ExtractUnzipItem(writer, 0, W(dir_ / "x")), kZipErrorKind);
  // A reading function given a writing handle reports the wrong kind and leaves the handle open,
  // which is why CloseZipHandle can still finish the archive afterwards.
  EXPECT_EQ(CloseUnzipHandle(writer), kZipErrorKind);
  EXPECT_EQ(CloseZipHandle(writer), kZipOk);
}

TEST_F(ZipUnpackTest, ExtendedTimestampReplacesOnlyTheTimesItCarries) {
  // "UT" with only the modification time (flags 1).
  const uint32_t modified = 1500000000;
  // The explicit length is required because the literal contains a zero byte, where a plain
  // conversion would stop. The size 5 covers the flags byte and four bytes of time.
  std::string ut = std::string("UT\x05\x00\x01", 5);
  // Appends the time with the low byte first: 1500000000 is 0x59682F00, so the bytes are 00 2F 68
  // 59.
  for (int i = 0; i < 4; ++i) ut += static_cast<char>((modified >> (8 * i)) & 0xFF);
  // A foreign field first, to be skipped.
  const std::string other = std::string("\x99\x99\x02\x00zz", 6);
  ASSERT_TRUE(MakePythonArchive(dir_.Path(), dir_ / "a.zip",
                                {{"m.txt", "m", 0, 0, other + ut}, {"plain.txt", "p", 0, 0, ""}}));
  ZipHandle* handle = OpenUnzipHandle(W(dir_ / "a.zip"));
  ASSERT_NE(handle, nullptr);
  UnzipItem withField;
  UnzipItem plain;
  ASSERT_EQ(GetUnzipItem(withField, 0, handle), kZipOk);
  ASSERT_EQ(GetUnzipItem(plain, 1, handle), kZipOk);
  // Item times are in nanoseconds since 1970, hence the factor of 1000000000.
  EXPECT_EQ(withField.modificationTime, int64_t{modified} * 1000000000);
  // Access and creation keep the MS-DOS time (2020-05-06 07:08:10 local).
  struct tm fields {};
  // Years count from 1900 and months from 0, so 120 and 4 mean May 2020. Setting tm_isdst to -1
  // lets mktime decide about daylight saving time, so the expected value fits the local time zone.
  fields.tm_year = 120;
  fields.tm_mon = 4;
  fields.tm_mday = 6;
  fields.tm_hour = 7;
  fields.tm_min = 8;
  fields.tm_sec = 10;
  fields.tm_isdst = -1;
  const int64_t dos = int64_t{mktime(&fields)} * 1000000000;
  EXPECT_EQ(withField.accessTime, dos);
  EXPECT_EQ(withField.creationTime, dos);
  EXPECT_EQ(plain.modificationTime, dos);
  ASSERT_EQ(ExtractUnzipItem(handle, 0, W(dir_ / "m.txt")), kZipOk);
  struct stat status {};
  ASSERT_EQ(stat((dir_ / "m.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mtime, static_cast<time_t>(modified));
  EXPECT_EQ(CloseUnzipHandle(handle), kZipOk);
}

TEST_F(ZipUnpackTest, ExtractReplacesFilesButNotLinks) {
  ASSERT_TRUE(MakePythonArchive(dir_.Path(), dir_ / "a.zip", {{"a.txt", "new", 0, 0, ""}}));
  // The old content is longer than the new one, so leftover bytes would show if the file were
  // overwritten without being shortened.
  WriteFileBytes(dir_ / "existing.txt", "old old old");
  WriteFileBytes(dir_ / "victim.txt", "keep");
  fs::create_symlink(dir_ / "victim.txt", dir_ / "link.txt");
  ZipHandle* handle = OpenUnzipHandle(W(dir_ / "a.zip"));
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(ExtractUnzipItem(handle, 0, W(dir_ / "existing.txt")), kZipOk);
  EXPECT_EQ(ReadFileBytes(dir_ / "existing.txt"), "new");
  // Following the link would overwrite victim.txt, so extraction must fail when opening the target
  // and leave that file as it was.
  EXPECT_EQ(ExtractUnzipItem(handle, 0, W(dir_ / "link.txt")), kZipErrorOpen);
  EXPECT_EQ(ReadFileBytes(dir_ / "victim.txt"), "keep");
  EXPECT_EQ(CloseUnzipHandle(handle), kZipOk);
}

}  // namespace
}  // namespace lumvel
