/*
 * Moves archive bytes between callers and one current stream, either file_ or a stream the caller
 * owns, and exchanges the file behind it when an archive runs over volumes. Open or OpenInMemory
 * comes first and resets the state; for an existing archive the volume mode stays unknown until
 * InitVolumes receives the end record's volume number. Reads go straight to the stream, while
 * writes collect in writeBuffer_ and reach it through WriteOutBuffer. Close writes out what is
 * left and, for a new segmented archive, gives the last numbered file its final name.
 */
#include "archive/ZipVolumeStore.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "archive/ZipError.h"
#include "archive/ZipPathParts.h"
#include "archive/ZipPlatform.h"
#include "archive/ZipStrings.h"
#include "foundation/FileSystem.h"

namespace lumvel {

namespace {

constexpr unsigned kModeReadArchive = kStreamRead | kStreamDenyWrite | kStreamNoTruncate;  // 0x45
// Inherits the no-truncate bit from the read mode, which matters to kCreateInExisting as well as
// kUpdate; only the create mode below leaves that bit out.
constexpr unsigned kModeUpdateArchive = kModeReadArchive | kStreamWrite;                   // 0x47
constexpr unsigned kModeCreateArchive =
    kStreamRead | kStreamWrite | kStreamDenyWrite | kStreamCreate;  // 0x27
// Both limits are compared with a volume number counted from 0, so 999 allows volumes 0 to 998.
// The split limit stops at 65534, one below kClosed, which must never become a real volume number.
constexpr uint32_t kSpannedVolumeLimit = 999;
constexpr uint32_t kSplitVolumeLimit = 65535;

bool NativeFileExists(const std::wstring& path) {
  // With the error code overload a path that cannot be queried counts as absent instead of
  // throwing. Directories give false too.
  std::error_code ec;
  return std::filesystem::is_regular_file(PathToNative(path), ec);
}

}  // namespace

void ZipVolumeStore::Damaged() const { ThrowZipError(kZipErrorDamaged, CurrentPath()); }

std::wstring ZipVolumeStore::CurrentPath() const {
  if (stream_) return stream_->Path();
  return {};
}

ArchiveStream& ZipVolumeStore::Stream() {
  if (!stream_) ThrowZipError(kZipErrorDamaged, archivePath_);
  return *stream_;
}

// kUpdate and kReadOnly leave currentVolume_ at kClosed, so IsClosed stays true after a successful
// open until InitVolumes supplies the number. The creating modes know their volume at once and set
// it to 0.
void ZipVolumeStore::Open(StoreMode mode, const std::wstring& path) {
  currentVolume_ = kClosed;
  // A read-only archive never writes; Write allocates the buffer when needed.
  if (mode != StoreMode::kReadOnly && writeBuffer_.size() != kBufferSize) {
    writeBuffer_.assign(kBufferSize, 0);
  }
  bytesInBuffer_ = 0;
  newSegmented_ = false;
  inMemory_ = false;
  archivePath_ = path;
  activeCallback_ = nullptr;
  archiveOffset_ = 0;
  stream_ = &file_;
  switch (mode) {
    case StoreMode::kUpdate:
      file_.Open(path.c_str(), kModeUpdateArchive, true);
      volumeMode_ = VolumeMode::kUnknown;
      readOnly_ = false;
      break;
    case StoreMode::kReadOnly:
      file_.Open(path.c_str(), kModeReadArchive, true);
      volumeMode_ = VolumeMode::kUnknown;
      readOnly_ = true;
      break;
    case StoreMode::kCreate:
      file_.Open(path.c_str(), kModeCreateArchive, true);
      volumeMode_ = VolumeMode::kSingle;
      readOnly_ = false;
      currentVolume_ = 0;
      break;
    case StoreMode::kCreateInExisting:
      file_.Open(path.c_str(), kModeUpdateArchive, true);
      volumeMode_ = VolumeMode::kSingle;
      readOnly_ = false;
      currentVolume_ = 0;
      break;
    case StoreMode::kCreateSegmented: {
      readOnly_ = false;
      activeCallback_ = splitCallback_;
      // Must be set before StartNewVolume: VolumeName then numbers volume 0 as z01. Otherwise
      // volume 0 would equal lastVolume_ and get the default extension. The zero in bytesWritten_
      // likewise keeps StartNewVolume from moving on to volume 1.
      newSegmented_ = true;
      bytesWritten_ = 0;
      lastVolume_ = 0;
      volumeMode_ = VolumeMode::kSplit;
      currentVolume_ = 0;
      StartNewVolume();
      uint8_t marker[4];
      ZipStore32(marker, kZipSplitMarker);
      Write(marker, 4, true);
      break;
    }
  }
}

void ZipVolumeStore::OpenInMemory(StoreMode mode, ArchiveStream& stream) {
  currentVolume_ = kClosed;
  if (mode != StoreMode::kReadOnly && writeBuffer_.size() != kBufferSize) {
    writeBuffer_.assign(kBufferSize, 0);
  }
  bytesInBuffer_ = 0;
  newSegmented_ = false;
  inMemory_ = true;
  archivePath_.clear();
  activeCallback_ = nullptr;
  archiveOffset_ = 0;
  stream_ = &stream;
  readOnly_ = mode == StoreMode::kReadOnly;
  if (mode == StoreMode::kReadOnly || mode == StoreMode::kUpdate) {
    volumeMode_ = VolumeMode::kUnknown;
  } else {
    // Only kCreate empties the caller's stream. Each other creating mode keeps its contents, and
    // all of them, kCreateSegmented included, are treated as a single file.
    if (mode == StoreMode::kCreate) stream.Resize(0);
    volumeMode_ = VolumeMode::kSingle;
    currentVolume_ = 0;
  }
}

void ZipVolumeStore::Read(void* buffer, uint32_t count, bool atOnce) {
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t left = count;
  while (left > 0) {
    const uint32_t got = Stream().Read(out, left);
    if (got == left) return;
    const bool segmented = volumeMode_ == VolumeMode::kSplit || volumeMode_ == VolumeMode::kSpanned;
    // An unknown mode counts as not segmented, so a short read before InitVolumes is damage. With
    // atOnce, 6 bytes of 10 is an error, but 0 of 10 is not: the item may start whole on the next
    // volume. Without atOnce the remaining 4 bytes are read from there.
    if (!segmented || (got > 0 && atOnce)) Damaged();
    out += got;
    left -= got;
    // InitVolumes records lastVolume_ for split archives only, so only they can be bounded here.
    // Without this test a cut-off last volume would send the store looking for a file beyond the
    // set.
    if (volumeMode_ == VolumeMode::kSplit && currentVolume_ >= lastVolume_) Damaged();
    SwitchToVolume(static_cast<uint16_t>(currentVolume_ + 1));
  }
}

void ZipVolumeStore::SwitchToVolume(uint16_t volume) {
  // Asking for the current volume leaves the read position where it is; callers seek for
  // themselves.
  if (volume == currentVolume_) return;
  if (volumeMode_ != VolumeMode::kSplit && volumeMode_ != VolumeMode::kSpanned) return;
  if (inMemory_) Damaged();
  currentVolume_ = volume;
  OpenVolumeForRead(volume);
}

bool ZipVolumeStore::Ask(VolumeCallback& callback, uint16_t volume, int reason,
                         const std::wstring& path) {
  callback.path = path;
  // The store counts volumes from 0 and the callback from 1, so volume 0 is asked for as 1. The
  // caller of Ask picks up a changed path from callback.path.
  callback.volumeNeeded = static_cast<uint16_t>(volume + 1);
  callback.reason = reason;
  return callback.Call(0);
}

void ZipVolumeStore::OpenVolumeForRead(uint16_t volume) {
  std::wstring path;
  if (volumeMode_ == VolumeMode::kSpanned) {
    // Every disk of a spanned set holds the same path, so only the callback can have the disk
    // changed. Split volumes differ by name and can be opened without one.
    if (!activeCallback_) ThrowZipError(kZipErrorNoCallback, archivePath_);
    if (!Ask(*activeCallback_, volume, kVolumeNeededForRead, archivePath_)) {
      ThrowZipError(kZipErrorAborted, archivePath_);
    }
    path = archivePath_;
  } else {
    path = VolumeName(volume);
    if (activeCallback_) {
      // Repeats until the callback's path names an existing regular file; a false answer is the
      // only other way out.
      do {
        if (!Ask(*activeCallback_, volume, kVolumeNeededForRead, path)) {
          ThrowZipError(kZipErrorAborted, path);
        }
        path = activeCallback_->path;
      } while (!NativeFileExists(path));
    }
  }
  file_.Open(path.c_str(), kModeReadArchive, true);
  stream_ = &file_;
}

// The end record sits on the last volume, so its number also tells the size of the set: 3 means
// volumes 0 to 3.
void ZipVolumeStore::InitVolumes(uint16_t thisVolume) {
  currentVolume_ = thisVolume;
  if (thisVolume == 0) {
    volumeMode_ = VolumeMode::kSingle;
    return;
  }
  // Other volumes cannot be found for an archive held in memory.
  if (inMemory_) ThrowZipError(kZipErrorDamaged);
  if (volumeMode_ == VolumeMode::kUnknown && IsRemovableDrive(archivePath_)) {
    volumeMode_ = VolumeMode::kSpanned;
    if (!spannedCallback_) ThrowZipError(kZipErrorNoSpannedCallback, archivePath_);
    activeCallback_ = spannedCallback_;
  } else {
    volumeMode_ = VolumeMode::kSplit;
    activeCallback_ = splitCallback_;
    lastVolume_ = thisVolume;
  }
  // The last split volume carries the archive's own extension, which VolumeName gives back for
  // lastVolume_.
  defaultExtension_ = PathParts(archivePath_).Extension();
  writeBuffer_.clear();
  writeBuffer_.shrink_to_fit();
}

int ZipVolumeStore::SegmentState() const {
  // Tested first because a new segmented archive is in kSplit mode too and would otherwise be
  // reported as an existing one.
  if (newSegmented_) return 1;
  if (volumeMode_ == VolumeMode::kSplit || volumeMode_ == VolumeMode::kSpanned) return -1;
  return 0;
}

std::wstring ZipVolumeStore::VolumeName(uint16_t volume) const {
  PathParts parts(archivePath_);
  // With lastVolume_ 2, volumes 0 and 1 become z01 and z02 and volume 2 keeps the saved extension.
  // During creation even the last volume is numbered, until FinishSegmented renames it. Volume 98
  // gives z99 and volume 99 gives z100.
  if (!newSegmented_ && volume == lastVolume_) {
    parts.SetExtension(defaultExtension_);
  } else {
    std::wstring extension;
    const unsigned number = static_cast<unsigned>(volume) + 1;
    ZipFormat(extension, number <= 99 ? L"z%02u" : L"z%u", number);
    parts.SetExtension(extension);
  }
  return parts.FullPath();
}

void ZipVolumeStore::RefreshVolumeSpace() {
  const uint64_t free = DriveFreeSpace(archivePath_);
  // Free space above 32 bits is capped, so the figure may be too low but never wraps to a small
  // number.
  volumeSpace_ = free > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(free);
}

void ZipVolumeStore::WriteOutBuffer() {
  if (bytesInBuffer_ == 0) return;
  Stream().Write(writeBuffer_.data(), bytesInBuffer_);
  if (SegmentState() != 0) bytesWritten_ += bytesInBuffer_;
  bytesInBuffer_ = 0;
  // volumeSpace_ does not allow for bytes still in the buffer; it is measured again once they are
  // on the disk. Code that compares it must therefore count bytesInBuffer_ separately.
  if (volumeMode_ == VolumeMode::kSpanned) RefreshVolumeSpace();
}

void ZipVolumeStore::StartNewVolume() {
  // Buffered bytes belong to the old volume and must reach it, and be counted, before the number
  // changes.
  WriteOutBuffer();
  if (volumeMode_ == VolumeMode::kSpanned) RefreshVolumeSpace();
  // The number advances only when the current volume received bytes, so the first call keeps
  // volume 0 and an unused disk does not use up a number.
  if (bytesWritten_ > 0) {
    ++currentVolume_;
    bytesWritten_ = 0;
  }
  const uint32_t limit =
      volumeMode_ == VolumeMode::kSpanned ? kSpannedVolumeLimit : kSplitVolumeLimit;
  if (currentVolume_ >= limit) ThrowZipError(kZipErrorTooManyVolumes, archivePath_);
  if (file_.IsOpen()) {
    file_.Flush();
    file_.Close();
  }
  std::wstring path =
      volumeMode_ == VolumeMode::kSpanned ? archivePath_ : VolumeName(currentVolume_);
  if (activeCallback_) {
    // An existing file is reported once; a second yes overwrites it.
    int reason = kVolumeNeededForWrite;
    for (;;) {
      if (!Ask(*activeCallback_, currentVolume_, reason, path)) {
        ThrowZipError(kZipErrorAborted, path);
      }
      path = activeCallback_->path;
      // A path that exists leads to a second question with kVolumeFileExists, and a yes to that
      // skips this test. After a failed creation the reason changes, so a newly chosen path is
      // tested again.
      if (reason != kVolumeFileExists && NativeFileExists(path)) {
        reason = kVolumeFileExists;
        continue;
      }
      // Opened with the throw argument false, so that a failure returns to the callback instead of
      // ending the operation.
      if (file_.Open(path.c_str(), kModeCreateArchive, false)) break;
      reason = kVolumeCannotCreate;
    }
  } else {
    file_.Open(path.c_str(), kModeCreateArchive, true);
  }
  stream_ = &file_;
  if (volumeMode_ == VolumeMode::kSpanned) RefreshVolumeSpace();
}

void ZipVolumeStore::EnsureSpace(uint32_t count) {
  if (volumeMode_ != VolumeMode::kSpanned) return;
  int attempts = 0;
  // With 100 bytes free, 60 buffered and a count of 50, 110 bytes do not fit. StartNewVolume then
  // writes the 60 to the old disk, and the 50 need only fit on the new one.
  while (volumeSpace_ < uint64_t{bytesInBuffer_} + count) {
    StartNewVolume();
    // A disk that never offers the room would loop for ever.
    if (++attempts > 1 && volumeSpace_ < count) ThrowZipError(kZipErrorAborted, archivePath_);
  }
}

void ZipVolumeStore::Write(const void* buffer, uint32_t count, bool atOnce) {
  if (count == 0) return;
  if (writeBuffer_.size() != kBufferSize) writeBuffer_.assign(kBufferSize, 0);
  if (atOnce) EnsureSpace(count);
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    uint32_t room = kBufferSize - bytesInBuffer_;
    if (volumeMode_ == VolumeMode::kSpanned) {
      if (volumeSpace_ <= bytesInBuffer_) {
        StartNewVolume();
        continue;
      }
      // Never buffers more than the disk can take: with 1000 bytes left the piece is at most 1000,
      // and the rest goes to the next volume.
      const uint32_t space = volumeSpace_ - bytesInBuffer_;
      if (space < room) room = space;
    }
    const uint32_t n = count < room ? count : room;
    std::memcpy(writeBuffer_.data() + bytesInBuffer_, in, n);
    bytesInBuffer_ += n;
    in += n;
    count -= n;
    // Emptying a full buffer at once keeps `room` above zero on the next pass; otherwise the loop
    // would copy nothing and never end.
    if (bytesInBuffer_ == kBufferSize ||
        (volumeMode_ == VolumeMode::kSpanned && bytesInBuffer_ >= volumeSpace_)) {
      WriteOutBuffer();
    }
  }
}

