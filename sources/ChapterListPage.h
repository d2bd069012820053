#pragma once

// The chapter-list page of a book: its chapters as an HTML table fragment,
// four to a row, in a file of the book folder. The reading window hands the
// file's text to the chapter-list page of the resource library, which finds
// a chapter's link by the chapter id (the element id) and opens it through
// its Browser function.

#include <string>
#include <vector>

#include "foundation/Records.h"

namespace lumvel {

// Writes the chapter-list page of the book to ChapterListPagePath (source,
// bookId), UTF-8 without a byte-order mark, replacing an earlier file, and
// returns its path; "" (no file written) for an empty list. When the
// source's rule asks for sorted chapters the list is first sorted in place
// (SortChaptersByNumericKey). Ids and titles are HTML-escaped: no chapter
// text can add markup or script to the page. Whether the write succeeded
// does not change the result.
std::wstring BuildChapterListPage(std::vector<ChapterRecord>& chapters, const std::wstring& bookId,
                                  const std::wstring& source);

// The table fragment that BuildChapterListPage writes; "" for an empty list.
std::wstring ChapterListPageText(const std::vector<ChapterRecord>& chapters);

// Sorts the chapters ascending by the signed 64-bit number of their ids
// (leading blanks, a sign, the digits; 0 for an id that does not start with
// a number), keeping the order of equal numbers, in n log n time. Nothing
// happens for an empty list or when the first chapter's id holds a character
// that is not a decimal digit (only the first id is tested).
void SortChaptersByNumericKey(std::vector<ChapterRecord>& chapters);

// True when every character of the text is a decimal digit (an empty text
// is).
bool IsAllDecimalDigits(const std::wstring& text);

}  // namespace lumvel
