// Arbitrary bytes through the downloader's handling of what sites and the
// service send: the service's JSON chapter list, the pictures and the
// chapter file made from chapter content, and the fast regex paths those
// run on, checked against the library's plain search and replacement.
#include <boost/regex.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/HtmlCleanup.h"
#include "foundation/HtmlSanitizer.h"
#include "foundation/RegexUtil.h"
#include "foundation/Shell.h"
#include "foundation/TextConvert.h"
#include "sources/BookDownloader.h"
#include "sources/RuleExtraction.h"
#include "tests/support/FakeSiteRule.h"

using namespace lumvel;

namespace {

const wchar_t kPage[] = L"http://fuzz.test/book/1/2.html";
const wchar_t kFolder[] = L"/tmp/lumvel-fuzz-book/";

void ServiceList(const std::string& body) {
  std::vector<ChapterRecord> chapters;
  int32_t zoom = 0;
  int polls = 0;
  const std::unordered_set<std::wstring> read = {L"1"};
  const bool ok = ParseServiceChapterList(
      body, L"svc", L"b", read, [&] { return ++polls > 500; }, chapters, zoom);
  if (!ok && !chapters.empty()) abort();
  if (chapters.size() > 500) abort();
  for (const ChapterRecord& chapter : chapters) {
    if (chapter.Source != L"svc" || chapter.BookId != L"b" || !chapter.ChapterUrl.empty()) abort();
    if ((chapter.ReadFlag != 0) != (chapter.ChapterId == L"1")) abort();
  }
}

void ChapterContent(const std::wstring& content) {
  const std::vector<ChapterPicture> pictures = FindPictureLinks(kPage, content);
  if (pictures.size() > MaxPicturesPerChapter) abort();
  std::unordered_set<std::wstring> urls;
  for (const ChapterPicture& picture : pictures) {
    // Only web pictures are ever fetched, each once.
    if (!IsWebAddress(picture.Url) || !urls.insert(picture.Url).second) abort();
  }
  // Every other picture saved: those become files inside the book folder.
  bool odd = false;
  const std::wstring text = ChapterFileText(content, kPage, kFolder, [&](const std::wstring& url) {
    odd = !odd;
    return odd ? std::wstring(L"file://") + kFolder + L"p.res" : url;
  });
  if (text.empty()) return;
  if (text.rfind(L"\u3000\u3000", 0) != 0) abort();
  // Nothing but text, breaks, paragraphs and allowed pictures survives.
  for (size_t at = text.find(L'<'); at != std::wstring::npos; at = text.find(L'<', at + 1)) {
    const std::wstring tag = text.substr(at, 10);
    const bool known = tag.rfind(L"<br>", 0) == 0 || tag.rfind(L"<p>", 0) == 0 ||
                       tag.rfind(L"</p>", 0) == 0 || tag.rfind(L"<img src=\"", 0) == 0;
    if (!known) abort();
    if (tag.rfind(L"<img src=\"", 0) == 0) {
      const size_t start = at + 10;
      const size_t end = text.find(L'"', start);
      if (end == std::wstring::npos) abort();
      const std::wstring source = text.substr(start, end - start);
      if (source.rfind(L"http://", 0) != 0 && source.rfind(L"https://", 0) != 0 &&
          source.rfind(std::wstring(L"file://") + kFolder, 0) != 0) {
        abort();
      }
    }
  }
}

// The fast searches and removals give what the library gives.
void FastRegexPaths(const std::wstring& text) {
  static const std::vector<std::wstring> patterns = [] {
    std::vector<std::wstring> list = ChapterRemovalPatterns(
        test::FakeSiteRule(L"f", L"http://f.test", true).ContentRemovalPatterns);
    const SiteRule rule = test::FakeSiteRule(L"f", L"http://f.test", true);
    list.push_back(rule.ContentRule);
    list.push_back(rule.ChapterListPattern);
    list.push_back(L"<a[^>]*>(.*?)</a>");
    list.push_back(L"&nbsp;?");
    list.push_back(L"<b(r)?\\s*/?>");
    list.push_back(L"\"([^\"]+)\"");
    return list;
  }();
  for (const std::wstring& pattern : patterns) {
    boost::wregex plain;
    if (!CompileRulePattern(pattern, plain)) continue;
    std::wstring expected;
    bool gaveUp = false;
    try {
      expected = boost::regex_replace(text, plain, std::wstring());
    } catch (const std::exception&) {
      gaveUp = true;
    }
    const std::wstring fast = RuleRemoval(pattern).Apply(text);
    if (!gaveUp && fast != expected) abort();
    const std::wstring group = CompiledRule(pattern).FirstGroup(text);
    const std::wstring plainGroup = SearchFirstGroup(text, plain);
    if (!gaveUp && group != plainGroup) abort();
  }
  // The chapter-text normalisation, as the two replacements give it.
  static const boost::wregex leading(L"^\\s+");
  static const boost::wregex trailing(L"\\s+$");
  try {
    std::wstring expected = boost::regex_replace(
        boost::regex_replace(text, leading, std::wstring()), trailing, std::wstring());
    if (!expected.empty()) expected = L"\u3000\u3000" + expected;
    if (NormalizeChapterText(text) != expected) abort();
  } catch (const std::exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 32 * 1024) return 0;
  // The first byte picks what the rest is.
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0:
      ServiceList(bytes);
      break;
    case 1:
      ChapterContent(DecodePageBytes(bytes));
      break;
    default:
      FastRegexPaths(DecodePageBytes(bytes));
      break;
  }
  return 0;
}
