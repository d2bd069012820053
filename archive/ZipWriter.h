#pragma once

// Writes a new ZIP file from disk files, entry by entry, behind a ZipHandle:
// CreateZipHandle, any number of AddFileToZipHandle, then CloseZipHandle
// exactly once. Entries are stored or deflated (level 8), carry an
// extended-timestamp extra field and no data descriptor. One thread per
// handle; there is no lock.

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/ZipHandle.h"

namespace lumvel {

// Creates (or replaces) the archive file and returns its handle; null when the
// file cannot be created. Free the handle with CloseZipHandle.
ZipHandle* CreateZipHandle(const std::wstring& archivePath);

// Adds the file at `sourcePath` under `archiveName` ("\" becomes "/"). An
// ASCII name is stored as it is; any other name is stored in UTF-8 with the
// entry's UTF-8 flag (general-purpose bit 11) set, so every name keeps its
// characters; at most 260 bytes either way. Returns kZipOk, kZipErrorOpen
// (source cannot be opened or read), kZipErrorWrite (a write failed, or the
// archive would pass the 4 GB / 65,535-entry limits), kZipErrorArgument (null
// handle, empty or too long name, a name holding NUL or a surrogate, empty
// source path) or kZipErrorKind. A failed add leaves the handle usable.
uint32_t AddFileToZipHandle(const std::wstring& archiveName, const std::wstring& sourcePath,
                            ZipHandle* handle);

// Writes the central directory and the end record, closes the file and frees
// the handle whatever the result (the handle is invalid afterwards, except for
// kZipErrorArgument and kZipErrorKind, where nothing is freed). Returns kZipOk
// or kZipErrorWrite.
uint32_t CloseZipHandle(ZipHandle* handle);

// CRC-32 (RFC 1952) of `length` bytes continued from `crc` (start with 0);
// null data gives 0.
uint32_t Crc32Update(const void* data, size_t length, uint32_t crc);

// True when the name's extension (from its last "." on, any case) is one of
// the already-compressed kinds that are stored rather than deflated.
bool HasStoredExtension(const std::wstring& archiveName);

}  // namespace lumvel
