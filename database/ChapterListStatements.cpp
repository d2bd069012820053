#include "database/Database.h"

namespace lumvel {

bool BookshelfDb::ReplaceChapterList(const std::wstring& source, const std::wstring& bookId,
                                     const std::vector<ChapterRecord>& chapters,
                                     const std::wstring& latestTitle,
                                     std::wstring& previousLatest) {
  if (chapters.empty()) return false;
  // The old rows go only inside the transaction that stores the new ones:
  // a failure at any step, or a crash, keeps the old list readable.
  Exclusive hold(*this);
  SqlSavepoint work(*this);
  if (!work.Started()) return false;
  previousLatest = GetLatestChapterTitle(source, bookId);
  return DeleteChapters(source, bookId) && StoreChapterList(chapters) &&
         SetBookLatestChapterTitle(source, bookId, latestTitle) && work.Commit();
}

}  // namespace lumvel
