#pragma once

// What the sync tests share: a data folder and a bookshelf database of
// their own, the fake service as the sync base, site rules loaded from rule
// rows of the test database, a signed-in user and a recorder of the posted
// messages.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cloud/SyncClient.h"
#include "database/Database.h"
#include "foundation/AppFolders.h"
#include "foundation/ServiceAddress.h"
#include "foundation/TextConvert.h"
#include "http/DownloadManager.h"
#include "sources/SiteRuleStore.h"
#include "tests/support/FakeService.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestText.h"

namespace lumvel::test {

inline std::wstring Wide(const std::string& utf8) { return Utf8ToWide(utf8); }
// Polls `done` every few milliseconds; false when it is still false after
// `timeoutMs`.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The signed-in user as the tests set it.
class TestUser : public SyncUserSource {
 public:
  std::wstring SignedInUserId() override {
    std::lock_guard<std::mutex> guard(mutex_);
    return id_;
  }
  void Set(const std::wstring& id) {
    std::lock_guard<std::mutex> guard(mutex_);
    id_ = id;
  }

 private:
  std::mutex mutex_;
  std::wstring id_;
};

struct PostedMessage {
  bool toReader = false;
  uint32_t message = 0;
  int32_t wParam = 0;
  std::wstring bookId;
};

// Records every posted message; `onPost` (optional) runs on the posting
// thread after the message is recorded.
class MessageRecorder : public SyncMessageSink {
 public:
  void PostToShelf(uint32_t message, int32_t wParam, const std::wstring& bookId) override {
    Add({false, message, wParam, bookId});
  }
  void PostToReader(uint32_t message) override { Add({true, message, 0, L""}); }

  std::vector<PostedMessage> Messages() {
    std::lock_guard<std::mutex> guard(mutex_);
    return messages_;
  }
  // The shelf messages' numbers, in order.
  std::vector<uint32_t> ShelfCodes() {
    std::vector<uint32_t> codes;
    for (const PostedMessage& posted : Messages()) {
      if (!posted.toReader) codes.push_back(posted.message);
    }
    return codes;
  }
  size_t Count(uint32_t message, int32_t wParam = -1) {
    size_t count = 0;
    for (const PostedMessage& posted : Messages()) {
      if (posted.message == message && (wParam < 0 || posted.wParam == wParam)) ++count;
    }
    return count;
  }
  bool WaitFor(uint32_t message, size_t count = 1, int timeoutMs = 10000) {
    return WaitUntil([&] { return Count(message) >= count; }, timeoutMs);
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    messages_.clear();
  }
  std::function<void(const PostedMessage&)> onPost;

 private:
  void Add(const PostedMessage& posted) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      messages_.push_back(posted);
    }
    if (onPost) onPost(posted);
  }

  std::mutex mutex_;
  std::vector<PostedMessage> messages_;
};

// A book as the program keeps it.
inline BookRecord ShelfBook(const std::wstring& source, const std::wstring& key,
                            const std::wstring& title) {
  BookRecord book;
  book.Uuid = L"id-" + source + L"-" + key;
  book.Source = source;
  book.BookId = key;
  book.Title = title;
  book.Author = L"Author of " + title;
  book.SiteTitle = L"Site " + source;
  book.PageUrl = L"https://" + source + L".example/book/" + key;
  book.OwnerUserId = source;
  book.OnShelf = 1;
  book.ReadFlag = 1;
  return book;
}

// A book-list element as a program uploaded it: every member present.
inline Json::Value UploadedElement(const BookRecord& book) { return FakeUploadedBook(book); }

class SyncTest : public ::testing::Test {
 protected:
  static constexpr wchar_t kUser[] = L"reader42";

  SyncTest() : env_("XDG_DATA_HOME", (dir_ / "data").string()) {}

  void SetUp() override {
    ClearProxyEnvironment();
    ASSERT_TRUE(EnsureDataFolder());
    ASSERT_TRUE(service_.Start());
    ASSERT_TRUE(SetServiceBase(ServiceBase::Sync, service_.BaseUrl()));
    dbPath_ = Wide((dir_ / "user.db").string());
    BookshelfDb& db = BookshelfDb::Instance();
    db.Open(dbPath_);
    ASSERT_TRUE(db.IsOpen());
    db.CreateSchema();
    // Rule rows of the database, loaded through the store.
    ASSERT_EQ(db.Execute(L"CREATE TABLE IF NOT EXISTS Rules (Source TEXT, BookPageUrl TEXT, "
                         L"ChapterListUrl TEXT, Charset TEXT)"),
              0);
    ASSERT_EQ(db.Execute(L"INSERT INTO Rules (Source, BookPageUrl, ChapterListUrl, Charset) "
                         L"VALUES ('alpha', "
                         L"'https://alpha.example/book/{{book_id}}', "
                         L"'https://alpha.example/list/{{book_id}}/{{url_key}}', 'utf-8')"),
              0);
    SiteRuleStore::Instance().LoadFromFile(dbPath_);
    user_.Set(kUser);
    NewClient();
  }

  void TearDown() override {
    client_.reset();
    service_.ReleaseStalls();
    DownloadManager::Instance().WaitForDeletions();
    BookshelfDb::Instance().Close();
  }

  // A client as at program start (the last one goes first, as at exit).
  void NewClient() {
    client_.reset();
    client_ = std::make_unique<SyncClient>();
    client_->SetMessageSink(&messages_);
    client_->SetUserSource(&user_);
  }

  // Runs a whole sync and waits until the run, the uploads and the notice
  // of a finished merge are done.
  void RunSync() {
    const bool wasSynced = client_->IsShelfSynced();
    const size_t notices = service_.CountOf(fake_path::kFinished);
    client_->LoadLocalShelf();
    client_->StartSync();
    ASSERT_TRUE(WaitUntil([&] { return !client_->IsSyncRunning(); })) << "run did not end";
    WaitForUploads();
    if (!wasSynced && client_->IsShelfSynced()) {
      ASSERT_TRUE(service_.WaitForRequests(fake_path::kFinished, notices + 1));
    }
  }

  void WaitForUploads() {
    ASSERT_TRUE(WaitUntil([&] { return !client_->IsUploading(); })) << "uploads did not end";
  }

  // Paths the service received, in order.
  std::vector<std::string> Paths() {
    std::vector<std::string> paths;
    for (const FakeServiceRequest& request : service_.Requests()) paths.push_back(request.path);
    return paths;
  }

  std::vector<PendingChange> PendingBooks() {
    std::vector<PendingChange> changes;
    BookshelfDb::Instance().LoadPendingBookChanges(changes);
    return changes;
  }
  std::vector<GroupChangeRecord> PendingGroups() {
    std::vector<GroupChangeRecord> changes;
    BookshelfDb::Instance().LoadPendingGroupChanges(changes);
    return changes;
  }

  TempDir dir_;
  ScopedEnv env_;
  FakeService service_;
  std::wstring dbPath_;
  TestUser user_;
  MessageRecorder messages_;
  std::unique_ptr<SyncClient> client_;
};

}  // namespace lumvel::test
