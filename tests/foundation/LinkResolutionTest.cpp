/*
 * Checks how links found on a page become full addresses. CombineUrl follows the usual rules for
 * relative references, while ResolveLink departs from them for a link such as books/9/1.html,
 * which it takes from the site's root.
 */
#include <gtest/gtest.h>

#include "foundation/LinkResolution.h"

namespace lumvel {
namespace {

const wchar_t* const kPage = L"http://www.site.com/books/12/index.html";

TEST(LinkResolutionTest, ResolveLink) {
  struct Case {
    const wchar_t* link;
    const wchar_t* expected;
  };
  // Under the usual rules the second link would end up as /books/12/books/9/1.html. A bare file
  // name, or one led by a dot segment, still starts from the page's folder, and "//" borrows only
  // the page's scheme.
  const Case cases[] = {
      {L"3.html", L"http://www.site.com/books/12/3.html"},         // the page's folder
      {L"books/9/1.html", L"http://www.site.com/books/9/1.html"},  // from the site's root
      {L"/top.html", L"http://www.site.com/top.html"},
      {L"./4.html", L"http://www.site.com/books/12/4.html"},
      {L"../13/", L"http://www.site.com/books/13/"},
      {L"https://other.org/x?y=1", L"https://other.org/x?y=1"},  // already absolute
      {L"HTTP://Other.org/X", L"HTTP://Other.org/X"},
      {L"//cdn.site.com/c.jpg", L"http://cdn.site.com/c.jpg"},
      {L"?page=2", L"http://www.site.com/books/12/index.html?page=2"},
      // Holding "http" somewhere does not make a link absolute.
      {L"go.php?to=http%3A%2F%2Fx", L"http://www.site.com/books/12/go.php?to=http%3A%2F%2Fx"},
      {L"httpdocs/a.html", L"http://www.site.com/httpdocs/a.html"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveLink(c.link, kPage), c.expected) << c.link;
}

TEST(LinkResolutionTest, CombineUrl) {
  EXPECT_EQ(CombineUrl(L"b.html", L"https://h.com/a/x.html"), L"https://h.com/a/b.html");
  // An empty link stands for the base itself.
  EXPECT_EQ(CombineUrl(L"", L"https://h.com/a/x.html"), L"https://h.com/a/x.html");
  EXPECT_EQ(CombineUrl(L"a b.html", L"https://h.com/"), L"https://h.com/a%20b.html");
  // The character is encoded as its UTF-8 bytes in lower-case hex. An escape already present, as
  // in the next line, is not encoded a second time.
  EXPECT_EQ(CombineUrl(L"\u4e2d.html", L"https://h.com/"), L"https://h.com/%e4%b8%ad.html");
  EXPECT_EQ(CombineUrl(L"x%20y.html", L"https://h.com/"), L"https://h.com/x%20y.html");
  EXPECT_EQ(CombineUrl(L"#top", L"https://h.com/a/x.html#old"), L"https://h.com/a/x.html#top");
  // An empty result means that there is nothing to fetch: the link has a scheme of another kind,
  // or the base is no usable address.
  EXPECT_EQ(CombineUrl(L"javascript:void(0)", L"https://h.com/"), L"");
  EXPECT_EQ(CombineUrl(L"b.html", L"not a url"), L"");
  EXPECT_EQ(CombineUrl(L"b.html", L""), L"");
}

}  // namespace
}  // namespace lumvel
