#pragma once

// The file or files that hold one archive: a single file, or volumes (split
// into numbered files, or spanned across removable disks). Reads cross
// volumes transparently; writes go through a 64 KB buffer. Failures throw
// ZipError with the current file's path.

#include <cstdint>
#include <string>

#include "archive/DescriptorFile.h"
#include "archive/ZipRecords.h"

namespace lumvel {

// Asked by the store when a volume must be found or created. None is set in
// this program.
class VolumeCallback {
 public:
  virtual ~VolumeCallback() = default;
  // False stops the operation (error 104).
  virtual bool Call(int progress) = 0;

  std::wstring path;          // may be changed by the callback
  uint16_t volumeNeeded = 0;  // counted from 1
  int reason = 0;             // a VolumeReason
};

enum VolumeReason : int {
  kVolumeNeededForRead = 1,
  kVolumeNeededForWrite = 2,
  kVolumeFileExists = 3,
  kVolumeCannotCreate = 4,
  kVolumeCannotLabel = 5,
  kVolumeTargetExists = 6,
};

enum class StoreMode : int {
  kUpdate = 0,
  kReadOnly = 1,
  kCreate = 2,
  kCreateSegmented = 3,
  kCreateInExisting = 4,
};

enum class VolumeMode : int { kSingle = 0, kSpanned = 1, kSplit = 2, kUnknown = 3 };

class ZipVolumeStore {
 public:
  static constexpr uint16_t kClosed = 0xFFFF;
  static constexpr uint32_t kBufferSize = 65536;
  static constexpr uint32_t kSearchBufferSize = 32768;

  ZipVolumeStore() = default;
  ZipVolumeStore(const ZipVolumeStore&) = delete;
  ZipVolumeStore& operator=(const ZipVolumeStore&) = delete;

  // Opens the archive file at `path` in `mode`. Throws ZipError(errno, path).
  void Open(StoreMode mode, const std::wstring& path);
  // Uses a caller's open stream as the archive (single file only); the store
  // neither flushes nor closes it.
  void OpenInMemory(StoreMode mode, ArchiveStream& stream);

  // Reads exactly `count` bytes. On a split or spanned archive an empty read
  // moves to the next volume, and a short read continues on the next volumes
  // unless atOnce. Any other short read is error 101.
  void Read(void* buffer, uint32_t count, bool atOnce);
  // Makes `volume` current (opening its file); nothing for a single file.
  void SwitchToVolume(uint16_t volume);
  // Takes the end record's volume number: 0 a single file, else split (fixed
  // disk) or spanned (removable; error 103 without a spanned callback).
  void InitVolumes(uint16_t thisVolume);
  // 0 single file, 1 a segmented archive being created, -1 an existing one.
  int SegmentState() const;

  // Buffers `count` bytes for writing; on volumes, with atOnce a new volume
  // starts first when the whole count does not fit on this one.
  void Write(const void* buffer, uint32_t count, bool atOnce);
  // Writes the buffered bytes to the current file.
  void WriteOutBuffer();
  // Starts new volumes until `count` bytes fit on the current one.
  void EnsureSpace(uint32_t count);

  // Searches backwards from the current position, at most `depthLimit`
  // bytes, for the 4-byte signature; its file offset, or -1 when absent. A
  // step that cannot be read in full is error 101.
  int64_t SignatureSearch(uint32_t signature, uint64_t depthLimit);

  // Closes the files; after an error nothing is flushed or written. Returns
  // the path of the file that was closed.
  std::wstring Close(bool afterError);

  // The stream in use; throws ZipError(101) while closed.
  ArchiveStream& Stream();
  bool IsClosed() const { return currentVolume_ == kClosed; }
  uint16_t CurrentVolume() const { return currentVolume_; }
  uint16_t LastVolume() const { return static_cast<uint16_t>(lastVolume_); }
  VolumeMode Mode() const { return volumeMode_; }
  bool IsReadOnly() const { return readOnly_; }
  bool InMemory() const { return inMemory_; }
  uint32_t ArchiveOffset() const { return archiveOffset_; }
  void SetArchiveOffset(uint32_t offset) { archiveOffset_ = offset; }
  uint32_t BytesWritten() const { return bytesWritten_; }
  uint32_t BytesInBuffer() const { return bytesInBuffer_; }
  uint32_t VolumeSpace() const { return volumeSpace_; }
  const std::wstring& ArchivePath() const { return archivePath_; }
  // The current file's path (empty while closed).
  std::wstring CurrentPath() const;
  // File name of volume `volume` (counted from 0) of a split archive.
  std::wstring VolumeName(uint16_t volume) const;

  void SetSpannedCallback(VolumeCallback* callback) { spannedCallback_ = callback; }
  void SetSplitCallback(VolumeCallback* callback) { splitCallback_ = callback; }

 private:
  [[noreturn]] void Damaged() const;
  void OpenVolumeForRead(uint16_t volume);
  void StartNewVolume();
  bool Ask(VolumeCallback& callback, uint16_t volume, int reason, const std::wstring& path);
  void FinishSegmented();
  void RefreshVolumeSpace();

  ArchiveStream* stream_ = nullptr;
  uint32_t lastVolume_ = 0;
  std::wstring defaultExtension_ = L"zip";
  uint32_t bytesInBuffer_ = 0;
  uint32_t volumeSpace_ = 0;
  ZipBytes writeBuffer_;
  uint32_t bytesWritten_ = 0;
  bool newSegmented_ = false;
  uint16_t currentVolume_ = kClosed;
  bool inMemory_ = false;
  bool readOnly_ = false;
  uint32_t archiveOffset_ = 0;
  VolumeMode volumeMode_ = VolumeMode::kSingle;
  VolumeCallback* spannedCallback_ = nullptr;
  VolumeCallback* splitCallback_ = nullptr;
  VolumeCallback* activeCallback_ = nullptr;
  std::wstring archivePath_;
  DescriptorFile file_;
};

}  // namespace lumvel
