#include <gtest/gtest.h>

#include <thread>

#include "foundation/FileSystem.h"
#include "foundation/IniFile.h"
#include "tests/support/TempDir.h"

namespace lumvel {
namespace {

class IniFileTest : public ::testing::Test {
 protected:
  std::wstring Path() const { return PathFromNative((dir_ / "test.ini").string()); }
  void Write(const std::string& text) {
    ASSERT_TRUE(test::WriteFileBytes(dir_ / "test.ini", text));
  }
  std::string Contents() const { return test::ReadFileBytes(dir_ / "test.ini"); }

  test::TempDir dir_;
};

TEST_F(IniFileTest, ReadsValuesIgnoringCaseAndBlanks) {
  Write(
      "; comment\n[Main]\n  Key = some value  \nquoted=\"  padded \"\nempty=\nnum= -42x\n"
      "[Other]\nKey=other\n");
  EXPECT_EQ(ReadIniString(Path(), L"main", L"KEY", L"d"), L"some value");
  EXPECT_EQ(ReadIniString(Path(), L"Main", L"quoted", L"d"), L"  padded ");
  EXPECT_EQ(ReadIniString(Path(), L"Main", L"empty", L"d"), L"");
  EXPECT_EQ(ReadIniString(Path(), L"Main", L"missing", L"d"), L"d");
  EXPECT_EQ(ReadIniString(Path(), L"Nope", L"Key", L"d"), L"d");
  EXPECT_EQ(ReadIniString(Path(), L"Other", L"Key", L"d"), L"other");
  EXPECT_EQ(ReadIniNumber(Path(), L"Main", L"num", 7), -42);
  EXPECT_EQ(ReadIniNumber(Path(), L"Main", L"empty", 7), 7);
  EXPECT_EQ(ReadIniNumber(Path(), L"Main", L"Key", 7), 0);
  EXPECT_EQ(ReadIniNumber(Path(), L"Main", L"missing", 7), 7);
}

TEST_F(IniFileTest, MissingFileGivesDefaults) {
  EXPECT_EQ(ReadIniString(Path(), L"Main", L"Key", L"fallback"), L"fallback");
  EXPECT_EQ(ReadIniNumber(Path(), L"Main", L"Key", 3), 3);
  EXPECT_EQ(ReadIniString(L"", L"Main", L"Key", L"fallback"), L"fallback");
}

TEST_F(IniFileTest, FirstOccurrenceOfAKeyWins) {
  Write("[s]\nk=first\nk=second\n");
  EXPECT_EQ(ReadIniString(Path(), L"s", L"k", L""), L"first");
}

TEST_F(IniFileTest, StringsAreCutToTheBuffer) {
  Write("[s]\nk=" + std::string(600, 'x') + "\n");
  EXPECT_EQ(ReadIniString(Path(), L"s", L"k", L"").size(), 511u);
  EXPECT_EQ(ReadIniString(Path(), L"s", L"k", L"", 256).size(), 255u);
}

TEST_F(IniFileTest, WriteKeepsOtherLinesAndReplacesInPlace) {
  Write("; keep me\n[a]\nx=1\n\n[b]\ny=2\n");
  ASSERT_TRUE(WriteIniString(Path(), L"a", L"X", L"10"));
  ASSERT_TRUE(WriteIniString(Path(), L"a", L"z", L"3"));
  ASSERT_TRUE(WriteIniString(Path(), L"c", L"w", L"4"));
  EXPECT_EQ(Contents(), "; keep me\n[a]\nX=10\nz=3\n\n[b]\ny=2\n[c]\nw=4\n");
}

TEST_F(IniFileTest, WriteCreatesTheFileAndKeepsCrLf) {
  ASSERT_TRUE(WriteIniString(Path(), L"s", L"k", L"v"));
  EXPECT_EQ(Contents(), "[s]\nk=v\n");
  Write("[s]\r\nk=v\r\n");
  ASSERT_TRUE(WriteIniString(Path(), L"s", L"k", L"w"));
  EXPECT_EQ(Contents(), "[s]\r\nk=w\r\n");
}

TEST_F(IniFileTest, ValuesRoundTripExactly) {
  const std::wstring values[] = {
      L"plain", L"  leading and trailing  ", L"\"quoted\"", L"a=b=c",      L"中文路径/书",
      L"",      L"; not a comment",          L"\"",         L"tab\tinside"};
  for (const std::wstring& value : values) {
    ASSERT_TRUE(WriteIniString(Path(), L"s", L"k", value));
    EXPECT_EQ(ReadIniString(Path(), L"s", L"k", L"default"), value);
  }
}

TEST_F(IniFileTest, WriteRefusesTextsThatBreakTheFile) {
  Write("[s]\nk=v\n");
  EXPECT_FALSE(WriteIniString(Path(), L"s", L"k", L"two\nlines"));
  EXPECT_FALSE(WriteIniString(Path(), L"s", L"k", L"cr\rhere"));
  EXPECT_FALSE(WriteIniString(Path(), L"s", L"a=b", L"v"));
  EXPECT_FALSE(WriteIniString(Path(), L"s", L"[x", L"v"));
  EXPECT_FALSE(WriteIniString(Path(), L"s", L"", L"v"));
  EXPECT_FALSE(WriteIniString(Path(), L"x]y", L"k", L"v"));
  EXPECT_FALSE(WriteIniString(Path(), L"", L"k", L"v"));
  EXPECT_FALSE(WriteIniString(L"", L"s", L"k", L"v"));
  EXPECT_EQ(Contents(), "[s]\nk=v\n");
}

TEST_F(IniFileTest, WriteIntoMissingFolderFailsWithoutFile) {
  const std::wstring path = PathFromNative((dir_ / "no" / "such" / "x.ini").string());
  EXPECT_FALSE(WriteIniString(path, L"s", L"k", L"v"));
  EXPECT_FALSE(FileExists(path));
}

TEST_F(IniFileTest, ConcurrentWritersLoseNothing) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 20; ++i)
        WriteIniString(Path(), L"s", L"k" + std::to_wstring(t) + L"_" + std::to_wstring(i), L"v");
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<std::wstring> keys, values;
  EXPECT_EQ(ReadIniSection(keys, values, L"s", Path()), 80);
}

