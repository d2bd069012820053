/*
 * Checks the JSON helpers: parsing to a tree plus a compact ANSI copy, rewriting, escaping by
 * UTF-16 unit, and the status and data members of service replies. Failures are reported by a
 * false or empty result, with the caller's output text left alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/Json.h"

namespace lumvel {
namespace {

TEST(ParseJsonTest, BrokenTextLeavesOutputUnchanged) {
  // Nothing at all, an unclosed object, an unclosed array, a missing colon and an unclosed string.
  for (const std::string text : {"", "{\"a\": 1", "[1, 2", "{\"a\" 1}", "\"open"}) {
    Json::Value root;
    std::string out = "unchanged";
    EXPECT_FALSE(ParseJson(text, root, out)) << text;
    EXPECT_EQ(out, "unchanged");
    EXPECT_EQ(ReserializeJson(text), "");
  }
}

TEST(ParseJsonTest, RootKeepsUtf8AndOutIsAnsi) {
  // U+4E2D fits the ANSI code page, U+00E5 and U+1F600 do not.
  std::string text = "{\"name\": \"\xE4\xB8\xAD\xC3\xA5\xF0\x9F\x98\x80\", \"n\": 3}";
  Json::Value root;
  std::string out;
  ASSERT_TRUE(ParseJson(text, root, out));
  EXPECT_EQ(root["name"].asString(), "\xE4\xB8\xAD\xC3\xA5\xF0\x9F\x98\x80");
  // Members come out sorted by name, so n precedes name. Each character outside the code page
  // becomes one underscore, even U+1F600, which takes four bytes in UTF-8.
  EXPECT_EQ(out, "{\"n\":3,\"name\":\"\xD6\xD0__\"}\n");
}

TEST(ParseJsonTest, LenientReader) {
  Json::Value root;
  std::string out;
  // Comments are accepted on input and vanish from the output.
  EXPECT_TRUE(ParseJson("// note\n{\"a\": [1, 2] /* more */}", root, out));
  EXPECT_EQ(out, "{\"a\":[1,2]}\n");
  EXPECT_TRUE(ParseJson("42", root, out));
  EXPECT_EQ(out, "42\n");
  EXPECT_TRUE(ParseJson("[]", root));
  EXPECT_TRUE(root.isArray());
}

TEST(ParseJsonTest, DeepNestingFailsCleanly) {
  // A parser that goes one call deeper for each bracket would exhaust the stack on 200,000 of
  // them. The depth has to be limited and reported as an ordinary failure.
  std::string deep(200000, '[');
  Json::Value root;
  std::string out = "x";
  EXPECT_FALSE(ParseJson(deep, root, out));
  EXPECT_EQ(out, "x");
}

TEST(ReserializeJsonTest, CompactWithLineFeed) {
  EXPECT_EQ(ReserializeJson("{\n  \"a\" : [ 1 , true , null ] ,\n \"b\" : { } \n}\n"),
            "{\"a\":[1,true,null],\"b\":{}}\n");
  EXPECT_EQ(ReserializeJson("\"q\\\"\\n\""), "\"q\\\"\\n\"\n");
}

TEST(EscapeUtf16UnitsTest, OneEscapePerUnit) {
  EXPECT_EQ(EscapeUtf16Units(L""), "");
  EXPECT_EQ(EscapeUtf16Units(L"A\u4E2D"), "\\u0041\\u4e2d");
  // A character above U+FFFF is written as its surrogate pair, here d83d and de00.
  EXPECT_EQ(EscapeUtf16Units(L"\U0001F600"), "\\ud83d\\ude00");
  std::string five = EscapeUtf16Units(L"ab\u00E5\uFFFFz");
  // Five units of six characters make 30, and the fourth unit starts at 3 * 6 = 18.
  EXPECT_EQ(five.size(), 30u);
  EXPECT_EQ(five.substr(18, 6), "\\uffff");
}

TEST(ReplyEnvelopeTest, StatusDecidesSuccess) {
  struct Case {
    std::string body;
    // The status must be a string in an object at the root. Case is ignored, but blanks are not
    // trimmed, so "ok " fails.
    bool success;
  } cases[] = {
      {"{\"status\":\"ok\",\"data\":[1]}", true},
      {"{\"status\":\"OK\",\"data\":{}}", true},
      {"{\"status\":\"Ok\"}", true},
      {"{\"status\":\"ok \"}", false},
      {"{\"status\":\"no\"}", false},
      {"{\"data\":[1]}", false},
      {"{\"status\":1}", false},
      {"{\"status\":{\"a\":1}}", false},
      {"[\"ok\"]", false},
      {"\"ok\"", false},
      {"{\"status\":\"ok\"", false},
      {"", false},
  };
  for (const Case& c : cases) {
    Json::Value root;
    EXPECT_EQ(ParseServiceReply(c.body, root), c.success) << c.body;
  }
}

TEST(ReplyEnvelopeTest, DataMember) {
  Json::Value root;
  ASSERT_TRUE(ParseServiceReply("{\"status\":\"ok\",\"data\":{\"id\":\"7\"}}", root));
  EXPECT_EQ(ReplyData(root)["id"].asString(), "7");
  ASSERT_TRUE(ParseJson("{\"status\":\"ok\"}", root));
  EXPECT_TRUE(ReplyData(root).isNull());
  ASSERT_TRUE(ParseJson("[1]", root));
  // An array as root has no members to look up, so this must give null and not an error.
  EXPECT_TRUE(ReplyData(root).isNull());
  EXPECT_FALSE(IsReplySuccess(root));
}

}  // namespace
}  // namespace lumvel
