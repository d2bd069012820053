/*
 * Drives a ShelfListView in a test window with made-up book records and checks the rows it shows,
 * their order and stripes, and the notifications they send. Fill is the main path: it matches
 * records to existing rows by source and key regardless of letter case, reuses the rows found,
 * drops the others and sorts by last open time, newest first. Statuses, check marks and hover
 * state belong to the rows and are tested on top of a filled list. Tests that count cleanup
 * messages first call Settle and then zero the counter, so that earlier messages are not counted.
 */
#include "ui/shelf/ShelfListView.h"

#include <gtest/gtest.h>
#include <pango/pango.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <string>
#include <vector>

#include "database/Database.h"
#include "foundation/TextConvert.h"
#include "tests/support/ListWindowFixture.h"
#include "ui/kit/PaintManager.h"
#include "ui/kit/TestSeams.h"
#include "ui/kit/UiWindow.h"

namespace lumvel {
namespace {

constexpr int32_t Cell(ShelfRowCell cell) { return static_cast<int32_t>(cell); }

using Seen = test::SeenNotify;

// Texts are derived from the key, so a record with key "2" has the title "书2", the author "作者2",
// the last chapter "第2章" and the id "uuid-2". The open time is the one value that decides the
// display order.
BookRecord Book(const std::wstring& source, const std::wstring& key, int64_t lastOpen) {
  BookRecord book;
  book.Uuid = L"uuid-" + key;
  book.Source = source;
  book.BookId = key;
  book.SiteTitle = L"站点" + source;
  book.Title = L"书" + key;
  book.Author = L"作者" + key;
  book.ReadChapterTitle = L"第" + key + L"章";
  book.OnShelf = 1;
  book.LastOpenTime = lastOpen;
  return book;
}

// The time text of a local date and time.
int64_t LocalSeconds(int year, int month, int day, int hour, int minute) {
  struct tm local = {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&local));
}

// The text Pango shows for a markup cell; fails the test on broken markup.
std::wstring MarkupPlainText(const std::wstring& markup) {
  const std::string utf8 = WideToUtf8(markup);
  char* text = nullptr;
  GError* error = nullptr;
  const bool parsed = pango_parse_markup(utf8.c_str(), -1, 0, nullptr, &text, nullptr, &error);
  EXPECT_TRUE(parsed) << (error != nullptr ? error->message : "");
  if (error != nullptr) g_error_free(error);
  std::wstring plain = text != nullptr ? Utf8ToWide(text) : std::wstring();
  g_free(text);
  return plain;
}

// The window, the list pointer and Settle() come from the base fixture; the helpers here add short
// ways to read rows, cells and keys.
class ShelfListViewTest : public test::ListWindowTest<ShelfListView, 138, 900, 600> {
 protected:
  // The books' keys in display order.
  std::vector<std::wstring> Keys() const {
    std::vector<BookRecord> books;
    list_->GetAllBooks(books);
    std::vector<std::wstring> keys;
    for (const BookRecord& book : books) keys.push_back(book.BookId);
    return keys;
  }
  // The cast is unchecked, so the index must be in range. It relies on the list holding ShelfRow
  // objects alone, as it does in these tests.
  ShelfRow* RowAt(int32_t index) const { return static_cast<ShelfRow*>(list_->GetItemAt(index)); }
  static std::wstring CellText(ShelfRow* row, ShelfRowCell cell) {
    const UiCell* found = row->FindCell(Cell(cell));
    // A missing cell gives a text of its own, so it cannot be mistaken for a cell that is there
    // but empty.
    return found != nullptr ? found->text : L"<no cell>";
  }

};

// Cast answers for a class's own type and for the base type asked here, and gives null for an
// unrelated type, so a row cannot pass for the list.
TEST_F(ShelfListViewTest, ListAndRowsAnswerTheirTypesAndTheListUsesItsLineHeight) {
  EXPECT_EQ(list_->GetLineHeight(), 51);
  EXPECT_EQ(list_->Cast(kTypeShelfListView), list_);
  EXPECT_NE(list_->Cast(kTypeList), nullptr);
  list_->Fill({Book(L"a", L"1", 10)});
  ShelfRow* row = RowAt(0);
  EXPECT_EQ(row->Cast(kTypeShelfRow), row);
  EXPECT_NE(row->Cast(kTypeListRow), nullptr);
  EXPECT_EQ(row->Cast(kTypeShelfListView), nullptr);
  EXPECT_EQ(row->GetLineCount(), 1);
}

TEST_F(ShelfListViewTest, FillSortsNewestFirstAndShowsEachBooksTexts) {
  BookRecord complete = Book(L"b", L"2", 300);
  complete.Serialising = 0;
  // The open times 100, 300 and 200 are given out of order on purpose; newest first turns them
  // into the keys 2, 3, 1.
  list_->Fill({Book(L"a", L"1", 100), complete, Book(L"a", L"3", 200)});
  ASSERT_EQ(Keys(), (std::vector<std::wstring>{L"2", L"3", L"1"}));
  ShelfRow* row = RowAt(0);
  EXPECT_EQ(CellText(row, ShelfRowCell::Site), L"站点b");
  EXPECT_EQ(CellText(row, ShelfRowCell::Serialising), L"已完结");
  EXPECT_EQ(CellText(RowAt(1), ShelfRowCell::Serialising), L"连载中");
  // The expected text comes from the formatter itself, because the clock time of second 300
  // depends on the local time zone. The formatter has its own test below.
  EXPECT_EQ(CellText(row, ShelfRowCell::Date), ShelfRow::FormatOpenTime(300));
  EXPECT_EQ(MarkupPlainText(CellText(row, ShelfRowCell::Title)), L"《书2》  作者2\n读至：第2章");
  EXPECT_EQ(CellText(row, ShelfRowCell::StatusText), L"");
  EXPECT_EQ(row->GetStatus(), SHELF_ROW_PLAIN);
  EXPECT_EQ(row->GetFailureCount(), 0);
  // Every row has its separator line; its date fits the date cell.
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(RowAt(i)->GetLine(0)->bottomColor, 0xFFEDF1F4u);
  const UiCell* date = row->FindCell(static_cast<int32_t>(ShelfRowCell::Date));
  // The date and the time stand on separate lines of the cell, so each part is measured alone, the
  // time with the leading space it has in the cell.
  for (const wchar_t* part : {L"2024-12-31", L" 23:59"}) {
    EXPECT_LE(window_.GetPaintManager().MeasureText(part), date->width) << part;
  }
}

// A row that survives a Fill is the same object and keeps its status and failure count. Its title,
// author and site stay as first shown, even if the record now says otherwise.
TEST_F(ShelfListViewTest, FillKeepsRowsOfBooksStillThereAndDropsTheOthersInOneCleanup) {
  list_->Fill({Book(L"a", L"1", 100), Book(L"a", L"2", 200), Book(L"b", L"3", 300)});
  ShelfRow* kept = list_->FindShelfRow(L"a", L"2");
  ASSERT_NE(kept, nullptr);
  kept->SetStatus(SHELF_ROW_SYNC_FAILED);
  // The second failure raises the count to 2, which a row rebuilt by the next Fill could not show.
  kept->SetStatus(SHELF_ROW_SYNC_FAILED);
  const std::wstring siteBefore = CellText(kept, ShelfRowCell::Site);
  Settle();
  window_.cleanupMessages = 0;

  // The same book under other letters, opened later, read further, renamed
  // and moved to another site title; and a new book.
  BookRecord again = Book(L"A", L"2", 400);
  again.ReadChapterTitle = L"第九十九章";
  again.Title = L"改名";
  again.SiteTitle = L"别处";
  list_->Fill({again, Book(L"c", L"4", 50)});

  EXPECT_EQ(Keys(), (std::vector<std::wstring>{L"2", L"4"}));
  // Compares pointers: the record with source "A" has to find the row made for source "a", not
  // create a new one with equal texts.
  EXPECT_EQ(RowAt(0), kept);
  EXPECT_EQ(kept->GetStatus(), SHELF_ROW_SYNC_FAILED);
  EXPECT_EQ(kept->GetFailureCount(), 2);
  EXPECT_EQ(CellText(kept, ShelfRowCell::StatusText), L"同步失败");
  EXPECT_EQ(kept->GetBook().LastOpenTime, 400);
  // Only the date and the last chapter read follow the record.
  EXPECT_EQ(CellText(kept, ShelfRowCell::Date), ShelfRow::FormatOpenTime(400));
  EXPECT_EQ(MarkupPlainText(CellText(kept, ShelfRowCell::Title)),
            L"《书2》  作者2\n读至：第九十九章");
  EXPECT_EQ(CellText(kept, ShelfRowCell::Site), siteBefore);
  EXPECT_EQ(RowAt(1)->GetStatus(), SHELF_ROW_PLAIN);

  EXPECT_EQ(list_->FindShelfRow(L"a", L"1"), nullptr);
  EXPECT_EQ(list_->FindShelfRow(L"b", L"3"), nullptr);
  // Both dropped rows, keys 1 and 3, wait for deletion at this point. The check after Settle()
  // shows that one message serves the two of them.
  EXPECT_EQ(window_.GetPaintManager().PendingCleanupCount(), 2u);
  Settle();
  EXPECT_EQ(window_.cleanupMessages, 1);
}

// An empty Fill has to clear the lookup along with the rows, since a remaining entry would lead to
// a row due for deletion. Five removed rows still cost one cleanup message.
TEST_F(ShelfListViewTest, FillWithNoBooksRemovesEveryRowWithOneCleanupMessage) {
  std::vector<BookRecord> books;
  for (int i = 0; i < 5; ++i) books.push_back(Book(L"a", std::to_wstring(i), i));
  list_->Fill(books);
  ASSERT_EQ(list_->GetCount(), 5);
  Settle();
  window_.cleanupMessages = 0;
  list_->Fill({});
  EXPECT_EQ(list_->GetCount(), 0);
  EXPECT_EQ(list_->FindShelfRow(L"a", L"0"), nullptr);
  Settle();
  EXPECT_EQ(window_.cleanupMessages, 1);
  EXPECT_EQ(list_->GetVisibleCount(), 0);
}

// The second record finds the row that the first one has just made in the same Fill and moves its
// time from 100 to 500.
TEST_F(ShelfListViewTest, TheSameBookTwiceInOneFillGivesOneRow) {
  BookRecord later = Book(L"a", L"1", 500);
  later.ReadChapterTitle = L"后读";
  list_->Fill({Book(L"a", L"1", 100), later});
  ASSERT_EQ(list_->GetCount(), 1);
  EXPECT_EQ(RowAt(0)->GetBook().LastOpenTime, 500);
}

TEST_F(ShelfListViewTest, OpenTimesShowDateOverTime) {
  // Single digits are padded, so 5 March 7:09 becomes "2024-03-05" over " 07:09". The time line
  // begins with a space.
  EXPECT_EQ(ShelfRow::FormatOpenTime(LocalSeconds(2024, 3, 5, 7, 9)), L"2024-03-05\r\n 07:09");
  EXPECT_EQ(ShelfRow::FormatOpenTime(LocalSeconds(1999, 12, 31, 23, 59)),
            L"1999-12-31\r\n 23:59");
  // A time that has no local date formats to nothing: the break alone.
  EXPECT_EQ(ShelfRow::FormatOpenTime(INT64_MAX), L"\r\n");
  // A book never opened shows no date (not the start of 1970).
  EXPECT_EQ(ShelfRow::FormatOpenTime(0), L"");
}

TEST_F(ShelfListViewTest, SiteTextsShowAsTextAndAnEmptyAuthorIsReplaced) {
  BookRecord hostile = Book(L"a", L"1", 10);
  // The title already contains "&amp;amp;". It must be escaped again so that the reader sees those
  // five characters and not a lone ampersand.
  hostile.Title = L"<b>x</b>&amp;";
  hostile.Author = L"";
  hostile.ReadChapterTitle = L"<i>第1章</i>\"'";
  hostile.SiteTitle = L"<u>站</u>";
  list_->Fill({hostile});
  ShelfRow* row = RowAt(0);
  EXPECT_EQ(MarkupPlainText(CellText(row, ShelfRowCell::Title)),
            L"《<b>x</b>&amp;》  佚名\n读至：<i>第1章</i>\"'");
  // Accessible text is plain, so it must hold the site's texts unescaped, with the angle brackets
  // as they came.
  const std::wstring spoken = row->GetAccessibleText();
  EXPECT_NE(spoken.find(L"《<b>x</b>&amp;》"), std::wstring::npos) << WideToUtf8(spoken);
  EXPECT_NE(spoken.find(L"<i>第1章</i>"), std::wstring::npos) << WideToUtf8(spoken);
  EXPECT_NE(spoken.find(L"<u>站</u>"), std::wstring::npos) << WideToUtf8(spoken);
}

// Stripes follow the row index and have to be redone when a row leaves, since the rows below it
// move up by one. The times equal the keys, so the keys run from 4 down to 0.
TEST_F(ShelfListViewTest, RowsAreStripedByIndexAfterFillAndRemove) {
  std::vector<BookRecord> books;
  for (int i = 0; i < 5; ++i) books.push_back(Book(L"a", std::to_wstring(i), i));
  list_->Fill(books);
  auto stripes = [&] {
    std::vector<uint32_t> colours;
    for (int32_t i = 0; i < list_->GetCount(); ++i) colours.push_back(RowAt(i)->GetRowBkColor());
    return colours;
  };
  EXPECT_EQ(stripes(), (std::vector<uint32_t>{0xFFFFFFFF, 0xFFF6F6F6, 0xFFFFFFFF, 0xFFF6F6F6,
                                              0xFFFFFFFF}));
  EXPECT_EQ(RowAt(0)->GetRowHotBkColor(), 0xFFEAF5F9u);
  // Hidden rows count as well.
  RowAt(1)->SetVisible(false);
  list_->Remove(L"a", L"4");  // the first row
  EXPECT_EQ(stripes(), (std::vector<uint32_t>{0xFFFFFFFF, 0xFFF6F6F6, 0xFFFFFFFF, 0xFFF6F6F6}));
}

TEST_F(ShelfListViewTest, EachStatusShowsItsTextColourAndImage) {
  struct Case {
    int32_t status;
    std::wstring text;
    uint32_t colour;
    bool clickable;
    bool image;
  };
  // The plain status comes last, after the failed one, so it also shows that the text, the image
  // and the clickable flag of a failed row are taken back. The click check after the loop depends
  // on this order.
  const Case cases[] = {
      {SHELF_ROW_SYNCED, L"已同步", 0xFF6A9801, false, true},
      {SHELF_ROW_SYNCING, L"同步中", 0xFFA2A2A2, false, true},
      {SHELF_ROW_SYNC_FAILED, L"同步失败", 0xFFFE0000, true, true},
      {SHELF_ROW_PLAIN, L"", 0, false, false},
  };
  list_->Fill({Book(L"a", L"1", 10)});
  ShelfRow* row = RowAt(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    row->SetStatus(c.status);
    EXPECT_EQ(row->GetStatus(), c.status);
    // The cells are looked up again after the status change, so the test does not rely on pointers
    // taken before it.
    const UiCell* text = row->FindCell(Cell(ShelfRowCell::StatusText));
    const UiCell* picture = row->FindCell(Cell(ShelfRowCell::StatusButton));
    ASSERT_NE(text, nullptr);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(text->text, c.text);
    // A plain row has no status text to colour, so its colour is left open; the picture must still
    // match whatever the text cell has.
    if (c.status != SHELF_ROW_PLAIN) {
      EXPECT_EQ(text->color, c.colour);
    }
    EXPECT_EQ(text->clickable, c.clickable);
    EXPECT_EQ(!picture->image.empty(), c.image);
    // The picture takes the state's colour.
    EXPECT_EQ(picture->color, text->color);
  }
  // A plain row's status text takes no clicks.
  window_.seen.clear();
  list_->ClickCell(row, Cell(ShelfRowCell::StatusText));
  EXPECT_TRUE(window_.Take(NOTIFY_SHELF_ROW_STATUS).empty());
}

// Only a finished sync resets the count. The steps run 1, 1, 2, 2, 0, 1: syncing and plain leave
// it as it is, a failure adds one, and synced puts it back to 0.
TEST_F(ShelfListViewTest, FailuresCountUpUntilASuccess) {
  list_->Fill({Book(L"a", L"1", 10)});
  ShelfRow* row = RowAt(0);
  const std::pair<int32_t, int32_t> steps[] = {
      {SHELF_ROW_SYNC_FAILED, 1}, {SHELF_ROW_SYNCING, 1}, {SHELF_ROW_SYNC_FAILED, 2},
      {SHELF_ROW_PLAIN, 2},       {SHELF_ROW_SYNCED, 0},  {SHELF_ROW_SYNC_FAILED, 1},
  };
  for (const auto& [status, failures] : steps) {
    row->SetStatus(status);
    EXPECT_EQ(row->GetFailureCount(), failures) << status;
  }
}

// The status is set while the row has no list. Joining one must show the stored status without
// setting it anew, which would count the same failure twice.
TEST_F(ShelfListViewTest, ARowMadeFailedBeforeItJoinsAListCountsTheFailureOnce) {
  auto* row = new ShelfRow(Book(L"a", L"1", 10));
  row->SetStatus(SHELF_ROW_SYNC_FAILED);
  ASSERT_TRUE(list_->Add(row));
  EXPECT_EQ(row->GetFailureCount(), 1);
  EXPECT_EQ(CellText(row, ShelfRowCell::StatusText), L"同步失败");
}

TEST_F(ShelfListViewTest, HoverShowsTheRemoveButtonAndAFailedStatusTextNotifiesAgain) {
  // The second row gives the pointer somewhere to go, so that leaving the first row for another
  // row is tested as well as leaving the list.
  list_->Fill({Book(L"a", L"1", 20), Book(L"a", L"2", 10)});
  ShelfRow* row = RowAt(0);
  auto remove = [&] { return row->FindCell(Cell(ShelfRowCell::HoverButton)); };
  auto statusWidth = [&] { return row->FindCell(Cell(ShelfRowCell::StatusText))->width; };
  ASSERT_FALSE(remove()->visible);
  // The status text is 88 wide and gives up 30 to the remove button while that is visible, then
  // takes them back.
  EXPECT_EQ(statusWidth(), 88);
  // Counts just the notifications sent by the first row, because the second row sends its own when
  // the pointer passes over it.
  auto from = [&](const std::vector<Seen>& seen) {
    std::vector<intptr_t> taken;
    for (const Seen& s : seen) {
      if (s.sender == row) taken.push_back(s.type);
    }
    return taken.size();
  };

  for (int32_t status : {SHELF_ROW_PLAIN, SHELF_ROW_SYNCED, SHELF_ROW_SYNC_FAILED}) {
    SCOPED_TRACE(status);
    row->SetStatus(status);
    window_.seen.clear();
    list_->HoverCell(row, 0);
    EXPECT_TRUE(remove()->visible);
    EXPECT_EQ(statusWidth(), 58);
    list_->HoverCell(row, Cell(ShelfRowCell::StatusText));
    // Moving from cell to cell inside one row must not hide the button, though the pointer has
    // left the status text.
    list_->HoverCell(row, Cell(ShelfRowCell::Site));
    EXPECT_TRUE(remove()->visible);
    list_->HoverCell(RowAt(1), 0);
    EXPECT_FALSE(remove()->visible);
    EXPECT_EQ(statusWidth(), 88);
    // Takes the pointer off the second row, so the next status starts with no row hovered.
    list_->HoverCell(nullptr, 0);

    // The row's own coming and going reaches the window (its hover popup);
    // the status text of a failed row says so once more.
    const size_t extra = status == SHELF_ROW_SYNC_FAILED ? 1 : 0;
    EXPECT_EQ(from(window_.Take(kNotifyMouseEnter)), 1 + extra);
    EXPECT_EQ(from(window_.Take(kNotifyMouseLeave)), 1 + extra);
  }
}

TEST_F(ShelfListViewTest, EachClickSendsItsNotificationFromTheRow) {
  list_->Fill({Book(L"a", L"1", 10)});
  ShelfRow* row = RowAt(0);
  // The status text takes clicks only in the failed state, so the row has to be failed for the
  // third case to send something.
  row->SetStatus(SHELF_ROW_SYNC_FAILED);
  list_->HoverCell(row, 0);  // the remove button shows only under the pointer
  // The row itself sends the specific notification, and the general click must not go out beside
  // it. A click on the remove button merely notifies; the row stays in the list and serves the
  // cases that follow.
  const std::pair<ShelfRowCell, int32_t> cases[] = {
      {ShelfRowCell::HoverButton, NOTIFY_SHELF_ROW_REMOVE},
      {ShelfRowCell::ReadButton, NOTIFY_SHELF_ROW_OPEN},
      {ShelfRowCell::StatusText, NOTIFY_SHELF_ROW_STATUS},
      {ShelfRowCell::Check, kNotifySelectChanged},
  };
  for (const auto& [cell, type] : cases) {
    SCOPED_TRACE(type);
    window_.seen.clear();
    ASSERT_TRUE(list_->ClickCell(row, Cell(cell)));
    const std::vector<Seen> sent = window_.Take(type);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].sender, row);
    EXPECT_TRUE(window_.Take(kNotifyClick).empty());
  }
  EXPECT_TRUE(row->IsChecked());

  window_.seen.clear();
  ASSERT_TRUE(list_->ClickCell(row, Cell(ShelfRowCell::Title), 2));  // a double click
  ASSERT_EQ(window_.Take(NOTIFY_SHELF_ROW_OPEN).size(), 1u);
  // The activation is turned into the open notification. If both went out, a window handling the
  // two would open the book twice.
  EXPECT_TRUE(window_.Take(kNotifyItemActivate).empty());

  // A disabled row sends nothing.
  row->SetEnabled(false);
  window_.seen.clear();
  list_->ClickCell(row, Cell(ShelfRowCell::ReadButton));
  list_->ClickCell(row, 0, 2);
  EXPECT_TRUE(window_.Take(NOTIFY_SHELF_ROW_OPEN).empty());
}

