#pragma once

// Helpers of the HTTP engine's tests: compressed bodies.

#include <zlib.h>

#include <string>

namespace lumvel::test {

// Compresses with zlib's deflater: windowBits 15 + 16 gzip, 15 zlib, -15 raw.
inline std::string Compress(const std::string& data, int windowBits) {
  z_stream stream{};
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, data.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}
inline std::string Gzip(const std::string& data) { return Compress(data, 15 + 16); }
inline std::string Zlib(const std::string& data) { return Compress(data, 15); }
inline std::string RawDeflate(const std::string& data) { return Compress(data, -15); }

}  // namespace lumvel::test
