/*
 * Wraps POSIX file access for callers that hold paths as wide strings: path text, existence tests,
 * deletion, moving, whole-file writes, directory searches and temporary files. Paths pass through
 * PathToNative before a system call and come back through PathFromNative. Most replacing writes
 * meet in WriteWholeFile, which fills a sibling file and renames it over the target. A search
 * starts with FindFirstEntry, which stores its state in a FindHandle; FindNextEntry continues from
 * there until the handle is closed. Failures are reported through return values, and handles give
 * up their descriptors when destroyed.
 */
#include "foundation/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include "foundation/TextConvert.h"

namespace lumvel {
namespace {

// Both limits count wide characters, not bytes. A path of exactly 260 still passes its check,
// while one of exactly 520 is refused.
constexpr size_t kShortFolderLimit = 260;  // temporary folder
constexpr size_t kLongPathLimit = 520;     // current folder, full paths

bool IsQuoted(const std::wstring& path) {
  // The size test keeps a single quote character from counting as both the opening and the closing
  // one.
  return path.size() >= 2 && path.front() == L'"' && path.back() == L'"';
}

std::wstring DropQuotes(const std::wstring& path) {
  return IsQuoted(path) ? path.substr(1, path.size() - 2) : path;
}

// Trailing separators removed; a path made only of separators stays "/".
std::wstring TrimTrailingSeparators(const std::wstring& path) {
  size_t end = path.size();
  while (end > 0 && path[end - 1] == kPathSeparator) --end;
  // Reached when everything was a separator: "///" becomes "/", while an empty path stays empty.
  if (end == 0 && !path.empty()) return std::wstring(1, kPathSeparator);
  return path.substr(0, end);
}

std::string TrimTrailingSeparatorsNative(const std::string& path) {
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  if (end == 0 && !path.empty()) return "/";
  return path.substr(0, end);
}

// Path of an existence test: quotes dropped, trailing separators trimmed.
std::string TestPath(const std::wstring& path) {
  return PathToNative(TrimTrailingSeparators(DropQuotes(path)));
}

bool StatPath(const std::wstring& path, struct stat& status) {
  const std::string native = TestPath(path);
  // stat follows links, so a link whose target is missing counts as not existing in the tests
  // built on this.
  return !native.empty() && ::stat(native.c_str(), &status) == 0;
}

std::string NativeChild(const std::string& folder, const char* name) {
  std::string child = TrimTrailingSeparatorsNative(folder);
  // Only the root still ends in a separator after trimming, so "/" and "b" give "/b", not "//b".
  if (child != "/") child += '/';
  return child + name;
}

bool MakeWritable(const std::string& path) {
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) return false;
  if (S_ISLNK(status.st_mode)) return true;  // links have no permissions of their own
  if (status.st_mode & S_IWUSR) return true;
  // Adds the owner's write bit and keeps the rest, special bits included: 0444 becomes 0644.
  return ::chmod(path.c_str(), (status.st_mode & 07777) | S_IWUSR) == 0;
}

// Deletes the tree below a native folder path; see DeleteFolderTree.
uint64_t DeleteTreeNative(const std::string& folder) {
  uint64_t count = 0;
  // O_NOFOLLOW makes the open fail if `folder` is a link, so the contents of a link's target are
  // not listed here.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd != -1) {
    // On success the DIR owns the descriptor and closedir closes it; a separate close is needed
    // only when fdopendir fails.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      ::close(fd);
    } else {
      while (struct dirent* item = ::readdir(dir)) {
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
        const std::string child = NativeChild(folder, item->d_name);
        struct stat status;
        // lstat looks at the entry itself, so a link to a folder is unlinked as a link and its
        // target is not descended into.
        if (::lstat(child.c_str(), &status) != 0) continue;
        if (S_ISDIR(status.st_mode)) {
          count += DeleteTreeNative(child);
        } else {
          MakeWritable(child);
          if (::unlink(child.c_str()) == 0) ++count;
        }
      }
      ::closedir(dir);
    }
  }
  // Tried even when the folder could not be opened, since an empty one can still go. It fails
  // while any entry is left. A folder with two files and one empty subfolder counts 2 + 1 + 1 = 4.
  if (::rmdir(folder.c_str()) == 0) ++count;
  return count;
}

