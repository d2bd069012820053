#pragma once

// Rule-driven regular expressions: Boost.Regex (perl syntax) on wide text,
// pattern and subject alike, so that no character of a page is lost to a
// code page. A pattern that does not compile, or a match the library gives
// up on (too complex), gives the failure result (an empty string, false, -1),
// never an exception. Stateless and safe on any thread.

#include <boost/regex.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lumvel {

// Put in front of every site-rule pattern before it is compiled.
extern const wchar_t* const RegexOptionPrefix;
// Separates the alternative patterns of one rule text.
extern const wchar_t* const RuleAlternativeSeparator;

// Compiles a pattern as given (perl syntax, default options) into `out`;
// false (out unchanged) when it does not compile or nests too deeply.
bool CompileRegex(const std::wstring& pattern, boost::wregex& out);
// CompileRegex of RegexOptionPrefix + pattern.
bool CompileRulePattern(const std::wstring& pattern, boost::wregex& out);

// The first capture group of the first match of `pattern` in `text`; empty
// when nothing matches, the group took no part, or the search gave up.
std::wstring SearchFirstGroup(const std::wstring& text, const boost::wregex& pattern);

// `literal` with every character that means something in a pattern escaped,
// so that the result matches exactly the literal text.
std::wstring RegexEscape(const std::wstring& literal);

// The literal text that begins every match of a rule pattern, when the
// pattern's text fixes one: it starts with an ASCII mark that is no
// operator and has no other letter case ("<", "&", "\"", ...) and runs up
// to the first operator (a character that a repetition follows is left
// out), in a pattern that holds no "|" and no look-behind. "" when a match
// may begin anywhere.
std::wstring RuleLiteralPrefix(const std::wstring& pattern);

// boost::regex_search of `text` from `start` on, for a pattern whose
// matches all begin with `prefix` (RuleLiteralPrefix; "" for none known),
// compared ignoring case as the pattern does: only the positions that may
// begin it are tried, which on long pages of non-Latin text is many times
// faster than the library's own scan. Finds the same match as the plain
// search; throws what the library throws.
bool SearchFromPrefix(const std::wstring& text, size_t start, const boost::wregex& pattern,
                      const std::wstring& prefix, boost::wsmatch& match);

// boost::regex_replace of every match by "" for a pattern whose matches
// all begin with a character that `mayBegin` accepts: only those positions
// are tried, which is much faster when few characters qualify. The same
// result as the plain replacement; throws what the library throws.
std::wstring RemoveMatchesBeginningWith(const std::wstring& text, const boost::wregex& pattern,
                                        const std::function<bool(wchar_t)>& mayBegin);

// A rule pattern (RegexOptionPrefix in front) compiled once, for removing
// its matches from many texts.
class RuleRemoval {
 public:
  explicit RuleRemoval(const std::wstring& pattern);

  // The text with every match removed, each search starting where the
  // previous match ended. The text unchanged when the pattern did not
  // compile or the library gives up on it.
  std::wstring Apply(const std::wstring& text) const;

 private:
  bool valid_ = false;
  boost::wregex pattern_;
  std::wstring prefix_;  // RuleLiteralPrefix of its text
};

// The alternatives of one rule text, compiled once for many subjects.
// Splitting as ExtractByRule: every piece before a CR LF is an alternative
// (empty pieces included), the piece after the last one only when it is not
// empty. An alternative that does not compile gives nothing.
class CompiledRule {
 public:
  CompiledRule() = default;
  explicit CompiledRule(const std::wstring& rule);

  // The first non-empty first group that the alternatives, in order, find
  // in `text`; empty when none does or the text is empty.
  std::wstring FirstGroup(const std::wstring& text) const;
  // True when the rule text was empty.
  bool Empty() const { return alternatives_.empty(); }

 private:
  struct Alternative {
    bool valid = false;
    boost::wregex pattern;
    std::wstring prefix;  // RuleLiteralPrefix of its text
  };
  std::vector<Alternative> alternatives_;
};

// The first capture group of the first match of RegexOptionPrefix + pattern
// in the text; empty when there is no match, the group took no part, or the
// pattern is invalid.
std::wstring RegexFirstGroup(const std::wstring& text, const std::wstring& pattern);

// Tries the alternatives of a rule text (CompiledRule) in order and returns
// the first non-empty RegexFirstGroup result; empty when none gives one or
// the text or the rule is empty (nothing is compiled then).
std::wstring ExtractByRule(const std::wstring& text, const std::wstring& rule);

// Replaces every match of RegexOptionPrefix + pattern in the text by the
// replacement, read as a perl format ($&, $1, backslash escapes). An invalid
// pattern, or a match the library gives up on, gives an empty string.
std::wstring RegexReplace(const std::wstring& text, const std::wstring& pattern,
                          const std::wstring& replacement);

// Calls `onMatch` with the whole text of every non-empty match of `pattern`
// (compiled by the caller) in `text`, left to right, each search starting
// where the previous match ended; a match of the empty text is stepped past,
// so the walk always ends. Stops after `maxMatches` calls, when onMatch
// returns false, or when the library gives up. Returns the number of calls.
size_t ForEachRegexMatch(const std::wstring& text, const boost::wregex& pattern, size_t maxMatches,
                         const std::function<bool(const std::wstring& match)>& onMatch);

}  // namespace lumvel
