#pragma once

// BookDownloader: downloads one book of one source (a site rule's name and
// the book's key on that site) into the book's folder and the bookshelf
// database: the information page, the chapter list and the chapter texts
// with their pictures. One request task at a time, whose worker hands every
// response to OnResponse, which stores what it yields and answers with the
// next address, so that one task fetches a whole run on one worker thread.
//
// Runs: a single-chapter run (FetchChapter), a book-page run
// (StartFromBookPage: information page, then chapter list), a full run
// (Start with refresh: information page, chapter list, then every missing
// chapter) and a walk run (Start without refresh: every missing chapter of
// the loaded list). Starting a run removes the task of the previous one; the
// earlier run then ends without further listener calls.
//
// Threads: the public operations are called on the owner's thread;
// OnResponse runs on the task's worker. Within a walk the chapter files are
// written on a writer thread of the downloader, so that the next chapter is
// fetched meanwhile; the walk's end waits for the writer. Every thread
// takes the downloader's lock around its fields; no lock of the downloader
// is held while it calls a listener, the download manager or the database.
// Every getter returns a copy taken under the lock.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "database/BooksInUse.h"
#include "database/SourceNames.h"
#include "foundation/Records.h"
#include "foundation/Threads.h"
#include "http/HttpTaskOwner.h"

