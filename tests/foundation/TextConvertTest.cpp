/*
 * Checks conversions between UTF-8, wide strings and the ANSI code page, and the reading of text
 * files whose encoding has to be worked out from their bytes. Tables of short inputs pin the edge
 * cases, such as lone surrogates, overlong forms, cut sequences and embedded zeros. For random
 * UTF-8 text and for the double-byte range of CP936, iconv serves as an independent reference. The
 * ANSI code page is a setting shared by the tests, which expect 936 unless they change it, and a
 * change goes through ScopedCodePage so that it is undone. The file tests write real files and
 * apply the same decoding rules through ReadTextFile.
 */
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/TextConvert.h"
#include "tests/support/TempDir.h"

namespace lumvel {
namespace {

// Takes ints so that values above 0x7F need no cast where char is signed, and keeps zero bytes, at
// which a string built from a plain literal would end.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// Builds strings that literals cannot spell, such as lone surrogates or 0x110000. Values above
// 0xFFFF fit in one element only where wchar_t has 32 bits, which the expected results rely on.
std::wstring Wide(std::initializer_list<uint32_t> values) {
  std::wstring out;
  for (uint32_t v : values) out.push_back(static_cast<wchar_t>(v));
  return out;
}

// Utf8ToUtf16 appends to its output, so out has to start empty. An empty name gives the path of
// the folder itself.
std::wstring FilePath(const test::TempDir& dir, const std::string& name) {
  std::wstring out;
  Utf8ToUtf16((dir / name).string().c_str(), out);
  return out;
}

// Switches the shared ANSI code page for one scope. The old value is read in the initializer,
// before the body sets the new one, and the destructor puts it back even when a failed ASSERT
// leaves the test early.
class ScopedCodePage {
 public:
  explicit ScopedCodePage(uint32_t cp) : old_(AnsiCodePage()) { SetAnsiCodePage(cp); }
  ~ScopedCodePage() { SetAnsiCodePage(old_); }

