// Recorded changes outlive the client: a restart while an upload hangs, and
// a process killed in the middle of one.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "cloud/SyncChangeKinds.h"
#include "cloud/SyncClient.h"
#include "tests/cloud/SyncFixture.h"

extern char** environ;

namespace lumvel::test {
namespace {

namespace kind = change_kind;
namespace p = fake_path;

// The database file of the child process, handed over in the environment.
constexpr char kChildDbVariable[] = "LUMVEL_SYNC_CHILD_DB";

using SyncDurabilityTest = SyncTest;

TEST_F(SyncDurabilityTest, RestartWhileAnUploadHangsLosesNoChange) {
  RunSync();
  service_.SetFault(p::kBookStore, FakeFault::Stall);
  BookRecord book = ShelfBook(L"alpha", L"1", L"Mid-flight");
  ASSERT_TRUE(client_->SendBookChange(kind::kBookAdded, book.Uuid, book, L""));
  ASSERT_TRUE(service_.WaitForRequests(p::kBookStore, 1));

  // The program ends while the service has not answered.
  NewClient();
  ASSERT_EQ(PendingBooks().size(), 1u);
  EXPECT_EQ(PendingBooks()[0].Book.Title, L"Mid-flight");

  service_.ClearFaults();
  service_.ReleaseStalls();
  RunSync();
  EXPECT_GE(service_.CountOf(p::kBookStore), 2u);
  EXPECT_TRUE(PendingBooks().empty());
}

// The child's part of the next test: a program that syncs, records a change
// and hangs in its upload until it is killed. Run only by that test.
TEST(SyncCrashChild, DISABLED_RecordThenHang) {
  const char* dbPath = std::getenv(kChildDbVariable);
  ASSERT_NE(dbPath, nullptr);
  ClearProxyEnvironment();
  BookshelfDb::Instance().Open(Wide(dbPath));
  ASSERT_TRUE(BookshelfDb::Instance().IsOpen());
  TestUser user;
  user.Set(L"reader42");
  MessageRecorder messages;
  SyncClient client;
  client.SetMessageSink(&messages);
  client.SetUserSource(&user);
  client.LoadLocalShelf();
  client.StartSync();
  ASSERT_TRUE(WaitUntil([&] { return !client.IsSyncRunning(); }));
  ASSERT_TRUE(client.IsShelfSynced());
  BookRecord book = ShelfBook(L"alpha", L"7", L"Crash");
  ASSERT_TRUE(client.SendBookChange(kind::kBookAdded, book.Uuid, book, L""));
  // The parent kills the process once the service holds the request.
  std::this_thread::sleep_for(std::chrono::seconds(60));
  _exit(3);
}

TEST_F(SyncDurabilityTest, KilledProcessLosesNoRecordedChange) {
  service_.SetFault(p::kBookStore, FakeFault::Stall);
  // The child uses the same data folder (its settings point at this
  // service) and the same database file.
  ScopedEnv childDb(kChildDbVariable, Narrow(dbPath_));
  std::string self(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
  ASSERT_GT(length, 0);
  self.resize(static_cast<size_t>(length));
  std::string filter = "--gtest_filter=SyncCrashChild.DISABLED_RecordThenHang";
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ), 0);

  const bool reached = service_.WaitForRequests(p::kBookStore, 1, 60000);
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(reached) << "the child never sent its change";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  // What the killed program recorded is in its database.
  const std::vector<PendingChange> rows = PendingBooks();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Book.Title, L"Crash");
  EXPECT_EQ(rows[0].KindName, ChangeKindName(kind::kBookAdded));

  // The next start sends it, and the row goes once the service took it.
  service_.ClearFaults();
  service_.ReleaseStalls();
  RunSync();
  const std::vector<FakeServiceRequest> stores = service_.RequestsTo(p::kBookStore);
  ASSERT_GE(stores.size(), 2u);
  EXPECT_EQ(stores.back().Param("name"), "Crash");
  EXPECT_TRUE(PendingBooks().empty());
  BookRecord stored;
  EXPECT_TRUE(BookshelfDb::Instance().LoadBook(L"alpha", L"7", stored));
}

}  // namespace
}  // namespace lumvel::test
