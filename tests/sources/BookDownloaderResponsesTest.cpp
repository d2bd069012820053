// The downloader's response handling: what each kind of page yields, what
// is stored, and what a page can never make it fetch or write.

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/HtmlSanitizer.h"
#include "sources/BookDownloader.h"
#include "tests/support/DownloadTestSupport.h"

namespace lumvel::test {
namespace {

// A site of crafted pages read by the fake site's rule: every path answers
// what the test put there (404 otherwise) and is counted.
class PageServer {
 public:
  // One catch-all handler answers every GET. It runs on the server's threads while the test thread
  // puts pages and reads counts, so each access to the two maps takes the mutex. It captures this,
  // so the object has to stay where it was built.
  PageServer() {
    server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard<std::mutex> guard(mutex_);
      // Counted before the lookup, so a request for a page that was never put shows up in Total()
      // too. A test can therefore compare the total with the requests it expects and notice a
      // stray one.
      ++counts_[request.path];
      const auto found = pages_.find(request.path);
      if (found == pages_.end()) {
        response.status = 404;
        return;
      }
      response.status = found->second.first;
      response.set_content(found->second.second, "text/html; charset=utf-8");
    });
    // Fatal assertions return from the function and cannot be used in a constructor, so a failed
    // start is recorded and the test goes on.
    EXPECT_TRUE(server_.Start());
  }
  // Encodes to UTF-8 because the handler declares that charset for whatever it sends.
  void Put(const std::string& path, const std::wstring& page, int status = 200) {
    PutBytes(path, WideToUtf8(page), status);
  }
  // Takes the body as raw bytes, which pictures need. Putting a path again replaces its status and
  // body, while its count goes on.
  void PutBytes(const std::string& path, const std::string& bytes, int status = 200) {
    std::lock_guard<std::mutex> guard(mutex_);
    pages_[path] = {status, bytes};
  }
  // Asking for a path that was not requested adds a zero entry to the map, which leaves Total()
  // unchanged.
  size_t Count(const std::string& path) {
    std::lock_guard<std::mutex> guard(mutex_);
    return counts_[path];
  }
  size_t Total() {
    std::lock_guard<std::mutex> guard(mutex_);
    size_t total = 0;
    for (const auto& [path, count] : counts_) total += count;
    return total;
  }
  std::wstring WideUrl(const std::string& path) const { return server_.WideUrl(path); }
  SiteRule Rule(const std::wstring& source) const {
    return FakeSiteRule(source, server_.WideUrl(""), true);
  }

 private:
  HttpTestServer server_;
  std::mutex mutex_;
  std::map<std::string, std::pair<int, std::string>> pages_;
  std::map<std::string, size_t> counts_;
};

// The link goes into the page as given, so a relative one such as list.html has to be resolved
// against the page's address: from /b/ it leads to /b/list.html.
std::wstring BookPage(const std::wstring& listLink) {
  return L"<html><body><h1>T</h1><p class=\"author\">\u4f5c\u8005\uff1aZed</p>"
         L"<p class=\"status\">\u72b6\u6001\uff1a\u5df2\u5b8c\u7ed3</p>"
         L"<a class=\"list\" href=\"" +
         listLink + L"\">list</a></body></html>";
}

// The id serves as data-id and as part of the title. Nothing is escaped, and an empty href still
// yields the attribute, just without a value.
std::wstring ListEntry(const std::wstring& href, const std::wstring& id) {
  return L"<dd><a href=\"" + href + L"\" data-id=\"" + id + L"\">Chapter " + id + L"</a></dd>\n";
}

// The footer lies outside the content block, so its f turning up in a stored chapter would show
// that the text was cut in the wrong place.
std::wstring ChapterPage(const std::wstring& body) {
  return L"<html><body><div id=\"content\">" + body +
         L"</div>\n<div class=\"footer\">f</div></body></html>";
}

class BookDownloaderResponsesTest : public DownloadTest {
 protected:
  // A shelf book "b" of the crafted site whose information page is /b/.
  void AddCraftedBook(PageServer& server, const std::wstring& source = L"craft") {
    // The rule and the shelf row share the source name. Both have to be in place before
    // Download(), which loads the book by source and id.
    InstallRules({server.Rule(source)});
    BookshelfDb::Instance().AddBookRow(source, L"b", server.WideUrl("/b/"), L"Crafted", L"Book");
  }
  // Runs one whole download and returns its closing event. The downloader is gone when this
  // returns, so tests look at the listener, the database, the files and the server's counts. The
  // listener is the caller's and has to outlive the run.
  DownloadEvent Download(const std::wstring& source, RecordingDownloadListener& listener) {
    BookDownloader downloader(&listener, &SiteRuleStore::Instance());
    downloader.SetProgressListener(&listener);
    EXPECT_TRUE(downloader.LoadFromDatabase(source, L"b"));
    return RunFull(downloader, listener);
  }
};

