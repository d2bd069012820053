// The bookshelf window's tray icon, its menus and the storage-folder move.

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "database/BookPaths.h"
#include "database/Database.h"
#include "foundation/FileSystem.h"
#include "foundation/Settings.h"
#include "foundation/TextConvert.h"
#include "tests/support/ShelfWindowFixture.h"
#include "ui/dialogs/FolderCopyWindow.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/kit/TrayIcon.h"
#include "ui/kit/UiApplication.h"
#include "ui/kit/UiControls.h"
#include "ui/kit/UiMenu.h"
#include "ui/shelf/ShelfTexts.h"

namespace lumvel::test {
namespace {

namespace fs = std::filesystem;

// Path text is taken as UTF-8, so folder names such as 书库 can be compared with the wide strings
// the settings hold.
std::wstring Wide(const fs::path& path) { return Utf8ToWide(path.string()); }

// A download-task row as the task list makes them: control type 36, its
// book's group kept as an attribute.
class TaskRowStandIn : public UiContainer {
 public:
  explicit TaskRowStandIn(const std::wstring& group) { SetAttribute(L"group", group); }
  int32_t GetTypeId() const override { return 36; }
  // Answers for 36 must agree with GetTypeId, since the menu code may ask either way. Other ids go
  // on to UiContainer, so the row still passes as a container.
  UiControl* Cast(int32_t typeId) override {
    return typeId == 36 ? this : UiContainer::Cast(typeId);
  }
};

// Right clicks are handed straight to ShowContextMenu without a pointer event, and the tests then
// read the outcome from GetContextMenu.
class ShelfWindowTrayTest : public ShelfWindowTest {
 protected:
  // A right click on `sender` as the window's notification gives it.
  void RightClick(UiControl* sender) {
    NotifyEvent event;
    event.type = kNotifyContextMenu;
    event.sender = sender;
    event.point = UiPoint{40, 60};
    window_->ShowContextMenu(event);
  }

