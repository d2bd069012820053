/*
 * Runs the template installer against a throwaway program folder and profile, and compares what
 * lands on disk with what the built leafpack.so holds. The fixture points both the module folder
 * and XDG_DATA_HOME into one temporary folder. A test then picks its starting conditions by
 * installing the library, the shipped database, both or neither before it calls CheckPrerequisites
 * or ExtractTemplates. Expected bytes come straight from the built library through
 * ModuleResources, so the installer is not checked against its own output. The last test leaves
 * the whole-folder run aside and calls the functions for single resources directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/AppFolders.h"
#include "foundation/TemplateInstaller.h"
#include "foundation/TextConvert.h"
#include "tests/support/TempDir.h"

namespace lumvel {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFileBytes;

// The reference for expected bytes. Tests copy it or put a broken file in its place under module_,
// but do not write to this path.
const std::string kBuiltLibrary = std::string(LUMVEL_BINARY_DIR) + "/leafpack.so";

// Goes through UTF-8 explicitly, so a path comparison rests on the same conversion as the paths
// the tests hand in with Utf8ToWide.
fs::path PathOf(const std::wstring& path) { return fs::path(WideToUtf8(path)); }

// A program folder (leafpack.so and a shipped database) and a fresh profile
// ($XDG_DATA_HOME without the data folder) in one temporary folder.
class TemplateInstallerTest : public ::testing::Test {
 protected:
  // Reads temp_, which is ready here because members are built in declaration order: temp_ has to
  // stay declared above dataHome_. The profile folder is only named, not created, so a test can
  // see the first start make it.
  TemplateInstallerTest() : dataHome_("XDG_DATA_HOME", (temp_ / "profile").string()) {}

  void SetUp() override {
    module_ = temp_ / "program";
    fs::create_directories(module_);
    SetModuleFolderForTesting(Utf8ToWide(module_.string()));
    // Appending an empty element gives module_ a trailing separator. Path equality tells "program"
    // from "program/", so this also pins that ModuleFolder() ends in a separator.
    ASSERT_EQ(PathOf(ModuleFolder()), module_ / "");
  }
  // The override is set through a free function and outlives the fixture object, so it must not be
  // left naming this test's folder.
  void TearDown() override { SetModuleFolderForTesting(L""); }

  void InstallLibrary() {
    fs::copy_file(kBuiltLibrary, module_ / "leafpack.so", fs::copy_options::overwrite_existing);
  }
  // A real (empty) SQLite database made by the sqlite3 tool.
  void InstallShippedDatabase() {
    fs::path db = module_ / "lumvel.db";
    // Setting user_version makes sqlite3 write a header page; merely opening a new database could
    // leave the file empty. The single quotes keep the path one shell word.
    std::string command = "sqlite3 '" + db.string() + "' 'PRAGMA user_version = 3; VACUUM;'";
    // A fatal assertion in a helper returns from the helper only, so the calling test still runs
    // on after a failure here.
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_GT(fs::file_size(db), 0u);
  }
  fs::path Data() const { return PathOf(DataFolder()); }

  // Walks the installer's own list but takes each expected content from the library by type and
  // id. It does not notice a file missing from the list itself; the test of the order and folders
  // does that.
  void ExpectEveryFileMatchesTheLibrary() {
    ModuleResources library;
    ASSERT_TRUE(library.Open(kBuiltLibrary));
    for (const TemplateFile& file : TemplateFiles()) {
      std::string expected;
      ASSERT_TRUE(library.Find(ResourceTypeOf(file.kind), file.id, expected)) << file.id;
      EXPECT_EQ(ReadFileBytes(PathOf(file.path)), expected) << WideToUtf8(file.path);
    }
  }

  TempDir temp_;
  ScopedEnv dataHome_;
  fs::path module_;
};

TEST_F(TemplateInstallerTest, FilesAreWrittenInTheirOrderAndFolders) {
  std::vector<TemplateFile> files = TemplateFiles();
  // 47 images (6 in bangdan, 41 in img), 2 style sheets, 6 scripts and 11 pages, 66 in all. The
  // index limits 6, 47, 49 and 55 used below are the running sums of these counts.
  ASSERT_EQ(files.size(), 47u + 2u + 6u + 11u);
  const fs::path data = Data();
  std::vector<int> ids;
  for (const TemplateFile& f : files) ids.push_back(f.id);
  const std::vector<int> expected = {
      158, 170, 189, 202, 219, 232,  // bangdan
      159, 160, 161, 162, 164, 166, 167, 168, 169, 171, 179, 180, 181, 182,
      184, 185, 187, 200, 201, 203, 204, 209, 210, 211, 212, 213, 214, 215,
      217, 218, 220, 221, 222, 223, 224, 225, 231, 465, 464, 466, 467,  // img
      140, 143,                                                         // css
      150, 151, 152, 154, 155, 157,                                     // js
      132, 131, 134, 135, 136, 137, 138, 139, 451, 463, 454};           // pages
  // Compares the sequence and not just the set: 465 before 464 and 132 before 131 are part of what
  // is pinned.
  EXPECT_EQ(ids, expected);
  for (size_t i = 0; i < files.size(); ++i) {
    fs::path p = PathOf(files[i].path);
    // Indexes 0-5 go to bangdan, 6-46 to img, 47-48 to css, 49-54 to js and 55-65 to the template
    // folder. For that last one parent_path() strips the trailing separator, which p.parent_path()
    // does not have either.
    fs::path folder = i < 6    ? data / "img" / "bangdan"
                      : i < 47 ? data / "img"
                      : i < 49 ? data / "css"
                      : i < 55 ? data / "js"
                               : PathOf(TemplateFolder()).parent_path();
    EXPECT_EQ(p.parent_path(), folder) << files[i].id;
    ResourceKind kind = i < 47   ? ResourceKind::Image
                        : i < 49 ? ResourceKind::StyleSheet
                        : i < 55 ? ResourceKind::Script
                                 : ResourceKind::Page;
    EXPECT_EQ(files[i].kind, kind) << files[i].id;
  }
  // Names the pages refer to.
  EXPECT_EQ(PathOf(files[47].path).filename(), "category.css");
  // Other tests pick files by position too: 50 is id 151 and 53 is id 155. A new entry in the list
  // shifts these indexes and the limits above.
  EXPECT_EQ(PathOf(files[49].path).filename(), "jquery-1.7.2.min.js");
  EXPECT_EQ(PathOf(files[53].path).filename(), "lumvel.js");
  // Index 63 is the ninth page, id 451.
  EXPECT_EQ(PathOf(files[63].path).string(), WideToUtf8(ReaderPageAPath()));
  // Only the length of the name is compared, counted in bytes of the narrow path.
  EXPECT_EQ(PathOf(files[65].path).filename().string().size(), 11u);  // the comment page
}

TEST_F(TemplateInstallerTest, FirstStartCopiesTheDatabaseAndExtractsEverything) {
  InstallLibrary();
  InstallShippedDatabase();
  // Proves that the fixture has not made the profile, so the folders found below were created by
  // the call under test.
  ASSERT_FALSE(fs::exists(temp_ / "profile"));
  EXPECT_TRUE(CheckPrerequisites());
  EXPECT_EQ(ReadFileBytes(PathOf(DatabasePath())), ReadFileBytes(module_ / "lumvel.db"));
  for (const char* folder : {"img", "img/bangdan", "css", "js"}) {
    EXPECT_TRUE(fs::is_directory(Data() / folder)) << folder;
  }
  EXPECT_TRUE(fs::is_directory(PathOf(TemplateFolder())));
  EXPECT_EQ(PathOf(TemplateFolder()).parent_path().parent_path(), Data().parent_path());
  ExpectEveryFileMatchesTheLibrary();
}

TEST_F(TemplateInstallerTest, PresentDatabaseIsKeptAndShippedOneNotNeeded) {
  InstallLibrary();
  fs::create_directories(Data());
  ASSERT_TRUE(WriteFileBytes(PathOf(DatabasePath()), "the user's own database"));
  // Loosens the folder on purpose. Without this step the later check for owner-only access could
  // pass just because the folder had started out that way.
  ASSERT_EQ(::chmod(Data().c_str(), 0755), 0);
  EXPECT_TRUE(CheckPrerequisites());
  EXPECT_EQ(ReadFileBytes(PathOf(DatabasePath())), "the user's own database");
  ExpectEveryFileMatchesTheLibrary();
  // Every start leaves the data folder to its owner alone.
  EXPECT_EQ(fs::status(Data()).permissions() & fs::perms::all, fs::perms::owner_all);

  // A shipped database never replaces the data-folder one either.
  InstallShippedDatabase();
  // Now both databases exist, and the bytes in the data folder must still be the old ones: the
  // presence of a file there decides, not its content.
  EXPECT_TRUE(CheckPrerequisites());
  EXPECT_EQ(ReadFileBytes(PathOf(DatabasePath())), "the user's own database");
}

TEST_F(TemplateInstallerTest, MissingLibraryGivesFalseAndExtractsNothing) {
  InstallShippedDatabase();
  // The database step comes before the library check, so a false result does not mean that nothing
  // was written.
  EXPECT_FALSE(CheckPrerequisites());
  EXPECT_TRUE(fs::exists(PathOf(DatabasePath())));  // the copy still happened
  EXPECT_FALSE(fs::exists(Data() / "img"));
  EXPECT_FALSE(fs::exists(PathOf(TemplateFolder())));
  // Calls the extraction without the check in front of it: it has to notice the missing library by
  // itself, before it creates folders.
  ExtractTemplates();
  EXPECT_FALSE(fs::exists(Data() / "css"));
}

TEST_F(TemplateInstallerTest, MissingDatabaseGivesFalseAndExtractsNothing) {
  InstallLibrary();
  // The library is in place, yet with no database in either folder the extraction is not reached.
  EXPECT_FALSE(CheckPrerequisites());
  EXPECT_FALSE(fs::exists(PathOf(DatabasePath())));
  EXPECT_FALSE(fs::exists(Data() / "img"));
  EXPECT_FALSE(fs::exists(PathOf(TemplateFolder())));
}

TEST_F(TemplateInstallerTest, EveryStartRewritesTheFilesByteForByte) {
  InstallLibrary();
  // Runs without CheckPrerequisites and in a fresh profile, so the extraction has to create its
  // own folders.
  ExtractTemplates();
  const std::vector<TemplateFile> files = TemplateFiles();
  const fs::path page = PathOf(files.back().path);
  const fs::path script = PathOf(files[53].path);
  ASSERT_TRUE(WriteFileBytes(page, "edited"));
  // A rewrite that did not truncate the file would leave a tail of x after the script's own bytes.
  ASSERT_TRUE(WriteFileBytes(script, std::string(2'000'000, 'x')));  // longer than the original
  // This name is not in the template list, so the second run must neither remove nor change it.
  ASSERT_TRUE(WriteFileBytes(Data() / "css" / "old.css", "left alone"));
  ExtractTemplates();
  ExpectEveryFileMatchesTheLibrary();
  EXPECT_EQ(ReadFileBytes(Data() / "css" / "old.css"), "left alone");
}

TEST_F(TemplateInstallerTest, AFileThatCannotBeWrittenIsSkipped) {
  InstallLibrary();
  const std::vector<TemplateFile> files = TemplateFiles();
  const fs::path blocked = PathOf(files[50].path);  // the cookie plug-in
  // A directory in the file's place makes opening it for writing fail even for root, which
  // permission bits would not do.
  fs::create_directories(blocked);                  // a folder where the file goes
  ExtractTemplates();
  EXPECT_TRUE(fs::is_directory(blocked));
  ModuleResources library;
  ASSERT_TRUE(library.Open(kBuiltLibrary));
  for (const TemplateFile& file : files) {
    // The files after position 50 must match as well, so one failed write does not end the loop.
    if (PathOf(file.path) == blocked) continue;
    std::string expected;
    ASSERT_TRUE(library.Find(ResourceTypeOf(file.kind), file.id, expected));
    EXPECT_EQ(ReadFileBytes(PathOf(file.path)), expected) << file.id;
  }
}

TEST_F(TemplateInstallerTest, ALibraryWithoutResourcesExtractsNothing) {
  // The file exists but cannot be opened as a library. CheckPrerequisites is satisfied by its
  // presence, while the extraction gives up before it makes the img folder.
  ASSERT_TRUE(WriteFileBytes(module_ / "leafpack.so", "not a library"));
  fs::create_directories(Data());
  ASSERT_TRUE(WriteFileBytes(PathOf(DatabasePath()), "db"));
  EXPECT_TRUE(CheckPrerequisites());  // start-up goes on whatever the extraction gives
  EXPECT_FALSE(fs::exists(Data() / "img"));
}

TEST_F(TemplateInstallerTest, LoadAndWriteSingleResources) {
  ModuleResources library;
  ASSERT_TRUE(library.Open(kBuiltLibrary));
  // Marker values: a failed load must leave both outputs as they were.
  uint64_t size = 99;
  std::string bytes = "untouched";
  EXPECT_FALSE(LoadLibraryResource(library, size, ResourceKind::Page, 999, bytes));
  // 451 exists, but as a page. A resource is found by type and id together, so the same number
  // under Image is a miss.
  EXPECT_FALSE(LoadLibraryResource(library, size, ResourceKind::Image, 451, bytes));
  EXPECT_EQ(size, 99u);
  EXPECT_EQ(bytes, "untouched");
  ASSERT_TRUE(LoadLibraryResource(library, size, ResourceKind::HtmlTemplate, 130, bytes));
  EXPECT_EQ(bytes, "application/epub+zip\r\n");
  // The size includes the closing CR LF: 20 characters of text and 2 of line end make 22.
  EXPECT_EQ(size, bytes.size());

  const std::wstring target = Utf8ToWide((temp_ / "one.txt").string());
  EXPECT_TRUE(WriteResourceToFile(library, 140, ResourceKind::StyleSheet, target));
  std::string css;
  // Names the type by hand instead of calling ResourceTypeOf, so a wrong mapping of StyleSheet
  // cannot cancel itself out.
  ASSERT_TRUE(library.Find(ResourceType::Named("CSS"), 140, css));
  EXPECT_EQ(ReadFileBytes(PathOf(target)), css);
  EXPECT_FALSE(WriteResourceToFile(library, 141, ResourceKind::StyleSheet, target));
  EXPECT_EQ(ReadFileBytes(PathOf(target)), css);  // a missing resource leaves the file

  EXPECT_FALSE(WriteBytesToFile(L"", "abc", 3));
  // A count beyond the given bytes is refused: 4 asked for, 3 present. A smaller count is fine and
  // writes a prefix, so the next call leaves just "abc" of "abcdef" and nothing of the longer
  // style sheet.
  EXPECT_FALSE(WriteBytesToFile(target, "abc", 4));
  EXPECT_TRUE(WriteBytesToFile(target, "abcdef", 3));
  EXPECT_EQ(ReadFileBytes(PathOf(target)), "abc");
  // Missing parent folders are not created by this function; the write simply fails.
  EXPECT_FALSE(WriteBytesToFile(Utf8ToWide((temp_ / "no" / "such" / "x").string()), "abc", 3));

  EXPECT_EQ(ResourceTypeName(ResourceKind::StyleSheet), "CSS");
  EXPECT_EQ(ResourceTypeName(ResourceKind::Image), "IMG");
  EXPECT_EQ(ResourceTypeName(ResourceKind::Script), "JS");
  EXPECT_EQ(ResourceTypeName(ResourceKind::Page), "MODEL");
  // This kind maps to a numbered type, where the four above have names.
  EXPECT_EQ(ResourceTypeOf(ResourceKind::HtmlTemplate), ResourceType::Numbered(23));
}

}  // namespace
}  // namespace lumvel
