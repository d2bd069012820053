/*
 * Drives a volume store over small files in a temporary folder and checks how volumes are named,
 * how reads pass from one volume to the next, how a short read becomes an error and what a
 * signature search returns. The store tests share one order of calls: Open, then InitVolumes with
 * the last volume's number where volumes matter, then reads or seeks, then Close. The final test
 * checks that a cipher object undoes what another one encrypted with the same password.
 */
#include <gtest/gtest.h>

#include "archive/TraditionalCipher.h"
#include "archive/ZipError.h"
#include "archive/ZipVolumeStore.h"
#include "tests/support/ZipTestArchives.h"
#include "tests/support/TempDir.h"

namespace lumvel {
namespace {

using test::TempDir;
using test::WriteFileBytes;
using ziptest::W;

TEST(ZipVolumeStoreTest, EndRecordVolumeDecidesTheMode) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "book.zip", std::string(64, 'x')));
  ZipVolumeStore store;
  store.Open(StoreMode::kReadOnly, W(dir / "book.zip"));
  EXPECT_EQ(store.Mode(), VolumeMode::kUnknown);
  store.InitVolumes(0);
  EXPECT_EQ(store.Mode(), VolumeMode::kSingle);
  EXPECT_EQ(store.SegmentState(), 0);
  store.Close(false);

  store.Open(StoreMode::kReadOnly, W(dir / "book.zip"));
  store.InitVolumes(3);  // a fixed disk: split, the last volume is 3
  EXPECT_EQ(store.Mode(), VolumeMode::kSplit);
  EXPECT_EQ(store.LastVolume(), 3);
  EXPECT_EQ(store.SegmentState(), -1);
  // Numbers in names run one ahead of the volume index and have at least two digits: volume 0 is
  // .z01 and volume 99 is .z100. The last volume, 3 here, keeps the .zip name.
  EXPECT_EQ(store.VolumeName(0), W(dir / "book.z01"));
  EXPECT_EQ(store.VolumeName(2), W(dir / "book.z03"));
  EXPECT_EQ(store.VolumeName(3), W(dir / "book.zip"));
  EXPECT_EQ(store.VolumeName(99), W(dir / "book.z100"));
  // Count 0 never changes volume; a missing volume is the platform's error.
  char b[1];
  store.Read(b, 0, false);
  EXPECT_EQ(store.CurrentVolume(), 3);
  try {
    store.SwitchToVolume(0);
    FAIL();
  } catch (const ZipError& e) {
    // 2 is the system's code for a file that does not exist; book.z01 was never written.
    EXPECT_EQ(e.Code(), 2);
    EXPECT_EQ(e.FileName(), W(dir / "book.z01"));
  }
  store.Close(true);
  EXPECT_TRUE(store.IsClosed());
}

TEST(ZipVolumeStoreTest, ReadsCrossVolumesUnlessAtOnce) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "s.z01", "abc"));
  ASSERT_TRUE(WriteFileBytes(dir / "s.z02", "defg"));
  ASSERT_TRUE(WriteFileBytes(dir / "s.zip", "hi"));
  ZipVolumeStore store;
  store.Open(StoreMode::kReadOnly, W(dir / "s.zip"));
  store.InitVolumes(2);
  store.SwitchToVolume(0);
  char b[9] = {};
  // Nine bytes need all three files, 3 + 4 + 2, so one call crosses two volume borders.
  store.Read(b, 9, false);
  EXPECT_EQ(std::string(b, 9), "abcdefghi");
  EXPECT_EQ(store.CurrentVolume(), 2);
  try {
    store.Read(b, 1, false);  // nothing after the last volume
    FAIL();
  } catch (const ZipError& e) {
    EXPECT_EQ(e.Code(), kZipErrorDamaged);
  }
  store.SwitchToVolume(0);
  // Offset 3 is the end of s.z01, so the next read gets nothing there and has to start in s.z02.
  store.Stream().Seek(3, kSeekBegin);
  store.Read(b, 2, true);  // an empty read moves on and retries
  EXPECT_EQ(std::string(b, 2), "de");
  try {
    // Only "fg" is left in s.z02. Four bytes at once would run into s.zip, so the read fails and
    // the error names the volume where the data ran out.
    store.Read(b, 4, true);  // a record may not be cut
    FAIL();
  } catch (const ZipError& e) {
    EXPECT_EQ(e.Code(), kZipErrorDamaged);
    EXPECT_EQ(e.FileName(), W(dir / "s.z02"));
  }
  store.Close(true);
}

TEST(ZipVolumeStoreTest, SingleFileShortReadIsDamage) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "one.zip", "abc"));
  ZipVolumeStore store;
  store.Open(StoreMode::kReadOnly, W(dir / "one.zip"));
  store.InitVolumes(0);
  char b[4];
  try {
    store.Read(b, 4, false);
    FAIL();
  } catch (const ZipError& e) {
    EXPECT_EQ(e.Code(), kZipErrorDamaged);
    EXPECT_EQ(e.FileName(), W(dir / "one.zip"));
  }
  store.Close(true);
}

TEST(ZipVolumeStoreTest, SignatureSearchFindsTheLastOccurrence) {
  TempDir dir;
  // The first signature starts at 40000 and the second at 40000 + 4 + 40000 = 80004.
  std::string data =
      std::string(40000, 'a') + "PK\x05\x06" + std::string(40000, 'b') + "PK\x05\x06" + "tail";
  ASSERT_TRUE(WriteFileBytes(dir / "s.bin", data));
  ZipVolumeStore store;
  store.Open(StoreMode::kReadOnly, W(dir / "s.bin"));
  store.Stream().SeekAbsolute(0, false);
  EXPECT_EQ(store.SignatureSearch(kZipEndRecordSignature, 1000000), 80004);
  store.Stream().Seek(80004, kSeekBegin);
  EXPECT_EQ(store.SignatureSearch(kZipEndRecordSignature, 1000000), 40000);
  // The earlier signature lies 40004 bytes before this position, so a depth of 30000 cannot reach
  // it.
  store.Stream().Seek(80004, kSeekBegin);
  EXPECT_EQ(store.SignatureSearch(kZipEndRecordSignature, 30000), -1);  // beyond the depth
  store.Stream().SeekAbsolute(0, false);
  EXPECT_EQ(store.SignatureSearch(kZip64LocatorSignature, 1000000), -1);
  store.Close(false);
}

TEST(TraditionalCipherTest, EncryptThenDecryptRoundTrips) {
  const ZipBytes password = {'p', 'w'};
  std::string text = "The quick brown fox jumps over the lazy dog";
  ZipBytes data(text.begin(), text.end());
  TraditionalCipher a;
  a.InitKeys(password);
  a.Encrypt(data.data(), static_cast<uint32_t>(data.size()));
  EXPECT_NE(std::string(data.begin(), data.end()), text);
  TraditionalCipher b;
  // The keys of this cipher change with each byte handled, so decryption needs a fresh object set
  // up from the password, not the state left in the first one.
  b.InitKeys(password);
  b.Decrypt(data.data(), static_cast<uint32_t>(data.size()));
  EXPECT_EQ(std::string(data.begin(), data.end()), text);
  EXPECT_TRUE(b.Supports(0));
  EXPECT_FALSE(b.Supports(255));
}

}  // namespace
}  // namespace lumvel
