// The add-to-shelf dialog over the bookshelf window, with a real database
// and a signed-in reader whose changes wait as pending rows.

#include "ui/reader/AddToShelfDialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cloud/SyncChangeKinds.h"
#include "cloud/UserAccount.h"
#include "database/Database.h"
#include "foundation/AppFolders.h"
#include "tests/support/ShelfWindowFixture.h"
#include "ui/browser/ReaderBrowser.h"
#include "ui/kit/TestSeams.h"
#include "ui/kit/UiListView.h"
#include "ui/shelf/ShelfGroupStore.h"
#include "ui/shelf/ShelfTexts.h"

namespace lumvel::test {
namespace {

using Id = AddToShelfControl;

// Records what the dialog tells its listener.
class RecordingHost : public ReaderBrowserHost {
 public:
  // A test clears `noted` itself before each dialog it wants to judge alone, because the one host
  // in the fixture serves the dialogs of a whole test and the entries pile up.
  void NoteBookOpened(const std::wstring& source, const std::wstring& key) override {
    noted.emplace_back(source, key);
  }
  std::vector<std::pair<std::wstring, std::wstring>> noted;
};

// Each test stores its books straight into the database, runs a dialog over the bookshelf window,
// and then reads the database, the pending group changes and the host's notes to see what the
// dialog did. The dialog object outlives its window, so `IsAdded` and `CreatedGroup` are still
// read after it has closed.
class AddToShelfDialogTest : public ShelfWindowTest {
 protected:
  void SetUp() override {
    ShelfWindowTest::SetUp();
    // Signed in, not synced yet: queued changes wait as pending rows.
    UserAccount::Instance().SetUser(L"u7", L"读者", L"token", 0, 0, 0);
    // The database is one shared instance, so it is closed and reopened on the file of the user
    // set just above. The schema has to exist before the groups are stored, and the window opens
    // last, over finished data.
    BookshelfDb& db = BookshelfDb::Instance();
    db.Close();
    db.Open(UserDatabasePath(L"u7"));
    ASSERT_TRUE(db.IsOpen());
    db.CreateSchema();
    // The list shows the highest order first, so 玄幻 (2) comes at index 1 and 武侠 (1) at index 2,
    // after the default entry at 0. The tests choose by these indexes.
    StoreGroup(L"武侠", 1);
    StoreGroup(L"玄幻", 2);
    OpenWindow();
  }

  // The window goes first, while its user and database are still in place. The account is a shared
  // instance too, so it is emptied here or the next test would start signed in.
  void TearDown() override {
    DestroyWindow();
    UserAccount::Instance().SetUser(L"", L"", L"", 0, 0, 0);
    ShelfWindowTest::TearDown();
  }

  // Writes to the database directly, which queues no change for the sync. That is why tests can
  // expect `PendingGroups` to hold only what a dialog caused.
  static void StoreGroup(const std::wstring& name, int32_t order) {
    ASSERT_TRUE(BookshelfDb::Instance().AddGroup(L"", name));
    ASSERT_TRUE(BookshelfDb::Instance().SetGroupOrder(name, order));
  }

  // A book that is read but not on the shelf.
  static void StoreBook(const std::wstring& key) {
    BookRecord book;
    book.Source = L"site-a";
    book.BookId = key;
    book.Title = L"书" + key;
    book.Author = L"作者";
    book.ReadFlag = 1;
    ASSERT_TRUE(BookshelfDb::Instance().StoreBook(book));
  }

  // Uses EXPECT because ASSERT macros need a function that returns void. When the book can't be
  // loaded the failure names its key, and the test goes on with a default record.
  static BookRecord Load(const std::wstring& key) {
    BookRecord book;
    EXPECT_TRUE(BookshelfDb::Instance().LoadBook(L"site-a", key, book)) << key;
    return book;
  }

