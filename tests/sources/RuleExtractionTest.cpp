/*
 * Feeds literal page fragments and site rules to the text functions that turn a downloaded page
 * into values, needing neither a server nor a database. The cases follow the order in which a page
 * is used: values are cut out by a pattern and cleaned, links are resolved to web addresses, and
 * chapter entries are walked one by one with a rule set. Tables of input and expected result hold
 * the edge cases, such as empty input, patterns that match nothing and links that are not web
 * addresses.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/TextConvert.h"
#include "sources/RuleExtraction.h"

namespace lumvel {
namespace {

TEST(RuleExtractionTest, ValuePipelines) {
  const std::wstring page =
      L"<div class=\"intro\">\r\n  Line one &amp; <b>bold</b><br/>\nLine two\t&nbsp;</div>";
  const std::wstring rule = L"<div class=\"intro\">(.*?)</div>";
  // Tags, entities and blanks go; the value version also loses the breaks.
  EXPECT_EQ(ExtractRuleValue(page, rule), L"Line one & boldLine two");
  EXPECT_EQ(ExtractRuleBlockValue(page, rule), L"Line one & bold\nLine two");
  EXPECT_EQ(ExtractRuleValue(page, L"<h9>(.*?)</h9>"), L"");
  EXPECT_EQ(ExtractRuleValue(L"", rule), L"");
  // Tags have to go before entities are decoded. Decoded first, the text would read A<B</i>, and
  // "<B</i>" could be taken for a tag and lost.
  EXPECT_EQ(CleanRuleValue(L" \u3000<i>A&lt;B</i>\n"), L"A<B");
}

TEST(RuleExtractionTest, TitleMarksAreRemovedInAnyCase) {
  EXPECT_EQ(RemoveChapterTitleMarks(L"Chapter 1\uff08\u6c42\u6708\u7968\uff09"), L"Chapter 1");
  // Marks are removed at either end of the title and in differing brackets, so both 【手打】 and [图]
  // go and "Two" remains.
  EXPECT_EQ(RemoveChapterTitleMarks(L"\u3010\u624b\u6253\u3011Two[\u56fe]"), L"Two");
  EXPECT_EQ(RemoveChapterTitleMarks(L"plain"), L"plain");
}

TEST(RuleExtractionTest, RemovalPatternsKeepTheLastCharacterOfLfOnlyLines) {
  struct Case {
    const wchar_t* rule;
    std::vector<std::wstring> lines;
  };
  // A break may be one character or two. If two were always cut, "ad\d+" followed by a lone LF
  // would lose its "+" and become a different pattern.
  const Case cases[] = {
      {L"ad\\d+\r\nfoot\r\n", {L"ad\\d+", L"foot"}},  // CR LF; a final break adds nothing
      {L"ad\\d+\nfoot\n", {L"ad\\d+", L"foot"}},      // LF only: nothing of the pattern lost
      {L"ad\\d+\nfoot", {L"ad\\d+", L"foot"}},        // the text after the last break
      {L"\r\nx", {L"", L"x"}},                        // an empty first line
      {L"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::wstring> patterns = ChapterRemovalPatterns(c.rule);
    // This has to be fatal: the range copied on the next line would run past the end if there were
    // fewer patterns than expected lines.
    ASSERT_GE(patterns.size(), c.lines.size()) << WideToUtf8(c.rule);
    const std::vector<std::wstring> own(patterns.begin(), patterns.begin() + c.lines.size());
    EXPECT_EQ(own, c.lines) << WideToUtf8(c.rule);
    EXPECT_EQ(patterns.size() - c.lines.size(), 5u);  // the fixed patterns follow
  }
  EXPECT_EQ(ChapterRemovalPatterns(L"").front(), L"<!--.*?-->");
}

TEST(RuleExtractionTest, PageAddressesAreHttpOnlyAndLoseTheirBody) {
  const std::wstring page = L"http://site.test/books/list.html";
  struct Case {
    const wchar_t* link;
    const wchar_t* expected;
  };
  // A bare file name is resolved against the page's folder, but a relative link that holds a slash
  // against the site root: "b/12.html" gives /b/12.html, not /books/b/12.html as a browser would.
  // Anything from "|" on is cut off, and schemes other than http and https give an empty address.
  const Case cases[] = {
      {L"12.html", L"http://site.test/books/12.html"},
      {L"/b/12.html", L"http://site.test/b/12.html"},
      {L"b/12.html", L"http://site.test/b/12.html"},
      {L"https://other.test/x?y=1", L"https://other.test/x?y=1"},
      {L"/search.php|kw=1", L"http://site.test/search.php"},
      {L"javascript:alert(1)", L""},
      {L"mailto:a@b.test", L""},
      {L"data:,hi", L""},
      {L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolvePageAddress(c.link, page), c.expected) << WideToUtf8(c.link);
  }
}

TEST(RuleExtractionTest, TemplateValuesCannotAddAPathQueryOrBody) {
  SiteRule utf8;
  utf8.Charset = L"UTF-8";
  SiteRule ansi;
  ansi.Charset = L"gbk";
  EXPECT_TRUE(RuleUsesUtf8(utf8));
  EXPECT_FALSE(RuleUsesUtf8(ansi));
  SiteRule near;
  near.Charset = L"utf-8x";  // only contains the name
  EXPECT_FALSE(RuleUsesUtf8(near));

  // The value holds the characters that would otherwise start a new path segment, query, fragment
  // or "|" body in the finished address. The dots stay as they are, but without a plain slash ".."
  // is no path segment.
  const std::wstring hostile = L"../1/2?x=3&y#z|body=4 5";
  const std::wstring encoded = EncodeForTemplate(utf8, hostile);
  for (wchar_t c : std::wstring(L"/?&#|= ")) {
    EXPECT_EQ(encoded.find(c), std::wstring::npos) << static_cast<char>(c);
  }
  EXPECT_EQ(encoded, L"..%2F1%2F2%3Fx%3D3%26y%23z%7Cbody%3D4%205");
  EXPECT_EQ(EncodeForTemplate(utf8, L"\u4e2d"), L"%E4%B8%AD");
  // The rule's charset decides the bytes that get escaped: the same character is three bytes in
  // UTF-8 and two in GBK.
  EXPECT_EQ(EncodeForTemplate(ansi, L"\u4e2d"), L"%D6%D0");
}

TEST(RuleExtractionTest, SameWebAddressComparesParsedAddresses) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    bool same;
  };
  // Letter case of scheme and host, the default port 80 and "." segments make no difference, while
  // the query and the scheme itself do. Two empty texts are not the same address, since neither
  // can be parsed as one.
  const Case cases[] = {
      {L"http://Site.Test/s?kw=1", L"HTTP://site.test/s?kw=1", true},
      {L"http://site.test:80/s", L"http://site.test/s", true},
      {L"http://site.test/a/./s", L"http://site.test/a/s", true},
      {L"http://site.test/s?kw=1", L"http://site.test/s?kw=2", false},
      {L"http://site.test/s", L"https://site.test/s", false},
      {L"http://site.test/book/1/", L"http://site.test/search", false},
      {L"", L"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameWebAddress(c.a, c.b), c.same) << WideToUtf8(c.a) << " " << WideToUtf8(c.b);
  }
}

// Base rules for the chapter tests. The patterns for title, id and address each capture one group
// from a single entry that the list pattern has matched.
SiteRule ListRule() {
  SiteRule rule;
  rule.ChapterListPattern = L"<dd>.*?</dd>";
  rule.ChapterTitleRule = L"<a[^>]*>(.*?)</a>";
  rule.ChapterIdRule = L"data-id=\"([^\"]*)\"";
  rule.ChapterUrlRule = L"href=\"([^\"]*)\"";
  return rule;
}

TEST(RuleExtractionTest, ChapterEntries) {
  const ChapterEntryRules rules(ListRule());
  const std::wstring base = L"http://site.test/book/7/";
  struct Case {
    const wchar_t* entry;
    bool kept;
    const wchar_t* id;
    const wchar_t* title;
    const wchar_t* url;
  };
  // An entry needs an id and a title that is not blank after cleaning; the address may be missing.
  // An empty or javascript: link therefore keeps the chapter with an empty address. In the fifth
  // case the mark goes and the blank behind it is trimmed, leaving "Eight".
  const Case cases[] = {
      {L"<dd><a href=\"3.html\" data-id=\"3\"> Three &amp; more </a></dd>", true, L"3",
       L"Three & more", L"http://site.test/book/7/3.html"},
      {L"<dd><a href=\"\" data-id=\"4\">No address</a></dd>", true, L"4", L"No address", L""},
      {L"<dd><a href=\"6.html\" data-id=\"\">No id</a></dd>", false, L"", L"", L""},
      {L"<dd><a href=\"7.html\" data-id=\"7\"> \u3000 </a></dd>", false, L"", L"", L""},
      {L"<dd><a href=\"8.html\" data-id=\"8\">\u3010\u624b\u6253\u3011 Eight</a></dd>", true, L"8",
       L"Eight", L"http://site.test/book/7/8.html"},
      {L"<dd><a href=\"javascript:void(0)\" data-id=\"9\">Nine</a></dd>", true, L"9", L"Nine", L""},
  };
  for (const Case& c : cases) {
    std::wstring id, title, url;
    ASSERT_EQ(rules.Extract(c.entry, base, id, title, url), c.kept) << WideToUtf8(c.entry);
    // What the output strings hold after a rejected entry is not part of the contract checked
    // here.
    if (!c.kept) continue;
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(url, c.url);
  }
}

TEST(RuleExtractionTest, ChapterEntryWalkEndsOnEmptyMatchesAndAtTheCap) {
  SiteRule rule = ListRule();
  std::wstring page;
  for (int i = 0; i < 3; ++i) {
    page += L"<dd><a href=\"" + std::to_wstring(i) + L".html\" data-id=\"" + std::to_wstring(i) +
            L"\">T" + std::to_wstring(i) + L"</a></dd>";
  }
  std::vector<std::wstring> ids;
  auto collect = [&](std::wstring& id, std::wstring&, std::wstring&) {
    ids.push_back(id);
    return true;
  };
  EXPECT_TRUE(ForEachChapterEntry(rule, page, L"http://s.test/", collect));
  EXPECT_EQ(ids, (std::vector<std::wstring>{L"0", L"1", L"2"}));

  // A list pattern that can match the empty text ends after the page's
  // last character instead of finding the same empty match forever.
  ids.clear();
  rule.ChapterListPattern = L"(?:<dd>.*?</dd>)?";
  EXPECT_TRUE(ForEachChapterEntry(rule, page, L"http://s.test/", collect));
  EXPECT_EQ(ids.size(), 3u);
  rule.ChapterListPattern = L"x*";
  ids.clear();
  // At each of the 100000 characters "x*" matches the empty text. The walk still has to advance
  // and end, and it returns true because the pattern itself was usable.
  EXPECT_TRUE(ForEachChapterEntry(rule, std::wstring(100000, L'y'), L"http://s.test/", collect));
  EXPECT_TRUE(ids.empty());

  // The walk stops at the cap, whatever the page holds.
  rule = ListRule();
  std::wstring huge;
  // These entries share one id and have no link, yet each counts towards the cap: the walk does
  // not drop duplicates.
  for (size_t i = 0; i < MaxChapterListEntries + 10; ++i)
    huge += L"<dd><a data-id=\"1\">t</a></dd>";
  size_t seen = 0;
  ForEachChapterEntry(rule, huge, L"", [&](std::wstring&, std::wstring&, std::wstring&) {
    ++seen;
    return true;
  });
  EXPECT_EQ(seen, MaxChapterListEntries);

  // No pattern, or one that does not compile: nothing is walked.
  rule.ChapterListPattern = L"";
  EXPECT_FALSE(ForEachChapterEntry(rule, page, L"", collect));
  rule.ChapterListPattern = L"(<dd>";
  // The group is left open, so the pattern does not compile. False stands for an unusable pattern,
  // unlike the "x*" walk above, which found no entry but returned true.
  EXPECT_FALSE(ForEachChapterEntry(rule, page, L"", collect));
}

}  // namespace
}  // namespace lumvel