TEST_F(BookDownloaderResponsesTest, AListReachedByRedirectResolvesItsLinksWhereItEndedUp) {
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  FakeBook book = MakeFakeBook("2", L"Turn", L"Lu", {"1", "2"});
  book.ListByRedirect = true;
  ASSERT_TRUE(ServeBook(site, book));

  RecordingDownloadListener listener;
  BookDownloader downloader(&listener, &SiteRuleStore::Instance());
  ASSERT_TRUE(downloader.LoadFromDatabase(L"utf", L"2"));
  EXPECT_EQ(RunFull(downloader, listener).code, 0);
  const std::vector<ChapterRecord> rows = StoredChapters(L"utf", "2");
  ASSERT_EQ(rows.size(), 2u);
  // The links count from /lists/2/, where the redirect ended. Taken from the address first asked
  // for, they would lead to another folder and the requests checked below would differ.
  EXPECT_EQ(rows[0].ChapterUrl, site.WideUrl("/lists/2/1.html"));
  EXPECT_EQ(ChapterRequests(site),
            (std::vector<std::string>{"/lists/2/1.html", "/lists/2/2.html"}));
  EXPECT_TRUE(FileExists(ChapterPath(L"utf", "2", "2")));
}

TEST_F(BookDownloaderResponsesTest, ABookPageAddressedByAPostBodyIsFetchedOnce) {
  for (bool listOnPage : {false, true}) {
    SCOPED_TRACE(listOnPage ? "list on the book page" : "separate list");
    FakeNovelSite site(listOnPage ? L"one" : L"two", FakeCharset::Utf8);
    FakeBook book = MakeFakeBook("2", L"Post", L"Mo", {"1", "2"});
    book.ListOnBookPage = listOnPage;
    site.AddBook(book);
    ASSERT_TRUE(site.Start());
    InstallRules({site.Rule()});
    // The part after the bar is the body of a POST, so this address is a request to /bookpost
    // carrying id=2.
    AddShelfBook(site, "2", L"Post", site.WideUrl("/bookpost|id=2"));

    RecordingDownloadListener listener;
    BookDownloader downloader(&listener, &SiteRuleStore::Instance());
    ASSERT_TRUE(downloader.LoadFromDatabase(site.Source(), L"2"));
    EXPECT_EQ(RunFull(downloader, listener).code, 0);
    // The method is checked on each request as it is counted, so a fallback to GET on the same
    // path would fail here and not pass as a fetch.
    size_t posts = 0;
    for (const FakeRequest& request : site.Requests()) {
      if (request.Path == "/bookpost") {
        EXPECT_EQ(request.Method, "POST");
        ++posts;
      }
    }
    // The book page, and once more as the list when it doubles as one.
    EXPECT_EQ(posts, listOnPage ? 2u : 1u);
    // Never the rule's book-page address: the page was taken for itself.
    for (const FakeRequest& request : site.Requests()) EXPECT_NE(request.Path, "/book/2/");
    EXPECT_EQ(ChapterRequests(site).size(), 2u);
    EXPECT_EQ(Ids(StoredChapters(site.Source(), "2")), (std::vector<std::wstring>{L"1", L"2"}));
    // When the page doubles as the list, the stored list address keeps its post body. Without it a
    // later run could not ask for the same page again.
    EXPECT_EQ(BookshelfDb::Instance().GetBookChapterListUrl(site.Source(), L"2"),
              listOnPage ? site.WideUrl("/bookpost|id=2") : site.WideUrl("/book/2/list.html"));
  }
}

