// Loading a book, the downloader's reports, and showing chapters.

#include "ui/reader/ReaderWindow.h"

#include <utility>

#include "cloud/SyncChangeKinds.h"
#include "cloud/SyncClient.h"
#include "database/BookPaths.h"
#include "database/Database.h"
#include "foundation/FileSystem.h"
#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"
#include "foundation/Uuid.h"
#include "sources/SiteRuleStore.h"
#include "ui/kit/MessageQueue.h"
#include "ui/shelf/ShelfWindow.h"

namespace lumvel {

namespace {

// Posted to itself: the book is opened again from another site, once the
// message that chose the site has been handled.
constexpr uint32_t WM_READER_OPEN_CANDIDATE = 2031;

// What the reading page shows while a chapter comes over the network.
constexpr wchar_t kChapterLoadingText[] = L"\u7ae0\u8282\u52a0\u8f7d\u4e2d";  // 章节加载中
// The caption: book name, site, chapter title; book name and site.
constexpr wchar_t kChapterCaptionFormat[] = L"%s - %s - %s";
constexpr wchar_t kBookCaptionFormat[] = L"%s - %s";
// What the loading page shows while another site is tried.
constexpr wchar_t kTryingOtherSourceText[] =
    L"\u76ee\u5f55\u83b7\u53d6\u5931\u8d25\uff0c\u6b63\u5728\u5c1d\u8bd5\u5176\u4ed6\u6765\u6e90"
    L"\u2026\u2026";  // 目录获取失败，正在尝试其他来源……
// The reading page's text for a chapter that could not be fetched.
constexpr wchar_t kChapterFailureText[] =
    L"\u672c\u7ae0\u5185\u5bb9\u83b7\u53d6\u5931\u8d25\u3002\u8bf7\u68c0\u67e5\u7f51\u7edc"
    L"\u540e\u6309 F5 \u91cd\u65b0\u52a0\u8f7d\u672c\u7ae0\uff0c\u6216\u56de\u5230\u76ee\u5f55"
    L"\u6362\u4e00\u4e2a\u6765\u6e90\u9605\u8bfb\u3002";
// 本章内容获取失败。请检查网络后按 F5 重新加载本章，或回到目录换一个来源阅读。

}  // namespace

// Runs under downloaderLock_ from start to end and takes candidatesLock_ inside it, so code
// holding candidatesLock_ must not go on to take downloaderLock_. The arguments are passed by
// value because a reload fills them in from the current book.
void ReaderWindow::LoadBook(std::wstring source, std::wstring key) {
  CriticalSectionLock guard(downloaderLock_);
  // With neither a source nor a key the current book is loaded again.
  if (source.empty() && key.empty() && pageDownloader_) {
    source = pageDownloader_->GetSourceName();
    key = pageDownloader_->GetBookId();
  }
  const int32_t visible = GetVisibleView();
  if (visible == kReaderErrorView || visible == kReaderReadingView) {
    if (ReaderBrowser* view = GetView(visible)) view->ClearSourcesOnPage();
  }
  if (!pageDownloader_) {
    pageDownloader_ = std::make_unique<BookDownloader>(this, &SiteRuleStore::Instance());
  }
  // The background downloader gets a null listener, while pageDownloader_ is created with this
  // window as its listener.
  if (!backgroundDownloader_) {
    backgroundDownloader_ = std::make_unique<BookDownloader>(nullptr, &SiteRuleStore::Instance());
  }
  // Read before LoadFromDatabase or the search hit can replace the name; the comparison further
  // down needs the old one.
  const std::wstring previousName = pageDownloader_->GetBookName();
  // OnChapterRequested clears this flag at the first chapter of the opening and starts the
  // background downloader then, so that happens once per LoadBook.
  firstChapterPending_ = true;
  // A new opening: the book's id may change once again.
  notedSource_.clear();
  notedKey_.clear();

  const SearchHitRecord hit =
      owner_ != nullptr ? owner_->FindSearchHit(source, key) : SearchHitRecord();
  // A default record has an empty Source, so this also covers a window without an owner.
  const bool found = !hit.Source.empty();
  BookshelfDb& db = BookshelfDb::Instance();
  // A stored book takes precedence: the search hit then supplies just a newer page address, and
  // that only if it has one. The hit's title, author and latest chapter are used when the database
  // has no such book.
  if (pageDownloader_->LoadFromDatabase(source, key)) {
    if (found && !hit.PageUrl.empty()) {
      pageDownloader_->SetBookPageUrl(hit.PageUrl);
      db.SetBookPageUrl(source, key, hit.PageUrl);
    }
  } else if (found) {
    pageDownloader_->SetSiteTitle(hit.SiteTitle);
    pageDownloader_->SetBookName(hit.Title);
    pageDownloader_->SetAuthor(hit.Author);
    pageDownloader_->SetLatestChapterTitle(hit.LatestChapterTitle);
    pageDownloader_->SetBookPageUrl(hit.PageUrl);
  }
  backgroundDownloader_->CopyFrom(*pageDownloader_);

  // The name changes with the list in one step: no worker merges hits of
  // the old name in between.
  const std::wstring bookName = pageDownloader_->GetBookName();
  {
    CriticalSectionLock candidates(candidatesLock_);
    // Reopening the same title from another site keeps the list, and with it the Tried marks.
    // Clearing it here regardless would let TryNextCandidate pick the same failing sites again.
    if (bookName != previousName) sourceCandidates_.clear();
    candidateBookName_ = bookName;
  }
  // MergeSourceCandidates drops hits whose title differs from candidateBookName_, so the new name
  // has to be in place before results are offered.
  if (owner_ != nullptr) owner_->OfferSearchResultsToReader();

  // Without a key there is nothing to file the book under, so no row is written. The row is added
  // before the author and latest chapter are set on it.
  if (!key.empty()) {
    if (!db.IsBookOnShelf(source, key)) {
      db.AddBookRow(source, key, pageDownloader_->GetBookPageUrl(), pageDownloader_->GetSiteTitle(),
                    bookName);
    }
    db.SetBookAuthor(source, key, pageDownloader_->GetAuthor());
    db.SetBookLatestChapterTitle(source, key, pageDownloader_->GetLatestChapterTitle());
  }

  const std::wstring readId = db.GetReadChapterId(source, key);
  const std::wstring listPage = ChapterListPagePath(source, key);
  // An imported book is judged by the stored title of its read chapter, a site's book by the
  // chapter's stored address.
  const bool reachable = IsLocalImportSource(source)
                             ? !db.GetChapterTitle(source, key, readId).empty()
                             : !GetChapterUrl(source, key, readId).empty();
  const int32_t index = readId.empty() ? -1 : pageDownloader_->FindChapterIndex(readId);
  // Resuming needs three things: the read chapter in the downloader's list, a way to reach it, and
  // the saved list page on disk. A book never read has an empty readId, so index is -1 and loading
  // starts from the book page.
  if (index >= 0 && reachable && FileExists(listPage)) {
    FillChapterListFrom(ReadTextFile(listPage));
    pageDownloader_->FetchChapter(index, false);
  } else {
    pageDownloader_->StartFromBookPage(false);
  }
}

// Keeps one candidate per source, the first to arrive, and requires an exactly equal title.
// Nothing is taken while candidatesOpen_ is false or no book name is set.
void ReaderWindow::MergeSourceCandidates(const std::vector<SearchHitRecord>& hits) {
  CriticalSectionLock guard(candidatesLock_);
  if (!candidatesOpen_ || candidateBookName_.empty()) return;
  for (const SearchHitRecord& hit : hits) {
    if (hit.Title != candidateBookName_) continue;
    bool known = false;
    // The search also covers entries added earlier in this call. With A in the list and hits A, B,
    // B of the right title, only the first B is added, and A keeps its Tried mark.
    for (const SearchHitRecord& candidate : sourceCandidates_) {
      if (candidate.Source == hit.Source) {
        known = true;
        break;
      }
    }
    if (!known) sourceCandidates_.push_back(hit);
  }
}

void ReaderWindow::ClearSourceCandidates() {
  CriticalSectionLock guard(candidatesLock_);
  sourceCandidates_.clear();
}

std::vector<SearchHitRecord> ReaderWindow::GetSourceCandidates() {
  // The caller gets a copy made under the lock, so it can walk the list while other hits are
  // merged.
  CriticalSectionLock guard(candidatesLock_);
  return sourceCandidates_;
}

void ReaderWindow::ShowChapterText(bool success) {
  // Taken before any early return and on failure too, because OnChapterResult queues one entry per
  // message. An entry left behind would be read by the next message as its own chapter.
  const std::wstring entry = TakeQueued(chapterTextQueue_);
  std::wstring source;
  std::wstring key;
  std::wstring chapterId;
  {
    // The values are copied under the lock, and the database and the page are used after this
    // block has ended.
    CriticalSectionLock guard(downloaderLock_);
    if (pageDownloader_) {
      source = pageDownloader_->GetSourceName();
      key = pageDownloader_->GetBookId();
      chapterId = pageDownloader_->GetChapterKey();
    }
  }
  const std::wstring title = BookshelfDb::Instance().GetChapterTitle(source, key, chapterId);
  ReaderBrowser* reading = ShowView(kReaderReadingView);
  if (reading == nullptr) return;
  if (success) {
    reading->FillReadingPage(entry.empty() ? std::wstring() : ReadTextFile(entry), title,
                             chapterId);
    reading->ScrollPageToTop();
    // The chapter list's read mark moves only when the chapter arrived; a failed one leaves it
    // where it was.
    if (ReaderBrowser* list = GetChapterListBrowser()) list->MarkReadChapterOnPage(chapterId);
  } else {
    reading->FillReadingPage(kChapterFailureText, title, chapterId);
    reading->ScrollPageToTop();
  }
}

// On failure the fallbacks run from least to most disruptive: a list already on screen stays, then
// the saved list page is shown, then another source is tried, and the error page comes last.
void ReaderWindow::ShowChapterListPage(bool success) {
  // Cleared first, since TryNextCandidate below may set a new status that has to outlast this
  // call.
  loadingStatus_.clear();
  const std::wstring entry = TakeQueued(chapterListQueue_);
  if (success) {
    const std::wstring text = entry.empty() ? std::wstring() : ReadTextFile(entry);
    ShowView(kReaderChapterListView);
    FillChapterListFrom(text);
    return;
  }
  if (GetVisibleView() == kReaderChapterListView) return;
  const std::wstring listPage = ChapterListPagePath(GetCurrentSourceName(), GetCurrentBookId());
  if (FileExists(listPage)) {
    ShowView(kReaderChapterListView);
    FillChapterListFrom(ReadTextFile(listPage));
    return;
  }
  // True means the opening of another source has been posted, so the current view stays until that
  // message is handled.
  if (TryNextCandidate()) return;
  if (ReaderBrowser* error = ShowView(kReaderErrorView)) {
    error->FillErrorPage(GetCurrentBookName(), GetCurrentSiteTitle());
  }
}

// Reached from chapter requests, book page fetches and WM_READER_BOOK_STATE, so it can run several
// times per opening. The shelf refresh and task row are repeated each time; the id change further
// down is not.
void ReaderWindow::NoteBookOpened(const std::wstring& source, const std::wstring& key) {
  if (source.empty() || key.empty()) return;
  if (owner_ != nullptr) {
    owner_->PostMessage(WM_SHELF_REFILL);
    owner_->AddTaskRow(source, key);
  }
  if (IsLocalImportSource(source)) return;
  // One new id per opening of the book, not one per chapter turn.
  if (source == notedSource_ && key == notedKey_) return;
  // Noted before the book is loaded and sent, so a failure there is not retried at every chapter
  // turn. LoadBook clears both fields, which allows the next attempt.
  notedSource_ = source;
  notedKey_ = key;
  BookshelfDb& db = BookshelfDb::Instance();
  BookRecord book;
  if (!db.LoadBook(source, key, book)) return;
  // The change carries the old id beside the new one, and the old id is also what the row status
  // reports when sending fails.
  const std::wstring previous = book.Uuid;
  book.Uuid = NewUuidString();
  // The new id is stored only once the change carrying it was taken.
  const bool sent =
      SyncClient::Instance().SendBookChange(change_kind::kBookAdded, previous, book, L"");
  if (sent) db.SetBookUuid(source, key, book.Uuid);
  if (owner_ != nullptr) owner_->PostRowStatus(sent, sent ? book.Uuid : previous);
}

// ---- BookDownloaderListener ----

void ReaderWindow::OnBookPageResult(BookDownloader*, int code, uint32_t flags) {
  // Here wParam 1 means failure, the reverse of the chapter and list messages, where 1 means
  // success. HandleCustomMessage accordingly tests for 0.
  PostMessage(WM_READER_BOOK_STATE, code != 0 ? 1 : 0, static_cast<intptr_t>(flags));
}

void ReaderWindow::OnChapterResult(BookDownloader*, int code, const std::wstring& text) {
  {
    CriticalSectionLock guard(queueLock_);
    // Queued before the message is posted, so the handler finds the entry waiting.
    chapterTextQueue_.push_back(text);
  }
  PostMessage(WM_READER_CHAPTER_TEXT_READY, code == 0 ? 1 : 0, 0);
}

void ReaderWindow::OnChapterListResult(BookDownloader*, int code, bool fromStoredPage,
                                       const std::wstring& text) {
  {
    CriticalSectionLock guard(queueLock_);
    chapterListQueue_.push_back(text);
  }
  // The last argument is 1 only for a successful result from a stored page: code 0 with
  // fromStoredPage posts 1 and 1, while any failure posts 0 and 0.
  PostMessage(WM_READER_CHAPTER_LIST_READY, code == 0 ? 1 : 0, code == 0 && fromStoredPage ? 1 : 0);
}

void ReaderWindow::OnChapterRequested(const std::wstring& chapterId) {
  {
    CriticalSectionLock guard(downloaderLock_);
    if (!pageDownloader_) return;
    if (firstChapterPending_) {
      firstChapterPending_ = false;
      if (backgroundDownloader_) {
        // Copied again although LoadBook already did so, because pageDownloader_ may have learned
        // more about the book since then.
        backgroundDownloader_->CopyFrom(*pageDownloader_);
        backgroundDownloader_->Start(0, false);
      }
    }
  }
  // Called after the block above ends, as it takes downloaderLock_ itself for its own copy of the
  // book's data.
  NoteOpeningAndSetCaption(&chapterId);
}

void ReaderWindow::OnChapterFetchStarted() {
  if (ReaderBrowser* reading = ShowView(kReaderReadingView)) {
    reading->CallPageScript(L"loading", {kChapterLoadingText});
  }
}

void ReaderWindow::OnBookPageFetchStarted() {
  ShowView(kReaderLoadingView);
  // No chapter is known yet, so null selects the caption with just book name and site.
  NoteOpeningAndSetCaption(nullptr);
}

// ---- Helpers ----

void ReaderWindow::NoteOpeningAndSetCaption(const std::wstring* chapterId) {
  std::wstring source;
  std::wstring key;
  std::wstring bookName;
  std::wstring siteTitle;
  {
    CriticalSectionLock guard(downloaderLock_);
    if (!pageDownloader_) return;
    source = pageDownloader_->GetSourceName();
    key = pageDownloader_->GetBookId();
    bookName = pageDownloader_->GetBookName();
    siteTitle = pageDownloader_->GetSiteTitle();
  }
  NoteBookOpened(source, key);
  std::wstring caption;
  if (chapterId != nullptr) {
    FormatString(caption, kChapterCaptionFormat, bookName, siteTitle,
                 BookshelfDb::Instance().GetChapterTitle(source, key, *chapterId));
  } else {
    FormatString(caption, kBookCaptionFormat, bookName, siteTitle);
  }
  SetCaption(caption);
}

// Combines the given page text with the current book's data and its read chapter from the
// database. It fills the list browser without switching to it; callers that want it seen call
// ShowView first.
void ReaderWindow::FillChapterListFrom(const std::wstring& pageText) {
  ReaderBrowser* list = GetChapterListBrowser();
  if (list == nullptr) return;
  std::wstring source;
  std::wstring key;
  std::wstring siteTitle;
  std::wstring intro;
  std::wstring author;
  {
    CriticalSectionLock guard(downloaderLock_);
    if (!pageDownloader_) return;
    source = pageDownloader_->GetSourceName();
    key = pageDownloader_->GetBookId();
    siteTitle = pageDownloader_->GetSiteTitle();
    intro = pageDownloader_->GetIntro();
    author = pageDownloader_->GetAuthor();
  }
  list->FillChapterListPage(BookshelfDb::Instance().GetReadChapterId(source, key), siteTitle,
                            source, key, intro, author, pageText);
}

std::wstring ReaderWindow::TakeQueued(std::vector<std::wstring>& queue) {
  CriticalSectionLock guard(queueLock_);
  // An empty queue gives an empty string, which the callers turn into empty text instead of
  // reading a file.
  if (queue.empty()) return {};
  std::wstring entry = std::move(queue.front());
  // Removal from the front keeps entries in the order their messages were posted.
  queue.erase(queue.begin());
  return entry;
}

// With A, B and C listed and A failing, A is marked and B is chosen; when B fails, C follows, and
// after C the result is false. The marks stay in sourceCandidates_, which is why both loops use
// references.
bool ReaderWindow::TryNextCandidate() {
  const std::wstring source = GetCurrentSourceName();
  SearchHitRecord chosen;
  {
    CriticalSectionLock guard(candidatesLock_);
    for (SearchHitRecord& candidate : sourceCandidates_) {
      if (candidate.Source == source) candidate.Tried = 1;
    }
    for (SearchHitRecord& candidate : sourceCandidates_) {
      if (candidate.Tried != 0) continue;
      // Marked at once: a second failure before the opening picks the next.
      candidate.Tried = 1;
      chosen = candidate;
      break;
    }
  }
  // No untried candidate was found, so chosen is still the default record.
  if (chosen.Source.empty()) return false;
  loadingStatus_ = kTryingOtherSourceText;
  // Opening replaces the downloaders' book: that runs on its own message,
  // after this one.
  return PostMessage(WM_READER_OPEN_CANDIDATE, 0, 0,
                     std::make_unique<UiValuePayload<std::pair<std::wstring, std::wstring>>>(
                         std::make_pair(chosen.Source, chosen.BookId)));
}

// Control messages are offered first, then the loading messages, and the rest go to the base
// class.
intptr_t ReaderWindow::HandleCustomMessage(UiMessage& message, bool& handled) {
  handled = true;
  if (HandleControlMessage(message)) return 0;
  switch (message.id) {
    case WM_READER_CHAPTER_LIST_READY:
      ShowChapterListPage(message.wParam == 1);
      return 0;
    case WM_READER_CHAPTER_TEXT_READY:
      ShowChapterText(message.wParam == 1);
      return 0;
    case WM_READER_BOOK_STATE:
      if (message.wParam == 0) NoteBookOpened(GetCurrentSourceName(), GetCurrentBookId());
      return 0;
    case WM_READER_OPEN_CANDIDATE: {
      using Book = UiValuePayload<std::pair<std::wstring, std::wstring>>;
      auto* book = message.PayloadAs<Book>();
      // The opening goes through the shelf window, so without an owner the message is consumed and
      // nothing opens.
      if (book != nullptr && owner_ != nullptr) {
        owner_->OpenBookForReading(book->value.first, book->value.second);
      }
      return 0;
    }
    default:
      break;
  }
  // Undoes the true set at the top, so the base class decides whether the message counts as
  // handled.
  handled = false;
  return UiWindow::HandleCustomMessage(message, handled);
}

}  // namespace lumvel
