// Putting the book being read on the bookshelf.

#include "cloud/SyncMessageSink.h"
#include "database/BookPaths.h"
#include "database/Database.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/kit/UiApplication.h"
#include "ui/reader/AddToShelfDialog.h"
#include "ui/reader/ReaderWindow.h"
#include "ui/shelf/ShelfTexts.h"
#include "ui/shelf/ShelfWindow.h"

namespace lumvel {

namespace {

constexpr wchar_t kAlreadyOnShelfText[] = L"这本书已经在书架上了";

std::wstring AppTitle() { return UiApplication::Instance().GetString(kStringAppTitle); }

}  // namespace

// Both parts of the book's identity are needed. A book not yet on the shelf goes on to AddToShelf,
// which reads them again for itself; otherwise a dialog says it is there already.
void ReaderWindow::RequestAddToShelf() {
  const std::wstring source = GetCurrentSourceName();
  const std::wstring key = GetCurrentBookId();
  if (source.empty() || key.empty()) return;
  if (!BookshelfDb::Instance().IsBookOnShelf(source, key)) {
    AddToShelf();
    return;
  }
  MessageDialog dialog;
  if (dialog.Create(GetHandle(), AppTitle(), kDialogStyle, 0) == 0) return;
  FamilyDialog::SetText(dialog, kAlreadyOnShelfText);
  dialog.ShowModal();
}

void ReaderWindow::AddToShelf() {
  const std::wstring source = GetCurrentSourceName();
  const std::wstring key = GetCurrentBookId();
  if (source.empty() || key.empty()) return;
  std::wstring cover = BookFileIfExists(source, key);
  // Without a file for this book the dialog gets the default cover.
  if (cover.empty()) cover = ImageDescription(kImageDefaultCover);
  AddToShelfDialog dialog(source, key, BookshelfDb::Instance().GetBookTitle(source, key), cover);
  dialog.SetListener(this);
  if (dialog.Create(GetHandle(), AppTitle(), kDialogStyle, 0) == 0) return;
  // The handle is kept in a local because this object may be gone once ShowModal returns. Until
  // the FromHandle test below, only locals and the dialog on the stack may be used.
  const UiWindowHandle self = GetHandle();
  dialog.ShowModal();
  const bool added = dialog.IsAdded();
  const bool groupCreated = dialog.CreatedGroup();
  UiWindow* shelf = UiWindow::FindWindow(kShelfWindowClassName);
  // A group made before a failed write is a group all the same.
  if (groupCreated && shelf != nullptr) shelf->PostMessage(WM_GROUPS_CHANGED);
  if (!added) return;
  // Posted, not sent: this method does not wait for the shelf to reload.
  if (shelf != nullptr) shelf->PostMessage(WM_SHELF_RELOAD_LISTS);
  // This window may have been closed (and deleted) while the dialog ran.
  if (UiWindow::FromHandle(self) != this) return;
  SetControlVisible(ReaderControl::AddToShelfButton, false);
  GetPaintManager().NeedUpdate();
}

}  // namespace lumvel
