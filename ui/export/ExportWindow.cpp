/*
 * Moves an export through stages: SetStage shows the controls that belong to one, and the posted
 * results and the retry, start and export buttons act only in the stage they belong to.
 * FillChapterList leads to the options, StartExport puts a new exporter into the shared state,
 * StartDownload fetches chapter files, OnDownloadEnded checks them on disk, StartExportThread
 * writes the book and ShowEnd collects the result. Workers leave progress in ExportShared, and a
 * timer copies it to the controls. The registry holds plain pointers and owns no window; a window
 * leaves it in OnDestroy and deletes itself at its final message.
 */
#include "ui/export/ExportWindow.h"

#include <algorithm>
#include <cwchar>
#include <utility>

#include "bookio/EpubExporter.h"
#include "bookio/TxtExporter.h"
#include "cloud/SyncMessageSink.h"
#include "database/BookPaths.h"
#include "database/Database.h"
#include "foundation/FileSystem.h"
#include "foundation/Shell.h"
#include "foundation/Threads.h"
#include "sources/SiteRuleStore.h"
#include "ui/kit/CommonDialogs.h"
#include "ui/kit/MessageQueue.h"
#include "ui/kit/UiControl.h"
#include "ui/kit/UiControls.h"
#include "ui/kit/UiListView.h"
#include "ui/shelf/BoundedWait.h"
#include "ui/shelf/ShelfWindow.h"

namespace lumvel {

namespace {

using Control = ExportControl;

constexpr uint32_t kExportStyle = 0x16CA0000u;
constexpr uint32_t kExportExStyle = 0x00040001u;
constexpr int32_t kWidth = 431;
constexpr int32_t kHeight = 264;
constexpr int32_t kRowHeight = 22;
constexpr int32_t kRowInset = 5;
// At most this many titles are named after a failed download; the rest are counted. With 6
// missing, 4 are named and the text ends with a count of 2.
constexpr size_t kMissingShown = 4;

constexpr wchar_t kTitlePattern[] = L"导出《%ls》 - %ls";
constexpr wchar_t kListNotice[] = L"正在获取章节目录…";
constexpr wchar_t kListPercentPattern[] = L"正在获取章节目录 %d%%";
constexpr wchar_t kListComplete[] = L"章节目录已获取";
constexpr wchar_t kListFailed[] = L"无法获取章节目录：";
constexpr wchar_t kNoBookText[] = L"书架中读不到这本书的信息，无法导出。";
constexpr wchar_t kNoChaptersText[] = L"书架中读不到这本书的章节目录，无法导出。";
constexpr wchar_t kPickerPrompt[] = L"选择导出文件夹";
constexpr wchar_t kDownloadFailed[] = L"部分章节未能下载，尚未导出。缺少的章节：";
constexpr wchar_t kMoreMissing[] = L"……另有 %zu 章";
constexpr wchar_t kDoneText[] = L"已导出到：";
constexpr wchar_t kFailedText[] = L"导出失败：";
constexpr wchar_t kNoThreadText[] = L"无法启动导出线程";
constexpr wchar_t kExportingText[] = L"正在导出…";

// In order of opening, so the functions that walk it backwards reach the newest window first. It
// has no lock, so use it on the user-interface thread only.
std::vector<ExportWindow*>& Registry() {
  static std::vector<ExportWindow*> windows;
  return windows;
}

}  // namespace

// Progress and the exporter, shared by the window and its workers.
struct ExportShared : ExportProgressListener {
  CriticalSection lock;  // guards percent, progressText and the exporter's chapters
  int32_t percent = 0;
  std::wstring progressText;
  std::atomic<bool> cancel{false};
  // Set before the export thread starts; read by it and, once its result
  // is posted, by the window.
  std::unique_ptr<BookExporter> exporter;
  std::wstring source;
  std::wstring bookId;
  std::wstring folder;
  int32_t firstChapter = 0;
  UiWindowHandle window = 0;
  std::wstring resultPath;
  std::wstring errorText;

