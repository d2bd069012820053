/*
 * Moves a small real library from one folder to another through the window and checks the outcome,
 * the texts shown, the stored download folder and the files on disk. SetUp builds the library,
 * RunWindow drives the modal window and copies its control texts into a Seen before closing it,
 * and ExpectLibraryIn and EntryCount inspect the folders afterwards. The folder_move_seams hooks
 * force the copy path, and fail or hold a chosen item; they are set before the window runs.
 */
#include "ui/dialogs/FolderCopyWindow.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "database/BookPaths.h"
#include "database/Database.h"
#include "foundation/AppFolders.h"
#include "foundation/FileSystem.h"
#include "foundation/Settings.h"
#include "foundation/TextConvert.h"
#include "tests/support/TempDir.h"
#include "tests/support/DialogTestSupport.h"
#include "ui/kit/UiControls.h"

namespace lumvel::test {
namespace {

namespace fs = std::filesystem;
using Id = FolderCopyControl;

// The path's narrow string is read as UTF-8, which keeps the Chinese folder names intact.
std::wstring Wide(const fs::path& path) { return Utf8ToWide(path.string()); }

constexpr int kBooks = 4;
constexpr int kChapters = 5;

// Both numbers are in the text, so a chapter that lands in another book's folder is noticed: book
// 2, chapter 3 gives 第3章 书2.
std::wstring ChapterText(int book, int chapter) {
  return L"第" + std::to_wstring(chapter) + L"章 书" + std::to_wstring(book);
}

// A small library on a real database and settings file: shelf books whose
// chapter files lie in the download folder, as downloads leave them.
class FolderCopyWindowTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    ASSERT_TRUE(EnsureDataFolder());
    BookshelfDb::Instance().Open(DatabasePath());
    ASSERT_TRUE(BookshelfDb::Instance().IsOpen());
    BookshelfDb::Instance().CreateSchema();
    old_ = dir_ / "书库";
    fs::create_directories(old_);
    // Must come before the chapters are written, because BookItemFilePath builds its paths from
    // this setting.
    AppSettings::Instance().SetDownloadFolder(Wide(old_));
    for (int b = 0; b < kBooks; ++b) {
      BookRecord book;
      book.Source = L"site" + std::to_wstring(b);
      book.BookId = L"id" + std::to_wstring(b);
      book.Title = L"小说" + std::to_wstring(b);
      // ExpectLibraryIn finds the books through LoadShelfBooks, so they have to be on the shelf.
      book.OnShelf = 1;
      ASSERT_TRUE(BookshelfDb::Instance().StoreBook(book));
      for (int c = 0; c < kChapters; ++c) {
        ASSERT_TRUE(WriteFileBytes(WideToUtf8(BookItemFilePath(book.Source, book.BookId, Chapter(c))),
                                   WideToUtf8(ChapterText(b, c))));
      }
    }
  }
  void TearDown() override {
    // The seams are shared by all tests. The hooks capture locals of a test by reference and must
    // not stay set once those are gone.
    folder_move_seams::SetForceCopy(false);
    folder_move_seams::SetBeforeItem({});
    BookshelfDb::Instance().Close();
    DialogTest::TearDown();
  }
  static std::wstring Chapter(int c) { return L"chapter-" + std::to_wstring(c); }

  // Every shelf book's chapters lie in `folder` with their text.
  void ExpectLibraryIn(const fs::path& folder) {
    std::vector<BookRecord> books;
    BookshelfDb::Instance().LoadShelfBooks(books);
    ASSERT_EQ(books.size(), static_cast<size_t>(kBooks));
    for (const BookRecord& book : books) {
      // The ids are "id" plus a number, so "id3" gives 3, which selects the text to expect.
      const int b = std::stoi(WideToUtf8(book.BookId.substr(2)));
      // Built from the folder passed in and not from the setting, so the files are checked
      // independently of where the setting points.
      const std::wstring bookFolder = Wide(folder) + L"/" + BookKey(book.Source, book.BookId) + L"/";
      for (int c = 0; c < kChapters; ++c) {
        const std::wstring path = BookItemFilePathIn(bookFolder, Chapter(c));
        EXPECT_TRUE(FileExists(path)) << WideToUtf8(path);
        EXPECT_EQ(Utf8ToWide(ReadFileBytes(WideToUtf8(path))), ChapterText(b, c));
      }
    }
  }
  // Counts files and folders at any depth. A missing folder counts as 0, so an expected 0 holds
  // whether the folder was removed or left empty.
  static size_t EntryCount(const fs::path& folder) {
    std::error_code ec;
    if (!fs::exists(folder, ec)) return 0;
    return static_cast<size_t>(std::distance(fs::recursive_directory_iterator(folder),
                                             fs::recursive_directory_iterator()));
  }
  std::wstring Setting() const { return AppSettings::Instance().GetDownloadFolder(); }

