#include "foundation/RegexUtil.h"

namespace lumvel {

const wchar_t* const RegexOptionPrefix = L"(?is)";
const wchar_t* const RuleAlternativeSeparator = L"\r\n";

namespace {

// Deepest group nesting accepted; the library's parser recurses per level.
constexpr int kMaxGroupDepth = 200;

bool NestingWithinLimit(const std::wstring& pattern) {
  int depth = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const wchar_t c = pattern[i];
    if (c == L'\\') {
      ++i;
    } else if (c == L'(') {
      if (++depth > kMaxGroupDepth) return false;
    } else if (c == L')' && depth > 0) {
      --depth;
    }
  }
  return true;
}

// The first group of a match; "" when it took no part.
std::wstring FirstGroupOf(const boost::wsmatch& match) {
  return match.size() > 1 && match[1].matched ? match[1].str() : std::wstring();
}

}  // namespace

std::wstring RuleLiteralPrefix(const std::wstring& pattern) {
  // Marks that stand for themselves at the start of a perl pattern and that
  // no other character equals ignoring case.
  static const std::wstring kMarks = L"<>\"'=/!@%&,;:~`_-";
  static const std::wstring kOperators = L"\\^$.|?*+()[]{}#";
  static const std::wstring kRepeats = L"*+?{";
  if (pattern.empty() || kMarks.find(pattern[0]) == std::wstring::npos) return std::wstring();
  // An alternative, or a look-behind that could read before the start,
  // would let a match begin elsewhere or see more than the match.
  if (pattern.find(L'|') != std::wstring::npos) return std::wstring();
  if (pattern.find(L"(?<") != std::wstring::npos) return std::wstring();
  size_t end = 0;
  while (end < pattern.size() && pattern[end] >= 0x20 && pattern[end] < 0x7F &&
         kOperators.find(pattern[end]) == std::wstring::npos) {
    ++end;
  }
  // A repetition makes the character before it optional.
  if (end < pattern.size() && kRepeats.find(pattern[end]) != std::wstring::npos) --end;
  return pattern.substr(0, end);
}

namespace {

// The leftmost match from `start` on, trying only the positions that
// `next` (the first candidate at or after a position, npos for none)
// gives, in order: the first that an anchored match succeeds at is the
// match the plain search finds, when every match begins at a candidate.
template <typename NextCandidate>
bool SearchCandidates(const std::wstring& text, size_t start, const boost::wregex& pattern,
                      boost::wsmatch& match, NextCandidate next) {
  for (size_t at = next(start); at != std::wstring::npos; at = next(at + 1)) {
    const auto flags =
        boost::match_continuous | (at > 0 ? boost::match_prev_avail : boost::match_default);
    if (boost::regex_search(text.cbegin() + at, text.cend(), match, pattern, flags,
                            text.cbegin())) {
      return true;
    }
  }
  return false;
}

// regex_replace by "" through SearchCandidates; a match is never empty
// (it holds its first character), so every step moves on.
template <typename NextCandidate>
std::wstring RemoveCandidates(const std::wstring& text, const boost::wregex& pattern,
                              NextCandidate next) {
  std::wstring out;
  size_t kept = 0;  // text before this is handled
  boost::wsmatch match;
  while (kept <= text.size() && SearchCandidates(text, kept, pattern, match, next)) {
    const size_t at = static_cast<size_t>(match[0].first - text.cbegin());
    const size_t end = static_cast<size_t>(match[0].second - text.cbegin());
    out.append(text, kept, at - kept);
    kept = end > at ? end : at + 1;
    if (end == at) out += text[at];  // cannot happen; never loop on it
  }
  if (kept < text.size()) out.append(text, kept, std::wstring::npos);
  return out;
}

// The candidates of a literal prefix: its first character, where the
// characters after it do not differ from the prefix's as ASCII letters
// ignoring case (what else the pattern takes as equal is left to it).
struct PrefixCandidates {
  const std::wstring& text;
  const std::wstring& prefix;
  size_t operator()(size_t from) const {
    auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c + (L'a' - L'A') : c; };
    for (size_t at = text.find(prefix[0], from); at != std::wstring::npos;
         at = text.find(prefix[0], at + 1)) {
      if (text.size() - at < prefix.size()) return std::wstring::npos;
      bool possible = true;
      for (size_t i = 1; i < prefix.size() && possible; ++i) {
        const wchar_t c = text[at + i];
        possible = c >= 0x80 || lower(c) == lower(prefix[i]);
      }
      if (possible) return at;
    }
    return std::wstring::npos;
  }
};

}  // namespace

bool SearchFromPrefix(const std::wstring& text, size_t start, const boost::wregex& pattern,
                      const std::wstring& prefix, boost::wsmatch& match) {
  if (start > text.size()) return false;
  if (prefix.empty()) {
    return boost::regex_search(text.cbegin() + start, text.cend(), match, pattern,
                               start > 0 ? boost::match_prev_avail : boost::match_default,
                               text.cbegin());
  }
  return SearchCandidates(text, start, pattern, match, PrefixCandidates{text, prefix});
}

