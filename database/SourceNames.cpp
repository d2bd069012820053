/*
 * Recognises the two fixed source names by comparing the whole name without regard to letter case.
 */
#include "database/SourceNames.h"

#include "foundation/StringUtil.h"

namespace lumvel {

bool IsLocalImportSource(const std::wstring& source) {
  return CompareNoCase(source, kLocalImportSourceName) == 0;
}

bool IsServiceSource(const std::wstring& source) {
  return CompareNoCase(source, kServiceSourceName) == 0;
}

}  // namespace lumvel