  std::wstring AppTitle() {
    const std::wstring title = UiApplication::Instance().GetString(kStringAppTitle);
    // The string table may have no title entry; the window's own title is then the expected one,
    // so the comparison holds in both cases.
    return title.empty() ? window_->GetTitle() : title;
  }
};

TEST_F(ShelfWindowTrayTest, TheTrayIconCarriesTheTitleAndItsMenu) {
  OpenWindow();
  TrayIcon* tray = window_->GetTrayIcon();
  ASSERT_NE(tray, nullptr);
  EXPECT_TRUE(tray->IsAdded());
  EXPECT_EQ(tray->GetTitle(), AppTitle());
  ASSERT_NE(tray->GetMenu(), nullptr);
  const std::vector<std::pair<int32_t, std::wstring>> items = {
      {kCmdTrayShow, L"显示主窗口"}, {kCmdTraySettings, L"设置"}, {kCmdTrayQuit, L"退出"}};
  for (const auto& [id, text] : items) {
    UiMenuItem* item = tray->GetMenu()->FindItem(id);
    ASSERT_NE(item, nullptr) << id;
    EXPECT_EQ(item->GetText(), text);
  }
  // The window gives up its icon here and returns null afterwards, so the `tray` pointer taken
  // above must not be used past this line.
  window_->RemoveTrayIcon();
  EXPECT_EQ(window_->GetTrayIcon(), nullptr);
}

TEST_F(ShelfWindowTrayTest, TheTrayMenuShowsTheWindowOpensTheSettingsRoadAndQuits) {
  OpenWindow();
  UiMenuWindow* menu = window_->GetTrayIcon()->GetMenu();
  for (int32_t command : {kCmdTrayShow, kCmdTraySettings}) {
    SCOPED_TRACE(command);
    // Each pass starts from a hidden window, so being visible afterwards can only come from the
    // chosen command.
    window_->ShowWindow(false);
    ASSERT_FALSE(window_->IsVisible());
    // The answer has to be queued before the command runs, because the settings dialog is modal.
    // The show command gets none, as it should open no dialog.
    if (command == kCmdTraySettings) uitest::AnswerNextModal(kIdCancel);
    ASSERT_TRUE(menu->Choose(command));
    EXPECT_TRUE(uitest::PumpUntil([&] { return window_->IsVisible(); }));
    EXPECT_FALSE(window_->IsQuitting());
  }
  // The settings command shows the settings dialog once; cancelled, it
  // chooses no folder, so nothing moves and nothing else is shown.
  const std::vector<uitest::ModalRecord> log = uitest::TakeModalLog();
  // The log is read once after both passes, so a single record also proves that the show command
  // opened nothing.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].kind, L"window");
  EXPECT_EQ(log[0].className, L"LumvelSettingsDialog");
  EXPECT_TRUE(log[0].answered);

  // Quit comes last because it destroys the window. The object behind window_ outlives it, which
  // is why IsQuitting can still be asked.
  ASSERT_TRUE(menu->Choose(kCmdTrayQuit));
  EXPECT_TRUE(uitest::PumpUntil([&] { return !window_->IsWindow(); }));
  EXPECT_TRUE(window_->IsQuitting());
}

TEST_F(ShelfWindowTrayTest, AMaximizedWindowHiddenToTheTrayComesBackMaximized) {
  // The placement must be stored before OpenWindow, which reads it. The final 1 makes the window
  // start maximized; the four numbers before it are the normal rectangle expected back below.
  AppSettings::Instance().WriteWindowPlacement(true, WindowPlacement{30, 40, 1250, 800, 1});
  OpenWindow();
  ASSERT_TRUE(window_->IsZoomed());
  struct Case {
    const char* what;
    int32_t away;
  };
  // The second pass relies on the first having left the window visible and maximized. Minimizing
  // counts as going away too: IsVisible must turn false for both commands.
  for (const Case& c : {Case{"hidden", kSwHide}, Case{"minimized", kSwMinimize}}) {
    SCOPED_TRACE(c.what);
    window_->ShowWindowCommand(c.away);
    ASSERT_FALSE(window_->IsVisible());
    // SendMessage is handled before it returns, so the state is checked at once without pumping.
    window_->SendMessage(kWmCommand, kCmdTrayShow);
    EXPECT_TRUE(window_->IsVisible());
    EXPECT_TRUE(window_->IsZoomed());
    EXPECT_TRUE(window_->IsMaximizedFlag());
    // Size events that arrive late get their turn here; if one stored the maximized size as the
    // normal rectangle, the next check would show it.
    uitest::Pump(50);
    EXPECT_TRUE(window_->GetNormalRect() == (UiRect{30, 40, 1250, 800}));
  }
}

TEST_F(ShelfWindowTrayTest, OnlyAGroupOfTheReadersOwnHasTheGroupMenu) {
  OpenWindow();
  struct Case {
    const wchar_t* text;
    const wchar_t* optionGroup;
    bool menu;
  };
  // Both the text and the option group decide. The last two cases share the text 玄幻 and differ
  // only in option group. The one case with a menu stands last, so the null checks never meet a
  // menu left by an earlier case.
  for (const Case& c : {Case{kGroupAll, kGroupEntryOptionGroup, false},
                        Case{kGroupLocal, kGroupEntryOptionGroup, false},
                        Case{L"玄幻", kShelfRowOptionGroup, false},
                        Case{L"玄幻", kGroupEntryOptionGroup, true}}) {
    SCOPED_TRACE(testing::Message() << WideToUtf8(c.text) << " in " << WideToUtf8(c.optionGroup));
    UiOption entry;
    entry.SetGroup(c.optionGroup);
    entry.SetText(c.text);
    RightClick(&entry);
    UiMenuWindow* menu = window_->GetContextMenu();
    if (!c.menu) {
      EXPECT_EQ(menu, nullptr);
      continue;
    }
    ASSERT_NE(menu, nullptr);
    for (int32_t id : {kCmdGroupUp, kCmdGroupDown, kCmdGroupDelete, kCmdGroupRename}) {
      EXPECT_NE(menu->FindItem(id), nullptr) << id;
    }
    // A group entry must not get the commands of a task row.
    EXPECT_EQ(menu->FindItem(kCmdTaskOpen), nullptr);
    menu->Hide();
  }
}

TEST_F(ShelfWindowTrayTest, TheTaskRowMenuOffersEveryStoredGroupInStoredOrder) {
  // Stored with orders out of name order: the menu follows the stored order.
  const std::vector<std::pair<std::wstring, int32_t>> stored = {
      {L"都市", 1}, {L"一本很长的分组名字", 3}, {L"玄幻", 2}};
  for (const auto& [name, order] : stored) {
    ShelfGroup group;
    // The ids become g-1, g-3 and g-2, so neither insertion order nor name order matches the
    // stored order by accident.
    group.Id = L"g-" + std::to_wstring(order);
    group.Name = name;
    group.Order = order;
    ASSERT_TRUE(BookshelfDb::Instance().UpdateGroup(group));
  }
  std::vector<ShelfGroup> groups;
  ASSERT_TRUE(BookshelfDb::Instance().LoadGroups(groups));
  // UpdateGroup also inserts groups it does not know: three calls on an empty table give three
  // rows.
  ASSERT_EQ(groups.size(), 3u);
  OpenWindow();

  TaskRowStandIn row(L"都市");
  RightClick(&row);
  UiMenuWindow* menu = window_->GetContextMenu();
  ASSERT_NE(menu, nullptr);
  for (int32_t id : {kCmdTaskOpen, kCmdTaskExport, kCmdTaskRemove}) {
    EXPECT_NE(menu->FindItem(id), nullptr) << id;
  }
  UiMenuItem* move = menu->FindItem(kCmdTaskMoveMenu);
  ASSERT_NE(move, nullptr);
  EXPECT_TRUE(move->IsEnabled());
  // The row's own group 都市 is offered as well, so the count equals all stored groups.
  ASSERT_EQ(move->GetCount(), 3);
  int32_t width = -1;
  int32_t widest = 0;
  for (int32_t i = 0; i < 3; ++i) {
    UiMenuItem* item = move->GetItemAt(i);
    // Ids run on from 117 by position: 都市 gets 117, 玄幻 118 and the long name 119.
    EXPECT_EQ(item->GetId(), 117 + i);
    EXPECT_EQ(item->GetText(), groups[static_cast<size_t>(i)].Name);
    gint itemWidth = 0;
    gtk_widget_get_size_request(item->GetWidget(), &itemWidth, nullptr);
    // The first item sets the reference width, -1 meaning none yet; the later ones must equal it.
    if (width < 0) width = itemWidth;
    EXPECT_EQ(itemWidth, width) << "every item is as wide as the widest name";
    widest = std::max(widest, window_->GetPaintManager().MeasureText(item->GetText()));
  }
  // The shared width is the widest measured name plus 60, so a name measuring 100 gives items of
  // 160.
  EXPECT_EQ(width, widest + 60);
  menu->Hide();

  // A book in no group of its own has no group to leave.
  TaskRowStandIn ungrouped(kGroupLocal);
  RightClick(&ungrouped);
  ASSERT_NE(window_->GetContextMenu(), nullptr);
  // The move entry is looked up again because the second right click built another menu. It stays
  // in the menu but is disabled and has no items.
  move = window_->GetContextMenu()->FindItem(kCmdTaskMoveMenu);
  ASSERT_NE(move, nullptr);
  EXPECT_FALSE(move->IsEnabled());
  EXPECT_EQ(move->GetCount(), 0);
  window_->GetContextMenu()->Hide();
}

// A library of one book whose chapter lies in the storage folder.
class ShelfWindowStorageTest : public ShelfWindowTrayTest {
 protected:
  // The base set-up comes first, as it provides dir_ and the database. The download folder must be
  // set before BookItemFilePath is called, since that path is built from the setting.
  void SetUp() override {
    ShelfWindowTrayTest::SetUp();
    old_ = dir_ / "书库";
    fs::create_directories(old_);
    AppSettings::Instance().SetDownloadFolder(Wide(old_));
    BookRecord book;
    book.Source = L"site";
    book.BookId = L"b1";
    book.Title = L"小说";
    book.OnShelf = 1;
    ASSERT_TRUE(BookshelfDb::Instance().StoreBook(book));
    ASSERT_TRUE(WriteFileBytes(WideToUtf8(BookItemFilePath(L"site", L"b1", L"chapter-1")), "第一章"));
  }

