/*
 * Checks which base addresses a service may have, how a base is stored in the settings file, and
 * how it is turned into request addresses or compared with page addresses. An empty or refused
 * base means the service is off: building an address then gives an empty text and matching gives
 * false. The fixture gives each test its own data folder, so a base set in one test cannot reach
 * the next. Bases go in either through SetServiceBase, which may refuse them, or through StoreRaw,
 * which writes the file directly as a hand edit would. The second way shows that reading checks
 * and normalises the value again.
 */
#include <gtest/gtest.h>

#include "foundation/AppFolders.h"
#include "foundation/IniFile.h"
#include "foundation/ServiceAddress.h"
#include "foundation/Settings.h"
#include "tests/support/TempDir.h"

namespace lumvel {
namespace {

// Points XDG_DATA_HOME at a fresh temporary folder, so the settings file is written there and not
// in the home of whoever runs the tests.
class ServiceAddressTest : public ::testing::Test {
 protected:
  ServiceAddressTest() : env_("XDG_DATA_HOME", dir_.Path().string()) {}

  // Writes a value without the check in SetServiceBase, so a test can put a refused or oddly
  // written base in the file. The folder has to exist before the write. A failed ASSERT here only
  // leaves this helper; the calling test goes on.
  void StoreRaw(ServiceBase which, const std::wstring& value) {
    ASSERT_TRUE(EnsureDataFolder());
    ASSERT_TRUE(WriteIniString(SettingsIniPath(), settings_keys::kServiceSection,
                               ServiceBaseKey(which), value));
  }

