#pragma once

// Per-book folders and file names. Every book has a folder under the
// download folder named by an MD5 digest of its source name, its book id
// and the stored user's id; the files in it are named by MD5 digests of
// their item (the chapter id) and fixed suffixes. Outside texts (book ids,
// chapter ids, user ids) reach a path only through a digest or a check.
//
// Digested texts are built by DigestKeyText, which writes each part as its
// length, a colon and the part, with U+001F between parts; different lists
// of parts therefore never give the same text ("ab"+"c" and "a"+"bc" get
// different folders). Every path here reads the download folder setting and
// the stored user id afresh; nothing is cached.

#include <initializer_list>
#include <string>

namespace lumvel {

// Fixed file names and suffixes of a book folder.
inline constexpr wchar_t kChapterFileSuffix[] = L".txt";
inline constexpr wchar_t kAssetFileSuffix[] = L".res";
inline constexpr wchar_t kChapterListPageSuffix[] = L".htm";
inline constexpr wchar_t kCoverFileName[] = L"cover.jpg";
inline constexpr wchar_t kPackagedBookSuffix[] = L".zip";

// The unambiguous text that the folder and file names digest.
std::wstring DigestKeyText(std::initializer_list<std::wstring> parts);

// The 32-digit folder name of a book for an explicit user id ("" for
// nobody). Callers that move folders between users use it.
std::wstring BookKeyForUser(const std::wstring& source, const std::wstring& bookId,
                            const std::wstring& userId);

// The folder name of the book for the user stored in BookshelfDb::Instance.
std::wstring BookKey(const std::wstring& source, const std::wstring& bookId);

// Download folder + BookKey + "/". With `create` the folder (and missing
// parents) is created when it does not exist; otherwise it is only computed.
std::wstring BookFolder(const std::wstring& source, const std::wstring& bookId, bool create);

// The book folder (created) + md5 of the item + the chapter-file suffix.
std::wstring BookItemFilePath(const std::wstring& source, const std::wstring& bookId,
                              const std::wstring& item);
// The book folder (created) + md5 of the item + the asset suffix.
std::wstring BookAssetFilePath(const std::wstring& source, const std::wstring& bookId,
                               const std::wstring& item);
// The same two names inside a folder that BookFolder gave, for callers that
// name many files of one book ("" for an empty folder).
std::wstring BookItemFilePathIn(const std::wstring& folder, const std::wstring& item);
std::wstring BookAssetFilePathIn(const std::wstring& folder, const std::wstring& item);
// The book folder for an explicit user id, never created.
std::wstring BookFolderForUser(const std::wstring& source, const std::wstring& bookId,
                               const std::wstring& userId);
// The stored user's id that BookKey and BookFolder use.
std::wstring StoredPathUserId();
// The chapter-list page and the packaged archive inside a folder that
// BookFolder gave (BookFolder(kServiceSourceName, ...) for the archive),
// for callers that must not create folders ("" for an empty folder).
std::wstring ChapterListPagePathIn(const std::wstring& folder, const std::wstring& source,
                                   const std::wstring& bookId);
std::wstring PackagedBookPathIn(const std::wstring& folder, const std::wstring& bookId);
// The book folder (created) + md5 of (source, book id) + the page suffix; the
// file name does not depend on the user.
std::wstring ChapterListPagePath(const std::wstring& source, const std::wstring& bookId);
// The folder of the book under the service's own source (created) + the
// book id + the archive suffix. A book id that is not a plain file name
// (empty, "." or "..", a separator, a control character, too long) is
// replaced by its digest.
std::wstring PackagedBookPath(const std::wstring& bookId);
// The book folder (created) + the cover file name.
std::wstring BookCoverPath(const std::wstring& source, const std::wstring& bookId);
// BookCoverPath, or "" when no file is there.
std::wstring ExistingBookCoverPath(const std::wstring& source, const std::wstring& bookId);
inline std::wstring BookFileIfExists(const std::wstring& source, const std::wstring& bookId) {
  return ExistingBookCoverPath(source, bookId);
}

}  // namespace lumvel
