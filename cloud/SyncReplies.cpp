/*
 * Turns the service's parsed JSON replies into settings, groups and book records. The small
 * readers at the top fetch one member each and reset their output first, so a missing member
 * leaves an empty or zero value instead of an old one. The shelf list has to be read before the
 * book list, because ReadBookElement fills books without program data from it. The three list
 * readers check the stop event before each element and return false only when it is set; a payload
 * that is no list gives an empty result and true.
 */
#include "cloud/SyncReplies.h"

#include <cstring>
#include <limits>

#include "cloud/SyncChangeKinds.h"
#include "cloud/SyncProtocol.h"
#include "database/SourceNames.h"
#include "foundation/Json.h"
#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"
#include "foundation/Uuid.h"

namespace lumvel {

namespace {

namespace m = sync_member;

// The member `name` of an object; null for a missing member or a value that
// is no object.
const Json::Value* Member(const Json::Value& object, const char* name) {
  // jsoncpp's find may only be called on an object or null, so other values are sorted out first.
  // The pointer returned points into the object and lives no longer than it.
  if (!object.isObject()) return nullptr;
  return object.find(name, name + std::strlen(name));
}

bool IsContainer(const Json::Value& value) { return value.isArray() || value.isObject(); }

// Only an array or object counts as unreadable. Null, a number or a flag gives empty text and
// true, so a member holding 12 instead of "12" loses its value without an error.
bool ReadText(const Json::Value& object, const char* name, std::wstring& out) {
  out.clear();
  const Json::Value* value = Member(object, name);
  if (value == nullptr) return true;
  if (value->isString()) {
    out = Utf8ToWide(value->asString());
    return true;
  }
  return !IsContainer(*value);
}

// Stricter than ReadText: a string such as "1" fails and leaves 0. Any number but 0 sets the flag.
bool ReadFlag(const Json::Value& object, const char* name, uint8_t& out) {
  out = 0;
  const Json::Value* value = Member(object, name);
  if (value == nullptr || value->isNull()) return true;
  if (value->isBool()) {
    out = value->asBool() ? 1 : 0;
    return true;
  }
  if (value->isNumeric()) {
    out = value->asDouble() != 0 ? 1 : 0;
    return true;
  }
  return false;
}

// The number must arrive as a JSON string. A bare JSON number reaches the conversion as empty text
// and still returns true.
bool ReadDecimal(const Json::Value& object, const char* name, int64_t& out) {
  std::wstring text;
  const bool ok = ReadText(object, name, text);
  out = StringToInt64(text);
  return ok;
}

bool ReadDecimal32(const Json::Value& object, const char* name, int32_t& out) {
  std::wstring text;
  const bool ok = ReadText(object, name, text);
  out = StringToInt(text);
  return ok;
}

// A JSON integer (a number or a flag); 0 for anything else.
int32_t ReadInteger(const Json::Value& object, const char* name) {
  const Json::Value* value = Member(object, name);
  if (value == nullptr || !(value->isNumeric() || value->isBool())) return 0;
  // asInt throws for a number outside the 32-bit range, so such a value is held at the nearer
  // limit: 3000000000 gives 2147483647.
  if (!value->isConvertibleTo(Json::intValue)) {
    return value->asDouble() < 0 ? std::numeric_limits<int32_t>::min()
                                 : std::numeric_limits<int32_t>::max();
  }
  return value->asInt();
}

bool Stopped(Event* stop) { return stop != nullptr && stop->IsSet(); }

// Serialising flag from a JSON serial-state text.
int32_t SerialisingFromJsonState(const std::wstring& state) {
  // Empty or unknown text counts as still serialising.
  return state == kJsonStateComplete ? 0 : 1;
}

// Reads the members of one book-list element in the order the merge takes
// them; false at the first member that cannot be converted (the record then
// holds what was read before it). `marked` tells whether the record lacks
// program data and must be uploaded.
bool ReadBookElement(const Json::Value& element, const std::vector<BookRecord>& shelfList,
                     BookAddressSource& addresses, BookRecord& book, bool& marked) {
  // Service's own members, then what the program keeps of the reading place.
  if (!ReadText(element, m::kServiceSiteTitle, book.SiteTitle) ||
      !ReadText(element, m::kServiceLatestChapter, book.LatestChapterTitle) ||
      !ReadText(element, m::kServiceName, book.Title) ||
      !ReadText(element, m::kServiceAuthor, book.Author) ||
      !ReadText(element, m::kServiceCoverUrl, book.CoverUrl) ||
      !ReadText(element, m::kServiceIntro, book.Intro) ||
      !ReadText(element, m::kReadChapterId, book.ReadChapterId) ||
      !ReadText(element, m::kReadChapterTitle, book.ReadChapterTitle) ||
      !ReadDecimal(element, m::kLastOpenTime, book.LastOpenTime))
    return false;

  std::wstring state;
  if (!ReadText(element, m::kSerialState, state)) return false;
  // The program's own state text wins; the service's state is asked only when that is missing or
  // empty. The two use different spellings: "end" means complete in the first, "0" in the second.
  if (!state.empty()) {
    book.Serialising = SerialisingFromJsonState(state);
  } else {
    if (!ReadText(element, m::kServiceSerialState, state)) return false;
    book.Serialising = state == kAddressStateComplete ? 0 : 1;
  }

  if (!ReadText(element, m::kId, book.Uuid)) return false;
  // MergeServerBooks looks up local books by this id, so a book given a new one here matches none
  // of them in that run.
  if (book.Uuid.empty()) book.Uuid = NewUuidString();

  // This one member stands for the whole group: if it is there, the others are read without a
  // check of their own and fall back to empty or zero when missing.
  if (Member(element, m::kOnShelf) != nullptr) {
    if (!ReadFlag(element, m::kOnShelf, book.OnShelf) ||
        !ReadFlag(element, m::kRead, book.ReadFlag) ||
        !ReadDecimal(element, m::kUpdateTime, book.UpdateTime) ||
        !ReadDecimal(element, m::kAddedTime, book.AddedTime) ||
        !ReadText(element, m::kExtraInfo, book.ExtraInfo) ||
        !ReadFlag(element, m::kHasUpdate, book.HasUpdate) ||
        !ReadText(element, m::kGroup, book.GroupId) ||
        !ReadDecimal32(element, m::kExtraFlag, book.ExtraFlag))
      return false;
  } else {
    marked = true;
    book.UpdateTime = 0;
    book.AddedTime = 0;
    // Without program data a book counts as read and off the shelf, with zero times. A shelf-list
    // entry of exactly the same source and key puts it on the shelf and supplies its times, group
    // and update flag; the read flag stays 1.
    book.ReadFlag = 1;
    book.OnShelf = 0;
    for (const BookRecord& shelf : shelfList) {
      if (shelf.Source == book.Source && shelf.BookId == book.BookId) {
        book.UpdateTime = shelf.UpdateTime;
        book.AddedTime = shelf.AddedTime;
        book.ExtraInfo = shelf.ExtraInfo;
        book.HasUpdate = shelf.HasUpdate;
        book.GroupId = shelf.GroupId;
        book.OnShelf = 1;
        break;
      }
    }
  }

  if (Member(element, m::kPageUrl) != nullptr) {
    if (!ReadText(element, m::kPageUrl, book.PageUrl) ||
        !ReadText(element, m::kChapterListUrl, book.ChapterListUrl) ||
        !ReadText(element, m::kUrlSource, book.OwnerUserId))
      return false;
  } else {
    marked = true;
    std::wstring listId;
    if (!ReadText(element, m::kServiceListId, listId)) return false;
    // The book's key goes in last, after the list id. The merge's RuleAddresses gives an empty
    // chapter-list address when either is empty.
    book.PageUrl = addresses.BookPageUrl(book.Source, book.BookId);
    book.ChapterListUrl = addresses.ChapterListUrl(book.Source, listId, book.BookId);
    book.OwnerUserId = book.Source;
  }

  // Has to follow the service's own members, which these overwrite. A missing one overwrites too:
  // with name present but no author, the author read from svcAuthor becomes empty.
  if (Member(element, m::kName) != nullptr) {
    // The service's name stays; the rest is the program's upload.
    if (!ReadText(element, m::kAuthor, book.Author) ||
        !ReadText(element, m::kSiteTitle, book.SiteTitle) ||
        !ReadText(element, m::kCoverUrl, book.CoverUrl) ||
        !ReadText(element, m::kIntro, book.Intro) ||
        !ReadText(element, m::kLatestChapter, book.LatestChapterTitle))
      return false;
  } else {
    marked = true;
  }
  return true;
}

}  // namespace

void ReadServerSettings(const Json::Value& payload, ServerSettings& settings) {
  settings = ServerSettings();
  const Json::Value* revision = Member(payload, m::kGuid);
  // Tells a reply without a revision from one whose revision is empty text, which Revision alone
  // cannot show.
  settings.HasRevision = revision != nullptr && !revision->isNull();
  ReadText(payload, m::kGuid, settings.Revision);
  for (const ReadingSettingDef& def : kReadingSettings) {
    ReadText(payload, def.syncMember, settings.Values.*def.field);
  }
  ReadText(payload, m::kOldLineSpacing, settings.OldLineSpacing);
}

// An entry without a data object is kept with its key alone and HasData unset. After a stop, the
// groups read so far remain in the list.
bool ReadServerGroups(const Json::Value& payload, Event* stop, std::vector<ServerGroup>& groups) {
  groups.clear();
  if (!payload.isArray()) return true;
  for (const Json::Value& element : payload) {
    if (Stopped(stop)) return false;
    if (!element.isObject()) continue;
    ServerGroup group;
    ReadText(element, m::kGroupKey, group.Key);
    const Json::Value* data = Member(element, ReplyDataMember);
    if (data != nullptr && data->isObject()) {
      group.HasData = true;
      ReadText(*data, m::kGuid, group.Data.Id);
      ReadText(*data, m::kGroupName, group.Data.Name);
      group.Data.Order = ReadInteger(*data, m::kOrder);
    }
    groups.push_back(std::move(group));
  }
  return true;
}

bool ReadServerShelfList(const Json::Value& payload, Event* stop, std::vector<BookRecord>& books) {
  books.clear();
  if (!payload.isArray()) return true;
  for (const Json::Value& element : payload) {
    if (Stopped(stop)) {
      // With a partial list, ReadBookElement would take the books it lacks as off the shelf.
      books.clear();
      return false;
    }
    BookRecord book;
    ReadText(element, m::kShelfSource, book.Source);
    ReadText(element, m::kShelfKey, book.BookId);
    if (book.Source.empty() || IsLocalImportSource(book.Source)) continue;
    const Json::Value* data = Member(element, ReplyDataMember);
    if (data == nullptr || !data->isObject()) continue;
    const Json::Value& d = *data;
    ReadText(d, m::kSiteTitle, book.SiteTitle);
    ReadText(d, m::kName, book.Title);
    ReadText(d, m::kAuthor, book.Author);
    ReadText(d, m::kIntro, book.Intro);
    ReadText(d, m::kExtraInfo, book.ExtraInfo);
    ReadFlag(d, m::kHasUpdate, book.HasUpdate);
    ReadText(d, m::kGroup, book.GroupId);
    ReadText(d, m::kPageUrl, book.PageUrl);
    ReadText(d, m::kChapterListUrl, book.ChapterListUrl);
    ReadText(d, m::kUrlSource, book.OwnerUserId);
    std::wstring state;
    ReadText(d, m::kSerialState, state);
    book.Serialising = SerialisingFromJsonState(state);
    ReadDecimal(d, m::kUpdateTime, book.UpdateTime);
    ReadText(d, m::kGuid, book.Uuid);
    ReadText(d, m::kShelfLatestChapter, book.LatestChapterTitle);
    ReadText(d, m::kShelfCoverUrl, book.CoverUrl);
    ReadDecimal(d, m::kShelfAddedTime, book.AddedTime);
    ReadDecimal(d, m::kShelfLastOpenTime, book.LastOpenTime);
    // Being in this list is what puts a book on the shelf; the data has no flag for it that is
    // read here.
    book.OnShelf = 1;
    if (book.Uuid.empty()) book.Uuid = NewUuidString();
    books.push_back(std::move(book));
  }
  return true;
}

bool ReadServerBookList(const Json::Value& payload, const std::vector<BookRecord>& shelfList,
                        BookAddressSource& addresses, Event* stop, std::vector<BookRecord>& books,
                        std::vector<BookRecord>& upload) {
  books.clear();
  upload.clear();
  if (!payload.isArray()) return true;
  for (const Json::Value& element : payload) {
    if (Stopped(stop)) return false;
    if (!element.isObject()) continue;
    BookRecord book;
    if (!ReadText(element, m::kSource, book.Source) || !ReadText(element, m::kKey, book.BookId))
      continue;
    if (book.Source.empty() || book.BookId.empty() || IsLocalImportSource(book.Source)) continue;
    bool marked = false;
    // The result is not used: a book with an unreadable member stays in the list with what was
    // read before it. If onShelf is a string, for example, the id and reading place are kept but
    // no addresses are set.
    ReadBookElement(element, shelfList, addresses, book, marked);
    // Copied before the move below empties the record, so both lists hold the same id, including
    // one newly made.
    if (marked) upload.push_back(book);
    books.push_back(std::move(book));
  }
  return true;
}

}  // namespace lumvel
