/*
 * Tests the ZIP entry readers on real files in a temporary directory, some packed by the zip
 * program and some built by hand with HandArchive. The tamper hooks of the hand-made entries alter
 * headers or payload to produce damage that a normal packer would not write. Outputs start with
 * marker values, because a failed read must report its reason and leave them alone. The readers
 * keep archives open between calls, so the later tests replace a file under its path, count
 * descriptors and read from several threads, and the fixture closes the cached archives after each
 * test.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "archive/EntryReaders.h"
#include "tests/support/ZipTestArchives.h"
#include "tests/support/TempDir.h"

namespace lumvel {
namespace {

using test::TempDir;
using test::WriteFileBytes;
using ziptest::HandArchive;
using ziptest::HandEntry;
using ziptest::RunIn;
using ziptest::W;

// Raw DEFLATE of `count` zero bytes, made in pieces so that the test never
// holds the inflated size; `crc` gets the CRC-32 of those bytes.
std::string DeflatedZeros(uint64_t count, uint32_t& crc) {
  z_stream z{};
  // Window bits of -15 give raw DEFLATE, the form in which a ZIP entry stores its data.
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  const std::string zeros(1 << 20, '\0');
  std::string out;
  std::vector<char> buffer(1 << 16);
  crc = 0;
  uint64_t left = count;
  int flush = Z_NO_FLUSH;
  // The last piece is handed over with Z_FINISH, which also ends the loop. For 2.5 MiB the pieces
  // are 1, 1 and 0.5 MiB, and the third finishes the stream. A count of 0 still makes one pass and
  // gives a valid empty stream.
  while (flush != Z_FINISH) {
    const uint64_t piece = left < zeros.size() ? left : zeros.size();
    left -= piece;
    // Carries the CRC on from piece to piece, starting from 0, so the result is that of all the
    // bytes in one run.
    crc = static_cast<uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(piece)));
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(piece);
    // A completely filled buffer means that deflate may hold more output. Only a call that leaves
    // room has taken all of the piece, and only then may next_in be set again.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer.data());
      z.avail_out = static_cast<uInt>(buffer.size());
      deflate(&z, flush);
      out.append(buffer.data(), buffer.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

class EntryReadersTest : public ::testing::Test {
 protected:
  // Runs before dir_ is destroyed, so no cached archive is still open when the directory object
  // goes, and none is carried into the next test.
  void TearDown() override { ZipCloseCachedArchives(); }

  // Writes the archive and gives its path in the wide form the readers take. The tamper hooks run
  // inside Build, so whatever they capture by reference has to live until this call returns.
  std::wstring Archive(const std::string& file, const HandArchive& a) {
    EXPECT_TRUE(WriteFileBytes(dir_ / file, a.Build()));
    return W(dir_ / file);
  }

  TempDir dir_;
};

TEST_F(EntryReadersTest, ReadsTextAndBytesOfInfoZipArchive) {
  const auto src = dir_ / "src";
  ASSERT_TRUE(WriteFileBytes(src / "OEBPS" / "Text" / "ch1.xhtml", "<p>\xE4\xB8\xAD</p>"));
  ASSERT_TRUE(WriteFileBytes(src / "bom.txt", "\xEF\xBB\xBFtext"));
  ASSERT_TRUE(WriteFileBytes(src / "empty.txt", ""));
  ASSERT_EQ(RunIn(src, {"zip", "-q", "-r", (dir_ / "book.zip").string(), "OEBPS", "bom.txt",
                        "empty.txt"}),
            0);
  const std::wstring path = W(dir_ / "book.zip");
  EXPECT_TRUE(ZipIsReadable(path));
  // The zip program stores forward slashes. Lookups must accept either slash and ignore case.
  EXPECT_TRUE(ZipHasEntry(path, L"OEBPS\\Text\\ch1.xhtml"));
  EXPECT_TRUE(ZipHasEntry(path, L"oebps\\text\\CH1.XHTML"));
  EXPECT_TRUE(ZipHasEntry(path, L"OEBPS/Text/ch1.xhtml"));
  EXPECT_FALSE(ZipHasEntry(path, L"OEBPS\\Text\\ch2.xhtml"));

  std::wstring text = L"old";
  ZipReadEntryText(path, L"OEBPS\\Text\\ch1.xhtml", text);
  EXPECT_EQ(text, L"<p>\u4E2D</p>");
  ZipReadEntryText(path, L"bom.txt", text);
  // The text form drops the UTF-8 byte order mark, while the byte form below keeps it: 3 + 4 = 7
  // bytes.
  EXPECT_EQ(text, L"text");
  // An empty entry is a success, so the old text must be cleared and not kept as after a failure.
  ZipReadEntryText(path, L"empty.txt", text);
  EXPECT_EQ(text, L"");

  uint64_t size = 99;
  std::string bytes = "old";
  ZipReadEntryBytes(path, L"bom.txt", size, bytes);
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(bytes, "\xEF\xBB\xBFtext");
  ZipReadEntryBytes(path, L"empty.txt", size, bytes);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(bytes, "");
}

TEST_F(EntryReadersTest, SplitAndEncryptedInfoZipArchives) {
  const auto src = dir_ / "src";
  std::string chapter;
  // Steps of 7919 are steps of 15 letters modulo 26, so the text runs through the whole alphabet
  // and repeats after 26 characters.
  for (int i = 0; i < 30000; ++i) chapter += static_cast<char>('a' + (i * 7919) % 26);
  ASSERT_TRUE(WriteFileBytes(src / "ch.txt", chapter));
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(WriteFileBytes(src / ("c" + std::to_string(i) + ".txt"), chapter));
  }
  // Stored without compression, the four files come to 120,000 bytes and need a second piece
  // beyond 64 KB; compressed, such regular text would fit into one.
  ASSERT_EQ(RunIn(src, {"zip", "-q", "-0", "-s", "64k", (dir_ / "split.zip").string(), "c0.txt",
                        "c1.txt", "c2.txt", "c3.txt"}),
            0);
  ASSERT_TRUE(std::filesystem::exists(dir_ / "split.z01"));
  std::wstring text;
  // Three files of 30,000 bytes come before c3.txt, so it lies past the first piece and is found
  // only if the reader handles the split.
  ZipReadEntryText(W(dir_ / "split.zip"), L"c3.txt", text);
  EXPECT_EQ(text, std::wstring(chapter.begin(), chapter.end()));

  ASSERT_EQ(RunIn(src, {"zip", "-q", "-P", "pw", (dir_ / "enc.zip").string(), "ch.txt"}), 0);
  // This encryption covers the data but not the names, so the archive opens and lists its entry
  // although the entry cannot be read.
  EXPECT_TRUE(ZipIsReadable(W(dir_ / "enc.zip")));
  EXPECT_TRUE(ZipHasEntry(W(dir_ / "enc.zip"), L"ch.txt"));
  text = L"untouched";
  ZipReadEntryText(W(dir_ / "enc.zip"), L"ch.txt", text);  // no password is ever set
  EXPECT_EQ(text, L"untouched");
}

TEST_F(EntryReadersTest, ZeroBytesDoNotCutTheText) {
  HandArchive a;
  // The explicit length keeps the zero bytes, at which a plain literal would end.
  const std::string utf16("h\0i\0", 4);
  a.entries.push_back({"utf16.txt", utf16});
  const std::wstring path = Archive("z.zip", a);
  std::wstring text;
  ZipReadEntryText(path, L"utf16.txt", text);
  // Without a byte order mark the data is not taken for UTF-16: each of the four bytes becomes one
  // character.
  EXPECT_EQ(text, std::wstring(L"h\0i\0", 4));
  uint64_t size = 0;
  std::string bytes;
  ZipReadEntryBytes(path, L"utf16.txt", size, bytes);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(bytes, utf16);
}

TEST_F(EntryReadersTest, FailuresLeaveTheOutputsAlone) {
  HandArchive a;
  a.entries.push_back({"good.txt", "good"});
  a.entries.push_back({"bad.txt", "damaged"});
  // Both headers get the same wrong CRC, so they agree with each other and only the check against
  // the data can fail.
  a.entries[1].tamper = [](ZipLocalHeader& l, ZipCentralHeader& c, std::string&) {
    l.crc32 ^= 4;
    c.crc32 ^= 4;
  };
  a.entries.push_back({"folder/", ""});
  a.entries[2].externalAttributes = 0x10;
  a.entries.push_back({"secret.txt", "xxxxxxxxxxxxxxxxxxxx"});
  // Only the flag is set and the payload stays plain, so the refusal has to come from the header.
  a.entries[3].tamper = [](ZipLocalHeader& l, ZipCentralHeader& c, std::string&) {
    l.flags = c.flags = kZipFlagEncrypted;
  };
  a.entries.push_back({"odd.txt", "data"});
  a.entries[4].tamper = [](ZipLocalHeader& l, ZipCentralHeader& c, std::string&) {
    l.method = c.method = 14;
  };
  const std::wstring path = Archive("f.zip", a);
  ASSERT_TRUE(WriteFileBytes(dir_ / "not.zip", "plain text, no archive"));

  struct Case {
    std::wstring archive, entry;
    ZipReadResult result;
  };
  // kMissing stands for an entry that cannot be found, which includes a file that is no archive or
  // does not exist. kFailed stands for an entry that is listed but cannot be delivered.
  const std::vector<Case> cases = {
      {path, L"missing.txt", ZipReadResult::kMissing},
      {path, L"bad.txt", ZipReadResult::kFailed},
      {path, L"folder\\", ZipReadResult::kFailed},
      {path, L"secret.txt", ZipReadResult::kFailed},
      {path, L"odd.txt", ZipReadResult::kFailed},
      {W(dir_ / "not.zip"), L"good.txt", ZipReadResult::kMissing},
      {W(dir_ / "none.zip"), L"good.txt", ZipReadResult::kMissing},
  };
  for (const Case& c : cases) {
    // Narrowing character by character works because the names are plain ASCII.
    SCOPED_TRACE(std::string(c.entry.begin(), c.entry.end()));
    std::wstring text = L"untouched";
    EXPECT_EQ(ZipReadEntryText(c.archive, c.entry, text), c.result);
    EXPECT_EQ(text, L"untouched");
    uint64_t size = 42;
    std::string bytes = "untouched";
    EXPECT_EQ(ZipReadEntryBytes(c.archive, c.entry, size, bytes), c.result);
    EXPECT_EQ(size, 42u);
    EXPECT_EQ(bytes, "untouched");
  }
  EXPECT_FALSE(ZipIsReadable(W(dir_ / "not.zip")));
  EXPECT_FALSE(ZipHasEntry(W(dir_ / "not.zip"), L"good.txt"));
  EXPECT_FALSE(ZipIsReadable(W(dir_ / "none.zip")));
  // A directory exists as a path but must not pass for an archive.
  EXPECT_FALSE(ZipIsReadable(W(dir_.Path())));
  // A failed entry does not spoil the archive for the next call.
  std::wstring text;
  ZipReadEntryText(path, L"good.txt", text);
  EXPECT_EQ(text, L"good");
}

// An entry of twice the default cap packed into some 100 KB: refused by its declared size
// before a byte is inflated, with the outputs untouched and the archive
// still usable for its other entries.
TEST_F(EntryReadersTest, CapsRefuseBombsAndOversizedEntries) {
  uint32_t crc = 0;
  const uint64_t inflated = 2 * kZipDefaultEntryCap;
  const std::string bomb = DeflatedZeros(inflated, crc);
  // Makes sure that the payload really is tiny beside the size it declares.
  ASSERT_LT(bomb.size(), 1u << 20);
  HandArchive a;
  a.entries.push_back({"small.txt", std::string(10000, 'x'), true});
  a.entries.push_back({"bomb.xhtml", "", false});
  // Puts the ready-made stream in place of the empty payload and makes method, CRC and sizes fit
  // it in both headers. The entry is consistent, so its size is the only ground for refusal.
  a.entries[1].tamper = [&](ZipLocalHeader& l, ZipCentralHeader& c, std::string& payload) {
    payload = bomb;
    l.method = c.method = kZipMethodDeflated;
    l.crc32 = c.crc32 = crc;
    l.compressedSize = c.compressedSize = static_cast<uint32_t>(bomb.size());
    l.uncompressedSize = c.uncompressedSize = static_cast<uint32_t>(inflated);
  };
  const std::wstring path = Archive("bomb.zip", a);

  std::wstring text = L"untouched";
  uint64_t size = 7;
  std::string bytes = "untouched";
  EXPECT_EQ(ZipReadEntryText(path, L"bomb.xhtml", text), ZipReadResult::kTooLarge);
  EXPECT_EQ(ZipReadEntryBytes(path, L"bomb.xhtml", size, bytes), ZipReadResult::kTooLarge);
  EXPECT_EQ(text, L"untouched");
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(bytes, "untouched");
  EXPECT_EQ(ZipReadEntryBytes(path, L"missing", size, bytes), ZipReadResult::kMissing);

  // The caller's cap, at the edge: exactly the entry's size is allowed.
  struct Case {
    uint64_t cap;
    ZipReadResult result;
  };
  // The entry has 10,000 bytes: a cap of 9,999 refuses it and 10,000 lets it through. A cap of 0
  // is a real limit and does not mean "unlimited".
  for (const Case& c : std::vector<Case>{{9999, ZipReadResult::kTooLarge},
                                         {10000, ZipReadResult::kOk},
                                         {0, ZipReadResult::kTooLarge}}) {
    SCOPED_TRACE(c.cap);
    bytes = "untouched";
    EXPECT_EQ(ZipReadEntryBytes(path, L"small.txt", size, bytes, c.cap), c.result);
    EXPECT_EQ(bytes, c.result == ZipReadResult::kOk ? std::string(10000, 'x') : "untouched");
    text = L"untouched";
    EXPECT_EQ(ZipReadEntryText(path, L"small.txt", text, c.cap), c.result);
    // 9 is the length of "untouched".
    EXPECT_EQ(text.size(), c.result == ZipReadResult::kOk ? 10000u : 9u);
  }
}

TEST_F(EntryReadersTest, ReplacedArchiveIsReadAfresh) {
  HandArchive first;
  first.entries.push_back({"ch.txt", "first version"});
  const std::wstring path = Archive("book.zip", first);
  std::wstring text;
  // This first read matters: it leaves the old archive cached, which the following steps then have
  // to get past.
  ZipReadEntryText(path, L"ch.txt", text);
  EXPECT_EQ(text, L"first version");

  // Replaced the way the downloader writes it: a new file renamed over.
  HandArchive second;
  second.entries.push_back({"ch.txt", "second version!"});
  second.entries.push_back({"new.txt", "added"});
  ASSERT_TRUE(WriteFileBytes(dir_ / "tmp.zip", second.Build()));
  // After the rename an open handle would still read the old file, so the reader has to notice
  // that the path now leads to another one.
  std::filesystem::rename(dir_ / "tmp.zip", dir_ / "book.zip");
  ZipReadEntryText(path, L"ch.txt", text);
  EXPECT_EQ(text, L"second version!");
  EXPECT_TRUE(ZipHasEntry(path, L"new.txt"));

  // Rewritten in place with the same size.
  HandArchive third = second;
  // The two spaces bring the text to 15 characters, as many as "second version!", so the file size
  // does not give the change away.
  third.entries[0].data = "third  version!";
  ASSERT_TRUE(WriteFileBytes(dir_ / "book.zip", third.Build()));
  ZipReadEntryText(path, L"ch.txt", text);
  EXPECT_EQ(text, L"third  version!");

  // Once the file is gone, the cached copy must not answer in its place.
  std::filesystem::remove(dir_ / "book.zip");
  EXPECT_FALSE(ZipIsReadable(path));
  text = L"kept";
  ZipReadEntryText(path, L"ch.txt", text);
  EXPECT_EQ(text, L"kept");
}

TEST_F(EntryReadersTest, ManyReadsKeepOneDescriptor) {
  HandArchive a;
  for (int i = 0; i < 50; ++i) a.entries.push_back({"e" + std::to_string(i), std::to_string(i)});
  const std::wstring path = Archive("many.zip", a);
  // The listing itself holds a descriptor while it runs. It is counted both times, so the
  // comparison still holds.
  auto openFiles = [] {
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
      (void)e;
      ++n;
    }
    return n;
  };
  std::wstring text;
  // Opens the archive before the first count, so that the descriptor the cache keeps is already
  // included in `before`.
  ZipReadEntryText(path, L"e0", text);
  const size_t before = openFiles();
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 50; ++i) {
      ASSERT_TRUE(ZipHasEntry(path, L"e" + std::to_wstring(i)));
      ZipReadEntryText(path, L"e" + std::to_wstring(i), text);
      ASSERT_EQ(text, std::to_wstring(i));
    }
  }
  // Equality means that 150 lookups and 150 reads neither leaked a descriptor nor opened another
  // to keep.
  EXPECT_EQ(openFiles(), before);
}

TEST_F(EntryReadersTest, ParallelReadersOnSharedAndSeparateArchives) {
  std::vector<std::wstring> paths;
  for (int k = 0; k < 6; ++k) {  // more archives than are kept open
    HandArchive a;
    for (int i = 0; i < 20; ++i) {
      // The letter tells the archive and the length tells the entry, so data from the wrong place
      // shows up in the comparison.
      a.entries.push_back(
          {"n" + std::to_string(i), std::string(1000 + i, static_cast<char>('a' + k)), i % 2 == 0});
    }
    paths.push_back(Archive("p" + std::to_string(k) + ".zip", a));
  }
  std::vector<std::thread> threads;
  // One counter per thread, allocated before the threads start, so no two threads write the same
  // element and no lock is needed.
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    // `t` is captured by value, because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 30; ++round) {
        // Thread 3 in round 5 takes archive 8 % 6 = 2 and entry 26 % 20 = 6, and expects 1,006
        // times 'c'. In any one round some threads share an archive while others use different
        // ones.
        const int k = (t + round) % 6;
        const int i = (t * 7 + round) % 20;
        uint64_t size = 0;
        std::string bytes;
        // The upper-case N makes these lookups depend on ignoring case too, as the entries are
        // named with a small n.
        ZipReadEntryBytes(paths[k], L"N" + std::to_wstring(i), size, bytes);
        if (size != 1000u + i || bytes != std::string(1000 + i, static_cast<char>('a' + k))) {
          ++failures[t];
        }
      }
    });
  }
  // The counters may be read only after all threads have been joined.
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
}  // namespace lumvel
