// Removing books from the bookshelf window: the question and its box, the
// database rows, the sync queue and the book folders, on a real database
// with real files; and a removal while the book downloads from a slow site.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cloud/SyncChangeKinds.h"
#include "cloud/UserAccount.h"
#include "database/BookPaths.h"
#include "database/SourceNames.h"
#include "foundation/FileSystem.h"
#include "tests/support/FakeNovelSite.h"
#include "tests/support/ShelfWindowFixture.h"
#include "tests/support/SourcesTestSupport.h"
#include "ui/dialogs/ConfirmCheckDialog.h"
#include "ui/shelf/TaskListView.h"

namespace lumvel::test {
namespace {

using Dialog = ConfirmCheckDialogControl;

class ShelfWindowRemoveTest : public ShelfWindowTest {
 protected:
  void TearDown() override {
    DestroyWindow();
    UserAccount::Instance().SetUser(L"", L"", L"", 0, 0, 0);
    ShelfWindowTest::TearDown();
    site_.reset();
  }

  // A user is signed in before the window opens, so that removals reach
  // the sync queue (kept as pending rows: no sync service is set).
  static void SignIn() {
    UserAccount::Instance().SetUser(L"u7", L"读者", L"token", 0, 0, 0);
    BookshelfDb& db = BookshelfDb::Instance();
    db.Close();
    db.Open(UserDatabasePath(L"u7"));
    ASSERT_TRUE(db.IsOpen());
    db.CreateSchema();
  }

  // A downloaded shelf book with two chapter rows; with `files` its folder
  // holds the chapter-list page, both chapter files and a picture.
  static BookRecord StoreBook(const std::wstring& source, const std::wstring& key, bool read,
                              bool files = true) {
    BookRecord book;
    book.Uuid = L"uuid-" + source + L"-" + key;
    book.Source = source;
    book.BookId = key;
    book.Title = L"书" + key;
    book.Author = L"作者";
    book.OnShelf = 1;
    book.ReadFlag = read ? 1 : 0;
    EXPECT_TRUE(BookshelfDb::Instance().StoreBook(book));
    BookshelfDb::Instance().SetBookUuid(source, key, book.Uuid);
    BookshelfDb::Instance().SetBookDownloadState(source, key, 1);
    std::vector<ChapterRecord> chapters;
    for (const wchar_t* id : {L"c1", L"c2"}) {
      ChapterRecord chapter;
      chapter.Source = source;
      chapter.BookId = key;
      chapter.ChapterId = id;
      chapter.ChapterName = std::wstring(L"第") + id + L"章";
      chapters.push_back(chapter);
    }
    EXPECT_TRUE(BookshelfDb::Instance().StoreChapterList(chapters));
    if (files) {
      EXPECT_TRUE(WriteFileBytes(ChapterListPagePath(source, key), "<html>list</html>"));
      EXPECT_TRUE(WriteFileBytes(BookItemFilePath(source, key, L"c1"), "chapter one"));
      EXPECT_TRUE(WriteFileBytes(BookItemFilePath(source, key, L"c2"), "chapter two"));
      EXPECT_TRUE(WriteFileBytes(BookAssetFilePath(source, key, L"p1"), "picture"));
    }
    return book;
  }

  static std::wstring Folder(const std::wstring& source, const std::wstring& key) {
    return BookFolder(source, key, false);
  }
  static std::vector<std::wstring> FolderContent(const std::wstring& source,
                                                 const std::wstring& key) {
    std::vector<std::wstring> files;
    if (FolderExists(Folder(source, key))) ListFiles(Folder(source, key), files);
    std::sort(files.begin(), files.end());
    return files;
  }
  static size_t ChapterRows(const std::wstring& source, const std::wstring& key) {
    std::vector<ChapterRecord> chapters;
    BookshelfDb::Instance().LoadChapters(source, key, chapters);
    return chapters.size();
  }
  static std::vector<PendingChange> Pending() {
    std::vector<PendingChange> changes;
    BookshelfDb::Instance().LoadPendingBookChanges(changes);
    return changes;
  }

  TaskListView* Tasks() { return Control(ShelfControl::TaskList)->As<TaskListView>(); }

