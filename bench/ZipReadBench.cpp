// Reading entries of a 5,000-entry archive through the entry readers, beside
// Info-ZIP's `unzip -p` on the same archive. Every text read is checked
// against the text written into the archive (unzip's output once, outside
// the timing).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/EntryReaders.h"
#include "archive/ZipRecords.h"
#include "foundation/FileSystem.h"
#include "tests/support/ZlibData.h"

// Times in-process entry reads against a spawned unzip, both working on one archive that the first
// benchmark to ask for it builds. Entry names and texts are computed from the entry's index, so a
// benchmark can produce the expected text again instead of keeping it beside the archive. Each
// benchmark fetches the archive and prepares its expectations before its timing loop, which keeps
// that work out of the figures. The unzip benchmarks hand this process's environment to the child.
extern char** environ;

namespace lumvel {
namespace {

constexpr int kEntries = 5000;

std::string EntryName(int i) { return "chapters/" + std::to_string(i) + ".txt"; }

std::string ChapterText(int i) {
  std::string text;
  for (int line = 0; line < 40; ++line) {
    text += "Chapter " + std::to_string(i) + ", line " + std::to_string(line) +
            ": the hero walks on through the night.\n";
  }
  return text;
}

// What the readers must give for entry `i` (the text is ASCII).
std::wstring ExpectedText(int i) {
  const std::string text = ChapterText(i);
  // Widens byte by byte, which holds only while ChapterText stays ASCII; a multi-byte UTF-8
  // character would come out as several wrong characters.
  return std::wstring(text.begin(), text.end());
}

// Negative window bits ask zlib for a bare deflate stream without its header and checksum trailer,
// the form a ZIP entry holds.
std::string RawDeflate(const std::string& data) { return lumvel::test::ZlibCompress(data, -15, 6); }

// The archive, written once into a temporary folder.
struct BenchArchive {
  // Local headers and packed data grow in `out` while the matching central records collect in
  // `directory`; the directory can only follow once every entry is placed.
  BenchArchive() {
    char pattern[] = "/tmp/lumvel-zipbench-XXXXXX";
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array.
    folder = mkdtemp(pattern);
    path = folder + "/book.zip";
    ZipBytes out;
    ZipBytes directory;
    for (int i = 0; i < kEntries; ++i) {
      const std::string text = ChapterText(i);
      const std::string packed = RawDeflate(text);
      const std::string name = EntryName(i);
      ZipLocalHeader local;
      local.method = kZipMethodDeflated;
      // The checksum covers the text before compression, as ZIP requires, not the packed bytes.
      local.crc32 = static_cast<uint32_t>(
          crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
      local.compressedSize = static_cast<uint32_t>(packed.size());
      local.uncompressedSize = static_cast<uint32_t>(text.size());
      local.name.assign(name.begin(), name.end());
      ZipCentralHeader central;
      central.hostSystem = kZipHostUnix;
      central.method = local.method;
      central.crc32 = local.crc32;
      central.compressedSize = local.compressedSize;
      central.uncompressedSize = local.uncompressedSize;
      central.name = local.name;
      central.externalAttributes = 0x81A40000;
      // Taken before the local header is appended, so it is the position where that header starts:
      // 0 for the first entry.
      central.localHeaderOffset = static_cast<uint32_t>(out.size());
      local.WriteTo(out);
      out.insert(out.end(), packed.begin(), packed.end());
      central.WriteTo(directory);
    }
    ZipEndRecord end;
    // The ZIP end record has 16-bit entry counts, so kEntries must stay below 65,535 without ZIP64
    // records.
    end.volumeEntries = end.totalEntries = kEntries;
    end.directorySize = static_cast<uint32_t>(directory.size());
    // Must be read before the directory is appended, while the size of `out` is still the
    // directory's start.
    end.directoryOffset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    end.WriteTo(out);
    // The temporary stream closes at the end of this statement, so the file is flushed before a
    // reader opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    widePath = PathFromNative(path);
  }
  ~BenchArchive() {
    // With an error code, a failed removal is not thrown out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  std::string folder;
  std::string path;
  std::wstring widePath;
};

BenchArchive& Archive() {
  // Built on the first call and destroyed at normal program exit, which removes the folder.
  static BenchArchive archive;
  return archive;
}

// Runs `unzip -p` with its output thrown away, or written to `output`.
bool RunUnzip(const std::vector<std::string>& args, const char* output = "/dev/null") {
  std::vector<char*> argv;
  // These pointers borrow from `args`, which must stay alive until the spawn returns.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself; there is then no child to wait for.
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal counts as failure, as does any nonzero exit code.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// True when `unzip -p` of the arguments writes exactly `expected`.
bool UnzipGives(const std::vector<std::string>& args, const std::string& expected) {
  // Lies in the archive's folder, so it is removed along with it; each run truncates it.
  const std::string output = Archive().folder + "/unzip.out";
  if (!RunUnzip(args, output.c_str())) return false;
  std::ifstream in(output, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes == expected;
}

void BM_ReadEveryEntry(benchmark::State& state) {
  const std::wstring path = Archive().widePath;
  std::vector<std::wstring> names;
  std::vector<std::wstring> expected;
  for (int i = 0; i < kEntries; ++i) {
    names.push_back(PathFromNative(EntryName(i)));
    expected.push_back(ExpectedText(i));
  }
  for (auto _ : state) {
    for (size_t i = 0; i < names.size(); ++i) {
      std::wstring text;
      // The comparison runs inside the timed loop, so its cost is part of the result.
      if (ZipReadEntryText(path, names[i], text) != ZipReadResult::kOk || text != expected[i]) {
        state.SkipWithError("an entry did not read back as written");
        break;
      }
      benchmark::DoNotOptimize(text);
    }
  }
  // Counts entries, not passes: 3 iterations give 15,000 items.
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ReadEveryEntry)->Unit(benchmark::kMillisecond);

void BM_UnzipPipeEveryEntry(benchmark::State& state) {
  const std::string path = Archive().path;
  std::string everything;
  // `unzip -p` writes bare contents in archive order, so joining the texts by index gives its
  // exact output.
  for (int i = 0; i < kEntries; ++i) everything += ChapterText(i);
  if (!UnzipGives({"unzip", "-p", path}, everything)) {
    // An error set before the loop makes the loop below run no iterations.
    state.SkipWithError("unzip did not give the texts written");
  }
  for (auto _ : state) {
    if (!RunUnzip({"unzip", "-p", path})) state.SkipWithError("unzip failed");
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_UnzipPipeEveryEntry)->Unit(benchmark::kMillisecond);

// The book downloader's chapter cache: test, look up, read, 5,000 times.
void BM_ReadOneEntry5000Times(benchmark::State& state) {
  const std::wstring path = Archive().widePath;
  const std::wstring name = PathFromNative(EntryName(2500));
  const std::wstring expected = ExpectedText(2500);
  for (auto _ : state) {
    for (int i = 0; i < kEntries; ++i) {
      std::wstring text;
      // If either test fails, `text` stays empty and the comparison below reports it.
      if (ZipIsReadable(path) && ZipHasEntry(path, name)) ZipReadEntryText(path, name, text);
      if (text != expected) {
        state.SkipWithError("the entry did not read back as written");
        break;
      }
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ReadOneEntry5000Times)->Unit(benchmark::kMillisecond);

// One read when every call opens the archive and reads its directory afresh
// (the archive is dropped before each read).
void BM_ReadOneEntryReopening(benchmark::State& state) {
  const std::wstring path = Archive().widePath;
  const std::wstring name = PathFromNative(EntryName(2500));
  const std::wstring expected = ExpectedText(2500);
  for (auto _ : state) {
    // Inside the loop on purpose: dropping the archive is timed together with the reopening it
    // forces.
    ZipCloseCachedArchives();
    std::wstring text;
    ZipReadEntryText(path, name, text);
    if (text != expected) {
      state.SkipWithError("the entry did not read back as written");
      break;
    }
    benchmark::DoNotOptimize(text);
  }
  // One read per iteration here, so there is no kEntries factor.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadOneEntryReopening)->Unit(benchmark::kMicrosecond);

// `unzip -p` of one entry: one process per read.
void BM_UnzipPipeOneEntry(benchmark::State& state) {
  const std::string path = Archive().path;
  const std::string name = EntryName(2500);
  if (!UnzipGives({"unzip", "-p", path, name}, ChapterText(2500))) {
    state.SkipWithError("unzip did not give the text written");
  }
  for (auto _ : state) {
    if (!RunUnzip({"unzip", "-p", path, name})) state.SkipWithError("unzip failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnzipPipeOneEntry)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lumvel
