/*
 * Pins the exact output of the string helpers that turn scraped HTML into plain text and put
 * values back into HTML. Each case is a direct call with literal input, with no fixture and no
 * shared state. The edge cases matter most: empty input, characters outside the basic plane, and
 * names or values that a regular expression would read as syntax.
 */
#include <gtest/gtest.h>

#include "foundation/HtmlCleanup.h"
#include "foundation/StringUtil.h"

namespace lumvel {
namespace {

TEST(HtmlCleanupTest, CleanExtractedText) {
  // The script goes with its text, including the tag-like string in it. What is left, "  Name 2 ",
  // is then trimmed at both ends, while the inner space stays.
  EXPECT_EQ(CleanExtractedText(L"  <b>Name</b><script>var a = '<x>';</script> 2 "), L"Name 2");
  EXPECT_EQ(CleanExtractedText(L"<!-- note -->a<br/>b<style>p{}</style>"), L"ab");
  EXPECT_EQ(CleanExtractedText(L"1 < 2 and 3 > 2"), L"1 < 2 and 3 > 2");  // no tags there
  EXPECT_EQ(CleanExtractedText(L"\r\n Line one\r\nline two \r\n"), L"Line one\r\nline two");
  EXPECT_EQ(CleanExtractedText(L""), L"");
  // Text outside CP936 passes the clean-up unchanged.
  EXPECT_EQ(CleanExtractedText(L" <i>\ud55c\uad6d \U0001F600</i> "), L"\ud55c\uad6d \U0001F600");
}

TEST(HtmlCleanupTest, CleanExtractedBlock) {
  EXPECT_EQ(CleanExtractedBlock(L" <a href='x'>Chapter 9</a><br> "), L"Chapter 9");
  EXPECT_EQ(CleanExtractedBlock(L"a<br />b"), L"ab");
}

TEST(HtmlCleanupTest, EntitiesInAnyCase) {
  EXPECT_EQ(ReplaceCommonEntities(L"a&nbsp;b&NBSP;c&Quot;&lt;&GT;&amp;&apos;&#39;"),
            L"a b c\"<>&''");
  // The "&lt;" produced from "&amp;" is not looked at again, otherwise the result would be "<".
  EXPECT_EQ(ReplaceCommonEntities(L"&amp;lt;"), L"&lt;");  // applied once, in order
  EXPECT_EQ(ReplaceCommonEntities(L"plain"), L"plain");
}

TEST(HtmlCleanupTest, RemoveFixedTexts) { EXPECT_EQ(RemoveFixedTexts(L"a\nb\r\nc\td"), L"abcd"); }

TEST(HtmlCleanupTest, BlankCharactersTrimExtractedValues) {
  std::wstring value = L"\u3000 \tName\r\n";
  // Both calls change the value in place. The blanks include the ideographic space U+3000, which
  // is common as an indent in Chinese text.
  TrimLeft(value, BlankCharacters);
  TrimRight(value, BlankCharacters);
  EXPECT_EQ(value, L"Name");
  EXPECT_LE(std::wstring(BlankCharacters).size(), 5u);
}

TEST(HtmlCleanupTest, FillPlaceholderInsertsTheValueLiterally) {
  EXPECT_EQ(FillPlaceholder(L"<h1>{#Title#}</h1>{#Title#}", L"Title", L"A"), L"<h1>A</h1>A");
  // "$1", "$&" and "\1" are replacement codes in regular expressions and must come out as plain
  // text.
  EXPECT_EQ(FillPlaceholder(L"{#T#}", L"T", L"C:\\x $1 $& \\1"), L"C:\\x $1 $& \\1");
  EXPECT_EQ(FillPlaceholder(L"{#title#}", L"Title", L"A"), L"{#title#}");  // case as written
  EXPECT_EQ(FillPlaceholder(L"no placeholder", L"Title", L"A"), L"no placeholder");
  EXPECT_EQ(FillPlaceholder(L"{#a.b#}{#aXb#}", L"a.b", L"V"), L"V{#aXb#}");  // name is literal
  // "\E" would end a quoted run in a pattern, so a name holding it shows that quoting does not
  // break.
  EXPECT_EQ(FillPlaceholder(L"{#a\\E.#}", L"a\\E.", L"V"), L"V");
  EXPECT_EQ(FillPlaceholder(L"<{#N#}>", L"N", L"\U0001F600"), L"<\U0001F600>");
}

TEST(HtmlCleanupTest, EscapeHtml) {
  EXPECT_EQ(EscapeHtml(L"<a href=\"x\">Tom & 'Jerry'</a>"),
            L"&lt;a href=&quot;x&quot;&gt;Tom &amp; &#39;Jerry&#39;&lt;/a&gt;");
  EXPECT_EQ(EscapeHtml(L"\u4e2d \U0001F600"), L"\u4e2d \U0001F600");
  // Existing references are escaped again, so text should pass through this function just once.
  EXPECT_EQ(EscapeHtml(L"&amp;"), L"&amp;amp;");
  EXPECT_EQ(EscapeHtml(L""), L"");
}

TEST(HtmlCleanupTest, ExtractNamedValue) {
  EXPECT_EQ(ExtractNamedValue(L"href", L"<a href=\"/b/1.html\" x>"), L"/b/1.html");
  EXPECT_EQ(ExtractNamedValue(L"href", L"<a href = '/b/2.html'>"), L"/b/2.html");
  EXPECT_EQ(ExtractNamedValue(L"href", L"<a href=/b/3.html>"), L"/b/3.html");
  // An empty value and a missing name both give an empty string, so a caller cannot tell them
  // apart.
  EXPECT_EQ(ExtractNamedValue(L"content", L"<meta content=\"\">"), L"");
  EXPECT_EQ(ExtractNamedValue(L"src", L"<a href=x>"), L"");
  EXPECT_EQ(ExtractNamedValue(L"a(", L"a(=1"), L"1");  // the name is no pattern
  EXPECT_EQ(ExtractNamedValue(L"x\\E.", L"x\\E.=2"), L"2");
  EXPECT_EQ(ExtractNamedValue(L"x\\E.", L"x\\Ez=2"), L"");
  EXPECT_EQ(ExtractNamedValue(L"alt", L"<img alt=\"\U0001F600 \ud55c\">"), L"\U0001F600 \ud55c");
  EXPECT_EQ(ExtractNamedValue(L"", L"=1"), L"");
}

// The two-character indent goes before the first line alone. Blank lines, spaces around a line and
// the last line break are dropped.
TEST(HtmlCleanupTest, NormalizeChapterText) {
  EXPECT_EQ(NormalizeChapterText(L"  First line  \n\n   Second\n"),
            L"\u3000\u3000First line\nSecond");
  EXPECT_EQ(NormalizeChapterText(L" \r\n \t "), L"");  // no lead text on nothing
  EXPECT_EQ(NormalizeChapterText(L""), L"");
}

TEST(HtmlCleanupTest, ContentTests) {
  EXPECT_TRUE(MatchesFixedPatternA(L"text <IMG class=x src=\"http://a/b.jpg\"> more"));
  EXPECT_FALSE(MatchesFixedPatternA(L"plain text, no pictures"));
  // This is where the two tests part: B rejects a picture from the web but accepts relative and
  // file sources.
  EXPECT_FALSE(MatchesFixedPatternB(L"<img src=\"http://a/b.jpg\">"));
  EXPECT_TRUE(MatchesFixedPatternB(L"<img src=\"../Images/b.jpg\">"));
  EXPECT_TRUE(MatchesFixedPatternB(L"<img src='file:///tmp/b.jpg'>"));
  EXPECT_TRUE(MatchesFixedPatternA(L"\U0001F600<img src=\"../\ud55c.jpg\">"));
  EXPECT_TRUE(MatchesFixedPatternB(L"\U0001F600<img src=\"../\ud55c.jpg\">"));
}

TEST(HtmlCleanupTest, SanitizeFileName) {
  // Each forbidden character becomes one space and nothing is trimmed, so the length stays 11,
  // with a double space inside and one at the end.
  EXPECT_EQ(SanitizeFileName(L"Vol 1: Why?"), L"Vol 1  Why ");
  EXPECT_EQ(SanitizeFileName(L"a\\b/c*d\"e<f>g|h"), L"a b c d e f g h");
}

TEST(HtmlCleanupTest, MissingHtmlResourceIsEmpty) {
  // An id without a resource gives an empty string instead of an error.
  EXPECT_EQ(LoadHtmlResource(0), "");
  EXPECT_EQ(LoadHtmlResource(65000), "");
}

}  // namespace
}  // namespace lumvel