  // Runs the window modally; `whileOpen` runs once it is up; then the test
  // waits for the move to end and closes the window with its button.
  struct Seen {
    std::wstring percent, button, failures;
    // Stays at -1 when the window closed by itself and its controls could not be read.
    int32_t bar = -1;
  };
  // The modal answer leaves the window open, so this callback decides when it closes. A case whose
  // whileOpen ends with the window gone gets an untouched Seen back.
  Seen RunWindow(FolderCopyWindow& window, std::function<void(FolderCopyWindow&)> whileOpen = {}) {
    Seen seen;
    uitest::AnswerNextModal(uitest::kLeaveOpen, [&](UiWindow&) {
      if (whileOpen) whileOpen(window);
      // After a cancel the window has already closed inside whileOpen, and its controls must not
      // be touched.
      if (!window.IsWindow()) return;
      EXPECT_TRUE(uitest::PumpUntil([&] { return window.Ended() || !window.IsWindow(); }, 20000));
      // The wait also ends when the window goes away, so this has to be asked again before the
      // controls are read.
      if (!window.IsWindow()) return;
      seen.percent = Control(window, Id::Percent)->GetText();
      seen.button = Control(window, Id::CancelButton)->GetText();
      seen.failures = Control(window, Id::Failures)->GetText();
      seen.bar = static_cast<UiProgress*>(Control(window, Id::Progress))->GetValue();
      // Once the move has ended this button closes the window, which lets Run return. The texts
      // are read first because the controls go with the window.
      EXPECT_TRUE(uitest::Click(window, ControlId(Id::CancelButton)));
    });
    Run(window);
    return seen;
  }

  TempDir dir_;
  fs::path old_;
};

