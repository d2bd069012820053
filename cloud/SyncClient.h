#pragma once

// SyncClient: keeps the signed-in user's bookshelf in step with the
// product's service.
//
// Every change of books and groups is recorded here. Until the sync run has
// synchronised the part of the shelf that a change concerns (the groups for
// a group change, the book list for a book change) since the start or the
// last sign-out, the change waits as a pending row of the database, which
// the next sync run replays. Afterwards it becomes an upload request in an
// in-memory queue, sent by one upload task one request after the other.
//
// Durability: a queued change is written as a pending row before it is
// sent, and that row is deleted only once the service accepted the change.
// A refused or failed upload leaves the row for the next sync run; a crash
// or a restart loses nothing that was recorded.
//
// A sync run is one chain of requests on one task: reading settings,
// groups, the shelf list and the service's book list, which is merged into
// the database. Steps that succeeded since the start or the last sign-out
// are skipped by later runs (the settings are always read).
//
// Windows are reached only through the SyncMessageSink; the signed-in user
// is asked of the SyncUserSource (the user account). Nothing is sent while
// the sync base address of the settings is empty.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "cloud/SyncMessageSink.h"
#include "foundation/Records.h"
#include "foundation/Threads.h"
#include "http/HttpTaskOwner.h"

namespace lumvel {

class HttpTask;

// Who is signed in, as the sync client sees it (the user account answers).
class SyncUserSource {
 public:
  // The signed-in user's id; "" while nobody is signed in.
  virtual std::wstring SignedInUserId() = 0;

 protected:
  ~SyncUserSource() = default;
};

// One queued change, copied by value into and out of the queue.
struct ChangeRecord {
  int32_t kind = 0;         // 1 to 10 (change_kind)
  std::wstring requestUrl;  // the upload request, built when the change was recorded
  // Book changes: the book id handed in by the caller; kind 10: the settings
  // revision that the upload carries.
  std::wstring itemText;
  BookRecord book;
  std::wstring groupId;
  std::wstring groupName;
  int32_t groupOrder = 0;
  // The pending row that keeps the change until the service accepted it
  // (0: none; kind 10 never has one).
  int32_t pendingRowId = 0;
};

class SyncClient : public HttpTaskOwner {
 public:
  // Request types of the client's tasks.
  static constexpr int32_t kShelfListRequest = 1;
  static constexpr int32_t kGroupListRequest = 2;
  static constexpr int32_t kBookListRequest = 3;
  static constexpr int32_t kUploadRequest = 4;
  static constexpr int32_t kSettingsRequest = 5;

  // The process-wide client, created on first use (after the database
  // object and the download manager, so that its destructor can still use
  // them).
  static SyncClient& Instance();

  // A client of its own (tests; the program uses Instance). The database
  // object and the download manager are the process-wide ones.
  SyncClient();
  // Stops the upload task and the run, then stores the queued changes as
  // pending rows.
  ~SyncClient();
  SyncClient(const SyncClient&) = delete;
  SyncClient& operator=(const SyncClient&) = delete;

  // Where messages go and who is signed in; null: nowhere / nobody. Set
  // before changes are recorded; each must stay valid until it is replaced
  // (a window going away sets null first).
  void SetMessageSink(SyncMessageSink* sink);
  void SetUserSource(SyncUserSource* users);

  // The account's books and groups as they stand in the database before a
  // run (LoadBooksForCloudSync, LoadGroups), read now; the user account
  // calls it after switching to the user's database.
  void LoadLocalShelf();

  // ---- Recording changes ----

  // Whether the book list was merged since the start or the last sign-out.
  bool IsShelfSynced();

  // Records a book change of kind 3 to 9. True when the change was taken: a
  // book of the local-import source is taken and dropped. False without a
  // signed-in user, for another user than the signed-in one (an empty
  // `userText` means the signed-in user), for another kind, and (except kind
  // 6) for a book without source, key or name.
  bool SendBookChange(int32_t kind, const std::wstring& itemText, const BookRecord& book,
                      const std::wstring& userText);
  // Records a group change of kind 1 (stored) or 2 (deleted); nothing
  // without a signed-in user, for another user or another kind.
  void QueueGroupChange(int32_t kind, const std::wstring& userText, const ShelfGroup& group);
  // Queues an upload of the current reading settings (kind 10) when a user
  // is signed in.
  void UploadReaderSettings();

  // ---- The upload queue ----

