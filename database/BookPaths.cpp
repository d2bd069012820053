/*
 * Builds the paths of a book's folder and of the files in it. The key functions digest source,
 * book id and user id into a folder name, FolderFor puts that under the configured download
 * folder, and the functions ending in In add a file name to a folder already computed. An empty
 * folder string means that no download folder is set, and InFolder passes that emptiness on to
 * every file path. The variants that take source and book id look up the stored user again on each
 * call, so a change of user changes their results.
 */
#include "database/BookPaths.h"

#include "database/Database.h"
#include "database/SourceNames.h"
#include "foundation/Digest.h"
#include "foundation/FileSystem.h"
#include "foundation/Settings.h"

namespace lumvel {

namespace {

constexpr wchar_t kPartSeparator = L'\x1F';
constexpr size_t kMaxFileStem = 100;

std::wstring StoredUserId() {
  UserProfile profile;
  BookshelfDb::Instance().LoadUserProfile(profile);
  return profile.UserId;
}

// "" when there is no download folder, so that no path falls back to the
// current folder.
std::wstring FolderFor(const std::wstring& key, bool create) {
  std::wstring folder = AppSettings::Instance().GetDownloadFolder();
  if (folder.empty()) return L"";
  // The setting may come with or without a trailing separator; adding one only when it is missing
  // avoids a doubled one.
  if (folder.back() != kPathSeparator) folder += kPathSeparator;
  folder += key;
  folder += kPathSeparator;
  if (create && !PathExists(folder)) CreateFolderChain(folder);
  return folder;
}

std::wstring InFolder(const std::wstring& folder, const std::wstring& name) {
  return folder.empty() ? std::wstring() : folder + name;
}

// The length limit is inclusive: 100 characters pass and 101 do not. The suffix is added later and
// is not counted.
bool IsPlainFileStem(const std::wstring& name) {
  if (name.empty() || name.size() > kMaxFileStem || name == L"." || name == L"..") return false;
  for (wchar_t c : name) {
    if (c < 0x20 || c == 0x7F || c == L'/' || c == L'\\') return false;
  }
  return true;
}

}  // namespace

// The parts "ab" and "c" give "2:ab", U+001F, "1:c", while "a" and "bc" give "1:a", U+001F,
// "2:bc". Any change to this format changes the digests, and files stored under the old names
// would no longer be found.
std::wstring DigestKeyText(std::initializer_list<std::wstring> parts) {
  std::wstring text;
  bool first = true;
  for (const std::wstring& part : parts) {
    if (!first) text += kPartSeparator;
    first = false;
    text += std::to_wstring(part.size());
    text += L':';
    text += part;
  }
  return text;
}

std::wstring BookKeyForUser(const std::wstring& source, const std::wstring& bookId,
                            const std::wstring& userId) {
  return Md5HexOfText(DigestKeyText({source, bookId, userId}));
}

std::wstring BookKey(const std::wstring& source, const std::wstring& bookId) {
  return BookKeyForUser(source, bookId, StoredUserId());
}

std::wstring StoredPathUserId() { return StoredUserId(); }

std::wstring BookFolderForUser(const std::wstring& source, const std::wstring& bookId,
                               const std::wstring& userId) {
  return FolderFor(BookKeyForUser(source, bookId, userId), false);
}

std::wstring BookFolder(const std::wstring& source, const std::wstring& bookId, bool create) {
  return FolderFor(BookKey(source, bookId), create);
}

// The chapter file and the asset of one item share the same digest and differ only in their
// suffix.
std::wstring BookItemFilePathIn(const std::wstring& folder, const std::wstring& item) {
  return InFolder(folder, Md5HexOfText(item) + kChapterFileSuffix);
}

std::wstring BookAssetFilePathIn(const std::wstring& folder, const std::wstring& item) {
  return InFolder(folder, Md5HexOfText(item) + kAssetFileSuffix);
}

std::wstring BookItemFilePath(const std::wstring& source, const std::wstring& bookId,
                              const std::wstring& item) {
  return BookItemFilePathIn(BookFolder(source, bookId, true), item);
}

std::wstring BookAssetFilePath(const std::wstring& source, const std::wstring& bookId,
                               const std::wstring& item) {
  return BookAssetFilePathIn(BookFolder(source, bookId, true), item);
}

std::wstring ChapterListPagePathIn(const std::wstring& folder, const std::wstring& source,
                                   const std::wstring& bookId) {
  return InFolder(folder, Md5HexOfText(DigestKeyText({source, bookId})) + kChapterListPageSuffix);
}

std::wstring ChapterListPagePath(const std::wstring& source, const std::wstring& bookId) {
  return ChapterListPagePathIn(BookFolder(source, bookId, true), source, bookId);
}

// A rejected id is digested as it stands, without the length prefix of DigestKeyText.
std::wstring PackagedBookPathIn(const std::wstring& folder, const std::wstring& bookId) {
  const std::wstring stem = IsPlainFileStem(bookId) ? bookId : Md5HexOfText(bookId);
  return InFolder(folder, stem + kPackagedBookSuffix);
}

std::wstring PackagedBookPath(const std::wstring& bookId) {
  return PackagedBookPathIn(BookFolder(kServiceSourceName, bookId, true), bookId);
}

std::wstring BookCoverPath(const std::wstring& source, const std::wstring& bookId) {
  return InFolder(BookFolder(source, bookId, true), kCoverFileName);
}

// The lookup goes through BookCoverPath, so it creates the book folder even when there is no
// cover.
std::wstring ExistingBookCoverPath(const std::wstring& source, const std::wstring& bookId) {
  std::wstring path = BookCoverPath(source, bookId);
  return FileExists(path) ? path : std::wstring();
}

}  // namespace lumvel
