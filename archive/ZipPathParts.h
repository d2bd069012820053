#pragma once

// Splits a file path into prefix, drive, directory, title and extension and
// joins it again; used to name the volumes of split archives.

#include <string>

namespace lumvel {

class PathParts {
 public:
  explicit PathParts(const std::wstring& path);
  virtual ~PathParts() = default;

  std::wstring Extension() const { return extension_; }
  std::wstring Drive() const { return drive_; }
  std::wstring Directory() const { return directory_; }
  std::wstring Title() const { return title_; }
  std::wstring Prefix() const { return prefix_; }
  void SetExtension(const std::wstring& extension) { extension_ = extension; }
  void SetTitle(const std::wstring& title) { title_ = title; }

  // Title, then "." and the extension when there is one.
  std::wstring FileName() const;
  // Prefix, drive, a separator when drive and directory are both present
  // (and the drive does not end in one), then the directory.
  std::wstring FolderPath() const;
  // FolderPath and FileName joined by "/"; "." stands for an empty folder.
  std::wstring FullPath() const;

 private:
  std::wstring directory_;
  std::wstring title_;
  std::wstring extension_;
  std::wstring drive_;  // "X:" or "/" for a rooted path
  std::wstring prefix_;
};

}  // namespace lumvel