namespace lumvel {

class BookDownloader;
class HttpTask;
class SiteRuleStore;
struct SiteRule;

// ---- Messages passed with code 1 ----
inline constexpr wchar_t NetworkFailureText[] = L"\u7f51\u7edc\u9519\u8bef";      // request failed
inline constexpr wchar_t NoRuleText[] = L"\u6ca1\u6709\u7ad9\u70b9\u89c4\u5219";  // no site rule
// The book has no information-page address (to the download, to the list view).
inline constexpr wchar_t NoPageUrlText[] =
    L"\u4e66\u7c4d\u4fe1\u606f\u9875\u9762\u5730\u5740\u4e3a\u7a7a";
inline constexpr wchar_t NoPageUrlListText[] =
    L"\u76ee\u5f55\u9875\u9762\u5730\u5740\u65e0\u6cd5\u786e\u5b9a";
// The start index lies beyond the chapter list.
inline constexpr wchar_t StartBeyondListText[] =
    L"\u8d77\u59cb\u7ae0\u8282\u8d85\u51fa\u76ee\u5f55\u8303\u56f4";
// The chapter has no page address.
inline constexpr wchar_t NoChapterUrlText[] = L"\u7ae0\u8282\u6ca1\u6709\u9875\u9762\u5730\u5740";
// A picture of the chapter has no address.
inline constexpr wchar_t NoPictureUrlText[] = L"\u56fe\u7247\u6ca1\u6709\u5730\u5740";
// The book has no chapter-list address.
inline constexpr wchar_t NoChapterListUrlText[] =
    L"\u6ca1\u6709\u76ee\u5f55\u9875\u9762\u5730\u5740";
// The walk ended with chapter files missing.
inline constexpr wchar_t IncompleteText[] = L"\u90e8\u5206\u7ae0\u8282\u672a\u80fd\u4e0b\u8f7d";
// The chapter-list extraction was stopped.
inline constexpr wchar_t StoppedText[] = L"\u5df2\u7ecf\u505c\u6b62";
// The chapter-list page yielded no chapter.
inline constexpr wchar_t NoChaptersText[] =
    L"\u76ee\u5f55\u9875\u9762\u4e2d\u6ca1\u6709\u7ae0\u8282";
// A picture of the chapter was not saved.
inline constexpr wchar_t PictureFailureText[] = L"\u56fe\u7247\u672a\u80fd\u5168\u90e8\u4fdd\u5b58";
// The chapter page yielded no text.
inline constexpr wchar_t EmptyChapterText[] = L"\u7ae0\u8282\u5185\u5bb9\u4e3a\u7a7a";
// The chapter file could not be written.
inline constexpr wchar_t WriteFailureText[] = L"\u7ae0\u8282\u6587\u4ef6\u672a\u80fd\u5199\u5165";
// The chapter text is larger than a chapter file may be.
inline constexpr wchar_t TooLargeText[] = L"\u7ae0\u8282\u5185\u5bb9\u8fc7\u5927";
// The new chapter list could not be stored (the stored one is kept).
inline constexpr wchar_t StoreFailureText[] = L"\u76ee\u5f55\u672a\u80fd\u5b58\u5165\u4e66\u67b6";

// ---- Caps on what a page can make the downloader fetch or write ----
inline constexpr size_t MaxPicturesPerChapter = 64;
inline constexpr uint32_t MaxPictureBytes = 16u << 20;
inline constexpr size_t MaxChapterFileBytes = 8u << 20;

// The one character of a book-page status text that marks a finished book.
inline constexpr wchar_t CompletionMark = L'\u5b8c';

// ---- The service's own source ----
// Paths below the service's site base: a book's JSON chapter list and one
// chapter's page; their query names the book and the chapter.
inline constexpr wchar_t kServiceChapterListPath[] = L"novel/chapters";
inline constexpr wchar_t kServiceChapterPath[] = L"novel/chapter";
inline constexpr wchar_t kServiceBookParameter[] = L"book";
inline constexpr wchar_t kServiceChapterParameter[] = L"chapter";
// Members of the JSON chapter list (beside the reply's status member).
inline constexpr char kServiceZoomMember[] = "zoom";
inline constexpr char kServiceChaptersMember[] = "chapters";
inline constexpr char kServiceChapterTitleMember[] = "title";
inline constexpr char kServiceChapterIdMember[] = "id";

// Flags: the responses a run still expects.
inline constexpr uint32_t FlagBookPage = 0x01;
inline constexpr uint32_t FlagChapterList = 0x04;
inline constexpr uint32_t FlagSingleChapter = 0x08;
inline constexpr uint32_t FlagFilesPending = 0x10;
inline constexpr uint32_t FlagAllChapters = 0x20;

// How the downloader reports to its owner. Codes: 0 success, 1 failure
// with one of the messages above. Calls marked "worker" come on the
// request's worker thread; never destroy the downloader inside one of its
// own calls.
class BookDownloaderListener {
 public:
  // A new chapter list was stored whose last title differs from the stored
  // latest-chapter title (worker).
  virtual void OnLatestChapterChanged() = 0;
  // The information page was handled (0) or its request failed (1), with
  // the Flags word of that moment (worker).
  virtual void OnBookPageResult(BookDownloader* downloader, int code, uint32_t flags) = 0;
  // 0: a chapter file is ready, text = its path; 1: the chapter is not
  // available, text = a message ("" for a chapter without an address)
  // (worker or the walk's writer thread, or the calling thread inside
  // FetchChapter and Start).
  virtual void OnChapterResult(BookDownloader* downloader, int code, const std::wstring& text) = 0;
  // 0 with fromStoredPage false: a chapter list was stored, text = the
  // chapter-list page's path; 0 with fromStoredPage true: the page stored
  // earlier, shown before the fetch; 1: failure, text = a message (worker;
  // the calling thread inside StartFromBookPage).
  virtual void OnChapterListResult(BookDownloader* downloader, int code, bool fromStoredPage,
                                   const std::wstring& text) = 0;
  // FetchChapter accepted an index (calling thread).
  virtual void OnChapterRequested(const std::wstring& chapterId) = 0;
  // FetchChapter goes to the network (calling thread).
  virtual void OnChapterFetchStarted() = 0;
  // StartFromBookPage begins (calling thread).
  virtual void OnBookPageFetchStarted() = 0;
  // A walk ended: 0 with "" when every chapter file is present, 1 with a
  // message when it failed to start or to complete. Every walk that is not
  // stopped from outside ends with exactly one call, after every chapter
  // result of the walk (worker, or the calling thread inside Start).
  virtual void OnDownloadFinished(BookDownloader* downloader, int code,
                                  const std::wstring& text) = 0;

