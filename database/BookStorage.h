#pragma once

// The files of the books on disk, for the clean-ups, the storage measure
// and the local-cache check.
//
// The files a clean-up knows of a book are: its chapter-list page, for the
// service's own source its packaged chapter archive, the file of each of
// its chapter rows, and every asset file of its folder (kBookAssetPattern).
// Anything else in a book folder (the cover, a reader's own file) stays,
// and so does the folder then.
//
// Clean-ups never touch a book of the local-import source (its folder holds
// the only copy of its text) nor a book in use (BooksInUse.h); after a
// book's files go, its download state is reset to 0 so that it downloads
// again.
//
// Every loop takes a `stopped` test (may be empty), asked before each book
// and each file; a stop leaves what was not yet deleted in place.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Records.h"

namespace lumvel {

// The names of the asset files of a book folder (pictures of chapters).
inline constexpr wchar_t kBookAssetPattern[] = L"*.res";

using StopTest = std::function<bool()>;

// The known files of one book, each once, and its folder.
struct BookFiles {
  std::wstring folder;              // "" when the book has no folder
  std::vector<std::wstring> files;  // existing files, each path once
  bool wholeFolder = false;         // delete the folder with everything in it
};

// The entry name of chapter `position` (0-based) in a packaged archive.
std::wstring PackagedChapterEntryName(int32_t position);

// Collects the known files of the book (needs its chapter rows: call it
// before they are deleted). False when stopped.
bool CollectBookFiles(const BookRecord& book, BookFiles& out, const StopTest& stopped = {});

// Deletes each collected file (read-only state cleared first; failures are
// skipped), then the folder when it is empty; with wholeFolder the folder
// with everything in it. False when stopped.
bool DeleteBookFiles(const BookFiles& files, const StopTest& stopped = {});

// Deletes the book's whole folder with everything in it, when it exists.
void DeleteBookFolder(const std::wstring& source, const std::wstring& bookId);

enum class CleanOutcome {
  Cleaned,  // files deleted, download state reset
  Skipped,  // a local import, in use, or without a folder: nothing changed
  Stopped,  // the stop test ended it; part of the files may be gone
};

// The clean-up of one book's known files: skips local imports and books in
// use; otherwise collects and deletes them and resets the download state.
CleanOutcome CleanBookFilesIfUnused(const BookRecord& book, const StopTest& stopped = {});

// The same for the whole book folder (the clean-up of every book).
CleanOutcome DeleteBookFolderIfUnused(const BookRecord& book, const StopTest& stopped = {});

// The bytes the books take on disk: the apparent size of everything in
// their folders (the folders themselves included), each distinct file or
// folder once by device and inode, as `du -b` counts it. Folders that do
// not exist count nothing; symbolic links are counted, never followed.
// False when stopped (the total is then incomplete).
bool MeasureBookStorage(const std::vector<BookRecord>& books, uint64_t& total,
                        const StopTest& stopped = {});

// The local-cache check of a downloaded book: false when its folder is
// missing or a chapter row has neither its file nor (service's own source)
// its entry in the packaged archive. True for a book without chapter rows,
// and when stopped (nothing is reported then).
bool CheckBookCache(const BookRecord& book, const StopTest& stopped = {});

}  // namespace lumvel
