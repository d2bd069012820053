// The bookshelf window's group list, its search results, its selection
// handlers and the plain rows of the task list.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/ShelfWindowFixture.h"
#include "ui/dialogs/InfoPopup.h"
#include "ui/kit/UiListView.h"
#include "ui/shelf/ShelfListView.h"
#include "ui/shelf/ShelfTexts.h"
#include "ui/shelf/TaskListView.h"

namespace lumvel::test {
namespace {

// Checks the shelf window against a real bookshelf database: tests store groups and books, act on
// the controls or call the window, then read back what the controls show. Data meant for the first
// fill is stored before the window opens; later changes are followed by an explicit refresh or
// reload. The helpers turn the group list, its selection and the visible task rows into plain
// vectors, so that one comparison covers content, count and order.
class ShelfWindowGroupsTest : public ShelfWindowTest {
 protected:

  UiContainer* Groups() { return Control(ShelfControl::GroupList)->As<UiContainer>(); }
  UiListView* Tasks() { return Control(ShelfControl::TaskList)->As<UiListView>(); }

  std::vector<std::wstring> GroupTexts() {
    std::vector<std::wstring> texts;
    for (int32_t i = 0; i < Groups()->GetCount(); ++i) texts.push_back(Groups()->GetItemAt(i)->GetText());
    return texts;
  }
  // Returns all selected indexes rather than the first, so comparing with {0} also proves that no
  // second entry is selected.
  std::vector<int32_t> SelectedGroups() {
    std::vector<int32_t> selected;
    for (int32_t i = 0; i < Groups()->GetCount(); ++i) {
      if (Groups()->GetItemAt(i)->IsSelected()) selected.push_back(i);
    }
    return selected;
  }

  // The order is set by the group's name, not its id. Higher numbers come first in the list:
  // orders 1, 3 and 2 show as 3, 2, 1. A failed assertion leaves only this helper, not the test
  // that called it.
  static void AddGroup(const std::wstring& id, const std::wstring& name, int32_t order) {
    ASSERT_TRUE(BookshelfDb::Instance().AddGroup(id, name));
    ASSERT_TRUE(BookshelfDb::Instance().SetGroupOrder(name, order));
  }

  // The author is made from the key, so key 1 gives 作者1; a test can then change the author and
  // tell the new row from the old. The group is stored as given, without a check that it exists.
  static void AddBook(const std::wstring& key, const std::wstring& title, const std::wstring& group,
                      const std::wstring& source = L"site-a") {
    BookRecord book;
    book.Source = source;
    book.BookId = key;
    book.Title = title;
    book.Author = L"作者" + key;
    book.OnShelf = 1;
    book.GroupId = group;
    ASSERT_TRUE(BookshelfDb::Instance().StoreBook(book));
  }

  // The titles of the task rows shown, in list order.
  std::vector<std::wstring> TaskTitles() {
    std::vector<std::wstring> titles;
    for (int32_t i = 0; i < Tasks()->GetCount(); ++i) {
      // Items that are no TaskRow and rows that are hidden are passed over, so the result is what
      // the user sees, while GetCount counts the list's items.
      auto* row = dynamic_cast<TaskRow*>(Tasks()->GetItemAt(i));
      if (row != nullptr && row->IsVisible()) titles.push_back(row->GetBook().Title);
    }
    return titles;
  }

