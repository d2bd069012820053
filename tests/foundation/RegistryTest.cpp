/*
 * Tests the per-user registry, which is kept in a file, and the desktop entries that start a
 * program at login. Both live under XDG_CONFIG_HOME, which the fixture points at a temporary
 * folder, so the tests stay away from the user's own settings. Registry values are written through
 * a RegistryKey and often read back through a second one, which shows that they reached the file.
 * The startup tests write an entry, ask whether it is set for a given program, and look at the
 * file itself.
 */
#include <gtest/gtest.h>

#include "foundation/FileSystem.h"
#include "foundation/Registry.h"
#include "foundation/TextConvert.h"
#include "tests/support/TempDir.h"

namespace lumvel {
namespace {

// GoogleTest builds a new fixture for each test, so every test starts with an empty configuration
// folder.
class RegistryTest : public ::testing::Test {
 protected:
  RegistryTest() : env_("XDG_CONFIG_HOME", dir_.Path().string()) {}
  std::wstring Base() const { return PathFromNative(dir_.Path().string()); }
  std::string Entry(const std::string& name) const {
    return test::ReadFileBytes(dir_ / "autostart" / (name + ".desktop"));
  }

  // Must stay declared before env_: members are built in this order, and env_ takes its value from
  // the folder's path. On destruction env_ goes first, while the folder still exists.
  test::TempDir dir_;
  test::ScopedEnv env_;
};

TEST_F(RegistryTest, FilesLieUnderXdgConfigHome) {
  EXPECT_EQ(RegistryFilePath(), Base() + L"/lumvel/registry");
  EXPECT_EQ(AutostartFolder(), Base() + L"/autostart/");
}

TEST_F(RegistryTest, ValuesRoundTripExactly) {
  // Chosen to collide with the file format: blanks at the ends, separators, brackets, line breaks
  // and backslashes. The value \x41; already looks like an escape and must come back as those five
  // characters, not as A. The last one has the greatest length that GetString accepts.
  const std::wstring values[] = {L"",
                                 L"plain",
                                 L"  spaced  ",
                                 L"C:\\Program Files\\x",
                                 L"a=b;c[d]e",
                                 L"line\nbreak\r\ttab",
                                 L"中文 书架 \x1F600",
                                 L"\\x41;",
                                 std::wstring(511, L'z')};
  RegistryKey key;
  ASSERT_TRUE(key.Create(L"Software/lumvel/Test"));
  for (size_t i = 0; i < std::size(values); ++i) {
    ASSERT_TRUE(key.SetString(L"v" + std::to_wstring(i), values[i]));
  }
  key.Close();
  // Read back through a fresh key (nothing is kept in memory).
  RegistryKey again;
  // Key and value names are looked up in another letter case than they were written in.
  ASSERT_TRUE(again.Open(L"software/LUMVEL/test"));
  for (size_t i = 0; i < std::size(values); ++i) {
    // Starting from junk shows that an empty value is really assigned, not just left over.
    std::wstring out = L"junk";
    EXPECT_TRUE(again.GetString(L"V" + std::to_wstring(i), out)) << i;
    EXPECT_EQ(out, values[i]) << i;
  }
}

TEST_F(RegistryTest, NamesAndKeysWithSpecialCharactersRoundTrip) {
  RegistryKey key;
  // Written raw, the bracket would end a section header early and the equals sign in the value
  // name below would split it in the wrong place.
  ASSERT_TRUE(key.Create(L"Soft]ware/[odd]=key"));
  ASSERT_TRUE(key.SetString(L"na=me[1]", L"value"));
  std::wstring out;
  RegistryKey again;
  ASSERT_TRUE(again.Open(L"Soft]ware/[odd]=key"));
  EXPECT_TRUE(again.GetString(L"na=me[1]", out));
  EXPECT_EQ(out, L"value");
}

TEST_F(RegistryTest, GetStringFailures) {
  RegistryKey key;
  std::wstring out = L"junk";
  EXPECT_FALSE(key.GetString(L"x", out));  // not open
  EXPECT_EQ(out, L"");
  ASSERT_TRUE(key.Create(L"K"));
  out = L"junk";
  EXPECT_FALSE(key.GetString(L"missing", out));
  EXPECT_EQ(out, L"");
  // Storing 512 characters succeeds, but reading them back fails: the limit of 511 applies on
  // reading. As with the other failures, the output is cleared.
  ASSERT_TRUE(key.SetString(L"long", std::wstring(512, L'x')));
  out = L"junk";
  EXPECT_FALSE(key.GetString(L"long", out));
  EXPECT_EQ(out, L"");
  // Five characters with a null in the middle; reading gives back just the part before it.
  ASSERT_TRUE(key.SetString(L"zero", std::wstring(L"ab\0cd", 5)));
  EXPECT_TRUE(key.GetString(L"zero", out));
  EXPECT_EQ(out, L"ab");
}

TEST_F(RegistryTest, OpenAndCreate) {
  RegistryKey key;
  // Open does not create a missing key, Create does.
  EXPECT_FALSE(key.Open(L"Missing/Key"));
  EXPECT_FALSE(key.IsOpen());
  EXPECT_FALSE(key.Create(L""));
  EXPECT_TRUE(key.Create(L"Missing/Key"));
  EXPECT_TRUE(key.IsOpen());
  // Open works on an object that already holds a key.
  EXPECT_TRUE(key.Open(L"missing/key"));
  EXPECT_TRUE(key.SetString(L"a", L"1"));
  EXPECT_TRUE(key.SetString(L"A", L"2"));  // the same value, ignoring case
  std::wstring out;
  EXPECT_TRUE(key.GetString(L"a", out));
  EXPECT_EQ(out, L"2");
  EXPECT_TRUE(key.DeleteValue(L"a"));
  // The value is gone after the first call, so a second deletion reports false.
  EXPECT_FALSE(key.DeleteValue(L"a"));
  EXPECT_FALSE(key.GetString(L"a", out));
  key.Close();
  EXPECT_FALSE(key.SetString(L"a", L"1"));
}

TEST_F(RegistryTest, BrokenRegistryFileIsReadAsFarAsItGoes) {
  // Lines outside a section are skipped. The header without its closing bracket ends the Good
  // section all the same, so w is not taken for one of its values, and the invalid UTF-8 at the
  // end does not spoil what came before.
  ASSERT_TRUE(
      test::WriteFileBytes(dir_ / "lumvel" / "registry",
                           "garbage line\nno=section\n[Good]\nv=1\n[broken\nw=2\n\xff\xfe\n"));
  RegistryKey key;
  ASSERT_TRUE(key.Open(L"Good"));
  std::wstring out;
  EXPECT_TRUE(key.GetString(L"v", out));
  EXPECT_EQ(out, L"1");
  EXPECT_FALSE(key.GetString(L"w", out));
}

TEST_F(RegistryTest, SetUserRegistryStringNeedsAnExistingKey) {
  // The function returns nothing, so the failing Open below is what shows that it did not create
  // the key.
  SetUserRegistryString(L"first");
  RegistryKey key;
  EXPECT_FALSE(key.Open(kStartupValueKey));
  ASSERT_TRUE(key.Create(kStartupValueKey));
  SetUserRegistryString(L"/home/u/书 folder");
  std::wstring out;
  EXPECT_TRUE(key.GetString(kStartupValueName, out));
  EXPECT_EQ(out, L"/home/u/书 folder");
}

TEST_F(RegistryTest, StartupEntryLifecycle) {
  const std::wstring program = L"/opt/My Apps/lumvel";
  // No autostart folder yet: the entry is not set, and reading creates nothing.
  EXPECT_FALSE(IsStartupEntrySet(L"lumvel", program));
  EXPECT_FALSE(FolderExists(AutostartFolder()));

  // Removal needs no program path and succeeds when there is no entry.
  EXPECT_TRUE(SetStartupEntry(L"lumvel", L"", false));  // nothing to remove
  EXPECT_TRUE(SetStartupEntry(L"lumvel", program, true));
  const std::string written = Entry("lumvel");
  EXPECT_NE(written.find("[Desktop Entry]"), std::string::npos);
  // The path contains a blank, so it has to be quoted to stay one argument.
  EXPECT_NE(written.find("Exec=\"/opt/My Apps/lumvel\""), std::string::npos);
  EXPECT_TRUE(IsStartupEntrySet(L"lumvel", program));
  EXPECT_FALSE(IsStartupEntrySet(L"lumvel", L"/OPT/my apps/LUMVEL"));  // paths keep their case
  EXPECT_FALSE(IsStartupEntrySet(L"lumvel", L"/opt/other/lumvel"));

  // Already set: nothing is written; a path in another case is another
  // program, and the entry is rewritten for it.
  ASSERT_TRUE(test::WriteFileBytes(dir_ / "autostart" / "lumvel.desktop", written + "# marker\n"));
  EXPECT_TRUE(SetStartupEntry(L"lumvel", program, true));
  EXPECT_NE(Entry("lumvel").find("# marker"), std::string::npos);
  EXPECT_TRUE(SetStartupEntry(L"lumvel", L"/opt/my apps/lumvel", true));
  EXPECT_EQ(Entry("lumvel").find("# marker"), std::string::npos);
  EXPECT_TRUE(IsStartupEntrySet(L"lumvel", L"/opt/my apps/lumvel"));
  EXPECT_FALSE(IsStartupEntrySet(L"lumvel", program));

  EXPECT_TRUE(SetStartupEntry(L"lumvel", program, false));
  EXPECT_FALSE(PathExists(AutostartFolder() + L"lumvel.desktop"));
  EXPECT_FALSE(IsStartupEntrySet(L"lumvel", program));
}

TEST_F(RegistryTest, StartupEntryExecQuotingRoundTrips) {
  // Quotes, dollar signs, backticks and backslashes need escaping inside a quoted Exec value, and
  // a percent sign would otherwise begin a field code. IsStartupEntrySet has to undo all this to
  // find the same path.
  const std::wstring programs[] = {L"/a/b\"c", L"/a/$HOME/`x`", L"/a/back\\slash", L"/a/100%",
                                   L"/a/中文/lumvel"};
  for (const std::wstring& program : programs) {
    ASSERT_TRUE(SetStartupEntry(L"lumvel", program, true)) << WideToUtf8(program);
    EXPECT_TRUE(IsStartupEntrySet(L"lumvel", program)) << WideToUtf8(program);
  }
}

TEST_F(RegistryTest, StartupEntryRefusesUnsafeNamesAndValues) {
  // The name becomes part of a file name, so separators and a leading dot are refused. This one
  // would have landed beside the autostart folder, which is checked below.
  EXPECT_FALSE(SetStartupEntry(L"../evil", L"/bin/x", true));
  EXPECT_FALSE(SetStartupEntry(L".hidden", L"/bin/x", true));
  EXPECT_FALSE(SetStartupEntry(L"a/b", L"/bin/x", true));
  // A line break in the path would begin a second Exec line. The call fails without leaving a file
  // behind.
  EXPECT_FALSE(SetStartupEntry(L"ok", L"/bin/x\nExec=/bin/evil", true));
  EXPECT_FALSE(IsStartupEntrySet(L"../evil", L"/bin/x"));
  EXPECT_FALSE(PathExists(Base() + L"/evil.desktop"));
  EXPECT_FALSE(PathExists(AutostartFolder() + L"ok.desktop"));
}

}  // namespace
}  // namespace lumvel
