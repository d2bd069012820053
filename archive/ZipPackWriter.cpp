/*
 * Walks a source tree depth first and hands the files it finds to the zip writer under matching
 * archive paths, stopping at the first failure; the handle must be set beforehand and is closed
 * with the object.
 */
#include "archive/ZipPackWriter.h"

#include <sys/stat.h>

#include "archive/UnzipHandle.h"
#include "archive/ZipWriter.h"
#include "foundation/FileSystem.h"

namespace lumvel {

namespace {

constexpr wchar_t kMatchAll[] = L"*";

// lstat examines the link itself, where stat would report its target. Following such a link could
// lead back to a parent folder and recurse without end.
bool IsFolderLink(const std::wstring& path) {
  struct stat status {};
  return lstat(PathToNative(path).c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

}  // namespace

ZipPackWriter::~ZipPackWriter() {
  if (handle == nullptr) return;
  if (handle->kind == kZipHandleKind) {
    CloseZipHandle(handle);
  } else {
    CloseUnzipHandle(handle);
  }
  handle = nullptr;
}

bool ZipPackWriter::AddFolder(const std::wstring& archiveFolder, const std::wstring& sourceFolder) {
  if (handle == nullptr) return false;
  FindHandle* search = FindHandle::Create();
  FindEntry entry;
  bool ok = true;
  if (FindFirstEntry(entry, *search, JoinPath(sourceFolder, kMatchAll))) {
    do {
      if (entry.IsDotEntry()) continue;
      const std::wstring name = JoinPath(archiveFolder, entry.name);
      const std::wstring source = JoinPath(sourceFolder, entry.name);
      if ((entry.attributes & kAttributeDirectory) != 0) {
        if (IsFolderLink(source)) continue;
        ok = AddFolder(name, source);
      } else {
        // A failure ends the loop before the next lookup; nothing here takes back files added
        // earlier.
        ok = AddFileToZipHandle(name, source, handle) == kZipOk;
      }
    } while (ok && FindNextEntry(entry, *search));
  }
  FindHandle::Release(search);
  return ok;
}

}  // namespace lumvel
