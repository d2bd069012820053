#pragma once

// Helpers for the archive reading tests: running Info-ZIP `zip` in a folder
// and building small archives by hand (so that single fields can be broken).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/ZipRecords.h"

namespace lumvel::ziptest {

// The program's path text of a native path.
std::wstring W(const std::filesystem::path& p);

// Runs a program with arguments in `folder`, output discarded; its exit code.
int RunIn(const std::filesystem::path& folder, const std::vector<std::string>& args);

// Raw DEFLATE (no zlib header) at level 6.
std::string RawDeflate(const std::string& data);

// The CRC-32 of the bytes.
uint32_t Crc(const std::string& data);

ZipBytes Bytes(const std::string& s);

// One entry of a hand-made archive; the central header is filled from the
// data unless a test changes it afterwards.
struct HandEntry {
  HandEntry(std::string n, std::string d, bool deflated = false, uint8_t hostSystem = kZipHostFat)
      : name(std::move(n)), data(std::move(d)), deflate(deflated), host(hostSystem) {}

  std::string name;
  std::string data;
  bool deflate = false;
  uint8_t host = kZipHostFat;
  uint32_t externalAttributes = 0x20;
  ZipBytes centralExtra;
  // Applied after the automatic values.
  std::function<void(ZipLocalHeader&, ZipCentralHeader&, std::string& payload)> tamper;
};

struct HandArchive {
  std::vector<HandEntry> entries;
  std::string prefix;  // bytes before the archive (self-extractor stub)
  std::string comment;
  std::function<void(ZipEndRecord&)> tamperEnd;

  // The archive's bytes: prefix, entries, central directory, end record.
  std::string Build() const;
};

}  // namespace lumvel::ziptest
