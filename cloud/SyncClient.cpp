/*
 * Records bookshelf changes and uploads them one at a time, keeping a database row behind book and
 * group changes until the service accepts them. A recording call checks the change under
 * flagLock_, then either leaves it as a pending row or hands it to Enqueue and StartUpload. One
 * task sends the front record; OnUploadReply settles that record and returns the next request, so
 * the chain runs on while the queue holds changes. Shutdown stops the task before it stores what
 * is left.
 */
#include "cloud/SyncClient.h"

#include <algorithm>

#include "cloud/SyncChangeKinds.h"
#include "cloud/SyncProtocol.h"
#include "database/Database.h"
#include "foundation/Json.h"
#include "http/DownloadManager.h"
#include "http/HttpTask.h"

namespace lumvel {

SyncClient& SyncClient::Instance() {
  static SyncClient client;
  return client;
}

SyncClient::SyncClient() {
  // Constructed first, these outlive the client: its destructor stores the
  // unsent changes and removes its run task.
  BookshelfDb::Instance();
  DownloadManager::Instance();
}

SyncClient::~SyncClient() {
  {
    // StartSync and Cancel hold this lock throughout, so neither can be working on the run task
    // while it is removed.
    CriticalSectionLock run(runLock_);
    if (runTask_ != nullptr) DownloadManager::Instance().RemoveTask(runTask_);
    runTask_ = nullptr;
  }
  // The upload ends before the queue is stored, so no reply can erase a record during that loop.
  StopUploadTask();
  StorePendingChanges();
}

void SyncClient::SetMessageSink(SyncMessageSink* sink) { sink_ = sink; }

void SyncClient::SetUserSource(SyncUserSource* users) { users_ = users; }

void SyncClient::LoadLocalShelf() {
  std::vector<BookRecord> books;
  std::vector<ShelfGroup> groups;
  BookshelfDb& db = BookshelfDb::Instance();
  db.LoadBooksForCloudSync(books);
  db.LoadGroups(groups);
  // The lock is taken after the database reads: recording is not held up by them, and both lists
  // change together.
  CriticalSectionLock flags(flagLock_);
  localBooks_ = std::move(books);
  localGroups_ = std::move(groups);
}

std::wstring SyncClient::SignedInUserId() {
  // Copied once, so that a SetUserSource(nullptr) on another thread cannot turn the pointer null
  // between the test and the call.
  SyncUserSource* users = users_;
  return users != nullptr ? users->SignedInUserId() : std::wstring();
}

void SyncClient::PostToShelf(uint32_t message, int32_t wParam, const std::wstring& bookId) {
  SyncMessageSink* sink = sink_;
  if (sink != nullptr) sink->PostToShelf(message, wParam, bookId);
}

bool SyncClient::IsShelfSynced() {
  CriticalSectionLock flags(flagLock_);
  return shelfSynced_;
}

bool SyncClient::AreGroupsSynced() {
  CriticalSectionLock flags(flagLock_);
  return groupsSynced_;
}

bool SyncClient::IsShelfListReceived() {
  CriticalSectionLock flags(flagLock_);
  return shelfListReceived_;
}

// ---- Recording ----

bool SyncClient::SendBookChange(int32_t kind, const std::wstring& itemText, const BookRecord& book,
                                const std::wstring& userText) {
  return RecordBookChange(kind, itemText, book, userText, 0) != Recorded::Refused;
}

SyncClient::Recorded SyncClient::RecordBookChange(int32_t kind, const std::wstring& itemText,
                                                  const BookRecord& book,
                                                  const std::wstring& userText, int32_t rowId) {
  // Held from the checks to the queueing, so shelfSynced_ cannot change between choosing the
  // pending row and acting on that choice.
  CriticalSectionLock flags(flagLock_);
  // Tested before the user, so a local-import book counts as taken even when nobody is signed in.
  if (IsLocalImportSource(book.Source)) return Recorded::Dropped;
  const std::wstring user = SignedInUserId();
  if (user.empty()) return Recorded::Refused;
  if (!userText.empty() && userText != user) return Recorded::Refused;
  if (!IsBookChangeKind(kind)) return Recorded::Refused;
  // Clearing the history concerns no single book, so kind 6 passes without source, id and title.
  if (kind != change_kind::kHistoryCleared &&
      (book.Source.empty() || book.BookId.empty() || book.Title.empty()))
    return Recorded::Refused;

  BookshelfDb& db = BookshelfDb::Instance();
  if (!shelfSynced_) {
    // A non-zero rowId means that the change came from an existing row; adding another would
    // replay it twice.
    if (rowId == 0) db.AddPendingBookChange(user, itemText, ChangeKindName(kind), book);
    return Recorded::Pending;
  }
  ChangeRecord record;
  record.kind = kind;
  record.itemText = itemText;
  record.book = book;
  record.requestUrl = BookChangeUrl(kind, user, book);
  // Stored before it is sent; the row goes once the service accepted it.
  if (rowId == 0) db.AddPendingBookChange(user, itemText, ChangeKindName(kind), book, &rowId);
  record.pendingRowId = rowId;
  // With the sync off the row waits for a run that can send it.
  if (record.requestUrl.empty()) return Recorded::Pending;
  // queueLock_ is taken inside flagLock_ here. OnUploadReply holds queueLock_, so taking flagLock_
  // there could deadlock.
  Enqueue(record);
  StartUpload();
  return Recorded::Queued;
}

void SyncClient::QueueGroupChange(int32_t kind, const std::wstring& userText,
                                  const ShelfGroup& group) {
  // Row id 0 marks a new change. The outcome is discarded, so the caller does not learn of a
  // refusal.
  RecordGroupChange(kind, userText, group, 0);
}

SyncClient::Recorded SyncClient::RecordGroupChange(int32_t kind, const std::wstring& userText,
                                                   const ShelfGroup& group, int32_t rowId) {
  CriticalSectionLock flags(flagLock_);
  const std::wstring user = SignedInUserId();
  if (user.empty() || (!userText.empty() && userText != user) || !IsGroupChangeKind(kind))
    return Recorded::Refused;

  BookshelfDb& db = BookshelfDb::Instance();
  const std::wstring kindName = ChangeKindName(kind);
  // Groups have their own flag: a group change can be uploaded while book changes still wait for
  // the book list.
  if (!groupsSynced_) {
    if (rowId == 0) db.AddPendingGroupChange(user, group.Id, kindName, group.Name, group.Order);
    return Recorded::Pending;
  }
  ChangeRecord record;
  record.kind = kind;
  record.groupId = group.Id;
  record.groupName = group.Name;
  record.groupOrder = group.Order;
  record.requestUrl = GroupChangeUrl(kind, user, group);
  if (rowId == 0) {
    db.AddPendingGroupChange(user, group.Id, kindName, group.Name, group.Order, &rowId);
  }
  record.pendingRowId = rowId;
  // The row exists by now, so the change is kept although there is no address to send it to.
  if (record.requestUrl.empty()) return Recorded::Pending;
  Enqueue(record);
  StartUpload();
  return Recorded::Queued;
}

void SyncClient::UploadReaderSettings() {
  CriticalSectionLock flags(flagLock_);
  const std::wstring user = SignedInUserId();
  if (user.empty()) return;
  ReaderSettings settings;
  BookshelfDb::Instance().LoadReaderSettings(settings);
  ChangeRecord record;
  record.kind = change_kind::kSettingsUploaded;
  // The revision travels with the record, so acceptance marks the one that was sent as synced,
  // even if the settings have changed since.
  record.itemText = settings.SettingsRevision;
  record.requestUrl = SettingsUploadUrl(user, settings);
  if (record.requestUrl.empty()) return;
  Enqueue(record);
  StartUpload();
}

// ---- Upload queue ----

void SyncClient::Enqueue(const ChangeRecord& record) {
  CriticalSectionLock guard(queueLock_);
  queue_.push_back(record);
}

void SyncClient::StartUpload() {
  CriticalSectionLock guard(queueLock_);
  // During an upload nothing needs starting: OnUploadReply finds the appended record under this
  // same lock and returns its request.
  if (queue_.empty() || uploading_) return;
  // The last task's chain has ended (uploading_ is cleared inside its last
  // callback), so it takes no lock of ours any more: stopping and joining it
  // here cannot wait on this thread.
  if (uploadTask_ != nullptr) {
    uploadTask_->Stop();
    delete uploadTask_;
    uploadTask_ = nullptr;
  }
  auto* task = new HttpTask(this);
  task->ClientTag = ServiceClientTag;
  task->AutoRemove = 0;
  task->RequestType = kUploadRequest;
  uploadTask_ = task;
  uploading_ = true;
  // The front record stays in the queue while its request is out, so stopping the task midway
  // still leaves it to be stored.
  task->Start(queue_.front().requestUrl, L"");
}

std::wstring SyncClient::OnUploadReply(HttpTask* task, bool failed) {
  CriticalSectionLock guard(queueLock_);
  if (queue_.empty()) {
    uploading_ = false;
    return L"";
  }
  // A reference into the vector, valid until the erase below; queueLock_ keeps Enqueue from
  // reallocating it meanwhile.
  ChangeRecord& sent = queue_.front();
  Json::Value root;
  // A finished transfer is not enough: the reply must also parse as a success, and a failed
  // request's body is not looked at.
  const bool accepted = !failed && ParseServiceReply(task->GetBodyString(), root);
  BookshelfDb& db = BookshelfDb::Instance();
  if (!accepted) {
    // The row stays (or is written now) for the next sync run.
    StorePendingChange(sent);
  } else {
    if (sent.kind == change_kind::kBookAdded || sent.kind == change_kind::kBookChanged) {
      PostToShelf(WM_BOOK_ROW_STATUS, kRowStatusUploaded, sent.book.Uuid);
    }
    if (sent.kind == change_kind::kSettingsUploaded) db.SetSyncedSettingsRevision(sent.itemText);
    if (sent.pendingRowId != 0) {
      // Group and book rows are deleted by separate calls, so the kind must pick the one that the
      // row id belongs to.
      if (IsGroupChangeKind(sent.kind)) {
        db.DeletePendingGroupChange(sent.pendingRowId);
      } else {
        db.DeletePendingBookChange(sent.pendingRowId);
      }
    }
  }
  // Erased whether accepted or not, so one refused change cannot block the rest. With A and B
  // queued and A refused, A's row stays, A leaves the queue and B's request is returned with
  // uploading_ still true.
  queue_.erase(queue_.begin());
  if (!queue_.empty() && queue_.front().kind >= change_kind::kGroupStored &&
      queue_.front().kind <= change_kind::kSettingsUploaded) {
    return queue_.front().requestUrl;
  }
  // Cleared under the lock that covered the look at the queue, so a change appended right
  // afterwards makes StartUpload create a new task.
  uploading_ = false;
  return L"";
}

void SyncClient::StorePendingChange(ChangeRecord& record) {
  BookshelfDb& db = BookshelfDb::Instance();
  const int32_t kind = record.kind;
  if (kind == change_kind::kBookAdded || kind == change_kind::kBookChanged) {
    PostToShelf(WM_BOOK_ROW_STATUS, kRowStatusFailed, record.book.Uuid);
  }
  // Comes after the message, so the shelf window hears of the failure even when the row already
  // exists.
  if (record.pendingRowId != 0) return;
  // The record does not hold its user, so the one signed in now is written to the row; storing
  // must therefore happen before the user changes.
  const std::wstring user = SignedInUserId();
  if (IsGroupChangeKind(kind)) {
    // The new row's id goes into the record, so storing the same record again adds no second row.
    db.AddPendingGroupChange(user, record.groupId, ChangeKindName(kind), record.groupName,
                             record.groupOrder, &record.pendingRowId);
  } else if (IsBookChangeKind(kind)) {
    db.AddPendingBookChange(user, record.itemText, ChangeKindName(kind), record.book,
                            &record.pendingRowId);
  }
}

void SyncClient::StorePendingChanges() {
  CriticalSectionLock guard(queueLock_);
  for (ChangeRecord& record : queue_) StorePendingChange(record);
}

void SyncClient::StopUploadTask() {
  HttpTask* upload = nullptr;
  {
    CriticalSectionLock guard(queueLock_);
    // Detached under the lock, so a concurrent StartUpload cannot delete the same task.
    upload = uploadTask_;
    uploadTask_ = nullptr;
    uploading_ = false;
  }
  // Outside the queue lock: a reply being handled needs it to finish, and
  // Stop waits for that.
  if (upload != nullptr) {
    upload->Stop();
    delete upload;
  }
}

void SyncClient::StopAndStoreQueue() {
  // Must come first: a reply handled after the loop could otherwise meet an emptied queue, and its
  // row would stay although the service had accepted the change.
  StopUploadTask();
  CriticalSectionLock guard(queueLock_);
  for (ChangeRecord& record : queue_) StorePendingChange(record);
  queue_.clear();
}

std::vector<int32_t> SyncClient::QueuedRowIds(bool groups) {
  std::vector<int32_t> ids;
  CriticalSectionLock guard(queueLock_);
  for (const ChangeRecord& record : queue_) {
    // With `groups` false the kind test alone would admit kind 10, but such a record has row id 0
    // and is left out.
    if (record.pendingRowId != 0 && IsGroupChangeKind(record.kind) == groups) {
      ids.push_back(record.pendingRowId);
    }
  }
  return ids;
}

bool SyncClient::IsUploading() {
  CriticalSectionLock guard(queueLock_);
  return uploading_;
}

size_t SyncClient::QueuedChangeCount() {
  CriticalSectionLock guard(queueLock_);
  return queue_.size();
}

}  // namespace lumvel
