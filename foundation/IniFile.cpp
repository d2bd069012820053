#include "foundation/IniFile.h"

#include <time.h>

#include <algorithm>
#include <string_view>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "foundation/FileSystem.h"
#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"

namespace lumvel {

namespace {

constexpr wchar_t kBlanks[] = L" \t";
constexpr size_t kSectionBufferChars = 0x7FFF;

// Serialises the read-modify-write of every INI file of the process.
std::mutex& WriteMutex() {
  static std::mutex mutex;
  return mutex;
}

std::wstring Trimmed(std::wstring text) {
  TrimLeft(text, kBlanks);
  TrimRight(text, kBlanks);
  return text;
}

struct IniText {
  std::vector<std::wstring> lines;
  bool crlf = false;
};

IniText SplitIni(const std::wstring& text) {
  IniText ini;
  // The first line break tells how the file ends its lines.
  const size_t firstBreak = text.find(L'\n');
  ini.crlf = firstBreak != std::wstring::npos && firstBreak > 0 && text[firstBreak - 1] == L'\r';
  ini.lines = SplitLines(text);
  return ini;
}

// The section name of a "[name]" line, or false for any other line.
bool SectionName(const std::wstring& line, std::wstring& name) {
  const std::wstring trimmed = Trimmed(line);
  if (trimmed.empty() || trimmed[0] != L'[') return false;
  size_t close = trimmed.find(L']');
  name = Trimmed(trimmed.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1));
  return true;
}

// Index of the header line of `section`; -1 when missing.
int64_t FindSection(const IniText& ini, const std::wstring& section) {
  std::wstring name;
  for (size_t i = 0; i < ini.lines.size(); ++i) {
    if (SectionName(ini.lines[i], name) && CompareNoCase(name, section) == 0)
      return static_cast<int64_t>(i);
  }
  return -1;
}

// Splits an entry line into key and value; false for blank and comment lines.
bool SplitEntry(const std::wstring& line, std::wstring& key, std::wstring& value, bool& hasEquals) {
  const std::wstring trimmed = Trimmed(line);
  if (trimmed.empty() || trimmed[0] == L';') return false;
  size_t equals = trimmed.find(L'=');
  hasEquals = equals != std::wstring::npos;
  if (!hasEquals) {
    key = trimmed;
    value.clear();
  } else {
    key = Trimmed(trimmed.substr(0, equals));
    value = Trimmed(trimmed.substr(equals + 1));
  }
  return true;
}

// Finds the line of `key` below the header at `header`; also gives the end
// of the section (the index of the next header or the line count).
int64_t FindKey(const IniText& ini, int64_t header, const std::wstring& key, size_t& sectionEnd,
                std::wstring* valueOut) {
  std::wstring name, lineKey, lineValue;
  bool hasEquals = false;
  int64_t found = -1;
  size_t i = static_cast<size_t>(header) + 1;
  for (; i < ini.lines.size(); ++i) {
    if (SectionName(ini.lines[i], name)) break;
    if (found < 0 && SplitEntry(ini.lines[i], lineKey, lineValue, hasEquals) &&
        CompareNoCase(lineKey, key) == 0) {
      found = static_cast<int64_t>(i);
      if (valueOut) *valueOut = lineValue;
    }
  }
  sectionEnd = i;
  return found;
}

// An entry is found by one text: its section and key names folded to
// lower case (the folding CompareNoCase uses) and joined by a line break,
// which neither name can hold.
struct EntryNameHash {
  using is_transparent = void;
  size_t operator()(std::wstring_view text) const { return std::hash<std::wstring_view>{}(text); }
};
using EntryMap = std::unordered_map<std::wstring, std::wstring, EntryNameHash, std::equal_to<>>;

void FoldEntryName(std::wstring_view section, std::wstring_view key, std::wstring& name) {
  name.assign(section);
  name += L'\n';
  name.append(key);
  MakeLower(name);
}

// A file's text split into lines, with the look-up of its entries: the
// entries of the first block of each section (the block FindSection and
// FindKey see), the first occurrence of a key winning.
struct ParsedIni {
  IniText text;
  EntryMap entries;

