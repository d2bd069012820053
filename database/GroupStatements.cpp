/*
 * Keeps the BookGroup rows: adds, finds, deletes, reorders and lists them. Writers hold a Writing
 * and readers a Reading for the rest of the call; it is declared before the statements, so they
 * are destroyed before it is. Parameters are bound by name, and the first prepare, bind or step
 * that fails makes the method return false.
 */
#include <algorithm>

#include "database/Database.h"
#include "foundation/Uuid.h"

namespace lumvel {

// GroupOrder is not given, so the new row takes the column default, 0 in GroupTableSpec. An empty
// id is replaced by a fresh UUID.
bool BookshelfDb::AddGroup(const std::wstring& id, const std::wstring& name) {
  Writing hold(*this);
  SqlStatement statement;
  if (!statement.Prepare(GetHandle(),
                         L"INSERT INTO BookGroup (Id, GroupName) VALUES (:Id, :GroupName)"))
    return false;
  return statement.BindText(L":Id", id.empty() ? NewUuidString() : id) &&
         statement.BindText(L":GroupName", name) && statement.Step();
}

bool BookshelfDb::FindGroupByName(ShelfGroup& group, const std::wstring& name) {
  Reading hold(*this);
  SqlStatement statement;
  if (!statement.Prepare(GetHandle(), L"SELECT * FROM BookGroup WHERE GroupName = :GroupName") ||
      !statement.BindText(L":GroupName", name))
    return false;
  SqlResultTable table(statement);
  // No match returns false before the group is touched, so the caller's values survive. If several
  // rows share the name, row 0 is taken.
  if (!table.Fetch() || table.RowCount() == 0) return false;
  std::wstring id;
  std::wstring order;
  table.GetCellByName(L"Id", 0, id);
  table.GetCellByName(L"GroupOrder", 0, order);
  group.Name = name;
  group.Id = id;
  group.Order = CellToInt(order);
  return true;
}

// Goes by name, so every row with that name is removed; matching none still counts as success.
bool BookshelfDb::DeleteGroup(const std::wstring& name) {
  Writing hold(*this);
  SqlStatement statement;
  return statement.Prepare(GetHandle(), L"DELETE FROM BookGroup WHERE GroupName = :GroupName") &&
         statement.BindText(L":GroupName", name) && statement.Step();
}

bool BookshelfDb::UpdateGroup(const ShelfGroup& group) {
  Writing hold(*this);
  // A group whose id has no row yet (a renamed group gets a new id) is
  // added first; then the row of that id takes name and order.
  SqlStatement insert;
  if (!insert.Prepare(GetHandle(),
                      L"INSERT INTO BookGroup (Id, GroupName, GroupOrder) SELECT :Id, :GroupName, "
                      L":GroupOrder WHERE NOT EXISTS (SELECT 1 FROM BookGroup WHERE Id = :Id)") ||
      !insert.BindText(L":Id", group.Id) || !insert.BindText(L":GroupName", group.Name) ||
      !insert.BindInt(L":GroupOrder", group.Order) || !insert.Step())
    return false;
  // Needed when the id already had a row: a stored order of 2 with group.Order 5 inserts nothing
  // above and becomes 5 here. After an insert it rewrites the same values.
  SqlStatement update;
  return update.Prepare(GetHandle(),
                        L"UPDATE BookGroup SET GroupName = :GroupName, GroupOrder = :GroupOrder "
                        L"WHERE Id = :Id") &&
         update.BindText(L":Id", group.Id) && update.BindText(L":GroupName", group.Name) &&
         update.BindInt(L":GroupOrder", group.Order) && update.Step();
}

bool BookshelfDb::SetGroupOrder(const std::wstring& name, int32_t order) {
  Writing hold(*this);
  SqlStatement statement;
  return statement.Prepare(GetHandle(),
                           L"UPDATE BookGroup SET GroupOrder = :GroupOrder WHERE GroupName = "
                           L":GroupName") &&
         statement.BindInt(L":GroupOrder", order) && statement.BindText(L":GroupName", name) &&
         statement.Step();
}

bool BookshelfDb::LoadGroups(std::vector<ShelfGroup>& groups) {
  groups.clear();
  Reading hold(*this);
  SqlStatement statement;
  if (!statement.Prepare(GetHandle(), L"SELECT * FROM BookGroup")) return false;
  SqlResultTable table(statement);
  if (!table.Fetch()) return false;
  // SELECT * promises no column order, so positions are looked up by name, once for all rows.
  const int id = table.ColumnIndex(L"Id");
  const int name = table.ColumnIndex(L"GroupName");
  const int order = table.ColumnIndex(L"GroupOrder");
  for (int row = 0; row < table.RowCount(); ++row) {
    ShelfGroup group;
    table.GetCell(row, id, group.Id);
    table.GetCell(row, name, group.Name);
    std::wstring text;
    if (table.GetCell(row, order, text)) group.Order = CellToInt(text);
    groups.push_back(std::move(group));
  }
  // std::sort is not stable: groups that compare equal may change places between loads.
  std::sort(groups.begin(), groups.end(), GroupOrderGreater);
  return true;
}

}  // namespace lumvel
