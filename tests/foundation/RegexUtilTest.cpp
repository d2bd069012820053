#include <gtest/gtest.h>

#include <string>

#include "foundation/RegexUtil.h"
#include "foundation/TextConvert.h"

namespace lumvel {
namespace {

const std::wstring kPage =
    L"<html><h1 class=\"t\">Book Name</h1>\r\n<span id=a>Author: Li</span>"
    L"<p>\u4e2d\u6587 \U0001F600</p></html>";

TEST(RegexUtilTest, FirstGroup) {
  EXPECT_EQ(RegexFirstGroup(kPage, L"<h1[^>]*>(.*?)</h1>"), L"Book Name");
  EXPECT_EQ(RegexFirstGroup(kPage, L"<H1[^>]*>(.*?)</h1>"), L"Book Name");  // prefix: any case
  EXPECT_EQ(RegexFirstGroup(kPage, L"<h1[^>]*>.*?</h1>"), L"");             // no group
  EXPECT_EQ(RegexFirstGroup(kPage, L"<h2>(.*?)</h2>"), L"");
  EXPECT_EQ(RegexFirstGroup(kPage, L"(x)?<h1"), L"");                    // group took no part
  EXPECT_EQ(RegexFirstGroup(kPage, L"<h1.*?</h1>(.*?)<span"), L"\r\n");  // dot takes line breaks
  // Page text in and out of the ANSI code page.
  EXPECT_EQ(RegexFirstGroup(kPage, L"<p>(.*?)</p>"), L"\u4e2d\u6587 _");
  EXPECT_EQ(RegexFirstGroup(kPage, L"<p>(\u4e2d)"), L"\u4e2d");
}

TEST(RegexUtilTest, InvalidPatternsGiveEmptyResults) {
  for (const wchar_t* bad : {L"(unclosed", L"[a-", L"a**", L"a{2,1}", L"(?<", L"\\"}) {
    EXPECT_EQ(RegexFirstGroup(kPage, bad), L"") << bad;
    EXPECT_EQ(RegexReplace(kPage, bad, L"x"), L"") << bad;
    EXPECT_EQ(ExtractByRule(kPage, bad), L"") << bad;
  }
  std::wstring deep(5000, L'(');
  deep += L"a";
  deep += std::wstring(5000, L')');
  EXPECT_EQ(RegexFirstGroup(kPage, deep), L"");
  boost::regex compiled;
  EXPECT_FALSE(CompileAnsiRegex("(", compiled));
  EXPECT_TRUE(CompileAnsiRegex("(a)", compiled));
}

TEST(RegexUtilTest, CatastrophicPatternGivesUpInsteadOfHanging) {
  const std::wstring subject(40, L'a');
  EXPECT_EQ(RegexFirstGroup(subject + L"b", L"((a+)+)+c"), L"");
}

TEST(RegexUtilTest, ExtractByRuleTriesAlternativesInOrder) {
  struct Case {
    const wchar_t* rule;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"<h2>(.*?)</h2>\r\n<h1[^>]*>(.*?)</h1>", L"Book Name"},  // first finds nothing
      {L"<h1[^>]*>()Book\r\nAuthor: (\\w+)", L"Li"},             // first group empty
      {L"<h1[^>]*>(.*?)</h1>\r\n", L"Book Name"},                // trailing break
      {L"\r\n<h1[^>]*>(.*?)</h1>", L"Book Name"},                // empty alternative first
      {L"<h2>(x)\r\n<h3>(y)\r\n", L""},
      {L"Author: (\\w+)\r\n\r\n<h1[^>]*>(.*?)</h1>", L"Li"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtractByRule(kPage, c.rule), c.expected) << c.rule;
  EXPECT_EQ(ExtractByRule(L"", L"(.*)"), L"");
  EXPECT_EQ(ExtractByRule(kPage, L""), L"");
}

TEST(RegexUtilTest, Replace) {
  EXPECT_EQ(RegexReplace(L"a1b22c", L"\\d+", L"#"), L"a#b#c");
  EXPECT_EQ(RegexReplace(L"key=value", L"(\\w+)=(\\w+)", L"$2=$1"), L"value=key");
  EXPECT_EQ(RegexReplace(L"abc", L"b", L"[$&]"), L"a[b]c");
  EXPECT_EQ(RegexReplace(L"ABC", L"b", L""), L"AC");  // any case
  EXPECT_EQ(RegexReplace(L"abc", L"x", L"y"), L"abc");
}

TEST(RegexUtilTest, PrefixAndSearchHelpersAgree) {
  EXPECT_EQ(WideToAnsi(RegexOptionPrefix), RegexOptionPrefixAnsi);
  EXPECT_LE(std::wstring(RegexOptionPrefix).size(), 5u);
  boost::regex compiled;
  ASSERT_TRUE(
      CompileAnsiRegex(std::string(RegexOptionPrefixAnsi) + "<span[^>]*>(.*?)</span>", compiled));
  EXPECT_EQ(SearchFirstGroupAnsi(WideToAnsi(kPage), compiled), "Author: Li");
}

}  // namespace
}  // namespace lumvel
