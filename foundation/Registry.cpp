/*
 * Keeps small per-user settings in one escaped text file and manages desktop autostart entries,
 * both below the folder that ConfigFolder works out. A RegistryKey holds no file handle or cached
 * data, just a key path and an open flag. Each operation takes the shared mutex, parses the whole
 * file with LoadRegistry, works on that copy and, when it changed something, rewrites the file
 * through SaveRegistry. Create or Open must succeed before values can be read or written.
 * Autostart functions bypass the registry file and mutex: they check the entry name, then read or
 * write one desktop file.
 */
#include "foundation/Registry.h"

#include <cstdlib>
#include <cwchar>
#include <mutex>
#include <vector>

#include "foundation/AppFolders.h"
#include "foundation/FileSystem.h"
#include "foundation/Shell.h"
#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"

namespace lumvel {

namespace {

// Limit applied when reading, not when storing: GetString refuses a text of 512 characters or
// more.
constexpr size_t kMaxValueChars = 511;
constexpr wchar_t kRegistryFileName[] = L"registry";

// Held over a whole load, change and save, so that two threads cannot both start from the same old
// file and lose one of the changes.
std::recursive_mutex& RegistryMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

// Returns the folder with exactly one trailing "/", which lets callers append names directly, or
// "" when no home folder is known.
std::wstring ConfigFolder() {
  const char* value = std::getenv("XDG_CONFIG_HOME");
  std::wstring folder;
  // Only an absolute path counts. An unset, empty or relative variable falls back to ".config" in
  // the home folder, so the result never depends on the current directory.
  if (value != nullptr && value[0] == '/') {
    folder = PathFromNative(value);
  } else {
    const std::wstring home = SpecialFolderPath(kFolderProfile);
    if (home.empty()) return std::wstring();
    folder = home + L"/.config";
  }
  TrimRight(folder, L"/");
  return folder + L"/";
}

// ---- The registry file ----
// "[key path]" lines followed by "name=value" lines. Characters that would
// break a line ("\", "=", "[", "]", ";", control characters and code units
// that UTF-8 cannot carry) are written as "\x<hex>;", so every text comes
// back exactly.

bool NeedsEscape(wchar_t c) {
  // The escape's own "\" and ";" are in the set too. Without them a text that already contains
  // "\x3d;" would come back as "=".
  const uint32_t u = static_cast<uint32_t>(c);
  return u < 0x20 || u == 0x7F || c == L'\\' || c == L'=' || c == L'[' || c == L']' || c == L';' ||
         (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF;
}

std::wstring Escape(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    if (NeedsEscape(c)) {
      // Sixteen units are enough: "\x", at most eight hex digits, ";" and the terminator take
      // twelve.
      wchar_t buffer[16];
      std::swprintf(buffer, 16, L"\\x%x;", static_cast<unsigned>(c));
      out += buffer;
    } else {
      out += c;
    }
  }
  return out;
}

// Reverses Escape in one pass, so decoded characters are not looked at again. Anything that is not
// a complete, valid escape is copied as it stands.
std::wstring Unescape(const std::wstring& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\\' && i + 1 < text.size() && text[i + 1] == L'x') {
      const size_t end = text.find(L';', i + 2);
      // At least one and at most eight digits, which is what fits in 32 bits. For "a\x3d;b" the
      // backslash is at 1 and ";" at 5, leaving two digits: 3 * 16 + 13 = 61, the "=".
      if (end != std::wstring::npos && end > i + 2 && end - (i + 2) <= 8) {
        uint32_t value = 0;
        bool ok = true;
        for (size_t j = i + 2; j < end && ok; ++j) {
          const wchar_t h = text[j];
          uint32_t digit = 0;
          if (h >= L'0' && h <= L'9')
            digit = h - L'0';
          else if (h >= L'a' && h <= L'f')
            digit = h - L'a' + 10;
          else if (h >= L'A' && h <= L'F')
            digit = h - L'A' + 10;
          else
            ok = false;
          value = value * 16 + digit;
        }
        if (ok) {
          out += static_cast<wchar_t>(value);
          // Continue after the ";", which the loop's own increment steps over.
          i = end;
          continue;
        }
      }
    }
    out += text[i];
  }
  return out;
}

