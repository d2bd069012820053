// The import window on a real bookshelf: files imported one by one, the
// result lines and the summary, opening an imported book, and closing the
// window while its thread imports.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bookio/Importer.h"
#include "database/BookPaths.h"
#include "database/Database.h"
#include "database/SourceNames.h"
#include "foundation/Digest.h"
#include "foundation/FileSystem.h"
#include "foundation/TextConvert.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ReaderWindowFixture.h"
#include "tests/support/Screenshot.h"
#include "tests/support/ShelfWindowFixture.h"
#include "ui/import/ImportResultLink.h"
#include "ui/import/ImportWindow.h"
#include "ui/kit/TestSeams.h"
#include "ui/kit/UiControls.h"

namespace lumvel::test {
namespace {

// Each test puts its input files into a scratch folder, hands their paths to an import window and
// pumps the UI loop until the window reaches the state the test waits for. Then the window's
// entries and controls are compared with what the shelf database and the book folders hold. Books
// are looked up by a digest of the file, so a test can work out a book's key from the path alone.
// One templated fixture serves two bases: the shelf alone, and the shelf with a reader window for
// tests that go on to open a book.
std::filesystem::path ImportFixturePath(const std::string& name) {
  return std::filesystem::path(LUMVEL_SOURCE_DIR) / "tests" / "fixtures" / "import" / name;
}

// What the tests of both fixtures share: files of their own and the
// window's controls.
template <typename Base>
class ImportWindowFixture : public Base {
 protected:
  // The base may already have opened its window in its own SetUp, so one is opened only while
  // `window_` is null. That lets the same body sit on either base. Members of the base need
  // `this->`, because a template does not look up plain names in a base that depends on its
  // parameter.
  void SetUp() override {
    Base::SetUp();
    if (!this->window_) this->OpenWindow();
  }

  void TearDown() override {
    // Import windows go before the base is torn down, because they were opened with the base's
    // `window_`. A test may therefore end with its window open or still importing. The short pump
    // lets messages already posted be handled before the count is checked.
    CloseImportWindows();
    uitest::Pump(20);
    EXPECT_EQ(OpenImportWindowCount(), 0);
    Base::TearDown();
  }

  // Puts a fixture under `in` in the test's folder, so the import never works on the source tree.
  // `as` is the name the window will see, and empty keeps the fixture's own. The bytes stay the
  // same, so a renamed copy keeps its key.
  std::wstring Copy(const std::string& fixture, const std::string& as = "") {
    const auto target = this->dir_ / "in" / (as.empty() ? fixture : as);
    std::filesystem::create_directories(target.parent_path());
    // Without overwriting, a second copy of the same name would throw. The test of the close
    // buttons copies utf8.txt once for each button.
    std::filesystem::copy_file(ImportFixturePath(fixture), target,
                               std::filesystem::copy_options::overwrite_existing);
    return PathFromNative(target.string());
  }

  std::wstring Make(const std::string& name, const std::string& bytes) {
    const auto target = this->dir_ / "in" / name;
    std::filesystem::create_directories(target.parent_path());
    // EXPECT and not ASSERT, because a fatal assertion can only return from a function without a
    // return value.
    EXPECT_TRUE(WriteFileBytes(target, bytes));
    return PathFromNative(target.string());
  }

  // A plain-text book of about `megabytes` MB.
  std::wstring MakeLargeText(const std::string& name, int megabytes) {
    // The sentence has 16 characters of three UTF-8 bytes each, so a line is 40 * 48 + 1 = 1921
    // bytes. For 6 MB (6291456 bytes) the loop stops after 3276 lines with 6293196 bytes, past the
    // goal by less than one line.
    std::string line;
    for (int i = 0; i < 40; ++i) line += "夜色渐深，灯下的书页一页页翻过。";
    line += "\n";
    std::string text;
    // The cast comes before the shift so that the size is computed in size_t and not in int.
    text.reserve(static_cast<size_t>(megabytes) << 20);
    while (text.size() < (static_cast<size_t>(megabytes) << 20)) text += line;
    return Make(name, text);
  }

  // The empty address makes this an import of `files` rather than a download. A null window is
  // reported here but still returned, so callers assert on it themselves before they use it.
  ImportWindow* Open(const std::vector<std::wstring>& files) {
    ImportWindow* window = OpenImportWindow(L"", files, this->window_.get(), L"");
    EXPECT_NE(window, nullptr);
    return window;
  }

