// Base64 decoding and URL encoding of arbitrary bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  // Exact-size buffer, so any write past the promised size is caught.
  const size_t capacity = lumvel::Base64DecodedCapacity(size);
  std::vector<uint8_t> out(capacity);
  const int32_t count =
      lumvel::Base64Decode(text.c_str(), out.data(), out.size(), static_cast<int32_t>(size));
  if (size > 0 && (count < 0 || static_cast<size_t>(count) + 1 > capacity)) __builtin_trap();
  if (size > 0 && out[static_cast<size_t>(count)] != 0) __builtin_trap();

  // Length 0: the text up to its first zero byte.
  std::vector<uint8_t> measured(capacity);
  lumvel::Base64Decode(text.c_str(), measured.data(), measured.size(), 0);

  // One byte too small is refused.
  if (size > 0 && lumvel::Base64Decode(text.c_str(), out.data(), capacity - 1,
                                       static_cast<int32_t>(size)) != -1) {
    __builtin_trap();
  }

  const std::string encoded = lumvel::UrlEncodeBytes(text);
  if (encoded.size() < size || encoded.size() > 3 * size) __builtin_trap();
  return 0;
}
