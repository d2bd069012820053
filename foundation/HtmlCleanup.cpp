#include "foundation/HtmlCleanup.h"

#include <bitset>
#include <boost/regex.hpp>
#include <cstdint>

#include "foundation/FileSystem.h"
#include "foundation/ModuleResources.h"
#include "foundation/RegexUtil.h"
#include "foundation/StringUtil.h"

namespace lumvel {

const wchar_t* const BlankCharacters = L" \t\r\n\u3000";

namespace {

// Script and style blocks, comments and tags.
const wchar_t* const kValueMarkupPattern =
    L"<script.*?</script>|<style.*?</style>|<!--.*?-->|<[/\\w][^>]*>";
// Line-break tags and other tags of short texts.
const wchar_t* const kBlockMarkupPattern = L"<br\\s*/?>|<[^<>]*>";
// Blanks at the very start and the very end.
const wchar_t* const kOuterBlankPattern = L"\\A\\s+|\\s+\\z";

struct EntityPair {
  const wchar_t* entity;
  const wchar_t* character;
};
const EntityPair kEntities[] = {
    {L"&nbsp;", L" "}, {L"&quot;", L"\""}, {L"&lt;", L"<"},  {L"&gt;", L">"},
    {L"&amp;", L"&"},  {L"&apos;", L"'"},  {L"&#39;", L"'"},
};

const wchar_t* const kRemovedCharacters[] = {L"\n", L"\r", L"\t"};

const wchar_t* const kPlaceholderOpen = L"{#";
const wchar_t* const kPlaceholderClose = L"#}";
// Each takes the escaped attribute name.
const wchar_t* const kQuotedAttributeFormat = L"\\b%s\\s*=\\s*([\"'])(.*?)\\1";
const wchar_t* const kBareAttributeFormat = L"%s\\s*=([^\\s>\"']+)";

const wchar_t* const kChapterLeadingBlanks = L"^\\s+";
const wchar_t* const kChapterTrailingBlanks = L"\\s+$";
const wchar_t* const kChapterLead = L"\u3000\u3000";

const wchar_t* const kPictureTagPattern = L"(?i)<img\\s[^>]*?src\\s*=\\s*[^\\s>]";
const wchar_t* const kLocalPicturePattern = L"(?i)<img\\s[^>]*src\\s*=\\s*[\"']?(\\.\\./|file:)";

bool Search(const std::wstring& text, const wchar_t* pattern) {
  boost::wregex compiled;
  if (!CompileRegex(pattern, compiled)) return false;
  try {
    return boost::regex_search(text, compiled);
  } catch (const std::exception&) {
    return false;
  }
}

// A fixed pattern of the rule-driven clean-ups, with RegexOptionPrefix,
// compiled once: these run for every value of every page. A compiled
// expression may be used by many threads at once.
class FixedPattern {
 public:
  explicit FixedPattern(const wchar_t* pattern) { valid_ = CompileRulePattern(pattern, regex_); }

  // Every match removed; an empty result when the library gives up, like
  // RegexReplace.
  std::wstring Remove(const std::wstring& text) const {
    if (!valid_) return std::wstring();
    try {
      return boost::regex_replace(text, regex_, std::wstring());
    } catch (const std::exception&) {
      return std::wstring();
    }
  }

 private:
  boost::wregex regex_;
  bool valid_ = false;
};

// A pattern of the chapter-text normalisation (no option prefix), whose
// matches all begin with a blank of the pattern's own \s class: only those
// positions are tried, which on long chapters of non-Latin text is many
// times faster than the library's own scan, with the same result.
class ChapterBlankPattern {
 public:
  explicit ChapterBlankPattern(const wchar_t* pattern) {
    valid_ = CompileRegex(pattern, regex_);
    if (!valid_) return;
    const wchar_t kSpace[] = L"s";
    const auto& traits = regex_.get_traits();
    space_ = traits.lookup_classname(kSpace, kSpace + 1);
    // The class asked once per character of the basic plane, not per
    // character of every chapter.
    for (uint32_t c = 0; c < kPlane; ++c)
      blanks_[c] = traits.isctype(static_cast<wchar_t>(c), space_);
  }

  // Every match removed; the text unchanged when the pattern did not
  // compile or the library gives up.
  std::wstring RemoveFromBlanks(const std::wstring& text) const {
    if (!valid_) return text;
    try {
      return RemoveMatchesBeginningWith(text, regex_, [this](wchar_t c) {
        return static_cast<uint32_t>(c) < kPlane ? blanks_[c]
                                                 : regex_.get_traits().isctype(c, space_);
      });
    } catch (const std::exception&) {
      return text;
    }
  }

