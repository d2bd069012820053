#pragma once

// Path text helpers and the file-system operations the program builds on.
// Paths are wide strings; on disk they are UTF-8. The separator is '/', an
// absolute path starts with '/'. Nothing here throws: failures are results.

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/Records.h"

namespace lumvel {

// The path separator that every path-building operation inserts.
inline constexpr wchar_t kPathSeparator = L'/';

// Attribute bits of FindEntry::attributes (the values the platform used).
inline constexpr std::uint32_t kAttributeReadOnly = 0x01;
inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeNormal = 0x80;

// ---- Path text (pure functions) ----

// Joins folder and name with exactly one separator. Surrounding quotes of
// both are dropped; an absolute name is returned as it is; an empty folder
// gives the name; an empty name gives the folder with a trailing separator.
// Not for names from outside the program: use JoinPathInside for those.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);

// Joins a name that comes from outside (a page, an archive, the service)
// below a folder so that the result cannot leave the folder. Returns an
// empty string when the name is empty, absolute (starts with a separator or
// quotes around one), holds a NUL character or has a "." or ".." component.
// Several plain components ("a/b.txt") are allowed.
std::wstring JoinPathInside(const std::wstring& folder, const std::wstring& name);

// True when the path starts with a separator.
bool IsAbsolutePath(const std::wstring& path);

// The text up to and including the last separator; the whole text when it
// has none.
std::wstring ParentFolder(const std::wstring& path);

// ParentFolder of ParentFolder(path) with its trailing separators trimmed:
// the folder above a file's folder (with a trailing separator), or the parent
// of a folder path that ends in a separator.
std::wstring GrandparentFolder(const std::wstring& path);

// Index of the last occurrence of `character` in `text`; -1 when none.
std::int32_t ReverseFindChar(wchar_t character, const std::wstring& text);

// The text after the last separator; empty when the path ends in one; the
// whole path when it has none.
std::wstring GetFileName(const std::wstring& path);

// The extension of the last path component from its last '.' on, the dot
// included; empty when that component has no dot.
std::wstring GetExtension(const std::wstring& path);

// GetFileName without its extension.
std::wstring GetFileTitlePart(const std::wstring& path);

// The file title cut to its first 8 characters plus "~" when it is longer,
// followed by the extension.
std::wstring ShortDisplayName(const std::wstring& path);

// ---- Tests ----

// True when a file or folder exists at the path (quotes dropped, trailing
// separators trimmed; a symbolic link counts by its target).
bool PathExists(const std::wstring& path);
// As PathExists, and the entry is not a folder.
bool FileExists(const std::wstring& path);
// As PathExists, and the entry is a folder.
bool FolderExists(const std::wstring& path);

// True for a missing path, a 0-byte file, or a folder with no entries (a
// folder that cannot be listed counts as empty).
bool IsFolderEmpty(const std::wstring& path);

// Size of the file in bytes; 0 for a missing path and for a folder.
std::uint64_t GetFileSize64(const std::wstring& path);

struct FindEntry;
// Fills `entry` from the entry named by the path (a name pattern in the last
// component is allowed, see FindFirstEntry); false when nothing matches.
bool GetFileSizeByFind(const std::wstring& path, FindEntry& entry);

// ---- Deletion, renaming, folders ----

// Clears the read-only state (owner write permission) and deletes the file;
// true when the deletion succeeded.
bool ForceDeleteFile(const std::wstring& path);

// Makes the file writable and deletes it; false without deleting when the
// permissions cannot be set (a missing file among others).
bool RemoveFile(const std::wstring& path);

// Deletes a folder with everything in it and returns the number of files and
// folders removed, the folder itself included. Goes on past entries that
// cannot be removed. Symbolic links inside are removed, never followed.
// A path that is itself a symbolic link is not followed (0). When the folder
// is the current folder, the current folder moves to GrandparentFolder first.
std::uint64_t DeleteFolderTree(const std::wstring& path);

// Renames (moves) `from` to `to`; true on success. Fails, changing nothing,
// when `to` already exists or lies on another file system. Note the
// argument order: destination first.
bool RenameFile(const std::wstring& to, const std::wstring& from);

// Creates every missing folder of the path; true when the path is a folder
// afterwards.
bool CreateFolderChain(const std::wstring& path);

// Clears `out`, then appends folder + "/" + name of every entry of the folder
// (files and sub-folders, not "." and ".."), in the platform's listing order.
void ListFiles(const std::wstring& folder, std::vector<std::wstring>& out);

// Moves every entry of `source` into `destination` (created when missing)
// and deletes `source` when it ends up empty. An entry whose name already
// exists in the destination, or that cannot be renamed, stays where it was.
// True only when every entry was moved and the source folder is gone.
bool MoveFolder(const std::wstring& source, const std::wstring& destination);

// ---- Whole-file writes ----
// Every write goes to a temporary file in the target's folder, is flushed to
// disk and then renamed over the target, so a failed write leaves the old
// file (or no file) and never a partly written one.

// Writes all bytes to the file, creating or replacing it. False for an empty
// path or on any failure; empty bytes give an empty file and true.
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);

