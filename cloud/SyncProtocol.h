#pragma once

// What the sync client says to the product's service: the request addresses
// (all on the sync base of the settings; "" when the sync is off), the JSON
// texts written for a book, a group and the reading settings, and the member
// names that replies share with them.
//
// Texts inside the written JSON are JSON strings holding EscapeUtf16Units of
// the text; the whole JSON then travels percent-encoded as UTF-8. Free values
// of an address (user id, application key, names) are percent-encoded, so
// none of them can add a parameter, a path step or a body of its own.

#include <json/value.h>

#include <cstdint>
#include <string>

#include "database/Database.h"
#include "foundation/Records.h"

namespace lumvel {

// ---- Member names ----

namespace sync_member {
// Book JSON (24 members).
inline constexpr char kKey[] = "bookKey";
inline constexpr char kSource[] = "source";
inline constexpr char kReadChapterId[] = "readChapterId";
inline constexpr char kReadChapterTitle[] = "readChapterTitle";
inline constexpr char kLastOpenTime[] = "lastOpenTime";
inline constexpr char kId[] = "bookUuid";
inline constexpr char kSerialState[] = "serialState";
inline constexpr char kUpdateTime[] = "updateTime";
inline constexpr char kAddedTime[] = "addedTime";
inline constexpr char kExtraInfo[] = "extraInfo";
inline constexpr char kHasUpdate[] = "hasUpdate";
inline constexpr char kGroup[] = "group";
inline constexpr char kOnShelf[] = "onShelf";
inline constexpr char kRead[] = "isRead";
inline constexpr char kExtraFlag[] = "extraFlag";
inline constexpr char kPageUrl[] = "pageUrl";
inline constexpr char kChapterListUrl[] = "chapterListUrl";
inline constexpr char kUrlSource[] = "urlSource";
inline constexpr char kName[] = "name";
inline constexpr char kAuthor[] = "author";
inline constexpr char kSiteTitle[] = "siteTitle";
inline constexpr char kCoverUrl[] = "coverUrl";
inline constexpr char kIntro[] = "intro";
inline constexpr char kLatestChapter[] = "latestChapter";

// Group JSON; the id member is also the settings revision member and the
// book id of a shelf-list entry.
inline constexpr char kGuid[] = "guid";
inline constexpr char kGroupName[] = "groupName";
inline constexpr char kOrder[] = "order";

// Settings JSON: the revision is kGuid, each reading setting's member its
// syncMember (kReadingSettings). The older line-spacing member that only
// replies carry:
inline constexpr char kOldLineSpacing[] = "lineSpace";

// Group-list entries: the name the service keys the group by.
inline constexpr char kGroupKey[] = "groupKey";

// Shelf-list entries: source and key beside the data member, and the data's
// own members.
inline constexpr char kShelfSource[] = "shelfSource";
inline constexpr char kShelfKey[] = "shelfKey";
inline constexpr char kShelfLatestChapter[] = "newestChapter";
inline constexpr char kShelfCoverUrl[] = "cover";
inline constexpr char kShelfAddedTime[] = "addTime";
inline constexpr char kShelfLastOpenTime[] = "openTime";

// Book-list entries: the service's own members.
inline constexpr char kServiceSiteTitle[] = "svcSite";
inline constexpr char kServiceLatestChapter[] = "svcLatest";
inline constexpr char kServiceName[] = "svcName";
inline constexpr char kServiceAuthor[] = "svcAuthor";
inline constexpr char kServiceCoverUrl[] = "svcCover";
inline constexpr char kServiceIntro[] = "svcIntro";
inline constexpr char kServiceListId[] = "listId";
inline constexpr char kServiceSerialState[] = "svcState";
}  // namespace sync_member

// Serial-state texts. In JSON: the first when the book is complete
// (Serialising 0), the second otherwise. In an address: the first when
// Serialising is exactly 1, the second otherwise.
inline constexpr wchar_t kJsonStateComplete[] = L"end";
inline constexpr wchar_t kJsonStateSerialising[] = L"on";
inline constexpr wchar_t kAddressStateSerialising[] = L"1";
inline constexpr wchar_t kAddressStateComplete[] = L"0";

// ---- JSON texts ----

// Compact JSON (members sorted by name, no blanks, a line feed at the end),
// ASCII.
std::string BookJson(const BookRecord& book);
std::string GroupJson(const ShelfGroup& group);
std::string SettingsJson(const ReaderSettings& settings);
// The compact writer the three use, for any value.
std::string CompactJson(const Json::Value& value);

// ---- Request addresses ----
// Each gives "" when the sync base is off. `userId` is the user whose data
// the request concerns; signed requests carry ApplicationKey() and
// RequestSignature(userId, ApplicationKey()).

std::wstring SettingsDownloadUrl(const std::wstring& userId);
std::wstring GroupListUrl(const std::wstring& userId);
std::wstring ShelfListUrl(const std::wstring& userId);
std::wstring BookListUrl(const std::wstring& userId);
std::wstring SyncFinishedNoticeUrl(const std::wstring& userId);
std::wstring GroupStoreUrl(const std::wstring& userId, const ShelfGroup& group);
std::wstring GroupDeleteUrl(const std::wstring& userId, const ShelfGroup& group);
std::wstring BookStoreUrl(const std::wstring& userId, const BookRecord& book);
std::wstring BookRemoveUrl(const std::wstring& userId, const BookRecord& book);
std::wstring HistoryClearUrl(const std::wstring& userId);
std::wstring SettingsUploadUrl(const std::wstring& userId, const ReaderSettings& settings);

// The upload address of a book change of `kind` (4: remove, 6: history
// clear, any other: store).
std::wstring BookChangeUrl(int32_t kind, const std::wstring& userId, const BookRecord& book);
// The upload address of a group change (2: delete, any other: store).
std::wstring GroupChangeUrl(int32_t kind, const std::wstring& userId, const ShelfGroup& group);

}  // namespace lumvel
