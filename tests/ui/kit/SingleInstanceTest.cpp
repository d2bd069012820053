#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "tests/support/TempDir.h"
#include "ui/kit/SingleInstance.h"
#include "ui/kit/TestSeams.h"

extern char** environ;

namespace lumvel {
namespace {

// Starts the probe (a second start of the program) and returns its pid.
pid_t StartProbe(const char* name) {
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>(LUMVEL_SINGLE_INSTANCE_PROBE), const_cast<char*>(name),
                  nullptr};
  if (posix_spawn(&pid, LUMVEL_SINGLE_INSTANCE_PROBE, nullptr, nullptr, argv, environ) != 0)
    return 0;
  return pid;
}

// Pumps the main loop (the first instance answers there) until the probe ends.
int WaitForProbe(pid_t pid) {
  int status = -1;
  uitest::PumpUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10000);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstanceTest, ASecondStartHandsOverToTheFirstAndExits) {
  SingleInstance first;
  int presented = 0;
  first.SetPresentHandler([&] { ++presented; });
  ASSERT_EQ(first.Acquire(L"lumvel-test-a"), SingleInstance::Result::First);
  EXPECT_TRUE(first.IsHeld());

  const pid_t second = StartProbe("lumvel-test-a");
  ASSERT_GT(second, 0);
  EXPECT_EQ(WaitForProbe(second), 0);  // handed over, then ended
  EXPECT_EQ(presented, 1);

  // Another name is another guard.
  const pid_t other = StartProbe("lumvel-test-b");
  EXPECT_EQ(WaitForProbe(other), 3);
}

TEST(SingleInstanceTest, TheRestartRoadWaitsUntilTheGuardIsFree) {
  auto first = std::make_unique<SingleInstance>();
  ASSERT_EQ(first->Acquire(L"lumvel-test-restart"), SingleInstance::Result::First);
  SingleInstance second;
  EXPECT_EQ(second.AcquireWhenFree(L"lumvel-test-restart", 50, 200),
            SingleInstance::Result::AlreadyRunning);
  EXPECT_FALSE(second.IsHeld());
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    first.reset();
  });
  EXPECT_EQ(second.AcquireWhenFree(L"lumvel-test-restart", 50, 5000),
            SingleInstance::Result::First);
  release.join();
  EXPECT_TRUE(second.IsHeld());
}

TEST(SingleInstanceTest, OnlyAPrivateFolderAndASafeNameAreUsed) {
  SingleInstance guard;
  EXPECT_EQ(guard.Acquire(L"../escape"), SingleInstance::Result::Unavailable);
  EXPECT_EQ(guard.Acquire(L""), SingleInstance::Result::Unavailable);

  // A runtime folder others may enter is not used; a private one of the
  // user's own below the temporary folder takes its place.
  test::TempDir open;
  chmod(open.Path().c_str(), 0777);
  const std::string saved = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
  setenv("XDG_RUNTIME_DIR", open.Path().c_str(), 1);
  const std::string folder = SingleInstance::RuntimeFolder();
  EXPECT_NE(folder, open.Path().string());
  struct stat status {};
  ASSERT_EQ(stat(folder.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 077, 0u);
  EXPECT_EQ(status.st_uid, getuid());
  setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

}  // namespace
}  // namespace lumvel
