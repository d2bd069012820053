/*
 * Runs FolderMove on real temporary directories and compares the trees on disk before and after a
 * move. The fixture points the download-folder setting at an old folder, then a test builds a
 * library, takes a snapshot and moves it through RunMove. That helper keeps the required order:
 * Scan, MoveItem from several threads, then Finish. The checks cover the outcome, both trees and
 * the stored setting, which changes when a move succeeds and stays when it is refused, fails or is
 * cancelled. Seams shared by the whole process force the copy path or make one item fail, so they
 * have to be reset between tests.
 */
#include "foundation/FolderMove.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include "foundation/AppFolders.h"
#include "foundation/Settings.h"
#include "foundation/TextConvert.h"
#include "tests/support/TempDir.h"

namespace lumvel {
namespace {

namespace fs = std::filesystem;

std::wstring Wide(const fs::path& path) { return Utf8ToWide(path.string()); }

// Relative path -> bytes ("<dir>" for folders) of everything below `root`.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  // A missing root gives the same empty map as an empty folder, so a check for an empty snapshot
  // holds in both cases.
  if (!fs::exists(root, ec)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(entry.path(), root).string();
    // Keys are relative to the root, so snapshots of the old and the new folder can be compared
    // directly.
    out[rel] = entry.is_directory() ? "<dir>" : test::ReadFileBytes(entry.path());
  }
  return out;
}

// A small library: `books` per-book folders of `files` chapter files, one
// with a sub-folder item, and a loose file beside them that does not move.
void MakeLibrary(const fs::path& root, int books, int files) {
  for (int b = 0; b < books; ++b) {
    // Book 1 becomes "book10123456789abcdef0123456789". Several tests spell such names out in
    // full, so a change to the suffix has to be made there too.
    const fs::path book = root / ("book" + std::to_string(b) + "0123456789abcdef0123456789");
    for (int f = 0; f < files; ++f) {
      // The index and the length differ per chapter (ch0 has 100 x's, ch1 has 101), so chapters
      // swapped within a book would show in a snapshot.
      ASSERT_TRUE(test::WriteFileBytes(book / ("ch" + std::to_string(f) + ".txt"),
                                       "第" + std::to_string(f) + "章 " + std::string(100 + f, 'x')));
    }
    if (b == 0) {
      ASSERT_TRUE(test::WriteFileBytes(book / "images" / "cover.jpg", "JPEG"));
    }
  }
}

// Moves every item on four threads, as the window does.
FolderMoveOutcome RunMove(FolderMove& move, bool cancelHalfWay = false) {
  EXPECT_TRUE(move.Scan([] { return false; }));
  std::atomic<std::size_t> next{0};
  // Read after Scan, which has to find the items first. With 6 items a half-way cancel gives
  // stopAt = 3: items 0 to 2 are moved and 3 to 5 are not started.
  const std::size_t stopAt = cancelHalfWay ? move.ItemCount() / 2 : move.ItemCount();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // fetch_add hands each index to exactly one thread. The result of MoveItem is not looked at
      // here, because a failed item shows in the outcome of Finish and in Failures().
      for (std::size_t i; (i = next.fetch_add(1)) < stopAt;) move.MoveItem(i);
    });
  }
  // Finish may undo what was moved, so no MoveItem call may still be running when it starts.
  for (auto& thread : threads) thread.join();
  return move.Finish(cancelHalfWay);
}

class FolderMoveTest : public ::testing::Test {
 protected:
  // The variable is set before EnsureDataFolder and the settings are used, so that both run with
  // the temporary data folder in place.
  FolderMoveTest() : env_("XDG_DATA_HOME", (dir_ / "data").string()) {
    EnsureDataFolder();
    old_ = dir_ / "old";
    fs::create_directories(old_);
    // Stored with a closing slash. The tests expect that form after a move as well, although they
    // pass FolderMove paths without it.
    AppSettings::Instance().SetDownloadFolder(Wide(old_) + L"/");
  }
  ~FolderMoveTest() override {
    // The seams outlive the fixture. A hook left behind would reach the next test and could refer
    // to locals that are gone.
    folder_move_seams::SetForceCopy(false);
    folder_move_seams::SetBeforeItem({});
  }
  std::wstring Setting() const { return AppSettings::Instance().GetDownloadFolder(); }

