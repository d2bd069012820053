// The user account against the fake service: sign-in takes the shared shelf
// over (and the shared database lets go only once that is complete), sign-out
// and sign-in again, resuming the stored user, the profile reply and its
// picture, and the book folders of older names.

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cloud/SyncChangeKinds.h"
#include "cloud/UserAccount.h"
#include "database/BookPaths.h"
#include "database/Database.h"
#include "database/Schema.h"
#include "foundation/AppFolders.h"
#include "foundation/Digest.h"
#include "foundation/FileSystem.h"
#include "foundation/ServiceAddress.h"
#include "foundation/Settings.h"
#include "http/DownloadManager.h"
#include "tests/cloud/SyncFixture.h"
#include "tests/support/FakeAccountService.h"

namespace lumvel::test {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t kUserId[] = L"u77";
constexpr wchar_t kToken[] = L"tok-SECRET-4711";
const std::string kTokenText = "tok-SECRET-4711";

// A PNG and a JPEG as far as their first bytes go.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "png picture data";
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg picture data";

// Base64 by GLib, an encoder the program does not have.
std::string Base64(const std::string& bytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out = text;
  g_free(text);
  return out;
}

mode_t ModeOf(const std::wstring& path) {
  struct stat status {};
  return ::stat(PathToNative(path).c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

// Records the account's notifications in order.
class AccountEvents : public UserAccountListener {
 public:
  void OnProfileChanged() override { Add("profile"); }
  void OnUserChanged() override { Add("changed"); }
  void OnUserChanging() override { Add("changing"); }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_;
  }
  size_t Count(const std::string& event) {
    size_t count = 0;
    for (const std::string& e : Events()) count += e == event ? 1 : 0;
    return count;
  }

 private:
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> guard(mutex_);
    events_.push_back(event);
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
};

class UserAccountTest : public ::testing::Test {
 protected:
  UserAccountTest() : env_("XDG_DATA_HOME", (dir_ / "data").string()), account_(service_) {}

  void SetUp() override {
    ClearProxyEnvironment();
    ASSERT_TRUE(EnsureDataFolder());
    ASSERT_TRUE(service_.Start());
    ASSERT_TRUE(SetServiceBase(ServiceBase::Sync, service_.BaseUrl()));
    OpenShared();
    client_ = std::make_unique<SyncClient>();
    client_->SetMessageSink(&messages_);
    user_ = std::make_unique<UserAccount>(*client_);
    user_->SetListener(&events_);
  }

  void TearDown() override {
    user_.reset();
    client_.reset();
    service_.ReleaseStalls();
    DownloadManager::Instance().WaitForDeletions();
    BookshelfDb::Instance().Close();
  }

  // The process-wide database object on the shared database, as at start.
  void OpenShared() {
    BookshelfDb& db = BookshelfDb::Instance();
    db.Open(DatabasePath());
    ASSERT_TRUE(db.IsOpen());
    db.CreateSchema();
  }

  // A full shelf in the shared database: two shelf books (one downloaded,
  // with chapters), a read book off the shelf, two groups, a setting.
  void FillSharedShelf() {
    BookshelfDb& db = BookshelfDb::Instance();
    BookRecord first = ShelfBook(L"alpha", L"1", L"First Book");
    first.GroupId = L"Evening";
    BookRecord second = ShelfBook(L"alpha", L"2", L"Second Book");
    second.ReadFlag = 0;
    BookRecord read = ShelfBook(L"beta", L"9", L"Read Once");
    read.OnShelf = 0;
    for (const BookRecord& book : {first, second, read}) ASSERT_TRUE(db.StoreBook(book));
    ASSERT_TRUE(db.SetBookDownloadState(L"alpha", L"1", 1));
    std::vector<ChapterRecord> chapters;
    for (int i = 0; i < 3; ++i) {
      ChapterRecord chapter;
      chapter.Source = L"alpha";
      chapter.BookId = L"1";
      chapter.ChapterId = std::to_wstring(i + 1);
      chapter.ChapterName = L"Chapter " + std::to_wstring(i + 1);
      chapters.push_back(chapter);
    }
    ASSERT_TRUE(db.StoreChapterList(chapters));
    ASSERT_TRUE(db.AddGroup(L"g-evening", L"Evening"));
    ASSERT_TRUE(db.AddGroup(L"g-morning", L"Morning"));
    db.SetFontSize(L"26");
  }

  void WaitForSync() {
    ASSERT_TRUE(WaitUntil([&] { return !client_->IsSyncRunning(); }, 20000));
    ASSERT_TRUE(WaitUntil([&] { return !client_->IsUploading(); }, 20000));
  }

  // Every request the service received, checked for the login text.
  void ExpectTokenNeverInAnAddress() {
    for (const FakeServiceRequest& request : service_.Requests()) {
      EXPECT_EQ(request.target.find(kTokenText), std::string::npos) << request.target;
    }
  }

  size_t CountRows(BookshelfDb& db, const wchar_t* sql) {
    SqlResultTable table;
    return db.Query(sql, table) ? static_cast<size_t>(table.RowCount()) : 0;
  }

  TempDir dir_;
  ScopedEnv env_;
  FakeService service_;
  FakeAccountService account_;
  MessageRecorder messages_;
  AccountEvents events_;
  std::unique_ptr<SyncClient> client_;
  std::unique_ptr<UserAccount> user_;
};

// Sign-in with a full shelf: the shelf arrives in the user's database and,
// through the sync run, at the service; the shared database gives it up.
TEST_F(UserAccountTest, SignInTakesTheSharedShelfOver) {
  FillSharedShelf();
  user_->SetUser(kUserId, L"Reader", kToken, 1, 2, 3);
  EXPECT_EQ(events_.Events(), (std::vector<std::string>{"profile", "changing", "changed"}));
  EXPECT_TRUE(user_->IsLoggedIn());
  EXPECT_EQ(user_->SignedInUserId(), kUserId);
  BookshelfDb& db = BookshelfDb::Instance();
  EXPECT_EQ(db.GetPath(), UserDatabasePath(kUserId));
  WaitForSync();

  EXPECT_TRUE(db.IsBookOnShelf(L"alpha", L"1"));
  EXPECT_TRUE(db.IsBookOnShelf(L"alpha", L"2"));
  EXPECT_TRUE(db.BookRowExists(L"beta", L"9"));
  EXPECT_EQ(db.GetBookDownloadState(L"alpha", L"1"), 1);
  std::vector<ChapterRecord> chapters;
  db.LoadChapters(L"alpha", L"1", chapters);
  EXPECT_EQ(chapters.size(), 3u);  // not doubled by the copy of the file
  EXPECT_EQ(db.GetFontSize(), L"26");
  UserProfile profile;
  ASSERT_TRUE(db.LoadUserProfile(profile));
  EXPECT_EQ(profile.UserId, kUserId);
  // The service has the three books and both groups; nothing waits.
  EXPECT_EQ(service_.Books().size(), 3u);
  EXPECT_EQ(service_.Groups().size(), 2u);
  std::vector<PendingChange> pending;
  db.LoadPendingBookChanges(pending);
  EXPECT_TRUE(pending.empty());
  ExpectTokenNeverInAnAddress();

  // The shared database holds the profile and nothing of the shelf.
  BookshelfDb shared;
  shared.Open(DatabasePath());
  std::vector<BookRecord> books;
  shared.LoadBooksForCloudSync(books);
  EXPECT_TRUE(books.empty());
  EXPECT_EQ(CountRows(shared, L"SELECT * FROM BookGroup"), 0u);
  EXPECT_EQ(CountRows(shared, L"SELECT * FROM Chapter"), 0u);
  ASSERT_TRUE(shared.LoadUserProfile(profile));
  EXPECT_EQ(profile.UserId, kUserId);
  shared.Close();
  // The files with the login text are the owner's alone.
  EXPECT_EQ(ModeOf(UserDatabasePath(kUserId)), 0600u);
  EXPECT_EQ(ModeOf(DatabasePath()), 0600u);
  EXPECT_EQ(ModeOf(ParentFolder(UserDatabasePath(kUserId))), 0700u);
  EXPECT_EQ(ModeOf(DataFolder()), 0700u);
}

// With the service off the takeover stays as pending changes in the user's
// own, existing database, which is not overwritten.
TEST_F(UserAccountTest, ExistingUserDatabaseKeepsItsRowsAndGetsPendingChanges) {
  ASSERT_TRUE(SetServiceBase(ServiceBase::Sync, L""));
  {
    BookshelfDb own;
    own.Open(UserDatabasePath(kUserId));
    own.CreateSchema();
    BookRecord mine = ShelfBook(L"gamma", L"5", L"Only Mine");
    ASSERT_TRUE(own.StoreBook(mine));
    BookRecord shared = ShelfBook(L"alpha", L"2", L"Second Book");
    shared.Uuid = L"users-own-id";
    ASSERT_TRUE(own.StoreBook(shared));
    ASSERT_TRUE(own.AddGroup(L"g-m", L"Morning"));
  }
  FillSharedShelf();
  user_->SetUser(kUserId, L"Reader", kToken, 0, 0, 0);
  BookshelfDb& db = BookshelfDb::Instance();
  EXPECT_TRUE(db.IsBookOnShelf(L"gamma", L"5"));
  EXPECT_TRUE(db.IsBookOnShelf(L"alpha", L"1"));
  std::vector<PendingChange> pending;
  db.LoadPendingBookChanges(pending);
  ASSERT_EQ(pending.size(), 3u);
  std::map<std::wstring, PendingChange> byKey;
  for (const PendingChange& change : pending) byKey[change.Book.BookId] = change;
  EXPECT_EQ(byKey[L"1"].KindName, ChangeKindName(change_kind::kSharedBookTaken));
  EXPECT_EQ(byKey[L"1"].ChangeText, L"id-alpha-1");
  // The user's shelf had this one: it is recorded as the user has it.
  EXPECT_EQ(byKey[L"2"].KindName, ChangeKindName(change_kind::kSharedBookTaken));
  EXPECT_EQ(byKey[L"2"].ChangeText, L"users-own-id");
  EXPECT_EQ(byKey[L"9"].KindName, ChangeKindName(change_kind::kBookAdded));
  std::vector<GroupChangeRecord> groups;
  db.LoadPendingGroupChanges(groups);
  ASSERT_EQ(groups.size(), 1u);  // "Morning" is the user's already
  EXPECT_EQ(groups[0].GroupName, L"Evening");
  EXPECT_EQ(groups[0].KindName, ChangeKindName(change_kind::kGroupStored));
  EXPECT_TRUE(service_.Requests().empty());
}

// A takeover that cannot be completed leaves the shared shelf whole; the
// next start takes it over.
TEST_F(UserAccountTest, SharedShelfStaysUntilTheTakeoverIsComplete) {
  ASSERT_TRUE(SetServiceBase(ServiceBase::Sync, L""));
  {
    BookshelfDb own;
    own.Open(UserDatabasePath(kUserId));
    own.CreateSchema();
    ASSERT_EQ(own.Execute(L"CREATE TRIGGER full BEFORE INSERT ON BookChange "
                          L"BEGIN SELECT RAISE(ABORT, 'disk full'); END"),
              0);
  }
  FillSharedShelf();
  user_->SetUser(kUserId, L"Reader", kToken, 0, 0, 0);
  {
    BookshelfDb shared;
    shared.Open(DatabasePath());
    EXPECT_TRUE(shared.IsBookOnShelf(L"alpha", L"1"));
    EXPECT_TRUE(shared.IsBookOnShelf(L"alpha", L"2"));
    EXPECT_EQ(CountRows(shared, L"SELECT * FROM BookGroup"), 2u);
    EXPECT_EQ(CountRows(shared, L"SELECT * FROM Chapter"), 3u);
    EXPECT_EQ(CountRows(shared, L"SELECT * FROM Book WHERE ReadFlag = 1"), 2u);
  }

  // The next start: the cause is gone, the stored user is resumed.
  BookshelfDb::Instance().Execute(L"DROP TRIGGER full");
  OpenShared();
  user_ = std::make_unique<UserAccount>(*client_);
  ASSERT_TRUE(user_->ResumeStoredUser());
  BookshelfDb& db = BookshelfDb::Instance();
  EXPECT_EQ(db.GetPath(), UserDatabasePath(kUserId));
  std::vector<PendingChange> pending;
  db.LoadPendingBookChanges(pending);
  EXPECT_EQ(pending.size(), 3u);
  BookshelfDb shared;
  shared.Open(DatabasePath());
  EXPECT_FALSE(shared.IsBookOnShelf(L"alpha", L"1"));
  EXPECT_EQ(CountRows(shared, L"SELECT * FROM BookGroup"), 0u);
}

// A user database that cannot be opened: the user is stored for the next
// start, but the shared shelf stays where it is and is never synced.
TEST_F(UserAccountTest, UnopenableUserDatabaseKeepsTheSharedShelfAwayFromTheAccount) {
  FillSharedShelf();
  const std::filesystem::path blocked = PathToNative(UserDatabasePath(kUserId));
  ASSERT_TRUE(std::filesystem::create_directories(blocked));
  user_->SetUser(kUserId, L"Reader", kToken, 0, 0, 0);
  EXPECT_FALSE(client_->IsSyncRunning());
  EXPECT_EQ(BookshelfDb::Instance().GetPath(), DatabasePath());
  EXPECT_TRUE(BookshelfDb::Instance().IsBookOnShelf(L"alpha", L"1"));
  EXPECT_EQ(service_.CountOf(fake_path::kSettingsGet), 0u);

  // The next start, with the way clear, takes the shelf over and syncs.
  std::filesystem::remove(blocked);
  user_.reset();  // the old account lets go of the sync client first
  user_ = std::make_unique<UserAccount>(*client_);
  ASSERT_TRUE(user_->ResumeStoredUser());
  EXPECT_EQ(BookshelfDb::Instance().GetPath(), UserDatabasePath(kUserId));
  WaitForSync();
  EXPECT_GE(service_.CountOf(fake_path::kSettingsGet), 1u);
  EXPECT_EQ(service_.Books().size(), 3u);
}

TEST_F(UserAccountTest, SignOutAndBackIn) {
  FillSharedShelf();
  user_->SetUser(kUserId, L"Reader", kToken, 1, 2, 3);
  WaitForSync();
  const size_t stored = service_.CountOf(fake_path::kBookStore);

  // Sign-out as the bookshelf window does it.
  client_->Cancel();
  OpenShared();
  user_->SetUser(L"", L"", L"", 0, 0, 0);
  EXPECT_FALSE(user_->IsLoggedIn());
  EXPECT_EQ(user_->SignedInUserId(), L"");
  UserProfile profile;
  EXPECT_FALSE(BookshelfDb::Instance().LoadUserProfile(profile));
  EXPECT_FALSE(BookshelfDb::Instance().IsBookOnShelf(L"alpha", L"1"));
  EXPECT_EQ(events_.Events().back(), "changed");

  user_->SetUser(kUserId, L"Reader", kToken, 1, 2, 3);
  WaitForSync();
  BookshelfDb& db = BookshelfDb::Instance();
  std::vector<BookRecord> shelf;
  db.LoadShelfBooks(shelf);
  EXPECT_EQ(shelf.size(), 2u);
  std::vector<ChapterRecord> chapters;
  db.LoadChapters(L"alpha", L"1", chapters);
  EXPECT_EQ(chapters.size(), 3u);
  // The empty shared shelf gave nothing new to send.
  EXPECT_EQ(service_.CountOf(fake_path::kBookStore), stored);
  EXPECT_EQ(service_.Books().size(), 3u);
}

TEST_F(UserAccountTest, EmptySharedShelfWritesNoPendingChangeButStillSyncs) {
  user_->SetUser(kUserId, L"Reader", kToken, 0, 0, 0);
  WaitForSync();
  EXPECT_GE(service_.CountOf(fake_path::kSettingsGet), 1u);
  EXPECT_EQ(service_.CountOf(fake_path::kBookStore), 0u);
  EXPECT_EQ(service_.CountOf(fake_path::kGroupStore), 0u);
}

TEST_F(UserAccountTest, ResumeRestoresTheStoredUserAndReadsTheProfile) {
  EXPECT_FALSE(user_->ResumeStoredUser());  // nobody stored
  EXPECT_TRUE(events_.Events().empty());

  ASSERT_TRUE(WriteAccountPicture(kJpeg));
  Json::Value payload(Json::objectValue);
  payload["name"] = "Neue Leserin";
  payload["number1"] = 7;
  payload["number2"] = 8;
  payload["number3"] = 9;
  payload["picture"] = Base64(kPng);
  account_.SetProfile(payload);
  ASSERT_TRUE(BookshelfDb::Instance().StoreUserProfile(kUserId, L"Old Name", kToken, 1, 1, 1));
  ASSERT_TRUE(user_->ResumeStoredUser());
  EXPECT_EQ(BookshelfDb::Instance().GetPath(), UserDatabasePath(kUserId));
  ASSERT_TRUE(WaitUntil([&] { return events_.Count("profile") >= 2; }));
  const AccountSummary summary = user_->Summary();
  EXPECT_EQ(summary.UserName, L"Neue Leserin");
  EXPECT_EQ(summary.Number1, 7);
  EXPECT_EQ(summary.Number3, 9);
  EXPECT_EQ(ReadFileBytes(PathToNative(AccountPicturePath())), kPng);
  UserProfile profile;
  ASSERT_TRUE(BookshelfDb::Instance().LoadUserProfile(profile));
  EXPECT_EQ(profile.Name, L"Neue Leserin");
  EXPECT_EQ(profile.Number2, 8);
  EXPECT_EQ(profile.AccountText, kToken);

  // The login text went in the request's body, never in its address.
  const auto requests = service_.RequestsTo(fake_path::kProfile);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].Param("token"), kTokenText);
  EXPECT_EQ(requests[0].Param("uid"), "u77");
  WaitForSync();
  ExpectTokenNeverInAnAddress();
}