TEST_F(BookDownloaderResponsesTest, ACaptchaOrAnErrorPageKeepsTheStoredList) {
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  ASSERT_TRUE(ServeBook(site, MakeFakeBook("4", L"Guard", L"Ned", {"1", "2", "3"})));
  ASSERT_EQ(DownloadWhole(L"utf", L"4").code, 0);
  BookshelfDb& db = BookshelfDb::Instance();
  // The list page as the successful first run saved it. Each round below compares against these
  // bytes.
  const std::string listPage = ReadBytes(ChapterListPagePath(L"utf", L"4"));
  // A fourth chapter is added after the first run so that a list wrongly accepted below would be
  // noticed: the stored ids would then run to 4.
  FakeChapter more;
  more.Id = "4";
  more.Title = L"more";
  site.AddChapter("4", more);

  struct Case {
    const char* name;
    bool listCaptcha;
    int listStatus;
    bool bookCaptcha;
    const wchar_t* listMessage;  // null: the list is fetched as usual
  };
  const Case cases[] = {
      {"captcha list", true, 200, false, NoChaptersText},
      {"list error status", false, 503, false, NetworkFailureText},
      {"captcha book page", true, 200, true, NoChaptersText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All three switches are set in each round because the site is shared, and a setting left over
    // from the round before would blur the case.
    site.SetChapterListCaptcha(c.listCaptcha);
    site.SetChapterListStatus(c.listStatus);
    site.SetBookPageCaptcha(c.bookCaptcha);
    // The book row also carries over between rounds, so it is put back to complete, Serialising 0.
    // In the first two rounds the readable book page turns it to 1, and in the captcha round it
    // stays 0.
    ASSERT_TRUE(db.MarkBookComplete(L"utf", L"4"));
    RecordingDownloadListener listener;
    BookDownloader downloader(&listener, &SiteRuleStore::Instance());
    ASSERT_TRUE(downloader.LoadFromDatabase(L"utf", L"4"));
    RunFull(downloader, listener);
    const std::vector<DownloadEvent> lists = listener.Of(DownloadEvent::List);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].code, 1);
    EXPECT_EQ(lists[0].text, c.listMessage);
    EXPECT_EQ(Ids(StoredChapters(L"utf", "4")), (std::vector<std::wstring>{L"1", L"2", L"3"}));
    // The downloader still works with the three stored chapters after the refused list, in step
    // with the rows.
    EXPECT_EQ(downloader.GetChapterCount(), 3u);
    // The saved list page is compared as well, since overwriting it with the captcha or error page
    // would lose the last good copy even with the rows intact.
    EXPECT_EQ(ReadBytes(ChapterListPagePath(L"utf", L"4")), listPage);
    BookRecord book;
    ASSERT_TRUE(db.LoadBook(L"utf", L"4", book));
    EXPECT_EQ(book.ChapterListUrl, site.WideUrl("/book/4/list.html"));
    // A captcha book page shows no status: the stored one stays.
    EXPECT_EQ(book.Serialising, c.bookCaptcha ? 0 : 1);
    EXPECT_EQ(book.Author, L"Ned");
  }
}

TEST_F(BookDownloaderResponsesTest, OnlyWebAddressesFromPagesAreFetchedOrKept) {
  PageServer server;
  server.Put("/b/", BookPage(L"list.html"));
  // Five entries cover a script link, a file link, a plain path, an empty link and a path with a
  // post body. The last is cut to /b/c/5.html: a link found on a page may not bring a body, unlike
  // the shelf's own book address in the POST test above.
  server.Put("/b/list.html", L"<dl>" + ListEntry(L"javascript:alert(1)", L"1") +
                                 ListEntry(L"file:///etc/passwd", L"2") +
                                 ListEntry(L"/b/c/3.html", L"3") + ListEntry(L"", L"4") +
                                 ListEntry(L"/b/c/5.html|part=2", L"5") + L"</dl>");
  server.Put("/b/c/5.html", ChapterPage(L"Five"));
  // Of the three pictures one has a web address. Relative to /b/c/3.html, ok.png becomes
  // /b/c/ok.png, the path served below.
  server.Put("/b/c/3.html",
             ChapterPage(L"Text<img src=\"javascript:x()\"><img src=\"data:image/png;base64,AAAA\">"
                         L"<img src=\"ok.png\" onerror=\"steal()\"><iframe src=\"http://evil/\">"
                         L"</iframe><a href=\"javascript:go()\">link</a>"));
  server.PutBytes("/b/c/ok.png", "OK");
  AddCraftedBook(server);

  RecordingDownloadListener listener;
  EXPECT_EQ(Download(L"craft", listener).code, 0);
  // Entries whose link is no web page, or that have none, are no chapters.
  const std::vector<ChapterRecord> rows = StoredChapters(L"craft", "b");
  ASSERT_EQ(Ids(rows), (std::vector<std::wstring>{L"3", L"5"}));
  EXPECT_EQ(rows[0].ChapterUrl, server.WideUrl("/b/c/3.html"));
  EXPECT_EQ(rows[1].ChapterUrl, server.WideUrl("/b/c/5.html"));  // its post body cut off
  // The book page, the list, the two chapters and the one web picture.
  EXPECT_EQ(server.Total(), 5u);
  EXPECT_EQ(server.Count("/b/c/ok.png"), 1u);
  const std::wstring text = ReadChapter(L"craft", "b", "3");
  const std::wstring saved = BookAssetFilePath(L"craft", L"b", server.WideUrl("/b/c/ok.png"));
  // The whole text is compared, so anything extra fails. It opens with two wide spaces, the
  // picture points to its saved file without the onerror handler, the frame is gone, and the link
  // leaves just its text.
  EXPECT_EQ(text, L"\u3000\u3000Text<img src=\"" + FileUrlFromPath(saved) + L"\">link")
      << Utf8(text);
}