 private:
  uint32_t old_;
};

// ---- UTF-8 encoder ----

TEST(Utf16ToUtf8Test, EncodesUnitsAndPairs) {
  // A surrogate pair is joined: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, the same
  // four bytes as the single unit 0x1F600. A lone or reversed surrogate is still encoded, as three
  // bytes of its own, while a value above 0x10FFFF turns into U+FFFD.
  struct Case {
    std::wstring in;
    std::string out;
  } cases[] = {
      {Wide({0xD83D, 0xDE00}), Bytes({0xF0, 0x9F, 0x98, 0x80})},
      {Wide({0x1F600}), Bytes({0xF0, 0x9F, 0x98, 0x80})},
      {Wide({0xD800}), Bytes({0xED, 0xA0, 0x80})},
      {Wide({0xDE00, 0xD83D}), Bytes({0xED, 0xB8, 0x80, 0xED, 0xA0, 0xBD})},
      {Wide({0xFFFF}), Bytes({0xEF, 0xBF, 0xBF})},
      {Wide({0x7F, 0x80, 0x7FF, 0x800}), Bytes({0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80})},
      {Wide({0x10FFFF}), Bytes({0xF4, 0x8F, 0xBF, 0xBF})},
      {Wide({0x110000}), Bytes({0xEF, 0xBF, 0xBD})},
      {L"plain ascii text!", "plain ascii text!"},
  };
  for (const Case& c : cases) {
    // The old content must vanish: this function replaces its output, whereas Utf8ToUtf16 appends.
    std::string out = "old";
    EXPECT_TRUE(Utf16ToUtf8(c.in.data(), static_cast<int32_t>(c.in.size()), out));
    EXPECT_EQ(out, c.out);
  }
}

TEST(Utf16ToUtf8Test, NullAndEmpty) {
  std::string out = "keep";
  // A null pointer with a positive count is an error and leaves the output alone; a count of zero
  // or less succeeds and empties it.
  EXPECT_FALSE(Utf16ToUtf8(nullptr, 3, out));
  EXPECT_EQ(out, "keep");
  EXPECT_TRUE(Utf16ToUtf8(L"abc", 0, out));
  EXPECT_EQ(out, "");
  out = "x";
  EXPECT_TRUE(Utf16ToUtf8(L"abc", -4, out));
  EXPECT_EQ(out, "");
}

TEST(EncodeUtf8CodePointTest, LengthsAndLimit) {
  unsigned char buf[4] = {1, 2, 3, 4};
  // The return value is the number of bytes written. The inputs sit at the edges of the length
  // classes: 0x7FF is the last two-byte value, 0xFFFF the last with three and 0x10000 the first
  // with four.
  EXPECT_EQ(EncodeUtf8CodePoint(0x41, buf), 1);
  EXPECT_EQ(EncodeUtf8CodePoint(0x7FF, buf), 2);
  EXPECT_EQ(EncodeUtf8CodePoint(0xFFFF, buf), 3);
  EXPECT_EQ(EncodeUtf8CodePoint(0x10000, buf), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), Bytes({0xF0, 0x90, 0x80, 0x80}));
  unsigned char untouched[4] = {9, 9, 9, 9};
  // Past the last code point the result is -1 and nothing is written, so a caller must not add the
  // result to a position unchecked.
  EXPECT_EQ(EncodeUtf8CodePoint(0x110000, untouched), -1);
  EXPECT_EQ(untouched[0], 9);
}

// ---- UTF-8 decoder ----

TEST(IsWellFormedUtf8Test, RefusesEveryIllFormedSequence) {
  // This check is stricter than the decoder below. C0 AF carries the bits of 0x2F, a slash, in two
  // bytes and is refused here, while Utf8ToUtf16 accepts the overlong C0 80 as a zero.
  struct Case {
    std::string bytes;
    bool wellFormed;
  } cases[] = {
      {"", true},
      {"plain.txt", true},
      {"\xE4\xB8\xAD\xE6\x96\x87.txt", true},
      {"\xF0\x9F\x93\x96.txt", true},   // a code point above U+FFFF
      {"\xD6\xD0\xCE\xC4.txt", false},  // CP936
      {"\xC0\xAF", false},              // overlong "/"
      {"\xE0\x80\xAF", false},          // overlong "/" in three bytes
      {"\xED\xA0\x80", false},          // encoded surrogate
      {"ab\xE4\xB8", false},            // cut at the end
      {"\x80start", false},             // lone continuation byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsWellFormedUtf8(c.bytes), c.wellFormed) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8ToUtf16Test, DecodesAndReplacesInvalidSequences) {
  // ok turns false only when something was replaced; a sequence cut off by the end is dropped and
  // still counts as success. After a bad byte the decoder moves on by one, so F4 90 80 80, which
  // would be 0x110000, yields four U+FFFD. F0 8D BB BF works out to 0xDEFF, a surrogate, and is
  // refused the same way.
  struct Case {
    std::string in;
    std::wstring out;
    bool ok;
  } cases[] = {
      {Bytes({0xF0, 0x9F, 0x98, 0x80}), Wide({0x1F600}), true},
      {Bytes({0xEF, 0xBF, 0xBF}), Wide({0xFFFF}), true},
      {Bytes({0xEF, 0xBF, 0xBE}), Wide({0xFFFE}), true},
      {Bytes({0xC0, 0x80}), Wide({0x0000}), true},  // overlong forms are accepted
      {Bytes({0xE4, 0xB8, 0xAD, 0x41}), Wide({0x4E2D, 0x41}), true},
      // Cut sequence at the end: dropped.
      {Bytes({0x61, 0x62, 0xE4, 0xB8}), L"ab", true},
      {Bytes({0x61, 0xF0, 0x9F, 0x98}), L"a", true},
      // Invalid sequences: U+FFFD each, the rest still decoded.
      {Bytes({0x61, 0x62, 0x80, 0x63}), Wide({0x61, 0x62, 0xFFFD, 0x63}), false},
      {Bytes({0xF4, 0x90, 0x80, 0x80}), Wide({0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}), false},
      {Bytes({0xF5, 0x41}), Wide({0xFFFD, 0x41}), false},
      // A lone surrogate in UTF-8 is invalid.
      {Bytes({0xED, 0xA0, 0x80, 0x41}), Wide({0xFFFD, 0xFFFD, 0xFFFD, 0x41}), false},
      // So is a surrogate in an overlong 4-byte form.
      {Bytes({0xF0, 0x8D, 0xBB, 0xBF}), Wide({0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}), false},
      // A lead byte before a plain byte at the end is invalid, not cut.
      {Bytes({0x61, 0xE4, 0x62}), Wide({0x61, 0xFFFD, 0x62}), false},
      {Bytes({0xE4, 0x41, 0x42, 0x43}), Wide({0xFFFD, 0x41, 0x42, 0x43}), false},
      {Bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}),
       std::wstring(10, static_cast<wchar_t>(0xFFFD)), false},
  };
  for (const Case& c : cases) {
    // The marker has to survive in front of the result, which shows that decoding appends.
    std::wstring out = L">";
    bool ok = Utf8ToUtf16(reinterpret_cast<const unsigned char*>(c.in.data()), c.in.size(), out);
    EXPECT_EQ(ok, c.ok) << testing::PrintToString(c.in);
    EXPECT_EQ(out, L">" + c.out) << testing::PrintToString(c.in);
  }
}

