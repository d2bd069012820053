// The reading appearance dialog of the reading window.

#include "ui/kit/UiApplication.h"
#include "ui/reader/ReaderWindow.h"
#include "ui/reader/ReadingAppearanceDialog.h"
#include "ui/shelf/ShelfTexts.h"

namespace lumvel {

void ReaderWindow::ShowAppearanceDialog() {
  if (GetReadingBrowser() == nullptr) return;
  ReadingAppearanceDialog dialog(*this);
  if (dialog.Create(GetHandle(), UiApplication::Instance().GetString(kStringAppTitle),
                    kDialogStyle, 0) == 0) {
    return;
  }
  dialog.ShowModal();
}

}  // namespace lumvel
