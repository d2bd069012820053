#pragma once

// Unpacks a whole archive into a folder (the updater's downloaded archives).

#include <string>
#include <vector>

namespace lumvel {

// Extracts every item of the archive below `targetFolder`, creating the
// subfolders its names hold, and appends each item's full path to `paths` in
// archive order. Every name is checked before anything is written: a name
// that is absolute, carries a drive letter, has a "." or ".." step or would
// land outside the folder (through a symbolic link, say) fails the whole
// unpack with nothing written. False when the archive cannot be opened or an
// item fails (items already extracted stay). Files stay writable unless the
// archive marks them read-only. The folder itself may be written with "."
// or ".." steps; the listed paths then start with its absolute plain form.
bool ZipUnpackAll(std::vector<std::wstring>& paths, const std::wstring& targetFolder,
                  const std::wstring& archivePath);

}  // namespace lumvel
