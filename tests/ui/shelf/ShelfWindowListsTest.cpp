// The bookshelf window on its lists: control events, the search results,
// the group commands, the reading history and the sync retries, on a real
// database with the real lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "cloud/SyncChangeKinds.h"
#include "cloud/UserAccount.h"
#include "foundation/TextConvert.h"
#include "tests/support/FakeNovelSite.h"
#include "tests/support/FakeService.h"
#include "tests/support/ShelfWindowFixture.h"
#include "tests/support/SourcesTestSupport.h"
#include "ui/dialogs/TextInputDialog.h"
#include "ui/kit/UiMenu.h"
#include "ui/shelf/RecentListView.h"
#include "ui/shelf/SearchResultList.h"
#include "ui/shelf/ShelfListView.h"
#include "ui/shelf/ShelfTexts.h"
#include "ui/shelf/TaskListView.h"

namespace lumvel::test {
namespace {

// Drives the shelf window through clicks, direct notifications and posted task events, then
// compares what its lists show with what the database holds. A test first fills the database,
// signing in before that if it needs a user, and then opens the window, whose lists take their
// rows from the stored books. Rows stored after the opening stay unknown to the window until a
// refresh or refill call. Work done by a queue, a worker thread or the sync client is awaited by
// pumping messages, while direct calls are checked as soon as they return. The account, the
// database and the sync client are singletons shared by the tests.
class ShelfWindowListsTest : public ShelfWindowTest {
 protected:
  // The window goes first, while the account it was opened with is still set. The account is a
  // singleton, so without the reset a test that called SignIn would leave its user signed in for
  // the next one.
  void TearDown() override {
    DestroyWindow();
    UserAccount::Instance().SetUser(L"", L"", L"", 0, 0, 0);
    ShelfWindowTest::TearDown();
  }

  // Stores a row that counts both as shelved and as read, so the same book turns up in the shelf,
  // task and recent lists. Page address and added time stay unset; a test that needs them changes
  // the returned record and stores it again. The check is an EXPECT because a gtest ASSERT cannot
  // be used in a function that returns a value.
  static BookRecord StoreShelfBook(const std::wstring& key, const std::wstring& title,
                                   const std::wstring& group = L"", int64_t opened = 0) {
    BookRecord book;
    book.Uuid = L"uuid-" + key;
    book.Source = L"site-a";
    book.BookId = key;
    book.Title = title;
    book.Author = L"作者" + key;
    book.OnShelf = 1;
    book.ReadFlag = 1;
    book.GroupId = group;
    book.LastOpenTime = opened;
    EXPECT_TRUE(BookshelfDb::Instance().StoreBook(book));
    BookshelfDb::Instance().SetBookUuid(book.Source, key, book.Uuid);
    BookshelfDb::Instance().SetBookLastOpenTime(book.Source, key, opened);
    return book;
  }

  // Stored groups are listed from the highest order down, so order 2 comes before order 1. A
  // failed ASSERT here leaves just this helper; the calling test runs on.
  static void StoreGroup(const std::wstring& name, int32_t order) {
    ASSERT_TRUE(BookshelfDb::Instance().AddGroup(L"", name));
    ASSERT_TRUE(BookshelfDb::Instance().SetGroupOrder(name, order));
  }

  // Reads the database anew on each call and not the window's own list, which also holds entries
  // that are no stored groups. The order of the names is the stored order, so comparing the vector
  // checks position as well as content.
  static std::vector<std::wstring> StoredGroupNames() {
    std::vector<ShelfGroup> groups;
    BookshelfDb::Instance().LoadGroups(groups);
    std::vector<std::wstring> names;
    for (const ShelfGroup& group : groups) names.push_back(group.Name);
    return names;
  }

  static std::vector<PendingChange> Pending() {
    std::vector<PendingChange> changes;
    BookshelfDb::Instance().LoadPendingBookChanges(changes);
    return changes;
  }

  static std::vector<GroupChangeRecord> PendingGroups() {
    std::vector<GroupChangeRecord> changes;
    BookshelfDb::Instance().LoadPendingGroupChanges(changes);
    return changes;
  }

  // Signs a user in before the window opens; the shelf is then the user's
  // own database, which the test fills.
  static void SignIn() {
    // The id u7 has to agree in three places: the account, the database path below and the owner
    // given to AddPendingBookChange in the sync tests.
    UserAccount::Instance().SetUser(L"u7", L"读者", L"token", 0, 0, 0);
    BookshelfDb& db = BookshelfDb::Instance();
    // The database open until now is left behind with whatever it holds. Books and groups must
    // therefore be stored after this call, or the window will not find them.
    db.Close();
    db.Open(UserDatabasePath(L"u7"));
    ASSERT_TRUE(db.IsOpen());
    db.CreateSchema();
  }

  ShelfListView* Shelf() { return Control(ShelfControl::ShelfList)->As<ShelfListView>(); }
  RecentListView* Recent() { return Control(ShelfControl::RecentList)->As<RecentListView>(); }
  TaskListView* Tasks() { return Control(ShelfControl::TaskList)->As<TaskListView>(); }
  SearchResultList* Results() { return Control(ShelfControl::ResultList)->As<SearchResultList>(); }
  UiContainer* Groups() { return Control(ShelfControl::GroupList)->As<UiContainer>(); }