  static SearchHitRecord Hit(const std::wstring& source, const std::wstring& key, const std::wstring& title) {
    SearchHitRecord hit;
    hit.Source = source;
    hit.BookId = key;
    hit.Title = title;
    return hit;
  }
};

TEST_F(ShelfWindowGroupsTest, WithoutStoredGroupsTheTwoBuiltInEntriesShowAndTheFirstIsSelected) {
  OpenWindow();
  EXPECT_EQ(GroupTexts(), (std::vector<std::wstring>{kGroupAll, kGroupLocal}));
  EXPECT_EQ(SelectedGroups(), std::vector<int32_t>{0});
  ASSERT_EQ(window_->GetGroups().size(), 2u);
  EXPECT_TRUE(window_->GetGroups()[0].Id.empty());
  for (int32_t i = 0; i < Groups()->GetCount(); ++i) {
    auto* option = Groups()->GetItemAt(i)->As<UiOption>();
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(option->GetGroup(), kGroupEntryOptionGroup);
    EXPECT_EQ(option->GetFixedHeight(), 28);
  }
}

TEST_F(ShelfWindowGroupsTest, StoredGroupsFollowInTheirOrderAndTheFilterPicksTheSelectedEntry) {
  AddGroup(L"g-1", L"玄幻", 1);
  AddGroup(L"g-3", L"都市", 3);
  AddGroup(L"g-2", L"历史", 2);
  OpenWindow();
  EXPECT_EQ(GroupTexts(), (std::vector<std::wstring>{kGroupAll, kGroupLocal, L"都市", L"历史", L"玄幻"}));
  struct Case {
    std::wstring filter;
    int32_t selected;
  };
  // The indexes count the two built-in entries first: 0 all, 1 local, 2 都市, 3 历史, 4 玄幻. A name
  // without an entry and an empty filter both fall back to entry 0.
  const Case cases[] = {{L"历史", 3}, {kGroupLocal, 1}, {L"玄幻", 4}, {L"没有这个", 0}, {L"", 0}};
  for (const Case& c : cases) {
    // The filter is set before the refresh, because the refresh selects the entry by it.
    window_->SetTaskGroupFilter(c.filter);
    window_->RefreshGroupList();
    EXPECT_EQ(SelectedGroups(), std::vector<int32_t>{c.selected}) << c.filter;
  }
  // A refresh after a group went drops its entry.
  ASSERT_TRUE(BookshelfDb::Instance().DeleteGroup(L"历史"));
  window_->RefreshGroupList();
  EXPECT_EQ(GroupTexts(), (std::vector<std::wstring>{kGroupAll, kGroupLocal, L"都市", L"玄幻"}));
}

TEST_F(ShelfWindowGroupsTest, FindGroupSkipsTheFirstEntryAndMatchesExactly) {
  AddGroup(L"g-1", L"玄幻", 1);
  AddGroup(L"g-2", L"Wuxia", 2);
  OpenWindow();
  EXPECT_EQ(window_->FindGroup(L"玄幻").Id, L"g-1");
  EXPECT_EQ(window_->FindGroup(L"Wuxia").Id, L"g-2");
  // A miss comes back as a group with an empty Name, so callers test the name. The lookup respects
  // case, and the entry for all books counts as a miss although it is in the list; the local entry
  // is found.
  EXPECT_EQ(window_->FindGroup(L"wuxia").Name, L"");
  EXPECT_EQ(window_->FindGroup(kGroupAll).Name, L"");
  EXPECT_EQ(window_->FindGroup(kGroupLocal).Name, kGroupLocal);
  EXPECT_EQ(window_->FindGroup(L"").Name, L"");
}

TEST_F(ShelfWindowGroupsTest, ChoosingAGroupShowsItsBooksInTheTaskList) {
  AddGroup(L"g-1", L"玄幻", 1);
  AddGroup(L"g-2", L"都市", 2);
  // Books name their group by its name.
  AddBook(L"1", L"斗破苍穹", L"玄幻");
  AddBook(L"2", L"大奉打更人", L"都市");
  AddBook(L"3", L"凡人修仙传", L"");
  AddBook(L"4", L"诡秘之主", L"g-1");  // a group's id is no group name
  AddBook(L"5", L"本地小说", L"", L"local");
  OpenWindow();
  // No group is chosen yet, so all five books are in the list, including the one whose group
  // matches no name.
  EXPECT_EQ(Tasks()->GetCount(), 5);
  struct Case {
    std::wstring group;
    std::vector<std::wstring> titles;  // by title, the default order
  };
  // 凡人修仙传 has no group and 诡秘之主 names an id, so both show only under the entry for all books. 本地小说
  // has no group either, but its source puts it under the local entry.
  const std::vector<Case> cases = {
      {L"玄幻", {L"斗破苍穹"}},
      {L"都市", {L"大奉打更人"}},
      {kGroupLocal, {L"本地小说"}},
      {kGroupAll, {L"凡人修仙传", L"大奉打更人", L"斗破苍穹", L"本地小说", L"诡秘之主"}},
  };
  for (const Case& c : cases) {
    UiControl* entry = nullptr;
    // The entry is searched by its text anew in each round, so no pointer from before a click is
    // used after it.
    for (int32_t i = 0; i < Groups()->GetCount(); ++i) {
      if (Groups()->GetItemAt(i)->GetText() == c.group) entry = Groups()->GetItemAt(i);
    }
    ASSERT_NE(entry, nullptr) << c.group;
    ASSERT_TRUE(uitest::Click(entry)) << c.group;
    uitest::Pump(10);
    EXPECT_EQ(window_->GetTaskGroupFilter(), c.group);
    // Both sides are sorted the same way, so this checks which books show and leaves their order
    // in the list out.
    auto sorted = TaskTitles();
    std::sort(sorted.begin(), sorted.end());
    auto expected = c.titles;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected) << c.group;
  }
  // The text filter narrows the group's rows only once applied (Return or
  // the filter button); clearing the box shows them all again at once.
  ASSERT_TRUE(uitest::TypeText(Control(ShelfControl::TaskFilterBox), L"修仙"));
  // The last case left the entry for all books chosen, so the text filter starts from five rows,
  // and typing alone hides none of them.
  EXPECT_EQ(TaskTitles().size(), 5u);
  ASSERT_TRUE(uitest::PressKey(Control(ShelfControl::TaskFilterBox), kVkReturn));
  EXPECT_EQ(TaskTitles(), std::vector<std::wstring>{L"凡人修仙传"});
  // TypeText replaces what the box held: added to the earlier text it would give 修仙大奉, which
  // matches no title.
  ASSERT_TRUE(uitest::TypeText(Control(ShelfControl::TaskFilterBox), L"大奉"));
  ASSERT_TRUE(uitest::Click(Control(ShelfControl::TaskFilterButton)));
  EXPECT_EQ(TaskTitles(), std::vector<std::wstring>{L"大奉打更人"});
  ASSERT_TRUE(uitest::TypeText(Control(ShelfControl::TaskFilterBox), L""));
  EXPECT_EQ(TaskTitles().size(), 5u);
}

TEST_F(ShelfWindowGroupsTest, AHitWithAKnownSourceAndKeyIsDroppedAlsoFromManyThreads) {
  OpenWindow();
  window_->MergeSearchHit(Hit(L"site-a", L"1", L"first"));
  window_->MergeSearchHit(Hit(L"site-a", L"1", L"second"));
  window_->MergeSearchHit(Hit(L"site-b", L"1", L"other site"));
  window_->MergeSearchHit(Hit(L"site-a", L"2", L"other key"));
  // Source and key together identify a hit. Of the four merges the second repeats site-a with key
  // 1 and is dropped, which leaves three, and the first title stays.
  EXPECT_EQ(window_->CountSearchHits(), 3u);
  EXPECT_EQ(window_->FindSearchHit(L"site-a", L"1").Title, L"first");
  EXPECT_EQ(window_->FindSearchHit(L"site-b", L"1").Title, L"other site");
  EXPECT_EQ(window_->FindSearchHit(L"site-c", L"1").Title, L"");
  // Emptied so that the count after the threads holds nothing but their hits.
  window_->ClearSearchResults();

  // Eight threads merge overlapping hits while a ninth looks them up.
  constexpr int kThreads = 8;
  constexpr int kKeys = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, since the loop changes t while the threads run; the
    // rest is shared by reference and outlives them through the joins below.
    threads.emplace_back([&, t] {
      for (int k = 0; k < kKeys; ++k) {
        // Each thread starts 25 keys after the one before and wraps round, so all of them cover
        // the same 200 keys in a shifted order. Thread 7 at k = 30 merges key (30 + 175) % 200 =
        // 5. The 1600 merges must therefore leave 200 hits.
        const int key = (k + t * 25) % kKeys;
        window_->MergeSearchHit(Hit(L"site", std::to_wstring(key), L"t" + std::to_wstring(t)));
      }
    });
  }
  threads.emplace_back([&] {
    // A lookup may come before or after its key is merged, so the result is ignored; the point is
    // reading while others write.
    for (int k = 0; k < kKeys; ++k) (void)window_->FindSearchHit(L"site", std::to_wstring(k));
  });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(window_->CountSearchHits(), static_cast<size_t>(kKeys));
  for (int k = 0; k < kKeys; ++k) {
    // Only the key is compared: which thread's title was kept depends on timing.
    EXPECT_EQ(window_->FindSearchHit(L"site", std::to_wstring(k)).BookId, std::to_wstring(k));
  }
}

