/*
 * Moves the per-book folders of a storage folder to another folder, by renaming when both lie on
 * one file system and by copying otherwise, then records the new folder in the settings. The
 * constructor settles both paths and any refusal, Scan lists the work as items with one atomic
 * state each, MoveItem carries out one item by index, and Finish commits or undoes the whole.
 * Copied sources stay untouched until the new folder is flushed and the setting has been read
 * back. Item states are atomic and the failure list is locked, while the book and item lists are
 * only read once Scan has built them.
 */
#include "foundation/FolderMove.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/FileSystem.h"
#include "foundation/Settings.h"
#include "foundation/TextConvert.h"

namespace lumvel {

namespace {

// Marks a copy still in progress. The rest of the name comes from the target, so a later attempt
// at the same item finds the leftover and clears it.
constexpr char kTempPrefix[] = ".lumvel-move-";

// Makes OnSameFileSystem answer false, forcing the copying path. FolderMove reads it once, in its
// constructor, so a later change does not affect an existing object.
std::atomic<bool> gForceCopy{false};
std::function<bool(std::size_t)>& BeforeItemHook() {
  static std::function<bool(std::size_t)> hook;
  return hook;
}

// The path must not be empty, since back() is read unchecked. "/a//" becomes "/a/" and "/" stays
// as it is. The closing separator keeps prefix tests honest: "/a/b/" is not a prefix of "/a/bc/".
std::wstring WithTrailingSeparator(std::wstring path) {
  while (path.size() > 1 && path.back() == kPathSeparator) path.pop_back();
  if (path.back() != kPathSeparator) path += kPathSeparator;
  return path;
}

std::wstring ErrnoText(int error) { return Utf8ToWide(std::strerror(error)); }

// Entries of a folder except "." and ".."; false when it cannot be read.
bool ReadFolder(const std::string& folder, std::vector<std::string>& names) {
  names.clear();
  DIR* dir = ::opendir(folder.c_str());
  // errno still holds the reason from opendir here, and callers turn it into their failure text.
  if (!dir) return false;
  while (const dirent* entry = ::readdir(dir)) {
    // Without this skip, CopyTree would descend into "." without end.
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return true;
}

// Uses lstat, so a symbolic link to a folder does not count as one, unless the path ends in a
// separator, which makes the system resolve the link.
bool IsFolderNative(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Copies one regular file to a new file `to` (never replacing one), with
// its permissions and times; checks every write, the close and the size.
bool CopyRegularFile(const std::string& from, const struct stat& status, const std::string& to,
                     std::wstring& error) {
  // O_NOFOLLOW makes the open fail if a link has replaced the file since the caller's lstat.
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) {
    error = ErrnoText(errno);
    return false;
  }
  // O_EXCL guarantees that this call created the file, which is what allows the unlink on failure
  // below. Mode 0600 keeps the content private until the real permissions are set.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    error = ErrnoText(errno);
    ::close(in);
    return false;
  }
  bool ok = true;
  bool plainCopy = false;
  off_t copied = 0;
  while (ok && !plainCopy) {
    // Null offsets make the call use and advance both descriptors' own positions, so each round
    // continues where the last one stopped; 0 means end of file.
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n > 0) {
      copied += n;
    } else if (n == 0) {
      break;
    } else if (errno == EINTR) {
      // The fallback is taken only while nothing has been copied, so the read/write loop starts
      // with both files at position 0.
      continue;
    } else if (copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                               errno == EOPNOTSUPP)) {
      plainCopy = true;
    } else {
      error = ErrnoText(errno);
      ok = false;
    }
  }
  if (ok && plainCopy) {
    char buffer[1 << 16];
    for (;;) {
      const ssize_t n = ::read(in, buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        error = ErrnoText(errno);
        ok = false;
        break;
      }
      // A write may take fewer bytes than asked: with n = 65536 and a first write of 40000, the
      // next round writes 25536 bytes from offset 40000.
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          error = ErrnoText(errno);
          ok = false;
          break;
        }
        done += w;
      }
      if (!ok) break;
    }
  }
  if (ok) {
    // Set after the last write, because writing would change the modification time again. A
    // failure of either call does not fail the copy.
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    ::fchmod(out, status.st_mode & 07777);
    ::futimens(out, times);
    struct stat written;
    // Compares with the size from before the copy, so a source that grew or shrank meanwhile is
    // reported as a failure.
    if (::fstat(out, &written) != 0 || written.st_size != status.st_size) {
      error = L"复制件的大小与原文件不同";
      ok = false;
    }
  }
  ::close(in);
  // Closing can report a delayed write error; testing ok keeps an earlier error text from being
  // overwritten.
  if (::close(out) != 0 && ok) {
    error = ErrnoText(errno);
    ok = false;
  }
  if (!ok) ::unlink(to.c_str());
  return ok;
}

