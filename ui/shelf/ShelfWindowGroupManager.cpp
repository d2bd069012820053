// The group manager dialog of the bookshelf window.

#include "ui/shelf/ShelfWindow.h"

namespace lumvel {

void ShelfWindow::OpenGroupManager() {}

}  // namespace lumvel
