#pragma once

// zlib's own deflater, for tests and benchmarks that need compressed data.

#include <zlib.h>

#include <string>

namespace lumvel::test {

// Compresses `data` in one call. `windowBits` 15 + 16 gives gzip, 15 zlib,
// -15 raw DEFLATE. Returns "" when zlib refuses the parameters or fails.
inline std::string ZlibCompress(const std::string& data, int windowBits,
                                int level = Z_DEFAULT_COMPRESSION) {
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return {};
  std::string out(deflateBound(&stream, data.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return result == Z_STREAM_END ? out : std::string();
}

}  // namespace lumvel::test