TEST_F(ShelfWindowGroupsTest, AnItemSelectedEventPastTheLastItemChangesNothing) {
  OpenWindow();
  auto* kind = Control(ShelfControl::SearchKind)->As<UiCombo>();
  ASSERT_NE(kind, nullptr);
  UiControl* box = Control(ShelfControl::SearchBox);
  const std::wstring kindText = kind->GetText();
  // The box is emptied so that a hint written by mistake would show.
  box->SetText(L"");
  NotifyEvent event;
  event.type = kNotifyItemSelect;
  event.sender = kind;
  // The count is one past the last valid index, and -1 lies before the first. The event goes
  // straight to Notify, since choosing an item in the list gives neither value.
  for (intptr_t index : {static_cast<intptr_t>(kind->GetCount()), intptr_t{-1}}) {
    event.wParam = index;
    window_->Notify(event);
    EXPECT_EQ(kind->GetText(), kindText) << index;
    EXPECT_EQ(box->GetText(), L"") << index;
  }
  // The last item itself is taken.
  event.wParam = kind->GetCount() - 1;
  window_->Notify(event);
  EXPECT_EQ(kind->GetText(), kind->GetItemAt(kind->GetCount() - 1)->GetText());
  EXPECT_NE(box->GetText(), L"");
}

TEST_F(ShelfWindowGroupsTest, ATypedSearchTextStaysWhenTheKindChangesAndOnlyAHintIsReplaced) {
  OpenWindow();
  UiControl* kind = Control(ShelfControl::SearchKind);
  UiControl* box = Control(ShelfControl::SearchBox);
  // An empty box counts as not typed in, so choosing a kind may write its hint there.
  box->SetText(L"");
  ASSERT_TRUE(uitest::ChooseItem(kind, 1));
  const std::wstring authorHint = box->GetText();
  EXPECT_NE(authorHint, L"");
  ASSERT_TRUE(uitest::ChooseItem(kind, 0));
  const std::wstring titleHint = box->GetText();
  EXPECT_NE(titleHint, L"");
  EXPECT_NE(titleHint, authorHint);
  // The box now holds the title hint, not nothing; it must be recognised as a hint and replaced,
  // while typed text is left alone below.
  ASSERT_TRUE(uitest::ChooseItem(kind, 1));
  EXPECT_EQ(box->GetText(), authorHint);
  // Typed text stays, whichever kind is chosen.
  ASSERT_TRUE(uitest::TypeText(box, L"凡人"));
  ASSERT_TRUE(uitest::ChooseItem(kind, 0));
  EXPECT_EQ(box->GetText(), L"凡人");
  ASSERT_TRUE(uitest::ChooseItem(kind, 1));
  EXPECT_EQ(box->GetText(), L"凡人");
  EXPECT_EQ(kind->GetText(), kind->As<UiCombo>()->GetItemAt(1)->GetText());
}