TEST_F(ShelfListViewTest, CheckedRowsAndBooksComeInDisplayOrder) {
  list_->Fill({Book(L"a", L"1", 10), Book(L"a", L"2", 30), Book(L"a", L"3", 20)});
  EXPECT_EQ(list_->CountChecked(), 0);
  // Key 1 is checked before key 2, but the rows are shown as 2, 3, 1. The results below must
  // follow that order and not the order of the clicks.
  ASSERT_TRUE(list_->ClickCell(list_->FindShelfRow(L"a", L"1"), Cell(ShelfRowCell::Check)));
  ASSERT_TRUE(list_->ClickCell(list_->FindShelfRow(L"a", L"2"), Cell(ShelfRowCell::Check)));
  EXPECT_EQ(list_->CountChecked(), 2);
  // The vectors start with an entry that does not belong, to show that the getters replace the
  // contents and do not append to them.
  std::vector<BookRecord> books{Book(L"stale", L"x", 0)};
  list_->GetCheckedBooks(books);
  ASSERT_EQ(books.size(), 2u);
  EXPECT_EQ(books[0].BookId, L"2");
  EXPECT_EQ(books[1].BookId, L"1");
  std::vector<ShelfRow*> rows{nullptr};
  list_->GetCheckedRows(rows);
  EXPECT_EQ(rows, (std::vector<ShelfRow*>{RowAt(0), RowAt(2)}));

  list_->CheckAll(true);
  EXPECT_EQ(list_->CountChecked(), 3);
  list_->CheckAll(false);
  EXPECT_EQ(list_->CountChecked(), 0);
  list_->GetCheckedBooks(books);
  EXPECT_TRUE(books.empty());
}

