// The group manager, opened from the bookshelf window on a real database
// with a signed-in user: the rows it shows, what each button stores and
// queues for the sync, the group limit, and a rename that keeps the books.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "cloud/SyncChangeKinds.h"
#include "cloud/UserAccount.h"
#include "foundation/TextConvert.h"
#include "tests/support/Screenshot.h"
#include "tests/support/ShelfWindowFixture.h"
#include "ui/dialogs/GroupManagerDialog.h"
#include "ui/dialogs/TextInputDialog.h"
#include "ui/shelf/ShelfGroupStore.h"
#include "ui/shelf/ShelfTexts.h"

namespace lumvel::test {
namespace {

using Id = GroupManagerControl;

// A row as the dialog shows it: name and count text.
struct Shown {
  std::wstring name;
  std::wstring count;
  // The defaulted comparison lets whole lists of rows be compared in one check, order included.
  bool operator==(const Shown&) const = default;
};

// A queued group change: kind, name, order.
struct Queued {
  std::wstring kind;
  std::wstring name;
  int32_t order;
  bool operator==(const Queued&) const = default;
};

// GoogleTest finds these operators through the types' namespace and prints readable rows when a
// comparison fails.
std::ostream& operator<<(std::ostream& out, const Shown& s) {
  return out << WideToUtf8(s.name) << ":" << WideToUtf8(s.count);
}
std::ostream& operator<<(std::ostream& out, const Queued& q) {
  return out << WideToUtf8(q.kind) << " " << WideToUtf8(q.name) << " " << q.order;
}

// Signs a user in on that user's own database and offers helpers for three views of the same
// groups: Stored reads the database, Rows the dialog's controls, and ShelfGroupNames the bookshelf
// window. QueuedSince reads what waits for the sync.
class GroupManagerDialogTest : public ShelfWindowTest {
 protected:
  void SetUp() override {
    ShelfWindowTest::SetUp();
    // Signed in, the changes wait in the database's queue for the sync.
    UserAccount::Instance().SetUser(L"u7", L"读者", L"token", 0, 0, 0);
    BookshelfDb& db = BookshelfDb::Instance();
    // The instance is shared, so it is closed before it is opened again on the database of user
    // u7.
    db.Close();
    db.Open(UserDatabasePath(L"u7"));
    ASSERT_TRUE(db.IsOpen());
    db.CreateSchema();
  }
  void TearDown() override {
    // The window goes first, while its user and database are still in place; the sign-out and the
    // base class's clean-up follow.
    DestroyWindow();
    UserAccount::Instance().SetUser(L"", L"", L"", 0, 0, 0);
    ShelfWindowTest::TearDown();
  }

  // A group is added by name and then gets its order in a second step. Both go straight to the
  // database, without the dialog.
  static void StoreGroup(const std::wstring& name, int32_t order) {
    ASSERT_TRUE(BookshelfDb::Instance().AddGroup(L"", name));
    ASSERT_TRUE(BookshelfDb::Instance().SetGroupOrder(name, order));
  }

  // The key makes the book unique within site-a. The group is given by its name, which is what
  // GroupId holds, and it need not exist.
  static void StoreShelfBook(const std::wstring& key, const std::wstring& group,
                             bool onShelf = true) {
    BookRecord book;
    book.Uuid = L"uuid-" + key;
    book.Source = L"site-a";
    book.BookId = key;
    book.Title = L"书" + key;
    book.OnShelf = onShelf ? 1 : 0;
    book.GroupId = group;
    ASSERT_TRUE(BookshelfDb::Instance().StoreBook(book));
  }

  // Keeps the sequence LoadGroups returns, so comparing with it checks the sorting as well as the
  // values.
  static std::vector<std::pair<std::wstring, int32_t>> Stored() {
    std::vector<ShelfGroup> groups;
    BookshelfDb::Instance().LoadGroups(groups);
    std::vector<std::pair<std::wstring, int32_t>> out;
    for (const ShelfGroup& g : groups) out.emplace_back(g.Name, g.Order);
    return out;
  }