// What the profile reply may carry: a picture is written only when it is a
// PNG or JPEG within the limit; a reply that is not usable changes nothing.
TEST_F(UserAccountTest, ProfileReplyPictureAndPayloadChecks) {
  ASSERT_TRUE(BookshelfDb::Instance().StoreUserProfile(kUserId, L"Name", kToken, 1, 1, 1));
  ASSERT_TRUE(user_->ResumeStoredUser());
  WaitForSync();
  ASSERT_TRUE(WaitUntil([&] { return !user_->IsProfileRequestRunning(); }));

  auto payloadWith = [](const Json::Value& picture) {
    Json::Value payload(Json::objectValue);
    payload["name"] = "Named";
    payload["number1"] = 5;
    if (!picture.isNull()) payload["picture"] = picture;
    return payload;
  };
  const std::string huge = kPng + std::string(kMaxAccountPictureBytes, 'x');
  const struct {
    const char* name;
    std::string body;
    bool applied;                // name and number taken
    const std::string* picture;  // the picture afterwards
  } cases[] = {
      {"huge picture", FakeReplyText("ok", payloadWith(Base64(huge))), true, &kJpeg},
      {"not an image", FakeReplyText("ok", payloadWith(Base64("GIF89a tiny gif"))), true, &kJpeg},
      {"text picture", FakeReplyText("ok", payloadWith("not base64 at all")), true, &kJpeg},
      {"no picture", FakeReplyText("ok", payloadWith(Json::Value())), true, &kJpeg},
      {"not JSON", "<html>busy</html>", false, &kJpeg},
      {"empty payload", FakeReplyText("ok", Json::Value(Json::objectValue)), false, &kJpeg},
      {"array payload",
       FakeReplyText("ok",
                     [&] {
                       Json::Value array(Json::arrayValue);
                       array.append(payloadWith(Base64(kPng)));
                       return array;
                     }()),
       true, &kPng},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteAccountPicture(kJpeg));
    ASSERT_TRUE(BookshelfDb::Instance().StoreUserProfile(kUserId, L"Name", kToken, 1, 1, 1));
    account_.SetProfileBody(c.body);
    const size_t notices = events_.Count("profile");
    const size_t requests = service_.CountOf(fake_path::kProfile);
    user_->RequestProfile();
    ASSERT_TRUE(service_.WaitForRequests(fake_path::kProfile, requests + 1));
    ASSERT_TRUE(WaitUntil([&] { return !user_->IsProfileRequestRunning(); }));
    EXPECT_EQ(events_.Count("profile"), notices + (c.applied ? 1 : 0));
    UserProfile profile;
    ASSERT_TRUE(BookshelfDb::Instance().LoadUserProfile(profile));
    EXPECT_EQ(profile.Name, c.applied ? L"Named" : L"Name");
    EXPECT_EQ(profile.Number1, c.applied ? 5 : 1);
    EXPECT_EQ(ReadFileBytes(PathToNative(AccountPicturePath())), *c.picture);
  }
}

