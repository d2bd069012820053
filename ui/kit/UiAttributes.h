#pragma once

// Texts of the layout vocabulary, read without any widget: attribute values
// (colours, rectangles, sizes, numbers, switches), attribute lists as the
// program passes them to UiControl::ApplyAttributeList, and layout documents
// parsed into a plain node tree that LayoutBuilder turns into controls.
// Every parser accepts any input: bad text is refused with false.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ui/kit/UiDefs.h"

namespace lumvel {

using UiAttributeList = std::vector<std::pair<std::wstring, std::wstring>>;

// "#AARRGGBB", "#RRGGBB" (opaque) or "0xAARRGGBB"; false for anything else.
bool ParseUiColor(const std::wstring& text, uint32_t& argb);
// "left,top,right,bottom" with four decimal integers (blanks allowed).
bool ParseUiRect(const std::wstring& text, UiRect& rect);
// "cx,cy" with two decimal integers.
bool ParseUiSize(const std::wstring& text, UiSize& size);
// A decimal integer with an optional sign, nothing else; false when out of
// the 32-bit range.
bool ParseUiInt(const std::wstring& text, int32_t& value);
// "true" or "1" (any letter case) is true; everything else false.
bool ParseUiBool(const std::wstring& text);

// An attribute list: name="value" pairs separated by blanks; a value may use
// single quotes instead, and &quot; &amp; &lt; &gt; &apos; inside a value are
// decoded. False (with `out` holding the pairs read before the fault) on a
// name without "=", a value without quotes or an unterminated value.
bool ParseUiAttributeList(const std::wstring& text, UiAttributeList& out);

// One element of a layout document.
struct LayoutNode {
  std::wstring className;  // the element name
  UiAttributeList attributes;
  std::vector<LayoutNode> children;

  // The value of an attribute (the first of that name, compared ignoring
  // case); null when missing.
  const std::wstring* Find(const std::wstring& name) const;
};

// Limits of a layout document; deeper or larger documents are refused.
inline constexpr int32_t kMaxLayoutDepth = 64;
inline constexpr int32_t kMaxLayoutNodes = 100000;

// Parses layout XML (UTF-8 text: the program's own files are) into `root`,
// the document's first element. False with a reason in `error` when the
// bytes are not UTF-8 text (a broken or cut sequence, a zero byte), not
// well-formed XML, have no element, nest deeper than kMaxLayoutDepth or hold
// more than kMaxLayoutNodes elements.
bool ParseLayoutXml(const std::string& bytes, LayoutNode& root, std::wstring& error);

}  // namespace lumvel
