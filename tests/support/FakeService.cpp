/*
 * Runs an in-process HTTP service that keeps settings, groups, shelf entries and books in memory
 * and can be told to misbehave per path. Each route goes through one wrapper: the request is
 * recorded, its fault picked, a stall waited out, the signature checked, and then the handler
 * reads or changes the stored data and answers in a status/data envelope. Tests use the public
 * methods to seed data, set faults and inspect what arrived, while server threads run the
 * handlers, so both sides share the state under one mutex. One condition variable announces new
 * requests as well as the release of stalls and shutdown.
 */
#include "tests/support/FakeService.h"

#include <json/reader.h>
#include <json/writer.h>

#include <chrono>
#include <sstream>

#include "foundation/Digest.h"
#include "foundation/TextConvert.h"

namespace lumvel::test {

namespace {

constexpr char kJsonType[] = "application/json";

// The longest a stalled request waits when nobody releases it.
constexpr auto kMaxStall = std::chrono::seconds(20);

// Collects the query part of the target and, for a POST, the body read as form text whatever its
// content type. A name given in both places keeps both values, which is why the result is a
// multimap.
std::multimap<std::string, std::string> ReadParams(const httplib::Request& request) {
  httplib::Params params;
  const size_t query = request.target.find('?');
  if (query != std::string::npos) {
    httplib::detail::parse_query_text(request.target.substr(query + 1), params);
  }
  if (request.method == "POST" && !request.body.empty()) {
    httplib::detail::parse_query_text(request.body, params);
  }
  return {params.begin(), params.end()};
}

// Returns false on malformed text. The parser's message is dropped, and callers must then ignore
// `root`.
bool ParseText(const std::string& text, Json::Value& root) {
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream stream(text);
  return Json::parseFromStream(builder, stream, &root, &errors);
}

// Every string value of `value`, at any depth, unescaped.
void UnescapeStrings(Json::Value& value) {
  if (value.isString()) {
    value = FakeService::Unescape(value.asString());
  } else if (value.isArray() || value.isObject()) {
    // Iterating yields member values, so object keys stay as they were.
    for (Json::Value& child : value) UnescapeStrings(child);
  }
}

// A missing member and one that is not a string both read as "", so two records that lack a field
// compare equal on it.
std::string Text(const Json::Value& object, const char* name) {
  const Json::Value& value = object[name];
  return value.isString() ? value.asString() : std::string();
}

// Gives -1 for a character that is no hex digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The e2e_fakes program builds its lookup of fault names from this function, so a changed spelling
// here changes what its service_fault command accepts.
const char* FakeFaultName(FakeFault fault) {
  switch (fault) {
    case FakeFault::None:
      return "None";
    case FakeFault::HttpError:
      return "HttpError";
    case FakeFault::Refuse:
      return "Refuse";
    case FakeFault::Garbage:
      return "Garbage";
    case FakeFault::CutJson:
      return "CutJson";
    case FakeFault::Truncated:
      return "Truncated";
    case FakeFault::Stall:
      return "Stall";
  }
  return "Unknown";
}

std::string FakeServiceRequest::Param(const std::string& name) const {
  auto found = params.find(name);
  return found == params.end() ? std::string() : found->second;
}

Json::Value FakeServiceRequest::JsonParam(const std::string& name) const {
  Json::Value root;
  if (!ParseText(Param(name), root)) return Json::Value();
  UnescapeStrings(root);
  return root;
}

std::string FakeReplyText(const std::string& status, const Json::Value& data) {
  Json::Value root(Json::objectValue);
  root["status"] = status;
  root["data"] = data;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, root);
}

// Several fields are written twice, once under an svc key and once under a plain one, for example
// the title as both "svcName" and "name". Times and ExtraFlag become decimal strings, while the
// flags become JSON booleans.
Json::Value FakeUploadedBook(const BookRecord& book) {
  auto text = [](const std::wstring& value) { return WideToUtf8(value); };
  Json::Value e(Json::objectValue);
  e["source"] = text(book.Source);
  e["bookKey"] = text(book.BookId);
  e["svcName"] = text(book.Title);
  e["svcAuthor"] = text(book.Author);
  e["svcSite"] = text(book.SiteTitle);
  e["svcCover"] = text(book.CoverUrl);
  e["svcIntro"] = text(book.Intro);
  e["svcLatest"] = text(book.LatestChapterTitle);
  e["bookUuid"] = text(book.Uuid);
  // Only 0 counts as finished; any other value gives "on".
  e["serialState"] = book.Serialising == 0 ? "end" : "on";
  e["onShelf"] = book.OnShelf != 0;
  e["isRead"] = book.ReadFlag != 0;
  e["updateTime"] = std::to_string(book.UpdateTime);
  e["addedTime"] = std::to_string(book.AddedTime);
  e["lastOpenTime"] = std::to_string(book.LastOpenTime);
  e["extraInfo"] = text(book.ExtraInfo);
  e["hasUpdate"] = book.HasUpdate != 0;
  e["group"] = text(book.GroupId);
  e["extraFlag"] = std::to_string(book.ExtraFlag);
  e["readChapterId"] = text(book.ReadChapterId);
  e["readChapterTitle"] = text(book.ReadChapterTitle);
  e["pageUrl"] = text(book.PageUrl);
  e["chapterListUrl"] = text(book.ChapterListUrl);
  e["urlSource"] = text(book.OwnerUserId);
  e["name"] = text(book.Title);
  e["author"] = text(book.Author);
  e["siteTitle"] = text(book.SiteTitle);
  e["coverUrl"] = text(book.CoverUrl);
  e["intro"] = text(book.Intro);
  e["latestChapter"] = text(book.LatestChapterTitle);
  return e;
}

// Works in two passes: first escapes and plain bytes become units, then surrogate pairs are
// joined, because each half of a pair arrives as its own escape. Plain bytes are widened one at a
// time, so the input is expected to be ASCII outside the escapes.
std::string FakeService::Unescape(const std::string& escaped) {
  std::wstring units;
  size_t i = 0;
  while (i < escaped.size()) {
    // An escape takes six characters, so index i + 5 must still exist. A cut or malformed escape
    // is not an error: its backslash is copied as it stands and scanning resumes at the next
    // character.
    if (escaped[i] == '\\' && i + 5 < escaped.size() && escaped[i + 1] == 'u') {
      int unit = 0;
      bool ok = true;
      for (size_t k = i + 2; k < i + 6; ++k) {
        const int digit = HexValue(escaped[k]);
        ok = ok && digit >= 0;
        unit = unit * 16 + (digit < 0 ? 0 : digit);
      }
      if (ok) {
        units.push_back(static_cast<wchar_t>(unit));
        i += 6;
        continue;
      }
    }
    // The step through unsigned char keeps bytes above 0x7F from turning negative where char is
    // signed.
    units.push_back(static_cast<wchar_t>(static_cast<unsigned char>(escaped[i])));
    ++i;
  }
  // Surrogate pairs become one code point.
  std::wstring text;
  for (size_t k = 0; k < units.size(); ++k) {
    const auto high = static_cast<uint32_t>(units[k]);
    if (high >= 0xD800 && high <= 0xDBFF && k + 1 < units.size()) {
      const auto low = static_cast<uint32_t>(units[k + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The cast needs a wchar_t
        // wider than 16 bits. A surrogate without its partner is copied unchanged below.
        text.push_back(static_cast<wchar_t>(0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00)));
        ++k;
        continue;
      }
    }
    text.push_back(units[k]);
  }
  return WideToUtf8(text);
}

// The handlers run on server threads. They either lock the mutex in a short scope or call methods
// such as Settings() and AddGroup() that lock it themselves, so a handler must not hold it across
// such a call.
FakeService::FakeService()
    : settings_(Json::nullValue), shelf_(Json::arrayValue), books_(Json::arrayValue) {
  // Head and body go out in two writes; without this each reply would wait
  // for the client's delayed acknowledgement.
  http_.Server().set_tcp_nodelay(true);
  namespace p = fake_path;
  Route("GET", p::kSettingsGet, [this](const httplib::Request&, httplib::Response& response) {
    Reply(response, Settings());
  });
  Route("POST", p::kSettingsPut, [this](const httplib::Request& request, httplib::Response& r) {
    // A temporary request with only its parameters filled in, to reuse Param and JsonParam.
    FakeServiceRequest seen;
    seen.params = ReadParams(request);
    // The payload replaces the settings as a whole, so a missing or malformed "json" leaves them
    // null.
    SetSettings(seen.JsonParam("json"));
    Reply(r, Json::Value());
  });
  Route("GET", p::kGroups, [this](const httplib::Request&, httplib::Response& response) {
    Json::Value list(Json::arrayValue);
    for (const auto& [key, data] : Groups()) {
      Json::Value entry(Json::objectValue);
      entry["groupKey"] = key;
      // A group stored with null data is listed by its key alone.
      if (!data.isNull()) entry["data"] = data;
      list.append(entry);
    }
    Reply(response, list);
  });
  Route("GET", p::kShelf, [this](const httplib::Request&, httplib::Response& response) {
    Json::Value shelf;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      shelf = shelf_;
    }
    Reply(response, shelf);
  });
  Route("GET", p::kBooks,
        [this](const httplib::Request&, httplib::Response& response) { Reply(response, Books()); });
  Route("GET", p::kFinished, [this](const httplib::Request&, httplib::Response& response) {
    Reply(response, Json::Value());
  });
  Route("POST", p::kGroupStore, [this](const httplib::Request& request, httplib::Response& r) {
    FakeServiceRequest seen;
    seen.params = ReadParams(request);
    AddGroup(seen.Param("name"), seen.JsonParam("json"));
    Reply(r, Json::Value());
  });
  Route("POST", p::kGroupDelete, [this](const httplib::Request& request, httplib::Response& r) {
    FakeServiceRequest seen;
    seen.params = ReadParams(request);
    {
      std::lock_guard<std::mutex> guard(mutex_);
      // Deleting an unknown group changes nothing and is still answered with "ok".
      groups_.erase(seen.Param("name"));
    }
    Reply(r, Json::Value());
  });
  Route("POST", p::kBookStore, [this](const httplib::Request& request, httplib::Response& r) {
    OnBookStore(request);
    Reply(r, Json::Value());
  });
  Route("POST", p::kBookRemove, [this](const httplib::Request& request, httplib::Response& r) {
    OnBookRemove(request);
    Reply(r, Json::Value());
  });
  Route("POST", p::kHistoryClear, [this](const httplib::Request&, httplib::Response& r) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      for (Json::Value& book : books_) {
        // Only books that already carry the mark are reset; the field is not added to others.
        if (book.isMember("isRead")) book["isRead"] = false;
      }
    }
    Reply(r, Json::Value());
  });
}

