#include "archive/ZipUnpack.h"

#include <filesystem>
#include <system_error>

#include "archive/UnzipHandle.h"
#include "archive/ZipNames.h"
#include "foundation/FileSystem.h"

namespace lumvel {

namespace {

// The path of an item below the folder; empty when the name must be refused.
std::wstring ItemTarget(const std::wstring& folder, const std::wstring& itemName) {
  if (ClassifyEntryName(itemName) != EntryNameKind::kRelative) return {};
  std::wstring name = itemName;
  for (wchar_t& c : name) {
    if (c == L'\\') c = L'/';
  }
  while (!name.empty() && name.back() == L'/') name.pop_back();
  if (name.empty()) return {};
  std::wstring path = JoinPathInside(folder, name);
  if (path.empty()) return {};

  // Resolve symbolic links already on disk: the result must stay inside.
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::weakly_canonical(
      std::filesystem::path(PathToNative(folder.empty() ? L"." : folder)), ec);
  if (ec) return {};
  const std::filesystem::path resolved =
      std::filesystem::weakly_canonical(std::filesystem::path(PathToNative(path)), ec);
  if (ec) return {};
  const std::string baseText = base.string();
  const std::string resolvedText = resolved.string();
  const std::string prefix = baseText.back() == '/' ? baseText : baseText + "/";
  if (resolvedText.compare(0, prefix.size(), prefix) != 0 || resolvedText.size() == prefix.size()) {
    return {};
  }
  return path;
}

// The folder as an absolute path without "." or ".." steps, resolved the
// way the system resolves them (through links on disk); "" on failure.
std::wstring PlainFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  if (ec) return {};
  const std::filesystem::path plain = std::filesystem::weakly_canonical(absolute, ec);
  if (ec || plain.empty()) return {};
  return PathFromNative(plain.string());
}

// Only the item names come from the archive and must not hold "." or ".."
// steps; the folder is the caller's. A folder given with such steps is
// unpacked into under its plain form, since the extraction takes a step in
// the joined path for a name that tries to leave the folder.
std::wstring UnpackFolder(const std::wstring& folder) {
  const std::filesystem::path path(PathToNative(folder));
  for (const std::filesystem::path& part : path) {
    if (part == "." || part == "..") return PlainFolder(path);
  }
  return folder;
}

}  // namespace

bool ZipUnpackAll(std::vector<std::wstring>& paths, const std::wstring& targetFolder,
                  const std::wstring& archivePath) {
  const std::wstring folder = UnpackFolder(targetFolder);
  if (folder.empty() && !targetFolder.empty()) return false;
  ZipHandle* handle = OpenUnzipHandle(archivePath);
  if (handle == nullptr) return false;
  UnzipItem summary;
  if (GetUnzipItem(summary, -1, handle) != kZipOk) {
    CloseUnzipHandle(handle);
    return false;
  }
  const int32_t count = summary.index;

  // Check every name before writing anything.
  for (int32_t i = 0; i < count; ++i) {
    UnzipItem item;
    if (GetUnzipItem(item, i, handle) != kZipOk || ItemTarget(folder, item.name).empty()) {
      CloseUnzipHandle(handle);
      return false;
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    UnzipItem item;
    if (GetUnzipItem(item, i, handle) != kZipOk) {
      CloseUnzipHandle(handle);
      return false;
    }
    // Checked again: an earlier item may have changed what is on disk.
    const std::wstring target = ItemTarget(folder, item.name);
    if (target.empty() || ExtractUnzipItem(handle, i, target) != kZipOk) {
      CloseUnzipHandle(handle);
      return false;
    }
    paths.push_back(target);
  }
  CloseUnzipHandle(handle);
  return true;
}

}  // namespace lumvel