TEST(Utf8ToUtf16Test, NullEmptyAndZeroTerminatedForm) {
  std::wstring out = L"x";
  EXPECT_FALSE(Utf8ToUtf16(nullptr, 3, out));
  // A length of zero succeeds and adds nothing. The x from the start is still there at the end,
  // with the decoded character behind it.
  EXPECT_TRUE(Utf8ToUtf16(reinterpret_cast<const unsigned char*>("a"), 0, out));
  EXPECT_EQ(out, L"x");
  EXPECT_FALSE(Utf8ToUtf16(static_cast<const char*>(nullptr), out));
  EXPECT_TRUE(Utf8ToUtf16("\xE4\xB8\xAD", out));
  EXPECT_EQ(out, L"x\u4E2D");
}

TEST(DecodeUtf8CodePointTest, AdvancesByConsumedBytes) {
  // A two-byte letter, a stray continuation byte and a cut three-byte sequence, so that three
  // calls in a row meet the three kinds of result.
  std::string s = Bytes({0xC3, 0xA9, 0x80, 0xE4, 0xB8});
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t left = s.size();
  // Pointer and remaining length are both advanced by the call. C3 A9 gives (3 << 6) | 0x29 = 0xE9
  // and takes the length from 5 to 3.
  EXPECT_EQ(DecodeUtf8CodePoint(p, left), 0xE9u);
  EXPECT_EQ(left, 3u);
  // An invalid byte is consumed, 3 to 2, so a loop over bad input makes progress.
  EXPECT_EQ(DecodeUtf8CodePoint(p, left), Utf8Invalid);
  EXPECT_EQ(left, 2u);
  // An incomplete sequence consumes nothing: the pointer stays on E4. A loop has to stop on this
  // result, since calling again would return it for ever.
  EXPECT_EQ(DecodeUtf8CodePoint(p, left), Utf8Incomplete);
  EXPECT_EQ(left, 2u);
  EXPECT_EQ(*p, 0xE4);
}

TEST(Utf8ToWideTest, ByteOrderMarkAndBadBytes) {
  EXPECT_EQ(Utf8ToWide(""), L"");
  // A leading byte order mark is removed, even when nothing follows. In the case of EF alone it is
  // the rule for cut sequences that gives the empty result.
  EXPECT_EQ(Utf8ToWide(Bytes({0xEF, 0xBB, 0xBF})), L"");
  EXPECT_EQ(Utf8ToWide(Bytes({0xEF, 0xBB, 0xBF, 0x78})), L"x");
  EXPECT_EQ(Utf8ToWide(Bytes({0xEF})), L"");
  // One bad byte no longer cuts the page: the rest is decoded.
  EXPECT_EQ(Utf8ToWide(Bytes({0x6F, 0x6B, 0xFF, 0x6D})), Wide({0x6F, 0x6B, 0xFFFD, 0x6D}));
  EXPECT_EQ(SkipUtf8Bom(Bytes({0xEF, 0xBB, 0xBF, 0x61})), "a");
  EXPECT_EQ(SkipUtf8Bom("ab"), "ab");
}

