#include "ui/export/ExportWindow.h"

namespace lumvel {

void OpenExportWindow(const std::wstring&, const std::wstring&, UiWindowHandle) {}
void HideExportWindows() {}
void ShowExportWindows() {}
void CloseExportWindows() {}
int OpenExportWindowCount() { return 0; }

}  // namespace lumvel
