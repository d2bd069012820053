#pragma once

// The import window: turns the book files a reader picked into bookshelf
// books, one after the other, and shows each result. Several may be open;
// the bookshelf window hides, shows and closes all of them.

#include <string>
#include <vector>

namespace lumvel {

class ShelfWindow;

// Opens a new import window over `files` (in order). Without files it
// starts the download request at `source` instead. `shelf` opens the
// imported books (may be null).
void OpenImportWindow(const std::wstring& bookId, const std::vector<std::wstring>& files,
                      ShelfWindow* shelf, const std::wstring& source);

// Every open import window, the most recently opened first.
void HideImportWindows();
void ShowImportWindows();  // without activation
void CloseImportWindows();
int OpenImportWindowCount();

}  // namespace lumvel
