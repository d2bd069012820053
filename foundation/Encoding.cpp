/*
 * Converts text to and from URL percent-escapes and decodes Base64. The wide-text functions go
 * through a byte string: UrlEncode converts first and escapes afterwards, while PercentDecodeUtf8
 * gathers all bytes before it converts them back. Base64DecodeText sizes its buffer with
 * Base64DecodedCapacity, the same bound that Base64Decode checks.
 */
#include "foundation/Encoding.h"

#include <cstring>

#include "foundation/TextConvert.h"

namespace lumvel {
namespace {

constexpr uint8_t kNoValue = 255;

uint8_t Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  return kNoValue;
}

bool KeepsUnencoded(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
         c == '-' || c == '.' || c == '_' || c == '@';
}

}  // namespace

std::string UrlEncodeBytes(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (const char ch : bytes) {
    // Without the unsigned type, bytes from 0x80 up could be negative and index outside kDigits.
    // The byte 0xE9 gives "%E9".
    const auto c = static_cast<unsigned char>(ch);
    if (KeepsUnencoded(c)) {
      out += ch;
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
  }
  return out;
}

bool PercentDecodeUtf8(const std::wstring& text, std::wstring& out) {
  auto hex = [](wchar_t c) -> int {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
  };
  std::string bytes;
  bytes.reserve(text.size());
  size_t plain = 0;  // start of the run of characters without escapes
  // Runs one step past the end so that the last plain run is added too. For "a%C3%A9b" the bytes
  // 61, C3 A9 and 62 are collected, and only then read as UTF-8, since one character may span
  // several escapes.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != L'%') continue;
    std::string run;
    WideBufferToUtf8(static_cast<int32_t>(i - plain), text.data() + plain, run);
    bytes += run;
    if (i == text.size()) break;
    // The length test comes first, so "%4" at the end fails without reading past the text.
    if (i + 2 >= text.size() || hex(text[i + 1]) < 0 || hex(text[i + 2]) < 0) return false;
    bytes += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
    i += 2;
    plain = i + 1;
  }
  out = Utf8ToWide(bytes);
  return true;
}

std::wstring UrlEncode(const std::wstring& text, bool utf8) {
  std::string bytes;
  if (utf8) {
    WideBufferToUtf8(static_cast<int32_t>(text.size()), text.data(), bytes);
  } else {
    bytes = WideToAnsi(text);
  }
  const std::string encoded = UrlEncodeBytes(bytes);
  // The encoded text is pure ASCII, so widening it byte by byte is exact.
  return std::wstring(encoded.begin(), encoded.end());
}

size_t Base64DecodedCapacity(size_t length) { return 3 * ((length + 3) / 4) + 1; }

int32_t Base64Decode(const char* text, uint8_t* out, size_t outCapacity, int32_t length) {
  if (text == nullptr || out == nullptr || length < 0) return -1;
  const size_t count = length == 0 ? std::strlen(text) : static_cast<size_t>(length);
  // Checking the capacity once here lets the loops below write without further tests.
  if (count > 0x7FFFFFFF || outCapacity < Base64DecodedCapacity(count)) return -1;
  if (count == 0) {
    out[0] = 0;
    return 0;
  }
  const auto* chars = reinterpret_cast<const unsigned char*>(text);
  size_t written = 0;
  // Leaves 1 to 4 characters for the last group, where padding is handled: 8 characters give 1
  // full group, 9 give 2.
  const size_t fullGroups = count > 4 ? (count - 4 + 3) / 4 : 0;
  for (size_t g = 0; g < fullGroups; ++g) {
    const unsigned char* p = chars + 4 * g;
    const unsigned w = Base64Value(p[0]), x = Base64Value(p[1]), y = Base64Value(p[2]),
                   z = Base64Value(p[3]);
    // The casts drop the bits above 8. The values 19, 22, 5, 46 ("TWFu") give 77, 97, 110, which
    // is "Man".
    out[written++] = static_cast<uint8_t>((w << 2) | (x >> 4));
    out[written++] = static_cast<uint8_t>((x << 4) | (y >> 2));
    out[written++] = static_cast<uint8_t>((y << 6) | z);
  }
  // The last group: 1 to 4 characters, missing ones read as the zero byte.
  unsigned char last[4] = {0, 0, 0, 0};
  const size_t rest = count - 4 * fullGroups;
  std::memcpy(last, chars + 4 * fullGroups, rest);
  const unsigned w = Base64Value(last[0]), x = Base64Value(last[1]), y = Base64Value(last[2]),
                 z = Base64Value(last[3]);
  out[written++] = static_cast<uint8_t>((w << 2) | (x >> 4));
  // For "QQ==" the third character is '=', so both remaining bytes are skipped and only 65 ('A')
  // is written.
  if (last[1] != '=' && last[2] != '=') out[written++] = static_cast<uint8_t>((x << 4) | (y >> 2));
  if (last[2] != '=' && last[3] != '=') out[written++] = static_cast<uint8_t>((y << 6) | z);
  out[written] = 0;
  return static_cast<int32_t>(written);
}

std::string Base64DecodeText(const std::string& text) {
  if (text.empty() || text.size() > 0x7FFFFFFF) return std::string();
  std::string out(Base64DecodedCapacity(text.size()), '\0');
  const int32_t count = Base64Decode(text.data(), reinterpret_cast<uint8_t*>(out.data()),
                                     out.size(), static_cast<int32_t>(text.size()));
  if (count < 0) return std::string();
  // Cuts off the terminating zero and the unused capacity.
  out.resize(static_cast<size_t>(count));
  return out;
}

}  // namespace lumvel
