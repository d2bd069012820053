// Opening a book for reading from the bookshelf window: the one reading
// window, the open report, and the same-title books on the shelf.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cloud/SyncChangeKinds.h"
#include "cloud/UserAccount.h"
#include "database/BookPaths.h"
#include "database/Database.h"
#include "database/SourceNames.h"
#include "foundation/AppFolders.h"
#include "foundation/TextConvert.h"
#include "tests/support/ReaderWindowFixture.h"
#include "tests/support/SourcesTestSupport.h"
#include "ui/kit/TestSeams.h"
#include "ui/kit/UiApplication.h"
#include "ui/reader/ReaderWindow.h"
#include "ui/shelf/ShelfListView.h"
#include "ui/shelf/ShelfTexts.h"
#include "ui/shelf/ShelfWindow.h"
#include "ui/shelf/TaskListView.h"

namespace lumvel::test {
namespace {

struct StoredBook {
  std::wstring source;
  std::wstring key;
  std::wstring title;
  std::wstring author;
  bool onShelf = false;
  std::wstring group;
};

class OpenBookForReadingTest : public ReaderWindowTest {
 protected:
  void SetUp() override {
    ReaderWindowTest::SetUp();
    // Signed in, not synced yet: queued changes wait as pending rows.
    UserAccount::Instance().SetUser(L"u7", L"读者", L"token", 0, 0, 0);
    BookshelfDb& db = BookshelfDb::Instance();
    db.Close();
    db.Open(UserDatabasePath(L"u7"));
    ASSERT_TRUE(db.IsOpen());
    db.CreateSchema();
  }

  void TearDown() override {
    UiApplication::Instance().SetResourceModule("");
    // The reading window the bookshelf window made goes first.
    if (window_) reader_ = window_->GetReaderWindow();
    ReaderWindowTest::TearDown();
    UserAccount::Instance().SetUser(L"", L"", L"", 0, 0, 0);
  }

  // A read book with two chapter rows and a chapter file in its folder.
  static void Store(const StoredBook& stored) {
    BookRecord book;
    book.Uuid = L"uuid-" + stored.source + L"-" + stored.key;
    book.Source = stored.source;
    book.BookId = stored.key;
    book.Title = stored.title;
    book.Author = stored.author;
    book.OnShelf = stored.onShelf ? 1 : 0;
    book.ReadFlag = 1;
    book.GroupId = stored.group;
    BookshelfDb& db = BookshelfDb::Instance();
    ASSERT_TRUE(db.StoreBook(book));
    ASSERT_TRUE(db.SetBookUuid(book.Source, book.BookId, book.Uuid));
    std::vector<ChapterRecord> chapters(2);
    for (size_t i = 0; i < chapters.size(); ++i) {
      chapters[i].Source = book.Source;
      chapters[i].BookId = book.BookId;
      chapters[i].ChapterId = std::to_wstring(i + 1);
      chapters[i].ChapterName = L"第" + std::to_wstring(i + 1) + L"章";
    }
    ASSERT_TRUE(db.StoreChapterList(chapters));
    std::ofstream(ChapterFile(stored)) << "chapter text";
  }

  static std::filesystem::path ChapterFile(const StoredBook& book) {
    return std::filesystem::path(WideToUtf8(BookFolder(book.source, book.key, true))) / "1.txt";
  }

  // Nothing of the book is gone: its row, its chapters and its file.
  static void ExpectKept(const StoredBook& book) {
    BookRecord row;
    EXPECT_TRUE(BookshelfDb::Instance().LoadBook(book.source, book.key, row)) << book.key;
    std::vector<ChapterRecord> chapters;
    BookshelfDb::Instance().LoadChapters(book.source, book.key, chapters);
    EXPECT_EQ(chapters.size(), 2u) << book.key;
    EXPECT_TRUE(std::filesystem::exists(ChapterFile(book))) << book.key;
  }

  static BookRecord Load(const StoredBook& book) {
    BookRecord row;
    BookshelfDb::Instance().LoadBook(book.source, book.key, row);
    return row;
  }

