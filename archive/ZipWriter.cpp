/*
 * Builds a single-file ZIP archive from front to back: one call creates the output, one call per
 * source appends a local header and its data, and the closing call appends the central directory
 * and end record. ZipFileWriter, held in the handle's state, carries the running byte count that
 * supplies the offsets and the entries awaiting the directory. Each local header goes out with
 * provisional values and is overwritten in place once the CRC and sizes are known, so the output
 * must be seekable. An entry is kept only after all its steps succeed; bytes of a failed add stay
 * in the file without a directory record.
 */
#include "archive/ZipWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <vector>

#include "archive/DeflateCompressor.h"
#include "archive/ZipEntryHeader.h"
#include "archive/ZipRecords.h"
#include "foundation/FileSystem.h"
#include "foundation/TextConvert.h"

namespace lumvel {

namespace {

constexpr size_t kBufferSize = 16384;
constexpr size_t kMaxNameBytes = 260;
constexpr uint8_t kVersionMadeBy = 0x17;  // APPNOTE version 2.3
constexpr uint8_t kHostMadeBy = 0x0B;
constexpr uint16_t kVersionNeeded = 20;
// Offsets and sizes are stored in 32-bit fields and the entry count in 16 bits, so these limits
// keep the casts in this code from losing bits.
constexpr uint64_t kMaxArchiveBytes = 0xFFFFFFFFull;
constexpr size_t kMaxEntries = 0xFFFF;

// Windows attribute bits kept in the low byte of the external attributes.
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kAttrMask = 0x01 | 0x02 | 0x04 | 0x10 | 0x20;

// EPUB readers require the "mimetype" entry stored and without extra field.
constexpr char kEpubMimetypeName[] = "mimetype";

// One kept entry: its central header with the 9-byte central
// extended-timestamp field as its extra area.
struct ZipWriterEntry {
  ZipCentralHeader header;
};

// State behind one handle. bytesWritten doubles as the append position of `fd`, so anything that
// other entries or the directory follow must go through Emit. The source fields are reset for each
// added file.
struct ZipFileWriter {
  int fd = -1;
  uint64_t bytesWritten = 0;
  std::vector<ZipWriterEntry> entries;