  // A mark is the length of the queue at an earlier moment. With a mark of 3 and five changes
  // waiting, the entries at index 3 and 4 are returned, in the order they were queued.
  static std::vector<Queued> QueuedSince(size_t mark) {
    std::vector<GroupChangeRecord> changes;
    BookshelfDb::Instance().LoadPendingGroupChanges(changes);
    std::vector<Queued> out;
    for (size_t i = mark; i < changes.size(); ++i)
      out.push_back({changes[i].KindName, changes[i].GroupName, changes[i].GroupOrder});
    return out;
  }
  static size_t QueueMark() { return QueuedSince(0).size(); }

  // Reads the texts from the row's controls, not from its group, so a row that was not refreshed
  // is noticed. Without a list the result is empty.
  static std::vector<Shown> Rows(GroupManagerDialog& dialog) {
    std::vector<Shown> rows;
    GroupListView* list = dialog.GetList();
    for (int32_t i = 0; list != nullptr && i < list->GetCount(); ++i) {
      GroupRow* row = list->GetRow(i);
      rows.push_back({row->GetNameEntry()->GetText(), row->GetCountText()->GetText()});
    }
    return rows;
  }

  // Finds the row by its group's stored name and clicks its name entry, as a user would, so that
  // the selection goes through the dialog's own handling.
  static void ChooseRow(GroupManagerDialog& dialog, const std::wstring& name) {
    GroupListView* list = dialog.GetList();
    for (int32_t i = 0; i < list->GetCount(); ++i) {
      if (list->GetRow(i)->GetGroup().Name != name) continue;
      ASSERT_TRUE(uitest::Click(list->GetRow(i)->GetNameEntry()));
      // Gives the click's messages time to be handled before the selection is read.
      uitest::Pump(10);
      ASSERT_EQ(list->GetSelectedIndex(), i);
      return;
    }
    FAIL() << "no row " << WideToUtf8(name);
  }

  static std::wstring SelectedName(GroupManagerDialog& dialog) {
    const int32_t i = dialog.GetList()->GetSelectedIndex();
    // No selection is index -1 and gives an empty name, which avoids asking the list for a row
    // that is not there.
    return i < 0 ? L"" : dialog.GetList()->GetRow(i)->GetGroup().Name;
  }

  // The next text input gets `text` and OK (Cancel when `cancel`).
  // `parent` (when given) gets the window the prompt was opened over.
  static void AnswerText(const std::wstring& text, bool cancel = false,
                         UiWindowHandle* parent = nullptr) {
    const int32_t button = ControlId(cancel ? TextInputDialogControl::CancelButton
                                            : TextInputDialogControl::OkButton);
    // The text is captured by value because this runs later, when the prompt opens, after
    // AnswerText has returned. For the same reason parent must point to something that still
    // exists then.
    uitest::AnswerNextModal(button, [text, parent](UiWindow& dialog) {
      if (parent != nullptr) *parent = dialog.GetParentHandle();
      UiControl* edit = dialog.GetPaintManager().FindControl(TextInputDialogControl::Edit);
      if (edit != nullptr) uitest::TypeText(edit, text);
    });
  }

  // Opens the manager from the window, runs `body` in it, closes it with
  // Done; returns its `changed`.
  bool WithManager(const std::function<void(GroupManagerDialog&)>& body) {
    bool changed = false;
    // Set inside the callback, so a manager that never opened fails the test instead of passing
    // with nothing checked.
    bool ran = false;
    uitest::AnswerNextModal(uitest::kLeaveOpen, [&](UiWindow& shown) {
      auto* dialog = dynamic_cast<GroupManagerDialog*>(&shown);
      ASSERT_NE(dialog, nullptr);
      ran = true;
      body(*dialog);
      // Read before Done is pressed, after the body has finished its clicks.
      changed = dialog->changed;
      EXPECT_TRUE(uitest::Click(shown, ControlId(Id::DoneButton)));
    });
    // Blocks until the manager is closed, so the answer above has to be in place first.
    window_->OpenGroupManager();
    EXPECT_TRUE(ran);
    return changed;
  }