  // Selects the group entry named `name` as a click would.
  void ChooseGroup(const std::wstring& name) {
    // Entries are found by their text because their positions shift when groups are created, moved
    // or deleted. The function returns right after the click, so the loop never goes on over a
    // list that the click may have changed.
    for (int32_t i = 0; i < Groups()->GetCount(); ++i) {
      if (Groups()->GetItemAt(i)->GetText() == name) {
        ASSERT_TRUE(uitest::Click(Groups()->GetItemAt(i)));
        uitest::Pump(10);
        return;
      }
    }
    FAIL() << "no group entry";
  }

  // The next text-input dialog gets `text` and OK.
  static void AnswerText(const std::wstring& text) {
    // This must run before the call that opens the dialog, since a modal dialog blocks that call
    // until it is answered. The text is captured by value because the handler runs after
    // AnswerText has returned.
    uitest::AnswerNextModal(ControlId(TextInputDialogControl::OkButton), [text](UiWindow& dialog) {
      UiControl* edit = dialog.GetPaintManager().FindControl(TextInputDialogControl::Edit);
      if (edit != nullptr) uitest::TypeText(edit, text);
    });
  }

  // Hands the event straight to the window, without mouse input or a message queue, so its direct
  // effects can be checked on the next line. The sender need not belong to the window.
  void Send(int32_t type, UiControl* sender) {
    NotifyEvent event;
    event.type = type;
    event.sender = sender;
    window_->Notify(event);
  }

