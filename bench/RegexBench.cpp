// Rule extraction over a 300 KB page with 50 hits, each call compiling its
// patterns once.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "foundation/HtmlCleanup.h"
#include "foundation/RegexUtil.h"
#include "foundation/StringUtil.h"

namespace {

// Times two ways of pulling fields out of one generated page: a list pattern matched over the
// whole page, and a single field read through ExtractByRule. Both share the page that Page builds
// once, before the timed loops start. Each loop also checks its result, so a pattern that stops
// matching ends the run instead of reporting a fast time.
constexpr int kHits = 50;

const std::wstring& Page() {
  static const std::wstring page = [] {
    std::wstring filler;
    for (int i = 0; i < 40; ++i) {
      filler += L"<div class=\"ad\">\u5e7f\u544a\u6587\u5b57 some filler text &nbsp; </div>\r\n";
    }
    std::wstring text =
        L"<html><head><title>Book</title></head><body>\r\n"
        L"<h1 class=\"name\">\u4e66\u540d Book Name</h1>\r\n";
    int hit = 0;
    // Each round adds about 2,100 characters of filler and, for the first 50 rounds, one chapter
    // link. All links therefore lie in roughly the first 110,000 of 307,200 characters, and the
    // matcher must scan the rest without a hit. A much longer filler could reach the limit before
    // 50 links are placed.
    while (text.size() < 300 * 1024) {
      text += filler;
      if (hit < kHits) {
        text += L"<dd><a href=\"/book/12/" + lumvel::IntToString(1000 + hit) + L".html\">\u7b2c" +
                lumvel::IntToString(hit + 1) + L"\u7ae0 Chapter &amp; <b>title</b></a></dd>\r\n";
        ++hit;
      }
    }
    return text + L"</body></html>";
  }();
  return page;
}

struct ChapterHit {
  std::wstring url;
  std::wstring title;
};

// One rule extraction of a chapter list: the list pattern compiled once and
// matched on the wide page, every hit's groups cleaned.
std::vector<ChapterHit> ExtractChapterList(const std::wstring& page, const std::wstring& rule) {
  std::vector<ChapterHit> hits;
  boost::wregex list;
  // A rule that does not compile gives an empty list, which the caller's count check reports.
  if (!lumvel::CompileRulePattern(rule, list)) return hits;
  for (boost::wsregex_iterator it(page.begin(), page.end(), list), end; it != end; ++it) {
    ChapterHit hit;
    hit.url = (*it)[1].str();
    // Entities are replaced last, so a character that comes from an entity is never seen by
    // CleanExtractedText.
    hit.title = lumvel::ReplaceCommonEntities(lumvel::CleanExtractedText((*it)[2].str()));
    hits.push_back(std::move(hit));
  }
  return hits;
}

void BM_ChapterListExtraction(benchmark::State& state) {
  const std::wstring& page = Page();
  const std::wstring rule = L"<dd><a href=\"([^\"]+)\">(.*?)</a></dd>";
  for (auto _ : state) {
    std::vector<ChapterHit> hits = ExtractChapterList(page, rule);
    if (hits.size() != kHits) {
      state.SkipWithError("wrong number of hits");
      break;
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ChapterListExtraction)->Unit(benchmark::kMillisecond);

void BM_ExtractByRuleField(benchmark::State& state) {
  const std::wstring& page = Page();
  // The page has no h2 element, so the first line of the rule cannot match and the value has to
  // come from the second, the h1 line.
  const std::wstring rule = L"<h2>(.*?)</h2>\r\n<h1 class=\"name\">(.*?)</h1>";
  for (auto _ : state) {
    std::wstring value = lumvel::ExtractByRule(page, rule);
    if (value.empty()) {
      state.SkipWithError("no value");
      break;
    }
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_ExtractByRuleField)->Unit(benchmark::kMillisecond);

}  // namespace
