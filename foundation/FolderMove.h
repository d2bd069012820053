#pragma once

// FolderMove: moves the book data of the storage (download) folder to a new
// folder without ever losing a book. The items are the per-book folders of
// the old folder and the entries inside them (two levels, as the per-book
// layout of BookPaths.h has them).
//
// Use: construct with the two folders and read Refusal; Scan (one thread);
// MoveItem for every index, from up to several threads at once (each index
// from one thread); then Finish once, after every MoveItem has returned.
//
// Safety: both folders are compared in canonical form (links, "." and ".."
// resolved), and a new folder equal to, inside or above the old one is
// refused. On one file system an item is renamed (a whole per-book folder
// when the new folder has none of that name). Across file systems an item is
// copied to a temporary name beside its target, checked (every file's size
// and every write and close) and renamed into place; nothing existing is
// ever replaced. Finish keeps the move only when every item moved: it
// flushes the new file system, stores the new download folder, and only
// then deletes the old files. Otherwise (a cancel, a failure) it undoes
// what was moved (renames back, deletes the copies), leaves the setting on
// the old folder and lists what failed.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace lumvel {

enum class FolderMoveRefusal {
  kNone,
  kNoOldFolder,   // the old folder is not a folder
  kNoNewFolder,   // the new folder cannot be made
  kSameFolder,    // both name the same folder
  kNewInsideOld,  // the new folder lies inside the old one
  kOldInsideNew,  // the old folder lies inside the new one
};

enum class FolderMoveOutcome {
  kMoved,      // every item moved; the setting names the new folder
  kCancelled,  // undone; the setting still names the old folder
  kFailed,     // undone; Failures lists why
};

// The canonical form of an absolute folder path with a trailing '/': links,
// "." and ".." of the existing part resolved, the missing rest appended
// (normalised). "" for an empty or relative path.
std::wstring CanonicalFolderPath(const std::wstring& path);

// True when both paths exist and lie on one file system (st_dev).
bool OnSameFileSystem(const std::wstring& a, const std::wstring& b);

struct FolderMoveItem {
  std::wstring source;
  std::wstring target;
  std::size_t book = 0;  // index of its per-book folder
  bool wholeBook = false;  // the item is the per-book folder itself
};

class FolderMove {
 public:
  // Canonicalises and checks the folders; creates the new folder when it is
  // missing and the move is not refused.
  FolderMove(const std::wstring& oldFolder, const std::wstring& newFolder);
  FolderMove(const FolderMove&) = delete;
  FolderMove& operator=(const FolderMove&) = delete;

  FolderMoveRefusal Refusal() const { return refusal_; }
  // A reader's text for a refusal ("" for kNone).
  static std::wstring RefusalText(FolderMoveRefusal refusal);
  const std::wstring& OldFolder() const { return oldFolder_; }
  const std::wstring& NewFolder() const { return newFolder_; }
  // True when the items are renamed (one file system), false when copied.
  bool Renames() const { return renames_; }

  // Lists the items; `cancelled` is asked before each entry. False when
  // cancelled or refused.
  bool Scan(const std::function<bool()>& cancelled);
  std::size_t ItemCount() const { return items_.size(); }
  const FolderMoveItem& Item(std::size_t index) const { return items_[index]; }

  // Moves one item; true on success. A failure is recorded for Finish.
  bool MoveItem(std::size_t index);

  // Keeps or undoes the move as the header says. `cancelled`: the caller
  // stopped before every item was offered.
  FolderMoveOutcome Finish(bool cancelled);
  // What failed, one line each (the path and the reason).
  std::vector<std::wstring> Failures() const;

 private:
  struct BookFolder {
    std::wstring oldPath;
    std::wstring newPath;
    bool newExisted = false;
  };
  enum ItemState : std::uint8_t { kPending, kDone, kFailed };
  void AddFailure(const std::wstring& line);
  void UndoItems();
  void DeleteOldItems();

  FolderMoveRefusal refusal_ = FolderMoveRefusal::kNone;
  std::wstring oldFolder_;
  std::wstring newFolder_;
  bool renames_ = false;
  std::vector<BookFolder> books_;
  std::vector<FolderMoveItem> items_;
  std::vector<std::atomic<std::uint8_t>> states_;
  mutable std::mutex failuresLock_;
  std::vector<std::wstring> failures_;
};

// Test seams: what a test does in place of a second file system or a disk
// that fails. Set them before a move starts; they hold for the process.
namespace folder_move_seams {
// Makes OnSameFileSystem answer false, so moves take the copy path.
void SetForceCopy(bool on);
// Called on the moving thread before item `index` moves; false makes the
// item fail as a disk error would. Empty: no hook.
void SetBeforeItem(std::function<bool(std::size_t index)> hook);
}  // namespace folder_move_seams

}  // namespace lumvel
