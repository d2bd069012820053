/*
 * Feeds text to the layout parsers and checks both whether it is taken and what comes out. Single
 * attribute values come first, then lists of quoted name and value pairs, and at the end whole XML
 * documents that turn into a LayoutNode tree. Accepted and refused texts stand side by side, so a
 * parser that becomes looser or stricter shows up here. The tests share no state and need no
 * window.
 */
#include <gtest/gtest.h>

#include <string>

#include "ui/kit/UiAttributes.h"

namespace lumvel {
namespace {

TEST(UiAttributesTest, ColorsInTheirThreeFormsAndRefusals) {
  struct Case {
    const wchar_t* text;
    bool ok;
    uint32_t argb;
  };
  // Eight hex digits carry alpha first, while six get alpha FF: "#3d87b4" becomes 0xFF3D87B4.
  // Blanks around the value are tolerated, but five or ten digits or a missing prefix are refused.
  const Case cases[] = {
      {L"#FF3D87B4", true, 0xFF3D87B4u},
      {L"#3d87b4", true, 0xFF3D87B4u},
      {L"0x80FFFFFF", true, 0x80FFFFFFu},
      {L" #00000000 ", true, 0x00000000u},
      {L"3D87B4", false, 0},
      {L"#3D87B", false, 0},
      {L"#GG000000", false, 0},
      {L"", false, 0},
      {L"#FF3D87B4FF", false, 0},
      {L"0x", false, 0},
  };
  for (const Case& c : cases) {
    // Starts from a value no case expects. " #00000000 " must really store 0; a parser that said
    // yes without writing would leave 0x12345678 behind.
    uint32_t argb = 0x12345678u;
    EXPECT_EQ(ParseUiColor(c.text, argb), c.ok) << std::string(c.text, c.text + wcslen(c.text));
    if (c.ok) {
      EXPECT_EQ(argb, c.argb);
    }
  }
}

TEST(UiAttributesTest, RectsSizesIntsAndSwitches) {
  UiRect rect;
  EXPECT_TRUE(ParseUiRect(L"18, 19,13,0", rect));
  EXPECT_EQ(rect, (UiRect{18, 19, 13, 0}));
  EXPECT_TRUE(ParseUiRect(L"-1,-2,-3,-4", rect));
  EXPECT_EQ(rect, (UiRect{-1, -2, -3, -4}));
  EXPECT_FALSE(ParseUiRect(L"1,2,3", rect));
  EXPECT_FALSE(ParseUiRect(L"1,2,3,4,5", rect));
  EXPECT_FALSE(ParseUiRect(L"1,2,x,4", rect));

  UiSize size;
  EXPECT_TRUE(ParseUiSize(L"950,680", size));
  EXPECT_EQ(size, (UiSize{950, 680}));
  EXPECT_FALSE(ParseUiSize(L"950", size));

  int32_t value = 0;
  // The magnitude 2147483648 fits only with a minus sign, so the limits are tried from both sides.
  // The twenty-digit text further down is too large even for 64 bits, which catches a parser that
  // merely reads into a wider type.
  EXPECT_TRUE(ParseUiInt(L"-2147483648", value));
  EXPECT_EQ(value, INT32_MIN);
  EXPECT_TRUE(ParseUiInt(L"+2147483647", value));
  EXPECT_EQ(value, INT32_MAX);
  EXPECT_FALSE(ParseUiInt(L"2147483648", value));
  EXPECT_FALSE(ParseUiInt(L"12a", value));
  EXPECT_FALSE(ParseUiInt(L"-", value));
  EXPECT_FALSE(ParseUiInt(L"99999999999999999999", value));

  EXPECT_TRUE(ParseUiBool(L"true"));
  EXPECT_TRUE(ParseUiBool(L"TRUE"));
  EXPECT_TRUE(ParseUiBool(L"1"));
  EXPECT_FALSE(ParseUiBool(L"false"));
  // The return value is the switch itself, not a success flag: an unknown word simply reads as
  // false.
  EXPECT_FALSE(ParseUiBool(L"yes"));
}

TEST(UiAttributesTest, AttributeListsDecodeQuotesAndStopAtFaults) {
  UiAttributeList pairs;
  EXPECT_TRUE(ParseUiAttributeList(
      L"textcolor=\"#FF383838\"  height='22' text=\"a &quot;b&quot; &amp; &lt;c&gt;\"", pairs));
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0], (std::pair<std::wstring, std::wstring>{L"textcolor", L"#FF383838"}));
  EXPECT_EQ(pairs[1].second, L"22");
  EXPECT_EQ(pairs[2].second, L"a \"b\" & <c>");

