#pragma once

// The abstract stream under the archive classes: the archive file itself
// (DescriptorFile) or an in-memory target (MemoryStream). Failures throw
// ZipError.

#include <cstdint>
#include <string>

namespace lumvel {

// Open mode flags.
constexpr unsigned kStreamRead = 0x01;
constexpr unsigned kStreamWrite = 0x02;
constexpr unsigned kStreamDenyWrite = 0x04;
constexpr unsigned kStreamDenyRead = 0x08;
constexpr unsigned kStreamDenyNone = 0x10;
constexpr unsigned kStreamCreate = 0x20;
constexpr unsigned kStreamNoTruncate = 0x40;

// Seek origins.
constexpr int kSeekBegin = 0;
constexpr int kSeekCurrent = 1;
constexpr int kSeekEnd = 2;

class ArchiveStream {
 public:
  virtual ~ArchiveStream() = default;

  // Opens `path` with the mode flags. On failure throws ZipError when
  // throwOnError is set, else returns false.
  virtual bool Open(const wchar_t* path, unsigned mode, bool throwOnError) = 0;
  virtual void Close() = 0;
  virtual void Flush() = 0;
  virtual uint64_t Tell() = 0;
  // Moves the position by `offset` from `origin`; returns the new position.
  virtual uint64_t Seek(int64_t offset, int origin) = 0;
  virtual uint64_t Size() = 0;
  virtual void Resize(uint64_t length) = 0;
  uint64_t Rewind() { return Seek(0, kSeekBegin); }
  uint64_t SkipToEnd() { return Seek(0, kSeekEnd); }
  virtual std::wstring Path() const = 0;
  // Reads up to `count` bytes; returns the bytes read, 0 at the end.
  virtual uint32_t Read(void* buffer, uint32_t count) = 0;
  // Writes all `count` bytes or throws.
  virtual void Write(const void* buffer, uint32_t count) = 0;
  virtual bool IsOpen() const = 0;

  // Seeks to `offset` from the beginning, or that far before the end when
  // fromBeginning is false. An offset with its top bit set is taken as the
  // distance from the other end.
  uint64_t SeekAbsolute(uint64_t offset, bool fromBeginning);
};

}  // namespace lumvel
