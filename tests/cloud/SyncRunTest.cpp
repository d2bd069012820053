// The sync run: its chain of steps, the settings step, the group step and
// the shelf list, and what failed steps leave.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "cloud/SyncChangeKinds.h"
#include "cloud/SyncClient.h"
#include "foundation/Settings.h"
#include "tests/cloud/SyncFixture.h"

namespace lumvel::test {
namespace {

namespace kind = change_kind;
namespace p = fake_path;

using SyncRunTest = SyncTest;

// Builds only the data part of a service group. The key is given separately to AddGroup, so a test
// can let key and name disagree.
Json::Value GroupData(const std::string& id, const std::string& name, int order) {
  Json::Value data(Json::objectValue);
  data["guid"] = id;
  data["groupName"] = name;
  data["order"] = order;
  return data;
}

// Reads the database, not the client, and sorts the names so that comparisons do not depend on row
// order.
std::vector<std::wstring> LocalGroupNames() {
  std::vector<ShelfGroup> groups;
  BookshelfDb::Instance().LoadGroups(groups);
  std::vector<std::wstring> names;
  for (const ShelfGroup& group : groups) names.push_back(group.Name);
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(SyncRunTest, FirstSyncOfAnEmptyShelfRunsEveryStepInOrder) {
  RunSync();
  // Comparing the whole vector checks the order and also that no further request was made.
  EXPECT_EQ(Paths(), (std::vector<std::string>{p::kSettingsGet, p::kGroups, p::kShelf, p::kBooks,
                                               p::kFinished}));
  EXPECT_TRUE(client_->AreGroupsSynced());
  EXPECT_TRUE(client_->IsShelfListReceived());
  EXPECT_TRUE(client_->IsShelfSynced());
  EXPECT_EQ(messages_.ShelfCodes(),
            (std::vector<uint32_t>{WM_SYNC_BUSY, WM_SYNC_SHELF_EMPTY_CHECK, WM_GROUPS_CHANGED,
                                   WM_SHELF_RELOAD_LISTS, WM_SYNC_FINISHED, WM_SHELF_SYNCED}));
  // The reader window's messages are not among the shelf codes, so they are picked out and counted
  // on their own.
  std::vector<PostedMessage> toReader;
  for (const PostedMessage& posted : messages_.Messages()) {
    if (posted.toReader) toReader.push_back(posted);
  }
  ASSERT_EQ(toReader.size(), 1u);
  EXPECT_EQ(toReader[0].message, WM_ACCOUNT_PROFILE_READY);
  // Nothing stored on the service: nothing to upload.
  EXPECT_EQ(service_.CountOf(p::kSettingsPut), 0u);
  for (const FakeServiceRequest& request : service_.Requests()) {
    EXPECT_EQ(request.Param("uid"), "reader42") << request.path;
  }
}

TEST_F(SyncRunTest, RequestsAreSignedWithTheSettingsKeys) {
  // The key is read from the settings at run time, so client and fake service agree without a
  // literal here.
  service_.RequireSigningKey(WideToUtf8(AppSettings::Instance().RequestSigningKey()));
  RunSync();
  EXPECT_TRUE(client_->IsShelfSynced());
  // The counts below expect the closing report to have arrived, so the test waits for it first.
  ASSERT_TRUE(service_.WaitForRequests(p::kFinished, 1));
  for (const char* path : {p::kGroups, p::kShelf, p::kBooks, p::kFinished}) {
    const std::vector<FakeServiceRequest> requests = service_.RequestsTo(path);
    ASSERT_EQ(requests.size(), 1u) << path;
    EXPECT_EQ(requests[0].Param("app"), WideToUtf8(AppSettings::Instance().ApplicationKey()));
    // Only the length is compared here; the key itself was given to the service above.
    EXPECT_EQ(requests[0].Param("sign").size(), 32u);
  }
}

// Groups, shelf list and books are remembered as done once they succeed and are then skipped,
// while the settings are asked for in each run.
TEST_F(SyncRunTest, LaterRunsAskOnlyForTheSettings) {
  RunSync();
  service_.ClearRequests();
  messages_.Clear();
  RunSync();
  EXPECT_EQ(Paths(), std::vector<std::string>{p::kSettingsGet});
  // Neither busy message: the shelf is known and merged.
  EXPECT_TRUE(messages_.ShelfCodes().empty());

  // After a sign-out every step is asked again.
  client_->Cancel();
  // Cancel forgets what was done. If this flag stayed set, a user who signs in next would get no
  // merge.
  EXPECT_FALSE(client_->IsShelfSynced());
  service_.ClearRequests();
  RunSync();
  EXPECT_EQ(Paths(), (std::vector<std::string>{p::kSettingsGet, p::kGroups, p::kShelf, p::kBooks,
                                               p::kFinished}));
}

TEST_F(SyncRunTest, SecondStartWhileARunIsGoingOnDoesNothing) {
  // Holds back the first settings reply, so the run is certainly still going when the second start
  // comes.
  service_.SetFault(p::kSettingsGet, FakeFault::Stall, 1);
  client_->StartSync();
  // Without this wait the second start could come before the first request has reached the
  // service.
  ASSERT_TRUE(service_.WaitForRequests(p::kSettingsGet, 1));
  client_->StartSync();
  // The stalled reply has to be let go, or the run would wait on it.
  service_.ReleaseStalls();
  ASSERT_TRUE(WaitUntil([&] { return !client_->IsSyncRunning(); }));
  // One request each shows that the second start neither ran alongside the first nor was queued
  // behind it.
  EXPECT_EQ(service_.CountOf(p::kSettingsGet), 1u);
  EXPECT_EQ(service_.CountOf(p::kBooks), 1u);
}

TEST_F(SyncRunTest, NobodySignedInStartsNoRun) {
  // An empty user id is how nobody being signed in is expressed.
  user_.Set(L"");
  client_->StartSync();
  EXPECT_FALSE(client_->IsSyncRunning());
  // There is no event to wait for when nothing should happen, so a wrongly started run gets 50 ms
  // to show itself by a request.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(service_.Requests().empty());
}

// ---- Failed steps ----

struct StepFault {
  const char* path;
  FakeFault fault;
};

// A fixture of its own, because a value-parameterised test needs WithParamInterface, which the
// plain one lacks.
class SyncFailedStepTest : public SyncTest, public ::testing::WithParamInterface<StepFault> {};

// Runs once for each pair of step and fault. The other three steps are answered normally and may
// well change local data, so what must stay untouched is checked for the failed step only.
TEST_P(SyncFailedStepTest, FailedStepChangesNothingLocallyAndTheRunGoesOn) {
  BookshelfDb& db = BookshelfDb::Instance();
  ASSERT_TRUE(db.AddGroup(L"g-local", L"Mine"));
  BookRecord local = ShelfBook(L"alpha", L"1", L"Local book");
  ASSERT_TRUE(db.StoreBook(local));
  db.SetTheme(L"local theme");
  // Pending rows wait for a successful merge.
  ASSERT_TRUE(
      db.AddPendingBookChange(kUser, local.Uuid, ChangeKindName(kind::kBookChanged), local));
  // What the service would say if it answered: every local thing gone.
  Json::Value settings(Json::objectValue);
  // The local side has no such revision, so these settings would be applied if the reply got
  // through.
  settings["guid"] = "remote-rev";
  settings["theme"] = "remote theme";
  settings["lineHeight"] = "170";
  service_.SetSettings(settings);
  // Same book, but off the shelf and unread: a merge of this entry would take the local book away,
  // which makes a wrongly accepted reply visible.
  BookRecord gone = local;
  gone.OnShelf = 0;
  gone.ReadFlag = 0;
  service_.AddBook(UploadedElement(gone));
  // Set without a count, unlike the single stall above, and lifted by ClearFaults further down.
  service_.SetFault(GetParam().path, GetParam().fault);

  RunSync();
  // Made a std::string so that the comparisons below compare text and not pointers.
  const std::string failedPath = GetParam().path;
  // The chain still asked for every step.
  for (const char* path : {p::kSettingsGet, p::kGroups, p::kShelf, p::kBooks}) {
    // Exactly one request also means that a failed step is not repeated within the same run.
    EXPECT_EQ(service_.CountOf(path), 1u) << path;
  }
  if (failedPath == p::kSettingsGet) {
    EXPECT_EQ(db.GetTheme(), L"local theme");
  }
  if (failedPath == p::kGroups) {
    EXPECT_FALSE(client_->AreGroupsSynced());
    // The fake service has no groups. A failed reply taken for an empty list would delete "Mine".
    EXPECT_EQ(LocalGroupNames(), std::vector<std::wstring>{L"Mine"});
    EXPECT_EQ(messages_.Count(WM_GROUPS_CHANGED), 0u);
  }
  if (failedPath == p::kShelf) {
    EXPECT_FALSE(client_->IsShelfListReceived());
  }
  // The books are the last step, so their failure also holds back the messages and the report that
  // close a run, and the pending row must wait for the next merge.
  if (failedPath == p::kBooks) {
    EXPECT_FALSE(client_->IsShelfSynced());
    EXPECT_TRUE(db.IsBookOnShelf(L"alpha", L"1"));
    EXPECT_EQ(PendingBooks().size(), 1u);
    EXPECT_EQ(messages_.Count(WM_SHELF_SYNCED), 0u);
    EXPECT_EQ(messages_.Count(WM_SYNC_FINISHED), 0u);
    EXPECT_EQ(service_.CountOf(p::kFinished), 0u);
  }
  // A later run asks for the failed step again and then succeeds.
  service_.ClearFaults();
  service_.ClearRequests();
  RunSync();
  // For groups, shelf list and books this shows that the failure left the step open; the settings
  // are asked for anyway.
  EXPECT_EQ(service_.CountOf(failedPath), 1u);
  EXPECT_TRUE(client_->IsShelfSynced());
}

// Four steps times five faults give twenty cases.
std::vector<StepFault> AllStepFaults() {
  std::vector<StepFault> cases;
  for (const char* path : {p::kSettingsGet, p::kGroups, p::kShelf, p::kBooks}) {
    for (FakeFault fault : {FakeFault::HttpError, FakeFault::Refuse, FakeFault::Garbage,
                            FakeFault::CutJson, FakeFault::Truncated}) {
      cases.push_back({path, fault});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Steps, SyncFailedStepTest, ::testing::ValuesIn(AllStepFaults()),
                         [](const ::testing::TestParamInfo<StepFault>& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, and they must be unique. A path like /a/b becomes _a_b, loses
                           // its first character and gets the fault's name appended.
                           std::string name = info.param.path;
                           for (char& c : name) {
                             if (c == '/') c = '_';
                           }
                           return name.substr(1) + "_" + FakeFaultName(info.param.fault);
                         });

TEST_F(SyncRunTest, ListReplyWithoutAListOrAStatusChangesNothing) {
  // A reply that is JSON but carries no status, or no list, is no answer:
  // taken as one it would delete every local group.
  BookshelfDb& db = BookshelfDb::Instance();
  ASSERT_TRUE(db.AddGroup(L"g-local", L"Mine"));
  client_->LoadLocalShelf();
  // This handler runs before the fake service's own routes. Handled ends the request with the
  // content set here, Unhandled passes it on, so the other steps are answered as usual.
  service_.Http().Server().set_pre_routing_handler(
      [](const httplib::Request& request, httplib::Response& response) {
        if (request.path == p::kGroups) {
          // The list is there but the status is missing.
          response.set_content(R"({"data":[]})", "application/json");
          return httplib::Server::HandlerResponse::Handled;
        }
        if (request.path == p::kBooks) {
          // The opposite case: the status is fine, but data is an object and no list.
          response.set_content(R"({"status":"ok","data":{"not":"a list"}})", "application/json");
          return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
      });
  RunSync();
  // The step stays open, so a later run can ask again.
  EXPECT_FALSE(client_->AreGroupsSynced());
  EXPECT_EQ(LocalGroupNames(), std::vector<std::wstring>{L"Mine"});
  EXPECT_FALSE(client_->IsShelfSynced());
}

// ---- Settings ----

TEST_F(SyncRunTest, ServiceSettingsThatAreNotNewerAreAnsweredWithTheLocalOnes) {
  // In both cases the service has nothing newer while the local settings were changed: either it
  // names no revision, or its r1 is the one last exchanged and the local side has moved on to r2.
  struct Case {
    const char* what;
    const char* serviceRevision;  // null: the payload has no revision
    std::wstring synced;
    std::wstring local;
  } cases[] = {
      {"no revision on the service", nullptr, L"", L"local-rev"},
      {"service unchanged since the last exchange", "r1", L"r1", L"r2"},
  };
  BookshelfDb& db = BookshelfDb::Instance();
  for (const Case& c : cases) {
    db.SetSyncedSettingsRevision(c.synced);
    db.SetSettingsRevision(c.local);
    db.SetTheme(L"local theme");
    Json::Value settings(Json::objectValue);
    // Leaving the member out makes the payload one without a revision. It still carries a theme,
    // which must not be applied.
    if (c.serviceRevision != nullptr) settings["guid"] = c.serviceRevision;
    settings["theme"] = "remote theme";
    service_.SetSettings(settings);
    service_.ClearRequests();
    // One client can serve both cases, since the settings step is not skipped in later runs.
    RunSync();
    EXPECT_EQ(db.GetTheme(), L"local theme") << c.what;
    ASSERT_EQ(service_.CountOf(p::kSettingsPut), 1u) << c.what;
    EXPECT_EQ(service_.Settings()["theme"].asString(), "local theme") << c.what;
    EXPECT_EQ(service_.Settings()["guid"].asString(), WideToUtf8(c.local)) << c.what;
    // After the upload both sides hold the same settings, so the local revision becomes the one
    // last exchanged.
    EXPECT_EQ(db.GetSyncedSettingsRevision(), c.local) << c.what;
  }
}

TEST_F(SyncRunTest, NewerServiceSettingsAreApplied) {
  BookshelfDb& db = BookshelfDb::Instance();
  // Synced and local revision are both r1, so nothing is unsent here and r3 on the service can
  // only be newer.
  db.SetSyncedSettingsRevision(L"r1");
  db.SetSettingsRevision(L"r1");
  Json::Value settings(Json::objectValue);
  settings["guid"] = "r3";
  settings["theme"] = "T";
  settings["fontFamily"] = "F";
  settings["fontSize"] = "30";
  settings["scrollSpeed"] = "5";
  settings["pageTurn"] = "7";
  settings["readerSwitch"] = "1";
  settings["bgImage"] = "img";
  settings["bgColor"] = "#ff000001";
  settings["fontColor"] = "#ff000002";
  settings["lineHeight"] = "175";
  settings["textWidth"] = "60";
  service_.SetSettings(settings);
  RunSync();
  ReaderSettings stored;
  db.LoadReaderSettings(stored);
  EXPECT_EQ(stored.Theme, L"T");
  EXPECT_EQ(stored.FontFamily, L"F");
  EXPECT_EQ(stored.FontSize, L"30");
  EXPECT_EQ(stored.ScrollSpeed, L"5");
  EXPECT_EQ(stored.PageTurnInterval, L"7");
  EXPECT_EQ(stored.ReaderSwitch, L"1");
  EXPECT_EQ(stored.BackgroundImage, L"img");
  EXPECT_EQ(stored.BackgroundColor, L"#ff000001");
  EXPECT_EQ(stored.FontColor, L"#ff000002");
  EXPECT_EQ(stored.LineSpacing, L"175");
  EXPECT_EQ(stored.TextWidth, L"60");
  // The service's revision is taken over as it is. A fresh one would look like a local change and
  // cause an upload.
  EXPECT_EQ(stored.SettingsRevision, L"r3");
  EXPECT_EQ(db.GetSyncedSettingsRevision(), L"r3");
  EXPECT_EQ(service_.CountOf(p::kSettingsPut), 0u);
}

TEST_F(SyncRunTest, OlderLineSpacingMemberIsTakenOverAndSentBackInTheCurrentOne) {
  // The older member's 120 is raised to 150 on the way in, while 180 is kept.
  struct Case {
    const char* old;
    std::wstring expected;
  } cases[] = {{"120", L"150"}, {"180", L"180"}};
  for (const Case& c : cases) {
    BookshelfDb& db = BookshelfDb::Instance();
    // Set back for each pass, because the first one leaves a fresh revision behind.
    db.SetSyncedSettingsRevision(L"r1");
    db.SetSettingsRevision(L"r1");
    Json::Value settings(Json::objectValue);
    settings["guid"] = "r9";
    // The older member is only looked at when the current one has no value, so this is left empty.
    settings["lineHeight"] = "";
    settings["lineSpace"] = c.old;
    service_.SetSettings(settings);
    service_.ClearRequests();
    client_->StartSync();
    ASSERT_TRUE(WaitUntil([&] { return !client_->IsSyncRunning(); }));
    // The answer with the converted value is an upload of its own, so the end of the run is not
    // enough to wait for.
    WaitForUploads();
    EXPECT_EQ(db.GetLineSpacing(), c.expected) << c.old;
    const std::wstring revision = db.GetSettingsRevision();
    // The settings now differ from what r9 stood for on the service, so they cannot keep that
    // revision.
    EXPECT_NE(revision, L"r9") << "a fresh revision for the upload";
    ASSERT_EQ(service_.CountOf(p::kSettingsPut), 1u) << c.old;
    EXPECT_EQ(service_.Settings()["lineHeight"].asString(), WideToUtf8(c.expected));
    EXPECT_EQ(service_.Settings()["guid"].asString(), WideToUtf8(revision));
    EXPECT_EQ(db.GetSyncedSettingsRevision(), revision);
  }
}

// ---- Groups ----

TEST_F(SyncRunTest, GroupStepMergesTheServiceGroupsAndSendsBackWhatItRenamed) {
  BookshelfDb& db = BookshelfDb::Instance();
  // Has no counterpart on the service and no pending change, so the merge removes it.
  ASSERT_TRUE(db.AddGroup(L"g-old", L"Not on the service"));
  ASSERT_TRUE(db.AddGroup(L"g-same", L"Same"));
  client_->LoadLocalShelf();
  // Agrees with the local group in id and name; only its order is new, and it is not sent back.
  service_.AddGroup("Same", GroupData("g-same", "Same", 4));
  service_.AddGroup("Keyed", GroupData("g-k", "Renamed", 2));  // key and data disagree
  service_.AddGroup("Bare", Json::Value());                    // keyed without data
  service_.AddGroup("NoId", GroupData("", "NoId", 1));
  RunSync();

  // The name inside the data wins over the key, so "Keyed" arrives as "Renamed".
  EXPECT_EQ(LocalGroupNames(), (std::vector<std::wstring>{L"Bare", L"NoId", L"Renamed", L"Same"}));
  ShelfGroup same;
  ASSERT_TRUE(db.FindGroupByName(L"Same", same));
  EXPECT_EQ(same.Order, 4);
  std::vector<std::string> deleted;
  for (const FakeServiceRequest& request : service_.RequestsTo(p::kGroupDelete)) {
    deleted.push_back(request.Param("name"));
  }
  // "Keyed" goes because its name changed, "Bare" because it is stored anew with data. "NoId"
  // keeps its key and is simply stored again.
  EXPECT_EQ(deleted, (std::vector<std::string>{"Bare", "Keyed"}));
  // Collected by name, so the order of the uploads does not matter.
  std::map<std::string, Json::Value> stored;
  for (const FakeServiceRequest& request : service_.RequestsTo(p::kGroupStore)) {
    stored[request.Param("name")] = request.JsonParam("json");
  }
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored["Renamed"]["order"].asInt(), 2);
  // The renamed group gets a new id instead of keeping g-k.
  EXPECT_NE(stored["Renamed"]["guid"].asString(), "g-k");
  EXPECT_EQ(stored["Renamed"]["guid"].asString().size(), 36u);
  EXPECT_EQ(stored["Bare"]["guid"].asString().size(), 36u);
  EXPECT_EQ(stored["NoId"]["guid"].asString().size(), 36u);
  EXPECT_EQ(service_.Groups().count("Keyed"), 0u);
  EXPECT_TRUE(PendingGroups().empty());
}

TEST_F(SyncRunTest, PendingGroupChangesAreReplayedAgainstTheServiceGroups) {
  BookshelfDb& db = BookshelfDb::Instance();
  // What the service has decides which of the pending rows below still need a request.
  service_.AddGroup("Listed", GroupData("g-listed", "Listed", 1));
  service_.AddGroup("Doomed", GroupData("g-doomed", "Doomed", 1));
  // Offline: a new group, a group the service has already, a deletion of a
  // listed group, a deletion of a group the service never had, and a book
  // row that the group step leaves alone.
  ASSERT_TRUE(
      db.AddPendingGroupChange(kUser, L"g-new", ChangeKindName(kind::kGroupStored), L"New", 5));
  ASSERT_TRUE(
      db.AddPendingGroupChange(kUser, L"g-dup", ChangeKindName(kind::kGroupStored), L"Listed", 1));
  ASSERT_TRUE(db.AddPendingGroupChange(kUser, L"g-doomed", ChangeKindName(kind::kGroupDeleted),
                                       L"Doomed", 1));
  ASSERT_TRUE(db.AddPendingGroupChange(kUser, L"g-unknown", ChangeKindName(kind::kGroupDeleted),
                                       L"Unknown", 1));
  ASSERT_TRUE(db.AddPendingGroupChange(kUser, L"x", L"SomethingElse", L"Other", 0));
  RunSync();

  // "New" is added from its pending row, and "Doomed" does not come back although the service
  // still listed it when asked.
  EXPECT_EQ(LocalGroupNames(), (std::vector<std::wstring>{L"Listed", L"New"}));
  // "Listed" is on the service already, so its pending row is settled without an upload.
  ASSERT_EQ(service_.CountOf(p::kGroupStore), 1u);
  EXPECT_EQ(service_.RequestsTo(p::kGroupStore)[0].Param("name"), "New");
  // The id given offline is kept, so the local group and the one on the service stay the same.
  EXPECT_EQ(service_.RequestsTo(p::kGroupStore)[0].JsonParam("json")["guid"].asString(), "g-new");
  // "Unknown" is not on the service, so there is nothing to delete there.
  ASSERT_EQ(service_.CountOf(p::kGroupDelete), 1u);
  EXPECT_EQ(service_.RequestsTo(p::kGroupDelete)[0].Param("name"), "Doomed");
  // The four known changes are cleared whether or not they needed a request. A row of another kind
  // is not the group step's to remove.
  const std::vector<GroupChangeRecord> left = PendingGroups();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].KindName, L"SomethingElse");
}

// ---- Shelf list ----

TEST_F(SyncRunTest, ShelfListFillsInWhatTheMergeLacks) {
  // Has the same source and key as the book entry below, which is how the two are brought
  // together.
  Json::Value entry(Json::objectValue);
  entry["shelfSource"] = "alpha";
  entry["shelfKey"] = "7";
  Json::Value data(Json::objectValue);
  data["group"] = "Fantasy";
  // Both times travel as text. They differ, so an exchange of the two fields would be seen.
  data["addTime"] = "1700000000";
  data["updateTime"] = "1600000000";
  entry["data"] = data;
  service_.AddShelfEntry(entry);
  // Only service members: no group, no times and no shelf mark. Those can come only from the shelf
  // list, which the run reads before the books.
  Json::Value book(Json::objectValue);
  book["source"] = "alpha";
  book["bookKey"] = "7";
  book["svcName"] = "Shelf book";
  service_.AddBook(book);
  RunSync();
  BookRecord stored;
  // Read back from the database, so the values must have been stored and not just held by the
  // client.
  ASSERT_TRUE(BookshelfDb::Instance().LoadBook(L"alpha", L"7", stored));
  EXPECT_EQ(stored.OnShelf, 1);
  EXPECT_EQ(stored.GroupId, L"Fantasy");
  EXPECT_EQ(stored.AddedTime, 1700000000);
  EXPECT_EQ(stored.UpdateTime, 1600000000);
}

}  // namespace
}  // namespace lumvel::test
