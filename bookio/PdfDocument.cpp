#include "bookio/PdfDocument.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/FileSystem.h"
#include "foundation/TextConvert.h"

// MuPDF reports errors by longjmp from inside its calls back to the nearest
// fz_try. Between fz_try and the end of fz_catch only C calls and plain
// values appear here: no C++ object is made, grown or destroyed there, so
// the jump never skips a destructor. Variables set inside and read after
// are marked with fz_var.

namespace lumvel {

struct PdfMemoryBudget {
  size_t limit = 0;
  size_t used = 0;
};

namespace {

// Every block carries its size in front, so that free and realloc can
// account for it; 16 bytes keep the alignment malloc gives.
constexpr size_t kHeader = 16;

void* BudgetMalloc(void* user, size_t size) {
  auto* budget = static_cast<PdfMemoryBudget*>(user);
  if (size > budget->limit - budget->used) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof(size));
  budget->used += size;
  return block + kHeader;
}

void BudgetFree(void* user, void* pointer) {
  if (pointer == nullptr) return;
  auto* budget = static_cast<PdfMemoryBudget*>(user);
  unsigned char* block = static_cast<unsigned char*>(pointer) - kHeader;
  size_t size = 0;
  std::memcpy(&size, block, sizeof(size));
  budget->used -= size;
  std::free(block);
}

void* BudgetRealloc(void* user, void* pointer, size_t size) {
  if (pointer == nullptr) return BudgetMalloc(user, size);
  if (size == 0) {
    BudgetFree(user, pointer);
    return nullptr;
  }
  auto* budget = static_cast<PdfMemoryBudget*>(user);
  unsigned char* block = static_cast<unsigned char*>(pointer) - kHeader;
  size_t old = 0;
  std::memcpy(&old, block, sizeof(old));
  if (size > old && size - old > budget->limit - budget->used) return nullptr;
  auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, &size, sizeof(size));
  budget->used = budget->used - old + size;
  return grown + kHeader;
}

void Quiet(void*, const char*) {}

std::wstring FromUtf8(const char* text) {
  return text == nullptr ? std::wstring() : Utf8ToWide(std::string(text));
}

// The picture decoded at its own size as PNG (device RGB unless it is RGB
// or grey already); "" when it cannot be decoded. A function of its own, so
// that no loop state lives beside the jump target.
std::string PictureAsPng(fz_context* ctx, fz_image* image) {
  fz_pixmap* pixmap = nullptr;
  fz_pixmap* converted = nullptr;
  fz_buffer* png = nullptr;
  fz_var(pixmap);
  fz_var(converted);
  fz_var(png);
  fz_try(ctx) {
    pixmap = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
    fz_colorspace* space = fz_pixmap_colorspace(ctx, pixmap);
    if (space != fz_device_rgb(ctx) && space != fz_device_gray(ctx)) {
      converted = fz_convert_pixmap(ctx, pixmap, fz_device_rgb(ctx), nullptr, nullptr,
                                    fz_default_color_params, 1);
    }
    png = fz_new_buffer_from_pixmap_as_png(ctx, converted != nullptr ? converted : pixmap,
                                           fz_default_color_params);
  }
  fz_always(ctx) {
    fz_drop_pixmap(ctx, converted);
    fz_drop_pixmap(ctx, pixmap);
  }
  fz_catch(ctx) {
    fz_drop_buffer(ctx, png);
    png = nullptr;
  }
  if (png == nullptr) return std::string();
  unsigned char* data = nullptr;
  const size_t length = fz_buffer_storage(ctx, png, &data);
  std::string bytes(reinterpret_cast<const char*>(data), length);
  fz_drop_buffer(ctx, png);
  return bytes;
}

// The first top-level outline item; null when there is none.
pdf_obj* FirstOutlineItem(fz_context* ctx, pdf_document* pdf) {
  pdf_obj* first = nullptr;
  fz_var(first);
  fz_try(ctx) {
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, pdf), PDF_NAME(Root));
    first = pdf_dict_get(ctx, pdf_dict_get(ctx, root, PDF_NAME(Outlines)), PDF_NAME(First));
  }
  fz_catch(ctx) { first = nullptr; }
  return first;
}

// An outline item's first child and next sibling (null: none, or not
// readable).
void OutlineLinks(fz_context* ctx, pdf_obj* item, pdf_obj** first, pdf_obj** next) {
  *first = nullptr;
  *next = nullptr;
  fz_try(ctx) {
    *first = pdf_dict_get(ctx, item, PDF_NAME(First));
    *next = pdf_dict_get(ctx, item, PDF_NAME(Next));
  }
  fz_catch(ctx) {
    *first = nullptr;
    *next = nullptr;
  }
}