 protected:
  ~BookDownloaderListener() = default;
};

// Progress of a walk, for owners that show it (worker, or the calling
// thread inside Start).
class ChapterProgressListener {
 public:
  // The walk comes to a chapter: `done` chapters found or saved so far of
  // `total` (the walk's last index + 1).
  virtual void OnChapterStarting(BookDownloader* downloader, int32_t done, int32_t total,
                                 const std::wstring& chapterName) = 0;
  // A chapter's file was found present or has just been saved (also on the
  // walk's writer thread).
  virtual void OnChapterSaved(BookDownloader* downloader, const std::wstring& path,
                              const std::wstring& chapterId, int code) = 0;

 protected:
  ~ChapterProgressListener() = default;
};

// The chapter page's address of a chapter: for the service's own source
// (ignoring case) BuildServiceChapterUrl, without reading the database;
// otherwise the chapter row's ChapterUrl. "" when there is none, or when it
// is not an http(s) address.
std::wstring GetChapterUrl(const std::wstring& source, const std::wstring& bookId,
                           const std::wstring& chapterId);
// The service's chapter address and chapter-list address of a book, the
// ids percent-encoded as UTF-8; "" while the service's site base is off.
std::wstring BuildServiceChapterUrl(const std::wstring& bookId, const std::wstring& chapterId);
std::wstring BuildServiceChapterListUrl(const std::wstring& bookId);
// The address of a request address that may carry a post body after
// BodySeparator, without it.
std::wstring RequestAddress(const std::wstring& url);
// The address when it is an http(s) address (its post body aside), else "".
std::wstring WebAddressOrEmpty(const std::wstring& url);

// Reads the service's JSON chapter list: false when the body does not parse
// or its status is not the success value (nothing appended). Otherwise
// `zoom` gets the zoom member as a decimal number (0 when not a number) and
// one chapter is appended per element of the chapters array that is an
// object with a chapter id (other elements name no chapter), with Source,
// BookId and ContentSource set, no address, and ReadFlag from `readIds`.
// `stopped` is polled before each element: the chapters gathered so far are
// kept.
bool ParseServiceChapterList(const std::string& body, const std::wstring& source,
                             const std::wstring& bookId,
                             const std::unordered_set<std::wstring>& readIds,
                             const std::function<bool()>& stopped,
                             std::vector<ChapterRecord>& chapters, int32_t& zoom);

// Reads a site's chapter-list page from the reply of `task` by `rule`, as
// the downloader stores it: one chapter per entry whose address is a web
// page, ReadFlag from `readIds`. `stopped` is polled before each entry;
// false when it ended the walk (the chapters gathered so far are kept).
bool ReadSiteChapterList(const SiteRule& rule, HttpTask& task, const std::wstring& source,
                         const std::wstring& bookId,
                         const std::unordered_set<std::wstring>& readIds,
                         const std::function<bool()>& stopped,
                         std::vector<ChapterRecord>& chapters);

// One picture of a chapter: its source as the page writes it and the
// absolute http(s) address it is fetched from.
struct ChapterPicture {
  std::wstring Link;
  std::wstring Url;
  bool Saved = false;  // its file is in the book folder
};

// The pictures of chapter content found on the page at `pageUrl`: every
// picture whose source resolves to an http(s) address, each address once,
// in page order, at most MaxPicturesPerChapter.
std::vector<ChapterPicture> FindPictureLinks(const std::wstring& pageUrl,
                                             const std::wstring& content);

// The text of a chapter file made from extracted chapter content: blanks
// at line ends trimmed and the lead put in front (NormalizeChapterText),
// then reduced to text, line breaks, paragraphs and pictures
// (SanitizeHtml). A picture's source becomes `pictureSource` (resolved
// address as the argument, "" to drop it) when given, else its address
// resolved against `pageUrl`. "" when nothing of the chapter is left.
std::wstring ChapterFileText(const std::wstring& content, const std::wstring& pageUrl,
                             const std::wstring& bookFolder,
                             const std::function<std::wstring(const std::wstring&)>& pictureSource);

// True when the book file (a chapter or a picture) at `path` exists and
// holds something: a file that a crash left empty counts as missing and is
// fetched again.
bool BookFileReady(const std::wstring& path);

// Outcome of AreAllChapterFilesPresent.
enum class ChapterFileCheck { Present, Missing, Stopped };

// Whether the book folder exists and holds the file of every chapter
// (BookItemFilePath of the chapter's own source, book and id, by
// BookFileReady); an empty list is missing. `stopEvent` (may be null) is
// polled before each chapter; a stop is never taken for "present".
ChapterFileCheck AreAllChapterFilesPresent(const std::wstring& source, const std::wstring& bookId,
                                           const std::vector<ChapterRecord>& chapters,
                                           Event* stopEvent);

class BookDownloader : public HttpTaskOwner {
 public:
  // `listener` (not owned) may be null: nothing is then reported. `store`
  // (not owned) gives the site rules.
  BookDownloader(BookDownloaderListener* listener, SiteRuleStore* store);
  // Cancel, lets the writer finish the chapter files it holds, then waits
  // until no call of this downloader that may reach a listener (a response
  // being handled, an operation on another thread) is still running; never
  // call it from inside such a call.
  virtual ~BookDownloader();
  BookDownloader(const BookDownloader&) = delete;
  BookDownloader& operator=(const BookDownloader&) = delete;

