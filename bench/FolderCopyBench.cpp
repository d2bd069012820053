// Moving a library of 2,000 books (30 small files each, 60,000 files) out of
// the storage folder, as the folder copy window does it (FolderMove, one job
// per book folder on a JobScheduler, at most four at once), beside the shell
// doing the same in the same run:
// - to another file system (/dev/shm when it is one, else the copy path
//   forced on one file system) beside `cp -a` followed by `rm -rf`; "ratio"
//   is move / shell time (aim: at most 1.2). The move also flushes the new
//   file system before it deletes anything; `cp -a` does not.
// - on one file system beside `mv` of the whole tree.
// Each run builds the library afresh (not timed).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "foundation/AppFolders.h"
#include "foundation/FileSystem.h"
#include "foundation/FolderMove.h"
#include "foundation/JobScheduler.h"
#include "foundation/TextConvert.h"

namespace lumvel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kBooks = 2000;
constexpr int kFilesPerBook = 30;

fs::path MakeRoot(const fs::path& parent, const char* name) {
  std::string pattern = (parent / (std::string(name) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// The settings file the move writes, in a data folder of its own.
struct Environment {
  Environment() {
    data = MakeRoot(fs::temp_directory_path(), "lumvel-folderbench-data");
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    EnsureDataFolder();
    struct stat tmp, shm;
    secondFileSystem = ::stat(fs::temp_directory_path().c_str(), &tmp) == 0 &&
                       ::stat("/dev/shm", &shm) == 0 && tmp.st_dev != shm.st_dev &&
                       ::access("/dev/shm", W_OK) == 0;
  }
  ~Environment() {
    std::error_code ignored;
    fs::remove_all(data, ignored);
  }
  fs::path data;
  bool secondFileSystem = false;
};

Environment& Env() {
  static Environment env;
  return env;
}

void MakeLibrary(const fs::path& root) {
  const std::string text(180, 'x');
  for (int b = 0; b < kBooks; ++b) {
    char name[40];
    std::snprintf(name, sizeof name, "%032x", b * 2654435761u);
    const fs::path book = root / name;
    fs::create_directories(book);
    for (int f = 0; f < kFilesPerBook; ++f) {
      char file[48];
      std::snprintf(file, sizeof file, "%032x.txt", f * 40503u + b);
      if (FILE* out = std::fopen((book / file).c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size() - (f % 50), out);
        std::fclose(out);
      }
    }
  }
}

class BookJob : public ScheduledJob {
 public:
  BookJob(FolderMove& move, std::size_t first, std::size_t end, Event& ended)
      : move_(move), first_(first), end_(end), ended_(ended) {}
  ~BookJob() override { JoinThread(); }
  void Stop() override {}
  void Release() override { delete this; }

 protected:
  void Run() override {
    for (std::size_t i = first_; i < end_; ++i) move_.MoveItem(i);
    SetState(kStateFinished);
    ended_.Set();
  }

 private:
  FolderMove& move_;
  std::size_t first_;
  std::size_t end_;
  Event& ended_;
};

// The window's way: scan, one job per book folder, wait, finish.
bool MoveLibrary(const fs::path& from, const fs::path& to) {
  FolderMove move(Utf8ToWide(from.string()), Utf8ToWide(to.string()));
  if (!move.Scan([] { return false; })) return false;
  JobScheduler scheduler;
  Event ended;
  const std::size_t count = move.ItemCount();
  for (std::size_t first = 0; first < count;) {
    std::size_t end = first + 1;
    while (end < count && move.Item(end).book == move.Item(first).book) ++end;
    auto* job = new BookJob(move, first, end, ended);
    scheduler.AddJob(job);
    scheduler.TryStart(job);
    first = end;
  }
  while (scheduler.HasUnfinishedJobs()) {
    while (scheduler.StartNextWaiting()) {
    }
    ended.Wait(10);
  }
  scheduler.StopAll();
  return move.Finish(false) == FolderMoveOutcome::kMoved;
}

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// Runs the move and the shell's way on fresh copies of the library in turn.
void Compare(benchmark::State& state, bool otherFileSystem) {
  Environment& env = Env();
  const bool forced = otherFileSystem && !env.secondFileSystem;
  folder_move_seams::SetForceCopy(forced);
  const fs::path targetParent = otherFileSystem && env.secondFileSystem
                                    ? fs::path("/dev/shm")
                                    : fs::temp_directory_path();
  double moveTotal = 0, shellTotal = 0;
  bool ok = true;
  for (auto _ : state) {
    const fs::path source = MakeRoot(fs::temp_directory_path(), "lumvel-folderbench-src");
    const fs::path target = MakeRoot(targetParent, "lumvel-folderbench-dst");
    MakeLibrary(source / "lib");
    Shell("sync");
    auto start = Clock::now();
    ok = MoveLibrary(source / "lib", target / "lib") && ok;
    const double moveSeconds = Seconds(start);
    moveTotal += moveSeconds;

    MakeLibrary(source / "lib2");
    Shell("sync");
    const std::string from = (source / "lib2").string();
    const std::string to = (target / "lib2").string();
    start = Clock::now();
    ok = Shell(otherFileSystem ? "cp -a '" + from + "' '" + to + "' && rm -rf '" + from + "'"
                               : "mv '" + from + "' '" + to + "'") &&
         ok;
    shellTotal += Seconds(start);
    state.SetIterationTime(moveSeconds);
    std::error_code ignored;
    fs::remove_all(source, ignored);
    fs::remove_all(target, ignored);
  }
  folder_move_seams::SetForceCopy(false);
  const double n = static_cast<double>(state.iterations());
  state.counters["move_s"] = moveTotal / n;
  state.counters["shell_s"] = shellTotal / n;
  state.counters["ratio"] = shellTotal > 0 ? moveTotal / shellTotal : 0;
  state.counters["second_fs"] = env.secondFileSystem && otherFileSystem ? 1 : 0;
  if (!ok) state.SkipWithError("a move or the shell command failed");
}

void BM_MoveToOtherFileSystemVersusCpAndRm(benchmark::State& state) { Compare(state, true); }
BENCHMARK(BM_MoveToOtherFileSystemVersusCpAndRm)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

void BM_MoveOnOneFileSystemVersusMv(benchmark::State& state) { Compare(state, false); }
BENCHMARK(BM_MoveOnOneFileSystemVersusMv)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

}  // namespace
}  // namespace lumvel
