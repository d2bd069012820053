// Importing local book files from the bookshelf window.

#include "ui/shelf/ShelfWindow.h"

#include "ui/import/ImportWindow.h"

namespace lumvel {

void ShelfWindow::ImportBookFiles() {}

}  // namespace lumvel
