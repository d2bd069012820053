/*
 * Checks cookie handling from the bottom up: host and path matching, then reading one Set-Cookie
 * line, then a store that is given whole URLs. The parsing tests pass the current time in as a
 * number, so expiry can be compared exactly; the store tests pass no time and rely on relative
 * lifetimes. The tests that look at the cookie file work in a temporary folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "foundation/TextConvert.h"
#include "http/CookieStore.h"
#include "tests/support/TempDir.h"

namespace lumvel {
namespace {

TEST(CookieDomainMatchesTest, FollowsRfc6265) {
  struct Case {
    const wchar_t* host;
    const wchar_t* domain;
    bool matches;
  } cases[] = {
      {L"example.com", L"example.com", true},
      {L"www.example.com", L"example.com", true},
      {L"www.example.com", L".example.com", true},
      {L"WWW.Example.COM", L"example.com", true},
      {L"a.b.example.com", L"example.com", true},
      {L"badexample.com", L"example.com", false},   // contains the text, not a subdomain
      {L"example.com", L"www.example.com", false},  // the domain contains the host
      {L"example.com.evil.net", L"example.com", false},
      {L"other.org", L"example.com", false},
      {L"127.0.0.1", L"127.0.0.1", true},
      {L"www.127.0.0.1", L"127.0.0.1", true},  // a name, though it ends like an address
      {L"10.0.0.1", L"0.0.1", false},          // an IP address matches only itself
      {L"example.com", L"", false},
      {L"", L"example.com", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CookieDomainMatches(c.host, c.domain), c.matches) << c.host << " / " << c.domain;
  }
}

TEST(CookiePathMatchesTest, FollowsRfc6265) {
  EXPECT_TRUE(CookiePathMatches(L"/", L"/"));
  EXPECT_TRUE(CookiePathMatches(L"/book/1", L"/"));
  EXPECT_TRUE(CookiePathMatches(L"/book/1", L"/book"));
  EXPECT_TRUE(CookiePathMatches(L"/book/1", L"/book/"));
  // A shared prefix is not enough: /book covers /book/1 because a slash follows it, while in
  // /bookshelf the next character is an s.
  EXPECT_FALSE(CookiePathMatches(L"/bookshelf", L"/book"));
  EXPECT_FALSE(CookiePathMatches(L"/", L"/book"));
}

TEST(ParseSetCookieLineTest, TakesOnlyTheFirstPairAsTheCookie) {
  Cookie cookie;
  // Spaces around the name and the value are dropped, and SameSite must not make the line fail.
  ASSERT_TRUE(ParseSetCookieLine(L" sid = abc ; Path=/shelf; Secure; HttpOnly; SameSite=Lax",
                                 L"www.example.com", L"/login", 1000, cookie));
  EXPECT_EQ(cookie.Name, L"sid");
  EXPECT_EQ(cookie.Value, L"abc");
  EXPECT_EQ(cookie.Domain, L"www.example.com");
  EXPECT_TRUE(cookie.HostOnly);
  EXPECT_EQ(cookie.Path, L"/shelf");
  EXPECT_TRUE(cookie.Secure);
  // Zero means that no lifetime was given. Such a cookie lasts for the session, and the file test
  // below expects it to be gone after a reload.
  EXPECT_EQ(cookie.Expires, 0);
}

TEST(ParseSetCookieLineTest, ReadsDomainAndExpiry) {
  Cookie cookie;
  // Naming a domain clears HostOnly, and the domain loses its leading dot and capitals. Expiry is
  // now plus Max-Age: 1000 + 60 = 1060.
  ASSERT_TRUE(ParseSetCookieLine(L"a=1; domain=.Example.com; max-age=60", L"www.example.com",
                                 L"/x/y", 1000, cookie));
  EXPECT_EQ(cookie.Domain, L"example.com");
  EXPECT_FALSE(cookie.HostOnly);
  EXPECT_EQ(cookie.Path, L"/x");  // the default path
  EXPECT_EQ(cookie.Expires, 1060);

  ASSERT_TRUE(ParseSetCookieLine(L"a=1; Expires=Wed, 09 Jun 2021 10:18:14 GMT", L"h.com", L"/",
                                 1000, cookie));
  EXPECT_EQ(cookie.Expires, 1623233894);
  ASSERT_TRUE(ParseSetCookieLine(L"a=1; Max-Age=0", L"h.com", L"/", 1000, cookie));
  // A deletion has to give a time before now that is still above 0, because 0 would read as a
  // session cookie and keep it alive.
  EXPECT_GT(cookie.Expires, 0);
  EXPECT_LT(cookie.Expires, 1000);
}

TEST(ParseSetCookieLineTest, HugeMaxAgeLastsAsLongAsATimeCan) {
  const int64_t now = 1700000000;
  // The first value is the largest int64_t, so adding now to it would overflow, and the second
  // does not fit the type at all. The test asks only for a time after now, so it does not fix how
  // +9e99 is read.
  for (const wchar_t* line : {L"a=1; Max-Age=9223372036854775807",
                              L"a=1; Max-Age=99999999999999999999999", L"a=1; Max-Age=+9e99"}) {
    Cookie cookie;
    ASSERT_TRUE(ParseSetCookieLine(line, L"h.com", L"/", now, cookie)) << line;
    EXPECT_GT(cookie.Expires, now) << line;
  }
  Cookie cookie;
  ASSERT_TRUE(
      ParseSetCookieLine(L"a=1; Max-Age=-99999999999999999999", L"h.com", L"/", now, cookie));
  EXPECT_GT(cookie.Expires, 0);
  EXPECT_LT(cookie.Expires, now);
}

TEST(ParseSetCookieLineTest, RejectsWhatIsNoCookieForTheHost) {
  // The domain com is a suffix of the host, yet it is refused: a cookie set for it would go to
  // every site under com.
  const wchar_t* rejected[] = {
      L"",
      L"novalue",
      L"=value",
      L"a=1; Domain=other.org",
      L"a=1; Domain=www.example.com.evil",
      L"a=1; Domain=com",
      L"a=b\rc",
  };
  for (const wchar_t* line : rejected) {
    Cookie cookie;
    EXPECT_FALSE(ParseSetCookieLine(line, L"www.example.com", L"/", 1000, cookie)) << line;
  }
}

TEST(CookieStoreTest, SendsCookiesOnlyWhereTheyBelong) {
  CookieStore store(L"");
  ASSERT_TRUE(store.SetCookie(L"http://www.example.com/", L"host=1"));
  ASSERT_TRUE(store.SetCookie(L"http://www.example.com/", L"wide=2; Domain=example.com"));
  ASSERT_TRUE(store.SetCookie(L"https://www.example.com/", L"safe=3; Secure"));
  ASSERT_TRUE(store.SetCookie(L"http://www.example.com/", L"deep=4; Path=/book"));
  EXPECT_FALSE(store.SetCookie(L"ftp://www.example.com/", L"x=1"));

  // Names are joined in the order the store returns them, so the comparisons below check order as
  // well as membership.
  auto names = [&](const wchar_t* url) {
    std::wstring joined;
    for (const Cookie& c : store.CookiesForUrl(url)) joined += c.Name + L" ";
    return joined;
  };
  EXPECT_EQ(names(L"http://www.example.com/"), L"host wide ");
  // The cookie with the longer path comes first, then the others in the order they were set. The
  // Secure one appears only for the https address.
  EXPECT_EQ(names(L"https://www.example.com/book/2"), L"deep host wide safe ");
  EXPECT_EQ(names(L"http://img.example.com/"), L"wide ");
  EXPECT_EQ(names(L"http://badexample.com/"), L"");
  EXPECT_EQ(names(L"http://www.example.com.evil.net/"), L"");
}

TEST(CookieStoreTest, ReplacesAndRemoves) {
  CookieStore store(L"");
  store.SetCookie(L"http://h.example.com/", L"a=1");
  // Same name, domain and path, so this replaces the stored cookie instead of adding a second one.
  store.SetCookie(L"http://h.example.com/", L"a=2");
  ASSERT_EQ(store.AllCookies().size(), 1u);
  EXPECT_EQ(store.AllCookies()[0].Value, L"2");
  store.SetCookie(L"http://h.example.com/", L"a=; Max-Age=0");
  EXPECT_TRUE(store.AllCookies().empty());
}

TEST(CookieStoreTest, KeepsLastingCookiesInItsFile) {
  test::TempDir dir;
  std::wstring file = Utf8ToWide((dir / "cookies.txt").string());
  {
    CookieStore store(file);
    store.SetCookie(L"http://www.example.com/", L"lasting=yes; Max-Age=3600; Domain=example.com");
    store.SetCookie(L"https://www.example.com/", L"secure=1; Max-Age=3600; Secure");
    store.SetCookie(L"http://www.example.com/", L"session=1");
  }
  // The first store is gone by now, so what this one holds can only have come from the file.
  CookieStore reloaded(file);
  std::vector<Cookie> cookies = reloaded.AllCookies();
  ASSERT_EQ(cookies.size(), 2u);
  EXPECT_EQ(cookies[0].Name, L"lasting");
  EXPECT_EQ(cookies[0].Domain, L"example.com");
  EXPECT_FALSE(cookies[0].HostOnly);
  EXPECT_EQ(cookies[1].Name, L"secure");
  EXPECT_TRUE(cookies[1].Secure);
  EXPECT_TRUE(cookies[1].HostOnly);
  // Both cookies were reloaded, but the Secure one is held back from a plain http address.
  EXPECT_EQ(reloaded.CookiesForUrl(L"http://www.example.com/").size(), 1u);
  // Cookie values are credentials: the file is the owner's alone.
  struct stat status;
  ASSERT_EQ(::stat((dir / "cookies.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(CookieStoreTest, ProgramStoreLivesInTheDataFolder) {
  test::TempDir dir;
  // Set before Instance() is called here, so that a path chosen on first use falls in the
  // temporary folder and not in the user's own data.
  test::ScopedEnv data("XDG_DATA_HOME", dir.Path().string());
  CookieStore& store = CookieStore::Instance();
  EXPECT_EQ(&store, &CookieStore::Instance());
  store.SetCookie(L"http://www.example.com/", L"kept=1; Max-Age=3600");
  // The shared store is still alive here, so the file must be written by SetCookie itself, not on
  // destruction.
  EXPECT_FALSE(test::ReadFileBytes(dir / "lumvel" / "cookies.txt").empty());
  // The shared store outlives this test, so it is emptied to keep the cookie from reaching later
  // ones.
  store.Clear();
}

}  // namespace
}  // namespace lumvel
