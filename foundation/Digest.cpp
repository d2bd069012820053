/*
 * Computes MD5 digests of memory, text and files and turns them into hexadecimal text. Bytes enter
 * through Md5Context, which buffers whatever does not fill a 64-byte block and hands whole blocks
 * to Transform; Finish sends its padding through the same Update path before it reads the state
 * out. The helpers for buffers, texts and files each build a context of their own, so no hashing
 * state passes from one call to the next. Empty text or buffer input ends as zero digits, whereas
 * a file without a digest ends as an empty string.
 */
#include "foundation/Digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "foundation/FileSystem.h"
#include "foundation/Settings.h"
#include "foundation/TextConvert.h"

namespace lumvel {
namespace {

// Bytes per read when digesting a file.
constexpr size_t kFileBlockSize = 1 << 20;

// `bits` must lie between 1 and 31: 0 would shift right by 32, which is undefined for a 32-bit
// value. Rotate(0x80000001, 4) gives 0x10 | 0x8 = 0x18.
inline uint32_t Rotate(uint32_t value, int bits) {
  return (value << bits) | (value >> (32 - bits));
}

// Copying with memcpy allows any alignment of `p`, which matters because Update passes the
// caller's own pointer on to Transform. The bytes 01 02 00 00 give 0x0201, or 513, on hosts of
// either byte order.
inline uint32_t LoadLittle(const uint8_t* p) {
  uint32_t value;
  std::memcpy(&value, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  value = __builtin_bswap32(value);
#endif
  return value;
}

// The four round functions of RFC 1321 in forms that need fewer operations.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// A bitwise choice: where z has a 1 the result takes x, elsewhere y. MD5_F does the same with x
// choosing between y and z.
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Expands to two statements, so it cannot be the body of an if or a loop without braces. Only the
// first word argument changes.
#define MD5_STEP(f, a, b, c, d, x, t, s) \
  (a) += f((b), (c), (d)) + (x) + (t);   \
  (a) = Rotate((a), (s)) + (b)

// Runs the block transform over `blocks` 64-byte blocks.
void Transform(uint32_t state[4], const uint8_t* data, size_t blocks) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; blocks > 0; --blocks, data += 64) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLittle(data + 4 * i);
    // Kept because the steps below overwrite a to d, while the block's result is the sum of the
    // old and new values modulo 2^32.
    const uint32_t aa = a, bb = b, cc = c, dd = d;

    // The word arguments rotate from step to step instead of the values moving between variables.
    // Each step reads the result of the one before it, so the lines cannot be reordered.
    MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070db, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62a, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7be, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438e, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821, 22);

    // The message index now advances by 5 modulo 16 (1, 6, 11, 0); in the next two groups it
    // advances by 3 and then by 7.
    MD5_STEP(MD5_G, a, b, c, d, x[1], 0xf61e2562, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[6], 0xc040b340, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[11], 0x265e5a51, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[0], 0xe9b6c7aa, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[5], 0xd62f105d, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[10], 0x02441453, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[15], 0xd8a1e681, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[4], 0xe7d3fbc8, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[9], 0x21e1cde6, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[14], 0xc33707d6, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[3], 0xf4d50d87, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[8], 0x455a14ed, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[13], 0xa9e3e905, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[2], 0xfcefa3f8, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[7], 0x676f02d9, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[12], 0x8d2a4c8a, 20);

    MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380c, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23);

    MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47d, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391, 21);

    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I
#undef MD5_STEP

}  // namespace

Md5Context::Md5Context() { Reset(); }

void Md5Context::Reset() {
  bitCount_ = 0;
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
  std::memset(buffer_, 0, sizeof buffer_);
}

void Md5Context::Update(const void* data, size_t length) {
  if (data == nullptr || length == 0) return;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // The fill level of the buffer is derived, not stored: after 70 bytes the count is 560 bits, 560
  // >> 3 = 70 and 70 & 63 = 6. It must be read before the count grows on the next line.
  size_t used = static_cast<size_t>((bitCount_ >> 3) & 63);
  bitCount_ += static_cast<uint64_t>(length) << 3;
  if (used > 0) {
    const size_t room = 64 - used;
    // Input that cannot complete the block stays in the buffer. Input of exactly `room` bytes goes
    // on and is transformed at once, so the buffer never stays full between calls.
    if (length < room) {
      std::memcpy(buffer_ + used, bytes, length);
      return;
    }
    std::memcpy(buffer_ + used, bytes, room);
    Transform(state_, buffer_, 1);
    bytes += room;
    length -= room;
  }
  const size_t blocks = length / 64;
  if (blocks > 0) {
    // Whole blocks are hashed straight from the caller's memory without passing through the
    // buffer.
    Transform(state_, bytes, blocks);
    bytes += blocks * 64;
    length -= blocks * 64;
  }
  // Here the buffer is empty, either from the start or because its block was just transformed, so
  // the rest goes to its beginning.
  if (length > 0) std::memcpy(buffer_, bytes, length);
}

