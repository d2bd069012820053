/*
 * Builds ZIP archives in memory from a list of entries, and runs outside programs for tests. Build
 * writes each local header and payload straight to the output and gathers the central headers in a
 * second buffer, which follows once the last payload is in place. The tamper hooks run just before
 * the records are written, so a test can break one field while the others keep their computed
 * values.
 */
#include "tests/support/ZipTestArchives.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "foundation/FileSystem.h"
#include "tests/support/ZlibData.h"

namespace lumvel::ziptest {

std::wstring W(const std::filesystem::path& p) { return PathFromNative(p.string()); }

// Runs a program with arguments in `folder`, output discarded; its exit code.
int RunIn(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    // The child leaves through _exit alone, so buffers and exit handlers copied from the parent do
    // not run twice; 127 means that chdir or exec failed.
    if (chdir(folder.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  // A program ended by a signal gives -1, which no real exit code (0 to 255) can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string RawDeflate(const std::string& data) {
  return lumvel::test::ZlibCompress(data, -15, 6);
}

uint32_t Crc(const std::string& data) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

ZipBytes Bytes(const std::string& s) { return ZipBytes(s.begin(), s.end()); }

std::string HandArchive::Build() const {
  ZipBytes out(prefix.begin(), prefix.end());
  ZipBytes directory;
  for (const HandEntry& e : entries) {
    const std::string payload0 = e.deflate ? RawDeflate(e.data) : e.data;
    std::string payload = payload0;
    ZipLocalHeader local;
    local.method = e.deflate ? kZipMethodDeflated : kZipMethodStored;
    // Taken over the plain data, for deflated entries too.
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
    // Offsets count from the end of the prefix: with 10 bytes of prefix the first entry still has
    // offset 0.
    central.localHeaderOffset = static_cast<uint32_t>(out.size() - prefix.size());
    // Sizes and CRC are not computed again after the hook, so a changed payload disagrees with its
    // headers unless the hook adjusts them too.
    if (e.tamper) e.tamper(local, central, payload);
    local.WriteTo(out);
    out.insert(out.end(), payload.begin(), payload.end());
    central.WriteTo(directory);
  }
  ZipEndRecord end;
  end.volumeEntries = end.totalEntries = static_cast<uint16_t>(entries.size());
  end.directorySize = static_cast<uint32_t>(directory.size());
  // Must be read before the directory is appended, while out still ends where the directory will
  // begin.
  end.directoryOffset = static_cast<uint32_t>(out.size() - prefix.size());
  end.comment = Bytes(comment);
  out.insert(out.end(), directory.begin(), directory.end());
  if (tamperEnd) tamperEnd(end);
  end.WriteTo(out);
  return std::string(out.begin(), out.end());
}

}  // namespace lumvel::ziptest
