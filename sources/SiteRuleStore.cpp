/*
 * Keeps the site rules in one vector and their compiled chapter-text patterns in a second, and
 * answers lookups by source name. Loading from the database and SetRules both end in
 * CompileContentPatterns, so an index found in the rules is good for the patterns too. Address
 * building and page-field extraction work on a copy of the matching rule, while chapter text is
 * cut out with the compiled patterns. Chapter lists also draw on the shared bookshelf database for
 * the stored list address and the chapters already read.
 */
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

// FindNoCase gives a position, so 0 is a hit at the very start of the text. Case is ignored here
// because ReplaceAllNoCase ignores it when it fills the placeholder in.
bool Contains(const std::wstring& text, const wchar_t* placeholder) {
  return FindNoCase(text, placeholder) >= 0;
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
  // An empty path skips the open and then takes the same way as a failed one, through
  // LoadSiteRules on a closed connection.
  if (!path.empty()) db.Open(path);
  db.LoadSiteRules(rules_);
  db.Close();
  CompileContentPatterns();
}

void SiteRuleStore::SetRules(std::vector<SiteRule> rules) {
  rules_ = std::move(rules);
  CompileContentPatterns();
}

// A removal pattern that does not compile, or that the library gives up
// on, is passed over: a broken rule line never costs the chapter its text.
SiteRuleStore::ContentPatterns::ContentPatterns(const SiteRule& rule) : content(rule.ContentRule) {
  // The order of the patterns is kept, since ExtractChapterContent runs each one on what the
  // previous one left.
  for (const std::wstring& pattern : ChapterRemovalPatterns(rule.ContentRemovalPatterns)) {
    removals.emplace_back(pattern);
  }
}

// A rule without a ContentRule still gets an entry; skipping it would shift the later ones against
// rules_ and give a source the patterns of another.
void SiteRuleStore::CompileContentPatterns() {
  content_.clear();
  content_.reserve(rules_.size());
  for (const SiteRule& rule : rules_) content_.emplace_back(rule);
}

// The scan runs in load order, so of two rules with the same name the earlier one wins. An empty
// name is refused first, or it would match a rule whose Source is empty.
int SiteRuleStore::FindRuleIndex(const std::wstring& source) const {
  if (source.empty()) return -1;
  for (size_t i = 0; i < rules_.size(); ++i) {
    if (CompareNoCase(rules_[i].Source, source) == 0) return static_cast<int>(i);
  }
  return -1;
}

// Callers tell "no rule" by the empty Source of the default rule.
SiteRule SiteRuleStore::FindRule(const std::wstring& source) const {
  const int index = FindRuleIndex(source);
  return index < 0 ? SiteRule() : rules_[index];
}

// An empty book id is refused even when the template has no placeholder for it, unlike in
// BuildUrlFromTemplate2.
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
  // These checks need the template as stored: once the placeholders are replaced, an empty value
  // could no longer be told from a filled one. A template that names only the URL key thus works
  // with an empty book id.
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

// Defines one extractor method: Name is the method, Field the SiteRule member holding its rule,
// Pipeline the function that applies that rule to the page.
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
  // The index is needed instead of a rule copy, because it also selects the entry of content_.
  const int index = FindRuleIndex(source);
  if (index < 0) return std::wstring();
  const ContentPatterns& patterns = content_[index];
  std::wstring content = patterns.content.Empty() ? page : patterns.content.FirstGroup(page);
  for (const RuleRemoval& removal : patterns.removals) content = removal.Apply(content);
  return content;
}

void SiteRuleStore::ExtractChapterList(const std::wstring& bookId, const std::wstring& source,
                                       const std::wstring& page,
                                       std::vector<ChapterRecord>& chapters,
                                       std::wstring& lastTitle) const {
  // This one test covers a missing rule as well, since the default rule has an empty pattern. Both
  // outputs are then left as they were.
  const SiteRule rule = FindRule(source);
  if (rule.ChapterListPattern.empty()) return;

  const std::wstring baseUrl = BookshelfDb::Instance().GetBookChapterListUrl(source, bookId);
  // One read of the book's read chapters instead of one per entry.
  const std::unordered_set<std::wstring> readIds = ReadChapterIds(source, bookId);

  ForEachChapterEntry(
      rule, page, baseUrl, [&](std::wstring& id, std::wstring& title, std::wstring& url) {
        // The title has to be copied before the call below moves it away.
        lastTitle = title;
        chapters.push_back(ListedChapter(source, bookId, std::move(id), std::move(title),
                                         std::move(url), readIds));
        return true;
      });
  // lastTitle was set in page order, so after sorting it need not be the title of the last record.
  if (rule.SortChapters) std::stable_sort(chapters.begin(), chapters.end(), ChapterIdLess);
}

}  // namespace lumvel