// Copies a file, link or folder tree to `to`, which must not exist.
bool CopyTree(const std::string& from, const std::string& to, std::wstring& error) {
  struct stat status;
  if (::lstat(from.c_str(), &status) != 0) {
    error = ErrnoText(errno);
    return false;
  }
  if (S_ISREG(status.st_mode)) return CopyRegularFile(from, status, to, error);
  if (S_ISLNK(status.st_mode)) {
    std::string link(PATH_MAX, '\0');
    const ssize_t n = ::readlink(from.c_str(), link.data(), link.size());
    // readlink adds no terminator, so the text is cut to n; the n < 0 test must come first, or the
    // cast would give a huge length. The link text is copied unchanged.
    if (n < 0 || ::symlink(link.substr(0, static_cast<size_t>(n)).c_str(), to.c_str()) != 0) {
      error = ErrnoText(errno);
      return false;
    }
    return true;
  }
  if (!S_ISDIR(status.st_mode)) {
    error = L"既不是文件也不是文件夹";
    return false;
  }
  // Owner-only at first, so entries can be created even when the source folder is read-only.
  if (::mkdir(to.c_str(), 0700) != 0) {
    error = ErrnoText(errno);
    return false;
  }
  std::vector<std::string> names;
  if (!ReadFolder(from, names)) {
    error = ErrnoText(errno);
    return false;
  }
  for (const std::string& name : names) {
    // Stops at the first failure and leaves the partial tree for the caller, MoveItem, to remove.
    if (!CopyTree(from + "/" + name, to + "/" + name, error)) return false;
  }
  // Applied after the entries, since creating each one updates the folder's modification time.
  const struct timespec times[2] = {status.st_atim, status.st_mtim};
  ::chmod(to.c_str(), status.st_mode & 07777);
  ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
  return true;
}

// Removes a file, link or folder tree (links never followed); true when
// nothing is left at the path.
bool RemoveTree(const std::wstring& path) {
  const std::string native = PathToNative(path);
  struct stat status;
  // A path that is already missing counts as removed, so cleaning up after a copy that created
  // nothing succeeds.
  if (::lstat(native.c_str(), &status) != 0) return errno == ENOENT;
  if (S_ISDIR(status.st_mode)) {
    DeleteFolderTree(path);
    // The count from DeleteFolderTree does not tell whether entries were left behind, so the path
    // itself is checked again.
    return ::lstat(native.c_str(), &status) != 0;
  }
  return ::unlink(native.c_str()) == 0;
}

void RemoveFolderIfEmpty(const std::wstring& path) {
  ::rmdir(PathToNative(path).c_str());  // fails, changing nothing, unless empty
}

}  // namespace