TEST_F(IniFileTest, SectionSplitsAtTheFirstEquals) {
  Write("[update]\na=1\nb=x=y\nc\n; comment\n\n[next]\nd=4\n");
  std::vector<std::wstring> keys{L"old"}, values{L"old"};
  ASSERT_EQ(ReadIniSection(keys, values, L"UPDATE", Path()), 3);
  EXPECT_EQ(keys, (std::vector<std::wstring>{L"a", L"b", L"c"}));
  EXPECT_EQ(values, (std::vector<std::wstring>{L"1", L"x=y", L"c"}));
}

TEST_F(IniFileTest, EmptyOrMissingSectionLeavesListsUntouched) {
  Write("[empty]\n; only a comment\n[full]\na=1\n");
  std::vector<std::wstring> keys{L"keep"}, values{L"keep"};
  EXPECT_EQ(ReadIniSection(keys, values, L"empty", Path()), 0);
  EXPECT_EQ(ReadIniSection(keys, values, L"missing", Path()), 0);
  EXPECT_EQ(ReadIniSection(keys, values, L"full", L""), 0);
  EXPECT_EQ(keys, std::vector<std::wstring>{L"keep"});
  EXPECT_EQ(values, std::vector<std::wstring>{L"keep"});
}

TEST_F(IniFileTest, SectionReadingStopsAtTheBufferSize) {
  std::string text = "[big]\n";
  for (int i = 0; i < 5000; ++i) text += "key" + std::to_string(i) + "=value\n";
  Write(text);
  std::vector<std::wstring> keys, values;
  const int32_t count = ReadIniSection(keys, values, L"big", Path());
  EXPECT_GT(count, 1000);
  EXPECT_LT(count, 5000);
  EXPECT_EQ(keys.size(), values.size());
}

TEST_F(IniFileTest, ReadsUtf16AndAnsiFiles) {
  // UTF-16 LE with a byte-order mark: "[s]\nk=书\n".
  static const char kUtf16[] = "\xFF\xFE[\0s\0]\0\n\0k\0=\0\x66\x4E\n\0";
  const std::string utf16(kUtf16, sizeof kUtf16 - 1);
  Write(utf16);
  EXPECT_EQ(ReadIniString(Path(), L"s", L"k", L""), L"书");
  Write("[s]\nk=\xCA\xE9\n");  // GBK
  EXPECT_EQ(ReadIniString(Path(), L"s", L"k", L""), L"书");
}

}  // namespace
}  // namespace lumvel
