/*
 * Checks the wide-string helpers: printf-style formatting, comparison and search without regard to
 * case, in-place editing, substrings, line splitting and number conversion. Most cases sit at the
 * edges, such as null or empty arguments, positions outside the text, results that just fit a
 * buffer, and numbers beyond the integer range. The helpers are meant to be forgiving: they return
 * an empty, unchanged or clamped result where the standard functions would throw or overflow.
 * FormatString is tested both as a whole and through TryFormat, which makes one attempt with a
 * buffer of a given size.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "foundation/StringUtil.h"

namespace lumvel {
namespace {

// TryFormat takes a va_list, so this wrapper turns ordinary arguments into one. A std::wstring has
// to be passed as c_str() here, since the pattern reads raw variadic values. The result is kept in
// a variable so that va_end runs before the return.
int32_t TryFormatOf(int32_t size, wchar_t* buffer, const wchar_t* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  int32_t r = TryFormat(size, buffer, pattern, args);
  va_end(args);
  return r;
}

// ---- FormatString ----

TEST(FormatStringTest, WideConventions) {
  // %s and %c take wide text here, as %ls does, and %hs takes narrow text. A std::wstring can be
  // passed to FormatString directly, and %I64d works like %lld. %2$s picks an argument by
  // position, and %.*s takes its length from the argument before the text.
  std::wstring title = L"\u7B2C\u4E00\u7AE0";
  std::wstring out;
  FormatString(out, L"%s has %d chapters", L"\u4E66", 12);
  EXPECT_EQ(out, L"\u4E66 has 12 chapters");
  FormatString(out, L"[%s|%c|%ls]", title, L'\u4E2D', L"x");
  EXPECT_EQ(out, L"[\u7B2C\u4E00\u7AE0|\u4E2D|x]");
  FormatString(out, L"%lld %llu %I64d", static_cast<int64_t>(-5000000000LL),
               static_cast<uint64_t>(18446744073709551615ULL), static_cast<int64_t>(7));
  EXPECT_EQ(out, L"-5000000000 18446744073709551615 7");
  FormatString(out, L"%-4s|%5.2f|%04x|%%|%hs", L"ab", 3.14159, 255u, "narrow");
  EXPECT_EQ(out, L"ab  | 3.14|00ff|%|narrow");
  FormatString(out, L"%2$s-%1$s", L"a", L"b");
  EXPECT_EQ(out, L"b-a");
  FormatString(out, L"%.*s", 2, L"abcdef");
  EXPECT_EQ(out, L"ab");
  std::wstring pattern = L"%s=%u";
  FormatString(out, pattern, std::wstring(L"k"), 5u);
  EXPECT_EQ(out, L"k=5");
}

TEST(FormatStringTest, EmptyOrNullPatternLeavesOutput) {
  std::wstring out = L"keep";
  // An empty pattern is not formatted to an empty text; the output keeps what it had, just as with
  // null.
  FormatString(out, L"");
  EXPECT_EQ(out, L"keep");
  FormatString(out, nullptr);
  EXPECT_EQ(out, L"keep");
}

TEST(FormatStringTest, LongResultsGrowTheBuffer) {
  // The lengths lie on both sides of 1024 and 2048, where one place for the terminator decides
  // whether the text fits. The different last character makes a cut tail visible.
  for (size_t length : {1023u, 1024u, 2047u, 2048u, 5000u, 300000u}) {
    std::wstring text(length, L'\u4E2D');
    text[length - 1] = L'z';
    std::wstring out;
    FormatString(out, L"%s", text);
    EXPECT_EQ(out, text) << length;
  }
}

TEST(FormatStringTest, TryFormatReportsFitAndCut) {
  std::wstring text1023(1023, L'a');
  std::wstring text1024(1024, L'a');
  std::wstring text5000(5000, L'a');
  wchar_t small[1024];
  // The size counts the terminator: 1023 characters fill a buffer of 1024, and 1024 characters no
  // longer fit and give 1. The 5000 characters are cut at 4096 in the same way and fit at 8192.
  EXPECT_EQ(TryFormatOf(1024, small, L"%s", text1023.c_str()), 0);
  EXPECT_EQ(small, text1023);
  EXPECT_EQ(TryFormatOf(1024, small, L"%s", text1024.c_str()), 1);
  std::wstring big(8192, L'\0');
  EXPECT_EQ(TryFormatOf(2048, big.data(), L"%s", text1024.c_str()), 0);
  EXPECT_EQ(TryFormatOf(4096, big.data(), L"%s", text5000.c_str()), 1);
  EXPECT_EQ(TryFormatOf(8192, big.data(), L"%s", text5000.c_str()), 0);
  // A failed conversion gives -1, apart from the 1 for a short buffer, because a larger buffer
  // would not help.
  EXPECT_EQ(TryFormatOf(1024, small, L"%hs", "\xFF\xFE"), -1);
}

TEST(FormatStringTest, FormatErrorGivesEmptyWithoutRetrying) {
  std::wstring out = L"old";
  // Unlike an empty pattern, a failed format clears the old text.
  FormatString(out, L"%hs", "\xFF\xFE");  // not a valid multibyte text
  EXPECT_EQ(out, L"");
}

TEST(FormatStringTest, ResultBeyondTheCapIsEmpty) {
  std::wstring out = L"old";
  // %*d takes its width from the argument, so a single number asks for ten characters more than
  // the cap. The output is emptied, not cut.
  FormatString(out, L"%*d", FormatStringMaxChars + 10, 1);
  EXPECT_EQ(out, L"");
}

// ---- Comparison and search ----

TEST(CompareNoCaseTest, Table) {
  EXPECT_EQ(CompareNoCase(L"Hello World", L"hELLO wORLD"), 0);
  // Case is ignored beyond ASCII too, here for a German and a Greek letter.
  EXPECT_EQ(CompareNoCase(L"\u00C4\u03A3", L"\u00E4\u03C3"), 0);
  EXPECT_NE(CompareNoCase(L"abc", L"ab"), 0);
  EXPECT_NE(CompareNoCase(L"ab", L"abc"), 0);
  EXPECT_NE(CompareNoCase(L"abc", L"abd"), 0);
  EXPECT_EQ(CompareNoCase(L"", L""), 0);
  EXPECT_EQ(CompareNoCaseN(L"abcX", L"ABCy", 3), 0);
  EXPECT_NE(CompareNoCaseN(L"abcX", L"ABCy", 4), 0);
  EXPECT_EQ(CompareNoCaseN(L"a", L"b", 0), 0);
  EXPECT_EQ(CompareNoCaseN(L"ab", L"AB", 10), 0);  // stops at the terminator
  // Order is decided after the case is evened out. By raw code 'a' (97) would come after 'B' (66).
  EXPECT_LT(CompareNoCaseN(L"a", L"B", 1), 0);
}

TEST(FindNoCaseTest, Table) {
  EXPECT_EQ(FindNoCase(L"text/html; charset=utf-8", L"UTF-8", 0), 19);
  EXPECT_EQ(FindNoCase(L"abcABC", L"abc", 1), 3);
  EXPECT_EQ(FindNoCase(L"abc", L"d", 0), -1);
  EXPECT_EQ(FindNoCase(L"abc", L"a", 4), -1);
  // An empty search text is found at the start position, even when that is the end of the text
  // (3), but not beyond it (4). A negative start counts as 0.
  EXPECT_EQ(FindNoCase(L"abc", L"", 3), 3);
  EXPECT_EQ(FindNoCase(L"abc", L"", 4), -1);
  EXPECT_EQ(FindNoCase(L"abc", L"B", -3), 1);
}

// ---- Editing ----

TEST(ReplaceAllTest, Table) {
  // Text that was just inserted is not searched again, or "a" to "aa" would never end and "baba"
  // would change once more. An empty replacement deletes the matches, while a null one leaves the
  // text alone.
  struct Case {
    std::wstring text;
    const wchar_t* find;
    const wchar_t* replacement;
    bool noCase;
    std::wstring expected;
  } cases[] = {
      {L"aaa", L"a", L"aa", false, L"aaaaaa"}, {L"aaa", L"", L"b", false, L"aaa"},
      {L"aaa", nullptr, L"b", false, L"aaa"},  {L"aaa", L"a", nullptr, false, L"aaa"},
      {L"a/b/c", L"/", L"", false, L"abc"},    {L"aAa", L"a", L"x", false, L"xAx"},
      {L"aAa", L"a", L"x", true, L"xxx"},      {L"&NBSP;x&nbsp;", L"&nbsp;", L" ", true, L" x "},
      {L"abab", L"ab", L"ba", false, L"baba"},
  };
  // The helpers edit c.text in place, so the row is taken by non-const reference.
  for (Case& c : cases) {
    if (c.noCase) {
      ReplaceAllNoCase(c.text, c.find, c.replacement);
    } else {
      ReplaceAll(c.text, c.find, c.replacement);
    }
    EXPECT_EQ(c.text, c.expected);
  }
  std::wstring text = L"a\\b\\c";
  ReplaceChar(text, L'\\', L'/');
  EXPECT_EQ(text, L"a/b/c");
}

TEST(TrimTest, Table) {
  std::wstring path = L"/home/user//\\/";
  // The second argument is a set of characters and not a suffix, so any mix of them is removed
  // until another character is met. A text made only of them becomes empty, and a null or empty
  // set removes nothing.
  TrimRight(path, L"\\/");
  EXPECT_EQ(path, L"/home/user");
  std::wstring text = L" \t x y \t ";
  TrimLeft(text, L" \t");
  EXPECT_EQ(text, L"x y \t ");
  TrimRight(text, L" \t");
  EXPECT_EQ(text, L"x y");
  std::wstring all = L"   ";
  TrimLeft(all, L" ");
  EXPECT_EQ(all, L"");
  all = L"   ";
  TrimRight(all, L" ");
  EXPECT_EQ(all, L"");
  std::wstring keep = L" a ";
  TrimLeft(keep, nullptr);
  TrimRight(keep, L"");
  EXPECT_EQ(keep, L" a ");
  std::wstring lower = L"ABC \u00C4\u03A3 xyz";
  MakeLower(lower);
  EXPECT_EQ(lower, L"abc \u00E4\u03C3 xyz");
}

// ---- Substrings ----

TEST(SubstringTest, ForgivingBounds) {
  std::wstring t = L"abcdef";
  EXPECT_EQ(Left(t, 2), L"ab");
  EXPECT_EQ(Left(t, -1), L"");
  EXPECT_EQ(Left(t, 100), t);
  EXPECT_EQ(Right(t, 2), L"ef");
  EXPECT_EQ(Right(t, -1), L"");
  EXPECT_EQ(Right(t, 100), t);
  EXPECT_EQ(Mid(t, 2, 2), L"cd");
  EXPECT_EQ(Mid(t, 6, 1), L"");
  // A negative start gives an empty text and is not moved to 0. A negative count means "to the
  // end" for Mid, but "nothing" for Left and Right.
  EXPECT_EQ(Mid(t, -1, 2), L"");
  EXPECT_EQ(Mid(t, 2, -5), L"cdef");
  EXPECT_EQ(Mid(t, 2, -1), L"cdef");
  EXPECT_EQ(Mid(t, 4, 100), L"ef");
  EXPECT_EQ(Mid(t, 1), L"bcdef");
}

// ---- Numbers ----

TEST(SplitLinesTest, Table) {
  // A line break ends a line and does not open a new one, so "a\n" is one line and "\n" is one
  // empty line. A carriage return is removed only directly before the newline; elsewhere it stays
  // in the line.
  struct Case {
    std::wstring text;
    std::vector<std::wstring> lines;
  } cases[] = {
      {L"", {}},
      {L"a", {L"a"}},
      {L"a\n", {L"a"}},
      {L"a\r\nb\r\n", {L"a", L"b"}},
      {L"a\n\nb", {L"a", L"", L"b"}},
      {L"\n", {L""}},
      {L"a\rb\n", {L"a\rb"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitLines(c.text), c.lines) << testing::PrintToString(c.text);
  }
}

TEST(NumberTextTest, Table) {
  EXPECT_EQ(IntToString(0), L"0");
  EXPECT_EQ(IntToString(-42), L"-42");
  // The smallest value has no positive counterpart in its own type, so a conversion that simply
  // negates it would overflow.
  EXPECT_EQ(IntToString(INT32_MIN), L"-2147483648");
  EXPECT_EQ(UIntToString(UINT32_MAX), L"4294967295");
  EXPECT_EQ(Int64ToString(INT64_MIN), L"-9223372036854775808");
  EXPECT_EQ(Int64ToString(INT64_MAX), L"9223372036854775807");
  EXPECT_EQ(UInt64ToString(UINT64_MAX), L"18446744073709551615");
  EXPECT_EQ(UInt64ToString(0), L"0");
  // 21 places hold the 20 digits of the largest unsigned 64-bit number and the terminator.
  wchar_t buffer[21];
  UInt64ToDigits(1234567890123ULL, buffer);
  EXPECT_EQ(std::wstring(buffer), L"1234567890123");
  UInt64ToDigits(0, buffer);
  EXPECT_EQ(std::wstring(buffer), L"0");
}

TEST(DecimalConversionTest, Table) {
  // Parsing skips leading blanks, takes one sign and stops at the first non-digit; with no digit
  // directly after the sign, as in "- 5", the result is 0. Values outside the type stop at its
  // limit, so 2147483648 is cut to INT32_MAX in 32 bits but kept in 64. The rows at and just past
  // the 64-bit limits check that both give the limit itself.
  struct Case {
    std::wstring text;
    int32_t value32;
    int64_t value64;
  } cases[] = {
      {L"123", 123, 123},
      {L"  \t-17abc", -17, -17},
      {L"+8", 8, 8},
      {L"abc", 0, 0},
      {L"", 0, 0},
      {L"- 5", 0, 0},
      {L"2147483648", INT32_MAX, 2147483648LL},
      {L"-2147483649", INT32_MIN, -2147483649LL},
      {L"99999999999999999999999", INT32_MAX, INT64_MAX},
      {L"-9223372036854775808", INT32_MIN, INT64_MIN},
      {L"-99999999999999999999999", INT32_MIN, INT64_MIN},
      {L"9223372036854775807", INT32_MAX, INT64_MAX},
      {L"9223372036854775808", INT32_MAX, INT64_MAX},
      // 20 digits whose product by ten would wrap around 64 bits.
      {L"20000000000000000000", INT32_MAX, INT64_MAX},
      {L"-20000000000000000000", INT32_MIN, INT64_MIN},
      {L"-9223372036854775809", INT32_MIN, INT64_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StringToInt(c.text), c.value32) << testing::PrintToString(c.text);
    EXPECT_EQ(StringToInt64(c.text), c.value64) << testing::PrintToString(c.text);
  }
  // The narrow overloads follow the same parsing rules.
  EXPECT_EQ(StringToInt(std::string(" 42x")), 42);
  EXPECT_EQ(StringToInt64(std::string("-7")), -7);
}

}  // namespace
}  // namespace lumvel
