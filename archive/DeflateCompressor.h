#pragma once

// Raw DEFLATE (RFC 1951) compressor: no zlib or gzip wrapper. Input is pulled
// through a read callback and output pushed through a write callback, so no
// more than one 64 KB window of input is held at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lumvel {

// Fills `buffer` with up to `capacity` bytes of input and returns how many it
// delivered; 0 means the end of the input.
using DeflateReader = std::function<size_t(uint8_t* buffer, size_t capacity)>;
// Takes `count` bytes of output; returns false when it could not take them
// all (the compression then fails).
using DeflateWriter = std::function<bool(const uint8_t* data, size_t count)>;

// The ZIP general-purpose flag that Start sets for level 8 (maximum
// compression).
inline constexpr uint16_t kDeflateMaximumFlag = 0x0002;

struct DeflateState;

// One compression run: construct, Start, Compress, then check Error().
// The state (window, hash tables, symbol buffers) lives as long as the
// object and is allocated once in the constructor.
class DeflateCompressor {
 public:
  DeflateCompressor(DeflateReader reader, DeflateWriter writer);
  ~DeflateCompressor();
  DeflateCompressor(const DeflateCompressor&) = delete;
  DeflateCompressor& operator=(const DeflateCompressor&) = delete;

  // Takes the matching parameters of `level` (1 to 8) and reads the first
  // window of input. Level 8 adds kDeflateMaximumFlag to `flags`. False, with
  // Error() set, for a level outside 1..8.
  bool Start(int level, uint16_t& flags);

  // Compresses the rest of the input and hands all output to the writer.
  // Returns the compressed size in bytes; the result is trustworthy only when
  // Error() is empty afterwards.
  uint64_t Compress();

  // Empty unless the run failed (bad level, a refused write, or an internal
  // consistency check).
  const std::string& Error() const;

 private:
  std::unique_ptr<DeflateState> state_;
};

// Compresses `input` at level 8 into `output` (replaced). False when the
// compressor reported an error.
bool RawDeflate(const std::string& input, std::string& output);

}  // namespace lumvel
