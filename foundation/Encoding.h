#pragma once

// Percent-encoding of URL parameters and Base64 decoding.

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumvel {

// Percent-encodes the UTF-8 bytes of the text (utf8 true) or its ANSI code
// page bytes (utf8 false; unmappable characters as '_'). See UrlEncodeBytes.
std::wstring UrlEncode(const std::wstring& text, bool utf8);

// ASCII letters, digits and "*-._@" stay; every other byte becomes '%' and
// two upper-case hexadecimal digits.
std::string UrlEncodeBytes(const std::string& bytes);

// Decodes the percent-escapes ("%" and two hexadecimal digits) of a URL or
// a part of one: the bytes they give, with the UTF-8 form of every other
// character, are read as UTF-8 (invalid sequences become U+FFFD). False,
// `out` unchanged, for a "%" that two hexadecimal digits do not follow.
bool PercentDecodeUtf8(const std::wstring& text, std::wstring& out);

// The buffer size Base64Decode needs for `length` characters of text: three
// bytes per started four-character group plus the terminating zero.
std::size_t Base64DecodedCapacity(std::size_t length);

// Decodes `length` characters of Base64 text (standard alphabet, '='
// padding; 0 means up to the terminating zero) into `out`, writes a zero
// byte after the decoded bytes and returns their number. Does not validate:
// characters outside the alphabet decode as 0xFF-valued spoiled bytes.
// Returns -1, writing nothing, when `text` or `out` is null, `length` is
// negative, or `outCapacity` is below Base64DecodedCapacity of the length.
std::int32_t Base64Decode(const char* text, std::uint8_t* out, std::size_t outCapacity,
                          std::int32_t length);

// Base64Decode of a whole text into a byte string (without the terminating
// zero); empty for an empty text.
std::string Base64DecodeText(const std::string& text);

}  // namespace lumvel
