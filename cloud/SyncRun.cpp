// The sync run: settings, groups and the shelf list (the book-list merge is
// in SyncMerge.cpp).

#include <algorithm>

#include "cloud/SyncChangeKinds.h"
#include "cloud/SyncClient.h"
#include "cloud/SyncProtocol.h"
#include "cloud/SyncReplies.h"
#include "database/Database.h"
#include "database/Schema.h"
#include "foundation/Json.h"
#include "foundation/StringUtil.h"
#include "foundation/Uuid.h"
#include "http/DownloadManager.h"
#include "http/HttpTask.h"

namespace lumvel {

namespace {

// A list reply the step may act on: JSON, the success status and an array
// payload. Anything else (a failed exchange, a page that is not JSON, a
// refusal, a missing or garbled payload) changes nothing: acting on it
// would take groups and shelf flags away.
bool ReadListReply(HttpTask* task, Json::Value& root) {
  return ParseServiceReply(task->GetBodyString(), root) && ReplyData(root).isArray();
}

bool Stopped(Event* stop) { return stop != nullptr && stop->IsSet(); }

const ShelfGroup* FindByName(const std::vector<ShelfGroup>& groups, const std::wstring& name) {
  for (const ShelfGroup& group : groups) {
    if (group.Name == name) return &group;
  }
  return nullptr;
}

bool HasId(const std::vector<ShelfGroup>& groups, const std::wstring& id) {
  return std::any_of(groups.begin(), groups.end(),
                     [&](const ShelfGroup& group) { return group.Id == id; });
}

bool Contains(const std::vector<int32_t>& ids, int32_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The order the service's settings are stored in: the record's, but the
// line spacing before the text width.
constexpr ReadingSetting kServerSettingsOrder[] = {
    ReadingSetting::Theme,           ReadingSetting::FontFamily,       ReadingSetting::FontSize,
    ReadingSetting::ScrollSpeed,     ReadingSetting::PageTurnInterval, ReadingSetting::ReaderSwitch,
    ReadingSetting::BackgroundImage, ReadingSetting::BackgroundColor,  ReadingSetting::FontColor,
    ReadingSetting::LineSpacing,     ReadingSetting::TextWidth,
};

// True when `order` names every reading setting once.
constexpr bool NamesEverySettingOnce(const ReadingSetting (&order)[kReadingSettingCount]) {
  for (const ReadingSettingDef& def : kReadingSettings) {
    int count = 0;
    for (ReadingSetting setting : order) count += setting == def.setting ? 1 : 0;
    if (count != 1) return false;
  }
  return true;
}
static_assert(NamesEverySettingOnce(kServerSettingsOrder));

}  // namespace

// ---- Start, cancel, dispatch ----

void SyncClient::StartSync() {
  CriticalSectionLock run(runLock_);
  const std::wstring user = SignedInUserId();
  if (user.empty()) return;
  const std::wstring url = SettingsDownloadUrl(user);
  if (url.empty()) return;  // the sync is off

  DownloadManager& manager = DownloadManager::Instance();
  if (runTask_ != nullptr && manager.ContainsTask(runTask_)) {
    if (runActive_) return;
    manager.RemoveTask(runTask_);
  }
  runTask_ = nullptr;
  {
    CriticalSectionLock flags(flagLock_);
    runUser_ = user;
    if (!shelfListReceived_) PostToShelf(WM_SYNC_BUSY);
    if (!shelfSynced_) PostToShelf(WM_SYNC_SHELF_EMPTY_CHECK);
  }
  auto* task = new HttpTask(this);
  task->ClientTag = ServiceClientTag;
  task->AutoRemove = 0;
  task->RequestType = kSettingsRequest;
  runTask_ = task;
  runActive_ = true;
  manager.AddTask(task, url);
}

void SyncClient::Cancel() {
  {
    CriticalSectionLock run(runLock_);
    if (runTask_ != nullptr) DownloadManager::Instance().RemoveTask(runTask_);
    runTask_ = nullptr;
    runActive_ = false;
  }
  CriticalSectionLock flags(flagLock_);
  groupsSynced_ = false;
  shelfSynced_ = false;
  shelfListReceived_ = false;
}

bool SyncClient::IsSyncRunning() { return runActive_; }

void SyncClient::SendSyncFinishedNotice() {
  const std::wstring user = SignedInUserId();
  if (user.empty()) return;
  const std::wstring url = SyncFinishedNoticeUrl(user);
  if (url.empty()) return;
  auto* task = new HttpTask();
  task->ClientTag = ServiceClientTag;
  DownloadManager::Instance().AddTask(task, url);
}

std::wstring SyncClient::OnResponse(HttpTask* task, bool failed, Event* stopEvent) {
  std::wstring next;
  switch (task->RequestType) {
    case kSettingsRequest:
      ApplyServerSettings(task);
      next = NextAfterSettings(task);
      break;
    case kGroupListRequest:
      if (!failed) MergeServerGroups(stopEvent, task);
      next = NextAfterGroups(task);
      break;
    case kShelfListRequest:
      ReadServerShelfList(stopEvent, task, failed);
      next = NextAfterShelfList(task);
      break;
    case kBookListRequest:
      MergeServerBooks(stopEvent, task, failed);
      break;
    case kUploadRequest:
      return OnUploadReply(task, failed);
    default:
      break;
  }
  // Only the current run task calls back with these types: a task is
  // removed only once its chain has ended, or with its callbacks cut.
  if (next.empty()) runActive_ = false;
  return next;
}

void SyncClient::OnProgress(HttpTask*, int32_t, double) {}

std::wstring SyncClient::NextAfterSettings(HttpTask* task) {
  {
    CriticalSectionLock flags(flagLock_);
    if (!groupsSynced_) {
      task->RequestType = kGroupListRequest;
      return GroupListUrl(runUser_);
    }
  }
  return NextAfterGroups(task);
}

std::wstring SyncClient::NextAfterGroups(HttpTask* task) {
  {
    CriticalSectionLock flags(flagLock_);
    if (!shelfListReceived_) {
      task->RequestType = kShelfListRequest;
      return ShelfListUrl(runUser_);
    }
  }
  return NextAfterShelfList(task);
}

std::wstring SyncClient::NextAfterShelfList(HttpTask* task) {
  CriticalSectionLock flags(flagLock_);
  if (shelfSynced_) return L"";
  task->RequestType = kBookListRequest;
  return BookListUrl(runUser_);
}

// ---- Settings ----

void SyncClient::ApplyServerSettings(HttpTask* task) {
  Json::Value root;
  if (!ParseServiceReply(task->GetBodyString(), root)) return;
  const Json::Value& payload = ReplyData(root);
  if (!payload.isNull() && !payload.isObject()) return;

  if (payload.isObject()) {
    BookshelfDb& db = BookshelfDb::Instance();
    ServerSettings server;
    ReadServerSettings(payload, server);
    const std::wstring synced = db.GetSyncedSettingsRevision();
    const std::wstring local = db.GetSettingsRevision();
    if (!server.HasRevision || (server.Revision == synced && local != synced)) {
      // The service has nothing newer; the local settings go up.
      UploadReaderSettings();
    } else {
      ReaderSettings values = server.Values;
      const bool oldForm = values.LineSpacing.empty();
      if (oldForm) {
        // The older member, unless it is below 160: then the setting's
        // default.
        values.LineSpacing = StringToInt(server.OldLineSpacing) < 160
                                 ? ReadingSettingDefOf(ReadingSetting::LineSpacing).fallback
                                 : server.OldLineSpacing;
      }
      for (ReadingSetting setting : kServerSettingsOrder) {
        db.SetReadingSetting(setting, values.*ReadingSettingDefOf(setting).field);
      }
      db.SetSyncedSettingsRevision(server.Revision);
      db.SetSettingsRevision(server.Revision);
      if (oldForm) {
        // The service gets the settings again in the current member.
        db.SetSettingsRevision(NewUuidString());
        UploadReaderSettings();
      }
    }
  }
  SyncMessageSink* sink = sink_;
  if (sink != nullptr) sink->PostToReader(WM_ACCOUNT_PROFILE_READY);
}

// ---- Groups ----

void SyncClient::MergeServerGroups(Event* stop, HttpTask* task) {
  Json::Value root;
  if (!ReadListReply(task, root)) return;
  std::vector<ServerGroup> entries;
  if (!ReadServerGroups(ReplyData(root), stop, entries)) return;

  std::vector<ShelfGroup> deleteList;
  std::vector<ShelfGroup> storeList;
  std::vector<ShelfGroup> fullList;
  for (const ServerGroup& entry : entries) {
    if (!entry.HasData) {
      // Keyed without data: the key goes, and comes back with an id.
      ShelfGroup group{L"", entry.Key, 0};
      deleteList.push_back(group);
      group.Id = NewUuidString();
      storeList.push_back(group);
      fullList.push_back(group);
      continue;
    }
    ShelfGroup group = entry.Data;
    if (group.Name != entry.Key) {
      deleteList.push_back({group.Id, entry.Key, group.Order});
      group.Id = NewUuidString();
      storeList.push_back(group);
    } else if (group.Id.empty()) {
      group.Id = NewUuidString();
      storeList.push_back(group);
    }
    fullList.push_back(group);
  }

  BookshelfDb& db = BookshelfDb::Instance();
  for (const ShelfGroup& group : fullList) db.UpdateGroup(group);
  std::vector<ShelfGroup> localGroups;
  {
    CriticalSectionLock flags(flagLock_);
    localGroups = localGroups_;
  }
  for (const ShelfGroup& local : localGroups) {
    if (FindByName(fullList, local.Name) == nullptr) db.DeleteGroup(local.Name);
  }

  CriticalSectionLock flags(flagLock_);
  // Read before the changes below add rows of their own; rows of changes
  // still in the upload queue are being sent already.
  std::vector<GroupChangeRecord> pending;
  db.LoadPendingGroupChanges(pending);
  const std::vector<int32_t> queued = QueuedRowIds(true);

  groupsSynced_ = true;
  for (const ShelfGroup& group : deleteList) {
    QueueGroupChange(change_kind::kGroupDeleted, L"", group);
  }
  for (const ShelfGroup& group : storeList) {
    QueueGroupChange(change_kind::kGroupStored, L"", group);
  }

  for (const GroupChangeRecord& row : pending) {
    if (Stopped(stop)) return;
    if (row.KindName.find(kGroupTable) == std::wstring::npos || Contains(queued, row.RowId)) {
      continue;
    }
    const int32_t kind = ChangeKindFromName(row.KindName);
    const ShelfGroup group{row.ChangeText, row.GroupName, row.GroupOrder};
    bool replay = false;
    if (kind == change_kind::kGroupStored) {
      replay = FindByName(fullList, row.GroupName) == nullptr;
      if (replay) fullList.push_back(group);
    } else {
      replay = IsGroupChangeKind(kind) && HasId(fullList, row.ChangeText);
    }
    Recorded recorded = Recorded::Refused;
    if (replay) {
      if (kind == change_kind::kGroupStored) {
        db.AddGroup(row.ChangeText, row.GroupName);
      } else {
        db.DeleteGroup(row.GroupName);
      }
      recorded = RecordGroupChange(kind, row.UserId, group, row.RowId);
    }
    // A replayed change keeps its row until the service has accepted it.
    if (recorded != Recorded::Queued && recorded != Recorded::Pending) {
      db.DeletePendingGroupChange(row.RowId);
    }
  }
  PostToShelf(WM_GROUPS_CHANGED);
}

// ---- Shelf list ----

void SyncClient::ReadServerShelfList(Event* stop, HttpTask* task, bool failed) {
  if (failed) return;
  Json::Value root;
  if (!ReadListReply(task, root)) return;
  std::vector<BookRecord> books;
  if (!lumvel::ReadServerShelfList(ReplyData(root), stop, books)) return;
  CriticalSectionLock flags(flagLock_);
  shelfListReceived_ = true;
  serverShelfList_ = std::move(books);
}

std::vector<BookRecord> SyncClient::ServerBooks() {
  CriticalSectionLock flags(flagLock_);
  return serverBooks_;
}

}  // namespace lumvel
