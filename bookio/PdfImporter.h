#pragma once

// The PDF importer: every page of a PDF file becomes one chapter whose file
// holds the page's text lines and pictures (PNG files beside it). Chapter
// titles come from the outline where it names a page, else they are
// numbered; the document information's author becomes the book's author.
// A file with more than the page cap is cut there, and a last chapter says
// so.

#include <cstdint>
#include <map>
#include <string>

#include "bookio/Importer.h"
#include "bookio/PdfDocument.h"

namespace lumvel {

// Pages imported at most.
inline constexpr int32_t kPdfMaxPages = 5000;
// Title of page n (FormatString with n, counted from 1).
inline constexpr wchar_t kPdfPageTitleFormat[] = L"第%d页";
// A page with this many pictures or more keeps only those at least
// kPdfWideImage wide (page units): the rest are likely pieces of a tiled
// drawing.
inline constexpr size_t kPdfManyImages = 100;
inline constexpr float kPdfWideImage = 32.0f;

class PdfImporter : public BookImporter {
 public:
  PdfImporter() : BookImporter(kImportKindPlain) {}

  // Reads and stores the book; reports one result (nothing when
  // cancelled). True only when the book was stored.
  bool Run() override;

  // Lowers the page cap and the library's memory budget (tests).
  void SetLimits(int32_t maxPages, size_t memoryBudget);

 private:
  // Opens the file for its pages; false, the failure reported, when the
  // library cannot start, the file is no readable PDF or it needs a
  // password.
  bool OpenForPages(PdfDocument& document);
  // Makes one chapter of each page up to `pages`, titled by `titles` where
  // the outline names the page, else numbered. False when the run has
  // ended: cancelled (nobody told, the files removed) or a chapter file
  // that could not be written (the failure reported).
  bool ExtractPages(PdfDocument& document, const std::map<int32_t, std::wstring>& titles,
                    int32_t pages);
  // Writes the chapter file of a page: each text line a paragraph
  // (escaped), then its pictures, written beside it. False when the
  // chapter file cannot be written (a picture that cannot be is left out).
  bool WritePageHtml(const PdfPage& page, const std::wstring& key);

  int32_t zoom_ = 100;
  int32_t rotation_ = 0;
  int32_t maxPages_ = kPdfMaxPages;
  size_t memoryBudget_ = kPdfMemoryBudget;
};

}  // namespace lumvel
