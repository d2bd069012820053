/*
 * Builds archives through the zip handle functions and checks them from three sides: a small
 * parser here that compares raw header fields, outside tools such as unzip, python3 and bsdtar,
 * and the project's own readers. The usual path is to write input files with Source, create a
 * handle, add the files, and close the handle before the archive is read back. Other tests cover
 * rejected arguments, writes that fail, handles of the wrong kind and the packing of whole
 * folders. The fixture gives each test its own temporary folder, so no archive is shared between
 * tests.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive/EntryReaders.h"
#include "archive/UnzipHandle.h"
#include "archive/ZipPackWriter.h"
#include "archive/ZipRecords.h"
#include "archive/ZipWriter.h"
#include "foundation/FileSystem.h"
#include "foundation/TextConvert.h"
#include "tests/support/TempDir.h"

namespace lumvel {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

std::wstring W(const std::filesystem::path& p) { return PathFromNative(p.string()); }

// Runs a shell command with its output discarded and returns its exit code, or -1 when it did not
// exit normally. Paths are joined into the command unquoted, so they must hold no spaces or shell
// characters.
int RunCommand(const std::string& command) {
  int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Returns what the command wrote to standard output. The exit code is dropped, so a failing
// command shows up only as wrong or empty text. Appending by length keeps zero bytes, which lets
// callers compare binary entries.
std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// A fixed seed makes the bytes the same on each run, so a failure can be repeated. Such data
// hardly compresses, unlike the output of Text.
std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// The lines repeat after 50 chapters, so the result deflates well. The final resize cuts at a byte
// count and may split the three-byte character, so treat the result as bytes and not as valid
// UTF-8.
std::string Text(size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; ++i) s += "chapter " + std::to_string(i % 50) + " \xe7\xac\xac\n";
  s.resize(n);
  return s;
}

// Sets access and modification time to the same whole second, so both can be compared with one
// known value.
void SetTimes(const std::filesystem::path& p, time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  utimensat(AT_FDCWD, p.c_str(), times, 0);
}

// One parsed entry of a written archive: central header and local header.
struct ParsedEntry {
  ZipCentralHeader central;
  ZipLocalHeader local;
  // Taken from the local header and kept apart from the central name, so that tests can compare
  // the two copies.
  std::string localName;
  // The entry's bytes as they lie in the archive, still compressed if the method is deflate.
  std::string data;
};

// Reads the archive's end record, central directory and local headers; fails
// the test on any inconsistency.
std::vector<ParsedEntry> ParseArchive(const std::string& bytes) {
  std::vector<ParsedEntry> entries;
  EXPECT_GE(bytes.size(), ZipEndRecord::kFixedSize);
  // The expectation above does not stop the function, and a shorter input would make the end
  // record's address fall before the buffer.
  if (bytes.size() < ZipEndRecord::kFixedSize) return entries;
  const auto* base = reinterpret_cast<const uint8_t*>(bytes.data());
  ZipEndRecord end;
  // The end record is taken from the last 22 bytes, so this parser works only for archives without
  // an archive comment.
  EXPECT_TRUE(end.ParseFixed(base + bytes.size() - 22, 22));
  // The directory must end exactly where the end record begins, with no gap or overlap.
  EXPECT_EQ(end.directoryOffset + end.directorySize, bytes.size() - 22);
  EXPECT_EQ(end.volumeEntries, end.totalEntries);
  size_t pos = end.directoryOffset;
  for (int i = 0; i < end.totalEntries; ++i) {
    ParsedEntry e;
    EXPECT_TRUE(e.central.ParseFixed(base + pos, bytes.size() - pos));
    // The walk goes header by header: first the fixed part, then the name, extra field and
    // comment, whose lengths are known only once the fixed part is parsed.
    pos += ZipCentralHeader::kFixedSize;
    EXPECT_TRUE(e.central.ParseVariable(base + pos, bytes.size() - pos));
    pos += e.central.VariableSize();
    size_t at = e.central.localHeaderOffset;
    EXPECT_TRUE(e.local.ParseFixed(base + at, bytes.size() - at));
    // A local header has 30 fixed bytes, then the name, then the extra field. Only the fixed part
    // was parsed, so both are cut out by hand.
    e.localName = bytes.substr(at + 30, e.local.nameLength);
    e.local.extra.assign(base + at + 30 + e.local.nameLength,
                         base + at + 30 + e.local.nameLength + e.local.extraLength);
    // The length comes from the central header, so a wrong size there shows up as wrong data.
    e.data = bytes.substr(e.local.TotalSize() + at, e.central.compressedSize);
    entries.push_back(std::move(e));
  }
  return entries;
}

// Keeps inputs under src and the archive beside that folder, so packing a source folder can't pick
// up the archive being written.
class ZipWriterTest : public ::testing::Test {
 protected:
  std::filesystem::path Source(const std::string& name, const std::string& bytes) {
    std::filesystem::path p = dir_ / ("src/" + name);
    // A function that returns a value cannot use ASSERT_TRUE, so a failed write is recorded and
    // the test goes on.
    EXPECT_TRUE(WriteFileBytes(p, bytes));
    return p;
  }
  std::filesystem::path ArchivePath() const { return dir_ / "out.zip"; }

  TempDir dir_;
};

TEST_F(ZipWriterTest, ArchiveWithoutEntriesIsTheEndRecordAlone) {
  ZipHandle* handle = CreateZipHandle(W(ArchivePath()));
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(CloseZipHandle(handle), kZipOk);
  // An end record is 22 bytes: the signature and 18 more, all zero because there are no entries,
  // no directory and no comment.
  EXPECT_EQ(ReadFileBytes(ArchivePath()), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  // unzip warns (exit code 1) that the archive is empty.
  EXPECT_EQ(RunCommand("unzip -t " + ArchivePath().string()), 1);
  // The script exits with the number of entries, so 0 means that Python opened the archive and
  // found none.
  EXPECT_EQ(RunCommand("python3 -c \"import sys, zipfile; "
                       "sys.exit(len(zipfile.ZipFile(sys.argv[1]).infolist()))\" " +
                       ArchivePath().string()),
            0);
}

TEST_F(ZipWriterTest, CreateFailsWhenTheFileCannotBeMade) {
  // The parent folders do not exist, so creation itself must fail, not the first add.
  EXPECT_EQ(CreateZipHandle(W(dir_ / "missing/folder/out.zip")), nullptr);
  EXPECT_EQ(CreateZipHandle(L""), nullptr);
}

TEST_F(ZipWriterTest, WritesTheRecordFieldsOfStoredAndDeflatedEntries) {
  const std::string text = Text(300000);
  const std::string picture = RandomBytes(5000, 3);
  auto textPath = Source("book.txt", text);
  auto picturePath = Source("cover.JPG", picture);
  // The second is even in UTC (22:13:20), which matters because DOS times count in steps of two
  // seconds.
  const time_t when = 1700000000;  // 2023-11-14
  SetTimes(textPath, when);
  SetTimes(picturePath, when);

  ZipHandle* handle = CreateZipHandle(W(ArchivePath()));
  ASSERT_NE(handle, nullptr);
  // The name is passed with backslashes, but the archive must hold it with forward slashes, as the
  // expected names below show.
  EXPECT_EQ(AddFileToZipHandle(L"OEBPS\\Text\\book.txt", W(textPath), handle), kZipOk);
  EXPECT_EQ(AddFileToZipHandle(L"OEBPS/Images/cover.JPG", W(picturePath), handle), kZipOk);
  ASSERT_EQ(CloseZipHandle(handle), kZipOk);

  const std::string bytes = ReadFileBytes(ArchivePath());
  std::vector<ParsedEntry> entries = ParseArchive(bytes);
  ASSERT_EQ(entries.size(), 2u);
  struct tm local {};
  localtime_r(&when, &local);
  // Hours start at bit 11, minutes at bit 5, and seconds are halved. In UTC this gives 22 * 2048 +
  // 13 * 32 + 10 = 45482. The expected value is built from local time because the test must pass
  // in any time zone.
  const uint16_t dosTime =
      static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  // DOS years count from 1980 and tm_year from 1900, hence the 80; tm_mon starts at 0, hence the
  // 1. For 2023-11-14 this gives 43 * 512 + 11 * 32 + 14 = 22382.
  const uint16_t dosDate = static_cast<uint16_t>(((local.tm_year - 80) << 9) |
                                                 ((local.tm_mon + 1) << 5) | local.tm_mday);
  const std::string contents[] = {text, picture};
  const char* names[] = {"OEBPS/Text/book.txt", "OEBPS/Images/cover.JPG"};
  const uint16_t methods[] = {kZipMethodDeflated, kZipMethodStored};
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const ZipCentralHeader& c = entries[i].central;
    const ZipLocalHeader& l = entries[i].local;
    EXPECT_EQ(std::string(c.name.begin(), c.name.end()), names[i]);
    EXPECT_EQ(entries[i].localName, names[i]);
    EXPECT_EQ(c.versionMadeBy, 0x17);
    EXPECT_EQ(c.hostSystem, 0x0B);
    EXPECT_EQ(c.versionNeeded, 20);
    EXPECT_EQ(l.versionNeeded, 20);
    EXPECT_EQ(c.method, methods[i]);
    EXPECT_EQ(l.method, methods[i]);
    // Bit 1 records the maximum compression option of deflate and means nothing for a stored
    // entry. Bit 3 is clear in both cases, so the local header itself must carry the final CRC and
    // sizes.
    const uint16_t flags = methods[i] == kZipMethodDeflated ? 2 : 0;
    EXPECT_EQ(c.flags, flags);
    EXPECT_EQ(l.flags, flags);
    EXPECT_EQ(c.modTime, dosTime);
    EXPECT_EQ(c.modDate, dosDate);
    EXPECT_EQ(l.modTime, dosTime);
    EXPECT_EQ(l.modDate, dosDate);
    const uint32_t crc = Crc32Update(contents[i].data(), contents[i].size(), 0);
    EXPECT_EQ(c.crc32, crc);
    EXPECT_EQ(l.crc32, crc);
    EXPECT_EQ(c.uncompressedSize, contents[i].size());
    EXPECT_EQ(l.uncompressedSize, contents[i].size());
    EXPECT_EQ(l.compressedSize, c.compressedSize);
    if (methods[i] == kZipMethodStored) {
      EXPECT_EQ(c.compressedSize, contents[i].size());
      EXPECT_EQ(entries[i].data, contents[i]);
    } else {
      // The repeated text has to shrink to less than a third, which shows that it was really
      // deflated and not just labelled so.
      EXPECT_LT(c.compressedSize, contents[i].size() / 3);
    }
    EXPECT_EQ(c.commentLength, 0);
    EXPECT_EQ(c.volumeStart, 0);
    EXPECT_EQ(c.internalAttributes, 0);
    // Archive bit, then a regular file with owner read and write.
    EXPECT_EQ(c.externalAttributes, 0x20u | (0x8180u << 16));
    // Extended timestamps: local 17 bytes (three times), central 9 bytes.
    ASSERT_EQ(l.extra.size(), 17u);
    EXPECT_EQ(ZipLoad16(l.extra.data()), 0x5455);
    // The length leaves out the 4-byte field header: one flag byte and three 4-byte times make 13,
    // or 17 with the header.
    EXPECT_EQ(ZipLoad16(l.extra.data() + 2), 13);
    EXPECT_EQ(l.extra[4], 7);
    // Modification time comes first, then access time. The third time is not compared, as SetTimes
    // cannot set it.
    EXPECT_EQ(ZipLoad32(l.extra.data() + 5), static_cast<uint32_t>(when));
    EXPECT_EQ(ZipLoad32(l.extra.data() + 9), static_cast<uint32_t>(when));
    ASSERT_EQ(c.extra.size(), 9u);
    EXPECT_EQ(ZipLoad16(c.extra.data()), 0x5455);
    // The central copy holds the modification time alone, 1 + 4 = 5 bytes, yet its flag byte still
    // lists all three times of the local copy.
    EXPECT_EQ(ZipLoad16(c.extra.data() + 2), 5);
    EXPECT_EQ(c.extra[4], 7);
    EXPECT_EQ(ZipLoad32(c.extra.data() + 5), static_cast<uint32_t>(when));
  }
  // No data descriptor: the second local header follows the first entry's data.
  EXPECT_EQ(entries[1].central.localHeaderOffset,
            entries[0].local.TotalSize() + entries[0].central.compressedSize);
}

TEST_F(ZipWriterTest, ArchivesPassUnzipPythonAndBsdtar) {
  struct File {
    std::string name;
    std::string bytes;
  };
  // The mix covers an empty entry, a name with two folder levels, text that deflates well, random
  // bytes that do not, and one file that changes from the first kind to the second half-way
  // through.
  const std::vector<File> files = {
      {"mimetype", "application/epub+zip"},
      {"empty.txt", ""},
      {"text/chapter1.html", Text(120000)},
      {"text/deep/chapter2.css", Text(70000) + RandomBytes(70000, 5)},
      {"random.bin", RandomBytes(200000, 6)},
      {"photo.png", RandomBytes(3000, 7)},
  };
  ZipHandle* handle = CreateZipHandle(W(ArchivePath()));
  ASSERT_NE(handle, nullptr);
  for (size_t i = 0; i < files.size(); ++i) {
    auto p = Source("f" + std::to_string(i), files[i].bytes);
    ASSERT_EQ(AddFileToZipHandle(PathFromNative(files[i].name), W(p), handle), kZipOk);
  }
  ASSERT_EQ(CloseZipHandle(handle), kZipOk);
  const std::string archive = ArchivePath().string();

  EXPECT_EQ(RunCommand("unzip -t " + archive), 0);
  EXPECT_EQ(RunCommand("bsdtar -tf " + archive), 0);
  // A script file avoids a second layer of shell quoting around the Python code.
  const std::string script = (dir_ / "check.py").string();
  ASSERT_TRUE(WriteFileBytes(script,
                             "import sys, zipfile\n"
                             "z = zipfile.ZipFile(sys.argv[1])\n"
                             "assert z.testzip() is None\n"
                             "sys.stdout.write('|'.join(i.filename for i in z.infolist()))\n"));
  // Joining the names in directory order checks the order of the entries as well as their
  // spelling.
  EXPECT_EQ(Capture("python3 " + script + " " + archive),
            "mimetype|empty.txt|text/chapter1.html|text/deep/chapter2.css|random.bin|photo.png");
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(Capture("unzip -p " + archive + " " + f.name), f.bytes);
    EXPECT_EQ(Capture("bsdtar -xOf " + archive + " " + f.name), f.bytes);
  }

  // Our own reader sees the same items.
  ZipHandle* reader = OpenUnzipHandle(W(ArchivePath()));
  ASSERT_NE(reader, nullptr);
  UnzipItem summary;
  // Index -1 asks for the archive as a whole, and the item's index field then holds the number of
  // entries.
  ASSERT_EQ(GetUnzipItem(summary, -1, reader), kZipOk);
  EXPECT_EQ(summary.index, static_cast<int32_t>(files.size()));
  for (int32_t i = 0; i < summary.index; ++i) {
    UnzipItem item;
    ASSERT_EQ(GetUnzipItem(item, i, reader), kZipOk);
    EXPECT_EQ(item.name, PathFromNative(files[i].name));
    EXPECT_EQ(item.uncompressedSize, files[i].bytes.size());
    auto target = dir_ / ("back" + std::to_string(i));
    ASSERT_EQ(ExtractUnzipItem(reader, i, W(target)), kZipOk);
    EXPECT_EQ(ReadFileBytes(target), files[i].bytes);
  }
  EXPECT_EQ(CloseUnzipHandle(reader), kZipOk);
}

TEST_F(ZipWriterTest, ArchiveClassesReadWhatTheWriterWrote) {
  const std::vector<std::pair<std::wstring, std::string>> files = {
      {L"mimetype", "application/epub+zip"},
      {L"OEBPS/Text/chapter.xhtml", Text(150000)},
      {L"OEBPS/Images/cover.jpg", RandomBytes(40000, 12)},
      {L"OEBPS/empty.css", ""},
      {L"OEBPS/\u7b2c\u4e00\u7ae0.txt", Text(3000)},
  };
  ZipHandle* handle = CreateZipHandle(W(ArchivePath()));
  ASSERT_NE(handle, nullptr);
  for (size_t i = 0; i < files.size(); ++i) {
    auto p = Source("r" + std::to_string(i), files[i].second);
    ASSERT_EQ(AddFileToZipHandle(files[i].first, W(p), handle), kZipOk);
  }
  ASSERT_EQ(CloseZipHandle(handle), kZipOk);
  EXPECT_TRUE(ZipIsReadable(W(ArchivePath())));
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(PathToNative(name));
    EXPECT_TRUE(ZipHasEntry(W(ArchivePath()), name));
    // Both outputs start with wrong values, so the empty entry passes only if the call really sets
    // the size to 0 and clears the string.
    uint64_t size = 12345;
    std::string read = "unchanged";
    ZipReadEntryBytes(W(ArchivePath()), name, size, read);
    EXPECT_EQ(size, bytes.size());
    EXPECT_EQ(read, bytes);
  }
  // The lookups above take a path and return no handle to close, so this call ends their use of
  // the archive.
  ZipCloseCachedArchives();
}

// Names the ANSI code page cannot hold once became "?" and collided; now every
// non-ASCII name is UTF-8 with the UTF-8 flag, and ASCII names stay plain.
TEST_F(ZipWriterTest, NonAsciiNamesAreStoredAsFlaggedUtf8) {
  struct Case {
    std::wstring name;
    std::string utf8;
    bool flagged;
  };
  const std::vector<Case> cases = {
      {L"plain/ascii.txt", "plain/ascii.txt", false},
      {L"\u7b2c\u4e00\u7ae0.html", "\xe7\xac\xac\xe4\xb8\x80\xe7\xab\xa0.html", true},
      {L"\U0001F600.txt", "\xf0\x9f\x98\x80.txt", true},  // both were "?.txt"
      {L"\U0001F642.txt", "\xf0\x9f\x99\x82.txt", true},
      {L"\ud55c\uad6d\uc5b4\\caf\u00e9.txt", "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4/caf\xc3\xa9.txt",
       true},
  };
  ZipHandle* handle = CreateZipHandle(W(ArchivePath()));
  ASSERT_NE(handle, nullptr);
  for (size_t i = 0; i < cases.size(); ++i) {
    auto p = Source("n" + std::to_string(i), "entry " + std::to_string(i));
    ASSERT_EQ(AddFileToZipHandle(cases[i].name, W(p), handle), kZipOk);
  }
  auto good = Source("good.txt", "x");
  // A name with a lone surrogate has no UTF-8 form; the limit counts UTF-8 bytes.
  EXPECT_EQ(AddFileToZipHandle(L"bad\xD800.txt", W(good), handle), kZipErrorArgument);
  // Each of these characters takes three bytes in UTF-8: 87 make 261 bytes, one over the limit of
  // 260, while 86 make 258 and fit.
  EXPECT_EQ(AddFileToZipHandle(std::wstring(87, L'\u4e00'), W(good), handle), kZipErrorArgument);
  EXPECT_EQ(AddFileToZipHandle(std::wstring(86, L'\u4e00'), W(good), handle), kZipOk);
  ASSERT_EQ(CloseZipHandle(handle), kZipOk);

  const std::vector<ParsedEntry> entries = ParseArchive(ReadFileBytes(ArchivePath()));
  // The extra entry is the name of 86 characters; the two rejected names must leave nothing
  // behind.
  ASSERT_EQ(entries.size(), cases.size() + 1);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].utf8);
    const std::string central(entries[i].central.name.begin(), entries[i].central.name.end());
    EXPECT_EQ(central, cases[i].utf8);
    EXPECT_EQ(entries[i].localName, cases[i].utf8);
    // 0x0800 is bit 11, the flag that marks a name as UTF-8. It has to agree in both headers,
    // since a tool may read either one.
    EXPECT_EQ((entries[i].central.flags & 0x0800) != 0, cases[i].flagged);
    EXPECT_EQ((entries[i].local.flags & 0x0800) != 0, cases[i].flagged);
  }

  // Tools nobody here wrote read the names back exactly.
  const std::string archive = ArchivePath().string();
  EXPECT_EQ(RunCommand("unzip -t " + archive), 0);
  const std::string script = (dir_ / "names.py").string();
  // The script writes encoded bytes to the raw output, so the result does not depend on the locale
  // Python runs under.
  ASSERT_TRUE(WriteFileBytes(script,
                             "import sys, zipfile\n"
                             "z = zipfile.ZipFile(sys.argv[1])\n"
                             "assert z.testzip() is None\n"
                             "sys.stdout.buffer.write('|'.join(i.filename for i in z.infolist())"
                             ".encode('utf-8'))\n"));
  std::string expected;
  for (const Case& c : cases) expected += c.utf8 + "|";
  expected += WideToUtf8(std::wstring(86, L'\u4e00'));
  EXPECT_EQ(Capture("python3 " + script + " " + archive), expected);
  // Only the fourth case, index 3, holds this text. Had the two emoji names collided, the wrong
  // entry or both could come back.
  EXPECT_EQ(Capture("unzip -p " + archive + " '\xf0\x9f\x99\x82.txt'"), "entry 3");

  // And so does our own reader.
  for (const Case& c : cases) {
    uint64_t size = 0;
    std::string read;
    std::wstring name = c.name;
    // The writer turned backslashes into slashes, so the lookup must use the stored form; this
    // matters for the last case.
    std::replace(name.begin(), name.end(), L'\\', L'/');
    EXPECT_TRUE(ZipHasEntry(W(ArchivePath()), name)) << c.utf8;
    ZipReadEntryBytes(W(ArchivePath()), name, size, read);
    EXPECT_EQ(read.substr(0, 6), "entry ") << c.utf8;
  }
  ZipCloseCachedArchives();
}

TEST_F(ZipWriterTest, EpubMimetypeIsStoredFirstWithoutExtraField) {
  auto mimetype = Source("mimetype", "application/epub+zip");
  auto page = Source("page.xhtml", Text(5000));
  ZipHandle* handle = CreateZipHandle(W(ArchivePath()));
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(AddFileToZipHandle(L"mimetype", W(mimetype), handle), kZipOk);
  ASSERT_EQ(AddFileToZipHandle(L"OEBPS/mimetype", W(page), handle), kZipOk);
  ASSERT_EQ(CloseZipHandle(handle), kZipOk);
  const std::string bytes = ReadFileBytes(ArchivePath());
  // The bytes an EPUB reader looks for at offset 30.
  EXPECT_EQ(bytes.substr(30, 28), "mimetypeapplication/epub+zip");
  // The method field sits at offset 8 of a local header.
  EXPECT_EQ(ZipLoad16(reinterpret_cast<const uint8_t*>(bytes.data()) + 8), kZipMethodStored);
  std::vector<ParsedEntry> entries = ParseArchive(bytes);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].local.extraLength, 0);
  EXPECT_EQ(entries[0].central.extra.size(), 0u);
  // Only the top-level name is special.
  EXPECT_EQ(entries[1].central.method, kZipMethodDeflated);
  EXPECT_EQ(RunCommand("unzip -t " + ArchivePath().string()), 0);
}

TEST_F(ZipWriterTest, StoredExtensionsIgnoreCaseAndDotlessNamesAreDeflated) {
  struct Case {
    const wchar_t* name;
    bool stored;
  };
  // The extension is looked up in the last part of the path, so "dir.zip/f" counts as having none
  // although a folder name ends in .zip.
  const Case cases[] = {{L"a.zip", true},      {L"b.JPG", true},  {L"c.Png", true},
                        {L"d.gz", true},       {L"e.txt", false}, {L"README", false},
                        {L"dir.zip/f", false}, {L"x.jpeg", true}, {L"y.html", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(HasStoredExtension(c.name), c.stored) << PathToNative(c.name);
  }
}

TEST_F(ZipWriterTest, FailedAddsLeaveTheHandleUsable) {
  auto good = Source("good.txt", "good text");
  ZipHandle* handle = CreateZipHandle(W(ArchivePath()));
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(AddFileToZipHandle(L"missing.txt", W(dir_ / "src/missing.txt"), handle), kZipErrorOpen);
  // The source exists here but is a folder, which must be refused just like a missing file.
  EXPECT_EQ(AddFileToZipHandle(L"folder", W(dir_ / "src"), handle), kZipErrorOpen);
  EXPECT_EQ(AddFileToZipHandle(L"", W(good), handle), kZipErrorArgument);
  EXPECT_EQ(AddFileToZipHandle(L"x.txt", L"", handle), kZipErrorArgument);
  // 260 bytes is the longest name accepted, so 261 and 260 test both sides of the limit.
  EXPECT_EQ(AddFileToZipHandle(std::wstring(261, L'n'), W(good), handle), kZipErrorArgument);
  EXPECT_EQ(AddFileToZipHandle(std::wstring(260, L'n'), W(good), handle), kZipOk);
  EXPECT_EQ(AddFileToZipHandle(L"good.txt", W(good), handle), kZipOk);
  EXPECT_EQ(CloseZipHandle(handle), kZipOk);
  // Only the two good names are listed, in the order added, so none of the failed calls left an
  // entry in the directory.
  EXPECT_EQ(Capture("unzip -Z1 " + ArchivePath().string()), std::string(260, 'n') + "\ngood.txt\n");
  EXPECT_EQ(RunCommand("unzip -t " + ArchivePath().string()), 0);
}

TEST_F(ZipWriterTest, HandleChecksComeFirst) {
  auto good = Source("good.txt", "good text");
  EXPECT_EQ(AddFileToZipHandle(L"a", W(good), nullptr), kZipErrorArgument);
  EXPECT_EQ(CloseZipHandle(nullptr), kZipErrorArgument);
  ZipHandle* writer = CreateZipHandle(W(ArchivePath()));
  ASSERT_NE(writer, nullptr);
  ASSERT_EQ(CloseZipHandle(writer), kZipOk);
  ZipHandle* reader = OpenUnzipHandle(W(ArchivePath()));
  ASSERT_NE(reader, nullptr);
  // A null handle is an argument error, while a live handle of the other type gets its own code.
  EXPECT_EQ(AddFileToZipHandle(L"a", W(good), reader), kZipErrorKind);
  // The refused close must not free the handle, because the next line still closes it the right
  // way.
  EXPECT_EQ(CloseZipHandle(reader), kZipErrorKind);
  EXPECT_EQ(CloseUnzipHandle(reader), kZipOk);
}

TEST_F(ZipWriterTest, WritesThatFallShortAreReported) {
  // This device can be opened, but each write to it fails for lack of space, so creation succeeds
  // and the error appears only later.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  auto text = Source("a.txt", Text(50000));
  auto picture = Source("b.jpg", RandomBytes(50000, 4));
  ZipHandle* handle = CreateZipHandle(L"/dev/full");
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(AddFileToZipHandle(L"a.txt", W(text), handle), kZipErrorWrite);
  // The picture is stored and the text deflated, so both ways of writing data are tested. Closing
  // must report the failure too.
  EXPECT_EQ(AddFileToZipHandle(L"b.jpg", W(picture), handle), kZipErrorWrite);
  EXPECT_EQ(CloseZipHandle(handle), kZipErrorWrite);
}

// A write cut short part-way (file size limit) fails that entry; the entries
// added afterwards still land where the directory says they are.
TEST_F(ZipWriterTest, EntriesAfterAPartlyWrittenOneStayConsistent) {
  auto picture = Source("big.jpg", RandomBytes(60000, 9));
  auto good = Source("good.txt", "good text after a failed entry");
  ZipHandle* handle = CreateZipHandle(W(ArchivePath()));
  ASSERT_NE(handle, nullptr);
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // The default action of this signal would end the test process; once ignored, a write over the
  // limit returns an error instead.
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  // The picture is stored, so its 60000 bytes pass the limit inside the entry's data. Only the
  // soft limit is lowered, which lets the process raise it again without special rights.
  limited.rlim_cur = 40000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  // The result is kept and checked later, so the limit and the signal handler are restored before
  // any further writes or checks.
  const uint32_t failed = AddFileToZipHandle(L"big.jpg", W(picture), handle);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(failed, kZipErrorWrite);
  EXPECT_EQ(AddFileToZipHandle(L"good.txt", W(good), handle), kZipOk);
  EXPECT_EQ(CloseZipHandle(handle), kZipOk);
  // The directory must point to the real start of the good entry, whatever the failed one had
  // already put in the file.
  EXPECT_EQ(RunCommand("unzip -t " + ArchivePath().string()), 0);
  EXPECT_EQ(Capture("unzip -p " + ArchivePath().string() + " good.txt"),
            "good text after a failed entry");
}

TEST_F(ZipWriterTest, PackWriterClosesAnUnzipHandleToo) {
  ZipHandle* writer = CreateZipHandle(W(ArchivePath()));
  ASSERT_NE(writer, nullptr);
  ASSERT_EQ(CloseZipHandle(writer), kZipOk);
  ZipPackWriter pack;
  // CloseZipHandle refuses this kind of handle, so the pack writer's destructor has to choose the
  // closing call by the handle's kind.
  pack.handle = OpenUnzipHandle(W(ArchivePath()));
  ASSERT_NE(pack.handle, nullptr);
  // Freed by the destructor; the leak checker would notice otherwise.
}

TEST_F(ZipWriterTest, AttributesOfReadOnlyFilesAndWindowsExecutables) {
  auto readOnly = Source("ro.txt", "read only");
  chmod(readOnly.c_str(), 0444);
  // Builds the least that looks like a Windows program: "MZ" at the start and, at 0x3C, the
  // little-endian offset 0x80 of the "PE" signature. The other offset bytes are already zero.
  std::string exe(400, '\0');
  exe[0] = 'M';
  exe[1] = 'Z';
  exe[0x3C] = static_cast<char>(0x80);
  // The explicit length keeps the two zero bytes, at which a plain literal would end.
  exe.replace(0x80, 4, std::string("PE\0\0", 4));
  auto executable = Source("tool.exe", exe);
  std::string notExe = exe;
  // This copy differs only in the signature, so it shows that neither the .exe name nor the
  // leading "MZ" is enough to get the execute bit.
  notExe.replace(0x80, 4, "PEPE");
  auto fake = Source("fake.exe", notExe);

  ZipHandle* handle = CreateZipHandle(W(ArchivePath()));
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(AddFileToZipHandle(L"ro.txt", W(readOnly), handle), kZipOk);
  ASSERT_EQ(AddFileToZipHandle(L"tool.exe", W(executable), handle), kZipOk);
  ASSERT_EQ(AddFileToZipHandle(L"fake.exe", W(fake), handle), kZipOk);
  ASSERT_EQ(CloseZipHandle(handle), kZipOk);
  std::vector<ParsedEntry> entries = ParseArchive(ReadFileBytes(ArchivePath()));
  ASSERT_EQ(entries.size(), 3u);
  // The low part is the DOS attributes: 0x20 for archive, plus 1 for read-only. The high part is
  // the Unix mode: 0x8100 is a regular file with owner read (0400), 0x81C0 has 0700 and 0x8180 has
  // 0600. Group and other bits are left out, although the source was set to 0444.
  EXPECT_EQ(entries[0].central.externalAttributes, 0x21u | (0x8100u << 16));
  EXPECT_EQ(entries[1].central.externalAttributes, 0x20u | (0x81C0u << 16));
  EXPECT_EQ(entries[2].central.externalAttributes, 0x20u | (0x8180u << 16));
}

TEST_F(ZipWriterTest, Crc32OfTheCheckString) {
  // 0xCBF43926 is the published check value of CRC-32 for these nine digits.
  EXPECT_EQ(Crc32Update("123456789", 9, 0), 0xCBF43926u);
  // A null buffer gives 0 and drops both the length and the running value passed in.
  EXPECT_EQ(Crc32Update(nullptr, 9, 0x1234), 0u);
  uint32_t crc = Crc32Update("1234", 4, 0);
  // Passing the first result on as the start value must give the same sum as one call, which
  // callers need when they read a file in pieces.
  EXPECT_EQ(Crc32Update("56789", 5, crc), 0xCBF43926u);
}

TEST_F(ZipWriterTest, PackWriterAddsFoldersRecursivelyAndClosesOnDestruction) {
  Source("mimetype", "application/epub+zip");
  Source("OEBPS/content.opf", "<package/>");
  Source("OEBPS/Text/ch1.xhtml", Text(9000));
  Source("OEBPS/Text/ch2.xhtml", Text(8000));
  Source("OEBPS/Images/cover.jpg", RandomBytes(2000, 9));
  Source("META-INF/container.xml", "<container/>");
  std::filesystem::create_directories(dir_ / "src/OEBPS/Empty");
  // The link points back to a folder above itself, so following it would never end. The listing
  // below shows that its contents are not added again.
  std::filesystem::create_directory_symlink(dir_ / "src/OEBPS", dir_ / "src/OEBPS/Text/loop");
  {
    // The inner scope matters: the destructor closes the handle, and the archive has to be closed
    // before unzip lists it.
    ZipPackWriter pack;
    // Without a handle the call fails, even though the folder exists.
    EXPECT_FALSE(pack.AddFolder(L"OEBPS", W(dir_ / "src/OEBPS")));
    pack.handle = CreateZipHandle(W(ArchivePath()));
    ASSERT_NE(pack.handle, nullptr);
    // AddFolder is not used for this file, which has to be the first entry of the archive.
    ASSERT_EQ(AddFileToZipHandle(L"mimetype", W(dir_ / "src/mimetype"), pack.handle), kZipOk);
    EXPECT_TRUE(pack.AddFolder(L"OEBPS", W(dir_ / "src/OEBPS")));
    EXPECT_TRUE(pack.AddFolder(L"META-INF", W(dir_ / "src/META-INF")));
    // A source folder that does not exist counts as success and adds nothing.
    EXPECT_TRUE(pack.AddFolder(L"Missing", W(dir_ / "src/none")));
  }
  // Sorting removes the order in which the folders were read, and the C locale fixes the sort
  // order, capitals before small letters. The empty folder gets no entry.
  std::string listing = Capture("unzip -Z1 " + ArchivePath().string() + " | LC_ALL=C sort");
  EXPECT_EQ(listing,
            "META-INF/container.xml\nOEBPS/Images/cover.jpg\nOEBPS/Text/ch1.xhtml\n"
            "OEBPS/Text/ch2.xhtml\nOEBPS/content.opf\nmimetype\n");
  // Here the list stays unsorted, because the position in the archive is what counts.
  EXPECT_EQ(Capture("unzip -Z1 " + ArchivePath().string() + " | head -1"), "mimetype\n");
  EXPECT_EQ(RunCommand("unzip -t " + ArchivePath().string()), 0);
}

TEST_F(ZipWriterTest, PackWriterStopsAtTheFirstFailedAdd) {
  Source("tree/a.txt", "a");
  // A dangling link is listed but cannot be opened.
  std::filesystem::create_symlink(dir_ / "nowhere", dir_ / "src/tree/broken");
  ZipPackWriter pack;
  pack.handle = CreateZipHandle(W(ArchivePath()));
  ASSERT_NE(pack.handle, nullptr);
  // The plain file can be added, so the false result comes from the broken link, whichever of the
  // two is read first.
  EXPECT_FALSE(pack.AddFolder(L"x", W(dir_ / "src/tree")));
}

}  // namespace
}  // namespace lumvel
