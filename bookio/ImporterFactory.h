#pragma once

// Picks the importer of a book file by its extension.

#include <memory>
#include <string>

#include "bookio/Importer.h"

namespace lumvel {

// A new importer for the file, its common fields filled (FillCommonFields):
// a TxtImporter for the chapter-file suffix, an EpubImporter for the EPUB
// suffix, a PdfImporter for the PDF suffix (each compared ignoring case over
// the whole extension), else the plain BookImporter, whose Run does nothing.
std::unique_ptr<BookImporter> CreateImporterForFile(const std::wstring& path);

}  // namespace lumvel
