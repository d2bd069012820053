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

}  // namespace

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
    if (boost::regex_search(text, match, pattern) && match.size() > 1 && match[1].matched) {
      return match[1].str();
    }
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
    alternatives_.push_back(std::move(alternative));
    if (end == std::wstring::npos) break;
    start = end + separator.size();
  }
}

std::wstring CompiledRule::FirstGroup(const std::wstring& text) const {
  if (text.empty()) return std::wstring();
  for (const Alternative& alternative : alternatives_) {
    if (!alternative.valid) continue;
    std::wstring value = SearchFirstGroup(text, alternative.pattern);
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
