/*
 * Drives the sync client against a fake service and follows each change from the call that records
 * it to the reply that settles it. A change is first kept as a pending row; before a successful
 * sync it stays there, afterwards it is also queued and sent, one request at a time. An accepted
 * reply removes the row, a failed one leaves it for the next run. The tests read this from the
 * service's requests, the pending rows, the queue count and the messages posted to the shelf
 * window.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "cloud/SyncChangeKinds.h"
#include "cloud/SyncClient.h"
#include "cloud/SyncProtocol.h"
#include "foundation/ServiceAddress.h"
#include "tests/cloud/SyncFixture.h"

namespace lumvel::test {
namespace {

namespace kind = change_kind;

class SyncClientTest : public SyncTest {
 protected:
  // A first sync against the empty service: afterwards changes are queued
  // as requests.
  void SyncEmptyShelf() {
    RunSync();
    ASSERT_TRUE(client_->IsShelfSynced());
    ASSERT_TRUE(client_->AreGroupsSynced());
    // The sync's own requests and messages are dropped, so a test's counts start at zero and cover
    // only what it causes itself.
    service_.ClearRequests();
    messages_.Clear();
  }

  // The names of the books the service was asked to store, in order.
  std::vector<std::string> StoredNames() {
    // This lists what was asked, not what was accepted: a request that the service refused is in
    // it too.
    std::vector<std::string> names;
    for (const FakeServiceRequest& request : service_.RequestsTo(fake_path::kBookStore)) {
      names.push_back(request.Param("name"));
    }
    return names;
  }
};

TEST_F(SyncClientTest, BooksOfTheLocalImportSourceAreTakenButNeverSentOrKept) {
  BookRecord imported = ShelfBook(L"local", L"file.txt", L"Imported");
  EXPECT_TRUE(client_->SendBookChange(kind::kBookAdded, imported.Uuid, imported, L""));
  EXPECT_TRUE(PendingBooks().empty());
  SyncEmptyShelf();
  // The first call came before any sync, when another book would have left a row. This one comes
  // after it, when another book would be sent. Both return true and leave neither.
  EXPECT_TRUE(client_->SendBookChange(kind::kBookChanged, imported.Uuid, imported, L""));
  WaitForUploads();
  EXPECT_EQ(service_.CountOf(fake_path::kBookStore), 0u);
  EXPECT_TRUE(PendingBooks().empty());
}

TEST_F(SyncClientTest, ChangesThatCannotBeRecordedAreRefused) {
  const BookRecord complete = ShelfBook(L"alpha", L"1", L"Dune");
  struct Case {
    const char* what;
    int32_t kind;
    BookRecord book;
    std::wstring userText;
    std::wstring signedIn;
    bool taken;
  };
  BookRecord noSource = complete;
  noSource.Source.clear();
  BookRecord noKey = complete;
  noKey.BookId.clear();
  BookRecord noName = complete;
  noName.Title.clear();
  // An empty user text stands for whoever is signed in, while a named user must be that same one.
  // Clearing the history needs nothing from the record, so an empty one is taken, but a removal
  // needs the source and a change needs the key and the name.
  const Case cases[] = {
      {"complete book", kind::kBookChanged, complete, L"", kUser, true},
      {"named signed-in user", kind::kBookChanged, complete, kUser, kUser, true},
      {"history clear of an empty record", kind::kHistoryCleared, BookRecord(), L"", kUser, true},
      {"nobody signed in", kind::kBookChanged, complete, L"", L"", false},
      {"another user", kind::kBookChanged, complete, L"someone", kUser, false},
      {"removal without a source", kind::kBookRemoved, noSource, L"", kUser, false},
      {"change without a key", kind::kBookChanged, noKey, L"", kUser, false},
      {"change without a name", kind::kBookChanged, noName, L"", kUser, false},
      {"a group kind", kind::kGroupStored, complete, L"", kUser, false},
      {"the settings kind", kind::kSettingsUploaded, complete, L"", kUser, false},
      {"no kind", kind::kNone, complete, L"", kUser, false},
  };
  // No sync has run, so a change that is taken stays as a row. The count therefore grows by one
  // for a taken case and must stand still for a refused one, ending at three.
  size_t rows = 0;
  for (const Case& c : cases) {
    user_.Set(c.signedIn);
    EXPECT_EQ(client_->SendBookChange(c.kind, c.book.Uuid, c.book, c.userText), c.taken) << c.what;
    if (c.taken) ++rows;
    EXPECT_EQ(PendingBooks().size(), rows) << c.what;
  }
  // Group changes follow the same user rules.
  user_.Set(L"");
  // The three calls fail for different reasons: nobody is signed in, another user is named, and
  // the kind belongs to books. The outcome is read from the group rows, which must stay empty.
  client_->QueueGroupChange(kind::kGroupStored, L"", {L"g", L"G", 1});
  user_.Set(kUser);
  client_->QueueGroupChange(kind::kGroupStored, L"someone", {L"g", L"G", 1});
  client_->QueueGroupChange(kind::kBookAdded, L"", {L"g", L"G", 1});
  EXPECT_TRUE(PendingGroups().empty());
}

TEST_F(SyncClientTest, ChangesBeforeTheMergeWaitAsRowsAndAfterItAreSentAndTheirRowsGo) {
  BookRecord before = ShelfBook(L"alpha", L"1", L"Before");
  ASSERT_TRUE(client_->SendBookChange(kind::kBookAdded, before.Uuid, before, L""));
  client_->QueueGroupChange(kind::kGroupStored, L"", {L"g1", L"Early", 2});
  const std::vector<PendingChange> rows = PendingBooks();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].KindName, ChangeKindName(kind::kBookAdded));
  // The change text of a book row is the book's uuid, and the record itself is stored beside it,
  // so a later run can rebuild the request.
  EXPECT_EQ(rows[0].ChangeText, before.Uuid);
  EXPECT_EQ(rows[0].Book.Title, L"Before");
  ASSERT_EQ(PendingGroups().size(), 1u);
  EXPECT_EQ(PendingGroups()[0].KindName, ChangeKindName(kind::kGroupStored));
  EXPECT_EQ(service_.Requests().size(), 0u);

  // The run replays both and the service accepts them.
  RunSync();
  EXPECT_EQ(StoredNames(), std::vector<std::string>{"Before"});
  ASSERT_EQ(service_.CountOf(fake_path::kGroupStore), 1u);
  EXPECT_EQ(service_.RequestsTo(fake_path::kGroupStore)[0].Param("name"), "Early");
  EXPECT_TRUE(PendingBooks().empty());
  EXPECT_TRUE(PendingGroups().empty());

  // From now on a change is sent at once; its row lives until the reply.
  service_.ClearRequests();
  // The stalled reply keeps the upload in flight. Without it the row could be deleted before the
  // test had a chance to see it.
  service_.SetFault(fake_path::kBookStore, FakeFault::Stall);
  BookRecord after = ShelfBook(L"alpha", L"2", L"After");
  ASSERT_TRUE(client_->SendBookChange(kind::kBookChanged, after.Uuid, after, L""));
  ASSERT_TRUE(service_.WaitForRequests(fake_path::kBookStore, 1));
  ASSERT_EQ(PendingBooks().size(), 1u);
  EXPECT_EQ(PendingBooks()[0].Book.Title, L"After");
  service_.ReleaseStalls();
  WaitForUploads();
  EXPECT_TRUE(PendingBooks().empty());
  const std::vector<PostedMessage> posted = messages_.Messages();
  // Matching on the uuid leaves out messages about the replayed book, so exactly one message must
  // belong to this upload.
  EXPECT_EQ(std::count_if(posted.begin(), posted.end(),
                          [&](const PostedMessage& m) {
                            return m.message == WM_BOOK_ROW_STATUS &&
                                   m.wParam == kRowStatusUploaded && m.bookId == after.Uuid;
                          }),
            1);
}

TEST_F(SyncClientTest, ChangesRecordedWhileAnUploadRunsAreSentInRecordingOrder) {
  SyncEmptyShelf();
  // The first upload is held back so that the next three changes are certain to arrive while it
  // runs.
  service_.SetFault(fake_path::kBookStore, FakeFault::Stall);
  const wchar_t* names[] = {L"One", L"Two", L"Three", L"Four"};
  BookRecord first = ShelfBook(L"alpha", L"0", names[0]);
  ASSERT_TRUE(client_->SendBookChange(kind::kBookAdded, first.Uuid, first, L""));
  ASSERT_TRUE(service_.WaitForRequests(fake_path::kBookStore, 1));
  for (int i = 1; i < 4; ++i) {
    BookRecord book = ShelfBook(L"alpha", std::to_wstring(i), names[i]);
    ASSERT_TRUE(client_->SendBookChange(kind::kBookChanged, book.Uuid, book, L""));
  }
  // The count is four, not three, because the change being sent stays in the queue until its reply
  // has been handled.
  EXPECT_EQ(client_->QueuedChangeCount(), 4u);
  service_.ReleaseStalls();
  WaitForUploads();
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"One", "Two", "Three", "Four"}));
  EXPECT_EQ(client_->QueuedChangeCount(), 0u);
  EXPECT_TRUE(PendingBooks().empty());
  EXPECT_EQ(messages_.Count(WM_BOOK_ROW_STATUS, kRowStatusUploaded), 4u);
}

TEST_F(SyncClientTest, ChangesMadeOfflineAreSentInOrderOnceTheServiceAnswers) {
  // The service is down: the run gets nowhere.
  for (const char* path :
       {fake_path::kSettingsGet, fake_path::kGroups, fake_path::kShelf, fake_path::kBooks}) {
    service_.SetFault(path, FakeFault::HttpError);
  }
  RunSync();
  // With the shelf not merged, the changes below go no further than their rows, just as before a
  // first sync.
  ASSERT_FALSE(client_->IsShelfSynced());
  for (const wchar_t* name : {L"First", L"Second", L"Third"}) {
    BookRecord book = ShelfBook(L"alpha", name, name);
    ASSERT_TRUE(client_->SendBookChange(kind::kBookAdded, book.Uuid, book, L""));
  }
  client_->QueueGroupChange(kind::kGroupStored, L"", {L"g", L"Offline group", 1});
  EXPECT_EQ(PendingBooks().size(), 3u);
  EXPECT_EQ(service_.CountOf(fake_path::kBookStore), 0u);

  // Back online: the next run sends them in the order they were made.
  service_.ClearFaults();
  RunSync();
  // The rows are replayed in the order they were written, which matters when later changes build
  // on earlier ones.
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"First", "Second", "Third"}));
  EXPECT_EQ(service_.CountOf(fake_path::kGroupStore), 1u);
  EXPECT_TRUE(PendingBooks().empty());
  EXPECT_TRUE(PendingGroups().empty());
  EXPECT_EQ(service_.Books().size(), 3u);
}

// Every way an upload can fail leaves the change's row for the next run,
// tells the shelf window, and lets the next change through.
class SyncUploadFailureTest : public SyncClientTest,
                              public ::testing::WithParamInterface<FakeFault> {};

TEST_P(SyncUploadFailureTest, RefusedChangeKeepsItsRowAndLaterChangesAreStillSent) {
  SyncEmptyShelf();
  // The last argument limits the fault to one request, so the first change meets it and the second
  // gets a normal reply.
  service_.SetFault(fake_path::kBookStore, GetParam(), 1);
  BookRecord refused = ShelfBook(L"alpha", L"1", L"Refused");
  BookRecord accepted = ShelfBook(L"alpha", L"2", L"Accepted");
  ASSERT_TRUE(client_->SendBookChange(kind::kBookChanged, refused.Uuid, refused, L""));
  ASSERT_TRUE(client_->SendBookChange(kind::kBookChanged, accepted.Uuid, accepted, L""));
  WaitForUploads();
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"Refused", "Accepted"}));
  const std::vector<PendingChange> rows = PendingBooks();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Book.Title, L"Refused");
  EXPECT_EQ(rows[0].KindName, ChangeKindName(kind::kBookChanged));
  std::vector<PostedMessage> statuses;
  for (const PostedMessage& posted : messages_.Messages()) {
    if (posted.message == WM_BOOK_ROW_STATUS) statuses.push_back(posted);
  }
  // There is one status per change and they come in sending order: the failure is reported for the
  // first book before the second is reported as uploaded.
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0].wParam, kRowStatusFailed);
  EXPECT_EQ(statuses[0].bookId, refused.Uuid);
  EXPECT_EQ(statuses[1].wParam, kRowStatusUploaded);
  EXPECT_EQ(statuses[1].bookId, accepted.Uuid);
}

// The name function supplies the last part of each test's name. gtest requires these to be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Faults, SyncUploadFailureTest,
                         ::testing::Values(FakeFault::HttpError, FakeFault::Refuse,
                                           FakeFault::Garbage, FakeFault::CutJson,
                                           FakeFault::Truncated),
                         [](const ::testing::TestParamInfo<FakeFault>& info) {
                           return std::string(FakeFaultName(info.param));
                         });

TEST_F(SyncClientTest, ChangeQueuedJustAsTheLastReplyIsHandledIsSentAtOnce) {
  SyncEmptyShelf();
  // Each round queues the next change as soon as the window hears of the
  // last upload, while that upload's worker is still finishing: the change
  // must start a new upload, not wait for the one after it.
  constexpr int kRounds = 60;
  std::mutex mutex;
  std::condition_variable uploaded;
  int uploadedCount = 0;
  // The client calls this from its upload worker while the test thread waits, so the counter is
  // changed only under the mutex.
  messages_.onPost = [&](const PostedMessage& posted) {
    if (posted.message != WM_BOOK_ROW_STATUS || posted.wParam != kRowStatusUploaded) return;
    std::lock_guard<std::mutex> guard(mutex);
    ++uploadedCount;
    uploaded.notify_all();
  };
  // With a row, the handling of a reply goes on (deleting it) after the
  // window was told, so the next change comes in while the worker finishes.
  auto prepare = [&](int i) {
    BookRecord book = ShelfBook(L"alpha", std::to_wstring(i), L"Round " + std::to_wstring(i));
    // The record is put together by hand instead of through SendBookChange. That way the slow
    // part, writing the row, is done in advance, and only Enqueue and StartUpload remain once the
    // message arrives.
    ChangeRecord record;
    record.kind = kind::kBookChanged;
    record.itemText = book.Uuid;
    record.book = book;
    record.requestUrl = BookStoreUrl(kUser, book);
    // The call fills in the id of the new row, which ties the queued record to the row that has to
    // go once the upload is accepted.
    BookshelfDb::Instance().AddPendingBookChange(
        kUser, book.Uuid, ChangeKindName(kind::kBookChanged), book, &record.pendingRowId);
    return record;
  };
  ChangeRecord next = prepare(0);
  for (int i = 0; i < kRounds; ++i) {
    client_->Enqueue(next);
    client_->StartUpload();
    // The next change is prepared while the current upload is under way and before the wait
    // begins. Doing it after the wait would give the worker time to finish, and the narrow moment
    // under test would be missed.
    if (i + 1 < kRounds) next = prepare(i + 1);
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate looks at the count, so a message that came before the wait is not lost. A
    // change left in the queue shows up as a timeout after three seconds, naming its round.
    ASSERT_TRUE(
        uploaded.wait_for(lock, std::chrono::seconds(3), [&] { return uploadedCount == i + 1; }))
        << "change " << i << " was left waiting";
  }
  // The callback refers to locals of this test, so it is removed before they go out of scope.
  messages_.onPost = nullptr;
  WaitForUploads();
  EXPECT_EQ(service_.CountOf(fake_path::kBookStore), static_cast<size_t>(kRounds));
  EXPECT_TRUE(PendingBooks().empty());
}

TEST_F(SyncClientTest, StoppingKeepsEveryQueuedChangeOnceAsARow) {
  SyncEmptyShelf();
  // With both kinds of upload stalled, no reply can remove a row before the client is stopped.
  service_.SetFault(fake_path::kBookStore, FakeFault::Stall);
  service_.SetFault(fake_path::kGroupStore, FakeFault::Stall);
  for (int i = 0; i < 3; ++i) {
    BookRecord book = ShelfBook(L"alpha", std::to_wstring(i), L"Book " + std::to_wstring(i));
    ASSERT_TRUE(client_->SendBookChange(kind::kBookChanged, book.Uuid, book, L""));
  }
  client_->QueueGroupChange(kind::kGroupStored, L"", {L"g", L"Queued group", 1});
  ASSERT_TRUE(service_.WaitForRequests(fake_path::kBookStore, 1));
  // Storing twice writes nothing twice: every queued change has its row.
  client_->StorePendingChanges();
  client_->StorePendingChanges();
  EXPECT_EQ(PendingBooks().size(), 3u);
  EXPECT_EQ(PendingGroups().size(), 1u);

  // At this point one book is in flight, with two books and the group waiting behind it. Stopping
  // must empty the queue yet leave all four as rows, the unfinished upload included.
  client_->StopAndStoreQueue();
  EXPECT_EQ(client_->QueuedChangeCount(), 0u);
  EXPECT_FALSE(client_->IsUploading());
  const std::vector<PendingChange> rows = PendingBooks();
  ASSERT_EQ(rows.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rows[i].Book.Title, L"Book " + std::to_wstring(i));
  EXPECT_EQ(PendingGroups().size(), 1u);
  EXPECT_EQ(PendingGroups()[0].GroupName, L"Queued group");
  // The group was queued behind the books and uploads run one at a time, so its request was never
  // made.
  EXPECT_EQ(service_.CountOf(fake_path::kGroupStore), 0u);
}

TEST_F(SyncClientTest, ReaderSettingsUploadStoresTheSyncedRevisionOnlyWhenAccepted) {
  SyncEmptyShelf();
  BookshelfDb& db = BookshelfDb::Instance();
  db.SetSettingsRevision(L"rev-1");
  db.SetTheme(L"night");
  // The refusal covers one request only, so the same upload can be repeated below and be accepted.
  service_.SetFault(fake_path::kSettingsPut, FakeFault::Refuse, 1);
  client_->UploadReaderSettings();
  WaitForUploads();
  ASSERT_EQ(service_.CountOf(fake_path::kSettingsPut), 1u);
  // The synced revision may move only when the service has accepted the settings; after the
  // refusal it is still empty although the local revision is rev-1.
  EXPECT_EQ(db.GetSyncedSettingsRevision(), L"");
  EXPECT_TRUE(PendingBooks().empty());  // a settings upload is never kept

  client_->UploadReaderSettings();
  WaitForUploads();
  ASSERT_EQ(service_.CountOf(fake_path::kSettingsPut), 2u);
  EXPECT_EQ(db.GetSyncedSettingsRevision(), L"rev-1");
  // Index 1 is the second, accepted request. Its JSON carries the local revision as guid, the same
  // value that is then stored as the synced one.
  const Json::Value sent = service_.RequestsTo(fake_path::kSettingsPut)[1].JsonParam("json");
  EXPECT_EQ(sent["theme"].asString(), "night");
  EXPECT_EQ(sent["guid"].asString(), "rev-1");
  EXPECT_EQ(service_.RequestsTo(fake_path::kSettingsPut)[1].Param("uid"), "reader42");
}

TEST_F(SyncClientTest, GroupChangesAreSentAsStoreAndDeleteRequests) {
  SyncEmptyShelf();
  // The blank and the ampersand test the encoding of the request: an unescaped & would end the
  // name parameter after "Sci Fi ".
  client_->QueueGroupChange(kind::kGroupStored, L"", {L"g1", L"Sci Fi & More", 3});
  client_->QueueGroupChange(kind::kGroupDeleted, L"", {L"g2", L"Old", 1});
  WaitForUploads();
  ASSERT_EQ(service_.CountOf(fake_path::kGroupStore), 1u);
  const FakeServiceRequest store = service_.RequestsTo(fake_path::kGroupStore)[0];
  EXPECT_EQ(store.Param("name"), "Sci Fi & More");
  const Json::Value json = store.JsonParam("json");
  EXPECT_EQ(json["guid"].asString(), "g1");
  EXPECT_EQ(json["groupName"].asString(), "Sci Fi & More");
  EXPECT_EQ(json["order"].asInt(), 3);
  ASSERT_EQ(service_.CountOf(fake_path::kGroupDelete), 1u);
  // A deletion names the group by its name, not by its id g2.
  EXPECT_EQ(service_.RequestsTo(fake_path::kGroupDelete)[0].Param("name"), "Old");
  EXPECT_TRUE(PendingGroups().empty());
  EXPECT_EQ(service_.Groups().count("Sci Fi & More"), 1u);
}

TEST_F(SyncClientTest, NothingIsSentWhileTheSyncIsOff) {
  ASSERT_TRUE(SetServiceBase(ServiceBase::Sync, L""));
  client_->LoadLocalShelf();
  client_->StartSync();
  EXPECT_FALSE(client_->IsSyncRunning());
  BookRecord book = ShelfBook(L"alpha", L"1", L"Offline");
  // The change counts as taken although nothing can be sent, because its row is written. The
  // settings upload after it leaves no row, so exactly one remains.
  EXPECT_TRUE(client_->SendBookChange(kind::kBookChanged, book.Uuid, book, L""));
  client_->UploadReaderSettings();
  EXPECT_FALSE(client_->IsUploading());
  EXPECT_EQ(client_->QueuedChangeCount(), 0u);
  EXPECT_EQ(PendingBooks().size(), 1u);  // kept for a run that can send it
  // A request sent by mistake would come from another thread, so the test gives it a moment to
  // arrive before expecting none.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(service_.Requests().empty());
  EXPECT_TRUE(messages_.Messages().empty());
}

TEST_F(SyncClientTest, ChangeAfterTheSyncWasSwitchedOffWaitsAsARow) {
  SyncEmptyShelf();
  // The shelf is already synced here, which would normally send a change at once. The emptied base
  // has to be noticed when the change is made, not only when a sync starts.
  ASSERT_TRUE(SetServiceBase(ServiceBase::Sync, L""));
  BookRecord book = ShelfBook(L"alpha", L"1", L"Later");
  EXPECT_TRUE(client_->SendBookChange(kind::kBookChanged, book.Uuid, book, L""));
  EXPECT_EQ(client_->QueuedChangeCount(), 0u);
  EXPECT_EQ(PendingBooks().size(), 1u);
  EXPECT_TRUE(service_.Requests().empty());
}

}  // namespace
}  // namespace lumvel::test