  // The window's own list, which puts kGroupAll and kGroupLocal ahead of the stored groups.
  std::vector<std::wstring> ShelfGroupNames() const {
    std::vector<std::wstring> names;
    for (const ShelfGroup& g : window_->GetGroups()) names.push_back(g.Name);
    return names;
  }
};

TEST_F(GroupManagerDialogTest, RowsShowTheStoredGroupsWithTheirShelfBooks) {
  // Higher orders come first, so the expected rows run 3, 2, 1.
  StoreGroup(L"玄幻", 3);
  StoreGroup(L"都市", 2);
  StoreGroup(L"空组", 1);
  StoreShelfBook(L"1", L"玄幻");
  StoreShelfBook(L"2", L"玄幻");
  StoreShelfBook(L"3", L"都市");
  StoreShelfBook(L"4", L"没有这个组");  // counted nowhere
  StoreShelfBook(L"5", L"都市", false);  // not on the shelf
  OpenWindow();
  const bool changed = WithManager([&](GroupManagerDialog& dialog) {
    EXPECT_EQ(Rows(dialog), (std::vector<Shown>{{L"玄幻", L"2"}, {L"都市", L"1"}, {L"空组", L"0"}}));
    EXPECT_EQ(dialog.GetList()->GetSelectedIndex(), -1);
    // One row at a time is selected.
    ChooseRow(dialog, L"都市");
    ChooseRow(dialog, L"玄幻");
    EXPECT_EQ(SelectedName(dialog), L"玄幻");
    // Row 1 is 都市, chosen first; it must have lost its selection when 玄幻 was chosen.
    EXPECT_FALSE(dialog.GetList()->GetRow(1)->IsSelected());
  });
  EXPECT_FALSE(changed);
}

TEST_F(GroupManagerDialogTest, AddStoresAndQueuesUpToTheLimitOnly) {
  // Starts at 1, so kMaxGroups - 1 groups exist and exactly one place is free.
  for (size_t i = 1; i < kMaxGroups; ++i) StoreGroup(L"组" + std::to_wstring(i), 0);
  OpenWindow();
  // Taken after the groups are seeded, so that later checks see the dialog's changes alone.
  const size_t mark = QueueMark();
  // Empties the log, so that what is read at the end belongs to this run.
  uitest::TakeModalLog();
  const bool changed = WithManager([&](GroupManagerDialog& dialog) {
    // Cancel and an empty name add nothing.
    AnswerText(L"不要", true);
    ASSERT_TRUE(uitest::Click(dialog, ControlId(Id::AddButton)));
    AnswerText(L"   ");
    ASSERT_TRUE(uitest::Click(dialog, ControlId(Id::AddButton)));
    EXPECT_FALSE(dialog.changed);
    // Neither the cancelled name nor the blank one added a row, so the free place is still there.
    EXPECT_EQ(Rows(dialog).size(), kMaxGroups - 1);
    // The last free place.
    AnswerText(L"  最后一个 ");
    ASSERT_TRUE(uitest::Click(dialog, ControlId(Id::AddButton)));
    EXPECT_TRUE(dialog.changed);
    ASSERT_EQ(Rows(dialog).size(), kMaxGroups);
    // The outer blanks of the typed name are gone, and the new row is selected at once.
    EXPECT_EQ(SelectedName(dialog), L"最后一个");
    // Full: the limit text, and nobody is asked for a name.
    ASSERT_TRUE(uitest::Click(dialog, ControlId(Id::AddButton)));
    EXPECT_EQ(Rows(dialog).size(), kMaxGroups);
  });
  EXPECT_TRUE(changed);
  std::vector<std::wstring> kinds;
  std::wstring limitText;
  for (const uitest::ModalRecord& record : uitest::TakeModalLog()) {
    // Windows are told apart by class name, while a message box has its kind alone.
    kinds.push_back(record.kind == L"window" ? record.className : record.kind);
    if (record.kind == L"messagebox") limitText = record.text;
  }
  // Three prompts belong to the cancelled, the blank and the accepted name. The fourth click leads
  // to the message box without a prompt.
  EXPECT_EQ(kinds, (std::vector<std::wstring>{L"LumvelGroupManagerDialog", L"LumvelTextInputDialog",
                                              L"LumvelTextInputDialog", L"LumvelTextInputDialog",
                                              L"messagebox"}));
  EXPECT_EQ(limitText, kGroupLimitText);
  EXPECT_EQ(Stored().size(), kMaxGroups);
  const auto queued = QueuedSince(mark);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].kind, kGroupStoredKindName);
  EXPECT_EQ(queued[0].name, L"最后一个");
  // The window shows the new group once the dialog is closed.
  EXPECT_EQ(ShelfGroupNames().size(), kMaxGroups + 2);
}