  // Set by the owner before a run (not owned); null for none.
  void SetProgressListener(ChapterProgressListener* listener) { progressListener_ = listener; }

  // The book a downloader is given (here, CopyFrom) is in use (BookUseHold)
  // until it is given another or destroyed; Cancel keeps the hold, since
  // the writer may still hold chapters of the book. Taking the hold may
  // wait while a clean-up works on the book.
  //
  // Cancel; takes the book's key and its chapter rows in stored order, then
  // the text fields of its book row. False when there is no row (the key and
  // the chapters are taken all the same, the text fields are empty).
  bool LoadFromDatabase(const std::wstring& source, const std::wstring& bookId);
  // Cancel, then copies the book's key, chapter list and text fields of
  // `other`, read under other's lock (other may be running).
  void CopyFrom(const BookDownloader& other);
  // Removes the running task and forgets the book: every text and the
  // chapter list emptied, CurrentIndex -1, no flag. The walk counters and
  // the book's use hold stay.
  void Cancel();
  // Ends the current run: removes the running task (its stop event is set,
  // no further response of it is handled) and keeps everything else; once
  // it returns no listener call of that run follows (chapters the writer
  // still holds are written without one). Safe from inside this
  // downloader's own listener calls.
  void StopRun();

  // A walk from `startIndex` (refresh false, chapters loaded) or a full run
  // (refresh true, or no chapters: information page, chapter list, then the
  // walk). 0: a request was started; 1: nothing left to fetch; 2: failure.
  // 1 and 2 have been reported through OnDownloadFinished already.
  int Start(int32_t startIndex, bool refresh);
  // A book-page run for the reading window: the stored chapter-list page is
  // shown first unless `skipStoredPage`.
  void StartFromBookPage(bool skipStoredPage);
  // Makes chapter `index` available as a file and reports it through
  // OnChapterResult; an index outside the list is ignored. With
  // `forceNetwork` the chapter is fetched again even when its file exists.
  void FetchChapter(int32_t index, bool forceNetwork);

  // The request owner's callbacks (worker thread, the task's lock held).
  std::wstring OnResponse(HttpTask* task, bool failed, Event* stopEvent) override;
  void OnProgress(HttpTask*, int32_t, double) override {}

