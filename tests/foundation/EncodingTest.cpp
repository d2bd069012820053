/*
 * Checks percent-encoding with its reverse, and Base64 decoding into a caller's buffer.
 * Base64Decode writes a zero behind the decoded bytes, so a buffer needs one byte more than the
 * data, and Base64DecodedCapacity includes it. The two decoders treat bad input differently:
 * PercentDecodeUtf8 refuses broken escapes and leaves its output alone, while Base64Decode refuses
 * only bad arguments and small buffers.
 */
#include <gtest/gtest.h>

#include <vector>

#include "foundation/Encoding.h"
#include "foundation/TextConvert.h"

namespace lumvel {
namespace {

TEST(EncodingTest, UrlEncode) {
  EXPECT_EQ(UrlEncode(L" ", true), L"%20");
  EXPECT_EQ(UrlEncode(L"\u00e9", true), L"%C3%A9");
  EXPECT_EQ(UrlEncode(L"*-.@_", true), L"*-.@_");
  EXPECT_EQ(UrlEncode(L"+", true), L"%2B");
  // Separators are escaped too, so the function suits a single part of an address, not a complete
  // one.
  EXPECT_EQ(UrlEncode(L"aZ09/?&=", true), L"aZ09%2F%3F%26%3D");
  EXPECT_EQ(UrlEncode(L"\U0001F600", true), L"%F0%9F%98%80");
  EXPECT_EQ(UrlEncode(L"", true), L"");
  // ANSI mode: the code page's bytes, '_' for what it cannot hold.
  const std::string ansi = WideToAnsi(L"\u4e2d");
  ASSERT_EQ(ansi.size(), 2u);
  // The emoji has no form in the code page and becomes "_", which needs no escape.
  EXPECT_EQ(UrlEncode(L"\u4e2d\U0001F600", false), Utf8ToWide(UrlEncodeBytes(ansi)) + L"_");
  // The explicit length is needed because the first byte is zero.
  EXPECT_EQ(UrlEncodeBytes(std::string("\x00\xff", 2)), "%00%FF");
}

// A length of 0 goes to the decoder as it is and makes it measure the text itself.
struct Base64Case {
  const char* text;
  int32_t length;
  std::string expected;
};

TEST(EncodingTest, Base64Decode) {
  const Base64Case cases[] = {
      {"TWFu", 4, "Man"},       {"TWE=", 4, "Ma"},
      {"TQ==", 4, "M"},         {"TWFu", 0, "Man"},  // length 0 measures the text
      {"TWFuTWE=", 0, "ManMa"}, {"aGVsbG8gd29ybGQ=", 0, "hello world"},
      {"TWFuTWFu", 4, "Man"},  // only `length` characters are read
  };
  for (const Base64Case& c : cases) {
    // Filled with 0xEE so that the zero checked at out[count] must come from the decoder. "TWE="
    // gets 4 bytes: 2 are data and the third is that zero.
    std::vector<uint8_t> out(Base64DecodedCapacity(c.length ? c.length : strlen(c.text)), 0xEE);
    const int32_t count = Base64Decode(c.text, out.data(), out.size(), c.length);
    ASSERT_EQ(count, static_cast<int32_t>(c.expected.size())) << c.text;
    EXPECT_EQ(std::string(out.begin(), out.begin() + count), c.expected) << c.text;
    EXPECT_EQ(out[count], 0) << c.text;
  }
}

TEST(EncodingTest, Base64DecodeChecksSizes) {
  uint8_t out[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  // Eight characters give 6 bytes, and the closing zero makes 7. The check comes before any
  // writing, as the untouched first byte shows.
  EXPECT_EQ(Base64Decode("TWFuTWFu", out, 6, 0), -1);  // needs 7
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(Base64Decode("TWFuTWFu", out, 7, 0), 6);
  EXPECT_EQ(Base64Decode(nullptr, out, 8, 0), -1);
  EXPECT_EQ(Base64Decode("TWFu", nullptr, 8, 0), -1);
  EXPECT_EQ(Base64Decode("TWFu", out, 8, -1), -1);
  // Even empty text needs one byte, for the zero.
  EXPECT_EQ(Base64Decode("", out, 1, 0), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(Base64DecodedCapacity(0), 1u);
  // A started group of four counts in full: 5 characters make 2 groups, 2 * 3 + 1 = 7.
  EXPECT_EQ(Base64DecodedCapacity(5), 7u);
}

TEST(EncodingTest, Base64DecodeDoesNotValidate) {
  // Characters outside the alphabet are spoiled bytes, never an error.
  uint8_t out[16];
  // The count follows from the number of characters alone, so four of them give 3 bytes even with
  // a blank among them.
  EXPECT_EQ(Base64Decode("T Fu", out, sizeof out, 0), 3);
  EXPECT_EQ(Base64Decode("!", out, sizeof out, 0), 3);  // missing characters are no '='
  EXPECT_EQ(Base64DecodeText("TWFuTWE="), "ManMa");
  EXPECT_EQ(Base64DecodeText(""), "");
}

TEST(EncodingTest, PercentDecodeReadsTheBytesAsUtf8) {
  struct Case {
    std::wstring in;
    std::wstring out;
  };
  const std::vector<Case> cases = {
      {L"plain/path.xhtml", L"plain/path.xhtml"},
      {L"a%20b%2Fc", L"a b/c"},
      {L"%E4%b8%AD\u6587", L"\u4E2D\u6587"},  // escapes and characters mixed
      {L"%FF", L"\uFFFD"},
      {L"100%25", L"100%"},
      {L"", L""},
  };
  for (const Case& c : cases) {
    // Existing text shows both that success replaces the output and, below, that failure keeps it.
    std::wstring out = L"old";
    EXPECT_TRUE(PercentDecodeUtf8(c.in, out));
    EXPECT_EQ(out, c.out);
  }
  // A lone percent sign, escapes cut short and a digit that is not hexadecimal each fail the whole
  // text; no partly decoded result is given.
  for (const std::wstring bad : {L"%", L"%4", L"%G0", L"a%2"}) {
    std::wstring out = L"old";
    EXPECT_FALSE(PercentDecodeUtf8(bad, out));
    EXPECT_EQ(out, L"old");
  }
  std::wstring back;
  EXPECT_TRUE(PercentDecodeUtf8(UrlEncode(L"a b/\u4E2D&?", true), back));
  EXPECT_EQ(back, L"a b/\u4E2D&?");
}

}  // namespace
}  // namespace lumvel
