#pragma once

// Owner of one archive handle, used by the book exporter to add whole folders
// under relative names.

#include <string>

#include "archive/ZipHandle.h"

namespace lumvel {

class ZipPackWriter {
 public:
  ZipPackWriter() = default;
  // Closes a handle still held (CloseZipHandle for a zip handle,
  // CloseUnzipHandle otherwise).
  virtual ~ZipPackWriter();
  ZipPackWriter(const ZipPackWriter&) = delete;
  ZipPackWriter& operator=(const ZipPackWriter&) = delete;

  // Adds every file below `sourceFolder`, recursively, under
  // archiveFolder/<relative name>. Folders get no entries of their own;
  // symbolic links to folders are not followed. True when every file was
  // added (an empty or missing folder adds nothing and gives true); false
  // without a handle or at the first failed add.
  bool AddFolder(const std::wstring& archiveFolder, const std::wstring& sourceFolder);

  // The handle the owner created (CreateZipHandle); owned by this object.
  ZipHandle* handle = nullptr;
};

}  // namespace lumvel