// Random text of every length class (ASCII runs of varied length, CJK,
// two-byte letters, astral characters) survives the round trip and matches
// what iconv makes of it.
TEST(Utf8RoundTripTest, RandomTextMatchesIconv) {
  // The fixed seed makes each run build the same text, so a failure can be repeated.
  std::mt19937 rng(1234);
  std::wstring text;
  for (int i = 0; i < 20000; ++i) {
    // The ranges are 0x20-0x7E, 0x4E00-0x9DFF, 0x80-0x7FF and 0x10000-0x10FFF. None contains a
    // surrogate or zero, so the text has an exact UTF-8 form and iconv has nothing to refuse.
    switch (rng() % 4) {
      case 0:
        for (int n = rng() % 20; n > 0; --n)
          text.push_back(static_cast<wchar_t>(0x20 + rng() % 95));
        break;
      case 1:
        text.push_back(static_cast<wchar_t>(0x4E00 + rng() % 0x5000));
        break;
      case 2:
        text.push_back(static_cast<wchar_t>(0x80 + rng() % 0x780));
        break;
      default:
        text.push_back(static_cast<wchar_t>(0x10000 + rng() % 0x1000));
        break;
    }
  }
  std::string utf8 = WideToUtf8(text);
  EXPECT_EQ(Utf8ToWide(utf8), text);

  iconv_t cd = iconv_open("UTF-8", "WCHAR_T");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  // Four bytes is the longest UTF-8 form of a character, so iconv cannot run out of room.
  std::string viaIconv(text.size() * 4, '\0');
  // iconv wants a non-const pointer and moves it forward; text itself is not changed.
  char* in = reinterpret_cast<char*>(text.data());
  size_t inLeft = text.size() * sizeof(wchar_t);
  char* out = viaIconv.data();
  size_t outLeft = viaIconv.size();
  ASSERT_NE(iconv(cd, &in, &inLeft, &out, &outLeft), static_cast<size_t>(-1));
  // outLeft is the unused tail of the buffer, so taking it off leaves exactly the bytes written.
  viaIconv.resize(viaIconv.size() - outLeft);
  iconv_close(cd);
  EXPECT_EQ(utf8, viaIconv);
}

TEST(WideToUtf8Test, LoneSurrogateBecomesReplacement) {
  // Here a lone surrogate becomes EF BF BD, U+FFFD, unlike Utf16ToUtf8, which encodes it as it
  // stands. A proper pair is joined by both.
  EXPECT_EQ(WideToUtf8(Wide({0x61, 0xD800, 0x62})), Bytes({0x61, 0xEF, 0xBF, 0xBD, 0x62}));
  EXPECT_EQ(WideToUtf8(Wide({0xD83D, 0xDE00})), Bytes({0xF0, 0x9F, 0x98, 0x80}));
  EXPECT_EQ(WideToUtf8(L""), "");
  std::string out = "old";
  // The count limits the input: 2 takes the Chinese character and the x and leaves out yz.
  EXPECT_TRUE(WideBufferToUtf8(2, L"\u4E2Dxyz", out));
  EXPECT_EQ(out, "\xE4\xB8\xADx");
  EXPECT_TRUE(WideBufferToUtf8(0, nullptr, out));
  EXPECT_EQ(out, "");
}

// ---- Look-alike test ----

