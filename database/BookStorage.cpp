/*
 * Finds, deletes, measures and checks the files that books keep on disk. A clean-up takes a claim
 * on the book, works out its folder and files, resets the download state in the database and only
 * then deletes, so the chapter rows must still exist when it starts. The measure works apart from
 * this: it walks each book folder through open directory handles and shares one set of seen files
 * across all books. The cache check deletes nothing and compares the chapter rows with the files
 * or the packaged archive.
 */
#include "database/BookStorage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <unordered_set>
#include <utility>

#include "archive/EntryReaders.h"
#include "database/BookPaths.h"
#include "database/BooksInUse.h"
#include "database/Database.h"
#include "database/SourceNames.h"
#include "foundation/FileSystem.h"

namespace lumvel {

namespace {

constexpr wchar_t kPackagedEntrySuffix[] = L".txt";
// Deeper trees are not walked further (a book folder has no sub-folders of
// its own; this only bounds a hostile tree).
constexpr int kMaxMeasureDepth = 64;

bool Stopped(const StopTest& stopped) { return stopped && stopped(); }

// An empty result stands both for a book without a path and for a path with no folder on disk, so
// callers need only one test.
std::wstring ExistingBookFolder(const BookRecord& book) {
  std::wstring folder = BookFolder(book.Source, book.BookId, false);
  return !folder.empty() && FolderExists(folder) ? folder : std::wstring();
}

// Device and inode of entries that have more than one name, so that each
// is counted once.
using FileIdentity = std::pair<dev_t, ino_t>;

// A file with a single link cannot turn up under a second name, so it stays out of the set and
// keeps it small. Folders are recorded whatever their link count, which stops a book listed twice
// from being walked twice. A 1000-byte file with two links inside the measured folders adds 1000,
// not 2000.
bool FirstSight(const struct stat& status, std::set<FileIdentity>& seen) {
  if (status.st_nlink <= 1 && !S_ISDIR(status.st_mode)) return true;
  return seen.insert({status.st_dev, status.st_ino}).second;
}

// Adds the apparent size of everything below the open folder `folder`
// (taken over: closed here); false when stopped.
bool MeasureFolder(int folder, int depth, std::set<FileIdentity>& seen, uint64_t& total,
                   const StopTest& stopped) {
  DIR* listing = fdopendir(folder);
  // When fdopendir fails the descriptor still belongs to this function and must be closed here; on
  // success closedir closes it. An unlistable folder returns true because false means only that
  // the walk was stopped.
  if (listing == nullptr) {
    close(folder);
    return true;
  }
  bool going = true;
  while (going) {
    const struct dirent* entry = readdir(listing);
    if (entry == nullptr) break;
    const char* name = entry->d_name;
    // Following ".." would lead the walk out of the book folder into its parent.
    if ((name[0] == '.' && name[1] == 0) || (name[0] == '.' && name[1] == '.' && name[2] == 0))
      continue;
    if (Stopped(stopped)) {
      going = false;
      break;
    }
    struct stat status;
    // An entry that cannot be examined, for instance one deleted since it was listed, is left out
    // of the total.
    if (fstatat(dirfd(listing), name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!FirstSight(status, seen)) continue;
    total += static_cast<uint64_t>(status.st_size);
    // The size of a folder at the depth limit is already added above; only its contents are left
    // out.
    if (!S_ISDIR(status.st_mode) || depth >= kMaxMeasureDepth) continue;
    // O_NOFOLLOW makes the open fail if the entry was swapped for a symbolic link after fstatat.
    // The recursive call closes the child, and its false ends the loop at each level above.
    const int child =
        openat(dirfd(listing), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child >= 0) going = MeasureFolder(child, depth + 1, seen, total, stopped);
  }
  closedir(listing);
  return going;
}

}  // namespace

std::wstring PackagedChapterEntryName(int32_t position) {
  // Widened before adding, so the largest position cannot overflow: 0 gives "1.txt" and 2147483647
  // gives "2147483648.txt".
  return std::to_wstring(static_cast<int64_t>(position) + 1) + kPackagedEntrySuffix;
}

bool CollectBookFiles(const BookRecord& book, BookFiles& out, const StopTest& stopped) {
  out = BookFiles();
  const std::wstring folder = ExistingBookFolder(book);
  if (folder.empty()) return true;
  out.folder = folder;
  std::unordered_set<std::wstring> taken;
  auto take = [&](const std::wstring& path) {
    // The path is recorded before the disk is asked, so a path offered again costs no second look.
    if (!path.empty() && taken.insert(path).second && FileExists(path)) out.files.push_back(path);
  };
  take(ChapterListPagePathIn(folder, book.Source, book.BookId));
  if (IsServiceSource(book.Source)) {
    take(PackagedBookPathIn(BookFolder(kServiceSourceName, book.BookId, false), book.BookId));
  }
  std::vector<ChapterRecord> chapters;
  BookshelfDb::Instance().LoadChapters(book.Source, book.BookId, chapters);
  for (const ChapterRecord& chapter : chapters) {
    if (Stopped(stopped)) return false;
    take(BookItemFilePathIn(folder, chapter.ChapterId));
  }
  FindEntry entry;
  FindHandle* search = FindHandle::Create();
  bool going = true;
  // The pattern and the found names are appended directly, so the folder text has to end with a
  // separator.
  for (bool found = FindFirstEntry(entry, *search, folder + kBookAssetPattern); found;
       found = FindNextEntry(entry, *search)) {
    if (Stopped(stopped)) {
      // Leaves the loop instead of returning, so that the search handle is still released.
      going = false;
      break;
    }
    if ((entry.attributes & kAttributeDirectory) == 0) take(folder + entry.name);
  }
  FindHandle::Release(search);
  return going;
}

bool DeleteBookFiles(const BookFiles& files, const StopTest& stopped) {
  if (files.folder.empty()) return true;
  // The stop test is not asked in this branch: the tree goes in one call.
  if (files.wholeFolder) {
    if (FolderExists(files.folder)) DeleteFolderTree(files.folder);
    return true;
  }
  for (const std::wstring& path : files.files) {
    if (Stopped(stopped)) return false;
    ForceDeleteFile(path);
  }
  if (FolderExists(files.folder) && IsFolderEmpty(files.folder)) DeleteFolderTree(files.folder);
  return true;
}

void DeleteBookFolder(const std::wstring& source, const std::wstring& bookId) {
  const std::wstring folder = BookFolder(source, bookId, false);
  if (!folder.empty() && FolderExists(folder)) DeleteFolderTree(folder);
}

CleanOutcome CleanBookFilesIfUnused(const BookRecord& book, const StopTest& stopped) {
  if (IsLocalImportSource(book.Source)) return CleanOutcome::Skipped;
  // The claim lives until the function returns, so new holds on the book wait through the
  // collecting, the reset and the deleting.
  const BookCleaningClaim claim(book.Source, book.BookId);
  if (!claim.Taken()) return CleanOutcome::Skipped;
  BookFiles files;
  if (!CollectBookFiles(book, files, stopped)) return CleanOutcome::Stopped;
  if (files.folder.empty()) return CleanOutcome::Skipped;
  if (files.files.empty()) {
    DeleteBookFiles(files);  // only an empty folder goes
    return CleanOutcome::Skipped;
  }
  // Reset first: a stop in the middle leaves a book that downloads again.
  BookshelfDb::Instance().SetBookDownloadState(book.Source, book.BookId, 0);
  return DeleteBookFiles(files, stopped) ? CleanOutcome::Cleaned : CleanOutcome::Stopped;
}

CleanOutcome DeleteBookFolderIfUnused(const BookRecord& book, const StopTest& stopped) {
  if (IsLocalImportSource(book.Source)) return CleanOutcome::Skipped;
  const BookCleaningClaim claim(book.Source, book.BookId);
  if (!claim.Taken()) return CleanOutcome::Skipped;
  const std::wstring folder = ExistingBookFolder(book);
  if (folder.empty()) return CleanOutcome::Skipped;
  // The last point at which a stop is heeded; after it the reset and the deletion both run.
  if (Stopped(stopped)) return CleanOutcome::Stopped;
  BookshelfDb::Instance().SetBookDownloadState(book.Source, book.BookId, 0);
  DeleteFolderTree(folder);
  return CleanOutcome::Cleaned;
}

bool MeasureBookStorage(const std::vector<BookRecord>& books, uint64_t& total,
                        const StopTest& stopped) {
  total = 0;
  const std::wstring userId = StoredPathUserId();
  std::set<FileIdentity> seen;
  for (const BookRecord& book : books) {
    if (Stopped(stopped)) return false;
    const std::wstring folder = BookFolderForUser(book.Source, book.BookId, userId);
    if (folder.empty()) continue;
    const std::string native = PathToNative(folder);
    struct stat status;
    // The book folder itself goes through the same set, so a second record with the same folder
    // adds nothing.
    if (lstat(native.c_str(), &status) != 0 || !FirstSight(status, seen)) continue;
    total += static_cast<uint64_t>(status.st_size);
    if (!S_ISDIR(status.st_mode)) continue;
    const int handle = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (handle >= 0 && !MeasureFolder(handle, 1, seen, total, stopped)) return false;
  }
  return true;
}

bool CheckBookCache(const BookRecord& book, const StopTest& stopped) {
  const std::wstring folder = ExistingBookFolder(book);
  if (folder.empty()) return false;
  std::vector<ChapterRecord> chapters;
  BookshelfDb::Instance().LoadChapters(book.Source, book.BookId, chapters);
  const bool service = IsServiceSource(book.Source);
  const std::wstring archive =
      service ? PackagedBookPathIn(BookFolder(kServiceSourceName, book.BookId, false), book.BookId)
              : std::wstring();
  for (size_t i = 0; i < chapters.size(); ++i) {
    if (Stopped(stopped)) return true;
    if (FileExists(BookItemFilePathIn(folder, chapters[i].ChapterId))) continue;
    if (!service) return false;
    // The index is the chapter's place in the list ordered by Id, so a third chapter without a
    // file (i = 2) is looked up as "3.txt".
    if (!ZipHasEntry(archive, PackagedChapterEntryName(static_cast<int32_t>(i)))) return false;
  }
  return true;
}

}  // namespace lumvel