// The page index that an outline item's link goes to in this document, and
// its title (UTF-8, owned by the document; null when none). -1 for an item
// without a link, one whose link names no page, and a link into another
// file, which has no page here.
int OutlineItemPage(fz_context* ctx, pdf_document* pdf, pdf_obj* item, const char** title) {
  char* uri = nullptr;
  int page = -1;
  fz_var(uri);
  fz_var(page);
  *title = nullptr;
  fz_try(ctx) {
    *title = pdf_dict_get_text_string(ctx, item, PDF_NAME(Title));
    pdf_obj* dest = pdf_dict_get(ctx, item, PDF_NAME(Dest));
    pdf_obj* action = pdf_dict_get(ctx, item, PDF_NAME(A));
    if (dest != nullptr) {
      uri = pdf_parse_link_dest(ctx, pdf, dest);
    } else if (action != nullptr) {
      uri = pdf_parse_link_action(ctx, pdf, action, -1);
    }
    if (uri != nullptr && !fz_is_external_link(ctx, uri)) {
      float x = 0;
      float y = 0;
      const fz_location location = fz_resolve_link(ctx, &pdf->super, uri, &x, &y);
      page = fz_page_number_from_location(ctx, &pdf->super, location);
    }
  }
  fz_always(ctx) { fz_free(ctx, uri); }
  fz_catch(ctx) { page = -1; }
  return page;
}

// An outline item met by the walk and its depth (1: the top level).
struct OutlineItem {
  pdf_obj* dict;
  int depth;
};

}  // namespace

PdfDocument::PdfDocument(size_t memoryBudget) : budget_(new PdfMemoryBudget) {
  budget_->limit = memoryBudget;
}

PdfDocument::~PdfDocument() {
  Close();
  delete budget_;
}

void PdfDocument::Close() {
  if (ctx_ == nullptr) return;
  fz_drop_document(ctx_, doc_);  // never throws
  doc_ = nullptr;
  fz_drop_context(ctx_);
  ctx_ = nullptr;
}

PdfDocument::OpenResult PdfDocument::Open(const std::wstring& path) {
  Close();
  const fz_alloc_context alloc = {budget_, BudgetMalloc, BudgetRealloc, BudgetFree};
  // The store caches decoded resources; a fraction of the budget is enough.
  ctx_ = fz_new_context(&alloc, nullptr, budget_->limit / 8);
  if (ctx_ == nullptr) return OpenResult::kNoLibrary;
  fz_set_error_callback(ctx_, Quiet, nullptr);
  fz_set_warning_callback(ctx_, Quiet, nullptr);

  const std::string native = PathToNative(path);
  fz_context* ctx = ctx_;
  pdf_document* pdf = nullptr;
  int needsPassword = 0;
  fz_var(pdf);
  fz_var(needsPassword);
  fz_try(ctx) {
    pdf = pdf_open_document(ctx, native.c_str());
    needsPassword = fz_needs_password(ctx, &pdf->super);
  }
  fz_catch(ctx) {
    if (pdf != nullptr) pdf_drop_document(ctx, pdf);
    pdf = nullptr;
  }
  if (pdf == nullptr) return OpenResult::kUnreadable;
  doc_ = &pdf->super;
  return needsPassword ? OpenResult::kNeedsPassword : OpenResult::kOk;
}

int32_t PdfDocument::PageCount() {
  if (doc_ == nullptr) return -1;
  fz_context* ctx = ctx_;
  int count = -1;
  fz_var(count);
  fz_try(ctx) { count = fz_count_pages(ctx, doc_); }
  fz_catch(ctx) { count = -1; }
  return count;
}

std::wstring PdfDocument::Author() {
  if (doc_ == nullptr) return std::wstring();
  fz_context* ctx = ctx_;
  char buffer[4096];
  int length = -1;
  fz_var(length);
  fz_try(ctx) {
    length = fz_lookup_metadata(ctx, doc_, FZ_META_INFO_AUTHOR, buffer, sizeof(buffer));
  }
  fz_catch(ctx) { length = -1; }
  if (length <= 0) return std::wstring();
  buffer[sizeof(buffer) - 1] = '\0';  // a longer value is cut
  return FromUtf8(buffer);
}

