/*
 * Turns each row of the Rules table into a SiteRule. Column positions are looked up once by name
 * from kSiteRuleTextColumns, then cells are copied through its member pointers, so a new text
 * column needs only a field and an entry there.
 */
#include <iterator>

#include "database/Database.h"
#include "database/SiteRule.h"

namespace lumvel {

void BookshelfDb::LoadSiteRules(std::vector<SiteRule>& rules) {
  Reading hold(*this);
  // Cleared before the prepare, so a failure there leaves an empty list, not old rules.
  rules.clear();
  SqlStatement statement;
  if (!statement.Prepare(GetHandle(), L"SELECT * FROM Rules")) return;
  SqlResultTable table(statement);
  table.Fetch();

  // Columns by name, ignoring case; a missing one leaves its field empty.
  constexpr size_t kTextColumns = std::size(kSiteRuleTextColumns);
  int textIndex[kTextColumns];
  for (size_t i = 0; i < kTextColumns; ++i) {
    textIndex[i] = table.ColumnIndex(kSiteRuleTextColumns[i].name);
  }
  const int sortIndex = table.ColumnIndex(kSiteRuleSortColumn);

  rules.reserve(table.Rows().size());
  for (int row = 0; row < table.RowCount(); ++row) {
    SiteRule rule;
    for (size_t i = 0; i < kTextColumns; ++i) {
      if (textIndex[i] >= 0) table.GetCell(row, textIndex[i], rule.*kSiteRuleTextColumns[i].field);
    }
    std::wstring flag;
    if (sortIndex >= 0 && table.GetCell(row, sortIndex, flag))
      rule.SortChapters = CellToInt(flag) != 0;
    rules.push_back(std::move(rule));
  }
}

}  // namespace lumvel
