#pragma once

// SiteRule: everything the program knows about one novel site, one row of
// the rules table. Header only: the database's rules loader fills it, the
// site-rule store hands out copies of it.

#include <string>

namespace lumvel {

// Placeholders of the address templates; found ignoring letter case.
// Stands for SearchKind0Text / SearchKind1Text in SearchUrlTemplate.
inline constexpr wchar_t kSearchKindPlaceholder[] = L"{{kind}}";
// Stands for the URL-encoded keyword in SearchUrlTemplate.
inline constexpr wchar_t kKeywordPlaceholder[] = L"{k}";
// Stands for the URL-encoded book key in BookPageUrlTemplate and
// ChapterListUrlTemplate.
inline constexpr wchar_t kBookIdPlaceholder[] = L"{{book_id}}";
// Stands for the URL-encoded second key of a book in ChapterListUrlTemplate.
inline constexpr wchar_t kUrlKeyPlaceholder[] = L"{{url_key}}";

// Fields called "rule" hold alternative patterns, one per line (CR LF
// separated, ExtractByRule); fields called "pattern" hold one expression.
// Every pattern is compiled with RegexOptionPrefix in front. A default rule
// (empty Source) means "no rule".
struct SiteRule {
  std::wstring Source;                // the rule's key, compared ignoring case
  std::wstring SiteTitle;             // display title of the site
  std::wstring SiteUrl;               // Referer of the site's requests
  std::wstring SearchUrlTemplate;     // kind and keyword placeholders; may carry "|body"
  std::wstring SearchKind0Text;       // replaces the kind placeholder for kind 0
  std::wstring SearchKind1Text;       // ... for kind 1
  std::wstring HitListPattern;        // one hit entry of a search-result page
  std::wstring HitTitleRule;          // in a hit entry
  std::wstring HitBookIdRule;         // in a hit entry
  std::wstring HitAuthorRule;         // in a hit entry
  std::wstring HitLatestChapterRule;  // in a hit entry
  std::wstring Charset;               // "utf-8" (any case) or anything else for the ANSI code page
  std::wstring BookPageUrlTemplate;   // with the book-id placeholder
  std::wstring BookTitleRule;         // on the information page
  std::wstring BookAuthorRule;
  std::wstring BookExtraInfoRule;
  std::wstring BookIntroRule;
  std::wstring BookCoverUrlRule;
  std::wstring BookStatusRule;
  std::wstring BookLatestChapterRule;
  std::wstring HitPageUrlRule;          // the book page address in a hit entry
  std::wstring ChapterListLinkRule;     // information page -> chapter-list page
  std::wstring ChapterUrlRule;          // in a chapter-list entry
  std::wstring ChapterListUrlTemplate;  // book-id and URL-key placeholders
  std::wstring SpareTextA;              // carried, read by nothing
  std::wstring ChapterListPattern;      // one entry of a chapter-list page
  std::wstring ChapterTitleRule;        // in a chapter-list entry
  std::wstring ChapterIdRule;           // in a chapter-list entry (its order number)
  std::wstring SpareTextB;              // carried, read by nothing
  std::wstring ContentRule;             // the chapter text on a chapter page
  std::wstring ContentRemovalPatterns;  // one pattern per line, matches removed
  bool SortChapters = false;            // sort chapter lists by their numeric ids
};

// One text column of the rules table and the field it fills.
struct SiteRuleColumn {
  const wchar_t* name;
  std::wstring SiteRule::*field;
};

// The rules table: its name, its 31 text columns in field order, and the
// integer column of SortChapters (non-zero means true).
inline constexpr wchar_t kSiteRuleTable[] = L"Rules";
inline constexpr SiteRuleColumn kSiteRuleTextColumns[] = {
    {L"Source", &SiteRule::Source},
    {L"SiteTitle", &SiteRule::SiteTitle},
    {L"SiteUrl", &SiteRule::SiteUrl},
    {L"SearchUrl", &SiteRule::SearchUrlTemplate},
    {L"SearchKind0", &SiteRule::SearchKind0Text},
    {L"SearchKind1", &SiteRule::SearchKind1Text},
    {L"HitList", &SiteRule::HitListPattern},
    {L"HitTitle", &SiteRule::HitTitleRule},
    {L"HitBookId", &SiteRule::HitBookIdRule},
    {L"HitAuthor", &SiteRule::HitAuthorRule},
    {L"HitLatestChapter", &SiteRule::HitLatestChapterRule},
    {L"Charset", &SiteRule::Charset},
    {L"BookPageUrl", &SiteRule::BookPageUrlTemplate},
    {L"BookTitle", &SiteRule::BookTitleRule},
    {L"BookAuthor", &SiteRule::BookAuthorRule},
    {L"BookExtraInfo", &SiteRule::BookExtraInfoRule},
    {L"BookIntro", &SiteRule::BookIntroRule},
    {L"BookCoverUrl", &SiteRule::BookCoverUrlRule},
    {L"BookStatus", &SiteRule::BookStatusRule},
    {L"BookLatestChapter", &SiteRule::BookLatestChapterRule},
    {L"HitPageUrl", &SiteRule::HitPageUrlRule},
    {L"ChapterListLink", &SiteRule::ChapterListLinkRule},
    {L"ChapterUrl", &SiteRule::ChapterUrlRule},
    {L"ChapterListUrl", &SiteRule::ChapterListUrlTemplate},
    {L"SpareTextA", &SiteRule::SpareTextA},
    {L"ChapterList", &SiteRule::ChapterListPattern},
    {L"ChapterTitle", &SiteRule::ChapterTitleRule},
    {L"ChapterId", &SiteRule::ChapterIdRule},
    {L"SpareTextB", &SiteRule::SpareTextB},
    {L"Content", &SiteRule::ContentRule},
    {L"ContentRemoval", &SiteRule::ContentRemovalPatterns},
};
inline constexpr wchar_t kSiteRuleSortColumn[] = L"SortChapters";

}  // namespace lumvel
