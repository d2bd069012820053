/*
 * Finds a named section of an ELF file by reading the file's own headers, decodes the resource
 * table stored in it, and decodes version records held as resources. ReadLibraryVersion shows the
 * full path: ReadModuleVersion asks LoadModuleResource for one entry, Open passes the section from
 * ReadElfSection to Parse, Find copies the entry's bytes out, and ParseVersionRecord decodes them.
 * Every offset and count taken from the file is checked against the enclosing size before use.
 * Table and record are built in locals and handed over only once complete.
 */
#include "foundation/ModuleResources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"

namespace lumvel {
namespace {

constexpr char kSectionName[] = ".lumvel_res";
constexpr char kTableMagic[8] = {'L', 'M', 'V', 'R', 'S', 'R', 'C', '1'};
constexpr char kVersionMagic[8] = {'L', 'M', 'V', 'V', 'E', 'R', 'S', '1'};
constexpr size_t kTableHeaderSize = 16;
// An entry holds type number, id, language and name length as 16-bit values at 0, 2, 4 and 6, then
// name offset, data offset and data size as 32-bit values at 8, 12 and 16. Bytes 20 to 23 are not
// read.
constexpr size_t kTableEntrySize = 24;
constexpr size_t kElfHeaderSize = 64;
constexpr size_t kSectionHeaderSize = 64;
// The ELF type of a section that occupies no bytes in the file, such as .bss.
constexpr uint32_t kSectionNoBits = 8;

uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Assembling from single bytes works at unaligned addresses and on any host byte order. The casts
// come before the shifts because a byte promoted to int could overflow into the sign bit when
// shifted by 24.
uint32_t Get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Get64(const unsigned char* p) {
  return static_cast<uint64_t>(Get32(p)) | (static_cast<uint64_t>(Get32(p + 4)) << 32);
}

// True when [offset, offset + size) lies within `total`.
bool InBounds(uint64_t offset, uint64_t size, uint64_t total) {
  // Subtracting instead of adding offset and size keeps huge values from wrapping around. With
  // offset 90, size 20 and total 100, the test is 20 <= 10, so the range is rejected.
  return offset <= total && size <= total - offset;
}

// A read-only file descriptor closed on every path.
class ReadFile {
 public:
  // A failed open leaves fd_ at -1, which Size reports as false, so callers check Size before they
  // read.
  explicit ReadFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~ReadFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice.
  ReadFile(const ReadFile&) = delete;
  ReadFile& operator=(const ReadFile&) = delete;

  // Size of a regular file; false for anything else.
  bool Size(uint64_t& size) const {
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
  }
  // Exactly `count` bytes from `offset` into `out`.
  bool ReadAt(uint64_t offset, size_t count, std::string& out) const {
    // The buffer is resized up front, so a failed read leaves `out` overwritten. Callers must have
    // checked `count` against the file size, or a damaged header could demand a huge allocation.
    out.assign(count, '\0');
    size_t done = 0;
    while (done < count) {
      ssize_t got =
          ::pread(fd_, out.data() + done, count - done, static_cast<off_t>(offset + done));
      // pread may deliver fewer bytes than asked, hence the loop. A result of 0 is the end of the
      // file, which here means the range is incomplete.
      if (got <= 0) return false;
      done += static_cast<size_t>(got);
    }
    return true;
  }

 private:
  int fd_;
};

// Reads a UTF-16LE text of `units` code units at `p`; surrogate pairs become
// one code point, a lone surrogate becomes U+FFFD.
std::wstring Utf16LeToWide(const unsigned char* p, size_t units) {
  std::wstring text;
  text.reserve(units);
  for (size_t i = 0; i < units; ++i) {
    uint32_t unit = Get16(p + 2 * i);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
      uint32_t low = Get16(p + 2 * (i + 1));
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each half carries 10 bits above the 0x10000 base: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600.
        text.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
        ++i;
        continue;
      }
    }
    text.push_back(static_cast<wchar_t>(unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit));
  }
  return text;
}

}  // namespace