  // Reads back with a trailing slash even when the folder was set without one, so the tests
  // compare against the path plus "/".
  std::wstring Setting() const { return AppSettings::Instance().GetDownloadFolder(); }

  fs::path old_;
};

// Changes ASCII letters only, so 'b' becomes 'B' while 书库 stays as it is.
std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  return text;
}

TEST_F(ShelfWindowStorageTest, TheSameStorageFolderAgainAsksNothingAndMovesNothing) {
  OpenWindow();
  const fs::path link = dir_ / "link-to-library";
  fs::create_directory_symlink(old_, link);
  const std::wstring old = Wide(old_);
  // These spellings differ in trailing separators, outer blanks, letter case or by going through a
  // link, yet all must count as the current folder.
  for (const std::wstring& again :
       {old, old + L"/", old + L"//", L"  " + old + L"/ ", Upper(old), Wide(link)}) {
    SCOPED_TRACE(WideToUtf8(again));
    window_->MoveStorageFolder(again);
    EXPECT_TRUE(uitest::TakeModalLog().empty());
    // The setting keeps its first spelling; the link's path or the upper-case form must not
    // replace it.
    EXPECT_EQ(Setting(), old + L"/");
  }
  // An empty choice, or separators alone, is no folder either.
  for (const std::wstring& none : {std::wstring(), std::wstring(L" / ")}) {
    window_->MoveStorageFolder(none);
    EXPECT_TRUE(uitest::TakeModalLog().empty());
  }
}

TEST_F(ShelfWindowStorageTest, TheMoveQuestionsCancelKeepsEverythingAndItsOkMovesTheBooks) {
  OpenWindow();
  const fs::path target = dir_ / "新书库";
  std::wstring title, question;
  // The texts are copied while the dialog is open, because it is gone by the time
  // MoveStorageFolder returns.
  uitest::AnswerNextModal(ControlId(MessageDialogControl::CancelButton), [&](UiWindow& shown) {
    title = shown.GetPaintManager().FindControl(MessageDialogControl::Title)->GetText();
    question = shown.GetPaintManager().FindControl(MessageDialogControl::Message)->GetText();
  });
  window_->MoveStorageFolder(Wide(target) + L"/");
  std::vector<uitest::ModalRecord> log = uitest::TakeModalLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].className, L"LumvelMessageDialog");
  EXPECT_FALSE(title.empty());
  EXPECT_FALSE(question.empty());
  EXPECT_EQ(Setting(), Wide(old_) + L"/");
  // The target folder must not be created before the question is accepted.
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(FileExists(BookItemFilePath(L"site", L"b1", L"chapter-1")));

  bool ended = false;
  uitest::AnswerNextModal(ControlId(MessageDialogControl::OkButton));
  // Answers are used in the order queued: OK goes to the question, this one to the copy window.
  // With kLeaveOpen the callback closes the window itself, after waiting for the copy to end, so
  // that the Cancel click does not interrupt the move.
  uitest::AnswerNextModal(uitest::kLeaveOpen, [&](UiWindow& shown) {
    auto& copy = static_cast<FolderCopyWindow&>(shown);
    ended = uitest::PumpUntil([&] { return copy.Ended(); }, 20000);
    EXPECT_EQ(copy.Outcome(), FolderMoveOutcome::kMoved);
    uitest::Click(shown, ControlId(FolderCopyControl::CancelButton));
  });
  window_->MoveStorageFolder(Wide(target));
  log = uitest::TakeModalLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].className, L"LumvelMessageDialog");
  EXPECT_EQ(log[1].className, L"LumvelFolderCopyWindow");
  EXPECT_TRUE(ended);
  EXPECT_EQ(Setting(), Wide(target) + L"/");
  // The same call as before the move now gives a path under the new folder, because it follows the
  // setting.
  const std::wstring moved = BookItemFilePath(L"site", L"b1", L"chapter-1");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(moved.rfind(Wide(target) + L"/", 0), 0u) << WideToUtf8(moved);
  EXPECT_EQ(ReadFileBytes(WideToUtf8(moved)), "第一章");
}

}  // namespace
}  // namespace lumvel::test
