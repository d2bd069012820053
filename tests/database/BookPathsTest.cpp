/*
 * Checks how a book's source, id and stored user turn into folder and file paths. The book key is
 * a digest that names the folder under the download folder, and file names inside it are digests
 * too, apart from the cover and plain archive ids. The fixture points the data and config folders
 * into a temporary directory and opens the global database there, because the path functions take
 * no database argument.
 */
#include <gtest/gtest.h>

#include "database/BookPaths.h"
#include "database/SourceNames.h"
#include "foundation/AppFolders.h"
#include "foundation/Digest.h"
#include "foundation/FileSystem.h"
#include "tests/database/DatabaseFixture.h"

namespace lumvel::test {
namespace {

// Book paths read the download folder from the settings of the data folder
// and the stored user from the global database object.
class BookPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BookshelfDb::Instance().Open(WidePath(dir_ / "shelf.db"));
    BookshelfDb::Instance().CreateSchema();
    download_ = DefaultDownloadFolder();
    ASSERT_FALSE(download_.empty());
  }
  void TearDown() override { BookshelfDb::Instance().Close(); }

  // Order matters: the two environment overrides use dir_ in their initialisers, so it has to be
  // declared first. Members are destroyed in reverse, so the variables are restored before the
  // directory object goes. Both overrides are in place before SetUp asks for the download folder.
  TempDir dir_;
  ScopedEnv data_{"XDG_DATA_HOME", (dir_ / "data").string()};
  ScopedEnv config_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
  std::wstring download_;
};

TEST_F(BookPathsTest, DigestTextKeepsThePartsApart) {
  EXPECT_NE(DigestKeyText({L"ab", L"c"}), DigestKeyText({L"a", L"bc"}));
  // The first part imitates a separator and length prefix inside ordinary text. The literal is
  // split because a hex escape takes every hex digit that follows, so "\x1F1" would be read as one
  // character. The empty second part keeps the number of parts equal on both sides.
  EXPECT_NE(DigestKeyText({L"a\x1F"
                           L"1:b",
                           L""}),
            DigestKeyText({L"a", L"b"}));
  EXPECT_NE(DigestKeyText({L"", L"x"}), DigestKeyText({L"x", L""}));
  EXPECT_NE(BookKey(L"ab", L"c"), BookKey(L"a", L"bc"));
  EXPECT_NE(BookKey(L"s1", L"b"), BookKey(L"s2", L"b"));
  // The third part is the user id, empty while no user is stored. The key is an MD5 in hex, hence
  // 32 characters.
  EXPECT_EQ(BookKey(L"s", L"b"), Md5HexOfText(DigestKeyText({L"s", L"b", L""})));
  EXPECT_EQ(BookKey(L"s", L"b").size(), 32u);
}

TEST_F(BookPathsTest, FolderDependsOnTheStoredUser) {
  const std::wstring nobody = BookKey(L"s", L"b");
  EXPECT_EQ(nobody, BookKeyForUser(L"s", L"b", L""));
  const std::wstring pageBefore = ChapterListPagePath(L"s", L"b");
  ASSERT_TRUE(BookshelfDb::Instance().StoreUserProfile(L"user-7", L"Ann", L"", 0, 0, 0));
  const std::wstring key = BookKey(L"s", L"b");
  EXPECT_NE(key, nobody);
  EXPECT_EQ(key, BookKeyForUser(L"s", L"b", L"user-7"));
  const std::wstring pageAfter = ChapterListPagePath(L"s", L"b");
  // The page's file name is built from source and id alone, so a change of user moves it to
  // another folder under the same name.
  EXPECT_EQ(GetFileName(pageAfter), GetFileName(pageBefore));
  EXPECT_NE(ParentFolder(pageAfter), ParentFolder(pageBefore));
  EXPECT_EQ(ParentFolder(pageAfter), download_ + key + L"/");
}

TEST_F(BookPathsTest, FolderIsCreatedOnlyWhenAsked) {
  const std::wstring folder = BookFolder(L"s", L"new book", false);
  EXPECT_EQ(folder, download_ + BookKey(L"s", L"new book") + L"/");
  EXPECT_FALSE(PathExists(folder));
  EXPECT_EQ(BookFolder(L"s", L"new book", true), folder);
  EXPECT_TRUE(FolderExists(folder));
}

TEST_F(BookPathsTest, FilesAreNamedByDigestsInsideTheBookFolder) {
  const std::wstring folder = BookFolder(L"s", L"b", false);
  // Asking for a chapter path creates the book folder, although the BookFolder call above did not.
  // The id is digested, so its "../" parts do not reach the path.
  const std::wstring chapter = BookItemFilePath(L"s", L"b", L"../../c1");
  EXPECT_EQ(chapter, folder + Md5HexOfText(L"../../c1") + kChapterFileSuffix);
  EXPECT_TRUE(FolderExists(folder));
  EXPECT_EQ(BookAssetFilePath(L"s", L"b", L"img/1.png"),
            folder + Md5HexOfText(L"img/1.png") + kAssetFileSuffix);
  EXPECT_EQ(ChapterListPagePath(L"s", L"b"),
            folder + Md5HexOfText(DigestKeyText({L"s", L"b"})) + kChapterListPageSuffix);
  EXPECT_EQ(BookCoverPath(L"s", L"b"), folder + kCoverFileName);
  EXPECT_EQ(ExistingBookCoverPath(L"s", L"b"), L"");
  ASSERT_TRUE(WriteFileBytes(BookCoverPath(L"s", L"b"), std::string("jpeg")));
  EXPECT_EQ(BookFileIfExists(L"s", L"b"), folder + kCoverFileName);
}

TEST_F(BookPathsTest, PackagedArchiveNameIsCheckedBeforeItBecomesAPath) {
  const std::wstring folder = BookFolder(kServiceSourceName, L"12345", false);
  EXPECT_EQ(PackagedBookPath(L"12345"), folder + L"12345" + kPackagedBookSuffix);
  // An id such as 12345 is used as the file name unchanged. These ids are empty, climb folders, or
  // hold a slash, backslash or line break, so the digest of the id takes its place and the file
  // stays directly in the book folder.
  for (const wchar_t* id : {L"../../../etc/passwd", L"..", L"", L"a/b", L"a\\b", L"x\ny"}) {
    SCOPED_TRACE(Narrow(id));
    const std::wstring path = PackagedBookPath(id);
    const std::wstring bookFolder = BookFolder(kServiceSourceName, id, false);
    EXPECT_EQ(path, bookFolder + Md5HexOfText(id) + kPackagedBookSuffix);
    EXPECT_EQ(ParentFolder(path), bookFolder);
  }
}

}  // namespace
}  // namespace lumvel::test
