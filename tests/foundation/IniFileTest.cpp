/*
 * Checks reading and writing of ini files against real files, one test.ini in a temporary folder
 * per test. The fixture puts bytes straight into that file, so it plays another program that
 * changes the file behind the reader's back, while WriteIniString is the process's own write.
 * Reads may answer from text kept in memory, so several tests depend on timing: age the file, let
 * its stamp settle, read, change the file, then wait for the recheck time or ask for a reload. The
 * rest pin the parsing rules, the refusal of bad names and values, and behaviour under many
 * threads.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "foundation/FileSystem.h"
#include "foundation/IniFile.h"
#include "tests/support/TempDir.h"

namespace lumvel {
namespace {

class IniFileTest : public ::testing::Test {
 protected:
  std::wstring Path() const { return PathFromNative((dir_ / "test.ini").string()); }
  // Goes past WriteIniString, so the reader gets no notice of the change. A failed assertion
  // leaves only this helper; the calling test runs on with its failure recorded.
  void Write(const std::string& text) {
    ASSERT_TRUE(test::WriteFileBytes(dir_ / "test.ini", text));
  }
  std::string Contents() const { return test::ReadFileBytes(dir_ / "test.ini"); }
  // Sets the file's access and modification times `secondsAgo` into the
  // past, as for a file last written that long ago.
  void Age(int secondsAgo) {
    // Counts back from the fixed start_ and not from the present moment, so two calls with the
    // same argument give the file identical times, down to the nanosecond.
    timespec then = start_;
    then.tv_sec -= secondsAgo;
    const timespec times[2] = {then, then};
    // This call sets access and modification time only. The system moves the file's status-change
    // time to now, so even a file aged by 60 seconds has just been changed in that respect.
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / "test.ini").c_str(), times, 0), 0);
  }
  // Waits until the file's last change is old enough for its stamp to be
  // trusted: from then on a read parses it only when the stamp changed.
  static void LetTheStampSettle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(kIniStampTrustMs + 50));
  }

  test::TempDir dir_;
  // Taken once when the fixture is built, and GoogleTest builds a new fixture for each test.
  const timespec start_ = [] {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
  }();
};

TEST_F(IniFileTest, ReadsValuesIgnoringCaseAndBlanks) {
  // Blanks around a name or value are dropped, but those inside quotes stay and the quotes
  // themselves go. The number line has a trailing letter to show that parsing stops at the first
  // character that is no digit.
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
  // Three outcomes for a number that is not there: an empty value or a missing key gives the
  // default 7, while text without leading digits, such as "some value", gives 0.
  EXPECT_EQ(ReadIniNumber(Path(), L"Main", L"empty", 7), 7);
  EXPECT_EQ(ReadIniNumber(Path(), L"Main", L"Key", 7), 0);
  EXPECT_EQ(ReadIniNumber(Path(), L"Main", L"missing", 7), 7);
}

TEST_F(IniFileTest, MissingFileGivesDefaults) {
  EXPECT_EQ(ReadIniString(Path(), L"Main", L"Key", L"fallback"), L"fallback");
  EXPECT_EQ(ReadIniNumber(Path(), L"Main", L"Key", 3), 3);
  // An empty path behaves like a missing file and is no error.
  EXPECT_EQ(ReadIniString(L"", L"Main", L"Key", L"fallback"), L"fallback");
}

TEST_F(IniFileTest, FirstOccurrenceOfAKeyWins) {
  Write("[s]\nk=first\nk=second\n");
  EXPECT_EQ(ReadIniString(Path(), L"s", L"k", L""), L"first");
}

TEST_F(IniFileTest, StringsAreCutToTheBuffer) {
  Write("[s]\nk=" + std::string(600, 'x') + "\n");
  // The size includes a place for the terminator: a size of 256 leaves 255 characters, and the
  // default size leaves 511 of the 600 written.
  EXPECT_EQ(ReadIniString(Path(), L"s", L"k", L"").size(), 511u);
  EXPECT_EQ(ReadIniString(Path(), L"s", L"k", L"", 256).size(), 255u);
}

TEST_F(IniFileTest, WriteKeepsOtherLinesAndReplacesInPlace) {
  Write("; keep me\n[a]\nx=1\n\n[b]\ny=2\n");
  ASSERT_TRUE(WriteIniString(Path(), L"a", L"X", L"10"));
  ASSERT_TRUE(WriteIniString(Path(), L"a", L"z", L"3"));
  ASSERT_TRUE(WriteIniString(Path(), L"c", L"w", L"4"));
  // X replaces x=1 where it stood and takes the spelling of the call. The new key z follows the
  // last entry of [a], before the blank line, and the unknown section [c] is added at the end.
  EXPECT_EQ(Contents(), "; keep me\n[a]\nX=10\nz=3\n\n[b]\ny=2\n[c]\nw=4\n");
}

TEST_F(IniFileTest, WriteCreatesTheFileAndKeepsCrLf) {
  ASSERT_TRUE(WriteIniString(Path(), L"s", L"k", L"v"));
  EXPECT_EQ(Contents(), "[s]\nk=v\n");
  // A new file gets plain line feeds, as checked above, but a file that already uses CR LF must
  // keep it on the replaced line too.
  Write("[s]\r\nk=v\r\n");
  ASSERT_TRUE(WriteIniString(Path(), L"s", L"k", L"w"));
  EXPECT_EQ(Contents(), "[s]\r\nk=w\r\n");
}

TEST_F(IniFileTest, ValuesRoundTripExactly) {
  // Reading strips outer blanks and a pair of quotes, so the writer has to store such values in a
  // form that a read turns back into the same text.
  const std::wstring values[] = {
      L"plain", L"  leading and trailing  ", L"\"quoted\"", L"a=b=c",      L"中文路径/书",
      L"",      L"; not a comment",          L"\"",         L"tab\tinside"};
  for (const std::wstring& value : values) {
    ASSERT_TRUE(WriteIniString(Path(), L"s", L"k", value));
    // The default differs from each of the values, so the empty string passes only if the key was
    // really found with an empty value.
    EXPECT_EQ(ReadIniString(Path(), L"s", L"k", L"default"), value);
  }
}

TEST_F(IniFileTest, WriteRefusesTextsThatBreakTheFile) {
  Write("[s]\nk=v\n");
  // Each refused text would be read back as something else: a line break starts a new line, "="
  // ends the key early, a leading "[" looks like a section header and "]" closes the section name
  // too soon. Empty names and an empty path are refused as well.
  EXPECT_FALSE(WriteIniString(Path(), L"s", L"k", L"two\nlines"));
  EXPECT_FALSE(WriteIniString(Path(), L"s", L"k", L"cr\rhere"));
  EXPECT_FALSE(WriteIniString(Path(), L"s", L"a=b", L"v"));
  EXPECT_FALSE(WriteIniString(Path(), L"s", L"[x", L"v"));
  EXPECT_FALSE(WriteIniString(Path(), L"s", L"", L"v"));
  EXPECT_FALSE(WriteIniString(Path(), L"x]y", L"k", L"v"));
  EXPECT_FALSE(WriteIniString(Path(), L"", L"k", L"v"));
  EXPECT_FALSE(WriteIniString(L"", L"s", L"k", L"v"));
  // A refusal must come before the file is touched.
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
      // The threads write different keys, but each write changes the one shared file. If two
      // writes started from the same old text, the later one would drop the other's key.
      for (int i = 0; i < 20; ++i)
        WriteIniString(Path(), L"s", L"k" + std::to_wstring(t) + L"_" + std::to_wstring(i), L"v");
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<std::wstring> keys, values;
  // Four threads with 20 keys each make 80 entries; a lost write would show as a smaller count.
  EXPECT_EQ(ReadIniSection(keys, values, L"s", Path()), 80);
}

// Whatever another writer does to the file, a read once the recheck time
// has passed sees it, also when the file was read (and kept) just before;
// after ReloadIniFile the next read sees it at once.
TEST_F(IniFileTest, AnotherWritersChangeIsSeenOnceTheRecheckTimePassed) {
  struct Case {
    const char* name;
    std::string before;
    // An empty text means that the file is removed, not that it is emptied.
    std::string after;
    const wchar_t* expected;
    bool aged;     // the file's times were set back, so its stamp is trusted
    bool renamed;  // the new text comes in a new file renamed over the old one
  };
  // "one" and "two" give files of 10 bytes each and "three" one of 12. Only the first case can be
  // noticed by size; the others need the times, the identity of the file or a fresh look at its
  // text.
  const Case cases[] = {
      {"rewritten in place, other size", "[s]\nk=one\n", "[s]\nk=three\n", L"three", true, false},
      {"same size, later modification time", "[s]\nk=one\n", "[s]\nk=two\n", L"two", true,
       false},
      {"same size, within the same clock tick", "[s]\nk=one\n", "[s]\nk=two\n", L"two", false,
       false},
      {"same size, renamed over the file", "[s]\nk=one\n", "[s]\nk=two\n", L"two", true, true},
      {"removed", "[s]\nk=one\n", "", L"none", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.before);
    if (c.aged) {
      Age(60);
      LetTheStampSettle();
    }
    ASSERT_EQ(ReadIniString(Path(), L"s", L"k", L"none"), L"one");
    // The second read follows at once, so that the change below meets a text that has already been
    // read and used again.
    ASSERT_EQ(ReadIniString(Path(), L"s", L"k", L"none"), L"one");
    if (c.after.empty()) {
      std::filesystem::remove(dir_ / "test.ini");
    } else if (c.renamed) {
      ASSERT_TRUE(test::WriteFileBytes(dir_ / "new.ini", c.after));
      std::filesystem::rename(dir_ / "new.ini", dir_ / "test.ini");
      // After this, size and modification time both equal those of the old file, so a comparison
      // of these two alone would miss the replacement.
      if (c.aged) Age(60);  // the very times of the file read before
    } else {
      Write(c.after);
      // Thirty seconds back is still in the past, yet later than the 60 set before the first read.
      if (c.aged) Age(30);
    }
    // The uncached read must show the change at once, so it comes before the wait that the
    // ordinary read needs.
    EXPECT_EQ(ReadIniStringUncached(Path(), L"s", L"k", L"none"), c.expected);
    std::this_thread::sleep_for(std::chrono::milliseconds(kIniRecheckMs + 20));
    EXPECT_EQ(ReadIniString(Path(), L"s", L"k", L"none"), c.expected);
  }
}

TEST_F(IniFileTest, AReloadShowsAnotherWritersChangeAtOnce) {
  Write("[s]\nk=one\n");
  Age(60);
  LetTheStampSettle();
  ASSERT_EQ(ReadIniString(Path(), L"s", L"k", L"none"), L"one");
  Write("[s]\nk=three\n");
  // No sleep stands between the foreign write and the read. Without this call the read could still
  // answer "one" from the kept text.
  ReloadIniFile(Path());
  EXPECT_EQ(ReadIniString(Path(), L"s", L"k", L"none"), L"three");
}

// The process's own write is seen at once by every kind of read.
TEST_F(IniFileTest, OwnWritesAreSeenAtOnce) {
  Write("[s]\nk=old\nn=1\n[list]\na=1\n");
  LetTheStampSettle();
  // Loads the old text first, so the reads below would return stale values if a write did not
  // refresh what is kept.
  ASSERT_EQ(ReadIniString(Path(), L"s", L"k", L""), L"old");
  ASSERT_TRUE(WriteIniString(Path(), L"s", L"k", L"new"));
  EXPECT_EQ(ReadIniString(Path(), L"S", L"K", L""), L"new");
  ASSERT_TRUE(WriteIniString(Path(), L"s", L"n", L"2"));
  EXPECT_EQ(ReadIniNumber(Path(), L"s", L"n", 0), 2);
  ASSERT_TRUE(WriteIniString(Path(), L"list", L"b", L"2"));
  std::vector<std::wstring> keys, values;
  EXPECT_EQ(ReadIniSection(keys, values, L"list", Path()), 2);
  EXPECT_EQ(Contents(), "[s]\nk=new\nn=2\n[list]\na=1\nb=2\n");
}

// Look-ups see what the line-by-line rules see: the first block of a
// section, the first occurrence of a key, names compared ignoring case.
TEST_F(IniFileTest, LookUpsKeepTheFileRules) {
  // The first k belongs to no section. [S] is a second block of the section s, so its k and its
  // key "only" are out of reach, and so is x under the last header.
  Write("k=outside\n[s]\nk=first\n[t]\nk=t\n[S]\nk=second\nonly=later\n[ s ]\nx=1\n");
  LetTheStampSettle();
  // The second pass repeats the look-ups on a file already read, so answers from kept text must
  // follow the same rules as the first ones.
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(ReadIniString(Path(), L"s", L"k", L"d"), L"first");
    EXPECT_EQ(ReadIniString(Path(), L"s", L"only", L"d"), L"d");
    EXPECT_EQ(ReadIniString(Path(), L"s", L"x", L"d"), L"d");
    EXPECT_EQ(ReadIniString(Path(), L"T", L"K", L"d"), L"t");
    EXPECT_EQ(ReadIniString(Path(), L" s", L"k", L"d"), L"d");
    EXPECT_EQ(ReadIniStringUncached(Path(), L"s", L"k", L"d"), L"first");
  }
}

// Writers and readers on many threads: a reader never sees a value go back,
// and in the end every value is the last one written.
TEST_F(IniFileTest, ThreadsReadingAndWritingStayConsistent) {
  Write("[s]\n");
  constexpr int kWriters = 4;
  constexpr int kWrites = 40;
  std::atomic<int> writing{kWriters};
  std::atomic<bool> backwards{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kWriters; ++t) {
    threads.emplace_back([this, t, &writing] {
      // EXPECT and not ASSERT: a failed write must not leave the thread function early, since the
      // count below would then stay above zero and the readers would loop forever.
      for (int i = 1; i <= kWrites; ++i)
        EXPECT_TRUE(WriteIniString(Path(), L"s", L"w" + std::to_wstring(t), std::to_wstring(i)));
      --writing;
    });
  }
  for (int r = 0; r < 4; ++r) {
    threads.emplace_back([this, &writing, &backwards] {
      int64_t last[kWriters] = {};
      while (writing > 0) {
        for (int t = 0; t < kWriters; ++t) {
          const int64_t value = ReadIniNumber(Path(), L"s", L"w" + std::to_wstring(t), 0);
          // A writer counts its own key up from 1 to 40, and a key not yet written reads as 0. A
          // smaller value than before therefore means that an older text came back.
          if (value < last[t] || value > kWrites) backwards = true;
          last[t] = value;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(backwards);
  for (int t = 0; t < kWriters; ++t) {
    const std::wstring key = L"w" + std::to_wstring(t);
    EXPECT_EQ(ReadIniNumber(Path(), L"s", key, 0), kWrites);
    // The uncached read confirms that the file itself holds the last value, not just the kept
    // copy.
    EXPECT_EQ(ReadIniStringUncached(Path(), L"s", key, L""), std::to_wstring(kWrites));
  }
}

TEST_F(IniFileTest, SectionSplitsAtTheFirstEquals) {
  Write("[update]\na=1\nb=x=y\nc\n; comment\n\n[next]\nd=4\n");
  std::vector<std::wstring> keys{L"old"}, values{L"old"};
  // Three entries count: b keeps the second "=" in its value, and c, which has none, serves as
  // both key and value. The comment and the blank line are skipped, and the old list contents are
  // replaced.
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
  // A result of 0 means that the lists still hold what the caller put there, so a caller must
  // check the count before using them.
  EXPECT_EQ(keys, std::vector<std::wstring>{L"keep"});
  EXPECT_EQ(values, std::vector<std::wstring>{L"keep"});
}

TEST_F(IniFileTest, SectionReadingStopsAtTheBufferSize) {
  std::string text = "[big]\n";
  for (int i = 0; i < 5000; ++i) text += "key" + std::to_string(i) + "=value\n";
  Write(text);
  std::vector<std::wstring> keys, values;
  const int32_t count = ReadIniSection(keys, values, L"big", Path());
  // The entries come to 63,890 characters without line ends. The bounds are loose on purpose: the
  // section must be cut, but with a good part of it read and keys and values still in pairs.
  EXPECT_GT(count, 1000);
  EXPECT_LT(count, 5000);
  EXPECT_EQ(keys.size(), values.size());
}

TEST_F(IniFileTest, ReadsUtf16AndAnsiFiles) {
  // UTF-16 LE with a byte-order mark: "[s]\nk=书\n".
  static const char kUtf16[] = "\xFF\xFE[\0s\0]\0\n\0k\0=\0\x66\x4E\n\0";
  // The text is full of zero bytes, so the length must be given; a plain conversion would stop
  // after "[". The subtraction drops only the literal's own terminator, not the high byte of the
  // last line feed.
  const std::string utf16(kUtf16, sizeof kUtf16 - 1);
  Write(utf16);
  EXPECT_EQ(ReadIniString(Path(), L"s", L"k", L""), L"书");
  // These two bytes are not valid UTF-8, so the reader has to fall back to the ANSI code page to
  // get the same character.
  Write("[s]\nk=\xCA\xE9\n");  // GBK
  EXPECT_EQ(ReadIniString(Path(), L"s", L"k", L""), L"书");
}

}  // namespace
}  // namespace lumvel
