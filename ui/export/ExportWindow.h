#pragma once

// The export window: turns one bookshelf book into a TXT file or an EPUB
// archive, with its missing chapters downloaded first. One window per
// book; the bookshelf window hides, shows and closes all of them.

#include <string>

#include "ui/kit/UiDefs.h"

namespace lumvel {

// Brings the book's open export window to the front, else opens one
// (`owner`: the window that asked; disabled while the folder picker runs).
void OpenExportWindow(const std::wstring& source, const std::wstring& bookId,
                      UiWindowHandle owner);

// Every open export window, the most recently opened first.
void HideExportWindows();
void ShowExportWindows();  // without activation
void CloseExportWindows();
int OpenExportWindowCount();

}  // namespace lumvel