  // The file being added.
  int sourceFd = -1;
  uint32_t crc = 0;
  uint64_t bytesRead = 0;
  // Counts the bytes stored for this entry, compressed or not, while bytesRead counts the source
  // bytes.
  uint64_t dataSize = 0;
  // ReadSource returns 0 both at the end and on failure; this flag tells them apart.
  bool readFailed = false;
  bool writeFailed = false;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kBufferSize);
};

struct SourceInfo {
  uint32_t attributes = 0;
  uint64_t size = 0;
  int64_t creationTime = 0;  // seconds since 1970
  int64_t accessTime = 0;
  int64_t writeTime = 0;
  bool windowsExecutable = false;
};

// pwrite leaves the descriptor's own position alone, so after a header is rewritten the next Emit
// still appends at the end of the archive.
bool WriteAllAt(int fd, const uint8_t* data, size_t count, off_t offset) {
  while (count > 0) {
    ssize_t n = pwrite(fd, data, count, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* data, size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 counts as failure, since retrying it could loop for ever. Short writes simply
    // continue with the rest.
    if (n <= 0) return false;
    data += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// Appends bytes to the archive, keeping the count of bytes written.
bool Emit(ZipFileWriter& w, const uint8_t* data, size_t count) {
  // Tested before writing, so a piece that would pass the limit leaves the file and the count
  // unchanged.
  if (w.bytesWritten + count > kMaxArchiveBytes) return false;
  if (!WriteAll(w.fd, data, count)) {
    // Part of the bytes may have gone out: count them, so that the offsets
    // of later entries stay right.
    const off_t at = lseek(w.fd, 0, SEEK_CUR);
    if (at >= 0) w.bytesWritten = static_cast<uint64_t>(at);
    return false;
  }
  w.bytesWritten += count;
  return true;
}

bool Emit(ZipFileWriter& w, const ZipBytes& bytes) { return Emit(w, bytes.data(), bytes.size()); }

// One read of the source into `buffer`, counted into the CRC and the size.
size_t ReadSource(ZipFileWriter& w, uint8_t* buffer, size_t capacity) {
  // After a failure each further call reports the end of the data, which lets the compressor
  // finish; AddFileToZipHandle then checks readFailed.
  if (w.readFailed) return 0;
  for (;;) {
    ssize_t n = read(w.sourceFd, buffer, capacity);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      w.readFailed = true;
      return 0;
    }
    // The CRC covers the source bytes before compression, as ZIP requires for both methods.
    w.crc = Crc32Update(buffer, static_cast<size_t>(n), w.crc);
    w.bytesRead += static_cast<uint64_t>(n);
    return static_cast<size_t>(n);
  }
}

// A source of more than 40 bytes starting with "MZ" whose new-header offset
// points, more than 52 bytes before the end, at a PE, NE, LE or MZ signature.
bool IsWindowsExecutable(int fd, uint64_t size) {
  if (size <= 40) return false;
  uint8_t header[0x40] = {};
  ssize_t n = pread(fd, header, sizeof(header), 0);
  // All 64 bytes are needed because the new-header offset occupies the last four, at 0x3C.
  if (n < 0x40 || header[0] != 'M' || header[1] != 'Z') return false;
  uint32_t offset = ZipLoad32(header + 0x3C);
  // For a 300-byte file offset 247 passes and 248 does not. The sum is made in 64 bits, so a huge
  // offset cannot wrap round and pass.
  if (uint64_t{offset} + 52 >= size) return false;
  uint8_t sig[4] = {};
  if (pread(fd, sig, 4, offset) != 4) return false;
  uint32_t value = ZipLoad32(sig);
  // All four bytes are compared, so the two letters must be followed by two zero bytes. The values
  // read backwards because the load is little-endian: 0x4550 is "PE".
  return value == 0x00004550 || value == 0x0000454E || value == 0x0000454C || value == 0x00005A4D;
}

bool ReadSourceInfo(int fd, SourceInfo& info) {
  struct stat st {};
  // Asking the open descriptor rather than the path describes the same file that is read later,
  // even if the path is replaced meanwhile.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) return false;
  info.attributes = 0;
  if ((st.st_mode & S_IWUSR) == 0) info.attributes |= kAttrReadOnly;
  if (S_ISREG(st.st_mode)) info.attributes |= kAttrArchive;
  info.size = static_cast<uint64_t>(st.st_size);
  info.writeTime = st.st_mtime;
  info.accessTime = st.st_atime;
  // The birth time where the file system keeps one, else the status change.
  info.creationTime = st.st_ctime;
  struct statx birth {};
  // The call can succeed without supplying a birth time, so the returned mask is checked as well.
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &birth) == 0 &&
      (birth.stx_mask & STATX_BTIME) != 0) {
    info.creationTime = birth.stx_btime.tv_sec;
  }
  info.windowsExecutable = IsWindowsExecutable(fd, info.size);
  // Also refuses sources that cannot seek, such as pipes.
  return lseek(fd, 0, SEEK_SET) == 0;
}

// MS-DOS time and date of a moment, in local time (1980 to 2107).
void ToDosDateTime(int64_t seconds, uint16_t& dosTime, uint16_t& dosDate) {
  time_t t = static_cast<time_t>(seconds);
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr || local.tm_year < 80) {
    dosTime = 0;
    dosDate = (1 << 5) | 1;  // 1 January 1980
    return;
  }
  // tm_year counts from 1900, and the DOS date has 7 bits for years since 1980, so 207 (2107) is
  // the largest that fits. The time of day is kept.
  if (local.tm_year > 207) {
    local.tm_year = 207;
    local.tm_mon = 11;
    local.tm_mday = 31;
  }
  // Seconds are halved to fit 5 bits: 13:45:31 gives 26624 + 1440 + 15 = 28079, which reads back
  // as 13:45:30.
  dosTime = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  // tm_mon counts from 0 and DOS months from 1: 15 March 2024 gives 22528 + 96 + 15 = 22639.
  dosDate = static_cast<uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) |
                                  local.tm_mday);
}

