#pragma once

// The account and update requests of the fake product service, added to a
// FakeService (tests/support/FakeService.h) as routes of their own: the
// profile request of the user account, and the update description, the two
// update answers and the update files of the online updater. Requests are
// recorded and can be faulted like every route of the service.

#include <json/value.h>

#include <map>
#include <mutex>
#include <string>

#include "tests/support/FakeService.h"

namespace lumvel::test {

namespace fake_path {
inline constexpr char kProfile[] = "/account/profile";
inline constexpr char kUpdateDescription[] = "/update/description";
inline constexpr char kRulesAnswer[] = "/update/rules";
inline constexpr char kLibraryAnswer[] = "/update/pages";
// Files are served at kFiles + their name.
inline constexpr char kFiles[] = "/files/";
}  // namespace fake_path

class FakeAccountService {
 public:
  // Adds the routes to `service`, which must not be started yet and must
  // outlive this object.
  explicit FakeAccountService(FakeService& service);
  FakeAccountService(const FakeAccountService&) = delete;
  FakeAccountService& operator=(const FakeAccountService&) = delete;

  // ---- The account ----

  // The payload of the profile reply ({"status": "ok", "data": payload}).
  void SetProfile(const Json::Value& payload);
  // A reply body sent as it is in place of the envelope.
  void SetProfileBody(const std::string& body);

  // ---- Updates ----

  // The update description (INI text).
  void SetDescription(const std::string& text);
  // The bodies of the rules and library answers ("" : no update).
  void SetRulesAnswer(const std::string& body);
  void SetLibraryAnswer(const std::string& body);
  // A file served at FileUrl(name).
  void SetFile(const std::string& name, const std::string& bytes);
  // A file name whose address answers 302 with `location` (another file's
  // address, or its own for a redirect loop).
  void SetRedirect(const std::string& name, const std::string& location);
  // The address of a file; the service must be started (its port is known then).
  std::string FileUrl(const std::string& name) const;

 private:
  FakeService& service_;
  std::mutex mutex_;
  std::string profileBody_;
  std::string description_;
  std::string rulesAnswer_;
  std::string libraryAnswer_;
  std::map<std::string, std::string> files_;
  std::map<std::string, std::string> redirects_;
};

}  // namespace lumvel::test
