#pragma once

// The archive object: opens an archive, reads its central directory, finds
// entries by name and extracts them with their CRC checked. Every failure
// throws ZipError (with the archive's path unless noted); callers outside
// the ZIP classes use the entry readers instead.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "archive/EntryCodec.h"
#include "archive/ProgressCallback.h"
#include "archive/TraditionalCipher.h"
#include "archive/ZipDirectory.h"
#include "archive/ZipVolumeStore.h"

namespace lumvel {

// Close modes.
constexpr int kCloseNormal = 0;
constexpr int kCloseAfterError = 1;
constexpr int kCloseAfterErrorWriting = 2;

class ZipContainer {
 public:
  ZipContainer();
  virtual ~ZipContainer();
  ZipContainer(const ZipContainer&) = delete;
  ZipContainer& operator=(const ZipContainer&) = delete;

  // Opens the archive at `path` and reads its directory (only while
  // closed). Throws ZipError; the file may then stay open until Close(1).
  void Open(const std::wstring& path, StoreMode mode = StoreMode::kReadOnly);
  // The same on a caller's stream, which the container neither flushes nor
  // closes.
  void Open(ArchiveStream& stream, StoreMode mode = StoreMode::kReadOnly);
  bool IsClosed() const { return store_.IsClosed(); }
  // Closes an open entry, writes the directory unless mode is
  // kCloseAfterError, and closes the files. After an error no check is made
  // and nothing is written.
  void Close(int mode = kCloseNormal);

  // Index of the entry named `name` with the container's case rule
  // (case-insensitive by default); ZipDirectory::kNotFound when absent or
  // closed.
  uint16_t FindEntry(const std::wstring& name);
  uint16_t EntryCount() const { return static_cast<uint16_t>(directory_.Count()); }
  // The header of entry `index`; null when out of range.
  ZipEntryHeader* EntryAt(uint16_t index);
  ZipDirectory& Directory() { return directory_; }
  // The decoded name of entry `index` ("\\" as separator); empty when out
  // of range.
  std::wstring EntryName(uint16_t index) const {
    return index < directory_.Count() ? directory_.Header(index).name : std::wstring();
  }

  // Opens entry `index` for reading. False when closed, out of range, an
  // entry is already open, or the method is neither stored nor deflated.
  // Throws 101 for a bad local header, 112 for a missing or wrong password.
  bool OpenEntry(uint16_t index);
  // Up to `size` bytes of the open entry; 0 at its end.
  uint32_t ReadEntry(void* buffer, uint32_t size);
  // 0 when no entry is open, 1 when read to its end with the checks passed,
  // -1 when closed before the end. Throws 102 on a CRC mismatch (the entry
  // stays open; close with Close(1)).
  int CloseEntry(bool afterError);
  // Extracts entry `index` into `target` and puts the target back at its
  // position. False for a directory entry, an unsupported method, or when
  // closed; throws 102 after all bytes are written when the CRC differs.
  bool ExtractEntry(uint16_t index, ArchiveStream& target);

  // Password for encrypted entries (bytes as given); cleared at every open,
  // so set it after Open.
  void SetPassword(const std::string& password);
  void SetCaseSensitive(bool caseSensitive);
  bool CaseSensitive() const { return caseSensitive_; }
  // Registers a caller-owned callback (kProgressExtract, ...); null removes.
  void SetProgressCallback(int kind, ProgressCallback* callback);
  void SetCodecOptions(int kind, std::unique_ptr<CodecOptions> options);
  // Host system taken from the first entry (0 when none).
  int ArchiveSystem() const { return archiveSystem_; }
  ZipVolumeStore& Store() { return store_; }
  // The archive's path; empty while closed.
  std::wstring ArchivePath() const;

 protected:
  virtual void AttachCipher(uint8_t encryptionMethod);
  virtual void AttachCodec(uint16_t method);

 private:
  void Reset(int archiveSystem);
  void ReadDirectory();
  bool CloseNewEntry(bool afterError);

  bool exhaustiveRead_ = false;
  ProgressCallbacks callbacks_;
  bool caseSensitive_ = false;
  ZipNameComparison defaultComparison_ = CompareNamesNoCase;
  ZipVolumeStore store_;
  ZipDirectory directory_;
  int entryState_ = 0;  // 0 none, -1 open for reading, 1 open for writing
  int archiveSystem_ = 0;
  ByteBlock password_;
  std::unique_ptr<ZipCipher> cipher_;
  std::unique_ptr<EntryCodec> codec_;
  ZipStringSettings stringSettings_;
  std::map<int, std::unique_ptr<CodecOptions>> codecOptions_;
};

}  // namespace lumvel
