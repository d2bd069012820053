// The reading appearance dialog of the reading window.

#include "ui/reader/ReaderWindow.h"

namespace lumvel {

void ReaderWindow::ShowAppearanceDialog() {}

}  // namespace lumvel