TEST(IsUtf8EncodedTest, Table) {
  // True needs at least one multi-byte sequence, so plain ASCII and empty input give false. The
  // old five- and six-byte forms led by F8 and FC pass, so a yes does not promise that the strict
  // check would agree. In the GBK case D6 looks like a two-byte lead, but D0 is no continuation
  // byte.
  struct Case {
    std::string in;
    bool expected;
  } cases[] = {
      {"plain ascii only", false},
      {"", false},
      {Bytes({0xC3, 0xA9}), true},
      {Bytes({0xC3}), false},
      {Bytes({0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87}), true},
      {"0123456789abcdef" + Bytes({0xE4, 0xB8, 0xAD}) + "0123456789", true},
      {"0123456789abcdef" + Bytes({0xB8, 0xAD}), false},
      {Bytes({0xD6, 0xD0, 0xCE, 0xC4}), false},  // GBK bytes
      {Bytes({0xF8, 0x80, 0x80, 0x80, 0x80}), true},
      {Bytes({0xFC, 0x80, 0x80, 0x80, 0x80, 0x80}), true},
      {Bytes({0xC3, 0x41}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsUtf8Encoded(reinterpret_cast<const unsigned char*>(c.in.data()), c.in.size()),
              c.expected)
        << testing::PrintToString(c.in);
  }
  EXPECT_FALSE(IsUtf8Encoded(nullptr, 5));
}

// ---- ANSI code page ----

TEST(AnsiTest, Cp936Conversions) {
  // Depends on the tests that switch the code page having put it back.
  EXPECT_EQ(AnsiCodePage(), 936u);
  EXPECT_EQ(WideToAnsi(L"\u4E2D\u6587abc"), Bytes({0xD6, 0xD0, 0xCE, 0xC4, 'a', 'b', 'c'}));
  // Each character that CP936 lacks becomes one underscore: U+00E5, U+1F600 and the lone surrogate
  // make three, and U+1F600 does not count twice.
  EXPECT_EQ(WideToAnsi(Wide({'a', 0xE5, 0x1F600, 0xD800, 'b'})), "a___b");
  EXPECT_EQ(WideToAnsi(L""), "");
  // A zero character ends the text, so the b after it is lost.
  EXPECT_EQ(WideToAnsi(Wide({'a', 0, 'b'})), "a");
  EXPECT_EQ(NarrowToWide(static_cast<const char*>(nullptr)), L"");
  EXPECT_EQ(NarrowToWide(Bytes({0xD6, 0xD0, 'x', 0x81, 0x40})), L"\u4E2Dx\u4E02");
  // FF is no lead byte and is replaced on its own, which keeps the b. In the next case 81 is a
  // lead byte with nothing after it, and that too gives one U+FFFD.
  EXPECT_EQ(NarrowToWide(Bytes({'a', 0xFF, 'b'})), Wide({'a', 0xFFFD, 'b'}));
  EXPECT_EQ(NarrowToWide(Bytes({'a', 0x81})), Wide({'a', 0xFFFD}));
  std::wstring mixed = L"\u7B2C\u4E00\u7AE0 Chapter 1\r\n\u201C\u4F60\u597D\u201D\u3002";
  EXPECT_EQ(NarrowToWide(WideToAnsi(mixed)), mixed);
}

// The converters read their tables out of iconv; every character and every
// byte pair must come out as iconv itself converts it.
TEST(AnsiTest, AgreesWithIconvOnEveryCharacter) {
  iconv_t toAnsi = iconv_open("CP936", "WCHAR_T");
  iconv_t toWide = iconv_open("WCHAR_T", "CP936");
  ASSERT_NE(toAnsi, reinterpret_cast<iconv_t>(-1));
  ASSERT_NE(toWide, reinterpret_cast<iconv_t>(-1));
  // Counts all mismatches but prints only the first four, so a broken table does not flood the
  // log. The total is asserted at the end.
  int mismatches = 0;
  for (uint32_t c = 1; c < 0x10000; ++c) {
    // Surrogates are not characters, so there is nothing to compare. Zero is left out by the start
    // of the loop because it ends the text.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    wchar_t unit = static_cast<wchar_t>(c);
    char out[8];
    char* in = reinterpret_cast<char*>(&unit);
    char* dst = out;
    size_t inLeft = sizeof(unit);
    size_t outLeft = sizeof(out);
    // Puts the converter back into its initial state, so that a refused character cannot affect
    // the next one.
    iconv(toAnsi, nullptr, nullptr, nullptr, nullptr);
    // iconv moves dst past what it wrote, so out to dst is the result. A refusal stands for the
    // underscore that WideToAnsi writes.
    std::string expected = iconv(toAnsi, &in, &inLeft, &dst, &outLeft) == static_cast<size_t>(-1)
                               ? "_"
                               : std::string(out, dst);
    if (WideToAnsi(std::wstring(1, unit)) != expected && ++mismatches < 5) {
      ADD_FAILURE() << "U+" << std::hex << c;
    }
  }
  for (uint32_t lead = 0x81; lead < 0xFF; ++lead) {
    // Takes in 0x7F, which is no valid trail byte, so refused pairs are compared as well.
    for (uint32_t trail = 0x40; trail < 0xFF; ++trail) {
      char bytes[3] = {static_cast<char>(lead), static_cast<char>(trail), 0};
      wchar_t out[4];
      char* in = bytes;
      char* dst = reinterpret_cast<char*>(out);
      size_t inLeft = 2;
      size_t outLeft = sizeof(out);
      iconv(toWide, nullptr, nullptr, nullptr, nullptr);
      size_t r = iconv(toWide, &in, &inLeft, &dst, &outLeft);
      std::wstring got = NarrowToWide(bytes);
      // For a pair that iconv refuses, the result must be two characters, the first of them
      // U+FFFD; the second is not compared.
      bool same = r == static_cast<size_t>(-1)
                      ? got.size() == 2 && got[0] == 0xFFFD
                      : got == std::wstring(out, reinterpret_cast<wchar_t*>(dst));
      if (!same && ++mismatches < 5) ADD_FAILURE() << std::hex << lead << " " << trail;
    }
  }
  iconv_close(toAnsi);
  iconv_close(toWide);
  EXPECT_EQ(mismatches, 0);
}

TEST(AnsiTest, CodePageIsSettable) {
  ScopedCodePage cp(1252);
  // Code page 1252 has U+00E9 as the single byte E9 but no Chinese, the reverse of the CP936 cases
  // in which the Chinese text converts and U+00E5 does not.
  EXPECT_EQ(WideToAnsi(L"caf\u00E9 \u4E2D"), "caf\xE9 _");
  EXPECT_EQ(NarrowToWide("caf\xE9"), L"caf\u00E9");
}

TEST(AnsiTest, FlagsOfTheCodePageConverters) {
  // Both flags start as true, so the false values below must have been written by the call.
  bool usedDefault = true;
  bool complete = true;
  // Empty input reports complete as false although nothing went wrong, so a caller cannot read
  // that flag alone as an error.
  EXPECT_EQ(WideToMultiByteString(L"", 936, '_', usedDefault, complete), "");
  EXPECT_FALSE(complete);
  EXPECT_FALSE(usedDefault);
  EXPECT_EQ(WideToMultiByteString(L"a\u00E5", 936, '#', usedDefault, complete), "a#");
  EXPECT_TRUE(complete);
  EXPECT_TRUE(usedDefault);
  EXPECT_EQ(WideToMultiByteString(L"ab", 936, '#', usedDefault, complete), "ab");
  EXPECT_FALSE(usedDefault);
  // With 0 as the replacement the output gets a question mark and usedDefault stays false, so the
  // loss does not show in that flag.
  EXPECT_EQ(WideToMultiByteString(L"a\u00E5", 936, 0, usedDefault, complete), "a?");
  EXPECT_FALSE(usedDefault);
  // An unknown code page gives an empty string and complete as false, the same pair of results as
  // empty input.
  EXPECT_EQ(WideToMultiByteString(L"ab", 99999, '_', usedDefault, complete), "");
  EXPECT_FALSE(complete);
  EXPECT_EQ(WideToCodePage(L"\u00E9", 65001), "\xC3\xA9");
  EXPECT_EQ(WideToCodePage(L"\u00E9\u4E2D", 1252), "\xE9_");

  // In this direction a null input counts as complete. The flag was false after the unknown code
  // page above, so the call has to set it.
  EXPECT_EQ(MultiByteToWideString(nullptr, 936, complete), L"");
  EXPECT_TRUE(complete);
  EXPECT_EQ(MultiByteToWideString("ab", 99999, complete), L"");
  EXPECT_FALSE(complete);
  EXPECT_EQ(MultiByteToWideString("\xC3\xA9", 65001, complete), L"\u00E9");
  EXPECT_TRUE(complete);
}

TEST(AnsiTest, ThreadsConvertAtTheSameTime) {
  std::wstring text = L"\u7B2C\u4E00\u7AE0 abc \u00E5 \u4F60\u597D";
  std::string expected = WideToAnsi(text);
  std::vector<std::thread> threads;
  // One slot per thread, so the counters need no lock. They are read only after the joins.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if (WideToAnsi(text) != expected) ++failures[t];
        // The text does not come back unchanged: U+00E5 has no CP936 form and returns as an
        // underscore.
        if (NarrowToWide(expected) != L"\u7B2C\u4E00\u7AE0 abc _ \u4F60\u597D") ++failures[t];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

// ---- Charset decoding ----

TEST(DecodeWithCharsetTest, Utf8NameInAnyCaseElseAnsi) {
  // The body holds a zero and a bad byte to tell the two paths apart: the UTF-8 path keeps the
  // zero and replaces FF, the ANSI path stops at the zero.
  std::string body = Bytes({0xE4, 0xB8, 0xAD, 0x00, 'a', 0xFF, 'b'});
  std::wstring utf8 = Wide({0x4E2D, 0x0000, 'a', 0xFFFD, 'b'});
  EXPECT_EQ(DecodeWithCharset(body, L"utf-8"), utf8);
  EXPECT_EQ(DecodeWithCharset(body, L"text/html; charset=UTF-8"), utf8);
  EXPECT_EQ(DecodeWithCharset(body, L"Utf-8"), utf8);
  // Without the hyphen the name is not recognised and the bytes are read in the ANSI code page, as
  // they are for an empty name.
  EXPECT_EQ(DecodeWithCharset(Bytes({0xD6, 0xD0, 0x00, 'a'}), L"utf8"), L"\u4E2D");
  EXPECT_EQ(DecodeWithCharset(Bytes({0xD6, 0xD0, 0x00, 'x'}), L"gbk"), L"\u4E2D");
  EXPECT_EQ(DecodeWithCharset(Bytes({0xD6, 0xD0}), L""), L"\u4E2D");
  EXPECT_EQ(DecodeWithCharset("", L"utf-8"), L"");
}

TEST(DetectBomTest, Marks) {
  auto detect = [](const std::string& s) {
    return DetectBom(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  };
  EXPECT_EQ(detect(Bytes({0xEF, 0xBB, 0xBF})), TextBom::Utf8);
  // Two of the three mark bytes are not a mark.
  EXPECT_EQ(detect(Bytes({0xEF, 0xBB})), TextBom::None);
  EXPECT_EQ(detect(Bytes({0xFF, 0xFE, 0x41})), TextBom::Utf16Le);
  EXPECT_EQ(detect(Bytes({0xFE, 0xFF})), TextBom::Utf16Be);
  EXPECT_EQ(detect("ab"), TextBom::None);
  EXPECT_EQ(DetectBom(nullptr, 3), TextBom::None);
}

// ---- Text files ----

TEST(ReadTextFileTest, DecodesByMarkAndContent) {
  test::TempDir dir;
  // A mark decides the decoding first; without one, bytes that look like UTF-8 are decoded so, and
  // the rest, plain ASCII included, goes through the ANSI code page. In UTF-16 a zero unit ends
  // the text, an odd last byte is dropped and a lone surrogate becomes U+FFFD. For example FF FE
  // 3D D8 00 DE holds the units D83D DE00 and gives U+1F600.
  struct Case {
    const char* name;
    std::string bytes;
    std::wstring text;
  } cases[] = {
      {"le.txt", Bytes({0xFF, 0xFE, 0x41, 0x00}), L"A"},
      {"be.txt", Bytes({0xFE, 0xFF, 0x00, 0x41}), L"A"},
      {"le-pair.txt", Bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE, 0x42, 0x00}),
       Wide({0x1F600, 'B'})},
      {"be-pair.txt", Bytes({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}), Wide({0x1F600})},
      {"le-lone.txt", Bytes({0xFF, 0xFE, 0x00, 0xDE, 0x43, 0x00}), Wide({0xFFFD, 'C'})},
      {"le-zero.txt", Bytes({0xFF, 0xFE, 0x41, 0x00, 0x00, 0x00, 0x42, 0x00}), L"A"},
      {"le-odd.txt", Bytes({0xFF, 0xFE, 0x41, 0x00, 0x42}), L"A"},
      {"bom.txt", Bytes({0xEF, 0xBB, 0xBF, 0xE4, 0xB8, 0xAD}), L"\u4E2D"},
      {"bom-bad.txt", Bytes({0xEF, 0xBB, 0xBF, 'a', 0xFF, 'b'}), Wide({'a', 0xFFFD, 'b'})},
      {"bom-zero.txt", Bytes({0xEF, 0xBB, 0xBF, 'a', 0x00, 'b'}), L"a"},
      {"utf8.txt", Bytes({'x', 0xE4, 0xB8, 0xAD}), L"x\u4E2D"},
      {"ascii.txt", "plain text\n", L"plain text\n"},
      {"gbk.txt", Bytes({0xD6, 0xD0, 0xCE, 0xC4}), L"\u4E2D\u6587"},
      {"empty.txt", "", L""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(test::WriteFileBytes(dir / c.name, c.bytes));
    EXPECT_EQ(ReadTextFile(FilePath(dir, c.name)), c.text) << c.name;
  }
}

TEST(ReadTextFileTest, AsciiGoesThroughTheAnsiCodePage) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir / "a.txt", "abc"));
  // ASCII contains no multi-byte sequence, so it fails the UTF-8 look-alike test and reaches
  // whichever code page is set; the letters are the same in 1252.
  ScopedCodePage cp(1252);
  EXPECT_EQ(ReadTextFile(FilePath(dir, "a.txt")), L"abc");
}

