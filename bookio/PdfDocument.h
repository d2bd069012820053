#pragma once

// A PDF file read through MuPDF: its author, its outline and each page's
// text lines and pictures. Every library call runs inside the library's own
// error handling, so a damaged file, a failed allocation or a library
// context that cannot be made is a result here, never an exit. The library
// allocates from a budget of its own: a file that needs more fails its page
// instead of exhausting the process. One thread per object.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct fz_context;
struct fz_document;

namespace lumvel {

struct PdfMemoryBudget;

// Memory the library may hold for one document.
inline constexpr size_t kPdfMemoryBudget = 512u * 1024 * 1024;
// Largest picture decoded (pixels); bigger ones are left out.
inline constexpr uint64_t kPdfMaxImagePixels = 16ull * 1024 * 1024;
// Outline entries visited at most, and the deepest nesting read: entries
// below it are not read (the titles above it are kept).
inline constexpr size_t kPdfMaxOutlineEntries = 100000;
inline constexpr int kPdfMaxOutlineDepth = 64;

// One block of a page in page order.
struct PdfBlock {
  bool image = false;
  float left = 0, top = 0, right = 0, bottom = 0;  // the block's box after the transform
  std::vector<std::wstring> lines;                 // text blocks
  std::string png;  // picture blocks that were decoded: the picture as PNG
};

struct PdfPage {
  std::vector<PdfBlock> blocks;
  size_t imageBlocks = 0;
};

class PdfDocument {
 public:
  enum class OpenResult { kOk, kNoLibrary, kUnreadable, kNeedsPassword };

  explicit PdfDocument(size_t memoryBudget = kPdfMemoryBudget);
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  // Opens the file with the library's PDF reader (no other format).
  OpenResult Open(const std::wstring& path);
  // Number of pages; -1 when it cannot be told.
  int32_t PageCount();
  // The Author of the document information; "" when none.
  std::wstring Author();
  // For each page that the outline names by a link into this document, the
  // title of the first entry met (later siblings before children), the walk
  // iterative, bounded by kPdfMaxOutlineEntries steps and going no deeper
  // than kPdfMaxOutlineDepth. Empty when the outline is missing or damaged.
  std::map<int32_t, std::wstring> CollectOutlineTitles();
  // Loads page `index` and reads its blocks with the transform (rotation in
  // degrees, then both axes scaled by zoomPercent / 100). `wantImage` is
  // asked for each picture block (its box, and the page's count of picture
  // blocks) before the picture is decoded. False when the page does not
  // load or cannot be read.
  bool ReadPage(int32_t index, int32_t rotation, int32_t zoomPercent, PdfPage& out,
                const std::function<bool(const PdfBlock& block, size_t imageBlocks)>& wantImage);

 private:
  void Close();

  PdfMemoryBudget* budget_;
  fz_context* ctx_ = nullptr;
  fz_document* doc_ = nullptr;
};

}  // namespace lumvel
