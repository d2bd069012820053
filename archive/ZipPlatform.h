#pragma once

// Operating-system queries of the volume code.

#include <cstdint>
#include <string>

namespace lumvel {

// Bytes free for this process on the file system holding `path` (or its
// folder); 0 when neither can be asked.
uint64_t DriveFreeSpace(const std::wstring& path);
// True when `path` (or its folder) lies on a removable block device.
bool IsRemovableDrive(const std::wstring& path);
// Volume labels cannot be set here; always false.
bool SetDriveLabel(const std::wstring& path, const std::wstring& label);
// The process's current folder; false when it cannot be read.
bool CurrentFolder(std::wstring& out);
// True when `path` is a folder that this process may enter. The current
// folder is left alone.
bool CanEnterFolder(const std::wstring& path);

}  // namespace lumvel
