#pragma once

// The process-wide store of site rules, loaded once from the rules table of
// the program's database, and the rule-driven extraction of values, chapter
// lists and chapter texts from decoded pages.
//
// Load runs before any thread that reads the store exists (start-up, the
// upgrade run); afterwards every operation only reads, so the store has no
// lock and may be used from any thread. Every lookup returns a copy.

#include <cstddef>
#include <string>
#include <vector>

#include "database/SiteRule.h"
#include "foundation/Records.h"
#include "foundation/RegexUtil.h"

namespace lumvel {

class SiteRuleStore {
 public:
  // The one store of the process, created empty on first use and destroyed
  // at process exit.
  static SiteRuleStore& Instance();

  // An empty store (tests and tools may keep their own).
  SiteRuleStore() = default;
  virtual ~SiteRuleStore() = default;
  SiteRuleStore(const SiteRuleStore&) = delete;
  SiteRuleStore& operator=(const SiteRuleStore&) = delete;

  // Replaces the rules with every row of the rules table of DatabasePath();
  // a file that cannot be opened, or lacks the table, leaves the store empty.
  void Load();
  // The same for the database file at `path`.
  void LoadFromFile(const std::wstring& path);
  // Replaces the rules with `rules` (tests, tools).
  void SetRules(std::vector<SiteRule> rules);
  size_t RuleCount() const { return rules_.size(); }

  // A copy of the first rule whose Source equals `source` ignoring case; a
  // default (empty) rule when the name is empty or has no rule.
  SiteRule FindRule(const std::wstring& source) const;

  // The book-page address: BookPageUrlTemplate with the book-id placeholder
  // replaced by the URL-encoded book id (UTF-8 when the rule's Charset is
  // utf-8, else the ANSI code page), so that a key never adds a path, a query
  // or a post body. "" when the source or the book id is empty or the source
  // has no rule.
  std::wstring BuildUrlFromTemplate(const std::wstring& source, const std::wstring& bookId) const;

  // The chapter-list address: ChapterListUrlTemplate with the book-id and
  // URL-key placeholders replaced by the URL-encoded values. "" when the
  // source is empty or has no rule, or when a placeholder that occurs has an
  // empty value; a template without placeholders comes back unchanged.
  std::wstring BuildUrlFromTemplate2(const std::wstring& source, const std::wstring& bookId,
                                     const std::wstring& urlKey) const;

  // The rule's Charset; "" when the source is empty or has no rule.
  std::wstring GetCharset(const std::wstring& source) const;

  // ---- Fields of a book's information page ----
  // Each takes the decoded page and the source name and gives the cleaned
  // value (ExtractRuleValue; the introduction ExtractRuleBlockValue, which
  // keeps its line breaks); "" when the source has no rule or nothing is
  // found. Links come back as found: the caller makes them absolute.
  std::wstring ExtractBookIntro(const std::wstring& page, const std::wstring& source) const;
  std::wstring ExtractBookExtraInfo(const std::wstring& page, const std::wstring& source) const;
  std::wstring ExtractBookStatus(const std::wstring& page, const std::wstring& source) const;
  std::wstring ExtractBookAuthor(const std::wstring& page, const std::wstring& source) const;
  std::wstring ExtractBookCoverUrl(const std::wstring& page, const std::wstring& source) const;
  std::wstring ExtractBookLatestChapter(const std::wstring& page, const std::wstring& source) const;
  std::wstring ExtractChapterListLink(const std::wstring& page, const std::wstring& source) const;

  // ---- Whole pages ----

  // The chapter text of a chapter page: ContentRule's value (the whole page
  // when the rule has none) with the matches of the rule's removal patterns
  // and of the fixed removal patterns taken out; no entity decoding or
  // trimming. "" when the source has no rule.
  std::wstring ExtractChapterContent(const std::wstring& source, const std::wstring& page) const;

  // Appends one record per chapter entry of a chapter-list page (entries
  // without a title or an id are skipped; at most MaxChapterListEntries) and
  // sets `lastTitle` to the title of the last entry appended. Addresses are
  // resolved against the book's stored chapter-list address, cut before a
  // post body and kept only when they are http(s). Read flags come from the
  // chapter table of BookshelfDb::Instance(). With the rule's SortChapters
  // set, the whole vector is sorted by ChapterIdLess (stable). Does nothing
  // when the source has no rule or the rule has no ChapterListPattern.
  void ExtractChapterList(const std::wstring& bookId, const std::wstring& source,
                          const std::wstring& page, std::vector<ChapterRecord>& chapters,
                          std::wstring& lastTitle) const;

 private:
  // The chapter-text patterns of one rule, compiled once when the rules
  // are loaded: every chapter of a download runs them.
  struct ContentPatterns {
    explicit ContentPatterns(const SiteRule& rule);
    CompiledRule content;
    std::vector<RuleRemoval> removals;
  };

  // Index of the rule FindRule would copy; -1 when none.
  int FindRuleIndex(const std::wstring& source) const;
  void CompileContentPatterns();

  std::vector<SiteRule> rules_;
  std::vector<ContentPatterns> content_;  // one per rule, in the same order
};

}  // namespace lumvel
