#pragma once

// The central directory of an open archive: the entry headers, the end
// record's values, the sorted name index, reading, lookup and writing.
// Failures throw ZipError.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/ProgressCallback.h"
#include "archive/ZipEntryHeader.h"
#include "archive/ZipStrings.h"

namespace lumvel {

class ZipVolumeStore;

// Bits of the check mask: a set bit skips that check.
constexpr uint32_t kCheckCrc = 0x01;
constexpr uint32_t kCheckMethod = 0x02;
constexpr uint32_t kCheckSizes = 0x04;
constexpr uint32_t kCheckLocalCrc = 0x08;
constexpr uint32_t kCheckFlags = 0x10;
constexpr uint32_t kCheckDataDescriptor = 0x100;

// Name code pages for new entries: 1 means by host system.
struct ZipStringSettings {
  uint32_t nameCodePage = kZipCodePageOem;
  uint32_t commentCodePage = 0;
};

struct ZipDirectoryInfo {
  uint32_t endRecordPosition = 0;
  uint16_t thisVolume = 0;
  uint16_t directoryVolume = 0;
  uint16_t volumeEntries = 0;
  uint16_t totalEntries = 0;
  uint32_t directorySize = 0;
  uint32_t directoryOffset = 0;
  bool onDisk = false;
  ZipBytes comment;
  bool indexCaseSensitive = false;
  bool indexBuilt = false;
  ZipNameComparison comparison = nullptr;
};

class ZipDirectory {
 public:
  static constexpr uint16_t kNotFound = 0xFFFF;

  // Connects the directory to its store and the container's settings, and
  // starts fresh shared info.
  void Wire(ZipVolumeStore* store, ProgressCallbacks* callbacks, ZipStringSettings* settings);
  // Finds and checks the end record and reads every central header.
  void Read(bool exhaustive);
  // Index of the entry named `name` ("\" or "/" as separators), kNotFound
  // when absent. Builds the name index when needed.
  uint16_t FindEntry(const std::wstring& name, bool caseSensitive, bool oneOff);
  // Reads and checks the entry's local header; the store is left at its data.
  void OpenLocal(uint16_t index);
  // Checks the data descriptor after the current entry (flag bit 3 only).
  void CheckDataDescriptor();
  // Writes the central directory and the end record unless already on disk.
  void Write();
  // Drops the headers, the index and the shared info.
  void Release();

  size_t Count() const { return headers_.size(); }
  ZipEntryHeader& Header(uint16_t index) { return *headers_[index]; }
  const ZipEntryHeader& Header(uint16_t index) const { return *headers_[index]; }
  ZipEntryHeader* CurrentEntry() { return current_; }
  void ClearCurrentEntry() { current_ = nullptr; }
  const ZipDirectoryInfo* Info() const { return info_.get(); }
  // Adds a header (write side).
  void AddHeader(std::unique_ptr<ZipEntryHeader> header);

  uint32_t checkMask = kCheckDataDescriptor;

 private:
  void ReadEndRecord();
  void ReadHeaders(bool exhaustive);
  void ParseHeader(const uint8_t* fixed, const uint8_t* variable, size_t variableSize);
  void SortAndCheckHeaders();
  void BuildIndex(bool caseSensitive);
  uint16_t SearchIndex(const std::wstring& name) const;
  [[noreturn]] void Damaged() const;

  ZipEntryHeader* current_ = nullptr;
  ZipVolumeStore* store_ = nullptr;
  ProgressCallbacks* callbacks_ = nullptr;
  ZipStringSettings* settings_ = nullptr;
  std::vector<std::unique_ptr<ZipEntryHeader>> headers_;
  std::vector<uint16_t> index_;  // header positions in name order
  std::unique_ptr<ZipDirectoryInfo> info_;
};

}  // namespace lumvel
