// Arbitrary page text through rule-driven extraction with a fixed rule set:
// search hits, book fields, chapter lists, chapter text and the chapter-list
// page built from what was found.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/HtmlCleanup.h"
#include "foundation/RegexUtil.h"
#include "foundation/Shell.h"
#include "foundation/TextConvert.h"
#include "sources/ChapterListPage.h"
#include "sources/RuleExtraction.h"
#include "sources/SiteRuleStore.h"
#include "tests/support/FakeSiteRule.h"

using namespace lumvel;

namespace {

// The fake novel site's rule, its removal lines ended by LF alone.
SiteRule FixedRule() {
  SiteRule rule = test::FakeSiteRule(L"fuzz", L"http://fuzz.test", true);
  rule.ContentRemovalPatterns = L"<div class=\"ad\">.*?</div>\n<p class=\"promo\">.*?</p>\n";
  return rule;
}

bool HasAddressCharacters(const std::wstring& text) {
  return text.find_first_of(L"/?#&|= ") != std::wstring::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 64 * 1024) return 0;
  // The first byte picks the page's encoding, the rest is the page.
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::wstring page = DecodeWithCharset(bytes, (data[0] & 1) ? L"utf-8" : L"gbk");
  static const SiteRule rule = FixedRule();
  static SiteRuleStore store;
  static bool loaded = false;
  if (!loaded) {
    store.SetRules({rule});
    loaded = true;
  }
  const std::wstring base = L"http://fuzz.test/book/1/";

  // Search hits.
  boost::wregex list;
  if (!CompileRulePattern(rule.HitListPattern, list)) abort();
  ForEachRegexMatch(page, list, 60, [&](const std::wstring& entry) {
    const std::wstring id = ExtractRuleValue(entry, rule.HitBookIdRule);
    ExtractRuleValue(entry, rule.HitTitleRule);
    ExtractRuleBlockValue(entry, rule.HitLatestChapterRule);
    const std::wstring url = ResolvePageAddress(ExtractRuleValue(entry, rule.HitPageUrlRule), base);
    if (!url.empty() && !IsWebAddress(url)) abort();
    if (HasAddressCharacters(EncodeForTemplate(rule, id))) abort();
    if (!id.empty() &&
        store.BuildUrlFromTemplate(L"fuzz", id).find(L"/book/") == std::wstring::npos)
      abort();
    return true;
  });

  // Book fields.
  store.ExtractBookAuthor(page, L"fuzz");
  store.ExtractBookIntro(page, L"fuzz");
  store.ExtractBookCoverUrl(page, L"fuzz");
  store.ExtractBookLatestChapter(page, L"fuzz");
  ResolvePageAddress(store.ExtractChapterListLink(page, L"fuzz"), base);

  // The chapter list and its page.
  std::vector<ChapterRecord> chapters;
  std::wstring last;
  store.ExtractChapterList(L"1", L"fuzz", page, chapters, last);
  for (const ChapterRecord& chapter : chapters) {
    if (chapter.ChapterId.empty() || chapter.ChapterName.empty()) abort();
    if (!chapter.ChapterUrl.empty() && !IsWebAddress(chapter.ChapterUrl)) abort();
  }
  SortChaptersByNumericKey(chapters);
  const std::wstring listPage = ChapterListPageText(chapters);
  // Every "<" of the page is one of its own tags: nothing found on the page
  // adds markup.
  size_t tags = 0;
  for (wchar_t c : listPage) tags += c == L'<';
  const size_t rows = (chapters.size() + 3) / 4;
  // Table and last row: 2; each row: its own opening and four cells, one
  // "<" per empty cell beyond a full cell's two.
  const size_t expected = chapters.empty() ? 0 : 2 + 10 * rows + 2 * chapters.size();
  if (tags != expected) abort();

  // The chapter text.
  NormalizeChapterText(store.ExtractChapterContent(L"fuzz", page));
  return 0;
}