  // The window's thread reports by posting to the UI loop, so the wait has to pump messages; a
  // plain sleep would leave the window where it was. The result is false when the time runs out.
  static bool WaitFinished(ImportWindow* window, int32_t timeoutMs = 30000) {
    return uitest::PumpUntil([&] { return window->IsFinished(); }, timeoutMs);
  }

  static UiControl* Find(ImportWindow* window, ImportControl id) {
    return window->GetPaintManager().FindControl(id);
  }

  // Collects the result lines in the order of the box, which the tests match index by index with
  // the files they passed. `Cast` gives null for a control of another type, and such children are
  // left out.
  static std::vector<ImportResultLink*> Lines(ImportWindow* window) {
    std::vector<ImportResultLink*> lines;
    auto* box = static_cast<UiContainer*>(Find(window, ImportControl::ResultLines)->Cast(kTypeContainer));
    for (int32_t i = 0; i < box->GetCount(); ++i) {
      if (auto* line = static_cast<ImportResultLink*>(box->GetItemAt(i)->Cast(kTypeImportResultLink)))
        lines.push_back(line);
    }
    return lines;
  }

  // The key comes from the file and not from its name, so the file must still be in place when
  // this is called.
  static std::wstring Key(const std::wstring& path) { return Md5HexOfFile(path); }
};

using ImportWindowTest = ImportWindowFixture<ShelfWindowTest>;
using ImportWindowOpenTest = ImportWindowFixture<ReaderWindowTest>;

// The part before the extension keeps at most ten characters. `0123456789A.txt` becomes
// `0123456789`, three dots and `.txt`, which is why four dots stand in a row. Characters are
// counted, not bytes: the Chinese title has eleven and loses its last one. Without an extension a
// short name is shown as it is.
TEST(ImportDisplayNameTest, LongTitlesAreCutBeforeTheExtension) {
  struct Case {
    std::wstring path;
    std::wstring shown;
  } cases[] = {
      {L"/books/0123456789.txt", L"0123456789.txt"},          // ten stay whole
      {L"/books/0123456789A.txt", L"0123456789....txt"},      // eleven are cut
      {L"/books/夜航船上的十一个故事集.epub", L"夜航船上的十一个故事....epub"},
      {L"/books/短篇.PDF", L"短篇.PDF"},
      {L"/books/noext", L"noext"},
      {L"/books/a.b.c.txt", L"a.b.c.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(ImportDisplayName(c.path), c.shown) << WideToUtf8(c.path);
}

TEST_F(ImportWindowTest, ThreeKindsOfFileImportIntoRowsAndFilesWithLinks) {
  const std::vector<std::wstring> files = {Copy("utf8.txt"), Copy("pandoc-epub3.epub"),
                                           Copy("outline.pdf")};
  ImportWindow* window = Open(files);
  ASSERT_NE(window, nullptr);
  // The window counts as open from the call on, whether or not its import has ended.
  EXPECT_EQ(OpenImportWindowCount(), 1);
  ASSERT_TRUE(WaitFinished(window));

  ASSERT_EQ(window->Entries().size(), 3u);
  for (size_t i = 0; i < files.size(); ++i) {
    const ImportEntry& entry = window->Entries()[i];
    EXPECT_TRUE(entry.imported) << i;
    EXPECT_EQ(entry.name, ImportDisplayName(files[i]));
    // A file is followed through three stores: its entry in the window, the book's row with its
    // chapter rows, and one file on disk for each chapter row. A chapter row without its file
    // would give a book that cannot be read.
    const std::wstring key = Key(files[i]);
    BookRecord book;
    ASSERT_TRUE(BookshelfDb::Instance().LoadBook(kLocalImportSourceName, key, book)) << i;
    std::vector<ChapterRecord> chapters;
    BookshelfDb::Instance().LoadChapters(kLocalImportSourceName, key, chapters);
    ASSERT_FALSE(chapters.empty()) << i;
    for (const ChapterRecord& chapter : chapters) {
      EXPECT_TRUE(std::filesystem::exists(
          PathToNative(BookItemFilePath(kLocalImportSourceName, key, chapter.ChapterId))))
          << i << " " << WideToUtf8(chapter.ChapterId);
    }
  }
  // The two areas take turns: progress gives way to the results once the batch has ended.
  EXPECT_FALSE(Find(window, ImportControl::ProgressArea)->IsVisible());
  EXPECT_TRUE(Find(window, ImportControl::ResultArea)->IsVisible());
  EXPECT_EQ(Find(window, ImportControl::Summary)->GetText(), L"导入完成：成功 3 个，失败 0 个");
  // With several files the result lines are the way to open a book, so the single button stays
  // hidden even though all three succeeded.
  EXPECT_FALSE(Find(window, ImportControl::OpenButton)->IsVisible());
  const auto lines = Lines(window);
  ASSERT_EQ(lines.size(), 3u);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i]->IsLink()) << i;
    EXPECT_EQ(lines[i]->GetSource(), kLocalImportSourceName);
    EXPECT_EQ(lines[i]->GetBookId(), Key(files[i]));
    EXPECT_EQ(lines[i]->GetText(), L"成功导入《" + ImportDisplayName(files[i]) + L"》");
    // A line reports its own type, and still answers a cast to the plain control type it derives
    // from.
    EXPECT_EQ(lines[i]->GetTypeId(), kTypeImportResultLink);
    EXPECT_NE(lines[i]->Cast(kTypeControl), nullptr);
  }
  // The window opens the last book imported.
  EXPECT_EQ(window->GetBookId(), Key(files[2]));
  EXPECT_EQ(window->GetSource(), kLocalImportSourceName);
  EXPECT_FALSE(window->IsImporting());
}

TEST_F(ImportWindowTest, ABrokenFileFailsWithoutStoppingTheBatch) {
  // Two ways to fail come first: a known extension with unreadable content, and an extension that
  // is not supported. The good file stands last, so it is reached only if neither failure ends the
  // batch.
  const std::vector<std::wstring> files = {Make("broken.epub", "this is no archive"),
                                           Make("notes.doc", "no importer takes this"),
                                           Copy("utf8.txt")};
  ImportWindow* window = Open(files);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitFinished(window));
  EXPECT_FALSE(window->Entries()[0].imported);
  EXPECT_FALSE(window->Entries()[1].imported);
  EXPECT_TRUE(window->Entries()[2].imported);
  EXPECT_EQ(Find(window, ImportControl::Summary)->GetText(), L"导入完成：成功 1 个，失败 2 个");
  const auto lines = Lines(window);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_FALSE(lines[0]->IsLink());
  EXPECT_EQ(lines[0]->GetText(), L"导入失败《broken.epub》");
  EXPECT_FALSE(lines[1]->IsLink());
  EXPECT_TRUE(lines[2]->IsLink());
  BookRecord book;
  // A failed file must leave no row on the shelf.
  EXPECT_FALSE(BookshelfDb::Instance().LoadBook(kLocalImportSourceName, Key(files[0]), book));
  EXPECT_TRUE(BookshelfDb::Instance().LoadBook(kLocalImportSourceName, Key(files[2]), book));
  // One success among three files does not bring the button back.
  EXPECT_FALSE(Find(window, ImportControl::OpenButton)->IsVisible());

