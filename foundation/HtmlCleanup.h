#pragma once

// Fixed clean-ups of values extracted from pages, template placeholders,
// attribute values, chapter-text normalisation, two content tests, file-name
// sanitising and the program's own HTML resources. Stateless; any thread.

#include <string>

namespace lumvel {

// Blank characters trimmed from both ends of extracted values (space, tab,
// CR, LF and the ideographic space).
extern const wchar_t* const BlankCharacters;

// Removes script and style blocks, comments and tags, then blanks at the
// very start and end.
std::wstring CleanExtractedText(const std::wstring& value);

// Removes line-break tags and other tags, then blanks at the very start and
// end; for short texts such as the newest chapter of a search hit.
std::wstring CleanExtractedBlock(const std::wstring& value);

// Decodes, in this order and ignoring letter case, &nbsp; (to a space),
// &quot; &lt; &gt; &amp; &apos; and &#39;.
std::wstring ReplaceCommonEntities(const std::wstring& value);

// Removes every line feed, carriage return and tab.
std::wstring RemoveFixedTexts(const std::wstring& value);

// Replaces every "{#name#}" (letter case as written) in the template by the
// value, inserted literally.
std::wstring FillPlaceholder(const std::wstring& templateText, const std::wstring& name,
                             const std::wstring& value);

// The value of the attribute `name` in a piece of markup: the quoted form
// name="value" (or single quotes) first, else the unquoted form; empty when
// neither is found.
std::wstring ExtractNamedValue(const std::wstring& name, const std::wstring& text);

// Removes leading blanks of every line and trailing blanks of every line,
// then puts two ideographic spaces in front when anything is left.
std::wstring NormalizeChapterText(const std::wstring& text);

// True when the text holds a picture tag with a source.
bool MatchesFixedPatternA(const std::wstring& text);
// True when the text holds a picture tag whose source is already a local
// file (a relative "../" or "file:" link).
bool MatchesFixedPatternB(const std::wstring& text);

// The text with & < > " and ' written as character references, safe inside
// markup and inside quoted attribute values.
std::wstring EscapeHtml(const std::wstring& text);
// The entity EscapeHtml writes for `c`, or null for a character it keeps.
const wchar_t* HtmlEntityFor(wchar_t c);

// The name with each of \ / : * ? " < > | replaced by a space.
std::wstring SanitizeFileName(const std::wstring& name);

// The bytes of HTML resource `resourceId` of the program's own resource
// table, up to the first zero byte; empty when it is missing or empty.
std::string LoadHtmlResource(int resourceId);

}  // namespace lumvel
