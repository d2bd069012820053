/*
 * Tests DeflateCompressor by feeding it generated input through a read callback, collecting what
 * its write callback receives and inflating that with zlib as an independent judge. Compress and
 * RawInflate carry the round trips, with input from seeded generators so that a failure can be
 * repeated. Other cases pin down the exact bytes for empty input, the stored-block layout and the
 * distance limit for matches. The rest cover a refused level, a refused write and the RawDeflate
 * helper.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive/DeflateCompressor.h"

namespace lumvel {
namespace {

// zlib's raw inflate; `ok` is false unless the stream ends exactly at its
// last byte.
std::string RawInflate(const std::string& data, bool& ok) {
  z_stream z{};
  ok = false;
  // Negative window bits select raw DEFLATE, without zlib header or checksum, and 15 allows the
  // full 32 KB window.
  if (inflateInit2(&z, -15) != Z_OK) return {};
  std::string out;
  std::vector<char> buffer(65536);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  int result = Z_OK;
  // A truncated stream ends the loop as well: with no input left and no progress possible, inflate
  // returns Z_BUF_ERROR, and `ok` stays false.
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer.data());
    z.avail_out = static_cast<uInt>(buffer.size());
    result = inflate(&z, Z_NO_FLUSH);
    out.append(buffer.data(), buffer.size() - z.avail_out);
  } while (result == Z_OK);
  ok = result == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return out;
}

// The standard fixes the sequence of mt19937, so a seed gives the same bytes on every platform.
std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// Text of mixed ASCII words and Chinese characters (UTF-8), repetitive the way
// novel text is.
std::string NovelText(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"the ",         "chapter ",     "said ",
                                       "\xe4\xbd\xa0", "\xe6\x88\x91", "\xe4\xbb\x96\xe4\xbb\xac",
                                       "\xe7\x9a\x84", "\xef\xbc\x8c", "\xe3\x80\x82\n",
                                       "sword ",       "night "};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) s += kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))];
  // Cuts to exactly n bytes, which the cases around 65,536 rely on. A Chinese character may be
  // split at the end, which does not matter to a byte compressor.
  s.resize(n);
  return s;
}

// `size` is the compressor's own count and `output` what the write callback got; the tests compare
// the two.
struct RunResult {
  std::string output;
  uint64_t size = 0;
  uint16_t flags = 0;
  std::string error;
};

// Compresses with reads of at most `readPiece` bytes at a time.
RunResult Compress(const std::string& input, size_t readPiece = SIZE_MAX) {
  RunResult r;
  size_t offset = 0;
  DeflateCompressor compressor(
      [&](uint8_t* buffer, size_t capacity) {
        // Gives 0 once the input is used up. As n never exceeds the remainder, the subtraction
        // cannot wrap below zero.
        size_t n = std::min({capacity, readPiece, input.size() - offset});
        std::memcpy(buffer, input.data() + offset, n);
        offset += n;
        return n;
      },
      [&](const uint8_t* data, size_t count) {
        r.output.append(reinterpret_cast<const char*>(data), count);
        return true;
      });
  // Start comes before Compress and fills in the flags. EXPECT is used because the ASSERT macros
  // need a function that returns void.
  EXPECT_TRUE(compressor.Start(8, r.flags));
  r.size = compressor.Compress();
  r.error = compressor.Error();
  return r;
}

TEST(DeflateCompressorTest, EmptyInputIsOneFixedBlockWithEndCode) {
  RunResult r = Compress("");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.size, 2u);
  // Ten bits padded to two bytes: the final bit 1, block type 01 and the seven zero bits of the
  // end code. The length is given because the literal contains a zero byte.
  EXPECT_EQ(r.output, std::string("\x03\x00", 2));
  EXPECT_EQ(r.flags & kDeflateMaximumFlag, kDeflateMaximumFlag);
}

TEST(DeflateCompressorTest, RoundTripsThroughZlib) {
  std::string repeated;
  for (int i = 0; i < 5000; ++i) repeated += "line " + std::to_string(i % 97) + " of the text\n";
  // Goes from incompressible bytes to a long run and back within one stream.
  std::string withRuns = RandomBytes(40000, 7) + std::string(70000, 'a') + RandomBytes(300, 8);
  struct Case {
    const char* label;
    std::string input;
  };
  const Case cases[] = {
      {"one byte", "x"},
      {"two bytes", "ab"},
      {"three equal bytes", "aaa"},
      {"short text", "hello hello hello hello"},
      {"zeros 200 KB", std::string(200000, '\0')},
      {"repeated lines", repeated},
      {"random 1 MB", RandomBytes(1 << 20, 1)},
      {"novel text 700 KB", NovelText(700000, 2)},
      {"window minus one", NovelText(65535, 3)},
      {"window", NovelText(65536, 4)},
      {"window plus one", NovelText(65537, 5)},
      {"random then runs", withRuns},
      {"all byte values",
       [] {
         std::string s;
         // Since 31 is odd, b * 31 takes all 256 values once per pass, and k shifts the order. The
         // 40 passes make 10,240 bytes.
         for (int k = 0; k < 40; ++k)
           for (int b = 0; b < 256; ++b) s += static_cast<char>((b * 31 + k) & 0xFF);
         return s;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RunResult r = Compress(c.input);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.size, r.output.size());
    bool ok = false;
    EXPECT_EQ(RawInflate(r.output, ok), c.input);
    EXPECT_TRUE(ok);
  }
}

TEST(DeflateCompressorTest, SmallReadsGiveAValidStream) {
  const std::string input = NovelText(150000, 9);
  // A read shorter than the capacity must not be taken for the end of the input.
  for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}}) {
    SCOPED_TRACE(piece);
    RunResult r = Compress(input, piece);
    EXPECT_EQ(r.error, "");
    bool ok = false;
    EXPECT_EQ(RawInflate(r.output, ok), input);
    EXPECT_TRUE(ok);
  }
}

TEST(DeflateCompressorTest, IncompressibleInputIsOneStoredBlock) {
  const std::string input = RandomBytes(300, 11);
  RunResult r = Compress(input);
  EXPECT_EQ(r.error, "");
  // One byte holds the three header bits and padding, and LEN and NLEN take two bytes each. ASSERT
  // stops the test here, before the bytes are indexed.
  ASSERT_EQ(r.output.size(), input.size() + 5);
  // Final bit set, block type 00, then LEN and NLEN.
  EXPECT_EQ(static_cast<uint8_t>(r.output[0]) & 0x07, 0x01);
  // Both lengths are little-endian: 300 is 0x012C, stored as 2C 01, and its complement 0xFED3 as
  // D3 FE.
  EXPECT_EQ(static_cast<uint8_t>(r.output[1]) | (static_cast<uint8_t>(r.output[2]) << 8), 300);
  EXPECT_EQ(static_cast<uint8_t>(r.output[3]) | (static_cast<uint8_t>(r.output[4]) << 8),
            0xFFFF - 300);
  EXPECT_EQ(r.output.substr(5), input);
}

// A 1,000-byte piece repeated at a given distance inside random data: found
// as a match only when the distance is within 32,506 bytes.
TEST(DeflateCompressorTest, MatchesStayWithinTheDistanceLimit) {
  const std::string piece = RandomBytes(1000, 21);
  for (size_t distance : {size_t{32000}, size_t{32700}}) {
    SCOPED_TRACE(distance);
    // The filler is shorter by the piece's own length, so the two copies start exactly `distance`
    // bytes apart: 1,000 + 31,000 for 32,000.
    std::string input = RandomBytes(5000, 22) + piece + RandomBytes(distance - piece.size(), 23) +
                        piece + RandomBytes(5000, 24);
    RunResult r = Compress(input);
    EXPECT_EQ(r.error, "");
    bool ok = false;
    EXPECT_EQ(RawInflate(r.output, ok), input);
    EXPECT_TRUE(ok);
    // DEFLATE itself allows both distances, so the size shows which were used. A match saves
    // nearly 1,000 bytes, of which 100 are left for codes and headers; without one, random data
    // only grows by its block headers.
    if (distance <= 32506) {
      EXPECT_LT(r.output.size(), input.size() - 900);
    } else {
      EXPECT_GT(r.output.size(), input.size());
    }
  }
}

TEST(DeflateCompressorTest, LevelOutsideOneToEightIsRefused) {
  // 0 and 9 lie just outside the accepted range. The flags must keep their starting value.
  for (int level : {0, 9, -1}) {
    DeflateCompressor compressor([](uint8_t*, size_t) { return size_t{0}; },
                                 [](const uint8_t*, size_t) { return true; });
    uint16_t flags = 0;
    EXPECT_FALSE(compressor.Start(level, flags));
    EXPECT_FALSE(compressor.Error().empty());
    EXPECT_EQ(flags, 0);
  }
}

TEST(DeflateCompressorTest, RefusedWriteFailsTheRun) {
  // Random data keeps the output about as large as the input, so there is plenty left to write
  // after the first refusal.
  const std::string input = RandomBytes(100000, 31);
  size_t offset = 0;
  int writes = 0;
  DeflateCompressor compressor(
      [&](uint8_t* buffer, size_t capacity) {
        size_t n = std::min(capacity, input.size() - offset);
        std::memcpy(buffer, input.data() + offset, n);
        offset += n;
        return n;
      },
      [&](const uint8_t*, size_t) {
        ++writes;
        return false;
      });
  uint16_t flags = 0;
  ASSERT_TRUE(compressor.Start(8, flags));
  // The result is ignored, since the failure is reported through Error().
  compressor.Compress();
  EXPECT_FALSE(compressor.Error().empty());
  EXPECT_EQ(writes, 1);
}

TEST(DeflateCompressorTest, RawDeflateHelperMatchesInput) {
  const std::string input = NovelText(20000, 41);
  std::string output;
  ASSERT_TRUE(RawDeflate(input, output));
  bool ok = false;
  EXPECT_EQ(RawInflate(output, ok), input);
  EXPECT_TRUE(ok);
  // The round trip alone would also pass with stored blocks; this shows that the helper really
  // compresses.
  EXPECT_LT(output.size(), input.size() / 2);
}

}  // namespace
}  // namespace lumvel