Md5Digest Md5Context::Finish() {
  // Taken before padding, because the Update calls below also raise bitCount_ and the message
  // length must not include them.
  const uint64_t bits = bitCount_;
  static const uint8_t kPadding[64] = {0x80};
  const size_t used = static_cast<size_t>((bits >> 3) & 63);
  // Pads until 8 bytes remain in a block. With 3 bytes used, 53 are added to reach 56; with 60
  // used there is no room left, so 60 more lead to 120, which is 56 in the following block.
  Update(kPadding, used < 56 ? 56 - used : 120 - used);
  uint8_t length[8];
  // Lowest byte first: a 3-byte message has 24 bits, so length[0] is 24 and the others are 0.
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (8 * i));
  Update(length, 8);
  Md5Digest digest;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(state_[i] >> (8 * j));
  }
  return digest;
}

void Md5OfBuffer(int32_t length, const uint8_t* data, Md5Digest& digest) {
  digest.fill(0);
  if (data == nullptr || length < 1) return;
  Md5Context context;
  context.Update(data, static_cast<size_t>(length));
  digest = context.Finish();
}

std::wstring DigestToHex(const Md5Digest& digest) {
  static const wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring text(32, L'0');
  for (size_t i = 0; i < digest.size(); ++i) {
    // High half first, so the byte 0x3f becomes '3' and then 'f'.
    text[2 * i] = kDigits[digest[i] >> 4];
    text[2 * i + 1] = kDigits[digest[i] & 15];
  }
  return text;
}

std::wstring Md5HexOfText(const std::wstring& text) {
  Md5Digest digest{};
  std::string utf8;
  Utf16ToUtf8(text, utf8);
  if (!utf8.empty()) {
    Md5Context context;
    context.Update(utf8.data(), utf8.size());
    digest = context.Finish();
  }
  return DigestToHex(digest);
}

std::wstring Md5HexOfBuffer(int32_t length, const uint8_t* data, Md5Digest& digest) {
  Md5OfBuffer(length, data, digest);
  return DigestToHex(digest);
}

bool Md5OfFile(const std::wstring& path, Md5Digest& digest) {
  FileHandle file;
  if (!file.OpenForReading(path)) return false;
  uint64_t size = 0;
  // The size is kept for the comparison after the loop, which detects a file that changed during
  // reading.
  if (!file.GetSize(size) || size == 0) return false;
  ::posix_fadvise(file.Descriptor(), 0, 0, POSIX_FADV_SEQUENTIAL);
  // The nothrow form turns a failed allocation into a false result instead of an exception.
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kFileBlockSize]);
  if (!block) return false;
  Md5Context context;
  uint64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(file.Descriptor(), block.get(), kFileBlockSize);
    if (got < 0) {
      // An interrupted read delivered nothing, so repeating it neither skips nor doubles any
      // bytes.
      if (errno == EINTR) continue;
      return false;  // a failed read gives no digest
    }
    if (got == 0) break;
    context.Update(block.get(), static_cast<size_t>(got));
    total += static_cast<uint64_t>(got);
  }
  // A file that shrank or grew while it was read gives no digest either.
  if (total != size) return false;
  digest = context.Finish();
  return true;
}

std::wstring Md5HexOfFile(const std::wstring& path, Md5Digest* digestOut) {
  Md5Digest digest{};
  // Working on a local digest keeps `digestOut` untouched when the file fails.
  if (!Md5OfFile(path, digest)) return std::wstring();
  if (digestOut != nullptr) *digestOut = digest;
  return DigestToHex(digest);
}

std::wstring RequestSignature(const std::wstring& value, const std::wstring& prefix) {
  // The text order is prefix, value, key, although `value` is the first parameter; swapping the
  // arguments gives another signature.
  return Md5HexOfText(prefix + value + AppSettings::Instance().RequestSigningKey());
}

}  // namespace lumvel
