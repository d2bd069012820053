/*
 * Runs searches over several sites at once against fake novel sites served by the tests
 * themselves. The fixture fills and starts three of them: one in UTF-8, one in GBK and one that
 * answers its search with status 500. A test installs site rules, constructs a search on a
 * recording listener and calls Start; hits and site ends then arrive as events, so the tests wait
 * for the closing All event before reading the record. The last test carries one hit on through
 * its book page, chapter list, chapter text and the written list page, with the rule store and the
 * bookshelf database between them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "database/BookPaths.h"
#include "foundation/TextConvert.h"
#include "http/HttpTask.h"
#include "sources/ChapterListPage.h"
#include "sources/MultiSiteSearch.h"
#include "sources/RuleExtraction.h"
#include "tests/support/SourcesTestSupport.h"

namespace lumvel::test {
namespace {

class MultiSiteSearchTest : public SourcesTest {
 protected:
  // Against the keyword "Star River" the titles differ by an added emoji, by lower case, by an
  // extra word and, on the GBK site, not at all. Which titles come back therefore tells a loose
  // search from an exact one.
  void SetUp() override {
    SourcesTest::SetUp();
    utf_.AddBook(MakeFakeBook("1", L"Star River \U0001F600", L"Ann", {"3", "1", "2"}));
    utf_.AddBook(MakeFakeBook("2", L"star river", L"Bo", {"1"}));
    FakeBook third = MakeFakeBook("3", L"Star River Tales", L"Cy", {"1"});
    // With no newest chapter in its search entry, this hit has to be completed from its book page,
    // which costs a second request.
    third.LatestInSearch = false;
    utf_.AddBook(third);
    gbk_.AddBook(MakeFakeBook("9", L"Star River", L"\u9648\u4e09", {"10", "9", "11"}));
    failing_.AddBook(MakeFakeBook("5", L"Star River", L"Ed", {"1"}));
    failing_.SetSearchStatus(500);
    // A fatal failure in SetUp keeps the test body from running, so no test searches a site that
    // did not start.
    ASSERT_TRUE(utf_.Start());
    ASSERT_TRUE(gbk_.Start());
    ASSERT_TRUE(failing_.Start());
  }

  FakeNovelSite utf_{L"utfsite", FakeCharset::Utf8};
  FakeNovelSite gbk_{L"gbksite", FakeCharset::Gbk};
  FakeNovelSite failing_{L"downsite", FakeCharset::Utf8};
};

TEST_F(MultiSiteSearchTest, HitsOfEverySiteThenOneAllFinished) {
  InstallRules({utf_.Rule(), gbk_.Rule(), failing_.Rule()});
  RecordingSearchListener listener;
  MultiSiteSearch search(&listener);
  ASSERT_EQ(search.SiteCount(), 3u);
  search.Start(L"Star River", 0, false);
  ASSERT_TRUE(listener.WaitForCount(SearchEvent::All, 1));

  const std::vector<SearchEvent> events = listener.Events();
  EXPECT_EQ(events.back().kind, SearchEvent::All);
  EXPECT_EQ(listener.Count(SearchEvent::Site), 3u);
  EXPECT_EQ(listener.Count(SearchEvent::All), 1u);
  std::vector<std::wstring> titles = listener.HitTitles();
  // The sites answer in no fixed order, so the titles are sorted before the comparison. By
  // character value 'S' comes before 's', and 'T' before the emoji, which gives the order expected
  // below.
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::wstring>{L"Star River", L"Star River Tales",
                                               L"Star River \U0001F600", L"star river"}));
  std::set<std::wstring> sources;
  for (const SearchEvent& event : events) {
    if (event.kind == SearchEvent::Hit) sources.insert(event.texts[0]);
  }
  // The failing site is missing here although it was counted among the three Site events: a failed
  // search still reports its end, just without hits.
  EXPECT_EQ(sources, (std::set<std::wstring>{L"utfsite", L"gbksite"}));
  // Each site's requests went to that site only.
  EXPECT_EQ(utf_.CountRequests("/search"), 1u);
  EXPECT_EQ(gbk_.CountRequests("/search"), 1u);
  EXPECT_EQ(failing_.CountRequests("/search"), 1u);
}

TEST_F(MultiSiteSearchTest, ExactModeFiltersTitlesOfKindZeroOnly) {
  InstallRules({utf_.Rule(), gbk_.Rule()});
  RecordingSearchListener listener;
  MultiSiteSearch search(&listener);
  // With the exact flag the whole title has to equal the keyword, letter case aside: "star river"
  // stays, while "Star River Tales" and the title with the emoji drop out.
  search.Start(L"Star River", 0, true);
  ASSERT_TRUE(listener.WaitForCount(SearchEvent::All, 1));
  std::vector<std::wstring> titles = listener.HitTitles();
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::wstring>{L"Star River", L"star river"}));

  // Kind 1 searches authors: every hit passes.
  listener.Clear();
  // The record had to be cleared before this second search, or the wait below would already be met
  // by the first search's All event.
  search.Start(L"Ann", 1, true);
  ASSERT_TRUE(listener.WaitForCount(SearchEvent::All, 1));
  EXPECT_EQ(listener.HitTitles(), std::vector<std::wstring>{L"Star River \U0001F600"});
}

TEST_F(MultiSiteSearchTest, NoRulesOrNoWorkingSiteEndsAtOnce) {
  RecordingSearchListener listener;
  {
    MultiSiteSearch search(&listener);  // the rules table is empty
    EXPECT_EQ(search.SiteCount(), 0u);
    search.Start(L"Star", 0, false);
    // Finished before Start returns, without a hit.
    ASSERT_EQ(listener.Events().size(), 1u);
    EXPECT_EQ(listener.Events()[0].kind, SearchEvent::All);
  }

  FakeNovelSite alsoFailing(L"alsodown", FakeCharset::Gbk);
  alsoFailing.SetSearchStatus(500);
  ASSERT_TRUE(alsoFailing.Start());
  SiteRule noAddress = utf_.Rule();
  noAddress.Source = L"noaddress";
  // A rule without a search address is still a site of the search: it ends without a request and
  // supplies one of the three Site events counted below.
  noAddress.SearchUrlTemplate.clear();
  InstallRules({failing_.Rule(), alsoFailing.Rule(), noAddress});
  listener.Clear();
  MultiSiteSearch search(&listener);
  search.Start(L"Star", 0, false);
  ASSERT_TRUE(listener.WaitForCount(SearchEvent::All, 1));
  EXPECT_EQ(listener.Count(SearchEvent::Hit), 0u);
  EXPECT_EQ(listener.Count(SearchEvent::Site), 3u);
  EXPECT_EQ(listener.Events().back().kind, SearchEvent::All);
}

TEST_F(MultiSiteSearchTest, ANewStartSilencesTheOldSearch) {
  FakeNovelSite slow(L"slowsite", FakeCharset::Utf8);
  slow.AddBook(MakeFakeBook("1", L"Old Keyword", L"A", {"1"}));
  slow.AddBook(MakeFakeBook("2", L"New Keyword", L"A", {"1"}));
  // The delay leaves time to start the second search while the first still waits for its answer.
  slow.SetDelayMs(300);
  ASSERT_TRUE(slow.Start());
  InstallRules({slow.Rule(), utf_.Rule()});
  RecordingSearchListener listener;
  MultiSiteSearch search(&listener);
  search.Start(L"Old", 0, false);
  // The old request must have reached the site before the restart; otherwise there would be
  // nothing in flight to silence.
  ASSERT_TRUE(WaitFor([&] { return slow.CountRequests("/search") == 1; }));
  search.Start(L"New", 0, false);
  const size_t mark = listener.Events().size();
  ASSERT_TRUE(listener.WaitForCount(SearchEvent::All, 1));
  // 400 ms outlasts the 300 ms delay, so a late answer to the old search would have been recorded
  // by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const std::vector<SearchEvent> events = listener.Events();
  for (size_t i = mark; i < events.size(); ++i) {
    if (events[i].kind == SearchEvent::Hit) {
      EXPECT_EQ(events[i].texts[4], L"New Keyword");
    }
  }
  // Two starts give one All event: the replaced search does not send its own.
  EXPECT_EQ(listener.Count(SearchEvent::All), 1u);
  EXPECT_EQ(listener.HitTitles(), std::vector<std::wstring>{L"New Keyword"});

  // Destroying a running search: its requests end, nothing more arrives.
  listener.Clear();
  {
    MultiSiteSearch running(&listener);
    running.Start(L"Keyword", 0, false);
    // The searches for "Old" and "New" made the first two requests, so the third belongs to this
    // one.
    ASSERT_TRUE(WaitFor([&] { return slow.CountRequests("/search") == 3; }));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  for (const SearchEvent& event : listener.Events()) {
    EXPECT_NE(event.kind, SearchEvent::All);
    // The fast site may have ended before the destructor ran, so some events are allowed here. An
    // event without texts is compared as an empty string instead of reading past its end.
    EXPECT_NE(event.texts.empty() ? L"" : event.texts[0], L"slowsite");
  }
}

// The whole road: rules written into the database and loaded, a search
// across several sites at once, a hit's book page, its chapter list and a
// chapter's text taken with the rules, and the chapter-list page written
// and read back.
TEST_F(MultiSiteSearchTest, FromRulesToAChapterListPage) {
  // The chapter ids stand as 10, 9, 11. Sorted as numbers they give 9, 10, 11; sorted as text they
  // would give 10, 11, 9, so the checks on the first and last chapter below tell the two apart.
  FakeBook book = MakeFakeBook("19", L"Star River", L"\u9648\u56db", {"10", "9", "11"});
  book.Chapters[0].Text = L"\u7b2c\u4e00\u6bb5\nSecond paragraph.";
  book.Chapters[0].Pictures = {"p1.png"};
  gbk_.AddBook(book);
  gbk_.AddPicture("p1.png", std::string("\x89PNG\r\n\x1a\n", 8));
  InstallRules({utf_.Rule(), gbk_.Rule(), failing_.Rule()});
  ASSERT_EQ(SiteRuleStore::Instance().RuleCount(), 3u);

  RecordingSearchListener listener;
  MultiSiteSearch search(&listener);
  search.Start(L"Star River", 0, true);
  ASSERT_TRUE(listener.WaitForCount(SearchEvent::All, 1));
  std::vector<std::wstring> hit;
  for (const SearchEvent& event : listener.Events()) {
    // Book 9 on the same site has the same title and also passes the exact search, so the id
    // decides which hit is followed.
    if (event.kind == SearchEvent::Hit && event.texts[1] == L"19") hit = event.texts;
  }
  ASSERT_FALSE(hit.empty());
  EXPECT_EQ(hit[0], L"gbksite");
  EXPECT_EQ(hit[5], L"\u9648\u56db");

  // The hit's book page, fetched and read with the store's rule.
  SiteRuleStore& store = SiteRuleStore::Instance();
  const std::wstring bookPage = store.BuildUrlFromTemplate(hit[0], hit[1]);
  EXPECT_EQ(bookPage, hit[2]);
  HttpTask pageTask;
  ASSERT_TRUE(pageTask.Perform(bookPage, L""));
  const std::wstring pageText = DecodePageBody(pageTask);
  EXPECT_EQ(store.ExtractBookAuthor(pageText, hit[0]), L"\u9648\u56db");
  const std::wstring listUrl =
      ResolvePageAddress(store.ExtractChapterListLink(pageText, hit[0]), pageTask.GetUrl());
  EXPECT_EQ(listUrl, store.BuildUrlFromTemplate2(hit[0], hit[1], L""));

  // The chapter list, resolved against the stored list address and sorted.
  BookRecord record;
  record.Source = hit[0];
  record.BookId = hit[1];
  record.Title = hit[4];
  record.ChapterListUrl = listUrl;
  // ExtractChapterList is handed the book id, the source and the page text but no address. The
  // base for relative chapter links comes from this record, so it has to be stored before the
  // call.
  ASSERT_TRUE(BookshelfDb::Instance().StoreBook(record));
  HttpTask listTask;
  ASSERT_TRUE(listTask.Perform(listUrl, L""));
  std::vector<ChapterRecord> chapters;
  std::wstring last;
  store.ExtractChapterList(hit[1], hit[0], DecodePageBody(listTask), chapters, last);
  ASSERT_EQ(chapters.size(), 3u);
  EXPECT_EQ(chapters[0].ChapterId, L"9");
  EXPECT_EQ(chapters[2].ChapterId, L"11");
  EXPECT_EQ(last, L"\u7b2c11\u7ae0");

  // A chapter's text, cleaned of the advertisement line and the script.
  const auto tenth = std::find_if(chapters.begin(), chapters.end(),
                                  [](const ChapterRecord& c) { return c.ChapterId == L"10"; });
  ASSERT_NE(tenth, chapters.end());
  HttpTask chapterTask;
  ASSERT_TRUE(chapterTask.Perform(tenth->ChapterUrl, L""));
  const std::wstring content = store.ExtractChapterContent(hit[0], DecodePageBody(chapterTask));
  EXPECT_NE(content.find(L"\u7b2c\u4e00\u6bb5"), std::wstring::npos);
  EXPECT_NE(content.find(L"<img src=\"/pic/p1.png\">"), std::wstring::npos);
  EXPECT_EQ(content.find(FakeNovelSite::AdvertisementText()), std::wstring::npos);
  EXPECT_EQ(content.find(L"<script"), std::wstring::npos);

  // The chapter-list page, written into the book folder and read back.
  const std::wstring path = BuildChapterListPage(chapters, hit[1], hit[0]);
  // The builder takes the book id before the source, the path function the source before the book
  // id. Both are wide strings, so swapped arguments would still compile.
  EXPECT_EQ(path, ChapterListPagePath(hit[0], hit[1]));
  const std::wstring written = ReadTextFile(path);
  EXPECT_EQ(written, ChapterListPageText(chapters));
  EXPECT_NE(written.find(L"id=\"9\""), std::wstring::npos);
  // The page keeps the order of the chapters it was given, so the numeric sort survives into the
  // written file.
  EXPECT_LT(written.find(L"id=\"9\""), written.find(L"id=\"11\""));
  EXPECT_NE(written.find(L"\u7b2c11\u7ae0"), std::wstring::npos);
}

}  // namespace
}  // namespace lumvel::test
