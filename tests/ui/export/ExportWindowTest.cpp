/*
 * Drives the export window from its options to a finished or failed export, against a fake novel
 * site and real files on disk. A test serves and shelves a book, opens the window, waits for the
 * chapter list, enters folder and format, and then follows the window's stage while messages are
 * pumped. The work goes on in the background, so results are read after a wait for a stage and not
 * straight after a click. The site's status codes, delays and stopping are used to bring about
 * failures and slow downloads at chosen moments.
 */
#include "ui/export/ExportWindow.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "database/BooksInUse.h"
#include "foundation/Encoding.h"
#include "tests/bookio/ExportTestFixture.h"
#include "tests/support/ReaderWindowFixture.h"
#include "tests/support/Screenshot.h"
#include "tests/support/SourcesTestSupport.h"
#include "ui/kit/UiControls.h"
#include "ui/kit/UiListView.h"

namespace lumvel::test {
namespace {

namespace fs = std::filesystem;
using Stage = ExportWindow::Stage;
using EC = ExportControl;

// The reading-window fixture for its site helpers; no reading window opens,
// so the web views are not prepared.
class ExportWindowTest : public ReaderWindowTest {
 protected:
  void SetUp() override {
    ShelfWindowTest::SetUp();
    OpenWindow();
    out_ = dir_ / "out";
    fs::create_directories(out_);
  }
  void TearDown() override {
    // Export windows are closed and given a moment to finish before the base fixture takes down
    // what they stand on.
    CloseExportWindows();
    uitest::Pump(20);
    ReaderWindowTest::TearDown();
  }

  // A book of `count` chapters on the site, on the shelf and downloaded,
  // then the files of `removed` deleted again.
  void ServeDownloadedBook(FakeNovelSite& site, const std::string& id, int count,
                           const std::vector<std::string>& removed) {
    // Kept in the fixture because tests read the id and the chapter titles again later. An ASSERT
    // that fails in this helper leaves just the helper; the calling test goes on.
    book_ = MakeFakeBook(id, L"导出之书" + Utf8ToWide(id), L"Ann", NumberedIds(count));
    site.AddBook(book_);
    ASSERT_TRUE(site.Start());
    InstallSiteRules({site.Rule()});
    ShelveBook(site, book_);
    ASSERT_TRUE(DownloadBook(site.Source(), Utf8ToWide(id)));
    // The files are deleted behind the application's back: the database is not told, so the window
    // has to notice the gaps by itself.
    for (const std::string& chapter : removed) {
      ASSERT_TRUE(fs::remove(WideToUtf8(ChapterFile(site.Source(), Utf8ToWide(id),
                                                    Utf8ToWide(chapter)))));
    }
  }

  // Returns once the chapter list has filled the combo box or the stage has moved on from Options,
  // as it does when the list cannot be fetched. Callers therefore check the stage or the count
  // themselves. Null means that no window was found for the book.
  ExportWindow* Open(const std::wstring& source, const std::string& id) {
    OpenExportWindow(source, Utf8ToWide(id), window_->GetHandle());
    ExportWindow* shown = FindExportWindow(source, Utf8ToWide(id));
    EXPECT_NE(shown, nullptr);
    if (shown == nullptr) return nullptr;
    EXPECT_TRUE(uitest::PumpUntil([&] { return shown->GetStage() != Stage::Options ||
                                               ComboCount(*shown) > 0; }, 15000));
    return shown;
  }

  // Zero stands for an absent control, a control of another type and an empty list alike, which
  // lets callers poll it while the list is still loading.
  static int32_t ComboCount(ExportWindow& w) {
    UiControl* list = w.GetPaintManager().FindControl(EC::FirstChapter);
    auto* combo = list != nullptr ? list->As<UiCombo>() : nullptr;
    return combo != nullptr ? combo->GetCount() : 0;
  }
  static std::wstring Text(ExportWindow& w, EC id) {
    UiControl* control = w.GetPaintManager().FindControl(id);
    return control != nullptr ? control->GetText() : L"";
  }

  // Picks the format and folder and starts.
  static void Start(ExportWindow& w, bool epub, const fs::path& folder) {
    ASSERT_TRUE(uitest::TypeText(w, static_cast<int32_t>(EC::Folder),
                                 Utf8ToWide(folder.string())));
    // Plain text is not clicked, so those exports depend on it being the choice a new window
    // starts with.
    if (epub) {
      ASSERT_TRUE(uitest::Click(w, static_cast<int32_t>(EC::EpubOption)));
    }
    ASSERT_TRUE(uitest::Click(w, static_cast<int32_t>(EC::StartButton)));
  }