std::map<int32_t, std::wstring> PdfDocument::CollectOutlineTitles() {
  std::map<int32_t, std::wstring> titles;
  if (doc_ == nullptr) return titles;
  fz_context* ctx = ctx_;
  pdf_document* pdf = pdf_document_from_fz_document(ctx, doc_);
  if (pdf == nullptr) return titles;
  // The library's outline loader descends by recursion, so the items are
  // walked here, depth first with a stack of their own; the next sibling
  // is taken before the first child, so later siblings come before
  // children. The steps are bounded, so that a cycle ends too.
  std::vector<OutlineItem> stack;
  if (pdf_obj* top = FirstOutlineItem(ctx, pdf)) stack.push_back({top, 1});
  for (size_t steps = 0; !stack.empty() && steps < kPdfMaxOutlineEntries; ++steps) {
    const OutlineItem item = stack.back();
    stack.pop_back();
    pdf_obj* first = nullptr;
    pdf_obj* next = nullptr;
    OutlineLinks(ctx, item.dict, &first, &next);
    if (first != nullptr && item.depth < kPdfMaxOutlineDepth) {
      stack.push_back({first, item.depth + 1});
    }
    if (next != nullptr) stack.push_back({next, item.depth});
    const char* title = nullptr;
    const int page = OutlineItemPage(ctx, pdf, item.dict, &title);
    if (page >= 0 && title != nullptr && *title != '\0') titles.emplace(page, FromUtf8(title));
  }
  fz_flush_warnings(ctx);
  return titles;
}

bool PdfDocument::ReadPage(
    int32_t index, int32_t rotation, int32_t zoomPercent, PdfPage& out,
    const std::function<bool(const PdfBlock& block, size_t imageBlocks)>& wantImage) {
  out = PdfPage{};
  if (doc_ == nullptr) return false;
  fz_context* ctx = ctx_;
  const float scale = static_cast<float>(zoomPercent) / 100.0f;
  const fz_matrix ctm = fz_pre_scale(fz_rotate(static_cast<float>(rotation)), scale, scale);
  fz_page* page = nullptr;
  fz_stext_page* text = nullptr;
  fz_device* device = nullptr;
  fz_var(page);
  fz_var(text);
  fz_var(device);
  fz_try(ctx) {
    page = fz_load_page(ctx, doc_, index);
    const fz_rect bounds = fz_transform_rect(fz_bound_page(ctx, page), ctm);
    text = fz_new_stext_page(ctx, bounds);
    fz_stext_options options;
    std::memset(&options, 0, sizeof(options));
    options.flags = FZ_STEXT_PRESERVE_IMAGES;
    device = fz_new_stext_device(ctx, text, &options);
    fz_run_page(ctx, page, device, ctm, nullptr);
    fz_close_device(ctx, device);
  }
  fz_always(ctx) {
    fz_drop_device(ctx, device);
    device = nullptr;
  }
  fz_catch(ctx) {
    fz_drop_stext_page(ctx, text);
    text = nullptr;
  }
  if (text == nullptr) {
    fz_drop_page(ctx, page);
    fz_flush_warnings(ctx);
    return false;
  }

  // Reading the text structure is plain memory access.
  for (const fz_stext_block* b = text->first_block; b != nullptr; b = b->next) {
    PdfBlock block;
    block.image = b->type == FZ_STEXT_BLOCK_IMAGE;
    block.left = b->bbox.x0;
    block.top = b->bbox.y0;
    block.right = b->bbox.x1;
    block.bottom = b->bbox.y1;
    if (b->type == FZ_STEXT_BLOCK_TEXT) {
      for (const fz_stext_line* line = b->u.t.first_line; line != nullptr; line = line->next) {
        std::wstring chars;
        for (const fz_stext_char* c = line->first_char; c != nullptr; c = c->next) {
          if (c->c >= 0x20 && c->c <= 0x10FFFF) chars += static_cast<wchar_t>(c->c);
        }
        block.lines.push_back(std::move(chars));
      }
    } else if (block.image) {
      ++out.imageBlocks;
    }
    out.blocks.push_back(std::move(block));
  }

  size_t position = 0;
  for (const fz_stext_block* b = text->first_block; b != nullptr; b = b->next, ++position) {
    if (b->type != FZ_STEXT_BLOCK_IMAGE) continue;
    fz_image* image = b->u.i.image;
    PdfBlock& block = out.blocks[position];
    if (image == nullptr || !wantImage(block, out.imageBlocks)) continue;
    if (static_cast<uint64_t>(image->w) * static_cast<uint64_t>(image->h) > kPdfMaxImagePixels) {
      continue;
    }
    block.png = PictureAsPng(ctx, image);
  }
  fz_drop_stext_page(ctx, text);
  fz_drop_page(ctx, page);
  fz_flush_warnings(ctx);
  return true;
}

}  // namespace lumvel
