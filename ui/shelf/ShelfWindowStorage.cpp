// The storage-limit prompt and the clean-up of every book.

#include "ui/shelf/ShelfWindow.h"

#include "ui/dialogs/CacheCleanupDialog.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/dialogs/StorageLimitPrompt.h"
#include "ui/kit/UiApplication.h"
#include "ui/shelf/ShelfTexts.h"

namespace lumvel {

namespace {

constexpr wchar_t kCleanTitle[] = L"清理已下载章节";
constexpr wchar_t kCleanQuestion[] = L"确定删除全部已下载的章节吗？";

}  // namespace

// Up to three modal dialogs follow one another, sharing one title. A dialog that can't be created,
// or an answer that declines, ends the chain before the clean-up opens. When both flags are set,
// opening the settings wins over cleaning.
void ShelfWindow::ShowStorageLimitPrompt() {
  const std::wstring title = UiApplication::Instance().GetString(kStringAppTitle);
  StorageLimitPrompt prompt;
  if (prompt.Create(GetHandle(), title, kDialogStyle, 0) == 0) return;
  prompt.ShowModal();
  if (prompt.openSettings) {
    OpenSettings();
    return;
  }
  if (!prompt.cleanNow) return;

  MessageDialog question;
  if (question.Create(GetHandle(), title, kDialogStyle, 0) == 0) return;
  FamilyDialog::SetTitle(question, kCleanTitle);
  FamilyDialog::SetText(question, kCleanQuestion);
  question.ShowModal();
  // The question names all downloaded chapters, so choosing to clean in the prompt isn't enough
  // without this ok.
  if (!question.ok) return;

  CacheCleanupDialog cleanup;
  if (cleanup.Create(GetHandle(), title, kDialogStyle, 0) == 0) return;
  cleanup.ShowModal();
}

}  // namespace lumvel
