/*
 * Checks the MD5 code from the streaming Md5Context up to the helpers for buffers, text, files and
 * request signatures. HexOf feeds a context in a single update, is itself tested against known
 * digests, and then serves as the reference for the piecewise, text and file tests. The helpers
 * depart from plain MD5 at the edges: empty text and empty or null buffers give all zeros, and an
 * empty or unreadable file gives an empty string.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "foundation/Digest.h"
#include "foundation/FileSystem.h"
#include "foundation/Settings.h"
#include "foundation/TextConvert.h"
#include "tests/support/TempDir.h"

namespace lumvel {
namespace {

using test::TempDir;

// Gives the real MD5 even of empty input (d41d8cd9...), unlike Md5HexOfText and the buffer
// helpers.
std::wstring HexOf(const std::string& bytes) {
  Md5Context context;
  context.Update(bytes.data(), bytes.size());
  return DigestToHex(context.Finish());
}

TEST(DigestTest, Rfc1321TestSuite) {
  const std::pair<std::string, std::wstring> cases[] = {
      {"", L"d41d8cd98f00b204e9800998ecf8427e"},
      {"a", L"0cc175b9c0f1b6a831c399e269772661"},
      {"abc", L"900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", L"f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", L"c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       L"d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       L"57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(HexOf(input), expected) << input;
}

TEST(DigestTest, PiecewiseUpdatesEqualOneUpdate) {
  std::string data;
  // The factor 7 is odd, so the bytes run through all 256 values before they repeat.
  for (int i = 0; i < 1000; ++i) data += static_cast<char>(i * 7);
  const std::wstring whole = HexOf(data);
  // MD5 works on 64-byte blocks and keeps 8 bytes of the last one for the length. The steps
  // therefore lie on and beside 56 and 64, with small ones that fill a block slowly and 200, which
  // spans several.
  for (size_t step : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 200u}) {
    Md5Context context;
    for (size_t at = 0; at < data.size(); at += step) {
      // The last piece may be short: with step 3 the update at offset 999 has just one byte.
      context.Update(data.data() + at, std::min(step, data.size() - at));
    }
    EXPECT_EQ(DigestToHex(context.Finish()), whole) << step;
  }
  // Lengths around the padding boundary.
  for (size_t length = 50; length < 130; ++length) {
    Md5Context a;
    a.Update(data.data(), length);
    Md5Context b;
    b.Update(data.data(), length / 2);
    // Takes the rest and not another half, so odd lengths lose nothing: 51 is split into 25 and
    // 26.
    b.Update(data.data() + length / 2, length - length / 2);
    EXPECT_EQ(a.Finish(), b.Finish()) << length;
  }
}

TEST(DigestTest, BufferAndText) {
  Md5Digest digest;
  // Filled with another value first, so the zeros expected below must have been written by the
  // call.
  digest.fill(0xAB);
  Md5OfBuffer(0, reinterpret_cast<const uint8_t*>("x"), digest);
  EXPECT_EQ(DigestToHex(digest), std::wstring(32, L'0'));
  // A null pointer with a length of 3 is handled like empty input and not read.
  EXPECT_EQ(Md5HexOfBuffer(3, nullptr, digest), std::wstring(32, L'0'));
  EXPECT_EQ(Md5HexOfBuffer(3, reinterpret_cast<const uint8_t*>("abc"), digest),
            L"900150983cd24fb0d6963f7d28e17f72");

  EXPECT_EQ(Md5HexOfText(L""), std::wstring(32, L'0'));
  EXPECT_EQ(Md5HexOfText(L"abc"), L"900150983cd24fb0d6963f7d28e17f72");
  // Text is digested as its UTF-8 bytes, not as wide characters in memory.
  EXPECT_EQ(Md5HexOfText(L"\u4e2d\u6587"), HexOf("\xe4\xb8\xad\xe6\x96\x87"));
  EXPECT_EQ(Md5HexOfText(L"\U0001F600"), HexOf("\xf0\x9f\x98\x80"));  // 4-byte form
}

TEST(DigestTest, FileDigests) {
  TempDir dir;
  const std::wstring base = PathFromNative(dir.Path().string());
  const std::wstring small = JoinPath(base, L"abc");
  ASSERT_TRUE(WriteFileBytes(small, "abc"));
  Md5Digest digest{};
  EXPECT_EQ(Md5HexOfFile(small, &digest), L"900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(DigestToHex(digest), L"900150983cd24fb0d6963f7d28e17f72");

  // Covers an exact multiple of 64 KiB, one byte more, and a larger file with a short tail, so
  // that reading in pieces neither drops nor repeats bytes.
  for (size_t size : {65536u, 65537u, (1u << 20) + 5u}) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 31 + 7);
    const std::wstring path = JoinPath(base, L"block");
    ASSERT_TRUE(WriteFileBytes(path, data));
    EXPECT_EQ(Md5HexOfFile(path), HexOf(data)) << size;
  }

  const std::wstring empty = JoinPath(base, L"empty");
  ASSERT_TRUE(WriteFileBytes(empty, ""));
  // An empty file gives the same result as a failed read, so callers cannot tell the two apart by
  // this text.
  EXPECT_EQ(Md5HexOfFile(empty), L"");
  EXPECT_EQ(Md5HexOfFile(JoinPath(base, L"missing")), L"");
  EXPECT_EQ(Md5HexOfFile(base), L"");  // a folder cannot be read
  // A recognisable value that shows whether a failed call has written to the digest.
  digest.fill(7);
  EXPECT_FALSE(Md5OfFile(base, digest));
  EXPECT_EQ(digest[0], 7);  // untouched on failure

  // A FIFO without a writer must neither block nor give a digest.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(Md5HexOfFile(JoinPath(base, L"pipe")), L"");
}

TEST(DigestTest, RequestSignatureDigestsPrefixValueAndKey) {
  TempDir dir;
  // Both folders are redirected before the settings are asked for the signing key.
  test::ScopedEnv data("XDG_DATA_HOME", dir.Path().string());
  test::ScopedEnv config("XDG_CONFIG_HOME", dir.Path().string());
  const std::wstring key = AppSettings::Instance().RequestSigningKey();
  ASSERT_FALSE(key.empty());
  // The digested text is prefix, value, key, although the value is the first argument. The two
  // literals merge into "prefixvalue" before the key is appended.
  EXPECT_EQ(RequestSignature(L"value", L"prefix"), Md5HexOfText(L"prefix"
                                                                L"value" +
                                                                key));
  // Swapping the arguments changes the digested text to "valueprefix" plus key, so their order
  // matters.
  EXPECT_NE(RequestSignature(L"value", L"prefix"), RequestSignature(L"prefix", L"value"));
}

}  // namespace
}  // namespace lumvel
