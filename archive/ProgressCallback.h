#pragma once

// Progress of long archive operations, supplied by a caller (none in this
// program).

#include <cstdint>
#include <map>
#include <string>

namespace lumvel {

constexpr int kProgressExtract = 8;
constexpr int kProgressSaveDirectory = 128;

class ProgressCallback {
 public:
  virtual ~ProgressCallback() = default;
  virtual void Begin(const std::wstring& name, uint64_t total) {
    (void)name;
    (void)total;
  }
  virtual void ExpectTotal(uint64_t count) { (void)count; }
  virtual void End() {}
  // False stops the operation.
  virtual bool Step(uint64_t count) = 0;

  int kind = 0;
  uint32_t stepCount = 1;  // call every n-th chunk
  uint32_t chunksSinceCall = 0;
  uint64_t bytesSinceCall = 0;
};

using ProgressCallbacks = std::map<int, ProgressCallback*>;

}  // namespace lumvel
