// The sync client's readers of service replies on arbitrary bytes: the
// reply envelope, the settings payload, the group list, the shelf list and
// the book list that the merge reads (with the shelf list it completes
// entries from).

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cloud/SyncReplies.h"
#include "foundation/Json.h"

namespace {

// Addresses that depend on their inputs, as the rule store's do.
class EchoAddresses : public lumvel::BookAddressSource {
 public:
  std::wstring BookPageUrl(const std::wstring& source, const std::wstring& key) override {
    return source + L"/" + key;
  }
  std::wstring ChapterListUrl(const std::wstring& source, const std::wstring& listId,
                              const std::wstring& key) override {
    return listId.empty() ? std::wstring() : source + L"/" + key + L"/" + listId;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  Json::Value root;
  if (!lumvel::ParseJson(body, root)) return 0;
  lumvel::IsReplySuccess(root);
  // Every reader takes the payload, and the root itself, whatever shape
  // either has.
  const Json::Value& whole = root;
  for (const Json::Value* payload : {&lumvel::ReplyData(root), &whole}) {
    lumvel::ServerSettings settings;
    lumvel::ReadServerSettings(*payload, settings);

    std::vector<lumvel::ServerGroup> groups;
    lumvel::ReadServerGroups(*payload, nullptr, groups);

    std::vector<lumvel::BookRecord> shelf;
    lumvel::ReadServerShelfList(*payload, nullptr, shelf);
    for (const lumvel::BookRecord& book : shelf) {
      if (book.Source.empty() || book.Uuid.empty() || book.OnShelf != 1) __builtin_trap();
    }

    EchoAddresses addresses;
    std::vector<lumvel::BookRecord> books;
    std::vector<lumvel::BookRecord> upload;
    lumvel::ReadServerBookList(*payload, shelf, addresses, nullptr, books, upload);
    if (upload.size() > books.size()) __builtin_trap();
    for (const lumvel::BookRecord& book : books) {
      if (book.Source.empty() || book.BookId.empty()) __builtin_trap();
    }
  }
  return 0;
}