// The handlers capture `this`, so the server is stopped before the members go. This also runs
// after an explicit Stop(), which must therefore bear being called twice.
FakeService::~FakeService() { Stop(); }

// Added routes get the same recording, faults and signature check as the built-in ones.
void FakeService::AddRoute(const std::string& method, const std::string& path, Handler handler) {
  Route(method, path, std::move(handler));
}

// Wraps the handler in the common steps and registers it; a method other than "POST" is registered
// as GET. The position of each step decides what a failed request leaves behind: it is always
// recorded, but whether the stored data changes depends on the fault.
void FakeService::Route(const std::string& method, const std::string& path, Handler handler) {
  auto wrapped = [this, handler](const httplib::Request& request, httplib::Response& response) {
    FakeFault fault = Admit(request);
    if (fault == FakeFault::Stall) {
      std::unique_lock<std::mutex> lock(mutex_);
      // Waiting gives up the mutex, so other requests and the test go on meanwhile. After a
      // release, a stop or the time limit the request is handled normally.
      changed_.wait_for(lock, kMaxStall, [this] { return stallsReleased_ || stopping_; });
      fault = FakeFault::None;
    }
    // These faults replace the reply and skip the handler, so a failed upload stores nothing.
    if (fault == FakeFault::HttpError || fault == FakeFault::Refuse ||
        fault == FakeFault::Garbage) {
      ApplyFault(fault, response);
      return;
    }
    if (!SignatureOk(request)) {
      response.set_content(FakeReplyText("denied", Json::Value()), kJsonType);
      return;
    }
    handler(request, response);
    // CutJson and Truncated spoil the finished reply. The handler has already run, so the data has
    // changed although the client cannot read the answer.
    ApplyFault(fault, response);
  };
  if (method == "POST") {
    http_.Post(path, wrapped);
  } else {
    http_.Get(path, wrapped);
  }
}