  // The pending removals (kind 4) of `book`.
  static size_t PendingRemovals(const StoredBook& book) {
    std::vector<PendingChange> changes;
    BookshelfDb::Instance().LoadPendingBookChanges(changes);
    size_t count = 0;
    for (const PendingChange& change : changes) {
      if (change.KindName == kBookRemovedKindName && change.Book.Source == book.source &&
          change.Book.BookId == book.key) {
        ++count;
      }
    }
    return count;
  }

  // The bookshelf window with its library pages loaded: a page that
  // completes after the window is gone would call into it.
  void OpenShelf() {
    OpenWindow();
    for (ShelfControl id :
         {ShelfControl::SearchingPage, ShelfControl::LibraryPageA, ShelfControl::LibraryPageB}) {
      auto* page = Control(id)->As<UiBrowserControl>();
      ASSERT_NE(page, nullptr);
      ASSERT_TRUE(WaitForDocument(*page)) << ControlId(id);
    }
  }

  // The reading window the bookshelf window made, its four pages loaded: a
  // page that completes after the window is gone would call into it.
  ReaderWindow* LoadedReader() {
    ReaderWindow* reader = window_->GetReaderWindow();
    if (reader == nullptr) return nullptr;
    for (int32_t id :
         {kReaderLoadingView, kReaderChapterListView, kReaderErrorView, kReaderReadingView}) {
      ReaderBrowser* view = reader->GetView(id);
      EXPECT_NE(view, nullptr) << id;
      if (view != nullptr) {
        EXPECT_TRUE(WaitForDocument(*view)) << id;
      }
    }
    return reader;
  }

