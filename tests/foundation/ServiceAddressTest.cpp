#include <gtest/gtest.h>

#include "foundation/AppFolders.h"
#include "foundation/IniFile.h"
#include "foundation/ServiceAddress.h"
#include "foundation/Settings.h"
#include "tests/support/TempDir.h"

namespace lumvel {
namespace {

class ServiceAddressTest : public ::testing::Test {
 protected:
  ServiceAddressTest() : env_("XDG_DATA_HOME", dir_.Path().string()) {}

  void StoreRaw(ServiceBase which, const std::wstring& value) {
    ASSERT_TRUE(EnsureDataFolder());
    ASSERT_TRUE(WriteIniString(SettingsIniPath(), settings_keys::kServiceSection,
                               ServiceBaseKey(which), value));
  }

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
    EXPECT_EQ(IsAllowedServiceBase(c.base), c.allowed) << std::string(c.base, c.base + wcslen(c.base));
  }
}

TEST_F(ServiceAddressTest, EmptyMeansOff) {
  for (ServiceBase which :
       {ServiceBase::Sync, ServiceBase::Updates, ServiceBase::Reports, ServiceBase::Site}) {
    EXPECT_EQ(GetServiceBase(which), L"");
    EXPECT_EQ(ServiceUrl(which, L"/any"), L"");
    EXPECT_FALSE(IsOnServiceBase(which, L"https://service.example/any"));
  }
}

TEST_F(ServiceAddressTest, StoredBaseBuildsAddresses) {
  ASSERT_TRUE(SetServiceBase(ServiceBase::Sync, L"https://sync.example/api/"));
  EXPECT_EQ(GetServiceBase(ServiceBase::Sync), L"https://sync.example/api");
  EXPECT_EQ(ServiceUrl(ServiceBase::Sync, L"/books"), L"https://sync.example/api/books");
  EXPECT_EQ(ServiceUrl(ServiceBase::Sync, L"books"), L"https://sync.example/api/books");
  // The other bases stay off.
  EXPECT_EQ(ServiceUrl(ServiceBase::Reports, L"/r"), L"");

  EXPECT_TRUE(IsOnServiceBase(ServiceBase::Sync, L"https://sync.example/api/books?x=1"));
  EXPECT_TRUE(IsOnServiceBase(ServiceBase::Sync, L"https://SYNC.example:443/api"));
  EXPECT_FALSE(IsOnServiceBase(ServiceBase::Sync, L"https://sync.example/apix"));
  EXPECT_FALSE(IsOnServiceBase(ServiceBase::Sync, L"http://sync.example/api/books"));
  EXPECT_FALSE(IsOnServiceBase(ServiceBase::Sync, L"https://sync.example:444/api/books"));
  EXPECT_FALSE(IsOnServiceBase(ServiceBase::Sync, L"https://evil.example/api/books"));

  ASSERT_TRUE(SetServiceBase(ServiceBase::Sync, L""));
  EXPECT_EQ(ServiceUrl(ServiceBase::Sync, L"/books"), L"");
}

TEST_F(ServiceAddressTest, RefusedBaseIsNeitherStoredNorUsed) {
  EXPECT_FALSE(SetServiceBase(ServiceBase::Updates, L"http://updates.example"));
  EXPECT_EQ(GetServiceBase(ServiceBase::Updates), L"");
  // A hand-edited file with an unsafe base leaves the service off.
  StoreRaw(ServiceBase::Updates, L"http://updates.example");
  EXPECT_EQ(ServiceUrl(ServiceBase::Updates, L"/u.ini"), L"");
  StoreRaw(ServiceBase::Updates, L"  http://127.0.0.1:9000  ");
  EXPECT_EQ(ServiceUrl(ServiceBase::Updates, L"/u.ini"), L"http://127.0.0.1:9000/u.ini");
}

}  // namespace
}  // namespace lumvel