  // Keeps the order in which the database returns the groups; the tests compare it as well as the
  // names.
  static std::vector<std::wstring> StoredGroupNames() {
    std::vector<ShelfGroup> groups;
    BookshelfDb::Instance().LoadGroups(groups);
    std::vector<std::wstring> names;
    for (const ShelfGroup& group : groups) names.push_back(group.Name);
    return names;
  }

  static std::vector<GroupChangeRecord> PendingGroups() {
    std::vector<GroupChangeRecord> changes;
    BookshelfDb::Instance().LoadPendingGroupChanges(changes);
    return changes;
  }

  // A control that isn't found counts as not visible, so a check for hidden also holds for an id
  // the dialog lacks.
  static bool Visible(UiWindow& dialog, Id id) {
    UiControl* control = Control(dialog, id);
    return control != nullptr && control->IsVisible();
  }

  static UiCombo* List(UiWindow& dialog) { return Control(dialog, Id::GroupList)->As<UiCombo>(); }

  template <typename T>
  static UiControl* Control(UiWindow& window, T id) {
    return window.GetPaintManager().FindControl(id);
  }

  // Shows the dialog for book `key` modally over the bookshelf window;
  // `act` runs once it is shown, then the dialog is closed as a reader would.
  void Run(AddToShelfDialog& dialog, const std::function<void(AddToShelfDialog&)>& act) {
    dialog.SetListener(&host_);
    ASSERT_NE(dialog.Create(window_->GetHandle(), L"lumvel", kDialogStyle, 0), 0u);
    // The answer has to be registered before `ShowModal`, which returns only when the dialog has
    // closed; `act` therefore runs inside that call. With `kLeaveOpen` the closing is left to this
    // callback.
    uitest::AnswerNextModal(uitest::kLeaveOpen, [&](UiWindow&) {
      act(dialog);
      // `act` may have closed the dialog already. Otherwise the button depends on the outcome: the
      // finish button shows after a successful add, and after a failed one the close button is
      // used.
      if (dialog.IsWindow()) {
        uitest::Click(dialog, ControlId(Visible(dialog, Id::FinishButton) ? Id::FinishButton
                                                                          : Id::CloseButton));
      }
    });
    dialog.ShowModal();
    EXPECT_FALSE(dialog.IsWindow());
  }

