/*
 * Checks the path and file functions on real folders: path text first, then existence, deleting,
 * moving, writing, handles, searches and temporary files. Tests that write work in a TempDir of
 * their own and read contents back with test::ReadFileBytes. Much of the checking concerns what
 * stays on disk after a refused or failed call, not just its return value. Some tests change the
 * umask, the current folder or an environment variable, which belong to the whole process, and put
 * them back afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "foundation/FileSystem.h"
#include "foundation/TextConvert.h"
#include "tests/support/TempDir.h"

namespace lumvel {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;

// The functions under test take wide strings, so std::filesystem paths are converted here.
std::wstring W(const fs::path& path) { return PathFromNative(path.string()); }

// The fields change meaning with the test: JoinPath reads them as folder, name and result, the
// name table as path, file name and extension.
struct TextCase {
  const wchar_t* input;
  const wchar_t* second;
  const wchar_t* expected;
};

TEST(PathTextTest, JoinPath) {
  // Exactly one slash ends up between the parts, however many the folder had, and surrounding
  // quotes are removed from both. An empty name gives the folder with its slash, an empty folder
  // the bare name.
  const TextCase cases[] = {
      {L"/a/", L"b.txt", L"/a/b.txt"},
      {L"/a", L"b", L"/a/b"},
      {L"/a///", L"b", L"/a/b"},
      {L"/a", L"/x/y", L"/x/y"},  // an absolute name wins
      {L"\"/a b\"", L"\"c d.txt\"", L"/a b/c d.txt"},
      {L"", L"b", L"b"},
      {L"/a", L"", L"/a/"},
      {L"/", L"etc", L"/etc"},
      {L"rel", L"x", L"rel/x"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(JoinPath(c.input, c.second), c.expected) << c.input << " + " << c.second;
  }
}

TEST(PathTextTest, JoinPathInsideRefusesNamesThatLeaveTheFolder) {
  EXPECT_EQ(JoinPathInside(L"/base", L"a.txt"), L"/base/a.txt");
  EXPECT_EQ(JoinPathInside(L"/base/", L"sub/a.txt"), L"/base/sub/a.txt");
  // Dots within a longer name are harmless; only a part that is exactly "." or ".." is refused.
  EXPECT_EQ(JoinPathInside(L"/base", L"..a..txt"), L"/base/..a..txt");
  // The parts are judged as written, not by where the path would lead: "a/.." and "a/./b" stay
  // inside the folder and are refused all the same. Quotes do not hide an absolute path, and the
  // last name needs its explicit length to carry the zero.
  const std::wstring refused[] = {
      L"",
      L"..",
      L".",
      L"../x",
      L"a/../../x",
      L"a/..",
      L"/etc/passwd",
      L"\"/etc/passwd\"",
      L"a/./b",
      std::wstring(L"a\0b", 3),
  };
  for (const std::wstring& name : refused) {
    // The empty result is the refusal, so callers must test for it before using the path.
    EXPECT_EQ(JoinPathInside(L"/base", name), L"") << WideToUtf8(name);
  }
}

TEST(PathTextTest, AbsoluteParentAndNames) {
  EXPECT_TRUE(IsAbsolutePath(L"/x"));
  EXPECT_TRUE(IsAbsolutePath(L"//server/share"));
  EXPECT_FALSE(IsAbsolutePath(L"x/y"));
  EXPECT_FALSE(IsAbsolutePath(L""));

  EXPECT_EQ(ParentFolder(L"/a/b.txt"), L"/a/");
  // Without a slash the text comes back whole, so the result is not necessarily a folder.
  EXPECT_EQ(ParentFolder(L"b.txt"), L"b.txt");
  EXPECT_EQ(GrandparentFolder(L"/a/b/c.txt"), L"/a/");
  // A trailing slash means an empty file name, so this gives the same answer as a file inside
  // /a/b/.
  EXPECT_EQ(GrandparentFolder(L"/a/b/"), L"/a/");
  EXPECT_EQ(ReverseFindChar(L'/', L"/a/b"), 2);
  EXPECT_EQ(ReverseFindChar(L'/', L""), -1);

  const TextCase names[] = {
      // path, file name, extension
      {L"/a/book.txt", L"book.txt", L".txt"},
      {L"/x.y/file", L"file", L""},
      {L"a.tar.gz", L"a.tar.gz", L".gz"},
      {L"/a/", L"", L""},
  };
  for (const TextCase& c : names) {
    // The extension is looked for in the file name only, so the dot in the folder "x.y" does not
    // count. Of "a.tar.gz" just the last part is taken.
    EXPECT_EQ(GetFileName(c.input), c.second) << c.input;
    EXPECT_EQ(GetExtension(c.input), c.expected) << c.input;
  }
  EXPECT_EQ(GetFileTitlePart(L"/a/book.txt"), L"book");
  EXPECT_EQ(GetFileTitlePart(L"/a/book"), L"book");
  // The title "abcdefghij" has 10 characters and is cut to 8, then "~" and the extension follow.
  // The 5 of "short" stay as they are.
  EXPECT_EQ(ShortDisplayName(L"/a/abcdefghij.txt"), L"abcdefgh~.txt");
  EXPECT_EQ(ShortDisplayName(L"short.txt"), L"short.txt");
}

TEST(FileSystemTest, ExistenceTests) {
  TempDir dir;
  const std::wstring folder = W(dir.Path());
  const std::wstring file = JoinPath(folder, L"f.txt");
  ASSERT_TRUE(WriteFileBytes(file, "abc"));

  EXPECT_TRUE(PathExists(folder + L"/"));
  // Surrounding quotes and trailing slashes are tolerated, as in JoinPath.
  EXPECT_TRUE(PathExists(L"\"" + folder + L"\""));
  EXPECT_TRUE(FolderExists(folder + L"///"));
  EXPECT_FALSE(FileExists(folder));
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(FolderExists(file));
  EXPECT_FALSE(PathExists(JoinPath(folder, L"missing")));
  // Empty text is no path; it does not stand for the current folder.
  EXPECT_FALSE(PathExists(L""));

  EXPECT_EQ(GetFileSize64(file), 3u);
  // A folder and a missing path both report 0, just like an empty file, so the size does not prove
  // that a file exists.
  EXPECT_EQ(GetFileSize64(folder), 0u);
  EXPECT_EQ(GetFileSize64(JoinPath(folder, L"missing")), 0u);
}

TEST(FileSystemTest, IsFolderEmpty) {
  TempDir dir;
  const std::wstring folder = W(dir.Path());
  EXPECT_TRUE(IsFolderEmpty(folder));
  // A missing folder counts as empty.
  EXPECT_TRUE(IsFolderEmpty(JoinPath(folder, L"missing")));
  ASSERT_TRUE(WriteFileBytes(JoinPath(folder, L"zero"), ""));
  // For a file the answer depends on its size: zero bytes is empty, one byte is not.
  EXPECT_TRUE(IsFolderEmpty(JoinPath(folder, L"zero")));
  ASSERT_TRUE(WriteFileBytes(JoinPath(folder, L"one"), "1"));
  EXPECT_FALSE(IsFolderEmpty(JoinPath(folder, L"one")));

  TempDir other;
  ASSERT_TRUE(CreateFolderChain(JoinPath(W(other.Path()), L"sub")));
  // A single empty subfolder is enough to make the folder count as not empty.
  EXPECT_FALSE(IsFolderEmpty(W(other.Path())));
}

TEST(FileSystemTest, DeleteFolderTreeCountsEverythingIncludingReadOnlyFiles) {
  TempDir dir;
  const std::wstring root = JoinPath(W(dir.Path()), L"tree");
  ASSERT_TRUE(CreateFolderChain(JoinPath(root, L"sub")));
  ASSERT_TRUE(WriteFileBytes(JoinPath(root, L"a"), "a"));
  ASSERT_TRUE(WriteFileBytes(JoinPath(root, L"b"), "b"));
  ASSERT_TRUE(WriteFileBytes(JoinPath(root, L"sub/c"), "c"));
  // Removes the write permission of one file, which must not stop the deletion.
  ASSERT_EQ(::chmod(PathToNative(JoinPath(root, L"b")).c_str(), 0444), 0);

  // Counts the files a, b and sub/c, the folder sub, and the tree's own folder.
  EXPECT_EQ(DeleteFolderTree(root + L"/"), 5u);
  EXPECT_FALSE(PathExists(root));
}

TEST(FileSystemTest, DeleteFolderTreeDoesNotFollowLinks) {
  TempDir dir;
  const std::wstring root = JoinPath(W(dir.Path()), L"tree");
  const std::wstring outside = JoinPath(W(dir.Path()), L"outside");
  ASSERT_TRUE(CreateFolderChain(root));
  ASSERT_TRUE(CreateFolderChain(outside));
  ASSERT_TRUE(WriteFileBytes(JoinPath(outside, L"keep"), "k"));
  // Following this link would delete "keep", which lies outside the tree.
  ASSERT_EQ(::symlink(PathToNative(outside).c_str(), PathToNative(JoinPath(root, L"link")).c_str()),
            0);

  EXPECT_EQ(DeleteFolderTree(root), 2u);  // the link and the folder
  EXPECT_TRUE(FileExists(JoinPath(outside, L"keep")));
  // A link given as the tree itself is left alone.
  const std::wstring linkRoot = JoinPath(W(dir.Path()), L"linkroot");
  ASSERT_EQ(::symlink(PathToNative(outside).c_str(), PathToNative(linkRoot).c_str()), 0);
  // Zero entries: neither the link nor the folder behind it is touched.
  EXPECT_EQ(DeleteFolderTree(linkRoot), 0u);
  EXPECT_TRUE(FileExists(JoinPath(outside, L"keep")));
}

TEST(FileSystemTest, DeleteFolderTreeLeavesTheCurrentFolder) {
  TempDir dir;
  const std::wstring root = JoinPath(W(dir.Path()), L"a/b");
  ASSERT_TRUE(CreateFolderChain(root));
  std::wstring before;
  ASSERT_TRUE(GetCurrentFolder(before));
  // Puts the process inside the folder that is about to be deleted.
  ASSERT_EQ(::chdir(PathToNative(root).c_str()), 0);
  EXPECT_EQ(DeleteFolderTree(root), 1u);
  std::wstring now;
  ASSERT_TRUE(GetCurrentFolder(now));
  // GrandparentFolder drops "b" and then "a", so the process now stands in the temporary folder
  // itself, two levels above the deleted one.
  EXPECT_EQ(now + L"/", GrandparentFolder(root));
  // Goes back before the temporary folder is removed, or later tests would run in a folder that no
  // longer exists.
  ASSERT_EQ(::chdir(PathToNative(before).c_str()), 0);
}

TEST(FileSystemTest, CreateFolderChain) {
  TempDir dir;
  const std::wstring base = W(dir.Path());
  EXPECT_TRUE(CreateFolderChain(JoinPath(base, L"a/b/c")));
  EXPECT_TRUE(FolderExists(JoinPath(base, L"a/b/c")));
  EXPECT_TRUE(CreateFolderChain(JoinPath(base, L"a/b/c")));  // already there

  ASSERT_TRUE(WriteFileBytes(JoinPath(base, L"file"), "x"));
  // A file in the way is an error, both as the last part and in the middle of the chain.
  EXPECT_FALSE(CreateFolderChain(JoinPath(base, L"file")));
  EXPECT_FALSE(CreateFolderChain(JoinPath(base, L"file/below")));
  EXPECT_FALSE(CreateFolderChain(L""));
}

TEST(FileSystemTest, ListFilesGivesFullPathsOfFilesAndFolders) {
  TempDir dir;
  const std::wstring base = W(dir.Path());
  ASSERT_TRUE(WriteFileBytes(JoinPath(base, L"file.txt"), "x"));
  ASSERT_TRUE(CreateFolderChain(JoinPath(base, L"sub")));
  // The old entry must vanish: ListFiles replaces the list and does not append to it.
  std::vector<std::wstring> out = {L"stale"};
  ListFiles(base + L"/", out);
  // The system returns folder entries in no fixed order.
  std::sort(out.begin(), out.end());
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], JoinPath(base, L"file.txt"));
  EXPECT_EQ(out[1], JoinPath(base, L"sub"));

  // A missing folder gives no error, only an empty list, here cleared of the two entries from
  // before.
  ListFiles(JoinPath(base, L"missing"), out);
  EXPECT_TRUE(out.empty());
}

TEST(FileSystemTest, RenameFileNeverReplaces) {
  TempDir dir;
  const std::wstring a = JoinPath(W(dir.Path()), L"a");
  const std::wstring b = JoinPath(W(dir.Path()), L"b");
  ASSERT_TRUE(WriteFileBytes(a, "A"));
  EXPECT_TRUE(RenameFile(b, a));  // to, from
  EXPECT_FALSE(FileExists(a));
  ASSERT_TRUE(WriteFileBytes(a, "A2"));
  // A plain POSIX rename would silently replace "b". Here the call is refused, and both files keep
  // their contents.
  EXPECT_FALSE(RenameFile(b, a));
  EXPECT_EQ(ReadFileBytes(PathToNative(b)), "A");
  EXPECT_EQ(ReadFileBytes(PathToNative(a)), "A2");
}

TEST(FileSystemTest, MoveFolderMovesEverythingAndRemovesTheSource) {
  TempDir dir;
  const std::wstring from = JoinPath(W(dir.Path()), L"from");
  // The parent "deep" does not exist yet, so the move has to create it.
  const std::wstring to = JoinPath(W(dir.Path()), L"deep/to");
  ASSERT_TRUE(CreateFolderChain(JoinPath(from, L"sub")));
  ASSERT_TRUE(WriteFileBytes(JoinPath(from, L"one"), "1"));
  ASSERT_TRUE(WriteFileBytes(JoinPath(from, L"sub/two"), "2"));

  EXPECT_TRUE(MoveFolder(from, to));
  EXPECT_FALSE(PathExists(from));
  EXPECT_EQ(ReadFileBytes(PathToNative(JoinPath(to, L"one"))), "1");
  EXPECT_EQ(ReadFileBytes(PathToNative(JoinPath(to, L"sub/two"))), "2");
}

TEST(FileSystemTest, MoveFolderReportsEntriesThatStay) {
  TempDir dir;
  const std::wstring from = JoinPath(W(dir.Path()), L"from");
  const std::wstring to = JoinPath(W(dir.Path()), L"to");
  ASSERT_TRUE(CreateFolderChain(from));
  // This name exists on both sides with different contents, while "free" has no counterpart.
  ASSERT_TRUE(WriteFileBytes(JoinPath(from, L"clash"), "new"));
  ASSERT_TRUE(WriteFileBytes(JoinPath(from, L"free"), "free"));
  ASSERT_TRUE(CreateFolderChain(to));
  ASSERT_TRUE(WriteFileBytes(JoinPath(to, L"clash"), "old"));

  // False means that something stayed behind, not that nothing moved: "free" has arrived, and
  // "clash" is unchanged on both sides.
  EXPECT_FALSE(MoveFolder(from, to));
  EXPECT_EQ(ReadFileBytes(PathToNative(JoinPath(to, L"clash"))), "old");  // nothing lost
  EXPECT_EQ(ReadFileBytes(PathToNative(JoinPath(from, L"clash"))), "new");
  EXPECT_EQ(ReadFileBytes(PathToNative(JoinPath(to, L"free"))), "free");

  EXPECT_FALSE(MoveFolder(JoinPath(W(dir.Path()), L"missing"), to));
}

TEST(FileSystemTest, WritesReplaceWholeFilesAndLeaveNoTemporaries) {
  TempDir dir;
  const std::wstring base = W(dir.Path());
  const std::wstring file = JoinPath(base, L"out.bin");
  // The explicit length carries the zero byte in the middle, which must reach the file.
  EXPECT_TRUE(WriteFileBytes(file, std::string("a\0b", 3)));
  EXPECT_EQ(ReadFileBytes(PathToNative(file)), std::string("a\0b", 3));
  EXPECT_TRUE(WriteFileBytes(file, "shorter"));
  EXPECT_EQ(ReadFileBytes(PathToNative(file)), "shorter");
  // Writing nothing is valid and leaves an existing file of 0 bytes.
  EXPECT_TRUE(WriteFileBytes(file, ""));
  EXPECT_TRUE(FileExists(file));
  EXPECT_EQ(GetFileSize64(file), 0u);
  // Only the first 3 bytes are written.
  EXPECT_TRUE(WriteFileData(file, "abcdef", 3));
  EXPECT_EQ(ReadFileBytes(PathToNative(file)), "abc");
  // A count beyond the end is limited to the 2 bytes that are there.
  EXPECT_TRUE(WriteFileData(file, "ab", 99));
  EXPECT_EQ(ReadFileBytes(PathToNative(file)), "ab");

  ByteBuffer buffer(4);
  std::copy_n("wxyz", 4, buffer.Data);
  EXPECT_TRUE(WriteByteBufferFile(file, buffer));
  EXPECT_EQ(ReadFileBytes(PathToNative(file)), "wxyz");
  // An unallocated buffer is refused, unlike the empty string above.
  EXPECT_FALSE(WriteByteBufferFile(file, ByteBuffer()));
  EXPECT_FALSE(WriteByteBufferFile(L"", buffer));

  std::vector<std::wstring> entries;
  ListFiles(base, entries);
  // Only the target remains after all these writes, including the refused ones.
  EXPECT_EQ(entries, std::vector<std::wstring>{file});

  // Close to the usual limit of 255 bytes for a file name, so a temporary name made by adding a
  // longer suffix to this one would not fit.
  const std::wstring longName = JoinPath(base, std::wstring(250, L'n'));
  EXPECT_TRUE(WriteFileBytes(longName, "long"));
  EXPECT_EQ(ReadFileBytes(PathToNative(longName)), "long");
}

TEST(FileSystemTest, FailedWritesKeepTheOldFile) {
  TempDir dir;
  const std::wstring base = W(dir.Path());
  EXPECT_FALSE(WriteFileBytes(L"", "x"));
  // Missing parent folders are not created by a write.
  EXPECT_FALSE(WriteFileBytes(JoinPath(base, L"missing/f"), "x"));
  EXPECT_FALSE(WriteFileBytes(base, "x"));  // a folder is not replaced
  EXPECT_TRUE(FolderExists(base));

  const std::wstring file = JoinPath(base, L"keep");
  ASSERT_TRUE(WriteFileBytes(file, "old"));
  if (::geteuid() != 0) {  // root ignores permissions
    // The folder loses its write permission while the file itself stays writable. The write must
    // still fail, because the new content needs a new entry in the folder before it can replace
    // the old file.
    ASSERT_EQ(::chmod(PathToNative(base).c_str(), 0555), 0);
    EXPECT_FALSE(WriteFileBytes(file, "new"));
    // Write permission is needed again to clean up the temporary folder.
    ASSERT_EQ(::chmod(PathToNative(base).c_str(), 0755), 0);
    EXPECT_EQ(ReadFileBytes(PathToNative(file)), "old");
  }
}

// Writes without their own flush replace files as whole as flushed ones do;
// one flush of the file system then settles them all.
TEST(FileSystemTest, UnflushedWritesAndOneFlush) {
  TempDir dir;
  const std::wstring base = W(dir.Path());
  const std::wstring file = JoinPath(base, L"chapter.txt");
  EXPECT_TRUE(WriteFileBytesUnflushed(file, "first"));
  // The second write replaces the first completely, although nothing has been flushed in between.
  EXPECT_TRUE(WriteFileBytesUnflushed(file, "second, longer"));
  EXPECT_EQ(ReadFileBytes(PathToNative(file)), "second, longer");
  EXPECT_FALSE(WriteFileBytesUnflushed(base, "x"));  // a folder is not replaced
  EXPECT_FALSE(WriteFileBytesUnflushed(JoinPath(base, L"missing/f"), "x"));
  std::vector<std::wstring> entries;
  ListFiles(base, entries);
  EXPECT_EQ(entries, std::vector<std::wstring>{file});  // no temporaries left
  EXPECT_TRUE(FlushFileSystem(base));
  // Either a folder or a file may name the file system to flush, but it must exist.
  EXPECT_TRUE(FlushFileSystem(file));
  EXPECT_FALSE(FlushFileSystem(JoinPath(base, L"missing")));
}

// Files created in place: only where nothing stands yet, never through a
// link, nothing left behind when refused.
TEST(FileSystemTest, CreatedFilesOnlyWhereNothingStands) {
  TempDir dir;
  const std::wstring base = W(dir.Path());
  const std::wstring file = JoinPath(base, L"new.txt");
  EXPECT_TRUE(CreateFileBytesUnflushed(file, "first"));
  EXPECT_EQ(ReadFileBytes(PathToNative(file)), "first");
  // Unlike the replacing writers, this one refuses an existing file and leaves its content alone.
  EXPECT_FALSE(CreateFileBytesUnflushed(file, "second"));
  EXPECT_EQ(ReadFileBytes(PathToNative(file)), "first");
  // The link points to a file that does not exist. Opening it in the ordinary way would create
  // target.txt, so both the result and the target are checked.
  const std::wstring link = JoinPath(base, L"link.txt");
  ASSERT_EQ(::symlink(PathToNative(JoinPath(base, L"target.txt")).c_str(),
                      PathToNative(link).c_str()),
            0);
  EXPECT_FALSE(CreateFileBytesUnflushed(link, "x"));
  EXPECT_FALSE(FileExists(JoinPath(base, L"target.txt")));
  EXPECT_FALSE(CreateFileBytesUnflushed(JoinPath(base, L"missing/f"), "x"));
  EXPECT_FALSE(CreateFileBytesUnflushed(base, "x"));
  struct stat status;
  // Clears group write and all rights of others: 0666 without 027 is 0640.
  const mode_t old = ::umask(027);
  const std::wstring masked = JoinPath(base, L"masked.txt");
  // The result is kept and checked only after the umask is back, so a failure here cannot leave
  // the changed mask to later tests.
  const bool wrote = CreateFileBytesUnflushed(masked, "x");
  ::umask(old);
  ASSERT_TRUE(wrote);
  ASSERT_EQ(::stat(PathToNative(masked).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST(FileSystemTest, NewFilesFollowTheUmaskReplacedFilesKeepTheirMode) {
  TempDir dir;
  const std::wstring base = W(dir.Path());
  // 0666 without 077 leaves 0600 for a new file.
  const mode_t old = ::umask(077);
  const std::wstring fresh = JoinPath(base, L"fresh");
  const bool wrote = WriteFileBytes(fresh, "x");
  ::umask(old);
  ASSERT_TRUE(wrote);
  struct stat status;
  ASSERT_EQ(::stat(PathToNative(fresh).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  // A mode that the write would not choose by itself; the replacement has to carry it over from
  // the old file.
  ASSERT_EQ(::chmod(PathToNative(fresh).c_str(), 0640), 0);
  ASSERT_TRUE(WriteFileBytes(fresh, "y"));
  ASSERT_EQ(::stat(PathToNative(fresh).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);

  // The private writer does not carry the mode over: the file had 0640 and ends with 0600.
  ASSERT_TRUE(WritePrivateFileBytes(fresh, "secret"));
  ASSERT_EQ(::stat(PathToNative(fresh).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFileBytes(PathToNative(fresh)), "secret");

  // Under a permissive umask a new file is readable by others, a new
  // private one never.
  const mode_t before = ::umask(022);
  const std::wstring open = JoinPath(base, L"open");
  const std::wstring secret = JoinPath(base, L"secret");
  // Both files are created under the same mask 022, which gives 0644 for the ordinary one, while
  // the private one does not depend on it.
  const bool wroteBoth = WriteFileBytesUnflushed(open, "x") && WritePrivateFileBytes(secret, "k");
  ::umask(before);
  ASSERT_TRUE(wroteBoth);
  ASSERT_EQ(::stat(PathToNative(open).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat(PathToNative(secret).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(FileSystemTest, WriteTextFileUsesTheAnsiCodePage) {
  TempDir dir;
  const std::wstring file = JoinPath(W(dir.Path()), L"t.txt");
  ASSERT_TRUE(WriteTextFile(L"\u4e2da\U0001F600", file));
  // The emoji has no form in the code page and is written as "_", while the other characters are
  // converted normally.
  EXPECT_EQ(ReadFileBytes(PathToNative(file)), WideToAnsi(L"\u4e2d") + "a_");
}

TEST(FileSystemTest, DeletionHelpers) {
  TempDir dir;
  const std::wstring file = JoinPath(W(dir.Path()), L"ro");
  ASSERT_TRUE(WriteFileBytes(file, "x"));
  // Read-only files are what ForceDeleteFile must cope with.
  ASSERT_EQ(::chmod(PathToNative(file).c_str(), 0444), 0);
  EXPECT_TRUE(ForceDeleteFile(file));
  EXPECT_FALSE(FileExists(file));
  // Deleting something that is already gone is reported as failure, and RemoveFile below does the
  // same.
  EXPECT_FALSE(ForceDeleteFile(file));

  ASSERT_TRUE(WriteFileBytes(file, "x"));
  EXPECT_TRUE(RemoveFile(file));
  EXPECT_FALSE(RemoveFile(file));
}

TEST(FileSystemTest, FileHandleReadsAndReportsSize) {
  TempDir dir;
  const std::wstring file = JoinPath(W(dir.Path()), L"h");
  ASSERT_TRUE(WriteFileBytes(file, "hello"));
  FileHandle handle;
  char buffer[16];
  uint32_t got = 7;
  EXPECT_FALSE(handle.Read(buffer, sizeof buffer, got));  // closed
  ASSERT_TRUE(handle.OpenForReading(file));
  uint64_t size = 0;
  ASSERT_TRUE(handle.GetSize(size));
  EXPECT_EQ(size, 5u);
  // Refused even on an open file, and without moving the position, as the full "hello" read next
  // shows.
  EXPECT_FALSE(handle.Read(nullptr, 4, got));
  ASSERT_TRUE(handle.Read(buffer, sizeof buffer, got));
  EXPECT_EQ(std::string(buffer, got), "hello");
  // The end of the file returns false just as an error does, so a loop on Read stops in both
  // cases.
  EXPECT_FALSE(handle.Read(buffer, sizeof buffer, got));  // end of file
  EXPECT_TRUE(handle.Close());
  EXPECT_FALSE(handle.IsOpen());
  // After Close the handle refuses further calls, as it did before it was opened.
  EXPECT_FALSE(handle.GetSize(size));
  EXPECT_FALSE(handle.OpenForReading(JoinPath(W(dir.Path()), L"missing")));
}

TEST(FileSystemTest, FindEntriesOfAFolder) {
  TempDir dir;
  const std::wstring base = W(dir.Path());
  ASSERT_TRUE(WriteFileBytes(JoinPath(base, L"a.txt"), "12"));
  ASSERT_TRUE(WriteFileBytes(JoinPath(base, L"b.dat"), "1"));
  ASSERT_TRUE(CreateFolderChain(JoinPath(base, L"sub")));

  // Made by Create and given back by Release, which also sets the caller's pointer to null.
  FindHandle* holder = FindHandle::Create();
  FindEntry entry;
  std::vector<std::wstring> names;
  int dots = 0;
  // The first call opens the search and already delivers an entry, so the body runs before
  // FindNextEntry is called.
  for (bool more = FindFirstEntry(entry, *holder, JoinPath(base, L"*")); more;
       more = FindNextEntry(entry, *holder)) {
    // "." and ".." are delivered like other entries, and callers that walk a folder have to skip
    // them.
    if (entry.IsDotEntry()) {
      ++dots;
      continue;
    }
    names.push_back(entry.name);
    if (entry.name == L"sub") {
      EXPECT_TRUE(entry.attributes & kAttributeDirectory);
    }
    if (entry.name == L"a.txt") {
      EXPECT_EQ(entry.size, 2u);
    }
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(dots, 2);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"a.txt", L"b.dat", L"sub"}));

  // The same holder starts a new search without being released first. Only one name matches, so
  // the next step ends it.
  ASSERT_TRUE(FindFirstEntry(entry, *holder, JoinPath(base, L"*.txt")));  // reopens
  EXPECT_EQ(entry.name, L"a.txt");
  EXPECT_FALSE(FindNextEntry(entry, *holder));
  EXPECT_FALSE(FindFirstEntry(entry, *holder, JoinPath(base, L"*.none")));
  FindHandle::Release(holder);
  EXPECT_EQ(holder, nullptr);

  FindEntry one;
  // The full path serves as the search pattern and matches exactly one entry.
  ASSERT_TRUE(GetFileSizeByFind(JoinPath(base, L"a.txt"), one));
  EXPECT_EQ(one.size, 2u);
  EXPECT_EQ(one.name, L"a.txt");
  EXPECT_EQ(one.attributes, kAttributeNormal);
  EXPECT_FALSE(GetFileSizeByFind(JoinPath(base, L"none"), one));
}

TEST(FileSystemTest, FoldersOfTheProcess) {
  std::wstring temp;
  {
    TempDir dir;
    test::ScopedEnv env("TMPDIR", dir.Path().string());
    ASSERT_TRUE(GetTempFolder(temp));
    EXPECT_EQ(temp, W(dir.Path()) + L"/");
  }
  {
    // A TMPDIR that is not a folder is passed over in favour of /tmp/.
    test::ScopedEnv env("TMPDIR", "/no/such/folder");
    ASSERT_TRUE(GetTempFolder(temp));
    EXPECT_EQ(temp, L"/tmp/");
  }
  std::wstring current;
  ASSERT_TRUE(GetCurrentFolder(current));
  EXPECT_TRUE(IsAbsolutePath(current));

  std::wstring full;
  int32_t filePart = -1;
  ASSERT_TRUE(GetFullPath(L"/a/./b/../c.txt", full, filePart));
  EXPECT_EQ(full, L"/a/c.txt");
  // The index at which the file name begins: "/a/" takes 0 to 2, so c.txt starts at 3.
  EXPECT_EQ(filePart, 3);
  ASSERT_TRUE(GetFullPath(L"x.txt", full, filePart));
  EXPECT_EQ(full, JoinPath(current, L"x.txt"));
  ASSERT_TRUE(GetFullPath(L"/a/b/", full, filePart));
  EXPECT_EQ(full, L"/a/b/");
  // With a trailing slash there is no file name, and the index equals the length of the path.
  EXPECT_EQ(filePart, 5);

  const std::wstring module = GetModulePath();
  EXPECT_TRUE(FileExists(module));
  // The name of the running test program, so the executable has to be called this for the test to
  // pass.
  EXPECT_EQ(GetFileName(module), L"foundation_tests");
}

TEST(FileSystemTest, TempFileDeletesWhatItOwns) {
  TempDir dir;
  const std::wstring base = W(dir.Path());
  std::wstring first, second;
  {
    TempFile temp;
    ASSERT_TRUE(temp.CreateIn(base, L"lv", first));
    EXPECT_TRUE(FileExists(first));
    EXPECT_EQ(GetFileName(first).substr(0, 2), L"lv");
    // The object owns one file at a time: creating the second deletes the first.
    ASSERT_TRUE(temp.CreateIn(base, L"lv", second));
    EXPECT_NE(first, second);
    EXPECT_FALSE(FileExists(first));
    EXPECT_EQ(temp.Path(), second);
  }
  // The second file went with the object at the end of the block.
  EXPECT_FALSE(FileExists(second));

  test::ScopedEnv env("TMPDIR", dir.Path().string());
  TempFile temp;
  std::wstring path;
  ASSERT_TRUE(temp.CreateInTempFolder(L"tf", path));
  EXPECT_EQ(ParentFolder(path), base + L"/");
  TempFile bad;
  EXPECT_FALSE(bad.CreateIn(JoinPath(base, L"missing"), L"x", path));
  // A failed creation owns nothing, so the destructor has nothing to delete.
  EXPECT_FALSE(bad.Owned());
}

}  // namespace
}  // namespace lumvel