TEST_F(BookDownloaderResponsesTest, PicturesAreMatchedByTheirWholeAddressAndCapped) {
  PageServer server;
  server.Put("/b/", BookPage(L"list.html"));
  server.Put("/b/list.html", L"<dl>" + ListEntry(L"/b/p/1.html", L"1") +
                                 ListEntry(L"/b/p/2.html", L"2") + L"</dl>");
  // "1.png" is a part of "11.png" as text, never as an address.
  server.Put("/b/p/1.html", ChapterPage(L"One<img src=\"11.png\"><img src=\"1.png\">"
                                        L"<img src=\"big.png\"><img src=\"1.png\">"));
  server.PutBytes("/b/p/1.png", "ONE");
  server.PutBytes("/b/p/11.png", "ELEVEN");
  // One byte over the limit, the smallest size that has to be refused.
  server.PutBytes("/b/p/big.png", std::string(MaxPictureBytes + 1, 'x'));
  std::wstring many = L"Many";
  // Six pictures more than a chapter may fetch. All of them exist on the server, so the ones left
  // out are left out by the cap and not by a 404.
  for (size_t i = 0; i < MaxPicturesPerChapter + 6; ++i) {
    const std::string name = "m" + std::to_string(i) + ".png";
    many += L"<img src=\"" + Utf8ToWide(name) + L"\">";
    server.PutBytes("/b/p/" + name, "M");
  }
  server.Put("/b/p/2.html", ChapterPage(many));
  AddCraftedBook(server);

  RecordingDownloadListener listener;
  EXPECT_EQ(Download(L"craft", listener).code, 0);
  // The address a stored chapter should show for a picture that was fetched and kept: the file URL
  // of its place in the book's folder.
  auto saved = [&](const std::string& path) {
    return FileUrlFromPath(BookAssetFilePath(L"craft", L"b", server.WideUrl(path)));
  };
  EXPECT_EQ(ReadBytes(BookAssetFilePath(L"craft", L"b", server.WideUrl("/b/p/1.png"))), "ONE");
  EXPECT_EQ(ReadBytes(BookAssetFilePath(L"craft", L"b", server.WideUrl("/b/p/11.png"))), "ELEVEN");
  EXPECT_EQ(server.Count("/b/p/1.png"), 1u);  // the same picture twice is fetched once
  const std::wstring one = ReadChapter(L"craft", "b", "1");
  // Four pictures in page order. Replacing the text 1.png wherever it occurs would also have
  // spoiled 11.png, and the repeated 1.png has to be mapped both times although it was fetched
  // once.
  const std::wstring expected = L"\u3000\u3000One<img src=\"" + saved("/b/p/11.png") +
                                L"\"><img src=\"" + saved("/b/p/1.png") + L"\"><img src=\"" +
                                server.WideUrl("/b/p/big.png") + L"\"><img src=\"" +
                                saved("/b/p/1.png") + L"\">";
  EXPECT_EQ(one, expected) << Utf8(one);
  // Too large to keep: not written, shown from the site.
  EXPECT_FALSE(FileExists(BookAssetFilePath(L"craft", L"b", server.WideUrl("/b/p/big.png"))));

  const std::wstring two = ReadChapter(L"craft", "b", "2");
  size_t fetched = 0;
  for (size_t i = 0; i < MaxPicturesPerChapter + 6; ++i) {
    const std::string path = "/b/p/m" + std::to_string(i) + ".png";
    fetched += server.Count(path);
    // The first MaxPicturesPerChapter pictures show their saved files and the six after them keep
    // their web addresses, so no picture vanishes from the chapter.
    const std::wstring shown = i < MaxPicturesPerChapter ? saved(path) : server.WideUrl(path);
    EXPECT_NE(two.find(L"src=\"" + shown + L"\""), std::wstring::npos) << path;
  }
  // Had the extra pictures been requested too, this sum would be six higher.
  EXPECT_EQ(fetched, MaxPicturesPerChapter);
}

