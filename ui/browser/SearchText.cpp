/*
 * Trims a copy of the extra text before joining, so "a" with " b " gives "a|b" and "a" with blanks
 * gives "a".
 */
#include "ui/browser/SearchText.h"

#include "foundation/HtmlCleanup.h"
#include "foundation/StringUtil.h"

namespace lumvel {

std::wstring JoinSearchText(const std::wstring& name, const std::wstring& extra) {
  std::wstring trimmed = extra;
  TrimLeft(trimmed, BlankCharacters);
  TrimRight(trimmed, BlankCharacters);
  if (trimmed.empty()) return name;
  return name + kSearchSeparator + trimmed;
}

}  // namespace lumvel
