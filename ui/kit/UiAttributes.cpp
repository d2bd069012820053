/*
 * Turns layout text into values: numbers, colours, rectangles, sizes, flags, attribute lists and
 * whole XML trees. The single-value parsers return false on bad text and then leave the output
 * untouched; ParseUiBool has no failure result and reads unknown text as false. ParseLayoutXml
 * checks the raw bytes, lets TinyXML parse them and copies the result into LayoutNode objects that
 * no longer depend on the TinyXML document.
 */
#include "ui/kit/UiAttributes.h"

#include <tinyxml.h>

#include <cwctype>
#include <limits>

#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"
#include "foundation/XmlDocument.h"

namespace lumvel {

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

std::wstring TrimBlanks(const std::wstring& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Splits "a,b,c" and parses every part as an integer; false unless exactly
// `count` parts are numbers.
bool ParseIntTuple(const std::wstring& text, int32_t* values, size_t count) {
  size_t index = 0;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(L',', start);
    const std::wstring part =
        text.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
    // The index is tested first so that a surplus part never writes past the array. An empty part
    // is no number, so "1,2," fails for a count of 2. Earlier slots may already be filled on
    // failure, which is why callers pass a local array.
    if (index >= count || !ParseUiInt(TrimBlanks(part), values[index])) return false;
    ++index;
    if (comma == std::wstring::npos) break;
    start = comma + 1;
  }
  return index == count;
}

// Works in one pass and never looks again at what it produced: "&amp;lt;" becomes "&lt;", not "<".
// An ampersand that starts none of the five names is kept as it is.
void DecodeEntities(std::wstring& value) {
  if (value.find(L'&') == std::wstring::npos) return;
  static const std::pair<const wchar_t*, wchar_t> kEntities[] = {
      {L"&quot;", L'"'}, {L"&apos;", L'\''}, {L"&lt;", L'<'}, {L"&gt;", L'>'}, {L"&amp;", L'&'}};
  std::wstring out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size();) {
    bool replaced = false;
    if (value[i] == L'&') {
      for (const auto& [name, c] : kEntities) {
        if (value.compare(i, wcslen(name), name) == 0) {
          out.push_back(c);
          i += wcslen(name);
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out.push_back(value[i++]);
  }
  value.swap(out);
}

std::wstring DecodeXmlText(const char* text) { return text ? Utf8ToWide(text) : std::wstring(); }

// Copies one element and, recursively, its children. The depth is per branch, but the node count
// is one counter shared by the whole tree, so many shallow elements hit the limit too.
bool ConvertElement(const TiXmlElement* element, int32_t depth, int32_t& nodes, LayoutNode& out,
                    std::wstring& error) {
  if (depth > kMaxLayoutDepth) {
    error = L"layout nested too deeply";
    return false;
  }
  if (++nodes > kMaxLayoutNodes) {
    error = L"layout holds too many elements";
    return false;
  }
  out.className = DecodeXmlText(element->Value());
  for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
    out.attributes.emplace_back(DecodeXmlText(a->Name()), DecodeXmlText(a->Value()));
  }
  for (const TiXmlElement* child = element->FirstChildElement(); child;
       child = child->NextSiblingElement()) {
    // The child is added first and filled in place, which avoids copying finished subtrees. The
    // reference stays valid because the recursion adds only to the child's own list.
    out.children.emplace_back();
    if (!ConvertElement(child, depth + 1, nodes, out.children.back(), error)) return false;
  }
  return true;
}

}  // namespace

// Takes an optional sign and decimal digits only; blanks are refused, so callers that allow them
// trim first.
bool ParseUiInt(const std::wstring& text, int32_t& value) {
  if (text.empty()) return false;
  size_t i = 0;
  bool negative = false;
  if (text[0] == L'-' || text[0] == L'+') {
    negative = text[0] == L'-';
    i = 1;
  }
  if (i >= text.size()) return false;
  int64_t result = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < L'0' || text[i] > L'9') return false;
    result = result * 10 + (text[i] - L'0');
    // Checked after each digit, so the 64-bit sum can't overflow however long the text is. The
    // bound is one above the largest value to let the digits of "-2147483648" through; the same
    // digits without the minus are refused by the range check below.
    if (result > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return false;
  }
  if (negative) result = -result;
  if (result < std::numeric_limits<int32_t>::min() || result > std::numeric_limits<int32_t>::max())
    return false;
  value = static_cast<int32_t>(result);
  return true;
}

