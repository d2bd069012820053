/*
 * Tests the wide-character layer over Boost.Regex that pulls values out of pages and strips text
 * from them. A pattern is either used once or compiled first and then searched, walked match by
 * match or applied as a removal. Rules add line-separated alternatives, tried in order until one
 * yields text. Broken or runaway patterns must end in an empty or false result instead of an
 * exception or a hang. The last tests hold the literal-prefix shortcuts to the results of plain
 * Boost calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/RegexUtil.h"
#include "foundation/TextConvert.h"

namespace lumvel {
namespace {

// Mixes a line break between tags, an unquoted attribute, Chinese text and a character above
// U+FFFF, so one page serves most of the cases below.
const std::wstring kPage =
    L"<html><h1 class=\"t\">Book Name</h1>\r\n<span id=a>Author: Li</span>"
    L"<p>\u4e2d\u6587 \U0001F600</p></html>";

TEST(RegexUtilTest, FirstGroup) {
  EXPECT_EQ(RegexFirstGroup(kPage, L"<h1[^>]*>(.*?)</h1>"), L"Book Name");
  EXPECT_EQ(RegexFirstGroup(kPage, L"<H1[^>]*>(.*?)</h1>"), L"Book Name");  // prefix: any case
  // The result is group 1, not the whole match, so a pattern that matches without a group still
  // gives an empty string.
  EXPECT_EQ(RegexFirstGroup(kPage, L"<h1[^>]*>.*?</h1>"), L"");             // no group
  EXPECT_EQ(RegexFirstGroup(kPage, L"<h2>(.*?)</h2>"), L"");
  EXPECT_EQ(RegexFirstGroup(kPage, L"(x)?<h1"), L"");                    // group took no part
  EXPECT_EQ(RegexFirstGroup(kPage, L"<h1.*?</h1>(.*?)<span"), L"\r\n");  // dot takes line breaks
  // Page text in and out of the ANSI code page: every character is kept.
  EXPECT_EQ(RegexFirstGroup(kPage, L"<p>(.*?)</p>"), L"\u4e2d\u6587 \U0001F600");
  EXPECT_EQ(RegexFirstGroup(kPage, L"<p>(\u4e2d)"), L"\u4e2d");
  EXPECT_EQ(RegexFirstGroup(kPage, L"\u6587 (\U0001F600)"), L"\U0001F600");
  // A character outside CP936 is itself, never the "_" an ANSI copy made.
  EXPECT_EQ(RegexFirstGroup(L"a\ud55c\uad6d_b", L"a(\ud55c\uad6d)_b"), L"\ud55c\uad6d");
  EXPECT_EQ(RegexFirstGroup(L"a\ud55cb", L"a(_)b"), L"");
  // Two dots take exactly two characters, so each Hangul syllable counts as one.
  EXPECT_EQ(RegexFirstGroup(L"x\ud55c\uad6dy", L"x(..)y"), L"\ud55c\uad6d");
}

TEST(RegexUtilTest, InvalidPatternsGiveEmptyResults) {
  for (const wchar_t* bad : {L"(unclosed", L"[a-", L"a**", L"a{2,1}", L"(?<", L"\\"}) {
    EXPECT_EQ(RegexFirstGroup(kPage, bad), L"") << bad;
    // With an invalid pattern the replacement gives an empty string, not the input. A valid
    // pattern that merely finds nothing returns the input unchanged, so callers cannot treat the
    // two alike.
    EXPECT_EQ(RegexReplace(kPage, bad, L"x"), L"") << bad;
    EXPECT_EQ(ExtractByRule(kPage, bad), L"") << bad;
  }
  // The parentheses balance, so it is the nesting depth of 5000 that makes compilation fail.
  std::wstring deep(5000, L'(');
  deep += L"a";
  deep += std::wstring(5000, L')');
  EXPECT_EQ(RegexFirstGroup(kPage, deep), L"");
  boost::wregex compiled;
  EXPECT_FALSE(CompileRegex(L"(", compiled));
  EXPECT_FALSE(CompileRulePattern(deep, compiled));
  // Reuses the object that two failed compilations were given, which must not spoil it for a good
  // pattern.
  EXPECT_TRUE(CompileRegex(L"(a)", compiled));
  // A rule with one broken alternative still gives the good one's value.
  EXPECT_EQ(ExtractByRule(kPage, L"(unclosed\r\n<h1[^>]*>(.*?)</h1>"), L"Book Name");
}

TEST(RegexUtilTest, CatastrophicPatternGivesUpInsteadOfHanging) {
  // Nested repeats can split 40 letters in exponentially many ways, and with no c in the text each
  // split fails. The search has to be abandoned and reported as no match.
  const std::wstring subject(40, L'a');
  EXPECT_EQ(RegexFirstGroup(subject + L"b", L"((a+)+)+c"), L"");
  EXPECT_EQ(RegexReplace(subject + L"b", L"((a+)+)+c", L"x"), L"");
  boost::wregex compiled;
  ASSERT_TRUE(CompileRulePattern(L"((a+)+)+c", compiled));
  // The callback would let the walk go on, so a count of 0 means that no match was ever delivered.
  size_t calls =
      ForEachRegexMatch(subject + L"b", compiled, 10, [](const std::wstring&) { return true; });
  EXPECT_EQ(calls, 0u);
}

TEST(RegexUtilTest, ExtractByRuleTriesAlternativesInOrder) {
  struct Case {
    const wchar_t* rule;
    const wchar_t* expected;
  };
  // An alternative wins only if its first group holds text. In the second case the heading matches
  // but its group is empty, so the next line supplies Li. In the last case Li wins although the
  // heading comes earlier in the page: the order of the rule decides, not the order of the text.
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
  // The replacement text understands group references, and $& for the whole match.
  EXPECT_EQ(RegexReplace(L"key=value", L"(\\w+)=(\\w+)", L"$2=$1"), L"value=key");
  EXPECT_EQ(RegexReplace(L"abc", L"b", L"[$&]"), L"a[b]c");
  EXPECT_EQ(RegexReplace(L"ABC", L"b", L""), L"AC");  // any case
  EXPECT_EQ(RegexReplace(L"abc", L"x", L"y"), L"abc");
}

TEST(RegexUtilTest, PrefixAndSearchHelpersAgree) {
  EXPECT_LE(std::wstring(RegexOptionPrefix).size(), 5u);
  boost::wregex compiled;
  ASSERT_TRUE(CompileRulePattern(L"<SPAN[^>]*>(.*?)</span>", compiled));
  EXPECT_EQ(SearchFirstGroup(kPage, compiled), L"Author: Li");
  // A rule compiled once gives what ExtractByRule gives.
  for (const wchar_t* rule :
       {L"<h2>(.*?)</h2>\r\n<h1[^>]*>(.*?)</h1>", L"\r\n(Li)", L"", L"x(y)"}) {
    EXPECT_EQ(CompiledRule(rule).FirstGroup(kPage), ExtractByRule(kPage, rule)) << WideToUtf8(rule);
  }
  // A rule without text has no alternatives to try, which callers can ask about before searching.
  EXPECT_TRUE(CompiledRule(L"").Empty());
  EXPECT_EQ(CompiledRule(L"(.*)").FirstGroup(L""), L"");
}

TEST(RegexUtilTest, EscapedTextMatchesOnlyItself) {
  // Covers the characters with a meaning in patterns, along with blanks, a tab and plain
  // punctuation. The search below must capture the whole literal, so a single character escaped
  // wrongly would show.
  const std::wstring literal = L"a.b*c+d?e(f)g[h]i{2}j^k$l|m\\n/o#p-q&r~s t\tu";
  const std::wstring escaped = RegexEscape(literal);
  EXPECT_EQ(RegexFirstGroup(L"<" + literal + L">", L"<(" + escaped + L")>"), literal);
  // Left unescaped, the dot would match the X.
  EXPECT_EQ(RegexFirstGroup(L"aXb", L"(" + RegexEscape(L"a.b") + L")"), L"");
  EXPECT_EQ(RegexEscape(L"\u4e2d\U0001F600x1"), L"\u4e2d\U0001F600x1");  // nothing to escape
}

TEST(RegexUtilTest, EveryMatchOnceAndEmptyMatchesSteppedPast) {
  const auto collect = [](const std::wstring& text, const wchar_t* pattern, size_t max) {
    boost::wregex compiled;
    EXPECT_TRUE(CompileRulePattern(pattern, compiled));
    std::vector<std::wstring> matches;
    ForEachRegexMatch(text, compiled, max, [&](const std::wstring& match) {
      matches.push_back(match);
      return true;
    });
    return matches;
  };
  using List = std::vector<std::wstring>;
  EXPECT_EQ(collect(L"<a>1</a><A>2</a>x<a>3</a>", L"<a>.*?</a>", 100),
            (List{L"<a>1</a>", L"<A>2</a>", L"<a>3</a>"}));
  EXPECT_EQ(collect(L"abc", L"x*", 100), List{});  // only empty matches: none, and it ends
  // At 0 the pattern takes x, at 1 it matches nothing and is stepped past, at 2 it takes xx, and
  // the empty matches at b and at the end are dropped.
  EXPECT_EQ(collect(L"xaxxb", L"x*", 100), (List{L"x", L"xx"}));
  // Far more empty matches than the limit of 100: they are not delivered, and the walk still
  // reaches the end.
  EXPECT_EQ(collect(std::wstring(200000, L'y'), L"(?:z)?", 100), List{});
  EXPECT_EQ(collect(L"1 2 3 4 5", L"\\d", 3), (List{L"1", L"2", L"3"}));  // the cap
  EXPECT_EQ(collect(L"1 2", L"\\d", 0), List{});
  // The callback can end the walk.
  boost::wregex digit;
  ASSERT_TRUE(CompileRulePattern(L"\\d", digit));
  size_t seen = 0;
  // The callback answers true once and then false. The call that ended the walk is counted, hence
  // 2.
  EXPECT_EQ(ForEachRegexMatch(L"1 2 3", digit, 10, [&](const std::wstring&) { return ++seen < 2; }),
            2u);
}

TEST(RegexUtilTest, LiteralPrefixesAreOnlyThoseEveryMatchBeginsWith) {
  struct Case {
    const wchar_t* pattern;
    const wchar_t* prefix;
  };
  // The prefix stops before the first element that can vary, and drops a character that a
  // following ?, * or + makes optional or repeatable. Matching ignores case, so a pattern that
  // starts with a letter has no fixed first character. Letters after a fixed one are kept, as in
  // <br, and whoever uses the prefix must compare them without regard to case.
  const Case cases[] = {
      {L"<div class=\"ad\">.*?</div>", L"<div class=\"ad\">"},
      {L"<script[^>]*>.*?</script>", L"<script"},
      {L"<!--.*?-->", L"<!--"},
      {L"<br\\s*/?>", L"<br"},
      {L"<brs?", L"<br"},  // the repeated character is left out
      {L"&nbsp;?", L"&nbsp"},
      {L"<*x", L""},
      {L"<a|b", L""},      // an alternative may begin elsewhere
      {L"<(?<=x)a", L""},  // a look-behind may read before the start
      {L"div>", L""},      // a letter has another case
      {L"(?:<a)", L""},
      {L"\\<a", L""},
      {L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RuleLiteralPrefix(c.pattern), c.prefix) << WideToUtf8(c.pattern);
  }
}

