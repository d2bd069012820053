#include "foundation/RegexUtil.h"

#include "foundation/TextConvert.h"

namespace lumvel {

const wchar_t* const RegexOptionPrefix = L"(?is)";
const char* const RegexOptionPrefixAnsi = "(?is)";
const wchar_t* const RuleAlternativeSeparator = L"\r\n";

namespace {

// Deepest group nesting accepted; the library's parser recurses per level.
constexpr int kMaxGroupDepth = 200;

bool NestingWithinLimit(const std::string& pattern) {
  int depth = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      ++i;
    } else if (c == '(') {
      if (++depth > kMaxGroupDepth) return false;
    } else if (c == ')' && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace

bool CompileAnsiRegex(const std::string& pattern, boost::regex& out) {
  if (!NestingWithinLimit(pattern)) return false;
  try {
    boost::regex compiled(pattern, boost::regex::perl);
    out.swap(compiled);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string SearchFirstGroupAnsi(const std::string& ansiText, const boost::regex& pattern) {
  try {
    boost::smatch match;
    if (boost::regex_search(ansiText, match, pattern) && match.size() > 1 && match[1].matched) {
      return match[1].str();
    }
  } catch (const std::exception&) {
    // The library gave up on the match (too complex, out of memory).
  }
  return std::string();
}

std::wstring RegexFirstGroup(const std::wstring& text, const std::wstring& pattern) {
  boost::regex compiled;
  if (!CompileAnsiRegex(WideToAnsi(RegexOptionPrefix + pattern), compiled)) return std::wstring();
  const std::string group = SearchFirstGroupAnsi(WideToAnsi(text), compiled);
  return group.empty() ? std::wstring() : NarrowToWide(group);
}

std::wstring ExtractByRule(const std::wstring& text, const std::wstring& rule) {
  if (text.empty() || rule.empty()) return std::wstring();
  const std::wstring separator = RuleAlternativeSeparator;
  size_t start = 0;
  for (;;) {
    const size_t end = rule.find(separator, start);
    if (end == std::wstring::npos) {
      // The piece after the last separator counts only when not empty.
      if (start < rule.size()) return RegexFirstGroup(text, rule.substr(start));
      return std::wstring();
    }
    std::wstring value = RegexFirstGroup(text, rule.substr(start, end - start));
    if (!value.empty()) return value;
    start = end + separator.size();
  }
}

std::wstring RegexReplace(const std::wstring& text, const std::wstring& pattern,
                          const std::wstring& replacement) {
  boost::regex compiled;
  if (!CompileAnsiRegex(WideToAnsi(RegexOptionPrefix + pattern), compiled)) return std::wstring();
  try {
    return NarrowToWide(boost::regex_replace(WideToAnsi(text), compiled, WideToAnsi(replacement)));
  } catch (const std::exception&) {
    return std::wstring();
  }
}

}  // namespace lumvel