  // Must stay declared before env_, whose initializer already uses dir_. Members are built in this
  // order and destroyed in reverse.
  test::TempDir dir_;
  test::ScopedEnv env_;
  fs::path old_;
};

TEST_F(FolderMoveTest, RefusesFoldersThatAreTheSameOrInsideEachOtherInCanonicalForm) {
  fs::create_directories(dir_ / "elsewhere");
  fs::create_symlink(old_, dir_ / "link-to-old");
  const std::wstring old = Wide(old_);
  struct Case {
    std::wstring newFolder;
    FolderMoveRefusal refusal;
  };
  // Paths are compared after links and dots are resolved, even where the last parts do not exist
  // yet: "link-to-old/sub/deeper" counts as inside the old folder though "sub" was never made.
  for (const Case& c : {
           Case{old, FolderMoveRefusal::kSameFolder},
           Case{old + L"/", FolderMoveRefusal::kSameFolder},
           Case{old + L"/../old/.", FolderMoveRefusal::kSameFolder},
           Case{Wide(dir_ / "link-to-old"), FolderMoveRefusal::kSameFolder},
           Case{old + L"/sub", FolderMoveRefusal::kNewInsideOld},
           Case{Wide(dir_ / "link-to-old" / "sub" / "deeper"), FolderMoveRefusal::kNewInsideOld},
           Case{Wide(dir_.Path()), FolderMoveRefusal::kOldInsideNew},
           Case{L"relative/folder", FolderMoveRefusal::kNoNewFolder},
           Case{old + L"2", FolderMoveRefusal::kNone},  // a prefix of the text, not a parent
           Case{Wide(dir_ / "elsewhere"), FolderMoveRefusal::kNone},
       }) {
    FolderMove move(old, c.newFolder);
    // The refusal is known as soon as the object is built, so it can be read without a Scan.
    EXPECT_EQ(move.Refusal(), c.refusal) << WideToUtf8(c.newFolder);
  }
  EXPECT_FALSE(fs::exists(old_ / "sub"));  // a refused folder is not made
  EXPECT_EQ(FolderMove(Wide(dir_ / "missing"), Wide(dir_ / "new")).Refusal(),
            FolderMoveRefusal::kNoOldFolder);
  // A refused move changes nothing and Finish keeps the old setting.
  MakeLibrary(old_, 2, 2);
  const auto before = Snapshot(old_);
  FolderMove inside(Wide(old_), Wide(old_ / "sub"));
  // A refused move makes Scan return false, and an empty stop callback is accepted here.
  EXPECT_FALSE(inside.Scan({}));
  EXPECT_EQ(inside.Finish(false), FolderMoveOutcome::kFailed);
  EXPECT_EQ(Snapshot(old_), before);
  EXPECT_EQ(Setting(), Wide(old_) + L"/");
}

TEST_F(FolderMoveTest, OnOneFileSystemTheBookFoldersAreRenamed) {
  MakeLibrary(old_, 5, 3);
  test::WriteFileBytes(old_ / "loose.txt", "not a book");
  const auto before = Snapshot(old_);
  struct stat oldStatus;
  // The inode number of this file is taken before the move. A rename keeps it, while a copy made
  // beside the original would get another one.
  const fs::path firstFile = old_ / "book10123456789abcdef0123456789" / "ch0.txt";
  ASSERT_EQ(::stat(firstFile.c_str(), &oldStatus), 0);

  FolderMove move(Wide(old_), Wide(dir_ / "new"));
  ASSERT_EQ(move.Refusal(), FolderMoveRefusal::kNone);
  EXPECT_TRUE(move.Renames());
  EXPECT_EQ(RunMove(move), FolderMoveOutcome::kMoved);
  EXPECT_EQ(move.ItemCount(), 5u);  // one rename per book folder

  auto after = Snapshot(dir_ / "new");
  // The loose file stays in the old folder, so it is added by hand to make the new tree comparable
  // with the full earlier snapshot.
  after["loose.txt"] = "not a book";
  EXPECT_EQ(after, before);
  struct stat newStatus;
  ASSERT_EQ(::stat((dir_ / "new" / "book10123456789abcdef0123456789" / "ch0.txt").c_str(),
                   &newStatus), 0);
  EXPECT_EQ(newStatus.st_ino, oldStatus.st_ino);  // renamed, not copied
  EXPECT_EQ(Snapshot(old_), (std::map<std::string, std::string>{{"loose.txt", "not a book"}}));
  EXPECT_EQ(Setting(), Wide(dir_ / "new") + L"/");
}

