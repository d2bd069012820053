/*
 * Covers the XML helpers built on TinyXML: finding elements, reading and writing text and
 * attributes as wide strings, and parsing with a depth limit. The document's declared encoding
 * decides how bytes turn into characters, which is why the read helpers take the document beside
 * the element. Most tests parse a short literal and query it; the round trip builds a tree, prints
 * it and parses the result again. The last tests cover broken UTF-8 and nesting limits.
 */
#include <gtest/gtest.h>

#include <functional>

#include "foundation/TextConvert.h"
#include "foundation/XmlDocument.h"

namespace lumvel {
namespace {

// Parses `text` into `document` as the importer does.
void Parse(XmlFile& document, const std::string& text) {
  // A failed ASSERT here returns from this helper only; the calling test goes on with the document
  // as it is.
  document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
  ASSERT_FALSE(document.Error()) << document.ErrorDesc();
}

// Gives the document as text, so that a built tree can be parsed again.
std::string Print(const TiXmlDocument& document) {
  TiXmlPrinter printer;
  document.Accept(&printer);
  return printer.Str();
}

TEST(XmlDocumentTest, EncodingDecidesHowTextIsRead) {
  struct Case {
    std::string text;
    std::wstring encoding;
    std::wstring expected;
  };
  // The same character in two byte forms: E4 B9 A6 in UTF-8 and CA E9 in GBK. A document without a
  // declaration reports an empty encoding and is read through the ANSI code page, so that case
  // needs a code page in force that maps CA E9 to this character.
  const Case cases[] = {
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?><t>\xE4\xB9\xA6</t>", L"utf-8", L"书"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><t>\xE4\xB9\xA6</t>", L"UTF-8", L"书"},
      {"<?xml version=\"1.0\" encoding=\"GBK\"?><t>\xCA\xE9</t>", L"GBK", L"书"},
      {"<t>\xCA\xE9</t>", L"", L"书"},
      // "utf8" is not the UTF-8 name: the bytes go through the ANSI code page.
      {"<?xml version=\"1.0\" encoding=\"utf8\"?><t>\xCA\xE9</t>", L"utf8", L"书"},
  };
  for (const Case& c : cases) {
    XmlFile document;
    Parse(document, c.text);
    EXPECT_EQ(XmlDocumentEncoding(&document), c.encoding);
    std::wstring text;
    EXPECT_TRUE(XmlReadText(XmlFindElement(L"t", &document), text, &document));
    EXPECT_EQ(text, c.expected) << c.text;
  }
}

TEST(XmlDocumentTest, ReadTextAndAttributes) {
  XmlFile document;
  Parse(document,
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<package><metadata><title id=\"t1\" lang=\"\xE4\xB8\xAD\">\xE4\xB9\xA6\xE5\x90\x8D</title>"
        "<creator><b>x</b></creator><empty/></metadata></package>");
  TiXmlElement* title = XmlFindChild(L"metadata", L"title", XmlFindElement(L"package", &document));
  ASSERT_NE(title, nullptr);
  std::wstring out;
  EXPECT_TRUE(XmlReadText(title, out, &document));
  EXPECT_EQ(out, L"书名");
  XmlReadAttribute(L"lang", &document, title, out);
  EXPECT_EQ(out, L"中");
  XmlReadAttribute(L"missing", &document, title, out);
  EXPECT_EQ(out, L"");

  out = L"junk";
  // An element whose first child is another element has no text of its own: the result is false
  // and out is cleared, as for an empty element. A null element also gives false but leaves out
  // untouched.
  EXPECT_FALSE(XmlReadText(XmlFindElement(L"creator", &document), out, &document));
  EXPECT_EQ(out, L"");
  out = L"junk";
  EXPECT_FALSE(XmlReadText(XmlFindElement(L"empty", &document), out, &document));
  EXPECT_EQ(out, L"");
  out = L"unchanged";
  EXPECT_FALSE(XmlReadText(nullptr, out, &document));
  EXPECT_EQ(out, L"unchanged");
}

TEST(XmlDocumentTest, MissingAttributeInAnAnsiDocument) {
  XmlFile document;
  Parse(document, "<a x=\"\xCA\xE9\"/>");
  // Starts with junk to show that a missing attribute overwrites the old value with an empty one.
  std::wstring out = L"junk";
  XmlReadAttribute(L"y", &document, XmlFindElement(L"a", &document), out);
  EXPECT_EQ(out, L"");
  XmlReadAttribute(L"x", &document, XmlFindElement(L"a", &document), out);
  EXPECT_EQ(out, L"书");
}

TEST(XmlDocumentTest, FindChild) {
  XmlFile document;
  Parse(document, "<root><!--c--><nav>text<item/></nav><nav><other/></nav></root>");
  TiXmlElement* root = XmlFindElement(L"root", &document);
  ASSERT_NE(root, nullptr);
  // The comment before the first nav and the text before item are nodes too, and the search has to
  // pass over them.
  EXPECT_NE(XmlFindChild(L"nav", L"item", root), nullptr);
  EXPECT_EQ(XmlFindChild(L"nav", L"other", root), nullptr);  // only the first nav is searched
  EXPECT_EQ(XmlFindChild(L"missing", L"item", root), nullptr);
  EXPECT_EQ(XmlFindChild(L"nav", L"missing", root), nullptr);
  EXPECT_EQ(XmlFindChild(L"nav", L"item", nullptr), nullptr);
}

TEST(XmlDocumentTest, FindElementInDocumentOrder) {
  XmlFile document;
  Parse(document,
        "<root><first><x id=\"1\"/></first><!-- a comment --><second><a><b><deep id=\"2\"/>"
        "</b></a></second><x id=\"3\"/></root>");
  TiXmlElement* deep = XmlFindElement(L"deep", &document);
  ASSERT_NE(deep, nullptr);
  // The id attributes tell which element was found. The x inside first (id 1) precedes the later x
  // (id 3) in document order, although that one is nearer to the root.
  EXPECT_STREQ(deep->Attribute("id"), "2");
  TiXmlElement* x = XmlFindElement(L"x", &document);
  ASSERT_NE(x, nullptr);
  EXPECT_STREQ(x->Attribute("id"), "1");
  EXPECT_EQ(XmlFindElement(L"nothing", &document), nullptr);
  EXPECT_EQ(XmlFindElement(L"deep", nullptr), nullptr);
  // From a start element: its subtree, then its following siblings.
  TiXmlElement* first = XmlFindElement(L"first", &document);
  // The subtree of first holds only an x, so deep is reached through the sibling second. An
  // ancestor such as root is never visited.
  EXPECT_EQ(XmlFindElement(L"deep", first), deep);
  EXPECT_EQ(XmlFindElement(L"root", first), nullptr);
}

TEST(XmlDocumentTest, FindElementStaysFastOnBushyTrees) {
  // Four children per element, eight levels: a search that walks every
  // sibling subtree again from each sibling would take about 10^8 steps.
  std::string text;
  // A std::function, because the lambda calls itself by name. build(8) makes 4^0 + 4^1 + ... + 4^8
  // = 87381 elements.
  std::function<void(int)> build = [&](int depth) {
    text += "<n>";
    for (int i = 0; depth > 0 && i < 4; ++i) build(depth - 1);
    text += "</n>";
  };
  build(8);
  text = "<r>" + text + "<found/></r>";
  XmlFile document;
  Parse(document, text);
  // A name that does not occur forces a walk over the whole tree; found lies behind the bushy
  // part, so that search has to pass all of it as well.
  EXPECT_EQ(XmlFindElement(L"missing", &document), nullptr);
  EXPECT_NE(XmlFindElement(L"found", &document), nullptr);
}

TEST(XmlDocumentTest, BuildAndRoundTripChineseText) {
  // Without a declaration the text is stored in the ANSI code page, so the three rounds cover no
  // declaration, GBK and UTF-8.
  for (const char* declared : {"", "GBK", "utf-8"}) {
    XmlFile built;
    // The document takes ownership of the declaration and deletes it. It is linked first because
    // an XML declaration has to open the text.
    if (declared[0] != '\0') built.LinkEndChild(new TiXmlDeclaration("1.0", declared, ""));
    TiXmlElement* package = XmlAddElement(L"package", &built, nullptr);
    ASSERT_NE(package, nullptr);
    TiXmlElement* title = XmlAddElement(L"title", &built, package);
    XmlSetAttribute(L"lang", L"zh-CN", title);
    XmlSetAttribute(L"alt", L"第一章 “开始”", title);
    XmlSetAttribute(L"alt", L"第二章", title);  // replaces the value
    // Printing escapes & and < as entities and parsing turns them back, so the text must return
    // unchanged.
    XmlAddText(L"斗罗大陆 & <续>", title);
    TiXmlElement* last = XmlAddElement(L"end", &built, nullptr);
    EXPECT_EQ(built.LastChild(), last);  // null parent: appended to the document

    XmlFile parsed;
    Parse(parsed, Print(built));
    TiXmlElement* readTitle = XmlFindElement(L"title", &parsed);
    ASSERT_NE(readTitle, nullptr) << declared;
    std::wstring text, alt;
    EXPECT_TRUE(XmlReadText(readTitle, text, &parsed));
    XmlReadAttribute(L"alt", &parsed, readTitle, alt);
    EXPECT_EQ(text, L"斗罗大陆 & <续>") << declared;
    EXPECT_EQ(alt, L"第二章") << declared;
  }
}

TEST(XmlDocumentTest, UnmappableCharactersBecomeUnderscoresInAnsiDocuments) {
  XmlFile built;
  TiXmlElement* element = XmlAddElement(L"e", &built, nullptr);
  // The literal is split because a hex escape takes in every hex digit that follows: written
  // together, the b would become part of the number.
  XmlAddText(
      L"a\x1F600"
      L"b",
      element);
  XmlFile parsed;
  Parse(parsed, Print(built));
  std::wstring text;
  EXPECT_TRUE(XmlReadText(XmlFindElement(L"e", &parsed), text, &parsed));
  // U+1F600 has no GBK form. With a 32-bit wchar_t it is one character and leaves one underscore,
  // while its neighbours survive.
  EXPECT_EQ(text, L"a_b");
}

TEST(XmlDocumentTest, NullArgumentsAreHarmless) {
  XmlSetAttribute(L"a", L"b", nullptr);
  XmlAddText(L"x", nullptr);
  EXPECT_EQ(XmlAddElement(L"x", nullptr, nullptr), nullptr);
  EXPECT_EQ(XmlDocumentEncoding(nullptr), L"");
  XmlFile empty;
  EXPECT_EQ(XmlDocumentEncoding(&empty), L"");
  std::wstring out = L"junk";
  // A null element clears out here, unlike XmlReadText, which leaves it alone.
  XmlReadAttribute(L"a", &empty, nullptr, out);
  EXPECT_EQ(out, L"");
}

}  // namespace
}  // namespace lumvel