  TaskListView* Tasks() { return Control(ShelfControl::TaskList)->As<TaskListView>(); }
  ShelfListView* Shelf() { return Control(ShelfControl::ShelfList)->As<ShelfListView>(); }
};

TEST_F(OpenBookForReadingTest, ASecondBookReusesTheWindowAndTheSearchOriginIsReportedOnce) {
  FakeReportService service;
  ASSERT_TRUE(service.Install());
  OpenShelf();
  std::vector<ReaderWindow*> seenFirst;
  window_->SetOpenBookObserverForTesting([&](const std::wstring&, const std::wstring&) {
    seenFirst.push_back(window_->GetReaderWindow());
  });
  ASSERT_TRUE(uitest::TypeText(Control(ShelfControl::SearchBox), L"斗破苍穹"));
  ASSERT_TRUE(uitest::Click(Control(ShelfControl::SearchButton)));
  ASSERT_EQ(window_->GetOpenOrigin(), 4);

  window_->OpenBookForReading(L"site-a", L"1");
  ReaderWindow* reader = LoadedReader();
  ASSERT_NE(reader, nullptr);
  EXPECT_TRUE(reader->IsWindow());
  EXPECT_TRUE(reader->IsVisible());
  EXPECT_EQ(UiWindow::FindWindow(kReaderWindowClassName), reader);
  EXPECT_EQ(window_->GetOpenOrigin(), 0);
  ASSERT_TRUE(uitest::PumpUntil([&] { return service.Count() == 1; }));
  const auto params = service.Params();
  ASSERT_EQ(params.size(), 1u);
  ASSERT_EQ(params[0].count("n"), 1u);
  EXPECT_EQ(params[0].find("n")->second, "4");

  // The second book from the same results: the same window, no report.
  window_->OpenBookForReading(L"site-b", L"2");
  EXPECT_EQ(window_->GetReaderWindow(), reader);
  EXPECT_TRUE(reader->IsVisible());
  uitest::Pump(300);
  EXPECT_EQ(service.Count(), 1u);
  // The observer sees each request before anything is made.
  EXPECT_EQ(seenFirst, (std::vector<ReaderWindow*>{nullptr, reader}));

  // Once closed the window is forgotten; the next open makes another.
  reader->Close();
  ASSERT_TRUE(uitest::PumpUntil([&] { return window_->GetReaderWindow() == nullptr; }));
  window_->OpenBookForReading(L"site-a", L"1");
  EXPECT_NE(LoadedReader(), nullptr);
  uitest::Pump(300);
  EXPECT_EQ(service.Count(), 1u);
}

// A reading window whose creation fails destroys itself; the bookshelf
// window keeps no pointer to it and the next open makes a working one.
TEST_F(OpenBookForReadingTest, AWindowThatCannotBeCreatedIsNotKept) {
  OpenShelf();
  UiApplication::Instance().SetResourceModule("/no/such/module");
  window_->OpenBookForReading(L"site-a", L"1");
  EXPECT_EQ(window_->GetReaderWindow(), nullptr);
  EXPECT_EQ(UiWindow::FindWindow(kReaderWindowClassName), nullptr);
  uitest::Pump(50);
  UiApplication::Instance().SetResourceModule("");
  window_->OpenBookForReading(L"site-a", L"1");
  ASSERT_NE(LoadedReader(), nullptr);
  EXPECT_TRUE(window_->GetReaderWindow()->IsVisible());
}

TEST_F(OpenBookForReadingTest, ANamesakeOnAnotherSiteGivesUpItsShelfPlaceAndNothingIsDeleted) {
  const std::wstring local = kLocalImportSourceName;
  struct Case {
    const char* what;
    StoredBook opened;
    StoredBook other;
    bool replaced;  // the opened book takes the other's place
  };
  const Case cases[] = {
      {"same author, another site, on the shelf",
       {L"site-b", L"1", L"天道", L"甲", false, L""},
       {L"site-a", L"1", L"天道", L"甲", true, L"玄幻"},
       true},
      {"same author, another site, off the shelf",
       {L"site-b", L"2", L"地道", L"甲", false, L""},
       {L"site-a", L"2", L"地道", L"甲", false, L"玄幻"},
       false},
      {"another author",
       {L"site-b", L"3", L"人道", L"甲", false, L""},
       {L"site-a", L"3", L"人道", L"乙", true, L"玄幻"},
       false},
      {"a local import",
       {L"site-b", L"4", L"鬼道", L"甲", false, L""},
       {local, L"4", L"鬼道", L"甲", true, L""},
       false},
      {"the opened book is local",
       {local, L"5", L"魔道", L"甲", false, L""},
       {L"site-a", L"5", L"魔道", L"甲", true, L"玄幻"},
       false},
  };
  for (const Case& c : cases) {
    Store(c.opened);
    Store(c.other);
  }
  OpenShelf();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool otherTask = Tasks()->FindTaskRow(c.other.source, c.other.key) != nullptr;
    EXPECT_EQ(otherTask, c.other.onShelf);
    window_->OpenBookForReading(c.opened.source, c.opened.key);
    uitest::Pump(50);
    ExpectKept(c.opened);
    ExpectKept(c.other);
    const BookRecord opened = Load(c.opened);
    const BookRecord other = Load(c.other);
    EXPECT_EQ(opened.OnShelf, c.replaced ? 1 : 0);
    EXPECT_EQ(opened.GroupId, c.replaced ? c.other.group : L"");
    EXPECT_EQ(other.OnShelf, c.replaced ? 0 : (c.other.onShelf ? 1 : 0));
    EXPECT_EQ(other.ReadFlag, c.replaced ? 0 : 1);
    EXPECT_EQ(other.GroupId, c.other.group);
    EXPECT_EQ(PendingRemovals(c.other), c.replaced ? 1u : 0u);
    EXPECT_EQ(PendingRemovals(c.opened), 0u);
    EXPECT_EQ(Tasks()->FindTaskRow(c.other.source, c.other.key) != nullptr,
              c.replaced ? false : otherTask);
    EXPECT_EQ(Tasks()->FindTaskRow(c.opened.source, c.opened.key) != nullptr, c.replaced);
    EXPECT_EQ(Shelf()->FindShelfRow(c.opened.source, c.opened.key) != nullptr, c.replaced);
    EXPECT_EQ(Shelf()->FindShelfRow(c.other.source, c.other.key) != nullptr,
              !c.replaced && c.other.onShelf);
  }
  ASSERT_NE(LoadedReader(), nullptr);
}

}  // namespace
}  // namespace lumvel::test