  // A click on a failed line opens nothing and leaves the window open.
  std::vector<std::wstring> opened;
  window_->SetOpenBookObserverForTesting(
      [&](const std::wstring&, const std::wstring& key) { opened.push_back(key); });
  EXPECT_TRUE(uitest::Click(lines[0]));
  // Nothing should happen here, so there is no event to wait for. The pump gives an opening that
  // was posted the time to show up.
  uitest::Pump(50);
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(OpenImportWindowCount(), 1);
}

// The counterpart of the batches above: here there is just one file, so it is the failure that
// keeps the button hidden. A text file without a byte counts as failed, not as an empty book.
TEST_F(ImportWindowTest, OneFileFailedShowsNoOpenButton) {
  ImportWindow* window = Open({Make("empty.txt", "")});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitFinished(window));
  EXPECT_EQ(Find(window, ImportControl::Summary)->GetText(), L"导入完成：成功 0 个，失败 1 个");
  EXPECT_FALSE(Find(window, ImportControl::OpenButton)->IsVisible());
}

TEST_F(ImportWindowTest, TwoBatchesGiveTwoWindowsThatTheShelfHidesShowsAndCloses) {
  ImportWindow* first = Open({Copy("utf8.txt")});
  ImportWindow* second = Open({Copy("gbk.txt")});
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(OpenImportWindowCount(), 2);
  // The list keeps the order in which the windows were opened.
  EXPECT_EQ(OpenImportWindows(), (std::vector<ImportWindow*>{first, second}));
  // Both must be on screen first, or the hiding below would have nothing to prove.
  uitest::PumpUntil([&] { return first->IsVisible() && second->IsVisible(); });
  HideImportWindows();
  EXPECT_FALSE(first->IsVisible());
  EXPECT_FALSE(second->IsVisible());
  ShowImportWindows();
  EXPECT_TRUE(first->IsVisible());
  EXPECT_TRUE(second->IsVisible());
  // Closed in the middle of their imports: both go, their threads joined.
  CloseImportWindows();
  EXPECT_EQ(OpenImportWindowCount(), 0);
}

