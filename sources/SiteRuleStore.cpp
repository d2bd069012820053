#include "sources/SiteRuleStore.h"

#include <algorithm>
#include <unordered_set>

#include "database/Database.h"
#include "foundation/AppFolders.h"
#include "foundation/RegexUtil.h"
#include "foundation/StringUtil.h"
#include "sources/RuleExtraction.h"

namespace lumvel {

namespace {

bool Contains(const std::wstring& text, const wchar_t* placeholder) {
  return FindNoCase(text, placeholder) >= 0;
}

// `content` with every match of each removal pattern taken out. A pattern
// that does not compile, or that the library gives up on, is passed over:
// a broken rule line never costs the chapter its text.
std::wstring RemoveMatches(std::wstring content, const std::vector<std::wstring>& patterns) {
  for (const std::wstring& pattern : patterns) {
    boost::wregex compiled;
    if (!CompileRulePattern(pattern, compiled)) continue;
    try {
      content = boost::regex_replace(content, compiled, std::wstring());
    } catch (const std::exception&) {
    }
  }
  return content;
}

}  // namespace

SiteRuleStore& SiteRuleStore::Instance() {
  static SiteRuleStore store;
  return store;
}

void SiteRuleStore::Load() { LoadFromFile(DatabasePath()); }

void SiteRuleStore::LoadFromFile(const std::wstring& path) {
  // A short-lived connection of its own; a failed open reads no rule.
  BookshelfDb db;
  if (!path.empty()) db.Open(path);
  db.LoadSiteRules(rules_);
  db.Close();
}

void SiteRuleStore::SetRules(std::vector<SiteRule> rules) { rules_ = std::move(rules); }

SiteRule SiteRuleStore::FindRule(const std::wstring& source) const {
  if (source.empty()) return SiteRule();
  for (const SiteRule& rule : rules_) {
    if (CompareNoCase(rule.Source, source) == 0) return rule;
  }
  return SiteRule();
}

std::wstring SiteRuleStore::BuildUrlFromTemplate(const std::wstring& source,
                                                 const std::wstring& bookId) const {
  if (bookId.empty() || source.empty()) return std::wstring();
  const SiteRule rule = FindRule(source);
  if (rule.Source.empty()) return std::wstring();
  std::wstring url = rule.BookPageUrlTemplate;
  ReplaceAllNoCase(url, kBookIdPlaceholder, EncodeForTemplate(rule, bookId).c_str());
  return url;
}

std::wstring SiteRuleStore::BuildUrlFromTemplate2(const std::wstring& source,
                                                  const std::wstring& bookId,
                                                  const std::wstring& urlKey) const {
  if (source.empty()) return std::wstring();
  const SiteRule rule = FindRule(source);
  if (rule.Source.empty()) return std::wstring();
  std::wstring url = rule.ChapterListUrlTemplate;
  if (Contains(url, kBookIdPlaceholder) && bookId.empty()) return std::wstring();
  if (Contains(url, kUrlKeyPlaceholder) && urlKey.empty()) return std::wstring();
  ReplaceAllNoCase(url, kBookIdPlaceholder, EncodeForTemplate(rule, bookId).c_str());
  ReplaceAllNoCase(url, kUrlKeyPlaceholder, EncodeForTemplate(rule, urlKey).c_str());
  return url;
}

std::wstring SiteRuleStore::GetCharset(const std::wstring& source) const {
  if (source.empty()) return std::wstring();
  return FindRule(source).Charset;
}

#define LUMVEL_RULE_FIELD_EXTRACTOR(Name, Field, Pipeline)                                       \
  std::wstring SiteRuleStore::Name(const std::wstring& page, const std::wstring& source) const { \
    const SiteRule rule = FindRule(source);                                                      \
    if (rule.Source.empty()) return std::wstring();                                              \
    return Pipeline(page, rule.Field);                                                           \
  }

LUMVEL_RULE_FIELD_EXTRACTOR(ExtractBookIntro, BookIntroRule, ExtractRuleBlockValue)
LUMVEL_RULE_FIELD_EXTRACTOR(ExtractBookExtraInfo, BookExtraInfoRule, ExtractRuleValue)
LUMVEL_RULE_FIELD_EXTRACTOR(ExtractBookStatus, BookStatusRule, ExtractRuleValue)
LUMVEL_RULE_FIELD_EXTRACTOR(ExtractBookAuthor, BookAuthorRule, ExtractRuleValue)
LUMVEL_RULE_FIELD_EXTRACTOR(ExtractBookCoverUrl, BookCoverUrlRule, ExtractRuleValue)
LUMVEL_RULE_FIELD_EXTRACTOR(ExtractBookLatestChapter, BookLatestChapterRule, ExtractRuleValue)
LUMVEL_RULE_FIELD_EXTRACTOR(ExtractChapterListLink, ChapterListLinkRule, ExtractRuleValue)

#undef LUMVEL_RULE_FIELD_EXTRACTOR

std::wstring SiteRuleStore::ExtractChapterContent(const std::wstring& source,
                                                  const std::wstring& page) const {
  const SiteRule rule = FindRule(source);
  if (rule.Source.empty()) return std::wstring();
  std::wstring content = rule.ContentRule.empty() ? page : ExtractByRule(page, rule.ContentRule);
  return RemoveMatches(std::move(content), ChapterRemovalPatterns(rule.ContentRemovalPatterns));
}

void SiteRuleStore::ExtractChapterList(const std::wstring& bookId, const std::wstring& source,
                                       const std::wstring& page,
                                       std::vector<ChapterRecord>& chapters,
                                       std::wstring& lastTitle) const {
  const SiteRule rule = FindRule(source);
  if (rule.ChapterListPattern.empty()) return;

  BookshelfDb& db = BookshelfDb::Instance();
  const std::wstring baseUrl = db.GetBookChapterListUrl(source, bookId);
  // One read of the book's read chapters instead of one per entry.
  std::vector<ChapterRecord> read;
  db.LoadReadChapters(source, bookId, read);
  std::unordered_set<std::wstring> readIds;
  for (const ChapterRecord& chapter : read) readIds.insert(chapter.ChapterId);

  ForEachChapterEntry(rule, page, baseUrl,
                      [&](std::wstring& id, std::wstring& title, std::wstring& url) {
                        ChapterRecord chapter;
                        chapter.Source = source;
                        chapter.BookId = bookId;
                        chapter.ContentSource = source;
                        chapter.ReadFlag = readIds.count(id) != 0 ? 1 : 0;
                        chapter.ChapterId = std::move(id);
                        chapter.ChapterName = title;
                        chapter.ChapterUrl = std::move(url);
                        lastTitle = std::move(title);
                        chapters.push_back(std::move(chapter));
                        return true;
                      });
  if (rule.SortChapters) std::stable_sort(chapters.begin(), chapters.end(), ChapterIdLess);
}

}  // namespace lumvel
