/*
 * Builds the program's own version text, compares version texts and answers version strings for a
 * file. Comparison walks both texts in step through NextVersionNumber, whose position argument
 * carries the place from one call to the next. File lookups try the file's own version record
 * first and fall back to the built-in constants when the path is the running executable.
 */
#include "foundation/Version.h"

#include <sys/stat.h>

#include "foundation/AppFolders.h"
#include "foundation/FileSystem.h"
#include "foundation/ModuleResources.h"
#include "foundation/StringUtil.h"

namespace lumvel {

namespace {

// stat follows links, so device and inode match however the path is spelled.
bool IsRunningProgram(const std::wstring& path) {
  struct stat file;
  struct stat self;
  return stat(PathToNative(path).c_str(), &file) == 0 && stat("/proc/self/exe", &self) == 0 &&
         file.st_dev == self.st_dev && file.st_ino == self.st_ino;
}

}  // namespace

std::wstring ProgramVersionString() {
  std::wstring text;
  FormatString(text, L"%d%c%d%c%d%c%d", kVersionMajor, kVersionSeparator, kVersionMinor,
               kVersionSeparator, kVersionPatch, kVersionSeparator, kVersionBuild);
  return text;
}

int32_t NextVersionNumber(const std::wstring& text, int32_t& position) {
  if (position < 0 || static_cast<size_t>(position) >= text.size()) {
    position = -1;
    return 0;
  }
  size_t start = static_cast<size_t>(position);
  if (text[start] == kVersionSeparator) ++start;
  // The whole remainder is handed over, so this relies on StringToInt stopping at the next
  // separator.
  const int32_t number = StringToInt(text.substr(start));
  const size_t next = text.find(kVersionSeparator, start);
  // In "1.10" the first call returns 1 and leaves position 1; the second skips that separator,
  // returns 10 and leaves -1.
  position = next == std::wstring::npos ? -1 : static_cast<int32_t>(next);
  return number;
}

int32_t CompareVersions(const std::wstring& a, const std::wstring& b) {
  int32_t positionA = 0;
  int32_t positionB = 0;
  bool moreA = !a.empty();
  bool moreB = !b.empty();
  // Every number is compared; a text that has run out counts as having no
  // further numbers, and the text that still has numbers is the higher one
  // when all before were equal.
  while (moreA && moreB) {
    const int32_t numberA = NextVersionNumber(a, positionA);
    const int32_t numberB = NextVersionNumber(b, positionB);
    if (numberA != numberB) return numberA > numberB ? 1 : 2;
    moreA = positionA >= 0;
    moreB = positionB >= 0;
  }
  if (moreA == moreB) return 0;
  // "1.0" against "1.0.0" ties twice, then only b has more, giving 2.
  return moreA ? 1 : 2;
}

std::wstring GetFileVersionString(const std::wstring& path, const std::wstring& name) {
  if (path.empty() || name.empty()) return std::wstring();
  VersionRecord record;
  // A record that was read settles the answer, even for a name it lacks.
  if (ReadModuleVersion(path, record)) return record.String(name);
  if (!IsRunningProgram(path)) return std::wstring();
  if (name == L"FileVersion") return ProgramVersionString();
  if (name == L"ProductVersion") {
    std::wstring text;
    FormatString(text, L"%d%c%d", kVersionMajor, kVersionSeparator, kVersionMinor);
    return text;
  }
  if (name == L"ProductName" || name == L"InternalName") return kMainProgramFileName;
  return std::wstring();
}

}  // namespace lumvel
