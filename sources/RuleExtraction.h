#pragma once

// The pieces of rule-driven extraction that the site-rule store, the page
// parser and the book downloader share: the two value pipelines, the fixed
// clean-ups of chapter titles and chapter texts, one chapter-list entry,
// addresses found on pages, and the encoding of values for an address
// template. Stateless; any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "database/SiteRule.h"
#include "foundation/Records.h"
#include "foundation/RegexUtil.h"

namespace lumvel {

class HttpTask;

// Most entries one chapter-list page yields; the rest of the page is ignored.
inline constexpr size_t MaxChapterListEntries = 30000;

// ExtractByRule, CleanExtractedText, ReplaceCommonEntities, RemoveFixedTexts,
// then BlankCharacters trimmed from both ends.
std::wstring ExtractRuleValue(const std::wstring& text, const std::wstring& rule);
// The same without RemoveFixedTexts, so that line breaks inside survive.
std::wstring ExtractRuleBlockValue(const std::wstring& text, const std::wstring& rule);
// The same pipeline as ExtractRuleValue on an already extracted value.
std::wstring CleanRuleValue(const std::wstring& value);

// The title with the fixed marks that sites add to chapter titles removed
// everywhere, found ignoring case.
std::wstring RemoveChapterTitleMarks(const std::wstring& title);

// The removal list of a chapter text: every line of `rulePatterns` (split at
// LF; a CR before the LF is dropped, any other last character is kept; an
// empty text after the last LF adds nothing), then the fixed removal
// patterns in their order.
std::vector<std::wstring> ChapterRemovalPatterns(const std::wstring& rulePatterns);

// A link found on a page made absolute against `baseUrl` (ResolveLink), cut
// before the first BodySeparator, and kept only when it is an http(s)
// address; "" otherwise. An empty link gives "".
std::wstring ResolvePageAddress(const std::wstring& link, const std::wstring& baseUrl);

// True when both are http(s) addresses that name the same resource once
// parsed (scheme and host ignoring case, default ports, escapes as libcurl
// normalises them, the same path and query); false when either does not
// parse.
bool SameWebAddress(const std::wstring& a, const std::wstring& b);

// The task's body decoded as a page: UTF-8 when it looks like UTF-8
// (DetectUtf8Charset), else the ANSI code page.
std::wstring DecodePageBody(HttpTask& task);
// The same for a body already taken from its task (HttpTask::GetBodyString).
std::wstring DecodePageBytes(const std::string& body);

// True when the rule's Charset equals the UTF-8 charset name ignoring case
// (the whole text).
bool RuleUsesUtf8(const SiteRule& rule);
// The value percent-encoded for one of the rule's address templates: its
// UTF-8 bytes when RuleUsesUtf8, else its ANSI code page bytes. Every byte
// but ASCII letters, digits and "*-._@" is escaped, so the result can add
// no path, query, fragment or post body to the address.
std::wstring EncodeForTemplate(const SiteRule& rule, const std::wstring& value);

// The ids of the book's chapters marked read in the chapter table of
// BookshelfDb::Instance(), read once for a whole new list.
std::unordered_set<std::wstring> ReadChapterIds(const std::wstring& source,
                                                const std::wstring& bookId);

// A chapter of a book's list as one entry of a list gives it: Source,
// BookId and ContentSource the book's, ReadFlag 1 when `readIds` holds it.
ChapterRecord ListedChapter(const std::wstring& source, const std::wstring& bookId, std::wstring id,
                            std::wstring title, std::wstring url,
                            const std::unordered_set<std::wstring>& readIds);

// The per-entry rules of a chapter list, compiled once for a whole page.
class ChapterEntryRules {
 public:
  explicit ChapterEntryRules(const SiteRule& rule);

  // Cuts one chapter-list entry (the whole text of one list-pattern match):
  // title := ExtractRuleValue of ChapterTitleRule with the title marks
  // removed; id := ChapterIdRule's first group as found; address :=
  // ChapterUrlRule's value through ResolvePageAddress against `baseUrl`.
  // False when the title or the id is empty (the entry is skipped); an empty
  // address does not skip it.
  bool Extract(const std::wstring& entry, const std::wstring& baseUrl, std::wstring& id,
               std::wstring& title, std::wstring& url) const;

 private:
  CompiledRule title_;
  CompiledRule id_;
  CompiledRule url_;
};

// Walks the chapter-list entries of a page: every non-empty match of the
// rule's ChapterListPattern, in page order, at most MaxChapterListEntries of
// them; calls onEntry (id, title, address) for each entry that has a title
// and an id (ChapterEntryRules::Extract against `baseUrl`) until it returns
// false. False when the rule has no list pattern or it does not compile.
using ChapterEntryCallback =
    std::function<bool(std::wstring& id, std::wstring& title, std::wstring& url)>;
bool ForEachChapterEntry(const SiteRule& rule, const std::wstring& page,
                         const std::wstring& baseUrl, const ChapterEntryCallback& onEntry);

}  // namespace lumvel
