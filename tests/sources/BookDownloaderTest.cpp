/*
 * Runs BookDownloader against a fake novel site and checks the outcome from four sides: the
 * chapter files, the database rows, the site's request log and the events a recording listener
 * collects. Apart from the last test, the pattern is to serve a book and put it on the shelf, load
 * a downloader from its row, start a run and wait for its event before looking at results, since
 * fetching happens on a worker thread. Logs of the site and the listener are cleared between
 * phases, so that exact comparisons cover one phase alone. The database and the rule store are
 * singletons, so a downloader built later sees what an earlier one stored.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "archive/ZipWriter.h"
#include "database/SourceNames.h"
#include "foundation/HtmlSanitizer.h"
#include "foundation/ServiceAddress.h"
#include "foundation/TextConvert.h"
#include "sources/BookDownloader.h"
#include "tests/support/DownloadTestSupport.h"

namespace lumvel::test {
namespace {

const wchar_t kOpenBook[] = L"\U0001F4D6";  // beyond the ANSI code page

class BookDownloaderTest : public DownloadTest {
 protected:
  // A book of three chapters; the second has a picture.
  static FakeBook SmallBook(bool wideCharacters) {
    FakeBook book = MakeFakeBook("1", L"Star One", L"Ann", {"1", "2", "3"});
    // Index 1 is the chapter with id 2, which is why the picture's request is expected right after
    // 2.html in the full run.
    book.Chapters[1].Pictures = {"a.png"};
    // GBK has no code for this character, so only the UTF-8 site can serve it.
    if (wideCharacters) {
      book.Chapters[0].Title += kOpenBook;
      book.Chapters[0].Text += kOpenBook;
    }
    return book;
  }
};

TEST_F(BookDownloaderTest, AFullRunStoresTheWholeBookInItsFolderAndTheDatabase) {
  // Both rounds use book id 1 in the same fixture. The source names utf and gbk keep their rows
  // and files apart; under one name the second round would find the chapter files present and
  // fetch none of them.
  for (FakeCharset charset : {FakeCharset::Utf8, FakeCharset::Gbk}) {
    const bool utf8 = charset == FakeCharset::Utf8;
    SCOPED_TRACE(utf8 ? "utf-8 site" : "gbk site");
    FakeNovelSite site(utf8 ? L"utf" : L"gbk", charset);
    site.AddBook(SmallBook(utf8));
    // The length is given because the data holds a zero byte: 8 signature bytes, the zero and the
    // 7 letters of "picture" make 16. Built from the bare literal, the string would end after 8
    // bytes and a picture cut at the zero would go unnoticed.
    site.AddPicture("a.png", std::string("\x89PNG\r\n\x1a\n\0picture", 16));
    ASSERT_TRUE(site.Start());
    InstallRules({site.Rule()});
    AddShelfBook(site, "1", L"Star One");
    const std::wstring source = site.Source();

    // Declared before the downloader, so it is destroyed after it. The downloader keeps a pointer
    // to it and its worker may report until the downloader is gone.
    RecordingDownloadListener listener;
    BookDownloader downloader(&listener, &SiteRuleStore::Instance());
    // The same recorder takes both listener roles, so chapter results and the Starting and Saved
    // events counted further down land in one log.
    downloader.SetProgressListener(&listener);
    ASSERT_TRUE(downloader.LoadFromDatabase(source, L"1"));
    const DownloadEvent finished = RunFull(downloader, listener);
    // Code 0 with an empty text means a complete run; an incomplete one ends with code 1 and a
    // reason.
    EXPECT_EQ(finished.code, 0);
    EXPECT_EQ(finished.text, L"");

    // One request per page, in the order of the run.
    std::vector<std::string> paths;
    for (const FakeRequest& request : site.Requests()) paths.push_back(request.Path);
    // The comparison is exact, so a retry, a repeated page or a request for the cover would fail
    // it. The cover's address is only stored in the book row. A chapter's pictures are fetched
    // before the next chapter is asked for.
    EXPECT_EQ(paths, (std::vector<std::string>{"/book/1/", "/book/1/list.html", "/book/1/1.html",
                                               "/book/1/2.html", "/pic/a.png", "/book/1/3.html"}));

    // Chapter files: UTF-8, the text without the advertisement or scripts.
    const std::string bytes = ReadBytes(ChapterPath(source, "1", "1"));
    EXPECT_TRUE(LooksLikeUtf8(bytes));
    const std::wstring first = Utf8ToWide(bytes);
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the text begins with the two ideographic spaces of a paragraph indent.
    EXPECT_EQ(first.rfind(L"\u3000\u3000", 0), 0u) << Utf8(first);
    EXPECT_NE(first.find(L"Paragraph one of \u7b2c1\u7ae0"), std::wstring::npos) << Utf8(first);
    EXPECT_NE(first.find(L"Paragraph two."), std::wstring::npos);
    EXPECT_EQ(first.find(FakeNovelSite::AdvertisementText()), std::wstring::npos);
    EXPECT_EQ(first.find(L"script"), std::wstring::npos);
    if (utf8) {
      EXPECT_NE(first.find(kOpenBook), std::wstring::npos);
    }
    EXPECT_NE(ReadChapter(source, "1", "3").find(L"\u7b2c3\u7ae0"), std::wstring::npos);

    // The picture is saved as received and the chapter shows the saved file.
    const std::wstring picture = BookAssetFilePath(source, L"1", site.WideUrl("/pic/a.png"));
    EXPECT_EQ(ReadBytes(picture), std::string("\x89PNG\r\n\x1a\n\0picture", 16));
    EXPECT_NE(
        ReadChapter(source, "1", "2").find(L"<img src=\"" + FileUrlFromPath(picture) + L"\">"),
        std::wstring::npos)
        << Utf8(ReadChapter(source, "1", "2"));

    // Rows, book fields and the chapter-list page.
    const std::vector<ChapterRecord> rows = StoredChapters(source, "1");
    // A fatal check, because rows[2] is read next and must exist.
    ASSERT_EQ(Ids(rows), (std::vector<std::wstring>{L"1", L"2", L"3"}));
    EXPECT_EQ(rows[2].ChapterUrl, site.WideUrl("/book/1/3.html"));
    EXPECT_EQ(rows[2].ContentSource, source);
    BookRecord book;
    ASSERT_TRUE(BookshelfDb::Instance().LoadBook(source, L"1", book));
    EXPECT_EQ(book.Author, L"Ann");
    EXPECT_EQ(book.Intro, L"First line of the intro.\nSecond line & more.");
    EXPECT_EQ(book.ChapterListUrl, site.WideUrl("/book/1/list.html"));
    EXPECT_EQ(book.CoverUrl, site.WideUrl("/pic/cover-1.jpg"));
    EXPECT_EQ(book.LatestChapterTitle, L"\u7b2c3\u7ae0");
    EXPECT_EQ(book.Serialising, 1);
    const std::string listPage = ReadBytes(ChapterListPagePath(source, L"1"));
    // This holds for the GBK round too: the page is converted before it is stored, not kept in the
    // site's own encoding.
    EXPECT_TRUE(LooksLikeUtf8(listPage));
    if (utf8) {
      EXPECT_NE(Utf8ToWide(listPage).find(kOpenBook), std::wstring::npos);
    }
    EXPECT_EQ(downloader.GetChapterCount(), 3u);

    // Progress: each chapter announced with the count done so far (the
    // writer may still hold the one before), then saved.
    const std::vector<DownloadEvent> starting = listener.Of(DownloadEvent::Starting);
    ASSERT_EQ(starting.size(), 3u);
    for (int32_t i = 0; i < 3; ++i) {
      // With i counting from 0, done values of 0, 0, 1 pass as well as 0, 1, 2, while 0, 1, 0
      // fails because the count may lag but never go back.
      EXPECT_LE(starting[i].done, i);
      if (i > 0) {
        EXPECT_GE(starting[i].done, starting[i - 1].done);
      }
      EXPECT_EQ(starting[i].total, 3);
    }
    EXPECT_EQ(listener.Count(DownloadEvent::Saved), 3u);
    EXPECT_EQ(listener.Of(DownloadEvent::List).at(0).text, ChapterListPagePath(source, L"1"));
  }
}

TEST_F(BookDownloaderTest, ASecondRunFetchesOnlyTheChaptersAddedSinceAndKeepsReadMarks) {
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  ASSERT_TRUE(ServeBook(site, MakeFakeBook("5", L"Moon", L"Di", {"1", "2"})));
  ASSERT_EQ(DownloadWhole(L"utf", L"5").code, 0);
  // Set between the two runs: the second run stores the chapter list again, and the mark on
  // chapter 1 has to survive that while chapter 2 stays unread.
  BookshelfDb::Instance().MarkChapterRead(L"utf", L"5", L"1");
  FakeChapter third;
  third.Id = "3";
  third.Title = L"\u7b2c3\u7ae0";
  third.Text = L"The third chapter.";
  site.AddChapter("5", third);
  // Drops the first run's requests; otherwise chapters 1 and 2 would still be in the log and the
  // comparison below would fail.
  site.ClearRequests();

  RecordingDownloadListener listener;
  BookDownloader downloader(&listener, &SiteRuleStore::Instance());
  ASSERT_TRUE(downloader.LoadFromDatabase(L"utf", L"5"));
  EXPECT_EQ(RunFull(downloader, listener).code, 0);
  // ChapterRequests counts chapter pages only, so the information and list pages, which a full run
  // reads again to find the new chapter, do not show here.
  EXPECT_EQ(ChapterRequests(site), std::vector<std::string>{"/book/5/3.html"});
  const std::vector<ChapterRecord> rows = StoredChapters(L"utf", "5");
  ASSERT_EQ(Ids(rows), (std::vector<std::wstring>{L"1", L"2", L"3"}));
  EXPECT_EQ(rows[0].ReadFlag, 1);
  EXPECT_EQ(rows[1].ReadFlag, 0);
  EXPECT_NE(ReadChapter(L"utf", "5", "3").find(L"The third chapter."), std::wstring::npos);
  // Files found present count as done: chapters 1 and 2, then 3 saved.
  const std::vector<DownloadEvent> chapters = listener.Of(DownloadEvent::Chapter);
  ASSERT_EQ(chapters.size(), 3u);
  for (const DownloadEvent& event : chapters) EXPECT_EQ(event.code, 0);
}

TEST_F(BookDownloaderTest, AFailingChapterAndAMissingPictureCostNothingElse) {
  // Installed before the run so that the reports it sends arrive here, where they are counted at
  // the end.
  FakeReportService reports;
  ASSERT_TRUE(reports.Install());
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  FakeBook book = MakeFakeBook("7", L"Rain", L"Ed", {"1", "2", "3", "4"});
  // Index 2 is the chapter with id 3. Only here.png is given to the site below, so the request for
  // gone.png fails. The status set for "2" goes by id and hits another chapter.
  book.Chapters[2].Pictures = {"here.png", "gone.png"};
  site.AddBook(book);
  site.AddPicture("here.png", "HERE");
  site.SetChapterStatus("7", "2", 500);
  ASSERT_TRUE(site.Start());
  InstallRules({site.Rule()});
  AddShelfBook(site, "7", L"Rain");

  RecordingDownloadListener listener;
  BookDownloader downloader(&listener, &SiteRuleStore::Instance());
  ASSERT_TRUE(downloader.LoadFromDatabase(L"utf", L"7"));
  const DownloadEvent finished = RunFull(downloader, listener);
  // The run goes on to its last chapter in spite of the failure and only then reports that the
  // book is incomplete.
  EXPECT_EQ(finished.code, 1);
  EXPECT_EQ(finished.text, IncompleteText);

  // The failing chapter is tried three times (two retries) and reported.
  EXPECT_EQ(site.CountRequests("/book/7/2.html"), 3u);
  // No empty or partial file may be left behind: a file that exists counts as a finished chapter,
  // so a later run would never ask for this one again.
  EXPECT_FALSE(FileExists(ChapterPath(L"utf", "7", "2")));
  // One result per chapter; a failure may come before the success of the
  // chapter before it, which the writer still holds.
  std::set<std::wstring> ready;
  // A vector, not a set, so that duplicates show: the three attempts must produce one failure
  // event and not three.
  std::vector<std::wstring> failures;
  for (const DownloadEvent& event : listener.Of(DownloadEvent::Chapter)) {
    if (event.code == 0) {
      ready.insert(event.text);
    } else {
      failures.push_back(event.text);
    }
  }
  EXPECT_EQ(failures, std::vector<std::wstring>{NetworkFailureText});
  EXPECT_EQ(ready,
            (std::set<std::wstring>{ChapterPath(L"utf", "7", "1"), ChapterPath(L"utf", "7", "3"),
                                    ChapterPath(L"utf", "7", "4")}));
  // The chapter with the missing picture is written all the same: the saved
  // picture from its file, the missing one from the site.
  const std::wstring third = ReadChapter(L"utf", "7", "3");
  EXPECT_NE(
      third.find(FileUrlFromPath(BookAssetFilePath(L"utf", L"7", site.WideUrl("/pic/here.png")))),
      std::wstring::npos)
      << Utf8(third);
  // The address is the full one on the site. A relative one would not resolve once the page is
  // opened from a local file.
  EXPECT_NE(third.find(L"src=\"" + site.WideUrl("/pic/gone.png") + L"\""), std::wstring::npos);
  EXPECT_NE(third.find(L"Paragraph two."), std::wstring::npos);
  EXPECT_TRUE(FileExists(ChapterPath(L"utf", "7", "4")));

  // Both failures reach the service as chapter-text reports of a failed
  // request (kind 4, outcome 2).
  ASSERT_TRUE(WaitFor([&] {
    size_t failures = 0;
    for (const auto& params : reports.Params()) {
      const auto kind = params.find("kind");
      const auto outcome = params.find("outcome");
      if (kind != params.end() && kind->second == "4" && outcome != params.end() &&
          outcome->second == "2") {
        ++failures;
      }
    }
    return failures == 2;
  })) << reports.Count();
}

TEST_F(BookDownloaderTest, AStoppedRunStartedAgainFetchesNothingTwiceAndLosesNothing) {
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  const std::vector<std::string> ids = NumberedIds(12);
  ASSERT_TRUE(ServeBook(site, MakeFakeBook("9", L"Long Road", L"Fay", ids)));

  // The stop comes while the sixth chapter's request waits at the site, so
  // every request of the first run is on record before the second starts.
  RecordingDownloadListener first;
  const std::string heldPath = "/book/9/" + ids[5] + ".html";
  // The hold is set before the start, or the request could be answered before the stop. Index 5 is
  // the sixth chapter, so the held path is /book/9/6.html.
  site.HoldChapter("9", ids[5]);
  {
    BookDownloader downloader(&first, &SiteRuleStore::Instance());
    downloader.SetProgressListener(&first);
    ASSERT_TRUE(downloader.LoadFromDatabase(L"utf", L"9"));
    // A return of 0 means that the run goes on in the background, so the test has to wait for its
    // effects.
    ASSERT_EQ(downloader.Start(0, true), 0);
    ASSERT_TRUE(WaitFor([&] {
      const std::vector<std::string> requests = ChapterRequests(site);
      return std::find(requests.begin(), requests.end(), heldPath) != requests.end();
    }));
    // Must return with the run over although the site has not answered yet: the held request is
    // released only after the downloader has been destroyed.
    downloader.StopRun();
    EXPECT_FALSE(downloader.IsRunning());
  }  // destroyed while nothing reports any more
  site.ReleaseHeld();
  // A stopped run ends silently; Finished is kept for runs that reach their end.
  EXPECT_EQ(first.Count(DownloadEvent::Finished), 0u);
  std::set<std::string> savedBefore;
  for (const std::string& id : ids) {
    if (FileExists(ChapterPath(L"utf", "9", id))) savedBefore.insert("/book/9/" + id + ".html");
  }
  // Five chapters come before the held one, and the writer may still hold the last of them, so at
  // least four files must exist.
  ASSERT_GE(savedBefore.size(), 4u);
  ASSERT_LT(savedBefore.size(), ids.size());
  const std::vector<std::string> firstRequests = ChapterRequests(site);
  site.ClearRequests();

  RecordingDownloadListener second;
  // A new downloader with no memory of the first run: what it skips can come only from the
  // database and the files on disk.
  BookDownloader downloader(&second, &SiteRuleStore::Instance());
  ASSERT_TRUE(downloader.LoadFromDatabase(L"utf", L"9"));
  EXPECT_EQ(RunFull(downloader, second).code, 0);
  const std::vector<std::string> secondRequests = ChapterRequests(site);
  for (const std::string& path : secondRequests) {
    EXPECT_EQ(savedBefore.count(path), 0u) << path << " was fetched twice";
  }
  // Catches losses and double work at once: with chapters 1 to 5 saved, the second run must ask
  // for exactly the other 7 of 12.
  EXPECT_EQ(savedBefore.size() + secondRequests.size(), ids.size());
  // At most the chapter in flight at the stop was asked for in both runs.
  size_t repeated = 0;
  for (const std::string& path : secondRequests) {
    repeated += std::count(firstRequests.begin(), firstRequests.end(), path);
  }
  // If chapters 1 to 5 were saved, only 6 is in both logs. If the stop dropped chapter 5 after it
  // was fetched, 5 and 6 would both repeat and this would fail.
  EXPECT_LE(repeated, 1u);
  for (const std::string& id : ids) EXPECT_TRUE(FileExists(ChapterPath(L"utf", "9", id))) << id;
}

TEST_F(BookDownloaderTest, FetchChapterUsesTheFileItHasAndIgnoresIndexesOutsideTheList) {
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  ASSERT_TRUE(ServeBook(site, MakeFakeBook("3", L"Lake", L"Gus", {"1", "2"})));
  ASSERT_EQ(DownloadWhole(L"utf", L"3").code, 0);
  site.ClearRequests();
  RecordingDownloadListener listener;
  BookDownloader downloader(&listener, &SiteRuleStore::Instance());
  ASSERT_TRUE(downloader.LoadFromDatabase(L"utf", L"3"));

  // The list has indexes 0 and 1, so 2 is the first one past its end. A rejected index must leave
  // no event, no current chapter (-1) and no reading position in the database.
  for (int32_t index : {-1, 2, 1000}) {
    downloader.FetchChapter(index, false);
    EXPECT_TRUE(listener.Events().empty()) << index;
    EXPECT_EQ(downloader.GetCurrentIndex(), -1);
  }
  EXPECT_EQ(BookshelfDb::Instance().GetReadChapterId(L"utf", L"3"), L"");

  // A chapter whose file exists: requested, then ready at once.
  downloader.FetchChapter(1, false);
  // Read without waiting: when the file exists, both events are sent before FetchChapter returns.
  std::vector<DownloadEvent> events = listener.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, DownloadEvent::Requested);
  EXPECT_EQ(events[0].text, L"2");
  EXPECT_EQ(events[1].kind, DownloadEvent::Chapter);
  EXPECT_EQ(events[1].text, ChapterPath(L"utf", "3", "2"));
  // Opening a chapter moves the reading position and marks it read even when nothing is fetched.
  // Index 1 stands for chapter id 2.
  EXPECT_EQ(downloader.GetCurrentIndex(), 1);
  EXPECT_EQ(downloader.GetChapterKey(), L"2");
  EXPECT_EQ(downloader.GetChapterPageUrl(), site.WideUrl("/book/3/2.html"));
  EXPECT_EQ(BookshelfDb::Instance().GetReadChapterId(L"utf", L"3"), L"2");
  EXPECT_TRUE(BookshelfDb::Instance().IsChapterRead(L"utf", L"3", L"2"));
  EXPECT_TRUE(site.Requests().empty());

  // Forced: fetched again over the network, with the site as Referer.
  listener.Clear();
  // The file of chapter 1 exists, so only the second argument makes this go to the site. The
  // result now comes from the worker and has to be waited for.
  downloader.FetchChapter(0, true);
  ASSERT_TRUE(listener.WaitForCount(DownloadEvent::Chapter, 1));
  EXPECT_EQ(listener.Count(DownloadEvent::FetchStarted), 1u);
  EXPECT_EQ(listener.Of(DownloadEvent::Chapter)[0].code, 0);
  ASSERT_EQ(site.Requests().size(), 1u);
  EXPECT_EQ(site.Requests()[0].Path, "/book/3/1.html");
  EXPECT_EQ(site.Requests()[0].Referer, site.Url("/"));

  // A chapter without an address (its row has none that is a web page).
  ASSERT_TRUE(BookshelfDb::Instance().SetChapterUrl(L"utf", L"3", L"2", L"file:///etc/passwd"));
  ASSERT_TRUE(RemoveFile(ChapterPath(L"utf", "3", "2")));
  listener.Clear();
  downloader.FetchChapter(1, false);
  const std::vector<DownloadEvent> chapters = listener.Of(DownloadEvent::Chapter);
  ASSERT_EQ(chapters.size(), 1u);
  EXPECT_EQ(chapters[0].code, 1);
  EXPECT_EQ(chapters[0].text, NoChapterUrlText);
  // Still the one request of the forced fetch above; the site's log was not cleared in between.
  EXPECT_EQ(site.Requests().size(), 1u);
}

TEST_F(BookDownloaderTest, StartFromBookPageShowsTheStoredListFirstThenFetchesBookAndList) {
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  ASSERT_TRUE(ServeBook(site, MakeFakeBook("4", L"Hill", L"Hal", {"1", "2"})));
  // Raised first so that the 0 expected later proves that opening the book page clears it.
  BookshelfDb::Instance().SetBookHasUpdate(L"utf", L"4", 1);
  const std::wstring listPage = ChapterListPagePath(L"utf", L"4");
  // No run has stored a list page yet, so this stub is what the first List event shows; the second
  // comes from the fetched page.
  ASSERT_TRUE(WriteFileBytes(listPage, "<table></table>"));

  RecordingDownloadListener listener;
  BookDownloader downloader(&listener, &SiteRuleStore::Instance());
  ASSERT_TRUE(downloader.LoadFromDatabase(L"utf", L"4"));
  downloader.StartFromBookPage(false);
  ASSERT_TRUE(listener.WaitForCount(DownloadEvent::List, 2));
  const std::vector<DownloadEvent> events = listener.Events();
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[0].kind, DownloadEvent::BookPageStarted);
  EXPECT_EQ(events[1].kind, DownloadEvent::List);
  EXPECT_TRUE(events[1].fromStoredPage);
  EXPECT_EQ(events[1].text, listPage);
  const std::vector<DownloadEvent> lists = listener.Of(DownloadEvent::List);
  EXPECT_EQ(lists[1].code, 0);
  EXPECT_FALSE(lists[1].fromStoredPage);
  // Looked up by kind and not by position, so only the first two events have a fixed place in this
  // test.
  EXPECT_EQ(listener.Of(DownloadEvent::BookPage).at(0).code, 0);
  BookRecord book;
  ASSERT_TRUE(BookshelfDb::Instance().LoadBook(L"utf", L"4", book));
  EXPECT_EQ(book.HasUpdate, 0);
  EXPECT_EQ(book.ReadFlag, 1);
  EXPECT_GT(book.LastOpenTime, 0);
  // The book-page run fetches no chapter; the reader sees the list address.
  EXPECT_TRUE(ChapterRequests(site).empty());
  // With no chapter chosen, the page address falls back to the chapter list.
  EXPECT_EQ(downloader.GetChapterPageUrl(), site.WideUrl("/book/4/list.html"));
  EXPECT_EQ(listener.Count(DownloadEvent::Finished), 0u);

  // Without an information-page address nothing is requested.
  listener.Clear();
  downloader.SetBookPageUrl(L"");
  downloader.StartFromBookPage(true);
  const std::vector<DownloadEvent> failed = listener.Of(DownloadEvent::List);
  // The single event is the failure: the stored list page exists but is not shown before it.
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].code, 1);
  EXPECT_EQ(failed[0].text, NoPageUrlListText);
}

TEST_F(BookDownloaderTest, AWalkOverAListOfPresentFilesOrFromOutsideTheListEndsAtOnce) {
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  ASSERT_TRUE(ServeBook(site, MakeFakeBook("6", L"Sea", L"Ivy", {"1", "2", "3"})));
  RecordingDownloadListener earlyListener;
  // Has to be loaded before the download below, while the book has no chapter rows; its empty list
  // is needed near the end of the test.
  BookDownloader early(&earlyListener, &SiteRuleStore::Instance());
  ASSERT_TRUE(early.LoadFromDatabase(L"utf", L"6"));
  ASSERT_EQ(DownloadWhole(L"utf", L"6").code, 0);
  site.ClearRequests();

  RecordingDownloadListener listener;
  BookDownloader downloader(&listener, &SiteRuleStore::Instance());
  downloader.SetProgressListener(&listener);
  ASSERT_TRUE(downloader.LoadFromDatabase(L"utf", L"6"));
  // Start returns 1 when the walk is over before it returns, 0 when a worker carries on and 2 when
  // it cannot start. Events can therefore be checked here without waiting.
  EXPECT_EQ(downloader.Start(0, false), 1);
  EXPECT_EQ(listener.Count(DownloadEvent::Chapter), 3u);
  EXPECT_EQ(listener.Count(DownloadEvent::Saved), 3u);
  ASSERT_EQ(listener.Count(DownloadEvent::Finished), 1u);
  EXPECT_EQ(listener.Of(DownloadEvent::Finished)[0].code, 0);
  EXPECT_TRUE(site.Requests().empty());

  // The valid indexes are 0 to 2, so 3 is one past the end and -1 is before the start. Both are
  // refused with one Finished event and no chapter results.
  for (int32_t start : {3, -1}) {
    listener.Clear();
    EXPECT_EQ(downloader.Start(start, false), 2) << start;
    const std::vector<DownloadEvent> events = listener.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, DownloadEvent::Finished);
    EXPECT_EQ(events[0].code, 1);
    EXPECT_EQ(events[0].text, StartBeyondListText);
  }

  // A walk from a later chapter fetches only what is missing from there on.
  ASSERT_TRUE(RemoveFile(ChapterPath(L"utf", "6", "1")));
  ASSERT_TRUE(RemoveFile(ChapterPath(L"utf", "6", "3")));
  listener.Clear();
  // Index 1 is chapter 2, whose file exists, so the walk passes it and fetches only chapter 3.
  // Chapter 1 lies before the start and is left alone.
  EXPECT_EQ(downloader.Start(1, false), 0);
  ASSERT_TRUE(listener.WaitForCount(DownloadEvent::Finished, 1));
  EXPECT_EQ(ChapterRequests(site), std::vector<std::string>{"/book/6/3.html"});
  // The final check covers the whole list: chapter 1 is still missing.
  EXPECT_EQ(listener.Of(DownloadEvent::Finished)[0].code, 1);

  // A chapter whose row has no web address is reported and passed over.
  ASSERT_TRUE(BookshelfDb::Instance().SetChapterUrl(L"utf", L"6", L"1", L"ftp://x/1"));
  site.ClearRequests();
  listener.Clear();
  BookDownloader reloaded(&listener, &SiteRuleStore::Instance());
  ASSERT_TRUE(reloaded.LoadFromDatabase(L"utf", L"6"));
  EXPECT_EQ(reloaded.Start(0, false), 1);  // chapter 1 has no address, 2 and 3 are there
  const std::vector<DownloadEvent> results = listener.Of(DownloadEvent::Chapter);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].code, 1);
  // A walk gives no text for a chapter without an address, unlike FetchChapter, which names the
  // reason.
  EXPECT_EQ(results[0].text, L"");
  // Its file is missing: the walk is not complete.
  EXPECT_EQ(listener.Of(DownloadEvent::Finished).at(0).code, 1);
  EXPECT_EQ(listener.Of(DownloadEvent::Finished).at(0).text, IncompleteText);
  EXPECT_TRUE(site.Requests().empty());

  // A downloader loaded before the book had rows walks the rows stored
  // since.
  ASSERT_EQ(early.GetChapterCount(), 0u);
  earlyListener.Clear();
  // Its own list is empty, so index 1 is valid only after the rows have been read again. Chapters
  // 2 and 3 are present, which gives two results and an immediate end; chapter 1 is before the
  // start and gets none.
  EXPECT_EQ(early.Start(1, false), 1);
  EXPECT_EQ(early.GetChapterCount(), 3u);
  EXPECT_EQ(earlyListener.Count(DownloadEvent::Chapter), 2u);

  // No information-page address: a full run cannot start.
  listener.Clear();
  downloader.SetBookPageUrl(L"");
  // Only a full run needs the information page; the walks above, started with false, work from the
  // stored rows.
  EXPECT_EQ(downloader.Start(0, true), 2);
  ASSERT_EQ(listener.Count(DownloadEvent::Finished), 1u);
  EXPECT_EQ(listener.Of(DownloadEvent::Finished)[0].text, NoPageUrlText);
}

TEST_F(BookDownloaderTest, TheServicesOwnSourceReadsItsJsonListAndItsPackagedChapters) {
  FakeNovelSite site(kServiceSourceName, FakeCharset::Utf8);
  // The space in the id tests escaping: it must travel as %20 in an address and arrive as a plain
  // space in the request's parameters.
  FakeBook book = MakeFakeBook("b 1", L"Cloud", L"Jo", {"1", "2"});
  site.AddBook(book);
  ASSERT_TRUE(site.Start());
  // Points the service's addresses at the fake site, so the chapter list and the chapters are
  // asked for there.
  ASSERT_TRUE(SetServiceBase(ServiceBase::Site, site.WideUrl("")));
  InstallRules({site.Rule()});
  AddShelfBook(site, "b 1", L"Cloud", site.WideUrl("/book/b%201/"));
  const std::wstring source = kServiceSourceName;

  RecordingDownloadListener listener;
  BookDownloader downloader(&listener, &SiteRuleStore::Instance());
  ASSERT_TRUE(downloader.LoadFromDatabase(source, L"b 1"));
  EXPECT_EQ(RunFull(downloader, listener).code, 0);
  const std::vector<ChapterRecord> rows = StoredChapters(source, "b 1");
  ASSERT_EQ(Ids(rows), (std::vector<std::wstring>{L"1", L"2"}));
  EXPECT_EQ(rows[1].ChapterName, L"\u7b2c2\u7ae0");
  // Rows of this source keep no address; it is built from the book and chapter ids when needed, as
  // GetChapterUrl shows below.
  EXPECT_EQ(rows[1].ChapterUrl, L"");
  EXPECT_NE(ReadChapter(source, "b 1", "2").find(L"Paragraph one of"), std::wstring::npos);
  EXPECT_EQ(site.CountRequests("/novel/chapters"), 1u);
  // The count takes in /novel/chapters as well, whose path begins the same way, hence 3 and not 2.
  // The loop below compares whole paths and so leaves the list out.
  EXPECT_EQ(site.CountRequests("/novel/chapter"), 3u);  // the list and two chapters
  for (const FakeRequest& request : site.Requests()) {
    EXPECT_EQ(request.ClientTag, "lumvel") << request.Path;
    if (request.Path == "/novel/chapter") {
      EXPECT_EQ(request.Params.at("book"), "b 1");
    }
  }
  SqlResultTable zoom;
  ASSERT_TRUE(BookshelfDb::Instance().Query(L"SELECT Zoom FROM Book WHERE BookId = 'b 1'", zoom));
  EXPECT_EQ(zoom.Rows().at(0).at(0), L"120");
  EXPECT_EQ(GetChapterUrl(L"LUMVELNET", L"b 1", L"2"),
            site.WideUrl("/novel/chapter?book=b%201&chapter=2"));

  // A packaged chapter is taken from the archive without a request; a
  // chapter the archive lacks comes from the service.
  {
    const std::wstring entry = WidePathOf(dir_ / "1.txt");
    ASSERT_TRUE(WriteFileBytes(entry, WideToUtf8(L"Packed text<script>x()</script>")));
    ZipHandle* zip = CreateZipHandle(PackagedBookPath(L"b 1"));
    ASSERT_NE(zip, nullptr);
    ASSERT_EQ(AddFileToZipHandle(L"1.txt", entry, zip), kZipOk);
    // The archive has to be closed before the downloader reads it, because a zip file's directory
    // is written at its end.
    ASSERT_EQ(CloseZipHandle(zip), kZipOk);
  }
  // With these files in place neither the archive nor the service would be consulted.
  ASSERT_TRUE(RemoveFile(ChapterPath(source, "b 1", "1")));
  ASSERT_TRUE(RemoveFile(ChapterPath(source, "b 1", "2")));
  site.ClearRequests();
  listener.Clear();
  downloader.FetchChapter(0, false);
  ASSERT_EQ(listener.Count(DownloadEvent::Chapter), 1u);
  // An exact match: text from the archive is cleaned too, losing its script and gaining the
  // paragraph indent.
  EXPECT_EQ(ReadChapter(source, "b 1", "1"), L"\u3000\u3000Packed text");
  EXPECT_TRUE(site.Requests().empty());
  // Index 1 is chapter 2, which was not packed, so this fetch goes to the service and finishes on
  // the worker.
  downloader.FetchChapter(1, false);
  ASSERT_TRUE(listener.WaitForCount(DownloadEvent::Chapter, 2));
  EXPECT_EQ(listener.Of(DownloadEvent::Chapter)[1].code, 0);
  EXPECT_EQ(site.CountRequests("/novel/chapter"), 1u);

  // With the service's site base off nothing of the service is built.
  ASSERT_TRUE(SetServiceBase(ServiceBase::Site, L""));
  // An empty address is the sign that none can be built; no half-formed one may come back.
  EXPECT_EQ(GetChapterUrl(source, L"b 1", L"2"), L"");
  EXPECT_EQ(BuildServiceChapterListUrl(L"b 1"), L"");
}

TEST_F(BookDownloaderTest, CopyFromTakesAConsistentCopyOfARunningDownloader) {
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  const std::vector<std::string> ids = NumberedIds(400);
  ASSERT_TRUE(ServeBook(site, MakeFakeBook("8", L"Wide", L"Kim", ids)));

  RecordingDownloadListener listener;
  BookDownloader running(&listener, &SiteRuleStore::Instance());
  ASSERT_TRUE(running.LoadFromDatabase(L"utf", L"8"));
  ASSERT_EQ(running.Start(0, true), 0);
  // While the worker replaces the list, every copy is one whole list.
  BookDownloader copy(nullptr, &SiteRuleStore::Instance());
  bool sawList = false;
  while (listener.Count(DownloadEvent::List) == 0) {
    copy.CopyFrom(running);
    const size_t count = copy.GetChapterCount();
    // A copy taken in the middle of the replacement would show a count between 1 and 399. Only the
    // old empty list or the full new one is allowed.
    EXPECT_TRUE(count == 0 || count == ids.size()) << count;
    EXPECT_EQ(copy.GetBookId(), L"8");
    // Noted but not asserted: whether a copy sees the new list before its event arrives depends on
    // timing.
    sawList = sawList || count == ids.size();
  }
  // Once the List event is out the new list is in place, so this copy must hold all 400 chapters.
  copy.CopyFrom(running);
  EXPECT_EQ(copy.GetChapterCount(), ids.size());
  EXPECT_EQ(copy.GetChapters().back().ChapterId, L"400");
  EXPECT_EQ(copy.GetAuthor(), L"Kim");
  EXPECT_EQ(copy.FindChapterIndex(L"17"), 16);
  EXPECT_EQ(copy.FindChapterIndex(L"x"), -1);
  EXPECT_EQ(copy.GetChapterKeyOrFirst(), L"1");
  // The data is copied but not the run: the source may still be fetching while the copy is idle.
  EXPECT_FALSE(copy.IsRunning());
  running.StopRun();
  (void)sawList;
}

TEST_F(BookDownloaderTest, LoadFromDatabaseWithoutARowKeepsTheKeyAndTheChapters) {
  BookshelfDb& db = BookshelfDb::Instance();
  std::vector<ChapterRecord> chapters(2);
  for (size_t i = 0; i < chapters.size(); ++i) {
    chapters[i].Source = L"utf";
    chapters[i].BookId = L"x";
    chapters[i].ChapterId = std::to_wstring(i + 1);
    chapters[i].ChapterName = L"c";
  }
  // Stores chapters for a book that has no row of its own, the case in which loading fails but
  // still finds chapters.
  ASSERT_TRUE(db.StoreChapterList(chapters));
  BookDownloader downloader(nullptr, &SiteRuleStore::Instance());
  // A name from earlier use; the failed load must clear it so that it does not stick to the new
  // book.
  downloader.SetBookName(L"left over");
  EXPECT_FALSE(downloader.LoadFromDatabase(L"utf", L"x"));
  EXPECT_EQ(downloader.GetSourceName(), L"utf");
  EXPECT_EQ(downloader.GetBookId(), L"x");
  EXPECT_EQ(downloader.GetChapterCount(), 2u);
  EXPECT_EQ(downloader.GetBookName(), L"");
  // With no chapter chosen the entry name is 0.txt; the first chapter of the packaged book above
  // is read from 1.txt.
  EXPECT_EQ(downloader.GetZipEntryName(), L"0.txt");
  // No listener: a failing start reports to nobody.
  EXPECT_EQ(downloader.Start(0, true), 2);
}

}  // namespace
}  // namespace lumvel::test