  // The next removal question gets `button` with its box set to `checked`;
  // the message it showed goes to `shown` when given.
  static void AnswerRemoval(Dialog button, bool checked, std::wstring* shown = nullptr) {
    uitest::AnswerNextModal(ControlId(button), [checked, shown](UiWindow& dialog) {
      UiControl* box = dialog.GetPaintManager().FindControl(Dialog::CheckBox);
      ASSERT_NE(box, nullptr);
      if (box->IsSelected() != checked) uitest::Click(box);
      EXPECT_EQ(box->IsSelected(), checked);
      if (shown != nullptr) *shown = dialog.GetPaintManager().FindControl(Dialog::Message)->GetText();
    });
  }

  // Pumps until the deletion job has emptied the book's folder away.
  static bool FolderGoes(const std::wstring& source, const std::wstring& key) {
    return uitest::PumpUntil([&] { return !PathExists(Folder(source, key)); }, 10000);
  }

  std::unique_ptr<FakeNovelSite> site_;
};

// The read flag and the box, through the question of the task row's command.
struct RemoveCase {
  const char* name;
  bool read;
  bool deleteFiles;
  bool rowStays;      // the book row and its chapter rows
  bool filesStay;     // the folder as it was
  const wchar_t* kind;
};

TEST_F(ShelfWindowRemoveTest, TheBoxDecidesTheFilesAndTheReadFlagTheRows) {
  const RemoveCase cases[] = {
      {"read, delete", true, true, true, false, kBookChangedKindName},
      {"read, keep", true, false, true, true, kBookChangedKindName},
      {"unread, delete", false, true, false, false, kBookRemovedKindName},
      {"unread, keep", false, false, false, true, kBookRemovedKindName},
  };
  SignIn();
  int n = 0;
  for (const RemoveCase& c : cases) {
    StoreBook(L"site-a", std::to_wstring(++n), c.read);
  }
  OpenWindow();
  n = 0;
  for (const RemoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring key = std::to_wstring(++n);
    const std::wstring oldId = L"uuid-site-a-" + key;
    const std::vector<std::wstring> before = FolderContent(L"site-a", key);
    ASSERT_EQ(before.size(), 4u);
    ASSERT_NE(Tasks()->FindTaskRow(L"site-a", key), nullptr);
    const size_t pendingBefore = Pending().size();
    std::wstring message;
    AnswerRemoval(Dialog::OkButton, c.deleteFiles, &message);
    window_->RemoveBook(L"site-a", key, true, true);
    EXPECT_NE(message.find(L"书" + key), std::wstring::npos);
    EXPECT_EQ(Tasks()->FindTaskRow(L"site-a", key), nullptr);

    if (c.filesStay) {
      uitest::Pump(100);
      EXPECT_EQ(FolderContent(L"site-a", key), before);
    } else {
      EXPECT_TRUE(FolderGoes(L"site-a", key));
    }
    BookshelfDb& db = BookshelfDb::Instance();
    BookRecord book;
    EXPECT_EQ(db.LoadBook(L"site-a", key, book), c.rowStays);
    EXPECT_EQ(ChapterRows(L"site-a", key), c.rowStays ? 2u : 0u);
    if (c.rowStays) {
      EXPECT_EQ(book.OnShelf, 0);
      EXPECT_EQ(db.GetBookDownloadState(L"site-a", key), 5);
      // A read book keeps its reading record under a new id.
      if (c.read) {
        EXPECT_NE(book.Uuid, oldId);
      } else {
        EXPECT_EQ(book.Uuid, oldId);
      }
    }
    const std::vector<PendingChange> pending = Pending();
    ASSERT_EQ(pending.size(), pendingBefore + 1);
    EXPECT_EQ(pending.back().KindName, c.kind);
    EXPECT_EQ(pending.back().ChangeText, oldId);
    if (c.read) {
      EXPECT_EQ(pending.back().Book.Uuid, book.Uuid);
    }
  }
}

TEST_F(ShelfWindowRemoveTest, DecliningTheQuestionChangesNothing) {
  SignIn();
  StoreBook(L"site-a", L"1", false);
  OpenWindow();
  const std::vector<std::wstring> before = FolderContent(L"site-a", L"1");
  for (Dialog button : {Dialog::CancelButton, Dialog::CloseButton}) {
    AnswerRemoval(button, true);
    window_->RemoveBook(L"site-a", L"1", true, true);
    uitest::Pump(100);
    EXPECT_EQ(uitest::TakeModalLog().size(), 1u);
    EXPECT_TRUE(BookshelfDb::Instance().IsBookOnShelf(L"site-a", L"1"));
    EXPECT_EQ(BookshelfDb::Instance().GetBookDownloadState(L"site-a", L"1"), 1);
    EXPECT_EQ(ChapterRows(L"site-a", L"1"), 2u);
    EXPECT_EQ(FolderContent(L"site-a", L"1"), before);
    EXPECT_NE(Tasks()->FindTaskRow(L"site-a", L"1"), nullptr);
    EXPECT_TRUE(Pending().empty());
  }
}

TEST_F(ShelfWindowRemoveTest, ALocalBookKeepsItsRowsAndLosesItsWholeFolderOnlyWithDelete) {
  for (const wchar_t* key : {L"keep", L"delete"}) {
    StoreBook(kLocalImportSourceName, key, true);
    // The imported text is a file no clean-up knows: only the whole folder
    // takes it.
    ASSERT_TRUE(WriteFileBytes(Folder(kLocalImportSourceName, key) + L"book.txt", "text"));
  }
  OpenWindow();
  for (bool deleteFiles : {false, true}) {
    SCOPED_TRACE(deleteFiles ? "delete" : "keep");
    const std::wstring key = deleteFiles ? L"delete" : L"keep";
    const std::vector<std::wstring> before = FolderContent(kLocalImportSourceName, key);
    ASSERT_EQ(before.size(), 5u);
    // The box wins over the caller's default.
    AnswerRemoval(Dialog::OkButton, deleteFiles);
    window_->RemoveBook(kLocalImportSourceName, key, true, !deleteFiles);
    EXPECT_EQ(uitest::TakeModalLog().size(), 1u);
    if (deleteFiles) {
      EXPECT_TRUE(FolderGoes(kLocalImportSourceName, key));
    } else {
      uitest::Pump(100);
      EXPECT_EQ(FolderContent(kLocalImportSourceName, key), before);
    }
    BookRecord book;
    ASSERT_TRUE(BookshelfDb::Instance().LoadBook(kLocalImportSourceName, key, book));
    EXPECT_EQ(book.OnShelf, 0);
    EXPECT_EQ(book.ReadFlag, 0);
    EXPECT_EQ(book.Uuid, std::wstring(L"uuid-local-") + key);
    EXPECT_EQ(ChapterRows(kLocalImportSourceName, key), 2u);
    EXPECT_EQ(Tasks()->FindTaskRow(kLocalImportSourceName, key), nullptr);
  }
}

TEST_F(ShelfWindowRemoveTest, TheFilesGoOnAJobThatTheShelfJobStopEnds) {
  StoreBook(L"site-a", L"1", true);
  StoreBook(L"site-a", L"2", true);
  OpenWindow();
  // With the jobs' stop set, nothing is deleted: not on the user-interface
  // thread, and not by the job, which checks the stop before each book.
  window_->ShelfJobStop()->Set();
  window_->RemoveBook(L"site-a", L"1", false, true);
  uitest::Pump(200);
  EXPECT_EQ(FolderContent(L"site-a", L"1").size(), 4u);
  EXPECT_FALSE(BookshelfDb::Instance().IsBookOnShelf(L"site-a", L"1"));
  window_->ShelfJobStop()->Reset();
  window_->RemoveBook(L"site-a", L"2", false, true);
  EXPECT_TRUE(FolderGoes(L"site-a", L"2"));
}

TEST_F(ShelfWindowRemoveTest, ABookWithoutAFolderStillLeavesTheShelfAndTheSyncQueueHearsOfIt) {
  SignIn();
  StoreBook(L"site-a", L"1", false, false);
  ASSERT_FALSE(PathExists(Folder(L"site-a", L"1")));
  OpenWindow();
  window_->RemoveBook(L"site-a", L"1", false, true);
  uitest::Pump(100);
  EXPECT_TRUE(uitest::TakeModalLog().empty());
  EXPECT_FALSE(BookshelfDb::Instance().BookRowExists(L"site-a", L"1"));
  EXPECT_EQ(ChapterRows(L"site-a", L"1"), 0u);
  EXPECT_EQ(Tasks()->FindTaskRow(L"site-a", L"1"), nullptr);
  ASSERT_EQ(Pending().size(), 1u);
  EXPECT_EQ(Pending()[0].KindName, kBookRemovedKindName);
  EXPECT_FALSE(PathExists(Folder(L"site-a", L"1")));
}

TEST_F(ShelfWindowRemoveTest, RemovingTheCheckedTasksFollowsTheBoxForEveryCheckedBook) {
  for (bool deleteFiles : {true, false}) {
    SCOPED_TRACE(deleteFiles ? "delete" : "keep");
    const std::wstring site = deleteFiles ? L"site-d" : L"site-k";
    StoreBook(site, L"read", true);
    StoreBook(site, L"unread", false);
    StoreBook(site, L"other", false);
    StoreBook(kLocalImportSourceName, site, false);
    DestroyWindow();
    OpenWindow();
    for (TaskRow* row : {Tasks()->FindTaskRow(site, L"read"), Tasks()->FindTaskRow(site, L"unread"),
                         Tasks()->FindTaskRow(kLocalImportSourceName, site)}) {
      ASSERT_NE(row, nullptr);
      row->SetChecked(true);
    }
    std::wstring message;
    AnswerRemoval(Dialog::OkButton, deleteFiles, &message);
    window_->RemoveCheckedTasks();
    EXPECT_EQ(message.size(), 12u);
    BookshelfDb& db = BookshelfDb::Instance();
    if (deleteFiles) {
      EXPECT_TRUE(FolderGoes(site, L"read"));
      EXPECT_TRUE(FolderGoes(site, L"unread"));
      EXPECT_TRUE(FolderGoes(kLocalImportSourceName, site));
      EXPECT_FALSE(db.BookRowExists(site, L"unread"));
    } else {
      uitest::Pump(100);
      EXPECT_EQ(FolderContent(site, L"read").size(), 4u);
      EXPECT_EQ(FolderContent(site, L"unread").size(), 4u);
      EXPECT_EQ(FolderContent(kLocalImportSourceName, site).size(), 4u);
      EXPECT_FALSE(db.BookRowExists(site, L"unread"));
    }
    EXPECT_TRUE(db.BookRowExists(site, L"read"));
    EXPECT_TRUE(db.BookRowExists(kLocalImportSourceName, site));
    for (const wchar_t* key : {L"read", L"unread"}) {
      EXPECT_FALSE(db.IsBookOnShelf(site, key));
      EXPECT_EQ(Tasks()->FindTaskRow(site, key), nullptr);
    }
    EXPECT_FALSE(db.IsBookOnShelf(kLocalImportSourceName, site));
    // The unchecked book is left alone.
    EXPECT_TRUE(db.IsBookOnShelf(site, L"other"));
    EXPECT_EQ(FolderContent(site, L"other").size(), 4u);
    EXPECT_NE(Tasks()->FindTaskRow(site, L"other"), nullptr);
  }
}

// The layout's note shown in place of an empty shelf's list.
constexpr int32_t kEmptyShelfNoteId = 900;

// Select-all ticks the shown rows and enables the buttons for ticked rows;
// once those rows are gone, neither it nor the buttons stay on: a second
// removal would otherwise ask and remove nothing.
TEST_F(ShelfWindowRemoveTest, RemovingTheCheckedTasksClearsSelectAllAndItsButtons) {
  StoreBook(L"site-a", L"1", false);
  StoreBook(L"site-a", L"2", false);
  OpenWindow();
  ASSERT_TRUE(uitest::Click(Control(ShelfControl::CheckAllTasks)));
  ASSERT_TRUE(Control(ShelfControl::CheckAllTasks)->IsSelected());
  ASSERT_EQ(Tasks()->CountChecked(), 2);
  ASSERT_TRUE(Control(ShelfControl::RemoveCheckedButton)->IsEnabled());
  AnswerRemoval(Dialog::OkButton, false);
  window_->RemoveCheckedTasks();
  EXPECT_FALSE(BookshelfDb::Instance().IsBookOnShelf(L"site-a", L"1"));
  EXPECT_FALSE(Control(ShelfControl::CheckAllTasks)->IsSelected());
  for (ShelfControl id : {ShelfControl::RemoveCheckedButton, ShelfControl::ExportCheckedButton,
                          ShelfControl::StartCheckedButton}) {
    EXPECT_FALSE(Control(id)->IsEnabled()) << ControlId(id);
  }
  // The emptied shelf shows its note in place of the list.
  UiControl* note = window_->GetPaintManager().FindControl(kEmptyShelfNoteId);
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->IsVisible());
  EXPECT_FALSE(Tasks()->IsVisible());
  // A book added afterwards is not ticked, and select-all ticks it again.
  StoreBook(L"site-a", L"3", false);
  window_->AddTaskRow(L"site-a", L"3");
  EXPECT_EQ(Tasks()->CountChecked(), 0);
  ASSERT_TRUE(uitest::Click(Control(ShelfControl::CheckAllTasks)));
  EXPECT_EQ(Tasks()->CountChecked(), 1);
  EXPECT_TRUE(Control(ShelfControl::RemoveCheckedButton)->IsEnabled());
}

TEST_F(ShelfWindowRemoveTest, DecliningTheCheckedRemovalChangesNothing) {
  StoreBook(L"site-a", L"1", false);
  OpenWindow();
  Tasks()->FindTaskRow(L"site-a", L"1")->SetChecked(true);
  AnswerRemoval(Dialog::CancelButton, true);
  window_->RemoveCheckedTasks();
  uitest::Pump(100);
  EXPECT_TRUE(BookshelfDb::Instance().IsBookOnShelf(L"site-a", L"1"));
  EXPECT_EQ(FolderContent(L"site-a", L"1").size(), 4u);
  EXPECT_NE(Tasks()->FindTaskRow(L"site-a", L"1"), nullptr);
}

// The book's download runs from a slow site; with or without a task row
// (a book added after the list was filled has none).
TEST_F(ShelfWindowRemoveTest, RemovingADownloadingBookLeavesNoFileOrChapterRowBehind) {
  site_ = std::make_unique<FakeNovelSite>(L"fakesite", FakeCharset::Utf8);
  std::vector<std::string> ids;
  for (int i = 1; i <= 40; ++i) ids.push_back(std::to_string(i));
  site_->AddBook(MakeFakeBook("1", L"书一", L"作者", ids));
  site_->AddBook(MakeFakeBook("2", L"书二", L"作者", ids));
  site_->SetDelayMs(40);
  ASSERT_TRUE(site_->Start());
  SiteRuleStore::Instance().SetRules({site_->Rule()});
  BookshelfDb& db = BookshelfDb::Instance();
  auto addBook = [&](const std::string& id, const std::wstring& title) {
    const std::wstring key(id.begin(), id.end());
    db.AddBookRow(site_->Source(), key, site_->WideUrl("/book/" + id + "/"), L"Fake", title);
    db.MarkBookOnShelf(site_->Source(), key);
  };
  addBook("1", L"书一");
  OpenWindow();
  addBook("2", L"书二");
  ASSERT_NE(Tasks()->FindTaskRow(site_->Source(), L"1"), nullptr);
  ASSERT_EQ(Tasks()->FindTaskRow(site_->Source(), L"2"), nullptr);
  for (const std::string id : {"1", "2"}) {
    SCOPED_TRACE(id);
    const std::wstring key(id.begin(), id.end());
    window_->GetJobRegistry()->StartJob(site_->Source(), key);
    // The download has written chapters and goes on.
    ASSERT_TRUE(uitest::PumpUntil(
        [&] { return site_->CountRequests("/book/" + id + "/3.html") > 0; }, 15000));
    ASSERT_TRUE(window_->GetJobRegistry()->IsJobRunning(site_->Source(), key));
    ASSERT_FALSE(FolderContent(site_->Source(), key).empty());
    ASSERT_GT(ChapterRows(site_->Source(), key), 0u);

    window_->RemoveBook(site_->Source(), key, false, true);
    EXPECT_FALSE(window_->GetJobRegistry()->HasJob(site_->Source(), key));
    EXPECT_TRUE(FolderGoes(site_->Source(), key));
    // Long enough for several more chapter answers of the slow site.
    uitest::Pump(400);
    EXPECT_FALSE(PathExists(Folder(site_->Source(), key)));
    EXPECT_FALSE(db.BookRowExists(site_->Source(), key));
    EXPECT_EQ(ChapterRows(site_->Source(), key), 0u);
  }
}

}  // namespace
}  // namespace lumvel::test