 private:
  static constexpr uint32_t kPlane = 0x10000;
  boost::wregex regex_;
  boost::wregex::traits_type::char_class_type space_{};
  std::bitset<kPlane> blanks_;
  bool valid_ = false;
};

}  // namespace

std::wstring CleanExtractedText(const std::wstring& value) {
  static const FixedPattern markup(kValueMarkupPattern);
  static const FixedPattern outerBlanks(kOuterBlankPattern);
  if (value.empty()) return value;
  return outerBlanks.Remove(markup.Remove(value));
}

std::wstring CleanExtractedBlock(const std::wstring& value) {
  static const FixedPattern markup(kBlockMarkupPattern);
  static const FixedPattern outerBlanks(kOuterBlankPattern);
  if (value.empty()) return value;
  return outerBlanks.Remove(markup.Remove(value));
}

std::wstring ReplaceCommonEntities(const std::wstring& value) {
  std::wstring text = value;
  for (const EntityPair& pair : kEntities) ReplaceAllNoCase(text, pair.entity, pair.character);
  return text;
}

std::wstring RemoveFixedTexts(const std::wstring& value) {
  std::wstring text = value;
  for (const wchar_t* removed : kRemovedCharacters) ReplaceAll(text, removed, L"");
  return text;
}

std::wstring FillPlaceholder(const std::wstring& templateText, const std::wstring& name,
                             const std::wstring& value) {
  std::wstring text = templateText;
  const std::wstring placeholder = kPlaceholderOpen + name + kPlaceholderClose;
  // Literal text both ways: a "\\" or "$" in the value stands for itself.
  ReplaceAll(text, placeholder.c_str(), value.c_str());
  return text;
}

std::wstring ExtractNamedValue(const std::wstring& name, const std::wstring& text) {
  if (name.empty()) return std::wstring();
  const std::wstring escaped = RegexEscape(name);
  std::wstring value;
  std::wstring pattern;
  boost::wregex compiled;
  FormatString(pattern, kQuotedAttributeFormat, escaped);
  if (!pattern.empty() && CompileRegex(pattern, compiled)) {
    try {
      boost::wsmatch match;
      if (boost::regex_search(text, match, compiled) && match[2].matched) value = match[2].str();
    } catch (const std::exception&) {
    }
  }
  if (value.empty()) {
    FormatString(pattern, kBareAttributeFormat, escaped);
    if (!pattern.empty() && CompileRegex(pattern, compiled))
      value = SearchFirstGroup(text, compiled);
  }
  return value;
}

std::wstring NormalizeChapterText(const std::wstring& text) {
  // Compiled once: every chapter of a download passes here.
  static const ChapterBlankPattern leading(kChapterLeadingBlanks);
  static const ChapterBlankPattern trailing(kChapterTrailingBlanks);
  std::wstring result = trailing.RemoveFromBlanks(leading.RemoveFromBlanks(text));
  if (!result.empty()) result = kChapterLead + result;
  return result;
}

bool MatchesFixedPatternA(const std::wstring& text) { return Search(text, kPictureTagPattern); }

bool MatchesFixedPatternB(const std::wstring& text) { return Search(text, kLocalPicturePattern); }

const wchar_t* HtmlEntityFor(wchar_t c) {
  switch (c) {
    case L'&':
      return L"&amp;";
    case L'<':
      return L"&lt;";
    case L'>':
      return L"&gt;";
    case L'"':
      return L"&quot;";
    case L'\'':
      return L"&#39;";
    default:
      return nullptr;
  }
}

std::wstring EscapeHtml(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    if (const wchar_t* entity = HtmlEntityFor(c)) {
      out += entity;
    } else {
      out += c;
    }
  }
  return out;
}

std::wstring SanitizeFileName(const std::wstring& name) {
  std::wstring text = name;
  for (const wchar_t* bad : {L"\\", L"/", L":", L"*", L"?", L"\"", L"<", L">", L"|"}) {
    ReplaceAll(text, bad, L" ");
  }
  return text;
}

std::string LoadHtmlResource(int resourceId) {
  if (resourceId <= 0 || resourceId > 0xFFFF) return std::string();
  // The program's own table, read once.
  static const ModuleResources resources = [] {
    ModuleResources table;
    table.Open(GetModulePath());
    return table;
  }();
  std::string bytes;
  if (!resources.Find(ResourceType::Numbered(kResourceTypeHtml), static_cast<uint16_t>(resourceId),
                      bytes)) {
    return std::string();
  }
  const size_t zero = bytes.find('\0');
  if (zero != std::string::npos) bytes.resize(zero);
  return bytes;
}

}  // namespace lumvel
