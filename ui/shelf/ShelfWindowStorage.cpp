// The storage-limit prompt and the clean-up of every book.

#include "ui/shelf/ShelfWindow.h"

namespace lumvel {

void ShelfWindow::ShowStorageLimitPrompt() {}

}  // namespace lumvel
