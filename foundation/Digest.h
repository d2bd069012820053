#pragma once

// MD5 digests (RFC 1321) of bytes, texts and files, as 16 bytes or as 32
// lower-case hexadecimal digits, and the signature of service requests.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace lumvel {

using Md5Digest = std::array<std::uint8_t, 16>;

// Incremental MD5 (RFC 1321): Update any number of times, then Finish once.
class Md5Context {
 public:
  Md5Context();
  // Starts over with the initial state.
  void Reset();
  // Adds `length` bytes; a null pointer adds nothing.
  void Update(const void* data, std::size_t length);
  // Pads, appends the bit count and gives the digest; Reset before reuse.
  Md5Digest Finish();

 private:
  std::uint64_t bitCount_ = 0;
  std::uint32_t state_[4];
  std::uint8_t buffer_[64];
};

// MD5 of `length` bytes at `data` into `digest`. A null pointer or a length
// below 1 computes nothing and leaves `digest` all zero.
void Md5OfBuffer(std::int32_t length, const std::uint8_t* data, Md5Digest& digest);

// 32 hexadecimal digits of the MD5 of the text's UTF-8 form; an empty text
// gives 32 zero digits.
std::wstring Md5HexOfText(const std::wstring& text);

// Md5OfBuffer followed by DigestToHex (32 zero digits for no data).
std::wstring Md5HexOfBuffer(std::int32_t length, const std::uint8_t* data, Md5Digest& digest);

// MD5 of a file's whole contents, read in large blocks. False (digest left
// unchanged) when the file cannot be opened, is empty, or cannot be read to
// its end: a failed or short read never gives a digest.
bool Md5OfFile(const std::wstring& path, Md5Digest& digest);

// The digest text of the file, or an empty string when Md5OfFile fails. The
// digest bytes are also stored in `digestOut` when it is not null.
std::wstring Md5HexOfFile(const std::wstring& path, Md5Digest* digestOut = nullptr);

// 32 lower-case hexadecimal digits, two per byte in byte order.
std::wstring DigestToHex(const Md5Digest& digest);

// Md5HexOfText(prefix + value + RequestSigningKey()), the key coming from
// the settings. Callers signing service requests pass ApplicationKey() as
// the prefix. The key never appears in any log.
std::wstring RequestSignature(const std::wstring& value, const std::wstring& prefix);

}  // namespace lumvel