// The first section with a matching name decides the result; later ones of the same name are not
// tried. `bytes` is untouched by failures before the final read, but may be overwritten when that
// read itself fails.
bool ReadElfSection(const std::string& path, const std::string& sectionName, std::string& bytes) {
  ReadFile file(path);
  uint64_t fileSize = 0;
  std::string header;
  if (!file.Size(fileSize) || fileSize < kElfHeaderSize ||
      !file.ReadAt(0, kElfHeaderSize, header)) {
    return false;
  }
  const auto* h = reinterpret_cast<const unsigned char*>(header.data());
  if (std::memcmp(h,
                  "\x7f"
                  "ELF",
                  4) != 0 ||
      h[4] != 2 /* 64-bit */ || h[5] != 1 /* LE */) {
    return false;
  }
  uint64_t tableOffset = Get64(h + 0x28);
  uint16_t entrySize = Get16(h + 0x3A);
  uint64_t count = Get16(h + 0x3C);
  uint32_t namesIndex = Get16(h + 0x3E);
  // Section header 0 is checked and read on its own first, because the real section count may be
  // stored in it. An entry size above 64 is accepted and used as the stride.
  if (tableOffset == 0 || entrySize < kSectionHeaderSize ||
      !InBounds(tableOffset, kSectionHeaderSize, fileSize)) {
    return false;
  }
  std::string first;
  if (!file.ReadAt(tableOffset, kSectionHeaderSize, first)) return false;
  const auto* s0 = reinterpret_cast<const unsigned char*>(first.data());
  if (count == 0) count = Get64(s0 + 32);                 // extended section count
  if (namesIndex == 0xFFFF) namesIndex = Get32(s0 + 40);  // extended name-table index
  // The division bounds `count` before it is multiplied, so count * entrySize cannot overflow and
  // the table allocation stays within the file size.
  if (count == 0 || count > fileSize / entrySize || namesIndex >= count ||
      !InBounds(tableOffset, count * entrySize, fileSize)) {
    return false;
  }
  std::string table;
  if (!file.ReadAt(tableOffset, static_cast<size_t>(count * entrySize), table)) return false;
  const auto* t = reinterpret_cast<const unsigned char*>(table.data());

  const unsigned char* names = t + namesIndex * entrySize;
  uint64_t namesOffset = Get64(names + 24);
  uint64_t namesSize = Get64(names + 32);
  if (!InBounds(namesOffset, namesSize, fileSize)) return false;
  std::string nameTable;
  if (!file.ReadAt(namesOffset, static_cast<size_t>(namesSize), nameTable)) return false;

  for (uint64_t i = 0; i < count; ++i) {
    const unsigned char* s = t + i * entrySize;
    uint32_t nameOffset = Get32(s);
    // A section whose name lies outside the name table or lacks a terminator is skipped, so one
    // bad name does not hide the section being sought.
    if (nameOffset >= nameTable.size()) continue;
    size_t end = nameTable.find('\0', nameOffset);
    if (end == std::string::npos) continue;
    if (nameTable.compare(nameOffset, end - nameOffset, sectionName) != 0) continue;
    uint64_t offset = Get64(s + 24);
    uint64_t size = Get64(s + 32);
    if (Get32(s + 4) == kSectionNoBits || !InBounds(offset, size, fileSize)) return false;
    return file.ReadAt(offset, static_cast<size_t>(size), bytes);
  }
  return false;
}

bool ModuleResources::Open(const std::string& path) {
  // Cleared before reading, so a failed reopen does not leave the previous module's resources
  // visible.
  open_ = false;
  entries_.clear();
  std::string section;
  if (!ReadElfSection(path, kSectionName, section)) return false;
  return Parse(section);
}

bool ModuleResources::Open(const std::wstring& path) { return Open(WideToUtf8(path)); }

bool ModuleResources::Parse(const std::string& blob) {
  open_ = false;
  entries_.clear();
  const auto* b = reinterpret_cast<const unsigned char*>(blob.data());
  if (blob.size() < kTableHeaderSize || std::memcmp(b, kTableMagic, sizeof kTableMagic) != 0) {
    return false;
  }
  uint64_t count = Get32(b + 8);
  uint64_t total = Get32(b + 12);
  // `total` is the table's own length and may be shorter than the blob; bytes past it are ignored.
  // The count is limited before reserve: a total of 64 leaves room for (64 - 16) / 24 = 2 entries.
  if (total > blob.size() || total < kTableHeaderSize ||
      count > (total - kTableHeaderSize) / kTableEntrySize) {
    return false;
  }
  std::vector<ResourceEntry> entries;
  entries.reserve(static_cast<size_t>(count));
  for (uint64_t i = 0; i < count; ++i) {
    const unsigned char* e = b + kTableHeaderSize + i * kTableEntrySize;
    uint16_t typeNumber = Get16(e);
    uint16_t id = Get16(e + 2);
    uint16_t language = Get16(e + 4);
    uint16_t nameLength = Get16(e + 6);
    uint32_t nameOffset = Get32(e + 8);
    uint32_t dataOffset = Get32(e + 12);
    uint32_t dataSize = Get32(e + 16);
    // Offsets count from the start of the blob. The last test demands exactly one of number and
    // name: 16 without a name or 0 with "CSS" passes, while 16 with "CSS" or 0 without a name
    // fails the whole table.
    if (!InBounds(nameOffset, nameLength, total) || !InBounds(dataOffset, dataSize, total) ||
        (typeNumber == 0) == (nameLength == 0)) {
      return false;
    }
    ResourceEntry entry;
    entry.type.number = typeNumber;
    entry.type.name.assign(blob, nameOffset, nameLength);
    entry.id = id;
    entry.language = language;
    entry.bytes.assign(blob, dataOffset, dataSize);
    entries.push_back(std::move(entry));
  }
  entries_ = std::move(entries);
  open_ = true;
  return true;
}

