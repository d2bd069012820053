#pragma once

// One-call access to a ZIP archive on disk for the rest of the program. No
// function lets an error escape: every failure is its failure result.
// Entry names use "\" or "/" as separators and ignore letter case.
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

// Replaces `text` with the entry's content decoded as UTF-8 (a leading
// byte-order mark dropped, zero bytes kept as U+0000, invalid sequences as
// U+FFFD). Leaves `text` unchanged when the entry is missing, is a folder,
// cannot be extracted or fails its CRC check.
void ZipReadEntryText(const std::wstring& archivePath, const std::wstring& entryName,
                      std::wstring& text);

// Sets `size` to the entry's uncompressed length and `bytes` to exactly its
// bytes. Leaves both unchanged on any failure (as ZipReadEntryText).
void ZipReadEntryBytes(const std::wstring& archivePath, const std::wstring& entryName,
                       uint64_t& size, std::string& bytes);

// Closes the archives kept open between calls.
void ZipCloseCachedArchives();

}  // namespace lumvel
