// e2e_fakes: the fake novel site(s) and the fake service of tests/support as
// one process, for the end-to-end runs of the built program.
//
//   e2e_fakes [--site NAME[:gbk]]...     (one UTF-8 site "fakesite" by default)
//
// It prints one JSON line with the base addresses,
//   {"sites": [{"source": ..., "base": ...}], "service": "http://127.0.0.1:P"}
// then reads one JSON command per line on stdin and answers one JSON line
// each ({"ok": true, ...} or {"ok": false, "error": ...}); EOF ends it.
// Commands ("cmd"; "site" is the site's index, 0 when left out):
//   add_book {id, title, author, chapters: N}  chapters "1001".."1000+N",
//                                              titled "第1章".."第N章"
//   add_chapter {book, [id], [title]}          appended to the book's list
//   captcha {on}                               chapter lists as captcha pages
//   book_captcha {on}                          book pages as captcha pages
//   chapter_status {book, from, status}        chapter number `from` (1-based)
//                                              and every later one, also those
//                                              added later, answer `status`
//   hold {book, chapter}, release              a chapter request stalls
//   delay {ms}                                 before every site answer
//   service_fault {path, fault, [count]}       fault names of FakeFaultName
//   clear                                      every behaviour back to normal
//   requests {[which: "site"|"service"]}       what was received
//   clear_requests
//   record                                     the service's settings, groups, books
//   rules                                      the rules rows (column: text)
//   write_rules {db}                           ... appended to that database file
//   profile {payload}                          the account profile reply
// The service also serves the sign-in page at /passport/signin.html: a user
// name field ("name"), a password field and a button "登录" that signs in
// with the user id "user-" + the name's length and the login text "secret",
// then closes the page.

#include <json/json.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/TextConvert.h"
#include "tests/support/FakeAccountService.h"
#include "tests/support/FakeNovelSite.h"
#include "tests/support/FakeService.h"
#include "tests/support/SourcesTestSupport.h"

