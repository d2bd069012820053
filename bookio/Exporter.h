#pragma once

// The exporter family: BookExporter holds one book (its texts from the
// database and the chapter list the export window fills) and the text
// routines both exporters share; TxtExporter writes one text file,
// EpubExporter one EPUB archive. The export window creates the exporter of
// the chosen format, calls LoadBook, fills the chapter texts, sets the
// listener and runs Export once on its worker thread.

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Records.h"

namespace lumvel {

class BookExporter;

// Implemented by the export window; called on the exporting thread.
class ExportProgressListener {
 public:
  virtual ~ExportProgressListener() = default;
  // Before each chapter: its index in the list plus 1, the length of the
  // whole list and the chapter's title.
  virtual void OnExportProgress(BookExporter* exporter, int32_t chapterNumber, int32_t chapterCount,
                                const std::wstring& chapterTitle) = 0;
};

inline constexpr int32_t kExportKindTxt = 1;
inline constexpr int32_t kExportKindEpub = 2;

// Put in place of the text of a chapter that has none.
inline constexpr wchar_t kMissingChapterNotice[] =
    L"（本章暂无内容：章节尚未下载或下载失败。请在阅读窗口中打开本章，下载完成后重新导出。）";

class BookExporter {
 public:
  BookExporter() = default;
  virtual ~BookExporter() = default;
  BookExporter(const BookExporter&) = delete;
  BookExporter& operator=(const BookExporter&) = delete;

  // Takes the book's title, author, introduction and id from the database
  // (they stay empty for a book it does not hold; the export still runs) and
  // its folder from the download folder setting.
  void LoadBook(const std::wstring& source, const std::wstring& bookId);

  // Writes the chapters from `firstChapter` on into one file in `folder` and
  // returns its path; "" when the file could not be written whole, with the
  // reason in GetErrorText (an existing file of that name is then left as it
  // was). `cancel` (may be null) is read before each chapter: once it is set
  // no further chapter is taken and the file is finished with those taken.
  // The base writes nothing and returns "".
  virtual std::wstring Export(const std::wstring& folder, int32_t firstChapter,
                              const std::atomic<bool>* cancel);

  // Why the last Export gave ""; empty after a successful one.
  const std::wstring& GetErrorText() const { return errorText_; }

  // Chapter markup as plain text: paragraphs and line breaks become lines
  // (CR LF), every tag goes, character references are decoded once.
  static std::wstring HtmlToText(const std::wstring& text);

  // The book's chapters in list order. The export window fills their texts;
  // a chapter whose text is empty is read from its chapter file in the book
  // folder when it has one.
  std::vector<ChapterRecord> chapters;
  std::wstring title;
  std::wstring author;
  std::wstring introduction;
  // The download folder followed by the book's folder name, without a
  // trailing separator.
  std::wstring bookFolder;
  std::wstring bookKey;
  std::wstring sourceName;
  // The book's id (a UUID) as the database holds it; names the EPUB.
  std::wstring bookUuid;
  ExportProgressListener* listener = nullptr;  // not owned; may be null
  int32_t kind = 0;                            // kExportKindTxt or kExportKindEpub

 protected:
  // The chapter's text: its text field, else the contents of its chapter
  // file, else "".
  std::wstring ChapterText(const ChapterRecord& chapter) const;
  // The book's title without characters no text file or XML may hold, or a
  // stand-in when nothing is left.
  std::wstring DisplayTitle() const;
  // The chapter's title the same way, or a numbered stand-in for a chapter
  // without one, so that no chapter is left out of the export unnoticed.
  std::wstring ChapterTitle(size_t index) const;
  // `folder` joined with the file name made from the title and `suffix`: the
  // title with characters file names cannot hold replaced, a stand-in when
  // nothing is left, and cut so that the name fits the file system.
  std::wstring OutputPath(const std::wstring& folder, const std::wstring& suffix) const;
  void ReportProgress(size_t index, const std::wstring& chapterTitle);
  static bool Cancelled(const std::atomic<bool>* cancel) {
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
  }
  // Records the reason of a failed export; returns "" for the caller to give.
  std::wstring Fail(const std::wstring& reason, const std::wstring& path);
  void ClearError() { errorText_.clear(); }

 private:
  std::wstring errorText_;
};

// Decodes every numeric character reference of the text ("&#20320;",
// "&#x1F600;") into its character, full code points included. References to
// 0, to surrogates and beyond U+10FFFF are no characters and stay as written;
// so does everything else. A decoded character is never read again.
std::wstring DecodeNumericReferences(const std::wstring& text);

// The body of the section `name` of a template: the text after the lines
// "{#name#}" and "begin" up to the line "end;" (the line break before "end;"
// included). "" when the template has no such section.
std::wstring ExtractTemplateSection(const std::wstring& templateText, const std::wstring& name);

// Fills every placeholder "{#name#}" of the template whose name is in
// `values` with its value, in one pass: values are inserted as they stand and
// never searched for placeholders again. Unknown placeholders stay.
std::wstring FillPlaceholders(const std::wstring& templateText,
                              const std::vector<std::pair<std::wstring, std::wstring>>& values);

// The template resource `resourceId` of the program as text (UTF-8); "" when
// it is missing.
std::wstring LoadTemplateText(int resourceId);

}  // namespace lumvel