  // One fault apiece: a name without a value, a value without quotes, a quote that is not closed,
  // and a value without a name.
  for (const wchar_t* bad : {L"a=\"1\" b", L"a=1", L"a=\"unterminated", L"=\"x\""}) {
    UiAttributeList partial;
    EXPECT_FALSE(ParseUiAttributeList(bad, partial));
  }
  UiAttributeList partial;
  EXPECT_FALSE(ParseUiAttributeList(L"a=\"1\" b=2", partial));
  EXPECT_EQ(partial.size(), 1u);  // the pair before the fault stays

  UiAttributeList empty;
  EXPECT_TRUE(ParseUiAttributeList(L"   ", empty));
  EXPECT_TRUE(empty.empty());
}

TEST(UiAttributesTest, LayoutDocumentsBecomeNodeTrees) {
  LayoutNode root;
  std::wstring error;
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<Window size=\"300,200\"><VerticalLayout id=\"1\">"
      "<Label id=\"2\" text=\"\xE4\xB9\xA6\xE6\x9E\xB6\"/><Button id=\"3\"/>"
      "</VerticalLayout></Window>";
  ASSERT_TRUE(ParseLayoutXml(xml, root, error)) << std::string(error.begin(), error.end());
  EXPECT_EQ(root.className, L"Window");
  ASSERT_NE(root.Find(L"SIZE"), nullptr);  // names match ignoring case
  EXPECT_EQ(*root.Find(L"size"), L"300,200");
  ASSERT_EQ(root.children.size(), 1u);
  const LayoutNode& box = root.children[0];
  ASSERT_EQ(box.children.size(), 2u);
  EXPECT_EQ(*box.children[0].Find(L"text"), L"书架");
  EXPECT_EQ(box.children[1].className, L"Button");
  EXPECT_EQ(root.Find(L"missing"), nullptr);
}

TEST(UiAttributesTest, BrokenDeepAndHugeLayoutsAreRefused) {
  LayoutNode root;
  std::wstring error;
  EXPECT_FALSE(ParseLayoutXml("<Window><Label></Window>", root, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(ParseLayoutXml("", root, error));
  EXPECT_FALSE(ParseLayoutXml("just text", root, error));
  // Not UTF-8 text: a cut sequence at the very end (the parser would read on
  // past it), a broken one, a zero byte.
  EXPECT_FALSE(ParseLayoutXml("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a b\xE4", root, error));
  EXPECT_EQ(error, L"layout is not UTF-8 text");
  EXPECT_FALSE(ParseLayoutXml("<a x=\"\xE4\x41\x41\"/>", root, error));
  // The length 9 is passed explicitly (4 + 1 + 4 bytes). Without it the string would end at the
  // zero byte and be the valid document "<a/>".
  EXPECT_FALSE(ParseLayoutXml(std::string("<a/>\0<b/>", 9), root, error));

  std::string deep;
  // The tags are balanced, so the five levels beyond the limit are what is wrong with this
  // document.
  for (int i = 0; i < kMaxLayoutDepth + 5; ++i) deep += "<a>";
  for (int i = 0; i < kMaxLayoutDepth + 5; ++i) deep += "</a>";
  // Cleared so that the word looked for below must come from this call and not from an earlier
  // refusal.
  error.clear();
  EXPECT_FALSE(ParseLayoutXml(deep, root, error));
  EXPECT_NE(error.find(L"deep"), std::wstring::npos);
  // A tag hidden in a quoted value does not count as depth.
  std::string quoted = "<a x=\"";
  for (int i = 0; i < 200; ++i) quoted += "<b>";
  quoted += "\"/>";
  EXPECT_TRUE(ParseLayoutXml(quoted, root, error)) << std::string(error.begin(), error.end());

  std::string wide = "<a>";
  // A flat document over the node limit, so depth plays no part. The refusal must also leave no
  // half-built children in root.
  for (int i = 0; i < kMaxLayoutNodes + 1; ++i) wide += "<b/>";
  wide += "</a>";
  EXPECT_FALSE(ParseLayoutXml(wide, root, error));
  EXPECT_TRUE(root.children.empty());
}

}  // namespace
}  // namespace lumvel
