#include "foundation/HtmlCleanup.h"

#include <boost/regex.hpp>

#include "foundation/FileSystem.h"
#include "foundation/ModuleResources.h"
#include "foundation/RegexUtil.h"
#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"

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

const wchar_t* const kPlaceholderFormat = L"\\{#\\Q%s\\E#\\}";
const wchar_t* const kQuotedAttributeFormat = L"\\b\\Q%s\\E\\s*=\\s*([\"'])(.*?)\\1";
const wchar_t* const kBareAttributeFormat = L"\\Q%s\\E\\s*=([^\\s>\"']+)";

const wchar_t* const kChapterLeadingBlanks = L"^\\s+";
const wchar_t* const kChapterTrailingBlanks = L"\\s+$";
const wchar_t* const kChapterLead = L"\u3000\u3000";

const char* const kPictureTagPattern = "(?i)<img\\s[^>]*?src\\s*=\\s*[^\\s>]";
const char* const kLocalPicturePattern = "(?i)<img\\s[^>]*src\\s*=\\s*[\"']?(\\.\\./|file:)";

// Compiles a fixed or built pattern without the rule prefix.
bool Compile(const std::wstring& pattern, boost::regex& out) {
  return CompileAnsiRegex(WideToAnsi(pattern), out);
}

bool SearchAnsi(const std::wstring& text, const char* pattern) {
  boost::regex compiled;
  if (!CompileAnsiRegex(pattern, compiled)) return false;
  try {
    return boost::regex_search(WideToAnsi(text), compiled);
  } catch (const std::exception&) {
    return false;
  }
}

std::wstring RemoveWide(const std::wstring& text, const wchar_t* pattern) {
  try {
    const boost::wregex compiled(pattern, boost::regex::perl);
    return boost::regex_replace(text, compiled, std::wstring());
  } catch (const std::exception&) {
    return text;
  }
}

}  // namespace

std::wstring CleanExtractedText(const std::wstring& value) {
  return RegexReplace(RegexReplace(value, kValueMarkupPattern, L""), kOuterBlankPattern, L"");
}

std::wstring CleanExtractedBlock(const std::wstring& value) {
  return RegexReplace(RegexReplace(value, kBlockMarkupPattern, L""), kOuterBlankPattern, L"");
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
  std::wstring pattern;
  FormatString(pattern, kPlaceholderFormat, name);
  boost::regex compiled;
  if (pattern.empty() || !Compile(pattern, compiled)) return templateText;
  try {
    return NarrowToWide(boost::regex_replace(WideToAnsi(templateText), compiled, WideToAnsi(value),
                                             boost::regex_constants::format_literal));
  } catch (const std::exception&) {
    return templateText;
  }
}

std::wstring ExtractNamedValue(const std::wstring& name, const std::wstring& text) {
  const std::string ansiText = WideToAnsi(text);
  std::string value;
  std::wstring pattern;
  boost::regex compiled;
  FormatString(pattern, kQuotedAttributeFormat, name);
  if (!pattern.empty() && Compile(pattern, compiled)) {
    try {
      boost::smatch match;
      if (boost::regex_search(ansiText, match, compiled) && match[2].matched) {
        value = match[2].str();
      }
    } catch (const std::exception&) {
    }
  }
  if (value.empty()) {
    FormatString(pattern, kBareAttributeFormat, name);
    if (!pattern.empty() && Compile(pattern, compiled))
      value = SearchFirstGroupAnsi(ansiText, compiled);
  }
  return value.empty() ? std::wstring() : NarrowToWide(value);
}

std::wstring NormalizeChapterText(const std::wstring& text) {
  std::wstring result = RemoveWide(RemoveWide(text, kChapterLeadingBlanks), kChapterTrailingBlanks);
  if (!result.empty()) result = kChapterLead + result;
  return result;
}

bool MatchesFixedPatternA(const std::wstring& text) { return SearchAnsi(text, kPictureTagPattern); }

bool MatchesFixedPatternB(const std::wstring& text) {
  return SearchAnsi(text, kLocalPicturePattern);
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