  // ---- Copies of the fields ----
  std::wstring GetSourceName() const;
  std::wstring GetBookId() const;
  std::wstring GetChapterKey() const;  // the chapter being fetched
  std::wstring GetSiteTitle() const;
  std::wstring GetBookName() const;
  std::wstring GetAuthor() const;
  std::wstring GetLatestChapterTitle() const;
  std::wstring GetIntro() const;
  std::wstring GetCoverUrl() const;
  std::wstring GetExtraInfo() const;
  std::wstring GetChapterListUrl() const;
  std::wstring GetBookPageUrl() const;
  // The current chapter's id, else the first chapter's, else "".
  std::wstring GetChapterKeyOrFirst() const;
  // The address of the page the reader shows: the chapter-list address
  // after StartFromBookPage, else the current chapter's address.
  std::wstring GetChapterPageUrl() const;
  // The first index whose ChapterId equals `chapterId` exactly; -1 if none.
  int32_t FindChapterIndex(const std::wstring& chapterId) const;
  // The packaged-book archive's entry name of the current chapter.
  std::wstring GetZipEntryName() const;
  // The index FetchChapter last accepted; -1 when none.
  int32_t GetCurrentIndex() const;
  std::vector<ChapterRecord> GetChapters() const;
  size_t GetChapterCount() const;
  // False (out unchanged) for an index outside the list.
  bool GetChapter(int32_t index, ChapterRecord& out) const;
  uint32_t GetFlags() const;
  bool IsRunning() const;  // holds a request task

  // Set by the reading window when the book has no row yet.
  void SetSiteTitle(const std::wstring& text);
  void SetBookName(const std::wstring& text);
  void SetAuthor(const std::wstring& text);
  void SetLatestChapterTitle(const std::wstring& text);
  void SetBookPageUrl(const std::wstring& text);

 private:
  // Counts a call that may reach a listener, so that the destructor can
  // wait for it to end.
  class ActiveCall {
   public:
    explicit ActiveCall(BookDownloader& downloader);
    ~ActiveCall();

   private:
    BookDownloader& downloader_;
  };

  // The nine text fields of a book.
  struct BookTexts {
    std::wstring Title;
    std::wstring SiteTitle;
    std::wstring Author;
    std::wstring LatestChapterTitle;
    std::wstring Intro;
    std::wstring CoverUrl;
    std::wstring ExtraInfo;
    std::wstring ChapterListUrl;
    std::wstring PageUrl;
  };

  // What OnResponse does with one response.
  enum class Handler { None, BookPage, ChapterList, ChapterText, File };

  // Takes Task under the lock and removes it from the download manager.
  void RemoveRunningTask();
  // Creates a task for `url` and adds it to the download manager; false
  // (no task) when the manager takes no more tasks.
  bool StartRequest(const std::wstring& url, int32_t retryLimit, bool withReferer);
  // The walk: the next chapter to fetch from NextIndex on, "" at its end.
  std::wstring NextChapterUrl();
  void ClearRunState();  // Content, Files, FilePosition, Flags (lock held)

