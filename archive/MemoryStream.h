#pragma once

// A growing in-memory buffer that entries are extracted into. Positions are
// below 2^32. Failures throw ZipError(505) without a file name.

#include <cstdint>

#include "archive/ArchiveStream.h"

namespace lumvel {

class MemoryStream : public ArchiveStream {
 public:
  // growStep: the allocation unit; the capacity grows at least geometrically
  // (doubling) in multiples of it. ownsBuffer: Close and the destructor free
  // the buffer.
  explicit MemoryStream(uint32_t growStep = 1024, bool ownsBuffer = true)
      : growStep_(growStep), ownsBuffer_(ownsBuffer) {}
  ~MemoryStream() override { Close(); }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  // Always false: a memory stream has no file.
  bool Open(const wchar_t*, unsigned, bool) override { return false; }
  // Frees an owned buffer and resets everything, the grow step included (a
  // closed stream cannot grow again).
  void Close() override;
  void Flush() override {}
  uint64_t Tell() override { return position_; }
  // Seeking past the length grows the buffer but leaves the length; a result
  // before 0 or at 2^32 or beyond is error 505.
  uint64_t Seek(int64_t offset, int origin) override;
  uint64_t Size() override { return length_; }
  // Sets the length (growing when needed).
  void Resize(uint64_t length) override;
  std::wstring Path() const override { return {}; }
  uint32_t Read(void* buffer, uint32_t count) override;
  void Write(const void* buffer, uint32_t count) override;
  bool IsOpen() const override { return buffer_ != nullptr; }

  uint32_t Length() const { return length_; }
  uint32_t Capacity() const { return capacity_; }
  uint32_t Position() const { return position_; }
  // The data; null while empty. Owned by the stream when ownsBuffer.
  const uint8_t* Data() const { return buffer_; }
  // Hands the buffer (malloc'd) to the caller and empties the stream.
  uint8_t* Release();

 private:
  void Grow(uint64_t target);

  uint32_t growStep_;
  uint32_t position_ = 0;
  uint32_t capacity_ = 0;
  uint32_t length_ = 0;
  uint8_t* buffer_ = nullptr;
  bool ownsBuffer_;
};

}  // namespace lumvel
