/*
 * Checks that SanitizeHtml reduces foreign HTML to escaped text, paragraphs, line breaks and
 * pictures with an accepted source. Most tests hand a table to Check, which compares the output
 * and then sanitizes it a second time to see that nothing changes. Picture sources are also tested
 * directly through IsAllowedImageSource, against the same book folder. Further tests cover the
 * optional source map, the building of file URLs and very long malformed input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/HtmlSanitizer.h"
#include "foundation/TextConvert.h"
#include "tests/support/TestText.h"

namespace lumvel {
namespace {

// The closing slash is part of the folder. Without it "/data/books/0123abcdx/" would begin with
// the same text and look like a path inside.
const std::wstring kBook = L"/data/books/0123abcd/";

using test::Narrow;

struct Case {
  const char* what;
  std::wstring in;
  std::wstring out;
};

// The second pass would catch double escaping: "a < b" becomes "a &lt; b", and that must stay as
// it is because valid references are kept.
void Check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring once = SanitizeHtml(c.in, kBook);
    EXPECT_EQ(Narrow(once), Narrow(c.out));
    // What passed once passes again unchanged.
    EXPECT_EQ(Narrow(SanitizeHtml(once, kBook)), Narrow(once));
  }
}

TEST(HtmlSanitizerTest, TextIsEscapedAndReferencesKept) {
  // A reference is kept if it names a real character. Zero, the surrogate D800 and 1114112 (hex
  // 110000, one past the last code point) do not, so their "&" is escaped. "<3" is text because a
  // tag name starts with a letter. The string with a zero character needs its explicit length of
  // 3, or it would end after "a".
  Check({
      {"plain text", L"a < b & c > d \"q\"", L"a &lt; b &amp; c &gt; d &quot;q&quot;"},
      {"references as written", L"&nbsp;&#x4E2D;&#20013;&amp;&eacute;",
       L"&nbsp;&#x4E2D;&#20013;&amp;&eacute;"},
      {"broken references", L"&#0; &#xD800; &#1114112; &bogus &; &#x;",
       L"&amp;#0; &amp;#xD800; &amp;#1114112; &amp;bogus &amp;; &amp;#x;"},
      {"zero characters go", std::wstring(L"a\0b", 3), L"ab"},
      {"a lone < is text", L"1 < 2 <3 <", L"1 &lt; 2 &lt;3 &lt;"},
      {"CDATA is text", L"<![CDATA[x < y]]>z", L"x &lt; yz"},
      {"wide text stays", L"\u4E2D\u6587\U0001F4D6", L"\u4E2D\u6587\U0001F4D6"},
  });
}

TEST(HtmlSanitizerTest, OnlyParagraphsBreaksAndPicturesRemain) {
  // Block elements all turn into paragraphs, and since these cannot nest, a new block closes the
  // open one. Loose text gets a paragraph of its own when it stands between blocks, but not when
  // there are no blocks at all. A paragraph holding just a space is dropped and the space remains.
  Check({
      {"paragraphs and breaks", L"<p class=\"x\" style=\"color:red\">one<br/>two<BR>three</p>",
       L"<p>one<br>two<br>three</p>"},
      {"blocks become paragraphs", L"<div><h1>Title</h1><div><p>Text</p></div></div>",
       L"<p>Title</p><p>Text</p>"},
      {"text between blocks gets its own paragraph", L"<p>a</p>tail<div>b</div>",
       L"<p>a</p><p>tail</p><p>b</p>"},
      {"no nesting, no empty paragraphs", L"<p><p><p>x</p></p></p><p> </p>", L"<p>x</p> "},
      {"inline elements leave their text", L"<span><b>bold</b> <a href=\"x\">link</a></span>",
       L"bold link"},
      {"namespace prefixes", L"<html:body><html:p>x</html:p></html:body>", L"<p>x</p>"},
      {"comments and declarations",
       L"<?xml version=\"1.0\"?><!DOCTYPE html>a<!-- <script>x</script> -->b", L"ab"},
      {"an open paragraph is closed", L"<p>never closed", L"<p>never closed</p>"},
  });
}

TEST(HtmlSanitizerTest, ScriptsAndActiveContentGo) {
  // There are two kinds of removal. Script, style, title, iframe, object and noscript go with
  // their content, whereas frameset, applet, form and button lose their tags and keep the text. A
  // script ends at a real end tag, not at the split "</scr'+'ipt>". Inside xmp and plaintext the
  // markup is literal, so "&amp;" there becomes "&amp;amp;".
  Check({
      {"script with its text", L"<p>a<script>alert(1)</script>b</p>", L"<p>ab</p>"},
      {"script in any case", L"<SCRIPT type=x>alert(1)</script >after", L"after"},
      {"script end inside a string", L"<script>var s='</scr'+'ipt>';</script>ok", L"ok"},
      {"script without an end takes the rest", L"a<script>alert(1)", L"a"},
      {"style, title, frames, objects",
       L"<style>p{}</style><title>t</title><iframe src=\"http://x\">f</iframe>"
       L"<object data=\"x\">o</object><noscript>n</noscript>ok",
       L"ok"},
      {"frameset and applet leave their text, closed or not",
       L"a<frameset>b</frameset>c<applet code=x>d</applet>e<frameset>f<applet>g",
       L"abcdefg"},
      {"xmp text stays as written", L"a<xmp><b>&amp;</b></xmp>c<xmp><i>d",
       L"a&lt;b&gt;&amp;amp;&lt;/b&gt;c&lt;i&gt;d"},
      {"plaintext is text to the end", L"a<plaintext><p>x</plaintext>y",
       L"a&lt;p&gt;x&lt;/plaintext&gt;y"},
      {"event attributes", L"<p onclick=\"steal()\" onmouseover=x>t</p>", L"<p>t</p>"},
      {"links", L"<a href=\"javascript:alert(1)\">click</a>", L"click"},
      {"a cut-off tag takes the rest", L"safe<img src=\"http://x/a.png\" onerror=\"x", L"safe"},
      {"forms and inputs", L"<form action=\"x\"><input value=\"v\"><button>b</button></form>",
       L"b"},
  });
  // The text a browser would see as markup never survives.
  const std::wstring out = SanitizeHtml(
      L"<img src=x onerror=alert(1)><svg onload=alert(1)><script>x</script>"
      L"<body onload=alert(1)><math><mi xlink:href=\"javascript:x\">m</mi></math>",
      kBook);
  // These words occur in the input as markup and not as visible text, so a hit means that markup
  // leaked through.
  EXPECT_EQ(out.find(L"onerror"), std::wstring::npos);
  EXPECT_EQ(out.find(L"onload"), std::wstring::npos);
  EXPECT_EQ(out.find(L"script"), std::wstring::npos);
  EXPECT_EQ(out.find(L"javascript"), std::wstring::npos);
}

TEST(HtmlSanitizerTest, PicturesOnlyFromTheWebOrTheBookFolder) {
  // The tag is written anew with the source alone, which is why alt and onerror vanish. The source
  // is decoded once for the check and escaped again on output, so a "&quot;" in it cannot end the
  // attribute and start another. A refused source removes the whole picture.
  Check({
      {"http", L"<img src=\"http://site/a.png\" alt=\"a\" onerror=\"x\">",
       L"<img src=\"http://site/a.png\">"},
      {"https, unquoted", L"<IMG SRC=https://site/a.png>", L"<img src=\"https://site/a.png\">"},
      {"a file of the book", L"<img src='/data/books/0123abcd/5f3e.res'/>",
       L"<img src=\"/data/books/0123abcd/5f3e.res\">"},
      {"a file URL of the book", L"<img src=\"file:///data/books/0123abcd/a%20b.res\">",
       L"<img src=\"file:///data/books/0123abcd/a%20b.res\">"},
      {"SVG picture", L"<svg><image xlink:href=\"http://site/c.jpg\"/></svg>",
       L"<img src=\"http://site/c.jpg\">"},
      {"references decoded once, escaped again",
       L"<img src=\"http://x/?a=1&amp;b=&quot;onerror=&quot;y\">",
       L"<img src=\"http://x/?a=1&amp;b=&quot;onerror=&quot;y\">"},
      {"other schemes", L"<img src=\"javascript:alert(1)\"><img src=\"data:image/png;base64,AA\">",
       L""},
      {"scheme hidden by a tab", L"<img src=\"java\tscript:x\"><img src=\"ht\ttp://x/a\">", L""},
      {"files elsewhere", L"<img src=\"file:///etc/passwd\"><img src=\"/etc/passwd\">", L""},
      {"relative sources", L"<img src=\"images/a.png\"><img src=\"../a.png\">", L""},
  });
  struct Source {
    std::wstring source;
    bool allowed;
  };
  // Local paths are judged after percent-decoding, so "%2e%2e" is refused like "..". They must
  // name something below the folder, not the folder itself. Bad escapes, zero characters and a raw
  // "?" or "#" are refused too. A file URL may have no host or "localhost".
  const std::vector<Source> sources = {
      {L"http://x/a.png", true},
      {L"HTTPS://x/a.png", true},
      {L"http://", false},
      {L"//host/a.png", false},
      {L"/data/books/0123abcd/a.res", true},
      {L"/data/books/0123abcd/sub/a.res", true},
      {L"/data/books/0123abcd/", false},
      {L"/data/books/0123abcd", false},
      {L"/data/books/0123abcdx/a.res", false},
      {L"/data/books/0123abcd/../other/a.res", false},
      {L"/data/books/0123abcd/./a.res", false},
      {L"/data/books/0123abcd/%2e%2e/other/a.res", false},
      {L"/data/books/0123abcd/a.res?x", false},
      {L"/data/books/0123abcd/a.res#x", false},
      {L"/data/books/0123abcd/a%00.res", false},
      {L"/data/books/0123abcd/a%zz.res", false},
      {L"file://localhost/data/books/0123abcd/a.res", true},
      {L"file://evil/data/books/0123abcd/a.res", false},
      {L"file:/data/books/0123abcd/a.res", true},
      {L"FILE:///data/books/0123abcd/a.res", true},
  };
  for (const Source& s : sources) {
    EXPECT_EQ(IsAllowedImageSource(s.source, kBook), s.allowed) << Narrow(s.source);
  }
  // Without a folder no local file is allowed.
  EXPECT_FALSE(IsAllowedImageSource(L"/data/books/0123abcd/a.res", L""));
  // An empty folder is a prefix of any path, so it has to be treated as no folder, and the picture
  // is dropped.
  EXPECT_EQ(SanitizeHtml(L"<img src=\"/data/books/0123abcd/a.res\">", L""), L"");
}

TEST(HtmlSanitizerTest, SourcesAreMappedBeforeTheyAreChecked) {
  std::vector<std::wstring> seen;
  // Stands in for a lookup from the names used in a document to stored files. An empty result
  // means that there is no such picture.
  const HtmlImageSourceMap map = [&](const std::wstring& source) -> std::wstring {
    seen.push_back(source);
    if (source == L"../Images/a b.png") return FileUrlFromPath(kBook + L"a b.res");
    if (source == L"outside.png") return L"file:///etc/passwd";
    return L"";
  };
  const std::wstring out = SanitizeHtml(
      L"<img src=\" ../Images/a b.png \"><img src=\"outside.png\"><img src=\"gone.png\"><img>",
      kBook, map);
  // One of four pictures is left. "outside.png" was mapped, but the mapped path is still checked
  // and lies outside the book folder.
  EXPECT_EQ(out, L"<img src=\"file:///data/books/0123abcd/a%20b.res\">");
  // The map is asked once per source, in document order, with the outer spaces already removed. A
  // picture without a source does not reach it.
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"../Images/a b.png", L"outside.png", L"gone.png"}));
}

TEST(HtmlSanitizerTest, FileUrlsEscapeEachComponent) {
  EXPECT_EQ(FileUrlFromPath(L"/a/b-c_d.e@f"), L"file:///a/b-c_d.e@f");
  // Slashes stay as separators, and other special characters are escaped byte by byte in UTF-8:
  // U+4E2D becomes the three bytes E4 B8 AD.
  EXPECT_EQ(FileUrlFromPath(L"/a b/#?%\"\u4E2D"), L"file:///a%20b/%23%3F%25%22%E4%B8%AD");
  // The "#" is accepted here because it arrives as "%23", while a raw one is refused in the table
  // above.
  EXPECT_TRUE(IsAllowedImageSource(FileUrlFromPath(kBook + L"#1 \u4E2D.res"), kBook));
}

// Inputs built to make a naive scanner go back over the rest of the text
// again and again: each must come out in one pass.
TEST(HtmlSanitizerTest, HostileShapesStayLinear) {
  // Large enough for the growth to matter: rescanning the rest from each of 100000 openings would
  // take on the order of ten billion steps.
  const size_t n = 100000;
  std::wstring opens;
  for (size_t i = 0; i < n; ++i) opens += L"<a<";
  std::wstring quotes;
  for (size_t i = 0; i < n; ++i) quotes += L"<p x=\"";
  std::wstring scripts;
  // "</scrip" nearly is an end tag, so each repeat tempts a scanner to search for the end again.
  for (size_t i = 0; i < n; ++i) scripts += L"<script></scrip";
  std::wstring comments;
  for (size_t i = 0; i < n; ++i) comments += L"<!-- -";
  std::wstring references(n * 4, L'&');
  for (const std::wstring* input : {&opens, &quotes, &scripts, &comments, &references}) {
    const std::wstring out = SanitizeHtml(*input, kBook);
    // Links are not among the tags that are written, so "<a" can appear in no output.
    EXPECT_EQ(out.find(L'<' + std::wstring(L"a")), std::wstring::npos);
  }
  // Each of the 400000 ampersands becomes the five characters of "&amp;", 2000000 in total.
  EXPECT_EQ(SanitizeHtml(references, kBook).size(), n * 4 * 5);
}

}  // namespace
}  // namespace lumvel
