/*
 * Turns what a site's rules match on a page into clean values, usable addresses and chapter
 * records. A matched text passes through tag clean-up, entity decoding and trimming; a link is
 * resolved against its page and dropped unless it ends up a web address. For a chapter list, one
 * compiled pattern walks the page and hands each match to the entry rules, which fill id, title
 * and address for the caller's callback. Only the lookup of read chapters touches the database,
 * and its result is passed into the building of each record, so one load serves a whole list.
 */
#include "sources/RuleExtraction.h"

#include "database/Database.h"
#include "foundation/Encoding.h"
#include "foundation/HtmlCleanup.h"
#include "foundation/LinkResolution.h"
#include "foundation/Shell.h"
#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"
#include "http/BodyDecoder.h"
#include "http/CurlSession.h"
#include "http/HttpTask.h"

namespace lumvel {

namespace {

// Marks that sites put into chapter titles (a plea for votes, a "typed by
// hand" tag, a picture-chapter tag); removed from every title.
const wchar_t* const kChapterTitleMarks[] = {L"\uff08\u6c42\u6708\u7968\uff09",
                                             L"\u3010\u624b\u6253\u3011", L"[\u56fe]"};

// Parts of a chapter page that never carry its text: comments, scripts,
// styles, frames and advertisement insertions.
const wchar_t* const kFixedRemovalPatterns[] = {
    L"<!--.*?-->",
    L"<script[^>]*>.*?</script>",
    L"<style[^>]*>.*?</style>",
    L"<iframe[^>]*>.*?</iframe>",
    L"<ins[^>]*>.*?</ins>",
};

std::wstring Trimmed(std::wstring value) {
  TrimLeft(value, BlankCharacters);
  TrimRight(value, BlankCharacters);
  return value;
}

// True when the link starts with a scheme other than http and https
// ("file:", "data:", "ftp:"): such a link is no web page, also where a "/"
// in it would make it look like a path of the site.
bool NamesOtherScheme(const std::wstring& link) {
  const size_t start = link.find_first_not_of(BlankCharacters);
  if (start == std::wstring::npos) return false;
  auto letter = [](wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); };
  // A scheme begins with a letter, so "/book/1.html", "?id=2" and "//host/x" are relative links
  // and pass.
  if (!letter(link[start])) return false;
  size_t end = start + 1;
  // Stops at the first character a scheme cannot hold: in "read/a:b" that is the slash, so the
  // later colon does not count.
  while (end < link.size() && (letter(link[end]) || (link[end] >= L'0' && link[end] <= L'9') ||
                               link[end] == L'+' || link[end] == L'-' || link[end] == L'.')) {
    ++end;
  }
  if (end >= link.size() || link[end] != L':') return false;
  const std::wstring scheme = link.substr(start, end - start);
  return CompareNoCase(scheme, L"http") != 0 && CompareNoCase(scheme, L"https") != 0;
}

}  // namespace

std::wstring CleanRuleValue(const std::wstring& value) {
  // Tags go before entities are decoded; the other way round, an escaped "&lt;b&gt;" in the text
  // would turn into a tag and be removed. Trimming comes last to catch blanks the earlier steps
  // leave at the ends.
  return Trimmed(RemoveFixedTexts(ReplaceCommonEntities(CleanExtractedText(value))));
}

std::wstring ExtractRuleValue(const std::wstring& text, const std::wstring& rule) {
  return CleanRuleValue(ExtractByRule(text, rule));
}

std::wstring ExtractRuleBlockValue(const std::wstring& text, const std::wstring& rule) {
  return Trimmed(ReplaceCommonEntities(CleanExtractedText(ExtractByRule(text, rule))));
}

std::wstring RemoveChapterTitleMarks(const std::wstring& title) {
  std::wstring text = title;
  for (const wchar_t* mark : kChapterTitleMarks) ReplaceAllNoCase(text, mark, L"");
  return text;
}

std::vector<std::wstring> ChapterRemovalPatterns(const std::wstring& rulePatterns) {
  std::vector<std::wstring> patterns;
  size_t start = 0;
  for (;;) {
    const size_t end = rulePatterns.find(L'\n', start);
    if (end == std::wstring::npos) {
      // The text after the last LF. "a\r\nb\n" ends here with start equal to the size, giving just
      // "a" and "b"; "a\n\nb" also yields an empty pattern for its middle line.
      if (start < rulePatterns.size()) patterns.push_back(rulePatterns.substr(start));
      break;
    }
    std::wstring line = rulePatterns.substr(start, end - start);
    // Only a carriage return of a CR LF line end goes; a line ended by LF
    // alone keeps its last character.
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    patterns.push_back(std::move(line));
    start = end + 1;
  }
  for (const wchar_t* fixed : kFixedRemovalPatterns) patterns.emplace_back(fixed);
  return patterns;
}

