/*
 * Runs the functions that collect, delete, clean up, measure and check a book's files against real
 * files and rows, then looks at what is left on disk and in the database. Tests mostly store rows
 * with AddBook, lay out files with Fill or Write, call the function and compare the outcome with
 * the paths they kept. Rows go through one global database object, which SetUp must open first,
 * and paths resolve below a temporary directory named in the XDG variables. Expected sizes come
 * from du and test archives from zip, so they do not depend on the code being tested.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "database/BookPaths.h"
#include "database/BookStorage.h"
#include "database/BooksInUse.h"
#include "database/SourceNames.h"
#include "foundation/AppFolders.h"
#include "foundation/Digest.h"
#include "foundation/FileSystem.h"
#include "tests/database/DatabaseFixture.h"
#include "tests/support/ZipTestArchives.h"

namespace lumvel::test {
namespace {

namespace fs = std::filesystem;

fs::path P(const std::wstring& path) { return fs::path(WideToUtf8(path)); }

// Creates missing parent folders, so writing a book's first file also creates the book's folder. A
// failed assertion here returns from this helper alone; the calling test records the failure and
// runs on.
void Write(const std::wstring& path, const std::string& bytes) {
  fs::create_directories(P(path).parent_path());
  std::ofstream out(P(path), std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << WideToUtf8(path);
}

// Looks at the entry itself and does not follow links, so a dangling symbolic link counts as
// existing. An error while looking gives false instead of an exception.
bool Exists(const std::wstring& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(P(path), error));
}

// Makes path lists comparable whatever their order or redundant separators. Duplicates collapse in
// the set, so a list longer than its set names some file twice. The work is on the text alone, so
// the files need not exist.
std::set<std::string> Normal(const std::vector<std::wstring>& paths) {
  std::set<std::string> out;
  for (const std::wstring& path : paths) out.insert(P(path).lexically_normal().string());
  return out;
}

// What `du -cb` reports as the total of the folders.
uint64_t DuTotal(const std::vector<std::wstring>& folders) {
  // The folders go into one du call because du counts a file with several hard links once per run;
  // separate calls added together would count a file shared by two folders twice.
  std::string command = "du -cb --";
  for (const std::wstring& folder : folders) command += " '" + WideToUtf8(folder) + "'";
  command += " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  char line[4096];
  std::string last;
  while (fgets(line, sizeof line, pipe) != nullptr) last = line;
  pclose(pipe);
  // The total is the last line that du prints, as a number, a tab and a word; stoull reads the
  // digits and stops at the tab.
  return std::stoull(last);
}

// Book files live under the download folder of a private data home; the
// rows are in the global database object.
class BookStorageTest : public ::testing::Test {
 protected:
  // The fixture's members are built before this runs, so the XDG variables are already set when
  // the download folder is asked for.
  void SetUp() override {
    BookshelfDb::Instance().Open(WidePath(dir_ / "shelf.db"));
    ASSERT_TRUE(BookshelfDb::Instance().IsOpen());
    BookshelfDb::Instance().CreateSchema();
    download_ = DefaultDownloadFolder();
    ASSERT_FALSE(download_.empty());
  }
  void TearDown() override { BookshelfDb::Instance().Close(); }

  // A book row with `chapters` chapter rows "c0".. and the download state.
  static BookRecord AddBook(const std::wstring& source, const std::wstring& bookId, int chapters,
                            int32_t state = 1) {
    // The checks in this helper are EXPECT and not ASSERT because the ASSERT macros need a
    // function that returns void.
    BookshelfDb& db = BookshelfDb::Instance();
    EXPECT_TRUE(db.StoreBook(MakeBook(source, bookId)));
    if (chapters > 0) {
      EXPECT_TRUE(db.StoreChapterList(MakeChapters(source, bookId, chapters)));
    }
    EXPECT_TRUE(db.SetBookDownloadState(source, bookId, state));
    // Read back after the state is set, so the returned record is what the database holds and not
    // what MakeBook produced.
    BookRecord book;
    EXPECT_TRUE(db.LoadBook(source, bookId, book));
    return book;
  }
  // Tests ask for this path and then assert that nothing exists there, so the lookup itself must
  // not create the folder.
  static std::wstring Folder(const BookRecord& book) {
    return BookFolder(book.Source, book.BookId, false);
  }
  static std::wstring ChapterPath(const BookRecord& book, const std::wstring& chapterId) {
    return BookItemFilePathIn(Folder(book), chapterId);
  }
  static int32_t State(const BookRecord& book) {
    return BookshelfDb::Instance().GetBookDownloadState(book.Source, book.BookId);
  }

  // The known files of a downloaded book of `chapters` rows: its page, the
  // chapter files and two assets; and two foreign files when asked.
  struct Layout {
    std::vector<std::wstring> known;
    std::vector<std::wstring> foreign;
  };
  // The order of known is relied on by index: the page is at 0, chapter c0 at 1, c1 at 2 and so
  // on, then the two assets. Three chapters therefore give 6 paths, with c2 at index 3. New kinds
  // of files belong at the end.
  static Layout Fill(const BookRecord& book, int chapters, bool withForeign) {
    Layout layout;
    const std::wstring folder = Folder(book);
    layout.known.push_back(ChapterListPagePath(book.Source, book.BookId));
    for (int i = 0; i < chapters; ++i) layout.known.push_back(ChapterPath(book, L"c" + std::to_wstring(i)));
    layout.known.push_back(BookAssetFilePathIn(folder, L"img/1.png"));
    layout.known.push_back(BookAssetFilePathIn(folder, L"img/2.png"));
    if (withForeign) {
      layout.foreign.push_back(folder + kCoverFileName);
      layout.foreign.push_back(folder + L"notes.txt");
    }
    for (const std::wstring& path : layout.known) Write(path, "known");
    for (const std::wstring& path : layout.foreign) Write(path, "foreign");
    return layout;
  }

  // A packaged archive of the service's book holding the entries of the
  // chapters at `positions`, made by Info-ZIP.
  void MakeArchive(const std::wstring& bookId, const std::vector<int>& positions) {
    // The entries are written to a staging folder outside the download folder, so the loose copies
    // are not mistaken for files of the book.
    const fs::path staging = dir_ / ("zip-" + WideToUtf8(bookId));
    // The archive path is where the service's archive is looked up. zip does not create missing
    // folders, so the book's folder must exist before this helper is called.
    std::vector<std::string> args = {"zip", "-q", WideToUtf8(PackagedBookPath(bookId))};
    for (int position : positions) {
      const std::string name = WideToUtf8(PackagedChapterEntryName(position));
      Write(WidePath(staging / name), "chapter " + std::to_string(position));
      args.push_back(name);
    }
    // zip runs inside the staging folder, so the entries carry the bare names that
    // PackagedChapterEntryName gives. The unzip test that follows makes a bad archive fail here
    // and not later as a puzzling result of the tested code.
    ASSERT_EQ(ziptest::RunIn(staging, args), 0);
    ASSERT_EQ(ziptest::RunIn(staging, {"unzip", "-tq", WideToUtf8(PackagedBookPath(bookId))}), 0);
  }

  // Must stay above the two environment members: members are initialised in the order of
  // declaration, and both build their value from this directory.
  TempDir dir_;
  ScopedEnv data_{"XDG_DATA_HOME", (dir_ / "data").string()};
  ScopedEnv config_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
  std::wstring download_;
};

// ---- Collecting ----

TEST_F(BookStorageTest, CollectsEachKnownFileOnceAndNoForeignOne) {
  const BookRecord book = AddBook(L"site", L"1", 3);
  // A second row of chapter c1 names the same file.
  ASSERT_TRUE(BookshelfDb::Instance().StoreChapterList(MakeChapters(L"site", L"1", 2)));
  Layout layout = Fill(book, 3, true);
  // Files the clean-up does not know: a chapter file of no row, an archive
  // name outside the service's source, a folder named like an asset.
  const std::wstring folder = Folder(book);
  for (const std::wstring& path : {ChapterPath(book, L"gone"), folder + L"1" + kPackagedBookSuffix,
                                   folder + L"res.txt.bak"}) {
    Write(path, "foreign");
  }
  fs::create_directories(P(folder + L"pictures" + kAssetFileSuffix));
  // A chapter row whose file is missing names nothing.
  ASSERT_TRUE(RemoveFile(layout.known[3]));
  // Index 3 is chapter c2, taken out of the expectation as it was from the disk. The page, c0, c1
  // and the two assets remain, 5 paths.
  layout.known.erase(layout.known.begin() + 3);

  BookFiles files;
  ASSERT_TRUE(CollectBookFiles(book, files));
  EXPECT_EQ(P(files.folder).lexically_normal(), P(folder).lexically_normal());
  EXPECT_FALSE(files.wholeFolder);
  // The comparison of sets below cannot see a duplicate, so the raw count is checked against the
  // set first.
  EXPECT_EQ(files.files.size(), Normal(files.files).size()) << "a file collected twice";
  EXPECT_EQ(Normal(files.files), Normal(layout.known));
}

TEST_F(BookStorageTest, CollectsTheServiceBooksArchive) {
  const BookRecord book = AddBook(kServiceSourceName, L"77", 2);
  Layout layout = Fill(book, 2, false);
  MakeArchive(L"77", {0, 1});
  // The archive is one known file more, beside the page, two chapter files and two assets: 6 in
  // total.
  layout.known.push_back(PackagedBookPath(L"77"));
  BookFiles files;
  ASSERT_TRUE(CollectBookFiles(book, files));
  EXPECT_EQ(files.files.size(), Normal(files.files).size());
  EXPECT_EQ(Normal(files.files), Normal(layout.known));
}

TEST_F(BookStorageTest, ABookWithoutFolderCollectsNothingAndGetsNoFolder) {
  const BookRecord book = AddBook(L"site", L"1", 3);
  BookFiles files;
  // A book without a folder is a finished collection with nothing in it, not a failure; false is
  // what a stopped collection returns.
  EXPECT_TRUE(CollectBookFiles(book, files));
  EXPECT_EQ(files.folder, L"");
  EXPECT_TRUE(files.files.empty());
  EXPECT_FALSE(Exists(Folder(book)));
}

TEST_F(BookStorageTest, AStoppedCollectionSaysSo) {
  const BookRecord book = AddBook(L"site", L"1", 3);
  Fill(book, 3, false);
  BookFiles files;
  EXPECT_FALSE(CollectBookFiles(book, files, [] { return true; }));
}

// ---- Deleting ----

TEST_F(BookStorageTest, DeletingKeepsTheFolderOnlyForAForeignFile) {
  for (bool withForeign : {true, false}) {
    SCOPED_TRACE(withForeign ? "foreign file" : "known files only");
    // Each pass has its own book, so files left by the foreign pass cannot keep the second folder
    // alive.
    const std::wstring id = withForeign ? L"1" : L"2";
    const BookRecord book = AddBook(L"site", id, 3);
    const Layout layout = Fill(book, 3, withForeign);
    // A read-only chapter file goes too.
    ASSERT_EQ(chmod(WideToUtf8(layout.known[1]).c_str(), 0444), 0);
    BookFiles files;
    ASSERT_TRUE(CollectBookFiles(book, files));
    // A file that went meanwhile does not stop the rest.
    ASSERT_TRUE(RemoveFile(layout.known[2]));
    // The collected list still names c1, which is gone by now. A missing file must count as done,
    // or this would return false.
    EXPECT_TRUE(DeleteBookFiles(files));
    for (const std::wstring& path : layout.known) EXPECT_FALSE(Exists(path)) << WideToUtf8(path);
    for (const std::wstring& path : layout.foreign) EXPECT_TRUE(Exists(path)) << WideToUtf8(path);
    // The folder goes when the known files leave it empty; here the cover and notes.txt are what
    // keep it.
    EXPECT_EQ(Exists(Folder(book)), withForeign);
  }
}

TEST_F(BookStorageTest, DeletingTheWholeFolderTakesEverything) {
  const BookRecord book = AddBook(L"site", L"1", 2);
  Fill(book, 2, true);
  const std::wstring folder = Folder(book);
  Write(folder + L"nested/deeper/file.bin", "x");
  // On POSIX systems removing a file needs write permission on its folder, not on the file, so the
  // read-only mode must not get in the way.
  ASSERT_EQ(chmod(WideToUtf8(folder + kCoverFileName).c_str(), 0444), 0);
  BookFiles files;
  // Filled in by hand with an empty file list: with wholeFolder set, the folder path alone has to
  // decide what goes, nested folders included.
  files.folder = folder;
  files.wholeFolder = true;
  EXPECT_TRUE(DeleteBookFiles(files));
  EXPECT_FALSE(Exists(folder));

  // DeleteBookFolder does the same and leaves other books alone.
  const BookRecord other = AddBook(L"site", L"2", 2);
  const BookRecord kept = AddBook(L"site", L"3", 2);
  Fill(other, 2, true);
  const Layout keptLayout = Fill(kept, 2, true);
  DeleteBookFolder(L"site", L"2");
  EXPECT_FALSE(Exists(Folder(other)));
  for (const std::wstring& path : keptLayout.known) EXPECT_TRUE(Exists(path));
  DeleteBookFolder(L"site", L"no such book");  // nothing to do
}

TEST_F(BookStorageTest, AStoppedDeletionLeavesTheRest) {
  const BookRecord book = AddBook(L"site", L"1", 4);
  const Layout layout = Fill(book, 4, false);
  BookFiles files;
  ASSERT_TRUE(CollectBookFiles(book, files));
  int asked = 0;
  // The callback answers false twice and true from the third question on. With one question or
  // more per file at most two of the 7 known files can go, so at least 5 must be left. The bound
  // is not an exact count, which leaves open how often the code asks.
  EXPECT_FALSE(DeleteBookFiles(files, [&] { return ++asked > 2; }));
  size_t left = 0;
  for (const std::wstring& path : layout.known) left += Exists(path) ? 1 : 0;
  EXPECT_GE(left, layout.known.size() - 2);
  EXPECT_GT(left, 0u);
  EXPECT_TRUE(Exists(Folder(book)));
}

// ---- The clean-ups of one book ----

TEST_F(BookStorageTest, CleanUpsSkipImportedAndHeldBooksAndResetCleanedOnes) {
  enum class Kind { Plain, Imported, ImportedUpper, Held, NoFolder };
  struct Case {
    const char* name;
    Kind kind;
    CleanOutcome expected;
  };
  const std::vector<Case> cases = {
      {"plain", Kind::Plain, CleanOutcome::Cleaned},
      {"imported", Kind::Imported, CleanOutcome::Skipped},
      {"imported, other case", Kind::ImportedUpper, CleanOutcome::Skipped},
      {"held", Kind::Held, CleanOutcome::Skipped},
      {"no folder", Kind::NoFolder, CleanOutcome::Skipped},
  };
  // Counts on through both modes, giving 10 separate books, so no case sees the files, state or
  // hold of another.
  int n = 0;
  for (bool wholeFolder : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (wholeFolder ? ", whole folder" : ", known files"));
      const std::wstring id = std::to_wstring(++n);
      std::wstring source = L"site";
      if (c.kind == Kind::Imported) source = kLocalImportSourceName;
      // The import source has to be recognised whatever its case, or an imported book's files
      // would be deleted.
      if (c.kind == Kind::ImportedUpper) source = L"LOCAL";
      const BookRecord book = AddBook(source, id, 3, 1);
      Layout layout;
      if (c.kind != Kind::NoFolder) layout = Fill(book, 3, true);
      // Declared outside the condition so that a hold taken for the Held case lasts until the end
      // of the pass, past the last check. In the other cases it stays empty and holds nothing.
      BookUseHold hold;
      if (c.kind == Kind::Held) hold = BookUseHold(source, id);

      const CleanOutcome outcome =
          wholeFolder ? DeleteBookFolderIfUnused(book) : CleanBookFilesIfUnused(book);
      EXPECT_EQ(outcome, c.expected);
      const bool cleaned = c.expected == CleanOutcome::Cleaned;
      // The state was stored as 1 and drops to 0 only with a real clean-up. A book without a
      // folder is skipped and so keeps its 1.
      EXPECT_EQ(State(book), cleaned ? 0 : 1);
      for (const std::wstring& path : layout.known) EXPECT_EQ(Exists(path), !cleaned);
      // Foreign files disappear in one combination, a clean-up that ran on the whole folder;
      // cleaning by known files leaves them.
      for (const std::wstring& path : layout.foreign) EXPECT_EQ(Exists(path), !cleaned || !wholeFolder);
      // After a clean-up by known files the folder stays because the foreign files are still in
      // it. A book that never had a folder must not gain one.
      const bool folderKept = c.kind != Kind::NoFolder && (!cleaned || !wholeFolder);
      EXPECT_EQ(Exists(Folder(book)), folderKept);
      // The clean-up gives the book back: a hold is free to be taken.
      EXPECT_EQ(IsBookInUse(source, id), c.kind == Kind::Held);
    }
  }
}

TEST_F(BookStorageTest, AHeldBookIsCleanedOnceTheHoldEnds) {
  const BookRecord book = AddBook(L"site", L"1", 2, 1);
  const Layout layout = Fill(book, 2, false);
  {
    // The inner block ends the hold, and the same call on the same record then succeeds; nothing
    // else changes in between.
    BookUseHold hold(L"site", L"1");
    EXPECT_EQ(CleanBookFilesIfUnused(book), CleanOutcome::Skipped);
  }
  EXPECT_EQ(CleanBookFilesIfUnused(book), CleanOutcome::Cleaned);
  for (const std::wstring& path : layout.known) EXPECT_FALSE(Exists(path));
  EXPECT_FALSE(Exists(Folder(book)));
  EXPECT_EQ(State(book), 0);
}

TEST_F(BookStorageTest, StoppedCleanUpsLeaveTheRest) {
  int n = 0;
  // The whole folder goes in one step: only a stop before it counts.
  for (bool wholeFolder : {false, true}) {
    // The number of questions answered with "go on" before the stop. With 6 chapters there are 9
    // known files, so even 3 allowed steps leave some of them.
    for (int allowed : wholeFolder ? std::vector<int>{0} : std::vector<int>{0, 1, 3}) {
      SCOPED_TRACE((wholeFolder ? "whole folder, " : "known files, ") + std::to_string(allowed));
      const std::wstring id = std::to_wstring(++n);
      const BookRecord book = AddBook(L"site", id, 6, 1);
      const Layout layout = Fill(book, 6, true);
      int asked = 0;
      const auto stop = [&] { return ++asked > allowed; };
      const CleanOutcome outcome =
          wholeFolder ? DeleteBookFolderIfUnused(book, stop) : CleanBookFilesIfUnused(book, stop);
      EXPECT_EQ(outcome, CleanOutcome::Stopped);
      size_t left = 0;
      for (const std::wstring& path : layout.known) left += Exists(path) ? 1 : 0;
      EXPECT_GT(left, 0u);
      if (!wholeFolder) {
        for (const std::wstring& path : layout.foreign) EXPECT_TRUE(Exists(path));
      }
      EXPECT_TRUE(Exists(Folder(book)));
      // A stopped clean-up gives its claim back.
      EXPECT_FALSE(IsBookInUse(L"site", id));
      // A half-cleaned book can be cleaned again: the second run works with the files that are
      // left and still reports Cleaned.
      EXPECT_EQ(CleanBookFilesIfUnused(book), CleanOutcome::Cleaned);
    }
  }
}

// ---- Measuring ----

TEST_F(BookStorageTest, MeasureEqualsDuOverTheSameFolders) {
  const BookRecord a = AddBook(L"site", L"1", 3);
  const BookRecord b = AddBook(L"site", L"2", 2);
  const BookRecord imported = AddBook(kLocalImportSourceName, L"3", 1);
  const BookRecord service = AddBook(kServiceSourceName, L"4", 2);
  // Has rows but gets no files, so its folder does not exist and must add nothing to the total.
  const BookRecord missing = AddBook(L"site", L"5", 2);
  Fill(a, 3, true);
  Fill(b, 2, false);
  Fill(imported, 1, true);
  Fill(service, 2, false);
  MakeArchive(L"4", {0, 1});
  Write(Folder(a) + L"nested/deeper/big.bin", std::string(70000, 'x'));
  Write(Folder(b) + L"odd size", std::string(12345, 'y'));
  // Hard links inside one folder and across two, a symbolic link to a large
  // file outside every folder (never followed), a dangling one.
  fs::create_hard_link(P(ChapterPath(a, L"c0")), P(Folder(a) + L"again.res"));
  // One file reached from two books. It must count once over the whole call, as du does, so
  // keeping track of links within a single book would not be enough.
  fs::create_hard_link(P(Folder(a) + L"nested/deeper/big.bin"), P(Folder(b) + L"shared.bin"));
  const fs::path outside = dir_ / "outside.bin";
  Write(WidePath(outside), std::string(500000, 'z'));
  fs::create_symlink(outside, P(Folder(b) + L"link.res"));
  fs::create_symlink(dir_ / "nowhere", P(Folder(a) + L"dangling"));
  // Points to the temporary directory that itself contains the book folders; following it would
  // lead back into the same tree.
  fs::create_directory_symlink(dir_.Path(), P(Folder(a) + L"loop"));

  // Book a is listed twice and must still count once, since du below is given its folder once.
  const std::vector<BookRecord> books = {a, b, imported, service, missing, a};
  uint64_t total = 0;
  ASSERT_TRUE(MeasureBookStorage(books, total));
  EXPECT_EQ(total, DuTotal({Folder(a), Folder(b), Folder(imported), Folder(service)}));
  // The bounds catch errors that a comparison alone might hide: the two large files give at least
  // 82345 bytes, and following the link to the outside file would add 500000.
  EXPECT_GT(total, 70000u + 12345u);
  EXPECT_LT(total, 500000u);

  // Nothing measured for books without folders.
  uint64_t none = 7;
  // The result starts at 7, so the 0 expected afterwards shows that it is overwritten even when
  // there is nothing to measure.
  ASSERT_TRUE(MeasureBookStorage({missing}, none));
  EXPECT_EQ(none, 0u);
  ASSERT_TRUE(MeasureBookStorage({}, none));
  EXPECT_EQ(none, 0u);

  uint64_t stopped = 0;
  EXPECT_FALSE(MeasureBookStorage(books, stopped, [] { return true; }));
}

TEST_F(BookStorageTest, MeasureCountsTotalsAboveFourGibibytes) {
  const BookRecord a = AddBook(L"site", L"1", 1);
  const BookRecord b = AddBook(L"site", L"2", 1);
  Fill(a, 1, false);
  Fill(b, 1, false);
  // Sparse files: large apparent sizes, almost no blocks.
  for (const std::wstring& path : {Folder(a) + L"sparse1", Folder(b) + L"sparse2"}) {
    // Each file is 2500 * 1048576 = 2621440000 bytes, which still fits in 32 unsigned bits, but
    // the two together make 5242880000, above the limit of 4294967296. A sum kept in 32 bits would
    // wrap.
    const std::string command = "truncate -s 2500M '" + WideToUtf8(path) + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  uint64_t total = 0;
  ASSERT_TRUE(MeasureBookStorage({a, b}, total));
  // 5000 shifted left by 20 is exactly the size of the two sparse files; the small known files
  // push the total above it.
  EXPECT_GT(total, 5000ull << 20);
  EXPECT_EQ(total, DuTotal({Folder(a), Folder(b)}));
}

// ---- The local-cache check ----

TEST_F(BookStorageTest, CacheCheckTable) {
  enum class Files { None, FolderOnly, All, AllButLast, ArchiveAll, ArchiveAllButLast, Mixed };
  struct Case {
    const char* name;
    const wchar_t* source;
    int chapters;
    Files files;
    bool expected;
  };
  // The folder must exist, even for a book without rows. After that each chapter row needs its own
  // file or, for the service's source, an entry in the archive, so a folder without rows passes
  // because nothing is missing.
  const std::vector<Case> cases = {
      {"no folder", L"site", 3, Files::None, false},
      {"no folder, no rows", L"site", 0, Files::None, false},
      {"folder without rows", L"site", 0, Files::FolderOnly, true},
      {"every chapter file", L"site", 3, Files::All, true},
      {"a chapter file missing", L"site", 3, Files::AllButLast, false},
      {"an archive outside the service", L"site", 3, Files::ArchiveAll, false},
      {"service archive with every entry", kServiceSourceName, 3, Files::ArchiveAll, true},
      {"service archive without the last", kServiceSourceName, 3, Files::ArchiveAllButLast, false},
      {"service files and archive", kServiceSourceName, 3, Files::Mixed, true},
      {"service, a chapter file missing", kServiceSourceName, 3, Files::AllButLast, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring id = std::to_wstring(++n);
    const BookRecord book = AddBook(c.source, id, c.chapters);
    const std::wstring folder = Folder(book);
    switch (c.files) {
      case Files::None:
        break;
      case Files::FolderOnly:
        fs::create_directories(P(folder));
        break;
      case Files::All:
      case Files::AllButLast:
        // With 3 chapters AllButLast writes c0 and c1 and leaves out c2.
        for (int i = 0; i < c.chapters - (c.files == Files::AllButLast ? 1 : 0); ++i)
          Write(ChapterPath(book, L"c" + std::to_wstring(i)), "text");
        // Another file in the folder must not make up for the missing chapter.
        if (c.files == Files::AllButLast) Write(folder + kCoverFileName, "jpeg");
        break;
      case Files::ArchiveAll:
      case Files::ArchiveAllButLast: {
        std::vector<int> positions;
        for (int i = 0; i < c.chapters - (c.files == Files::ArchiveAllButLast ? 1 : 0); ++i)
          positions.push_back(i);
        fs::create_directories(P(folder));
        // Outside the service the archive is not where it is looked for.
        if (std::wstring(c.source) == kServiceSourceName) MakeArchive(id, positions);
        else Write(folder + id + kPackagedBookSuffix, "not looked at");
        break;
      }
      case Files::Mixed:
        // Chapter c0 comes from a file and positions 1 and 2 from the archive, so neither source
        // is complete alone. This write also creates the folder that zip needs.
        Write(ChapterPath(book, L"c0"), "text");
        MakeArchive(id, {1, 2});
        break;
    }
    EXPECT_EQ(CheckBookCache(book), c.expected);
    // The check creates nothing.
    if (c.files == Files::None) {
      EXPECT_FALSE(Exists(folder));
    }
  }
}

TEST_F(BookStorageTest, AStoppedCacheCheckReportsNothing) {
  const BookRecord book = AddBook(L"site", L"1", 3);
  Write(ChapterPath(book, L"c0"), "text");
  EXPECT_FALSE(CheckBookCache(book));
  // With c1 and c2 missing the full check says false, but a stopped one says true. A caller that
  // passes a stop callback must therefore not read true as proof of a complete book.
  EXPECT_TRUE(CheckBookCache(book, [] { return true; }));
}

TEST_F(BookStorageTest, AServiceArchiveThatIsNoArchiveFailsTheCheck) {
  const BookRecord book = AddBook(kServiceSourceName, L"9", 2);
  // The two chapters have no files of their own, so the answer depends on the archive. It begins
  // with the signature of a ZIP entry but cannot be read as one, which must give false.
  Write(PackagedBookPath(L"9"), "PK\x03\x04 broken");
  EXPECT_FALSE(CheckBookCache(book));
}

}  // namespace
}  // namespace lumvel::test
