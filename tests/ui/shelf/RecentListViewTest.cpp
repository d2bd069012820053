/*
 * Tests the list of recently opened books on a real list in a test window. Books are handed over
 * as records, and the list sorts them newest first and makes rows for the first thirty. The checks
 * then go through the rows: their order, their cells, and the notifications that the window
 * records for clicks. Updating a time also involves the database, while removing needs only the
 * source and key of the book. Removed rows are cleaned up later through a message, so tests that
 * count those messages let pending ones settle first.
 */
#include "ui/shelf/RecentListView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "database/Database.h"
#include "foundation/StringUtil.h"
#include "tests/support/ListWindowFixture.h"
#include "ui/kit/PaintManager.h"
#include "ui/kit/TestSeams.h"
#include "ui/kit/UiWindow.h"

namespace lumvel {
namespace {

constexpr int32_t Cell(RecentRowCell cell) { return static_cast<int32_t>(cell); }

BookRecord Book(const std::wstring& source, const std::wstring& key, int64_t lastOpen) {
  BookRecord book;
  book.Source = source;
  book.BookId = key;
  book.Title = L"书" + key;
  book.OnShelf = 1;
  book.LastOpenTime = lastOpen;
  return book;
}

class RecentListViewTest : public test::ListWindowTest<RecentListView, 249, 300, 800> {
 protected:
  // The cast is unchecked, so the index must be that of an existing row.
  RecentRow* RowAt(int32_t index) const {
    return static_cast<RecentRow*>(list_->GetItemAt(index));
  }
  std::vector<std::wstring> Keys() const {
    std::vector<std::wstring> keys;
    for (int32_t i = 0; i < list_->GetCount(); ++i) keys.push_back(RowAt(i)->GetKey());
    return keys;
  }

};

TEST_F(RecentListViewTest, ListAndRowsAnswerTheirTypesAndTheListUsesItsLineHeight) {
  EXPECT_EQ(list_->GetLineHeight(), 26);
  EXPECT_EQ(list_->Cast(kTypeRecentListView), list_);
  std::vector<BookRecord> books{Book(L"a", L"1", 10)};
  list_->Fill(books);
  RecentRow* row = RowAt(0);
  EXPECT_EQ(row->Cast(kTypeRecentRow), row);
  EXPECT_NE(row->Cast(kTypeListRow), nullptr);
  EXPECT_EQ(row->Cast(kTypeRecentListView), nullptr);
}

TEST_F(RecentListViewTest, FillShowsTheThirtyNewestAndLeavesTheVectorSortedNewestFirst) {
  std::vector<BookRecord> books;
  // 17 and 31 share no factor, so the 31 books get each time from 0 to 30 once, in mixed order:
  // book 1 gets 17 and book 2 gets 3. Without ties the strict comparison below holds.
  for (int i = 0; i < 31; ++i) books.push_back(Book(L"a", std::to_wstring(i), (i * 17) % 31));
  list_->Fill(books);

  ASSERT_EQ(list_->GetCount(), 30);
  ASSERT_EQ(books.size(), 31u);
  for (size_t i = 1; i < books.size(); ++i) {
    EXPECT_GT(books[i - 1].LastOpenTime, books[i].LastOpenTime);
  }
  for (int32_t i = 0; i < 30; ++i) {
    RecentRow* row = RowAt(i);
    EXPECT_EQ(row->GetKey(), books[i].BookId);
    EXPECT_EQ(row->GetSource(), L"a");
    EXPECT_EQ(row->GetBookName(), books[i].Title);
    EXPECT_EQ(row->GetTimeText(), Int64ToString(books[i].LastOpenTime));
  }
  // Time 0 (book 0) is the oldest and has no row.
  EXPECT_EQ(list_->FindRecentRow(L"a", L"0"), nullptr);
  EXPECT_EQ(books.back().BookId, L"0");
}

TEST_F(RecentListViewTest, NameIsShownAsTextInItsColourAndTheRemoveButtonWaitsForThePointer) {
  std::vector<BookRecord> books{Book(L"a", L"1", 10)};
  // The title looks like markup and must come out unchanged, neither interpreted nor unescaped.
  books[0].Title = L"<b>x</b>&amp;";
  list_->Fill(books);
  RecentRow* row = RowAt(0);
  const UiCell* name = row->FindCell(Cell(RecentRowCell::Name));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->kind, UiCellKind::Text);
  EXPECT_EQ(name->color, 0xFF1C4C76u);
  EXPECT_NE(row->GetAccessibleText().find(L"<b>x</b>&amp;"), std::wstring::npos);

