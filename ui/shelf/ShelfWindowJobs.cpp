// The account's changes of user and the bookshelf's background work.

#include "ui/shelf/ShelfWindow.h"

#include "database/Database.h"
#include "foundation/AppFolders.h"

namespace lumvel {

void ShelfWindow::OnUserChanging() {}

void ShelfWindow::OnUserChanged() {
  // The shelf of whoever is signed in: the user's own database, else the
  // data folder's.
  const std::wstring userId = UserAccount::Instance().SignedInUserId();
  const std::wstring path = userId.empty() ? DatabasePath() : UserDatabasePath(userId);
  BookshelfDb& db = BookshelfDb::Instance();
  // The lists show the open shelf already unless it changes here.
  if (db.GetPath() == path) return;
  db.Close();
  db.Open(path);
  db.CreateSchema();
  RefreshGroupList();
  ReloadTaskList();
  RefillBookLists();
}

}  // namespace lumvel