std::wstring ResolvePageAddress(const std::wstring& link, const std::wstring& baseUrl) {
  if (link.empty() || NamesOtherScheme(link)) return std::wstring();
  std::wstring address = ResolveLink(link, baseUrl);
  // In a request address, BodySeparator divides the address from the post body, so the cut keeps a
  // link on a page from adding a body to the request.
  const size_t separator = address.find(BodySeparator);
  if (separator != std::wstring::npos) address.resize(separator);
  // Tested after the cut, so the text checked is exactly the text returned.
  if (!IsWebAddress(address)) return std::wstring();
  return address;
}

bool SameWebAddress(const std::wstring& a, const std::wstring& b) {
  UrlParts first;
  UrlParts second;
  // An address that does not parse equals nothing, not even itself. SitePageParser then takes the
  // search reply for a single book's page, as it does after a redirect.
  if (!SplitUrl(WideToUtf8(a), first) || !SplitUrl(WideToUtf8(b), second)) return false;
  return first.Scheme == second.Scheme && first.Host == second.Host && first.Port == second.Port &&
         first.Path == second.Path && first.Query == second.Query;
}

std::wstring DecodePageBody(HttpTask& task) { return DecodePageBytes(task.GetBodyString()); }

std::wstring DecodePageBytes(const std::string& body) {
  return DecodeWithCharset(body, DetectUtf8Charset(body));
}

bool RuleUsesUtf8(const SiteRule& rule) {
  // An empty or unfamiliar Charset therefore selects the ANSI code page.
  return CompareNoCase(rule.Charset, Utf8CharsetName) == 0;
}

std::wstring EncodeForTemplate(const SiteRule& rule, const std::wstring& value) {
  return UrlEncode(value, RuleUsesUtf8(rule));
}

std::unordered_set<std::wstring> ReadChapterIds(const std::wstring& source,
                                                const std::wstring& bookId) {
  std::vector<ChapterRecord> read;
  BookshelfDb::Instance().LoadReadChapters(source, bookId, read);
  // A set keeps the lookup for each entry cheap, as a page can list up to 30000 chapters.
  std::unordered_set<std::wstring> ids;
  for (const ChapterRecord& chapter : read) ids.insert(chapter.ChapterId);
  return ids;
}

ChapterRecord ListedChapter(const std::wstring& source, const std::wstring& bookId, std::wstring id,
                            std::wstring title, std::wstring url,
                            const std::unordered_set<std::wstring>& readIds) {
  ChapterRecord chapter;
  chapter.Source = source;
  chapter.BookId = bookId;
  chapter.ContentSource = source;
  // Must stay ahead of the move of id below; afterwards the lookup would search for a moved-from
  // string.
  chapter.ReadFlag = readIds.count(id) != 0 ? 1 : 0;
  chapter.ChapterId = std::move(id);
  chapter.ChapterName = std::move(title);
  chapter.ChapterUrl = std::move(url);
  return chapter;
}

ChapterEntryRules::ChapterEntryRules(const SiteRule& rule)
    : title_(rule.ChapterTitleRule), id_(rule.ChapterIdRule), url_(rule.ChapterUrlRule) {}

bool ChapterEntryRules::Extract(const std::wstring& entry, const std::wstring& baseUrl,
                                std::wstring& id, std::wstring& title, std::wstring& url) const {
  // Blanks left beside a removed mark go too.
  title = Trimmed(RemoveChapterTitleMarks(CleanRuleValue(title_.FirstGroup(entry))));
  // Unlike the title, the id is neither cleaned nor trimmed. Read flags are found by exact
  // comparison with stored ids, so changing its form here would lose them.
  id = id_.FirstGroup(entry);
  // On false, url still holds the previous entry's address while title and id are already
  // overwritten; use the outputs only after true.
  if (title.empty() || id.empty()) return false;
  url = ResolvePageAddress(url_.FirstGroup(entry), baseUrl);
  return true;
}

bool ForEachChapterEntry(const SiteRule& rule, const std::wstring& page,
                         const std::wstring& baseUrl, const ChapterEntryCallback& onEntry) {
  if (rule.ChapterListPattern.empty()) return false;
  boost::wregex listPattern;
  if (!CompileRulePattern(rule.ChapterListPattern, listPattern)) return false;
  const ChapterEntryRules entryRules(rule);
  // Shared by all entries. The callback may move from them, because Extract assigns all three
  // again before the next call.
  std::wstring id;
  std::wstring title;
  std::wstring url;
  ForEachRegexMatch(page, listPattern, MaxChapterListEntries, [&](const std::wstring& entry) {
    // A skipped entry continues the walk but still counts towards MaxChapterListEntries.
    if (!entryRules.Extract(entry, baseUrl, id, title, url)) return true;
    return onEntry(id, title, url);
  });
  // Also true when nothing matched or the callback stopped early; a caller that needs to know must
  // keep track in its callback.
  return true;
}

}  // namespace lumvel