bool ParseUiColor(const std::wstring& rawText, uint32_t& argb) {
  const std::wstring text = TrimBlanks(rawText);
  size_t start;
  if (!text.empty() && text[0] == L'#') {
    start = 1;
  } else if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
    start = 2;
  } else {
    return false;
  }
  const size_t digits = text.size() - start;
  if (digits != 6 && digits != 8) return false;
  uint32_t value = 0;
  for (size_t i = start; i < text.size(); ++i) {
    const int h = HexValue(text[i]);
    if (h < 0) return false;
    value = (value << 4) | static_cast<uint32_t>(h);
  }
  // Six digits carry no alpha and become opaque: "#336699" gives 0xFF336699, while "0x80336699" is
  // kept as written.
  argb = digits == 6 ? (0xFF000000u | value) : value;
  return true;
}

bool ParseUiRect(const std::wstring& text, UiRect& rect) {
  int32_t v[4];
  if (!ParseIntTuple(text, v, 4)) return false;
  rect = UiRect{v[0], v[1], v[2], v[3]};
  return true;
}

bool ParseUiSize(const std::wstring& text, UiSize& size) {
  int32_t v[2];
  if (!ParseIntTuple(text, v, 2)) return false;
  size = UiSize{v[0], v[1]};
  return true;
}

bool ParseUiBool(const std::wstring& text) {
  const std::wstring t = TrimBlanks(text);
  return t == L"1" || CompareNoCase(t, L"true") == 0;
}

// Reads pairs such as a="1" b='2', with blanks allowed around the equals sign. Empty or blank text
// is a valid empty list. Pairs are appended as they are read, so those before an error remain in
// `out` when it returns false.
bool ParseUiAttributeList(const std::wstring& text, UiAttributeList& out) {
  size_t i = 0;
  const size_t n = text.size();
  while (true) {
    while (i < n && IsBlank(text[i])) ++i;
    if (i >= n) return true;
    const size_t nameStart = i;
    while (i < n && text[i] != L'=' && !IsBlank(text[i])) ++i;
    const std::wstring name = text.substr(nameStart, i - nameStart);
    while (i < n && IsBlank(text[i])) ++i;
    if (name.empty() || i >= n || text[i] != L'=') return false;
    ++i;
    while (i < n && IsBlank(text[i])) ++i;
    if (i >= n || (text[i] != L'"' && text[i] != L'\'')) return false;
    const wchar_t quote = text[i++];
    // Only the quote that opened the value ends it, so the other kind may stand inside. Entities
    // are decoded after this search, so "&quot;" can't end a value early.
    const size_t close = text.find(quote, i);
    if (close == std::wstring::npos) return false;
    std::wstring value = text.substr(i, close - i);
    DecodeEntities(value);
    out.emplace_back(name, std::move(value));
    i = close + 1;
  }
}

// Ignores case and returns the first match when a name occurs twice. The pointer refers into
// `attributes` and is good only until that list changes.
const std::wstring* LayoutNode::Find(const std::wstring& name) const {
  for (const auto& [key, value] : attributes) {
    if (CompareNoCase(key, name) == 0) return &value;
  }
  return nullptr;
}

bool ParseLayoutXml(const std::string& bytes, LayoutNode& root, std::wstring& error) {
  root = LayoutNode();
  // Parse takes a C string and would stop at an embedded zero byte, silently dropping the rest of
  // the layout.
  if (!IsWellFormedUtf8(bytes) || bytes.find('\0') != std::string::npos) {
    error = L"layout is not UTF-8 text";
    return false;
  }
  // Tested on the bytes before parsing, because TinyXML itself recurses for each nested element
  // and the check in ConvertElement would come too late.
  if (!XmlDepthWithinLimit(bytes, kMaxLayoutDepth)) {
    error = L"layout nested too deeply";
    return false;
  }
  TiXmlDocument document;
  document.Parse(bytes.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (document.Error()) {
    error = L"layout is not well-formed XML: " + NarrowToWide(document.ErrorDesc());
    return false;
  }
  const TiXmlElement* element = document.RootElement();
  if (!element) {
    error = L"layout has no element";
    return false;
  }
  int32_t nodes = 0;
  if (!ConvertElement(element, 1, nodes, root, error)) {
    // Discards the partly copied tree, so a failed call always leaves an empty root.
    root = LayoutNode();
    return false;
  }
  return true;
}

}  // namespace lumvel
