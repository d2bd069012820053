/*
 * Checks how a book's chapter list becomes an HTML page: the table markup, the ordering by numeric
 * id, the escaping of text and the file that is written. ChapterListPageText is tested as a plain
 * function from records to text, and SortChaptersByNumericKey on vectors in memory.
 * BuildChapterListPage joins both, with the site rule deciding on the sort, and returns the path
 * of its file. Tests of the build read that file back, so rules must be installed before a build
 * that depends on them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/BookPaths.h"
#include "foundation/FileSystem.h"
#include "foundation/TextConvert.h"
#include "sources/ChapterListPage.h"
#include "tests/support/SourcesTestSupport.h"

namespace lumvel::test {
namespace {

// All records share one source and book, so tests that need another source overwrite it. The title
// repeats the id, which lets a test find a chapter's link text.
std::vector<ChapterRecord> Chapters(const std::vector<std::wstring>& ids) {
  std::vector<ChapterRecord> chapters;
  for (const std::wstring& id : ids) {
    ChapterRecord chapter;
    chapter.Source = L"site";
    chapter.BookId = L"b1";
    chapter.ChapterId = id;
    chapter.ChapterName = L"Title " + id;
    chapters.push_back(chapter);
  }
  return chapters;
}

std::vector<std::wstring> Ids(const std::vector<ChapterRecord>& chapters) {
  std::vector<std::wstring> ids;
  for (const ChapterRecord& chapter : chapters) ids.push_back(chapter.ChapterId);
  return ids;
}

size_t CountOf(const std::wstring& text, const std::wstring& part) {
  size_t count = 0;
  // Stepping by one also counts overlapping matches, and an empty part still ends because find
  // returns npos once the start passes the end of the text.
  for (size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class ChapterListPageTest : public SourcesTest {};

TEST_F(ChapterListPageTest, FourChaptersToARowAndEmptyCellsAfterTheLast) {
  // Five chapters fill one row of four and one cell of the next, so 8 - 5 = 3 cells stay empty.
  const std::wstring five = ChapterListPageText(Chapters({L"1", L"2", L"3", L"4", L"5"}));
  EXPECT_EQ(CountOf(five, L"<tr>"), 2u);
  EXPECT_EQ(CountOf(five, L"</tr>"), 2u);
  EXPECT_EQ(CountOf(five, L"<td></td>"), 3u);
  EXPECT_EQ(CountOf(five, L"<td><a "), 5u);
  // The searched tail is 22 characters long (9 + 5 + 8), so this position means that the text ends
  // with it.
  EXPECT_EQ(five.rfind(L"<td></td></tr></table>"), five.size() - 22);

  const std::wstring four = ChapterListPageText(Chapters({L"1", L"2", L"3", L"4"}));
  EXPECT_EQ(CountOf(four, L"<tr>"), 1u);
  EXPECT_EQ(CountOf(four, L"<td></td>"), 0u);
  // "</tr></table>" has 13 characters: the first row end found is also the one that closes the
  // table.
  EXPECT_EQ(four.find(L"</tr>"), four.size() - 13);  // no row closed before the first
  EXPECT_NE(four.find(L"<a id=\"3\" href=\"#3\" onclick=\"Browser(this.id);return false\">"
                      L"Title 3</a>"),
            std::wstring::npos);

  EXPECT_EQ(ChapterListPageText({}), L"");
}

TEST_F(ChapterListPageTest, AnEmptyListWritesNoFile) {
  std::vector<ChapterRecord> none;
  EXPECT_EQ(BuildChapterListPage(none, L"b1", L"site"), L"");
  EXPECT_FALSE(FileExists(ChapterListPagePath(L"site", L"b1")));
}

TEST_F(ChapterListPageTest, SortingByTheNumberInTheIds) {
  struct Case {
    std::vector<std::wstring> in;
    std::vector<std::wstring> out;
  };
  // The first id alone decides whether the list is sorted. A later "x" or "-2" doesn't stop the
  // sort, while a leading "a1" leaves even "2", "1" as they were.
  const std::vector<Case> cases = {
      {{L"10", L"9", L"100"}, {L"9", L"10", L"100"}},
      {{L"a1", L"2", L"1"}, {L"a1", L"2", L"1"}},  // the first id is not all digits
      {{L"1", L"x", L"0"}, {L"x", L"0", L"1"}},    // x reads as 0 and comes first
      {{L"3", L"-2", L"12345678901"}, {L"-2", L"3", L"12345678901"}},  // 64-bit numbers
      {{L"", L"5", L"0"}, {L"", L"0", L"5"}},  // an empty first id counts as digits
      {{}, {}},
  };
  for (const Case& c : cases) {
    std::vector<ChapterRecord> chapters = Chapters(c.in);
    SortChaptersByNumericKey(chapters);
    EXPECT_EQ(Ids(chapters), c.out);
  }
  // Equal numbers keep their order.
  std::vector<ChapterRecord> equal = Chapters({L"2", L"1", L"1", L"01"});
  // Two records share the id "1", so only their names can show whether the sort swapped them. "01"
  // also reads as 1 and stays behind both.
  equal[1].ChapterName = L"first one";
  equal[2].ChapterName = L"second one";
  SortChaptersByNumericKey(equal);
  EXPECT_EQ(Ids(equal), (std::vector<std::wstring>{L"1", L"1", L"01", L"2"}));
  EXPECT_EQ(equal[0].ChapterName, L"first one");
  EXPECT_EQ(equal[1].ChapterName, L"second one");
  EXPECT_TRUE(IsAllDecimalDigits(L""));
  EXPECT_TRUE(IsAllDecimalDigits(L"0123"));
  EXPECT_FALSE(IsAllDecimalDigits(L"12a"));
  EXPECT_FALSE(IsAllDecimalDigits(L"\uff11"));  // a full-width digit
}

TEST_F(ChapterListPageTest, TheRuleDecidesWhetherThePageIsSorted) {
  SiteRule sorted;
  sorted.Source = L"sorted";
  sorted.SortChapters = true;
  SiteRule plain;
  plain.Source = L"plain";
  InstallRules({sorted, plain});

  std::vector<ChapterRecord> chapters = Chapters({L"10", L"9", L"11"});
  // The source argument picks the rule, not this field: the second build below sorts records that
  // still say "plain".
  for (ChapterRecord& chapter : chapters) chapter.Source = L"plain";
  const std::wstring plainPath = BuildChapterListPage(chapters, L"b1", L"plain");
  // The build sorts the caller's vector in place, so the unsorted order has to be checked before
  // the second build.
  EXPECT_EQ(Ids(chapters), (std::vector<std::wstring>{L"10", L"9", L"11"}));
  const std::wstring plainText = ReadTextFile(plainPath);
  EXPECT_LT(plainText.find(L"id=\"10\""), plainText.find(L"id=\"9\""));

  const std::wstring sortedPath = BuildChapterListPage(chapters, L"b1", L"sorted");
  EXPECT_EQ(Ids(chapters), (std::vector<std::wstring>{L"9", L"10", L"11"}));
  EXPECT_EQ(sortedPath, ChapterListPagePath(L"sorted", L"b1"));
  EXPECT_NE(sortedPath, plainPath);
  const std::wstring sortedText = ReadTextFile(sortedPath);
  EXPECT_LT(sortedText.find(L"id=\"9\""), sortedText.find(L"id=\"10\""));
}

TEST_F(ChapterListPageTest, TitlesAndIdsCannotAddMarkup) {
  std::vector<ChapterRecord> chapters = Chapters({L"1"});
  // Written raw, the quote after the 1 would close the id attribute and turn the rest into an
  // event handler.
  chapters[0].ChapterId = L"1\" onmouseover=\"alert(1)";
  chapters[0].ChapterName = L"<script>alert('x')</script> & <img src=x onerror=y>";
  const std::wstring text = ChapterListPageText(chapters);
  EXPECT_EQ(text.find(L"<script"), std::wstring::npos);
  EXPECT_EQ(text.find(L"<img"), std::wstring::npos);
  EXPECT_EQ(text.find(L"\" onmouseover"), std::wstring::npos);
  EXPECT_NE(text.find(L"id=\"1&quot; onmouseover=&quot;alert(1)\""), std::wstring::npos);
  // Each character is escaped once: "<" gives "&lt;", not "&amp;lt;", which would show the
  // entity's code to the reader.
  EXPECT_NE(text.find(L"&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &lt;img"),
            std::wstring::npos);
}

TEST_F(ChapterListPageTest, TheFileIsUtf8AndKeepsEveryCharacter) {
  std::vector<ChapterRecord> chapters = Chapters({L"1", L"2"});
  chapters[0].ChapterName = L"\u7b2c\u4e00\u7ae0 \U0001F600 \ud55c\uad6d";  // not all in CP936
  const std::wstring path = BuildChapterListPage(chapters, L"b1", L"site");
  ASSERT_FALSE(path.empty());
  // The raw bytes prove the encoding; a round trip through ReadTextFile alone would also pass if
  // writer and reader shared another one.
  const std::string bytes = ReadFileBytes(PathToNative(path));
  EXPECT_NE(bytes.find(WideToUtf8(L"\U0001F600 \ud55c\uad6d")), std::string::npos);
  EXPECT_NE(bytes.compare(0, 3, "\xEF\xBB\xBF"), 0);  // no byte-order mark
  EXPECT_EQ(ReadTextFile(path), ChapterListPageText(chapters));

  // A second build replaces the file.
  chapters.pop_back();
  // The list is now one chapter shorter, so any tail left over from the longer first page would
  // break the comparison that follows.
  EXPECT_EQ(BuildChapterListPage(chapters, L"b1", L"site"), path);
  EXPECT_EQ(ReadTextFile(path), ChapterListPageText(chapters));
}

}  // namespace
}  // namespace lumvel::test
