/*
 * Checks how command-line text and argument lists are split into named entries, and how these are
 * found again. The table test sends each text through the CommandLine constructor and compares
 * names, values and their kinds through ExpectEntries. The later tests cover lookup, case
 * sensitivity, parsing twice and ParseArguments, which takes ready-made arguments and treats the
 * first as the program path.
 */
#include <gtest/gtest.h>

#include "foundation/CommandLine.h"
#include "foundation/TextConvert.h"

namespace lumvel {
namespace {

// In the table a name kind is 0 for plain text, 1 after "-" and 2 after "/". A value kind is 0
// without a value, 1 after ":" and 2 after "=".
struct Expected {
  std::wstring name;
  int32_t nameKind;
  std::wstring value;
  int32_t valueKind;
};

// Comparing the counts first catches surplus entries, which the search by expected name would
// miss. A failed ASSERT leaves only this helper, so the remaining rows of the table still run.
void ExpectEntries(const wchar_t* text, const std::vector<Expected>& expected) {
  CommandLine line(text);
  std::vector<Expected> actual;
  for (const auto& [name, value] : line.Switches())
    actual.push_back({name.text, name.kind, value.text, value.kind});
  ASSERT_EQ(actual.size(), expected.size()) << WideToUtf8(text);
  // The map orders by name; compare as sets.
  for (const Expected& e : expected) {
    bool found = false;
    for (const Expected& a : actual) {
      if (a.name == e.name) {
        found = true;
        EXPECT_EQ(a.nameKind, e.nameKind) << WideToUtf8(text) << " " << WideToUtf8(e.name);
        EXPECT_EQ(a.value, e.value) << WideToUtf8(text) << " " << WideToUtf8(e.name);
        EXPECT_EQ(a.valueKind, e.valueKind) << WideToUtf8(text) << " " << WideToUtf8(e.name);
      }
    }
    EXPECT_TRUE(found) << WideToUtf8(text) << ": " << WideToUtf8(e.name);
  }
}

TEST(CommandLineTest, Table) {
  ExpectEntries(L"", {});
  // Outer blanks are trimmed, while the words in front of any switch stay together as one entry.
  ExpectEntries(L"   plain words here  ", {{L"plain words here", 0, L"", 0}});
  ExpectEntries(L"-a -b", {{L"a", 1, L"", 0}, {L"b", 1, L"", 0}});
  ExpectEntries(L"/name:value", {{L"name", 2, L"value", 1}});
  ExpectEntries(L"-name=value", {{L"name", 1, L"value", 2}});
  ExpectEntries(L"-name:\"two words\" -x", {{L"name", 1, L"two words", 1}, {L"x", 1, L"", 0}});
  // The closing quote ends the value, and the text behind it becomes a plain entry of its own.
  ExpectEntries(L"-name:'single quoted' rest",
                {{L"name", 1, L"single quoted", 1}, {L"rest", 0, L"", 0}});
  // A blank ends the switch: "value" does not belong to "name" but stands alone with kind 0.
  ExpectEntries(L"-name value", {{L"name", 1, L"", 0}, {L"value", 0, L"", 0}});
  ExpectEntries(L"-Name", {{L"name", 1, L"", 0}});
  // Names are folded to lower case by default, so all three are the same switch, and the first
  // value wins.
  ExpectEntries(L"-a:1 -a:2 -A:3", {{L"a", 1, L"1", 1}});
  // A separator with nothing behind it counts as no value, hence kind 0 and not 1.
  ExpectEntries(L"-name:", {{L"name", 1, L"", 0}});
  ExpectEntries(L"-a -", {{L"a", 1, L"", 0}});
  ExpectEntries(L"-", {});
  ExpectEntries(L"-x:\"unterminated value", {{L"x", 1, L"unterminated value", 1}});
  // Without a name the whole switch is dropped, its value included.
  ExpectEntries(L"-:orphan -ok", {{L"ok", 1, L"", 0}});
  // A "-" or "/" inside an argument does not start a switch.
  ExpectEntries(
      L"/usr/bin/lumvel-reader x/y -reg:/tmp/a-b",
      {{L"usr/bin/lumvel-reader", 2, L"", 0}, {L"x/y", 0, L"", 0}, {L"reg", 1, L"/tmp/a-b", 1}});
  ExpectEntries(L"well-known text", {{L"well-known text", 0, L"", 0}});
}

TEST(CommandLineTest, FindAcceptsSwitchCharactersAndCase) {
  CommandLine line(L"-Name:v /other");
  // The query may carry a switch character in front or a separator behind; both are ignored, as is
  // the case.
  for (const wchar_t* query : {L"-NAME", L"/name", L"name:", L"name", L"Name="}) {
    ASSERT_NE(line.Find(query), nullptr) << WideToUtf8(query);
    EXPECT_EQ(line.GetValue(query), L"v");
  }
  EXPECT_EQ(line.Find(L""), nullptr);
  EXPECT_EQ(line.Find(L"missing"), nullptr);
  // GetValue gives the same empty text for a missing switch and for one without a value, like
  // "other" below. Only Find tells them apart.
  EXPECT_EQ(line.GetValue(L"missing"), L"");
  EXPECT_NE(line.Find(L"other"), nullptr);
  EXPECT_EQ(line.GetValue(L"other"), L"");
}

TEST(CommandLineTest, CaseSensitiveMode) {
  CommandLine line;
  // Set before parsing, because in the default mode names are already folded when they are stored.
  line.SetCaseSensitive(true);
  ASSERT_TRUE(line.Parse(L"-Name:v"));
  EXPECT_NE(line.Find(L"-Name"), nullptr);
  EXPECT_EQ(line.Find(L"-name"), nullptr);
}

TEST(CommandLineTest, ParseNullAndReparse) {
  CommandLine line(L"-a");
  // Null is refused and the earlier result stays in place, whereas a successful parse replaces it
  // entirely.
  EXPECT_FALSE(line.Parse(nullptr));
  EXPECT_NE(line.Find(L"a"), nullptr);
  EXPECT_TRUE(line.Parse(L"-b"));
  EXPECT_EQ(line.Find(L"a"), nullptr);
  EXPECT_EQ(line.Text(), L"-b");
}

TEST(CommandLineTest, ProgramPathIsNeverASwitch) {
  CommandLine line;
  // Each argument is one unit here, so the blank in "my books" stays inside the value without
  // quotes.
  line.ParseArguments({L"/opt/lumvel/lumvel", L"-restart", L"/reg:/home/u/my books/x", L"-upgrade=",
                       L"file.txt", L"-Restart:again"});
  // Looked up in the map itself, since Find ignores a leading "/" and would search for a different
  // name.
  auto program = line.Switches().find(SwitchName{L"/opt/lumvel/lumvel", 0});
  ASSERT_NE(program, line.Switches().end());
  EXPECT_EQ(program->first.kind, 0);
  EXPECT_EQ(line.Find(L"opt/lumvel/lumvel"), nullptr);
  ASSERT_NE(line.Find(L"restart"), nullptr);
  // The later -Restart:again is the same name in another case and does not replace the first one.
  EXPECT_EQ(line.GetValue(L"restart"), L"");
  EXPECT_EQ(line.GetValue(L"reg"), L"/home/u/my books/x");
  EXPECT_EQ(line.Find(L"reg")->second.kind, 1);
  ASSERT_NE(line.Find(L"upgrade"), nullptr);
  EXPECT_EQ(line.Find(L"upgrade")->second.kind, 0);
  EXPECT_NE(line.Find(L"file.txt"), nullptr);
  // The arguments are joined by single blanks without quoting, so parsing this text again would
  // cut the reg value at "my".
  EXPECT_EQ(line.Text(),
            L"/opt/lumvel/lumvel -restart /reg:/home/u/my books/x -upgrade= file.txt "
            L"-Restart:again");
}

}  // namespace
}  // namespace lumvel
