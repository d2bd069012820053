/*
 * Turns a PDF into a stored book in one pass: Run opens the document, reads its author, outline
 * titles and page count, has ExtractPages add chapter records and HTML files page by page, and
 * hands the result to CompleteImport. The zero-based page index, as text, is the key that ties a
 * chapter record to its file and to its picture files. OpenForPages and ExtractPages have already
 * settled the outcome when they return false, so Run just returns.
 */
#include "bookio/PdfImporter.h"

#include <algorithm>
#include <map>
#include <vector>

#include "database/BookPaths.h"
#include "foundation/FileSystem.h"
#include "foundation/HtmlCleanup.h"
#include "foundation/HtmlSanitizer.h"
#include "foundation/StringUtil.h"

namespace lumvel {

namespace {

constexpr wchar_t kCutNoteTitle[] = L"说明";
constexpr wchar_t kCutNoteFormat[] = L"<p>此文件共有 %d 页，只导入了前 %d 页。</p>";

// The book fields of the document information: its author.
ImportedBookInfo ReadDocumentInformation(PdfDocument& document) {
  return ImportedBookInfo{document.Author(), L"", L""};
}

}  // namespace

bool PdfImporter::WritePageHtml(const PdfPage& page, const std::wstring& key) {
  std::wstring markup;
  // Text drawn twice at the same place is written once.
  std::vector<std::pair<float, float>> seen;
  for (const PdfBlock& block : page.blocks) {
    if (block.image) continue;
    // Pictures are skipped before this point, so one never hides a text block that has the same
    // corner. Corners match only when both floats are equal.
    const std::pair<float, float> corner{block.left, block.top};
    if (std::find(seen.begin(), seen.end(), corner) != seen.end()) continue;
    seen.push_back(corner);
    for (const std::wstring& line : block.lines) {
      markup += L"<p>" + EscapeHtml(line) + L"</p>\n";
    }
  }
  for (size_t b = 0; b < page.blocks.size(); ++b) {
    const PdfBlock& block = page.blocks[b];
    if (!block.image || block.png.empty()) continue;
    // The index counts all blocks of the page, text included, so picture numbers may have gaps:
    // with key 4 and a picture at index 2 the asset key is 4#2.
    const std::wstring path = BookAssetFilePath(
        sourceName_, bookId_, key + L"#" + UIntToString(static_cast<uint32_t>(b)));
    // A picture that cannot be written is left out; the page's text stays.
    if (!WriteBookFile(path, block.png)) continue;
    markup += L"<p><img src=\"" + EscapeHtml(FileUrlFromPath(path)) + L"\"></p>\n";
  }
  return WriteChapterFile(key, markup);
}

// Has to come before Run, which passes the budget to the document's constructor and applies the
// cap once the page count is known.
void PdfImporter::SetLimits(int32_t maxPages, size_t memoryBudget) {
  maxPages_ = maxPages;
  memoryBudget_ = memoryBudget;
}

bool PdfImporter::OpenForPages(PdfDocument& document) {
  switch (document.Open(sourcePath_)) {
    case PdfDocument::OpenResult::kNoLibrary:
      return FailImport(kImportMessageNoLibrary);
    case PdfDocument::OpenResult::kUnreadable:
      return FailImport(kImportMessagePdfUnreadable);
    case PdfDocument::OpenResult::kNeedsPassword:
      return FailImport(kImportMessagePdfNeedsPassword);
    case PdfDocument::OpenResult::kOk:
      break;
  }
  return true;
}

bool PdfImporter::ExtractPages(PdfDocument& document, const std::map<int32_t, std::wstring>& titles,
                               int32_t pages) {
  for (int32_t i = 0; i < pages; ++i) {
    if (IsCancelled()) {
      DiscardUnstoredFiles();
      return false;
    }
    PdfPage page;
    // The callback picks the pictures to keep: at an imageBlocks of 100, one from left 10 to right
    // 30 is refused and one from 10 to 42 is kept; at 99 both stay.
    const bool read =
        document.ReadPage(i, rotation_, zoom_, page, [](const PdfBlock& block, size_t imageBlocks) {
          return imageBlocks < kPdfManyImages || block.right - block.left >= kPdfWideImage;
        });
    // A page that cannot be read gets no chapter and leaves a gap in the keys; the run goes on and
    // still counts it as progress.
    if (read) {
      const std::wstring key = IntToString(i);
      std::wstring title;
      const auto named = titles.find(i);
      if (named != titles.end()) {
        title = named->second;
      } else {
        // Keys count from 0 but titles from 1, so key 4 is titled as page 5.
        FormatString(title, kPdfPageTitleFormat, i + 1);
      }
      chapters_.push_back(MakeChapter(key, title));
      if (!WritePageHtml(page, key)) return FailImport(kImportMessageFailed);
    }
    ReportProgress(i + 1, pages);
  }
  return true;
}

bool PdfImporter::Run() {
  if (!PathExists(sourcePath_)) {
    return FailImport(kImportMessageNoFile);
  }
  PdfDocument document(memoryBudget_);
  if (!OpenForPages(document)) return false;
  const int32_t pageCount = document.PageCount();
  // A damaged file that the library repairs to no pages is no readable PDF.
  if (pageCount <= 0 || bookId_.empty()) {
    return FailImport(kImportMessagePdfUnreadable);
  }
  const ImportedBookInfo info = ReadDocumentInformation(document);
  const std::map<int32_t, std::wstring> titles = document.CollectOutlineTitles();
  const int32_t pages = pageCount < maxPages_ ? pageCount : maxPages_;

  chapters_.clear();
  if (!ExtractPages(document, titles, pages)) return false;
  if (pages < pageCount) {
    // The imported pages used at most the keys 0 to pages - 1, so this one is free: 6000 pages
    // under a cap of 5000 put the note at key 5000.
    const std::wstring key = IntToString(pages);
    std::wstring note;
    FormatString(note, kCutNoteFormat, pageCount, pages);
    chapters_.push_back(MakeChapter(key, kCutNoteTitle));
    if (!WriteChapterFile(key, note)) return FailImport(kImportMessageFailed);
  }
  return CompleteImport(info, chapterListPagePath_);
}

}  // namespace lumvel