int64_t ZipVolumeStore::SignatureSearch(uint32_t signature, uint64_t depthLimit) {
  ArchiveStream& stream = Stream();
  uint64_t end = stream.Tell();
  const uint64_t start = end > depthLimit ? end - depthLimit : 0;
  // The signature lies in the file with its low byte first, so the backward scan meets sig[3]
  // first.
  const uint8_t sig[4] = {static_cast<uint8_t>(signature), static_cast<uint8_t>(signature >> 8),
                          static_cast<uint8_t>(signature >> 16),
                          static_cast<uint8_t>(signature >> 24)};
  std::vector<uint8_t> buffer(kSearchBufferSize);
  int matched = 0;
  while (end > start) {
    // Steps run from the end towards `start`: from 70000 with a limit of 65557 they begin at
    // 37232, 4464 and 4443. `matched` lives outside the loop, so a signature cut by a step
    // boundary is still found.
    const uint64_t stepStart = end - start > kSearchBufferSize ? end - kSearchBufferSize : start;
    const auto length = static_cast<uint32_t>(end - stepStart);
    stream.Seek(static_cast<int64_t>(stepStart), kSeekBegin);
    if (stream.Read(buffer.data(), length) != length) Damaged();
    for (uint32_t i = length; i-- > 0;) {
      const uint8_t b = buffer[i];
      if (b == sig[3 - matched]) {
        if (++matched == 4) return static_cast<int64_t>(stepStart + i);
      } else {
        // The byte that broke the match may itself be the signature's last byte, so it can begin a
        // new match.
        matched = b == sig[3] ? 1 : 0;
      }
    }
    end = stepStart;
  }
  return -1;
}