// Cells are built when a row comes on screen. Until then the row holds its state without them, and
// a status set early has to appear when the cells are made.
TEST_F(ShelfListViewTest, AFillBuildsTheCellsOfTheRowsOnScreenAndTheirStateFollows) {
  std::vector<BookRecord> books;
  // Falling times keep the sorted order equal to the index, so row 1999 is book 1999, with the
  // time 5000 - 1999 = 3001.
  for (int i = 0; i < 2000; ++i) books.push_back(Book(L"a", std::to_wstring(i), 5000 - i));
  list_->Fill(books);
  // A status given before a row was ever drawn shows once it is.
  RowAt(1999)->SetStatus(SHELF_ROW_SYNC_FAILED);
  uitest::Pump(100);
  int32_t built = 0;
  for (int32_t i = 0; i < list_->GetCount(); ++i) built += RowAt(i)->HasCells() ? 1 : 0;
  // About a window's height of 51-pixel rows, not two thousand.
  EXPECT_GT(built, 0);
  EXPECT_LT(built, 100);
  EXPECT_TRUE(RowAt(0)->HasCells());
  EXPECT_FALSE(RowAt(1999)->HasCells());
  EXPECT_FALSE(RowAt(1999)->IsChecked());

  list_->EnsureVisible(RowAt(1999));
  uitest::Pump(100);
  ASSERT_TRUE(RowAt(1999)->HasCells());
  EXPECT_EQ(CellText(RowAt(1999), ShelfRowCell::Date), ShelfRow::FormatOpenTime(5000 - 1999));
  EXPECT_NE(RowAt(1999)->GetAccessibleText().find(L"书1999"), std::wstring::npos);
  // Clickable status text belongs to the failed state, so the status set before the cells existed
  // has reached them.
  EXPECT_TRUE(RowAt(1999)->FindCell(Cell(ShelfRowCell::StatusText))->clickable);
}

