// The last step of a sync run: merging the service's book list into the
// database and replaying the book changes that waited as pending rows.

#include <algorithm>
#include <unordered_map>

#include "cloud/SyncChangeKinds.h"
#include "cloud/SyncClient.h"
#include "cloud/SyncReplies.h"
#include "database/Database.h"
#include "foundation/Json.h"
#include "foundation/StringUtil.h"
#include "http/HttpTask.h"
#include "sources/SiteRuleStore.h"

namespace lumvel {

namespace {

// Addresses of books that no program uploaded, from the site rules.
class RuleAddresses : public BookAddressSource {
 public:
  std::wstring BookPageUrl(const std::wstring& source, const std::wstring& key) override {
    return SiteRuleStore::Instance().BuildUrlFromTemplate(source, key);
  }
  // The list id is the book's URL key, the second key some sites put into
  // their chapter-list addresses.
  std::wstring ChapterListUrl(const std::wstring& source, const std::wstring& listId,
                              const std::wstring& key) override {
    if (listId.empty() || key.empty()) return L"";
    return SiteRuleStore::Instance().BuildUrlFromTemplate2(source, key, listId);
  }
};

bool Stopped(Event* stop) { return stop != nullptr && stop->IsSet(); }

bool SameBook(const BookRecord& a, const BookRecord& b) {
  return CompareNoCase(a.Source, b.Source) == 0 && CompareNoCase(a.BookId, b.BookId) == 0;
}

// Marks a pending change that must not be replayed; never stored.
constexpr int32_t kDiscarded = -1;

}  // namespace

void SyncClient::MergeServerBooks(Event* stop, HttpTask* task, bool failed) {
  if (failed) return;
  Json::Value root;
  if (!ParseServiceReply(task->GetBodyString(), root)) return;
  const Json::Value& payload = ReplyData(root);
  // A payload that is no list would take every book off the shelf.
  if (!payload.isArray()) return;

  std::vector<BookRecord> shelfList;
  {
    CriticalSectionLock flags(flagLock_);
    shelfList = serverShelfList_;
  }
  RuleAddresses addresses;
  std::vector<BookRecord> books;
  std::vector<BookRecord> upload;
  if (!ReadServerBookList(payload, shelfList, addresses, stop, books, upload)) return;

  BookshelfDb& db = BookshelfDb::Instance();
  std::vector<BookRecord> localBooks;
  {
    CriticalSectionLock flags(flagLock_);
    serverBooks_ = books;
    localBooks = localBooks_;
  }
  db.StoreBooks(books);

  // Flags that the service no longer has are taken back; a local book is
  // compared with the first service record of its id.
  std::unordered_map<std::wstring, const BookRecord*> byId;
  for (const BookRecord& book : books) byId.emplace(book.Uuid, &book);
  for (const BookRecord& local : localBooks) {
    if (IsLocalImportSource(local.Source)) continue;
    auto found = byId.find(local.Uuid);
    if (found == byId.end()) continue;
    const BookRecord& server = *found->second;
    if (server.ReadFlag == 0 && local.ReadFlag == 1) {
      db.ClearBookReadFlag(local.Source, local.BookId);
    }
    if (server.OnShelf == 0 && local.OnShelf == 1) {
      db.RemoveBookFromShelf(local.Source, local.BookId);
    }
  }

  {
    CriticalSectionLock flags(flagLock_);
    // Read before the uploads below add rows of their own.
    std::vector<PendingChange> pending;
    db.LoadPendingBookChanges(pending);
    shelfSynced_ = true;
    for (const BookRecord& book : upload) {
      SendBookChange(change_kind::kBookAdded, book.Uuid, book, L"");
    }
    if (!ReplayPendingBookChanges(stop, pending)) return;
  }
  StartUpload();
  PostToShelf(WM_SHELF_RELOAD_LISTS);
  PostToShelf(WM_SYNC_FINISHED);
  PostToShelf(WM_SHELF_SYNCED);
  SendSyncFinishedNotice();
}

// Runs under flagLock_.
bool SyncClient::ReplayPendingBookChanges(Event* stop, const std::vector<PendingChange>& pending) {
  BookshelfDb& db = BookshelfDb::Instance();
  const std::vector<int32_t> queued = QueuedRowIds(false);

  // First pass: a change whose book the service now keeps under its id at
  // another source or key is stale and is not replayed. Books are matched
  // by id or by source and key, never by name: two books of one name on two
  // sites are two books.
  std::vector<int32_t> kinds;
  kinds.reserve(pending.size());
  for (const PendingChange& change : pending) {
    int32_t kind = ChangeKindFromName(change.KindName);
    bool sameBook = false;
    bool movedBook = false;
    for (const BookRecord& server : serverBooks_) {
      if (Stopped(stop)) return false;
      if (SameBook(server, change.Book)) {
        sameBook = true;
        break;
      }
      if (!change.ChangeText.empty() && server.Uuid == change.ChangeText) movedBook = true;
    }
    if (movedBook && !sameBook && IsBookChangeKind(kind) && kind != change_kind::kHistoryCleared) {
      kind = kDiscarded;
    }
    kinds.push_back(kind);
  }

  for (size_t i = 0; i < pending.size(); ++i) {
    const PendingChange& change = pending[i];
    const int32_t kind = kinds[i];
    // Rows of changes in the upload queue are being sent already.
    if (std::find(queued.begin(), queued.end(), change.RowId) != queued.end()) continue;
    if (kind == kDiscarded || kind == change_kind::kNone) {
      // The row goes; the book's chapters stay (they are the user's data).
      db.DeletePendingBookChange(change.RowId);
      continue;
    }
    if (!IsBookChangeKind(kind)) continue;  // not a book change: the row stays

    bool replay = false;
    if (kind == change_kind::kHistoryCleared) {
      // The clear happened after what the service says of the read flags:
      // it is applied again here and sent, and later changes still find
      // their books.
      db.ClearBookReadFlag(L"", L"");
      for (BookRecord& server : serverBooks_) server.ReadFlag = 0;
      replay = true;
    } else {
      if (kind == change_kind::kBookAdded || kind == change_kind::kSharedBookTaken) {
        bool known = false;
        for (const BookRecord& server : serverBooks_) {
          if (Stopped(stop)) return false;
          if (SameBook(server, change.Book)) {
            known = true;
            break;
          }
        }
        if (!known) {
          serverBooks_.push_back(change.Book);
          replay = true;
        }
      }
      if (!replay) {
        for (const BookRecord& server : serverBooks_) {
          if (Stopped(stop)) return false;
          if (server.Uuid == change.ChangeText) {
            replay = true;
            break;
          }
        }
      }
    }
    if (!replay) {
      db.DeletePendingBookChange(change.RowId);
      continue;
    }

    switch (kind) {
      case change_kind::kBookAdded:
      case change_kind::kBookChanged:
      case change_kind::kSharedBookTaken:
      case change_kind::kBookOther:
        db.StoreBook(change.Book);
        break;
      case change_kind::kBookRemoved:
        db.RemoveBookFromShelf(change.Book.Source, change.Book.BookId);
        db.ClearBookReadFlag(change.Book.Source, change.Book.BookId);
        break;
      case change_kind::kBookOffShelf:
        db.RemoveBookFromShelf(change.Book.Source, change.Book.BookId);
        break;
      default:
        break;
    }
    // The queued change adopts the row, which stays until the service
    // accepted it; a change that cannot be sent at all leaves no row.
    const Recorded recorded =
        RecordBookChange(kind, change.ChangeText, change.Book, change.UserId, change.RowId);
    if (recorded != Recorded::Queued && recorded != Recorded::Pending) {
      db.DeletePendingBookChange(change.RowId);
    }
  }
  return true;
}

}  // namespace lumvel