// Seconds since 1970 for the extended-timestamp field: dates before 1970
// become 1 January 1970 and dates after 2037 31 December 2037, the time of
// day kept.
uint32_t ToTimestampSeconds(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm utc {};
  if (gmtime_r(&t, &utc) == nullptr) return 0;
  // 31 December 1969, 23:00 UTC becomes 1 January 1970, 23:00, or 82800. The upper limit of 2037
  // keeps the result within a signed 32-bit time, which ends in January 2038.
  if (utc.tm_year < 70) {
    utc.tm_year = 70;
    utc.tm_mon = 0;
    utc.tm_mday = 1;
  } else if (utc.tm_year > 137) {
    utc.tm_year = 137;
    utc.tm_mon = 11;
    utc.tm_mday = 31;
  }
  return static_cast<uint32_t>(timegm(&utc));
}

// The stored form of an archive name: "\\" becomes "/"; an ASCII name is
// stored as it is, any other in UTF-8 with `utf8` set (the entry then
// carries the UTF-8 flag). Empty for an empty name, one holding NUL or a
// character that is no Unicode scalar value, and one longer than 260 bytes.
std::string ArchiveNameBytes(const std::wstring& archiveName, bool& utf8) {
  std::wstring name = archiveName;
  std::replace(name.begin(), name.end(), L'\\', L'/');
  utf8 = false;
  if (name.empty() || name.find(L'\0') != std::wstring::npos) return {};
  for (wchar_t c : name) {
    const auto value = static_cast<uint32_t>(c);
    if (value >= 0xD800 && value <= 0xDFFF) return {};
    if (value > 0x10FFFF) return {};
    if (value >= 0x80) utf8 = true;
  }
  std::string bytes = WideToUtf8(name);
  // The limit counts encoded bytes, not characters: 130 two-byte letters fit, 131 do not.
  if (bytes.size() > kMaxNameBytes) return {};
  return bytes;
}

// The cast is valid only once the handle's kind has been checked, as both callers do.
ZipFileWriter* WriterOf(ZipHandle* handle) { return static_cast<ZipFileWriter*>(handle->state); }

void CloseSource(ZipFileWriter& w) {
  if (w.sourceFd != -1) close(w.sourceFd);
  // The -1 makes a repeated call harmless; otherwise a descriptor number reused elsewhere could be
  // closed.
  w.sourceFd = -1;
}

}  // namespace

// Passing the previous result as `crc` continues a running sum; 0 starts one. zlib takes the
// length as uInt, so longer data is fed in pieces.
uint32_t Crc32Update(const void* data, size_t length, uint32_t crc) {
  if (data == nullptr) return 0;
  const auto* bytes = static_cast<const Bytef*>(data);
  uLong value = crc;
  while (length > 0) {
    uInt piece = static_cast<uInt>(std::min<size_t>(length, std::numeric_limits<uInt>::max()));
    value = crc32(value, bytes, piece);
    bytes += piece;
    length -= piece;
  }
  return static_cast<uint32_t>(value);
}

bool HasStoredExtension(const std::wstring& archiveName) {
  static const wchar_t* const kStored[] = {L".7z",  L".zip", L".rar", L".jpg",
                                           L".png", L".gif", L".gz",  L".jpeg"};
  // Only the part from the last dot counts, with ASCII letters lowered: "photo.JPG" matches and
  // "backup.tar.gz" matches as ".gz". These formats are compressed already, so deflating them
  // again would gain little.
  size_t dot = archiveName.rfind(L'.');
  if (dot == std::wstring::npos) return false;
  std::wstring ext = archiveName.substr(dot);
  for (wchar_t& c : ext) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  for (const wchar_t* stored : kStored) {
    if (ext == stored) return true;
  }
  return false;
}

