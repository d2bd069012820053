/*
 * Answers the account and update requests out of strings a test sets. The constructor registers
 * handlers on the shared service; the setters replace the stored bodies, and a handler reads them
 * when a request arrives, so a change takes effect from the next request on. Tests and handlers
 * may run on different threads, so mutex_ guards the stored bodies, files and redirects.
 */
#include "tests/support/FakeAccountService.h"

#include <utility>

#include "foundation/TextConvert.h"

namespace lumvel::test {

FakeAccountService::FakeAccountService(FakeService& service) : service_(service) {
  // Gives the profile route a valid envelope with an empty object before a test sets its own.
  SetProfile(Json::Value(Json::objectValue));
  service_.AddRoute("POST", fake_path::kProfile,
                    [this](const httplib::Request&, httplib::Response& response) {
                      std::lock_guard<std::mutex> guard(mutex_);
                      response.set_content(profileBody_, "application/json");
                    });
  // Takes a pointer to the member, not its text, so the handler sends what the member holds at
  // request time.
  auto text = [this](std::string FakeAccountService::*member) {
    return [this, member](const httplib::Request&, httplib::Response& response) {
      std::lock_guard<std::mutex> guard(mutex_);
      response.set_content(this->*member, "text/plain");
    };
  };
  service_.AddRoute("GET", fake_path::kUpdateDescription, text(&FakeAccountService::description_));
  service_.AddRoute("GET", fake_path::kRulesAnswer, text(&FakeAccountService::rulesAnswer_));
  service_.AddRoute("GET", fake_path::kLibraryAnswer, text(&FakeAccountService::libraryAnswer_));
  // The group captures what follows the prefix: "/files/a.zip" gives the name "a.zip".
  service_.AddRoute("GET", std::string(fake_path::kFiles) + "(.+)",
                    [this](const httplib::Request& request, httplib::Response& response) {
                      const std::string name = request.matches[1];
                      std::lock_guard<std::mutex> guard(mutex_);
                      // Redirects are looked up first, so a name that has both a redirect and a
                      // file answers 302.
                      const auto redirect = redirects_.find(name);
                      if (redirect != redirects_.end()) {
                        response.set_redirect(redirect->second, 302);
                        return;
                      }
                      const auto file = files_.find(name);
                      if (file == files_.end()) {
                        response.status = 404;
                        return;
                      }
                      response.set_content(file->second, "application/zip");
                    });
}

void FakeAccountService::SetProfile(const Json::Value& payload) {
  SetProfileBody(FakeReplyText("ok", payload));
}

void FakeAccountService::SetProfileBody(const std::string& body) {
  std::lock_guard<std::mutex> guard(mutex_);
  profileBody_ = body;
}

void FakeAccountService::SetDescription(const std::string& text) {
  std::lock_guard<std::mutex> guard(mutex_);
  description_ = text;
}

void FakeAccountService::SetRulesAnswer(const std::string& body) {
  std::lock_guard<std::mutex> guard(mutex_);
  rulesAnswer_ = body;
}

void FakeAccountService::SetLibraryAnswer(const std::string& body) {
  std::lock_guard<std::mutex> guard(mutex_);
  libraryAnswer_ = body;
}

void FakeAccountService::SetFile(const std::string& name, const std::string& bytes) {
  std::lock_guard<std::mutex> guard(mutex_);
  files_[name] = bytes;
}

void FakeAccountService::SetRedirect(const std::string& name, const std::string& location) {
  std::lock_guard<std::mutex> guard(mutex_);
  redirects_[name] = location;
}

std::string FakeAccountService::FileUrl(const std::string& name) const {
  // Reads no guarded member, so it takes no lock. The name is appended unescaped.
  return WideToUtf8(service_.BaseUrl()) + fake_path::kFiles + name;
}

}  // namespace lumvel::test