// The copy path: a second file system where there is one, and the seam that
// makes one file system look like two.
void ExpectCopyMove(const fs::path& old, const fs::path& target, bool forced) {
  MakeLibrary(old, 4, 5);
  // A read-only file shows that the mode is carried over and that such a file can still be removed
  // from the old folder. The mode is set before the stat below, which is the baseline for the
  // comparison.
  ASSERT_EQ(::chmod((old / "book00123456789abcdef0123456789" / "ch1.txt").c_str(), 0444), 0);
  const auto before = Snapshot(old);
  struct stat oldStatus;
  ASSERT_EQ(::stat((old / "book00123456789abcdef0123456789" / "ch1.txt").c_str(), &oldStatus), 0);
  // With false, FolderMove has to notice the second file system by itself, and Renames() below
  // must still be false.
  folder_move_seams::SetForceCopy(forced);
  FolderMove move(Wide(old), Wide(target));
  ASSERT_EQ(move.Refusal(), FolderMoveRefusal::kNone);
  EXPECT_FALSE(move.Renames());
  EXPECT_EQ(RunMove(move), FolderMoveOutcome::kMoved);
  EXPECT_EQ(Snapshot(target), before);
  EXPECT_TRUE(Snapshot(old).empty());  // no old files, no empty book folders
  EXPECT_EQ(AppSettings::Instance().GetDownloadFolder(), Wide(target) + L"/");
  struct stat newStatus;
  ASSERT_EQ(::stat((target / "book00123456789abcdef0123456789" / "ch1.txt").c_str(), &newStatus),
            0);
  EXPECT_EQ(newStatus.st_mode, oldStatus.st_mode);
  EXPECT_EQ(newStatus.st_mtim.tv_sec, oldStatus.st_mtim.tv_sec);
  EXPECT_EQ(newStatus.st_mtim.tv_nsec, oldStatus.st_mtim.tv_nsec);
  for (const auto& entry : fs::recursive_directory_iterator(target)) {
    // rfind with position 0 matches just at the start of the name, so npos means the name does not
    // begin with the temporary prefix and no half-finished copy was left.
    EXPECT_EQ(entry.path().filename().string().rfind(".lumvel-move-", 0), std::string::npos);
  }
}

TEST_F(FolderMoveTest, AcrossFileSystemsTheItemsAreCopiedCheckedAndOnlyThenDeleted) {
  ExpectCopyMove(old_, dir_ / "new", true);
}

TEST_F(FolderMoveTest, ASecondRealFileSystemTakesTheCopyPath) {
  struct stat tmp, shm;
  // The order matters: st_dev is compared after both stat calls have succeeded, as the structs are
  // not filled in otherwise.
  if (::stat(dir_.Path().c_str(), &tmp) != 0 || ::stat("/dev/shm", &shm) != 0 ||
      tmp.st_dev == shm.st_dev || ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "/dev/shm is not a second writable file system here";
  }
  // mkdtemp writes the final name over the X's, so this must be a writable array and is read again
  // afterwards.
  char pattern[] = "/dev/shm/lumvel-move-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path shmRoot = pattern;
  ExpectCopyMove(old_, shmRoot / "library", false);
  // This folder lies outside dir_ and has to be removed by hand. A failed ASSERT inside
  // ExpectCopyMove returns from that helper alone, so this line is still reached.
  fs::remove_all(shmRoot);
}

