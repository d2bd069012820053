#pragma once

// What the tests of the three browser controls share: the real leafpack
// pages installed by the template installer into the test's data folder, a
// bookshelf database there, and the product's service played by a server
// on loopback (its pages come from tests/ui/fixtures/browser), configured
// as the site base.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "database/Database.h"
#include "database/Schema.h"
#include "foundation/AppFolders.h"
#include "foundation/ServiceAddress.h"
#include "foundation/TemplateInstaller.h"
#include "foundation/TextConvert.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/BrowserTestSupport.h"

namespace lumvel::test {

// A file of tests/ui/fixtures/browser.
inline std::string BrowserFixture(const std::string& name) {
  return ReadFileBytes(std::filesystem::path(LUMVEL_SOURCE_DIR) / "tests/ui/fixtures/browser" /
                       name);
}

// A PNG picture as far as its signature goes, Base64 encoded, and its bytes.
inline const std::string& SmallPngBytes() {
  static const std::string bytes = std::string("\x89PNG\r\n\x1a\n", 8) + "picture";
  return bytes;
}
inline constexpr wchar_t kSmallPngBase64[] = L"iVBORw0KGgpwaWN0dXJl";

// What a recording host was asked, in order: "number" or "number a|b|...".
class OpLog {
 public:
  void Note(int op, const std::vector<std::wstring>& args = {}) {
    std::string text = std::to_string(op);
    for (size_t i = 0; i < args.size(); ++i) text += (i == 0 ? " " : "|") + WideToUtf8(args[i]);
    ops_.push_back(text);
  }
  size_t Size() const { return ops_.size(); }
  // The operations noted so far; the log starts again.
  std::vector<std::string> Take() {
    std::vector<std::string> taken;
    taken.swap(ops_);
    return taken;
  }
  // Runs the main loop until `count` operations were noted.
  bool WaitFor(size_t count, int32_t timeoutMs = 5000) {
    return uitest::PumpUntil([&] { return ops_.size() >= count; }, timeoutMs);
  }

 private:
  std::vector<std::string> ops_;
};

class BrowserFixtureTest : public BrowserServersTest {
 protected:
  // A new browser of type Browser with `host`, shown under control id `id`.
  template <typename Browser, typename Host>
  Browser& ShowWithHost(Host* host, int32_t id) {
    auto* browser = new Browser();
    browser->SetHost(host);
    return Show(browser, id);
  }

  void SetUp() override {
    SetModuleFolderForTesting(Utf8ToWide(LUMVEL_BINARY_DIR));
    ExtractTemplates();
    SetModuleFolderForTesting(L"");
    ASSERT_TRUE(std::filesystem::exists(WideToUtf8(ReaderPageAPath()))) << "leafpack.so not built";
    BookshelfDb::Instance().Open(DatabasePath());
    ASSERT_TRUE(BookshelfDb::Instance().IsOpen());
    BookshelfDb::Instance().CreateSchema();
    // Each test starts from the default reading settings, whatever ran before
    // it in the same process.
    ASSERT_TRUE(BookshelfDb::Instance().ExecuteOnTable(kSettingsTable));
    BrowserServersTest::SetUp();
  }

  // Both servers serve the fixture pages under /pages/.
  void AddRoutes() override {
    for (HttpTestServer* server : {&service_, &other_}) {
      server->Get(R"(/pages/([a-z_]+\.html))",
                  [](const httplib::Request& request, httplib::Response& response) {
                    response.set_content(BrowserFixture(request.matches[1].str()), "text/html");
                  });
    }
    // A service page that answers only once released (or after 5 s), so
    // that a load stays provisional meanwhile.
    service_.Get("/slow", [this](const httplib::Request&, httplib::Response& response) {
      for (int i = 0; i < 250 && !releaseSlow_; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      response.set_content("<!DOCTYPE html><html><body>slow</body></html>", "text/html");
    });
  }

  std::atomic<bool> releaseSlow_{false};

  // A service page of the fixtures, on the service origin / another origin.
  std::wstring ServicePage(const std::string& name) const {
    return service_.WideUrl("/pages/" + name);
  }
  std::string OtherPage(const std::string& name) const { return other_.Url("/pages/" + name); }
};

}  // namespace lumvel::test
