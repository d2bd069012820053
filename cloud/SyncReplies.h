#pragma once

// Reading the payloads of the service's sync replies into records. Nothing
// here touches the database or the network: the sync run applies what these
// give. Replies carry plain UTF-8 strings (not the escaped form the program
// writes); numbers written as texts are read with a decimal conversion.
//
// Member reads follow one rule: a text member that is missing, null or of
// another scalar type reads "", a missing flag false; an array or object
// where a text, flag or number is expected cannot be converted, which ends
// the reading of that element where the caller says so.

#include <json/value.h>

#include <string>
#include <vector>

#include "database/Database.h"
#include "foundation/Records.h"
#include "foundation/Threads.h"

namespace lumvel {

// ---- Settings download ----

struct ServerSettings {
  bool HasRevision = false;  // the payload has a revision member
  std::wstring Revision;
  // The eleven reading settings (SettingsRevision and SyncedSettingsRevision
  // are not used).
  ReaderSettings Values;
  std::wstring OldLineSpacing;  // the older line-spacing member
};

// Reads a settings payload (an object; anything else reads as empty).
void ReadServerSettings(const Json::Value& payload, ServerSettings& settings);

// ---- Group list ----

struct ServerGroup {
  std::wstring Key;      // the name the service keys the group by
  bool HasData = false;  // the entry holds the group as it was uploaded
  ShelfGroup Data;       // id, name and order of that upload
};

// Appends one entry per object element of the payload array, in order.
// False, with `groups` as far as it got, when `stop` (may be null) is set.
bool ReadServerGroups(const Json::Value& payload, Event* stop, std::vector<ServerGroup>& groups);

// ---- Shelf list ----

// Replaces `books` with the shelf entries of the payload array: on-shelf
// records from the entries' data objects, with a new id where the entry has
// none. Entries without a source, of the local-import source or without a
// data object are left out. False, with `books` empty, when `stop` is set.
bool ReadServerShelfList(const Json::Value& payload, Event* stop, std::vector<BookRecord>& books);

// ---- Book list ----

// The site rules' addresses of a book, for entries that no program uploaded.
class BookAddressSource {
 public:
  // The book page of `key` on `source`; "" when the source has no rule.
  virtual std::wstring BookPageUrl(const std::wstring& source, const std::wstring& key) = 0;
  // The chapter-list page; "" unless both `listId` and `key` are given.
  virtual std::wstring ChapterListUrl(const std::wstring& source, const std::wstring& listId,
                                      const std::wstring& key) = 0;

 protected:
  ~BookAddressSource() = default;
};

// Reads the service's book list: every object element with a source and a
// key (not of the local-import source) becomes a record of `books`;
// records that lack the program's reading state, addresses or book data are
// completed (from the first entry of `shelfList` with the same source and
// key, from `addresses`) and also appended to `upload`, to be sent back.
// An element whose members cannot be converted goes in as far as it was
// read. False, the lists as far as they got, when `stop` is set.
bool ReadServerBookList(const Json::Value& payload, const std::vector<BookRecord>& shelfList,
                        BookAddressSource& addresses, Event* stop, std::vector<BookRecord>& books,
                        std::vector<BookRecord>& upload);

}  // namespace lumvel
