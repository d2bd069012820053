// The program's autostart entry on a real configuration folder, checked by
// the desktop's own validator.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/AppFolders.h"
#include "foundation/Autostart.h"
#include "foundation/FileSystem.h"
#include "foundation/TextConvert.h"
#include "tests/support/TempDir.h"

namespace lumvel {
namespace {

// desktop-file-validate's verdict on `path`: its exit status and what it said.
int Validate(const std::wstring& path, std::string& said) {
  // std::system returns only a status, so the validator's words go through a file beside the
  // entry, removed again after reading.
  const std::string out = PathToNative(path) + ".validate";
  // Single quotes keep the shell from splitting or expanding the path. The odd program folders of
  // the tests occur inside the entry, not in this path. Error output is merged so that `said`
  // holds it too.
  const std::string command = "desktop-file-validate '" + PathToNative(path) + "' > '" + out + "' 2>&1";
  // Zero means the validator ran and accepted the entry. A missing validator also gives a non-zero
  // status, so it shows up as a failure.
  const int status = std::system(command.c_str());
  said = test::ReadFileBytes(out);
  std::remove(out.c_str());
  return status;
}

class AutostartTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT has left the test early, so the module folder override cannot leak
  // into later tests.
  void TearDown() override { SetModuleFolderForTesting(L""); }
  test::TempDir dir_;
};

TEST_F(AutostartTest, TheEntryIsWrittenValidStartsTheProgramAndIsRemoved) {
  // Program folders a reader may have: blanks, quotes, shell and field
  // characters, Chinese.
  const std::string folders[] = {"bin", "My Apps/bin", "a\"b$c`d", "100% 书/程序", "back\\slash"};
  // Stays the same over all rounds: the entry path does not depend on the program folder, only the
  // entry's content does.
  const test::ScopedEnv config("XDG_CONFIG_HOME", (dir_ / "config").string());
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    SetModuleFolderForTesting(PathFromNative((dir_ / folder).string()));
    const std::wstring path = AutostartEntryPath();
    EXPECT_EQ(path, PathFromNative((dir_ / "config" / "autostart" / "lumvel.desktop").string()));
    // True for each round only because the round before removed its entry.
    EXPECT_FALSE(IsAutostartOn());
    ASSERT_TRUE(SetAutostart(true));
    ASSERT_TRUE(FileExists(path));
    EXPECT_TRUE(IsAutostartOn());
    std::string said;
    EXPECT_EQ(Validate(path, said), 0) << said;
    // The validator can print warnings or hints and still exit with 0, so its silence is checked
    // separately.
    EXPECT_EQ(said, "");
    ASSERT_TRUE(SetAutostart(false));
    EXPECT_FALSE(PathExists(path));
    EXPECT_FALSE(IsAutostartOn());
    EXPECT_TRUE(SetAutostart(false));  // nothing left to remove
  }
}

TEST_F(AutostartTest, AnEntryOfAnotherProgramIsNotOursAndIsReplaced) {
  const test::ScopedEnv config("XDG_CONFIG_HOME", (dir_ / "config").string());
  SetModuleFolderForTesting(PathFromNative((dir_ / "new").string()));
  // Same file name and same Name= line, but Exec= starts a program in another folder. What decides
  // whether autostart is on is the program path, not that the file exists.
  ASSERT_TRUE(test::WriteFileBytes(dir_ / "config" / "autostart" / "lumvel.desktop",
                                   "[Desktop Entry]\nType=Application\nName=lumvel\n"
                                   "Exec=/opt/old/lumvel\n"));
  EXPECT_FALSE(IsAutostartOn());
  ASSERT_TRUE(SetAutostart(true));
  EXPECT_TRUE(IsAutostartOn());
  // Searched as a substring, so quotes around the path in the Exec line do not matter.
  EXPECT_NE(test::ReadFileBytes(dir_ / "config" / "autostart" / "lumvel.desktop")
                .find(PathToNative(MainProgramPath())),
            std::string::npos);
}

TEST_F(AutostartTest, OnlyTheExactProgramPathIsOursAndReadingCreatesNothing) {
  const test::ScopedEnv config("XDG_CONFIG_HOME", (dir_ / "config").string());
  SetModuleFolderForTesting(PathFromNative((dir_ / "Apps").string()));
  const std::filesystem::path entry = dir_ / "config" / "autostart" / "lumvel.desktop";
  // Reading without an autostart folder leaves the configuration untouched.
  EXPECT_FALSE(IsAutostartOn());
  // The whole config folder is checked, not just the entry, so creating an empty autostart folder
  // while reading would fail as well.
  EXPECT_FALSE(PathExists(PathFromNative((dir_ / "config").string())));
  // Linux paths are case-sensitive: another case is another program.
  const std::string program = PathToNative(MainProgramPath());
  // Differs from the real path only in case. The search runs from the end because the temporary
  // folder's own path comes first and might contain the same letters.
  std::string otherCase = program;
  const size_t apps = otherCase.rfind("Apps");
  ASSERT_NE(apps, std::string::npos);
  otherCase.replace(apps, 4, "apps");
  struct Case {
    std::string exec;
    bool ours;
  };
  // Whichever entry was there, switching autostart on must succeed and leave one that names this
  // program: the foreign one is replaced, and its own is accepted again.
  for (const Case& c : {Case{otherCase, false}, Case{program, true}}) {
    SCOPED_TRACE(c.exec);
    ASSERT_TRUE(test::WriteFileBytes(entry, "[Desktop Entry]\nType=Application\nName=lumvel\nExec=" +
                                                c.exec + "\n"));
    EXPECT_EQ(IsAutostartOn(), c.ours);
    ASSERT_TRUE(SetAutostart(true));
    EXPECT_TRUE(IsAutostartOn());
    EXPECT_NE(test::ReadFileBytes(entry).find(program), std::string::npos);
  }
}

TEST_F(AutostartTest, WithoutXdgConfigHomeTheEntryGoesUnderHome) {
  // An unset or relative XDG_CONFIG_HOME means ~/.config.
  for (const char* value : {"", "relative/config"}) {
    SCOPED_TRACE(value);
    // HOME is redirected so that the fallback to .config stays inside the temporary folder.
    const test::ScopedEnv home("HOME", (dir_ / "home").string());
    // An empty value is handled like a relative one. The variable lives for one round, so the
    // second value does not build on the first.
    const test::ScopedEnv config("XDG_CONFIG_HOME", value);
    SetModuleFolderForTesting(PathFromNative((dir_ / "bin").string()));
    ASSERT_TRUE(SetAutostart(true));
    const std::wstring path =
        PathFromNative((dir_ / "home" / ".config" / "autostart" / "lumvel.desktop").string());
    EXPECT_EQ(AutostartEntryPath(), path);
    EXPECT_TRUE(FileExists(path));
    ASSERT_TRUE(SetAutostart(false));
    // Also leaves the second round to start without an entry.
    EXPECT_FALSE(PathExists(path));
  }
}

}  // namespace
}  // namespace lumvel