TEST_F(ShelfWindowGroupsTest, HoverOverAShelfRowShowsTheInfoPopupByItsStatusAndLeavingHidesIt) {
  AddBook(L"1", L"斗破苍穹", L"");
  OpenWindow();
  auto* tabs = Control(ShelfControl::TabList)->As<UiTabLayout>();
  ASSERT_TRUE(tabs->SelectItem(1));
  auto* shelf = Control(ShelfControl::ShelfList)->As<ShelfListView>();
  ASSERT_NE(shelf, nullptr);
  ShelfRow* row = shelf->FindShelfRow(L"site-a", L"1");
  ASSERT_NE(row, nullptr);
  InfoPopup* info = window_->GetInfoPopup();
  ASSERT_NE(info, nullptr);
  std::wstring texts[2];
  const int32_t states[] = {SHELF_ROW_PLAIN, SHELF_ROW_SYNC_FAILED};
  for (int i = 0; i < 2; ++i) {
    row->SetStatus(states[i]);
    // A hover with a row opens the popup and one with a null row stands for leaving. Both take
    // effect while the loop runs, hence the waits. The same row is used for both states, so
    // differing texts can only come from the status.
    shelf->HoverCell(row, 0);
    ASSERT_TRUE(uitest::PumpUntil([&] { return info->IsVisible(); })) << states[i];
    UiControl* text = info->GetPaintManager().FindControl(InfoPopupControl::Text);
    ASSERT_NE(text, nullptr);
    texts[i] = text->GetText();
    EXPECT_FALSE(texts[i].empty());
    shelf->HoverCell(nullptr, 0);
    EXPECT_TRUE(uitest::PumpUntil([&] { return !info->IsVisible(); })) << states[i];
  }
  EXPECT_NE(texts[0], texts[1]);
  // Another control's hover shows nothing.
  ASSERT_TRUE(uitest::Hover(Control(ShelfControl::ImportButton), true));
  EXPECT_FALSE(window_->GetInfoPopup()->IsVisible());
}

