#include "bookio/Exporter.h"

#include "bookio/ExportMarkup.h"
#include "database/BookPaths.h"
#include "database/Database.h"
#include "foundation/FileSystem.h"
#include "foundation/HtmlCleanup.h"
#include "foundation/Settings.h"
#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"

namespace lumvel {

namespace {

// Stand-in title of a chapter that has none (the chapter's number).
const wchar_t* const kUntitledChapterFormat = L"第%d章";
// Stand-in file name of a book without a usable title.
const wchar_t* const kUntitledBookName = L"未命名";

// Longest file name most Linux file systems take, in bytes.
constexpr size_t kMaxFileNameBytes = 255;

// Both marks are two characters long; FillPlaceholders steps over them with a literal 2, so a
// change of length must be made there too.
const wchar_t* const kPlaceholderOpen = L"{#";
const wchar_t* const kPlaceholderClose = L"#}";

// Sets `length` only when it returns true. `position` may equal the text's size but not exceed it,
// or compare throws. A lone carriage return does not count as a line break.
bool IsLineBreakAt(const std::wstring& text, size_t position, size_t& length) {
  if (text.compare(position, 2, L"\r\n") == 0) {
    length = 2;
    return true;
  }
  if (position < text.size() && text[position] == L'\n') {
    length = 1;
    return true;
  }
  return false;
}

// Bytes of one character in UTF-8.
size_t Utf8Length(wchar_t c) {
  // One wchar_t is a whole code point on Linux, so there are no surrogate pairs to join.
  const auto value = static_cast<uint32_t>(c);
  return value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
}

bool IsBlank(const std::wstring& text) {
  std::wstring trimmed = text;
  TrimLeft(trimmed, BlankCharacters);
  return trimmed.empty();
}

}  // namespace

void BookExporter::LoadBook(const std::wstring& source, const std::wstring& bookId) {
  BookshelfDb& db = BookshelfDb::Instance();
  db.GetBookExportInfo(source, bookId, title, author, introduction);
  bookUuid = db.GetBookUuid(source, bookId);
  // The two parts are joined as they stand, so a separator between them has to come with the
  // setting.
  bookFolder = AppSettings::Instance().GetDownloadFolder() + BookKey(source, bookId);
  bookKey = bookId;
  sourceName = source;
}

std::wstring BookExporter::Export(const std::wstring& /*folder*/, int32_t /*firstChapter*/,
                                  const std::atomic<bool>* /*cancel*/) {
  ClearError();
  return std::wstring();
}

std::wstring BookExporter::HtmlToText(const std::wstring& text) {
  return MarkupToPlainText(ReadChapterMarkup(text));
}

std::wstring BookExporter::ChapterText(const ChapterRecord& chapter) const {
  if (!chapter.ChapterContent.empty()) return chapter.ChapterContent;
  // Chapters downloaded before the export have their text only in the book
  // folder; never create that folder just to look.
  if (chapter.ChapterId.empty() || bookFolder.empty() || !FolderExists(bookFolder))
    return std::wstring();
  // The text read here is not stored in the record, so each call reads the file again.
  const std::wstring path = BookItemFilePath(sourceName, bookKey, chapter.ChapterId);
  return FileExists(path) ? ReadTextFile(path) : std::wstring();
}

std::wstring BookExporter::ChapterTitle(size_t index) const {
  const std::wstring name =
      RemoveNonXmlCharacters(index < chapters.size() ? chapters[index].ChapterName : L"");
  if (!IsBlank(name)) return name;
  std::wstring standIn;
  FormatString(standIn, kUntitledChapterFormat, static_cast<int>(index + 1));
  return standIn;
}

std::wstring BookExporter::DisplayTitle() const {
  const std::wstring name = RemoveNonXmlCharacters(title);
  return IsBlank(name) ? std::wstring(kUntitledBookName) : name;
}

std::wstring BookExporter::OutputPath(const std::wstring& folder,
                                      const std::wstring& suffix) const {
  std::wstring stem = SanitizeFileName(DisplayTitle());
  for (wchar_t& c : stem) {
    if (c < 0x20 || c == 0x7F) c = L' ';
  }
  TrimLeft(stem, BlankCharacters);
  TrimRight(stem, BlankCharacters);
  if (stem.empty()) stem = kUntitledBookName;
  // Cut at a character so that the name fits.
  size_t bytes = 0;
  // The suffix is counted first, so the cut falls on the title alone. With ".epub" (5 bytes) 250
  // bytes remain: 83 characters of 3 bytes fit, and an 84th would make 257.
  for (wchar_t c : suffix) bytes += Utf8Length(c);
  size_t keep = 0;
  while (keep < stem.size() && bytes + Utf8Length(stem[keep]) <= kMaxFileNameBytes)
    bytes += Utf8Length(stem[keep++]);
  stem.resize(keep);
  return JoinPath(folder, stem + suffix);
}

void BookExporter::ReportProgress(size_t index, const std::wstring& chapterTitle) {
  if (listener == nullptr) return;
  listener->OnExportProgress(this, static_cast<int32_t>(index + 1),
                             static_cast<int32_t>(chapters.size()), chapterTitle);
}

std::wstring BookExporter::Fail(const std::wstring& reason, const std::wstring& path) {
  // The path follows the reason directly, so the reason must end with its own punctuation or
  // space.
  errorText_ = path.empty() ? reason : reason + path;
  return std::wstring();
}

std::wstring DecodeNumericReferences(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t amp = text.find(L"&#", i);
    if (amp == std::wstring::npos) {
      out.append(text, i, std::wstring::npos);
      break;
    }
    out.append(text, i, amp - i);
    uint32_t codePoint = 0;
    size_t length = 0;
    if (ReadNumericReference(text, amp, codePoint, length)) {
      out.push_back(static_cast<wchar_t>(codePoint));
      // Continues behind the reference, so its result is not decoded again: "&#38;#65;" becomes
      // "&#65;", not "A".
      i = amp + length;
    } else {
      // Only the ampersand is consumed, so a valid reference right behind a broken one is still
      // found: "&#&#65;" becomes "&#A".
      out.push_back(L'&');
      i = amp + 1;
    }
  }
  return out;
}