// Key2 is the newer book and stands first. Removing it moves Key1 from the shaded index 1 to the
// white index 0.
TEST_F(ShelfListViewTest, RemoveTakesTheRowOfThatBookIgnoringCase) {
  list_->Fill({Book(L"Site", L"Key1", 10), Book(L"Site", L"Key2", 20)});
  Settle();
  window_.cleanupMessages = 0;
  list_->Remove(L"sITE", L"kEY2");
  EXPECT_EQ(Keys(), (std::vector<std::wstring>{L"Key1"}));
  EXPECT_EQ(RowAt(0)->GetRowBkColor(), 0xFFFFFFFFu);
  // An unknown book is ignored. It leaves the count alone and adds no cleanup message to the one
  // counted below.
  list_->Remove(L"Site", L"nothing");
  EXPECT_EQ(list_->GetCount(), 1);
  Settle();
  EXPECT_EQ(window_.cleanupMessages, 1);
}

TEST_F(ShelfListViewTest, UpdateLastOpenTimeReadsTheDatabaseAndResorts) {
  BookshelfDb& db = BookshelfDb::Instance();
  std::vector<BookRecord> books{Book(L"a", L"1", 100), Book(L"a", L"2", 200),
                                Book(L"a", L"3", 300)};
  for (const BookRecord& book : books) ASSERT_TRUE(db.StoreBook(book));
  list_->Fill(books);
  ASSERT_EQ(Keys(), (std::vector<std::wstring>{L"3", L"2", L"1"}));
  const std::wstring oldDate = CellText(list_->FindShelfRow(L"a", L"1"), ShelfRowCell::Date);

  // Changes the database alone; the row still holds 100 until the list is told to read the book's
  // time again.
  ASSERT_TRUE(db.SetBookLastOpenTime(L"a", L"1", 900));
  list_->UpdateLastOpenTime(L"A", L"1");
  EXPECT_EQ(Keys(), (std::vector<std::wstring>{L"1", L"3", L"2"}));
  ShelfRow* row = RowAt(0);
  EXPECT_EQ(row->GetBook().LastOpenTime, 900);
  EXPECT_EQ(CellText(row, ShelfRowCell::Date), oldDate);  // until the next fill
  EXPECT_EQ(row->GetRowBkColor(), 0xFFFFFFFFu);
  EXPECT_EQ(RowAt(1)->GetRowBkColor(), 0xFFF6F6F6u);

  // A book without a row: only the sort and the stripes.
  RowAt(2)->MutableBook().LastOpenTime = 5000;
  list_->UpdateLastOpenTime(L"a", L"none");
  EXPECT_EQ(Keys(), (std::vector<std::wstring>{L"2", L"1", L"3"}));
}

