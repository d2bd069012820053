/*
 * Cuts a path into five strings once, in the constructor, and rebuilds it from them on request.
 * Prefix and drive are cut from the left, file name and extension from the right, and what lies
 * between is the directory. Directory and extension are stored without outer separators and
 * leading dot; the joining methods put these back, so a new extension must be given without its
 * dot.
 */
#include "archive/ZipPathParts.h"

#include <cwctype>

namespace lumvel {

namespace {

// Network and long-path prefixes; cuts after 2, 4 or all 8 characters.
constexpr wchar_t kPrefixText[] = L"\\\\?\\unc\\";
constexpr size_t kPrefixLength = 8;

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

bool SameChar(wchar_t pathChar, wchar_t prefixChar) {
  if (IsSeparator(prefixChar)) return IsSeparator(pathChar);
  return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(pathChar))) == prefixChar;
}

}  // namespace

PathParts::PathParts(const std::wstring& path) {
  std::wstring rest = path;
  size_t matched = 0;
  const size_t limit = rest.size() < kPrefixLength ? rest.size() : kPrefixLength;
  while (matched < limit && SameChar(rest[matched], kPrefixText[matched])) ++matched;
  // Matching \\server\a stops at 2 and \\?\C:\a at 4, while /home stops at 1, which is no prefix.
  if (matched == 2 || matched == 4 || matched == 8) {
    prefix_ = rest.substr(0, matched);
    rest.erase(0, matched);
  }
  size_t start = 0;
  if (rest.size() >= 2 && rest[1] == L':' && std::iswalpha(static_cast<wint_t>(rest[0]))) {
    drive_ = rest.substr(0, 2);
    start = 2;
  } else if (prefix_.empty() && !rest.empty() && rest[0] == L'/') {
    // start stays 0, so the slash also lands in the directory and is trimmed there; the drive
    // alone keeps the root of a path such as /a.zip.
    drive_ = L"/";
  }
  size_t lastSep = std::wstring::npos;
  for (size_t i = rest.size(); i > start; --i) {
    if (IsSeparator(rest[i - 1])) {
      lastSep = i - 1;
      break;
    }
  }
  std::wstring directory;
  std::wstring file;
  if (lastSep == std::wstring::npos) {
    file = rest.substr(start);
  } else {
    directory = rest.substr(start, lastSep + 1 - start);
    file = rest.substr(lastSep + 1);
  }
  // Only the last dot counts: vol.tar.zip gives title vol.tar and extension zip.
  size_t dot = file.rfind(L'.');
  if (dot == std::wstring::npos) {
    title_ = file;
  } else {
    title_ = file.substr(0, dot);
    extension_ = file.substr(dot);
  }
  size_t first = 0;
  while (first < directory.size() && IsSeparator(directory[first])) ++first;
  size_t last = directory.size();
  while (last > first && IsSeparator(directory[last - 1])) --last;
  directory_ = directory.substr(first, last - first);
  size_t dots = 0;
  while (dots < extension_.size() && extension_[dots] == L'.') ++dots;
  extension_.erase(0, dots);
}

std::wstring PathParts::FileName() const {
  if (extension_.empty()) return title_;
  return title_ + L"." + extension_;
}

std::wstring PathParts::FolderPath() const {
  std::wstring out = prefix_ + drive_;
  if (!drive_.empty() && !directory_.empty() && !IsSeparator(drive_.back())) out += L'/';
  out += directory_;
  return out;
}

std::wstring PathParts::FullPath() const {
  std::wstring out = FolderPath();
  const std::wstring name = FileName();
  if (!name.empty()) {
    // back() below needs a non-empty string; a.zip becomes ./a.zip.
    if (out.empty()) out = L".";
    if (!IsSeparator(out.back())) out += L'/';
    out += name;
  }
  return out;
}

}  // namespace lumvel