TEST(ReadTextFileTest, MissingFolderAndEmptyPath) {
  test::TempDir dir;
  EXPECT_EQ(ReadTextFile(L""), L"");
  EXPECT_EQ(ReadTextFile(FilePath(dir, "missing.txt")), L"");
  // The empty name makes this the path of the folder itself, which gives an empty text like a
  // missing file.
  EXPECT_EQ(ReadTextFile(FilePath(dir, "")), L"");
}

TEST(ReadTextFileTest, FifoAndDeviceAreNotWaitedFor) {
  test::TempDir dir;
  // Opening a pipe for reading normally blocks until a writer appears. A reader that did so would
  // hang the test rather than fail it.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(ReadTextFile(FilePath(dir, "pipe")), L"");  // no writer: must not block
  EXPECT_EQ(ReadTextFile(L"/dev/null"), L"");
}

TEST(ReadTextFileTest, OversizedFileIsRefusedWithoutReading) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir / "big.txt", "abc"));
  // One byte over the limit. Growing the file adds a hole, so the test needs little disk space.
  std::filesystem::resize_file(dir / "big.txt", MaxTextFileSize + 1);  // sparse
  EXPECT_EQ(ReadTextFile(FilePath(dir, "big.txt")), L"");
  // Cutting it back to its first three bytes makes it readable again, so the size alone was the
  // reason for the refusal.
  std::filesystem::resize_file(dir / "big.txt", 3);
  EXPECT_EQ(ReadTextFile(FilePath(dir, "big.txt")), L"abc");
}

TEST(DecodeTextFileBytesTest, SameRulesAsTheFileReader) {
  // A mark with nothing behind it is a valid, empty text.
  EXPECT_EQ(DecodeTextFileBytes(Bytes({0xFF, 0xFE})), L"");
  EXPECT_EQ(DecodeTextFileBytes(Bytes({0xEF, 0xBB, 0xBF})), L"");
  EXPECT_EQ(DecodeTextFileBytes(Bytes({0xC3, 0xA9})), L"\u00E9");
  EXPECT_EQ(DecodeTextFileBytes(""), L"");
}

}  // namespace
}  // namespace lumvel