// Gives a folder one comparable spelling even when it does not exist yet; a relative path gives an
// empty string. If "/a" links to "/data" and "/data/new" is missing, "/a/b/../new" becomes the
// parts a and new, "/a/new" fails to resolve, "/a" gives "/data", and the result is "/data/new/".
// Since ".." is removed as text, it does not follow links.
std::wstring CanonicalFolderPath(const std::wstring& path) {
  if (path.empty() || path.front() != kPathSeparator) return L"";
  // Normalise the text, then resolve the longest existing prefix.
  std::vector<std::wstring> parts;
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find(kPathSeparator, start);
    if (end == std::wstring::npos) end = path.size();
    const std::wstring part = path.substr(start, end - start);
    if (part == L"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != L".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  // Tries parts.size() components first and ends with 0, which is "/" itself.
  for (size_t existing = parts.size() + 1; existing-- > 0;) {
    std::wstring prefix = L"/";
    for (size_t i = 0; i < existing; ++i) prefix += parts[i] + (i + 1 < existing ? L"/" : L"");
    std::unique_ptr<char, decltype(&std::free)> real(
        ::realpath(PathToNative(prefix).c_str(), nullptr), &std::free);
    if (!real) continue;
    std::wstring result = PathFromNative(real.get());
    for (size_t i = existing; i < parts.size(); ++i) result = WithTrailingSeparator(result) + parts[i];
    return WithTrailingSeparator(result);
  }
  return L"";
}

// Both folders must exist, so the constructor asks only after creating the new one. False leads to
// copying, which does not depend on a shared file system.
bool OnSameFileSystem(const std::wstring& a, const std::wstring& b) {
  struct stat first, second;
  if (::stat(PathToNative(a).c_str(), &first) != 0) return false;
  if (::stat(PathToNative(b).c_str(), &second) != 0) return false;
  if (gForceCopy.load()) return false;
  return first.st_dev == second.st_dev;
}

FolderMove::FolderMove(const std::wstring& oldFolder, const std::wstring& newFolder)
    : oldFolder_(CanonicalFolderPath(oldFolder)), newFolder_(CanonicalFolderPath(newFolder)) {
  if (oldFolder_.empty() || !IsFolderNative(PathToNative(oldFolder_))) {
    refusal_ = FolderMoveRefusal::kNoOldFolder;
  } else if (newFolder_.empty()) {
    refusal_ = FolderMoveRefusal::kNoNewFolder;
  } else if (newFolder_ == oldFolder_) {
    refusal_ = FolderMoveRefusal::kSameFolder;
  } else if (newFolder_.compare(0, oldFolder_.size(), oldFolder_) == 0) {
    // The folder is created only after these text comparisons, so a same or nested path is refused
    // without leaving new folders behind.
    refusal_ = FolderMoveRefusal::kNewInsideOld;
  } else if (oldFolder_.compare(0, newFolder_.size(), newFolder_) == 0) {
    refusal_ = FolderMoveRefusal::kOldInsideNew;
  } else if (!CreateFolderChain(newFolder_) || !IsFolderNative(PathToNative(newFolder_))) {
    refusal_ = FolderMoveRefusal::kNoNewFolder;
  } else {
    // A link made into a folder since: compare again in the final form.
    const std::wstring madeNew = CanonicalFolderPath(newFolder_);
    if (madeNew != newFolder_) {
      newFolder_ = madeNew;
      if (newFolder_ == oldFolder_) refusal_ = FolderMoveRefusal::kSameFolder;
      else if (newFolder_.compare(0, oldFolder_.size(), oldFolder_) == 0)
        refusal_ = FolderMoveRefusal::kNewInsideOld;
      else if (oldFolder_.compare(0, newFolder_.size(), newFolder_) == 0)
        refusal_ = FolderMoveRefusal::kOldInsideNew;
    }
  }
  // Decided once for the whole move: MoveItem, UndoItems and DeleteOldItems must agree on whether
  // the sources still exist.
  if (refusal_ == FolderMoveRefusal::kNone) renames_ = OnSameFileSystem(oldFolder_, newFolder_);
}

std::wstring FolderMove::RefusalText(FolderMoveRefusal refusal) {
  switch (refusal) {
    case FolderMoveRefusal::kNone:
      return L"";
    case FolderMoveRefusal::kNoOldFolder:
      return L"原存储文件夹不存在。";
    case FolderMoveRefusal::kNoNewFolder:
      return L"无法创建新的存储文件夹。";
    case FolderMoveRefusal::kSameFolder:
      return L"新文件夹就是原存储文件夹。";
    case FolderMoveRefusal::kNewInsideOld:
      return L"新文件夹位于原存储文件夹之内。";
    case FolderMoveRefusal::kOldInsideNew:
      return L"原存储文件夹位于新文件夹之内。";
  }
  return L"";
}

bool FolderMove::Scan(const std::function<bool()>& cancelled) {
  books_.clear();
  items_.clear();
  if (refusal_ != FolderMoveRefusal::kNone) return false;
  const std::string oldNative = PathToNative(oldFolder_);
  std::vector<std::string> names;
  if (!ReadFolder(oldNative, names)) {
    AddFailure(oldFolder_ + L"：" + ErrnoText(errno));
    return true;  // nothing to move; Finish reports the failure
  }
  std::vector<std::string> inner;
  for (const std::string& name : names) {
    if (cancelled && cancelled()) return false;
    if (!IsFolderNative(oldNative + name)) continue;  // only per-book folders move
    BookFolder book;
    book.oldPath = oldFolder_ + PathFromNative(name);
    book.newPath = newFolder_ + PathFromNative(name);
    struct stat status;
    // Any entry of that name counts, a file or link included. The flag decides how the book is
    // split into items and whether undoing may remove its new folder.
    book.newExisted = ::lstat(PathToNative(book.newPath).c_str(), &status) == 0;
    const std::size_t index = books_.size();
    // A book absent from the new folder moves with a single rename. If it is already there with
    // three entries to bring over, it becomes three items, merged one by one.
    if (renames_ && !book.newExisted) {
      items_.push_back({book.oldPath, book.newPath, index, true});
    } else {
      if (!ReadFolder(oldNative + name, inner)) {
        // ReadFolder has emptied the list, so no items of the previous book are added here; the
        // recorded failure makes Finish undo the move.
        AddFailure(book.oldPath + L"：" + ErrnoText(errno));
      }
      for (const std::string& entry : inner) {
        if (cancelled && cancelled()) return false;
        const std::wstring wide = PathFromNative(entry);
        items_.push_back({WithTrailingSeparator(book.oldPath) + wide,
                          WithTrailingSeparator(book.newPath) + wide, index, false});
      }
    }
    books_.push_back(std::move(book));
  }
  // Atomics cannot be moved or copied, so the vector is built at its final size instead of being
  // resized.
  states_ = std::vector<std::atomic<std::uint8_t>>(items_.size());
  for (auto& state : states_) state.store(kPending);
  return true;
}

bool FolderMove::MoveItem(std::size_t index) {
  const FolderMoveItem& item = items_[index];
  // Either the failed state or the recorded line is enough to make Finish undo everything.
  auto fail = [&](const std::wstring& reason) {
    states_[index].store(kFailed);
    AddFailure(item.source + L"：" + reason);
    return false;
  };
  const auto& hook = BeforeItemHook();
  if (hook && !hook(index)) return fail(L"写入出错");
  const std::string target = PathToNative(item.target);
  struct stat status;
  if (!item.wholeBook) {
    const std::wstring& bookFolder = books_[item.book].newPath;
    // EEXIST is accepted because another item of the same book may create the folder between the
    // check and mkdir.
    if (!IsFolderNative(PathToNative(bookFolder)) &&
        ::mkdir(PathToNative(bookFolder).c_str(), 0777) != 0 && errno != EEXIST) {
      return fail(ErrnoText(errno));
    }
  }
  // An existing target is never replaced or merged, and the item stays out of the done state, so
  // undoing will not delete it.
  if (::lstat(target.c_str(), &status) == 0) return fail(L"新文件夹中已有同名的项");
  if (renames_) {
    if (!RenameFile(item.target, item.source)) return fail(ErrnoText(errno));
  } else {
    // For "/new/12/a.txt" this is "/new/12/.lumvel-move-a.txt". Being in the same folder, the
    // finished copy gets its final name by one rename and never appears there half written.
    const std::string temp = PathToNative(ParentFolder(item.target)) + kTempPrefix +
                             PathToNative(GetFileName(item.target));
    if (::lstat(temp.c_str(), &status) == 0) RemoveTree(PathFromNative(temp));  // a stale one
    std::wstring error;
    if (!CopyTree(PathToNative(item.source), temp, error)) {
      RemoveTree(PathFromNative(temp));
      return fail(error);
    }
    if (!RenameFile(item.target, PathFromNative(temp))) {
      // Saved because RemoveTree makes system calls that can overwrite errno.
      const int saved = errno;
      RemoveTree(PathFromNative(temp));
      return fail(ErrnoText(saved));
    }
  }
  states_[index].store(kDone);
  return true;
}

void FolderMove::AddFailure(const std::wstring& line) {
  std::lock_guard<std::mutex> hold(failuresLock_);
  failures_.push_back(line);
}

std::vector<std::wstring> FolderMove::Failures() const {
  std::lock_guard<std::mutex> hold(failuresLock_);
  return failures_;
}

// Touches only done items, latest first. Renamed items go back to their source; for copies the
// source still exists, so deleting the target is enough.
void FolderMove::UndoItems() {
  for (std::size_t i = items_.size(); i-- > 0;) {
    if (states_[i].load() != kDone) continue;
    const FolderMoveItem& item = items_[i];
    const bool undone = renames_ ? RenameFile(item.source, item.target) : RemoveTree(item.target);
    if (!undone) AddFailure(item.target + L"：无法放回原处，数据留在这里");
  }
  for (const BookFolder& book : books_) {
    // Only folders absent at Scan are candidates, and one still holding data that could not be put
    // back survives.
    if (!book.newExisted) RemoveFolderIfEmpty(book.newPath);
  }
}

// Runs after the setting has changed, so a source that cannot be deleted is only reported and the
// outcome stays kMoved. Book folders go only if empty, which keeps entries added since Scan.
void FolderMove::DeleteOldItems() {
  if (!renames_) {
    for (const FolderMoveItem& item : items_) {
      if (!RemoveTree(item.source)) AddFailure(item.source + L"：旧文件未能删除");
    }
  }
  for (const BookFolder& book : books_) RemoveFolderIfEmpty(book.oldPath);
}

// Call it once no MoveItem is running: an item still pending counts as not moved and causes the
// undo. A scan with no items and no failures counts as success and switches the setting.
FolderMoveOutcome FolderMove::Finish(bool cancelled) {
  bool everyItem = !cancelled && refusal_ == FolderMoveRefusal::kNone && Failures().empty();
  for (const auto& state : states_) everyItem = everyItem && state.load() == kDone;
  // Copies must be on disk before their sources are deleted; renamed items have no second copy to
  // lose.
  if (everyItem && !renames_ && !FlushFileSystem(newFolder_)) {
    AddFailure(newFolder_ + L"：无法写入磁盘");
    everyItem = false;
  }
  if (everyItem) {
    AppSettings& settings = AppSettings::Instance();
    settings.SetDownloadFolder(newFolder_);
    // Success is judged by reading the setting back; on a mismatch the old folder is set again
    // before the items are undone.
    if (settings.GetDownloadFolder() != newFolder_) {
      settings.SetDownloadFolder(oldFolder_);
      AddFailure(L"无法写入设置文件");
      everyItem = false;
    }
  }
  if (!everyItem) {
    UndoItems();
    return cancelled ? FolderMoveOutcome::kCancelled : FolderMoveOutcome::kFailed;
  }
  DeleteOldItems();
  return FolderMoveOutcome::kMoved;
}

namespace folder_move_seams {
void SetForceCopy(bool on) { gForceCopy.store(on); }
// An empty function removes the hook, since MoveItem tests it before calling.
void SetBeforeItem(std::function<bool(std::size_t index)> hook) { BeforeItemHook() = std::move(hook); }
}  // namespace folder_move_seams

}  // namespace lumvel
