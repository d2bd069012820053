/*
 * Builds the addresses of the sync service's requests and the JSON texts that some of them carry.
 * BookJson, GroupJson or SettingsJson turns a record into JSON, and EncJson encodes it as one more
 * value of an address template. SyncUrl fills the template and sets it below the sync base; signed
 * requests take their user, key and signature values from Signed. Nothing is kept between calls:
 * the application key and the base are looked up anew for each address.
 */
#include "cloud/SyncProtocol.h"

#include <json/writer.h>

#include "cloud/SyncChangeKinds.h"
#include "foundation/Digest.h"
#include "foundation/Encoding.h"
#include "foundation/Json.h"
#include "foundation/ServiceAddress.h"
#include "foundation/Settings.h"
#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"

namespace lumvel {

namespace {

namespace m = sync_member;

// Address templates below the sync base. What follows the engine's body
// separator travels as the POST body.
constexpr wchar_t kSettingsDownloadPath[] = L"sync/settings/get?uid=%s";
// SignedUrl fills templates like this one by position, so uid, app and sign must stay in this
// order.
constexpr wchar_t kGroupListPath[] = L"sync/groups?uid=%s&app=%s&sign=%s";
constexpr wchar_t kShelfListPath[] = L"sync/shelf?uid=%s&app=%s&sign=%s";
constexpr wchar_t kBookListPath[] = L"sync/books?uid=%s&app=%s&sign=%s";
constexpr wchar_t kSyncFinishedPath[] = L"sync/finished?uid=%s&app=%s&sign=%s";
constexpr wchar_t kGroupStorePath[] = L"sync/group/store|uid=%s&name=%s&json=%s&app=%s&sign=%s";
constexpr wchar_t kGroupDeletePath[] = L"sync/group/delete|uid=%s&name=%s&app=%s&sign=%s";
constexpr wchar_t kBookStorePath[] =
    L"sync/book/store|uid=%s&name=%s&author=%s&site=%s&source=%s&cover=%s&intro=%s&latest=%s"
    L"&state=%s&json=%s&app=%s&sign=%s";
// Here uid comes after the site, unlike in the other templates. Every placeholder is %s, so a
// changed order would still compile and send values under the wrong names; BookRemoveUrl must
// change with it.
constexpr wchar_t kBookRemovePath[] =
    L"sync/book/remove|name=%s&author=%s&site=%s&uid=%s&app=%s&sign=%s";
constexpr wchar_t kHistoryClearPath[] = L"sync/history/clear|uid=%s&app=%s&sign=%s";
constexpr wchar_t kSettingsUploadPath[] = L"sync/settings/put|uid=%s&json=%s";

std::wstring Enc(const std::wstring& text) { return UrlEncode(text, true); }

// A JSON text as it goes into an address: wide, then percent-encoded.
std::wstring EncJson(const std::string& json) { return Enc(NarrowToWide(json)); }

Json::Value Esc(const std::wstring& text) { return Json::Value(EscapeUtf16Units(text)); }
// Goes out as text, not as a JSON number, because ReadDecimal and ReadDecimal32 take a value only
// from a JSON string.
Json::Value EscNumber(int64_t value) { return Esc(Int64ToString(value)); }

// The user id, the application key and the signature of a signed request.
struct Signed {
  explicit Signed(const std::wstring& userId) {
    const std::wstring application = AppSettings::Instance().ApplicationKey();
    user = Enc(userId);
    app = Enc(application);
    // Made over the plain id and key, not their encoded forms, and put into the address without
    // Enc.
    sign = RequestSignature(userId, application);
  }
  std::wstring user;
  std::wstring app;
  std::wstring sign;
};

// The values must match the pattern's placeholders in number and order, and callers encode free
// text first, since it is only inserted here.
template <typename... Args>
std::wstring SyncUrl(const wchar_t* pattern, const Args&... values) {
  // An address is only worth building when the sync is on.
  if (GetServiceBase(ServiceBase::Sync).empty()) return L"";
  std::wstring path;
  FormatString(path, pattern, values...);
  if (path.empty()) return L"";
  return ServiceUrl(ServiceBase::Sync, path);
}

std::wstring SignedUrl(const wchar_t* pattern, const std::wstring& userId) {
  const Signed s(userId);
  return SyncUrl(pattern, s.user, s.app, s.sign);
}

}  // namespace

std::string CompactJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  // With empty indentation the jsoncpp writer puts out no line breaks or blanks, and writeString
  // ends without a line feed, hence the one appended below.
  builder["indentation"] = "";
  std::string text = Json::writeString(builder, value);
  text.push_back('\n');
  return text;
}

