#include "ui/import/ImportWindow.h"

namespace lumvel {

void OpenImportWindow(const std::wstring&, const std::vector<std::wstring>&, ShelfWindow*,
                      const std::wstring&) {}
void HideImportWindows() {}
void ShowImportWindows() {}
void CloseImportWindows() {}
int OpenImportWindowCount() { return 0; }

}  // namespace lumvel