  // Appends a copy of the record to the queue.
  void Enqueue(const ChangeRecord& record);
  // Starts the upload of the front record unless an upload is going on (the
  // running task then takes the next change itself).
  void StartUpload();
  // Handles the reply to the front record (an upload task's response) and
  // gives the next record's request ("" ends the task's chain).
  std::wstring OnUploadReply(HttpTask* task, bool failed);
  // Keeps one queued change as a pending row, unless it has one already
  // (kind 10 is never kept: the next settings step repeats it). Tells the
  // shelf window about a failed book upload (kinds 3 and 5).
  void StorePendingChange(ChangeRecord& record);
  // StorePendingChange for every queued record, front first; the queue
  // stays as it is.
  void StorePendingChanges();
  // Shutdown and sign-out: stops the upload task, keeps every queued change
  // as a pending row and empties the queue.
  void StopAndStoreQueue();

  // ---- The sync run ----

  // Starts a run unless one is going on; nothing without a signed-in user
  // or while the sync is off.
  void StartSync();
  // Ends the run and forgets which steps have succeeded (sign-out).
  void Cancel();
  // The notice that a run has finished (a request without owner).
  void SendSyncFinishedNotice();

  // HttpTaskOwner: the replies of the run task and the upload task.
  std::wstring OnResponse(HttpTask* task, bool failed, Event* stopEvent) override;
  void OnProgress(HttpTask* task, int32_t percent, double speed) override;

  // ---- State, for the windows and tests ----

  // True from StartSync until the run's chain has ended.
  bool IsSyncRunning();
  // True while the upload task works through the queue.
  bool IsUploading();
  size_t QueuedChangeCount();
  // The service's book list of the last merge (with what the replay added).
  std::vector<BookRecord> ServerBooks();
  // Whether the group step and the shelf-list step have succeeded.
  bool AreGroupsSynced();
  bool IsShelfListReceived();

 private:
  // How a recording ended.
  enum class Recorded {
    Refused,  // not taken
    Dropped,  // taken and dropped (local-import source)
    Pending,  // kept as a pending row for the next sync run
    Queued,   // queued for upload (its row kept until accepted)
  };

  std::wstring SignedInUserId();
  void PostToShelf(uint32_t message, int32_t wParam = 0, const std::wstring& bookId = L"");

  // SendBookChange / QueueGroupChange on an existing pending row (`rowId`
  // non-zero: the replay of a sync run), which the queued change adopts.
  Recorded RecordBookChange(int32_t kind, const std::wstring& itemText, const BookRecord& book,
                            const std::wstring& userText, int32_t rowId);
  Recorded RecordGroupChange(int32_t kind, const std::wstring& userText, const ShelfGroup& group,
                             int32_t rowId);
  // Stops and deletes the upload task (no reply is handled afterwards).
  void StopUploadTask();
  // Row ids of the queued changes of book kinds (or group kinds).
  std::vector<int32_t> QueuedRowIds(bool groups);

  // Steps of a run, on the run task's worker thread.
  void ApplyServerSettings(HttpTask* task);
  std::wstring NextAfterSettings(HttpTask* task);
  std::wstring NextAfterGroups(HttpTask* task);
  std::wstring NextAfterShelfList(HttpTask* task);
  void MergeServerGroups(Event* stop, HttpTask* task);
  void ReadServerShelfList(Event* stop, HttpTask* task, bool failed);
  void MergeServerBooks(Event* stop, HttpTask* task, bool failed);
  // Replays the pending book changes after the book list was merged; false
  // when `stop` was set on the way.
  bool ReplayPendingBookChanges(Event* stop, const std::vector<PendingChange>& pending);

  CriticalSection queueLock_;  // queue_, uploadTask_, uploading_
  CriticalSection runLock_;    // held for the whole of StartSync and Cancel
  std::vector<ChangeRecord> queue_;
  HttpTask* uploadTask_ = nullptr;  // owned; request type 4
  // Set when an upload task is started, cleared under queueLock_ when its
  // chain ends: unlike the worker thread's running state, it never shows a
  // finishing task as busy, so no change waits for the next one.
  bool uploading_ = false;
  HttpTask* runTask_ = nullptr;  // owned by the download manager
  std::atomic<bool> runActive_{false};

  CriticalSection flagLock_;  // the three flags, the run's lists, recording
  bool groupsSynced_ = false;
  bool shelfSynced_ = false;
  bool shelfListReceived_ = false;
  std::wstring runUser_;  // the user of the current run
  std::vector<BookRecord> serverShelfList_;
  std::vector<BookRecord> serverBooks_;
  std::vector<BookRecord> localBooks_;
  std::vector<ShelfGroup> localGroups_;

  std::atomic<SyncMessageSink*> sink_{nullptr};
  std::atomic<SyncUserSource*> users_{nullptr};
};

}  // namespace lumvel
