// Compresses arbitrary input and checks that zlib's raw inflate gives back
// exactly the same bytes.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/DeflateCompressor.h"

namespace {

bool InflatesTo(const std::string& compressed, const uint8_t* data, size_t size) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  std::vector<uint8_t> out(size + 1);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int result = inflate(&z, Z_FINISH);
  bool ok = result == Z_STREAM_END && z.avail_in == 0 && z.total_out == size &&
            (size == 0 || std::memcmp(out.data(), data, size) == 0);
  inflateEnd(&z);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the size of the reads, so that window refills of
  // every shape are exercised; the high bit of the second byte repeats the
  // input past the 64 KB window, so that window slides are too.
  size_t piece = size > 0 ? size_t{1} << (data[0] % 17) : 1;
  std::string repeated;
  if (size >= 2 && (data[1] & 0x80) != 0) {
    const size_t target = 70000 + static_cast<size_t>(data[1] & 0x7F) * 256;
    while (repeated.size() < target) repeated.append(reinterpret_cast<const char*>(data), size);
    data = reinterpret_cast<const uint8_t*>(repeated.data());
    size = repeated.size();
  }
  size_t offset = 0;
  std::string output;
  lumvel::DeflateCompressor compressor(
      [&](uint8_t* buffer, size_t capacity) {
        size_t n = std::min({capacity, piece, size - offset});
        if (n > 0) std::memcpy(buffer, data + offset, n);
        offset += n;
        return n;
      },
      [&](const uint8_t* bytes, size_t count) {
        output.append(reinterpret_cast<const char*>(bytes), count);
        return true;
      });
  uint16_t flags = 0;
  if (!compressor.Start(8, flags)) std::abort();
  uint64_t compressedSize = compressor.Compress();
  if (!compressor.Error().empty() || compressedSize != output.size()) std::abort();
  if (!InflatesTo(output, data, size)) std::abort();
  return 0;
}
