#include "archive/ZipNames.h"

#include <zlib.h>

#include <string>

#include "archive/ZipEntryHeader.h"
#include "foundation/TextConvert.h"

namespace lumvel {

namespace {

// Both the ANSI and the OEM code page of the program are the process-wide
// ANSI code page.
uint32_t ConverterCodePage(uint32_t codePage) {
  return codePage == kZipCodePageOem ? CodePageAnsi : codePage;
}

bool AsciiCompatible(uint32_t codePage) {
  // UTF-16 and UTF-32 code pages are the ones where ASCII bytes differ.
  return codePage != 1200 && codePage != 1201 && codePage != 12000 && codePage != 12001;
}

}  // namespace

int ReplaceNameChar(std::wstring& text, wchar_t from, wchar_t to) {
  int count = 0;
  for (wchar_t& c : text) {
    if (c == from) {
      c = to;
      ++count;
    }
  }
  return count;
}

bool EndsWithSeparator(const std::wstring& text) {
  return !text.empty() && (text.back() == L'\\' || text.back() == L'/');
}

int NameToBytes(ZipBytes& out, const std::wstring& text, uint32_t codePage) {
  if (text.empty()) {
    out.clear();
    return 0;
  }
  bool ascii = true;
  for (wchar_t c : text) ascii = ascii && c > 0 && c < 0x80;
  if (ascii && AsciiCompatible(codePage)) {
    out.assign(text.begin(), text.end());
    return static_cast<int>(out.size());
  }
  bool usedDefault = false;
  bool complete = false;
  const uint32_t cp = ConverterCodePage(codePage);
  const std::string bytes =
      WideToMultiByteString(text, cp, cp == CodePageUtf8 ? '\0' : '_', usedDefault, complete);
  if (!complete) {
    out.clear();
    return -1;
  }
  out.assign(bytes.begin(), bytes.end());
  return static_cast<int>(out.size());
}

int BytesToName(std::wstring& out, const ZipBytes& bytes, uint32_t codePage) {
  if (bytes.empty()) {
    out.clear();
    return 0;
  }
  bool ascii = true;
  for (uint8_t b : bytes) ascii = ascii && b < 0x80;
  if (ascii && AsciiCompatible(codePage)) {
    out.assign(bytes.begin(), bytes.end());
  } else {
    const std::string text(bytes.begin(), bytes.end());
    bool complete = false;
    std::wstring name = MultiByteToWideString(text.c_str(), ConverterCodePage(codePage), complete);
    if (!complete) {
      out.clear();
      return -1;
    }
    out = std::move(name);
  }
  // A decoded name ends at its first zero character.
  const size_t zero = out.find(L'\0');
  if (zero != std::wstring::npos) out.resize(zero);
  return static_cast<int>(out.size());
}

uint32_t DecodeEntryName(std::wstring& out, const ZipBytes& nameBytes, uint16_t flags,
                         const ZipExtraFields& extra, uint32_t fallbackCodePage) {
  for (const ZipExtraField& field : extra) {
    if (field.id != kZipUnicodePathId || field.data.size() < 5 || field.data[0] != 1) continue;
    // A tool that renamed the entry without updating the field leaves a
    // stale CRC: the header's own name is then the true one.
    const uint32_t crc =
        static_cast<uint32_t>(crc32(0, nameBytes.data(), static_cast<uInt>(nameBytes.size())));
    if (ZipLoad32(field.data.data() + 1) != crc) break;
    const ZipBytes unicode(field.data.begin() + 5, field.data.end());
    if (!IsWellFormedUtf8(unicode.data(), unicode.size())) break;
    BytesToName(out, unicode, kZipCodePageUtf8);
    return (flags & kZipFlagUtf8Names) != 0 ? kZipCodePageUtf8 : fallbackCodePage;
  }
  // Without the flag, names made on Linux and macOS are UTF-8 all the same;
  // legacy code-page names are almost never well-formed UTF-8.
  bool ascii = true;
  for (uint8_t b : nameBytes) ascii = ascii && b < 0x80;
  const bool utf8 = (flags & kZipFlagUtf8Names) != 0 ||
                    (!ascii && IsWellFormedUtf8(nameBytes.data(), nameBytes.size()));
  const uint32_t codePage = utf8 ? kZipCodePageUtf8 : fallbackCodePage;
  if (BytesToName(out, nameBytes, codePage) < 0) out.clear();
  return codePage;
}

EntryNameKind ClassifyEntryName(const std::wstring& name) {
  if (name.empty()) return EntryNameKind::kEmpty;
  if (name.size() >= 2 && name[1] == L':') return EntryNameKind::kDriveLetter;
  if (name[0] == L'\\' || name[0] == L'/') return EntryNameKind::kAbsolute;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of(L"\\/", start);
    if (end == std::wstring::npos) end = name.size();
    if (name.compare(start, end - start, L"..") == 0) return EntryNameKind::kParentReference;
    start = end + 1;
  }
  return EntryNameKind::kRelative;
}

}  // namespace lumvel