TEST_F(GroupManagerDialogTest, ARenameKeepsTheBooksInTheRenamedGroup) {
  StoreGroup(L"玄幻", 2);
  StoreGroup(L"都市", 1);
  StoreShelfBook(L"1", L"玄幻");
  StoreShelfBook(L"2", L"玄幻");
  StoreShelfBook(L"3", L"都市");
  OpenWindow();
  const size_t mark = QueueMark();
  const bool changed = WithManager([&](GroupManagerDialog& dialog) {
    ChooseRow(dialog, L"玄幻");
    // The same name again changes nothing.
    AnswerText(L"玄幻");
    ASSERT_TRUE(uitest::Click(dialog, ControlId(Id::RenameButton)));
    // The repeated name queues nothing either: the check on the queue below finds the changes of
    // the second rename alone.
    EXPECT_FALSE(dialog.changed);
    // Filled by the scripted answer while the prompt is open.
    UiWindowHandle promptParent = 0;
    AnswerText(L"仙侠", false, &promptParent);
    ASSERT_TRUE(uitest::Click(dialog, ControlId(Id::RenameButton)));
    EXPECT_TRUE(dialog.changed);
    // The prompt stands over the manager, not behind it over the shelf.
    EXPECT_EQ(promptParent, dialog.GetHandle());
    // The books went with the group: the row still counts them.
    EXPECT_EQ(Rows(dialog), (std::vector<Shown>{{L"仙侠", L"2"}, {L"都市", L"1"}}));
    EXPECT_EQ(SelectedName(dialog), L"仙侠");
  });
  EXPECT_TRUE(changed);
  // The renamed group keeps order 2 and with it its place at the top.
  EXPECT_EQ(Stored(), (std::vector<std::pair<std::wstring, int32_t>>{{L"仙侠", 2}, {L"都市", 1}}));
  // The books themselves are read back, since the count in the row alone would not prove that
  // their GroupId was stored.
  for (const wchar_t* key : {L"1", L"2"}) {
    BookRecord book;
    ASSERT_TRUE(BookshelfDb::Instance().LoadBook(L"site-a", key, book));
    EXPECT_EQ(book.GroupId, L"仙侠") << WideToUtf8(key);
  }
  // The sync gets a rename as two changes in this order: the old name deleted, then the new one
  // stored, both with order 2.
  EXPECT_EQ(QueuedSince(mark), (std::vector<Queued>{{kGroupDeletedKindName, L"玄幻", 2},
                                                    {kGroupStoredKindName, L"仙侠", 2}}));
  EXPECT_EQ(ShelfGroupNames(), (std::vector<std::wstring>{kGroupAll, kGroupLocal, L"仙侠", L"都市"}));
}