TEST_F(ImportWindowTest, TheCloseButtonsAndTheTitle) {
  // Each button gets a window of its own, because the click destroys it.
  for (ImportControl button : {ImportControl::CloseButton, ImportControl::DoneButton}) {
    ImportWindow* window = Open({Copy("utf8.txt")});
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitFinished(window));
    EXPECT_EQ(Find(window, ImportControl::Title)->GetText(), L"导入本地书籍文件");
    EXPECT_EQ(window->GetWindowRect().Width(), 431);
    EXPECT_EQ(window->GetWindowRect().Height(), 200);
    ASSERT_TRUE(uitest::Click(Find(window, button)));
    // The click may close the window through a posted message, so the count is waited for and not
    // read at once.
    ASSERT_TRUE(uitest::PumpUntil([] { return OpenImportWindowCount() == 0; }));
  }
}

// Closing the window at moments across the worker's life: before the first
// file, while the large text is split and written, in the pause after a
// file, as a file's importer returns and is deleted, and after the end. The importer is cancelled under the lock while
// the worker may be deleting it; the sanitizer build sees any race.
TEST_F(ImportWindowTest, ClosingWhileTheWorkerRunsCancelsAndJoins) {
  // Six megabytes keep the worker busy long enough to be caught partway. The small file behind it
  // provides the pause between files and the second turn.
  const std::wstring large = MakeLargeText("large.txt", 6);
  const std::wstring small = Copy("utf8.txt");
  struct Case {
    const char* name;
    // Tells when the moment has come. It is polled between messages, so the percentages are
    // thresholds: if the first look finds 35, `Percent() >= 20` holds as well. An exact value
    // could be jumped over.
    std::function<bool(ImportWindow*)> until;
  } cases[] = {
      {"at once", [](ImportWindow*) { return true; }},
      {"first file shown", [](ImportWindow* w) { return !w->GetDisplayName().empty(); }},
      {"splitting", [](ImportWindow* w) { return w->Percent() > 0; }},
      {"writing", [](ImportWindow* w) { return w->Percent() >= 20; }},
      {"nearly written", [](ImportWindow* w) { return w->Percent() >= 90; }},
      // The first file has told its result: its importer is returning
      // and about to be deleted.
      {"first result", [](ImportWindow* w) { return !Lines(w).empty(); }},
      {"second file", [](ImportWindow* w) { return w->CurrentIndex() == 1; }},
      {"finished", [](ImportWindow* w) { return w->IsFinished(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportWindow* window = Open({large, small});
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(uitest::PumpUntil([&] { return c.until(window); }, 60000));
    // Only the closing is timed, not the wait before it. DestroyWindow has to cancel the importer
    // and join the thread within five seconds, and `window` must not be used after it.
    const auto started = std::chrono::steady_clock::now();
    window->DestroyWindow();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(OpenImportWindowCount(), 0);
    // Messages the thread posted before it ended are handled now, with their window gone.
    uitest::Pump(20);
  }
  // The book of a cancelled import is not half stored: it is there whole
  // or not at all.
  BookRecord book;
  // Both outcomes are allowed, since the last round lets the import finish. If the row exists, its
  // chapters must exist too.
  if (BookshelfDb::Instance().LoadBook(kLocalImportSourceName, Key(large), book)) {
    std::vector<ChapterRecord> chapters;
    BookshelfDb::Instance().LoadChapters(kLocalImportSourceName, Key(large), chapters);
    EXPECT_FALSE(chapters.empty());
  }
}

TEST_F(ImportWindowTest, CancelEndsTheBatchAfterTheRunningImporter) {
  const std::wstring large = MakeLargeText("large.txt", 6);
  ImportWindow* window = Open({large, Copy("utf8.txt")});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(uitest::PumpUntil([&] { return window->Percent() > 0; }, 60000));
  // Unlike closing, this leaves the window open, so its entries can still be read afterwards.
  window->CancelImport();
  ASSERT_TRUE(WaitFinished(window, 10000));
  // Neither file was stored: the second never started.
  EXPECT_FALSE(window->Entries()[0].imported);
  EXPECT_FALSE(window->Entries()[1].imported);
  // An entry gets its name when its turn comes, so an empty name shows that the file was never
  // begun.
  EXPECT_TRUE(window->Entries()[1].name.empty());
  BookRecord book;
  EXPECT_FALSE(BookshelfDb::Instance().LoadBook(kLocalImportSourceName, Key(large), book));
}

// A window that lets its thread go (no time to wait) is gone at once; the
// thread finishes its cancelled importer without touching the window.
TEST_F(ImportWindowTest, AThreadLetGoNeverTouchesTheClosedWindow) {
  const std::wstring large = MakeLargeText("large.txt", 6);
  ImportWindow* window = Open({large, Copy("utf8.txt")});
  ASSERT_NE(window, nullptr);
  // Has to be set before the window is destroyed: with a limit of zero the closing does not wait
  // for the thread.
  window->SetCloseLimitForTesting(0);
  ASSERT_TRUE(uitest::PumpUntil([&] { return window->Percent() > 0; }, 60000));
  window->DestroyWindow();
  EXPECT_EQ(OpenImportWindowCount(), 0);
  // The cancelled import removes its folder when it ends.
  const std::wstring folder = BookFolder(kLocalImportSourceName, Key(large), false);
  // No window is left to ask whether the import has ended, so the vanished folder serves as the
  // sign.
  EXPECT_TRUE(uitest::PumpUntil(
      [&] { return !std::filesystem::exists(PathToNative(folder)); }, 20000));
  uitest::Pump(1500);  // the pause after the file, and the thread's last post
  BookRecord book;
  EXPECT_FALSE(BookshelfDb::Instance().LoadBook(kLocalImportSourceName, Key(large), book));
}

TEST_F(ImportWindowOpenTest, OneFileShowsTheOpenButtonWhichOpensTheBook) {
  const std::wstring file = Copy("utf8.txt");
  ImportWindow* window = Open({file});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitFinished(window));
  EXPECT_EQ(Find(window, ImportControl::Summary)->GetText(), L"导入完成：成功 1 个，失败 0 个");
  ASSERT_TRUE(Find(window, ImportControl::OpenButton)->IsVisible());
  std::vector<std::wstring> opened;
  // Source and key are joined into one string, so a single comparison checks both and also that
  // just one book was opened.
  window_->SetOpenBookObserverForTesting(
      [&](const std::wstring& source, const std::wstring& key) { opened.push_back(source + L"/" + key); });
  ASSERT_TRUE(uitest::Click(Find(window, ImportControl::OpenButton)));
  ASSERT_TRUE(uitest::PumpUntil([] { return OpenImportWindowCount() == 0; }));
  ASSERT_EQ(opened, std::vector<std::wstring>{std::wstring(kLocalImportSourceName) + L"/" + Key(file)});
  // The reader window is asked for only after the book was opened. Its book is loaded later still,
  // which is why the id is waited for.
  reader_ = window_->GetReaderWindow();
  ASSERT_NE(reader_, nullptr);
  EXPECT_TRUE(uitest::PumpUntil([&] { return reader_->GetCurrentBookId() == Key(file); }, 15000));
}

TEST_F(ImportWindowOpenTest, ALinkOpensItsBookAndClosesTheWindow) {
  const std::vector<std::wstring> files = {Copy("utf8.txt"), Copy("pandoc-epub2.epub")};
  ImportWindow* window = Open(files);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitFinished(window));
  EXPECT_FALSE(Find(window, ImportControl::OpenButton)->IsVisible());
  std::vector<std::wstring> opened;
  window_->SetOpenBookObserverForTesting(
      [&](const std::wstring&, const std::wstring& key) { opened.push_back(key); });
  const auto lines = Lines(window);
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_TRUE(uitest::Click(lines[0]));  // the first book, not the last imported
  ASSERT_TRUE(uitest::PumpUntil([] { return OpenImportWindowCount() == 0; }));
  // The key is that of the clicked line, although the window's own book is the last one imported.
  ASSERT_EQ(opened, std::vector<std::wstring>{Key(files[0])});
  reader_ = window_->GetReaderWindow();
  ASSERT_NE(reader_, nullptr);
  EXPECT_TRUE(uitest::PumpUntil([&] { return reader_->GetCurrentBookId() == Key(files[0]); }, 15000));
}

// Without files the window fetches the address it is given: a failed
// exchange switches to the result area (no open button, the layout's
// summary), a successful one leaves the window as it is.
TEST_F(ImportWindowTest, WithoutFilesTheDownloadOutcomeDecidesTheArea) {
  HttpTestServer server;
  server.Get("/book.txt", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("text", "text/plain");
  });
  server.Get("/gone.txt", [](const httplib::Request&, httplib::Response& response) {
    response.status = 404;
  });
  ASSERT_TRUE(server.Start());
  struct Case {
    std::string path;
    bool resultShown;
  } cases[] = {{"/gone.txt", true}, {"/book.txt", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // An empty list of files together with an address selects the download.
    ImportWindow* window = OpenImportWindow(L"book", {}, window_.get(), server.WideUrl(c.path));
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->GetDownloadRequest(), nullptr);
    EXPECT_EQ(window->GetDownloadRequest()->GetAddress(), server.WideUrl(c.path));
    // A download starts no import thread, even while its request is running.
    EXPECT_FALSE(window->IsImporting());
    if (c.resultShown) {
      ASSERT_TRUE(uitest::PumpUntil([&] { return Find(window, ImportControl::ResultArea)->IsVisible(); }));
      EXPECT_FALSE(Find(window, ImportControl::ProgressArea)->IsVisible());
      EXPECT_FALSE(Find(window, ImportControl::OpenButton)->IsVisible());
      EXPECT_EQ(Find(window, ImportControl::Summary)->GetText(), L"导入完成");
    } else {
      // Success changes nothing that could be waited for, so the window gets a fixed second in
      // which a wrong switch would show.
      uitest::Pump(1000);
      EXPECT_TRUE(Find(window, ImportControl::ProgressArea)->IsVisible());
      EXPECT_FALSE(Find(window, ImportControl::ResultArea)->IsVisible());
    }
    // Closed in each round, so no window is left with a request when `server` goes out of scope.
    window->DestroyWindow();
  }
}