TEST_F(ShelfListViewTest, StatusesAreSetByKeyAndById) {
  list_->Fill({Book(L"a", L"1", 10), Book(L"a", L"2", 20)});
  list_->MarkSynced(L"A", L"1");
  EXPECT_EQ(list_->FindShelfRow(L"a", L"1")->GetStatus(), SHELF_ROW_SYNCED);
  EXPECT_EQ(list_->FindShelfRow(L"a", L"2")->GetStatus(), SHELF_ROW_PLAIN);
  // The id is compared without regard to letter case but in full: "UUID-2" reaches the row of
  // "uuid-2", while the bare "uuid-" below matches none.
  list_->SetStatusById(L"UUID-2", SHELF_ROW_SYNCING);
  EXPECT_EQ(list_->FindShelfRow(L"a", L"2")->GetStatus(), SHELF_ROW_SYNCING);
  list_->SetStatusById(L"uuid-", SHELF_ROW_SYNC_FAILED);  // a prefix is no id
  list_->MarkSynced(L"a", L"none");
  EXPECT_EQ(list_->FindShelfRow(L"a", L"1")->GetStatus(), SHELF_ROW_SYNCED);
  EXPECT_EQ(list_->FindShelfRow(L"a", L"2")->GetStatus(), SHELF_ROW_SYNCING);
}