TEST_F(GroupManagerDialogTest, OnlyAnEmptyGroupIsDeleted) {
  StoreGroup(L"有书", 2);
  StoreGroup(L"空组", 1);
  StoreShelfBook(L"1", L"有书");
  OpenWindow();
  const size_t mark = QueueMark();
  uitest::TakeModalLog();
  const bool changed = WithManager([&](GroupManagerDialog& dialog) {
    // Nothing selected, then a group with a book: a message each.
    ASSERT_TRUE(uitest::Click(dialog, ControlId(Id::DeleteButton)));
    ChooseRow(dialog, L"有书");
    // Refused because the group holds a shelf book; the row and the stored group both stay.
    ASSERT_TRUE(uitest::Click(dialog, ControlId(Id::DeleteButton)));
    EXPECT_FALSE(dialog.changed);
    EXPECT_EQ(Rows(dialog).size(), 2u);
    ChooseRow(dialog, L"空组");
    ASSERT_TRUE(uitest::Click(dialog, ControlId(Id::DeleteButton)));
    EXPECT_EQ(Rows(dialog), (std::vector<Shown>{{L"有书", L"1"}}));
  });
  EXPECT_TRUE(changed);
  size_t messages = 0;
  for (const uitest::ModalRecord& record : uitest::TakeModalLog())
    messages += record.kind == L"messagebox" ? 1 : 0;
  // One message for the missing selection and one for the group with a book. Deleting the empty
  // group shows no message box.
  EXPECT_EQ(messages, 2u);
  EXPECT_EQ(Stored(), (std::vector<std::pair<std::wstring, int32_t>>{{L"有书", 2}}));
  // The queued deletion carries the order the group had, here 1.
  EXPECT_EQ(QueuedSince(mark), (std::vector<Queued>{{kGroupDeletedKindName, L"空组", 1}}));
  EXPECT_EQ(ShelfGroupNames(), (std::vector<std::wstring>{kGroupAll, kGroupLocal, L"有书"}));
}

TEST_F(GroupManagerDialogTest, MovesStoreTheOrdersQueueThemAndKeepTheSelection) {
  using Orders = std::vector<std::pair<std::wstring, int32_t>>;
  struct Case {
    const char* name;
    std::wstring group;
    Id button;
    Orders after;
    // The changes in the order they are queued, with the chosen group's move not necessarily
    // first. Empty means that the button must do nothing.
    std::vector<Queued> queued;
  };
  // 乙 and 丙 share order 3, so exchanging the two numbers would not move them. To pass 乙, 丙 goes to
  // 4 and 甲, which stands above, goes from 5 to 6; 乙 keeps 3. Moving 乙 down gives the same result.
  const Orders start = {{L"甲", 5}, {L"乙", 3}, {L"丙", 3}};
  const std::wstring up = kGroupStoredKindName;
  for (const Case& c : {
           Case{"up past a higher order: the two exchange",
                L"乙", Id::UpButton, {{L"乙", 5}, {L"甲", 3}, {L"丙", 3}},
                {{up, L"乙", 5}, {up, L"甲", 3}}},
           Case{"up past an equal order: it and all above the other go up",
                L"丙", Id::UpButton, {{L"甲", 6}, {L"丙", 4}, {L"乙", 3}},
                {{up, L"丙", 4}, {up, L"甲", 6}}},
           Case{"down past an equal order", L"乙", Id::DownButton,
                {{L"甲", 6}, {L"丙", 4}, {L"乙", 3}}, {{up, L"丙", 4}, {up, L"甲", 6}}},
           Case{"the top row up", L"甲", Id::UpButton, start, {}},
           Case{"the bottom row down", L"丙", Id::DownButton, start, {}},
       }) {
    SCOPED_TRACE(c.name);
    // Each round stores the same three groups again, and the next check confirms that nothing is
    // left over from the round before.
    for (const auto& [name, order] : start) StoreGroup(name, order);
    ASSERT_EQ(Stored(), start);
    OpenWindow();
    const size_t mark = QueueMark();
    const bool changed = WithManager([&](GroupManagerDialog& dialog) {
      ChooseRow(dialog, c.group);
      ASSERT_TRUE(uitest::Click(dialog, ControlId(c.button)));
      std::vector<std::wstring> names;
      for (const Shown& row : Rows(dialog)) names.push_back(row.name);
      std::vector<std::wstring> expected;
      for (const auto& [name, order] : c.after) expected.push_back(name);
      EXPECT_EQ(names, expected);
      // The selection follows the group to its new row instead of staying at the old index.
      EXPECT_EQ(SelectedName(dialog), c.group);
    });
    // The dialog reports a change exactly when the case expects something in the queue; a move at
    // either end counts as none.
    EXPECT_EQ(changed, !c.queued.empty());
    EXPECT_EQ(Stored(), c.after);
    EXPECT_EQ(QueuedSince(mark), c.queued);
    // The next round opens its own window, so this one goes before the groups are removed beneath
    // it.
    DestroyWindow();
    // Clears the table for the next round. Its mark is taken after the groups are stored again, so
    // changes queued here would not be counted.
    for (const auto& [name, order] : start) BookshelfDb::Instance().DeleteGroup(name);
  }
}

