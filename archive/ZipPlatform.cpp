/*
 * Answers questions about disks and folders through POSIX calls and the Linux sysfs tree, keeping
 * no state. Wide paths are turned into native ones first. The two disk queries retry with the
 * parent folder, so they also work for a file that has yet to be created.
 */
#include "archive/ZipPlatform.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <string>

#include "foundation/FileSystem.h"

namespace lumvel {

namespace {

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // Cutting /a.zip at index 0 would leave an empty path instead of the root.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A missing or unreadable file gives false, which also covers file systems without a block device.
bool ReadFlag(const std::string& file) {
  std::ifstream in(file);
  int value = 0;
  return (in >> value) && value == 1;
}

}  // namespace

uint64_t DriveFreeSpace(const std::wstring& path) {
  const std::string native = PathToNative(path);
  struct statvfs info;
  if (::statvfs(native.c_str(), &info) != 0 && ::statvfs(FolderOf(native).c_str(), &info) != 0) {
    return 0;
  }
  // f_bavail leaves out blocks reserved for privileged users and counts in units of f_frsize.
  return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

bool IsRemovableDrive(const std::wstring& path) {
  const std::string native = PathToNative(path);
  struct stat info;
  if (::stat(native.c_str(), &info) != 0 && ::stat(FolderOf(native).c_str(), &info) != 0) {
    return false;
  }
  // An entry such as 8:1 is a link into the device tree, so the ".." step below starts from the
  // link's target.
  const std::string device = "/sys/dev/block/" + std::to_string(major(info.st_dev)) + ":" +
                             std::to_string(minor(info.st_dev));
  // A partition keeps the flag on its parent disk.
  return ReadFlag(device + "/removable") || ReadFlag(device + "/../removable");
}

bool SetDriveLabel(const std::wstring&, const std::wstring&) { return false; }

bool CurrentFolder(std::wstring& out) {
  char buffer[PATH_MAX];
  if (!::getcwd(buffer, sizeof(buffer))) return false;
  out = PathFromNative(buffer);
  return true;
}

bool CanEnterFolder(const std::wstring& path) {
  const std::string native = PathToNative(path);
  struct stat info;
  return ::stat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         ::access(native.c_str(), X_OK) == 0;
}

}  // namespace lumvel
