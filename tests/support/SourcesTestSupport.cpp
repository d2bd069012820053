/*
 * Conversions between wide and UTF-8 text, a polling wait and a builder of sample books, none of
 * which keeps state between calls.
 */
#include "tests/support/SourcesTestSupport.h"

namespace lumvel::test {

std::string Utf8(const std::wstring& text) { return WideToUtf8(text); }

std::wstring WidePathOf(const std::filesystem::path& path) {
  return Utf8ToWide(path.string());
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    // One more check past the deadline, so a change that came during the last sleep still counts;
    // with a timeout of 0 nothing sleeps.
    if (std::chrono::steady_clock::now() >= end) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

FakeBook MakeFakeBook(const std::string& id, const std::wstring& title,
                             const std::wstring& author, const std::vector<std::string>& ids) {
  FakeBook book;
  book.Id = id;
  book.Title = title;
  book.Author = author;
  book.Intro = L"First line of the intro.<br/>\nSecond line &amp; more.";
  book.Status = L"\u8fde\u8f7d\u4e2d";
  for (const std::string& chapterId : ids) {
    FakeChapter chapter;
    chapter.Id = chapterId;
    // Widens the id byte by byte, which holds for ASCII ids only: "12" gives the title 第12章.
    chapter.Title = L"\u7b2c" + std::wstring(chapterId.begin(), chapterId.end()) + L"\u7ae0";
    chapter.Text = L"Paragraph one of " + chapter.Title + L"\nParagraph two.";
    book.Chapters.push_back(chapter);
  }
  book.LatestChapter = book.Chapters.empty() ? L"" : book.Chapters.back().Title;
  return book;
}

}  // namespace lumvel::test
