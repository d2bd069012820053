#pragma once

// Helpers of the HTTP engine's tests: compressed bodies.

#include <string>

#include "tests/support/ZlibData.h"

namespace lumvel::test {

inline std::string Gzip(const std::string& data) { return ZlibCompress(data, 15 + 16); }
inline std::string Zlib(const std::string& data) { return ZlibCompress(data, 15); }
inline std::string RawDeflate(const std::string& data) { return ZlibCompress(data, -15); }

}  // namespace lumvel::test