ZipHandle* CreateZipHandle(const std::wstring& archivePath) {
  if (archivePath.empty()) return nullptr;
  // An existing file is emptied at once. O_APPEND must stay out of these flags: on Linux it makes
  // pwrite append whatever the offset, which would break the rewrite of local headers.
  int fd = open(PathToNative(archivePath).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  auto* writer = new ZipFileWriter;
  writer->fd = fd;
  auto* handle = new ZipHandle;
  handle->kind = kZipHandleKind;
  // The handle owns the writer, and CloseZipHandle frees both.
  handle->state = writer;
  return handle;
}

uint32_t AddFileToZipHandle(const std::wstring& archiveName, const std::wstring& sourcePath,
                            ZipHandle* handle) {
  if (handle == nullptr) return kZipErrorArgument;
  if (handle->kind != kZipHandleKind) return kZipErrorKind;
  ZipFileWriter& w = *WriterOf(handle);
  bool utf8Name = false;
  std::string name = ArchiveNameBytes(archiveName, utf8Name);
  if (name.empty() || sourcePath.empty()) return kZipErrorArgument;
  if (w.entries.size() >= kMaxEntries) return kZipErrorWrite;

  // The comparison is exact, so neither "Mimetype" nor "sub/mimetype" gets the special treatment.
  const bool isMimetype = name == kEpubMimetypeName;
  const uint16_t method =
      isMimetype || HasStoredExtension(archiveName) ? kZipMethodStored : kZipMethodDeflated;

  w.sourceFd = open(PathToNative(sourcePath).c_str(), O_RDONLY | O_CLOEXEC);
  if (w.sourceFd < 0) return kZipErrorOpen;
  SourceInfo info;
  if (!ReadSourceInfo(w.sourceFd, info)) {
    CloseSource(w);
    return kZipErrorOpen;
  }

  ZipWriterEntry entry;
  ZipCentralHeader& h = entry.header;
  h.versionMadeBy = kVersionMadeBy;
  h.hostSystem = kHostMadeBy;
  h.versionNeeded = kVersionNeeded;
  h.flags = kZipFlagDataDescriptor;  // placeholder until the rewrite
  if (utf8Name) h.flags |= kZipFlagUtf8Names;
  h.method = method;
  ToDosDateTime(info.writeTime, h.modTime, h.modDate);
  h.crc32 = 0;
  h.compressedSize = 0;
  // Provisional: the count of bytes really read replaces it, so a file that changes size meanwhile
  // is still recorded correctly.
  h.uncompressedSize = static_cast<uint32_t>(std::min<uint64_t>(info.size, kMaxArchiveBytes));
  h.name.assign(name.begin(), name.end());
  // Unix mode for the upper 16 bits: regular file and owner read, then 0x80 for owner write and
  // 0x40 for owner execute. A writable regular file that is no executable ends up as 0x81800020,
  // the low byte being the archive attribute.
  uint32_t mode = 0x8000 | 0x100;
  if ((info.attributes & kAttrReadOnly) == 0) mode |= 0x80;
  if (info.windowsExecutable) mode |= 0x40;
  h.externalAttributes = (info.attributes & kAttrMask) | (mode << 16);
  // Taken before the local header is emitted, so it is the header's own start.
  h.localHeaderOffset = static_cast<uint32_t>(w.bytesWritten);

  ZipBytes localExtra;
  if (!isMimetype) {
    uint32_t modified = ToTimestampSeconds(info.writeTime);
    ZipFieldWriter lx(localExtra);
    lx.U16(kZipExtendedTimestampId);
    // One flag byte and three 4-byte times make 13. The central field below holds only the
    // modification time, hence 5, but repeats the flags of the local one.
    lx.U16(13);
    lx.U8(7);
    lx.U32(modified);
    lx.U32(ToTimestampSeconds(info.accessTime));
    lx.U32(ToTimestampSeconds(info.creationTime));
    ZipBytes central;
    ZipFieldWriter cx(central);
    cx.U16(kZipExtendedTimestampId);
    cx.U16(5);
    cx.U8(7);
    cx.U32(modified);
    h.extra = central;
  }

  ZipLocalHeader local;
  // Runs twice, before the data and after it. Only fixed-width fields change in between, so the
  // second header has the same length as the first and cannot overwrite the data behind it.
  auto fillLocal = [&]() {
    local.versionNeeded = h.versionNeeded;
    local.flags = h.flags;
    local.method = h.method;
    local.modTime = h.modTime;
    local.modDate = h.modDate;
    local.crc32 = h.crc32;
    local.compressedSize = h.compressedSize;
    local.uncompressedSize = h.uncompressedSize;
    local.name = h.name;
    local.extra = localExtra;
  };
  fillLocal();
  ZipBytes localBytes;
  if (!local.WriteTo(localBytes) || !Emit(w, localBytes)) {
    CloseSource(w);
    return kZipErrorWrite;
  }
  const uint64_t localOffset = h.localHeaderOffset;

  w.crc = 0;
  w.bytesRead = 0;
  w.dataSize = 0;
  w.readFailed = false;
  w.writeFailed = false;
  bool compressorFailed = false;
  if (method == kZipMethodStored) {
    for (;;) {
      size_t n = ReadSource(w, w.buffer.data(), w.buffer.size());
      if (n == 0) break;
      if (!Emit(w, w.buffer.data(), n)) {
        w.writeFailed = true;
        break;
      }
      w.dataSize += n;
    }
  } else {
    DeflateCompressor compressor(
        [&w](uint8_t* buffer, size_t capacity) { return ReadSource(w, buffer, capacity); },
        [&w](const uint8_t* data, size_t count) {
          if (!Emit(w, data, count)) {
            w.writeFailed = true;
            return false;
          }
          w.dataSize += count;
          return true;
        });
    if (!compressor.Start(8, h.flags)) {
      compressorFailed = true;
    } else {
      uint64_t size = compressor.Compress();
      // The size the compressor reports must equal the bytes that reached the archive, or the
      // entry is given up.
      compressorFailed = !compressor.Error().empty() || size != w.dataSize;
    }
  }
  // Closed before the results are examined, so the returns below need no cleanup of their own.
  CloseSource(w);
  if (w.readFailed) return kZipErrorOpen;
  // The source size is tested separately: a very compressible file may exceed 32 bits while its
  // compressed data fits.
  if (w.writeFailed || compressorFailed || w.bytesRead > kMaxArchiveBytes) return kZipErrorWrite;

  h.crc32 = w.crc;
  h.compressedSize = static_cast<uint32_t>(w.dataSize);
  h.uncompressedSize = static_cast<uint32_t>(w.bytesRead);
  // The header now holds the real values and no descriptor follows the data, so readers must not
  // look for one. The other flags stay.
  h.flags = static_cast<uint16_t>(h.flags & ~kZipFlagDataDescriptor);
  fillLocal();
  localBytes.clear();
  if (!local.WriteTo(localBytes) ||
      !WriteAllAt(w.fd, localBytes.data(), localBytes.size(), static_cast<off_t>(localOffset))) {
    return kZipErrorWrite;
  }
  // Nothing after this can fail, so the directory never lists an incomplete entry.
  w.entries.push_back(std::move(entry));
  return kZipOk;
}

// Once the handle passes both checks it is freed whatever the result, so the caller must not use
// it again, even after an error.
uint32_t CloseZipHandle(ZipHandle* handle) {
  if (handle == nullptr) return kZipErrorArgument;
  if (handle->kind != kZipHandleKind) return kZipErrorKind;
  ZipFileWriter* w = WriterOf(handle);
  bool ok = true;
  const uint64_t directoryOffset = w->bytesWritten;
  for (const ZipWriterEntry& entry : w->entries) {
    ZipBytes bytes;
    if (!entry.header.WriteTo(bytes) || !Emit(*w, bytes)) {
      // Without a full directory the end record is left out, but the descriptors and memory are
      // still released below.
      ok = false;
      break;
    }
  }
  if (ok) {
    ZipEndRecord end;
    end.thisVolume = 0;
    end.directoryVolume = 0;
    // Cannot overflow, since adding stops at 0xFFFF entries.
    end.volumeEntries = static_cast<uint16_t>(w->entries.size());
    end.totalEntries = static_cast<uint16_t>(w->entries.size());
    end.directorySize = static_cast<uint32_t>(w->bytesWritten - directoryOffset);
    end.directoryOffset = static_cast<uint32_t>(directoryOffset);
    ZipBytes bytes;
    // Written past Emit because no offset depends on what follows, so the end record does not
    // count towards the size limit.
    ok = end.WriteTo(bytes) && WriteAll(w->fd, bytes.data(), bytes.size());
  }
  // File systems that allocate late report a full disk only here.
  if (ok && fsync(w->fd) != 0) ok = false;
  // Closing can report a late write error too, so its result also decides the outcome.
  if (close(w->fd) != 0) ok = false;
  CloseSource(*w);
  delete w;
  handle->state = nullptr;
  handle->kind = 0;
  delete handle;
  return ok ? kZipOk : kZipErrorWrite;
}

}  // namespace lumvel