TEST_F(GroupManagerDialogTest, WithoutASelectionTheRowButtonsOnlySayToChooseOne) {
  StoreGroup(L"甲", 2);
  StoreGroup(L"乙", 1);
  OpenWindow();
  const size_t mark = QueueMark();
  uitest::TakeModalLog();
  const bool changed = WithManager([&](GroupManagerDialog& dialog) {
    // Delete without a selection is covered by the test on deleting groups. No text answer is set,
    // as no prompt may open here.
    for (const Id button : {Id::RenameButton, Id::UpButton, Id::DownButton})
      ASSERT_TRUE(uitest::Click(dialog, ControlId(button)));
  });
  EXPECT_FALSE(changed);
  std::vector<std::wstring> kinds;
  for (const uitest::ModalRecord& record : uitest::TakeModalLog()) kinds.push_back(record.kind);
  // The first entry is the manager itself, followed by one message for each of the three buttons.
  EXPECT_EQ(kinds, (std::vector<std::wstring>{L"window", L"messagebox", L"messagebox",
                                              L"messagebox"}));
  EXPECT_TRUE(QueuedSince(mark).empty());
}

// A picture of the manager with a few groups, one selected, for a person
// to look at. Disabled: run it with --gtest_also_run_disabled_tests and
// LUMVEL_SHOT_DIR set to a folder; it writes shot-group-manager.png there.
TEST_F(GroupManagerDialogTest, DISABLED_PictureOfTheManager) {
  const char* folder = std::getenv("LUMVEL_SHOT_DIR");
  if (folder == nullptr) GTEST_SKIP() << "LUMVEL_SHOT_DIR is not set";
  const std::vector<std::wstring> names = {L"玄幻", L"都市", L"仙侠", L"历史", L"科幻"};
  // The orders run from 5 down to 1, so the rows appear in the sequence of the names.
  for (size_t i = 0; i < names.size(); ++i)
    StoreGroup(names[i], static_cast<int32_t>(names.size() - i));
  // The seven books go round the first three groups, giving them 3, 2 and 2 books; the last two
  // groups show 0.
  for (int i = 0; i < 7; ++i) StoreShelfBook(std::to_wstring(i), names[i % 3]);
  OpenWindow();
  WithManager([&](GroupManagerDialog& dialog) {
    ChooseRow(dialog, L"都市");
    // Taken inside the callback, while the manager is still open with its row selected.
    TakeScreenshot(folder, "group-manager");
  });
}

}  // namespace
}  // namespace lumvel::test
