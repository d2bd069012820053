#pragma once

// One-call access to a ZIP archive on disk for the rest of the program. No
// function lets an error escape: every failure is its failure result.
// Entry names use "\" or "/" as separators and ignore letter case.
//
// The readers take a size cap: an entry that would inflate beyond it is
// refused before (by its declared size) or while it is read, so that a small
// archive can never make a reader hold more memory than its caller allows.
//
// The archive opened by one call stays open for the next calls on the same
// file (a few archives at most), so that a check followed by reads, or many
// reads of one archive, does not reopen it and rebuild its directory. A file
// whose size, modification time or identity changed is opened afresh. Calls
// are thread-safe.

#include <cstdint>
#include <string>

namespace lumvel {

// True when the archive opens: end record found, central directory read
// and consistent. Entry data is not read.
bool ZipIsReadable(const std::wstring& archivePath);

// True when the archive opens and holds an entry of that name.
bool ZipHasEntry(const std::wstring& archivePath, const std::wstring& entryName);

// Cap of the readers for callers that name none: far above any text or
// picture of a book, far below what a decompression bomb asks for.
inline constexpr uint64_t kZipDefaultEntryCap = 64ull * 1024 * 1024;

// Outcome of a whole-entry read.
enum class ZipReadResult {
  kOk,
  kMissing,   // no archive, or no entry of that name
  kTooLarge,  // the entry holds more than the cap
  kFailed,    // a folder, an unsupported method or encryption, damage, a CRC mismatch
};

// Replaces `text` with the entry's content decoded as UTF-8 (a leading
// byte-order mark dropped, zero bytes kept as U+0000, invalid sequences as
// U+FFFD). `maxBytes` caps the entry's uncompressed bytes. Leaves `text`
// unchanged unless the result is kOk.
ZipReadResult ZipReadEntryText(const std::wstring& archivePath, const std::wstring& entryName,
                               std::wstring& text, uint64_t maxBytes = kZipDefaultEntryCap);

// Sets `size` to the entry's uncompressed length and `bytes` to exactly its
// bytes, at most `maxBytes` of them. Leaves both unchanged unless the result
// is kOk.
ZipReadResult ZipReadEntryBytes(const std::wstring& archivePath, const std::wstring& entryName,
                                uint64_t& size, std::string& bytes,
                                uint64_t maxBytes = kZipDefaultEntryCap);

// Closes the archives kept open between calls.
void ZipCloseCachedArchives();

}  // namespace lumvel