TEST(AccountPictureTest, OnlyPngOrJpegWithinTheLimitReplacesThePicture) {
  TempDir dir;
  ScopedEnv env("XDG_DATA_HOME", dir.Path().string());
  EXPECT_TRUE(WriteAccountPicture(kPng));
  EXPECT_TRUE(WriteAccountPicture(kJpeg));
  EXPECT_FALSE(WriteAccountPicture("GIF89a"));
  EXPECT_FALSE(WriteAccountPicture(""));
  EXPECT_FALSE(WriteAccountPicture(std::string("\xFF\xD8\xFF", 3)));  // a mark alone
  EXPECT_FALSE(WriteAccountPicture(kPng + std::string(kMaxAccountPictureBytes, 'x')));
  EXPECT_EQ(ReadFileBytes(PathToNative(AccountPicturePath())), kJpeg);
  // Written through a temporary file: nothing else is left in the folder.
  std::vector<std::wstring> files;
  ListFiles(DataFolder(), files);
  EXPECT_EQ(files, std::vector<std::wstring>{AccountPicturePath()});
}

TEST_F(UserAccountTest, DownloadedBooksMoveToTheirPerUserFolders) {
  ASSERT_TRUE(SetServiceBase(ServiceBase::Sync, L""));
  BookshelfDb& db = BookshelfDb::Instance();
  BookRecord downloaded = ShelfBook(L"alpha", L"1", L"Downloaded");
  BookRecord plain = ShelfBook(L"alpha", L"2", L"Not Downloaded");
  ASSERT_TRUE(db.StoreBook(downloaded));
  ASSERT_TRUE(db.StoreBook(plain));
  ASSERT_TRUE(db.SetBookDownloadState(L"alpha", L"1", 1));
  const std::wstring downloads = AppSettings::Instance().GetDownloadFolder();
  const fs::path oldFirst = PathToNative(downloads + Md5HexOfText(L"alpha1"));
  const fs::path oldSecond = PathToNative(downloads + Md5HexOfText(L"alpha2"));
  ASSERT_TRUE(WriteFileBytes(oldFirst / "chapter.txt", "text one"));
  ASSERT_TRUE(WriteFileBytes(oldSecond / "chapter.txt", "text two"));

  user_->SetUser(kUserId, L"Reader", kToken, 0, 0, 0);
  const fs::path moved = PathToNative(BookFolder(L"alpha", L"1", false));
  EXPECT_EQ(ReadFileBytes(moved / "chapter.txt"), "text one");
  EXPECT_FALSE(fs::exists(oldFirst));
  EXPECT_EQ(ReadFileBytes(oldSecond / "chapter.txt"), "text two");  // state 0 keeps its name
}

}  // namespace
}  // namespace lumvel::test
