/*
 * Runs a batch of book files through importers on a worker thread and shows the outcome in a
 * window. StartWork begins either that thread or, without files, a download request. On the
 * thread, Job::Run makes one importer per file and posts next-file, result-line and done messages,
 * which HandleCustomMessage turns into control updates on the user-interface thread. The percent
 * is not posted: a timer polls it from the job. Registry lists a window from before its creation
 * until OnDestroy, and the free functions at the end work on that list.
 */
#include "ui/import/ImportWindow.h"

#include <algorithm>
#include <cwchar>
#include <utility>

#include "bookio/Importer.h"
#include "bookio/ImporterFactory.h"
#include "cloud/SyncMessageSink.h"
#include "database/Database.h"
#include "foundation/FileSystem.h"
#include "ui/import/ImportResultLink.h"
#include "ui/kit/MessageQueue.h"
#include "ui/kit/UiControl.h"
#include "ui/kit/UiControls.h"
#include "ui/shelf/BoundedWait.h"
#include "ui/shelf/ShelfWindow.h"

namespace lumvel {

namespace {

using Control = ImportControl;

constexpr wchar_t kWindowTitle[] = L"导入本地书籍";
constexpr wchar_t kLabelTitle[] = L"导入本地书籍文件";
constexpr wchar_t kLayoutName[] = L"ImportWindow.xml";
constexpr std::size_t kNameKeep = 10;
constexpr wchar_t kNameCutSuffix[] = L"...";
constexpr wchar_t kCounterPattern[] = L"正在导入（%d/%d）：";
constexpr wchar_t kCounterEnd[] = L"，请稍候";
constexpr wchar_t kSummaryPattern[] = L"导入完成：成功 %d 个，失败 %d 个";
constexpr wchar_t kLineSucceeded[] = L"成功导入《";
constexpr wchar_t kLineFailed[] = L"导入失败《";
constexpr wchar_t kLineEnd[] = L"》";

constexpr int32_t kWindowWidth = 431;
constexpr int32_t kWindowHeight = 200;

// Every open window, in the order of opening. User-interface thread only.
std::vector<ImportWindow*>& Registry() {
  static std::vector<ImportWindow*> windows;
  return windows;
}

// Posted by the import thread when it reaches a file. It carries copies of the texts, so the
// window never reads the fields of the job that the thread is still changing.
struct NextFilePayload : UiPayload {
  int32_t index = 0;
  std::wstring name;
  std::wstring path;
};

// The outcome of one file. For a failure source and bookId are empty, because there is no book to
// open.
struct ResultLinePayload : UiPayload {
  int32_t index = 0;
  bool imported = false;
  std::wstring text;
  std::wstring source;
  std::wstring bookId;
};

}  // namespace

std::wstring ImportDisplayName(const std::wstring& path) {
  std::wstring title = GetFileTitlePart(path);
  // The cut applies to the title alone, so the extension stays readable: "ABCDEFGHIJKL.txt" has a
  // title of 12 characters and becomes "ABCDEFGHIJ....txt". A title of exactly 10 is left whole.
  if (title.size() > kNameKeep) title = title.substr(0, kNameKeep) + kNameCutSuffix;
  return title + GetExtension(path);
}

// What the import thread and the window share. The thread holds it too, so
// a thread that closing lets go still finds it.
struct ImportWindow::Job : ImportProgressListener {
  std::vector<std::wstring> paths;
  UiWindowHandle window = 0;  // posts only: dropped once the window is gone
  UiWindowHandle shelf = 0;
  // Written by the import thread and read by the window's timer without the lock, hence atomic.
  std::atomic<int32_t> percent{0};
  Event stop{true, false};  // ends the pause between files at once
  CriticalSection lock;     // guards importer and cancelled
  BookImporter* importer = nullptr;
  bool cancelled = false;
  // The thread's own.
  int32_t index = 0;
  std::wstring name;
  // Set once the importer has called OnImportResult for the current file. Run reads it afterwards
  // to find files that ended without a word.
  bool reported = false;

  // May be called repeatedly and from the user-interface thread while Run is working. The flag is
  // set even when no importer exists at that moment, so that Run picks it up before it starts the
  // next one.
  void Cancel() {
    CriticalSectionLock hold(lock);
    cancelled = true;
    if (importer != nullptr) importer->Cancel();
    stop.Set();
  }