TEST_F(FolderCopyWindowTest, AMoveOnOneFileSystemRenamesStoresTheNewFolderAndLeavesNoOldFiles) {
  const fs::path target = dir_ / "新书库";
  struct stat before;
  const std::wstring firstFile = BookItemFilePath(L"site0", L"id0", Chapter(0));
  // The inode is noted before the move; a rename on one file system keeps it, while a copy gets a
  // new one.
  ASSERT_EQ(::stat(WideToUtf8(firstFile).c_str(), &before), 0);
  FolderCopyWindow window(Wide(old_), Wide(target));
  const Seen seen = RunWindow(window);
  EXPECT_EQ(window.Outcome(), FolderMoveOutcome::kMoved);
  EXPECT_EQ(seen.percent, L"移动已经完成");
  EXPECT_EQ(seen.button, L"完成");
  EXPECT_EQ(seen.bar, 100);
  // The setting comes back with a trailing slash although the window was given the folder without
  // one.
  EXPECT_EQ(Setting(), Wide(target) + L"/");
  ExpectLibraryIn(target);
  EXPECT_EQ(EntryCount(old_), 0u);
  struct stat after;
  // The same call as before the move now leads to the new folder, since the path follows the
  // setting.
  ASSERT_EQ(::stat(WideToUtf8(BookItemFilePath(L"site0", L"id0", Chapter(0))).c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // renamed, not copied
}

TEST_F(FolderCopyWindowTest, ACopyToAnotherFileSystemStoresTheNewFolderOnlyOnceAllIsCopied) {
  struct stat tmp, shm;
  fs::path target = dir_ / "copy";
  fs::path shmRoot;
  // A real copy between file systems needs /dev/shm on another device than the temporary folder,
  // and writable.
  if (::stat(dir_.Path().c_str(), &tmp) == 0 && ::stat("/dev/shm", &shm) == 0 &&
      tmp.st_dev != shm.st_dev && ::access("/dev/shm", W_OK) == 0) {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
    char pattern[] = "/dev/shm/lumvel-ui-move-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    shmRoot = pattern;
    target = shmRoot / "书库";
  } else {
    folder_move_seams::SetForceCopy(true);  // no second file system: the copy path anyway
  }
  // Set from the hook and read after the window has closed.
  std::atomic<bool> settingChangedEarly{false};
  // Runs before an item is handled; returning true lets the move go on.
  folder_move_seams::SetBeforeItem([&](std::size_t) {
    if (AppSettings::Instance().GetDownloadFolder() != Wide(old_) + L"/") settingChangedEarly = true;
    return true;
  });
  FolderCopyWindow window(Wide(old_), Wide(target));
  const Seen seen = RunWindow(window);
  EXPECT_EQ(window.Outcome(), FolderMoveOutcome::kMoved);
  EXPECT_FALSE(settingChangedEarly);
  EXPECT_EQ(seen.bar, 100);
  EXPECT_EQ(Setting(), Wide(target) + L"/");
  ExpectLibraryIn(target);
  EXPECT_EQ(EntryCount(old_), 0u);
  // This folder lies outside dir_, so it has to be removed by hand.
  if (!shmRoot.empty()) fs::remove_all(shmRoot);
}

// A disk error half-way through, on either path: the window lists it, the
// setting stays on the old folder, every book is still there and whole.
TEST_F(FolderCopyWindowTest, AFailureHalfWayKeepsTheOldFolderAndListsWhatFailed) {
  // Both rounds start from the same library, which works because the first failure must leave it
  // whole.
  for (const bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "copy" : "rename");
    const fs::path target = dir_ / (copy ? "copy" : "rename");
    folder_move_seams::SetForceCopy(copy);
    std::atomic<int> calls{0};
    // Returning false makes the item fail: the second call for a rename, the ninth for a copy. The
    // calls before it went through, so there is something to put back.
    folder_move_seams::SetBeforeItem([&](std::size_t) { return ++calls != (copy ? 9 : 2); });
    FolderCopyWindow window(Wide(old_), Wide(target));
    const Seen seen = RunWindow(window);
    EXPECT_EQ(window.Outcome(), FolderMoveOutcome::kFailed);
    EXPECT_EQ(seen.percent, L"移动失败，书籍仍在原文件夹中");
    EXPECT_EQ(seen.button, L"关闭");
    EXPECT_EQ(seen.bar, 0);  // nothing stays moved
    ASSERT_EQ(window.Failures().size(), 1u);
    EXPECT_NE(seen.failures.find(window.Failures()[0]), std::wstring::npos);
    // The list names the old folder too, which tells the user where the books are.
    EXPECT_NE(seen.failures.find(Wide(old_)), std::wstring::npos);
    EXPECT_EQ(Setting(), Wide(old_) + L"/");
    ExpectLibraryIn(old_);
    EXPECT_EQ(EntryCount(target), 0u);
  }
}

// Cancel, the caption's close button and the window's own close all ask for
// a cancel: the window stays until everything is back, then closes.
TEST_F(FolderCopyWindowTest, ACancelHalfWayPutsEverythingBackAndClosesTheWindow) {
  enum class Ask { kCancelButton, kCloseButton, kWindowClose };
  struct Case {
    const char* name;
    bool copy;
    Ask ask;
  };
  for (const Case k : {Case{"rename, cancel", false, Ask::kCancelButton},
                       Case{"copy, cancel", true, Ask::kCancelButton},
                       Case{"copy, caption close", true, Ask::kCloseButton},
                       Case{"rename, window close", false, Ask::kWindowClose}}) {
    SCOPED_TRACE(k.name);
    const bool copy = k.copy;
    const fs::path target = dir_ / k.name;
    folder_move_seams::SetForceCopy(copy);
    // The third item waits until the user has pressed Cancel.
    Event reached(true), release(true);
    std::atomic<int> calls{0};
    folder_move_seams::SetBeforeItem([&](std::size_t) {
      // Two items have gone through by now, so the cancel has work to undo. The wait has a limit
      // of 10 seconds so that a failed test cannot hang here.
      if (++calls == 3) {
        reached.Set();
        release.Wait(10000);
      }
      return true;
    });
    FolderCopyWindow window(Wide(old_), Wide(target));
    std::wstring cancelling;
    bool cancelEnabled = true;
    RunWindow(window, [&](FolderCopyWindow& shown) {
      // Asking earlier could cancel before anything was moved.
      ASSERT_TRUE(uitest::PumpUntil([&] { return reached.IsSet(); }, 10000));
      if (k.ask == Ask::kWindowClose) {
        shown.SendMessage(kWmSysCommand, kScClose);
      } else {
        EXPECT_TRUE(uitest::Click(shown, ControlId(k.ask == Ask::kCancelButton
                                                       ? Id::CancelButton
                                                       : Id::CloseButton)));
      }
      EXPECT_TRUE(shown.IsWindow());  // not before the move is undone
      // Read while the third item is still held, so the undo cannot finish and close the window
      // first.
      cancelling = Control(shown, Id::Percent)->GetText();
      cancelEnabled = Control(shown, Id::CancelButton)->IsEnabled();
      // Must follow the reads above; from here on the window may close at any moment.
      release.Set();
      EXPECT_TRUE(uitest::PumpUntil([&] { return !shown.IsWindow(); }, 20000));
    });
    // A result of 0 from rfind with start 0 means that the text begins with these words; what
    // follows them is left open.
    EXPECT_EQ(cancelling.rfind(L"正在取消", 0), 0u);
    EXPECT_FALSE(cancelEnabled);
    EXPECT_EQ(window.Outcome(), FolderMoveOutcome::kCancelled);
    EXPECT_EQ(Setting(), Wide(old_) + L"/");
    ExpectLibraryIn(old_);
    EXPECT_EQ(EntryCount(target), 0u);
    // The hook refers to this round's calls, reached and release, so it is dropped before they go
    // out of scope.
    folder_move_seams::SetBeforeItem({});
  }
}

TEST_F(FolderCopyWindowTest, AFolderInsideTheOldOneOrAboveItIsRefused) {
  struct Case {
    fs::path target;
    std::wstring text;
  };
  // The second target spells the old folder as old/../书库/. and is recognised as the same place
  // only when the paths are compared resolved, not as text.
  for (const Case& c : {Case{old_ / "子文件夹", L"新文件夹位于原存储文件夹之内。"},
                        Case{old_ / ".." / "书库" / ".", L"新文件夹就是原存储文件夹。"},
                        Case{dir_.Path(), L"原存储文件夹位于新文件夹之内。"}}) {
    // Taken before the attempt: a refusal must not even create the subfolder, which would add an
    // entry here.
    const size_t entries = EntryCount(old_);
    FolderCopyWindow window(Wide(old_), Wide(c.target));
    const Seen seen = RunWindow(window);
    EXPECT_EQ(window.Outcome(), FolderMoveOutcome::kFailed);
    EXPECT_EQ(seen.failures, c.text);
    EXPECT_EQ(Setting(), Wide(old_) + L"/");
    EXPECT_EQ(EntryCount(old_), entries);
    EXPECT_FALSE(fs::exists(old_ / "子文件夹"));
    ExpectLibraryIn(old_);
  }
}

TEST_F(FolderCopyWindowTest, AnEmptyOldFolderShowsTheEndAtOnce) {
  // The database still lists the books, but no files are left to move. That counts as a finished
  // move with the bar at 100, not as a failure.
  fs::remove_all(old_);
  fs::create_directories(old_);
  FolderCopyWindow window(Wide(old_), Wide(dir_ / "new"));
  const Seen seen = RunWindow(window);
  EXPECT_EQ(window.Outcome(), FolderMoveOutcome::kMoved);
  EXPECT_EQ(seen.percent, L"移动已经完成");
  EXPECT_EQ(seen.bar, 100);
}

}  // namespace
}  // namespace lumvel::test