struct RegistryValue {
  std::wstring name;
  std::wstring text;
};

// Keys form a flat list in file order. A path such as "A/B" is one plain text, and no parent key
// "A" is implied or created.
struct RegistryKeyData {
  std::wstring path;
  std::vector<RegistryValue> values;
};

using RegistryData = std::vector<RegistryKeyData>;

RegistryData LoadRegistry() {
  RegistryData data;
  const std::wstring path = RegistryFilePath();
  if (path.empty()) return data;
  const std::wstring text = ReadTextFile(path);
  // Points into `data` and is set again after each push_back, because growing the vector may move
  // its elements.
  RegistryKeyData* current = nullptr;
  for (const std::wstring& line : SplitLines(text)) {
    if (!line.empty() && line[0] == L'[') {
      const size_t close = line.find(L']');
      if (close == std::wstring::npos) {
        // After a broken header the following values belong to no key. Dropping them keeps them
        // from being added to the key before.
        current = nullptr;
        continue;
      }
      // The first "]" surely ends the path, since Escape writes one inside a path as "\x5d;".
      data.push_back({Unescape(line.substr(1, close - 1)), {}});
      current = &data.back();
      continue;
    }
    // The first "=" is the separator for the same reason: in a name it is escaped. A line without
    // one, or before any header, is skipped.
    const size_t equals = line.find(L'=');
    if (current == nullptr || equals == std::wstring::npos) continue;
    current->values.push_back(
        {Unescape(line.substr(0, equals)), Unescape(line.substr(equals + 1))});
  }
  return data;
}

// Writes the complete file from `data`, so callers must pass everything LoadRegistry returned, not
// just the key they changed. The folder is created on the first save.
bool SaveRegistry(const RegistryData& data) {
  const std::wstring path = RegistryFilePath();
  if (path.empty()) return false;
  const std::wstring folder = ParentFolder(path);
  if (!FolderExists(folder) && !CreateFolderChain(folder)) return false;
  std::wstring text;
  for (const RegistryKeyData& key : data) {
    text += L"[" + Escape(key.path) + L"]\n";
    for (const RegistryValue& value : key.values) {
      text += Escape(value.name) + L"=" + Escape(value.text) + L"\n";
    }
  }
  return WriteFileBytes(path, WideToUtf8(text));
}

// The result points into `data` and becomes invalid once a key is added. When two sections differ
// only in case, the first one is used.
RegistryKeyData* FindKeyData(RegistryData& data, const std::wstring& keyPath) {
  for (RegistryKeyData& key : data) {
    if (CompareNoCase(key.path, keyPath) == 0) return &key;
  }
  return nullptr;
}

// ---- Autostart entries ----

bool IsEntryName(const std::wstring& name) {
  // The name becomes part of a file path and of the "Name=" line. Allowing no "/" and no leading
  // "." keeps the entry directly in the autostart folder, and nothing in the name needs escaping.
  if (name.empty() || name[0] == L'.' || name.size() > 200) return false;
  for (wchar_t c : name) {
    const bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
                    (c >= L'0' && c <= L'9') || c == L'_' || c == L'-' || c == L'.';
    if (!ok) return false;
  }
  return true;
}

