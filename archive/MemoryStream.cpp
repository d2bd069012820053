/*
 * Keeps a growing byte buffer on the C heap behind the stream interface. Write, Seek and Resize
 * get their room from Grow, the one place that allocates, and position, length and capacity stay
 * below 2^32 to fit their 32-bit fields. The buffer leaves the stream through Release, or through
 * Close, which frees it when it is owned.
 */
#include "archive/MemoryStream.h"

#include <cstdlib>
#include <cstring>

#include "archive/ZipError.h"

namespace lumvel {

namespace {
constexpr uint64_t kLimit = uint64_t{1} << 32;
}

void MemoryStream::Close() {
  if (ownsBuffer_ && buffer_) std::free(buffer_);
  buffer_ = nullptr;
  position_ = capacity_ = length_ = growStep_ = 0;
}

uint8_t* MemoryStream::Release() {
  uint8_t* data = buffer_;
  buffer_ = nullptr;
  // The grow step is kept, unlike in Close, so the stream can be filled again.
  position_ = capacity_ = length_ = 0;
  return data;
}

void MemoryStream::Grow(uint64_t target) {
  if (target <= capacity_) return;
  if (growStep_ == 0 || target >= kLimit) ThrowZipError(kZipErrorMemory);
  // Doubling keeps appends linear; the size stays a multiple of the step.
  uint64_t wanted = target;
  if (uint64_t{capacity_} * 2 > wanted) wanted = uint64_t{capacity_} * 2;
  // With a step of 1024, an empty stream asked for 1500 bytes gets 2048; asked for 2100 next,
  // doubling gives 4096.
  uint64_t newCapacity = (wanted + growStep_ - 1) / growStep_ * growStep_;
  if (newCapacity >= kLimit) newCapacity = kLimit - 1;
  if (newCapacity < target) ThrowZipError(kZipErrorMemory);
  void* block = std::realloc(buffer_, newCapacity);
  if (!block) ThrowZipError(kZipErrorMemory);
  // A failed realloc leaves the old block valid, so buffer_ changes only after the check.
  buffer_ = static_cast<uint8_t*>(block);
  capacity_ = static_cast<uint32_t>(newCapacity);
}

uint64_t MemoryStream::Seek(int64_t offset, int origin) {
  int64_t base;
  switch (origin) {
    case kSeekBegin:
      base = 0;
      break;
    case kSeekCurrent:
      base = position_;
      break;
    case kSeekEnd:
      base = length_;
      break;
    default:
      return position_;
  }
  // An offset of -5 from base 5 passes and ends at 0; from base 4 it throws. Adding 1 first lets
  // even the smallest int64_t be negated.
  if (offset < 0 && -(offset + 1) >= base) {
    // -(offset+1) >= base  <=>  base + offset < 0, without overflow.
    ThrowZipError(kZipErrorMemory);
  }
  // Tested before the sum, which could overflow for a huge offset.
  if (offset > 0 && static_cast<uint64_t>(offset) >= kLimit) ThrowZipError(kZipErrorMemory);
  const uint64_t result = static_cast<uint64_t>(base + offset);
  if (result >= kLimit) ThrowZipError(kZipErrorMemory);
  if (result > length_) Grow(result);
  position_ = static_cast<uint32_t>(result);
  return position_;
}

void MemoryStream::Resize(uint64_t length) {
  if (length >= kLimit) ThrowZipError(kZipErrorMemory);
  if (capacity_ < length) {
    Grow(length);
  } else {
    position_ = static_cast<uint32_t>(length);
  }
  length_ = static_cast<uint32_t>(length);
}

uint32_t MemoryStream::Read(void* buffer, uint32_t count) {
  // A Seek can leave the position beyond the length; this test also keeps the subtraction below
  // from wrapping.
  if (position_ >= length_) return 0;
  uint32_t n = length_ - position_;
  if (count < n) n = count;
  std::memcpy(buffer, buffer_ + position_, n);
  position_ += n;
  return n;
}

void MemoryStream::Write(const void* buffer, uint32_t count) {
  if (count == 0) return;
  // Taken in 64 bits, so that Grow refuses a write reaching 2^32 instead of seeing a small wrapped
  // value.
  const uint64_t end = uint64_t{position_} + count;
  Grow(end);
  std::memcpy(buffer_ + position_, buffer, count);
  position_ = static_cast<uint32_t>(end);
  if (position_ > length_) length_ = position_;
}

}  // namespace lumvel