bool HasWildcard(const std::string& pattern) {
  return pattern.find_first_of("*?") != std::string::npos;
}

// '*' and '?' wildcards, no other special characters.
bool WildcardMatch(const char* pattern, const char* name) {
  // These remember the latest '*' and where its match began. On a mismatch that '*' takes one more
  // byte and matching resumes after it. With "a*c" and "abcc", the star first takes "b", then
  // "bc", and the final "c" fits. Earlier stars need no retry, so there is no recursion.
  const char* starPattern = nullptr;
  const char* starName = nullptr;
  while (*name != '\0') {
    // Tested before the literal comparison, so a '*' in the pattern is a wildcard even where the
    // name contains a '*' as well.
    if (*pattern == '*') {
      starPattern = ++pattern;
      starName = name;
    } else if (*pattern == '?' || *pattern == *name) {
      ++pattern;
      ++name;
    } else if (starPattern != nullptr) {
      pattern = starPattern;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

int64_t ToNanoseconds(const struct timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// A new hidden sibling of `target`, opened for writing and created with
// `mode` under the process's umask; -1 when none could be made.
int OpenSiblingTemp(const std::string& target, mode_t mode, std::string& tempPath) {
  const size_t slash = target.rfind('/');
  // The temporary file goes into the target's own folder, because rename cannot move a file across
  // file systems. Without a slash the folder is empty and both names are relative.
  const std::string folder =
      slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // Short enough that a long target name still leaves room.
  const std::string stem = folder + "." + name.substr(0, 200) + ".";
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = stem;
    uint64_t bits = random();
    // Each letter uses up 6 random bits, 48 of the 64 in total. The subtraction leaves out the
    // terminating zero of kLetters.
    for (int i = 0; i < 8; ++i, bits >>= 6) candidate += kLetters[bits % (sizeof(kLetters) - 1)];
    const int fd = ::open(candidate.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd != -1) {
      tempPath = std::move(candidate);
      return fd;
    }
    // O_EXCL reports a name already in use as EEXIST; any other error would come back with every
    // new name, so trying again is pointless.
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool WriteAllToFd(int fd, const char* data, size_t length) {
  while (length > 0) {
    // write may accept only part of the data, so the pointer and the length move on by what was
    // taken and the loop continues.
    const ssize_t written = ::write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

// Writes to a sibling temporary file, flushes it and renames it over the
// target, so that readers see either the old or the complete new file. A new
// file gets the permissions open() would give it; a replaced one keeps its own
// unless `ownerOnly` asks for 0600.
bool WriteWholeFile(const std::wstring& path, const char* data, size_t length,
                    bool ownerOnly = false, bool flush = true) {
  if (path.empty()) return false;
  const std::string target = PathToNative(path);
  // A path ending in a separator names a folder and leaves no file name to rename to.
  if (target.empty() || target.back() == '/') return false;
  std::string tempPath;
  // A private file is never readable by others, not even while written.
  const int fd = OpenSiblingTemp(target, ownerOnly ? 0600 : 0666, tempPath);
  if (fd == -1) return false;
  bool keepMode = false;
  mode_t mode = 0;
  struct stat status;
  if (::stat(target.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) {
      ::close(fd);
      ::unlink(tempPath.c_str());
      return false;
    }
    keepMode = true;
    // Only the permission bits are carried over; the file type and special bits are masked off.
    mode = status.st_mode & 0777;
  }
  if (ownerOnly) {
    keepMode = true;
    mode = 0600;
  }
  // The order matters: permissions and data are complete, and flushed if asked, before the rename
  // below makes them visible under the target name. The first failure skips the remaining steps.
  bool ok = (!keepMode || ::fchmod(fd, mode) == 0) && WriteAllToFd(fd, data, length) &&
            (!flush || ::fsync(fd) == 0);
  // close stands first so that it runs even after a failure; `ok && close(...)` would leak the
  // descriptor.
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(tempPath.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(tempPath.c_str());
    return false;
  }
  return true;
}

// rename that never replaces an existing entry.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only these two errors mean that the flag or the call is not supported. Others, such as EEXIST
  // for an occupied target, are final answers and must not reach the plain rename.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without RENAME_NOREPLACE.
  struct stat status;
  // lstat also finds a link whose target is missing, which plain rename would replace.
  if (::lstat(to.c_str(), &status) == 0) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

std::string PathToNative(const std::wstring& path) { return WideToUtf8(path); }

std::wstring PathFromNative(const std::string& path) {
  std::wstring out;
  Utf8ToUtf16(reinterpret_cast<const unsigned char*>(path.data()), path.size(), out);
  return out;
}

// ---- Path text ----

bool IsAbsolutePath(const std::wstring& path) { return !path.empty() && path[0] == kPathSeparator; }

// An absolute name wins over the folder. "/a/" and "b" give "/a/b", "/" and "b" give "/b", and an
// empty folder gives the name alone.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
  std::wstring file = DropQuotes(name);
  if (IsAbsolutePath(file)) return file;
  std::wstring base = TrimTrailingSeparators(DropQuotes(folder));
  if (!base.empty() && base.back() != kPathSeparator) base += kPathSeparator;
  size_t start = 0;
  while (start < file.size() && file[start] == kPathSeparator) ++start;
  return base + file.substr(start);
}

std::wstring JoinPathInside(const std::wstring& folder, const std::wstring& name) {
  // An embedded zero would end the path early once it is passed on as a C string.
  if (name.empty() || name.find(L'\0') != std::wstring::npos) return std::wstring();
  const std::wstring file = DropQuotes(name);
  if (file.empty() || IsAbsolutePath(file)) return std::wstring();
  size_t start = 0;
  while (start <= file.size()) {
    size_t end = file.find(kPathSeparator, start);
    if (end == std::wstring::npos) end = file.size();
    const std::wstring part = file.substr(start, end - start);
    // Compares whole components, so "a/../b" is refused while "a..b" is an ordinary name.
    if (part == L"." || part == L"..") return std::wstring();
    start = end + 1;
  }
  return JoinPath(folder, file);
}

// Keeps the final separator: "/a/b" gives "/a/". A path that already ends in one comes back
// unchanged, and so does a name without any separator.
std::wstring ParentFolder(const std::wstring& path) {
  const size_t slash = path.rfind(kPathSeparator);
  return slash == std::wstring::npos ? path : path.substr(0, slash + 1);
}

std::wstring GrandparentFolder(const std::wstring& path) {
  std::wstring parent = ParentFolder(path);
  // The separator kept by ParentFolder has to go first, or the second call would return the same
  // folder. "/a/b/c" becomes "/a/b/", then "/a/b", then "/a/"; "/a" ends as an empty text.
  size_t end = parent.size();
  while (end > 0 && parent[end - 1] == kPathSeparator) --end;
  return ParentFolder(parent.substr(0, end));
}

int32_t ReverseFindChar(wchar_t character, const std::wstring& text) {
  const size_t at = text.rfind(character);
  return at == std::wstring::npos ? -1 : static_cast<int32_t>(at);
}

std::wstring GetFileName(const std::wstring& path) {
  const size_t slash = path.rfind(kPathSeparator);
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring GetExtension(const std::wstring& path) {
  // Taking the file name first keeps dots in folder names out of the search: "/a.b/c" has no
  // extension. "a.tar.gz" gives ".gz", and ".profile" is all extension with an empty title.
  const std::wstring name = GetFileName(path);
  const size_t dot = name.rfind(L'.');
  return dot == std::wstring::npos ? std::wstring() : name.substr(dot);
}

std::wstring GetFileTitlePart(const std::wstring& path) {
  const std::wstring name = GetFileName(path);
  const size_t dot = name.rfind(L'.');
  return dot == std::wstring::npos ? name : name.substr(0, dot);
}

std::wstring ShortDisplayName(const std::wstring& path) {
  std::wstring title = GetFileTitlePart(path);
  // Titles of up to 8 characters stay whole; "longfilename.txt" becomes "longfile~.txt".
  if (title.size() > 8) title = title.substr(0, 8) + L"~";
  return title + GetExtension(path);
}

// ---- Tests ----

bool PathExists(const std::wstring& path) {
  struct stat status;
  return StatPath(path, status);
}

bool FileExists(const std::wstring& path) {
  struct stat status;
  // Everything that is not a folder counts as a file, including devices and FIFOs.
  return StatPath(path, status) && !S_ISDIR(status.st_mode);
}

bool FolderExists(const std::wstring& path) {
  struct stat status;
  return StatPath(path, status) && S_ISDIR(status.st_mode);
}

bool IsFolderEmpty(const std::wstring& path) {
  struct stat status;
  // A true result does not prove that a folder exists: a missing path, a file of size 0 and a
  // folder that cannot be opened give true as well.
  if (!StatPath(path, status)) return true;
  if (!S_ISDIR(status.st_mode)) return status.st_size == 0;
  DIR* dir = ::opendir(TestPath(path).c_str());
  if (dir == nullptr) return true;
  bool empty = true;
  while (struct dirent* item = ::readdir(dir)) {
    if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  ::closedir(dir);
  return empty;
}

// A result of 0 can mean an empty file, a folder or no match. The lookup is a search, so a
// wildcard in the last component gives the size of the first match.
uint64_t GetFileSize64(const std::wstring& path) {
  FindEntry entry;
  if (!GetFileSizeByFind(path, entry)) return 0;
  return (entry.attributes & kAttributeDirectory) ? 0 : entry.size;
}

bool GetFileSizeByFind(const std::wstring& path, FindEntry& entry) {
  FindHandle* holder = FindHandle::Create();
  const bool found = FindFirstEntry(entry, *holder, path);
  // The result was copied into `entry`, so the search state can go at once, whether or not
  // something was found.
  FindHandle::Release(holder);
  return found;
}

// ---- Deletion, renaming, folders ----

bool ForceDeleteFile(const std::wstring& path) {
  const std::string native = PathToNative(path);
  if (native.empty()) return false;
  // The result is ignored and unlink decides. RemoveFile, in contrast, gives up when the file
  // cannot be made writable.
  MakeWritable(native);
  return ::unlink(native.c_str()) == 0;
}

bool RemoveFile(const std::wstring& path) {
  const std::string native = PathToNative(path);
  if (native.empty() || !MakeWritable(native)) return false;
  return ::unlink(native.c_str()) == 0;
}

uint64_t DeleteFolderTree(const std::wstring& path) {
  std::string folder = TrimTrailingSeparatorsNative(PathToNative(path));
  if (folder.empty()) return 0;
  struct stat status;
  // With trailing separators trimmed, lstat sees a link to a folder as a link, and nothing is
  // deleted.
  if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return 0;
  std::wstring current;
  if (GetCurrentFolder(current) && TrimTrailingSeparatorsNative(PathToNative(current)) == folder) {
    // If the process stands in the folder to be deleted, it moves two levels up first: for "/x/y"
    // that is "/". For "/x" the result is empty and the working folder stays.
    const std::string up = PathToNative(GrandparentFolder(PathFromNative(folder)));
    if (!up.empty() && ::chdir(up.c_str()) != 0) {
      // Removal below fails while the folder is in use; the count shows it.
    }
  }
  return DeleteTreeNative(folder);
}

bool RenameFile(const std::wstring& to, const std::wstring& from) {
  const std::string target = PathToNative(to);
  const std::string source = PathToNative(from);
  if (target.empty() || source.empty()) return false;
  // The target is the first parameter here but the second of RenameNoReplace, hence the swap. An
  // existing target makes the call fail.
  return RenameNoReplace(source, target);
}

bool CreateFolderChain(const std::wstring& path) {
  const std::string native = PathToNative(path);
  if (native.empty()) return false;
  // Starts at 1 to skip the root separator. For "/a/b/c" the loop makes "/a" and "/a/b", and the
  // call after it makes "/a/b/c".
  for (size_t i = 1; i < native.size(); ++i) {
    if (native[i] != '/') continue;
    const std::string prefix = native.substr(0, i);
    struct stat status;
    // The result is not checked: if a level could not be made, the final mkdir or FolderExists
    // reports it.
    if (::stat(prefix.c_str(), &status) != 0) ::mkdir(prefix.c_str(), 0777);
  }
  struct stat status;
  if (::stat(native.c_str(), &status) != 0 && ::mkdir(native.c_str(), 0777) != 0) return false;
  // The path may have existed before as a plain file, which must not count as success.
  return FolderExists(path);
}

// The list holds full paths of files and subfolders alike, in the unsorted order of readdir. `out`
// is cleared first, so a folder that cannot be read gives an empty list.
void ListFiles(const std::wstring& folder, std::vector<std::wstring>& out) {
  out.clear();
  const std::string native = PathToNative(folder);
  if (native.empty()) return;
  DIR* dir = ::opendir(native.c_str());
  if (dir == nullptr) return;
  while (struct dirent* item = ::readdir(dir)) {
    if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
    out.push_back(PathFromNative(NativeChild(native, item->d_name)));
  }
  ::closedir(dir);
}

bool MoveFolder(const std::wstring& source, const std::wstring& destination) {
  if (!PathExists(destination)) CreateFolderChain(destination);
  const std::string from = TrimTrailingSeparatorsNative(PathToNative(source));
  const std::string to = PathToNative(destination);
  if (from.empty() || to.empty() || !FolderExists(destination)) return false;
  bool allMoved = true;
  DIR* dir = ::opendir(from.c_str());
  if (dir == nullptr) return false;
  // Names are collected before anything moves, because changing a folder while readdir walks it
  // can affect which entries it returns.
  std::vector<std::string> names;
  while (struct dirent* item = ::readdir(dir)) {
    if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
    names.push_back(item->d_name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    // A name already taken in the destination stays in the source, and the loop goes on with the
    // rest. If one of three names clashes, two move and the result is false.
    if (!RenameNoReplace(NativeChild(from, name.c_str()), NativeChild(to, name.c_str()))) {
      allMoved = false;
    }
  }
  // Only an emptied source is removed, so entries that could not move are kept.
  if (IsFolderEmpty(source)) DeleteFolderTree(source);
  return allMoved && !PathExists(source);
}

// ---- Whole-file writes ----

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  return WriteWholeFile(path, bytes.data(), bytes.size());
}

bool WriteFileBytesUnflushed(const std::wstring& path, const std::string& bytes) {
  return WriteWholeFile(path, bytes.data(), bytes.size(), false, false);
}

bool CreateFileBytesUnflushed(const std::wstring& path, const std::string& bytes) {
  if (path.empty()) return false;
  const std::string target = PathToNative(path);
  if (target.empty() || target.back() == '/') return false;
  // O_EXCL makes an existing target an error. The data goes straight into the final name, without
  // a temporary file or a rename.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd == -1) return false;
  bool ok = WriteAllToFd(fd, bytes.data(), bytes.size());
  ok = (::close(fd) == 0) && ok;
  // The open above created this file, so removing it after a failed write cannot hit an older one.
  if (!ok) ::unlink(target.c_str());
  return ok;
}

// Flushes the whole file system that holds `path`, not just that file. One call can therefore
// follow a series of the unflushed writes above.
bool FlushFileSystem(const std::wstring& path) {
  const int fd = ::open(PathToNative(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const bool ok = ::syncfs(fd) == 0;
  return (::close(fd) == 0) && ok;
}

bool WritePrivateFileBytes(const std::wstring& path, const std::string& bytes) {
  return WriteWholeFile(path, bytes.data(), bytes.size(), true);
}

bool WriteTextFile(const std::wstring& text, const std::wstring& path) {
  return WriteFileBytes(path, WideToAnsi(text));
}

bool WriteFileData(const std::wstring& path, const std::string& bytes, uint32_t count) {
  // A `count` beyond the data is cut to its size: 10 with 4 bytes writes 4.
  const size_t length = count < bytes.size() ? count : bytes.size();
  return WriteWholeFile(path, bytes.data(), length);
}

bool WriteByteBufferFile(const std::wstring& path, const ByteBuffer& buffer) {
  // An empty buffer is refused and leaves the target alone, whereas WriteFileBytes with an empty
  // string writes an empty file.
  if (path.empty() || buffer.Size == 0 || buffer.Data == nullptr) return false;
  return WriteWholeFile(path, reinterpret_cast<const char*>(buffer.Data), buffer.Size);
}

// ---- Handles ----

FileHandle::~FileHandle() { Close(); }

bool FileHandle::OpenForReading(const std::wstring& path) {
  // The earlier descriptor is given up first, so after a failed open the handle is closed and no
  // longer refers to the old file.
  Close();
  const std::string native = PathToNative(path);
  if (native.empty()) return false;
  // Non-blocking so that opening a FIFO never waits for a writer; reads of
  // regular files are unaffected.
  fd_ = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  return fd_ != -1;
}

bool FileHandle::Close() {
  if (fd_ == -1) return true;
  const int result = ::close(fd_);
  fd_ = -1;  // the descriptor is gone even when close reports an error
  return result == 0;
}

bool FileHandle::Read(void* buffer, uint32_t count, uint32_t& bytesRead) {
  bytesRead = 0;
  if (buffer == nullptr || fd_ == -1) return false;
  ssize_t got;
  do {
    got = ::read(fd_, buffer, count);
  } while (got < 0 && errno == EINTR);
  // The end of the file and an error both return false with `bytesRead` 0. A successful read may
  // return fewer bytes than asked for.
  if (got <= 0) return false;
  bytesRead = static_cast<uint32_t>(got);
  return true;
}

bool FileHandle::WriteAll(const void* buffer, uint32_t count, uint32_t& bytesWritten) {
  bytesWritten = 0;
  if (buffer == nullptr || fd_ == -1) return false;
  const char* data = static_cast<const char*>(buffer);
  size_t left = count;
  while (left > 0) {
    const ssize_t written = ::write(fd_, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    left -= static_cast<size_t>(written);
    // Kept up to date inside the loop so that after a failure the caller still learns how much was
    // written.
    bytesWritten += static_cast<uint32_t>(written);
  }
  return bytesWritten == count;
}

bool FileHandle::GetSize(uint64_t& size) const {
  struct stat status;
  // Asks the open descriptor, not the path, so renaming or replacing the file by name does not
  // change which file is measured.
  if (fd_ == -1 || ::fstat(fd_, &status) != 0) return false;
  size = static_cast<uint64_t>(status.st_size);
  return true;
}

void StreamHandle::Close() {
  if (file_ != nullptr) {
    std::fclose(file_);
    // Resetting the pointer makes a second Close do nothing; calling fclose twice on one stream is
    // undefined.
    file_ = nullptr;
  }
}

void FindEntry::Assign(const struct stat& status, const std::wstring& entryName) {
  const bool folder = S_ISDIR(status.st_mode);
  size = folder ? 0 : static_cast<uint64_t>(status.st_size);
  // Filled from st_ctim, the time of the last status change, so it also moves when permissions or
  // links change.
  creationTime = ToNanoseconds(status.st_ctim);
  lastAccessTime = ToNanoseconds(status.st_atim);
  lastWriteTime = ToNanoseconds(status.st_mtim);
  attributes = 0;
  if (folder) attributes |= kAttributeDirectory;
  if (!(status.st_mode & S_IWUSR)) attributes |= kAttributeReadOnly;
  // Set only when no other attribute applies: a file with mode 0644 is normal, one with 0444 is
  // read-only.
  if (attributes == 0) attributes = kAttributeNormal;
  name = entryName;
}

bool FindEntry::IsDotEntry() const {
  // FindNextEntry does not filter these two, and a pattern such as "*" matches them, so callers
  // walking a folder have to skip them.
  return (attributes & kAttributeDirectory) && (name == L"." || name == L"..");
}

FindHandle* FindHandle::Create() { return new FindHandle(); }

// Takes the pointer by reference and sets it to null, so a repeated release does nothing.
void FindHandle::Release(FindHandle*& holder) {
  if (holder == nullptr) return;
  delete holder;
  holder = nullptr;
}

FindHandle::~FindHandle() { Close(); }

bool FindHandle::Close() {
  bool ok = true;
  if (dir_ != nullptr) ok = ::closedir(static_cast<DIR*>(dir_)) == 0;
  // The state is reset even when closedir reports an error, so the handle can be used for a new
  // search.
  dir_ = nullptr;
  open_ = false;
  singleEntry_ = false;
  folder_.clear();
  namePattern_.clear();
  return ok;
}

bool FindFirstEntry(FindEntry& entry, FindHandle& holder, const std::wstring& pattern) {
  if (holder.IsOpen() && !holder.Close()) return false;
  const std::string native = PathToNative(pattern);
  if (native.empty() || native.back() == '/') return false;
  const size_t slash = native.rfind('/');
  // A pattern without a slash searches the current folder: "*.txt" splits into "." and "*.txt".
  // Wildcards count only in the last component; the folder part is taken literally.
  const std::string folder = slash == std::string::npos ? "." : native.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
  if (!HasWildcard(name)) {
    struct stat status;
    // stat describes the target of a link; lstat steps in for a link whose target is missing, so
    // that such an entry is still found.
    if (::stat(native.c_str(), &status) != 0 && ::lstat(native.c_str(), &status) != 0) {
      return false;
    }
    entry.Assign(status, PathFromNative(name));
    holder.open_ = true;
    // No directory is open in this case; the flag makes the next FindNextEntry report the end.
    holder.singleEntry_ = true;
    return true;
  }
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  holder.dir_ = dir;
  holder.open_ = true;
  holder.folder_ = folder;
  holder.namePattern_ = name;
  // The fields set above must be in place first, because the first match is found by the same code
  // as the later ones.
  if (FindNextEntry(entry, holder)) return true;
  holder.Close();
  return false;
}

bool FindNextEntry(FindEntry& entry, FindHandle& holder) {
  if (!holder.IsOpen() || holder.singleEntry_ || holder.dir_ == nullptr) return false;
  DIR* dir = static_cast<DIR*>(holder.dir_);
  while (struct dirent* item = ::readdir(dir)) {
    if (!WildcardMatch(holder.namePattern_.c_str(), item->d_name)) continue;
    struct stat status;
    // The name is resolved against the open directory, so the folder path is not looked up again.
    // An entry that both calls fail to describe, for example one deleted meanwhile, is skipped.
    if (::fstatat(::dirfd(dir), item->d_name, &status, 0) != 0 &&
        ::fstatat(::dirfd(dir), item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;
    }
    entry.Assign(status, PathFromNative(item->d_name));
    return true;
  }
  return false;
}

// ---- Folders and temporary files ----

bool GetTempFolder(std::wstring& out) {
  std::string folder = "/tmp";
  const char* env = ::getenv("TMPDIR");
  // TMPDIR counts only as an absolute path to an existing folder; otherwise "/tmp" stays. `out`
  // changes only on success and then ends in a separator.
  if (env != nullptr && env[0] == '/') {
    struct stat status;
    if (::stat(env, &status) == 0 && S_ISDIR(status.st_mode)) folder = env;
  }
  folder = TrimTrailingSeparatorsNative(folder);
  if (folder != "/") folder += '/';
  const std::wstring wide = PathFromNative(folder);
  if (wide.empty() || wide.size() > kShortFolderLimit) return false;
  out = wide;
  return true;
}

// Gives "/var/tmp/", which CreateInTempFolder uses as its second choice.
bool GetWindowsFolder(std::wstring& out) {
  struct stat status;
  if (::stat("/var/tmp", &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  out = L"/var/tmp/";
  return true;
}

bool GetCurrentFolder(std::wstring& out) {
  // Unlike GetTempFolder, this empties `out` before trying, so a failure does not leave the old
  // value.
  out.clear();
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return false;
  const std::wstring wide = PathFromNative(buffer);
  if (wide.empty() || wide.size() >= kLongPathLimit) return false;
  out = wide;
  return true;
}

bool GetFullPath(const std::wstring& path, std::wstring& out, int32_t& filePartIndex) {
  if (path.empty()) return false;
  std::wstring full = path;
  if (!IsAbsolutePath(full)) {
    std::wstring current;
    if (!GetCurrentFolder(current)) return false;
    full = JoinPath(current, full);
  }
  // Lexical clean-up of "." and ".." components, keeping a trailing '/'.
  std::vector<std::wstring> parts;
  // Skips the root separator. "/a/./b/../c" leaves the parts "a" and "c", giving "/a/c" with
  // `filePartIndex` 3. A ".." at the root has nothing to remove and is dropped. Links are not
  // resolved, since only the text is examined.
  size_t start = 1;
  while (start <= full.size()) {
    size_t end = full.find(kPathSeparator, start);
    if (end == std::wstring::npos) end = full.size();
    const std::wstring part = full.substr(start, end - start);
    if (part == L"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != L".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::wstring result;
  for (const std::wstring& part : parts) result += kPathSeparator + part;
  // A final "." or ".." names a folder, so "/a/b/.." gives "/a/" with the separator.
  const bool trailing =
      full.back() == kPathSeparator || GetFileName(full) == L"." || GetFileName(full) == L"..";
  if (result.empty() || trailing) result += kPathSeparator;
  if (result.size() >= kLongPathLimit) return false;
  out = result;
  filePartIndex = result.back() == kPathSeparator ? static_cast<int32_t>(path.size())
                                                  : ReverseFindChar(kPathSeparator, result) + 1;
  return true;
}

std::wstring GetModulePath() {
  char buffer[PATH_MAX + 1];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, PATH_MAX);
  // readlink cuts off a long result without an error, so a completely filled buffer is treated as
  // a failure. It adds no terminating zero either, hence the line below.
  if (length <= 0 || length >= PATH_MAX) return std::wstring();
  buffer[length] = '\0';
  const std::wstring path = PathFromNative(buffer);
  return path.size() > kShortFolderLimit ? std::wstring() : path;
}

bool MakeTempFileName(const std::wstring& folder, const std::wstring& prefix, std::wstring& out) {
  if (folder.empty() || prefix.find(kPathSeparator) != std::wstring::npos) return false;
  const std::string pattern = PathToNative(JoinPath(folder, prefix + L"XXXXXX"));
  // mkostemp replaces the six X characters in place, so it needs a writable copy. It also creates
  // the file, and the empty file stays behind to keep the name taken.
  std::unique_ptr<char[]> buffer(new char[pattern.size() + 1]);
  std::memcpy(buffer.get(), pattern.c_str(), pattern.size() + 1);
  const int fd = ::mkostemp(buffer.get(), O_CLOEXEC);
  if (fd == -1) return false;
  ::close(fd);
  out = PathFromNative(buffer.get());
  return true;
}

TempFile::~TempFile() {
  if (owned_) RemoveFile(path_);
  owned_ = false;
  path_.clear();
}

bool TempFile::CreateIn(const std::wstring& folder, const std::wstring& prefix,
                        std::wstring& pathOut) {
  // An object looks after one file at a time, so the earlier one is removed before the next is
  // made.
  if (owned_ && RemoveFile(path_)) owned_ = false;
  std::wstring made;
  // On failure `pathOut` keeps its old value.
  if (!MakeTempFileName(folder, prefix, made)) return false;
  path_ = made;
  owned_ = true;
  pathOut = made;
  return true;
}

bool TempFile::CreateInTempFolder(const std::wstring& prefix, std::wstring& pathOut) {
  std::wstring folder;
  if (!GetTempFolder(folder)) return false;
  // The second folder is tried only when creating the file in the first one fails.
  if (CreateIn(folder, prefix, pathOut)) return true;
  std::wstring fallback;
  if (!GetWindowsFolder(fallback)) return false;
  return CreateIn(fallback, prefix, pathOut);
}

FileStamp StampOfFile(const std::string& nativePath) {
  FileStamp stamp;
  struct stat status {};
  // A missing path, a folder or another special file returns the stamp as constructed. A file
  // replaced through WriteWholeFile has a different inode, so its stamp differs even when the size
  // is the same.
  if (::stat(nativePath.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return stamp;
  stamp.exists = true;
  stamp.device = status.st_dev;
  stamp.inode = status.st_ino;
  stamp.size = status.st_size;
  stamp.modified = status.st_mtim;
  stamp.changed = status.st_ctim;
  return stamp;
}

}  // namespace lumvel
