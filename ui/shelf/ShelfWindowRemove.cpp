// Removing books from the shelf.

#include "ui/shelf/ShelfWindow.h"

namespace lumvel {

void ShelfWindow::RemoveBook(const std::wstring&, const std::wstring&, bool, bool) {}
void ShelfWindow::RemoveLocalBook(const std::wstring&, const std::wstring&, bool, bool) {}
void ShelfWindow::RemoveCheckedTasks() {}

}  // namespace lumvel
