// MD5 of a 200 MB file: our digest beside the system's md5sum on the same
// file in the same run.

#include <benchmark/benchmark.h>
#include <stdio.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/Digest.h"
#include "foundation/FileSystem.h"
#include "foundation/TextConvert.h"

namespace {

// Measures MD5 throughput for a 200 MiB file, through the system's md5sum and through
// Md5HexOfFile, and for a 1 MiB buffer in memory. The two file benchmarks share one BigFile, which
// TestFile makes on first use, so a run of the buffer benchmark alone writes no file. RunMd5sum is
// both the thing timed in one benchmark and the source of the expected digest in the other.
constexpr size_t kFileSize = 200u * 1024 * 1024;

// The test file, made once in a temporary folder and removed at exit.
class BigFile {
 public:
  // mkdtemp writes the final name into pattern, so it must be a writable array. If it fails, both
  // strings stay empty and the destructor removes nothing.
  BigFile() {
    char pattern[] = "/tmp/lumvel-md5bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    folder_ = pattern;
    path_ = folder_ + "/data.bin";
    std::ofstream out(path_, std::ios::binary);
    std::vector<char> block(1 << 20);
    // The seed carries over from block to block, so blocks do not repeat one another. The unsigned
    // arithmetic wraps at 2^32, and the top byte is kept because the low bits of such a generator
    // repeat after short cycles.
    uint32_t seed = 12345;
    for (size_t written = 0; written < kFileSize; written += block.size()) {
      for (char& c : block) {
        seed = seed * 1103515245 + 12345;
        c = static_cast<char>(seed >> 24);
      }
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    // An empty path is the failure sign both file benchmarks check. folder_ stays set, so a
    // partial file is still removed.
    if (!out) path_.clear();
  }
  ~BigFile() {
    std::error_code error;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, error);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string folder_;
  std::string path_;
};

const BigFile& TestFile() {
  static BigFile file;
  return file;
}

std::string RunMd5sum(const std::string& path) {
  const std::string command = "md5sum '" + path + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::string();
  char line[256] = {0};
  std::string result;
  // md5sum prints 32 hex digits before the file name, and only those are kept. Without output the
  // result stays empty.
  if (std::fgets(line, sizeof line, pipe) != nullptr) result.assign(line, 32);
  ::pclose(pipe);
  return result;
}

void BM_Md5sum(benchmark::State& state) {
  const std::string& path = TestFile().Path();
  if (path.empty()) {
    state.SkipWithError("cannot make the test file");
    return;
  }
  RunMd5sum(path);  // warm the page cache
  for (auto _ : state) benchmark::DoNotOptimize(RunMd5sum(path));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_Md5HexOfFile(benchmark::State& state) {
  const std::string& path = TestFile().Path();
  if (path.empty()) {
    state.SkipWithError("cannot make the test file");
    return;
  }
  const std::wstring widePath = lumvel::PathFromNative(path);
  // Worked out before the timed loop. This md5sum run also reads the whole file, so the page cache
  // is warm for the first iteration.
  const std::wstring expected = lumvel::Utf8ToWide(RunMd5sum(path));
  for (auto _ : state) {
    const std::wstring digest = lumvel::Md5HexOfFile(widePath);
    if (digest != expected) {
      state.SkipWithError("digest differs from md5sum");
      break;
    }
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

// Real time is needed because md5sum works in a child process, whose CPU time is not counted as
// this thread's.
BENCHMARK(BM_Md5sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Md5HexOfFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_Md5OfBuffer1MB(benchmark::State& state) {
  std::vector<uint8_t> data(1 << 20, 0x5A);
  lumvel::Md5Digest digest;
  for (auto _ : state) {
    lumvel::Md5OfBuffer(static_cast<int32_t>(data.size()), data.data(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Md5OfBuffer1MB);

}  // namespace
