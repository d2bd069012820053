/*
 * Drives the archive reader from opening to extraction, partly on archives made by the zip tool
 * and partly on archives built byte by byte so that single header values can be falsified. A test
 * opens a container on a path or a stream, looks an entry up by name, extracts it into a memory
 * stream and compares the text. Failures arrive as ZipError, which the helpers turn into a code
 * and, where wanted, a file name. After an error the container is closed with kCloseAfterError,
 * and it can then be opened again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "archive/MemoryStream.h"
#include "archive/ZipContainer.h"
#include "archive/ZipError.h"
#include "tests/support/ZipTestArchives.h"
#include "tests/support/TempDir.h"

namespace lumvel {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;
using ziptest::Bytes;
using ziptest::HandArchive;
using ziptest::HandEntry;
using ziptest::RunIn;
using ziptest::W;

const std::string kGbkName = "\xD6\xD0\xCE\xC4.txt";  // "中文.txt" in CP936

// Data() can be null when nothing was written, and a std::string must not be built from a null
// pointer, so that case gives an empty text.
std::string Text(const MemoryStream& s) {
  return s.Data() ? std::string(reinterpret_cast<const char*>(s.Data()), s.Length()) : "";
}

// A fixed seed gives the same bytes on every run. Random bytes hardly compress, which keeps the
// size of an archive made from them predictable.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen());
  return out;
}

// The ZipError code of `f`, 0 when it throws nothing; `name` gets the file.
int CodeOf(const std::function<void()>& f, std::wstring* name = nullptr) {
  try {
    f();
  } catch (const ZipError& e) {
    // The name is assigned only when an error is caught. Tests that expect an empty name therefore
    // start with "unset", so that an untouched string cannot pass.
    if (name) *name = e.FileName();
    return e.Code();
  }
  return 0;
}

// Opens, extracts every named entry, closes; the first error code or 0.
int OpenCode(const std::wstring& path, std::wstring* name = nullptr) {
  ZipContainer zip;
  // The code comes from Open alone. No entry is read here, so an error reported through this
  // helper was found while opening the archive.
  int code = CodeOf([&] { zip.Open(path); }, name);
  zip.Close(kCloseAfterError);
  return code;
}

// Gives each test a fresh source folder and helpers to pack it with the zip tool and read it back.
// The files cover a short text, a large compressible text, a nested path, an empty file and a name
// whose bytes are CP936 instead of UTF-8.
class InfoZipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    src_ = dir_ / "src";
    ASSERT_TRUE(WriteFileBytes(src_ / "a.txt", "hello\n"));
    std::string big;
    // The 20,000 lines make 508,890 bytes, too much for one 65,536-byte step of extraction.
    for (int i = 0; i < 20000; ++i) big += "line " + std::to_string(i) + " of the chapter\n";
    big_ = big;
    ASSERT_TRUE(WriteFileBytes(src_ / "big.txt", big_));
    ASSERT_TRUE(WriteFileBytes(src_ / "sub" / "deep" / "c.txt", "deep file"));
    ASSERT_TRUE(WriteFileBytes(src_ / "empty.txt", ""));
    ASSERT_TRUE(WriteFileBytes(src_ / kGbkName, "chinese"));
  }

  // Packs the source files and returns the path of the archive. The tool runs inside src_, so the
  // stored names are relative, and the options must stand before the archive name. A failing tool
  // is recorded by EXPECT_EQ, but the path is still returned.
  std::wstring Make(const std::string& name, std::vector<std::string> options) {
    std::vector<std::string> args = {"zip", "-q", "-r"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back((dir_ / name).string());
    for (const char* f : {"a.txt", "big.txt", "sub", "empty.txt"}) args.push_back(f);
    args.push_back(kGbkName);
    EXPECT_EQ(RunIn(src_, args), 0);
    return W(dir_ / name);
  }

  std::string Extract(ZipContainer& zip, const std::wstring& name) {
    const uint16_t index = zip.FindEntry(name);
    // A name that is not found gives an index that is not below EntryCount(), so this one
    // comparison covers a failed lookup. The message narrows the name character by character and
    // is readable for ASCII names only.
    EXPECT_LT(index, zip.EntryCount()) << std::string(name.begin(), name.end());
    MemoryStream out(1024, true);
    EXPECT_TRUE(zip.ExtractEntry(index, out));
    return Text(out);
  }

  void ExpectAllEntries(ZipContainer& zip) {
    EXPECT_EQ(Extract(zip, L"a.txt"), "hello\n");
    EXPECT_EQ(Extract(zip, L"big.txt"), big_);
    // The same entry is asked for with backslashes and with slashes; a lookup must accept both.
    EXPECT_EQ(Extract(zip, L"sub\\deep\\c.txt"), "deep file");
    EXPECT_EQ(Extract(zip, L"sub/deep/c.txt"), "deep file");
    EXPECT_EQ(Extract(zip, L"empty.txt"), "");
    EXPECT_EQ(Extract(zip, L"\u4E2D\u6587.txt"), "chinese");
  }

  TempDir dir_;
  std::filesystem::path src_;
  std::string big_;
};

TEST_F(InfoZipTest, StoredAndDeflatedArchives) {
  for (const auto& [name, option, method] : {std::tuple{"stored.zip", "-0", kZipMethodStored},
                                             {"deflated.zip", "-9", kZipMethodDeflated}}) {
    SCOPED_TRACE(name);
    ZipContainer zip;
    zip.Open(Make(name, {option}));
    EXPECT_EQ(zip.EntryCount(), 7);  // five files and two folders
    EXPECT_EQ(zip.ArchiveSystem(), kZipHostUnix);
    // The large file is the one to check, because the tool may store small files unpacked even
    // when told to compress.
    EXPECT_EQ(zip.EntryAt(zip.FindEntry(L"big.txt"))->method, method);
    ExpectAllEntries(zip);
    zip.Close();
    EXPECT_TRUE(zip.IsClosed());
  }
}

TEST_F(InfoZipTest, FoldersAreEntriesButNotExtracted) {
  ZipContainer zip;
  zip.Open(Make("d.zip", {}));
  // A folder is found by its name with the trailing separator.
  const uint16_t folder = zip.FindEntry(L"sub\\deep\\");
  ASSERT_LT(folder, zip.EntryCount());
  EXPECT_TRUE(zip.EntryAt(folder)->IsDirectory());
  MemoryStream out(1024, true);
  // Text put into the output beforehand shows that a refused folder leaves the stream untouched.
  out.Write("keep", 4);
  EXPECT_FALSE(zip.ExtractEntry(folder, out));
  EXPECT_EQ(Text(out), "keep");
  EXPECT_FALSE(zip.EntryAt(zip.FindEntry(L"a.txt"))->IsDirectory());
}

TEST_F(InfoZipTest, LookupIgnoresCaseAndMissingNamesAreNotFound) {
  ZipContainer zip;
  zip.Open(Make("c.zip", {}));
  EXPECT_EQ(Extract(zip, L"SUB\\Deep\\C.TXT"), "deep file");
  EXPECT_EQ(zip.FindEntry(L"nothing.txt"), ZipDirectory::kNotFound);
  // With both flags set the directory itself compares case, whatever the container is set to.
  // SetCaseSensitive below changes the container's own default in the same way.
  EXPECT_EQ(zip.Directory().FindEntry(L"A.TXT", true, true), ZipDirectory::kNotFound);
  EXPECT_LT(zip.Directory().FindEntry(L"a.txt", true, true), zip.EntryCount());
  zip.SetCaseSensitive(true);
  EXPECT_EQ(zip.FindEntry(L"A.TXT"), ZipDirectory::kNotFound);
  EXPECT_LT(zip.FindEntry(L"a.txt"), zip.EntryCount());
  zip.Close();
  EXPECT_EQ(zip.FindEntry(L"a.txt"), ZipDirectory::kNotFound);  // closed
}

TEST_F(InfoZipTest, EncryptedArchiveNeedsTheRightPassword) {
  const std::wstring path = Make("enc.zip", {"-P", "s3cret"});
  ZipContainer zip;
  zip.Open(path);
  const uint16_t big = zip.FindEntry(L"big.txt");
  ASSERT_TRUE(zip.EntryAt(big)->IsEncrypted());
  MemoryStream out(1024, true);
  std::wstring file;
  // Without a password an encrypted entry gives the same code as with a wrong one, and the error
  // names the archive.
  EXPECT_EQ(CodeOf([&] { zip.ExtractEntry(big, out); }, &file), kZipErrorBadPassword);
  EXPECT_EQ(file, path);
  zip.Close(kCloseAfterError);

  zip.Open(path);
  // The password must be set after Open, since opening clears it.
  zip.SetPassword("wrong");
  EXPECT_EQ(CodeOf([&] { zip.ExtractEntry(zip.FindEntry(L"a.txt"), out); }), kZipErrorBadPassword);
  zip.Close(kCloseAfterError);

  zip.Open(path);
  zip.SetPassword("s3cret");
  ExpectAllEntries(zip);
  zip.Close();
  zip.Open(path);  // every open forgets the password
  EXPECT_EQ(CodeOf([&] { zip.ExtractEntry(zip.FindEntry(L"a.txt"), out); }), kZipErrorBadPassword);
  zip.Close(kCloseAfterError);
}

TEST_F(InfoZipTest, SplitArchiveReadsAsOne) {
  // 300,000 bytes that do not compress fill more than four volumes of 65,536 bytes, so the pieces
  // z01 to z04 must exist and this entry has to be read across their borders.
  const std::string random = RandomBytes(300000, 7);
  ASSERT_TRUE(WriteFileBytes(src_ / "random.bin", random));
  ASSERT_EQ(RunIn(src_, {"zip", "-q", "-s", "64k", (dir_ / "split.zip").string(), "random.bin",
                         "a.txt", "big.txt"}),
            0);
  ASSERT_TRUE(std::filesystem::exists(dir_ / "split.z01"));
  ASSERT_TRUE(std::filesystem::exists(dir_ / "split.z04"));
  ZipContainer zip;
  zip.Open(W(dir_ / "split.zip"));
  EXPECT_EQ(zip.Store().Mode(), VolumeMode::kSplit);
  EXPECT_EQ(zip.EntryCount(), 3);
  EXPECT_EQ(Extract(zip, L"random.bin"), random);  // crosses several volumes
  EXPECT_EQ(Extract(zip, L"big.txt"), big_);
  EXPECT_EQ(Extract(zip, L"a.txt"), "hello\n");
  zip.Close();

  std::filesystem::remove(dir_ / "split.z02");
  // Opening still succeeds with a volume missing, because the directory is at the end of the last
  // one. The gap shows only when the data of random.bin runs from z01 into z02, and the error then
  // carries ENOENT and the path of the missing volume, not that of the archive.
  zip.Open(W(dir_ / "split.zip"));
  MemoryStream out(1024, true);
  std::wstring file;
  EXPECT_EQ(CodeOf([&] { zip.ExtractEntry(zip.FindEntry(L"random.bin"), out); }, &file), 2);
  EXPECT_EQ(file, W(dir_ / "split.z02"));
  zip.Close(kCloseAfterError);
}

TEST_F(InfoZipTest, EmptyArchiveOpens) {
  ASSERT_EQ(RunIn(src_, {"zip", "-q", (dir_ / "e.zip").string(), "a.txt"}), 0);
  ASSERT_EQ(RunIn(src_, {"zip", "-q", "-d", (dir_ / "e.zip").string(), "a.txt"}), 0);
  // An end record without a comment is 22 bytes long, so nothing else is left in the file.
  ASSERT_EQ(std::filesystem::file_size(dir_ / "e.zip"), 22u);
  ZipContainer zip;
  zip.Open(W(dir_ / "e.zip"));
  EXPECT_EQ(zip.EntryCount(), 0);
  EXPECT_EQ(zip.FindEntry(L"a.txt"), ZipDirectory::kNotFound);
  MemoryStream out(1024, true);
  // An index outside the directory returns false and does not throw.
  EXPECT_FALSE(zip.ExtractEntry(0, out));
  zip.Close();
}

TEST(ZipContainerTest, MissingFileAndNonArchives) {
  TempDir dir;
  std::wstring name;
  // Code 2 is ENOENT from opening the file. The two files after it can be opened but hold no end
  // record, which is a different code.
  EXPECT_EQ(OpenCode(W(dir / "missing.zip"), &name), 2);
  EXPECT_EQ(name, W(dir / "missing.zip"));
  ASSERT_TRUE(WriteFileBytes(dir / "empty.zip", ""));
  EXPECT_EQ(OpenCode(W(dir / "empty.zip"), &name), kZipErrorNoEndRecord);
  EXPECT_EQ(name, W(dir / "empty.zip"));
  ASSERT_TRUE(WriteFileBytes(dir / "text.zip", std::string(100000, 'x')));
  EXPECT_EQ(OpenCode(W(dir / "text.zip")), kZipErrorNoEndRecord);
}

TEST(ZipContainerTest, EndRecordSearchWindow) {
  TempDir dir;
  HandArchive a;
  a.entries.push_back({"x.txt", "xx"});
  // The longest comment still finds the record.
  a.comment = std::string(65535, 'c');
  // The record starts 22 + 65,535 = 65,557 bytes before the end, the farthest place that the
  // 16-bit comment length allows.
  ASSERT_TRUE(WriteFileBytes(dir / "long.zip", a.Build()));
  EXPECT_EQ(OpenCode(W(dir / "long.zip")), 0);
  // A record beyond the window is not found.
  std::string far = a.Build() + std::string(100, 'p');
  // The 100 extra bytes push the record to 65,657 bytes before the end, 100 too far.
  ASSERT_TRUE(WriteFileBytes(dir / "far.zip", far));
  EXPECT_EQ(OpenCode(W(dir / "far.zip")), kZipErrorNoEndRecord);
  // A signature straddling the 32,768-byte step boundary.
  a.comment = std::string(32748, 'c');
  const std::string straddle = a.Build();
  // The signature starts 32,770 bytes before the end, so two of its four bytes lie on each side of
  // the 32,768-byte mark. A search in blocks finds it only if the blocks overlap.
  const size_t sigAt = straddle.size() - 22 - 32748;
  ASSERT_EQ(straddle.size() - sigAt, 32770u);
  ASSERT_TRUE(WriteFileBytes(dir / "straddle.zip", straddle));
  EXPECT_EQ(OpenCode(W(dir / "straddle.zip")), 0);
  // A signature fewer than 18 bytes before the end.
  ASSERT_TRUE(WriteFileBytes(dir / "short.zip", std::string(40, 'y') + "PK\x05\x06" + "12345"));
  // Only five bytes follow the signature where the record needs 18. The signature counts as found,
  // so the archive is damaged and not one without a record.
  EXPECT_EQ(OpenCode(W(dir / "short.zip")), kZipErrorDamaged);
}

TEST(ZipContainerTest, RecordNearestTheEndWins) {
  TempDir dir;
  HandArchive a;
  a.entries.push_back({"x.txt", "xx"});
  ZipEndRecord fake;  // an empty archive's record inside the comment
  ZipBytes fakeBytes;
  fake.WriteTo(fakeBytes);
  a.comment = "note " + std::string(fakeBytes.begin(), fakeBytes.end());
  ASSERT_TRUE(WriteFileBytes(dir / "two.zip", a.Build()));
  ZipContainer zip;
  zip.Open(W(dir / "two.zip"));
  // The search runs backwards and stops at the record inside the comment, which lists no entries;
  // the real record would have given 1.
  EXPECT_EQ(zip.EntryCount(), 0);
  zip.Close();
}

TEST(ZipContainerTest, PrependedDataShiftsEveryOffset) {
  TempDir dir;
  HandArchive a;
  a.prefix = "MZ" + std::string(1000, '\x90');
  a.entries.push_back({"one.txt", "first entry"});
  a.entries.push_back({"two.txt", std::string(5000, 'z'), true});
  ASSERT_TRUE(WriteFileBytes(dir / "sfx.zip", a.Build()));
  ZipContainer zip;
  zip.Open(W(dir / "sfx.zip"));
  // The prefix is 2 + 1000 = 1002 bytes long, and the offsets in the headers do not count it. The
  // container has to work out the shift and add it to each position it seeks.
  EXPECT_EQ(zip.Store().ArchiveOffset(), 1002u);
  MemoryStream out(1024, true);
  // The second entry is read before the first, so the container has to seek by offset and cannot
  // rely on reading straight through.
  ASSERT_TRUE(zip.ExtractEntry(zip.FindEntry(L"two.txt"), out));
  EXPECT_EQ(Text(out), std::string(5000, 'z'));
  MemoryStream first(1024, true);
  ASSERT_TRUE(zip.ExtractEntry(zip.FindEntry(L"one.txt"), first));
  EXPECT_EQ(Text(first), "first entry");
  zip.Close();
}

TEST(ZipContainerTest, Zip64MarkersAndLocator) {
  TempDir dir;
  HandArchive a;
  a.entries.push_back({"x.txt", "xx"});
  // 0xFFFF in the count is the Zip64 sign for a value kept elsewhere.
  a.tamperEnd = [](ZipEndRecord& e) { e.totalEntries = 0xFFFF; };
  ASSERT_TRUE(WriteFileBytes(dir / "marker.zip", a.Build()));
  // Taken as it stands: 65,535 headers are not there.
  EXPECT_EQ(OpenCode(W(dir / "marker.zip")), kZipErrorDamaged);
  // A Zip64 locator is 20 bytes: the signature and 16 more. Here it stands at the very front of
  // the file and still changes the result, although the count of 65,535 is the same as before.
  a.prefix = std::string("PK\x06\x07", 4) + std::string(16, '\0');
  ASSERT_TRUE(WriteFileBytes(dir / "zip64.zip", a.Build()));
  EXPECT_EQ(OpenCode(W(dir / "zip64.zip")), kZipErrorZip64);
}

// Each case falsifies one value in an archive with two good entries and names the code that Open
// must give. tamper changes the headers of one entry, and tamperEnd changes the end record after
// its values have been worked out.
TEST(ZipContainerTest, BrokenDirectories) {
  TempDir dir;
  struct Case {
    const char* label;
    std::function<void(HandArchive&)> change;
    int code;
  };
  const std::vector<Case> cases = {
      {"count without size",
       [](HandArchive& a) { a.tamperEnd = [](ZipEndRecord& e) { e.directorySize = 0; }; },
       kZipErrorDamaged},
      {"size without count",
       [](HandArchive& a) {
         a.tamperEnd = [](ZipEndRecord& e) { e.totalEntries = e.volumeEntries = 0; };
       },
       kZipErrorDamaged},
      {"directory past the end record",
       [](HandArchive& a) { a.tamperEnd = [](ZipEndRecord& e) { e.directorySize += 10; }; },
       kZipErrorDamaged},
      {"too many entries",
       [](HandArchive& a) { a.tamperEnd = [](ZipEndRecord& e) { e.totalEntries = 3; }; },
       kZipErrorDamaged},
      {"central name runs past the directory",
       [](HandArchive& a) {
         // The second header gets a 10-byte comment and the directory is declared 5 bytes too
         // short, so this header ends 5 bytes past the limit.
         a.entries[1].tamper = [](ZipLocalHeader&, ZipCentralHeader& c, std::string&) {
           c.comment.assign(10, 'c');
         };
         a.tamperEnd = [](ZipEndRecord& e) { e.directorySize -= 5; };
       },
       kZipErrorDamaged},
      {"empty name-encoding field",
       [](HandArchive& a) {
         a.entries[0].centralExtra = {0x4C, 0x5A, 0, 0};
       },
       kZipErrorDamaged},
      {"extra field frame overrun",
       [](HandArchive& a) {
         // The field claims 9 bytes of data and only one follows.
         a.entries[0].centralExtra = {0x55, 0x54, 9, 0, 1};
       },
       kZipErrorDamaged},
      {"name-encoding version 2 is ignored",
       [](HandArchive& a) { a.entries[0].centralExtra = {0x4C, 0x5A, 2, 0, 2, 9}; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The archive is built anew for each case, so no change carries over to the next one.
    HandArchive a;
    a.entries.push_back({"a.txt", "aaaa"});
    a.entries.push_back({"b.txt", "bbbb"});
    c.change(a);
    const auto file = dir / "broken.zip";
    ASSERT_TRUE(WriteFileBytes(file, a.Build()));
    std::wstring name;
    EXPECT_EQ(OpenCode(W(file), &name), c.code);
    if (c.code != 0) {
      EXPECT_EQ(name, W(file));
    }
  }
}

TEST(ZipContainerTest, CorruptCentralSignature) {
  TempDir dir;
  HandArchive a;
  a.entries.push_back({"a.txt", "aaaa"});
  std::string bytes = a.Build();
  // The entry's data is plain letters, so the first match is the central header. Changing its
  // fourth byte leaves the end record intact, and the fault shows only when the directory is read.
  const size_t central = bytes.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  bytes[central + 3] = 9;
  ASSERT_TRUE(WriteFileBytes(dir / "sig.zip", bytes));
  EXPECT_EQ(OpenCode(W(dir / "sig.zip")), kZipErrorDamaged);
}

TEST(ZipContainerTest, EveryTruncationFailsCleanly) {
  TempDir dir;
  HandArchive a;
  a.entries.push_back({"a.txt", std::string(300, 'a'), true});
  a.entries.push_back({"b.txt", "bbbb"});
  const std::string whole = a.Build();
  // The lengths run 0, 7, 14 and so on, and the whole file is never among them. The end record
  // closes the file, so each cut loses at least part of it: either the signature is gone, or it is
  // there with too few bytes behind it.
  for (size_t cut = 0; cut < whole.size(); cut += 7) {
    const auto file = dir / "cut.zip";
    ASSERT_TRUE(WriteFileBytes(file, whole.substr(0, cut)));
    ZipContainer zip;
    const int code = CodeOf([&] {
      zip.Open(W(file));
      // The extraction is part of the guarded call, so a cut that opened by mistake would still
      // have to fail on its entries.
      for (uint16_t i = 0; i < zip.EntryCount(); ++i) {
        MemoryStream out(1024, true);
        zip.ExtractEntry(i, out);
      }
    });
    zip.Close(kCloseAfterError);
    EXPECT_TRUE(code == kZipErrorNoEndRecord || code == kZipErrorDamaged) << cut << ": " << code;
  }
}

TEST(ZipContainerTest, OverlappingEntriesAreRefused) {
  TempDir dir;
  {
    HandArchive a;
    a.entries.push_back({"a.txt", "aaaa"});
    a.entries.push_back({"b.txt", "bbbb"});
    a.entries[1].tamper = [](ZipLocalHeader&, ZipCentralHeader& c, std::string&) {
      c.localHeaderOffset = 0;  // the same local header twice
    };
    ASSERT_TRUE(WriteFileBytes(dir / "same.zip", a.Build()));
    std::wstring name = L"unset";
    EXPECT_EQ(OpenCode(W(dir / "same.zip"), &name), kZipErrorDamaged);
    // This refusal carries no file name, unlike the other directory errors.
    EXPECT_TRUE(name.empty());
  }
  {
    HandArchive a;
    a.entries.push_back({"a.txt", std::string(100, 'a')});
    a.entries.push_back({"b.txt", "bbbb"});
    a.entries[1].tamper = [](ZipLocalHeader&, ZipCentralHeader& c, std::string&) {
      // The first local header takes 30 + 5 bytes and its data lies at 35 to 134, so offset 50 is
      // 15 bytes into that data. Open refuses this from the offsets alone.
      c.localHeaderOffset = 50;  // inside the first entry's data
    };
    ASSERT_TRUE(WriteFileBytes(dir / "inside.zip", a.Build()));
    EXPECT_EQ(OpenCode(W(dir / "inside.zip")), kZipErrorDamaged);
  }
}

TEST(ZipContainerTest, WrongChecksumAfterAllBytes) {
  TempDir dir;
  for (bool deflate : {false, true}) {
    HandArchive a;
    a.entries.push_back({"a.txt", "the entry data", deflate});
    // Both headers get the same wrong value. If only one were changed, the comparison of the two
    // headers would fail first with kZipErrorDamaged.
    a.entries[0].tamper = [](ZipLocalHeader& l, ZipCentralHeader& c, std::string&) {
      l.crc32 ^= 1;
      c.crc32 ^= 1;
    };
    ASSERT_TRUE(WriteFileBytes(dir / "crc.zip", a.Build()));
    ZipContainer zip;
    zip.Open(W(dir / "crc.zip"));
    MemoryStream out(1024, true);
    std::wstring name;
    EXPECT_EQ(CodeOf([&] { zip.ExtractEntry(0, out); }, &name), kZipErrorBadCrc);
    EXPECT_EQ(name, W(dir / "crc.zip"));
    EXPECT_EQ(Text(out), "the entry data");  // written before the check
    EXPECT_EQ(zip.CloseEntry(true), 1);      // left open by the error
    zip.Close(kCloseAfterError);
  }
}

// The declared sizes are changed alike in both headers, so they agree with each other and only the
// data contradicts them. In the last case the headers are right and the packed bytes are all 0xFF,
// which starts a deflate block of the reserved type. Open and ExtractEntry share one guarded call,
// so it does not matter which of them throws.
TEST(ZipContainerTest, DeclaredSizesThatDoNotMatchTheData) {
  TempDir dir;
  struct Case {
    const char* label;
    bool deflate;
    std::function<void(ZipLocalHeader&, ZipCentralHeader&, std::string&)> tamper;
    bool atOpen;
  };
  const std::vector<Case> cases = {
      {"stored, 2 GB declared", false,
       [](ZipLocalHeader& l, ZipCentralHeader& c, std::string&) {
         l.compressedSize = c.compressedSize = l.uncompressedSize = c.uncompressedSize = 0x7FFFFFFF;
       },
       true},
      {"deflated, 3 GB uncompressed declared", true,
       [](ZipLocalHeader& l, ZipCentralHeader& c, std::string&) {
         l.uncompressedSize = c.uncompressedSize = 0xC0000000;
       },
       false},
      {"deflated, fewer bytes declared", true,
       [](ZipLocalHeader& l, ZipCentralHeader& c, std::string&) {
         l.uncompressedSize = c.uncompressedSize = 10;
       },
       false},
      {"stored, sizes disagree", false,
       [](ZipLocalHeader& l, ZipCentralHeader& c, std::string&) {
         // A stored entry must have equal sizes; here 20,000 packed bytes stand against 5
         // unpacked.
         l.uncompressedSize = c.uncompressedSize = 5;
       },
       false},
      {"deflate stream damaged", true,
       [](ZipLocalHeader&, ZipCentralHeader&, std::string& p) { p.assign(p.size(), '\xFF'); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HandArchive a;
    a.entries.push_back({"a.txt", std::string(20000, 'q'), c.deflate});
    a.entries[0].tamper = c.tamper;
    ASSERT_TRUE(WriteFileBytes(dir / "size.zip", a.Build()));
    ZipContainer zip;
    MemoryStream out(1024, true);
    const int code = CodeOf([&] {
      zip.Open(W(dir / "size.zip"));
      zip.ExtractEntry(0, out);
    });
    zip.Close(kCloseAfterError);
    EXPECT_EQ(code, kZipErrorDamaged);
    // The limit leaves room for the 20,000 real bytes and some growth, but is far below the 2 GB
    // and 3 GB claimed.
    EXPECT_LE(out.Capacity(), 65536u);  // nothing sized by the declared length
  }
}

// Compares the local header with the central one. Most cases change only the local header, so the
// directory reads well and the difference is found when the entry is opened.
TEST(ZipContainerTest, LocalHeaderChecks) {
  TempDir dir;
  struct Case {
    const char* label;
    std::function<void(ZipLocalHeader&, ZipCentralHeader&, std::string&)> tamper;
    int code;
  };
  const std::vector<Case> cases = {
      {"flags differ", [](ZipLocalHeader& l, ZipCentralHeader&, std::string&) { l.flags = 2; },
       kZipErrorDamaged},
      {"method differs", [](ZipLocalHeader& l, ZipCentralHeader&, std::string&) { l.method = 8; },
       kZipErrorDamaged},
      {"local CRC differs", [](ZipLocalHeader& l, ZipCentralHeader&, std::string&) { l.crc32 = 1; },
       kZipErrorDamaged},
      {"local size differs",
       [](ZipLocalHeader& l, ZipCentralHeader&, std::string&) { l.uncompressedSize = 1; },
       kZipErrorDamaged},
      {"zero local compressed size is accepted",
       [](ZipLocalHeader& l, ZipCentralHeader&, std::string&) { l.compressedSize = 0; }, 0},
      {"descriptor flag skips the value checks",
       [](ZipLocalHeader& l, ZipCentralHeader& c, std::string&) {
         // With this flag the local checksum and sizes may be zero, since the central header holds
         // the real ones. No descriptor follows the data here, and the default settings accept
         // that.
         l.flags = c.flags = kZipFlagDataDescriptor;
         l.crc32 = l.compressedSize = l.uncompressedSize = 0;
       },
       0},
      {"AES entry",
       [](ZipLocalHeader& l, ZipCentralHeader& c, std::string&) {
         // The method is refused before the password is looked at: none is set, yet the code is
         // not kZipErrorBadPassword.
         l.flags = c.flags = 1;
         l.method = c.method = kZipMethodAes;
       },
       kZipErrorAes},
      {"local extra frame overrun",
       [](ZipLocalHeader& l, ZipCentralHeader&, std::string&) {
         // The field claims 50 bytes and none follow.
         l.extra = {1, 0, 50, 0};
       },
       kZipErrorDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HandArchive a;
    a.entries.push_back({"a.txt", "data"});
    a.entries[0].tamper = c.tamper;
    ASSERT_TRUE(WriteFileBytes(dir / "local.zip", a.Build()));
    ZipContainer zip;
    MemoryStream out(1024, true);
    std::wstring name = L"unset";
    const int code = CodeOf(
        [&] {
          zip.Open(W(dir / "local.zip"));
          EXPECT_TRUE(zip.ExtractEntry(0, out));
        },
        &name);
    zip.Close(kCloseAfterError);
    EXPECT_EQ(code, c.code);
    if (code == kZipErrorAes) {
      // An AES entry is reported without a file name, so "unset" must have been replaced by an
      // empty text.
      EXPECT_TRUE(name.empty());
    }
    if (code == 0) {
      EXPECT_EQ(Text(out), "data");
    }
  }
}

TEST(ZipContainerTest, UnsupportedMethodIsFalseWithoutError) {
  TempDir dir;
  HandArchive a;
  a.entries.push_back({"a.bz2", "data"});
  a.entries[0].tamper = [](ZipLocalHeader& l, ZipCentralHeader& c, std::string&) {
    // Both headers name the same method, so nothing is damaged; the reader just cannot unpack it.
    // The result is false from both calls, and the container can be closed the normal way.
    l.method = c.method = 12;
  };
  ASSERT_TRUE(WriteFileBytes(dir / "bz.zip", a.Build()));
  ZipContainer zip;
  zip.Open(W(dir / "bz.zip"));
  MemoryStream out(1024, true);
  EXPECT_FALSE(zip.ExtractEntry(0, out));
  EXPECT_FALSE(zip.OpenEntry(0));
  zip.Close();
}

TEST(ZipContainerTest, DataDescriptorCheckWhenEnabled) {
  TempDir dir;
  for (bool good : {true, false}) {
    HandArchive a;
    a.entries.push_back({"a.txt", "payload"});
    a.entries[0].tamper = [good](ZipLocalHeader& l, ZipCentralHeader& c, std::string& p) {
      l.flags = c.flags = kZipFlagDataDescriptor;
      ZipDataDescriptor d;
      d.crc32 = c.crc32;
      d.compressedSize = c.compressedSize;
      // The true size of "payload" is 7, so 99 is the one value that disagrees with the central
      // header.
      d.uncompressedSize = good ? c.uncompressedSize : 99;
      ZipBytes bytes;
      d.WriteTo(bytes, true);
      // The descriptor goes behind the packed data. The sizes in the headers were set before, so
      // these bytes do not count as part of the entry.
      p += std::string(bytes.begin(), bytes.end());
    };
    ASSERT_TRUE(WriteFileBytes(dir / "dd.zip", a.Build()));
    ZipContainer zip;
    MemoryStream out(1024, true);
    const int code = CodeOf([&] {
      zip.Open(W(dir / "dd.zip"));
      // By default a missing descriptor is accepted; a mask of 0 makes the container read the
      // descriptor and compare it.
      zip.Directory().checkMask = 0;
      zip.ExtractEntry(0, out);
    });
    zip.Close(kCloseAfterError);
    EXPECT_EQ(code, good ? 0 : kZipErrorDamaged);
  }
}

TEST(ZipContainerTest, NamesByHostAndNameEncodingField) {
  TempDir dir;
  HandArchive a;
  a.entries.push_back({"dir/sub/file.txt", "slashes"});
  a.entries.push_back({kGbkName, "oem name", false, kZipHostFat});
  a.entries.push_back({"plain.txt", "field name", false, kZipHostNtfs});
  // Name in UTF-8 carried in the field, with backslashes as stored.
  a.entries[2].centralExtra = {0x4C, 0x5A, 13,   0,    1,    3,    0xE9, 0xFD, 0,
                               0,    'f',  '\\', 0xE4, 0xB8, 0xAD, '.',  't'};
  // The UTF-8 flag of APPNOTE, on a Unix host whose default would be CP936.
  a.entries.push_back({"u/\xE4\xB8\xAD.txt", "utf8 flag", false, kZipHostUnix});
  a.entries[3].tamper = [](ZipLocalHeader& l, ZipCentralHeader& c, std::string&) {
    // The flag has to be in both headers, because differing flags count as damage.
    l.flags = c.flags = kZipFlagUtf8Names;
  };
  ASSERT_TRUE(WriteFileBytes(dir / "names.zip", a.Build()));
  ZipContainer zip;
  zip.Open(W(dir / "names.zip"));
  // Stored slashes are found with backslashes too.
  EXPECT_LT(zip.FindEntry(L"dir\\sub\\file.txt"), zip.EntryCount());
  EXPECT_LT(zip.FindEntry(L"\u4E2D\u6587.txt"), zip.EntryCount());
  const uint16_t field = zip.FindEntry(L"f\\\u4E2D.t");
  ASSERT_LT(field, zip.EntryCount());
  EXPECT_TRUE(zip.EntryAt(field)->nameInExtra);
  // The name from the field replaces the one in the header, so the header's name no longer finds
  // the entry.
  EXPECT_EQ(zip.FindEntry(L"plain.txt"), ZipDirectory::kNotFound);
  const uint16_t utf8 = zip.FindEntry(L"u\\\u4E2D.txt");
  ASSERT_LT(utf8, zip.EntryCount());
  MemoryStream out(1024, true);
  ASSERT_TRUE(zip.ExtractEntry(utf8, out));
  EXPECT_EQ(Text(out), "utf8 flag");
  EXPECT_EQ(zip.ArchiveSystem(), kZipHostFat);  // the first entry by offset
  zip.Close();
}

// An archive can be read from a stream that the caller owns. The stream stands at its end after
// the write and wherever reading stopped in the second round, so Open must not depend on the
// position.
TEST(ZipContainerTest, InMemoryArchiveAndReopen) {
  HandArchive a;
  a.entries.push_back({"m.txt", "in memory", true});
  const std::string bytes = a.Build();
  MemoryStream archive(1024, true);
  archive.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ZipContainer zip;
  for (int round = 0; round < 2; ++round) {
    zip.Open(archive);
    MemoryStream out(1024, true);
    ASSERT_TRUE(zip.ExtractEntry(zip.FindEntry(L"m.txt"), out));
    EXPECT_EQ(Text(out), "in memory");
    zip.Close();
    EXPECT_TRUE(archive.IsOpen());  // the caller's stream stays open
  }
}

TEST(ZipContainerTest, CreatedArchivesReadBack) {
  TempDir dir;
  {
    ZipContainer zip;
    zip.Open(W(dir / "new.zip"), StoreMode::kCreate);
    zip.Close();
  }
  // Closing a new archive without entries still writes the end record, and those 22 bytes must
  // open again.
  EXPECT_EQ(std::filesystem::file_size(dir / "new.zip"), 22u);
  EXPECT_EQ(OpenCode(W(dir / "new.zip")), 0);
  {
    ZipContainer zip;
    zip.Open(W(dir / "seg.zip"), StoreMode::kCreateSegmented);
    zip.Close();
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "seg.z01"));  // renamed to the archive's name
  const std::string seg = ReadFileBytes(dir / "seg.zip");
  // A segmented archive starts with a 4-byte marker: 4 + 22 = 26 bytes. It ended up with a single
  // volume, which therefore gets the plain archive name.
  ASSERT_EQ(seg.size(), 26u);
  EXPECT_EQ(seg.substr(0, 4), std::string("PK\x07\x08", 4));
  EXPECT_EQ(OpenCode(W(dir / "seg.zip")), 0);
}

// The callback counts unpacked bytes and asks to stop once the limit is reached. With limit 1 the
// first step of 65,536 bytes stops the work early. With 200,000 the limit is reached only by the
// last step, when the whole entry is done, which has its own code. With 300,000 it is never
// reached and the extraction succeeds.
TEST(ZipContainerTest, ProgressCallbackCanStop) {
  class Stopper : public ProgressCallback {
   public:
    bool Step(uint64_t count) override {
      seen += count;
      return seen < limit;
    }
    uint64_t seen = 0;
    uint64_t limit = 0;
  };
  TempDir dir;
  HandArchive a;
  a.entries.push_back({"a.bin", std::string(200000, 'r'), true});
  ASSERT_TRUE(WriteFileBytes(dir / "p.zip", a.Build()));
  for (const auto& [limit, code] : {std::pair<uint64_t, int>{1, kZipErrorStoppedEarly},
                                    {200000, kZipErrorStoppedAtEnd},
                                    {300000, 0}}) {
    // The count adds up over all steps, so each case needs a new callback object.
    Stopper stopper;
    stopper.limit = limit;
    ZipContainer zip;
    zip.Open(W(dir / "p.zip"));
    zip.SetProgressCallback(kProgressExtract, &stopper);
    MemoryStream out(1024, true);
    std::wstring name = L"unset";
    EXPECT_EQ(CodeOf([&] { zip.ExtractEntry(0, out); }, &name), code);
    if (code != 0) {
      // Stopping is the caller's wish and not a fault of the file, so the error names none.
      EXPECT_TRUE(name.empty());
    }
    EXPECT_EQ(stopper.seen, code == kZipErrorStoppedEarly ? 65536u : 200000u);
    zip.Close(code ? kCloseAfterError : kCloseNormal);
  }
}

}  // namespace
}  // namespace lumvel
