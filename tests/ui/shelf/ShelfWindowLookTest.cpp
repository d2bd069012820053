// Pictures of the bookshelf window for a person to look at: a shelf of a
// few hundred books in groups, downloads running and a search's results.
// Disabled: run it with --gtest_also_run_disabled_tests and
// LUMVEL_SHOT_DIR set to a folder; it writes shot-*.png there with
// ImageMagick's import.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "foundation/TextConvert.h"
#include "tests/support/FakeNovelSite.h"
#include "tests/support/ShelfWindowFixture.h"
#include "tests/support/SourcesTestSupport.h"
#include "tests/support/Screenshot.h"
#include "ui/kit/UiControl.h"
#include "ui/shelf/SearchResultList.h"
#include "ui/shelf/ShelfListView.h"
#include "ui/shelf/TaskListView.h"

namespace lumvel::test {
namespace {

// Order matters here: the books, groups and site rules are all stored before OpenWindow. After
// that the test walks from page to page, and each TakeScreenshot shows the state the steps before
// it left behind.
TEST_F(ShelfWindowTest, DISABLED_PicturesOfTheShelfTheDownloadsAndTheResults) {
  const char* folder = std::getenv("LUMVEL_SHOT_DIR");
  if (folder == nullptr) GTEST_SKIP() << "LUMVEL_SHOT_DIR is not set";
  FakeNovelSite site(L"fakesite", FakeCharset::Utf8);
  FakeNovelSite other(L"othersite", FakeCharset::Utf8);
  // The last entry is the empty name: the loop below adds no group for it, yet books 5, 11, 17 and
  // so on carry it as their GroupId.
  const wchar_t* const groups[] = {L"玄幻", L"仙侠", L"都市", L"历史", L"科幻", L""};
  const wchar_t* const names[] = {L"斗破苍穹", L"凡人修仙传", L"诡秘之主", L"大奉打更人",
                                  L"三体", L"明朝那些事儿", L"雪中悍刀行"};
  BookshelfDb& db = BookshelfDb::Instance();
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  for (const wchar_t* group : groups) {
    if (*group != 0) db.AddGroup(L"", group);
  }
  for (int i = 0; i < 300; ++i) {
    const std::string id = std::to_string(i);
    // The seven names repeat and the volume number grows by one after each round: book 0 is 斗破苍穹
    // 第1部, book 7 is 斗破苍穹 第2部, and book 299 is 明朝那些事儿 第43部, since 299 % 7 is 5 and 299 / 7 + 1 is
    // 43.
    const std::wstring title = std::wstring(names[i % 7]) + L" 第" + std::to_wstring(i / 7 + 1) + L"部";
    FakeBook book = MakeFakeBook(id, title, L"作者" + std::to_wstring(i % 13), {"1", "2", "3", "4", "5", "6"});
    site.AddBook(book);
    if (i < 4) site.HoldChapter(id, "4");
    BookRecord record;
    record.Uuid = L"uuid-" + Utf8ToWide(id);
    record.Source = L"fakesite";
    record.BookId = Utf8ToWide(id);
    record.Title = title;
    record.Author = book.Author;
    record.PageUrl = site.WideUrl("/book/" + id + "/");
    record.OnShelf = 1;
    record.ReadFlag = 1;
    record.GroupId = groups[i % 6];
    // The three times step back by 1.5, 1 and 2 hours a book, so the rows spread over many days:
    // book 16 was last opened one day ago (16 * 5400 = 86400 seconds), while book 12 was already
    // added one day ago.
    record.LastOpenTime = now - i * 5400;
    record.UpdateTime = now - i * 3600;
    record.AddedTime = now - i * 7200;
    record.LatestChapterTitle = L"第" + std::to_wstring(i % 40 + 1) + L"章 风起";
    record.ReadChapterTitle = L"第" + std::to_wstring(i % 9 + 1) + L"章 开端";
    ASSERT_TRUE(db.StoreBook(record));
  }
  // Same title and author as book 0 of the first site, so the search meets one book on two sites.
  other.AddBook(MakeFakeBook("77", L"斗破苍穹 第1部", L"作者0", {"1"}));
  // The title holds HTML entities, so the picture shows what the result list makes of them.
  other.AddBook(MakeFakeBook("78", L"斗破&lt;b&gt;外传 &amp; 续", L"某人", {"1"}));
  ASSERT_TRUE(site.Start());
  ASSERT_TRUE(other.Start());
  ASSERT_TRUE(WriteSiteRules(DatabasePath(), {site.Rule(), other.Rule()}));
  // Load has to follow WriteSiteRules, so that the two rules just written are there to be read.
  SiteRuleStore::Instance().Load();
  OpenWindow();
  window_->SetWindowPos(0, 0, 1180, 760, 0);
  TakeScreenshot(folder, "shelf");

  // The reading history, with rows in each sync state.
  auto* history = Control(ShelfControl::ShelfList)->As<ShelfListView>();
  ASSERT_NE(history, nullptr);
  const int32_t states[] = {SHELF_ROW_SYNCED, SHELF_ROW_SYNCING, SHELF_ROW_SYNC_FAILED, SHELF_ROW_PLAIN};
  // Eight rows and i % 4 give each state to two rows. An item that is not a ShelfRow is passed
  // over, and a shorter list ends the loop early.
  for (int32_t i = 0; i < 8 && i < history->GetCount(); ++i) {
    if (auto* row = dynamic_cast<ShelfRow*>(history->GetItemAt(i))) row->SetStatus(states[i % 4]);
  }
  ASSERT_TRUE(Control(ShelfControl::TabList)->As<UiTabLayout>()->SelectItem(2));
  uitest::Pump(300);
  TakeScreenshot(folder, "history");
  ASSERT_TRUE(Control(ShelfControl::TabList)->As<UiTabLayout>()->SelectItem(1));

  auto* tasks = Control(ShelfControl::TaskList)->As<TaskListView>();
  ASSERT_NE(tasks, nullptr);
  ASSERT_TRUE(uitest::Click(Control(ShelfControl::SortByUpdate)));
  ASSERT_TRUE(uitest::Click(Control(ShelfControl::SortByTitle)));
  for (int i = 299; i >= 296; --i) {
    TaskRow* row = tasks->FindTaskRow(L"fakesite", std::to_wstring(i));
    ASSERT_NE(row, nullptr);
    uitest::ClickListCell(row, static_cast<int32_t>(TaskRowCell::StartButton));
  }
  // The row is looked up again on each poll instead of keeping a pointer from the loop above.
  // Waiting for progress above zero gets a started download into the picture.
  uitest::PumpUntil([&] { return tasks->FindTaskRow(L"fakesite", L"299")->GetProgress() > 0; }, 10000);
  TakeScreenshot(folder, "tasks");
  site.ReleaseHeld();

  Control(ShelfControl::SearchBox)->SetText(L"斗破");
  ASSERT_TRUE(uitest::Click(Control(ShelfControl::SearchButton)));
  auto* results = Control(ShelfControl::ResultList)->As<SearchResultList>();
  // The searched text is in 43 of the first site's titles and in both of the other's. Five entries
  // are enough to go on; the extra pumping afterwards gives later answers time to appear.
  uitest::PumpUntil([&] { return results->GetBookItems().size() >= 5; }, 10000);
  uitest::Pump(1500);
  TakeScreenshot(folder, "results");
}

}  // namespace
}  // namespace lumvel::test