TEST_F(ShelfWindowGroupsTest, ThePanelToggleAndTheLibraryOptionsShowTheirPages) {
  OpenWindow();
  // The state at the start is read rather than assumed; the first click must reverse it and the
  // second bring it back.
  const bool open = window_->IsSearchPanelOpen();
  ASSERT_TRUE(uitest::Click(Control(ShelfControl::PanelToggle)));
  EXPECT_EQ(window_->IsSearchPanelOpen(), !open);
  EXPECT_EQ(Control(ShelfControl::SearchPanel)->IsVisible(), !open);
  EXPECT_FALSE(Control(ShelfControl::SearchPanelB)->IsVisible());
  ASSERT_TRUE(uitest::Click(Control(ShelfControl::PanelToggle)));
  EXPECT_EQ(window_->IsSearchPanelOpen(), open);

  struct Case {
    ShelfControl option;
    ShelfControl page;
  };
  const Case cases[] = {{ShelfControl::LibraryOptionB, ShelfControl::LibraryPageB},
                        {ShelfControl::SearchOption, ShelfControl::StartPage},
                        {ShelfControl::LibraryOptionA, ShelfControl::LibraryPageA}};
  auto* tabs = Control(ShelfControl::TabList)->As<UiTabLayout>();
  for (const Case& c : cases) {
    // Each round starts from the bookshelf tab, so the click itself has to switch to tab 0. The
    // inner loop then checks that the chosen page shows and the other two are hidden.
    tabs->SelectItem(1);
    ASSERT_TRUE(uitest::Click(Control(c.option)));
    EXPECT_EQ(tabs->GetCurSel(), 0);
    for (ShelfControl page : {ShelfControl::LibraryPageA, ShelfControl::LibraryPageB, ShelfControl::StartPage}) {
      EXPECT_EQ(Control(page)->IsVisible(), page == c.page) << ControlId(c.option);
    }
  }
}

