#pragma once

// The reading half of the handle interface: open an archive, describe its
// items one by one and extract an item to a file, restoring its times and
// read-only state. Reads through minizip. One thread per handle; no locks.

#include <cstdint>
#include <string>

#include "archive/ZipHandle.h"

namespace lumvel {

// Attribute bits of UnzipItem::attributes.
inline constexpr uint32_t kUnzipReadOnly = 0x01;
inline constexpr uint32_t kUnzipHidden = 0x02;
inline constexpr uint32_t kUnzipSystem = 0x04;
inline constexpr uint32_t kUnzipDirectory = 0x10;
inline constexpr uint32_t kUnzipArchive = 0x20;
inline constexpr uint32_t kUnzipNormal = 0x80;

// One item of an archive (index -1: the archive itself, `index` holding the
// number of items and every other field empty or 0).
struct UnzipItem {
  int32_t index = -1;
  std::wstring name;  // as DecodeEntryName reads it, separators as stored
  uint32_t attributes = 0;
  int64_t accessTime = 0;  // nanoseconds since 1970, as FindEntry
  int64_t creationTime = 0;
  int64_t modificationTime = 0;
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;
};

class UnzipState;

// Opens the archive for reading and remembers the current folder as the root
// for relative targets. Null when the file cannot be opened or is not a valid
// archive. Free the handle with CloseUnzipHandle.
ZipHandle* OpenUnzipHandle(const std::wstring& archivePath);

// Describes item `index` (0..count-1) or, for -1, the archive. Returns kZipOk,
// kZipErrorArgument (null handle or index out of range), kZipErrorKind,
// kZipErrorHeaderMismatch or kZipErrorLocalExtra; `item` is set only on kZipOk.
uint32_t GetUnzipItem(UnzipItem& item, int32_t index, ZipHandle* handle);

// Extracts item `index` to `targetPath` (relative targets below the root
// folder), creating the target's missing parent folders unless the target
// holds a ".." step. A directory item creates the folder `targetPath` (or its
// own name below the root when the target is empty; kZipErrorArgument when
// that name is absolute or has a ".." step). An existing file is
// replaced; a symbolic link at the target is refused. Returns kZipOk,
// kZipErrorArgument, kZipErrorKind, kZipErrorOpen (target cannot be created),
// kZipErrorWrite (data unreadable, CRC mismatch, encrypted item, or a write
// failed; a partly written file stays) or a describe error.
uint32_t ExtractUnzipItem(ZipHandle* handle, int32_t index, const std::wstring& targetPath);

// Closes an item still open and the archive, frees the state and the handle.
// kZipOk, kZipErrorArgument (null) or kZipErrorKind (nothing freed).
uint32_t CloseUnzipHandle(ZipHandle* handle);

// Closes the item and the archive of `state` and frees the state (the handle
// that held it is left alone). Null does nothing.
void CloseUnzipState(UnzipState* state);

}  // namespace lumvel