  bool Find(std::wstring_view section, std::wstring_view key, std::wstring& value) const {
    // A reused buffer: a look-up allocates nothing once it is grown.
    thread_local std::wstring name;
    FoldEntryName(section, key, name);
    const auto entry = entries.find(std::wstring_view(name));
    if (entry == entries.end()) return false;
    value = entry->second;
    return true;
  }
};

std::shared_ptr<const ParsedIni> ParseIni(const std::wstring& text) {
  auto parsed = std::make_shared<ParsedIni>();
  parsed->text = SplitIni(text);
  std::vector<std::wstring> seenSections;  // folded
  bool inFirstBlock = false;
  std::wstring section, name, key, value;
  bool hasEquals = false;
  for (const std::wstring& line : parsed->text.lines) {
    if (SectionName(line, name)) {
      // A later block of a section already seen is not looked into.
      std::wstring folded = name;
      MakeLower(folded);
      inFirstBlock = std::find(seenSections.begin(), seenSections.end(), folded) ==
                     seenSections.end();
      if (inFirstBlock) seenSections.push_back(std::move(folded));
      section = name;
    } else if (inFirstBlock && SplitEntry(line, key, value, hasEquals)) {
      std::wstring entryName;
      FoldEntryName(section, key, entryName);
      parsed->entries.try_emplace(std::move(entryName), value);
    }
  }
  return parsed;
}

std::shared_ptr<const ParsedIni> EmptyIni() {
  static const std::shared_ptr<const ParsedIni> empty = ParseIni(L"");
  return empty;
}

// File systems stamp times in ticks of the kernel clock (or coarser): a
// second change in the same tick that keeps the size and the inode leaves
// the stamp as it was. A stamp that recent is not trusted; the file is read
// again on every look until its last change is older than the trust time.
constexpr int64_t kStampTrustNs = int64_t{kIniStampTrustMs} * 1'000'000;

bool StampSettled(const FileStamp& stamp) {
  if (!stamp.exists) return true;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  const auto ns = [](const timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  };
  const int64_t newest = std::max(ns(stamp.modified), ns(stamp.changed));
  return ns(now) - newest > kStampTrustNs;
}

// Reads and parses the file whole, with the stamp of what was read: a file
// that changed while it was read is read again.
std::shared_ptr<const ParsedIni> ReadParsed(const std::wstring& path, const std::string& native,
                                            FileStamp& stamp) {
  stamp = StampOfFile(native);
  for (int attempt = 0;; ++attempt) {
    if (!stamp.exists) return EmptyIni();
    std::shared_ptr<const ParsedIni> parsed = ParseIni(ReadTextFile(path));
    const FileStamp after = StampOfFile(native);
    if (after == stamp || attempt == 3) {
      stamp = after;
      return parsed;
    }
    stamp = after;
  }
}

// The parsed files of the process, by path. A look stats the file and gives
// the parsed text it holds as long as the file's stamp is the one it was
// parsed with; else the file is read and parsed again. The process's own
// writes store what they wrote.
class IniCache {
 public:
  static IniCache& Instance() {
    // Never destroyed: readers at process exit still find it.
    static IniCache* cache = new IniCache;
    return *cache;
  }

  // The parsed file; `fresh` looks at the stamp whenever it was checked,
  // as a write must, since it rewrites the whole file from what it is given.
  std::shared_ptr<const ParsedIni> Current(const std::wstring& path, bool fresh = false) {
    if (path.empty()) return EmptyIni();
    std::string native;
    FileStamp cached;
    bool settled = false;
    std::shared_ptr<const ParsedIni> parsed;
    uint64_t version = 0;
    const int64_t now = MonotonicNs();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      Entry& entry = EntryOf(path);
      // A stamp checked a moment ago still holds: reads in a burst cost no
      // system call.
      if (!fresh && entry.parsed && entry.settled && now - entry.checkedAt < kRecheckNs)
        return entry.parsed;
      native = entry.native;
      cached = entry.stamp;
      settled = entry.settled;
      parsed = entry.parsed;
      version = entry.version;
    }
    if (parsed && settled && StampOfFile(native) == cached) {
      std::lock_guard<std::mutex> lock(mutex_);
      Entry& entry = EntryOf(path);
      if (entry.version == version) entry.checkedAt = now;
      return parsed;
    }

    FileStamp stamp;
    parsed = ReadParsed(path, native, stamp);
    std::lock_guard<std::mutex> lock(mutex_);
    Entry& entry = EntryOf(path);
    // A write or another read stored a newer state meanwhile: keep it.
    if (entry.version == version) Store(entry, stamp, StampSettled(stamp), parsed, now);
    return parsed;
  }