// A linear search in table order, so among entries that differ only in language the first wins.
// The pointer lasts until the next Open or Parse, or the end of this object.
const ResourceEntry* ModuleResources::FindEntry(const ResourceType& type, uint16_t id) const {
  for (const ResourceEntry& entry : entries_) {
    if (entry.id == id && entry.type == type) return &entry;
  }
  return nullptr;
}

bool ModuleResources::Find(const ResourceType& type, uint16_t id, std::string& bytes) const {
  const ResourceEntry* entry = FindEntry(type, id);
  if (entry == nullptr) return false;
  bytes = entry->bytes;
  return true;
}

bool LoadModuleResource(const std::wstring& modulePath, const ResourceType& type, uint16_t id,
                        std::string& bytes) {
  ModuleResources module;
  return module.Open(modulePath) && module.Find(type, id, bytes);
}

// With duplicate keys the first one stored wins.
std::wstring VersionRecord::String(const std::wstring& key) const {
  for (const auto& [name, value] : strings) {
    if (name == key) return value;
  }
  return {};
}

bool ParseVersionRecord(const std::string& bytes, VersionRecord& record) {
  // Magic at 0, four file version parts at 8, four product version parts at 16, then language at
  // 24, code page at 26 and string count at 28. The strings start at 30.
  constexpr size_t kFixedSize = 8 + 8 * 2 + 3 * 2;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() < kFixedSize || std::memcmp(p, kVersionMagic, sizeof kVersionMagic) != 0) {
    return false;
  }
  VersionRecord parsed;
  for (int i = 0; i < 4; ++i) {
    parsed.fileVersion[i] = Get16(p + 8 + 2 * i);
    parsed.productVersion[i] = Get16(p + 16 + 2 * i);
  }
  parsed.language = Get16(p + 24);
  parsed.codePage = Get16(p + 26);
  size_t stringCount = Get16(p + 28);
  size_t pos = kFixedSize;
  // Each text: a 16-bit count of UTF-16 units, then the units.
  auto readText = [&](std::wstring& out) {
    // `pos` never passes the end of `bytes`, so this unsigned subtraction cannot wrap.
    if (bytes.size() - pos < 2) return false;
    size_t units = Get16(p + pos);
    pos += 2;
    // Compares whole units, so an odd byte left over does not count: 7 remaining bytes hold at
    // most 3 units.
    if ((bytes.size() - pos) / 2 < units) return false;
    out = Utf16LeToWide(p + pos, units);
    pos += 2 * units;
    return true;
  };
  for (size_t i = 0; i < stringCount; ++i) {
    std::wstring key, value;
    // The key must be read before its value, since both calls advance `pos`. Bytes after the last
    // pair are ignored.
    if (!readText(key) || !readText(value)) return false;
    parsed.strings.emplace_back(std::move(key), std::move(value));
  }
  record = std::move(parsed);
  return true;
}

bool ReadModuleVersion(const std::wstring& modulePath, VersionRecord& record) {
  std::string bytes;
  return LoadModuleResource(modulePath, ResourceType::Numbered(kResourceTypeVersion), 1, bytes) &&
         ParseVersionRecord(bytes, record);
}

int32_t ReadLibraryVersion(const std::wstring& modulePath) {
  VersionRecord record;
  if (modulePath.empty() || !ReadModuleVersion(modulePath, record)) return 0;
  // A missing key yields an empty string here. Since 0 also stands for failure, callers cannot
  // tell an unreadable file from a version of 0 or below.
  const int32_t version = StringToInt(record.String(kResourceSetVersionKey));
  return version > 0 ? version : 0;
}

}  // namespace lumvel
