// 10,000 reads of one setting from a 200-line settings file: through the
// kept parse of IniFile, through a fresh read and parse of the whole file on
// every read (what each read cost before files were kept), and as look-ups
// in an in-memory std::map of the same keys. The headline runs the three in
// turn in the same run; "speedup" is uncached / cached time, "vs_map" cached
// / map time. Aims: a speedup of at least 50, within twice the map.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "foundation/AppFolders.h"
#include "foundation/FileSystem.h"
#include "foundation/IniFile.h"
#include "foundation/Settings.h"
#include "foundation/TextConvert.h"

namespace lumvel {
namespace {

constexpr int kReads = 10000;
constexpr int kLines = 200;
constexpr wchar_t kSection[] = L"setting";
constexpr wchar_t kKey[] = L"CacheLimitSize";

// The settings file in a data folder of its own, 200 lines: the main section
// with the program's options and some more, then window placement and
// service sections. `entries` receives every key of the main section.
struct SettingsFile {
  SettingsFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumvel-settingsbench-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder = pattern;
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    EnsureDataFolder();
    path = SettingsIniPath();
    std::string text = "[setting]\n";
    int lines = 1;
    for (int i = 0; lines < kLines - 12; ++i, ++lines) {
      const std::string key = i == 90 ? WideToUtf8(kKey) : "Option" + std::to_string(i);
      const std::string value = i == 90 ? "2048" : "value number " + std::to_string(i);
      text += key + "=" + value + "\n";
      entries[Utf8ToWide(key)] = Utf8ToWide(value);
    }
    text += "[MainWindowPos]\nLeft=10\nTop=20\nRight=810\nBottom=620\nIsMaximized=0\n";
    text += "[ReaderWindowPos]\nLeft=30\nTop=40\nRight=930\nBottom=740\nIsMaximized=1\n";
    WriteFileBytes(path, text);
    // Reads trust the file's stamp once its last change is a clock tick old.
    std::this_thread::sleep_for(std::chrono::milliseconds(kIniStampTrustMs + 50));
  }
  ~SettingsFile() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  std::filesystem::path folder;
  std::wstring path;
  std::map<std::wstring, std::wstring> entries;
};

SettingsFile& File() {
  static SettingsFile file;
  return file;
}

bool ReadCached(const std::wstring& path) {
  for (int i = 0; i < kReads; ++i) {
    std::wstring value = ReadIniString(path, kSection, kKey, L"");
    if (value != L"2048") return false;
    benchmark::DoNotOptimize(value);
  }
  return true;
}

bool ReadUncached(const std::wstring& path) {
  for (int i = 0; i < kReads; ++i) {
    std::wstring value = ReadIniStringUncached(path, kSection, kKey, L"");
    if (value != L"2048") return false;
    benchmark::DoNotOptimize(value);
  }
  return true;
}

bool ReadMap(const std::map<std::wstring, std::wstring>& entries) {
  const std::wstring key = kKey;
  for (int i = 0; i < kReads; ++i) {
    const auto found = entries.find(key);
    std::wstring value = found == entries.end() ? std::wstring() : found->second;
    if (value != L"2048") return false;
    benchmark::DoNotOptimize(value);
  }
  return true;
}

void BM_SettingReadCached(benchmark::State& state) {
  const std::wstring& path = File().path;
  for (auto _ : state) {
    if (!ReadCached(path)) state.SkipWithError("wrong value");
  }
}
BENCHMARK(BM_SettingReadCached)->Unit(benchmark::kMicrosecond);

void BM_SettingReadUncached(benchmark::State& state) {
  const std::wstring& path = File().path;
  for (auto _ : state) {
    if (!ReadUncached(path)) state.SkipWithError("wrong value");
  }
}
BENCHMARK(BM_SettingReadUncached)->Unit(benchmark::kMicrosecond);

void BM_SettingReadMap(benchmark::State& state) {
  const auto& entries = File().entries;
  for (auto _ : state) {
    if (!ReadMap(entries)) state.SkipWithError("wrong value");
  }
}
BENCHMARK(BM_SettingReadMap)->Unit(benchmark::kMicrosecond);

// The accessor the windows call, path of the settings file included.
void BM_AppSettingsGetter(benchmark::State& state) {
  File();
  for (auto _ : state) {
    for (int i = 0; i < kReads; ++i) {
      if (AppSettings::Instance().GetCacheLimitMb() != 2048) state.SkipWithError("wrong value");
    }
  }
}
BENCHMARK(BM_AppSettingsGetter)->Unit(benchmark::kMicrosecond);

// The headline: the three ways in turn, in the same run.
void BM_SettingReadVersusUncachedAndMap(benchmark::State& state) {
  SettingsFile& file = File();
  using Clock = std::chrono::steady_clock;
  double cached = 0, uncached = 0, map = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    const bool cachedOk = ReadCached(file.path);
    cached += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    const bool uncachedOk = ReadUncached(file.path);
    uncached += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    const bool mapOk = ReadMap(file.entries);
    map += std::chrono::duration<double>(Clock::now() - start).count();
    if (!cachedOk || !uncachedOk || !mapOk) state.SkipWithError("wrong value");
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["cached_us"] = 1e6 * cached / n;
  state.counters["uncached_us"] = 1e6 * uncached / n;
  state.counters["map_us"] = 1e6 * map / n;
  state.counters["speedup"] = cached > 0 ? uncached / cached : 0;
  state.counters["vs_map"] = map > 0 ? cached / map : 0;
}
BENCHMARK(BM_SettingReadVersusUncachedAndMap)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumvel
