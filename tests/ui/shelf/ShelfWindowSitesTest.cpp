// The bookshelf window against fake novel sites: a search from the search
// box through the real multi-site search, and a shelf book's download from
// its task row through the real job registry and the task-event queue.

#include <gtest/gtest.h>
#include <pango/pango.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/TextConvert.h"
#include "tests/support/FakeNovelSite.h"
#include "tests/support/ShelfWindowFixture.h"
#include "tests/support/SourcesTestSupport.h"
#include "ui/shelf/SearchResultList.h"
#include "ui/shelf/TaskListView.h"

namespace lumvel::test {
namespace {

// What the markup of a cell shows, or "<invalid>" when Pango refuses it.
std::wstring ShownText(const std::wstring& markup) {
  char* text = nullptr;
  const std::string bytes = WideToUtf8(markup);
  if (!pango_parse_markup(bytes.c_str(), -1, 0, nullptr, &text, nullptr, nullptr)) return L"<invalid>";
  std::wstring shown = Utf8ToWide(text);
  g_free(text);
  return shown;
}

class ShelfWindowSitesTest : public ShelfWindowTest {
 protected:
  void TearDown() override {
    for (auto& site : sites_) site->ReleaseHeld();
    ShelfWindowTest::TearDown();
    sites_.clear();
  }

  FakeNovelSite& AddSite(const std::wstring& source) {
    sites_.push_back(std::make_unique<FakeNovelSite>(source, FakeCharset::Utf8));
    return *sites_.back();
  }

  // Starts the sites and makes their rules the program's, as a start finds
  // them in the database.
  void StartSites() {
    std::vector<SiteRule> rules;
    for (auto& site : sites_) {
      ASSERT_TRUE(site->Start());
      rules.push_back(site->Rule());
    }
    ASSERT_TRUE(WriteSiteRules(DatabasePath(), rules));
    SiteRuleStore::Instance().Load();
  }

  SearchResultList* Results() { return Control(ShelfControl::ResultList)->As<SearchResultList>(); }
  TaskListView* Tasks() { return Control(ShelfControl::TaskList)->As<TaskListView>(); }

