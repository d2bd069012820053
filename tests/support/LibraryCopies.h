#pragma once

// Copies of the built leafpack.so that claim another resource-set version,
// for the code that picks or installs the newer of two libraries.

#include <filesystem>

namespace lumvel::test {

// The leafpack.so of the build.
std::filesystem::path BuiltLibraryPath();

// Writes a copy of the library at `from` to `to` whose version record gives
// `version` (1 to 9) as its resource-set version; the copy is otherwise the
// same file, resource table included. False when the library has no such
// record entry or a file cannot be read or written.
bool CopyLibraryWithVersion(const std::filesystem::path& from, const std::filesystem::path& to,
                            int version);

}  // namespace lumvel::test
