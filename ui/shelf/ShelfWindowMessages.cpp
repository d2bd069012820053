// Private messages, the task-event queue and the listeners on worker threads.

#include "ui/shelf/ShelfWindow.h"

#include "database/BookPaths.h"
#include "database/Database.h"
#include "foundation/AppFolders.h"
#include "foundation/Settings.h"
#include "foundation/StringUtil.h"
#include "ui/app/DataUpgrade.h"
#include "ui/browser/LibraryBrowser.h"
#include "ui/browser/PageBrowser.h"
#include "ui/dialogs/InfoPopup.h"
#include "ui/kit/UiApplication.h"
#include "ui/kit/UiListView.h"
#include "ui/popups/NewsPopup.h"
#include "ui/popups/WebToast.h"
#include "ui/shelf/SearchResultList.h"
#include "ui/shelf/ShelfListView.h"
#include "ui/shelf/ShelfTexts.h"
#include "ui/shelf/TaskListView.h"

namespace lumvel {

namespace {

// A message for the reading window, handed to the user-interface thread
// (wParam: the message); only there may windows be looked up.
constexpr uint32_t kWmForwardToReader = 2090;

// Captions of the search panel: finished (keyword, count) and under way
// (keyword, last site, count).
constexpr wchar_t kSearchDoneCaption[] = L"“%s” 的搜索结果：共 %d 本";
// The order of the three places is fixed by the call in OnTaskEventMessage: keyword, status text,
// book count. The middle one is a site title alone or a site title joined to a book title.
constexpr wchar_t kSearchProgressCaption[] = L"正在搜索“%s”：%s，已找到 %d 本";
// Between a hit's site title and its book title in the status text.
constexpr wchar_t kStatusJoin[] = L" 找到 ";
// The page function that hands a library page its fetched reply.
constexpr wchar_t kPageSuccessCallback[] = L"successCallback";
// Where the web toast stands: this far from the work area's right and bottom.
constexpr int32_t kToastRightGap = 304;
constexpr int32_t kToastBottomGap = 224;

// A missing control or one of another type counts as 0 rows, so a caller treats it like an empty
// list.
int32_t RowCount(UiControl* list) {
  auto* view = list != nullptr ? list->As<UiListView>() : nullptr;
  return view != nullptr ? view->GetCount() : 0;
}

// The books the result list shows; their source rows are rows of the list too.
int32_t BookCount(UiControl* results) {
  auto* list = results != nullptr ? results->As<SearchResultList>() : nullptr;
  return list != nullptr ? static_cast<int32_t>(list->GetBookItems().size()) : 0;
}

}  // namespace

intptr_t ShelfWindow::HandleMessage(UiMessage& message) { return UiWindow::HandleMessage(message); }

intptr_t ShelfWindow::OnMouseWheel(UiMessage& message, bool& handled) {
  if (info_ && info_->IsWindow()) info_->ShowWindow(false, false);
  return UiWindow::OnMouseWheel(message, handled);
}

intptr_t ShelfWindow::OnHotkey(UiMessage& message, bool& handled) {
  // While hotkeyId_ is 0 no message matches, not even one whose wParam is 0.
  if (hotkeyId_ != 0 && message.wParam == hotkeyId_) ToggleBossKey();
  return UiWindow::OnHotkey(message, handled);
}

// Receives what other threads and this window post, so that controls are changed on the
// user-interface thread. A case that returns 0 leaves handled true; one that breaks out reaches
// the end, where handled turns false and the base class gets the message.
intptr_t ShelfWindow::HandleCustomMessage(UiMessage& message, bool& handled) {
  handled = true;
  switch (message.id) {
    case WM_TASK_EVENT:
      // Codes outside the range from search finished to queued, and the code 1, are not treated as
      // task events and go on to the base class.
      if (message.wParam < kTaskEventSearchFinished || message.wParam > kTaskEventQueued ||
          message.wParam == 1) {
        break;
      }
      OnTaskEventMessage(message.wParam);
      return 0;
    case WM_BOOK_ROW_STATUS: {
      // The book id travels as the message's payload and goes with it.
      auto* id = message.PayloadAs<UiValuePayload<std::wstring>>();
      auto* shelf = Find<ShelfListView>(ShelfControl::ShelfList);
      if (id == nullptr || shelf == nullptr) return 0;
      // The wire values 0, 1 and 2 become syncing, failed and synced. Any other value becomes -1,
      // and the message is then consumed without changing a row.
      const int32_t status = message.wParam == 0   ? SHELF_ROW_SYNCING
                             : message.wParam == 1 ? SHELF_ROW_SYNC_FAILED
                             : message.wParam == 2 ? SHELF_ROW_SYNCED
                                                   : -1;
      if (status >= 0) shelf->SetStatusById(id->value, status);
      return 0;
    }
    case WM_SUGGESTIONS_READY:
      OnSuggestionsReady();
      return 0;
    case WM_KEYWORD_LINKS_READY:
      OnKeywordLinksReady();
      return 0;
    case WM_CACHE_OVER_LIMIT:
      ShowStorageLimitPrompt();
      return 0;
    case WM_ACCOUNT_RESET:
      ApplyStartPage();
      return 0;
    case WM_TRAY_NOTIFY:
      OnTrayNotify(message.lParam);
      return 0;
    case WM_TASKS_CHANGED:
      OnTasksChanged();
      return 0;
    case WM_RULES_RELOAD:
      if (search_) search_->ReloadRules();
      return 0;
    case WM_SHELF_RELOAD_LISTS:
      ReloadTaskList();
      return 0;
    case WM_SHELF_REFILL:
      RefillBookLists();
      return 0;
    case WM_GROUPS_CHANGED:
      RefreshGroupList();
      return 0;
    case WM_SHOW_WEB_TOAST:
      ShowWebToastNow();
      return 0;
    case WM_OPEN_IMPORTED_BOOK:
      // The message carries no book. It opens whichever one the two fields name when the message
      // is handled, so they must be set before it is posted.
      OpenBookForReading(importedSource_, importedKey_);
      return 0;
    case WM_SHELF_SYNCED:
      OnShelfSynced();
      return 0;
    case WM_SYNC_FINISHED:
      if (UiControl* busy = Find(ShelfControl::SyncBusy)) busy->SetVisible(false);
      // Gives back the two buttons that OnUserChanged disabled while a signed-in user's shelf was
      // syncing.
      if (UiControl* all = Find(ShelfControl::CheckAllTasks)) all->SetEnabled(true);
      if (UiControl* all = Find(ShelfControl::CheckAllTasksB)) all->SetEnabled(true);
      GetPaintManager().NeedUpdate();
      return 0;
    case WM_RESULTS_READY:
      ShowSearchResults();
      return 0;
    case WM_SYNC_BUSY:
      if (UiControl* busy = Find(ShelfControl::SyncBusy)) busy->SetVisible(true);
      GetPaintManager().NeedUpdate();
      return 0;
    case WM_SYNC_SHELF_EMPTY_CHECK: {
      SetAllStatuses(2);
      UiControl* list = Find(ShelfControl::ShelfList);
      auto* page = Find<PageBrowser>(ShelfControl::ShelfPage);
      // A row count above 0 also proves that list is not null, which is why this branch uses it
      // unchecked while the other one tests it. The list and the page swap places, so one hides as
      // the other shows.
      if (RowCount(list) > 0) {
        if (page != nullptr) page->SetVisible(false);
        list->SetVisible(true);
      } else {
        if (list != nullptr) list->SetVisible(false);
        if (page != nullptr) {
          page->Navigate(ShelfPopupPagePath());
          page->SetVisible(true);
        }
      }
      GetPaintManager().NeedUpdate();
      return 0;
    }
    case WM_READER_CLOSED: {
      // reader_ is guarded by resultLock_ here as in OnUserChanged, which closes the window and
      // clears the same pointer.
      std::lock_guard<std::recursive_mutex> guard(resultLock_);
      reader_ = nullptr;
      return 0;
    }
    case WM_PROFILE_CHANGED:
      UpdateLoginArea();
      return 0;
    case WM_UPDATE_OFFER:
      // Replaced rules start the upgrade run straight away; every other offer goes through a timer
      // of 10 ms, so this handler returns before the notice is dealt with.
      if (message.wParam == kOfferRulesReplaced) {
        StartUpgradeRun();
      } else {
        SetTimer(TIMER_UPDATE_NOTICE, 10);
      }
      return 0;
    case WM_STARTUP_REPLY:
      if (auto* reply = message.PayloadAs<StartupReplyPayload>()) ApplyStartupReply(reply->body);
      return 0;
    case WM_UPGRADE_FINISHED:
      // The store's rules are shared with running downloads: they are read
      // again only while none runs, else at the next start.
      if (message.wParam == 1 && (!jobs_ || jobs_->JobCount() == 0)) {
        ReloadSiteRulesAfterUpgrade(search_.get());
      }
      return 0;
    case kWmForwardToReader:
      // wParam holds the id of the message to pass on. If no reading window is open, the message
      // is dropped.
      if (UiWindow* reader = UiWindow::FindWindow(kReaderWindowClassName)) {
        reader->PostMessage(static_cast<uint32_t>(message.wParam));
      }
      return 0;
    default:
      break;
  }
  handled = false;
  return UiWindow::HandleCustomMessage(message, handled);
}

void ShelfWindow::OnTaskEventMessage(intptr_t wParam) {
  UiControl* results = Find(ShelfControl::ResultList);
  UiControl* caption = Find(ShelfControl::SearchingCaption);
  switch (wParam) {
    case kTaskEventSearchFinished: {
      // The poll stops first, then the results are shown one last time. The count below is taken
      // from the list, so it must come after that call to include the last hits.
      KillTimer(TIMER_RESULTS_POLL);
      ShowSearchResults();
      if (results == nullptr || caption == nullptr) return;
      const int32_t count = BookCount(results);
      if (count == 0) {
        if (auto* page = Find<LibraryBrowser>(ShelfControl::SearchingPage)) {
          page->Navigate(NoResultsPagePath());
        }
      }
      std::wstring text;
      FormatString(text, kSearchDoneCaption, keyword_, count);
      caption->SetText(text);
      return;
    }
    case kTaskEventSearchProgress: {
      if (results == nullptr || caption == nullptr) return;
      std::wstring status;
      {
        std::lock_guard<std::recursive_mutex> guard(resultLock_);
        // Worker threads write statusText_, so it is copied under the lock and formatted outside
        // it. Progress messages carry no text of their own: if two hits arrive before the first
        // message is handled, both messages show the second hit.
        status = statusText_;
      }
      std::wstring text;
      FormatString(text, kSearchProgressCaption, keyword_, status, BookCount(results));
      caption->SetText(text);
      return;
    }
    case kTaskEventPageA:
    case kTaskEventPageB: {
      const bool first = wParam == kTaskEventPageA;
      auto* page = Find<LibraryBrowser>(first ? ShelfControl::LibraryPageA : ShelfControl::LibraryPageB);
      if (page == nullptr) return;
      std::wstring reply;
      {
        std::lock_guard<std::recursive_mutex> guard(resultLock_);
        // The reply is copied under the lock, and the page script runs after the lock is released,
        // so a thread storing a reply does not wait for the page.
        reply = first ? pageReplyA_ : pageReplyB_;
      }
      page->CallPageScript(kPageSuccessCallback, {reply});
      return;
    }
    case kTaskEventQueued:
      DrainTaskEvents();
      return;
    default:
      return;
  }
}

// ---- The task-event queue ----

void ShelfWindow::QueueTaskEvent(TaskEventRecord record) {
  {
    std::lock_guard<std::recursive_mutex> guard(taskLock_);
    taskEvents_.push_back(std::move(record));
  }
  PostMessage(WM_TASK_EVENT, kTaskEventQueued);
}

// Returns a copy and leaves the queue as it is, so the records are still applied by the next
// drain.
std::vector<TaskEventRecord> ShelfWindow::PendingTaskEvents() {
  std::lock_guard<std::recursive_mutex> guard(taskLock_);
  return taskEvents_;
}

void ShelfWindow::DrainTaskEvents() {
  // Taken out under the lock, applied in queue order outside it, so that a
  // producer never waits for the controls.
  std::vector<TaskEventRecord> records;
  {
    std::lock_guard<std::recursive_mutex> guard(taskLock_);
    records.swap(taskEvents_);
  }
  for (const TaskEventRecord& record : records) ApplyTaskEvent(record);
}

void ShelfWindow::ApplyTaskEvent(const TaskEventRecord& record) {
  // The observer comes before the lookup of the task list, so it sees a record even if there is no
  // list to apply it to.
  if (taskEventObserver_) taskEventObserver_(record);
  auto* tasks = Find<TaskListView>(ShelfControl::TaskList);
  if (tasks == nullptr) return;
  switch (record.type) {
    case TaskEventRecord::Finished:
      tasks->MarkRowFinished(record.source, record.key);
      break;
    case TaskEventRecord::Failed:
      tasks->MarkRowFailed(record.source, record.key);
      break;
    case TaskEventRecord::Progress:
      // The fields a and b are the chapters done and the total that OnJobProgress stored; the
      // other record types leave them unread.
      tasks->SetRowProgress(record.source, record.key, record.a, record.b);
      break;
    case TaskEventRecord::FetchAgain:
      tasks->RearmRow(record.source, record.key);
      break;
    default:
      break;
  }
}

void ShelfWindow::SetTaskEventObserverForTesting(
    std::function<void(const TaskEventRecord&)> observer) {
  taskEventObserver_ = std::move(observer);
}

void ShelfWindow::AddTaskRow(const std::wstring& source, const std::wstring& key) {
  if (Find(ShelfControl::TaskList) == nullptr) return;
  BookshelfDb& db = BookshelfDb::Instance();
  // A book that is off the shelf or cannot be loaded gets no row. A row that exists already is
  // updated from the fresh record.
  if (!db.IsBookOnShelf(source, key)) return;
  BookRecord book;
  if (!db.LoadBook(source, key, book)) return;
  if (auto* tasks = Find<TaskListView>(ShelfControl::TaskList)) tasks->AddOrUpdate(book);
}

// ---- MultiSiteSearchListener (HTTP worker threads) ----

void ShelfWindow::HitFound(const std::wstring& source, const std::wstring& bookId,
                           const std::wstring& pageUrl, const std::wstring& siteTitle,
                           const std::wstring& title, const std::wstring& author,
                           const std::wstring& latestChapter) {
  SearchHitRecord hit;
  hit.Source = source;
  hit.BookId = bookId;
  hit.PageUrl = pageUrl;
  hit.SiteTitle = siteTitle;
  hit.Title = title;
  hit.Author = author;
  hit.LatestChapterTitle = latestChapter;
  {
    std::lock_guard<std::recursive_mutex> guard(resultLock_);
    // The hit gets the keyword current at its arrival. The lock is dropped before MergeSearchHit
    // and taken again for the status text, so it is not held here across the merge.
    hit.Keyword = keyword_;
  }
  MergeSearchHit(hit);
  {
    std::lock_guard<std::recursive_mutex> guard(resultLock_);
    statusText_ = siteTitle + kStatusJoin + title;
  }
  PostMessage(WM_TASK_EVENT, kTaskEventSearchProgress);
}

void ShelfWindow::SiteFinished(const std::wstring& siteTitle) {
  {
    std::lock_guard<std::recursive_mutex> guard(resultLock_);
    // Replaces the text of the last hit by the bare site title, so the caption shows the site even
    // if it found nothing.
    statusText_ = siteTitle;
  }
  PostMessage(WM_TASK_EVENT, kTaskEventSearchProgress);
}

void ShelfWindow::AllFinished() {
  PostMessage(WM_TASK_EVENT, kTaskEventSearchFinished);
  // Posted and not called, because this runs on a worker thread while search_ is used and replaced
  // on the user-interface thread. It follows the finished event, so the results are shown before
  // the rules are read again.
  PostMessage(WM_RULES_RELOAD);
}

// ---- ShelfUpdateListener (HTTP worker thread) ----

void ShelfWindow::OnBookUpdated(ShelfUpdateChecker*, const std::wstring& source,
                                const std::wstring& bookId) {
  // QueueTaskEvent takes taskLock_ again while it is held here, which works only because the mutex
  // is recursive. The book is recorded twice: in updatedBooks_ for the news, and as an event that
  // re-arms its task row.
  std::lock_guard<std::recursive_mutex> guard(taskLock_);
  updatedBooks_.emplace_back(source, bookId);
  QueueTaskEvent({source, bookId, 0, 0, TaskEventRecord::FetchAgain});
}

void ShelfWindow::OnCheckFinished(ShelfUpdateChecker*) { PostMessage(WM_TASKS_CHANGED); }

void ShelfWindow::OnTasksChanged() {
  std::vector<std::pair<std::wstring, std::wstring>> books;
  {
    std::lock_guard<std::recursive_mutex> guard(taskLock_);
    // The swap empties the shared list, so an update is turned into news once, and the database
    // and popup work below runs outside the lock.
    books.swap(updatedBooks_);
  }
  for (const auto& [source, key] : books) AddNewsForBook(source, key);
  // With no news items the task list is not reloaded. With items it is, even if the setting keeps
  // the popup hidden.
  if (!news_ || news_->GetItems().empty()) return;
  if (AppSettings::Instance().GetShowNews()) {
    news_->ShowCurrent();
    // A popup already on show just gets its new content; sliding in is for a hidden one.
    if (!news_->IsVisible()) news_->SlideIn();
  }
  ReloadTaskList();
}

void ShelfWindow::AddNewsForBook(const std::wstring& source, const std::wstring& key) {
  if (!news_) return;
  std::wstring title;
  std::wstring author;
  std::wstring chapter;
  BookshelfDb::Instance().GetBookSummary(source, key, title, author, chapter);
  // An empty title means there is nothing to announce, so such a book is skipped.
  if (title.empty()) return;
  std::wstring cover = BookFolder(source, key, false) + kCoverFileName;
  // The cover path also serves as the image's name. If the file cannot be added as an image, the
  // default cover's description takes its place.
  if (!UiApplication::Instance().AddImage(cover)) cover = ImageDescription(kImageDefaultCover);
  news_->AddNews(source, cover, key, title, chapter);
}

// ---- NewsPopupListener ----

void ShelfWindow::OnNewsChosen(NewsPopup*, const std::wstring&, const std::wstring&) {
  // The arguments are ignored: whichever news item is chosen, the window comes up with the same
  // tab.
  ShowWindow(true, true);
  if (auto* tabs = Find<UiTabLayout>(ShelfControl::TabList)) tabs->SelectItem(1);
}

// ---- DownloadJobListener (download worker threads) ----

void ShelfWindow::OnJobFinished(BookDownloader*, const std::wstring& source,
                                const std::wstring& bookId) {
  // The two zeros fill a and b, which ApplyTaskEvent reads for progress records alone.
  QueueTaskEvent({source, bookId, 0, 0, TaskEventRecord::Finished});
}

void ShelfWindow::OnJobFailed(const std::wstring& source, const std::wstring& bookId) {
  QueueTaskEvent({source, bookId, 0, 0, TaskEventRecord::Failed});
}

void ShelfWindow::OnJobProgress(const std::wstring& source, const std::wstring& bookId,
                                int32_t done, int32_t total) {
  QueueTaskEvent({source, bookId, done, total, TaskEventRecord::Progress});
}

// ---- SyncMessageSink (any thread) ----

void ShelfWindow::PostToShelf(uint32_t message, int32_t wParam, const std::wstring& bookId) {
  std::unique_ptr<UiPayload> payload;
  // The row status is the one message that needs the book id. The payload owns its own string,
  // since the caller's reference may be gone by the time the message is handled; for other
  // messages bookId is ignored.
  if (message == WM_BOOK_ROW_STATUS) payload = std::make_unique<UiValuePayload<std::wstring>>(bookId);
  PostMessage(message, wParam, 0, std::move(payload));
}

// The id travels as wParam to this window first, because the caller may be on any thread and the
// reading window is looked up on the user-interface thread.
void ShelfWindow::PostToReader(uint32_t message) { PostMessage(kWmForwardToReader, message); }

// ---- UserAccountListener ----

void ShelfWindow::OnProfileChanged() { PostMessage(WM_PROFILE_CHANGED); }

// ---- The shelf replaced by a sync ----

void ShelfWindow::OnShelfSynced() {
  // The lists are filled before the page gives way to the shelf list, so the list appears with the
  // synced books.
  RefillBookLists();
  ShowSyncResult();
  if (UiControl* page = Find(ShelfControl::ShelfPage)) page->SetVisible(false);
  if (UiControl* list = Find(ShelfControl::ShelfList)) list->SetVisible(true);
  // This finishes before the two background jobs start, as they delete book folders and check
  // chapter files and must not overlap with it.
  MigrateBookFolders();
  StartDeleteBooksAfterSync();
  GetPaintManager().NeedUpdate();
  // The same delays as in OnUserChanged, 5 seconds and 5 minutes. That method sets these timers
  // itself only when nobody is signed in; for a signed-in user they start here, after the sync.
  SetTimer(TIMER_SHELF_CHECK, 5000);
  SetTimer(TIMER_CACHE_CLEANUP, 300000);
  StartCacheCheck();
}

void ShelfWindow::ShowWebToastNow() {
  if (toastPending_.load() == 0 || !toast_ || !toast_->IsWindow()) return;
  std::wstring address;
  {
    std::lock_guard<std::recursive_mutex> guard(resultLock_);
    address = toastAddress_;
  }
  const UiRect area = UiApplication::Instance().GetWorkArea(GetGtkWindow());
  // Moves the toast without resizing it, so the two zeros are ignored. For a work area ending at
  // 1920 by 1040, its top left corner lands at 1616, 816.
  toast_->SetWindowPos(area.right - kToastRightGap, area.bottom - kToastBottomGap, 0, 0,
                       kSwpNoSize | kSwpNoZOrder);
  toast_->LoadPage(address);
  toast_->FadeIn();
}

}  // namespace lumvel