// A line break in the program path would end the Exec line early and let the rest be read as
// further keys.
bool HasControlCharacter(const std::wstring& text) {
  for (wchar_t c : text) {
    if (static_cast<uint32_t>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// The Exec value that starts exactly `program` (one quoted argument, "%"
// doubled), then the key-file escaping of backslashes.
std::wstring ExecValue(const std::wstring& program) {
  // First layer, the quoting of the argument: the path a$b 5% becomes "a\$b 5%%".
  std::wstring quoted = L"\"";
  for (wchar_t c : program) {
    if (c == L'"' || c == L'`' || c == L'$' || c == L'\\') quoted += L'\\';
    if (c == L'%') quoted += L'%';
    quoted += c;
  }
  quoted += L'"';
  // Second layer, for the key file: each backslash is doubled, giving "a\\$b 5%%". A backslash in
  // the path itself therefore ends up as four.
  std::wstring escaped;
  for (wchar_t c : quoted) {
    if (c == L'\\') escaped += L'\\';
    escaped += c;
  }
  return escaped;
}

// The program an Exec value starts (the first argument); the inverse of ExecValue.
std::wstring ProgramOfExec(const std::wstring& value) {
  // The layers come off in reverse order: key-file escapes first, then the quotes, then doubled
  // "%". Swapping the first two would misread the doubled backslashes.
  std::wstring unescaped;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == L'\\' && i + 1 < value.size()) {
      const wchar_t next = value[++i];
      if (next == L's')
        unescaped += L' ';
      else if (next == L'n')
        unescaped += L'\n';
      else if (next == L't')
        unescaped += L'\t';
      else if (next == L'r')
        unescaped += L'\r';
      else
        unescaped += next;
    } else {
      unescaped += value[i];
    }
  }
  std::wstring program;
  size_t i = 0;
  if (!unescaped.empty() && unescaped[0] == L'"') {
    for (i = 1; i < unescaped.size() && unescaped[i] != L'"'; ++i) {
      if (unescaped[i] == L'\\' && i + 1 < unescaped.size()) ++i;
      program += unescaped[i];
    }
  } else {
    // Unquoted values end at the first space. Without one, `end` is npos and the whole text is
    // taken.
    const size_t end = unescaped.find(L' ');
    program = unescaped.substr(0, end);
  }
  std::wstring out;
  // "%%" becomes "%", while a single "%" is kept.
  for (size_t j = 0; j < program.size(); ++j) {
    out += program[j];
    if (program[j] == L'%' && j + 1 < program.size() && program[j + 1] == L'%') ++j;
  }
  return out;
}

// The name must have passed IsEntryName and the autostart folder must be known; with an empty
// folder the path would be relative.
std::wstring EntryPath(const std::wstring& name) { return AutostartFolder() + name + L".desktop"; }

// The program of an existing entry; false when the entry file cannot be read.
bool ReadEntryProgram(const std::wstring& path, std::wstring& program) {
  if (!FileExists(path)) return false;
  const std::wstring text = ReadTextFile(path);
  bool inEntry = false;
  for (const std::wstring& line : SplitLines(text)) {
    if (!line.empty() && line[0] == L'[') {
      // Other groups may have an Exec line of their own, so only lines below this exact header
      // count.
      inEntry = line == L"[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    const size_t equals = line.find(L'=');
    if (equals == std::wstring::npos) continue;
    std::wstring key = line.substr(0, equals);
    TrimRight(key, L" ");
    if (key != L"Exec") continue;
    std::wstring value = line.substr(equals + 1);
    TrimLeft(value, L" ");
    program = ProgramOfExec(value);
    return true;
  }
  // An entry without an Exec line is still an existing entry: true, with an empty program.
  program.clear();
  return true;
}

}  // namespace

std::wstring RegistryFilePath() {
  const std::wstring config = ConfigFolder();
  return config.empty() ? std::wstring() : config + L"lumvel/" + kRegistryFileName;
}

std::wstring AutostartFolder() {
  const std::wstring config = ConfigFolder();
  return config.empty() ? std::wstring() : config + L"autostart/";
}

bool RegistryKey::Create(const std::wstring& keyPath) {
  // Closing first means that every failure below leaves the key closed.
  Close();
  if (keyPath.empty()) return false;
  std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
  RegistryData data = LoadRegistry();
  // An existing key is opened without writing. Its spelling in the file stays, even when `keyPath`
  // differs in case.
  if (FindKeyData(data, keyPath) == nullptr) {
    data.push_back({keyPath, {}});
    if (!SaveRegistry(data)) return false;
  }
  path_ = keyPath;
  open_ = true;
  return true;
}

bool RegistryKey::Open(const std::wstring& keyPath) {
  Close();
  if (keyPath.empty()) return false;
  std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
  RegistryData data = LoadRegistry();
  if (FindKeyData(data, keyPath) == nullptr) return false;
  path_ = keyPath;
  open_ = true;
  return true;
}

bool RegistryKey::SetString(const std::wstring& name, const std::wstring& text) {
  if (!open_) return false;
  std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
  RegistryData data = LoadRegistry();
  RegistryKeyData* key = FindKeyData(data, path_);
  if (key == nullptr) {
    // Removed by someone else since it was opened: it comes back.
    data.push_back({path_, {}});
    // Taken after the push_back, which may have moved the elements.
    key = &data.back();
  }
  for (RegistryValue& value : key->values) {
    if (CompareNoCase(value.name, name) == 0) {
      value.text = text;
      return SaveRegistry(data);
    }
  }
  key->values.push_back({name, text});
  return SaveRegistry(data);
}

bool RegistryKey::GetString(const std::wstring& name, std::wstring& out) const {
  out.clear();
  if (!open_) return false;
  std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
  RegistryData data = LoadRegistry();
  RegistryKeyData* key = FindKeyData(data, path_);
  if (key == nullptr) return false;
  for (const RegistryValue& value : key->values) {
    if (CompareNoCase(value.name, name) != 0) continue;
    // Measured on the whole stored text, before the cut at a zero character: 600 characters with a
    // zero at index 5 are refused.
    if (value.text.size() > kMaxValueChars) return false;
    // Without a zero character find gives npos and the whole text is copied.
    out = value.text.substr(0, value.text.find(L'\0'));
    return true;
  }
  return false;
}

bool RegistryKey::DeleteValue(const std::wstring& name) {
  if (!open_) return false;
  std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
  RegistryData data = LoadRegistry();
  RegistryKeyData* key = FindKeyData(data, path_);
  if (key == nullptr) return false;
  for (size_t i = 0; i < key->values.size(); ++i) {
    if (CompareNoCase(key->values[i].name, name) == 0) {
      // The indexes shift here, so the loop must not go on. The key stays, even with no values
      // left.
      key->values.erase(key->values.begin() + static_cast<std::ptrdiff_t>(i));
      return SaveRegistry(data);
    }
  }
  return false;
}

void RegistryKey::Close() {
  path_.clear();
  open_ = false;
}

void SetUserRegistryString(const std::wstring& value) {
  RegistryKey key;
  if (!key.Open(kStartupValueKey)) return;
  key.SetString(kStartupValueName, value);
  key.Close();
}

bool IsStartupEntrySet(const std::wstring& name, const std::wstring& value) {
  if (!IsEntryName(name)) return false;
  const std::wstring folder = AutostartFolder();
  if (folder.empty()) return false;
  // Only read: a missing folder is no entry. Paths are compared exactly.
  if (!FolderExists(folder)) return false;
  std::wstring program;
  if (!ReadEntryProgram(EntryPath(name), program)) return false;
  return program == value;
}

bool SetStartupEntry(const std::wstring& name, const std::wstring& value, bool on) {
  if (!IsEntryName(name)) return false;
  const std::wstring folder = AutostartFolder();
  // Without a configuration folder there can be no entry, so switching off has succeeded and
  // switching on has failed.
  if (folder.empty()) return !on;
  const std::wstring path = EntryPath(name);
  if (!on) {
    if (!PathExists(path)) return true;
    return ForceDeleteFile(path);
  }
  if (value.empty() || HasControlCharacter(value)) return false;
  if (!FolderExists(folder) && !CreateFolderChain(folder)) return false;
  std::wstring program;
  // An entry that already starts this program is left untouched, with its other lines as they are.
  if (ReadEntryProgram(path, program) && program == value) return true;
  const std::wstring text = L"[Desktop Entry]\nType=Application\nName=" + name + L"\nExec=" +
                            ExecValue(value) +
                            L"\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  return WriteFileBytes(path, WideToUtf8(text));
}

}  // namespace lumvel
