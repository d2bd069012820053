#pragma once

// Rule-driven regular expressions: Boost.Regex (perl syntax) on ANSI copies
// of pattern and subject. A pattern that does not compile, or a match the
// library gives up on, gives the failure result (an empty string), never an
// exception. Stateless and safe on any thread.

#include <boost/regex.hpp>
#include <string>

namespace lumvel {

// Put in front of every site-rule pattern before it is compiled.
extern const wchar_t* const RegexOptionPrefix;
// The ANSI form of RegexOptionPrefix, for callers that compile a rule's
// pattern themselves.
extern const char* const RegexOptionPrefixAnsi;
// Separates the alternative patterns of one rule text.
extern const wchar_t* const RuleAlternativeSeparator;

// Compiles an ANSI pattern with the default perl options into `out`; false
// (out unchanged) when it does not compile.
bool CompileAnsiRegex(const std::string& pattern, boost::regex& out);

// The first capture group of the first match of `pattern` in `ansiText`
// (both ANSI); empty when nothing matches, the group took no part, or the
// search failed. For callers that search one converted page many times.
std::string SearchFirstGroupAnsi(const std::string& ansiText, const boost::regex& pattern);

// The first capture group of the first match of RegexOptionPrefix + pattern
// in the text; empty when there is no match, the group took no part, or the
// pattern is invalid.
std::wstring RegexFirstGroup(const std::wstring& text, const std::wstring& pattern);

// Tries the alternatives of a rule text (one pattern per line, CR LF
// separated; an empty last piece is no alternative) in order and returns
// the first non-empty RegexFirstGroup result; empty when none gives one or
// the text or the rule is empty.
std::wstring ExtractByRule(const std::wstring& text, const std::wstring& rule);

// Replaces every match of RegexOptionPrefix + pattern in the text by the
// replacement, read as a perl format ($&, $1, backslash escapes). An invalid
// pattern gives an empty string.
std::wstring RegexReplace(const std::wstring& text, const std::wstring& pattern,
                          const std::wstring& replacement);

}  // namespace lumvel
