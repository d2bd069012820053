// Importing local book files from the bookshelf window.
//
// The reader picks files; each one that is not too large is named by the
// MD5 digest of its contents. The digest of a file of up to 200 MiB is
// computed on a worker thread while the user-interface thread keeps running
// its main loop (a pumped wait, as a modal dialog runs its own loop), with
// the window disabled meanwhile. The worker touches nothing but its own job
// record. The accepted files go to a new import window.

#include "ui/shelf/ShelfWindow.h"

#include <glib.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "database/BookPaths.h"
#include "database/Database.h"
#include "database/SourceNames.h"
#include "foundation/Digest.h"
#include "foundation/FileSystem.h"
#include "foundation/StringUtil.h"
#include "foundation/Threads.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/import/ImportWindow.h"
#include "ui/kit/CommonDialogs.h"
#include "ui/kit/UiApplication.h"
#include "ui/shelf/ShelfTexts.h"

namespace lumvel {

namespace {

// The picker's filter and title.
constexpr wchar_t kImportFilter[] = L"书籍文件|*.txt;*.epub;*.pdf";
constexpr wchar_t kImportPickerTitle[] = L"选择要导入的书籍";
// The caption of the import's message boxes.
constexpr wchar_t kImportCaption[] = L"导入书籍";
// Filled with the short display name of a file that is too large.
constexpr wchar_t kFileTooLargeFormat[] = L"文件“%s”太大，无法导入。";
// Filled with the short display name of a file imported before.
constexpr wchar_t kImportAgainFormat[] = L"“%s”已经导入过，确定要再次导入吗？";

// A file at least this large is not imported: text files, every other kind.
constexpr uint64_t kTextFileLimit = 50ull * 1024 * 1024;
constexpr uint64_t kOtherFileLimit = 200ull * 1024 * 1024;

bool IsTooLarge(const std::wstring& path, uint64_t size) {
  const bool text = CompareNoCase(GetExtension(path), kChapterFileSuffix) == 0;
  return size >= (text ? kTextFileLimit : kOtherFileLimit);
}

// One digest to compute; shared by the waiting window and the worker, so a
// worker that outlives the wait never touches freed memory.
struct DigestJob {
  std::wstring path;
  std::wstring digest;            // written by the worker before done
  std::atomic<bool> done{false};
};

void DigestThread(void* data) {
  std::unique_ptr<std::shared_ptr<DigestJob>> holder(static_cast<std::shared_ptr<DigestJob>*>(data));
  DigestJob& job = **holder;
  job.digest = Md5HexOfFile(job.path);
  job.done.store(true, std::memory_order_release);
  // Ends the main loop's wait in DigestOffUiThread (or its next one).
  g_main_context_wakeup(nullptr);
}

// Md5HexOfFile(path) on a worker thread; the main loop runs until it is
// done. Empty when the file cannot be read.
std::wstring DigestOffUiThread(const std::wstring& path) {
  auto job = std::make_shared<DigestJob>();
  job->path = path;
  auto* holder = new std::shared_ptr<DigestJob>(job);
  WorkerThread thread(DigestThread, holder);
  if (!thread.Start()) {
    delete holder;
    return Md5HexOfFile(path);
  }
  while (!job->done.load(std::memory_order_acquire)) g_main_context_iteration(nullptr, TRUE);
  // The procedure ends right after it set done.
  JoinBounded("import digest", thread);
  return job->digest;
}

}  // namespace

void ShelfWindow::ImportBookFiles() {
  const UiWindowHandle self = GetHandle();
  const std::vector<std::wstring> chosen =
      ShowOpenFilePicker(self, kImportPickerTitle, kImportFilter, L"", true);
  if (chosen.empty()) return;

  std::vector<std::wstring> accepted;
  for (const std::wstring& path : chosen) {
    if (IsTooLarge(path, GetFileSize64(path))) {
      std::wstring text;
      FormatString(text, kFileTooLargeFormat, ShortDisplayName(path));
      UiMessageBox(self, text, kImportCaption, kMbOk);
      continue;
    }
    EnableWindow(false);
    const std::wstring bookId = DigestOffUiThread(path);
    // The window may have gone while the main loop ran.
    if (UiWindow::FromHandle(self) != this) return;
    EnableWindow(true);
    if (!bookId.empty() && BookshelfDb::Instance().IsBookOnShelf(kLocalImportSourceName, bookId) &&
        FolderExists(BookFolder(kLocalImportSourceName, bookId, false))) {
      MessageDialog question;
      if (question.Create(self, UiApplication::Instance().GetString(kStringAppTitle), kDialogStyle,
                          0) == 0) {
        continue;
      }
      std::wstring text;
      FormatString(text, kImportAgainFormat, ShortDisplayName(path));
      FamilyDialog::SetText(question, text);
      question.ShowModal();
      if (UiWindow::FromHandle(self) != this) return;
      if (!question.ok) continue;
    }
    accepted.push_back(path);
  }
  OpenImportWindow(L"", accepted, this, L"");
}

}  // namespace lumvel
