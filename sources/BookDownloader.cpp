#include "sources/BookDownloader.h"

#include <chrono>
#include <ctime>
#include <utility>

#include "archive/EntryReaders.h"
#include "database/BookPaths.h"
#include "database/Database.h"
#include "database/SourceNames.h"
#include "foundation/Encoding.h"
#include "foundation/FileSystem.h"
#include "foundation/ServiceAddress.h"
#include "foundation/Shell.h"
#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"
#include "http/DownloadManager.h"
#include "http/HttpTask.h"
#include "sources/SiteRuleStore.h"

namespace lumvel {

namespace {

// Retries of a failed request: a whole-book run is worth more patience
// than a page the reader waits for.
constexpr int32_t kRunRetries = 2;
constexpr int32_t kPageRetries = 1;

// Entry names of the service's packaged books count chapters from 1.
const wchar_t kZipEntrySuffix[] = L".txt";

// Files a walk writes between two flushes of the file system.
constexpr int32_t kFilesPerFlush = 256;

// Chapters the writer holds before the walk waits for it; how often a wait
// looks at the stop event.
constexpr size_t kWriterQueueLimit = 16;
constexpr auto kWriterPoll = std::chrono::milliseconds(10);

}  // namespace

std::wstring RequestAddress(const std::wstring& url) {
  return url.substr(0, url.find(BodySeparator));
}

std::wstring BuildServiceChapterUrl(const std::wstring& bookId, const std::wstring& chapterId) {
  return ServiceUrl(ServiceBase::Site, std::wstring(kServiceChapterPath) + L"?" +
                                           kServiceBookParameter + L"=" + UrlEncode(bookId, true) +
                                           L"&" + kServiceChapterParameter + L"=" +
                                           UrlEncode(chapterId, true));
}

std::wstring BuildServiceChapterListUrl(const std::wstring& bookId) {
  return ServiceUrl(ServiceBase::Site, std::wstring(kServiceChapterListPath) + L"?" +
                                           kServiceBookParameter + L"=" + UrlEncode(bookId, true));
}

// Addresses from rows written by other programs or older versions are
// fetched only when they name a web page.
std::wstring WebAddressOrEmpty(const std::wstring& url) {
  return IsWebAddress(RequestAddress(url)) ? url : std::wstring();
}

std::wstring GetChapterUrl(const std::wstring& source, const std::wstring& bookId,
                           const std::wstring& chapterId) {
  if (IsServiceSource(source)) return BuildServiceChapterUrl(bookId, chapterId);
  return WebAddressOrEmpty(BookshelfDb::Instance().GetChapterUrl(source, bookId, chapterId));
}

bool BookFileReady(const std::wstring& path) { return GetFileSize64(path) > 0; }

ChapterFileCheck AreAllChapterFilesPresent(const std::wstring& source, const std::wstring& bookId,
                                           const std::vector<ChapterRecord>& chapters,
                                           Event* stopEvent) {
  const std::wstring folder = BookFolder(source, bookId, false);
  if (chapters.empty() || !FolderExists(folder)) return ChapterFileCheck::Missing;
  for (const ChapterRecord& chapter : chapters) {
    if (stopEvent != nullptr && stopEvent->IsSet()) return ChapterFileCheck::Stopped;
    const bool own = chapter.Source == source && chapter.BookId == bookId;
    const std::wstring path =
        own ? BookItemFilePathIn(folder, chapter.ChapterId)
            : BookItemFilePath(chapter.Source, chapter.BookId, chapter.ChapterId);
    if (!BookFileReady(path)) return ChapterFileCheck::Missing;
  }
  return ChapterFileCheck::Present;
}

// ---- Lifetime ----

BookDownloader::ActiveCall::ActiveCall(BookDownloader& downloader) : downloader_(downloader) {
  std::lock_guard<std::mutex> guard(downloader_.activeMutex_);
  ++downloader_.activeCalls_;
}

BookDownloader::ActiveCall::~ActiveCall() {
  // The notification happens under the mutex: once it is released the
  // destructor may free the downloader, and nothing here touches it again.
  std::lock_guard<std::mutex> guard(downloader_.activeMutex_);
  if (--downloader_.activeCalls_ == 0) downloader_.activeDone_.notify_all();
}

BookDownloader::BookDownloader(BookDownloaderListener* listener, SiteRuleStore* store)
    : listener_(listener), ruleStore_(store), lock_(std::make_unique<CriticalSection>()) {}

BookDownloader::~BookDownloader() {
  Cancel();
  {
    // A response that removed its own task (through a listener) may still
    // be on its way out; so may an operation that reported to such a
    // listener. Neither waits for the writer once the run is stopped.
    std::unique_lock<std::mutex> wait(activeMutex_);
    activeDone_.wait(wait, [this] { return activeCalls_ == 0; });
  }
  if (writer_ != nullptr) {
    // The chapters it still holds are written (without calls) first.
    {
      std::lock_guard<std::mutex> guard(writerMutex_);
      writerQuit_ = true;
    }
    writerChanged_.notify_all();
    writer_->Join();
    writer_->Delete();
    writer_ = nullptr;
  }
}

void BookDownloader::RemoveRunningTask() {
  HttpTask* task = nullptr;
  {
    CriticalSectionLock guard(*lock_);
    task = task_;
    task_ = nullptr;
  }
  // Outside the lock: removing waits for a response of the task that is
  // being handled, and that handling takes the lock.
  if (task != nullptr) DownloadManager::Instance().RemoveTask(task);
  EndWriterGeneration();
}

void BookDownloader::EndWriterGeneration() {
  std::unique_lock<std::mutex> lock(writerMutex_);
  ++generation_;
  // From inside one of the writer's own calls there is nothing to wait for.
  if (std::this_thread::get_id() == writerThreadId_.load()) return;
  writerChanged_.wait(lock, [this] { return writerCalling_ == 0; });
}

bool BookDownloader::BeginWriterCalls(uint64_t generation) {
  std::lock_guard<std::mutex> guard(writerMutex_);
  if (generation != generation_) return false;
  ++writerCalling_;
  return true;
}

void BookDownloader::EndWriterCalls() {
  {
    std::lock_guard<std::mutex> guard(writerMutex_);
    --writerCalling_;
  }
  writerChanged_.notify_all();
}

void BookDownloader::WriterMain(void* downloader) {
  auto* self = static_cast<BookDownloader*>(downloader);
  self->writerThreadId_ = std::this_thread::get_id();
  self->WriterLoop();
}

void BookDownloader::WriterLoop() {
  for (;;) {
    ChapterJob job;
    {
      std::unique_lock<std::mutex> lock(writerMutex_);
      writerChanged_.wait(lock, [this] { return writerQuit_ || !writerJobs_.empty(); });
      if (writerJobs_.empty()) return;  // asked to end, nothing left
      job = std::move(writerJobs_.front());
      writerJobs_.pop_front();
      writerBusy_ = true;
    }
    WriteChapter(job);
    {
      std::lock_guard<std::mutex> guard(writerMutex_);
      writerBusy_ = false;
    }
    writerChanged_.notify_all();
  }
}

void BookDownloader::QueueChapter(ChapterJob job, Event* stopEvent) {
  {
    std::unique_lock<std::mutex> lock(writerMutex_);
    auto stopped = [stopEvent] { return stopEvent != nullptr && stopEvent->IsSet(); };
    // A chapter of a run that is being stopped is written without calls.
    job.generation = stopped() ? 0 : generation_;
    while (writerJobs_.size() >= kWriterQueueLimit && !stopped()) {
      writerChanged_.wait_for(lock, kWriterPoll);
    }
    writerJobs_.push_back(std::move(job));
  }
  writerChanged_.notify_all();
}

bool BookDownloader::WaitForWriter(Event* stopEvent) {
  std::unique_lock<std::mutex> lock(writerMutex_);
  for (;;) {
    if (writerJobs_.empty() && !writerBusy_) return true;
    // The stop event is looked at: whoever stops the run may be waiting for
    // this response, and the writer's current call may be theirs.
    if (stopEvent != nullptr && stopEvent->IsSet()) return false;
    writerChanged_.wait_for(lock, kWriterPoll);
  }
}

void BookDownloader::StopRun() { RemoveRunningTask(); }

std::wstring BookDownloader::TakeRunFolder(const std::wstring& source, const std::wstring& bookId) {
  const std::wstring folder = BookFolder(source, bookId, true);
  CriticalSectionLock guard(*lock_);
  bookFolder_ = folder;
  return folder;
}

bool BookDownloader::WriteRunFile(const std::wstring& path, const std::string& bytes, bool walk,
                                  const std::wstring& folder) {
  // A page the reader waits for is worth its own flush.
  if (!walk) return WriteFileBytes(path, bytes);
  if (!WriteFileBytesUnflushed(path, bytes)) return false;
  {
    CriticalSectionLock guard(*lock_);
    if (++unflushedFiles_ < kFilesPerFlush) return true;
    unflushedFiles_ = 0;
  }
  FlushFileSystem(folder);
  return true;
}

void BookDownloader::ClearRunState() {
  content_.clear();
  contentUrl_.clear();
  currentContentSource_.clear();
  files_.clear();
  filePosition_ = 0;
  flags_ = 0;
  singleChapterUrl_.clear();
  walkFinished_ = true;
  bookPageRebuilt_ = false;
}

void BookDownloader::Cancel() {
  RemoveRunningTask();
  CriticalSectionLock guard(*lock_);
  showingChapterList_ = false;
  source_.clear();
  bookId_.clear();
  currentChapterId_.clear();
  texts_ = BookTexts();
  chapters_.clear();
  currentIndex_ = -1;
  ClearRunState();
}

bool BookDownloader::LoadFromDatabase(const std::wstring& source, const std::wstring& bookId) {
  // Taken outside the lock (it may wait for a clean-up of the book) and
  // swapped in under it; the old book's hold goes after the lock.
  BookUseHold hold(source, bookId);
  Cancel();
  BookshelfDb& db = BookshelfDb::Instance();
  std::vector<ChapterRecord> chapters;
  db.LoadChapters(source, bookId, chapters);
  BookRecord book;
  const bool found = db.LoadBook(source, bookId, book);
  CriticalSectionLock guard(*lock_);
  std::swap(bookHold_, hold);
  source_ = source;
  bookId_ = bookId;
  chapters_ = std::move(chapters);
  if (!found) return false;
  texts_.Title = book.Title;
  texts_.SiteTitle = book.SiteTitle;
  texts_.Author = book.Author;
  texts_.LatestChapterTitle = book.LatestChapterTitle;
  texts_.Intro = book.Intro;
  texts_.CoverUrl = book.CoverUrl;
  texts_.ExtraInfo = book.ExtraInfo;
  texts_.ChapterListUrl = book.ChapterListUrl;
  texts_.PageUrl = book.PageUrl;
  return true;
}

void BookDownloader::CopyFrom(const BookDownloader& other) {
  if (&other == this) return;
  std::wstring source;
  std::wstring bookId;
  BookTexts texts;
  std::vector<ChapterRecord> chapters;
  {
    // Only the other's lock here, only ours below: the two never nest.
    CriticalSectionLock guard(*other.lock_);
    source = other.source_;
    bookId = other.bookId_;
    texts = other.texts_;
    chapters = other.chapters_;
  }
  // As in LoadFromDatabase: the old hold goes after the lock.
  BookUseHold hold(source, bookId);
  Cancel();
  CriticalSectionLock guard(*lock_);
  std::swap(bookHold_, hold);
  source_ = std::move(source);
  bookId_ = std::move(bookId);
  texts_ = std::move(texts);
  chapters_ = std::move(chapters);
}

// ---- Starting runs ----

bool BookDownloader::StartRequest(const std::wstring& url, int32_t retryLimit, bool withReferer) {
  std::wstring source;
  {
    CriticalSectionLock guard(*lock_);
    source = source_;
  }
  auto* task = new HttpTask(this);
  task->AutoRemove = 0;  // the downloader removes its own tasks
  task->RetryLimit = retryLimit;
  if (withReferer) task->Referer = ruleStore_->FindRule(source).SiteUrl;
  if (IsServiceSource(source)) task->ClientTag = ServiceClientTag;
  {
    CriticalSectionLock guard(*lock_);
    task_ = task;
  }
  DownloadManager& manager = DownloadManager::Instance();
  manager.AddTask(task, url);
  // A manager that has stopped for good deleted the task at once.
  if (manager.ContainsTask(task)) return true;
  CriticalSectionLock guard(*lock_);
  if (task_ == task) task_ = nullptr;
  return false;
}

int BookDownloader::Start(int32_t startIndex, bool refresh) {
  ActiveCall active(*this);
  RemoveRunningTask();
  if (writer_ == nullptr) {
    // Started here, on the owner's thread, before any walk hands it work.
    writer_ = new WorkerThread(&BookDownloader::WriterMain, this);
    if (!writer_->Start()) {
      writer_->Delete();
      writer_ = nullptr;  // chapters are then written on the worker
    }
  }
  std::wstring source;
  std::wstring bookId;
  bool needRows = false;
  {
    CriticalSectionLock guard(*lock_);
    nextIndex_ = startIndex;
    doneCount_ = 0;
    lastIndex_ = -1;
    ClearRunState();
    source = source_;
    bookId = bookId_;
    needRows = chapters_.empty();
  }
  if (needRows) {
    std::vector<ChapterRecord> rows;
    BookshelfDb::Instance().LoadChapters(source, bookId, rows);
    CriticalSectionLock guard(*lock_);
    chapters_ = std::move(rows);
  }
  TakeRunFolder(source, bookId);
  size_t count = 0;
  {
    CriticalSectionLock guard(*lock_);
    count = chapters_.size();
  }

  std::wstring url;
  if (count > 0 && !refresh) {
    // A walk over the loaded list; unsigned, so that a negative start lies
    // beyond it.
    if (static_cast<uint32_t>(startIndex) >= count) {
      if (listener_ != nullptr) listener_->OnDownloadFinished(this, 1, StartBeyondListText);
      return 2;
    }
    {
      CriticalSectionLock guard(*lock_);
      lastIndex_ = static_cast<int32_t>(count) - 1;
    }
    url = NextChapterUrl();
    if (url.empty()) {
      // Nothing to fetch: the walk ends at once, by the same final check,
      // so that a chapter without an address never passes for present.
      {
        CriticalSectionLock guard(*lock_);
        walkFinished_ = false;
      }
      FinishWalk(nullptr);
      return 1;
    }
    CriticalSectionLock guard(*lock_);
    flags_ |= FlagAllChapters;
    walkFinished_ = false;
  } else {
    {
      CriticalSectionLock guard(*lock_);
      url = texts_.PageUrl;
      if (!url.empty()) {
        flags_ |= FlagBookPage | FlagChapterList | FlagAllChapters;
        // The walk steps forward once before each chapter.
        nextIndex_ = startIndex - 1;
        walkFinished_ = false;
      }
    }
    if (url.empty()) {
      if (listener_ != nullptr) listener_->OnDownloadFinished(this, 1, NoPageUrlText);
      return 2;
    }
  }
  if (!StartRequest(url, kRunRetries, false)) {
    {
      CriticalSectionLock guard(*lock_);
      flags_ = 0;
      walkFinished_ = true;
    }
    if (listener_ != nullptr) listener_->OnDownloadFinished(this, 1, NetworkFailureText);
    return 2;
  }
  return 0;
}

void BookDownloader::StartFromBookPage(bool skipStoredPage) {
  ActiveCall active(*this);
  RemoveRunningTask();
  std::wstring source;
  std::wstring bookId;
  {
    CriticalSectionLock guard(*lock_);
    showingChapterList_ = true;
    ClearRunState();
    source = source_;
    bookId = bookId_;
  }
  TakeRunFolder(source, bookId);
  BookshelfDb& db = BookshelfDb::Instance();
  db.SetBookHasUpdate(source, bookId, 0);
  db.SetBookReadFlag(source, bookId, 1);
  db.SetBookLastOpenTime(source, bookId, static_cast<int32_t>(std::time(nullptr)));
  if (listener_ != nullptr) listener_->OnBookPageFetchStarted();

  const std::wstring listPage = ChapterListPagePath(source, bookId);
  if (!skipStoredPage && FileExists(listPage) && listener_ != nullptr) {
    listener_->OnChapterListResult(this, 0, true, listPage);
  }
  std::wstring url;
  {
    CriticalSectionLock guard(*lock_);
    url = texts_.PageUrl;
    flags_ = url.empty() ? 0 : FlagBookPage | FlagChapterList;
  }
  if (url.empty()) {
    if (listener_ != nullptr) listener_->OnChapterListResult(this, 1, false, NoPageUrlListText);
    return;
  }
  if (!StartRequest(url, kPageRetries, true)) {
    {
      CriticalSectionLock guard(*lock_);
      flags_ = 0;
    }
    if (listener_ != nullptr) listener_->OnChapterListResult(this, 1, false, NetworkFailureText);
  }
}

void BookDownloader::FetchChapter(int32_t index, bool forceNetwork) {
  ActiveCall active(*this);
  {
    CriticalSectionLock guard(*lock_);
    if (index < 0 || static_cast<size_t>(index) >= chapters_.size()) return;
  }
  RemoveRunningTask();
  std::wstring source;
  std::wstring bookId;
  std::wstring chapterId;
  {
    CriticalSectionLock guard(*lock_);
    // The list cannot have changed: only this thread's operations replace
    // it while no task runs.
    if (static_cast<size_t>(index) >= chapters_.size()) return;
    currentIndex_ = index;
    currentChapterId_ = chapters_[index].ChapterId;
    showingChapterList_ = false;
    ClearRunState();
    source = source_;
    bookId = bookId_;
    chapterId = currentChapterId_;
  }
  BookshelfDb& db = BookshelfDb::Instance();
  db.SetBookReadPosition(source, bookId, chapterId);
  db.MarkChapterRead(source, bookId, chapterId);
  if (listener_ != nullptr) listener_->OnChapterRequested(chapterId);

  const std::wstring folder = TakeRunFolder(source, bookId);
  const std::wstring path = BookItemFilePathIn(folder, chapterId);
  if (!forceNetwork) {
    if (BookFileReady(path)) {
      if (listener_ != nullptr) listener_->OnChapterResult(this, 0, path);
      return;
    }
    if (IsServiceSource(source)) {
      const std::wstring archive = PackagedBookPath(bookId);
      const std::wstring entry = GetZipEntryName();
      std::wstring text;
      if (FileExists(archive) && ZipIsReadable(archive) && ZipHasEntry(archive, entry) &&
          ZipReadEntryText(archive, entry, text) == ZipReadResult::kOk) {
        const std::wstring markup = ChapterFileText(text, std::wstring(), folder, nullptr);
        if (!markup.empty() && WriteFileBytes(path, WideToUtf8(markup))) {
          if (listener_ != nullptr) listener_->OnChapterResult(this, 0, path);
          return;
        }
      }
    }
  }
  if (listener_ != nullptr) listener_->OnChapterFetchStarted();
  const std::wstring url = GetChapterUrl(source, bookId, chapterId);
  {
    CriticalSectionLock guard(*lock_);
    flags_ = url.empty() ? 0 : FlagSingleChapter;
    singleChapterUrl_ = url;
  }
  if (url.empty()) {
    if (listener_ != nullptr) listener_->OnChapterResult(this, 1, NoChapterUrlText);
    return;
  }
  if (!StartRequest(url, kPageRetries, true)) {
    {
      CriticalSectionLock guard(*lock_);
      flags_ = 0;
    }
    if (listener_ != nullptr) listener_->OnChapterResult(this, 1, NetworkFailureText);
  }
}

std::wstring BookDownloader::NextChapterUrl() {
  ChapterProgressListener* progress = progressListener_;
  for (;;) {
    std::wstring source;
    std::wstring bookId;
    std::wstring chapterId;
    std::wstring chapterName;
    std::wstring chapterUrl;
    std::wstring contentSource;
    std::wstring folder;
    int32_t done = 0;
    int32_t total = 0;
    {
      CriticalSectionLock guard(*lock_);
      // Unsigned, so that a negative index ends the walk.
      if (static_cast<uint32_t>(nextIndex_) >= chapters_.size() || nextIndex_ > lastIndex_) {
        return std::wstring();
      }
      const ChapterRecord& chapter = chapters_[nextIndex_];
      source = source_;
      bookId = bookId_;
      chapterId = chapter.ChapterId;
      chapterName = chapter.ChapterName;
      chapterUrl = chapter.ChapterUrl;
      contentSource = chapter.ContentSource;
      folder = bookFolder_;
      done = doneCount_;
      total = lastIndex_ + 1;
    }
    if (progress != nullptr) progress->OnChapterStarting(this, done, total, chapterName);
    const std::wstring path = BookItemFilePathIn(folder, chapterId);
    if (BookFileReady(path)) {
      {
        CriticalSectionLock guard(*lock_);
        ++doneCount_;
        ++nextIndex_;
      }
      if (listener_ != nullptr) listener_->OnChapterResult(this, 0, path);
      if (progress != nullptr) progress->OnChapterSaved(this, path, chapterId, 0);
      continue;
    }
    // The walk takes the address and source of the list it walks, which
    // are the rows' unless the list had none.
    std::wstring url = IsServiceSource(source) ? BuildServiceChapterUrl(bookId, chapterId)
                                               : WebAddressOrEmpty(chapterUrl);
    if (url.empty() && !IsServiceSource(source)) url = GetChapterUrl(source, bookId, chapterId);
    {
      CriticalSectionLock guard(*lock_);
      currentChapterId_ = chapterId;
      currentContentSource_ = contentSource;
      if (!url.empty()) return url;  // NextIndex stays on this chapter
      ++nextIndex_;
    }
    if (listener_ != nullptr) listener_->OnChapterResult(this, 1, L"");
  }
}

// ---- Getters and setters ----

#define LUMVEL_DOWNLOADER_GETTER(Name, Field) \
  std::wstring BookDownloader::Name() const { \
    CriticalSectionLock guard(*lock_);        \
    return Field;                             \
  }

LUMVEL_DOWNLOADER_GETTER(GetSourceName, source_)
LUMVEL_DOWNLOADER_GETTER(GetBookId, bookId_)
LUMVEL_DOWNLOADER_GETTER(GetChapterKey, currentChapterId_)
LUMVEL_DOWNLOADER_GETTER(GetSiteTitle, texts_.SiteTitle)
LUMVEL_DOWNLOADER_GETTER(GetBookName, texts_.Title)
LUMVEL_DOWNLOADER_GETTER(GetAuthor, texts_.Author)
LUMVEL_DOWNLOADER_GETTER(GetLatestChapterTitle, texts_.LatestChapterTitle)
LUMVEL_DOWNLOADER_GETTER(GetIntro, texts_.Intro)
LUMVEL_DOWNLOADER_GETTER(GetCoverUrl, texts_.CoverUrl)
LUMVEL_DOWNLOADER_GETTER(GetExtraInfo, texts_.ExtraInfo)
LUMVEL_DOWNLOADER_GETTER(GetChapterListUrl, texts_.ChapterListUrl)
LUMVEL_DOWNLOADER_GETTER(GetBookPageUrl, texts_.PageUrl)

#undef LUMVEL_DOWNLOADER_GETTER

#define LUMVEL_DOWNLOADER_SETTER(Name, Field)           \
  void BookDownloader::Name(const std::wstring& text) { \
    CriticalSectionLock guard(*lock_);                  \
    Field = text;                                       \
  }

LUMVEL_DOWNLOADER_SETTER(SetSiteTitle, texts_.SiteTitle)
LUMVEL_DOWNLOADER_SETTER(SetBookName, texts_.Title)
LUMVEL_DOWNLOADER_SETTER(SetAuthor, texts_.Author)
LUMVEL_DOWNLOADER_SETTER(SetLatestChapterTitle, texts_.LatestChapterTitle)
LUMVEL_DOWNLOADER_SETTER(SetBookPageUrl, texts_.PageUrl)

#undef LUMVEL_DOWNLOADER_SETTER

std::wstring BookDownloader::GetChapterKeyOrFirst() const {
  CriticalSectionLock guard(*lock_);
  if (!currentChapterId_.empty()) return currentChapterId_;
  return chapters_.empty() ? std::wstring() : chapters_.front().ChapterId;
}

std::wstring BookDownloader::GetChapterPageUrl() const {
  std::wstring source;
  std::wstring bookId;
  std::wstring chapterId;
  {
    CriticalSectionLock guard(*lock_);
    if (showingChapterList_) return texts_.ChapterListUrl;
    source = source_;
    bookId = bookId_;
    chapterId = currentChapterId_;
  }
  return GetChapterUrl(source, bookId, chapterId);
}

int32_t BookDownloader::FindChapterIndex(const std::wstring& chapterId) const {
  CriticalSectionLock guard(*lock_);
  for (size_t i = 0; i < chapters_.size(); ++i) {
    if (chapters_[i].ChapterId == chapterId) return static_cast<int32_t>(i);
  }
  return -1;
}

std::wstring BookDownloader::GetZipEntryName() const {
  CriticalSectionLock guard(*lock_);
  return IntToString(currentIndex_ + 1) + kZipEntrySuffix;
}

int32_t BookDownloader::GetCurrentIndex() const {
  CriticalSectionLock guard(*lock_);
  return currentIndex_;
}

std::vector<ChapterRecord> BookDownloader::GetChapters() const {
  CriticalSectionLock guard(*lock_);
  return chapters_;
}

size_t BookDownloader::GetChapterCount() const {
  CriticalSectionLock guard(*lock_);
  return chapters_.size();
}

bool BookDownloader::GetChapter(int32_t index, ChapterRecord& out) const {
  CriticalSectionLock guard(*lock_);
  if (index < 0 || static_cast<size_t>(index) >= chapters_.size()) return false;
  out = chapters_[index];
  return true;
}

uint32_t BookDownloader::GetFlags() const {
  CriticalSectionLock guard(*lock_);
  return flags_;
}

bool BookDownloader::IsRunning() const {
  CriticalSectionLock guard(*lock_);
  return task_ != nullptr;
}

}  // namespace lumvel