  // Forgets what is kept of `path`: the next read reads the file.
  void Forget(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Entry* entry = Find(path)) Store(*entry, FileStamp{}, false, nullptr, 0);
  }

  // After the process's own write of `bytes` to `path`.
  void Wrote(const std::wstring& path, const std::string& bytes) {
    std::shared_ptr<const ParsedIni> parsed = ParseIni(DecodeTextFileBytes(bytes));
    std::lock_guard<std::mutex> lock(mutex_);
    Entry& entry = EntryOf(path);
    const FileStamp stamp = StampOfFile(entry.native);
    // Another writer got in between: the next look reads the file. (One that
    // rewrites the new file in place, to the same size, within the clock tick
    // of this write would go unseen until the file's next change.)
    const bool ours = stamp.exists && static_cast<uint64_t>(stamp.size) == bytes.size();
    Store(entry, stamp, ours, ours ? parsed : nullptr, MonotonicNs());
  }

 private:
  struct Entry {
    std::wstring path;
    std::string native;
    FileStamp stamp;
    bool settled = false;
    std::shared_ptr<const ParsedIni> parsed;  // null: not read yet
    uint64_t version = 0;
    int64_t checkedAt = 0;  // MonotonicNs of the last look at the stamp
  };
  static constexpr int64_t kRecheckNs = int64_t{kIniRecheckMs} * 1'000'000;

  static int64_t MonotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  }
  static constexpr size_t kMaxFiles = 32;

  // A process keeps a handful of files: a scan costs less than hashing
  // the path.
  Entry* Find(const std::wstring& path) {
    for (const std::unique_ptr<Entry>& entry : entries_) {
      if (entry->path == path) return entry.get();
    }
    return nullptr;
  }

  Entry& EntryOf(const std::wstring& path) {
    if (Entry* found = Find(path)) return *found;
    if (entries_.size() >= kMaxFiles) entries_.erase(entries_.begin());
    auto entry = std::make_unique<Entry>();
    entry->path = path;
    entry->native = PathToNative(path);
    entries_.push_back(std::move(entry));
    return *entries_.back();
  }

  static void Store(Entry& entry, const FileStamp& stamp, bool settled,
                    std::shared_ptr<const ParsedIni> parsed, int64_t checkedAt) {
    entry.stamp = stamp;
    entry.settled = settled;
    entry.parsed = std::move(parsed);
    entry.checkedAt = checkedAt;
    ++entry.version;
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<Entry>> entries_;
};

bool LookUp(const std::wstring& path, std::wstring_view section, std::wstring_view key,
            std::wstring& value) {
  if (path.empty() || section.empty() || key.empty()) return false;
  return IniCache::Instance().Current(path)->Find(section, key, value);
}

// One pair of enclosing double quotes is not part of the value.
std::wstring Unquoted(std::wstring value) {
  if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"') {
    value.pop_back();
    value.erase(0, 1);
  }
  return value;
}

std::wstring CutTo(std::wstring text, size_t bufferChars) {
  const size_t limit = bufferChars == 0 ? 0 : bufferChars - 1;
  if (text.size() > limit) text.resize(limit);
  return text;
}

bool HasLineBreak(const std::wstring& text) {
  return text.find_first_of(L"\r\n") != std::wstring::npos ||
         text.find(L'\0') != std::wstring::npos;
}

// A value whose blanks at either end or enclosing quotes would be lost on
// reading is written inside one more pair of quotes.
std::wstring QuotedForWriting(const std::wstring& value) {
  if (value.empty()) return value;
  const bool blankEnds =
      value.find_first_of(kBlanks) == 0 || value.find_last_of(kBlanks) == value.size() - 1;
  const bool quoted = value.size() >= 2 && value.front() == L'"' && value.back() == L'"';
  if (blankEnds || quoted) return L"\"" + value + L"\"";
  return value;
}

}  // namespace

std::wstring ReadIniString(const std::wstring& path, std::wstring_view section,
                           std::wstring_view key, const std::wstring& defaultValue,
                           size_t bufferChars) {
  std::wstring value;
  if (!LookUp(path, section, key, value)) return CutTo(defaultValue, bufferChars);
  return CutTo(Unquoted(std::move(value)), bufferChars);
}

void ReloadIniFile(const std::wstring& path) { IniCache::Instance().Forget(path); }