  const UiCell* remove = row->FindCell(Cell(RecentRowCell::HoverButton));
  ASSERT_NE(remove, nullptr);
  EXPECT_FALSE(remove->visible);
  list_->HoverCell(row, 0);
  EXPECT_TRUE(row->FindCell(Cell(RecentRowCell::HoverButton))->visible);
  list_->HoverCell(nullptr, 0);
  EXPECT_FALSE(row->FindCell(Cell(RecentRowCell::HoverButton))->visible);
  // Hovering sends the window nothing.
  EXPECT_EQ(window_.Count(kNotifyMouseEnter), 0);
  EXPECT_EQ(window_.Count(kNotifyMouseLeave), 0);
}

TEST_F(RecentListViewTest, ClicksOpenOrRemoveTheBookOfTheRow) {
  std::vector<BookRecord> books{Book(L"a", L"1", 10), Book(L"a", L"2", 20)};
  list_->Fill(books);
  // Newest comes first, so row 1 is the book with key 1 and time 10.
  RecentRow* row = RowAt(1);
  ASSERT_TRUE(list_->ClickCell(row, Cell(RecentRowCell::Name)));
  ASSERT_EQ(window_.Count(NOTIFY_RECENT_ROW_OPEN), 1);
  EXPECT_EQ(window_.seen.back().sender, row);

  // The remove button is hidden until the pointer is over the row, so the hover has to come before
  // the click.
  list_->HoverCell(row, 0);
  ASSERT_TRUE(list_->ClickCell(row, Cell(RecentRowCell::HoverButton)));
  ASSERT_EQ(window_.Count(NOTIFY_RECENT_ROW_REMOVE), 1);
  EXPECT_EQ(window_.seen.back().sender, row);
  // Still one: clicking the remove button must not open the book as well.
  EXPECT_EQ(window_.Count(NOTIFY_RECENT_ROW_OPEN), 1);

  row->SetEnabled(false);
  window_.seen.clear();
  list_->ClickCell(row, Cell(RecentRowCell::Name));
  EXPECT_EQ(window_.Count(NOTIFY_RECENT_ROW_OPEN), 0);
}

TEST_F(RecentListViewTest, FillWithNoBooksEmptiesTheListInOneCleanup) {
  std::vector<BookRecord> books{Book(L"a", L"1", 10), Book(L"a", L"2", 20), Book(L"b", L"3", 5)};
  list_->Fill(books);
  // Messages left from the first fill are handled before the counter is reset. The three removed
  // rows must then cause one cleanup message, not three.
  Settle();
  window_.cleanupMessages = 0;
  std::vector<BookRecord> none;
  list_->Fill(none);
  EXPECT_EQ(list_->GetCount(), 0);
  EXPECT_EQ(list_->FindRecentRow(L"a", L"1"), nullptr);
  Settle();
  EXPECT_EQ(window_.cleanupMessages, 1);
}

TEST_F(RecentListViewTest, UpdateTimeReadsTheDatabaseAndResorts) {
  BookshelfDb& db = BookshelfDb::Instance();
  std::vector<BookRecord> books{Book(L"a", L"1", 1000), Book(L"a", L"2", 2000),
                                Book(L"a", L"3", 3000)};
  for (const BookRecord& book : books) ASSERT_TRUE(db.StoreBook(book));
  ASSERT_TRUE(db.SetBookLastOpenTime(L"a", L"1", 1000));
  list_->Fill(books);
  ASSERT_EQ(Keys(), (std::vector<std::wstring>{L"3", L"2", L"1"}));

  ASSERT_TRUE(db.SetBookLastOpenTime(L"a", L"1", 4000));
  // The source is given as "A" while the row has "a", so the row is found regardless of case. The
  // new time 4000 moves it to the top.
  list_->UpdateTime(L"A", L"1");
  EXPECT_EQ(Keys(), (std::vector<std::wstring>{L"1", L"3", L"2"}));
  EXPECT_EQ(RowAt(0)->GetTimeText(), L"4000");

  // A book without a row gets none; the rows are only sorted again.
  RowAt(2)->SetTimeText(L"9000");
  // The rows now stand as 1 (4000), 3 (3000) and 2, whose text was just set to 9000 without
  // touching the database. Sorting again gives 2, 1, 3, which shows that the order follows the
  // times held in the rows.
  ASSERT_TRUE(db.SetBookLastOpenTime(L"a", L"4", 5000));
  list_->UpdateTime(L"a", L"4");
  EXPECT_EQ(Keys(), (std::vector<std::wstring>{L"2", L"1", L"3"}));
  EXPECT_EQ(list_->FindRecentRow(L"a", L"4"), nullptr);
}

TEST_F(RecentListViewTest, RemoveTakesTheRowOfThatBookIgnoringCase) {
  std::vector<BookRecord> books{Book(L"Site", L"Key1", 10), Book(L"Site", L"Key2", 20)};
  list_->Fill(books);
  Settle();
  window_.cleanupMessages = 0;
  list_->Remove(L"site", L"KEY1");
  EXPECT_EQ(Keys(), (std::vector<std::wstring>{L"Key2"}));
  // A key that has no row changes nothing and adds no cleanup message to the one from the removal
  // above.
  list_->Remove(L"Site", L"none");
  EXPECT_EQ(list_->GetCount(), 1);
  Settle();
  EXPECT_EQ(window_.cleanupMessages, 1);
}

class RecentListFillSizes : public RecentListViewTest, public ::testing::WithParamInterface<int> {};

TEST_P(RecentListFillSizes, TheNewestThirtyInOrderAfterEachFill) {
  const int count = GetParam();
  // The second round fills the same list with another source, so a row left from the first would
  // show up in the comparison.
  for (int round = 0; round < 2; ++round) {
    std::vector<BookRecord> books;
    for (int i = 0; i < count; ++i) {
      // 7919 shares no factor with 10 or 2000, so the times within a round are all different and
      // the sorted order is the only possible one. With 10 books, book 1 gets offset 9 and book 2
      // offset 8; round 1 shifts this by 13, so book 0 gets 3. Another size must not be a multiple
      // of 7919.
      books.push_back(Book(round ? L"b" : L"a", std::to_wstring(i),
                           1700000000 + (static_cast<int64_t>(i) * 7919 + round * 13) % count));
    }
    std::vector<BookRecord> expected = books;
    std::sort(expected.begin(), expected.end(), [](const BookRecord& a, const BookRecord& b) {
      return a.LastOpenTime > b.LastOpenTime;
    });
    list_->Fill(books);
    const size_t shown = std::min<size_t>(expected.size(), kRecentListMax);
    ASSERT_EQ(list_->GetCount(), static_cast<int32_t>(shown));
    for (size_t i = 0; i < shown; ++i) {
      RecentRow* row = RowAt(static_cast<int32_t>(i));
      ASSERT_EQ(row->GetSource(), expected[i].Source);
      ASSERT_EQ(row->GetKey(), expected[i].BookId);
      ASSERT_EQ(list_->FindRecentRow(expected[i].Source, expected[i].BookId), row);
    }
    // The whole vector must end up sorted, including the books beyond the last row.
    for (size_t i = 0; i < books.size(); ++i) ASSERT_EQ(books[i].BookId, expected[i].BookId);
  }
  Settle();
}

// One size stays below the limit of thirty rows, and the other goes far beyond it.
INSTANTIATE_TEST_SUITE_P(Sizes, RecentListFillSizes, ::testing::Values(10, 2000));

}  // namespace
}  // namespace lumvel