// WriteFileBytes without flushing the new file to disk: readers still see
// the old file or the whole new one, but after a crash it may be missing or
// empty. For many files whose safety one FlushFileSystem settles together
// (the chapter files of an import, before its rows are stored).
bool WriteFileBytesUnflushed(const std::wstring& path, const std::string& bytes);

// Creates a file that does not exist yet and writes it in place, without
// flushing (permissions as open() gives them under the umask). False, and
// nothing left behind, when the path exists (links included) or a write
// fails. For files that nothing refers to until one FlushFileSystem has
// settled them.
bool CreateFileBytesUnflushed(const std::wstring& path, const std::string& bytes);

// Flushes everything written to the file system that holds `path` (a file
// or folder) to disk; false when it cannot.
bool FlushFileSystem(const std::wstring& path);

// WriteFileBytes for files that hold secrets (cookies, account data): the
// file is readable and writable by its owner only, also when it existed.
bool WritePrivateFileBytes(const std::wstring& path, const std::string& bytes);

// WriteFileBytes of WideToAnsi(text): ANSI code page, unmappable characters
// as '_', no byte-order mark.
bool WriteTextFile(const std::wstring& text, const std::wstring& path);

// WriteFileBytes of the first `count` bytes of `bytes` (all of them when
// count is larger than the string).
bool WriteFileData(const std::wstring& path, const std::string& bytes, std::uint32_t count);

// WriteFileBytes of the buffer's bytes; false for an empty path or an empty
// buffer.
bool WriteByteBufferFile(const std::wstring& path, const ByteBuffer& buffer);

// ---- Handles ----

// Holder of one file descriptor; -1 means closed. Closes on destruction.
class FileHandle {
 public:
  FileHandle() = default;
  ~FileHandle();
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Opens an existing file for reading (closing any open one); false on
  // failure. Never waits: a FIFO opens at once (and reads nothing).
  bool OpenForReading(const std::wstring& path);
  // Closes an open descriptor; true when it was closed (or none was open).
  bool Close();
  // One read of up to `count` bytes; true when it read more than 0 bytes.
  // False for a null buffer or a closed holder. A read interrupted by a
  // signal is retried.
  bool Read(void* buffer, std::uint32_t count, std::uint32_t& bytesRead);
  // Writes all `count` bytes; true when every byte was written.
  bool WriteAll(const void* buffer, std::uint32_t count, std::uint32_t& bytesWritten);
  // The file's size; false for a closed holder or when it cannot be read.
  bool GetSize(std::uint64_t& size) const;
  bool IsOpen() const { return fd_ != -1; }
  int Descriptor() const { return fd_; }

 private:
  int fd_ = -1;
};

// Holder of a C stream whose empty value is null. Closes on destruction.
class StreamHandle {
 public:
  StreamHandle() = default;
  explicit StreamHandle(std::FILE* file) : file_(file) {}
  ~StreamHandle() { Close(); }
  StreamHandle(const StreamHandle&) = delete;
  StreamHandle& operator=(const StreamHandle&) = delete;

  // Closes a non-null stream and sets the holder to null.
  void Close();
  std::FILE* Get() const { return file_; }
  void Reset(std::FILE* file) {
    Close();
    file_ = file;
  }

 private:
  std::FILE* file_ = nullptr;
};

