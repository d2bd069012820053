/*
 * Turns a book's chapter list into an HTML table and stores it as a file whose path goes back to
 * the caller. BuildChapterListPage first lets the source's rule decide whether the caller's vector
 * is reordered, then renders that vector and writes the result. Rendering and sorting keep no
 * state between calls, so both can be used on their own.
 */
#include "sources/ChapterListPage.h"

#include <algorithm>
#include <cstdint>

#include "database/BookPaths.h"
#include "foundation/FileSystem.h"
#include "foundation/HtmlCleanup.h"
#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"
#include "sources/SiteRuleStore.h"

namespace lumvel {

namespace {

constexpr size_t kCellsPerRow = 4;

const wchar_t kOpening[] = L"<table class=\"list\">";
const wchar_t kRowOpening[] = L"<tr>";
const wchar_t kRowClosing[] = L"</tr>";
const wchar_t kEmptyCell[] = L"<td></td>";
const wchar_t kClosing[] = L"</tr></table>";
// The link's id is the chapter id, which the list page's script looks up;
// the click hands that id to the page's Browser function. The id never
// stands inside script text, only as an attribute value.
const wchar_t kCellTemplate[] =
    L"<td><a id=\"{#ChapterId#}\" href=\"{#ChapterRef#}\" "
    L"onclick=\"Browser(this.id);return false\">{#ChapterName#}</a></td>";
const wchar_t kRefPlaceholder[] = L"ChapterRef";
const wchar_t kIdPlaceholder[] = L"ChapterId";
const wchar_t kNamePlaceholder[] = L"ChapterName";
const wchar_t kRefPrefix[] = L"#";
const wchar_t kRefSuffix[] = L"";

std::wstring Cell(const ChapterRecord& chapter) {
  const std::wstring id = EscapeHtml(chapter.ChapterId);
  // The title is filled in last, so a title that happens to contain {#ChapterId#} stays plain text
  // and is not filled again.
  std::wstring cell = FillPlaceholder(kCellTemplate, kRefPlaceholder, kRefPrefix + id + kRefSuffix);
  cell = FillPlaceholder(cell, kIdPlaceholder, id);
  return FillPlaceholder(cell, kNamePlaceholder, EscapeHtml(chapter.ChapterName));
}

}  // namespace

bool IsAllDecimalDigits(const std::wstring& text) {
  // Only ASCII 0 to 9 count; full-width and other Unicode digits make the result false.
  return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

void SortChaptersByNumericKey(std::vector<ChapterRecord>& chapters) {
  if (chapters.empty() || !IsAllDecimalDigits(chapters.front().ChapterId)) return;
  // Each number is read once; a stable sort keeps equal numbers in list order.
  std::vector<std::pair<int64_t, size_t>> keys;
  keys.reserve(chapters.size());
  for (size_t i = 0; i < chapters.size(); ++i) {
    keys.emplace_back(StringToInt64(chapters[i].ChapterId), i);
  }
  // Comparing numbers matters for ids of different length: "10", "9", "2" become 2, 9, 10, where a
  // text comparison would put "10" first.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ChapterRecord> sorted;
  sorted.reserve(chapters.size());
  // Each index occurs once in keys, so no record is read after it was moved from.
  for (const auto& key : keys) sorted.push_back(std::move(chapters[key.second]));
  chapters = std::move(sorted);
}

std::wstring ChapterListPageText(const std::vector<ChapterRecord>& chapters) {
  if (chapters.empty()) return std::wstring();
  std::wstring text = kOpening;
  for (size_t i = 0; i < chapters.size(); ++i) {
    // With 5 chapters, i = 0 opens the first row and i = 4 closes it and opens the second. The
    // last row stays open here because kClosing ends it together with the table.
    if (i % kCellsPerRow == 0) {
      if (i > 0) text += kRowClosing;
      text += kRowOpening;
    }
    text += Cell(chapters[i]);
  }
  // For 5 chapters rest is 1 and three empty cells follow; for 8 it is 0 and the last row is
  // already full.
  const size_t rest = chapters.size() % kCellsPerRow;
  if (rest != 0) {
    for (size_t i = rest; i < kCellsPerRow; ++i) text += kEmptyCell;
  }
  text += kClosing;
  return text;
}

std::wstring BuildChapterListPage(std::vector<ChapterRecord>& chapters, const std::wstring& bookId,
                                  const std::wstring& source) {
  if (chapters.empty()) return std::wstring();
  const std::wstring path = ChapterListPagePath(source, bookId);
  // Sorting has to come before the text is built, and it leaves the caller's list in the same
  // order as the page.
  if (SiteRuleStore::Instance().FindRule(source).SortChapters) SortChaptersByNumericKey(chapters);
  WriteFileBytes(path, WideToUtf8(ChapterListPageText(chapters)));
  return path;
}

}  // namespace lumvel