namespace lumvel::test {
namespace {

constexpr char kSignInPage[] = R"page(<!DOCTYPE html>
<html>
<head><meta charset="utf-8"><title>登录</title></head>
<body>
<p><label for="name">用户名</label><input id="name" aria-label="用户名" value=""></p>
<p><label for="password">密码</label><input id="password" type="password" aria-label="密码"></p>
<p><button id="go" onclick="SignIn()">登录</button></p>
<p id="said"></p>
<script>
function SignIn() {
  var name = document.getElementById('name').value;
  document.getElementById('said').textContent = '已登录 ' + name;
  window.external.UserLogin(name, 'secret', 'user-' + name.length, 1, 2, 3);
  window.external.ClosePage();
}
</script>
</body>
</html>
)page";

std::wstring Wide(const std::string& text) {
  std::wstring out;
  Utf8ToUtf16(text.c_str(), out);
  return out;
}

std::string Line(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

Json::Value Error(const std::string& text) {
  Json::Value reply;
  reply["ok"] = false;
  reply["error"] = text;
  return reply;
}

const std::map<std::string, FakeFault>& FaultsByName() {
  static const std::map<std::string, FakeFault> faults = [] {
    std::map<std::string, FakeFault> named;
    for (FakeFault fault : {FakeFault::None, FakeFault::HttpError, FakeFault::Refuse,
                            FakeFault::Garbage, FakeFault::CutJson, FakeFault::Truncated,
                            FakeFault::Stall}) {
      named[FakeFaultName(fault)] = fault;
    }
    return named;
  }();
  return faults;
}

class FakeServers {
 public:
  bool Start(const std::vector<std::pair<std::wstring, FakeCharset>>& sites) {
    for (const auto& [source, charset] : sites) {
      sites_.push_back(std::make_unique<Site>(source, charset));
      if (!sites_.back()->server.Start()) return false;
    }
    service_.AddRoute("GET", "/passport/signin.html",
                      [](const httplib::Request&, httplib::Response& response) {
                        response.set_content(kSignInPage, "text/html; charset=utf-8");
                      });
    return service_.Start();
  }

  void Stop() {
    for (auto& site : sites_) site->server.Stop();
    service_.Stop();
  }

  Json::Value Addresses() const {
    Json::Value out;
    out["sites"] = Json::arrayValue;
    for (const auto& site : sites_) {
      Json::Value entry;
      entry["source"] = Utf8(site->server.Source());
      entry["base"] = site->server.Url("");
      out["sites"].append(entry);
    }
    out["service"] = Utf8(service_.BaseUrl());
    return out;
  }

  Json::Value Run(const Json::Value& command) {
    if (!command.isObject()) return Error("a command is a JSON object");
    const std::string name = command.get("cmd", "").asString();
    const Json::Value::ArrayIndex index = command.get("site", 0).asUInt();
    if (index >= sites_.size()) return Error("no such site");
    Site& site = *sites_[index];
    Json::Value reply;
    reply["ok"] = true;
    if (name == "add_book") {
      const std::string id = command["id"].asString();
      if (id.empty()) return Error("a book needs an id");
      std::vector<std::string> ids;
      for (int n = 1; n <= command.get("chapters", 1).asInt(); ++n) ids.push_back(ChapterId(n));
      FakeBook book = MakeFakeBook(id, Wide(command.get("title", "Book " + id).asString()),
                                   Wide(command.get("author", "Author").asString()), ids);
      for (size_t n = 0; n < book.Chapters.size(); ++n) {
        book.Chapters[n].Title = ChapterTitle(static_cast<int>(n) + 1);
        book.Chapters[n].Text = ChapterText(id, book.Chapters[n].Id);
      }
      book.LatestChapter = book.Chapters.empty() ? L"" : book.Chapters.back().Title;
      site.server.AddBook(book);
      site.chapters[id] = static_cast<int>(ids.size());
      ApplyStatuses(site, id);
    } else if (name == "add_chapter") {
      const std::string book = command["book"].asString();
      auto found = site.chapters.find(book);
      if (found == site.chapters.end()) return Error("no such book");
      FakeChapter chapter;
      chapter.Id = command.get("id", ChapterId(found->second + 1)).asString();
      chapter.Title = command.isMember("title")
                          ? Wide(command["title"].asString())
                          : ChapterTitle(found->second + 1);
      chapter.Text = ChapterText(book, chapter.Id);
      site.server.AddChapter(book, chapter);
      ++found->second;
      ApplyStatuses(site, book);
      reply["id"] = chapter.Id;
      reply["title"] = Utf8(chapter.Title);
    } else if (name == "captcha") {
      site.server.SetChapterListCaptcha(command.get("on", true).asBool());
    } else if (name == "book_captcha") {
      site.server.SetBookPageCaptcha(command.get("on", true).asBool());
    } else if (name == "chapter_status") {
      const std::string book = command["book"].asString();
      if (!site.chapters.count(book)) return Error("no such book");
      site.statuses[book] = {command.get("from", 1).asInt(), command.get("status", 500).asInt()};
      ApplyStatuses(site, book);
    } else if (name == "hold") {
      site.server.HoldChapter(command["book"].asString(), command["chapter"].asString());
    } else if (name == "release") {
      site.server.ReleaseHeld();
    } else if (name == "delay") {
      site.server.SetDelayMs(command.get("ms", 0).asInt());
    } else if (name == "service_fault") {
      auto fault = FaultsByName().find(command.get("fault", "").asString());
      if (fault == FaultsByName().end()) return Error("no such fault");
      service_.SetFault(command["path"].asString(), fault->second, command.get("count", -1).asInt());
    } else if (name == "clear") {
      for (auto& each : sites_) Clear(*each);
      service_.ClearFaults();
      service_.ReleaseStalls();
    } else if (name == "requests") {
      const std::string which = command.get("which", "site").asString();
      reply["requests"] = which == "service" ? ServiceRequests() : SiteRequests(site);
    } else if (name == "clear_requests") {
      for (auto& each : sites_) each->server.ClearRequests();
      service_.ClearRequests();
    } else if (name == "record") {
      reply["settings"] = service_.Settings();
      reply["groups"] = Json::objectValue;
      for (const auto& [key, data] : service_.Groups()) reply["groups"][key] = data;
      reply["books"] = service_.Books();
    } else if (name == "rules") {
      reply["rules"] = Json::arrayValue;
      for (const auto& each : sites_) reply["rules"].append(RuleRow(each->server.Rule()));
    } else if (name == "write_rules") {
      std::vector<SiteRule> rules;
      for (const auto& each : sites_) rules.push_back(each->server.Rule());
      if (!WriteSiteRules(Wide(command["db"].asString()), rules)) {
        return Error("the rules could not be written");
      }
    } else if (name == "profile") {
      account_.SetProfile(command["payload"]);
    } else {
      return Error("unknown command: " + name);
    }
    return reply;
  }

 private:
  struct Site {
    Site(const std::wstring& source, FakeCharset charset) : server(source, charset) {}
    FakeNovelSite server;
    std::map<std::string, int> chapters;  // book id -> chapter count
    // book id -> (first failing chapter number, status)
    std::map<std::string, std::pair<int, int>> statuses;
  };

  static std::string ChapterId(int number) { return std::to_string(1000 + number); }

  // "第N章".
  static std::wstring ChapterTitle(int number) {
    return L"\u7b2c" + std::to_wstring(number) + L"\u7ae0";
  }

  static std::wstring ChapterText(const std::string& book, const std::string& chapter) {
    std::wstring text;
    for (int line = 1; line <= 6; ++line) {
      text += L"Book " + Wide(book) + L" chapter " + Wide(chapter) + L" line " +
              std::to_wstring(line) + L": \u591c\u96e8\u6253\u5728\u7a97\u4e0a\u3002\n";
    }
    text.pop_back();
    return text;
  }

  // Sets the status of every chapter of `book` from the failing one on.
  static void ApplyStatuses(Site& site, const std::string& book) {
    auto found = site.statuses.find(book);
    const int count = site.chapters[book];
    for (int n = 1; n <= count; ++n) {
      const bool failing = found != site.statuses.end() && n >= found->second.first;
      site.server.SetChapterStatus(book, ChapterId(n), failing ? found->second.second : 200);
    }
  }

  static void Clear(Site& site) {
    site.server.SetChapterListCaptcha(false);
    site.server.SetBookPageCaptcha(false);
    site.server.SetDelayMs(0);
    site.server.ReleaseHeld();
    std::map<std::string, std::pair<int, int>> statuses;
    statuses.swap(site.statuses);
    for (const auto& entry : statuses) ApplyStatuses(site, entry.first);
  }

  static Json::Value SiteRequests(const Site& site) {
    Json::Value out = Json::arrayValue;
    for (const FakeRequest& request : site.server.Requests()) {
      Json::Value entry;
      entry["method"] = request.Method;
      entry["path"] = request.Path;
      entry["query"] = request.Query;
      entry["params"] = Json::objectValue;
      for (const auto& [key, value] : request.Params) entry["params"][key] = value;
      out.append(entry);
    }
    return out;
  }

  Json::Value ServiceRequests() {
    Json::Value out = Json::arrayValue;
    for (const FakeServiceRequest& request : service_.Requests()) {
      Json::Value entry;
      entry["method"] = request.method;
      entry["path"] = request.path;
      entry["target"] = request.target;
      entry["body"] = request.body;
      entry["params"] = Json::objectValue;
      for (const auto& [key, value] : request.params) entry["params"][key] = value;
      out.append(entry);
    }
    return out;
  }

  static Json::Value RuleRow(const SiteRule& rule) {
    Json::Value row;
    for (const SiteRuleColumn& column : kSiteRuleTextColumns) {
      row[Utf8(column.name)] = Utf8(rule.*column.field);
    }
    row[Utf8(kSiteRuleSortColumn)] = rule.SortChapters ? 1 : 0;
    return row;
  }

  std::vector<std::unique_ptr<Site>> sites_;
  FakeService service_;
  FakeAccountService account_{service_};
};

int Main(int argc, char** argv) {
  std::vector<std::pair<std::wstring, FakeCharset>> sites;
  for (int n = 1; n < argc; ++n) {
    const std::string arg = argv[n];
    if (arg == "--site" && n + 1 < argc) {
      std::string spec = argv[++n];
      FakeCharset charset = FakeCharset::Utf8;
      const size_t colon = spec.rfind(':');
      if (colon != std::string::npos) {
        charset = spec.substr(colon + 1) == "gbk" ? FakeCharset::Gbk : FakeCharset::Utf8;
        spec.resize(colon);
      }
      sites.emplace_back(Wide(spec), charset);
    } else {
      std::cerr << "usage: e2e_fakes [--site NAME[:gbk]]...\n";
      return 2;
    }
  }
  if (sites.empty()) sites.emplace_back(L"fakesite", FakeCharset::Utf8);
  ClearProxyEnvironment();

  FakeServers servers;
  if (!servers.Start(sites)) {
    std::cout << Line(Error("a server could not start")) << std::endl;
    return 1;
  }
  std::cout << Line(servers.Addresses()) << std::endl;
  std::string text;
  while (std::getline(std::cin, text)) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    Json::Value command;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream stream(text);
    Json::Value reply = Json::parseFromStream(builder, stream, &command, &errors)
                            ? servers.Run(command)
                            : Error("not JSON: " + errors);
    std::cout << Line(reply) << std::endl;
  }
  servers.Stop();
  return 0;
}

}  // namespace
}  // namespace lumvel::test

int main(int argc, char** argv) { return lumvel::test::Main(argc, argv); }