void ZipVolumeStore::FinishSegmented() {
  WriteOutBuffer();
  // Needs newSegmented_ still set to give the numbered name, which is why Close clears that flag
  // only afterwards.
  const std::wstring numbered = VolumeName(currentVolume_);
  if (file_.IsOpen()) {
    file_.Flush();
    file_.Close();
  }
  std::wstring target = archivePath_;
  if (!activeCallback_) {
    if (NativeFileExists(target) && std::remove(PathToNative(target).c_str()) != 0) {
      ThrowZipError(kZipErrorCannotRemove, target);
    }
  } else {
    // With a callback an existing target is never removed: the question is repeated until the path
    // is free.
    while (NativeFileExists(target)) {
      if (!Ask(*activeCallback_, currentVolume_, kVolumeTargetExists, target)) {
        ThrowZipError(kZipErrorAborted, target);
      }
      target = activeCallback_->path;
    }
  }
  if (std::rename(PathToNative(numbered).c_str(), PathToNative(target).c_str()) != 0) {
    ThrowZipError(kZipErrorCannotRename, numbered);
  }
  archivePath_ = target;
}

std::wstring ZipVolumeStore::Close(bool afterError) {
  // Taken before stream_ is cleared; a segmented archive replaces it below with the name after the
  // rename.
  std::wstring closed = inMemory_ ? std::wstring() : CurrentPath();
  if (!afterError && stream_) {
    WriteOutBuffer();
    if (volumeMode_ == VolumeMode::kSpanned) RefreshVolumeSpace();
    if (newSegmented_) {
      FinishSegmented();
      closed = archivePath_;
    }
  }
  if (!inMemory_) {
    if (afterError) {
      try {
        file_.Close();
      } catch (const ZipError&) {
        // Nothing more can be done after an error.
      }
    } else {
      if (file_.IsOpen() && !readOnly_ && SegmentState() != -1) file_.Flush();
      file_.Close();
    }
  }
  writeBuffer_.clear();
  writeBuffer_.shrink_to_fit();
  bytesInBuffer_ = 0;
  bytesWritten_ = 0;
  newSegmented_ = false;
  currentVolume_ = kClosed;
  volumeMode_ = VolumeMode::kSingle;
  // From here Stream throws until the next open. archivePath_ is kept and goes into that error.
  stream_ = nullptr;
  archiveOffset_ = 0;
  return closed;
}

}  // namespace lumvel
