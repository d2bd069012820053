#include "foundation/IniFile.h"

#include <mutex>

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

IniText LoadIni(const std::wstring& path) {
  IniText ini;
  if (path.empty()) return ini;
  const std::wstring text = ReadTextFile(path);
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

bool LookUp(const std::wstring& path, const std::wstring& section, const std::wstring& key,
            std::wstring& value) {
  if (path.empty() || section.empty() || key.empty()) return false;
  const IniText ini = LoadIni(path);
  const int64_t header = FindSection(ini, section);
  if (header < 0) return false;
  size_t end = 0;
  return FindKey(ini, header, key, end, &value) >= 0;
}

// One pair of enclosing double quotes is not part of the value.
std::wstring Unquoted(const std::wstring& value) {
  if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"')
    return value.substr(1, value.size() - 2);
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

std::wstring ReadIniString(const std::wstring& path, const std::wstring& section,
                           const std::wstring& key, const std::wstring& defaultValue,
                           size_t bufferChars) {
  std::wstring value;
  if (!LookUp(path, section, key, value)) return CutTo(defaultValue, bufferChars);
  return CutTo(Unquoted(value), bufferChars);
}

int64_t ReadIniNumber(const std::wstring& path, const std::wstring& section,
                      const std::wstring& key, int64_t defaultValue) {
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
  IniText ini = LoadIni(path);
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
  return WriteFileBytes(path, WideToUtf8(text));
}

int32_t ReadIniSection(std::vector<std::wstring>& keys, std::vector<std::wstring>& values,
                       const std::wstring& section, const std::wstring& path) {
  if (path.empty() || section.empty()) return 0;
  const IniText ini = LoadIni(path);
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
