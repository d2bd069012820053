/*
 * Checks the paths the program derives for its data, pages, updates and module files, and which
 * calls create folders on disk. The fixture points XDG_DATA_HOME at a fresh temporary folder, so
 * expected paths are built from Base(). Plain path functions only compute text, while
 * EnsureDataFolder and UserDatabasePath with a non-empty key also create folders. The module
 * folder is a process-wide override set through SetModuleFolderForTesting; the tests that use it
 * clear it with an empty string at their end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/AppFolders.h"
#include "foundation/Digest.h"
#include "foundation/FileSystem.h"
#include "foundation/ModuleResources.h"
#include "foundation/TextConvert.h"
#include "tests/support/LibraryCopies.h"
#include "tests/support/TempDir.h"

namespace lumvel {
namespace {

class AppFoldersTest : public ::testing::Test {
 protected:
  AppFoldersTest() : env_("XDG_DATA_HOME", dir_.Path().string()) {}
  std::wstring Base() const { return PathFromNative(dir_.Path().string()); }

  // Must stay declared before env_: members are built in declaration order and env_ takes its
  // value from this path. Destruction runs the other way, so the variable is put back before the
  // folder object goes.
  test::TempDir dir_;
  test::ScopedEnv env_;
};

TEST_F(AppFoldersTest, DataFoldersLieUnderXdgDataHome) {
  const std::wstring data = Base() + L"/lumvel/";
  EXPECT_EQ(DataFolder(), data);
  EXPECT_EQ(SettingsIniPath(), data + L"cfg.ini");
  EXPECT_EQ(DatabasePath(), data + L"lumvel.db");
  EXPECT_EQ(DefaultDownloadFolder(), data + L"book/");
  EXPECT_EQ(TemplateFolder(), data + L"pages/");
  EXPECT_EQ(DataSubfolder(), data + L"cache/");
  EXPECT_EQ(ReaderPageAPath(), data + L"pages/reader_page.html");
  // Two functions share one page file, so the list in the next test holds only one of them; adding
  // both would break its check for distinct paths.
  EXPECT_EQ(NoResultsPagePath(), UpdateToastPagePath());
  // None of them creates anything.
  EXPECT_FALSE(PathExists(data));
}

TEST_F(AppFoldersTest, PageFilesAreDistinctAndInThePageFolder) {
  const std::wstring pages[] = {SearchPopupPagePath(), ShelfPopupPagePath(), UpdateToastPagePath(),
                                ShelfPageAPath(),      ReaderPageAPath(),    ReaderPageBPath(),
                                ReaderPageCPath(),     ReaderPageDPath(),    ShelfPageCPath(),
                                ShelfPageBPath()};
  // File name lengths in characters, in the order of pages. Index 4 is ReaderPageAPath, whose
  // reader_page.html has 16.
  const size_t lengths[] = {19, 14, 16, 17, 16, 13, 12, 14, 15, 9};
  for (size_t i = 0; i < std::size(pages); ++i) {
    EXPECT_EQ(ParentFolder(pages[i]), TemplateFolder());
    EXPECT_EQ(GetFileName(pages[i]).size(), lengths[i]) << WideToUtf8(pages[i]);
    // Comparing with the earlier entries only covers each pair once.
    for (size_t j = 0; j < i; ++j) EXPECT_NE(pages[i], pages[j]);
  }
}

TEST_F(AppFoldersTest, DataFolderFollowsTheEnvironmentOnEveryCall) {
  test::TempDir other;
  {
    // The trailing slash in the value must not be doubled: the result still has a single slash
    // before lumvel.
    test::ScopedEnv env("XDG_DATA_HOME", other.Path().string() + "/");
    EXPECT_EQ(DataFolder(), PathFromNative(other.Path().string()) + L"/lumvel/");
  }
  // The inner ScopedEnv has ended and the fixture's value is back, so a DataFolder() that
  // remembered its first answer would fail here or above.
  EXPECT_EQ(DataFolder(), Base() + L"/lumvel/");
}

TEST_F(AppFoldersTest, WithoutXdgDataHomeTheHomeFolderIsUsed) {
  test::ScopedEnv home("HOME", dir_.Path().string());
  // A relative XDG_DATA_HOME is ignored instead of being resolved against the current folder. HOME
  // is redirected too, so the fallback path can be predicted.
  test::ScopedEnv relative("XDG_DATA_HOME", "relative/path");
  EXPECT_EQ(DataFolder(), Base() + L"/.local/share/lumvel/");
  // Stacked on the relative value; an empty value leads to the same fallback under HOME.
  test::ScopedEnv empty("XDG_DATA_HOME", "");
  EXPECT_EQ(DataFolder(), Base() + L"/.local/share/lumvel/");
}

TEST_F(AppFoldersTest, EnsureDataFolderCreatesIt) {
  EXPECT_FALSE(FolderExists(DataFolder()));
  EXPECT_TRUE(EnsureDataFolder());
  EXPECT_TRUE(FolderExists(DataFolder()));
  // A folder that already exists counts as success, so callers may call this repeatedly.
  EXPECT_TRUE(EnsureDataFolder());
}

// The data folder holds the login text (databases, cookies): only its owner
// may enter it, also when it existed before with wider permissions.
TEST_F(AppFoldersTest, DataFolderAndUserDatabaseFolderAreOwnerOnly) {
  // Gives 0 when stat fails, so a missing folder fails the comparison with 0700. The mask 07777
  // drops the file type but keeps the set-id and sticky bits, which therefore have to be clear as
  // well.
  auto mode = [](const std::wstring& path) {
    struct stat status {};
    return ::stat(PathToNative(path).c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
  };
  // Called for its side effect: it creates both the data folder and the user database folder, with
  // no EnsureDataFolder call before it.
  const std::wstring users = UserDatabasePath(L"someone");
  EXPECT_EQ(mode(DataFolder()), static_cast<mode_t>(0700));
  EXPECT_EQ(mode(ParentFolder(users)), static_cast<mode_t>(0700));
  // Widens the existing folder to 0755 so that the next call has to narrow it, not just create it.
  ASSERT_EQ(::chmod(PathToNative(DataFolder()).c_str(), 0755), 0);
  EXPECT_TRUE(EnsureDataFolder());
  EXPECT_EQ(mode(DataFolder()), static_cast<mode_t>(0700));
}

// The program folder is read-only: an update lies in the data folder and is
// used only while its resource set is newer than the shipped one.
TEST_F(AppFoldersTest, ResourceLibraryPathPrefersANewerUpdate) {
  const std::wstring install = Base() + L"/install/";
  SetModuleFolderForTesting(install);
  // The shipped library gets version 2, the number that the cases below are measured against.
  ASSERT_TRUE(test::CopyLibraryWithVersion(test::BuiltLibraryPath(),
                                           PathToNative(install + L"leafpack.so"), 2));
  EXPECT_EQ(UpdatedResourceLibraryPath(), DataFolder() + L"update/leafpack.so");
  EXPECT_EQ(UpdatedDatabasePath(), DataFolder() + L"update/lumvel.db");
  const std::wstring shipped = install + L"leafpack.so";
  EXPECT_EQ(ShippedResourceLibraryPath(), shipped);
  EXPECT_EQ(ResourceLibraryPath(), shipped);  // no update yet
  const std::string updated = PathToNative(UpdatedResourceLibraryPath());
  // With 2 shipped, update 1 is older and update 2 is equal, so both lose; only 3 is strictly
  // newer. A file that is no library reads as version 0 and loses by the same comparison.
  const struct {
    int version;  // 0: a file that is no library
    bool chosen;
  } cases[] = {{1, false}, {2, false}, {3, true}, {0, false}};
  // Each round overwrites the same update file, so the choice has to follow the file's present
  // content.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    if (c.version == 0) {
      ASSERT_TRUE(test::WriteFileBytes(updated, "not a library"));
    } else {
      ASSERT_TRUE(test::CopyLibraryWithVersion(test::BuiltLibraryPath(), updated, c.version));
    }
    EXPECT_EQ(ReadLibraryVersion(UpdatedResourceLibraryPath()), c.version);
    EXPECT_EQ(ResourceLibraryPath(), c.chosen ? UpdatedResourceLibraryPath() : shipped);
  }
  // The override outlives this test object, and its folder is about to be removed with dir_.
  SetModuleFolderForTesting(L"");
}

TEST_F(AppFoldersTest, UserDatabasePath) {
  // An empty key means the shared database, and asking for it creates no userdata folder.
  EXPECT_EQ(UserDatabasePath(L""), DatabasePath());
  EXPECT_FALSE(PathExists(DataFolder() + L"userdata"));
  const std::wstring plain = UserDatabasePath(L"user_42-A");
  EXPECT_EQ(plain, DataFolder() + L"userdata/user_42-A.db3");
  EXPECT_TRUE(FolderExists(DataFolder() + L"userdata"));
}

TEST_F(AppFoldersTest, UnsafeUserKeysBecomeTheirDigest) {
  // Separators, dots, blanks, non-ASCII characters and an embedded zero all lead to the digest.
  // The 65 letters are one more than the longest key kept as it stands, which the check after the
  // loop shows to be 64. The last key needs its explicit length, or it would end at the zero.
  const std::wstring keys[] = {
      L"../../etc/passwd",     L"a/b", L"..", L"名字", L"a b", std::wstring(65, L'a'),
      std::wstring(L"x\0y", 3)};
  for (const std::wstring& key : keys) {
    const std::wstring path = UserDatabasePath(key);
    EXPECT_EQ(path, DataFolder() + L"userdata/" + Md5HexOfText(key) + L".db3") << WideToUtf8(key);
  }
  EXPECT_EQ(UserDatabasePath(std::wstring(64, L'a')),
            DataFolder() + L"userdata/" + std::wstring(64, L'a') + L".db3");
}

TEST_F(AppFoldersTest, ModuleFolderIsTheTestProgramsFolder) {
  const std::wstring folder = ModuleFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), L'/');
  char self[4096];
  // readlink does not terminate its result, so one byte of the buffer is held back for the zero
  // written below.
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  self[length] = '\0';
  EXPECT_EQ(folder, ParentFolder(PathFromNative(self)));
}

TEST_F(AppFoldersTest, ModuleFolderOverrideForTests) {
  // Given without a trailing slash; ModuleFolder() adds it, and the paths below rely on that.
  const std::wstring fake = Base() + L"/install";
  SetModuleFolderForTesting(fake);
  EXPECT_EQ(ModuleFolder(), fake + L"/");
  EXPECT_EQ(MainProgramPath(), fake + L"/lumvel");
  EXPECT_EQ(UpdaterProgramPath(), fake + L"/lumvel-updater");
  EXPECT_EQ(ShippedDatabasePath(), fake + L"/lumvel.db");
  // The temporary data folder holds no update, so the shipped library is chosen.
  EXPECT_EQ(ResourceLibraryPath(), fake + L"/leafpack.so");
  // The empty string removes the override and brings back the real program folder.
  SetModuleFolderForTesting(L"");
  EXPECT_NE(ModuleFolder(), fake + L"/");
}

}  // namespace
}  // namespace lumvel
