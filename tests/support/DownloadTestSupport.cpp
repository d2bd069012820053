/*
 * Lists chapter ids, from records in stored order with duplicates kept, or counted from 1.
 */
#include "tests/support/DownloadTestSupport.h"

namespace lumvel::test {

std::vector<std::wstring> Ids(const std::vector<ChapterRecord>& chapters) {
  std::vector<std::wstring> ids;
  for (const ChapterRecord& chapter : chapters) ids.push_back(chapter.ChapterId);
  return ids;
}

std::vector<std::string> NumberedIds(int n) {
  std::vector<std::string> ids;
  // Zero or a negative n gives an empty list.
  for (int i = 1; i <= n; ++i) ids.push_back(std::to_string(i));
  return ids;
}

}  // namespace lumvel::test