  bool IsCancelled() {
    CriticalSectionLock hold(lock);
    return cancelled;
  }

  // Uses index and name, which belong to the import thread, so it must be called from that thread.
  void PostLine(bool imported, const std::wstring& source, const std::wstring& bookId) {
    auto line = std::make_unique<ResultLinePayload>();
    line->index = index;
    line->imported = imported;
    line->text = std::wstring(imported ? kLineSucceeded : kLineFailed) + name + kLineEnd;
    line->source = source;
    line->bookId = bookId;
    lumvel::PostMessage(window, WM_IMPORT_RESULT_LINE, 0, 0, std::move(line));
  }

  void OnImportResult(BookImporter* from, int32_t code, const std::wstring&) override {
    // Noted for failures as well: the importer has spoken, and Run must not add a second line for
    // the same file.
    reported = true;
    if (code != kImportSucceeded) {
      PostLine(false, L"", L"");
      return;
    }
    PostLine(true, from->GetSourceName(), from->GetBookId());
    // Each success asks the bookshelf to reload at once, so a book shows up there while the rest
    // of the batch still runs.
    if (shelf != 0) lumvel::PostMessage(shelf, WM_SHELF_RELOAD_LISTS);
  }

  void OnImportProgress(BookImporter*, int32_t done, int32_t total) override {
    // A total that is zero or negative gives no percentage and would divide by zero; the last
    // value stays.
    if (total <= 0) return;
    // The product is taken in 64 bits: 30,000,000 done times 100 is 3,000,000,000, more than an
    // int32_t holds. The division rounds down, so 3 of 8 gives 37.
    percent.store(static_cast<int32_t>(static_cast<int64_t>(done) * 100 / total));
  }

