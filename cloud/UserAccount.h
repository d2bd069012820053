#pragma once

// UserAccount: the user signed in to the product's service, and the switch
// between the shared database of the data folder (used while nobody is
// signed in) and the user's own database.
//
// Signing in takes the shelf of the shared database over into the user's
// database: the books (with their chapter lists), recorded there as pending
// changes of the user for the sync run, the groups as pending group changes,
// and the reading settings when the user's database has none. The shared
// database gives up its shelf, groups, read flags and chapter lists only
// after all of that was written and checked in the user's database; until
// then it keeps them, and the next start takes them over again.
//
// The login text that the sign-in page hands over is a secret: it is kept in
// memory, in the profile row of the databases (files only their owner can
// read) and in the body of the profile request, never in an address, a log
// or anything shown. No getter gives it out.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "cloud/SyncClient.h"
#include "http/HttpTaskOwner.h"

namespace lumvel {

class HttpTask;

// Implemented by the bookshelf window. OnProfileChanged may come on the
// profile request's worker thread: the window only posts itself a message.
class UserAccountListener {
 public:
  // The account's values changed (stored, restored, or the profile reply read).
  virtual void OnProfileChanged() = 0;
  // SetUser has finished switching (sign-in or sign-out).
  virtual void OnUserChanged() = 0;
  // A user is about to be signed in; called before the databases are touched,
  // so that the window can stop and join its workers.
  virtual void OnUserChanging() = 0;

 protected:
  ~UserAccountListener() = default;
};

// What the account may show of the user (no login text).
struct AccountSummary {
  std::wstring UserName;
  std::wstring UserId;
  int32_t Number1 = 0;
  int32_t Number2 = 0;
  int32_t Number3 = 0;
};

// The account picture: a fixed file of the data folder, written from the
// profile reply and by the sign-in pages.
std::wstring AccountPicturePath();
// The largest account picture kept, in bytes.
inline constexpr size_t kMaxAccountPictureBytes = 1u << 20;
// Writes `bytes` as the account picture when they are a PNG or JPEG image of
// at most kMaxAccountPictureBytes: to a temporary file that then replaces the
// picture. False, the old picture kept, otherwise.
bool WriteAccountPicture(const std::string& bytes);

// What a profile reply carries. ParseProfileReply changes only what the
// reply gives: members that are missing or of another type keep the values
// the caller put in.
struct ProfileReply {
  std::wstring UserName;
  int32_t Number1 = 0;
  int32_t Number2 = 0;
  int32_t Number3 = 0;
  // The decoded picture; "" when the reply has none or one that is not a
  // PNG or JPEG within kMaxAccountPictureBytes.
  std::string Picture;
};
// Reads a profile reply body ({"status": ..., "data": payload}, the payload
// an object, or an array whose first element is one). False, `reply`
// unchanged, when the body is not JSON or the payload is empty.
bool ParseProfileReply(const std::string& body, ProfileReply& reply);

// Moves the folders of the shelf's downloaded books from their older names
// (MD5 of source and key) to the per-user names of BookFolder, where the new
// name is not taken yet.
void MigrateBookFolders();

class UserAccount : public HttpTaskOwner, public SyncUserSource {
 public:
  // The process-wide account, working with SyncClient::Instance().
  static UserAccount& Instance();

  // An account working with `sync` (tests); it becomes the client's user
  // source until it is destroyed.
  explicit UserAccount(SyncClient& sync);
  virtual ~UserAccount();
  UserAccount(const UserAccount&) = delete;
  UserAccount& operator=(const UserAccount&) = delete;

  // The one listener (not owned; null for none).
  void SetListener(UserAccountListener* listener);

  // Sign-in (a non-empty id) or sign-out (an empty id; the caller has
  // re-opened the shared database already). On the user-interface thread.
  // Sign-in switches the process-wide database object to UserDatabasePath of
  // the id and starts a sync run.
  void SetUser(const std::wstring& userId, const std::wstring& userName,
               const std::wstring& loginText, int32_t number1, int32_t number2, int32_t number3);

  // Restores the user of the shared database's profile row at start; false
  // (nothing changed) when no profile is stored.
  bool ResumeStoredUser();

  // True when both the user id and the login text are set.
  bool IsLoggedIn();
  AccountSummary Summary();

  // Asks the service for the profile (name, numbers, picture); nothing while
  // nobody is signed in or the sync service is off.
  void RequestProfile();
  // True until the reply of the last profile request has been handled.
  bool IsProfileRequestRunning();

  // HttpTaskOwner: the profile reply, on the task's worker thread.
  std::wstring OnResponse(HttpTask* task, bool failed, Event* stopEvent) override;
  void OnProgress(HttpTask*, int32_t, double) override {}

  // SyncUserSource: the user id while signed in, else "".
  std::wstring SignedInUserId() override;

 private:
  struct Values {
    std::wstring userName;
    std::wstring userId;
    std::wstring loginText;
    int32_t number1 = 0;
    int32_t number2 = 0;
    int32_t number3 = 0;
  };

  Values Copy();
  void Store(const Values& values);
  void ReleaseProfileTask();
  // Takes the shared shelf over into the user's database and switches the
  // database object there; the shared database is cleared only when every
  // part was written. False when something could not be taken over.
  bool TakeOverSharedShelf(const Values& user, bool storeProfile, bool clearChapters);
  // Loads the shelf into the sync client and starts a sync run, only when
  // the database object is the user's own database.
  void StartSyncOnOwnDatabase(const std::wstring& userId);

  SyncClient& sync_;
  std::mutex mutex_;  // values_
  Values values_;
  std::mutex taskMutex_;             // profileTask_
  HttpTask* profileTask_ = nullptr;  // owned by the download manager
  std::atomic<UserAccountListener*> listener_{nullptr};
};

}  // namespace lumvel
