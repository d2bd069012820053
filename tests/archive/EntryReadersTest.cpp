#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "archive/EntryReaders.h"
#include "tests/archive/ZipTestArchives.h"
#include "tests/support/TempDir.h"

namespace lumvel {
namespace {

using test::TempDir;
using test::WriteFileBytes;
using ziptest::HandArchive;
using ziptest::HandEntry;
using ziptest::RunIn;
using ziptest::W;

class EntryReadersTest : public ::testing::Test {
 protected:
  void TearDown() override { ZipCloseCachedArchives(); }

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
  EXPECT_TRUE(ZipHasEntry(path, L"OEBPS\\Text\\ch1.xhtml"));
  EXPECT_TRUE(ZipHasEntry(path, L"oebps\\text\\CH1.XHTML"));
  EXPECT_TRUE(ZipHasEntry(path, L"OEBPS/Text/ch1.xhtml"));
  EXPECT_FALSE(ZipHasEntry(path, L"OEBPS\\Text\\ch2.xhtml"));

  std::wstring text = L"old";
  ZipReadEntryText(path, L"OEBPS\\Text\\ch1.xhtml", text);
  EXPECT_EQ(text, L"<p>\u4E2D</p>");
  ZipReadEntryText(path, L"bom.txt", text);
  EXPECT_EQ(text, L"text");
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
  for (int i = 0; i < 30000; ++i) chapter += static_cast<char>('a' + (i * 7919) % 26);
  ASSERT_TRUE(WriteFileBytes(src / "ch.txt", chapter));
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(WriteFileBytes(src / ("c" + std::to_string(i) + ".txt"), chapter));
  }
  ASSERT_EQ(RunIn(src, {"zip", "-q", "-0", "-s", "64k", (dir_ / "split.zip").string(), "c0.txt",
                        "c1.txt", "c2.txt", "c3.txt"}),
            0);
  ASSERT_TRUE(std::filesystem::exists(dir_ / "split.z01"));
  std::wstring text;
  ZipReadEntryText(W(dir_ / "split.zip"), L"c3.txt", text);
  EXPECT_EQ(text, std::wstring(chapter.begin(), chapter.end()));

  ASSERT_EQ(RunIn(src, {"zip", "-q", "-P", "pw", (dir_ / "enc.zip").string(), "ch.txt"}), 0);
  EXPECT_TRUE(ZipIsReadable(W(dir_ / "enc.zip")));
  EXPECT_TRUE(ZipHasEntry(W(dir_ / "enc.zip"), L"ch.txt"));
  text = L"untouched";
  ZipReadEntryText(W(dir_ / "enc.zip"), L"ch.txt", text);  // no password is ever set
  EXPECT_EQ(text, L"untouched");
}

TEST_F(EntryReadersTest, ZeroBytesDoNotCutTheText) {
  HandArchive a;
  const std::string utf16("h\0i\0", 4);
  a.entries.push_back({"utf16.txt", utf16});
  const std::wstring path = Archive("z.zip", a);
  std::wstring text;
  ZipReadEntryText(path, L"utf16.txt", text);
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
  a.entries[1].tamper = [](ZipLocalHeader& l, ZipCentralHeader& c, std::string&) {
    l.crc32 ^= 4;
    c.crc32 ^= 4;
  };
  a.entries.push_back({"folder/", ""});
  a.entries[2].externalAttributes = 0x10;
  a.entries.push_back({"secret.txt", "xxxxxxxxxxxxxxxxxxxx"});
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
  };
  const std::vector<Case> cases = {
      {path, L"missing.txt"},
      {path, L"bad.txt"},
      {path, L"folder\\"},
      {path, L"secret.txt"},
      {path, L"odd.txt"},
      {W(dir_ / "not.zip"), L"good.txt"},
      {W(dir_ / "none.zip"), L"good.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry.begin(), c.entry.end()));
    std::wstring text = L"untouched";
    ZipReadEntryText(c.archive, c.entry, text);
    EXPECT_EQ(text, L"untouched");
    uint64_t size = 42;
    std::string bytes = "untouched";
    ZipReadEntryBytes(c.archive, c.entry, size, bytes);
    EXPECT_EQ(size, 42u);
    EXPECT_EQ(bytes, "untouched");
  }
  EXPECT_FALSE(ZipIsReadable(W(dir_ / "not.zip")));
  EXPECT_FALSE(ZipHasEntry(W(dir_ / "not.zip"), L"good.txt"));
  EXPECT_FALSE(ZipIsReadable(W(dir_ / "none.zip")));
  EXPECT_FALSE(ZipIsReadable(W(dir_.Path())));
  // A failed entry does not spoil the archive for the next call.
  std::wstring text;
  ZipReadEntryText(path, L"good.txt", text);
  EXPECT_EQ(text, L"good");
}

TEST_F(EntryReadersTest, ReplacedArchiveIsReadAfresh) {
  HandArchive first;
  first.entries.push_back({"ch.txt", "first version"});
  const std::wstring path = Archive("book.zip", first);
  std::wstring text;
  ZipReadEntryText(path, L"ch.txt", text);
  EXPECT_EQ(text, L"first version");

  // Replaced the way the downloader writes it: a new file renamed over.
  HandArchive second;
  second.entries.push_back({"ch.txt", "second version!"});
  second.entries.push_back({"new.txt", "added"});
  ASSERT_TRUE(WriteFileBytes(dir_ / "tmp.zip", second.Build()));
  std::filesystem::rename(dir_ / "tmp.zip", dir_ / "book.zip");
  ZipReadEntryText(path, L"ch.txt", text);
  EXPECT_EQ(text, L"second version!");
  EXPECT_TRUE(ZipHasEntry(path, L"new.txt"));

  // Rewritten in place with the same size.
  HandArchive third = second;
  third.entries[0].data = "third  version!";
  ASSERT_TRUE(WriteFileBytes(dir_ / "book.zip", third.Build()));
  ZipReadEntryText(path, L"ch.txt", text);
  EXPECT_EQ(text, L"third  version!");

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
  auto openFiles = [] {
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
      (void)e;
      ++n;
    }
    return n;
  };
  std::wstring text;
  ZipReadEntryText(path, L"e0", text);
  const size_t before = openFiles();
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 50; ++i) {
      ASSERT_TRUE(ZipHasEntry(path, L"e" + std::to_wstring(i)));
      ZipReadEntryText(path, L"e" + std::to_wstring(i), text);
      ASSERT_EQ(text, std::to_wstring(i));
    }
  }
  EXPECT_EQ(openFiles(), before);
}

TEST_F(EntryReadersTest, ParallelReadersOnSharedAndSeparateArchives) {
  std::vector<std::wstring> paths;
  for (int k = 0; k < 6; ++k) {  // more archives than are kept open
    HandArchive a;
    for (int i = 0; i < 20; ++i) {
      a.entries.push_back(
          {"n" + std::to_string(i), std::string(1000 + i, static_cast<char>('a' + k)), i % 2 == 0});
    }
    paths.push_back(Archive("p" + std::to_string(k) + ".zip", a));
  }
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 30; ++round) {
        const int k = (t + round) % 6;
        const int i = (t * 7 + round) % 20;
        uint64_t size = 0;
        std::string bytes;
        ZipReadEntryBytes(paths[k], L"N" + std::to_wstring(i), size, bytes);
        if (size != 1000u + i || bytes != std::string(1000 + i, static_cast<char>('a' + k))) {
          ++failures[t];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
}  // namespace lumvel
