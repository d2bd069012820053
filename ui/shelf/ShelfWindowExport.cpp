// Exporting books: the bookshelf window's road to the export windows.

#include "ui/shelf/ShelfWindow.h"

#include "ui/export/ExportWindow.h"

namespace lumvel {

void ShelfWindow::OpenExportFor(const std::wstring& source, const std::wstring& key) {
  OpenExportWindow(source, key);
}

void ShelfWindow::OpenExportWindow(const std::wstring& source, const std::wstring& key) {
  lumvel::OpenExportWindow(source, key, GetHandle());
}

}  // namespace lumvel
