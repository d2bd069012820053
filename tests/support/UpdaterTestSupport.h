#pragma once

// What the updater tests share: a listener that records what the updater
// tells it, and update archives written by the program's own zip writer.
// Header only: the suites that include it link the cloud and archive
// libraries.

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "archive/ZipWriter.h"
#include "cloud/OnlineUpdater.h"
#include "foundation/FileSystem.h"
#include "tests/support/TempDir.h"

namespace lumvel::test {

class RecordingUpdaterListener : public UpdaterListener {
 public:
  struct Call {
    bool offer = false;  // false: OnNoUpdate
    int32_t code = -1;
    std::wstring text;
    UpdateInfo info;
  };
  void OnNoUpdate() override { Add({}); }
  void OnUpdateOffer(int32_t code, const std::wstring& text, const UpdateInfo& info) override {
    Add({true, code, text, info});
  }
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
  }
  std::vector<Call> Offers() {
    std::vector<Call> offers;
    for (const Call& call : Calls()) {
      if (call.offer) offers.push_back(call);
    }
    return offers;
  }

 private:
  void Add(Call call) {
    std::lock_guard<std::mutex> guard(mutex_);
    calls_.push_back(std::move(call));
  }
  std::mutex mutex_;
  std::vector<Call> calls_;
};

// The bytes of a ZIP archive holding `entries` (name, bytes) in order,
// made in the folder `work` (created).
inline std::string ZipArchiveBytes(
    const std::filesystem::path& work,
    const std::vector<std::pair<std::string, std::string>>& entries) {
  std::filesystem::create_directories(work);
  const std::filesystem::path archive = work / "archive.zip";
  ZipHandle* handle = CreateZipHandle(PathFromNative(archive.string()));
  if (handle == nullptr) return {};
  bool ok = true;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::filesystem::path source = work / ("entry" + std::to_string(i));
    ok = ok && WriteFileBytes(source, entries[i].second) &&
         AddFileToZipHandle(PathFromNative(entries[i].first), PathFromNative(source.string()),
                            handle) == kZipOk;
  }
  ok = CloseZipHandle(handle) == kZipOk && ok;
  return ok ? ReadFileBytes(archive) : std::string();
}

}  // namespace lumvel::test