TEST_F(ShelfWindowGroupsTest, ARefillKeepsUnchangedRowsAndShowsEveryChange) {
  AddBook(L"1", L"斗破苍穹", L"");
  AddBook(L"2", L"凡人修仙传", L"");
  OpenWindow();
  ASSERT_EQ(Tasks()->GetCount(), 2);
  // The pointer is kept to compare identity: a refill that rebuilt an equal row would pass a check
  // of its text but fail this one.
  UiControl* first = Tasks()->GetItemAt(0);
  window_->ReloadTaskList();
  EXPECT_EQ(Tasks()->GetItemAt(0), first);
  // A changed field of a shown book, a new book and a removed one all show.
  BookRecord book;
  // The same source and key as the stored book, so this overwrites its row, and the list still has
  // two items afterwards. Only the author differs from what AddBook stored.
  book.Source = L"site-a";
  book.BookId = L"1";
  book.Title = L"斗破苍穹";
  book.Author = L"天蚕土豆";
  book.OnShelf = 1;
  ASSERT_TRUE(BookshelfDb::Instance().StoreBook(book));
  window_->ReloadTaskList();
  uitest::Pump(10);
  ASSERT_EQ(Tasks()->GetCount(), 2);
  auto* tasks = Control(ShelfControl::TaskList)->As<TaskListView>();
  // Found again by source and key, since a changed book may get a new row object and the earlier
  // pointer is no longer sure to be valid.
  TaskRow* changed = tasks->FindTaskRow(L"site-a", L"1");
  ASSERT_NE(changed, nullptr);
  EXPECT_EQ(changed->GetBook().Author, L"天蚕土豆");
  AddBook(L"3", L"诡秘之主", L"");
  // One book is added and another removed before a single reload, so the count stays at two and
  // only the titles show that both changes arrived.
  BookshelfDb::Instance().DeleteBookRows(L"site-a", L"2");
  window_->ReloadTaskList();
  auto titles = TaskTitles();
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::wstring>{L"斗破苍穹", L"诡秘之主"}));
}

TEST_F(ShelfWindowGroupsTest, WithTheSiteServiceOffTheWindowStartsOnTheBookshelfAndAnEmptyOneSaysSo) {
  OpenWindow();
  auto* tabs = Control(ShelfControl::TabList)->As<UiTabLayout>();
  EXPECT_EQ(tabs->GetCurSel(), 1);
  UiControl* note = Control(900);
  ASSERT_NE(note, nullptr);
  // The note and the task list take turns: without books the note shows and the list is hidden,
  // and the reload after the first book swaps them.
  EXPECT_TRUE(note->IsVisible());
  EXPECT_FALSE(Tasks()->IsVisible());
  EXPECT_TRUE(Control(ShelfControl::SortByTitle)->IsSelected());

  AddBook(L"1", L"斗破苍穹", L"");
  window_->ReloadTaskList();
  EXPECT_FALSE(note->IsVisible());
  EXPECT_TRUE(Tasks()->IsVisible());
  EXPECT_EQ(TaskTitles(), std::vector<std::wstring>{L"斗破苍穹"});
  // A library option shows the library page; the group entries bring the shelf back.
  ASSERT_TRUE(uitest::Click(Control(ShelfControl::LibraryOptionA)));
  EXPECT_EQ(tabs->GetCurSel(), 0);
  // Entry 1 is the local group, which has no book here; the click must bring the bookshelf tab
  // back even so.
  ASSERT_TRUE(uitest::Click(Groups()->GetItemAt(1)));
  EXPECT_EQ(tabs->GetCurSel(), 1);
}

}  // namespace
}  // namespace lumvel::test
