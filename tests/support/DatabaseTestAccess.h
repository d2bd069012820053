#pragma once

// The connection under a bookshelf object, for tests and benchmarks that
// hook into SQLite itself (a process stopped in the middle of a transaction,
// SQLite's statement profile). Nothing else reaches it.

#include <sqlite3.h>

#include "database/Database.h"

namespace lumvel::test {

struct BookshelfDbTestAccess {
  static sqlite3* Handle(BookshelfDb& db) { return db.GetHandle(); }
};

}  // namespace lumvel::test
