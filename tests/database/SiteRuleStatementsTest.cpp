/*
 * Checks that site rules are read from the Rules table into SiteRule records, one per row in table
 * order, with columns matched by name. The column list is compared with the schema first, and
 * later tests replace or drop the table to cover other shapes and a missing one. LoadSiteRules
 * returns no status, so the tests judge it by the vector it leaves.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "database/Schema.h"
#include "database/SiteRule.h"
#include "tests/database/DatabaseFixture.h"

namespace lumvel::test {
namespace {

class SiteRuleStatementsTest : public DatabaseTest {};

TEST_F(SiteRuleStatementsTest, TheSchemaHasOneColumnPerRuleField) {
  ASSERT_TRUE(db_.TableExists(kSiteRuleTable));
  for (const SiteRuleColumn& column : kSiteRuleTextColumns) {
    EXPECT_EQ(db_.ColumnExists(kSiteRuleTable, column.name), 1) << Narrow(column.name);
  }
  EXPECT_EQ(db_.ColumnExists(kSiteRuleTable, kSiteRuleSortColumn), 1);
  // The extra one is the sort column, which is kept apart from the text columns: 31 and 1 make 32.
  EXPECT_EQ(SiteRuleTableSpec().columns.size(), std::size(kSiteRuleTextColumns) + 1);
  EXPECT_EQ(std::size(kSiteRuleTextColumns), 31u);
  // Three blank rules are put in beforehand, so an empty vector afterwards shows that loading
  // clears what the caller passed.
  std::vector<SiteRule> rules(3);
  db_.LoadSiteRules(rules);
  EXPECT_TRUE(rules.empty());  // no rules are shipped
}

TEST_F(SiteRuleStatementsTest, RowsAreReadInTableOrderWithEveryField) {
  Exec(
      L"INSERT INTO Rules (Source, SiteTitle, SearchUrl, HitList, Content, ContentRemoval, "
      L"SpareTextB, SortChapters) VALUES ('one', 'One', 'http://1/?q={k}', '<li>.*?</li>', "
      L"'(.*)', 'a\r\nb', 'spare', 1)");
  // Names only two columns. The others must read as empty text, and the sort flag as false.
  Exec(L"INSERT INTO Rules (Source, Charset) VALUES ('two', 'gbk')");
  std::vector<SiteRule> rules;
  db_.LoadSiteRules(rules);
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].Source, L"one");
  EXPECT_EQ(rules[0].SiteTitle, L"One");
  EXPECT_EQ(rules[0].SearchUrlTemplate, L"http://1/?q={k}");
  EXPECT_EQ(rules[0].HitListPattern, L"<li>.*?</li>");
  EXPECT_EQ(rules[0].ContentRule, L"(.*)");
  EXPECT_EQ(rules[0].ContentRemovalPatterns, L"a\r\nb");
  EXPECT_EQ(rules[0].SpareTextB, L"spare");
  EXPECT_TRUE(rules[0].SortChapters);
  EXPECT_EQ(rules[1].Source, L"two");
  EXPECT_EQ(rules[1].Charset, L"gbk");
  EXPECT_FALSE(rules[1].SortChapters);
  EXPECT_EQ(rules[1].SiteTitle, L"");
}

// A rules table of another shape (an older or updated rules database):
// columns found by name in any letter case and order; missing ones empty.
TEST_F(SiteRuleStatementsTest, ColumnsAreFoundByNameIgnoringCase) {
  Exec(L"DROP TABLE Rules");
  Exec(L"CREATE TABLE Rules (SORTCHAPTERS TEXT, charset TEXT, source TEXT)");
  Exec(L"INSERT INTO Rules VALUES ('not a number', 'UTF-8', 'Alpha')");
  Exec(L"INSERT INTO Rules VALUES ('12', NULL, 'Beta')");
  std::vector<SiteRule> rules;
  db_.LoadSiteRules(rules);
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].Source, L"Alpha");
  EXPECT_EQ(rules[0].Charset, L"UTF-8");
  // Text that does not start with a number counts as zero, so the flag is false and the row is
  // still loaded.
  EXPECT_FALSE(rules[0].SortChapters);
  EXPECT_EQ(rules[0].BookPageUrlTemplate, L"");
  EXPECT_EQ(rules[1].Charset, L"");
  // 12 counts as true here, unlike GetFlagByName of the result table, which accepts only the
  // number one.
  EXPECT_TRUE(rules[1].SortChapters);
}

TEST_F(SiteRuleStatementsTest, NoTableOrNoFileGivesNoRules) {
  Exec(L"DROP TABLE Rules");
  std::vector<SiteRule> rules(2);
  db_.LoadSiteRules(rules);
  EXPECT_TRUE(rules.empty());
  // Never opened: loading through it must still empty the vector, just as a missing table does.
  BookshelfDb closed;
  rules.resize(1);
  closed.LoadSiteRules(rules);
  EXPECT_TRUE(rules.empty());
  // CreateSchema brings an empty table back.
  db_.CreateSchema();
  EXPECT_TRUE(db_.TableExists(kSiteRuleTable));
}

}  // namespace
}  // namespace lumvel::test