// Fills of 10 and 2,000 books, then a refill that keeps every third, drops
// the rest and adds as many new ones.
class ShelfListFillSizes : public ShelfListViewTest, public ::testing::WithParamInterface<int> {};

TEST_P(ShelfListFillSizes, OrderAndContentFollowTheBooks) {
  const int count = GetParam();
  std::vector<BookRecord> books;
  for (int i = 0; i < count; ++i) {
    // Distinct times in a scrambled order.
    books.push_back(Book(i % 2 ? L"SiteA" : L"SiteB", L"k" + std::to_wstring(i),
                         1700000000 + (static_cast<int64_t>(i) * 7919) % count));
  }
  // Takes the books by value, so sorting does not disturb the caller's vector, whose indexes are
  // used again later. A failed assertion leaves just this lambda, and the test goes on after the
  // call.
  auto expectShown = [&](std::vector<BookRecord> expected) {
    std::sort(expected.begin(), expected.end(), [](const BookRecord& a, const BookRecord& b) {
      return a.LastOpenTime > b.LastOpenTime;
    });
    ASSERT_EQ(list_->GetCount(), static_cast<int32_t>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
      ShelfRow* row = RowAt(static_cast<int32_t>(i));
      ASSERT_EQ(row->GetBook().BookId, expected[i].BookId) << i;
      ASSERT_EQ(CellText(row, ShelfRowCell::Site), expected[i].SiteTitle);
      ASSERT_EQ(CellText(row, ShelfRowCell::Date), ShelfRow::FormatOpenTime(expected[i].LastOpenTime));
      ASSERT_EQ(row->GetRowBkColor(), i % 2 ? 0xFFF6F6F6u : 0xFFFFFFFFu);
      // The lookup must lead to the very row at this position, which ties the index by source and
      // key to the display order.
      ASSERT_EQ(list_->FindShelfRow(expected[i].Source, expected[i].BookId), row);
    }
  };
  list_->Fill(books);
  expectShown(books);
  // The mark tells kept rows from new ones after the refill, since a newly made row would be
  // plain.
  for (int i = 0; i < count; i += 3) list_->FindShelfRow(books[i].Source, books[i].BookId)->SetStatus(SHELF_ROW_SYNCED);

  std::vector<BookRecord> next;
  for (int i = 0; i < count; ++i) {
    if (i % 3 == 0) {
      BookRecord kept = books[i];
      // The same amount is added to each kept book, so their order among themselves stays. They
      // remain far above the new books, whose times start at 1600000000.
      kept.LastOpenTime += count;  // every kept book was opened again
      next.push_back(kept);
    } else {
      next.push_back(Book(L"SiteC", L"n" + std::to_wstring(i), 1600000000 + i));
    }
  }
  list_->Fill(next);
  expectShown(next);
  for (int i = 0; i < count; i += 3) {
    EXPECT_EQ(list_->FindShelfRow(books[i].Source, books[i].BookId)->GetStatus(), SHELF_ROW_SYNCED);
  }
  // Index 1 is not a multiple of 3, so this book was dropped, and its lookup entry must be gone
  // too.
  EXPECT_EQ(list_->FindShelfRow(books[1].Source, books[1].BookId), nullptr);
  // Lets the cleanup of the dropped rows run while the window still exists.
  Settle();
}

// At 51 pixels a row, 10 books take 510 pixels, while 2,000 take 102,000 and leave most rows off
// screen.
INSTANTIATE_TEST_SUITE_P(Sizes, ShelfListFillSizes, ::testing::Values(10, 2000));

}  // namespace
}  // namespace lumvel
