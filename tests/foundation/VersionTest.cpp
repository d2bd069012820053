/*
 * Pins down how version texts are split, compared and read from files. NextVersionNumber is
 * stepped through one text by its position argument, and CompareVersions is run over a table of
 * pairs. The last tests tie these to the running program: its version string ends in
 * kVersionBuild, and its own executable must carry a version that GetFileVersionString can read.
 */
#include <gtest/gtest.h>

#include "foundation/AppFolders.h"
#include "foundation/FileSystem.h"
#include "foundation/TextConvert.h"
#include "foundation/Version.h"
#include "tests/support/TempDir.h"

namespace lumvel {
namespace {

TEST(VersionTest, CompareVersions) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    // 0 for equal, 1 when a is newer, 2 when b is newer.
    int32_t expected;
  };
  const Case cases[] = {
      {L"1.0.0.1", L"1.0.0.1", 0},
      {L"1.2.0.0", L"1.1.0.0", 1},
      {L"1.1.0.0", L"1.2.0.0", 2},
      {L"1.10", L"1.9", 1},
      {L"1.9", L"1.10", 2},
      {L"1.10.5", L"1.10", 1},  // more numbers, shared ones equal: newer
      {L"1.10", L"1.10.5", 2},
      {L"1.0.0", L"1.0.0.4", 2},
      {L"2.0", L"1.9.9.9", 1},
      {L"1.0.0.9", L"1.0.1", 2},  // a later number decides only when the earlier are equal
      {L"1.x.3", L"1.0.3", 0},    // a non-numeric part counts as 0
      {L"1.02", L"1.2", 0},
      {L"", L"", 0},
      {L"", L"1", 2},
      {L"3", L"", 1},
      {L"1.0.0.10", L"1.0.0.9", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareVersions(c.a, c.b), c.expected)
        << WideToUtf8(c.a) << " vs " << WideToUtf8(c.b);
  }
}

TEST(VersionTest, NextVersionNumberWalksTheText) {
  const std::wstring text = L"12.3.45";
  int32_t position = 0;
  EXPECT_EQ(NextVersionNumber(text, position), 12);
  // The position stops on the dot, not after it: index 2 in "12.3.45", then index 4 after the 3.
  // At the end of the text it becomes -1, and calls from there keep giving 0 and -1.
  EXPECT_EQ(position, 2);
  EXPECT_EQ(NextVersionNumber(text, position), 3);
  EXPECT_EQ(position, 4);
  EXPECT_EQ(NextVersionNumber(text, position), 45);
  EXPECT_EQ(position, -1);
  EXPECT_EQ(NextVersionNumber(text, position), 0);
  EXPECT_EQ(position, -1);
  // A position beyond the seven characters ends the walk as -1 does.
  position = 99;
  EXPECT_EQ(NextVersionNumber(text, position), 0);
  EXPECT_EQ(position, -1);
}

TEST(VersionTest, ProgramVersionString) {
  const std::wstring expected = L"1.0.0." + std::to_wstring(kVersionBuild);
  EXPECT_EQ(ProgramVersionString(), expected);
  EXPECT_EQ(CompareVersions(ProgramVersionString(), L"1.0.0"), 1);
}

TEST(VersionTest, FileVersionOfTheRunningProgramAndOthers) {
  // On Linux this link leads to the running executable, so the test binary itself needs a
  // FileVersion string.
  const std::wstring self = PathFromNative("/proc/self/exe");
  const std::wstring version = GetFileVersionString(self, L"FileVersion");
  EXPECT_FALSE(version.empty());
  EXPECT_EQ(GetFileVersionString(self, L"NoSuchString"), L"");
  test::TempDir dir;
  // The file exists but is no module, so the empty result comes from its content; the next check
  // covers a file that is absent.
  ASSERT_TRUE(test::WriteFileBytes(dir / "plain.txt", "not a module"));
  EXPECT_EQ(GetFileVersionString(PathFromNative((dir / "plain.txt").string()), L"FileVersion"),
            L"");
  EXPECT_EQ(GetFileVersionString(PathFromNative((dir / "missing").string()), L"FileVersion"), L"");
  EXPECT_EQ(GetFileVersionString(L"", L"FileVersion"), L"");
}

}  // namespace
}  // namespace lumvel
