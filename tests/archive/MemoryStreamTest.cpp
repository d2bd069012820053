/*
 * Checks two byte streams: a growable buffer in memory and a wrapper around a file descriptor. The
 * memory cases separate capacity, length and position, and expect a ZipError without a file name
 * when the buffer cannot grow or a seek leaves its range. The descriptor cases work on real files
 * in a temporary folder and expect the system's errno together with the path. The last argument of
 * Open chooses between throwing and returning false.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "archive/DescriptorFile.h"
#include "archive/MemoryStream.h"
#include "archive/ZipError.h"
#include "tests/support/ZipTestArchives.h"
#include "tests/support/TempDir.h"

namespace lumvel {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;
using ziptest::W;

// Runs f and turns a ZipError into its code, with 0 for no error. The name must be empty because a
// memory stream has no file. Other exceptions pass through and fail the test.
int CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ZipError& e) {
    EXPECT_TRUE(e.FileName().empty());
    return e.Code();
  }
  return 0;
}

TEST(MemoryStreamTest, WriteOf3000BytesWithStep1024) {
  MemoryStream s(1024, true);
  std::string data(3000, 'a');
  s.Write(data.data(), 3000);
  // Capacity is rounded up to whole steps: 3000 bytes need three steps of 1024, so 3072.
  EXPECT_EQ(s.Capacity(), 3072u);
  EXPECT_EQ(s.Length(), 3000u);
  EXPECT_EQ(s.Position(), 3000u);
}

TEST(MemoryStreamTest, GrowsGeometricallyNotStepByStep) {
  MemoryStream s(1024, true);
  std::string chunk(1000, 'x');
  int reallocations = 0;
  uint32_t capacity = 0;
  for (int i = 0; i < 4000; ++i) {
    s.Write(chunk.data(), static_cast<uint32_t>(chunk.size()));
    if (s.Capacity() != capacity) {
      ++reallocations;
      capacity = s.Capacity();
    }
    EXPECT_EQ(capacity % 1024, 0u);
  }
  EXPECT_EQ(s.Length(), 4000000u);
  EXPECT_LT(reallocations, 20);  // 1 KB steps would need about 3,900
}

TEST(MemoryStreamTest, SeekPastTheEndGrowsButKeepsTheLength) {
  MemoryStream s(1024, true);
  s.Write("0123456789", 10);
  // The seek reserves room but adds no data: the length stays 10, and a read at 5000 finds
  // nothing.
  EXPECT_EQ(s.Seek(5000, kSeekBegin), 5000u);
  EXPECT_GE(s.Capacity(), 5000u);
  EXPECT_EQ(s.Length(), 10u);
  char b[4];
  EXPECT_EQ(s.Read(b, 4), 0u);
}

TEST(MemoryStreamTest, SeekRangeChecks) {
  MemoryStream s(1024, true);
  s.Write("0123456789", 10);
  // With 10 bytes written, -11 from the end would be position -1, while -10 is exactly 0 and
  // allowed.
  EXPECT_EQ(CodeOf([&] { s.Seek(-11, kSeekEnd); }), kZipErrorMemory);
  EXPECT_EQ(s.Seek(-10, kSeekEnd), 0u);
  EXPECT_EQ(CodeOf([&] { s.Seek(-1, kSeekBegin); }), kZipErrorMemory);
  s.Seek(4, kSeekBegin);
  EXPECT_EQ(s.Seek(-4, kSeekCurrent), 0u);
  s.Seek(4, kSeekBegin);
  EXPECT_EQ(CodeOf([&] { s.Seek(-5, kSeekCurrent); }), kZipErrorMemory);
  EXPECT_EQ(s.Seek(7, 9), 4u);  // unknown origin: nothing changes
  // Offsets have 64 bits and positions 32, so the range check must come before narrowing: 2^32 cut
  // to 32 bits would pass as position 0.
  EXPECT_EQ(CodeOf([&] { s.Seek(int64_t{1} << 32, kSeekBegin); }), kZipErrorMemory);
  EXPECT_EQ(CodeOf([&] { s.Seek(INT64_MIN, kSeekEnd); }), kZipErrorMemory);
  EXPECT_EQ(s.Position(), 4u);  // failures leave the position
}

TEST(MemoryStreamTest, ReadResizeAndClose) {
  MemoryStream s(16, true);
  s.Write("abcdef", 6);
  s.Rewind();
  char b[8] = {};
  EXPECT_EQ(s.Read(b, 4), 4u);
  EXPECT_EQ(std::string(b, 4), "abcd");
  EXPECT_EQ(s.Read(b, 8), 2u);
  // The two reads left the position at 6. Shrinking to 3 pulls it back to the new end, and growing
  // to 100 afterwards does not move it.
  s.Resize(3);
  EXPECT_EQ(s.Length(), 3u);
  EXPECT_EQ(s.Position(), 3u);
  s.Resize(100);
  EXPECT_EQ(s.Length(), 100u);
  EXPECT_EQ(s.Position(), 3u);
  s.Close();
  EXPECT_FALSE(s.IsOpen());
  EXPECT_EQ(CodeOf([&] { s.Write("x", 1); }), kZipErrorMemory);  // a closed stream cannot grow
  EXPECT_FALSE(s.Open(L"/tmp/x", kStreamRead, false));
}

TEST(MemoryStreamTest, ZeroGrowStepCannotGrow) {
  MemoryStream s(0, true);
  // Even one byte needs room, and a step of 0 adds none. The failed write must not change the
  // length.
  EXPECT_EQ(CodeOf([&] { s.Write("x", 1); }), kZipErrorMemory);
  EXPECT_EQ(s.Length(), 0u);
}

TEST(DescriptorFileTest, MissingFileThrowsErrnoWithPath) {
  TempDir dir;
  const std::wstring path = W(dir / "missing.zip");
  DescriptorFile f;
  try {
    f.Open(path.c_str(), 0x45, true);
    FAIL() << "no error";
  } catch (const ZipError& e) {
    // Code 2 is ENOENT, handed on unchanged as the code of the ZipError.
    EXPECT_EQ(e.Code(), 2);
    EXPECT_EQ(e.FileName(), path);
  }
  EXPECT_FALSE(f.Open(path.c_str(), 0x45, false));
  EXPECT_FALSE(f.IsOpen());
}

// A close that fails is not repeated: the number may belong to another file
// by then.
TEST(DescriptorFileTest, FailedCloseIsNotRepeated) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "a.zip", "a"));
  ASSERT_TRUE(WriteFileBytes(dir / "b.txt", "b"));
  const std::wstring path = W(dir / "a.zip");
  int other = -1;
  {
    // POSIX open returns the lowest free number, so opening and closing a probe tells which number
    // f will get.
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    ::close(probe);
    DescriptorFile f;
    ASSERT_TRUE(f.Open(path.c_str(), 0x45, true));
    ::close(probe);  // the lowest free number went to f: pull it away
    try {
      f.Close();
      FAIL() << "no error";
    } catch (const ZipError& e) {
      EXPECT_EQ(e.Code(), EBADF);
      EXPECT_EQ(e.FileName(), path);
    }
    EXPECT_FALSE(f.IsOpen());
    // Takes over the number that f has just lost while f is still alive; its destructor runs at
    // the end of this block.
    other = ::open((dir / "b.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(other, probe);
  }
  // F_GETFD gives -1 for a closed descriptor, so this proves that the destructor of f left the
  // reused number alone.
  EXPECT_NE(::fcntl(other, F_GETFD), -1);
  ::close(other);
}

TEST(DescriptorFileTest, ModesTruncateOnlyWhenWriting) {
  TempDir dir;
  const auto file = dir / "a.bin";
  ASSERT_TRUE(WriteFileBytes(file, "hello"));
  {
    DescriptorFile f;
    ASSERT_TRUE(f.Open(W(file).c_str(), kStreamRead, true));  // no 0x40, still kept
    EXPECT_EQ(f.Size(), 5u);
    EXPECT_EQ(f.Path(), W(file));
  }
  EXPECT_EQ(ReadFileBytes(file), "hello");
  {
    DescriptorFile f;
    ASSERT_TRUE(f.Open(W(file).c_str(), 0x47, true));
    EXPECT_EQ(f.Size(), 5u);
  }
  const auto created = dir / "new.bin";
  {
    DescriptorFile f;
    ASSERT_TRUE(f.Open(W(created).c_str(), 0x27, true));
    f.Write("abc", 3);
    f.Flush();
  }
  EXPECT_EQ(ReadFileBytes(created), "abc");
  {
    DescriptorFile f;
    ASSERT_TRUE(f.Open(W(created).c_str(), 0x27, true));  // truncates
    EXPECT_EQ(f.Size(), 0u);
    f.Close();
    EXPECT_TRUE(f.Path().empty());
  }
}

TEST(DescriptorFileTest, SeeksBeyondFourGigabytes) {
  TempDir dir;
  const auto file = dir / "sparse.bin";
  DescriptorFile f;
  ASSERT_TRUE(f.Open(W(file).c_str(), 0x27, true));
  const uint64_t far = (uint64_t{1} << 32) + 10;
  EXPECT_EQ(f.Seek(static_cast<int64_t>(far), kSeekBegin), far);
  f.Write("z", 1);
  EXPECT_EQ(f.Size(), far + 1);
  // With false the offset counts back from the end: the size is 4,294,967,307, and one byte less
  // is far.
  EXPECT_EQ(f.SeekAbsolute(1, false), far);
  char c = 0;
  EXPECT_EQ(f.Read(&c, 1), 1u);
  EXPECT_EQ(c, 'z');
  EXPECT_EQ(f.Tell(), far + 1);
}

TEST(DescriptorFileTest, FolderIsNoArchiveFile) {
  TempDir dir;
  DescriptorFile f;
  EXPECT_FALSE(f.Open(W(dir.Path()).c_str(), kStreamRead, false));
}

}  // namespace
}  // namespace lumvel