// ReadBookElement takes the mere presence of the onShelf, pageUrl and name members as the sign of
// program data. They must therefore be written even when false or empty, or the book would be
// marked for upload again.
std::string BookJson(const BookRecord& book) {
  Json::Value json(Json::objectValue);
  json[m::kKey] = Esc(book.BookId);
  json[m::kSource] = Esc(book.Source);
  json[m::kReadChapterId] = Esc(book.ReadChapterId);
  json[m::kReadChapterTitle] = Esc(book.ReadChapterTitle);
  json[m::kLastOpenTime] = EscNumber(book.LastOpenTime);
  json[m::kId] = Esc(book.Uuid);
  json[m::kSerialState] = Esc(book.Serialising == 0 ? kJsonStateComplete : kJsonStateSerialising);
  json[m::kUpdateTime] = EscNumber(book.UpdateTime);
  json[m::kAddedTime] = EscNumber(book.AddedTime);
  json[m::kExtraInfo] = Esc(book.ExtraInfo);
  json[m::kHasUpdate] = book.HasUpdate != 0;
  json[m::kGroup] = Esc(book.GroupId);
  json[m::kOnShelf] = book.OnShelf != 0;
  json[m::kRead] = book.ReadFlag != 0;
  json[m::kExtraFlag] = EscNumber(book.ExtraFlag);
  json[m::kPageUrl] = Esc(book.PageUrl);
  json[m::kChapterListUrl] = Esc(book.ChapterListUrl);
  json[m::kUrlSource] = Esc(book.OwnerUserId);
  json[m::kName] = Esc(book.Title);
  json[m::kAuthor] = Esc(book.Author);
  json[m::kSiteTitle] = Esc(book.SiteTitle);
  json[m::kCoverUrl] = Esc(book.CoverUrl);
  json[m::kIntro] = Esc(book.Intro);
  json[m::kLatestChapter] = Esc(book.LatestChapterTitle);
  return CompactJson(json);
}

std::string GroupJson(const ShelfGroup& group) {
  Json::Value json(Json::objectValue);
  json[m::kGuid] = Esc(group.Id);
  json[m::kGroupName] = Esc(group.Name);
  // A plain JSON number, unlike the numbers of a book: ReadInteger gives 0 for a string.
  json[m::kOrder] = group.Order;
  return CompactJson(json);
}

std::string SettingsJson(const ReaderSettings& settings) {
  Json::Value json(Json::objectValue);
  // ReadServerSettings walks the same table, so a setting added to kReadingSettings is both sent
  // and read without a change here.
  for (const ReadingSettingDef& def : kReadingSettings) {
    json[def.syncMember] = Esc(settings.*def.field);
  }
  json[m::kGuid] = Esc(settings.SettingsRevision);
  return CompactJson(json);
}

std::wstring SettingsDownloadUrl(const std::wstring& userId) {
  return SyncUrl(kSettingsDownloadPath, Enc(userId));
}

std::wstring GroupListUrl(const std::wstring& userId) { return SignedUrl(kGroupListPath, userId); }

std::wstring ShelfListUrl(const std::wstring& userId) { return SignedUrl(kShelfListPath, userId); }

std::wstring BookListUrl(const std::wstring& userId) { return SignedUrl(kBookListPath, userId); }

std::wstring SyncFinishedNoticeUrl(const std::wstring& userId) {
  return SignedUrl(kSyncFinishedPath, userId);
}

std::wstring GroupStoreUrl(const std::wstring& userId, const ShelfGroup& group) {
  const Signed s(userId);
  return SyncUrl(kGroupStorePath, s.user, Enc(group.Name), EncJson(GroupJson(group)), s.app,
                 s.sign);
}

// The request tells the group by its name alone; the id is not sent.
std::wstring GroupDeleteUrl(const std::wstring& userId, const ShelfGroup& group) {
  const Signed s(userId);
  return SyncUrl(kGroupDeletePath, s.user, Enc(group.Name), s.app, s.sign);
}

std::wstring BookStoreUrl(const std::wstring& userId, const BookRecord& book) {
  const Signed s(userId);
  // Only the value 1 counts as serialising here, while BookJson takes any value but 0: a 2 gives
  // "0" in the address and "on" in the JSON.
  const wchar_t* state = book.Serialising == 1 ? kAddressStateSerialising : kAddressStateComplete;
  return SyncUrl(kBookStorePath, s.user, Enc(book.Title), Enc(book.Author), Enc(book.SiteTitle),
                 Enc(book.Source), Enc(book.CoverUrl), Enc(book.Intro),
                 Enc(book.LatestChapterTitle), state, EncJson(BookJson(book)), s.app, s.sign);
}

std::wstring BookRemoveUrl(const std::wstring& userId, const BookRecord& book) {
  const Signed s(userId);
  return SyncUrl(kBookRemovePath, Enc(book.Title), Enc(book.Author), Enc(book.SiteTitle), s.user,
                 s.app, s.sign);
}

std::wstring HistoryClearUrl(const std::wstring& userId) {
  return SignedUrl(kHistoryClearPath, userId);
}

std::wstring SettingsUploadUrl(const std::wstring& userId, const ReaderSettings& settings) {
  return SyncUrl(kSettingsUploadPath, Enc(userId), EncJson(SettingsJson(settings)));
}

// Taking a book off the shelf (kBookOffShelf) is sent as a store, so the service learns of it only
// through the onShelf member; book.OnShelf must already hold the new state. A history clear
// ignores the book.
std::wstring BookChangeUrl(int32_t kind, const std::wstring& userId, const BookRecord& book) {
  if (kind == change_kind::kHistoryCleared) return HistoryClearUrl(userId);
  if (kind == change_kind::kBookRemoved) return BookRemoveUrl(userId, book);
  return BookStoreUrl(userId, book);
}

std::wstring GroupChangeUrl(int32_t kind, const std::wstring& userId, const ShelfGroup& group) {
  if (kind == change_kind::kGroupDeleted) return GroupDeleteUrl(userId, group);
  return GroupStoreUrl(userId, group);
}

}  // namespace lumvel
