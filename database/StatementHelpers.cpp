/*
 * Runs the query through a local table that borrows the statement, so the caller still has to
 * finalize it.
 */
#include "database/StatementHelpers.h"

#include "database/SqliteResultTable.h"

namespace lumvel {

std::wstring FirstRowText(const SqlStatement& statement, const std::wstring& column) {
  SqlResultTable table(statement);
  std::wstring value;
  if (table.Fetch()) table.GetCellByName(column, 0, value);
  return value;
}

}  // namespace lumvel