  // Called from the HTTP workers during the download and from the export thread afterwards, hence
  // the lock. Done 3 of 8 gives 300 / 8 = 37 percent. A total of 0 keeps the last percent,
  // avoiding a division by zero, but still replaces the text.
  void SetProgress(int32_t done, int32_t total, const std::wstring& title) {
    CriticalSectionLock guard(lock);
    if (total > 0) percent = std::clamp(done * 100 / total, 0, 100);
    progressText = title;
  }
  void OnExportProgress(BookExporter*, int32_t chapterNumber, int32_t chapterCount,
                        const std::wstring& chapterTitle) override {
    SetProgress(chapterNumber, chapterCount, chapterTitle);
  }
};

// ---- Registry ----

ExportWindow* FindExportWindow(const std::wstring& source, const std::wstring& bookId) {
  for (ExportWindow* window : Registry()) {
    if (window->Source() == source && window->BookId() == bookId) return window;
  }
  return nullptr;
}

void OpenExportWindow(const std::wstring& source, const std::wstring& bookId,
                      UiWindowHandle owner) {
  // One window per source and book id. When one is open already it keeps its first owner, and the
  // owner passed here is not used.
  if (ExportWindow* open = FindExportWindow(source, bookId)) {
    open->SetForeground();
    return;
  }
  BookshelfDb& db = BookshelfDb::Instance();
  const std::wstring title = db.LookupBookTitle(source, bookId);
  const std::wstring site = db.GetSourceSiteTitle(source);
  // The pattern adds 7 characters of its own and the terminator, so 32 spare places are enough. A
  // title of 10 and a site name of 6 need 24 of the 48 places.
  std::vector<wchar_t> buffer(title.size() + site.size() + 32);
  swprintf(buffer.data(), buffer.size(), kTitlePattern, title.c_str(), site.c_str());
  auto* window = new ExportWindow(owner, source, bookId);
  // Registered before Create, so that a window destroyed while it is being created finds its entry
  // and removes it. The search below can then tell that case from a window that still has to be
  // deleted here.
  Registry().push_back(window);
  if (window->Create(0, buffer.data(), kExportStyle, kExportExStyle, kUseDefault, kUseDefault,
                     kWidth, kHeight) == 0) {
    // A window that was destroyed has left the registry and deleted itself.
    auto it = std::find(Registry().begin(), Registry().end(), window);
    if (it != Registry().end()) {
      Registry().erase(it);
      delete window;
    }
  }
}

// Hiding leaves the work alone: downloads, timers and the export thread go on.
void HideExportWindows() {
  for (auto it = Registry().rbegin(); it != Registry().rend(); ++it) (*it)->ShowWindow(false);
}

void ShowExportWindows() {
  for (auto it = Registry().rbegin(); it != Registry().rend(); ++it) (*it)->ShowWindow(true, false);
}

void CloseExportWindows() {
  // Walks a copy, because a window erases itself from the registry when it is destroyed, which
  // would invalidate iterators into the registry itself.
  const std::vector<ExportWindow*> windows(Registry().rbegin(), Registry().rend());
  for (ExportWindow* window : windows) {
    // Compares the pointer value without following it, so an entry whose window has already
    // deleted itself is skipped.
    if (std::find(Registry().begin(), Registry().end(), window) == Registry().end()) continue;
    window->CancelAndClose();
    if (window->IsWindow()) window->DestroyWindow();
  }
}

int OpenExportWindowCount() { return static_cast<int>(Registry().size()); }

// ---- The window ----

ExportWindow::ExportWindow(UiWindowHandle owner, std::wstring source, std::wstring bookId)
    : owner_(owner),
      source_(std::move(source)),
      bookId_(std::move(bookId)),
      bookHold_(source_, bookId_),
      shared_(std::make_shared<ExportShared>()) {
  // The shared state gets its own copies of the key, because an export thread that outlives the
  // window still reads them.
  shared_->source = source_;
  shared_->bookId = bookId_;
}

ExportWindow::~ExportWindow() {
  // Does the work for a window that never reached OnDestroy. After OnDestroy it finds no
  // downloader, no thread and the hold released, so the second call changes nothing.
  StopWork();
  auto& registry = Registry();
  auto it = std::find(registry.begin(), registry.end(), this);
  if (it != registry.end()) registry.erase(it);
}

bool ExportWindow::IsExportThreadRunning() const { return thread_ != nullptr && thread_->IsRunning(); }

intptr_t ExportWindow::OnCreate(UiMessage&, bool& handled) {
  handled = true;
  if (!CreateFromLayout(L"ExportWindow.xml")) return -1;
  // The export thread posts to this handle, so it needs no pointer to the window object.
  shared_->window = GetHandle();
  CenterWindow();
  return 0;
}

intptr_t ExportWindow::OnDestroy(UiMessage& message, bool& handled) {
  // Workers are stopped before the base class handles the message, while all members they call
  // into still exist. Leaving the registry next lets the same book be opened in a new window.
  StopWork();
  auto& registry = Registry();
  auto it = std::find(registry.begin(), registry.end(), this);
  if (it != registry.end()) registry.erase(it);
  return UiWindow::OnDestroy(message, handled);
}

void ExportWindow::Notify(NotifyEvent& event) {
  if (event.type == kNotifyWindowInit) {
    Init();
    return;
  }
  if (event.type == kNotifyItemSelect && event.sender != nullptr &&
      event.sender->GetId() == static_cast<int32_t>(Control::FirstChapter)) {
    if (auto* combo = event.sender->As<UiCombo>()) {
      const int32_t index = combo->GetCurSel();
      // Copies the chosen row's text into the closed box; the range check covers a selection of
      // none.
      if (index >= 0 && index < combo->GetCount()) combo->SetText(combo->GetItemAt(index)->GetText());
    }
    return;
  }
  if (event.type != kNotifyClick || event.sender == nullptr) return;
  switch (static_cast<Control>(event.sender->GetId())) {
    case Control::CloseButton:
    case Control::CancelButton:
    case Control::DoneButton:
      CancelAndClose();
      break;
    case Control::BrowseButton:
      BrowseFolder();
      break;
    case Control::StartButton:
      StartExport();
      break;
    case Control::MinimizeButton:
      SendMessage(kWmSysCommand, kScMinimize);
      break;
    case Control::RetryButton:
      // One button serves both failures, and the stage tells which step to repeat. After a list
      // failure the database is read again first, and a fetch starts only if it still has no
      // chapters.
      if (stage_ == Stage::ListFailed) {
        FillChapterList();
      } else if (stage_ == Stage::DownloadFailed) {
        StartDownload();
      }
      break;
    case Control::ExportAnywayButton:
      if (stage_ == Stage::DownloadFailed) StartExportThread();
      break;
    default:
      break;
  }
}

void ExportWindow::SetText(Control id, const std::wstring& text) {
  // A control that is absent from the layout is skipped, here and in the two setters below.
  if (UiControl* control = GetPaintManager().FindControl(id)) control->SetText(text);
}

void ExportWindow::SetVisible(Control id, bool visible) {
  if (UiControl* control = GetPaintManager().FindControl(id)) control->SetVisible(visible);
}

void ExportWindow::SetEnabled(Control id, bool enabled) {
  if (UiControl* control = GetPaintManager().FindControl(id)) control->SetEnabled(enabled);
}

// Which areas and buttons each stage shows.
void ExportWindow::SetStage(Stage stage) {
  // Not just display: the handlers compare stage_ to decide whether a click or a posted result
  // still applies, so change it through this method. DownloadFailed, for example, is neither
  // options nor end: it shows the progress area without its bar, plus the missing titles and the
  // retry and export-anyway buttons.
  stage_ = stage;
  const bool options = stage == Stage::Options || stage == Stage::ListLoading ||
                       stage == Stage::ListFailed;
  const bool end = stage == Stage::Finished || stage == Stage::Failed;
  SetVisible(Control::Options, options);
  SetVisible(Control::ProgressArea, !options && !end);
  SetVisible(Control::ResultArea, end);
  SetVisible(Control::StartButton, options);
  SetEnabled(Control::StartButton, stage == Stage::Options);
  SetVisible(Control::CancelButton, !end);
  SetVisible(Control::DoneButton, end);
  SetVisible(Control::RetryButton, stage == Stage::ListFailed || stage == Stage::DownloadFailed);
  SetVisible(Control::ExportAnywayButton, stage == Stage::DownloadFailed);
  SetVisible(Control::MissingText, stage == Stage::DownloadFailed);
  SetVisible(Control::ProgressBar, stage != Stage::DownloadFailed);
  GetPaintManager().NeedUpdate();
  GetPaintManager().Invalidate();
}

void ExportWindow::Init() {
  SetText(Control::Title, GetTitle());
  SetText(Control::Folder, GetOutputFolder());
  if (UiControl* txt = GetPaintManager().FindControl(Control::TxtOption)) txt->Select(true, false);
  // Only the starting point: FillChapterList moves on to ListLoading or ListFailed when the book
  // has no stored chapters.
  SetStage(Stage::Options);
  FillChapterList();
}

std::wstring ExportWindow::GetOutputFolder() {
  // Tries the folder already in use, then the stored setting, then the desktop. A stored folder
  // that no longer exists is dropped, and the desktop is saved in its place.
  if (folder_.empty()) {
    folder_ = BookshelfDb::Instance().GetExportFolder();
    if (!folder_.empty() && !PathExists(folder_)) folder_.clear();
  }
  if (folder_.empty()) {
    folder_ = SpecialFolderPath(kFolderDesktop);
    BookshelfDb::Instance().SetExportFolder(folder_);
  }
  return folder_;
}

void ExportWindow::FillChapterList() {
  auto* list = GetPaintManager().FindControl(Control::FirstChapter);
  auto* combo = list != nullptr ? list->As<UiCombo>() : nullptr;
  if (combo == nullptr) return;
  std::vector<ChapterRecord> chapters;
  BookshelfDb::Instance().LoadChapters(source_, bookId_, chapters);
  // No stored chapters: the fetch takes over, and this method runs again once the list has
  // arrived.
  if (chapters.empty()) {
    StartChapterListFetch();
    return;
  }
  // Cleared first, since this method can run more than once. Rows are added in chapter order
  // because StartExport uses the row index as the index of the first chapter.
  combo->RemoveAll();
  for (const ChapterRecord& chapter : chapters) {
    auto* entry = new UiListTextElement();
    entry->SetText(chapter.ChapterName);
    entry->SetUserData(chapter.ChapterId);
    entry->SetFixedHeight(kRowHeight);
    entry->SetTextPadding(UiRect{kRowInset, kRowInset, 0, 0});
    combo->Add(entry);
  }
  combo->SelectItem(0, false);
  combo->SetText(chapters.front().ChapterName);
  SetStage(Stage::Options);
}

void ExportWindow::StartChapterListFetch() {
  SetText(Control::ListStatus, kListNotice);
  chapterListPercent_.store(0);
  chapterListFailed_.store(false);
  // Ends the previous downloader before the next one is built, so two never report to this window
  // at once.
  downloader_.reset();
  downloader_ = std::make_unique<BookDownloader>(this, &SiteRuleStore::Instance());
  if (!downloader_->LoadFromDatabase(source_, bookId_)) {
    downloader_.reset();
    ShowListFailure(kNoBookText);
    return;
  }
  // The stage is set before the fetch starts, because WM_EXPORT_LIST_DONE is ignored in any other
  // stage.
  SetStage(Stage::ListLoading);
  SetTimer(TIMER_EXPORT_CHAPTER_LIST, 1000);
  downloader_->StartFromBookPage(true);
}

void ExportWindow::ShowListFailure(const std::wstring& text) {
  // Without this the next tick would write the percentage over the reason.
  KillTimer(TIMER_EXPORT_CHAPTER_LIST);
  SetText(Control::ListStatus, text);
  SetStage(Stage::ListFailed);
}

void ExportWindow::BrowseFolder() {
  std::wstring initial;
  if (UiControl* edit = GetPaintManager().FindControl(Control::Folder)) initial = edit->GetText();
  // The owner is looked up from its handle rather than kept as a pointer, since it may be closed
  // while the picker is open.
  UiWindow* owner = UiWindow::FromHandle(owner_);
  if (owner != nullptr) owner->EnableWindow(false);
  const std::wstring chosen = ShowFolderPicker(GetHandle(), initial, kPickerPrompt);
  owner = UiWindow::FromHandle(owner_);  // it may have gone meanwhile
  if (owner != nullptr) owner->EnableWindow(true);
  // Changes the edit field only; folder_ takes it over in StartExport. An empty result leaves the
  // field as it was.
  if (!chosen.empty()) SetText(Control::Folder, chosen);
}

void ExportWindow::StartExport() {
  if (stage_ != Stage::Options) return;
  if (UiControl* edit = GetPaintManager().FindControl(Control::Folder)) folder_ = edit->GetText();
  BookshelfDb::Instance().SetExportFolder(folder_);
  // The other open windows get the folder as well. Each reads its own edit field on start, so
  // their next export goes there too.
  for (ExportWindow* other : Registry()) {
    if (other != this) other->SetText(Control::Folder, folder_);
  }
  if (UiControl* txt = GetPaintManager().FindControl(Control::TxtOption)) txtFormat_ = txt->IsSelected();
  if (UiControl* list = GetPaintManager().FindControl(Control::FirstChapter)) {
    // No selection gives a negative index, which becomes 0: export from the first chapter.
    if (auto* combo = list->As<UiCombo>()) firstChapter_ = std::max(0, combo->GetCurSel());
  }
  SetText(Control::ListStatus, L"");

  std::unique_ptr<BookExporter> exporter;
  if (txtFormat_) {
    exporter = std::make_unique<TxtExporter>();
  } else {
    exporter = std::make_unique<EpubExporter>();
  }
  // A plain pointer, valid because the shared state owns the exporter and so lives at least as
  // long. Export progress thus reaches the shared state and not the window.
  exporter->listener = shared_.get();
  BookshelfDb::Instance().LoadChapters(source_, bookId_, exporter->chapters);
  // Checked before the shared state is touched, so a book without chapters ends here with no
  // download started.
  if (exporter->chapters.empty()) {
    SetText(Control::ResultText, std::wstring(kFailedText) + kNoChaptersText);
    SetStage(Stage::Failed);
    return;
  }
  {
    // Handed over in one step under the lock, since StoreFetchedChapter looks at the exporter from
    // a worker.
    CriticalSectionLock guard(shared_->lock);
    shared_->exporter = std::move(exporter);
    shared_->folder = folder_;
    shared_->firstChapter = firstChapter_;
    shared_->percent = 0;
    shared_->progressText.clear();
  }
  StartDownload();
}

// Used for the first attempt and for a retry. A retry keeps the exporter, folder and first chapter
// that StartExport stored.
void ExportWindow::StartDownload() {
  KillTimer(TIMER_EXPORT_CHAPTER_LIST);
  downloader_.reset();
  downloader_ = std::make_unique<BookDownloader>(this, &SiteRuleStore::Instance());
  if (!downloader_->LoadFromDatabase(source_, bookId_)) {
    downloader_.reset();
    SetText(Control::ResultText, std::wstring(kFailedText) + kNoBookText);
    SetStage(Stage::Failed);
    return;
  }
  downloader_->SetProgressListener(this);
  missing_.clear();
  SetStage(Stage::Downloading);
  SetTimer(TIMER_EXPORT_PROGRESS, 500);
  // Must be set before Start: OnDownloadFinished drops a report while this is false, so a run that
  // ends at once would leave the window in Downloading for good.
  downloading_.store(true);
  // A start that ends at once has reported through OnDownloadFinished.
  downloader_->Start(firstChapter_, false);
  GetPaintManager().Invalidate();
}

// Runs on a downloader worker. A chapter counts as ready only if its file exists; an id that is
// not in the exporter's list changes nothing.
void ExportWindow::StoreFetchedChapter(const std::wstring& path, const std::wstring& chapterId) {
  if (!FileExists(path)) return;
  CriticalSectionLock guard(shared_->lock);
  if (!shared_->exporter) return;
  for (ChapterRecord& chapter : shared_->exporter->chapters) {
    if (chapter.ChapterId == chapterId) {
      // The exporter reads the text from the chapter file.
      chapter.ContentReady = 1;
      return;
    }
  }
}

void ExportWindow::OnDownloadEnded(int code) {
  KillTimer(TIMER_EXPORT_PROGRESS);
  if (UiWindow* shelf = UiWindow::FindWindow(kShelfWindowClassName))
    shelf->PostMessage(WM_SHELF_RELOAD_LISTS);
  // The walk has ended: no further call of this run follows.
  std::vector<ChapterRecord> chapters;
  {
    // Copied so that the file checks below run without holding the lock.
    CriticalSectionLock guard(shared_->lock);
    if (shared_->exporter) chapters = shared_->exporter->chapters;
  }
  missing_.clear();
  // Chapters before the chosen one are not exported, so they are not checked. With firstChapter_ 5
  // and 8 chapters, indices 5, 6 and 7 are looked at.
  for (size_t i = static_cast<size_t>(firstChapter_); i < chapters.size(); ++i) {
    const ChapterRecord& chapter = chapters[i];
    if (!BookFileReady(BookItemFilePath(source_, bookId_, chapter.ChapterId)))
      missing_.push_back(chapter.ChapterName);
  }
  // Both are required: the downloader reports success and each needed file is ready. Otherwise the
  // reader decides.
  if (code == 0 && missing_.empty()) {
    StartExportThread();
    return;
  }
  std::wstring text = kDownloadFailed;
  for (size_t i = 0; i < missing_.size() && i < kMissingShown; ++i) {
    text += (i == 0 ? L"" : L"、");
    text += missing_[i];
  }
  if (missing_.size() > kMissingShown) {
    // Large enough for any count: 7 fixed characters, up to 20 digits and the terminator make 28.
    wchar_t more[48];
    swprintf(more, 48, kMoreMissing, missing_.size() - kMissingShown);
    text += more;
  }
  SetText(Control::MissingText, text);
  SetText(Control::ProgressText, L"");
  SetStage(Stage::DownloadFailed);
}

void ExportWindow::StartExportThread() {
  downloader_.reset();  // nothing of it may run beside the export
  SetStage(Stage::Exporting);
  SetText(Control::ProgressText, kExportingText);
  {
    CriticalSectionLock guard(shared_->lock);
    shared_->percent = 0;
  }
  SetTimer(TIMER_EXPORT_PROGRESS, 500);
  // The thread owns one reference of the shared state.
  auto* reference = new std::shared_ptr<ExportShared>(shared_);
  thread_ = new WorkerThread(&ExportWindow::ExportThread, reference);
  // A thread that did not start will not free its reference, so it is deleted here along with the
  // thread object.
  if (!thread_->Start()) {
    delete thread_;
    thread_ = nullptr;
    delete reference;
    KillTimer(TIMER_EXPORT_PROGRESS);
    SetText(Control::ResultText, std::wstring(kFailedText) + kNoThreadText);
    SetStage(Stage::Failed);
  }
}

// Touches only the shared state: the window may be gone.
void ExportWindow::ExportThread(void* data) {
  // Takes ownership of the heap reference, so it is released on return. If the window has gone by
  // then, this frees the shared state and the exporter.
  std::unique_ptr<std::shared_ptr<ExportShared>> reference(
      static_cast<std::shared_ptr<ExportShared>*>(data));
  ExportShared& shared = **reference;
  BookExporter& exporter = *shared.exporter;
  exporter.LoadBook(shared.source, shared.bookId);
  // The exporter gets the address of the cancel flag, which StopWork sets from the window's side.
  // An empty path means that nothing was written.
  const std::wstring path = exporter.Export(shared.folder, shared.firstChapter, &shared.cancel);
  {
    CriticalSectionLock guard(shared.lock);
    shared.resultPath = path;
    shared.errorText = exporter.GetErrorText();
    shared.progressText = path;
  }
  // Posted after the results are stored, so ShowEnd finds them complete. A cancelled run stays
  // silent, as its window is closing.
  if (!shared.cancel.load()) lumvel::PostMessage(shared.window, WM_EXPORT_DONE);
}

void ExportWindow::ShowEnd() {
  KillTimer(TIMER_EXPORT_PROGRESS);
  if (thread_ != nullptr) {
    // No time limit is needed here, unlike in StopWork, since the thread has nothing left to do.
    thread_->Join();  // its last act was the post
    delete thread_;
    thread_ = nullptr;
  }
  std::wstring path;
  std::wstring error;
  {
    CriticalSectionLock guard(shared_->lock);
    path = shared_->resultPath;
    error = shared_->errorText;
  }
  outputPath_ = path;
  if (!path.empty()) {
    SetText(Control::ResultText, kDoneText + path);
    SetStage(Stage::Finished);
  } else {
    // The exporter's error is shown as it gave it.
    SetText(Control::ResultText, error.empty() ? std::wstring(kFailedText) : error);
    SetStage(Stage::Failed);
  }
}

void ExportWindow::MirrorProgress() {
  int32_t percent = 0;
  std::wstring text;
  {
    // The lock is held for the copy only, so drawing does not hold up a worker reporting progress.
    CriticalSectionLock guard(shared_->lock);
    percent = shared_->percent;
    text = shared_->progressText;
  }
  SetText(Control::ProgressText, text);
  if (UiControl* control = GetPaintManager().FindControl(Control::ProgressBar)) {
    if (auto* bar = static_cast<UiProgress*>(control->Cast(kTypeProgress))) {
      // Kept within the bar's own range, and redrawn only when SetValue returns true.
      if (bar->SetValue(std::clamp(percent, bar->GetMinValue(), bar->GetMaxValue())))
        bar->Invalidate();
    }
  }
}

intptr_t ExportWindow::OnTimer(UiMessage& message, bool& handled) {
  if (message.wParam == TIMER_EXPORT_PROGRESS) {
    handled = true;
    MirrorProgress();
    return 0;
  }
  if (message.wParam == TIMER_EXPORT_CHAPTER_LIST) {
    handled = true;
    const int32_t percent = chapterListPercent_.load();
    // The percent stays 0 from the start of a fetch until a good result stores 100. This tick and
    // WM_EXPORT_LIST_DONE can both notice the end; if the tick comes first and the rows are
    // filled, the message finds the stage changed and is dropped.
    if (percent >= 100) {
      KillTimer(TIMER_EXPORT_CHAPTER_LIST);
      SetText(Control::ListStatus, kListComplete);
      FillChapterList();
    } else {
      wchar_t text[48];
      swprintf(text, 48, kListPercentPattern, percent);
      SetText(Control::ListStatus, text);
    }
    return 0;
  }
  return UiWindow::OnTimer(message, handled);
}

intptr_t ExportWindow::HandleCustomMessage(UiMessage& message, bool& handled) {
  switch (message.id) {
    case WM_EXPORT_START:
      handled = true;
      // A posted message can arrive after the window has moved on, so each result counts only in
      // the stage that waits for it.
      if (stage_ == Stage::Downloading) OnDownloadEnded(static_cast<int>(message.wParam));
      return 0;
    case WM_EXPORT_DONE:
      handled = true;
      if (stage_ == Stage::Exporting) ShowEnd();
      return 0;
    case WM_EXPORT_LIST_DONE:
      handled = true;
      if (stage_ != Stage::ListLoading) return 0;
      if (message.wParam == 0) {
        chapterListPercent_.store(100);
        KillTimer(TIMER_EXPORT_CHAPTER_LIST);
        SetText(Control::ListStatus, kListComplete);
        FillChapterList();
        // Released only once the rows are there. If the list was still empty, FillChapterList has
        // just started a new downloader, which must be left running.
        if (stage_ == Stage::Options) downloader_.reset();
      } else {
        std::wstring reason;
        // Without a text payload the reason stays empty and only the general failure text is
        // shown.
        if (const auto* text = message.PayloadAs<UiValuePayload<std::wstring>>())
          reason = text->value;
        downloader_.reset();
        ShowListFailure(kListFailed + reason);
      }
      return 0;
    default:
      return UiWindow::HandleCustomMessage(message, handled);
  }
}

// ---- Downloader reports (HTTP workers): state and posts only ----

void ExportWindow::OnBookPageResult(BookDownloader*, int code, uint32_t flags) {
  // A failed information page with no chapter list to come ends the wait.
  if (code != 0 && (flags & FlagChapterList) == 0) {
    chapterListFailed_.store(true);
    // Posted rather than handled here: the failure path destroys the downloader, whose destructor
    // waits for calls such as this one to return.
    PostMessage(WM_EXPORT_LIST_DONE, 1, 0,
                std::make_unique<UiValuePayload<std::wstring>>(NetworkFailureText));
  }
}

void ExportWindow::OnChapterListResult(BookDownloader*, int code, bool fromStoredPage,
                                       const std::wstring& text) {
  // A result from a stored page does not end the wait.
  if (fromStoredPage) return;
  if (code == 0) {
    chapterListPercent_.store(100);
    PostMessage(WM_EXPORT_LIST_DONE, 0);
  } else {
    chapterListFailed_.store(true);
    PostMessage(WM_EXPORT_LIST_DONE, 1, 0, std::make_unique<UiValuePayload<std::wstring>>(text));
  }
}

void ExportWindow::OnDownloadFinished(BookDownloader*, int code, const std::wstring&) {
  // Lets one report through for each StartDownload. The end of a list fetch, a repeated report and
  // anything after StopWork find false and neither touch the database nor post.
  if (!downloading_.exchange(false)) return;
  BookshelfDb::Instance().SetBookDownloadState(source_, bookId_, code == 0 ? 1 : 0);
  PostMessage(WM_EXPORT_START, code);
}

void ExportWindow::OnChapterStarting(BookDownloader*, int32_t done, int32_t total,
                                     const std::wstring& chapterName) {
  // Nothing is drawn from this worker; the next progress tick, at most about half a second later,
  // shows it.
  shared_->SetProgress(done, total, chapterName);
}

void ExportWindow::OnChapterSaved(BookDownloader*, const std::wstring& path,
                                  const std::wstring& chapterId, int) {
  // The result code is not used: whether the file exists decides.
  StoreFetchedChapter(path, chapterId);
}

// ---- Closing ----

void ExportWindow::StopWork() {
  // Order matters. The cancel flag comes first so that the export can end during the wait below,
  // and downloading_ is cleared so that a finish reported while the downloader is destroyed is
  // ignored. The flag is never cleared again, so a stopped window cannot start another export.
  shared_->cancel.store(true);
  downloading_.store(false);
  // Its destructor waits for every call that may still reach this window.
  downloader_.reset();
  if (thread_ != nullptr) {
    if (!JoinBounded("export", *thread_, kJoinLimitMs)) {
      // Let go: it holds the shared state only, and posts nothing once cancelled.
    }
    thread_->Delete();
    thread_ = nullptr;
  }
  // The hold on the book is released once, although closing, OnDestroy and the destructor all come
  // through here.
  if (!stopped_) {
    stopped_ = true;
    bookHold_.Release();
  }
}

void ExportWindow::CancelAndClose() {
  StopWork();
  Close();
}

}  // namespace lumvel
