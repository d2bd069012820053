#pragma once

// The site rule that reads the pages of the fake novel site (FakeNovelSite),
// header only, so that programs without the fake site's server (the fuzz
// targets) run the same rule.

#include <string>

#include "database/SiteRule.h"

namespace lumvel::test {

// The rule of a fake site named `source` at `base` ("http://host:port"),
// whose pages are UTF-8 (`utf8`) or GBK.
inline SiteRule FakeSiteRule(const std::wstring& source, const std::wstring& base, bool utf8) {
  SiteRule rule;
  rule.Source = source;
  rule.SiteTitle = source + L" Books";
  rule.SiteUrl = base + L"/";
  rule.SearchUrlTemplate = base + L"/search?kw={k}&t={{kind}}";
  rule.SearchKind0Text = L"name";
  rule.SearchKind1Text = L"author";
  rule.HitListPattern = L"<li class=\"hit\">.*?</li>";
  rule.HitTitleRule = L"<a class=\"name\"[^>]*>(.*?)</a>";
  rule.HitBookIdRule = L"<a class=\"name\" href=\"/book/([^/\"]+)/\"";
  rule.HitAuthorRule = L"<span class=\"author\">(.*?)</span>";
  rule.HitLatestChapterRule = L"<a class=\"latest\"[^>]*>(.*?)</a>";
  rule.Charset = utf8 ? L"utf-8" : L"gbk";
  rule.BookPageUrlTemplate = base + L"/book/{{book_id}}/";
  rule.BookTitleRule = L"<h2>(.*?)</h2>\r\n<h1>(.*?)</h1>";  // the first finds nothing
  rule.BookAuthorRule = L"<p class=\"author\">\u4f5c\u8005\uff1a(.*?)</p>";
  rule.BookExtraInfoRule = L"<p class=\"extra\">(.*?)</p>";
  rule.BookIntroRule = L"<div class=\"intro\">(.*?)</div>";
  rule.BookCoverUrlRule = L"<img class=\"cover\" src=\"([^\"]+)\"";
  rule.BookStatusRule = L"<p class=\"status\">\u72b6\u6001\uff1a(.*?)</p>";
  rule.BookLatestChapterRule = L"<p class=\"latest\">[^<]*<a[^>]*>(.*?)</a>";
  rule.HitPageUrlRule = L"<a class=\"name\" href=\"([^\"]+)\"";
  rule.ChapterListLinkRule = L"<a class=\"list\" href=\"([^\"]+)\"";
  rule.ChapterUrlRule = L"href=\"([^\"]+)\"";
  rule.ChapterListUrlTemplate = base + L"/book/{{book_id}}/list.html";
  rule.ChapterListPattern = L"<dd>.*?</dd>";
  rule.ChapterTitleRule = L"<a[^>]*>(.*?)</a>";
  rule.ChapterIdRule = L"data-id=\"([^\"]+)\"";
  rule.ContentRule = L"<div id=\"content\">(.*?)</div>\\s*<div class=\"footer\">";
  rule.ContentRemovalPatterns = L"<div class=\"ad\">.*?</div>\r\n<p class=\"promo\">.*?</p>\r\n";
  rule.SortChapters = true;
  return rule;
}

}  // namespace lumvel::test