  RecordingHost host_;
};

TEST_F(AddToShelfDialogTest, AddsIntoTheChosenOrANewGroupAndConfirms) {
  struct Case {
    const char* what;
    int32_t listIndex;  // -1: a new group's name is typed instead
    const wchar_t* typed;
    const wchar_t* group;  // the book's group afterwards
    bool groupMade;
  };
  // The cases share one database and build on each other: 科幻, made by the third, is still stored
  // for the last two. The blanks around typed names include the full-width space U+3000. A name of
  // blanks alone gives an empty group, not `kGroupAll`.
  const Case cases[] = {
      {"the default entry", 0, L"", kGroupAll, false},
      {"a stored group", 2, L"", L"武侠", false},
      {"a new name with blanks", -1, L" \t科幻\u3000 ", L"科幻", true},
      {"a stored name typed", -1, L" 玄幻 ", L"玄幻", false},
      {"only blanks", -1, L" \u3000 ", L"", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a book of its own, "1" to "5", since the books of earlier cases are on the
    // shelf by then.
    const std::wstring key = std::to_wstring(++n);
    StoreBook(key);
    host_.noted.clear();
    // Pending changes stay from case to case, so only the growth counts: the third case goes from
    // 0 to 1, and the last two start and end at 1.
    const size_t pendingBefore = PendingGroups().size();
    AddToShelfDialog dialog(L"site-a", key, L"书" + key, L"");
    Run(dialog, [&](AddToShelfDialog& shown) {
      // The default group first, then the stored ones, highest order first.
      ASSERT_EQ(List(shown)->GetCount(), static_cast<int32_t>(StoredGroupNames().size() + 1));
      EXPECT_EQ(List(shown)->GetItemAt(0)->GetText(), kGroupAll);
      // Indexes 1 and 2 hold in the later cases too, because the new group 科幻 sorts after both
      // stored ones.
      EXPECT_EQ(List(shown)->GetItemAt(1)->GetText(), L"玄幻");
      EXPECT_EQ(List(shown)->GetItemAt(2)->GetText(), L"武侠");
      EXPECT_EQ(List(shown)->GetCurSel(), 0);
      EXPECT_EQ(Control(shown, Id::Title)->GetText(), L"书" + key);
      // The dialog was given an empty cover path, which selects the default cover.
      EXPECT_EQ(Control(shown, Id::Cover)->GetImage(), ImageDescription(kImageDefaultCover));
      if (c.listIndex >= 0) {
        ASSERT_TRUE(uitest::ChooseItem(List(shown), c.listIndex));
        EXPECT_EQ(List(shown)->GetText(), List(shown)->GetItemAt(c.listIndex)->GetText());
      } else {
        // The name box is visible only in new-group mode, so the button comes before the typing.
        ASSERT_TRUE(uitest::Click(shown, ControlId(Id::NewGroupButton)));
        ASSERT_TRUE(uitest::TypeText(shown, ControlId(Id::NewGroupEdit), c.typed));
      }
      ASSERT_TRUE(uitest::Click(shown, ControlId(Id::AddButton)));
      EXPECT_TRUE(shown.IsAdded());
      for (Id gone : {Id::FormPanel, Id::AddButton, Id::CancelButton, Id::ErrorText}) {
        EXPECT_FALSE(Visible(shown, gone)) << ControlId(gone);
      }
      for (Id shownId : {Id::FinishButton, Id::DonePanel, Id::Confirmation}) {
        EXPECT_TRUE(Visible(shown, shownId)) << ControlId(shownId);
      }
      EXPECT_EQ(Control(shown, Id::Confirmation)->GetText(), L"《书" + key + L"》已加入书架");
      // It stays open until the reader closes it.
      uitest::Pump(20);
      EXPECT_TRUE(shown.IsWindow());
    });
    EXPECT_TRUE(dialog.IsAdded());
    EXPECT_EQ(dialog.CreatedGroup(), c.groupMade);
    const BookRecord book = Load(key);
    EXPECT_EQ(book.OnShelf, 1);
    EXPECT_EQ(book.GroupId, c.group);
    EXPECT_GT(book.AddedTime, 0);
    EXPECT_GT(book.UpdateTime, 0);
    ASSERT_EQ(host_.noted.size(), 1u);
    EXPECT_EQ(host_.noted[0], std::make_pair(std::wstring(L"site-a"), key));
    // A new group is stored once, under the trimmed name, and its change
    // waits for the sync.
    const auto pending = PendingGroups();
    ASSERT_EQ(pending.size(), pendingBefore + (c.groupMade ? 1 : 0));
    if (c.groupMade) {
      EXPECT_EQ(pending.back().GroupName, c.group);
      EXPECT_EQ(pending.back().KindName, kGroupStoredKindName);
    }
  }
  EXPECT_EQ(StoredGroupNames(), (std::vector<std::wstring>{L"玄幻", L"武侠", L"科幻"}));
}

TEST_F(AddToShelfDialogTest, SwitchingBetweenNewAndExistingGroupsKeepsTheChoice) {
  StoreBook(L"1");
  AddToShelfDialog dialog(L"site-a", L"1", L"书1", L"/no/such/cover.jpg");
  Run(dialog, [&](AddToShelfDialog& shown) {
    // A cover path that isn't empty reaches the control as given, even when no such file exists.
    EXPECT_EQ(Control(shown, Id::Cover)->GetImage(), L"/no/such/cover.jpg");
    ASSERT_TRUE(uitest::ChooseItem(List(shown), 2));
    ASSERT_TRUE(uitest::Click(shown, ControlId(Id::NewGroupButton)));
    EXPECT_TRUE(shown.IsNewGroupMode());
    EXPECT_FALSE(Visible(shown, Id::GroupList));
    EXPECT_FALSE(Visible(shown, Id::NewGroupButton));
    EXPECT_TRUE(Visible(shown, Id::NewGroupEdit));
    EXPECT_TRUE(Visible(shown, Id::ExistingGroupButton));
    // A name typed and then left makes no group.
    ASSERT_TRUE(uitest::TypeText(shown, ControlId(Id::NewGroupEdit), L"科幻"));
    ASSERT_TRUE(uitest::Click(shown, ControlId(Id::ExistingGroupButton)));
    EXPECT_FALSE(shown.IsNewGroupMode());
    EXPECT_TRUE(Visible(shown, Id::GroupList));
    EXPECT_FALSE(Visible(shown, Id::NewGroupEdit));
    EXPECT_EQ(List(shown)->GetCurSel(), 2);
    EXPECT_EQ(List(shown)->GetText(), L"武侠");
    ASSERT_TRUE(uitest::Click(shown, ControlId(Id::AddButton)));
  });
  EXPECT_TRUE(dialog.IsAdded());
  EXPECT_FALSE(dialog.CreatedGroup());
  EXPECT_EQ(Load(L"1").GroupId, L"武侠");
  EXPECT_EQ(StoredGroupNames(), (std::vector<std::wstring>{L"玄幻", L"武侠"}));
  EXPECT_TRUE(PendingGroups().empty());
}

TEST_F(AddToShelfDialogTest, ClosingWithoutAddingLeavesTheBookOffTheShelf) {
  StoreBook(L"1");
  for (Id button : {Id::CancelButton, Id::CloseButton}) {
    AddToShelfDialog dialog(L"site-a", L"1", L"书1", L"");
    dialog.SetListener(&host_);
    ASSERT_NE(dialog.Create(window_->GetHandle(), L"lumvel", kDialogStyle, 0), 0u);
    uitest::AnswerNextModal(ControlId(button));
    // `Run` drops the result of `ShowModal`, so this test shows the dialog itself to check that
    // both buttons give `kIdCancel`.
    EXPECT_EQ(dialog.ShowModal(), kIdCancel);
    EXPECT_FALSE(dialog.IsAdded()) << ControlId(button);
  }
  EXPECT_EQ(Load(L"1").OnShelf, 0);
  EXPECT_TRUE(host_.noted.empty());
}

// A write the database refuses is a failure the dialog shows: the book is
// not confirmed, nobody is told, and the dialog may be tried again.
TEST_F(AddToShelfDialogTest, AFailedWriteIsReportedAsAFailure) {
  struct Case {
    const char* what;
    const wchar_t* trigger;  // "" for none
    bool storeBook;          // false: the book has no row
    const wchar_t* typed;    // "" keeps the list's default entry
    const wchar_t* message;
  };
  // Each trigger makes SQLite abort one kind of write, so every step of the add fails in a case of
  // its own. The last case needs no trigger, as there is no row to update.
  const Case cases[] = {
      {"the shelf mark refused",
       L"CREATE TRIGGER refuse BEFORE UPDATE OF OnShelf ON Book "
       L"BEGIN SELECT RAISE(ABORT, 'refused'); END",
       true, L"", kAddToShelfFailedText},
      {"the group refused",
       L"CREATE TRIGGER refuse BEFORE UPDATE OF GroupId ON Book "
       L"BEGIN SELECT RAISE(ABORT, 'refused'); END",
       true, L"", kAddToShelfFailedText},
      {"the new group's row refused",
       L"CREATE TRIGGER refuse BEFORE INSERT ON BookGroup "
       L"BEGIN SELECT RAISE(ABORT, 'refused'); END",
       true, L"科幻", kAddToShelfFailedText},
      {"no row for the book", L"", false, L"", kAddToShelfFailedText},
  };
  BookshelfDb& db = BookshelfDb::Instance();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring key = std::to_wstring(++n);
    if (c.storeBook) StoreBook(key);
    // The trigger is created after the book is stored, so that it meets only the dialog's writes.
    if (*c.trigger != L'\0') {
      ASSERT_EQ(db.Execute(c.trigger), 0);
    }
    host_.noted.clear();
    AddToShelfDialog dialog(L"site-a", key, L"书" + key, L"");
    Run(dialog, [&](AddToShelfDialog& shown) {
      if (*c.typed != L'\0') {
        ASSERT_TRUE(uitest::Click(shown, ControlId(Id::NewGroupButton)));
        ASSERT_TRUE(uitest::TypeText(shown, ControlId(Id::NewGroupEdit), c.typed));
      }
      ASSERT_TRUE(uitest::Click(shown, ControlId(Id::AddButton)));
      EXPECT_FALSE(shown.IsAdded());
      EXPECT_TRUE(Visible(shown, Id::ErrorText));
      EXPECT_EQ(Control(shown, Id::ErrorText)->GetText(), c.message);
      EXPECT_TRUE(Visible(shown, Id::FormPanel));
      EXPECT_TRUE(Visible(shown, Id::AddButton));
      EXPECT_FALSE(Visible(shown, Id::DonePanel));
      EXPECT_FALSE(Visible(shown, Id::FinishButton));
    });
    EXPECT_FALSE(dialog.IsAdded());
    EXPECT_FALSE(dialog.CreatedGroup());
    EXPECT_TRUE(host_.noted.empty());
    // This holds for the refused group as well: a book whose group can't be written must not stay
    // behind on the shelf.
    EXPECT_FALSE(db.IsBookOnShelf(L"site-a", key));
    // All triggers share one name, so the old one must go before the next case creates its own. IF
    // EXISTS covers the case without a trigger.
    db.Execute(L"DROP TRIGGER IF EXISTS refuse");
  }
  EXPECT_EQ(StoredGroupNames(), (std::vector<std::wstring>{L"玄幻", L"武侠"}));
  EXPECT_TRUE(PendingGroups().empty());
}

TEST_F(AddToShelfDialogTest, TheGroupLimitStopsANewGroupButNotAStoredName) {
  // `SetUp` stored two groups, so counting from 2 adds `kMaxGroups` - 2 more and fills the shelf
  // exactly.
  for (size_t i = 2; i < kMaxGroups; ++i) StoreGroup(L"组" + std::to_wstring(i), 0);
  ASSERT_EQ(StoredGroupNames().size(), kMaxGroups);
  StoreBook(L"1");
  AddToShelfDialog full(L"site-a", L"1", L"书1", L"");
  Run(full, [&](AddToShelfDialog& shown) {
    ASSERT_TRUE(uitest::Click(shown, ControlId(Id::NewGroupButton)));
    ASSERT_TRUE(uitest::TypeText(shown, ControlId(Id::NewGroupEdit), L"多一个"));
    ASSERT_TRUE(uitest::Click(shown, ControlId(Id::AddButton)));
    EXPECT_EQ(Control(shown, Id::ErrorText)->GetText(), kGroupLimitText);
    EXPECT_FALSE(shown.IsAdded());
    // A stored group's name is that group.
    ASSERT_TRUE(uitest::TypeText(shown, ControlId(Id::NewGroupEdit), L"组3"));
    // The second try happens in the same dialog, after the refused one. The typed name has to
    // replace the earlier text, or the group would be a new one again and hit the limit.
    ASSERT_TRUE(uitest::Click(shown, ControlId(Id::AddButton)));
    EXPECT_TRUE(shown.IsAdded());
  });
  EXPECT_EQ(StoredGroupNames().size(), kMaxGroups);
  EXPECT_EQ(Load(L"1").GroupId, L"组3");
  EXPECT_TRUE(PendingGroups().empty());
}

}  // namespace
}  // namespace lumvel::test