TEST_F(BookDownloaderResponsesTest, AnEmptyOrOversizedChapterGetsNoFile) {
  FakeReportService reports;
  // Installed before the download starts, so the report about the empty page is caught.
  ASSERT_TRUE(reports.Install());
  PageServer server;
  server.Put("/b/", BookPage(L"list.html"));
  server.Put("/b/list.html", L"<dl>" + ListEntry(L"/b/1.html", L"1") +
                                 ListEntry(L"/b/2.html", L"2") + ListEntry(L"/b/3.html", L"3") +
                                 L"</dl>");
  // Markup, blanks and a non-breaking space, but nothing to read: the page arrives with status 200
  // and still counts as empty.
  server.Put("/b/1.html", ChapterPage(L"<div> <br/> </div>&nbsp;"));
  // Half the limit in characters, but at three bytes each about one and a half times the limit in
  // the file. A check that counted characters would let it through.
  server.Put("/b/2.html", ChapterPage(std::wstring(MaxChapterFileBytes / 2, L'\u4e00')));
  server.Put("/b/3.html", ChapterPage(L"Fine."));
  AddCraftedBook(server);

  RecordingDownloadListener listener;
  const DownloadEvent finished = Download(L"craft", listener);
  // Two failed chapters make the whole run end with code 1, yet the third is still fetched and
  // succeeds.
  EXPECT_EQ(finished.code, 1);
  const std::vector<DownloadEvent> chapters = listener.Of(DownloadEvent::Chapter);
  ASSERT_EQ(chapters.size(), 3u);
  EXPECT_EQ(chapters[0].text, EmptyChapterText);
  EXPECT_EQ(chapters[1].text, TooLargeText);  // 3 bytes a character in UTF-8
  EXPECT_EQ(chapters[2].code, 0);
  EXPECT_FALSE(FileExists(ChapterPath(L"craft", "b", "1")));
  EXPECT_FALSE(FileExists(ChapterPath(L"craft", "b", "2")));
  // The empty page is reported as a chapter text that yielded nothing.
  EXPECT_TRUE(WaitFor([&] {
    // The reports are polled until one matches, since it need not have arrived when the download
    // ends. Keys are looked up with find because a report may lack either one.
    for (const auto& params : reports.Params()) {
      const auto kind = params.find("kind");
      const auto outcome = params.find("outcome");
      if (kind != params.end() && kind->second == "4" && outcome != params.end() &&
          outcome->second == "3") {
        return true;
      }
    }
    return false;
  }));
}

TEST_F(BookDownloaderResponsesTest, AChapterFileThatCannotBeWrittenIsNotCountedAsSaved) {
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  ASSERT_TRUE(ServeBook(site, MakeFakeBook("3", L"Wall", L"Oz", {"1", "2", "3"})));
  // A folder where the second chapter's file belongs: no file can go there
  // (also not for a user whom permissions do not stop).
  ASSERT_TRUE(CreateFolderChain(ChapterPath(L"utf", "3", "2")));

  RecordingDownloadListener listener;
  BookDownloader downloader(&listener, &SiteRuleStore::Instance());
  downloader.SetProgressListener(&listener);
  ASSERT_TRUE(downloader.LoadFromDatabase(L"utf", L"3"));
  const DownloadEvent finished = RunFull(downloader, listener);
  EXPECT_EQ(finished.code, 1);
  EXPECT_EQ(finished.text, IncompleteText);
  const std::vector<DownloadEvent> chapters = listener.Of(DownloadEvent::Chapter);
  ASSERT_EQ(chapters.size(), 3u);
  EXPECT_EQ(chapters[1].code, 1);
  EXPECT_EQ(chapters[1].text, WriteFailureText);
  EXPECT_EQ(listener.Count(DownloadEvent::Saved), 2u);
  const std::vector<DownloadEvent> starting = listener.Of(DownloadEvent::Starting);
  ASSERT_EQ(starting.size(), 3u);
  // The third chapter starts with at most the first one saved. A value of 2 would mean that the
  // failed second chapter had been counted as done.
  EXPECT_LE(starting[2].done, 1);
}

TEST_F(BookDownloaderResponsesTest, AListThatCannotBeStoredKeepsTheOldRowsWhole) {
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  ASSERT_TRUE(ServeBook(site, MakeFakeBook("6", L"Rock", L"Pia", {"1", "2"})));
  ASSERT_EQ(DownloadWhole(L"utf", L"6").code, 0);
  BookshelfDb& db = BookshelfDb::Instance();
  // A read mark lives in the stored row and not on the site, so it shows below whether the old row
  // was really kept or written anew from the list.
  db.MarkChapterRead(L"utf", L"6", L"2");
  // The trigger refuses just the row of chapter 3, so storing fails partway through the list. In
  // SQLite an ABORT undoes only the failing statement, so the old rows stay whole only if the
  // writes before it are rolled back as well.
  ASSERT_EQ(db.Execute(L"CREATE TRIGGER refuse BEFORE INSERT ON Chapter WHEN "
                       L"NEW.ChapterId = '3' BEGIN SELECT RAISE(ABORT, 'refused'); END"),
            0);
  FakeChapter third;
  third.Id = "3";
  third.Title = L"Third";
  site.AddChapter("6", third);

  RecordingDownloadListener listener;
  BookDownloader downloader(&listener, &SiteRuleStore::Instance());
  ASSERT_TRUE(downloader.LoadFromDatabase(L"utf", L"6"));
  RunFull(downloader, listener);
  const std::vector<DownloadEvent> lists = listener.Of(DownloadEvent::List);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].code, 1);
  EXPECT_EQ(lists[0].text, StoreFailureText);
  // The list ended with a newer title, but as it was not stored no new latest chapter is
  // announced.
  EXPECT_EQ(listener.Count(DownloadEvent::Latest), 0u);
  const std::vector<ChapterRecord> rows = StoredChapters(L"utf", "6");
  ASSERT_EQ(Ids(rows), (std::vector<std::wstring>{L"1", L"2"}));
  EXPECT_EQ(rows[1].ReadFlag, 1);
  EXPECT_EQ(downloader.GetChapterCount(), 2u);
  EXPECT_EQ(ChapterRequests(site).size(), 2u);  // the first run's, none now
}

