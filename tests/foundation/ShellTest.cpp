/*
 * Checks how programs, folders and web addresses are started, how started processes are waited
 * for, and a few helpers for parameters, special folders and dates. Real child processes are used:
 * small shell scripts write their arguments to a log, and the test compares that log with what it
 * passed. A fake xdg-open on a replaced PATH catches anything handed to the desktop, so no browser
 * or file manager opens. Since starting can return before the child has run, tests wait for the
 * log or for the process before they compare.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "foundation/FileSystem.h"
#include "foundation/Shell.h"
#include "foundation/TextConvert.h"
#include "tests/support/TempDir.h"

namespace lumvel {
namespace {

// A program that appends each of its arguments, one per line, to `log`.
void WriteRecorder(const std::filesystem::path& path, const std::filesystem::path& log,
                   int exitCode = 0) {
  // "$@" in quotes keeps each argument whole, so one argument gives one line even with spaces in
  // it. The "end" line comes last and marks a finished run. The log path stands in single quotes
  // in the script, so it must not contain one itself.
  ASSERT_TRUE(
      test::WriteFileBytes(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                                     log.string() + "'; done\nprintf 'end\\n' >> '" + log.string() +
                                     "'\nexit " + std::to_string(exitCode) + "\n"));
  // Without the execute bit the script could not be started as a program.
  ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

// Waits (up to 10 s) until the log holds `ends` finished runs.
std::string WaitForLog(const std::filesystem::path& log, size_t ends = 1) {
  // 1000 rounds of 10 ms give the limit. Runs are counted by their "end" lines, so an argument
  // passed to a recorder must not itself end in "end".
  for (int i = 0; i < 1000; ++i) {
    const std::string text = test::ReadFileBytes(log);
    size_t count = 0;
    for (size_t at = text.find("end\n"); at != std::string::npos; at = text.find("end\n", at + 1))
      ++count;
    if (count >= ends) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // On a timeout the caller gets whatever was logged, and its comparison then fails showing that
  // text.
  return test::ReadFileBytes(log);
}

// Replaces PATH with a folder holding only the fake xdg-open. Scripts written by tests must
// therefore name other tools by full path. dir_ has to stay the first member, because log_ and
// path_ are built from it, and log_ must be ready when the constructor body writes the recorder.
class ShellTest : public ::testing::Test {
 protected:
  ShellTest() : path_("PATH", (dir_ / "bin").string()) {
    std::filesystem::create_directories(dir_ / "bin");
    WriteRecorder(dir_ / "bin" / "xdg-open", log_);
  }

  test::TempDir dir_;
  std::filesystem::path log_ = dir_ / "opened.log";
  test::ScopedEnv path_;
};

TEST(WebAddressTest, OnlyHttpAndHttps) {
  const std::pair<const wchar_t*, bool> cases[] = {
      {L"http://example.test/", true},
      {L"HTTPS://example.test/a?b=1&c=2", true},
      {L"https://x", true},
      {L"http://", false},
      {L"http:///path", false},
      {L"file:///etc/passwd", false},
      {L"javascript:alert(1)", false},
      {L"ftp://example.test/", false},
      {L"-help", false},
      {L"http://a b", false},
      {L"http://a\nb", false},
      {L"", false},
      {L"httpx://a", false},
  };
  for (const auto& [url, expected] : cases)
    EXPECT_EQ(IsWebAddress(url), expected) << WideToUtf8(url);
}

TEST_F(ShellTest, OpenUrlHandsTheAddressToXdgOpenAsOneArgument) {
  // The address is full of characters a shell would act on. If one were involved, the log would
  // show a split, cut or expanded text and not this single line.
  const std::wstring url = L"https://example.test/a?b=1&c=$(touch${IFS}pwned);`id`|x>y";
  OpenUrl(url);
  EXPECT_EQ(WaitForLog(log_), WideToUtf8(url) + "\nend\n");
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(ShellTest, OpenUrlRefusesOtherSchemes) {
  for (const wchar_t* url : {L"file:///etc/passwd", L"--help", L"javascript:x", L"/tmp/x"})
    OpenUrl(url);
  // A refused address leaves nothing to wait for, so one valid address is sent after them. Once it
  // is logged, the extra 200 ms give a wrongly started run time to show up as well.
  OpenUrl(L"http://sentinel.test/");
  const std::string text = WaitForLog(log_);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(test::ReadFileBytes(log_), "http://sentinel.test/\nend\n");
  EXPECT_EQ(text, "http://sentinel.test/\nend\n");
}

TEST_F(ShellTest, ShellExecuteFileRunsAProgramWithItsArguments) {
  const auto program = dir_ / "prog";
  const auto log = dir_ / "prog.log";
  WriteRecorder(program, log, 3);
  ProcessHandle process = 0;
  const std::wstring path = PathFromNative(program.string());
  // The double quotes group "two words" into one argument and are removed. $HOME;x arrives as it
  // is, because no shell expands it.
  ASSERT_TRUE(ShellExecuteFile(L"open", path.c_str(), L"-a \"two words\" $HOME;x", &process));
  ASSERT_GT(process, 0);
  int exitCode = 0;
  // Waiting for the process also means the log is complete, so it can be read at once. The exit
  // code 3 was chosen to differ from the 0 the variable starts with.
  ASSERT_TRUE(WaitForProcess(process, &exitCode));
  EXPECT_EQ(exitCode, 3);
  EXPECT_EQ(test::ReadFileBytes(log), "-a\ntwo words\n$HOME;x\nend\n");
}

TEST_F(ShellTest, PollProcessTellsARunningProcessFromAnEndedOne) {
  const auto program = dir_ / "slow";
  {
    // The inner block closes the stream before the script is started; Linux refuses to execute a
    // file that is still open for writing.
    std::ofstream out(program);
    out << "#!/bin/sh\n/bin/sleep 0.3\nexit 4\n";  // PATH holds only the fake bin
  }
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  ProcessHandle process = 0;
  const std::wstring path = PathFromNative(program.string());
  ASSERT_TRUE(ShellExecuteFile(nullptr, path.c_str(), L"", &process));
  // The script sleeps 0.3 s, so a poll right after the start must find it running and return 0.
  EXPECT_EQ(PollProcess(process), 0);
  int exitCode = 0;
  int32_t state = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The loop ends as soon as the state is no longer 0, or after 10 s so that a stuck child cannot
  // hang the test.
  while ((state = PollProcess(process, &exitCode)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(state, 1);
  EXPECT_EQ(exitCode, 4);
  EXPECT_EQ(PollProcess(process), -1);  // reaped already
  EXPECT_EQ(PollProcess(0), -1);
}

TEST_F(ShellTest, RunAndLaunchProgram) {
  const auto program = dir_ / "prog";
  const auto log = dir_ / "prog.log";
  WriteRecorder(program, log);
  const std::wstring path = PathFromNative(program.string());
  EXPECT_TRUE(RunProgram(path, L"one"));
  EXPECT_EQ(WaitForLog(log), "one\nend\n");
  EXPECT_GT(LaunchProgram(path, L""), 32);
  // The recorder appends, so the first run is still in the log and two "end" lines are awaited.
  // The second run had no arguments and adds only its "end".
  EXPECT_EQ(WaitForLog(log, 2), "one\nend\nend\n");
  // LaunchProgram answers with a number: above 32 for a started program, 2 for a missing one.
  // RunProgram reports the same failure as false.
  EXPECT_EQ(LaunchProgram(PathFromNative((dir_ / "missing").string()), L""), 2);
  EXPECT_FALSE(RunProgram(PathFromNative((dir_ / "missing").string()), L""));
}

TEST_F(ShellTest, FoldersAndDocumentsOpenWithXdgOpen) {
  const std::wstring folder = PathFromNative(dir_.Path().string());
  // A folder cannot be run, so it goes to xdg-open. Parameters and the process result may both be
  // null.
  ASSERT_TRUE(ShellExecuteFile(L"open", folder.c_str(), nullptr, nullptr));
  EXPECT_EQ(WaitForLog(log_), dir_.Path().string() + "\nend\n");
}

TEST_F(ShellTest, NothingToStart) {
  EXPECT_FALSE(ShellExecuteFile(nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(ShellExecuteFile(nullptr, L"", nullptr, nullptr));
  const std::wstring missing = PathFromNative((dir_ / "nothing").string());
  // A path that does not exist is an error here, not a document to pass on.
  EXPECT_FALSE(ShellExecuteFile(nullptr, missing.c_str(), nullptr, nullptr));
  EXPECT_FALSE(WaitForProcess(0));
}

TEST(SplitParametersTest, Table) {
  // Quotes group but do not end an argument, so pre"fix and"post is one piece. A quoted empty text
  // still counts as an argument, while blanks alone give none, and \" inside quotes is a literal
  // quote.
  const std::pair<const wchar_t*, std::vector<std::wstring>> cases[] = {
      {L"", {}},
      {L"   ", {}},
      {L"a b  c", {L"a", L"b", L"c"}},
      {L"\"two words\" x", {L"two words", L"x"}},
      {L"\"\"", {L""}},
      {L"say \"a \\\"quote\\\"\"", {L"say", L"a \"quote\""}},
      {L"pre\"fix and\"post", {L"prefix andpost"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(SplitParameters(text), expected);
}

TEST(SpecialFolderTest, XdgCounterparts) {
  test::TempDir dir;
  const std::string base = dir.Path().string();
  test::ScopedEnv home("HOME", base);
  test::ScopedEnv data("XDG_DATA_HOME", base + "/data/");
  test::ScopedEnv config("XDG_CONFIG_HOME", base + "/config");
  test::ScopedEnv cache("XDG_CACHE_HOME", base + "/cache");
  // The file is looked up under XDG_CONFIG_HOME. Its comment line is skipped, $HOME is replaced
  // and the final slash is dropped. It has no documents entry, so that folder falls back to
  // Documents below HOME.
  ASSERT_TRUE(test::WriteFileBytes(dir / "config" / "user-dirs.dirs",
                                   "# comment\nXDG_DESKTOP_DIR=\"$HOME/桌面\"\n"
                                   "XDG_MUSIC_DIR=\"/srv/music/\"\n"));
  const std::wstring wbase = PathFromNative(base);
  EXPECT_EQ(AppDataFolder(), wbase + L"/data");
  EXPECT_EQ(SpecialFolderPath(kFolderAppData), wbase + L"/data");
  EXPECT_EQ(SpecialFolderPath(kFolderDesktop), wbase + L"/桌面");
  EXPECT_EQ(SpecialFolderPath(kFolderDesktopDirectory), wbase + L"/桌面");
  EXPECT_EQ(SpecialFolderPath(kFolderMusic), L"/srv/music");
  EXPECT_EQ(SpecialFolderPath(kFolderDocuments), wbase + L"/Documents");
  EXPECT_EQ(SpecialFolderPath(kFolderLocalAppData), wbase + L"/cache");
  EXPECT_EQ(SpecialFolderPath(kFolderProfile), wbase);
  EXPECT_EQ(SpecialFolderPath(kFolderProgramFiles), L"/usr");
  EXPECT_EQ(SpecialFolderPath(12345), L"");
  // Asking for a folder's path must not create the folder.
  EXPECT_FALSE(PathExists(wbase + L"/data"));
}

TEST(DateTextTest, Formats) {
  const std::string date = WideToUtf8(CurrentDateString());
  const std::string dateTime = WideToUtf8(CurrentDateTimeString());
  // The current time cannot be compared with a fixed text, so only the shape is checked;
  // regex_match requires the whole text to fit.
  EXPECT_TRUE(std::regex_match(date, std::regex(R"(\d{4}-\d{2}-\d{2})"))) << date;
  EXPECT_TRUE(std::regex_match(dateTime, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")))
      << dateTime;
}

}  // namespace
}  // namespace lumvel
