// Imports arbitrary bytes as an EPUB file: archive, package documents,
// chapter bodies and pictures, through to the stored book. Every run ends
// with the book's rows and folder removed again.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "bookio/EpubImporter.h"
#include "database/BookPaths.h"
#include "database/Database.h"
#include "foundation/FileSystem.h"

namespace {

struct Shelf {
  std::wstring root;
  std::wstring bookFile;

  Shelf() {
    char folder[] = "/tmp/fuzz_epub_import.XXXXXX";
    if (mkdtemp(folder) == nullptr) abort();
    const std::string root = folder;
    this->root = lumvel::PathFromNative(root);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    lumvel::BookshelfDb::Instance().Open(lumvel::PathFromNative(root + "/shelf.db"));
    lumvel::BookshelfDb::Instance().CreateSchema();
    bookFile = lumvel::PathFromNative(root + "/book.epub");
  }
  ~Shelf() {
    lumvel::BookshelfDb::Instance().Close();
    lumvel::DeleteFolderTree(root);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumvel;
  static Shelf shelf;
  if (size > (1u << 22)) return 0;
  if (!WriteFileBytes(shelf.bookFile, std::string(reinterpret_cast<const char*>(data), size))) {
    return 0;
  }
  EpubImporter importer;
  importer.FillCommonFields(shelf.bookFile);
  // Small limits, so that a run never writes much.
  importer.SetLimits(1u << 20, 1u << 20, 4u << 20);
  importer.Run();
  if (!importer.GetBookId().empty()) {
    BookshelfDb::Instance().DeleteBookRows(importer.GetSourceName(), importer.GetBookId());
    DeleteFolderTree(BookFolder(importer.GetSourceName(), importer.GetBookId(), false));
  }
  return 0;
}