  // True as soon as one of the given stages is reached. Callers name the failure stages too, so
  // that a failed export ends the wait at once and shows up in the stage check that follows,
  // instead of using up the whole timeout.
  static bool WaitForStage(ExportWindow& w, std::initializer_list<Stage> stages,
                           int32_t timeoutMs = 30000) {
    return uitest::PumpUntil([&] {
      for (Stage s : stages) {
        if (w.GetStage() == s) return true;
      }
      return false;
    }, timeoutMs);
  }

  // An entry is the path, a colon and the size, such as "out/book.txt:120", so two snapshots
  // differ when a file grows as well as when one appears or goes. Folders are listed with size 0,
  // and a folder that cannot be opened gives an empty set.
  static std::set<std::string> FilesBelow(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
      names.insert(it->path().string() + ":" +
                   std::to_string(it->is_regular_file() ? fs::file_size(it->path()) : 0));
    }
    return names;
  }

  fs::path out_;
  FakeBook book_;
};

// The missing chapters come from the site first; both formats hold every
// chapter; the EPUB passes epubcheck. The window holds its book meanwhile.
TEST_F(ExportWindowTest, ExportsADownloadedBookWithMissingChapters) {
  for (const bool epub : {false, true}) {
    SCOPED_TRACE(epub ? "epub" : "txt");
    FakeNovelSite site(L"exp", FakeCharset::Utf8);
    // The two formats use different ids, so the second round has a book, files and request counts
    // of its own.
    const std::string id = epub ? "2" : "1";
    ServeDownloadedBook(site, id, 6, {"2", "5"});
    ExportWindow* w = Open(L"exp", id);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetStage(), Stage::Options);
    EXPECT_EQ(ComboCount(*w), 6);
    EXPECT_TRUE(IsBookInUse(L"exp", Utf8ToWide(id)));
    Start(*w, epub, out_);
    ASSERT_TRUE(WaitForStage(*w, {Stage::Finished, Stage::Failed}));
    ASSERT_EQ(w->GetStage(), Stage::Finished) << WideToUtf8(Text(*w, EC::ResultText));
    // One request comes from the download in ServeDownloadedBook, the second from the export
    // fetching the deleted file again. A third would mean that a chapter was loaded needlessly.
    EXPECT_EQ(site.CountRequests("/book/" + id + "/2.html"), 2u);
    EXPECT_EQ(site.CountRequests("/book/" + id + "/5.html"), 2u);
    const fs::path file = WideToUtf8(w->OutputPath());
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(file.parent_path(), out_);
    // The result text has to name the full path, so the reader can find the file.
    EXPECT_NE(Text(*w, EC::ResultText).find(w->OutputPath()), std::wstring::npos);
    if (epub) {
      const EpubcheckResult check = RunEpubcheck(file);
      EXPECT_TRUE(check.clean) << check.output;
      const std::string listing = RunCapture("unzip -l " + ShellQuote(file.string()));
      EXPECT_NE(listing.find("mimetype"), std::string::npos);
    } else {
      const std::string bytes = ReadFileBytes(fs::path(WideToUtf8(w->OutputPath())));
      // Every chapter's own first paragraph is looked for, including the two that were fetched
      // again.
      for (const FakeChapter& chapter : book_.Chapters) {
        EXPECT_NE(bytes.find("Paragraph one of " + WideToUtf8(chapter.Title)), std::string::npos)
            << WideToUtf8(chapter.Title);
      }
    }
    ASSERT_TRUE(uitest::Click(*w, static_cast<int32_t>(EC::DoneButton)));
    // The window goes away while messages are pumped, and its hold on the book has to go with it.
    ASSERT_TRUE(uitest::PumpUntil([] { return OpenExportWindowCount() == 0; }));
    EXPECT_FALSE(IsBookInUse(L"exp", Utf8ToWide(id)));
  }
}