namespace lumvel {
namespace {

// With a limit of 32, the 40 nested elements are refused although they are well formed. Stray
// bytes in text, in names or after the root do not make parsing fail, but input without any
// element does.
TEST(XmlParseUntrustedUtf8Test, RefusesDeepNestingAndRepairsBrokenUtf8) {
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += "<a>";
  for (int i = 0; i < 40; ++i) deep += "</a>";
  struct Case {
    const char* what;
    std::string text;
    bool parsed;
  } cases[] = {
      {"plain document", "<a><b x=\"1\">t</b></a>", true},
      {"lead byte cut at the very end", "<a>x</a>\xE4", true},
      {"lead byte inside a name", "<a\xF0><b/></a\xF0>", true},
      {"lone continuation bytes", "<a>\x80\x80</a>", true},
      {"not XML", "plain text", false},
      {"empty", "", false},
      {"nested too deep", deep, false},
  };
  for (const Case& c : cases) {
    TiXmlDocument document;
    EXPECT_EQ(XmlParseUntrustedUtf8(c.text, 32, document), c.parsed) << c.what;
  }
  // A broken sequence in a text becomes U+FFFD; the rest stays.
  TiXmlDocument repaired;
  ASSERT_TRUE(XmlParseUntrustedUtf8("<a>x\xE4y</a>", 32, repaired));
  // E4 opens a three-byte sequence, but y cannot continue it, so only E4 is replaced, by EF BF BD,
  // and y is kept.
  EXPECT_STREQ(repaired.RootElement()->GetText(), "x\xEF\xBF\xBDy");
}

// The limit is inclusive: three nested elements pass at 3 and fail at 2. Tags inside comments,
// attribute values and CDATA add no depth, so the third case counts only a and b and passes at 2.
// The XML declaration adds none either.
TEST(XmlDepthWithinLimitTest, CountsOnlyElementNesting) {
  struct Case {
    const char* text;
    int32_t limit;
    bool within;
  } cases[] = {
      {"<a><b><c/></b></a>", 3, true},
      {"<a><b><c/></b></a>", 2, false},
      {"<a><!-- <b><c> --><b x=\"<c>\"/></a>", 2, true},
      {"<a><![CDATA[<b><c><d>]]></a>", 1, true},
      {"<?xml version=\"1.0\"?><a/>", 1, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XmlDepthWithinLimit(c.text, c.limit), c.within) << c.text;
  }
}

}  // namespace
}  // namespace lumvel