TEST_F(BookDownloaderResponsesTest, TheBookPageFillsTheBookAndMayDoubleAsTheList) {
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  // The page lists chapter 2 before chapter 1, so page order and id order differ, and the checks
  // below can tell which of them is used where.
  FakeBook book = MakeFakeBook("8", L"Done", L"Quin", {"2", "1"});
  book.Status = L"\u5df2\u5b8c\u7ed3";
  book.ListOnBookPage = true;
  ASSERT_TRUE(ServeBook(site, book));
  BookshelfDb& db = BookshelfDb::Instance();
  // Set beforehand to the title that the page's last entry, chapter 1, will give. The run then
  // finds nothing new, which is why no Latest event is expected.
  ASSERT_TRUE(db.SetBookLatestChapterTitle(L"utf", L"8", L"\u7b2c1\u7ae0"));

  RecordingDownloadListener listener;
  BookDownloader downloader(&listener, &SiteRuleStore::Instance());
  ASSERT_TRUE(downloader.LoadFromDatabase(L"utf", L"8"));
  EXPECT_EQ(RunFull(downloader, listener).code, 0);
  BookRecord stored;
  ASSERT_TRUE(db.LoadBook(L"utf", L"8", stored));
  // The status text given to the book above is what turns this to 0.
  EXPECT_EQ(stored.Serialising, 0);
  EXPECT_EQ(stored.ChapterListUrl, site.WideUrl("/book/8/"));
  EXPECT_EQ(stored.CoverUrl, site.WideUrl("/pic/cover-8.jpg"));
  // Chapter pages lie under the same path and are counted with it.
  EXPECT_EQ(site.CountRequests("/book/8/"), 4u);  // page twice, then two chapters
  // The rule sorts by the numeric ids; the latest title is the page's last.
  EXPECT_EQ(Ids(StoredChapters(L"utf", "8")), (std::vector<std::wstring>{L"1", L"2"}));
  EXPECT_EQ(stored.LatestChapterTitle, L"\u7b2c1\u7ae0");
  // The book page stored the same latest title the list ends with.
  EXPECT_EQ(listener.Count(DownloadEvent::Latest), 0u);
  const std::vector<DownloadEvent> pages = listener.Of(DownloadEvent::BookPage);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].code, 0);
  EXPECT_EQ(pages[0].flags, FlagChapterList | FlagAllChapters);
}

TEST_F(BookDownloaderResponsesTest, ASingleChapterWithPicturesIsReportedAfterTheLastPicture) {
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  FakeBook book = MakeFakeBook("5", L"Pics", L"Ray", {"1"});
  book.Chapters[0].Pictures = {"p1.png", "p2.png"};
  site.AddBook(book);
  site.AddPicture("p1.png", "1");
  site.AddPicture("p2.png", "2");
  ASSERT_TRUE(site.Start());
  InstallRules({site.Rule()});
  AddShelfBook(site, "5", L"Pics");
  // The chapter row is stored by hand, so the downloader can fetch the chapter without first
  // reading the book page or the list. The lambda is called on the spot to fill the record inside
  // the braces.
  BookshelfDb::Instance().StoreChapterList({[&] {
    ChapterRecord chapter;
    chapter.Source = L"utf";
    chapter.BookId = L"5";
    chapter.ChapterId = L"1";
    chapter.ChapterName = L"One";
    chapter.ChapterUrl = site.WideUrl("/book/5/1.html");
    chapter.ContentSource = L"utf";
    return chapter;
  }()});

  RecordingDownloadListener listener;
  BookDownloader downloader(&listener, &SiteRuleStore::Instance());
  ASSERT_TRUE(downloader.LoadFromDatabase(L"utf", L"5"));
  downloader.FetchChapter(0, false);
  // The fetch goes on in the background, so the test has to wait for its event before it reads the
  // requests.
  ASSERT_TRUE(listener.WaitForCount(DownloadEvent::Chapter, 1));
  EXPECT_EQ(listener.Of(DownloadEvent::Chapter)[0].code, 0);
  std::vector<std::string> paths;
  for (const FakeRequest& request : site.Requests()) paths.push_back(request.Path);
  // Read straight after the Chapter event, without waiting further: both pictures have to be in
  // the log by then, after the chapter page and in page order. The exact list also rules out a
  // fetch of the book page or the list.
  EXPECT_EQ(paths, (std::vector<std::string>{"/book/5/1.html", "/pic/p1.png", "/pic/p2.png"}));
  EXPECT_NE(
      ReadChapter(L"utf", "5", "1")
          .find(FileUrlFromPath(BookAssetFilePath(L"utf", L"5", site.WideUrl("/pic/p2.png")))),
      std::wstring::npos);
  EXPECT_EQ(listener.Count(DownloadEvent::Finished), 0u);  // a single chapter is no walk
}