// With the site gone the download ends in the error state listing what is
// missing, nothing written; exporting what is there is the reader's choice.
TEST_F(ExportWindowTest, AnOfflineDownloadEndsInAnErrorNotAWait) {
  FakeNovelSite site(L"exp", FakeCharset::Utf8);
  ServeDownloadedBook(site, "1", 4, {"3"});
  ExportWindow* w = Open(L"exp", "1");
  ASSERT_NE(w, nullptr);
  // Stopped after Open, when the chapter list is already there, so the failure falls on the
  // chapter download and not on the list.
  site.Stop();
  Start(*w, false, out_);
  ASSERT_TRUE(WaitForStage(*w, {Stage::DownloadFailed, Stage::Finished, Stage::Failed}));
  ASSERT_EQ(w->GetStage(), Stage::DownloadFailed);
  EXPECT_EQ(w->MissingChapters(), std::vector<std::wstring>{L"第3章"});
  EXPECT_NE(Text(*w, EC::MissingText).find(L"第3章"), std::wstring::npos);
  // A partial book is not written on the window's own account; the file comes after the button
  // below is pressed.
  EXPECT_TRUE(FilesBelow(out_).empty());
  ASSERT_TRUE(uitest::Click(*w, static_cast<int32_t>(EC::ExportAnywayButton)));
  ASSERT_TRUE(WaitForStage(*w, {Stage::Finished, Stage::Failed}));
  ASSERT_EQ(w->GetStage(), Stage::Finished);
  const std::string bytes = ReadFileBytes(fs::path(WideToUtf8(w->OutputPath())));
  // The notice takes the place of the text that could not be fetched, so the gap is visible in the
  // file.
  EXPECT_NE(bytes.find(WideToUtf8(kMissingChapterNotice)), std::string::npos);
}

// A site that fails gives an error with a retry, for the chapter list and for
// the chapters; once the site answers again the retry goes through.
TEST_F(ExportWindowTest, RetryAfterTheSiteIsBackWorks) {
  FakeNovelSite site(L"exp", FakeCharset::Utf8);
  book_ = MakeFakeBook("1", L"未下载", L"Ann", NumberedIds(3));
  site.AddBook(book_);
  ASSERT_TRUE(site.Start());
  InstallSiteRules({site.Rule()});
  ShelveBook(site, book_);  // no chapter list yet
  // Set before the window opens, because opening it already asks for the list.
  site.SetChapterListStatus(503);
  ExportWindow* w = Open(L"exp", "1");
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(WaitForStage(*w, {Stage::ListFailed, Stage::Options}));
  ASSERT_EQ(w->GetStage(), Stage::ListFailed);
  EXPECT_FALSE(w->GetPaintManager().FindControl(EC::StartButton)->IsEnabled());
  EXPECT_NE(Text(*w, EC::ListStatus).find(L"无法获取章节目录"), std::wstring::npos);

  // The list recovers while chapter 2 still fails, so the same retry button is tried from two
  // different stages: first for the list, then for the chapters.
  site.SetChapterListStatus(200);
  site.SetChapterStatus("1", "2", 503);
  ASSERT_TRUE(uitest::Click(*w, static_cast<int32_t>(EC::RetryButton)));
  // The filled combo box is the sign that the retry worked; three entries match the three chapters
  // served.
  ASSERT_TRUE(uitest::PumpUntil([&] { return ComboCount(*w) == 3; }, 30000));
  EXPECT_EQ(w->GetStage(), Stage::Options);
  Start(*w, false, out_);
  ASSERT_TRUE(WaitForStage(*w, {Stage::DownloadFailed, Stage::Finished, Stage::Failed}));
  ASSERT_EQ(w->GetStage(), Stage::DownloadFailed);
  EXPECT_EQ(w->MissingChapters(), std::vector<std::wstring>{L"第2章"});

  site.SetChapterStatus("1", "2", 200);
  ASSERT_TRUE(uitest::Click(*w, static_cast<int32_t>(EC::RetryButton)));
  ASSERT_TRUE(WaitForStage(*w, {Stage::Finished, Stage::Failed, Stage::DownloadFailed}));
  uitest::PumpUntil([&] { return w->GetStage() != Stage::Downloading &&
                                 w->GetStage() != Stage::Exporting; }, 30000);
  ASSERT_EQ(w->GetStage(), Stage::Finished);
  EXPECT_TRUE(fs::exists(WideToUtf8(w->OutputPath())));
}

