#pragma once

// The one exception type of the archive classes. It never leaves the ZIP
// subsystem: the entry readers and the unpacking code catch it.

#include <cstdint>
#include <exception>
#include <string>

namespace lumvel {

// Codes other than these are the platform's error numbers (errno).
enum ZipErrorCode : int32_t {
  kZipErrorDamaged = 101,
  kZipErrorBadCrc = 102,
  kZipErrorNoSpannedCallback = 103,
  kZipErrorAborted = 104,
  kZipErrorStoppedEarly = 105,
  kZipErrorStoppedAtEnd = 106,
  kZipErrorTooManyVolumes = 108,
  kZipErrorTooLong = 110,
  kZipErrorBadPassword = 112,
  kZipErrorNoCallback = 114,
  kZipErrorCannotRemove = 115,
  kZipErrorCannotRename = 116,
  kZipErrorNoAttributeConverter = 117,
  kZipErrorNoEndRecord = 118,
  kZipErrorZip64 = 119,
  kZipErrorAes = 120,
  kZipErrorMemory = 505,
};

class ZipError : public std::exception {
 public:
  ZipError(int32_t code, std::wstring fileName) : code_(code), fileName_(std::move(fileName)) {}

  int32_t Code() const { return code_; }
  // The archive or file involved; empty when none is known.
  const std::wstring& FileName() const { return fileName_; }

 private:
  int32_t code_;
  std::wstring fileName_;
};

// Throws ZipError(code, fileName); a null name gives an empty one.
[[noreturn]] void ThrowZipError(int32_t code, const wchar_t* fileName = nullptr);
[[noreturn]] void ThrowZipError(int32_t code, const std::wstring& fileName);

}  // namespace lumvel