std::wstring RemoveMatchesBeginningWith(const std::wstring& text, const boost::wregex& pattern,
                                        const std::function<bool(wchar_t)>& mayBegin) {
  return RemoveCandidates(text, pattern, [&](size_t from) {
    for (size_t at = from; at < text.size(); ++at) {
      if (mayBegin(text[at])) return at;
    }
    return std::wstring::npos;
  });
}

RuleRemoval::RuleRemoval(const std::wstring& pattern) : prefix_(RuleLiteralPrefix(pattern)) {
  valid_ = CompileRulePattern(pattern, pattern_);
}

std::wstring RuleRemoval::Apply(const std::wstring& text) const {
  if (!valid_) return text;
  try {
    if (prefix_.empty()) return boost::regex_replace(text, pattern_, std::wstring());
    return RemoveCandidates(text, pattern_, PrefixCandidates{text, prefix_});
  } catch (const std::exception&) {
    return text;
  }
}

bool CompileRegex(const std::wstring& pattern, boost::wregex& out) {
  if (!NestingWithinLimit(pattern)) return false;
  try {
    boost::wregex compiled(pattern, boost::regex::perl);
    out.swap(compiled);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool CompileRulePattern(const std::wstring& pattern, boost::wregex& out) {
  return CompileRegex(RegexOptionPrefix + pattern, out);
}

std::wstring SearchFirstGroup(const std::wstring& text, const boost::wregex& pattern) {
  try {
    boost::wsmatch match;
    if (boost::regex_search(text, match, pattern)) return FirstGroupOf(match);
  } catch (const std::exception&) {
    // The library gave up on the match (too complex, out of memory).
  }
  return std::wstring();
}

std::wstring RegexEscape(const std::wstring& literal) {
  static const std::wstring kSpecial = L"\\^$.|?*+()[]{}-/#&~ \t\r\n";
  std::wstring out;
  out.reserve(literal.size() * 2);
  for (wchar_t c : literal) {
    if (kSpecial.find(c) != std::wstring::npos) {
      if (c == L'\t') {
        out += L"\\t";
      } else if (c == L'\r') {
        out += L"\\r";
      } else if (c == L'\n') {
        out += L"\\n";
      } else {
        out += L'\\';
        out += c;
      }
    } else {
      out += c;
    }
  }
  return out;
}

CompiledRule::CompiledRule(const std::wstring& rule) {
  const std::wstring separator = RuleAlternativeSeparator;
  size_t start = 0;
  for (;;) {
    const size_t end = rule.find(separator, start);
    // The piece after the last separator counts only when not empty.
    if (end == std::wstring::npos && start >= rule.size()) break;
    const std::wstring piece =
        end == std::wstring::npos ? rule.substr(start) : rule.substr(start, end - start);
    Alternative alternative;
    alternative.valid = CompileRulePattern(piece, alternative.pattern);
    alternative.prefix = RuleLiteralPrefix(piece);
    alternatives_.push_back(std::move(alternative));
    if (end == std::wstring::npos) break;
    start = end + separator.size();
  }
}

std::wstring CompiledRule::FirstGroup(const std::wstring& text) const {
  if (text.empty()) return std::wstring();
  for (const Alternative& alternative : alternatives_) {
    if (!alternative.valid) continue;
    std::wstring value;
    try {
      boost::wsmatch match;
      if (SearchFromPrefix(text, 0, alternative.pattern, alternative.prefix, match)) {
        value = FirstGroupOf(match);
      }
    } catch (const std::exception&) {
      // The library gave up on this alternative; the next may still serve.
    }
    if (!value.empty()) return value;
  }
  return std::wstring();
}

std::wstring RegexFirstGroup(const std::wstring& text, const std::wstring& pattern) {
  boost::wregex compiled;
  if (!CompileRulePattern(pattern, compiled)) return std::wstring();
  return SearchFirstGroup(text, compiled);
}

std::wstring ExtractByRule(const std::wstring& text, const std::wstring& rule) {
  if (text.empty() || rule.empty()) return std::wstring();
  return CompiledRule(rule).FirstGroup(text);
}

std::wstring RegexReplace(const std::wstring& text, const std::wstring& pattern,
                          const std::wstring& replacement) {
  boost::wregex compiled;
  if (!CompileRulePattern(pattern, compiled)) return std::wstring();
  try {
    return boost::regex_replace(text, compiled, replacement);
  } catch (const std::exception&) {
    return std::wstring();
  }
}

size_t ForEachRegexMatch(const std::wstring& text, const boost::wregex& pattern, size_t maxMatches,
                         const std::function<bool(const std::wstring& match)>& onMatch) {
  size_t calls = 0;
  if (maxMatches == 0) return calls;
  try {
    // The iterator starts each search where the previous match ended and
    // steps past a match of the empty text, so the walk always ends.
    for (boost::wsregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
      const auto& whole = (*it)[0];
      if (whole.length() == 0) continue;
      ++calls;
      if (!onMatch(whole.str()) || calls >= maxMatches) break;
    }
  } catch (const std::exception&) {
    // The library gave up on a match: the entries found so far stand.
  }
  return calls;
}

}  // namespace lumvel
