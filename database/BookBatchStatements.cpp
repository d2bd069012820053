#include "database/Database.h"

namespace lumvel {

bool BookshelfDb::StoreBooks(const std::vector<BookRecord>& books) {
  bool all = true;
  {
    Exclusive hold(*this);
    SqlSavepoint work(*this);
    if (work.Started()) {
      for (const BookRecord& book : books) all = StoreBook(book) && all;
      if (work.Commit()) return all;
    }
  }
  // Without a transaction every book still gets its own chance.
  all = true;
  for (const BookRecord& book : books) all = StoreBook(book) && all;
  return all;
}

}  // namespace lumvel