  std::vector<std::unique_ptr<FakeNovelSite>> sites_;
};

TEST_F(ShelfWindowSitesTest, ASearchOfTwoSitesFillsTheListByBookAsTheTicksCome) {
  FakeNovelSite& quick = AddSite(L"quick");
  FakeNovelSite& slow = AddSite(L"slow");
  quick.AddBook(MakeFakeBook("1", L"斗破苍穹", L"天蚕土豆", {"1"}));
  // The page writes the title's "<b>" and "&" as entities; the hit's
  // title holds the characters.
  quick.AddBook(MakeFakeBook("2", L"斗破&lt;b&gt;外传 &amp; 续", L"某人", {"1"}));
  quick.AddBook(MakeFakeBook("3", L"凡人修仙传", L"忘语", {"1"}));
  slow.AddBook(MakeFakeBook("8", L"斗破苍穹", L"天蚕土豆", {"1"}));
  StartSites();
  OpenWindow();
  // The slow site answers long after the quick one: its hits come on a
  // later tick than the quick site's.
  slow.SetDelayMs(2500);
  Control(ShelfControl::SearchBox)->SetText(L"斗破");
  ASSERT_TRUE(uitest::Click(Control(ShelfControl::SearchButton)));
  UiControl* caption = Control(ShelfControl::SearchingCaption);
  EXPECT_EQ(caption->GetText(), L"正在搜索“斗破”…");

  ASSERT_TRUE(uitest::PumpUntil([&] { return Results()->GetBookItems().size() == 2; }, 2400));
  EXPECT_TRUE(Results()->IsVisible());
  EXPECT_EQ(caption->GetText().find(L"搜索结果"), std::wstring::npos) << "the search had ended";
  for (const SearchBookItem* item : Results()->GetBookItems()) EXPECT_EQ(item->GetSources().size(), 1u);

  const std::wstring done = L"“斗破” 的搜索结果：共 2 本";
  ASSERT_TRUE(uitest::PumpUntil([&] { return caption->GetText() == done; }, 8000)) << WideToUtf8(caption->GetText());
  const auto& items = Results()->GetBookItems();
  ASSERT_EQ(items.size(), 2u);
  SearchBookItem* same = Results()->FindBookItem(L"斗破苍穹", L"天蚕土豆");
  ASSERT_NE(same, nullptr);
  ASSERT_EQ(same->GetSources().size(), 2u);
  EXPECT_EQ(same->GetSources()[0]->GetSiteName(), L"quick");
  EXPECT_EQ(same->GetSources()[1]->GetSiteName(), L"slow");
  EXPECT_EQ(same->GetSources()[1]->GetKey(), L"8");
  // The keyword is marked in the title; the rest reads as it is.
  const UiCell* title = same->FindCell(static_cast<int32_t>(SearchRowCell::Title));
  ASSERT_NE(title, nullptr);
  EXPECT_NE(title->text.find(L"<span foreground=\"#E4393C\">斗破</span>"), std::wstring::npos)
      << WideToUtf8(title->text);
  EXPECT_EQ(ShownText(title->text), L"斗破苍穹");

  SearchBookItem* hostile = Results()->FindBookItem(L"斗破<b>外传 & 续", L"某人");
  ASSERT_NE(hostile, nullptr);
  const UiCell* hostileTitle = hostile->FindCell(static_cast<int32_t>(SearchRowCell::Title));
  ASSERT_NE(hostileTitle, nullptr);
  EXPECT_EQ(ShownText(hostileTitle->text), L"斗破<b>外传 & 续");
  EXPECT_EQ(hostileTitle->text.find(L"<b>"), std::wstring::npos);
  // Every hit went into the list once.
  EXPECT_EQ(Results()->GetCount(), 2 + 3);
}

TEST_F(ShelfWindowSitesTest, AShelfBookStartedFromItsRowRunsToFinished) {
  FakeNovelSite& site = AddSite(L"fakesite");
  site.AddBook(MakeFakeBook("1", L"书一", L"作者", {"1", "2", "3", "4"}));
  site.HoldChapter("1", "4");
  StartSites();
  OpenWindow();
  // Put on the shelf as the add-to-shelf dialog does, then shown.
  BookshelfDb& db = BookshelfDb::Instance();
  db.AddBookRow(L"fakesite", L"1", site.WideUrl("/book/1/"), L"Fake", L"书一");
  db.MarkBookOnShelf(L"fakesite", L"1");
  window_->AddTaskRow(L"fakesite", L"1");
  TaskRow* row = Tasks()->FindTaskRow(L"fakesite", L"1");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->GetState(), TASK_ROW_IDLE);
  EXPECT_FALSE(row->GetLine(1) != nullptr && row->GetLine(1)->visible);

  ASSERT_TRUE(uitest::ClickListCell(row, static_cast<int32_t>(TaskRowCell::StartButton)));
  EXPECT_EQ(row->GetState(), TASK_ROW_RUNNING);
  EXPECT_TRUE(window_->GetJobRegistry()->HasJob(L"fakesite", L"1"));
  // Chapters come in while the last one is held: the row's second line
  // counts them. (A row's bar moves as chapters start, so its value while
  // one is held depends on the order of the fetches.)
  auto counter = [&] {
    const UiCell* cell = row->FindCell(static_cast<int32_t>(TaskRowCell::Counter));
    return cell != nullptr ? cell->text : std::wstring();
  };
  ASSERT_TRUE(uitest::PumpUntil([&] { return counter().ends_with(L"/4章"); }, 10000))
      << WideToUtf8(counter());
  ASSERT_TRUE(uitest::PumpUntil([&] { return site.CountRequests("/book/1/4.html") == 1; }, 10000));
  uitest::Pump(100);
  EXPECT_EQ(row->GetState(), TASK_ROW_RUNNING);
  EXPECT_LT(row->GetProgress(), 100);
  ASSERT_NE(row->GetLine(1), nullptr);
  EXPECT_TRUE(row->GetLine(1)->visible);

  site.ReleaseHeld();
  ASSERT_TRUE(uitest::PumpUntil([&] { return row->GetState() == TASK_ROW_FINISHED; }, 10000));
  EXPECT_FALSE(row->GetLine(1)->visible);
  EXPECT_EQ(db.GetBookDownloadState(L"fakesite", L"1"), 1);
  EXPECT_TRUE(uitest::PumpUntil([&] { return window_->GetJobRegistry()->JobCount() == 0; }));
  EXPECT_EQ(site.CountRequests("/book/1/4.html"), 1u);
}

}  // namespace
}  // namespace lumvel::test
