// UTF-8 look-alike test and decoder: the fast decoder must agree with the
// one-sequence decoder, and decoded text must survive encoding again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/TextConvert.h"

using namespace lumvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IsUtf8Encoded(data, size);

  std::wstring decoded;
  bool ok = Utf8ToUtf16(data, size, decoded);

  std::wstring reference;
  bool referenceOk = true;
  const unsigned char* cursor = data;
  size_t left = size;
  while (left > 0) {
    size_t before = left;
    uint32_t c = DecodeUtf8CodePoint(cursor, left);
    if (c == Utf8Incomplete) break;
    if (c == Utf8Invalid) {
      referenceOk = false;
      c = ReplacementChar;
    }
    if (left >= before) abort();  // no progress
    reference.push_back(static_cast<wchar_t>(c));
  }
  if (ok != referenceOk || decoded != reference) abort();
  if (decoded.size() > size) abort();

  // Decoded text holds only scalar values, so it round-trips exactly (the
  // platform-style converter stops at a zero character).
  std::string own;
  if (!Utf16ToUtf8(decoded, own)) abort();
  std::wstring again;
  if (!Utf8ToUtf16(reinterpret_cast<const unsigned char*>(own.data()), own.size(), again)) abort();
  if (again != decoded) abort();
  std::string encoded = WideToUtf8(decoded);
  std::string prefix;
  Utf16ToUtf8(decoded.substr(0, decoded.find(L'\0')), prefix);
  if (prefix != encoded) abort();
  // Well-formed shortest-form input comes back byte for byte.
  if (ok && own.size() == size && std::memcmp(own.data(), data, size) != 0) abort();

  // The same bytes read as wide characters must encode without harm.
  std::wstring wide(size / sizeof(wchar_t), L'\0');
  if (!wide.empty()) std::memcpy(wide.data(), data, wide.size() * sizeof(wchar_t));
  std::string strict = WideToUtf8(wide);
  std::wstring back;
  if (!Utf8ToUtf16(reinterpret_cast<const unsigned char*>(strict.data()), strict.size(), back))
    abort();
  Utf16ToUtf8(wide, own);
  Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