  // dir_ must stay declared before env_: members are built in this order, and env_ takes its value
  // from dir_.Path().
  test::TempDir dir_;
  test::ScopedEnv env_;
};

TEST(ServiceAddress, AllowedBases) {
  struct Case {
    const wchar_t* base;
    bool allowed;
  } cases[] = {
      {L"https://service.example", true},
      {L"https://service.example:8443/api/", true},
      {L"http://127.0.0.1:8080", true},
      {L"http://127.5.4.3", true},
      {L"http://localhost:99/x", true},
      {L"http://[::1]:81", true},
      {L"http://service.example", false},       // plain http off loopback
      {L"http://127.0.0.1.example.com", false},  // looks loopback, is not
      {L"ftp://127.0.0.1", false},
      {L"file:///etc/passwd", false},
      {L"https://user:pw@service.example", false},
      {L"https://service.example/?q=1", false},
      {L"service.example", false},
      {L"", false},
  };
  for (const Case& c : cases) {
    // The message narrows the wide text one character at a time, which keeps it readable only
    // because the table is plain ASCII.
    EXPECT_EQ(IsAllowedServiceBase(c.base), c.allowed) << std::string(c.base, c.base + wcslen(c.base));
  }
}

TEST_F(ServiceAddressTest, EmptyMeansOff) {
  for (ServiceBase which :
       {ServiceBase::Sync, ServiceBase::Updates, ServiceBase::Reports, ServiceBase::Site}) {
    EXPECT_EQ(GetServiceBase(which), L"");
    // With no base the result is empty and not the bare path, so a caller can test for an empty
    // address to see that the service is off.
    EXPECT_EQ(ServiceUrl(which, L"/any"), L"");
    EXPECT_FALSE(IsOnServiceBase(which, L"https://service.example/any"));
  }
}

TEST_F(ServiceAddressTest, StoredBaseBuildsAddresses) {
  // The final slash is dropped on storing. "/books" and "books" then both join to ".../api/books",
  // with exactly one slash between base and path.
  ASSERT_TRUE(SetServiceBase(ServiceBase::Sync, L"https://sync.example/api/"));
  EXPECT_EQ(GetServiceBase(ServiceBase::Sync), L"https://sync.example/api");
  EXPECT_EQ(ServiceUrl(ServiceBase::Sync, L"/books"), L"https://sync.example/api/books");
  EXPECT_EQ(ServiceUrl(ServiceBase::Sync, L"books"), L"https://sync.example/api/books");
  // The other bases stay off.
  EXPECT_EQ(ServiceUrl(ServiceBase::Reports, L"/r"), L"");

  EXPECT_TRUE(IsOnServiceBase(ServiceBase::Sync, L"https://sync.example/api/books?x=1"));
  // Host case does not count, and an explicit :443 equals no port for https. A page equal to the
  // base itself, with nothing after it, also matches.
  EXPECT_TRUE(IsOnServiceBase(ServiceBase::Sync, L"https://SYNC.example:443/api"));
  // A plain prefix comparison would accept this one. The match has to end at a path boundary, so
  // "/api" covers "/api/books" but not "/apix".
  EXPECT_FALSE(IsOnServiceBase(ServiceBase::Sync, L"https://sync.example/apix"));
  EXPECT_FALSE(IsOnServiceBase(ServiceBase::Sync, L"http://sync.example/api/books"));
  EXPECT_FALSE(IsOnServiceBase(ServiceBase::Sync, L"https://sync.example:444/api/books"));
  EXPECT_FALSE(IsOnServiceBase(ServiceBase::Sync, L"https://evil.example/api/books"));

  // Storing an empty base succeeds and turns the service off again, unlike a refused base, which
  // returns false.
  ASSERT_TRUE(SetServiceBase(ServiceBase::Sync, L""));
  EXPECT_EQ(ServiceUrl(ServiceBase::Sync, L"/books"), L"");
}

TEST_F(ServiceAddressTest, OnlyHttpsPagesOnTheUpdatesAndSiteBasesMayBeOpened) {
  // All four bases are set, so a false below comes from the page rule and not from a service being
  // off. Sync and Reports are valid bases too, yet pages on them are still refused.
  ASSERT_TRUE(SetServiceBase(ServiceBase::Updates, L"https://updates.example/v1"));
  ASSERT_TRUE(SetServiceBase(ServiceBase::Site, L"https://site.example"));
  ASSERT_TRUE(SetServiceBase(ServiceBase::Sync, L"https://sync.example"));
  ASSERT_TRUE(SetServiceBase(ServiceBase::Reports, L"http://127.0.0.1:8080"));
  struct Case {
    const wchar_t* url;
    bool page;
  };
  const Case cases[] = {
      {L"https://updates.example/v1/lumvel-2.0.tar.gz", true},
      {L"HTTPS://site.example/download", true},
      {L"https://site.example", true},
      {L"https://updates.example/v2/x", false},          // beside the base's path
      {L"https://sync.example/page", false},             // another base of the service
      {L"http://127.0.0.1:8080/page", false},            // a loopback base, not https
      {L"http://site.example/download", false},          // not https
      {L"https://site.example.evil.example/", false},    // another host
      {L"https://user@site.example/download", false},    // user info
      {L"file:///usr/bin/xterm", false},
      {L"/usr/bin/xterm", false},
      {L"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsServicePageAddress(c.url), c.page) << std::string(c.url, c.url + wcslen(c.url));
  }
  // The same page address was accepted in the table above; clearing the base is enough to refuse
  // it.
  ASSERT_TRUE(SetServiceBase(ServiceBase::Site, L""));
  EXPECT_FALSE(IsServicePageAddress(L"https://site.example/download"));  // the site is off
}

TEST_F(ServiceAddressTest, RefusedBaseIsNeitherStoredNorUsed) {
  // Plain http is allowed for loopback hosts only, so this call returns false and the getter still
  // sees no base.
  EXPECT_FALSE(SetServiceBase(ServiceBase::Updates, L"http://updates.example"));
  EXPECT_EQ(GetServiceBase(ServiceBase::Updates), L"");
  // A hand-edited file with an unsafe base leaves the service off.
  StoreRaw(ServiceBase::Updates, L"http://updates.example");
  EXPECT_EQ(ServiceUrl(ServiceBase::Updates, L"/u.ini"), L"");
  // Spaces around a stored value are ignored, and http on loopback passes, so this hand-edited
  // base is used.
  StoreRaw(ServiceBase::Updates, L"  http://127.0.0.1:9000  ");
  EXPECT_EQ(ServiceUrl(ServiceBase::Updates, L"/u.ini"), L"http://127.0.0.1:9000/u.ini");
}

// A base is read the way every address is compared with it: however the
// host is written, the base and the pages on it agree.
TEST_F(ServiceAddressTest, BasesAreKeptCanonicallyAndMatchTheirPages) {
  struct Case {
    const wchar_t* written;
    const wchar_t* canonical;
  } cases[] = {
      {L"http://127.1:8080", L"http://127.0.0.1:8080"},
      {L"http://0x7f000001:8080/", L"http://127.0.0.1:8080"},
      {L"http://2130706433:8080", L"http://127.0.0.1:8080"},
      {L"http://127.0.0.1:8080", L"http://127.0.0.1:8080"},
      {L"http://127.0.0.1.:8080", L"http://127.0.0.1:8080"},
      {L"http://[::1]:8080", L"http://[::1]:8080"},
      {L"http://[0:0::1]:8080", L"http://[::1]:8080"},
      {L"http://localhost:8080", L"http://localhost:8080"},
      {L"http://LocalHost.:8080/", L"http://localhost:8080"},
      {L"http://127.0.0.1:80", L"http://127.0.0.1"},
      {L"https://Service.EXAMPLE", L"https://service.example"},
      {L"https://service.example.:443/api/", L"https://service.example/api"},
  };
  for (const Case& c : cases) {
    const std::string trace(c.written, c.written + wcslen(c.written));
    SCOPED_TRACE(trace);
    const std::wstring canonical = c.canonical;
    // Stored as written by hand, and stored through the setting.
    StoreRaw(ServiceBase::Site, c.written);
    EXPECT_EQ(GetServiceBase(ServiceBase::Site), canonical);
    EXPECT_TRUE(IsOnServiceOrigin(ServiceBase::Site, canonical + L"/x?y=1"));
    EXPECT_TRUE(IsOnServiceBase(ServiceBase::Site, canonical + L"/x"));
    // The page as it was written reaches the same origin.
    EXPECT_TRUE(IsOnServiceOrigin(ServiceBase::Site, std::wstring(c.written) + L"/x"));
    EXPECT_EQ(ServiceUrl(ServiceBase::Site, L"/x"), canonical + L"/x");
    // The raw value is still in the file here; the setter replaces it with the canonical form.
    ASSERT_TRUE(SetServiceBase(ServiceBase::Site, c.written));
    // Reads the file itself, because GetServiceBase also normalises and would hide a value stored
    // as it was written.
    EXPECT_EQ(ReadIniString(SettingsIniPath(), settings_keys::kServiceSection,
                            ServiceBaseKey(ServiceBase::Site), L"", 1024),
              canonical);
    EXPECT_EQ(GetServiceBase(ServiceBase::Site), canonical);
  }

  ASSERT_TRUE(SetServiceBase(ServiceBase::Site, L"http://127.1:8080"));
  EXPECT_EQ(ServiceOrigin(ServiceBase::Site), L"http://127.0.0.1:8080");
  for (const wchar_t* other : {L"http://127.0.0.2:8080/x", L"http://127.0.0.1:8081/x",
                               L"https://127.0.0.1:8080/x", L"http://localhost:8080/x",
                               L"http://u@127.0.0.1:8080/x", L"about:blank", L"file:///x"}) {
    EXPECT_FALSE(IsOnServiceOrigin(ServiceBase::Site, other))
        << std::string(other, other + wcslen(other));
  }
  ASSERT_TRUE(SetServiceBase(ServiceBase::Site, L"https://service.example"));
  EXPECT_EQ(ServiceOrigin(ServiceBase::Site), L"https://service.example");
  ASSERT_TRUE(SetServiceBase(ServiceBase::Site, L""));
  // Without a base there is no origin, so the address that would have matched a moment ago is now
  // refused.
  EXPECT_EQ(ServiceOrigin(ServiceBase::Site), L"");
  EXPECT_FALSE(IsOnServiceOrigin(ServiceBase::Site, L"https://service.example/x"));
}

}  // namespace
}  // namespace lumvel