// The program's copy of one directory entry. Times are nanoseconds since
// 1970 (creation time is the status-change time where no birth time exists).
struct FindEntry {
  std::uint64_t size = 0;
  std::int64_t creationTime = 0;
  std::int64_t lastAccessTime = 0;
  std::int64_t lastWriteTime = 0;
  std::uint32_t attributes = 0;
  std::wstring name;  // the entry's own name, without folder

  // Copies size, times, attributes (read-only, directory, normal) and name.
  void Assign(const struct stat& status, const std::wstring& entryName);
  // True when the entry is a folder named "." or "..".
  bool IsDotEntry() const;
};

// Holder of one open directory search (heap cell made by Create).
class FindHandle {
 public:
  // A new holder with no search open; free it with Release.
  static FindHandle* Create();
  // Closes an open search, frees the holder and sets the pointer to null.
  static void Release(FindHandle*& holder);

  ~FindHandle();
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;

  bool IsOpen() const { return open_; }
  // Ends the search; true when none was open or it closed cleanly.
  bool Close();

 private:
  FindHandle() = default;
  friend bool FindFirstEntry(FindEntry&, FindHandle&, const std::wstring&);
  friend bool FindNextEntry(FindEntry&, FindHandle&);
  bool open_ = false;
  void* dir_ = nullptr;       // DIR* of a pattern search
  std::string folder_;        // folder of the search (UTF-8)
  std::string namePattern_;   // fnmatch pattern of the last component
  bool singleEntry_ = false;  // search on one exact path: no further entries
};

// Closes a search still open in the holder (false when that fails), starts a
// search on `pattern` and fills `entry` from the first result. The last
// component of the pattern may hold '*' and '?' ("folder/*" lists a folder,
// "." and ".." included); a pattern without them names one entry. False when
// nothing matches.
bool FindFirstEntry(FindEntry& entry, FindHandle& holder, const std::wstring& pattern);
// The next result of the search; false when there is none or none is open.
bool FindNextEntry(FindEntry& entry, FindHandle& holder);

// ---- Folders and temporary files ----

// The temporary folder ($TMPDIR when set and a folder, else /tmp) with a
// trailing separator; false when it is longer than 260 characters.
bool GetTempFolder(std::wstring& out);
// Stand-in for the system folder: /var/tmp with a trailing separator, the
// fallback place for temporary files; false when it is not a folder.
bool GetWindowsFolder(std::wstring& out);
// The current folder; false (out emptied) when it cannot be read or has 520
// or more characters.
bool GetCurrentFolder(std::wstring& out);
// The absolute, normalised form of the path (relative to the current folder;
// the path need not exist) and the index where its file-name part starts;
// false when it cannot be made or has 520 or more characters.
bool GetFullPath(const std::wstring& path, std::wstring& out, std::int32_t& filePartIndex);
// Full path of the running program; empty when it cannot be read.
std::wstring GetModulePath();
// Creates a new empty file with a unique name "<prefix>XXXXXX" in the folder
// and gives its path; false when it cannot be made.
bool MakeTempFileName(const std::wstring& folder, const std::wstring& prefix, std::wstring& out);

// A temporary file that deletes itself.
class TempFile {
 public:
  TempFile() = default;
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Deletes the file still owned, makes a new temporary file in the folder,
  // owns it and gives its path; false when it cannot be made.
  bool CreateIn(const std::wstring& folder, const std::wstring& prefix, std::wstring& pathOut);
  // As CreateIn in the temporary folder, else in GetWindowsFolder.
  bool CreateInTempFolder(const std::wstring& prefix, std::wstring& pathOut);
  std::wstring Path() const { return path_; }
  bool Owned() const { return owned_; }

 private:
  bool owned_ = false;
  std::wstring path_;
};

// UTF-8 form of a path for the platform's calls, and back.
std::string PathToNative(const std::wstring& path);

// What tells one state of a regular file from another: a change of any of
// these (a rewrite, a rename over it, a touch) changes the stamp.
struct FileStamp {
  bool exists = false;  // a regular file
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  bool operator==(const FileStamp& other) const {
    return exists == other.exists && device == other.device && inode == other.inode &&
           size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
           changed.tv_nsec == other.changed.tv_nsec;
  }
};

// The stamp of the file at the native path; `exists` false for a missing
// file or anything but a regular file.
FileStamp StampOfFile(const std::string& nativePath);
std::wstring PathFromNative(const std::string& path);

}  // namespace lumvel