// A folder the file cannot be written into: the exporter's error is shown,
// no path, and no file is left.
TEST_F(ExportWindowTest, AFailingWriteShowsTheErrorAndLeavesNoFile) {
  FakeNovelSite site(L"exp", FakeCharset::Utf8);
  ServeDownloadedBook(site, "1", 3, {});
  struct Case {
    const char* name;
    bool epub;
    // Prepares an unusable target below the given folder and returns its path.
    std::function<fs::path(const fs::path&)> make;
  };
  const std::vector<Case> cases = {
      {"read-only folder", false,
       [](const fs::path& base) {
         fs::create_directories(base / "ro");
         // Read and execute rights still let FilesBelow list the folder, while creating a file in
         // it is refused.
         fs::permissions(base / "ro", fs::perms::owner_read | fs::perms::owner_exec);
         return base / "ro";
       }},
      {"a file in place of the folder", true,
       [](const fs::path& base) {
         // The path exists but is an ordinary empty file, so nothing can be created beneath it.
         std::FILE* f = std::fopen((base / "plain").c_str(), "w");
         if (f) std::fclose(f);
         return base / "plain";
       }},
      {"missing folder", false, [](const fs::path& base) { return base / "gone" / "deeper"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "read-only folder" && geteuid() == 0) continue;  // root writes anyway
    // The distance from the vector's start is the case's index, giving fail-0, fail-1 and so on.
    // It works because c is a reference into the vector; a copy would have an unrelated address.
    const fs::path base = dir_ / ("fail-" + std::to_string(&c - cases.data()));
    fs::create_directories(base);
    const fs::path folder = c.make(base);
    // Taken after the target was prepared, so the "plain" file and the "ro" folder belong to the
    // expected state.
    const std::set<std::string> before = FilesBelow(base);
    ExportWindow* w = Open(L"exp", "1");
    ASSERT_NE(w, nullptr);
    Start(*w, c.epub, folder);
    ASSERT_TRUE(WaitForStage(*w, {Stage::Finished, Stage::Failed}));
    EXPECT_EQ(w->GetStage(), Stage::Failed);
    const std::wstring shown = Text(*w, EC::ResultText);
    // rfind with position 0 matches at the very start or not at all. The prefix has to be there
    // once; the next check makes sure the exporter's own message does not repeat it.
    EXPECT_EQ(shown.rfind(L"导出失败：", 0), 0u) << WideToUtf8(shown);
    EXPECT_EQ(shown.rfind(L"导出失败：导出失败", 0), std::wstring::npos) << WideToUtf8(shown);
    EXPECT_NE(shown.find(L"无法写入"), std::wstring::npos) << WideToUtf8(shown);
    EXPECT_EQ(shown.find(L"已导出到"), std::wstring::npos);
    EXPECT_TRUE(w->OutputPath().empty());
    EXPECT_EQ(FilesBelow(base), before);
    // All cases export the same book, so the old window must be gone before the next Open, which
    // would otherwise find it still standing at its failed stage.
    w->CancelAndClose();
    ASSERT_TRUE(uitest::PumpUntil([] { return OpenExportWindowCount() == 0; }));
    fs::permissions(base, fs::perms::owner_all, fs::perm_options::add);
  }
}

// One window per book: asking again raises it. Starting one window writes
// its folder into the other's folder box.
TEST_F(ExportWindowTest, OneWindowPerBookAndTheFolderIsShared) {
  FakeNovelSite site(L"exp", FakeCharset::Utf8);
  ServeDownloadedBook(site, "1", 2, {});
  const FakeBook second = MakeFakeBook("2", L"第二本", L"Ann", NumberedIds(2));
  site.AddBook(second);
  ShelveBook(site, second);
  ASSERT_TRUE(DownloadBook(L"exp", L"2"));

  ExportWindow* first = Open(L"exp", "1");
  ASSERT_NE(first, nullptr);
  ExportWindow* other = Open(L"exp", "2");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(OpenExportWindowCount(), 2);
  // Asking a second time leaves the count at two and the same window object in place.
  OpenExportWindow(L"exp", L"1", window_->GetHandle());
  EXPECT_EQ(OpenExportWindowCount(), 2);
  EXPECT_EQ(FindExportWindow(L"exp", L"1"), first);
  // Exact comparison: another case is another book.
  EXPECT_EQ(FindExportWindow(L"EXP", L"1"), nullptr);

  Start(*first, false, out_);
  // Looked at right after the start click, before the export is waited for: the folder is shared
  // and stored when an export starts, not when it ends.
  EXPECT_EQ(Text(*other, EC::Folder), Utf8ToWide(out_.string()));
  EXPECT_EQ(BookshelfDb::Instance().GetExportFolder(), Utf8ToWide(out_.string()));
  ASSERT_TRUE(WaitForStage(*first, {Stage::Finished, Stage::Failed}));
  EXPECT_EQ(first->GetStage(), Stage::Finished);
  // The folder is all that passes between the windows; the other one does not start working.
  EXPECT_EQ(other->GetStage(), Stage::Options);

  HideExportWindows();
  EXPECT_FALSE(other->IsVisible());
  ShowExportWindows();
  EXPECT_TRUE(other->IsVisible());
}

// Closing while chapters are fetched or while the file is written returns
// within the limit; nothing is written afterwards.
TEST_F(ExportWindowTest, ClosingDuringTheWorkReturnsInTimeAndWritesNothingAfter) {
  struct Case {
    const char* name;
    bool duringDownload;
  };
  for (const Case c : {Case{"download", true}, Case{"export", false}}) {
    SCOPED_TRACE(c.name);
    FakeNovelSite site(L"exp", FakeCharset::Utf8);
    // In the download case all 30 chapter files are deleted, so the window has everything to
    // fetch. The export case keeps its 400 files, which goes straight to writing and makes that
    // last long enough to be interrupted.
    const int count = c.duringDownload ? 30 : 400;
    std::vector<std::string> removed;
    if (c.duringDownload) removed = NumberedIds(count);
    ServeDownloadedBook(site, c.duringDownload ? "1" : "2", count, removed);
    // Slowed down after the book was prepared, so the first download runs at full speed and the
    // window's own requests take 150 ms each.
    if (c.duringDownload) site.SetDelayMs(150);
    ExportWindow* w = Open(L"exp", book_.Id);
    ASSERT_NE(w, nullptr);
    Start(*w, !c.duringDownload, out_);
    if (c.duringDownload) {
      ASSERT_TRUE(uitest::PumpUntil([&] { return site.CountRequests("/book/1/") > 2; }, 15000));
      ASSERT_EQ(w->GetStage(), Stage::Downloading);
    } else {
      ASSERT_TRUE(uitest::PumpUntil([&] {
        // A fast machine may finish the file between two polls, so Finished is accepted as well;
        // the button then closes a window whose work is done.
        return w->IsExportThreadRunning() || w->GetStage() == Stage::Finished;
      }, 15000));
    }
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(uitest::Click(*w, static_cast<int32_t>(EC::CancelButton)));
    const auto took = std::chrono::steady_clock::now() - started;
    // The click may wait for the worker up to the join limit; the extra second allows for the rest
    // of the closing.
    EXPECT_LT(took, std::chrono::milliseconds(ExportWindow::kJoinLimitMs + 1000));
    ASSERT_TRUE(uitest::PumpUntil([] { return OpenExportWindowCount() == 0; }));
    EXPECT_FALSE(IsBookInUse(L"exp", Utf8ToWide(book_.Id)));
    // The book's folder is found through the path of its chapter 1, which need not exist for that.
    const fs::path bookFolder =
        fs::path(WideToUtf8(ChapterFile(L"exp", Utf8ToWide(book_.Id), L"1"))).parent_path();
    // The snapshots are taken when the window is already gone, so what was written before the
    // close is accepted and later changes are what fails. The pump of 1500 ms spans ten delays of
    // 150 ms, enough for a late answer to arrive and be caught.
    const std::set<std::string> outBefore = FilesBelow(out_);
    const std::set<std::string> bookBefore = FilesBelow(bookFolder);
    uitest::Pump(1500);
    EXPECT_EQ(FilesBelow(out_), outBefore);
    EXPECT_EQ(FilesBelow(bookFolder), bookBefore);
    site.SetDelayMs(0);
  }
}

// For a person to look at: the window mid-way and at its end.
TEST_F(ExportWindowTest, DISABLED_Pictures) {
  FakeNovelSite site(L"exp", FakeCharset::Utf8);
  ServeDownloadedBook(site, "1", 12, {"4", "5", "6", "7", "8", "9", "10", "11", "12"});
  site.SetDelayMs(400);
  ExportWindow* w = Open(L"exp", "1");
  ASSERT_NE(w, nullptr);
  const char* keep = std::getenv("LUMVEL_SHOT_DIR");
  if (keep == nullptr) GTEST_SKIP() << "LUMVEL_SHOT_DIR is not set";
  const std::string folder = keep;
  TakeScreenshot(folder, "export-options");
  Start(*w, true, out_);
  ASSERT_TRUE(uitest::PumpUntil([&] { return site.CountRequests("/book/1/") > 4; }, 15000));
  // Two delays of 400 ms give the progress display time to move on before its picture is taken.
  uitest::Pump(800);
  TakeScreenshot(folder, "export-progress");
  // The delay is lifted so that the remaining chapters do not hold up the last picture.
  site.SetDelayMs(0);
  ASSERT_TRUE(WaitForStage(*w, {Stage::Finished, Stage::Failed}));
  TakeScreenshot(folder, "export-done");
}

}  // namespace
}  // namespace lumvel::test