// Records the request before anything can fail it, wakes WaitForRequests, and returns the fault
// for this request. Faults are looked up by path without the query.
FakeFault FakeService::Admit(const httplib::Request& request) {
  FakeServiceRequest seen;
  seen.method = request.method;
  seen.path = request.path;
  seen.target = request.target;
  seen.body = request.body;
  seen.params = ReadParams(request);
  std::lock_guard<std::mutex> guard(mutex_);
  requests_.push_back(std::move(seen));
  changed_.notify_all();
  auto found = faults_.find(request.path);
  if (found == faults_.end() || found->second.fault == FakeFault::None) return FakeFault::None;
  FaultState& state = found->second;
  const FakeFault fault = state.fault;
  // Counts down a limited fault. With a count of 2 the first request leaves 1, and the second
  // reaches 0 and switches the fault off but still gets it, since `fault` was copied before. A
  // count of 0 or below never runs out.
  if (state.remaining > 0 && --state.remaining == 0) state.fault = FakeFault::None;
  if (fault == FakeFault::Stall && stallsReleased_) return FakeFault::None;
  return fault;
}

// The check applies only when a key is set and the request has a "sign" parameter; otherwise the
// request passes. The expected value is the MD5 hex text of app, uid and key joined without
// separators, compared exactly, so letter case matters.
bool FakeService::SignatureOk(const httplib::Request& request) {
  std::string key;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    key = signingKey_;
  }
  FakeServiceRequest seen;
  seen.params = ReadParams(request);
  if (key.empty() || seen.params.count("sign") == 0) return true;
  const std::wstring expected =
      Md5HexOfText(Utf8ToWide(seen.Param("app") + seen.Param("uid") + key));
  return WideToUtf8(expected) == seen.Param("sign");
}