  void Run() {
    for (std::size_t i = 0; i < paths.size() && !IsCancelled(); ++i) {
      index = static_cast<int32_t>(i);
      name = ImportDisplayName(paths[i]);
      reported = false;
      // Reset before the next-file message is posted, so a timer tick after it does not show the
      // end of the previous file.
      percent.store(0);
      auto next = std::make_unique<NextFilePayload>();
      next->index = index;
      next->name = name;
      next->path = paths[i];
      lumvel::PostMessage(window, WM_IMPORT_NEXT_FILE, 0, 0, std::move(next));

      std::unique_ptr<BookImporter> current = CreateImporterForFile(paths[i]);
      current->SetListener(this);
      {
        CriticalSectionLock hold(lock);
        // A cancel may arrive after the loop's check and before importer is set. It finds no
        // importer then, so the flag has to be passed on here under the same lock.
        if (cancelled) current->Cancel();
        importer = current.get();
      }
      current->Run();
      {
        // Cancel holds the lock while it reaches the importer: after this
        // block nobody does, and the importer can go.
        CriticalSectionLock hold(lock);
        importer = nullptr;
      }
      // A cancelled import reports nothing and needs no line; a file no
      // importer takes reports nothing either, and failed.
      if (!reported && !IsCancelled()) PostLine(false, L"", L"");
      current.reset();
      // Cancel sets this event, so a cancelled batch leaves the pause early and the loop condition
      // then ends it.
      stop.Wait(kImportPauseMs);
    }
    // Posted for a cancelled batch too. It must stay the last step, since OnImportDone joins the
    // thread when it arrives.
    lumvel::PostMessage(window, WM_IMPORT_DONE);
  }
};

ImportWindow::ImportWindow(std::wstring bookId, std::vector<std::wstring> files,
                           ShelfWindow* shelf, std::wstring source)
    : bookId_(std::move(bookId)), source_(std::move(source)), shelf_(shelf) {
  entries_.reserve(files.size());
  for (std::wstring& path : files) entries_.push_back(ImportEntry{std::move(path), L"", false});
  // The handle is remembered next to the pointer, because LiveShelf needs it to tell whether the
  // pointer may still be used.
  if (shelf_ != nullptr) shelfHandle_ = shelf_->GetHandle();
  if (!source_.empty()) displayName_ = BookshelfDb::Instance().GetBookTitle(source_, bookId_);
}

ImportWindow::~ImportWindow() {
  // After a normal close OnDestroy has done this already, and both steps find nothing left to
  // stop. They matter for a window that was never created.
  StopImport();
  download_.reset();
}

UiControl* ImportWindow::CreateControl(const std::wstring&) { return nullptr; }

intptr_t ImportWindow::OnCreate(UiMessage&, bool& handled) {
  handled = true;
  // Without its layout the window gives up here, before a thread or a download has been started.
  if (!CreateFromLayout(kLayoutName, this)) return -1;
  CenterWindow();
  StartWork();
  return 0;
}

void ImportWindow::StartWork() {
  if (entries_.empty()) {
    download_ = std::make_unique<ImportDownloadRequest>(this);
    download_->Start(source_, bookId_);
    return;
  }
  StartImport();
}

void ImportWindow::StartImport() {
  // Ends an earlier run before job_ is replaced; otherwise its thread could no longer be cancelled
  // through the window.
  StopImport();
  currentIndex_ = 0;
  finished_ = false;
  job_ = std::make_shared<Job>();
  // The paths are copied, so the thread does not touch entries_, which the window changes as
  // results arrive.
  for (const ImportEntry& entry : entries_) job_->paths.push_back(entry.path);
  job_->window = GetHandle();
  // The bookshelf that opened this window is preferred. If it has gone, any bookshelf window found
  // by class gets the reload messages; if there is none, shelf stays 0 and no reload is posted.
  if (LiveShelf() != nullptr) {
    job_->shelf = shelfHandle_;
  } else if (UiWindow* shelf = UiWindow::FindWindow(kShelfWindowClassName)) {
    job_->shelf = shelf->GetHandle();
  }
  // The thread owns a reference of its own to the job.
  auto* held = new std::shared_ptr<Job>(job_);
  thread_ = new WorkerThread(&ImportWindow::ImportThread, held);
  // When the thread does not start, ImportThread never takes over the extra reference, so it is
  // deleted here. OnImportDone is then called directly and counts the files not yet imported as
  // failed.
  if (!thread_->Start()) {
    delete thread_;
    thread_ = nullptr;
    delete held;
    OnImportDone();
    return;
  }
  SetTimer(TIMER_IMPORT_PROGRESS, kImportProgressIntervalMs);
}

void ImportWindow::ImportThread(void* data) {
  // Takes ownership of the reference made in StartImport and drops it when Run returns. The job
  // therefore lives until both the thread and the window have let go.
  std::unique_ptr<std::shared_ptr<Job>> job(static_cast<std::shared_ptr<Job>*>(data));
  (*job)->Run();
}

// Unlike StopImport this does not wait. The thread winds down by itself and its done message
// brings up the result area.
void ImportWindow::CancelImport() {
  if (job_) job_->Cancel();
}

void ImportWindow::StopImport() {
  if (job_) job_->Cancel();
  if (thread_ != nullptr) {
    // A thread let go keeps its own reference to the job and posts only to
    // this window's handle, which is dead by then.
    JoinBounded("import thread", *thread_, closeLimitMs_);
    delete thread_;
    thread_ = nullptr;
  }
}

int32_t ImportWindow::Percent() const { return job_ ? job_->percent.load() : 0; }

ShelfWindow* ImportWindow::LiveShelf() const {
  // shelf_ may point to a deleted window, so it is compared but not dereferenced. The handle must
  // still lead to the very same object; a handle that now belongs to another window does not
  // match.
  if (shelf_ == nullptr || UiWindow::FromHandle(shelfHandle_) != shelf_) return nullptr;
  return shelf_;
}

intptr_t ImportWindow::HandleCustomMessage(UiMessage& message, bool& handled) {
  switch (message.id) {
    case WM_IMPORT_NEXT_FILE:
      handled = true;
      OnNextFile(message);
      return 0;
    case WM_IMPORT_RESULT_LINE:
      handled = true;
      OnResultLine(message);
      return 0;
    case WM_IMPORT_SHOW_RESULT:
      handled = true;
      // Reached when a download failed: no file was imported, so there is nothing for the open
      // button to open.
      ShowResultArea();
      if (UiControl* open = GetPaintManager().FindControl(Control::OpenButton))
        open->SetVisible(false);
      return 0;
    case WM_IMPORT_DONE:
      handled = true;
      OnImportDone();
      return 0;
    default:
      return UiWindow::HandleCustomMessage(message, handled);
  }
}

void ImportWindow::OnNextFile(const UiMessage& message) {
  const auto* next = message.PayloadAs<NextFilePayload>();
  // The index comes from a message and is used on entries_, so it is checked against the list
  // first. A message without the expected payload is ignored.
  if (next == nullptr || next->index < 0 ||
      static_cast<std::size_t>(next->index) >= entries_.size()) {
    return;
  }
  currentIndex_ = next->index;
  displayName_ = next->name;
  currentPath_ = next->path;
  entries_[currentIndex_].name = next->name;
  if (UiControl* control = GetPaintManager().FindControl(Control::Progress)) {
    if (auto* bar = static_cast<UiProgress*>(control->Cast(kTypeProgress))) {
      if (bar->SetValue(0)) bar->Invalidate();
    }
  }
  wchar_t counter[64];
  // The index counts from 0 and the text from 1: the first of three files reads 1/3. The buffer of
  // 64 holds the pattern with two numbers of full int32_t length.
  swprintf(counter, 64, kCounterPattern, currentIndex_ + 1, static_cast<int>(entries_.size()));
  if (UiControl* text = GetPaintManager().FindControl(Control::Counter))
    text->SetText(counter + displayName_ + kCounterEnd);
  GetPaintManager().NeedUpdate();
}

void ImportWindow::OnResultLine(const UiMessage& message) {
  const auto* line = message.PayloadAs<ResultLinePayload>();
  if (line == nullptr || line->index < 0 ||
      static_cast<std::size_t>(line->index) >= entries_.size()) {
    return;
  }
  // A failure leaves source_ and bookId_ alone, so they name the last book that was imported.
  // OpenImportedBook relies on them.
  if (line->imported) {
    entries_[line->index].imported = true;
    source_ = line->source;
    bookId_ = line->bookId;
  }
  UiControl* lines = GetPaintManager().FindControl(Control::ResultLines);
  auto* container = lines ? static_cast<UiContainer*>(lines->Cast(kTypeContainer)) : nullptr;
  if (container == nullptr) return;
  auto* link = new ImportResultLink(line->source, line->bookId, line->text, line->imported);
  // Once added, the link belongs to the container. Only a refused one is still ours to delete.
  if (!container->Add(link)) delete link;
}

intptr_t ImportWindow::OnTimer(UiMessage& message, bool& handled) {
  if (static_cast<uint32_t>(message.wParam) != TIMER_IMPORT_PROGRESS)
    return UiWindow::OnTimer(message, handled);
  handled = true;
  if (UiControl* control = GetPaintManager().FindControl(Control::Progress)) {
    if (auto* bar = static_cast<UiProgress*>(control->Cast(kTypeProgress))) {
      // std::clamp needs a lower bound that is not above the upper one. The inner max guarantees
      // that even for a bar whose maximum lies below its minimum.
      const int32_t value =
          std::clamp(Percent(), bar->GetMinValue(), std::max(bar->GetMinValue(), bar->GetMaxValue()));
      // Redraws only on a real change, since the timer fires twice a second however slowly the
      // file advances.
      if (value != bar->GetValue() && bar->SetValue(value)) bar->Invalidate();
    }
  }
  return 0;
}

void ImportWindow::ShowResultArea() {
  if (UiControl* area = GetPaintManager().FindControl(Control::ProgressArea))
    area->SetVisible(false);
  if (UiControl* area = GetPaintManager().FindControl(Control::ResultArea)) area->SetVisible(true);
  GetPaintManager().NeedUpdate();
}

void ImportWindow::OnImportDone() {
  KillTimer(TIMER_IMPORT_PROGRESS);
  // Null when StartImport calls this after a failed start, or when StopImport has already joined
  // the thread.
  if (thread_ != nullptr) {
    // The thread posted this as its last act.
    JoinBounded("import thread", *thread_, closeLimitMs_);
    delete thread_;
    thread_ = nullptr;
  }
  finished_ = true;
  ShowResultArea();
  // An entry counts as failed unless a success was reported, which includes files a cancelled
  // batch never reached. Five files cancelled after two successes give 2 succeeded and 3 failed.
  const auto failed = static_cast<int32_t>(std::count_if(
      entries_.begin(), entries_.end(), [](const ImportEntry& entry) { return !entry.imported; }));
  const auto total = static_cast<int32_t>(entries_.size());
  wchar_t summary[96];
  swprintf(summary, 96, kSummaryPattern, total - failed, failed);
  if (UiControl* text = GetPaintManager().FindControl(Control::Summary)) text->SetText(summary);
  // The button opens one book, so it appears for a batch of exactly one successful file. Larger
  // batches are opened through their result lines.
  if (UiControl* open = GetPaintManager().FindControl(Control::OpenButton))
    open->SetVisible(total == 1 && failed == 0);
}

void ImportWindow::OpenImportedBook() {
  // Without a live bookshelf there is nobody to open the book, and the window just closes.
  if (ShelfWindow* shelf = LiveShelf()) shelf->OpenBookForReading(source_, bookId_);
  Close();
}

void ImportWindow::Notify(NotifyEvent& event) {
  if (event.type == kNotifyWindowInit) {
    if (UiControl* title = GetPaintManager().FindControl(Control::Title)) {
      title->SetText(kLabelTitle);
      title->Invalidate();
    }
    return;
  }
  if (event.type == NOTIFY_IMPORT_LINK_OPEN && event.sender != nullptr) {
    auto* link = static_cast<ImportResultLink*>(event.sender->Cast(kTypeImportResultLink));
    // The notification could come from another kind of control; Cast returns null for it and
    // nothing is opened.
    if (link == nullptr) return;
    if (ShelfWindow* shelf = LiveShelf()) shelf->OpenBookForReading(link->GetSource(), link->GetBookId());
    Close();
    return;
  }
  if (event.type != kNotifyClick || event.sender == nullptr) return;
  switch (static_cast<Control>(event.sender->GetId())) {
    case Control::MinimizeButton:
      SendMessage(kWmSysCommand, kScMinimize);
      break;
    case Control::CloseButton:
    case Control::DoneButton:
      Close();
      break;
    case Control::OpenButton:
      OpenImportedBook();
      break;
    default:
      break;
  }
}

void ImportWindow::OnDownloadFinished(ImportDownloadRequest*, int32_t code, const std::wstring&) {
  // Runs on the request's worker thread, so it touches no control and leaves the display to the
  // posted message.
  if (code != 0) PostMessage(WM_IMPORT_SHOW_RESULT);
}

intptr_t ImportWindow::OnDestroy(UiMessage& message, bool& handled) {
  KillTimer(TIMER_IMPORT_PROGRESS);
  // The thread and the download are stopped while the window object still exists; it deletes
  // itself later, in OnFinalMessage.
  StopImport();
  download_.reset();  // no result reaches the window after this
  auto& windows = Registry();
  if (auto it = std::find(windows.begin(), windows.end(), this); it != windows.end())
    windows.erase(it);
  return UiWindow::OnDestroy(message, handled);
}

ImportWindow* OpenImportWindow(const std::wstring& bookId, const std::vector<std::wstring>& files,
                               ShelfWindow* shelf, const std::wstring& source) {
  auto* window = new ImportWindow(bookId, files, shelf, source);
  // Listed before Create, because OnDestroy removes the window from the list. Whether the pointer
  // is still there afterwards tells if the object has deleted itself.
  Registry().push_back(window);
  if (window->Create(0, kWindowTitle, kToolWindowStyle, kToolWindowExStyle, kUseDefault,
                     kUseDefault, kWindowWidth, kWindowHeight) == 0) {
    // A window destroyed on the way left the registry and deleted itself;
    // one that never got a native window is still listed.
    auto& windows = Registry();
    // Compares pointer values only: the object behind the pointer may already be gone, and it is
    // touched only after it was found in the list.
    if (auto it = std::find(windows.begin(), windows.end(), window); it != windows.end()) {
      windows.erase(it);
      delete window;
    }
    return nullptr;
  }
  return window;
}

std::vector<ImportWindow*> OpenImportWindows() { return Registry(); }

void HideImportWindows() {
  // Works on a copy, so handlers that open or close a window meanwhile do not disturb the loop.
  // The reverse order takes the newest window first.
  const std::vector<ImportWindow*> windows = Registry();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) (*it)->ShowWindow(false, false);
}

void ShowImportWindows() {
  const std::vector<ImportWindow*> windows = Registry();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) (*it)->ShowWindow(true, false);
}

void CloseImportWindows() {
  // At once: the bookshelf window may be going, and with it the message loop.
  const std::vector<ImportWindow*> windows = Registry();
  // DestroyWindow leads to OnDestroy, which erases the window from the registry. Looping over the
  // registry itself would invalidate the iterators.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) (*it)->DestroyWindow();
}

int OpenImportWindowCount() { return static_cast<int>(Registry().size()); }

}  // namespace lumvel
