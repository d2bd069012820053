#pragma once

// The EPUB importer: an EPUB 2 or 3 archive with an NCX becomes a book whose
// chapters are the spine items in spine order, titled by the first-level
// navigation points. Each chapter's body passes the allow-list sanitiser
// and is stored as a chapter file; the pictures it shows are copied into
// the book's folder under names made from digests of their entry names (so
// no name from the archive ever becomes a path); the Dublin Core creator,
// description and type become the book's author, introduction and extra
// information.
//
// Every entry is read with a size cap and the whole import with a budget of
// bytes written, so that a decompression bomb fails cleanly.

#include <cstdint>
#include <map>
#include <string>

#include "bookio/EpubPackage.h"
#include "bookio/Importer.h"

namespace lumvel {

// Largest chapter document and largest picture read from the archive.
inline constexpr uint64_t kEpubChapterCap = 16ull * 1024 * 1024;
inline constexpr uint64_t kEpubImageCap = 32ull * 1024 * 1024;
// Most bytes one import reads out of the archive in all.
inline constexpr uint64_t kEpubImportBudget = 512ull * 1024 * 1024;

// A chapter document of the archive, in spine order: its entry name and,
// once read, its bytes.
struct EpubEntry {
  std::wstring name;
  std::string data;
};

class EpubImporter : public BookImporter {
 public:
  EpubImporter() : BookImporter(kImportKindEpub) {}

  // Reads, converts and stores the book; reports one result (nothing when
  // cancelled). True only when the book was stored.
  bool Run() override;

  const EpubPackage& Package() const { return package_; }
  // Lowers the caps and the budget (tests).
  void SetLimits(uint64_t chapterCap, uint64_t imageCap, uint64_t budget);

 private:
  enum class Step { kOk, kCancelled, kTooLarge, kWriteFailed };

  // Builds the chapter list from the spine (order keys "1", "2", ... in
  // spine order) with titles from the navigation, and the chapter entries
  // beside it.
  void BuildChapterList(std::vector<EpubEntry>& entries);
  // Reads the chapter entries out of the archive one at a time (the cancel
  // flag checked before each, progress after) and writes each as a chapter
  // file: its body, its pictures collected.
  Step ReadEntries(std::vector<EpubEntry>& entries);
  // The chapter body as chapter markup: sanitised, each picture it shows
  // copied into the book folder (CopyPicture) and shown from there.
  std::wstring CollectChapterImages(const std::wstring& body, const std::wstring& chapterEntry,
                                    Step& step);
  // The page source of a picture the chapter at `chapterEntry` refers to:
  // the file URL of its copy in the book folder, copied now unless done
  // already; "" when it is no entry of the archive or cannot be copied.
  std::wstring CopyPicture(const std::wstring& chapterEntry, const std::wstring& source,
                           Step& step);
  bool Spend(uint64_t bytes);

  EpubPackage package_;
  std::map<std::wstring, std::wstring> copiedPictures_;  // entry name -> page source
  uint64_t chapterCap_ = kEpubChapterCap;
  uint64_t imageCap_ = kEpubImageCap;
  uint64_t budget_ = kEpubImportBudget;
  uint64_t spent_ = 0;
};

// The content of the document's body element ("" when it has none), or the
// whole text when it has no body at all.
std::wstring ExtractXhtmlBody(const std::wstring& document);

}  // namespace lumvel
