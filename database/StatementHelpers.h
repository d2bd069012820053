#pragma once

// A shape that the statement members share (internal to the database
// folder).

#include <string>

#include "database/SqliteStatement.h"

namespace lumvel {

// Fetches the rows of a prepared and bound `statement` and gives the text of
// `column` in the first row; "" when the query fails, gives no row or lacks
// the column.
std::wstring FirstRowText(const SqlStatement& statement, const std::wstring& column);

}  // namespace lumvel