std::wstring ExtractTemplateSection(const std::wstring& templateText, const std::wstring& name) {
  if (name.empty()) return std::wstring();
  const std::wstring marker = kPlaceholderOpen + name + kPlaceholderClose;
  size_t at = templateText.find(marker);
  // The same marker may also stand in the template as a plain placeholder. An occurrence without
  // "begin" on the next line is passed over and the next one tried.
  while (at != std::wstring::npos) {
    size_t i = at + marker.size();
    size_t length = 0;
    if (IsLineBreakAt(templateText, i, length) &&
        templateText.compare(i + length, 5, L"begin") == 0) {
      i += length + 5;
      if (IsLineBreakAt(templateText, i, length)) {
        const size_t bodyStart = i + length;
        // The body ends with the line break before a line "end;".
        size_t search = bodyStart;
        for (;;) {
          const size_t end = templateText.find(L"\nend;", search);
          if (end == std::wstring::npos) break;
          const size_t after = end + 5;
          size_t breakLength = 0;
          if (after == templateText.size() || IsLineBreakAt(templateText, after, breakLength)) {
            // `end` is the index of the line feed, so adding 1 keeps it in the body: "a\r\nend;"
            // gives "a\r\n".
            return templateText.substr(bodyStart, end + 1 - bodyStart);
          }
          // Here "end;" only starts a longer line, which belongs to the body, so the search goes
          // on.
          search = end + 1;
        }
      }
    }
    at = templateText.find(marker, at + 1);
  }
  return std::wstring();
}

std::wstring FillPlaceholders(const std::wstring& templateText,
                              const std::vector<std::pair<std::wstring, std::wstring>>& values) {
  std::wstring out;
  out.reserve(templateText.size());
  size_t i = 0;
  while (i < templateText.size()) {
    const size_t open = templateText.find(kPlaceholderOpen, i);
    if (open == std::wstring::npos) {
      out.append(templateText, i, std::wstring::npos);
      break;
    }
    out.append(templateText, i, open - i);
    const size_t nameStart = open + 2;
    const size_t close = templateText.find(kPlaceholderClose, nameStart);
    const std::pair<std::wstring, std::wstring>* match = nullptr;
    if (close != std::wstring::npos) {
      for (const auto& value : values) {
        // The whole name must match, and the first of several equal names wins.
        if (templateText.compare(nameStart, close - nameStart, value.first) == 0) {
          match = &value;
          break;
        }
      }
    }
    if (match != nullptr) {
      out += match->second;
      i = close + 2;
    } else {
      // Copies only the opening mark and rescans from behind it, so a known placeholder inside an
      // unknown one is still filled: with a value for "title", "{#a{#title#}" keeps "{#a" and gets
      // the title.
      out += kPlaceholderOpen;
      i = nameStart;
    }
  }
  return out;
}

std::wstring LoadTemplateText(int resourceId) { return Utf8ToWide(LoadHtmlResource(resourceId)); }

}  // namespace lumvel
