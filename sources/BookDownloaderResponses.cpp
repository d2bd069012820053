// What a BookDownloader does with each response of its request task: the
// handler is picked by the response's address and the flags of the run;
// it stores what the page yields and the run goes on with the next address.

#include <json/value.h>

#include <algorithm>
#include <thread>

#include "database/BookPaths.h"
#include "database/Database.h"
#include "foundation/FileSystem.h"
#include "foundation/HtmlCleanup.h"
#include "foundation/HtmlSanitizer.h"
#include "foundation/Json.h"
#include "foundation/Shell.h"
#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"
#include "http/HttpTask.h"
#include "sources/BookDownloader.h"
#include "sources/ChapterListPage.h"
#include "sources/ReportSenders.h"
#include "sources/RuleExtraction.h"
#include "sources/SiteRuleStore.h"

namespace lumvel {

namespace {

// Retries of each request after the book page and the list of a walk.
constexpr int32_t kWalkRetries = 2;

// The address links on the response's page are resolved against: where the
// request ended up after its redirects.
std::wstring PageBase(const HttpTask& task) {
  return task.FinalUrl.empty() ? task.GetUrl() : task.FinalUrl;
}

bool IsStopped(Event* stopEvent) { return stopEvent != nullptr && stopEvent->IsSet(); }

// False only when a page certainly holds no picture: no "img" or "imag" in
// its bytes, ignoring case (a picture element's name, also after a name
// space, is one of them; a multi-byte character never hides one).
bool MayHoldPictures(const std::string& page) {
  for (size_t i = 0; i + 3 <= page.size(); ++i) {
    if ((page[i] | 0x20) == 'i' && (page[i + 1] | 0x20) == 'm' &&
        ((page[i + 2] | 0x20) == 'g' || (page[i + 2] | 0x20) == 'a')) {
      return true;
    }
  }
  return false;
}

// The http(s) address a picture source stands for on the page at `pageUrl`.
std::wstring PictureAddress(const std::wstring& source, const std::wstring& pageUrl) {
  std::wstring link = source;
  TrimLeft(link, BlankCharacters);
  TrimRight(link, BlankCharacters);
  return ResolvePageAddress(link, pageUrl);
}

// True when the markup shows something: a picture, or text other than
// blanks and non-breaking spaces outside its tags.
bool HasVisibleContent(const std::wstring& markup) {
  if (markup.find(L"<img") != std::wstring::npos) return true;
  static const std::wstring kNbsp = L"&nbsp;";
  bool inTag = false;
  for (size_t i = 0; i < markup.size(); ++i) {
    const wchar_t c = markup[i];
    if (inTag) {
      inTag = c != L'>';
      continue;
    }
    if (c == L'<') {
      inTag = true;
    } else if (markup.compare(i, kNbsp.size(), kNbsp) == 0) {
      i += kNbsp.size() - 1;
    } else if (std::wstring(BlankCharacters).find(c) == std::wstring::npos) {
      return true;
    }
  }
  return false;
}

std::wstring JsonText(const Json::Value& value) {
  return value.isString() ? Utf8ToWide(value.asString()) : std::wstring();
}

}  // namespace

bool ParseServiceChapterList(const std::string& body, const std::wstring& source,
                             const std::wstring& bookId,
                             const std::unordered_set<std::wstring>& readIds,
                             const std::function<bool()>& stopped,
                             std::vector<ChapterRecord>& chapters, int32_t& zoom) {
  Json::Value root;
  if (!ParseServiceReply(body, root)) return false;
  const Json::Value& zoomValue = root[kServiceZoomMember];
  zoom = zoomValue.isString() ? StringToInt(zoomValue.asString())
         : zoomValue.isInt()  ? zoomValue.asInt()
                              : 0;
  const Json::Value& list = root[kServiceChaptersMember];
  if (!list.isArray()) return true;
  for (const Json::Value& element : list) {
    if (stopped && stopped()) break;
    if (!element.isObject()) continue;
    std::wstring id = JsonText(element[kServiceChapterIdMember]);
    if (id.empty()) continue;  // names no chapter
    // The service's chapter addresses are built from its format.
    chapters.push_back(ListedChapter(source, bookId, std::move(id),
                                     JsonText(element[kServiceChapterTitleMember]), std::wstring(),
                                     readIds));
  }
  return true;
}

bool ReadSiteChapterList(const SiteRule& rule, HttpTask& task, const std::wstring& source,
                         const std::wstring& bookId,
                         const std::unordered_set<std::wstring>& readIds,
                         const std::function<bool()>& stopped,
                         std::vector<ChapterRecord>& chapters) {
  bool ended = false;
  ForEachChapterEntry(rule, DecodePageBody(task), PageBase(task),
                      [&](std::wstring& id, std::wstring& title, std::wstring& url) {
                        if (stopped && stopped()) {
                          ended = true;
                          return false;
                        }
                        // An entry whose address is no web page is not a chapter to fetch.
                        if (url.empty()) return true;
                        chapters.push_back(ListedChapter(source, bookId, std::move(id),
                                                         std::move(title), std::move(url),
                                                         readIds));
                        return true;
                      });
  return !ended;
}

std::vector<ChapterPicture> FindPictureLinks(const std::wstring& pageUrl,
                                             const std::wstring& content) {
  std::vector<ChapterPicture> pictures;
  // The sanitiser's scan finds the pictures exactly as ChapterFileText
  // later sees them; its output is not needed here.
  SanitizeHtml(content, std::wstring(), [&](const std::wstring& source) {
    if (pictures.size() >= MaxPicturesPerChapter) return std::wstring();
    const std::wstring url = PictureAddress(source, pageUrl);
    if (url.empty()) return std::wstring();
    const bool known =
        std::any_of(pictures.begin(), pictures.end(),
                    [&](const ChapterPicture& picture) { return picture.Url == url; });
    if (!known) pictures.push_back(ChapterPicture{source, url, false});
    return std::wstring();
  });
  return pictures;
}

std::wstring ChapterFileText(
    const std::wstring& content, const std::wstring& pageUrl, const std::wstring& bookFolder,
    const std::function<std::wstring(const std::wstring&)>& pictureSource) {
  const std::wstring normalized = NormalizeChapterText(content);
  if (normalized.empty()) return std::wstring();
  // Each picture is matched by its whole address, never by a text search
  // through the chapter ("1.png" is no part of "11.png").
  const std::wstring markup = SanitizeHtml(normalized, bookFolder, [&](const std::wstring& source) {
    if (!IsWebAddress(source) && IsAllowedImageSource(source, bookFolder)) return source;
    const std::wstring url = PictureAddress(source, pageUrl);
    if (url.empty() || !pictureSource) return url;
    return pictureSource(url);
  });
  return HasVisibleContent(markup) ? markup : std::wstring();
}

// ---- OnResponse ----

std::wstring BookDownloader::OnResponse(HttpTask* task, bool failed, Event* stopEvent) {
  ActiveCall active(*this);
  switch (PickHandler(task->GetUrl())) {
    case Handler::BookPage:
      HandleBookPage(task, failed);
      break;
    case Handler::ChapterList: {
      HandleChapterList(task, failed, stopEvent);
      CriticalSectionLock guard(*lock_);
      if ((flags_ & FlagAllChapters) != 0 && lastIndex_ < 0) {
        lastIndex_ = static_cast<int32_t>(chapters_.size()) - 1;
      }
      break;
    }
    case Handler::ChapterText:
      HandleChapterText(task, failed);
      break;
    case Handler::File:
      HandleFile(task, failed);
      break;
    case Handler::None:
      break;
  }
  if (IsStopped(stopEvent)) return std::wstring();
  std::wstring next = NextAddress(task, stopEvent);
  if (next.empty() && !IsStopped(stopEvent)) FinishWalk(stopEvent);
  return next;
}

BookDownloader::Handler BookDownloader::PickHandler(const std::wstring& url) {
  CriticalSectionLock guard(*lock_);
  // The task asks for a stored address without its post body, which it
  // sends apart; compared with the whole address, a page addressed by a
  // post body would never be taken for itself.
  if ((flags_ & FlagBookPage) != 0 && url == RequestAddress(texts_.PageUrl)) {
    flags_ &= ~FlagBookPage;
    return Handler::BookPage;
  }
  if ((flags_ & FlagChapterList) != 0 && url == RequestAddress(texts_.ChapterListUrl)) {
    flags_ &= ~FlagChapterList;
    return Handler::ChapterList;
  }
  if ((flags_ & FlagSingleChapter) != 0) {
    if (url != RequestAddress(singleChapterUrl_)) return Handler::None;
    flags_ &= ~FlagSingleChapter;
    return Handler::ChapterText;
  }
  if ((flags_ & FlagFilesPending) != 0 && filePosition_ < files_.size()) return Handler::File;
  if ((flags_ & FlagAllChapters) != 0) return Handler::ChapterText;
  return Handler::None;
}

std::wstring BookDownloader::NextAddress(HttpTask* task, Event* stopEvent) {
  std::wstring source;
  std::wstring bookId;
  bool bookPage = false;
  bool rebuild = false;
  {
    CriticalSectionLock guard(*lock_);
    bookPage = (flags_ & FlagBookPage) != 0;
    rebuild = bookPage && !bookPageRebuilt_;
    if (bookPage) bookPageRebuilt_ = true;
    source = source_;
    bookId = bookId_;
  }
  if (bookPage) {
    // The response was not the information page: ask once more, at the
    // address the rule builds, which the next response is then matched to.
    const std::wstring built =
        rebuild ? ruleStore_->BuildUrlFromTemplate(source, bookId) : std::wstring();
    if (!built.empty()) {
      CriticalSectionLock guard(*lock_);
      texts_.PageUrl = built;
      return built;
    }
    {
      CriticalSectionLock guard(*lock_);
      flags_ &= ~(FlagBookPage | FlagChapterList);
    }
    if (listener_ != nullptr) listener_->OnBookPageResult(this, 1, 0);
    if (IsStopped(stopEvent)) return std::wstring();
  }

  std::wstring listUrl;
  bool list = false;
  {
    CriticalSectionLock guard(*lock_);
    if ((flags_ & FlagFilesPending) != 0 && filePosition_ < files_.size()) {
      return files_[filePosition_].Url;  // never empty: only web pictures are listed
    }
    list = (flags_ & FlagChapterList) != 0;
    listUrl = texts_.ChapterListUrl;
    if (list && listUrl.empty()) flags_ &= ~FlagChapterList;
  }
  if (list) {
    if (!listUrl.empty()) return listUrl;
    if (listener_ != nullptr) listener_->OnChapterListResult(this, 1, false, NoChapterListUrlText);
    if (IsStopped(stopEvent)) return std::wstring();
  }

  {
    CriticalSectionLock guard(*lock_);
    if ((flags_ & FlagAllChapters) == 0) return std::wstring();
    ++nextIndex_;
  }
  const std::wstring url = NextChapterUrl();
  task->RetryLimit = kWalkRetries;
  return url;
}

void BookDownloader::FinishWalk(Event* stopEvent) {
  std::wstring source;
  std::wstring bookId;
  std::wstring folder;
  std::vector<ChapterRecord> chapters;
  bool flush = false;
  {
    CriticalSectionLock guard(*lock_);
    flags_ &= ~FlagAllChapters;
    if (walkFinished_) return;
  }
  // Every chapter of the walk is written, and reported, before its end.
  if (!WaitForWriter(stopEvent)) return;
  {
    CriticalSectionLock guard(*lock_);
    if (walkFinished_) return;
    walkFinished_ = true;
    source = source_;
    bookId = bookId_;
    folder = bookFolder_;
    chapters = chapters_;
    flush = unflushedFiles_ > 0;
    unflushedFiles_ = 0;
  }
  // What the walk wrote is on the disk before the book can count as whole.
  if (flush) FlushFileSystem(folder);
  // A book without a chapter is not downloaded, and a check cut short by a
  // stop proves nothing: neither may mark the book complete.
  const ChapterFileCheck check = AreAllChapterFilesPresent(source, bookId, chapters, stopEvent);
  if (check == ChapterFileCheck::Stopped || listener_ == nullptr) return;
  if (check == ChapterFileCheck::Present) {
    listener_->OnDownloadFinished(this, 0, L"");
  } else {
    listener_->OnDownloadFinished(this, 1, IncompleteText);
  }
}

void BookDownloader::ReportFailure(int32_t pageKind, int32_t outcome) {
  std::wstring title;
  std::wstring source;
  {
    CriticalSectionLock guard(*lock_);
    title = texts_.Title;
    source = source_;
  }
  ReportFailureOf(title, source, pageKind, outcome);
}

void BookDownloader::ReportFailureOf(const std::wstring& title, const std::wstring& source,
                                     int32_t pageKind, int32_t outcome) {
  FailureReportSender::Instance().ReportExtractFailure(title, pageKind, source, outcome);
}

// ---- The information page ----

void BookDownloader::HandleBookPage(HttpTask* task, bool failed) {
  std::wstring source;
  std::wstring bookId;
  BookTexts texts;
  uint32_t flags = 0;
  {
    CriticalSectionLock guard(*lock_);
    source = source_;
    bookId = bookId_;
    texts = texts_;
    flags = flags_;
  }
  if (failed) {
    if (listener_ != nullptr) listener_->OnBookPageResult(this, 1, flags);
    bool listExpected = false;
    {
      CriticalSectionLock guard(*lock_);
      listExpected = (flags_ & FlagChapterList) != 0;
      flags_ &= ~FlagChapterList;
    }
    if (listExpected && listener_ != nullptr) {
      listener_->OnChapterListResult(this, 1, false, NetworkFailureText);
    }
    ReportFailure(kReportBookPage, kReportRequestFailed);
    return;
  }

  const std::wstring page = DecodePageBody(*task);
  const std::wstring base = PageBase(*task);
  BookshelfDb& db = BookshelfDb::Instance();
  const SiteRuleStore& store = *ruleStore_;
  // Fields found are stored; a page that shows none of them (a captcha,
  // an error page) leaves the stored ones as they are.
  if (texts.Author.empty()) {
    texts.Author = store.ExtractBookAuthor(page, source);
    if (!texts.Author.empty()) db.SetBookAuthor(source, bookId, texts.Author);
  }
  if (texts.Intro.empty()) {
    texts.Intro = store.ExtractBookIntro(page, source);
    if (!texts.Intro.empty()) db.SetBookIntro(source, bookId, texts.Intro);
  }
  const std::wstring latest = store.ExtractBookLatestChapter(page, source);
  if (!latest.empty()) {
    texts.LatestChapterTitle = latest;
    db.SetBookLatestChapterTitle(source, bookId, latest);
  }
  if (texts.ExtraInfo.empty()) {
    texts.ExtraInfo = store.ExtractBookExtraInfo(page, source);
    if (!texts.ExtraInfo.empty()) db.SetBookExtraInfo(source, bookId, texts.ExtraInfo);
  }
  const std::wstring status = store.ExtractBookStatus(page, source);
  if (!status.empty()) {
    db.SetBookSerialising(source, bookId,
                          status.find(CompletionMark) != std::wstring::npos ? 0 : 1);
  }
  if (texts.CoverUrl.empty()) {
    texts.CoverUrl = ResolvePageAddress(store.ExtractBookCoverUrl(page, source), base);
    if (!texts.CoverUrl.empty()) db.SetBookCoverUrl(source, bookId, texts.CoverUrl);
  }
  std::wstring listUrl = IsServiceSource(source)
                             ? BuildServiceChapterListUrl(bookId)
                             : ResolvePageAddress(store.ExtractChapterListLink(page, source), base);
  if (listUrl.empty()) {
    // The information page doubles as the chapter list; a list address
    // stored earlier is kept, so that one captcha page does not replace it.
    listUrl = texts.ChapterListUrl.empty() ? texts.PageUrl : texts.ChapterListUrl;
  }
  texts.ChapterListUrl = listUrl;
  db.SetBookChapterListUrl(source, bookId, listUrl);
  {
    CriticalSectionLock guard(*lock_);
    texts_.Author = texts.Author;
    texts_.Intro = texts.Intro;
    texts_.LatestChapterTitle = texts.LatestChapterTitle;
    texts_.ExtraInfo = texts.ExtraInfo;
    texts_.CoverUrl = texts.CoverUrl;
    texts_.ChapterListUrl = texts.ChapterListUrl;
    flags = flags_;
  }
  if (listener_ != nullptr) listener_->OnBookPageResult(this, 0, flags);
}

// ---- The chapter list ----

void BookDownloader::HandleChapterList(HttpTask* task, bool failed, Event* stopEvent) {
  if (failed) {
    if (listener_ != nullptr) listener_->OnChapterListResult(this, 1, false, NetworkFailureText);
    ReportFailure(kReportChapterList, kReportRequestFailed);
    return;
  }
  std::wstring source;
  std::wstring bookId;
  {
    CriticalSectionLock guard(*lock_);
    source = source_;
    bookId = bookId_;
  }
  const SiteRule rule = ruleStore_->FindRule(source);
  if (rule.Source.empty()) {
    if (listener_ != nullptr) listener_->OnChapterListResult(this, 1, false, NoRuleText);
    return;
  }

  BookshelfDb& db = BookshelfDb::Instance();
  const std::unordered_set<std::wstring> readIds = ReadChapterIds(source, bookId);
  std::vector<ChapterRecord> list;
  bool stopped = false;
  if (IsServiceSource(source)) {
    int32_t zoom = 0;
    if (ParseServiceChapterList(
            task->GetBodyString(), source, bookId, readIds, [&] { return IsStopped(stopEvent); },
            list, zoom)) {
      db.SetBookZoomFromService(source, bookId, zoom);
    }
  } else {
    stopped = !ReadSiteChapterList(rule, *task, source, bookId, readIds,
                                   [&] { return IsStopped(stopEvent); }, list);
  }
  if (stopped) {
    if (listener_ != nullptr) listener_->OnChapterListResult(this, 1, false, StoppedText);
    return;
  }
  if (list.empty()) {
    // A captcha or an error page: the stored list stays.
    if (listener_ != nullptr) listener_->OnChapterListResult(this, 1, false, NoChaptersText);
    ReportFailure(kReportChapterList, kReportNothingFound);
    return;
  }

  const std::wstring latest = list.back().ChapterName;  // the page's last entry
  if (rule.SortChapters) {
    std::stable_sort(list.begin(), list.end(), ChapterIdLess);
    // The order the chapter-list page shows, so that rows and page agree.
    SortChaptersByNumericKey(list);
  }
  std::wstring storedLatest;
  if (!db.ReplaceChapterList(source, bookId, list, latest, storedLatest)) {
    if (listener_ != nullptr) listener_->OnChapterListResult(this, 1, false, StoreFailureText);
    return;
  }
  const std::wstring path = BuildChapterListPage(list, bookId, source);
  {
    CriticalSectionLock guard(*lock_);
    chapters_ = std::move(list);
    texts_.LatestChapterTitle = latest;
  }
  if (latest != storedLatest && listener_ != nullptr) listener_->OnLatestChapterChanged();
  if (listener_ != nullptr) listener_->OnChapterListResult(this, 0, false, path);
  ReportFailure(kReportChapterList, kReportExtracted);
}

// ---- Chapter texts and their pictures ----

void BookDownloader::HandleChapterText(HttpTask* task, bool failed) {
  if (failed) {
    if (listener_ != nullptr) listener_->OnChapterResult(this, 1, NetworkFailureText);
    ReportFailure(kReportChapterText, kReportRequestFailed);
    return;
  }
  std::wstring source;
  std::wstring bookId;
  std::wstring chapterId;
  std::wstring site;
  {
    CriticalSectionLock guard(*lock_);
    source = source_;
    bookId = bookId_;
    chapterId = currentChapterId_;
    site = currentContentSource_;
  }
  // The chapter's own source serves its text (the reader may have switched
  // it to another site).
  if (site.empty()) site = BookshelfDb::Instance().GetChapterSource(source, bookId, chapterId);
  if (ruleStore_->FindRule(site).Source.empty()) {
    if (listener_ != nullptr) listener_->OnChapterResult(this, 1, NoRuleText);
    return;
  }
  const std::wstring base = PageBase(*task);
  std::string page = task->GetBodyString();
  if (!MayHoldPictures(page)) {
    ChapterJob job = CurrentChapterJob(base);
    if (job.walk && writer_ != nullptr) {
      // Nothing more to fetch for it: the writer does the rest meanwhile.
      job.page = std::move(page);
      job.site = site;
      job.extract = true;
      QueueChapter(std::move(job), &task->StopEvent);
      return;
    }
  }
  std::wstring content = ruleStore_->ExtractChapterContent(site, DecodePageBytes(page));
  std::vector<ChapterPicture> pictures = FindPictureLinks(base, content);
  if (pictures.empty()) {
    SaveChapter(std::move(content), base, std::move(pictures), &task->StopEvent);
    return;
  }
  // The file is written after the last picture.
  CriticalSectionLock guard(*lock_);
  content_ = std::move(content);
  contentUrl_ = base;
  files_ = std::move(pictures);
  filePosition_ = 0;
  flags_ |= FlagFilesPending;
}

void BookDownloader::HandleFile(HttpTask* task, bool failed) {
  std::wstring folder;
  std::wstring url;
  bool walk = false;
  {
    CriticalSectionLock guard(*lock_);
    if (filePosition_ >= files_.size()) return;
    folder = bookFolder_;
    url = files_[filePosition_].Url;
    walk = (flags_ & FlagAllChapters) != 0;
  }
  const std::wstring path = BookAssetFilePathIn(folder, url);
  bool saved = false;
  if (!failed) {
    const ByteBuffer& body = task->GetDecodedBody();
    // A body beyond the cap is left on the site, like a failed picture.
    if (body.Size > 0 && body.Size <= MaxPictureBytes) {
      saved = WriteRunFile(path, std::string(reinterpret_cast<const char*>(body.Data), body.Size),
                           walk, folder);
    }
  }
  // A picture fetched before still serves.
  if (!saved) saved = BookFileReady(path);

  std::vector<ChapterPicture> pictures;
  std::wstring content;
  std::wstring pageUrl;
  {
    CriticalSectionLock guard(*lock_);
    files_[filePosition_].Saved = saved;
    if (++filePosition_ < files_.size()) return;
    pictures = std::move(files_);
    content = std::move(content_);
    pageUrl = std::move(contentUrl_);
    files_.clear();
    content_.clear();
    contentUrl_.clear();
    filePosition_ = 0;
    flags_ &= ~FlagFilesPending;
  }
  SaveChapter(std::move(content), pageUrl, std::move(pictures), &task->StopEvent);
}

BookDownloader::ChapterJob BookDownloader::CurrentChapterJob(const std::wstring& pageUrl) {
  ChapterJob job;
  CriticalSectionLock guard(*lock_);
  job.walk = (flags_ & FlagAllChapters) != 0;
  job.source = source_;
  job.title = texts_.Title;
  job.folder = bookFolder_;
  job.chapterId = currentChapterId_;
  job.pageUrl = pageUrl;
  return job;
}

void BookDownloader::SaveChapter(std::wstring content, const std::wstring& pageUrl,
                                 std::vector<ChapterPicture> pictures, Event* stopEvent) {
  ChapterJob job = CurrentChapterJob(pageUrl);
  job.content = std::move(content);
  job.pictures = std::move(pictures);
  // Within a walk the next chapter is fetched while this one is written.
  if (job.walk && writer_ != nullptr) {
    QueueChapter(std::move(job), stopEvent);
  } else {
    WriteChapter(job);
  }
}

void BookDownloader::WriteChapter(const ChapterJob& job) {
  // A picture that was not saved is shown from the site: one missing
  // picture never costs the chapter its text.
  bool allSaved = true;
  const std::wstring extracted =
      job.extract ? ruleStore_->ExtractChapterContent(job.site, DecodePageBytes(job.page))
                  : std::wstring();
  const std::wstring text = ChapterFileText(
      job.extract ? extracted : job.content, job.pageUrl, job.folder, [&](const std::wstring& url) {
        for (const ChapterPicture& picture : job.pictures) {
          if (picture.Url != url) continue;
          if (!picture.Saved) {
            allSaved = false;
            return url;
          }
          return FileUrlFromPath(BookAssetFilePathIn(job.folder, url));
        }
        return url;
      });
  const std::string bytes = WideToUtf8(text);
  const std::wstring path = BookItemFilePathIn(job.folder, job.chapterId);
  const wchar_t* failure = nullptr;
  if (text.empty()) {
    failure = EmptyChapterText;
  } else if (bytes.size() > MaxChapterFileBytes) {
    failure = TooLargeText;
  } else if (!WriteRunFile(path, bytes, job.walk, job.folder)) {
    // Not counted: the walk's final check finds the chapter missing.
    failure = WriteFailureText;
  }

  // The writer reports only for the run that is still current.
  const bool onWriter = std::this_thread::get_id() == writerThreadId_.load();
  if (onWriter && !BeginWriterCalls(job.generation)) return;
  if (failure != nullptr) {
    if (listener_ != nullptr) listener_->OnChapterResult(this, 1, failure);
    if (failure == EmptyChapterText) {
      ReportFailureOf(job.title, job.source, kReportChapterText, kReportNothingFound);
    }
  } else {
    {
      CriticalSectionLock guard(*lock_);
      ++doneCount_;
    }
    if (listener_ != nullptr) listener_->OnChapterResult(this, 0, path);
    ChapterProgressListener* progress = progressListener_;
    if (progress != nullptr) progress->OnChapterSaved(this, path, job.chapterId, 0);
    if (!allSaved) {
      ReportFailureOf(job.title, job.source, kReportChapterText, kReportRequestFailed);
    }
  }
  if (onWriter) EndWriterCalls();
}

}  // namespace lumvel
