#pragma once

// A fake of the product's service for the tests: cpp-httplib on 127.0.0.1
// answering the sync requests over an in-memory shelf (settings, groups,
// the shelf list and the book list). It records every request it receives
// and can be told to fail, refuse, stall or answer garbage on any path.
// More routes (account, updates) are added with AddRoute before Start; they
// are recorded and can be faulted like the sync routes.
//
// The service reads what the program writes as the program's peer does:
// form and query parameters percent-decoded, the JSON texts' string values
// unescaped from their \uXXXX form. Replies are {"status": ..., "data": ...}
// with plain UTF-8 strings.

#include <httplib.h>
#include <json/value.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Records.h"
#include "tests/support/HttpTestServer.h"

namespace lumvel::test {

// Paths of the sync routes.
namespace fake_path {
inline constexpr char kSettingsGet[] = "/sync/settings/get";
inline constexpr char kSettingsPut[] = "/sync/settings/put";
inline constexpr char kGroups[] = "/sync/groups";
inline constexpr char kShelf[] = "/sync/shelf";
inline constexpr char kBooks[] = "/sync/books";
inline constexpr char kFinished[] = "/sync/finished";
inline constexpr char kGroupStore[] = "/sync/group/store";
inline constexpr char kGroupDelete[] = "/sync/group/delete";
inline constexpr char kBookStore[] = "/sync/book/store";
inline constexpr char kBookRemove[] = "/sync/book/remove";
inline constexpr char kHistoryClear[] = "/sync/history/clear";
}  // namespace fake_path

// One request as the service received it.
struct FakeServiceRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // path and query as sent
  std::string body;    // as sent
  // Query and form parameters, percent-decoded.
  std::multimap<std::string, std::string> params;

  // The first value of a parameter; "" when it is missing.
  std::string Param(const std::string& name) const;
  // A parameter holding a JSON text, parsed with its string values
  // unescaped; null when it does not parse.
  Json::Value JsonParam(const std::string& name) const;
};

// How a path answers while a fault is set on it.
enum class FakeFault {
  None,
  HttpError,  // status 500, a text body
  Refuse,     // status 200, JSON with a status other than the success text
  Garbage,    // status 200, a body that is not JSON
  CutJson,    // status 200, the normal JSON cut in the middle
  Truncated,  // the connection ends before the announced length
  Stall,      // waits until ReleaseStalls (or Stop), then answers normally
};

// "HttpError", "Refuse", ... (test names).
const char* FakeFaultName(FakeFault fault);

class FakeService {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Registers the sync routes; Start serves them.
  FakeService();
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // A route of its own (before Start): recorded and faulted like the sync
  // routes, then answered by `handler`. `method` is "GET" or "POST".
  void AddRoute(const std::string& method, const std::string& path, Handler handler);
  // The underlying server, for anything AddRoute does not cover.
  HttpTestServer& Http() { return http_; }

  bool Start();
  // Releases stalls and stops serving.
  void Stop();
  // "http://127.0.0.1:<port>", the base to store as the sync base.
  std::wstring BaseUrl() const;

  // ---- Faults ----

  // The next `count` requests on `path` (every one while `count` is -1)
  // answer with `fault`.
  void SetFault(const std::string& path, FakeFault fault, int count = -1);
  void ClearFaults();
  // Lets every stalled request (and later ones on a Stall path) answer.
  void ReleaseStalls();
  // When set, signed requests whose signature is not MD5(app + uid + key)
  // are refused.
  void RequireSigningKey(const std::string& key);

  // ---- What was received ----

  std::vector<FakeServiceRequest> Requests();
  std::vector<FakeServiceRequest> RequestsTo(const std::string& path);
  size_t CountOf(const std::string& path);
  // Waits until `path` has received `count` requests; false on time-out.
  bool WaitForRequests(const std::string& path, size_t count, int timeoutMs = 10000);
  void ClearRequests();

  // ---- The shelf ----

  // The settings payload; null means no stored settings.
  void SetSettings(const Json::Value& payload);
  Json::Value Settings();
  // A group entry: its key and the uploaded group JSON (null: keyed without
  // data).
  void AddGroup(const std::string& key, const Json::Value& data);
  std::map<std::string, Json::Value> Groups();
  // A raw shelf-list element.
  void AddShelfEntry(const Json::Value& element);
  // A raw book-list element; a book store request adds or completes one.
  void AddBook(const Json::Value& element);
  // The book list as the service answers it.
  Json::Value Books();

  // Text of a value written in the \uXXXX form, as UTF-8.
  static std::string Unescape(const std::string& escaped);

 private:
  struct FaultState {
    FakeFault fault = FakeFault::None;
    int remaining = -1;
  };

  void Route(const std::string& method, const std::string& path, Handler handler);
  // Records the request and says which fault to answer with.
  FakeFault Admit(const httplib::Request& request);
  bool SignatureOk(const httplib::Request& request);
  void Reply(httplib::Response& response, const Json::Value& data);
  void ApplyFault(FakeFault fault, httplib::Response& response);

  void OnBookStore(const httplib::Request& request);
  void OnBookRemove(const httplib::Request& request);

  HttpTestServer http_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stallsReleased_ = false;
  bool stopping_ = false;
  std::string signingKey_;
  std::map<std::string, FaultState> faults_;
  std::vector<FakeServiceRequest> requests_;
  Json::Value settings_;
  std::map<std::string, Json::Value> groups_;
  Json::Value shelf_;
  Json::Value books_;
};

// The JSON text of a reply envelope, for tests that answer on their own.
std::string FakeReplyText(const std::string& status, const Json::Value& data);

// The book-list element of a book that a program uploaded whole: the
// service's own members and every member of the program's book JSON, as
// plain UTF-8.
Json::Value FakeUploadedBook(const BookRecord& book);

}  // namespace lumvel::test