TEST(RegexUtilTest, FastRemovalAndSearchGiveWhatTheLibraryGives) {
  // Long runs of characters beyond Latin-1, where the library's own scan
  // is slow, around tags in any letter case.
  std::wstring text;
  for (int i = 0; i < 50; ++i) {
    text += L"\u4ed6\u8d70\u8fdb\u4e86 <BR/>&nbsp;<br />\n";
    if (i % 7 == 0) text += L"<Div Class=\"AD\">\u5e7f\u544a<b>x</b></div><!-- c -->";
    if (i % 11 == 0) text += L"<script>a<b</script>\u3000 \n";
  }
  // The prefix is found here but the closing tag is missing, so this tail must survive the removal
  // of whole blocks.
  text += L"<div class=\"ad\">cut off at the end";
  const wchar_t* patterns[] = {L"<div class=\"ad\">.*?</div>",
                               L"<!--.*?-->",
                               L"<script[^>]*>.*?</script>",
                               L"<br\\s*/?>",
                               L"&nbsp;?",
                               L"<div class=\"ad\">(.*?)</div>",
                               L"\\s+"};
  for (const wchar_t* pattern : patterns) {
    boost::wregex plain;
    ASSERT_TRUE(CompileRulePattern(pattern, plain));
    // Boost's own replace with an empty string is the reference; the shortcut may be faster but
    // must not differ.
    EXPECT_EQ(RuleRemoval(pattern).Apply(text), boost::regex_replace(text, plain, std::wstring()))
        << WideToUtf8(pattern);
    EXPECT_EQ(CompiledRule(pattern).FirstGroup(text), SearchFirstGroup(text, plain))
        << WideToUtf8(pattern);
  }
  // A pattern that does not compile removes nothing.
  EXPECT_EQ(RuleRemoval(L"<(").Apply(L"a<(b"), L"a<(b");
  // Only characters the predicate accepts are tried.
  boost::wregex blanks;
  ASSERT_TRUE(CompileRegex(L"\\s+$", blanks));
  size_t asked = 0;
  // The blanks before the first line break go, because $ also matches at a line end. That break
  // itself stays, since b follows it, while the run after b reaches the end of the text and is
  // removed whole.
  EXPECT_EQ(RemoveMatchesBeginningWith(L"a  \nb \n\n", blanks,
                                       [&](wchar_t c) {
                                         ++asked;
                                         return c == L' ' || c == L'\n';
                                       }),
            L"a\nb");
  // Shows that the predicate was really consulted.
  EXPECT_GT(asked, 0u);
}

}  // namespace
}  // namespace lumvel
