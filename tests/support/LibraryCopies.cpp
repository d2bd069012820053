#include "tests/support/LibraryCopies.h"

#include <string>

#include "foundation/ModuleResources.h"
#include "tests/support/TempDir.h"

namespace lumvel::test {
namespace {

// One string of a version record as the build writes it: a 16-bit length in
// units, then the UTF-16LE units.
std::string RecordString(const std::wstring& text) {
  std::string bytes;
  auto unit = [&](unsigned value) {
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>((value >> 8) & 0xFF);
  };
  unit(static_cast<unsigned>(text.size()));
  for (wchar_t c : text) unit(static_cast<unsigned>(c));
  return bytes;
}

}  // namespace

std::filesystem::path BuiltLibraryPath() {
  return std::filesystem::path(LUMVEL_BINARY_DIR) / "leafpack.so";
}

bool CopyLibraryWithVersion(const std::filesystem::path& from, const std::filesystem::path& to,
                            int version) {
  if (version < 1 || version > 9) return false;
  std::string bytes = ReadFileBytes(from);
  // The key, then a value of one digit; the digit is rewritten in place, so
  // that no offset of the table or the file moves.
  const std::string key = RecordString(kResourceSetVersionKey);
  const size_t at = bytes.find(key);
  if (bytes.empty() || at == std::string::npos) return false;
  const size_t value = at + key.size();
  if (value + 4 > bytes.size() || bytes[value] != 1 || bytes[value + 1] != 0) return false;
  bytes[value + 2] = static_cast<char>('0' + version);
  return WriteFileBytes(to, bytes);
}

}  // namespace lumvel::test
