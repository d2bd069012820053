/*
 * Checks how chapter markup is read into paragraphs of text and picture items, and how those are
 * written out again as plain text or as XHTML. Most tests run the whole path, from a wide string
 * through ReadChapterMarkup to MarkupToPlainText or MarkupToXhtml, while a few call the character
 * filter, the escaper and the numeric reference reader directly. Written XHTML is judged either
 * against an exact string or by parsing it with TinyXML. The tests share no state, so they can run
 * in any order.
 */
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <random>
#include <string>
#include <vector>

#include "bookio/ExportMarkup.h"
#include "foundation/TextConvert.h"
#include "tests/support/TestText.h"

namespace lumvel {
namespace {

using test::Narrow;

std::wstring PlainText(const std::wstring& markup) {
  return MarkupToPlainText(ReadChapterMarkup(markup));
}

// XHTML of the markup with every picture kept under its own source.
std::wstring Xhtml(const std::wstring& markup) {
  // The mapper returns each source unchanged, so a non-empty source is not dropped here as it
  // would be if the mapper returned an empty string.
  return MarkupToXhtml(ReadChapterMarkup(markup),
                       [](const std::wstring& source) { return source; });
}

// True when the body content makes a well-formed XML document.
bool IsWellFormed(const std::wstring& body, std::string* error = nullptr) {
  // XML allows a single root element, while a body may hold several paragraphs or none, so the
  // body is wrapped before parsing.
  const std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html><body><div>" +
                               WideToUtf8(body) + "</div></body></html>";
  TiXmlDocument xml;
  // The encoding is given outright because WideToUtf8 supplies the bytes, which leaves TinyXML
  // nothing to detect.
  xml.Parse(document.c_str(), nullptr, TIXML_ENCODING_UTF8);
  // The caller's string is written on failure alone; after a successful parse it keeps its old
  // value.
  if (xml.Error() && error != nullptr) *error = xml.ErrorDesc();
  return !xml.Error();
}

struct PlainCase {
  const char* what;
  std::wstring markup;
  std::wstring text;
};

TEST(ExportMarkupTest, ReadsChapterMarkupAsLinesOfText) {
  // Line breaks depend on the input: the same CR LF stays a line break in text without tags but
  // becomes a blank once a tag such as <br> is present. Entities are decoded once, so &amp;lt;
  // gives the four characters &lt; and not a bare <.
  const std::vector<PlainCase> cases = {
      {"empty", L"", L""},
      {"plain text keeps its lines", L"a\r\nb\n\nc\rd", L"a\r\nb\r\n\r\nc\r\nd"},
      {"line-break tags in any spelling", L"a<br>b<BR/>c<br />d</br>e", L"a\r\nb\r\nc\r\nd\r\ne"},
      {"markup: its line breaks are blanks", L"a\r\nb<br>c", L"a b\r\nc"},
      {"paragraphs are lines", L"<p>a</p><p>b</p>", L"a\r\nb"},
      {"block elements end lines", L"a<div>b</div>c<h2>d</h2><li>e", L"a\r\nb\r\nc\r\nd\r\ne"},
      {"blanks collapse at the edges of lines", L"<p>  a \n\t b  </p><p> </p>", L"a b"},
      {"other spaces are text", L"<p>\u3000\u3000a\u00A0b</p>", L"\u3000\u3000a b"},
      {"a line of nothing but spaces goes", L"\u3000\u3000<p>text</p>&nbsp;<p>", L"text"},
      {"common entities decode once", L"&lt;b&gt; &amp;lt; &QUOT;&apos;&#39; &copy;&hellip;",
       L"<b> &lt; \"'' \u00A9\u2026"},
      {"numeric references of every plane", L"&#20320;&#22909; &#x1F600; &#65536;end &#X4E00;",
       L"你好 \U0001F600 \U00010000end \u4e00"},
      {"references no text may hold stay", L"&#0; &#xD800; &#1114112; &#x110000; &#12 &#x;",
       L"&#0; &#xD800; &#1114112; &#x110000; &#12 &#x;"},
      {"unknown entities and lone ampersands stay", L"&bogus; & &; &amp", L"&bogus; & &; &amp"},
      {"tags go, their text stays",
       L"<span class=x>a</span><font color='red'>b</font><a href=#>c</a>", L"abc"},
      {"script, style and comments go whole",
       L"a<script>if (x<y) {document.write('<p>')}</script>b<style>p{}</style>c<!-- <p> -->d",
       L"abcd"},
      {"raw text ends only at its own end tag", L"<script>a</scripts>b</SCRIPT >c", L"c"},
      {"dropped elements count nesting", L"<svg><svg></svg>hidden</svg>shown<head><title>t</head>x",
       L"shownx"},
      {"a < that starts no tag is text", L"a < b <3 c<", L"a < b <3 c<"},
      {"a tag cut off at the end goes with the rest", L"kept<p class=\"open", L"kept"},
      {"declarations and processing instructions go", L"<!DOCTYPE html><?xml x?>a", L"a"},
      {"an unclosed comment hides the rest", L"a<!-- b", L"a"},
      {"pictures leave no text", L"<p><img src=a.png></p><p>b</p>", L"b"},
  };
  for (const PlainCase& c : cases) {
    // Each row is checked even after an earlier one fails, and c.what tells which row it was.
    EXPECT_EQ(Narrow(PlainText(c.markup)), Narrow(c.text)) << c.what;
  }
}

TEST(ExportMarkupTest, KeepsPicturesWithTheirSourceAndText) {
  const std::vector<MarkupParagraph> paragraphs = ReadChapterMarkup(
      L"before <IMG alt=\"a&gt;b\" SRC = ' /book/p&amp;1.png ' width=3/> after"
      L"<img src=second.gif><img alt=\"no source\">");
  // Fatal checks guard the indexing below: a wrong count must end the test before a missing
  // element is read.
  ASSERT_EQ(paragraphs.size(), 1u);
  const MarkupParagraph& p = paragraphs[0];
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(p[0].text, L"before ");
  EXPECT_EQ(p[1].kind, MarkupItem::Kind::Image);
  // The blanks inside the quotes belong to the source and are kept, while &amp; is decoded to &.
  EXPECT_EQ(p[1].text, L" /book/p&1.png ");
  EXPECT_EQ(p[1].alt, L"a>b");
  EXPECT_EQ(p[2].text, L" after");
  EXPECT_EQ(p[3].text, L"second.gif");
  EXPECT_EQ(p[4].kind, MarkupItem::Kind::Image);
  // A picture without a source still becomes an item, with empty text, so its alt text is not lost
  // at this stage.
  EXPECT_EQ(p[4].text, L"");
  EXPECT_EQ(p[4].alt, L"no source");
}

TEST(ExportMarkupTest, WritesParagraphsAsEscapedXhtml) {
  std::vector<std::wstring> asked;
  const std::wstring body = MarkupToXhtml(
      ReadChapterMarkup(L"<p>A &amp; B &lt;C&gt; \"q\" 'a' \U0001F680<br>\x01\uFFFE"
                        L"<img src=keep.png alt='&quot;'><img src=drop.png></p>"
                        L"<p><img src=drop.png></p><p>\u00A0x</p>"),
      [&asked](const std::wstring& source) {
        asked.push_back(source);
        // An empty result drops the picture. The kept name contains a quote to show that the
        // mapper's result is escaped too, as it ends up inside an attribute.
        return source == L"keep.png" ? std::wstring(L"images/k\"eep.png") : std::wstring();
      });
  // U+0001 and U+FFFE vanish, and the second paragraph writes no <p> at all because its one
  // picture was dropped. The no-break space is text, so it survives at the start of the last
  // paragraph.
  EXPECT_EQ(Narrow(body),
            "<p>A &amp; B &lt;C&gt; &quot;q&quot; &#39;a&#39; \xf0\x9f\x9a\x80<br />"
            "<img src=\"images/k&quot;eep.png\" alt=\"&quot;\" /></p>\n"
            "<p>\xc2\xa0x</p>\n");
  // The mapper is asked once per picture in document order, so a source used twice is asked for
  // twice.
  EXPECT_EQ(asked, (std::vector<std::wstring>{L"keep.png", L"drop.png", L"drop.png"}));
  EXPECT_TRUE(IsWellFormed(body));
  // Without a mapper every picture goes.
  EXPECT_EQ(MarkupToXhtml(ReadChapterMarkup(L"<img src=a.png>"), nullptr), L"");
}

TEST(ExportMarkupTest, RemovesWhatXmlCannotCarry) {
  std::wstring text = L"a\tb\nc\rd";
  text += L'\x01';
  text += L'\x1F';
  text += static_cast<wchar_t>(0xD800);
  text += static_cast<wchar_t>(0xFFFF);
  text += static_cast<wchar_t>(0x110000);
  text += L"\U0001F600\uFFFD";
  EXPECT_EQ(RemoveNonXmlCharacters(text), L"a\tb\nc\rd\U0001F600\uFFFD");
  // Escaping also filters: U+0002 is gone from the result, not turned into a reference.
  EXPECT_EQ(EscapeXmlText(L"<&>\x02"), L"&lt;&amp;&gt;");
}

TEST(ExportMarkupTest, NumericReferencesAreFullCodePoints) {
  struct Case {
    std::wstring text;
    bool ok;
    uint32_t codePoint;
    // Counts the whole reference from & through the semicolon: &#65; is 5 and the zero-padded
    // &#0000020320; is 13.
    size_t length;
  };
  // The twenty-digit row exceeds even 64 bits, so a reader that let its sum wrap could accept it
  // as some valid code point.
  const std::vector<Case> cases = {
      {L"&#65;", true, 65, 5},
      {L"&#65536;", true, 0x10000, 8},  // kept only its low 16 bits once: NUL
      {L"&#x10FFFF;", true, 0x10FFFF, 10},
      {L"&#X1f600;rest", true, 0x1F600, 9},
      {L"&#0000020320;", true, 20320, 13},
      {L"&#0;", false, 0, 0},
      {L"&#xD800;", false, 0, 0},
      {L"&#57343;", false, 0, 0},  // U+DFFF
      {L"&#x110000;", false, 0, 0},
      {L"&#99999999999999999999;", false, 0, 0},
      {L"&#65", false, 0, 0},
      {L"&#;", false, 0, 0},
      {L"&#x;", false, 0, 0},
      {L"&#a;", false, 0, 0},
      {L"&65;", false, 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t codePoint = 0;
    size_t length = 0;
    EXPECT_EQ(ReadNumericReference(c.text, 0, codePoint, length), c.ok) << Narrow(c.text);
    // The outputs are compared for accepted references alone; what they hold after a refusal is
    // not tested.
    if (c.ok) {
      EXPECT_EQ(codePoint, c.codePoint) << Narrow(c.text);
      EXPECT_EQ(length, c.length) << Narrow(c.text);
    }
  }
  uint32_t codePoint = 0;
  size_t length = 0;
  // The position must be that of the & itself: index 2 succeeds, while index 1 is the letter b and
  // is refused with no search ahead.
  EXPECT_TRUE(ReadNumericReference(L"ab&#66;", 2, codePoint, length));
  EXPECT_EQ(codePoint, 66u);
  EXPECT_FALSE(ReadNumericReference(L"ab&#66;", 1, codePoint, length));
  // Index 5 lies past the end of this three-character text, which must give false and not an
  // out-of-range read.
  EXPECT_FALSE(ReadNumericReference(L"&#6", 5, codePoint, length));
}

// Whatever the input, the XHTML is well-formed: random mixtures of markup
// characters, references, pictures and characters XML cannot carry.
TEST(ExportMarkupTest, AnyInputGivesWellFormedXhtml) {
  // Many pieces are deliberately incomplete, such as an open attribute or half a reference, so
  // that joining them forms tags and references by chance.
  const std::vector<std::wstring> pieces = {L"<",
                                            L">",
                                            L"&",
                                            L"#",
                                            L";",
                                            L"/",
                                            L"\"",
                                            L"'",
                                            L"=",
                                            L" ",
                                            L"\n",
                                            L"p",
                                            L"br",
                                            L"img src=",
                                            L"x",
                                            L"<p>",
                                            L"</p>",
                                            L"<br>",
                                            L"<img src=a.png alt=",
                                            L"&#",
                                            L"&#x",
                                            L"1F600",
                                            L"65536",
                                            L"&lt;",
                                            L"&amp",
                                            L"<!--",
                                            L"-->",
                                            L"<script>",
                                            L"</script>",
                                            L"\x01",
                                            L"\uFFFE",
                                            L"\U0001F600",
                                            L"\u3000",
                                            L"]]>",
                                            L"<svg>",
                                            L"</div>",
                                            L"<div",
                                            L"\xD800"};
  // The fixed seed yields the same inputs on each run, so a failure can be repeated.
  std::mt19937 random(16);
  for (int round = 0; round < 3000; ++round) {
    std::wstring markup;
    // Gives 0 to 39 pieces, so empty input is possible too.
    const int count = static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) markup += pieces[random() % pieces.size()];
    std::string error;
    const std::wstring body = Xhtml(markup);
    // Stops at the first bad input and prints it with its output, instead of going on through the
    // remaining rounds.
    ASSERT_TRUE(IsWellFormed(body, &error))
        << error << "\ninput: " << Narrow(markup) << "\noutput: " << Narrow(body);
  }
}

TEST(ExportMarkupTest, DeepAndLongMarkupIsReadInOnePass) {
  std::wstring deep;
  // Leaves 40,000 elements open and nested, a depth at which a reader that recursed per element
  // could exhaust the stack.
  for (int i = 0; i < 20000; ++i) deep += L"<div><span>";
  deep += L"core";
  EXPECT_EQ(PlainText(deep), L"core");
  std::wstring lines;
  for (int i = 0; i < 20000; ++i) lines += L"line<br/>";
  const std::wstring text = PlainText(lines);
  // The last <br/> counts as well, so the text ends in CR LF: 20,000 times 6 is 120,000
  // characters.
  EXPECT_EQ(text.size(), 20000u * 6);  // "line" and CR LF each
}

}  // namespace
}  // namespace lumvel
