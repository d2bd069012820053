#include "cloud/UserAccount.h"

#include <json/value.h>

#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "cloud/DatabaseFiles.h"
#include "cloud/SyncChangeKinds.h"
#include "database/BookPaths.h"
#include "database/Database.h"
#include "database/Schema.h"
#include "foundation/AppFolders.h"
#include "foundation/Digest.h"
#include "foundation/Encoding.h"
#include "foundation/FileSystem.h"
#include "foundation/Json.h"
#include "foundation/ServiceAddress.h"
#include "foundation/Settings.h"
#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"
#include "http/DownloadManager.h"
#include "http/HttpTask.h"

namespace lumvel {

namespace {

// The profile request: a POST on the sync base, so that the login text
// travels in the body and never in an address that servers and proxies log.
constexpr wchar_t kProfilePath[] = L"account/profile";
constexpr wchar_t kProfileBody[] = L"uid=%s&token=%s";
// Members of the profile reply's payload.
constexpr char kNumber1Member[] = "number1";
constexpr char kNumber2Member[] = "number2";
constexpr char kNumber3Member[] = "number3";
constexpr char kUserNameMember[] = "name";
constexpr char kPictureMember[] = "picture";
// A profile reply is a few members and one picture.
constexpr size_t kMaxProfileReplyBytes = 4u << 20;

constexpr wchar_t kAccountPictureFileName[] = L"avatar.png";

// Takes the shared shelf out of the shared database once it lives in the
// user's database: books off the shelf, no read flags, no groups.
constexpr wchar_t kClearSharedShelfSql[] = L"UPDATE Book SET OnShelf = 0";

// Base64 text of a picture at the limit.
constexpr size_t kMaxPictureText = (kMaxAccountPictureBytes / 3 + 1) * 4;

// A PNG or JPEG (by their signatures) within the size limit.
bool IsAcceptablePicture(const std::string& bytes) {
  static const unsigned char kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  static const unsigned char kJpeg[] = {0xFF, 0xD8, 0xFF};
  auto startsWith = [&](const unsigned char* magic, size_t length) {
    return bytes.size() > length && std::memcmp(bytes.data(), magic, length) == 0;
  };
  return bytes.size() <= kMaxAccountPictureBytes &&
         (startsWith(kPng, sizeof kPng) || startsWith(kJpeg, sizeof kJpeg));
}

// A member read as a 32-bit number; `value` unchanged when it is missing or
// not a number.
void ReadNumber(const Json::Value& payload, const char* member, int32_t& value) {
  const Json::Value& number = payload[member];
  if (number.isInt()) value = number.asInt();
}

// Empties the shelf of the shared database: groups, read flags, the shelf
// flags and, at sign-in, the chapter lists, in one transaction.
void ClearSharedShelf(const std::wstring& sharedPath, bool clearChapters) {
  BookshelfDb shared;
  shared.Open(sharedPath);
  if (!shared.IsOpen()) return;
  BookshelfDb::ExclusiveTransaction transaction(shared);
  if (!transaction.Started()) return;
  const bool cleared = shared.ExecuteOnTable(kGroupTable) && shared.ClearBookReadFlag(L"", L"") &&
                       shared.Execute(kClearSharedShelfSql) == 0 &&
                       (!clearChapters || shared.ExecuteOnTable(kChapterTable));
  if (cleared) transaction.Commit();
}

}  // namespace

std::wstring AccountPicturePath() {
  const std::wstring folder = DataFolder();
  return folder.empty() ? folder : folder + kAccountPictureFileName;
}

bool WriteAccountPicture(const std::string& bytes) {
  if (!IsAcceptablePicture(bytes)) return false;
  const std::wstring path = AccountPicturePath();
  // WriteFileBytes writes a temporary file and renames it over the picture.
  return !path.empty() && EnsureDataFolder() && WriteFileBytes(path, bytes);
}

bool ParseProfileReply(const std::string& body, ProfileReply& reply) {
  Json::Value root;
  if (body.size() > kMaxProfileReplyBytes || !ParseJson(body, root) || !root.isObject())
    return false;
  const Json::Value& data = ReplyData(root);
  if (!(data.isObject() || data.isArray()) || data.empty()) return false;
  const Json::Value& payload = data.isArray() ? data[0] : data;
  if (!payload.isObject()) return false;
  ReadNumber(payload, kNumber1Member, reply.Number1);
  ReadNumber(payload, kNumber2Member, reply.Number2);
  ReadNumber(payload, kNumber3Member, reply.Number3);
  const Json::Value& name = payload[kUserNameMember];
  if (name.isString()) reply.UserName = Utf8ToWide(name.asString());
  reply.Picture.clear();
  const Json::Value& picture = payload[kPictureMember];
  // A picture text beyond what the limit needs is not even decoded.
  if (picture.isString() && picture.asString().size() <= kMaxPictureText) {
    std::string bytes = Base64DecodeText(picture.asString());
    if (IsAcceptablePicture(bytes)) reply.Picture = std::move(bytes);
  }
  return true;
}

void MigrateBookFolders() {
  BookshelfDb& db = BookshelfDb::Instance();
  std::vector<BookRecord> books;
  db.LoadShelfBooks(books);
  db.LoadUserBooks(books);
  const std::wstring downloads = AppSettings::Instance().GetDownloadFolder();
  if (downloads.empty()) return;
  for (const BookRecord& book : books) {
    if (book.DownloadState == 0) continue;
    // The names are digests: nothing of the book's texts reaches the path.
    const std::wstring oldFolder = JoinPath(downloads, Md5HexOfText(book.Source + book.BookId));
    const std::wstring newFolder = BookFolder(book.Source, book.BookId, false);
    if (FolderExists(oldFolder) && !PathExists(newFolder)) MoveFolder(oldFolder, newFolder);
  }
}

UserAccount& UserAccount::Instance() {
  static UserAccount account(SyncClient::Instance());
  return account;
}

UserAccount::UserAccount(SyncClient& sync) : sync_(sync) {
  DownloadManager::Instance();  // outlives the profile task
  sync_.SetUserSource(this);
}

UserAccount::~UserAccount() {
  sync_.SetUserSource(nullptr);
  ReleaseProfileTask();
}

void UserAccount::SetListener(UserAccountListener* listener) { listener_ = listener; }

UserAccount::Values UserAccount::Copy() {
  std::lock_guard<std::mutex> guard(mutex_);
  return values_;
}

void UserAccount::Store(const Values& values) {
  std::lock_guard<std::mutex> guard(mutex_);
  values_ = values;
}

bool UserAccount::IsLoggedIn() {
  std::lock_guard<std::mutex> guard(mutex_);
  return !values_.userId.empty() && !values_.loginText.empty();
}

std::wstring UserAccount::SignedInUserId() {
  std::lock_guard<std::mutex> guard(mutex_);
  return values_.loginText.empty() ? std::wstring() : values_.userId;
}

AccountSummary UserAccount::Summary() {
  std::lock_guard<std::mutex> guard(mutex_);
  return {values_.userName, values_.userId, values_.number1, values_.number2, values_.number3};
}

void UserAccount::ReleaseProfileTask() {
  HttpTask* task = nullptr;
  {
    std::lock_guard<std::mutex> guard(taskMutex_);
    task = profileTask_;
    profileTask_ = nullptr;
  }
  // Outside the locks: a reply being handled finishes first, and none
  // follows once RemoveTask has returned.
  if (task != nullptr) DownloadManager::Instance().RemoveTask(task);
}

void UserAccount::SetUser(const std::wstring& userId, const std::wstring& userName,
                          const std::wstring& loginText, int32_t number1, int32_t number2,
                          int32_t number3) {
  // A reply to the previous user's profile request must not reach this one.
  ReleaseProfileTask();
  const Values user{userName, userId, loginText, number1, number2, number3};
  Store(user);
  UserAccountListener* listener = listener_;
  if (listener != nullptr) listener->OnProfileChanged();

  BookshelfDb& db = BookshelfDb::Instance();
  if (userId.empty()) {
    // Sign-out: the shared database is open again; the next start restores nobody.
    db.ExecuteOnTable(kProfileTable);
    if (listener != nullptr) listener->OnUserChanged();
    return;
  }
  if (listener != nullptr) listener->OnUserChanging();
  // Stored in the shared database, so that the next start restores the user.
  db.StoreUserProfile(userId, userName, loginText, number1, number2, number3);
  MigrateBookFolders();
  TakeOverSharedShelf(user, true, true);
  StartSyncOnOwnDatabase(userId);
  listener = listener_;
  if (listener != nullptr) listener->OnUserChanged();
}

bool UserAccount::ResumeStoredUser() {
  UserProfile profile;
  if (!BookshelfDb::Instance().LoadUserProfile(profile)) return false;
  const Values user{profile.Name,    profile.UserId,  profile.AccountText,
                    profile.Number1, profile.Number2, profile.Number3};
  Store(user);
  UserAccountListener* listener = listener_;
  if (listener != nullptr) listener->OnProfileChanged();
  if (profile.UserId.empty()) return true;
  // Normally the shared shelf is empty here; a sign-in that could not take
  // it over whole left it in place, and it is taken over now.
  TakeOverSharedShelf(user, false, false);
  RequestProfile();
  MigrateBookFolders();
  StartSyncOnOwnDatabase(profile.UserId);
  return true;
}

void UserAccount::StartSyncOnOwnDatabase(const std::wstring& userId) {
  // Without the user's own database (it could not be opened) the shared
  // shelf never meets the account; the next start tries again.
  const std::wstring path = UserDatabasePath(userId);
  if (path.empty() || BookshelfDb::Instance().GetPath() != path) return;
  sync_.LoadLocalShelf();
  sync_.StartSync();
}

bool UserAccount::TakeOverSharedShelf(const Values& user, bool storeProfile, bool clearChapters) {
  BookshelfDb& global = BookshelfDb::Instance();
  const std::wstring sharedPath = global.GetPath();
  const std::wstring userPath = UserDatabasePath(user.userId);
  if (userPath.empty()) return false;
  // Signed in already: the database in use is the user's, nothing is shared.
  if (sharedPath == userPath) return true;

  // What the shared database holds of the shelf: the shelf, the books that
  // fill the shelf and the recent list (read ones included), the groups and
  // the reading settings.
  std::vector<BookRecord> shelf;
  std::vector<BookRecord> listed;
  std::vector<ShelfGroup> groups;
  ReaderSettings settings;
  global.LoadShelfBooks(shelf);
  global.LoadBooksForCloudSync(listed);
  global.LoadGroups(groups);
  global.LoadReaderSettings(settings);

  // A user's first sign-in on this computer starts from a copy of the shared
  // database; an existing file is never overwritten.
  const bool existed = FileExists(userPath);
  if (!existed) CopyDatabaseFileIfAbsent(sharedPath, userPath);

  bool complete = true;
  {
    BookshelfDb target;
    target.Open(userPath);
    if (!target.IsOpen()) return false;
    target.CreateSchema();

    // The chapter lists, unless the user's database has the book's list
    // already (a copy of the shared file has them all).
    std::set<std::pair<std::wstring, std::wstring>> copied;
    for (const std::vector<BookRecord>* list : {&shelf, &listed}) {
      for (const BookRecord& book : *list) {
        if (!copied.insert({book.Source, book.BookId}).second) continue;
        std::vector<ChapterRecord> chapters;
        global.LoadChapters(book.Source, book.BookId, chapters);
        if (chapters.empty()) continue;
        std::vector<ChapterRecord> present;
        target.LoadChapters(book.Source, book.BookId, present);
        if (present.empty() && !target.StoreChapterList(chapters)) complete = false;
      }
    }

    // The books arrive in the user's database now and as pending changes of
    // the user, which the sync run sends to the service: what the user's
    // shelf has already is recorded as the user has it.
    auto takeOver = [&](const BookRecord& book, int32_t kind) {
      const bool shelfBook = book.OnShelf != 0;
      const bool onUserShelf = target.IsBookOnShelf(book.Source, book.BookId);
      BookRecord record = book;
      if (onUserShelf) {
        target.LoadBook(book.Source, book.BookId, record);
      } else if ((shelfBook || !target.BookRowExists(book.Source, book.BookId)) &&
                 !target.StoreBook(book)) {
        complete = false;
      }
      if (book.DownloadState != 0 &&
          !target.SetBookDownloadState(book.Source, book.BookId, book.DownloadState))
        complete = false;
      if (!target.AddPendingBookChange(user.userId, record.Uuid, ChangeKindName(kind), record))
        complete = false;
      const bool arrived = shelfBook ? target.IsBookOnShelf(book.Source, book.BookId)
                                     : target.BookRowExists(book.Source, book.BookId);
      if (!arrived) complete = false;
    };
    for (const BookRecord& book : shelf) takeOver(book, change_kind::kSharedBookTaken);
    for (const BookRecord& book : listed) {
      if (book.OnShelf == 0) takeOver(book, change_kind::kBookAdded);
    }
    // Groups go to the service as pending changes, except those the user's
    // own database had already. A fresh copy has every shared group, but
    // none of them is the user's yet: unsent, the sync run would delete them
    // as unknown to the service.
    for (const ShelfGroup& group : groups) {
      ShelfGroup found;
      if (existed && target.FindGroupByName(group.Name, found)) continue;
      if (!target.AddPendingGroupChange(user.userId, group.Id,
                                        ChangeKindName(change_kind::kGroupStored), group.Name,
                                        group.Order))
        complete = false;
    }
    target.Close();
  }

  global.Open(userPath);
  global.CreateSchema();
  if (storeProfile) {
    global.StoreUserProfile(user.userId, user.userName, user.loginText, user.number1, user.number2,
                            user.number3);
  }
  if (!global.HasSettingsRevision()) global.StoreReaderSettings(settings);

  // Only now, with everything written, does the shared database let go.
  if (complete) ClearSharedShelf(sharedPath, clearChapters);
  return complete;
}

bool UserAccount::IsProfileRequestRunning() {
  std::lock_guard<std::mutex> guard(taskMutex_);
  return profileTask_ != nullptr && profileTask_->Thread != nullptr &&
         profileTask_->Thread->IsRunning();
}

void UserAccount::RequestProfile() {
  ReleaseProfileTask();
  const Values user = Copy();
  if (user.userId.empty() || user.loginText.empty()) return;
  const std::wstring url = ServiceUrl(ServiceBase::Sync, kProfilePath);
  if (url.empty()) return;
  std::wstring body;
  FormatString(body, kProfileBody, UrlEncode(user.userId, true), UrlEncode(user.loginText, true));
  auto* task = new HttpTask(this);
  task->ClientTag = ServiceClientTag;
  task->AutoRemove = 0;
  {
    std::lock_guard<std::mutex> guard(taskMutex_);
    profileTask_ = task;
  }
  DownloadManager& manager = DownloadManager::Instance();
  manager.AddTask(task, url, body);
  if (!manager.ContainsTask(task)) {
    // A stopping manager deletes the task at once.
    std::lock_guard<std::mutex> guard(taskMutex_);
    if (profileTask_ == task) profileTask_ = nullptr;
  }
}

std::wstring UserAccount::OnResponse(HttpTask* task, bool, Event*) {
  // A failed exchange has no JSON body; the failed flag is not looked at.
  const Values before = Copy();
  ProfileReply reply{before.userName, before.number1, before.number2, before.number3, {}};
  if (!ParseProfileReply(task->GetBodyString(), reply)) return {};
  if (!reply.Picture.empty()) WriteAccountPicture(reply.Picture);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Sign-in and sign-out release this task first; a reply for another
    // user never gets here, but the values are only ever this user's.
    if (values_.userId != before.userId) return {};
    values_.userName = reply.UserName;
    values_.number1 = reply.Number1;
    values_.number2 = reply.Number2;
    values_.number3 = reply.Number3;
  }
  BookshelfDb::Instance().StoreUserProfile(before.userId, reply.UserName, before.loginText,
                                           reply.Number1, reply.Number2, reply.Number3);
  UserAccountListener* listener = listener_;
  if (listener != nullptr) listener->OnProfileChanged();
  return {};
}

}  // namespace lumvel