  // Response handling (BookDownloaderResponses.cpp).
  Handler PickHandler(const std::wstring& url);
  std::wstring NextAddress(HttpTask* task, Event* stopEvent);
  void HandleBookPage(HttpTask* task, bool failed);
  void HandleChapterList(HttpTask* task, bool failed, Event* stopEvent);
  void HandleChapterText(HttpTask* task, bool failed);
  void HandleFile(HttpTask* task, bool failed);
  // The book folder of the run (created), taken when the run starts.
  std::wstring TakeRunFolder(const std::wstring& source, const std::wstring& bookId);
  // Writes a file of a run into its book folder. Within a walk files are
  // written unflushed and the file system is flushed every few hundred
  // files and at the walk's end, before it can report the book complete.
  bool WriteRunFile(const std::wstring& path, const std::string& bytes, bool walk,
                    const std::wstring& folder);
  // One chapter file to write: everything the writing needs, copied, so
  // that the run may go on or end meanwhile.
  struct ChapterJob {
    uint64_t generation = 0;  // of the run that fetched it
    bool walk = false;
    std::wstring source;
    std::wstring title;  // the book's, for reports
    std::wstring folder;
    std::wstring chapterId;
    std::wstring content;
    std::wstring pageUrl;
    std::vector<ChapterPicture> pictures;
    // A page that can hold no picture is handed over as it came: its text
    // is cut out (with `site`'s rule) by the writer too.
    std::string page;
    std::wstring site;
    bool extract = false;
  };
  // The current chapter's file from `content`: written at once and
  // reported outside a walk; within one, handed to the writer (waiting
  // while it holds a few, unless the run is stopped).
  void SaveChapter(std::wstring content, const std::wstring& pageUrl,
                   std::vector<ChapterPicture> pictures, Event* stopEvent);
  // The job of the current chapter, without its text.
  ChapterJob CurrentChapterJob(const std::wstring& pageUrl);
  // Writes the job's file and reports it (on the writer only while its run
  // is current).
  void WriteChapter(const ChapterJob& job);
  // Hands a walk's chapter to the writer.
  void QueueChapter(ChapterJob job, Event* stopEvent);
  // Waits until the writer holds no job of the run, or the stop event is
  // set; false when stopped.
  bool WaitForWriter(Event* stopEvent);
  static void WriterMain(void* downloader);
  void WriterLoop();
  // Opens the writer's calls for a job: false when its run has ended.
  bool BeginWriterCalls(uint64_t generation);
  void EndWriterCalls();
  // Ends the current run's writer calls: no call of it starts any more,
  // and the one in progress (on another thread) has returned.
  void EndWriterGeneration();
  // Ends a walk: OnDownloadFinished by the final file check (none when
  // stopped).
  void FinishWalk(Event* stopEvent);
  void ReportFailure(int32_t pageKind, int32_t outcome);
  static void ReportFailureOf(const std::wstring& title, const std::wstring& source,
                              int32_t pageKind, int32_t outcome);

  BookDownloaderListener* const listener_;
  std::atomic<ChapterProgressListener*> progressListener_{nullptr};
  SiteRuleStore* const ruleStore_;
  std::unique_ptr<CriticalSection> lock_;

  // Guarded by lock_.
  HttpTask* task_ = nullptr;
  int32_t currentIndex_ = -1;
  bool showingChapterList_ = false;
  std::wstring source_;
  std::wstring bookId_;
  BookUseHold bookHold_;  // of the book last given; released when destroyed
  std::wstring currentChapterId_;
  BookTexts texts_;
  std::vector<ChapterRecord> chapters_;
  std::wstring content_;     // the chapter text waiting for its pictures
  std::wstring contentUrl_;  // the page it came from
  uint32_t filePosition_ = 0;
  std::vector<ChapterPicture> files_;
  uint32_t flags_ = 0;
  int32_t nextIndex_ = 0;
  int32_t lastIndex_ = -1;
  int32_t doneCount_ = 0;
  std::wstring singleChapterUrl_;  // the address a single-chapter run asked for
  // The walk's chapter comes from the list it walks; a single chapter's
  // source is read from its row ("" here), which the reader may change.
  std::wstring currentContentSource_;
  std::wstring bookFolder_;       // of the current run
  int32_t unflushedFiles_ = 0;    // written by the walk since the last flush
  bool walkFinished_ = true;      // the current walk has made its finished call
  bool bookPageRebuilt_ = false;  // the book-page address was rebuilt once

  // The writer of the walks: jobs, the thread, and the generation of the
  // current run (a job of an older one is written without calls).
  std::mutex writerMutex_;
  std::condition_variable writerChanged_;
  std::deque<ChapterJob> writerJobs_;
  bool writerBusy_ = false;    // a job is being written
  bool writerQuit_ = false;    // the destructor asks the thread to end
  int32_t writerCalling_ = 0;  // listener calls of the writer in progress
  uint64_t generation_ = 1;
  WorkerThread* writer_ = nullptr;  // started by the first walk
  std::atomic<std::thread::id> writerThreadId_{};

  // Calls in progress that may reach a listener.
  std::mutex activeMutex_;
  std::condition_variable activeDone_;
  int32_t activeCalls_ = 0;
};

}  // namespace lumvel