  // The author is the same for each hit. Two hits with one title from different sources are
  // therefore taken as one book with two sources, which the result tests build on.
  static SearchHitRecord Hit(const std::wstring& source, const std::wstring& key,
                             const std::wstring& title) {
    SearchHitRecord hit;
    hit.Source = source;
    hit.BookId = key;
    hit.SiteTitle = source;
    hit.Title = title;
    hit.Author = L"某人";
    return hit;
  }
};

TEST_F(ShelfWindowListsTest, TheLayoutMakesTheFourListsOfTheirOwnClasses) {
  OpenWindow();
  EXPECT_NE(Shelf(), nullptr);
  EXPECT_NE(Recent(), nullptr);
  EXPECT_NE(Tasks(), nullptr);
  EXPECT_NE(Results(), nullptr);
}

TEST_F(ShelfWindowListsTest, ResultTicksAddOnlyTheNewHitsAndAClearStartsTheCountAgain) {
  OpenWindow();
  window_->MergeSearchHit(Hit(L"site-a", L"1", L"斗破苍穹"));
  window_->MergeSearchHit(Hit(L"site-b", L"7", L"斗破苍穹"));
  window_->ShowSearchResults();
  ASSERT_EQ(Results()->GetBookItems().size(), 1u);
  EXPECT_EQ(Results()->GetBookItems()[0]->GetSources().size(), 2u);
  EXPECT_TRUE(Results()->IsVisible());
  // The list's own rows are not given the shown hits again: a row the list
  // dropped stays dropped until a hit of its own comes.
  Results()->RemoveAll();
  // Three hits are merged by now, but just this one has not been shown yet. If the tick handed
  // over the earlier ones again, the emptied list would get 斗破苍穹 back and hold two books instead
  // of one.
  window_->MergeSearchHit(Hit(L"site-a", L"2", L"凡人修仙传"));
  window_->ShowSearchResults();
  ASSERT_EQ(Results()->GetBookItems().size(), 1u);
  EXPECT_EQ(Results()->GetBookItems()[0]->GetBookName(), L"凡人修仙传");
  // A tick with no new hit in between must leave the single row alone.
  window_->ShowSearchResults();
  EXPECT_EQ(Results()->GetBookItems().size(), 1u);
  // After a clear the first hit is new again.
  window_->ClearSearchResults();
  // The rows are removed here too, so that the count of one below can come from nothing but the
  // hit after the clear. Had the count of shown hits survived the clear, that hit would pass for
  // one already shown and the list would stay empty.
  Results()->RemoveAll();
  window_->MergeSearchHit(Hit(L"site-a", L"3", L"诡秘之主"));
  window_->ShowSearchResults();
  ASSERT_EQ(Results()->GetBookItems().size(), 1u);
  EXPECT_EQ(Results()->GetBookItems()[0]->GetBookName(), L"诡秘之主");
}

TEST_F(ShelfWindowListsTest, TheSearchCaptionsCountBooksNotTheirSourceRows) {
  OpenWindow();
  window_->MergeSearchHit(Hit(L"site-a", L"1", L"斗破苍穹"));
  window_->MergeSearchHit(Hit(L"site-b", L"7", L"斗破苍穹"));
  window_->ShowSearchResults();
  ASSERT_EQ(Results()->GetCount(), 3);  // the book and its two sources
  UiControl* caption = Control(ShelfControl::SearchingCaption);
  // SendMessage returns after the message is handled, so the caption can be read at once. A
  // caption built from GetCount would say 3 here; the expected number is 1, the books alone.
  window_->SendMessage(WM_TASK_EVENT, kTaskEventSearchProgress);
  EXPECT_NE(caption->GetText().find(L"已找到 1 本"), std::wstring::npos) << WideToUtf8(caption->GetText());
  window_->SendMessage(WM_TASK_EVENT, kTaskEventSearchFinished);
  EXPECT_NE(caption->GetText().find(L"共 1 本"), std::wstring::npos) << WideToUtf8(caption->GetText());
}

TEST_F(ShelfWindowListsTest, ASearchTextSplitsAtTheSeparatorAndEmptyOrHintTextsStartNothing) {
  OpenWindow();
  UiControl* box = Control(ShelfControl::SearchBox);
  struct Case {
    std::wstring text;
    std::wstring keyword;
    std::wstring extra;
  };
  // The text is split at the first separator only, so "a|b|c" gives the keyword "a" and leaves
  // "b|c" whole as the extra text. Outer blanks and the title marks 《》 are taken off before the
  // keyword is used.
  const Case cases[] = {
      {L"  斗破|第三章 ", L"斗破", L"第三章"},
      {L"《凡人修仙传》", L"凡人修仙传", L""},
      {L"a|b|c", L"a", L"b|c"},
  };
  for (const Case& c : cases) {
    box->SetText(c.text);
    ASSERT_TRUE(uitest::Click(Control(ShelfControl::SearchButton)));
    EXPECT_EQ(window_->GetSearchKeyword(), c.keyword) << WideToUtf8(c.text);
    EXPECT_EQ(window_->GetSearchExtra(), c.extra) << WideToUtf8(c.text);
    // Origin 4 stands for a search from the box; a keyword button sets 3 instead. The panel shows
    // at once, while the result list stays hidden because no hit has been shown yet.
    EXPECT_EQ(window_->GetOpenOrigin(), 4);
    EXPECT_TRUE(Control(ShelfControl::ResultPanel)->IsVisible());
    EXPECT_FALSE(Results()->IsVisible());
    // The result panel has the page to itself: no library page shares it.
    for (ShelfControl page : {ShelfControl::StartPage, ShelfControl::LibraryPageA,
                              ShelfControl::LibraryPageB}) {
      EXPECT_FALSE(Control(page)->IsVisible()) << static_cast<int>(page);
    }
  }
  // A library page chosen meanwhile takes the panel's place.
  ASSERT_TRUE(uitest::Click(Control(ShelfControl::LibraryOptionA)));
  EXPECT_TRUE(Control(ShelfControl::LibraryPageA)->IsVisible());
  EXPECT_FALSE(Control(ShelfControl::ResultPanel)->IsVisible());
  // The box still holds "a|b|c" from the last case, so this click brings the panel back with the
  // keyword "a". That keyword is the mark for the loop below: both texts are empty once blanks and
  // title marks are gone, and a search started with either would replace it.
  ASSERT_TRUE(uitest::Click(Control(ShelfControl::SearchButton)));
  for (const std::wstring& text : {std::wstring(L"   "), std::wstring(L"《》")}) {
    box->SetText(text);
    window_->StartSearch(false);
    EXPECT_EQ(window_->GetSearchKeyword(), L"a");
  }
  window_->CloseSearchResults();
  EXPECT_FALSE(Control(ShelfControl::ResultPanel)->IsVisible());
}

TEST_F(ShelfWindowListsTest, ClicksOfTheTableAndKeywordButtons) {
  OpenWindow();
  UiControl* box = Control(ShelfControl::SearchBox);
  box->SetText(L"");
  struct Case {
    int32_t id;
    intptr_t tag;
    bool searches;
  };
  // The tag alone does not start a search: the six low ids carry it and are still left out, and
  // 7001 has a free id but no tag. The one case that searches stands last, because the keyword and
  // the origin it sets would break the empty values expected of the others.
  const Case cases[] = {{107, kKeywordButtonTag, false}, {117, kKeywordButtonTag, false},
                        {118, kKeywordButtonTag, false}, {130, kKeywordButtonTag, false},
                        {136, kKeywordButtonTag, false}, {163, kKeywordButtonTag, false},
                        {7001, 0, false},                {7002, kKeywordButtonTag, true}};
  for (const Case& c : cases) {
    UiButton button;
    button.SetId(c.id);
    button.SetTag(c.tag);
    button.SetText(L"关键词" + std::to_wstring(c.id));
    Send(kNotifyClick, &button);
    if (c.searches) {
      EXPECT_EQ(window_->GetSearchKeyword(), button.GetText());
      EXPECT_EQ(window_->GetOpenOrigin(), 3);
    } else {
      EXPECT_EQ(window_->GetSearchKeyword(), L"") << c.id;
      EXPECT_EQ(window_->GetOpenOrigin(), 0) << c.id;
    }
  }
}

TEST_F(ShelfWindowListsTest, RowsOpenWithTheirOriginAndTaskRowsDriveTheJobRegistry) {
  // The book is on a fake site whose first chapter is held: a started job
  // keeps running until it is stopped.
  FakeNovelSite site(L"site-a", FakeCharset::Utf8);
  site.AddBook(MakeFakeBook("1", L"斗破苍穹", L"作者1", {"1", "2"}));
  site.HoldChapter("1", "1");
  ASSERT_TRUE(site.Start());
  // The rules go into the database before the store loads them, and both happen before the window
  // opens, so a job started from a row finds the rule for site-a.
  ASSERT_TRUE(WriteSiteRules(DatabasePath(), {site.Rule()}));
  SiteRuleStore::Instance().Load();
  BookRecord stored = StoreShelfBook(L"1", L"斗破苍穹");
  // The helper sets no page address, so the row is stored a second time with the address on the
  // fake site, again before the window reads it.
  stored.PageUrl = site.WideUrl("/book/1/");
  ASSERT_TRUE(BookshelfDb::Instance().StoreBook(stored));
  OpenWindow();
  std::vector<std::pair<std::wstring, std::wstring>> opened;
  int32_t origin = 0;
  // The origin has to be read inside the callback. Once Send has returned the window has set it
  // back to 0, so a later read could not tell the row kinds apart.
  window_->SetOpenBookObserverForTesting([&](const std::wstring& source, const std::wstring& key) {
    opened.emplace_back(source, key);
    origin = window_->GetOpenOrigin();
  });
  TaskRow* task = Tasks()->FindTaskRow(L"site-a", L"1");
  ShelfRow* shelfRow = Shelf()->FindShelfRow(L"site-a", L"1");
  RecentRow* recent = Recent()->FindRecentRow(L"site-a", L"1");
  ASSERT_NE(task, nullptr);
  ASSERT_NE(shelfRow, nullptr);
  ASSERT_NE(recent, nullptr);
  struct Case {
    int32_t type;
    UiControl* row;
    int32_t origin;
  };
  // The origin tells which list the book came from: 2 for the recent list, 6 for the shelf and 5
  // for the task list, where opening the book and opening its newest chapter count alike.
  for (const Case& c : {Case{NOTIFY_RECENT_ROW_OPEN, recent, 2}, Case{NOTIFY_SHELF_ROW_OPEN, shelfRow, 6},
                        Case{NOTIFY_ROW_OPEN_BOOK, task, 5}, Case{NOTIFY_ROW_OPEN_NEWEST, task, 5}}) {
    opened.clear();
    Send(c.type, c.row);
    ASSERT_EQ(opened.size(), 1u) << c.type;
    EXPECT_EQ(opened[0].second, L"1");
    // The opening reports where the book came from, then forgets it.
    EXPECT_EQ(origin, c.origin) << c.type;
    EXPECT_EQ(window_->GetOpenOrigin(), 0) << c.type;
  }
  // A row tagged 102 starts and stops nothing.
  task->SetTag(kTaskRowTagIgnored);
  Send(NOTIFY_TASK_START, task);
  EXPECT_FALSE(window_->GetJobRegistry()->HasJob(L"site-a", L"1"));
  // With the tag back at 0 the same notification on the same row does start a job, which shows
  // that the tag alone held it back. The held chapter keeps the job running through the two
  // checks.
  task->SetTag(0);
  Send(NOTIFY_TASK_START, task);
  EXPECT_TRUE(window_->GetJobRegistry()->HasJob(L"site-a", L"1"));
  EXPECT_TRUE(window_->GetJobRegistry()->IsJobRunning(L"site-a", L"1"));
  Send(NOTIFY_TASK_STOP, task);
  EXPECT_FALSE(window_->GetJobRegistry()->HasJob(L"site-a", L"1"));
  site.ReleaseHeld();
  // The window is destroyed here and not left to TearDown, because the fake site and the variables
  // captured by the observer are locals of this test and end before TearDown runs.
  DestroyWindow();
}

TEST_F(ShelfWindowListsTest, TaskEventsReachTheirRows) {
  StoreShelfBook(L"1", L"斗破苍穹");
  StoreShelfBook(L"2", L"凡人修仙传");
  OpenWindow();
  TaskRow* first = Tasks()->FindTaskRow(L"site-a", L"1");
  TaskRow* second = Tasks()->FindTaskRow(L"site-a", L"2");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  first->Start();
  second->Start();
  // Events reach the rows through the message loop, so nothing may be expected of a row before
  // pumping. Progress arrives as done and total and is shown as a percentage: 5 of 10 becomes 50.
  window_->OnJobProgress(L"site-a", L"1", 5, 10);
  window_->OnJobFailed(L"site-a", L"2");
  ASSERT_TRUE(uitest::PumpUntil([&] { return first->GetProgress() == 50; }));
  EXPECT_NE(second->GetState(), TASK_ROW_RUNNING);
  window_->OnJobFinished(nullptr, L"site-a", L"1");
  ASSERT_TRUE(uitest::PumpUntil([&] { return first->GetState() == TASK_ROW_FINISHED; }));
  // FetchAgain takes a finished row back to idle, so its book can be fetched anew; the two numbers
  // in the event are not needed for that.
  window_->QueueTaskEvent({L"site-a", L"1", 0, 0, TaskEventRecord::FetchAgain});
  EXPECT_TRUE(uitest::PumpUntil([&] { return first->GetState() == TASK_ROW_IDLE; }));
}

TEST_F(ShelfWindowListsTest, TheTaskListFiltersSortsAndShowsOneGroup) {
  StoreGroup(L"玄幻", 2);
  StoreGroup(L"仙侠", 1);
  struct Stored {
    const wchar_t* key;
    const wchar_t* title;
    const wchar_t* author;
    const wchar_t* group;
    int64_t opened;
    int64_t added;
  };
  for (const Stored& s : {Stored{L"1", L"Dou Po", L"Cy", L"玄幻", 300, 30},
                          Stored{L"2", L"Fan Ren", L"Ann", L"仙侠", 100, 10},
                          Stored{L"3", L"Dou Luo", L"Di", L"玄幻", 200, 20},
                          Stored{L"4", L"Gui Mi", L"Bo", L"", 400, 40}}) {
    // The helper writes an author of its own and no added time, so each row is stored again with
    // the values the sort and filter checks depend on.
    BookRecord book = StoreShelfBook(s.key, s.title, s.group, s.opened);
    book.Author = s.author;
    book.AddedTime = s.added;
    book.LastOpenTime = s.opened;
    ASSERT_TRUE(BookshelfDb::Instance().StoreBook(book));
  }
  OpenWindow();
  // The shown rows, top to bottom, and their stripes alternating.
  auto shown = [&] {
    std::wstring keys;
    std::vector<uint32_t> colors;
    for (int32_t i = 0; i < Tasks()->GetCount(); ++i) {
      auto* row = Tasks()->GetItemAt(i)->As<TaskRow>();
      // Filtering hides rows and leaves them in the list, so hidden ones are skipped here. The
      // result names the visible books in order, one digit for each.
      if (row == nullptr || !row->IsVisible()) continue;
      keys += row->GetBook().BookId;
      colors.push_back(row->GetRowBkColor());
    }
    // Stripes are checked over the visible rows alone: neighbours differ and every second row
    // matches, so exactly two colours alternate. Hiding a row without colouring the rest again
    // would put two equal stripes side by side.
    for (size_t i = 1; i < colors.size(); ++i) {
      EXPECT_NE(colors[i], colors[i - 1]) << "rows " << i - 1 << " and " << i << " of " << WideToUtf8(keys);
      if (i >= 2) {
        EXPECT_EQ(colors[i], colors[i - 2]);
      }
    }
    return keys;
  };
  // The sort options: last opened, added, author and title, newest or
  // last first as the list orders them.
  EXPECT_EQ(shown(), L"4132");
  struct SortCase {
    ShelfControl option;
    const wchar_t* order;
  };
  // Traced on the four books: 2314 has the times rising, 3142 the authors falling (Di, Cy, Bo,
  // Ann), 4213 the titles falling (Gui Mi, Fan Ren, Dou Po, Dou Luo) and 4132 the times falling.
  // Opened and added times rank these books alike. The last order stays in force for the filter
  // checks below.
  for (const SortCase& c : {SortCase{ShelfControl::SortByAuthor, L"2314"},
                            SortCase{ShelfControl::SortByUpdate, L"3142"},
                            SortCase{ShelfControl::SortByState, L"4213"},
                            SortCase{ShelfControl::SortByTitle, L"4132"}}) {
    ASSERT_TRUE(uitest::Click(Control(c.option)));
    uitest::Pump(10);
    EXPECT_EQ(shown(), c.order) << ControlId(c.option);
  }

  // A text waits for the filter button; it matches titles and authors
  // ignoring case; clearing the box shows every row at once.
  UiControl* box = Control(ShelfControl::TaskFilterBox);
  ASSERT_TRUE(uitest::TypeText(box, L"  dou "));
  EXPECT_EQ(shown(), L"4132");
  ASSERT_TRUE(uitest::Click(Control(ShelfControl::TaskFilterButton)));
  // The blanks around "dou" are dropped and case is ignored, leaving Dou Po and Dou Luo. They keep
  // their places from 4132, hence 1 before 3.
  EXPECT_EQ(shown(), L"13");
  ASSERT_TRUE(uitest::TypeText(box, L"ANN"));
  ASSERT_TRUE(uitest::Click(Control(ShelfControl::TaskFilterButton)));
  EXPECT_EQ(shown(), L"2");
  ASSERT_TRUE(uitest::TypeText(box, L""));
  EXPECT_EQ(shown(), L"4132");

  // A group entry shows its books, with the filter text still applied.
  ChooseGroup(L"玄幻");
  EXPECT_EQ(shown(), L"13");
  ASSERT_TRUE(uitest::TypeText(box, L"luo"));
  ASSERT_TRUE(uitest::Click(Control(ShelfControl::TaskFilterButton)));
  EXPECT_EQ(shown(), L"3");
  ChooseGroup(L"仙侠");
  // Group and text must both match. Book 2 is the group's only book and has no "luo" in its title
  // or author, so nothing shows until the box is cleared; the chosen group outlasts that clearing.
  EXPECT_EQ(shown(), L"");
  ASSERT_TRUE(uitest::TypeText(box, L""));
  EXPECT_EQ(shown(), L"2");
  ChooseGroup(kGroupLocal);
  EXPECT_EQ(shown(), L"");
  ChooseGroup(kGroupAll);
  EXPECT_EQ(shown(), L"4132");
}

TEST_F(ShelfWindowListsTest, RemovingARecentRowRemovesTheBookFromBothLists) {
  StoreShelfBook(L"1", L"斗破苍穹", L"", 100);
  StoreShelfBook(L"2", L"凡人修仙传", L"", 200);
  OpenWindow();
  RecentRow* recent = Recent()->FindRecentRow(L"site-a", L"1");
  ASSERT_NE(recent, nullptr);
  Send(NOTIFY_RECENT_ROW_REMOVE, recent);
  uitest::Pump(20);
  EXPECT_EQ(Recent()->FindRecentRow(L"site-a", L"1"), nullptr);
  EXPECT_EQ(Shelf()->FindShelfRow(L"site-a", L"1"), nullptr);
  EXPECT_NE(Recent()->FindRecentRow(L"site-a", L"2"), nullptr);
  EXPECT_NE(Shelf()->FindShelfRow(L"site-a", L"2"), nullptr);
  // The book's read flag goes on the worker thread.
  EXPECT_TRUE(uitest::PumpUntil([] {
    BookRecord book;
    // The load has to succeed as well: removal from the recent list clears the read flag but keeps
    // the book's row in the database.
    return BookshelfDb::Instance().LoadBook(L"site-a", L"1", book) && book.ReadFlag == 0;
  }));
}

TEST_F(ShelfWindowListsTest, TheRecentListHoldsTheThirtyNewest) {
  // Open times run from 1000 to 1034, so the thirty newest are books 5 to 34. Book 4 is the first
  // to fall out and book 5 the last to stay; the shelf list has no such limit.
  for (int i = 0; i < 35; ++i) StoreShelfBook(std::to_wstring(i), L"书" + std::to_wstring(i), L"", 1000 + i);
  OpenWindow();
  ASSERT_EQ(Recent()->GetCount(), 30);
  EXPECT_EQ(Recent()->FindRecentRow(L"site-a", L"4"), nullptr);
  EXPECT_NE(Recent()->FindRecentRow(L"site-a", L"5"), nullptr);
  EXPECT_EQ(Shelf()->GetCount(), 35);
}

TEST_F(ShelfWindowListsTest, GroupCreationReusesANameAndRefusesTheSeventeenthStoredGroup) {
  SignIn();
  OpenWindow();
  AnswerText(L"玄幻");
  ASSERT_TRUE(uitest::Click(Control(ShelfControl::NewGroupButton)));
  EXPECT_EQ(StoredGroupNames(), std::vector<std::wstring>{L"玄幻"});
  // The change waits for the sync (signed in, not synced yet).
  ASSERT_EQ(PendingGroups().size(), 1u);
  EXPECT_EQ(PendingGroups()[0].GroupName, L"玄幻");
  AnswerText(L"玄幻");
  window_->CreateGroup();
  EXPECT_EQ(StoredGroupNames(), std::vector<std::wstring>{L"玄幻"});
  // The loop starts at 1 because 玄幻 already takes one place, which fills the store to exactly
  // kMaxGroups. These groups bypass the window, so its list must be refreshed before its own count
  // is right.
  for (size_t i = 1; i < kMaxGroups; ++i) StoreGroup(L"组" + std::to_wstring(i), 0);
  window_->RefreshGroupList();
  // The window's list holds two entries beyond the stored groups; kGroupAll and kGroupLocal are
  // entries of that kind and do not count toward the limit.
  ASSERT_EQ(window_->GetGroups().size(), kMaxGroups + 2);
  uitest::TakeModalLog();
  AnswerText(L"多一个");
  window_->CreateGroup();
  EXPECT_EQ(StoredGroupNames().size(), kMaxGroups);
  const auto log = uitest::TakeModalLog();
  ASSERT_FALSE(log.empty());
  // The message box is the first modal logged, so the refusal comes before any name is asked for.
  // The prepared answer is then still waiting, and the reset keeps it from answering a dialog of a
  // later test.
  EXPECT_EQ(log[0].kind, L"messagebox");
  uitest::Reset();
}

TEST_F(ShelfWindowListsTest, ARenameKeepsTheBooksAndJoinsAGroupOfTheSameName) {
  SignIn();
  StoreGroup(L"玄幻", 2);
  StoreGroup(L"都市", 1);
  StoreShelfBook(L"1", L"斗破苍穹", L"玄幻");
  StoreShelfBook(L"2", L"大奉打更人", L"都市");
  OpenWindow();
  ChooseGroup(L"玄幻");
  const size_t pendingBefore = Pending().size();
  AnswerText(L"仙侠");
  window_->RenameGroup();
  EXPECT_EQ(StoredGroupNames(), (std::vector<std::wstring>{L"仙侠", L"都市"}));
  BookRecord book;
  ASSERT_TRUE(BookshelfDb::Instance().LoadBook(L"site-a", L"1", book));
  EXPECT_EQ(book.GroupId, L"仙侠");
  // A book whose group changes gets a new uuid and one more pending change, so the count grows by
  // one for the one book in the group. The task row's copy and the active group filter must follow
  // the new name too, or the list would filter by a group that no longer exists.
  EXPECT_NE(book.Uuid, L"uuid-1");
  EXPECT_EQ(Pending().size(), pendingBefore + 1);
  EXPECT_EQ(Tasks()->FindTaskRow(L"site-a", L"1")->GetBook().GroupId, L"仙侠");
  EXPECT_EQ(window_->GetTaskGroupFilter(), L"仙侠");
  // Renamed to a name another group has: one group holds both books.
  ChooseGroup(L"都市");
  AnswerText(L"仙侠");
  window_->RenameGroup();
  EXPECT_EQ(StoredGroupNames(), std::vector<std::wstring>{L"仙侠"});
  ASSERT_TRUE(BookshelfDb::Instance().LoadBook(L"site-a", L"2", book));
  EXPECT_EQ(book.GroupId, L"仙侠");
}

TEST_F(ShelfWindowListsTest, GroupMovesAndDeletes) {
  StoreGroup(L"甲", 3);
  StoreGroup(L"乙", 2);
  StoreGroup(L"丙", 2);
  StoreShelfBook(L"1", L"斗破苍穹", L"乙");
  OpenWindow();
  ASSERT_EQ(StoredGroupNames(), (std::vector<std::wstring>{L"甲", L"乙", L"丙"}));
  // Equal orders: the moved group ends above the previous one.
  ChooseGroup(L"丙");
  // 乙 and 丙 both have order 2, so merely swapping their values would change nothing. The move has
  // to give them distinct orders. It takes no argument and acts on the entry chosen last.
  window_->MoveGroupUp();
  EXPECT_EQ(StoredGroupNames(), (std::vector<std::wstring>{L"甲", L"丙", L"乙"}));
  ChooseGroup(L"甲");
  window_->MoveGroupUp();  // the first stored group stays
  window_->MoveGroupDown();
  EXPECT_EQ(StoredGroupNames(), (std::vector<std::wstring>{L"丙", L"甲", L"乙"}));
  // A group with books stays; an empty one goes.
  ChooseGroup(L"乙");
  uitest::TakeModalLog();
  window_->DeleteGroup();
  EXPECT_EQ(StoredGroupNames().size(), 3u);
  EXPECT_EQ(uitest::TakeModalLog().size(), 1u);
  ChooseGroup(L"甲");
  window_->DeleteGroup();
  EXPECT_EQ(StoredGroupNames(), (std::vector<std::wstring>{L"丙", L"乙"}));
}

TEST_F(ShelfWindowListsTest, MovingABookIntoAGroupWhileSignedOutMarksNoRowFailed) {
  StoreGroup(L"甲", 2);
  StoreGroup(L"乙", 1);
  StoreShelfBook(L"1", L"斗破苍穹");
  OpenWindow();
  TaskRow* task = Tasks()->FindTaskRow(L"site-a", L"1");
  ASSERT_NE(task, nullptr);
  NotifyEvent menu;
  menu.type = kNotifyContextMenu;
  menu.sender = task;
  // MoveBookToGroup gets just a group number, so the book has to come from the row whose context
  // menu was opened last. The menu itself is not needed and is hidden again.
  window_->ShowContextMenu(menu);
  if (window_->GetContextMenu() != nullptr) window_->GetContextMenu()->Hide();
  window_->MoveBookToGroup(2);  // the second stored group
  BookRecord book;
  ASSERT_TRUE(BookshelfDb::Instance().LoadBook(L"site-a", L"1", book));
  EXPECT_EQ(book.GroupId, L"乙");
  // A failure mark could arrive as a queued event, so the loop gets time to deliver it before the
  // status is read.
  uitest::Pump(50);
  ShelfRow* row = Shelf()->FindShelfRow(L"site-a", L"1");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->GetStatus(), SHELF_ROW_PLAIN);
}

TEST_F(ShelfWindowListsTest, ARefusedRetryKeepsTheChangeAndATakenOneLeavesOneCopy) {
  SignIn();
  BookRecord book = StoreShelfBook(L"1", L"斗破苍穹");
  // A change the client refuses (its record has no name) and one it takes.
  BookRecord nameless = book;
  // The title is cleared on a copy, so the stored book stays valid and its row can still be found
  // in the shelf list.
  nameless.Title.clear();
  ASSERT_TRUE(BookshelfDb::Instance().AddPendingBookChange(L"u7", book.Uuid, kBookChangedKindName, nameless));
  OpenWindow();
  ShelfRow* row = Shelf()->FindShelfRow(L"site-a", L"1");
  ASSERT_NE(row, nullptr);
  window_->RetrySyncOfRow(row);
  ASSERT_EQ(Pending().size(), 1u);
  EXPECT_EQ(row->GetStatus(), SHELF_ROW_SYNC_FAILED);

  ASSERT_TRUE(BookshelfDb::Instance().DeletePendingBookChange(Pending()[0].RowId));
  ASSERT_TRUE(BookshelfDb::Instance().AddPendingBookChange(L"u7", book.Uuid, kBookAddedKindName, book));
  // The row id is the only thing that tells the old pending row from the client's own copy, as
  // both describe the same change. A second row left here would mean the change is sent twice.
  const int32_t oldRow = Pending()[0].RowId;
  window_->RetrySyncOfRow(row);
  // The client keeps the change as its own pending row (not synced yet):
  // the old row went, and only one copy is left.
  const auto pending = Pending();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_NE(pending[0].RowId, oldRow);
  EXPECT_EQ(ChangeKindFromName(pending[0].KindName), change_kind::kBookAdded);
  EXPECT_EQ(row->GetStatus(), SHELF_ROW_SYNCING);
}

TEST_F(ShelfWindowListsTest, ARetryTheServiceRefusesKeepsOneCopyOfTheChangeUntilItIsTaken) {
  FakeService service;
  ASSERT_TRUE(service.Start());
  // The address is set before the sign-in and the first sync, so the client's requests go to the
  // fake service from the start.
  ASSERT_TRUE(SetServiceBase(ServiceBase::Sync, service.BaseUrl()));
  SignIn();
  OpenWindow();
  // A first run merges the (empty) shelf: from then on changes are sent.
  SyncClient& sync = SyncClient::Instance();
  sync.LoadLocalShelf();
  sync.StartSync();
  ASSERT_TRUE(uitest::PumpUntil([&] { return !sync.IsSyncRunning() && !sync.IsUploading(); }, 15000));
  ASSERT_TRUE(sync.IsShelfSynced());
  ASSERT_TRUE(service.WaitForRequests(fake_path::kFinished, 1));

  const BookRecord book = StoreShelfBook(L"1", L"斗破苍穹");
  // The book was stored after the window had filled its lists, so without a refill there is no row
  // to find.
  window_->RefillBookLists();
  ShelfRow* row = Shelf()->FindShelfRow(L"site-a", L"1");
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(BookshelfDb::Instance().AddPendingBookChange(L"u7", book.Uuid, kBookAddedKindName, book));
  service.SetFault(fake_path::kBookStore, FakeFault::Refuse);
  // WaitForRequests takes a total and not an increase, so the waits below count up from this
  // number: one, two and three more for the three retries.
  const size_t stores = service.CountOf(fake_path::kBookStore);

  window_->RetrySyncOfRow(row);
  ASSERT_TRUE(service.WaitForRequests(fake_path::kBookStore, stores + 1));
  ASSERT_TRUE(uitest::PumpUntil([&] { return row->GetStatus() == SHELF_ROW_SYNC_FAILED; }, 10000))
      << row->GetStatus();
  // The pending rows are counted only after the upload has ended; during it the change may still
  // be on its way between sending and being kept.
  ASSERT_TRUE(uitest::PumpUntil([&] { return !sync.IsUploading(); }));
  auto pending = Pending();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(ChangeKindFromName(pending[0].KindName), change_kind::kBookAdded);
  EXPECT_EQ(pending[0].Book.Title, L"斗破苍穹");

  // Refused again: still one copy.
  window_->RetrySyncOfRow(row);
  ASSERT_TRUE(service.WaitForRequests(fake_path::kBookStore, stores + 2));
  // The row already shows a failure from the first refusal, so its status cannot tell when this
  // attempt is over. The end of the upload does.
  ASSERT_TRUE(uitest::PumpUntil([&] { return !sync.IsUploading(); }));
  uitest::Pump(50);
  EXPECT_EQ(Pending().size(), 1u);

  // Taken: the change is gone and the row shows it synced.
  service.ClearFaults();
  window_->RetrySyncOfRow(row);
  ASSERT_TRUE(service.WaitForRequests(fake_path::kBookStore, stores + 3));
  EXPECT_TRUE(uitest::PumpUntil([&] { return Pending().empty(); }, 10000));
  EXPECT_TRUE(uitest::PumpUntil([&] { return row->GetStatus() == SHELF_ROW_SYNCED; }, 10000))
      << row->GetStatus();
  // The client is a singleton and outlives the fake service, which is a local of this test, so its
  // work is cancelled before the service goes away.
  sync.Cancel();
}

TEST_F(ShelfWindowListsTest, SignedOutARetryKeepsTheChangeAndMarksNoRowFailed) {
  const BookRecord book = StoreShelfBook(L"1", L"斗破苍穹");
  ASSERT_TRUE(BookshelfDb::Instance().AddPendingBookChange(L"u7", book.Uuid, kBookAddedKindName, book));
  OpenWindow();
  ShelfRow* row = Shelf()->FindShelfRow(L"site-a", L"1");
  ASSERT_NE(row, nullptr);
  // The pending change belongs to u7, but nobody is signed in to send it. It has to stay for a
  // later sign-in, and the row keeps its plain status because nothing was tried and nothing
  // failed.
  window_->RetrySyncOfRow(row);
  ASSERT_EQ(Pending().size(), 1u);
  EXPECT_EQ(row->GetStatus(), SHELF_ROW_PLAIN);
}

}  // namespace
}  // namespace lumvel::test
