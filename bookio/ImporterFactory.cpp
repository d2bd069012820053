/*
 * Turns a file's extension, never its contents, into a concrete importer that the owner can then
 * give a listener and run.
 */
#include "bookio/ImporterFactory.h"

#include "bookio/EpubImporter.h"
#include "bookio/PdfImporter.h"
#include "bookio/TxtImporter.h"
#include "database/BookPaths.h"
#include "foundation/FileSystem.h"
#include "foundation/StringUtil.h"

namespace lumvel {

std::unique_ptr<BookImporter> CreateImporterForFile(const std::wstring& path) {
  const std::wstring extension = GetExtension(path);
  std::unique_ptr<BookImporter> importer;
  if (CompareNoCase(extension, kChapterFileSuffix) == 0) {
    importer = std::make_unique<TxtImporter>();
  } else if (CompareNoCase(extension, kEpubFileSuffix) == 0) {
    importer = std::make_unique<EpubImporter>();
  } else if (CompareNoCase(extension, kPdfFileSuffix) == 0) {
    importer = std::make_unique<PdfImporter>();
  } else {
    // Never null, but Run's false is the only sign of an unsupported file, since the listener
    // hears nothing.
    importer = std::make_unique<BookImporter>();
  }
  // Digests the file here, on the caller's thread; an unreadable file leaves an empty key.
  importer->FillCommonFields(path);
  return importer;
}

}  // namespace lumvel