// A disk error half-way, or a cancel half-way, on either path: everything
// moved so far is undone, the setting stays, every file is where it was.
TEST_F(FolderMoveTest, AFailureOrACancelHalfWayUndoesTheMoveAndKeepsTheOldFolder) {
  struct Case {
    const char* name;
    bool copy;
    bool cancel;
  };
  for (const Case c : {Case{"rename, failure", false, false}, Case{"copy, failure", true, false},
                       Case{"rename, cancel", false, true}, Case{"copy, cancel", true, true}}) {
    SCOPED_TRACE(c.name);
    // Each round starts from fresh trees, so that leftovers of one case cannot hide or cause a
    // difference in the next.
    fs::remove_all(old_);
    fs::remove_all(dir_ / "new");
    fs::create_directories(dir_ / "new" / "mine");  // what the new folder held stays
    test::WriteFileBytes(dir_ / "new" / "mine" / "notes.txt", "mine");
    MakeLibrary(old_, 6, 4);
    const auto before = Snapshot(old_);
    folder_move_seams::SetForceCopy(c.copy);
    std::atomic<int> calls{0};
    // Returning false makes an item fail. In the failure cases that is the fourth call, whichever
    // thread makes it, hence the atomic counter. In the cancel cases the left side is already true
    // and nothing is counted.
    folder_move_seams::SetBeforeItem([&](std::size_t) { return c.cancel || ++calls != 4; });
    FolderMove move(Wide(old_), Wide(dir_ / "new"));
    const FolderMoveOutcome outcome = RunMove(move, c.cancel);
    EXPECT_EQ(outcome, c.cancel ? FolderMoveOutcome::kCancelled : FolderMoveOutcome::kFailed);
    EXPECT_EQ(Snapshot(old_), before);
    EXPECT_EQ(Snapshot(dir_ / "new"), (std::map<std::string, std::string>{
                                          {"mine", "<dir>"}, {"mine/notes.txt", "mine"}}));
    EXPECT_EQ(Setting(), Wide(old_) + L"/");
    if (!c.cancel) {
      // One broken item gives one message, and a cancel below gives none, as it is not an error.
      ASSERT_EQ(move.Failures().size(), 1u);
      EXPECT_NE(move.Failures()[0].find(L"写入出错"), std::wstring::npos);
    } else {
      EXPECT_TRUE(move.Failures().empty());
    }
    // The hook holds references to calls and c, which end with this round.
    folder_move_seams::SetBeforeItem({});
  }
}

TEST_F(FolderMoveTest, AnEntryAlreadyInTheNewFolderIsNeverReplaced) {
  for (const bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "copy" : "rename");
    fs::remove_all(old_);
    fs::remove_all(dir_ / "new");
    MakeLibrary(old_, 3, 3);
    // Three books of three chapters include this very path, so exactly one file of the library
    // clashes.
    const fs::path clash = dir_ / "new" / "book10123456789abcdef0123456789" / "ch2.txt";
    test::WriteFileBytes(clash, "theirs");
    const auto before = Snapshot(old_);
    folder_move_seams::SetForceCopy(copy);
    FolderMove move(Wide(old_), Wide(dir_ / "new"));
    EXPECT_EQ(RunMove(move), FolderMoveOutcome::kFailed);
    EXPECT_EQ(test::ReadFileBytes(clash), "theirs");
    EXPECT_EQ(Snapshot(old_), before);
    // Had the other books, or ch0 and ch1 of this one, not been taken back, the count would be
    // above 2.
    EXPECT_EQ(Snapshot(dir_ / "new").size(), 2u);  // the clashing folder and file only
    EXPECT_EQ(Setting(), Wide(old_) + L"/");
    ASSERT_EQ(move.Failures().size(), 1u);
    EXPECT_NE(move.Failures()[0].find(L"ch2.txt"), std::wstring::npos);
  }
}

TEST_F(FolderMoveTest, AnEmptyOldFolderMovesAtOnce) {
  FolderMove move(Wide(old_), Wide(dir_ / "new"));
  // With no items the threads end at once, yet Finish still reports success and switches the
  // setting.
  EXPECT_EQ(RunMove(move), FolderMoveOutcome::kMoved);
  EXPECT_EQ(move.ItemCount(), 0u);
  EXPECT_EQ(Setting(), Wide(dir_ / "new") + L"/");
}

}  // namespace
}  // namespace lumvel
