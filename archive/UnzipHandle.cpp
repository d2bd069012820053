/*
 * Serves the entries of a ZIP archive by index through minizip, as descriptions or as files on
 * disk. OpenUnzipHandle checks the archive's end record and wraps one UnzipState in a handle; the
 * other handle functions test the handle's kind before they cast its state pointer. ReadItem moves
 * minizip's cursor to an entry, combines its central and local header data into an UnzipItem and
 * caches the last one. Extract starts with ReadItem, because the attributes, times and flags found
 * there decide how the target is created and finished.
 */
#include "archive/UnzipHandle.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

#include "archive/ZipNames.h"
#include "archive/ZipRecords.h"
#include "foundation/FileSystem.h"

namespace lumvel {

namespace {

constexpr size_t kCopyBufferSize = 16384;
// ZIP stores name and extra-field lengths in 16 bits, so 65535 bytes is the longest possible and
// this size leaves room for a terminator.
constexpr size_t kNameBufferSize = 0x10000;
// The upper 16 bits of the external attributes hold the Unix mode, so bit 30 is mode bit 0x4000
// and bit 23 is mode bit 0x80 (octal 0200).
constexpr uint32_t kExternalUnixDirectory = 1u << 30;
constexpr uint32_t kExternalUnixOwnerWrite = 1u << 23;
constexpr uint8_t kUnixHost = 3;
constexpr int64_t kNanosPerSecond = 1000000000;

// MS-DOS date (high 16 bits) and time (low 16 bits), as local time.
int64_t DosDateTimeToFileTime(uint32_t dosDateTime) {
  const uint32_t date = dosDateTime >> 16;
  const uint32_t time = dosDateTime & 0xFFFF;
  struct tm fields {};
  // tm_year counts from 1900 and DOS years from 1980, hence the 80; months go from 1-based to
  // 0-based. Date 0x2065 splits into 16, 3 and 5: tm_year 96, tm_mon 2, day 5, which is 5 March
  // 1996.
  fields.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
  fields.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
  fields.tm_mday = static_cast<int>(date & 0x1F);
  fields.tm_hour = static_cast<int>((time >> 11) & 0x1F);
  fields.tm_min = static_cast<int>((time >> 5) & 0x3F);
  // DOS time keeps seconds halved in five bits, so a stored 29 means 58 and odd seconds cannot
  // occur.
  fields.tm_sec = static_cast<int>(time & 0x1F) * 2;
  // Lets mktime work out whether daylight saving applied on that day, since the DOS fields do not
  // record it.
  fields.tm_isdst = -1;
  time_t seconds = mktime(&fields);
  if (seconds == static_cast<time_t>(-1)) return 0;
  return static_cast<int64_t>(seconds) * kNanosPerSecond;
}

// The seconds are taken as unsigned, so the result is never negative and Extract can split it with
// / and % into a valid timespec.
int64_t UnixTimeToFileTime(uint32_t seconds) {
  return static_cast<int64_t>(seconds) * kNanosPerSecond;
}

// True when the path has a ".." step between separators (or at either end).
bool HasParentStep(const std::wstring& path) {
  size_t start = 0;
  // The bound is <= so that an empty last step is visited too; the step that ends at path.size()
  // moves start past it and ends the loop. In "a/../b" the second step spans 2 to 4 and matches,
  // while a name such as "..a" does not.
  while (start <= path.size()) {
    size_t end = path.find_first_of(L"/\\", start);
    if (end == std::wstring::npos) end = path.size();
    if (path.compare(start, end - start, L"..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

// minizip does not find an end record at offset 0, which is what an archive
// without entries consists of.
bool IsEmptyArchive(const std::wstring& path) {
  int fd = open(PathToNative(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t bytes[ZipEndRecord::kFixedSize];
  struct stat status {};
  // A file shorter than the fixed record gives a short read and is turned down here.
  bool ok = fstat(fd, &status) == 0 && pread(fd, bytes, sizeof(bytes), 0) == sizeof(bytes);
  close(fd);
  ZipEndRecord end;
  // All counts and offsets must be zero, and the record plus its comment must fill the file
  // exactly, so a damaged archive that minizip refused is not mistaken for an empty one.
  return ok && end.ParseFixed(bytes, sizeof(bytes)) && end.thisVolume == 0 &&
         end.directoryVolume == 0 && end.volumeEntries == 0 && end.totalEntries == 0 &&
         end.directorySize == 0 && end.directoryOffset == 0 &&
         static_cast<uint64_t>(status.st_size) == sizeof(bytes) + end.commentLength;
}

// minizip takes an end record cut short by the end of the file for one with
// zeros in the missing fields; the record nearest the end must be whole.
bool HasWholeEndRecord(const std::wstring& path) {
  int fd = open(PathToNative(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status {};
  std::vector<uint8_t> tail;
  bool ok = fstat(fd, &status) == 0;
  if (ok) {
    const uint64_t size = static_cast<uint64_t>(status.st_size);
    const uint64_t window = std::min<uint64_t>(size, kZipEndSearchWindow);
    tail.resize(static_cast<size_t>(window));
    ok = pread(fd, tail.data(), tail.size(), static_cast<off_t>(size - window)) ==
         static_cast<ssize_t>(tail.size());
  }
  close(fd);
  if (!ok) return false;
  // Searches backwards and lets the first signature found decide. i marks the end of the four
  // bytes compared, which keeps the unsigned index from wrapping. With a 100-byte tail and the
  // signature at offset 78, 22 bytes remain, just the fixed part of a ZIP end record.
  for (size_t i = tail.size(); i >= 4; --i) {
    if (ZipLoad32(tail.data() + i - 4) == kZipEndRecordSignature) {
      return tail.size() - (i - 4) >= ZipEndRecord::kFixedSize;
    }
  }
  return false;
}

// An empty path counts as relative; a leading separator of either kind or a drive prefix such as
// "C:" makes it absolute.
bool IsRelative(const std::wstring& path) {
  if (path.empty()) return true;
  if (path[0] == L'/' || path[0] == L'\\') return false;
  return !(path.size() >= 2 && path[1] == L':');
}

}  // namespace

// Owns the minizip handle and closes it on destruction. A null archive_ stands for an archive
// without entries: count_ is then 0, so the range checks reject every entry index before minizip
// is called.
class UnzipState {
 public:
  UnzipState(unzFile archive, std::wstring root, int32_t count)
      : archive_(archive), root_(std::move(root)), count_(count) {}
  ~UnzipState() { Close(); }

  int32_t Count() const { return count_; }

  void Close() {
    CloseItem();
    if (archive_ != nullptr) unzClose(archive_);
    archive_ = nullptr;
  }

  void CloseItem() {
    if (openIndex_ != -1 && archive_ != nullptr) unzCloseCurrentFile(archive_);
    openIndex_ = -1;
  }

  uint32_t ReadItem(int32_t index, UnzipItem& out);
  uint32_t Extract(int32_t index, const std::wstring& target);

 private:
  uint32_t MoveTo(int32_t index);
  std::wstring Resolve(const std::wstring& path) const {
    return IsRelative(path) ? JoinPath(root_, path) : path;
  }
  // Creates each folder of `relative` below root_, outermost first; failures are not reported, so
  // the caller checks the result.
  void EnsureFolders(const std::wstring& relative) const;

  unzFile archive_;
  std::wstring root_;
  int32_t count_;
  // Differs from -1 only while Extract has an entry open for reading.
  int32_t openIndex_ = -1;
  int32_t currentIndex_ = -1;  // entry the reader is positioned on
  UnzipItem cached_;
  int32_t cachedIndex_ = -1;
  // General-purpose flags of the entry in cached_, kept because UnzipItem has no field for them
  // and Extract needs the encryption bit.
  uint16_t cachedFlags_ = 0;
};

uint32_t UnzipState::MoveTo(int32_t index) {
  // minizip steps forward only, so an earlier index means starting again at the first entry. From
  // 7, reaching 9 takes two steps, but reaching 3 takes a restart and three steps; visiting items
  // in ascending order is therefore cheapest.
  if (currentIndex_ == -1 || index < currentIndex_) {
    if (unzGoToFirstFile(archive_) != UNZ_OK) {
      currentIndex_ = -1;
      return kZipErrorHeaderMismatch;
    }
    currentIndex_ = 0;
  }
  while (currentIndex_ < index) {
    if (unzGoToNextFile(archive_) != UNZ_OK) {
      // The cursor's place is unknown after a failed step; -1 makes the next call start from the
      // first entry.
      currentIndex_ = -1;
      return kZipErrorHeaderMismatch;
    }
    ++currentIndex_;
  }
  return kZipOk;
}

uint32_t UnzipState::ReadItem(int32_t index, UnzipItem& out) {
  if (index < -1 || index >= count_) return kZipErrorArgument;
  CloseItem();
  if (index == -1) {
    out = UnzipItem{};
    out.index = count_;
    return kZipOk;
  }
  if (index == cachedIndex_) {
    out = cached_;
    return kZipOk;
  }
  uint32_t moved = MoveTo(index);
  if (moved != kZipOk) return moved;

  unz_file_info64 info{};
  std::vector<char> name(kNameBufferSize + 1, '\0');
  std::vector<uint8_t> centralExtra(kNameBufferSize);
  if (unzGetCurrentFileInfo64(archive_, &info, name.data(), kNameBufferSize, centralExtra.data(),
                              kNameBufferSize, nullptr, 0) != UNZ_OK) {
    return kZipErrorHeaderMismatch;
  }
  // Sizes or offsets that need Zip64 records are not supported.
  if (info.compressed_size >= 0xFFFFFFFFu || info.uncompressed_size >= 0xFFFFFFFFu) {
    return kZipErrorHeaderMismatch;
  }
  // The local extra field can be read only while the entry is open. Opening also makes minizip
  // compare the local header with the central one, so a mismatch shows up here.
  if (unzOpenCurrentFile(archive_) != UNZ_OK) return kZipErrorHeaderMismatch;
  std::vector<uint8_t> extra;
  // With a null buffer the call returns the field's size, which the second call must then deliver
  // in full.
  int extraSize = unzGetLocalExtrafield(archive_, nullptr, 0);
  if (extraSize > 0) {
    extra.resize(static_cast<size_t>(extraSize));
    if (unzGetLocalExtrafield(archive_, extra.data(), static_cast<unsigned>(extraSize)) !=
        extraSize) {
      unzCloseCurrentFile(archive_);
      return kZipErrorLocalExtra;
    }
  }
  unzCloseCurrentFile(archive_);

  UnzipItem item;
  item.index = index;
  // Unicode-path field, UTF-8 flag, well-formed UTF-8, else the ANSI code page.
  ZipExtraFields fields;
  // The name relies on the central directory's extra field, while the timestamps further down come
  // from the local one.
  ParseZipExtraFields(centralExtra.data(),
                      std::min<size_t>(info.size_file_extra, centralExtra.size()), fields);
  const size_t nameLength = std::min<size_t>(info.size_filename, kNameBufferSize);
  // Built from the stored length rather than up to a terminator, so a zero byte inside the name is
  // kept.
  const ZipBytes nameBytes(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(nameLength));
  DecodeEntryName(item.name, nameBytes, static_cast<uint16_t>(info.flag), fields, kZipCodePageAnsi);
  const uint32_t e = static_cast<uint32_t>(info.external_fa);
  const uint8_t host = static_cast<uint8_t>(info.version >> 8);
  item.attributes = kUnzipNormal;
  if ((e & kExternalUnixDirectory) != 0 || (e & 0x10) != 0) item.attributes |= kUnzipDirectory;
  if ((e & 0x20) != 0) item.attributes |= kUnzipArchive;
  if ((e & 0x02) != 0) item.attributes |= kUnzipHidden;
  if ((e & 0x04) != 0) item.attributes |= kUnzipSystem;
  // Read-only when the MS-DOS bit says so, or when a Unix-made entry's mode
  // lacks owner write; MS-DOS and Windows entries carry no mode.
  const bool unixMode = host == kUnixHost && (e >> 16) != 0;
  if ((e & 0x01) != 0 || (unixMode && (e & kExternalUnixOwnerWrite) == 0)) {
    item.attributes |= kUnzipReadOnly;
  }
  // The DOS time is the fallback for all three times; the extended timestamps below replace just
  // those they contain.
  const int64_t dosTime = DosDateTimeToFileTime(static_cast<uint32_t>(info.dosDate));
  item.accessTime = item.creationTime = item.modificationTime = dosTime;

  // The extended-timestamp field: modification, access, creation seconds as
  // its flags announce them.
  const size_t size = extra.size();
  size_t pos = 0;
  // Five bytes are a field's id, its size and at least one data byte. pos never passes size, so
  // the unsigned subtraction cannot wrap.
  while (size - pos >= 5) {
    const uint16_t id = ZipLoad16(extra.data() + pos);
    const size_t dataSize = ZipLoad16(extra.data() + pos + 2);
    if (id == kZipExtendedTimestampId) {
      const uint8_t flags = extra[pos + 4];
      // Clipped to the buffer in case the field claims more data than there is. Times are packed
      // in bit order without gaps: flags 0x05 with dataSize 9 put modification at pos + 5 and
      // creation at pos + 9, ending exactly at pos + 13.
      const size_t end = std::min(size, pos + 4 + dataSize);
      size_t at = pos + 5;
      int64_t* targets[3] = {&item.modificationTime, &item.accessTime, &item.creationTime};
      for (int bit = 0; bit < 3; ++bit) {
        if ((flags & (1 << bit)) == 0) continue;
        if (at + 4 > end) break;
        *targets[bit] = UnixTimeToFileTime(ZipLoad32(extra.data() + at));
        at += 4;
      }
      break;
    }
    if (pos + 4 + dataSize >= size) break;
    pos += 4 + dataSize;
  }
  item.compressedSize = static_cast<uint32_t>(info.compressed_size);
  item.uncompressedSize = static_cast<uint32_t>(info.uncompressed_size);

  cached_ = item;
  cachedIndex_ = index;
  cachedFlags_ = static_cast<uint16_t>(info.flag);
  out = item;
  return kZipOk;
}

void UnzipState::EnsureFolders(const std::wstring& relative) const {
  if (relative.empty()) return;
  size_t sep = relative.find_last_of(L"/\\");
  // Recurses on the part before the last separator, so "a/b/c" makes "a", then "a/b", then
  // "a/b/c". mkdir fails harmlessly on a folder that already exists.
  if (sep != std::wstring::npos) EnsureFolders(relative.substr(0, sep));
  mkdir(PathToNative(JoinPath(root_, relative)).c_str(), 0777);
}

uint32_t UnzipState::Extract(int32_t index, const std::wstring& target) {
  CloseItem();
  if (index < 0 || index >= count_) return kZipErrorArgument;
  UnzipItem item;
  uint32_t described = ReadItem(index, item);
  if (described != kZipOk) return described;

  const bool isFolder =
      (item.attributes & kUnzipDirectory) != 0 ||
      (!item.name.empty() && (item.name.back() == L'/' || item.name.back() == L'\\'));
  if (isFolder) {
    if (target.empty()) {
      // Here the archive itself names the folder, so absolute names and parent steps are refused
      // to keep the path below root_.
      if (!IsRelative(item.name) || HasParentStep(item.name)) return kZipErrorArgument;
      EnsureFolders(item.name);
      return FolderExists(JoinPath(root_, item.name)) ? kZipOk : kZipErrorOpen;
    }
    const std::wstring folder = Resolve(target);
    // With a parent step in the target nothing is created; the folder has to exist already.
    if (HasParentStep(target)) return FolderExists(folder) ? kZipOk : kZipErrorOpen;
    return CreateFolderChain(folder) ? kZipOk : kZipErrorOpen;
  }
  if (target.empty()) return kZipErrorArgument;
  // Encrypted data cannot be read without its key.
  if ((cachedFlags_ & kZipFlagEncrypted) != 0) return kZipErrorWrite;

  const std::wstring path = Resolve(target);
  const size_t sep = path.find_last_of(L"/\\");
  // sep > 0 leaves out a file directly below "/", whose parent always exists. A failure to create
  // folders shows up when open fails.
  if (sep != std::wstring::npos && sep > 0 && !HasParentStep(target)) {
    CreateFolderChain(path.substr(0, sep));
  }
  // O_TRUNC empties an existing file before any entry data has been read, which is why the checks
  // that can fail early come first. O_NOFOLLOW makes open fail on a symbolic link.
  int fd =
      open(PathToNative(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return kZipErrorOpen;

  bool error = unzOpenCurrentFile(archive_) != UNZ_OK;
  if (!error) {
    openIndex_ = index;
    std::vector<uint8_t> buffer(kCopyBufferSize);
    for (;;) {
      int n = unzReadCurrentFile(archive_, buffer.data(), static_cast<unsigned>(buffer.size()));
      if (n < 0) {
        error = true;
        break;
      }
      if (n == 0) break;
      const uint8_t* p = buffer.data();
      size_t left = static_cast<size_t>(n);
      // write may accept only part of the buffer or be interrupted by a signal, so it repeats
      // until the whole block is out.
      while (left > 0) {
        ssize_t w = write(fd, p, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          error = true;
          break;
        }
        p += w;
        left -= static_cast<size_t>(w);
      }
      if (error) break;
    }
    // Reports a CRC mismatch once the whole item was read.
    if (unzCloseCurrentFile(archive_) != UNZ_OK) error = true;
    openIndex_ = -1;
  }
  if (!error) {
    // Times are set after the last write, which would otherwise update the modification time
    // again. Index 0 is access, index 1 modification.
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(item.accessTime / kNanosPerSecond);
    times[0].tv_nsec = static_cast<long>(item.accessTime % kNanosPerSecond);
    times[1].tv_sec = static_cast<time_t>(item.modificationTime / kNanosPerSecond);
    times[1].tv_nsec = static_cast<long>(item.modificationTime % kNanosPerSecond);
    futimens(fd, times);
    // Clears write permission for owner, group and others, so 0644 becomes 0444; the descriptor
    // already open is not affected.
    if ((item.attributes & kUnzipReadOnly) != 0) {
      struct stat status {};
      if (fstat(fd, &status) == 0) fchmod(fd, status.st_mode & ~static_cast<mode_t>(0222));
    }
  }
  if (close(fd) != 0) error = true;
  return error ? kZipErrorWrite : kZipOk;
}

ZipHandle* OpenUnzipHandle(const std::wstring& archivePath) {
  if (archivePath.empty()) return nullptr;
  std::wstring root;
  // Fixed at opening, so a later change of the current folder does not move relative targets.
  if (!GetCurrentFolder(root)) return nullptr;
  unzFile archive = unzOpen64(PathToNative(archivePath).c_str());
  if (archive == nullptr) {
    // minizip also refuses an archive without entries, so that case is told apart from a real
    // failure before giving up.
    if (!IsEmptyArchive(archivePath)) return nullptr;
    auto* handle = new ZipHandle;
    handle->kind = kUnzipHandleKind;
    handle->state = new UnzipState(nullptr, root, 0);
    return handle;
  }
  unz_global_info64 global{};
  if (!HasWholeEndRecord(archivePath)) {
    unzClose(archive);
    return nullptr;
  }
  // More entries than the classic end record can count needs Zip64.
  if (unzGetGlobalInfo64(archive, &global) != UNZ_OK || global.number_entry > 0xFFFF) {
    unzClose(archive);
    return nullptr;
  }
  auto* state = new UnzipState(archive, root, static_cast<int32_t>(global.number_entry));
  auto* handle = new ZipHandle;
  handle->kind = kUnzipHandleKind;
  handle->state = state;
  return handle;
}

uint32_t GetUnzipItem(UnzipItem& item, int32_t index, ZipHandle* handle) {
  if (handle == nullptr || handle->state == nullptr) return kZipErrorArgument;
  if (handle->kind != kUnzipHandleKind) return kZipErrorKind;
  return static_cast<UnzipState*>(handle->state)->ReadItem(index, item);
}

uint32_t ExtractUnzipItem(ZipHandle* handle, int32_t index, const std::wstring& targetPath) {
  if (handle == nullptr || handle->state == nullptr) return kZipErrorArgument;
  if (handle->kind != kUnzipHandleKind) return kZipErrorKind;
  return static_cast<UnzipState*>(handle->state)->Extract(index, targetPath);
}

void CloseUnzipState(UnzipState* state) { delete state; }

// A handle of another kind is left untouched, because its state is not an UnzipState and must not
// be deleted as one.
uint32_t CloseUnzipHandle(ZipHandle* handle) {
  if (handle == nullptr) return kZipErrorArgument;
  if (handle->kind != kUnzipHandleKind) return kZipErrorKind;
  CloseUnzipState(static_cast<UnzipState*>(handle->state));
  handle->state = nullptr;
  handle->kind = 0;
  delete handle;
  return kZipOk;
}

}  // namespace lumvel