// ---- The pieces of the handling on their own ----

TEST(BookDownloaderPiecesTest, FindPictureLinksTakesEachWebPictureOnceInPageOrder) {
  const std::wstring page = L"http://s.test/book/1/c.html";
  const std::vector<ChapterPicture> pictures = FindPictureLinks(
      page,
      L"<p>x</p><IMG SRC=' a.png '><img src=\"/p/b.jpg\"><img src=\"a.png\">"
      L"<img src=\"https://o.test/c.gif\"><img src=\"javascript:1\"><img data-x=\"1\">"
      L"<img src=\"x.png|post\">");
  // Seven image tags give four pictures: the second a.png is a repeat, the script address is no
  // web address, and one tag has no src.
  ASSERT_EQ(pictures.size(), 4u);
  // The tag in capitals, the single quotes and the blanks around the address make no difference,
  // which is also why the later a.png counts as the same picture.
  EXPECT_EQ(pictures[0].Link, L"a.png");
  EXPECT_EQ(pictures[0].Url, L"http://s.test/book/1/a.png");
  // A leading slash counts from the root of the host, while a.png above counts from the page's
  // folder /book/1/.
  EXPECT_EQ(pictures[1].Url, L"http://s.test/p/b.jpg");
  EXPECT_EQ(pictures[2].Url, L"https://o.test/c.gif");
  // The bar and the post body behind it are cut off, as with chapter links.
  EXPECT_EQ(pictures[3].Url, L"http://s.test/book/1/x.png");
  // Finding a picture does not fetch it, so each one starts as not saved.
  EXPECT_FALSE(pictures[0].Saved);
  EXPECT_TRUE(FindPictureLinks(page, L"no pictures").empty());
  EXPECT_TRUE(
      FindPictureLinks(L"", L"<img src=\"rel.png\">").empty());  // nothing to resolve against
}

TEST(BookDownloaderPiecesTest, ChapterFileTextKeepsTextBreaksAndMappedPicturesOnly) {
  const std::wstring page = L"http://s.test/c/1.html";
  struct Case {
    const wchar_t* content;
    const wchar_t* expected;
  };
  // The two wide spaces go in front once, not per line, and only if something is left: the last
  // three cases give an empty string without them. A script goes with its content, whereas a link
  // loses its tag and keeps its text.
  const Case cases[] = {
      {L"  Line one<br/>\n  Line two  ", L"\u3000\u3000Line one<br>\nLine two"},
      {L"<p onclick=\"x()\">A</p><script>evil()</script><a href=\"http://x\">B</a>",
       L"\u3000\u3000<p>A</p><p>B</p>"},
      {L"X<img src=\"p.png\" onerror=\"steal()\">",
       L"\u3000\u3000X<img src=\"file:///tmp/book/p.res\">"},
      {L"X<img src=\"other.png\">", L"\u3000\u3000X<img src=\"http://s.test/c/other.png\">"},
      {L"X<img src=\"file:///etc/passwd\">", L"\u3000\u3000X"},
      {L"  \n\t ", L""},
      {L"<div></div><br/>&nbsp;", L""},
      {L"<iframe src=\"http://e/\"></iframe>", L""},
  };
  // The saved picture's file inside the book folder; any other picture
  // keeps its web address.
  const auto map = [](const std::wstring& url) {
    // Any address but p.png comes back unchanged. The file picture in the cases would pass through
    // here as it is, so its disappearance shows that the page's own file addresses are refused
    // regardless of the mapping.
    return url == L"http://s.test/c/p.png" ? std::wstring(L"file:///tmp/book/p.res") : url;
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChapterFileText(c.content, page, L"/tmp/book/", map), c.expected) << Utf8(c.content);
  }
}

