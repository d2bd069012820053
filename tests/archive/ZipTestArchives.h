/*
 * Supplies test archives in two ways. RunIn starts an external program in a chosen folder, and
 * HandArchive puts an archive together in memory from HandEntry values. Build computes consistent
 * checksums, sizes and offsets first and then calls the tamper hooks, so a test can falsify one
 * value and leave the rest correct.
 */
#pragma once

// Helpers for the archive reading tests: running Info-ZIP `zip` in a folder
// and building small archives by hand (so that single fields can be broken).

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/ZipRecords.h"
#include "foundation/FileSystem.h"
#include "tests/support/ZlibData.h"

namespace lumvel::ziptest {

inline std::wstring W(const std::filesystem::path& p) { return PathFromNative(p.string()); }

// Runs a program with arguments in `folder`, output discarded; its exit code.
inline int RunIn(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  // The child changes its own folder, so the test process keeps its current one. It leaves through
  // _exit, which skips the exit handlers and buffered output copied from the parent.
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which outlive the call to execvp; the list must
    // end with a null pointer.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execvp(argv[0], argv.data());
    // Reached only if the program could not be started. The parent then sees 127, while -1 stands
    // for a failed fork or wait, or a child that did not exit normally.
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string RawDeflate(const std::string& data) {
  // In zlib, window bits of -15 mean a raw deflate stream without the zlib header and trailer,
  // which is the form a zip entry holds.
  return lumvel::test::ZlibCompress(data, -15, 6);
}

inline uint32_t Crc(const std::string& data) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

inline ZipBytes Bytes(const std::string& s) { return ZipBytes(s.begin(), s.end()); }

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
  // Goes into the central header; the local header's extra data stays empty unless tamper fills
  // it.
  ZipBytes centralExtra;
  // Applied after the automatic values.
  std::function<void(ZipLocalHeader&, ZipCentralHeader&, std::string& payload)> tamper;
};

struct HandArchive {
  std::vector<HandEntry> entries;
  std::string prefix;  // bytes before the archive (self-extractor stub)
  std::string comment;
  std::function<void(ZipEndRecord&)> tamperEnd;

  std::string Build() const {
    ZipBytes out(prefix.begin(), prefix.end());
    // The central headers collect here while local headers and data go to out, because the
    // directory has to follow the last entry.
    ZipBytes directory;
    for (const HandEntry& e : entries) {
      const std::string payload0 = e.deflate ? RawDeflate(e.data) : e.data;
      std::string payload = payload0;
      ZipLocalHeader local;
      local.method = e.deflate ? kZipMethodDeflated : kZipMethodStored;
      local.crc32 = Crc(e.data);
      local.compressedSize = static_cast<uint32_t>(payload.size());
      local.uncompressedSize = static_cast<uint32_t>(e.data.size());
      local.name = Bytes(e.name);
      ZipCentralHeader central;
      central.hostSystem = e.host;
      central.method = local.method;
      central.crc32 = local.crc32;
      central.compressedSize = local.compressedSize;
      central.uncompressedSize = local.uncompressedSize;
      central.name = local.name;
      central.extra = e.centralExtra;
      central.externalAttributes = e.externalAttributes;
      // Offsets count from the start of the archive proper, not from the prefix. With a 100-byte
      // prefix the first entry has offset 0, and if it is a stored a.txt of 3 bytes, the second
      // has 30 + 5 + 3 = 38.
      central.localHeaderOffset = static_cast<uint32_t>(out.size() - prefix.size());
      // Sizes and checksum are already set, so a hook that changes the payload leaves them
      // describing the old data unless it changes them too.
      if (e.tamper) e.tamper(local, central, payload);
      local.WriteTo(out);
      out.insert(out.end(), payload.begin(), payload.end());
      central.WriteTo(directory);
    }
    ZipEndRecord end;
    end.volumeEntries = end.totalEntries = static_cast<uint16_t>(entries.size());
    end.directorySize = static_cast<uint32_t>(directory.size());
    // Has to be taken before the directory is appended, while the end of out is still where the
    // directory will begin.
    end.directoryOffset = static_cast<uint32_t>(out.size() - prefix.size());
    end.comment = Bytes(comment);
    out.insert(out.end(), directory.begin(), directory.end());
    if (tamperEnd) tamperEnd(end);
    end.WriteTo(out);
    return std::string(out.begin(), out.end());
  }
};

}  // namespace lumvel::ziptest
