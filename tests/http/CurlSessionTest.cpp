/*
 * Exercises two URL helpers on literal strings, with no network involved. SplitUrl must break an
 * absolute http or https URL into host, port, request target and a secure flag, or return false;
 * ResolveUrl must turn a link into an absolute URL, given the URL it was found on.
 */
#include <gtest/gtest.h>

#include "http/CurlSession.h"

namespace lumvel {
namespace {

// Colons after the host are no port: t=10:30 in a query leaves port 80, and a:99 in a path leaves
// the explicit 81.
TEST(SplitUrlTest, TakesThePortFromTheParsedUrl) {
  struct Case {
    const char* url;
    const char* host;
    int port;
    const char* target;
    bool secure;
  } cases[] = {
      {"http://Example.COM/a/b?x=1", "example.com", 80, "/a/b?x=1", false},
      {"https://example.com/", "example.com", 443, "/", true},
      {"HTTPS://example.com:8443/p", "example.com", 8443, "/p", true},
      {"http://example.com/watch?t=10:30", "example.com", 80, "/watch?t=10:30", false},
      {"http://example.com:81/a:99", "example.com", 81, "/a:99", false},
      {"http://example.com", "example.com", 80, "/", false},
      {"http://example.com/a b", "example.com", 80, "/a%20b", false},
  };
  for (const Case& c : cases) {
    UrlParts parts;
    ASSERT_TRUE(SplitUrl(c.url, parts)) << c.url;
    EXPECT_EQ(parts.Host, c.host) << c.url;
    EXPECT_EQ(parts.Port, c.port) << c.url;
    EXPECT_EQ(parts.Target(), c.target) << c.url;
    EXPECT_EQ(parts.Secure, c.secure) << c.url;
  }
}

TEST(SplitUrlTest, RefusesOtherSchemesAndMalformedUrls) {
  for (const char* url : {"ftp://example.com/x", "file:///etc/passwd", "example.com/x", "",
                          "http://", "gopher://h/"}) {
    UrlParts parts;
    EXPECT_FALSE(SplitUrl(url, parts)) << url;
  }
}

TEST(ResolveUrlTest, ResolvesRelativeLinks) {
  // The base loses its query and last segment before the link is appended, so /a/b?q with c gives
  // /a/c.
  EXPECT_EQ(ResolveUrl("http://h/a/b?q", "c"), "http://h/a/c");
  EXPECT_EQ(ResolveUrl("http://h/a/b", "/x?y=1"), "http://h/x?y=1");
  EXPECT_EQ(ResolveUrl("http://h/a/b", "https://o/p"), "https://o/p");
  EXPECT_EQ(ResolveUrl("http://h/a/b", "//o/p"), "http://o/p");
}

}  // namespace
}  // namespace lumvel