std::wstring ReadIniStringUncached(const std::wstring& path, std::wstring_view section,
                                   std::wstring_view key, const std::wstring& defaultValue,
                                   size_t bufferChars) {
  std::wstring value;
  if (path.empty() || section.empty() || key.empty() ||
      !ParseIni(ReadTextFile(path))->Find(section, key, value))
    return CutTo(defaultValue, bufferChars);
  return CutTo(Unquoted(std::move(value)), bufferChars);
}

int64_t ReadIniNumber(const std::wstring& path, std::wstring_view section,
                      std::wstring_view key, int64_t defaultValue) {
  std::wstring value;
  if (!LookUp(path, section, key, value)) return defaultValue;
  value = Unquoted(value);
  if (value.empty()) return defaultValue;
  return StringToInt64(value);
}

bool WriteIniString(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                    const std::wstring& value) {
  if (path.empty()) return false;
  const std::wstring sectionName = Trimmed(section);
  const std::wstring keyName = Trimmed(key);
  if (sectionName.empty() || keyName.empty()) return false;
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return false;
  if (sectionName.find(L']') != std::wstring::npos) return false;
  if (keyName.find(L'=') != std::wstring::npos || keyName[0] == L'[' || keyName[0] == L';')
    return false;

  std::lock_guard<std::mutex> lock(WriteMutex());
  IniText ini = IniCache::Instance().Current(path, true)->text;
  // A file that ends with a line break reads as one last empty line.
  if (!ini.lines.empty() && ini.lines.back().empty()) ini.lines.pop_back();
  const std::wstring line = keyName + L"=" + QuotedForWriting(value);
  const int64_t header = FindSection(ini, sectionName);
  if (header < 0) {
    ini.lines.push_back(L"[" + sectionName + L"]");
    ini.lines.push_back(line);
  } else {
    size_t sectionEnd = 0;
    const int64_t found = FindKey(ini, header, keyName, sectionEnd, nullptr);
    if (found >= 0) {
      ini.lines[static_cast<size_t>(found)] = line;
    } else {
      // After the last non-blank line of the section.
      size_t at = sectionEnd;
      while (at > static_cast<size_t>(header) + 1 && Trimmed(ini.lines[at - 1]).empty()) --at;
      ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(at), line);
    }
  }
  std::wstring text;
  const wchar_t* lineEnd = ini.crlf ? L"\r\n" : L"\n";
  for (const std::wstring& each : ini.lines) {
    text += each;
    text += lineEnd;
  }
  const std::string bytes = WideToUtf8(text);
  if (!WriteFileBytes(path, bytes)) return false;
  IniCache::Instance().Wrote(path, bytes);
  return true;
}

int32_t ReadIniSection(std::vector<std::wstring>& keys, std::vector<std::wstring>& values,
                       const std::wstring& section, const std::wstring& path) {
  if (path.empty() || section.empty()) return 0;
  const std::shared_ptr<const ParsedIni> parsed = IniCache::Instance().Current(path);
  const IniText& ini = parsed->text;
  const int64_t header = FindSection(ini, section);
  if (header < 0) return 0;

  // The entries as the profile functions list them ("key=value" or "key"),
  // within a buffer of 32767 characters that ends with two zeros.
  std::vector<std::wstring> entries;
  size_t used = 0;
  std::wstring name, key, value;
  bool hasEquals = false;
  for (size_t i = static_cast<size_t>(header) + 1; i < ini.lines.size(); ++i) {
    if (SectionName(ini.lines[i], name)) break;
    if (!SplitEntry(ini.lines[i], key, value, hasEquals)) continue;
    std::wstring entry = hasEquals ? key + L"=" + value : key;
    if (used + 2 >= kSectionBufferChars) break;
    const size_t room = kSectionBufferChars - 2 - used;
    if (entry.size() > room) entry.resize(room);
    used += entry.size() + 1;
    if (!entry.empty()) entries.push_back(std::move(entry));
  }
  if (entries.empty()) return 0;

  keys.clear();
  values.clear();
  for (const std::wstring& entry : entries) {
    const size_t equals = entry.find(L'=');
    if (equals == std::wstring::npos) {
      keys.push_back(entry);
      values.push_back(entry);
    } else {
      keys.push_back(entry.substr(0, equals));
      values.push_back(entry.substr(equals + 1));
    }
  }
  return static_cast<int32_t>(keys.size());
}

}  // namespace lumvel
