#pragma once

// An archive file opened through the platform's file descriptors.

#include "archive/ArchiveStream.h"

namespace lumvel {

class DescriptorFile : public ArchiveStream {
 public:
  DescriptorFile() = default;
  // Closes the file; a failing close is ignored here.
  ~DescriptorFile() override;
  DescriptorFile(const DescriptorFile&) = delete;
  DescriptorFile& operator=(const DescriptorFile&) = delete;

  // Closes any open file first, then opens `path`: create for kStreamCreate,
  // read-write / read-only / write-only by the read and write flags, truncated
  // unless kStreamNoTruncate or read-only. The sharing flags have no meaning
  // here and are ignored. Failure: ZipError(errno, path) when throwOnError,
  // else false.
  bool Open(const wchar_t* path, unsigned mode, bool throwOnError) override;
  // Closes when open; a failing close throws ZipError(errno, path) and keeps
  // the path (the descriptor is released either way, as Linux does).
  void Close() override;
  // Commits the file to disk; failure throws.
  void Flush() override;
  uint64_t Tell() override;
  // 64-bit seek; failure throws ZipError(errno, path).
  uint64_t Seek(int64_t offset, int origin) override;
  uint64_t Size() override;
  // Changes the file size; the result is not checked.
  void Resize(uint64_t length) override;
  std::wstring Path() const override { return path_; }
  // Reads until `count` bytes or the end of the file; a read error throws.
  uint32_t Read(void* buffer, uint32_t count) override;
  // Writes all bytes; a short write throws.
  void Write(const void* buffer, uint32_t count) override;
  bool IsOpen() const override { return descriptor_ != -1; }

  int Descriptor() const { return descriptor_; }

  // Maps the whole open file read-write; false when it cannot be mapped.
  // Throws ZipError when the file is not open.
  bool MapFile(void*& data, uint64_t& size);
  void UnmapFile(void* data, uint64_t size);

 private:
  [[noreturn]] void Fail(int error) const;

  int descriptor_ = -1;
  std::wstring path_;
};

}  // namespace lumvel