TEST(BookDownloaderPiecesTest, TheServicesChapterListIsReadOnlyFromASuccessfulReply) {
  const std::unordered_set<std::wstring> read = {L"2"};
  struct Case {
    const char* body;
    bool ok;
    int32_t zoom;
    std::vector<std::wstring> ids;
  };
  // The status is compared without regard to case. The zoom comes as text: 130 is read as a
  // number, while big or no zoom gives 0. A chapters value that is no array gives no chapters but
  // does not make the reply a failure.
  const Case cases[] = {
      {"not json", false, -1, {}},
      {"{\"status\":\"fail\",\"chapters\":[{\"id\":\"1\",\"title\":\"a\"}]}", false, -1, {}},
      {"[1,2]", false, -1, {}},
      {"{\"status\":\"OK\",\"zoom\":\"130\",\"chapters\":[{\"id\":\"1\",\"title\":\"a\"},"
       "null,7,\"s\",{\"id\":\"2\",\"title\":\"\\u7b2c\"},{\"id\":5}]}",
       true,
       130,
       {L"1", L"2"}},  // null and an element without a text id name no chapter
      {"{\"status\":\"ok\",\"zoom\":\"big\",\"chapters\":{}}", true, 0, {}},
      {"{\"status\":\"ok\"}", true, 0, {}},
  };
  for (const Case& c : cases) {
    std::vector<ChapterRecord> chapters;
    // Starts at a value no accepted case yields, so -1 afterwards shows that a refused reply left
    // it alone.
    int32_t zoom = -1;
    EXPECT_EQ(ParseServiceChapterList(c.body, L"svc", L"b", read, nullptr, chapters, zoom), c.ok)
        << c.body;
    EXPECT_EQ(zoom, c.zoom) << c.body;
    EXPECT_EQ(Ids(chapters), c.ids) << c.body;
    for (const ChapterRecord& chapter : chapters) {
      EXPECT_EQ(chapter.Source, L"svc");
      EXPECT_EQ(chapter.ContentSource, L"svc");
      EXPECT_EQ(chapter.ChapterUrl, L"");
      // The flag comes from the set of read ids passed in, not from the reply.
      EXPECT_EQ(chapter.ReadFlag, chapter.ChapterId == L"2" ? 1 : 0);
    }
    // One case has this zoom. Its size is asserted first so that the index below cannot run past
    // the end.
    if (c.zoom == 130) {
      ASSERT_EQ(chapters.size(), 2u);
      EXPECT_EQ(chapters[1].ChapterName, L"\u7b2c");
    }
  }
  // A stop keeps what was gathered before it.
  std::vector<ChapterRecord> chapters;
  int32_t zoom = 0;
  int polls = 0;
  // The stop is asked about before each element: polls 1 and 2 answer no and chapters 1 and 2 are
  // taken, then poll 3 answers yes and chapter 3 is left out. The call still returns true, so the
  // caller cannot tell a stopped read from a full one by the result.
  EXPECT_TRUE(ParseServiceChapterList(
      "{\"status\":\"ok\",\"chapters\":[{\"id\":\"1\"},{\"id\":\"2\"},{\"id\":\"3\"}]}", L"svc",
      L"b", read, [&] { return ++polls > 2; }, chapters, zoom));
  EXPECT_EQ(Ids(chapters), (std::vector<std::wstring>{L"1", L"2"}));
}

TEST_F(BookDownloaderResponsesTest, TheFinalFileCheckNeverTakesAStopForComplete) {
  std::vector<ChapterRecord> chapters(3);
  for (size_t i = 0; i < chapters.size(); ++i) {
    chapters[i].Source = L"s";
    chapters[i].BookId = L"b";
    chapters[i].ChapterId = std::to_wstring(i);
  }
  EXPECT_EQ(AreAllChapterFilesPresent(L"s", L"b", chapters, nullptr), ChapterFileCheck::Missing);
  // Chapters 0 and 1 get a file and 2 does not, so the check has to go through to the last chapter
  // to find the gap.
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(WriteFileBytes(BookItemFilePath(L"s", L"b", chapters[i].ChapterId), "x"));
  }
  EXPECT_EQ(AreAllChapterFilesPresent(L"s", L"b", chapters, nullptr), ChapterFileCheck::Missing);
  Event stop(true, true);
  // One file is still missing here, yet a set stop event decides the answer.
  EXPECT_EQ(AreAllChapterFilesPresent(L"s", L"b", chapters, &stop), ChapterFileCheck::Stopped);
  ASSERT_TRUE(WriteFileBytes(BookItemFilePath(L"s", L"b", L"2"), "x"));
  Event running(true, false);
  EXPECT_EQ(AreAllChapterFilesPresent(L"s", L"b", chapters, &running), ChapterFileCheck::Present);
  // Every file is there now and the answer is still Stopped: a check that was told to stop makes
  // no claim about the files. The event is the one used above and is still set.
  EXPECT_EQ(AreAllChapterFilesPresent(L"s", L"b", chapters, &stop), ChapterFileCheck::Stopped);
}

}  // namespace
}  // namespace lumvel::test