void FakeService::Reply(httplib::Response& response, const Json::Value& data) {
  response.set_content(FakeReplyText("ok", data), kJsonType);
}

void FakeService::ApplyFault(FakeFault fault, httplib::Response& response) {
  switch (fault) {
    case FakeFault::HttpError:
      response.status = 500;
      response.set_content("internal error", "text/plain");
      break;
    case FakeFault::Refuse:
      response.set_content(FakeReplyText("refused", Json::Value()), kJsonType);
      break;
    case FakeFault::Garbage:
      response.set_content("<html><body>maintenance</body></html>", "text/html");
      break;
    case FakeFault::CutJson:
      // The length sent matches the shortened body, so the transfer itself succeeds and only the
      // JSON parser fails.
      response.body.resize(response.body.size() / 2);
      break;
    case FakeFault::Truncated: {
      // The provider runs after this function has returned, so it holds its own copy of the body.
      const std::string full = response.body;
      response.body.clear();
      // Announces the full length but delivers half: of 100 bytes, the call at offset 0 writes 50,
      // and the next one, at offset 50, fails. The client sees a broken transfer rather than bad
      // JSON.
      response.set_content_provider(full.size(), kJsonType,
                                    [full](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset != 0)
                                        return false;  // ends the connection short of the length
                                      sink.write(full.data(), full.size() / 2);
                                      return true;
                                    });
      break;
    }
    default:
      break;
  }
}

// Adds a book or updates the one with the same source and bookKey. An upload whose "json" is not
// an object is ignored, though the route still answers "ok".
void FakeService::OnBookStore(const httplib::Request& request) {
  FakeServiceRequest seen;
  seen.params = ReadParams(request);
  const Json::Value uploaded = seen.JsonParam("json");
  if (!uploaded.isObject()) return;
  std::lock_guard<std::mutex> guard(mutex_);
  Json::Value* target = nullptr;
  for (Json::Value& book : books_) {
    if (Text(book, "source") == Text(uploaded, "source") &&
        Text(book, "bookKey") == Text(uploaded, "bookKey")) {
      target = &book;
      break;
    }
  }
  // The separate form fields are used only for a new book; an update takes its values from the
  // JSON alone.
  if (target == nullptr) {
    Json::Value book(Json::objectValue);
    book["svcName"] = seen.Param("name");
    book["svcAuthor"] = seen.Param("author");
    book["svcSite"] = seen.Param("site");
    book["svcCover"] = seen.Param("cover");
    book["svcIntro"] = seen.Param("intro");
    book["svcLatest"] = seen.Param("latest");
    book["svcState"] = seen.Param("state");
    target = &books_.append(book);
  }
  // Uploaded members overwrite those of the same name, including the form values just set, and
  // stored members not in the upload stay.
  for (const std::string& name : uploaded.getMemberNames()) (*target)[name] = uploaded[name];
}