// For a person to look at: the window after three files (one failed) and
// in the middle of a large one.
TEST_F(ImportWindowTest, DISABLED_Pictures) {
  // Runs only when disabled tests are asked for and the folder for the pictures is given in the
  // environment.
  const char* shots = std::getenv("LUMVEL_SHOT_DIR");
  if (shots == nullptr) GTEST_SKIP() << "LUMVEL_SHOT_DIR is not set";
  const std::string folder = shots;
  ImportWindow* done = Open({Copy("utf8.txt"), Make("损坏的电子书文件示例.epub", "broken"),
                             Copy("outline.pdf", "一本很长很长的书名的PDF文件.pdf")});
  ASSERT_NE(done, nullptr);
  ASSERT_TRUE(WaitFinished(done));
  done->SetForeground();
  TakeScreenshot(folder, "import-window-results");
  // The first window is closed so that it cannot cover the second one in its picture.
  done->DestroyWindow();

  // Twice the size used elsewhere, so the import is still running when the picture is taken. The
  // window is left to TearDown, which closes it in mid-import.
  ImportWindow* running = Open({MakeLargeText("夜航船上的长篇故事.txt", 12), Copy("utf8.txt")});
  ASSERT_NE(running, nullptr);
  ASSERT_TRUE(uitest::PumpUntil([&] { return running->Percent() >= 30; }, 60000));
  running->SetForeground();
  TakeScreenshot(folder, "import-window-progress");
}

}  // namespace
}  // namespace lumvel::test