// Removes every book whose name and author both match, each under its plain or its svc key. Source
// and bookKey play no part, so the same title from two sites goes in one request.
void FakeService::OnBookRemove(const httplib::Request& request) {
  FakeServiceRequest seen;
  seen.params = ReadParams(request);
  const std::string name = seen.Param("name");
  const std::string author = seen.Param("author");
  std::lock_guard<std::mutex> guard(mutex_);
  Json::Value kept(Json::arrayValue);
  for (const Json::Value& book : books_) {
    const bool match = (Text(book, "name") == name || Text(book, "svcName") == name) &&
                       (Text(book, "author") == author || Text(book, "svcAuthor") == author);
    if (!match) kept.append(book);
  }
  books_ = kept;
}

bool FakeService::Start() { return http_.Start(); }

void FakeService::Stop() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Set before the server stops, so that a stalled handler returns at once instead of holding up
    // shutdown for the rest of its wait.
    stopping_ = true;
  }
  changed_.notify_all();
  http_.Stop();
}

std::wstring FakeService::BaseUrl() const { return http_.WideUrl(""); }

// Replaces any earlier fault on the path together with its remaining count.
void FakeService::SetFault(const std::string& path, FakeFault fault, int count) {
  std::lock_guard<std::mutex> guard(mutex_);
  faults_[path] = {fault, count};
}

// Affects requests still to come; one already stalling waits on until ReleaseStalls() or Stop().
void FakeService::ClearFaults() {
  std::lock_guard<std::mutex> guard(mutex_);
  faults_.clear();
}

void FakeService::ReleaseStalls() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // The flag stays set, so Admit also lets later requests with a Stall fault through without
    // waiting.
    stallsReleased_ = true;
  }
  changed_.notify_all();
}

// An empty key switches the check off.
void FakeService::RequireSigningKey(const std::string& key) {
  std::lock_guard<std::mutex> guard(mutex_);
  signingKey_ = key;
}

std::vector<FakeServiceRequest> FakeService::Requests() {
  std::lock_guard<std::mutex> guard(mutex_);
  return requests_;
}

std::vector<FakeServiceRequest> FakeService::RequestsTo(const std::string& path) {
  std::vector<FakeServiceRequest> matching;
  std::lock_guard<std::mutex> guard(mutex_);
  for (const FakeServiceRequest& request : requests_) {
    if (request.path == path) matching.push_back(request);
  }
  return matching;
}

size_t FakeService::CountOf(const std::string& path) { return RequestsTo(path).size(); }

// Counts the requests recorded since the last ClearRequests(), including those that came before
// this call, and returns false on timeout. Requests count on arrival, before their handler runs,
// so the change they make may not be stored yet when this returns.
bool FakeService::WaitForRequests(const std::string& path, size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    size_t seen = 0;
    // Counted here rather than through CountOf(), which would lock the mutex already held.
    for (const FakeServiceRequest& request : requests_) seen += request.path == path ? 1 : 0;
    return seen >= count;
  });
}

void FakeService::ClearRequests() {
  std::lock_guard<std::mutex> guard(mutex_);
  requests_.clear();
}

void FakeService::SetSettings(const Json::Value& payload) {
  std::lock_guard<std::mutex> guard(mutex_);
  settings_ = payload;
}

Json::Value FakeService::Settings() {
  std::lock_guard<std::mutex> guard(mutex_);
  return settings_;
}

// An existing group with the same key is replaced.
void FakeService::AddGroup(const std::string& key, const Json::Value& data) {
  std::lock_guard<std::mutex> guard(mutex_);
  groups_[key] = data;
}

std::map<std::string, Json::Value> FakeService::Groups() {
  std::lock_guard<std::mutex> guard(mutex_);
  return groups_;
}

// Shelf entries are a list of their own: uploads, removals and the history reset touch only the
// books.
void FakeService::AddShelfEntry(const Json::Value& element) {
  std::lock_guard<std::mutex> guard(mutex_);
  shelf_.append(element);
}

// Appends without looking for a duplicate, unlike an upload through OnBookStore.
void FakeService::AddBook(const Json::Value& element) {
  std::lock_guard<std::mutex> guard(mutex_);
  books_.append(element);
}

Json::Value FakeService::Books() {
  std::lock_guard<std::mutex> guard(mutex_);
  return books_;
}

}  // namespace lumvel::test
