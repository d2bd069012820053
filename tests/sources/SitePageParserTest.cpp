/*
 * Checks how one site's search is carried out, from the request address to the events a listener
 * receives. Start fetches the search page; hits that are complete are reported, and those lacking
 * their newest chapter wait until their book pages have been read in turn, after which one Site
 * event closes the search. Most tests run this against a fake site over HTTP. Others pass crafted
 * answers straight to OnResponse, whose return value is the next address to fetch, or empty when
 * there is none, so the steps can be followed without a network. A failed search page also goes to
 * a fake report service.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "database/SourceNames.h"
#include "foundation/Digest.h"
#include "foundation/ServiceAddress.h"
#include "foundation/Settings.h"
#include "http/HttpTask.h"
#include "sources/ReportSenders.h"
#include "sources/SitePageParser.h"
#include "tests/support/SourcesTestSupport.h"

namespace lumvel::test {
namespace {

class SitePageParserTest : public SourcesTest {
 protected:
  // Three books whose titles hold "Star"; the third's hit lacks its newest
  // chapter, so its book page must be read.
  void AddStarBooks(FakeNovelSite& site) {
    site.AddBook(MakeFakeBook("1", L"Star One", L"Ann", {"1", "2"}));
    site.AddBook(MakeFakeBook("2", L"Star Two", L"Bo", {"1"}));
    FakeBook third = MakeFakeBook("3", L"Star Three", L"Cy", {"5", "6"});
    third.LatestInSearch = false;
    site.AddBook(third);
    site.AddBook(MakeFakeBook("4", L"Moon", L"Di", {"1"}));
  }

  // Starts a search and waits for its end.
  static bool Search(SitePageParser& parser, RecordingSearchListener& listener,
                     const std::wstring& keyword, int32_t kind = 0, int timeoutMs = 10000) {
    parser.Start(keyword, kind);
    // The Site event marks the end of a search. The wait looks for one such event, so a listener
    // that already holds one from an earlier search would end it too soon.
    return listener.WaitForCount(SearchEvent::Site, 1, timeoutMs);
  }

  // The parser's answer to one crafted response.
  std::wstring Respond(SitePageParser& parser, HttpTask& task, const std::wstring& page,
                       bool failed = false, Event* stop = nullptr) {
    const std::string bytes = WideToUtf8(page);
    task.Body = ByteBuffer(static_cast<uint32_t>(bytes.size()));
    // The copy is skipped for an empty page, because memcpy must not be given a null pointer even
    // for zero bytes.
    if (!bytes.empty()) std::memcpy(task.Body.Data, bytes.data(), bytes.size());
    // One task serves several calls in a row, so decoding state left by the previous answer is
    // reset and the parser sees a plain, not yet decoded body.
    task.BodyDecoded = 0;
    task.ContentEncoding.clear();
    // The second argument is the starting state: false here for a search that goes on, while the
    // stop test passes an event that is already set.
    Event unset(true, false);
    return parser.OnResponse(&task, failed, stop != nullptr ? stop : &unset);
  }
};

TEST_F(SitePageParserTest, CompleteHitsComeAtOnceTheRestAfterTheirBookPages) {
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  AddStarBooks(site);
  ASSERT_TRUE(site.Start());
  RecordingSearchListener listener;
  SitePageParser parser(site.Rule(), &listener);
  ASSERT_TRUE(Search(parser, listener, L"Star"));

  const std::vector<SearchEvent> events = listener.Events();
  // Three hits and the closing Site event. "Moon" does not hold the keyword, so the site leaves it
  // out.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(listener.HitTitles(),
            (std::vector<std::wstring>{L"Star One", L"Star Two", L"Star Three"}));
  // The texts of a hit run: source, book id, book page address, site title, book title, author,
  // newest chapter. The checks below rely on these positions.
  const std::vector<std::wstring> third = events[2].texts;
  EXPECT_EQ(third[0], L"utf");
  EXPECT_EQ(third[1], L"3");
  EXPECT_EQ(third[2], site.WideUrl("/book/3/"));
  EXPECT_EQ(third[3], L"utf Books");
  EXPECT_EQ(third[5], L"Cy");
  EXPECT_EQ(third[6], L"\u7b2c6\u7ae0");  // from the book page
  EXPECT_EQ(events[0].texts[6], L"\u7b2c2\u7ae0");
  EXPECT_EQ(events[3].kind, SearchEvent::Site);
  EXPECT_EQ(events[3].texts[0], L"utf Books");

  // The search page and one book page, each with the site as Referer.
  const std::vector<FakeRequest> requests = site.Requests();
  // Two of the three hits were complete in the search page, so one book page is all that had to be
  // fetched.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Path, "/search");
  EXPECT_EQ(requests[0].Params.at("t"), "name");
  EXPECT_EQ(requests[1].Path, "/book/3/");
  for (const FakeRequest& request : requests) EXPECT_EQ(request.Referer, site.Url("/"));
  parser.Detach();
}

TEST_F(SitePageParserTest, GbkSiteDecodesAndEncodesInItsCharset) {
  FakeNovelSite site(L"gbk", FakeCharset::Gbk);
  site.AddBook(MakeFakeBook("8", L"\u661f\u8fb0\u53d8", L"\u4f5c\u8005\u7532", {"1", "2"}));
  ASSERT_TRUE(site.Start());
  RecordingSearchListener listener;
  SitePageParser parser(site.Rule(), &listener);
  ASSERT_TRUE(Search(parser, listener, L"\u661f\u8fb0", 1));
  EXPECT_EQ(listener.HitTitles(), std::vector<std::wstring>{L"\u661f\u8fb0\u53d8"});
  EXPECT_EQ(listener.Events()[0].texts[5], L"\u4f5c\u8005\u7532");
  const std::vector<FakeRequest> requests = site.Requests();
  ASSERT_FALSE(requests.empty());
  // The keyword is escaped from its GBK bytes, D0 C7 and B3 BD. In UTF-8 it would be six bytes,
  // and a GBK site could not read it.
  EXPECT_NE(requests[0].Query.find("kw=%D0%C7%B3%BD"), std::string::npos) << requests[0].Query;
  EXPECT_EQ(requests[0].Params.at("t"), "author");  // kind 1
}

TEST_F(SitePageParserTest, TheCharsetNameChoosesTheKeywordEncoding) {
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  ASSERT_TRUE(site.Start());
  struct Case {
    const wchar_t* charset;
    const char* encoded;
  };
  // The charset name has to be UTF-8 as a whole, in any letter case. "utf-8x" merely contains it
  // and an empty name says nothing, so both fall back to GBK bytes.
  const Case cases[] = {{L"UTF-8", "kw=%E4%B8%AD"}, {L"utf-8x", "kw=%D6%D0"}, {L"", "kw=%D6%D0"}};
  for (const Case& c : cases) {
    SiteRule rule = site.Rule();
    rule.Charset = c.charset;
    RecordingSearchListener listener;
    SitePageParser parser(rule, &listener);
    // The site is shared by the cases while the parser and the listener are new, so its recorded
    // requests are cleared to leave exactly one per case.
    site.ClearRequests();
    ASSERT_TRUE(Search(parser, listener, L"\u4e2d"));
    ASSERT_EQ(site.Requests().size(), 1u);
    EXPECT_NE(site.Requests()[0].Query.find(c.encoded), std::string::npos)
        << Utf8(c.charset) << ": " << site.Requests()[0].Query;
  }
}

TEST_F(SitePageParserTest, EmptyResultsAndMissingAddressesFinishWithoutAReport) {
  FakeReportService reports;
  ASSERT_TRUE(reports.Install());
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  AddStarBooks(site);
  ASSERT_TRUE(site.Start());
  RecordingSearchListener listener;
  SitePageParser parser(site.Rule(), &listener);
  ASSERT_TRUE(Search(parser, listener, L"nothing like it"));
  EXPECT_EQ(listener.Count(SearchEvent::Hit), 0u);

  // No search address, or one that is not http(s): finished at once.
  for (const wchar_t* address : {L"", L"ftp://127.0.0.1/search?kw={k}", L"file:///etc/passwd"}) {
    SiteRule rule = site.Rule();
    rule.SearchUrlTemplate = address;
    RecordingSearchListener quiet;
    SitePageParser none(rule, &quiet);
    none.Start(L"Star", 0);
    // There is no wait before this check: with an unusable address the end is reported before
    // Start returns.
    EXPECT_EQ(quiet.Count(SearchEvent::Site), 1u) << Utf8(address);
  }
  // The one request is that of the first search; none of the three addresses in the loop reached
  // the site.
  EXPECT_EQ(site.CountRequests("/search"), 1u);
  // A report would be sent in the background, so it gets time to arrive before the count is
  // compared with zero.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(reports.Count(), 0u);
}

TEST_F(SitePageParserTest, AFailedSearchFinishesAndIsReported) {
  FakeReportService reports;
  ASSERT_TRUE(reports.Install());
  // A status of 500 and a body that cannot be unpacked have to end alike: no hit, one Site event
  // and one report.
  for (bool brokenGzip : {false, true}) {
    FakeNovelSite site(L"bad", FakeCharset::Utf8);
    AddStarBooks(site);
    if (brokenGzip) {
      site.SetBrokenGzip(true);  // decoding fails: a failed exchange
    } else {
      site.SetSearchStatus(500);
    }
    ASSERT_TRUE(site.Start());
    RecordingSearchListener listener;
    SitePageParser parser(site.Rule(), &listener);
    // The report service stays the same over both rounds, so the expected count is taken relative
    // to this one.
    const size_t before = reports.Count();
    ASSERT_TRUE(Search(parser, listener, L"Star"));
    EXPECT_EQ(listener.Count(SearchEvent::Hit), 0u);
    ASSERT_TRUE(WaitFor([&] { return reports.Count() == before + 1; }));
    const auto params = reports.Params().back();
    EXPECT_EQ(params.find("source")->second, "bad");
    EXPECT_EQ(params.find("kind")->second, "1");
    EXPECT_EQ(params.find("outcome")->second, "2");
    EXPECT_EQ(params.find("text")->second, "Star");
    const std::wstring key = AppSettings::Instance().ApplicationKey();
    // The signed payload joins text, source, kind and outcome: "Star", "bad", 1 for the search
    // page and 2 for a failed request make "Starbad12".
    EXPECT_EQ(Utf8ToWide(params.find("sign")->second), RequestSignature(L"Starbad12", key));
  }
}

TEST_F(SitePageParserTest, ASearchThatRedirectsToABookPageGivesThatBook) {
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  AddStarBooks(site);
  // The template's own characters must not act as a pattern: "?" and "+".
  site.RedirectSearchTo("2", "?from=search+list");
  ASSERT_TRUE(site.Start());
  SiteRule rule = site.Rule();
  rule.BookPageUrlTemplate = site.WideUrl("/book/{{book_id}}/?from=search+list");
  RecordingSearchListener listener;
  SitePageParser parser(rule, &listener);
  ASSERT_TRUE(Search(parser, listener, L"Star Two"));
  ASSERT_EQ(listener.Count(SearchEvent::Hit), 1u);
  const std::vector<std::wstring> hit = listener.Events()[0].texts;
  // The id is read out of the address the search ended at, where it stands in place of
  // {{book_id}}. Title, author and newest chapter come from the page that was delivered.
  EXPECT_EQ(hit[1], L"2");
  EXPECT_EQ(hit[2], site.WideUrl("/book/2/?from=search+list"));
  EXPECT_EQ(hit[4], L"Star Two");
  EXPECT_EQ(hit[5], L"Bo");
  EXPECT_EQ(hit[6], L"\u7b2c1\u7ae0");
}

TEST_F(SitePageParserTest, AnAddressThatOnlyReadsDifferentlyIsNoRedirect) {
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  AddStarBooks(site);
  ASSERT_TRUE(site.Start());
  SiteRule rule = site.Rule();
  // Upper-case scheme and a dot segment: the same address once parsed.
  rule.SearchUrlTemplate = site.WideUrl("/./search?kw={k}&t={{kind}}");
  // Replaces the four letters "http" at the front of the address.
  rule.SearchUrlTemplate.replace(0, 4, L"HTTP");
  RecordingSearchListener listener;
  SitePageParser parser(rule, &listener);
  ASSERT_TRUE(Search(parser, listener, L"Star"));
  // Had the address been taken for a redirect, the list would have been read as a single book page
  // and the three hits would be missing.
  EXPECT_EQ(listener.Count(SearchEvent::Hit), 3u);
}

TEST_F(SitePageParserTest, TheStopEventEndsTheListWithoutFurtherRequests) {
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  AddStarBooks(site);
  RecordingSearchListener listener;
  SitePageParser parser(site.Rule(), &listener);
  HttpTask task;
  // Nothing is fetched from this address; it gives the base for relative links. The final target
  // repeats its path and query, so the answer does not count as redirected.
  task.Url = L"http://127.0.0.1:9/search?kw=Star";
  task.FinalTarget = L"/search?kw=Star";
  Event stop(true, true);
  EXPECT_EQ(Respond(parser, task, site.SearchPageText(L"Star"), false, &stop), L"");
  // The page lists three matching books, two of them complete, but with the event already set not
  // even those are reported; the search is just closed.
  ASSERT_EQ(listener.Events().size(), 1u);
  EXPECT_EQ(listener.Events()[0].kind, SearchEvent::Site);
}

TEST_F(SitePageParserTest, AFailedHitPageDropsOnlyItsHit) {
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  for (const char* id : {"1", "2"}) {
    // The author is left empty on purpose: a hit without one is still reported.
    FakeBook book = MakeFakeBook(id, L"Star " + Utf8ToWide(id), L"", {"1"});
    book.LatestInSearch = false;
    site.AddBook(book);
  }
  RecordingSearchListener listener;
  SitePageParser parser(site.Rule(), &listener);
  HttpTask task;
  task.Url = L"http://127.0.0.1:9/search?kw=Star";
  task.FinalTarget = L"/search?kw=Star";
  EXPECT_EQ(Respond(parser, task, site.SearchPageText(L"Star")), L"http://127.0.0.1:9/book/1/");
  // The parser marks the task itself as a book page request. Passing the same task back is what
  // makes the next answer be read as a book page and not as a search page.
  EXPECT_EQ(task.RequestType, kHitPageRequest);
  EXPECT_EQ(listener.Events().size(), 0u);
  // The first book page fails: the next one is asked for.
  EXPECT_EQ(Respond(parser, task, L"", true), L"http://127.0.0.1:9/book/2/");
  EXPECT_EQ(Respond(parser, task, site.BookPageText("2")), L"");
  // The surviving hit and the closing event. The dropped book leaves no trace in the record.
  ASSERT_EQ(listener.Events().size(), 2u);
  EXPECT_EQ(listener.Events()[0].texts[1], L"2");
  EXPECT_EQ(listener.Events()[1].kind, SearchEvent::Site);
  // A late answer with nothing pending adds no second end.
  EXPECT_EQ(Respond(parser, task, site.BookPageText("2")), L"");
  EXPECT_EQ(listener.Count(SearchEvent::Site), 1u);
}

TEST_F(SitePageParserTest, HitsNeedAKeyATitleAndAWebAddress) {
  RecordingSearchListener listener;
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  SiteRule rule = site.Rule();
  // The rule holds two patterns on separate lines, tried in order. "One" has no <i> part, so its
  // address comes from the link by the second pattern.
  rule.HitPageUrlRule = L"<i>(.*?)</i>\r\n<a class=\"name\" href=\"([^\"]+)\"";
  SitePageParser parser(rule, &listener);
  HttpTask task;
  task.Url = L"http://127.0.0.1:9/search";
  task.FinalTarget = L"/search";
  // The second entry has an empty title, and the address of the third has no book key in it. For
  // "Three" the first address pattern matches a javascript: text; that result stands and the entry
  // is dropped, although its link would have been usable.
  const std::wstring page =
      L"<li class=\"hit\"><a class=\"name\" href=\"/book/1/\">One</a>"
      L"<a class=\"latest\">L1</a></li>"
      L"<li class=\"hit\"><a class=\"name\" href=\"/book/2/\"></a><a class=\"latest\">L</a></li>"
      L"<li class=\"hit\"><a class=\"name\" href=\"/bk/x\">No key</a><a class=\"latest\">L</a></li>"
      L"<li class=\"hit\"><a class=\"name\" href=\"/book/3/\">Three</a><i>javascript:run()</i>"
      L"<a class=\"latest\">L</a></li>"
      L"<li class=\"hit\"><a class=\"name\" href=\"/book/4/\">Four &amp; \U0001F600</a>"
      L"<a class=\"latest\"><b>L4</b><br></a></li>";
  // The kept hits already have their newest chapters, so no book page is asked for.
  EXPECT_EQ(Respond(parser, task, page), L"");
  EXPECT_EQ(listener.HitTitles(), (std::vector<std::wstring>{L"One", L"Four & \U0001F600"}));
  EXPECT_EQ(listener.Events()[1].texts[6], L"L4");
  EXPECT_EQ(listener.Events()[0].texts[2], L"http://127.0.0.1:9/book/1/");
}

TEST_F(SitePageParserTest, HitsAndFetchesPerSearchAreCapped) {
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  // 200 matching books, half of them needing a book page, are enough to run into both limits.
  for (int i = 0; i < 200; ++i) {
    FakeBook book = MakeFakeBook(std::to_string(i), L"Star " + std::to_wstring(i), L"A", {"1"});
    book.LatestInSearch = i % 2 == 0;  // every second hit wants its book page
    site.AddBook(book);
  }
  ASSERT_TRUE(site.Start());
  RecordingSearchListener listener;
  SitePageParser parser(site.Rule(), &listener);
  // The book pages are fetched one after another, so this search gets a longer timeout than the
  // default of 10 seconds.
  ASSERT_TRUE(Search(parser, listener, L"Star", 0, 30000));
  EXPECT_EQ(listener.Count(SearchEvent::Hit), MaxHitsPerSearch);
  EXPECT_EQ(site.CountRequests("/book/"), MaxHitPageFetches);
}

TEST_F(SitePageParserTest, TheServiceSourceSearchesOnlyOnTheSiteBase) {
  HttpTestServer service;
  // The handler runs on the server's thread while the test reads the same list, so both sides take
  // this lock.
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> seen;  // target, client tag
  service.Get("/search", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard<std::mutex> guard(mutex);
    seen.emplace_back(request.target, request.get_header_value("X-Lumvel-Client"));
    response.set_content("<html></html>", "text/html");
  });
  ASSERT_TRUE(service.Start());
  SiteRule rule;
  rule.Source = L"LumvelNet";  // the service's own source, in another letter case
  rule.SiteTitle = L"Service";
  // A relative address, to be completed with the site base. The current time in seconds is
  // appended after the closing "at=".
  rule.SearchUrlTemplate = L"search?kw={k}&at=";
  rule.HitListPattern = L"<li>.*?</li>";

  // Site base off: no request at all.
  RecordingSearchListener off;
  SitePageParser parserOff(rule, &off);
  parserOff.Start(L"x", 0);
  // Without a site base there is nothing to complete the address with, so the search ends inside
  // Start.
  EXPECT_EQ(off.Count(SearchEvent::Site), 1u);

  ASSERT_TRUE(SetServiceBase(ServiceBase::Site, service.WideUrl("")));
  RecordingSearchListener listener;
  SitePageParser parser(rule, &listener);
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  ASSERT_TRUE(Search(parser, listener, L"x"));
  {
    std::lock_guard<std::mutex> guard(mutex);
    ASSERT_EQ(seen.size(), 1u);
    const std::string& target = seen[0].first;
    const size_t at = target.find("at=");
    ASSERT_NE(at, std::string::npos);
    // The stamp is the last part of the target, so the digits run from behind "at=" to the end of
    // the text.
    const int64_t stamp = std::stoll(target.substr(at + 3));
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, before + 60);
    EXPECT_EQ(seen[0].second, "lumvel");
  }

  // An absolute address elsewhere than the site base is not fetched.
  rule.SearchUrlTemplate = L"http://127.0.0.2:1/search?kw={k}&at=";
  RecordingSearchListener elsewhere;
  SitePageParser parserElsewhere(rule, &elsewhere);
  parserElsewhere.Start(L"x", 0);
  // Checked without waiting: an address outside the site base is refused before any request is
  // made.
  EXPECT_EQ(elsewhere.Count(SearchEvent::Site), 1u);
}

TEST_F(SitePageParserTest, DestroyingARunningParserStopsItsRequest) {
  FakeNovelSite site(L"slow", FakeCharset::Utf8);
  AddStarBooks(site);
  site.SetDelayMs(500);
  ASSERT_TRUE(site.Start());
  RecordingSearchListener listener;
  {
    SitePageParser parser(site.Rule(), &listener);
    parser.Start(L"Star", 0);
    // The parser is destroyed only once its request has arrived, so the destructor meets an
    // exchange that is still open for most of the 500 ms delay.
    ASSERT_TRUE(WaitFor([&] { return site.CountRequests("/search") == 1; }));
  }
  // 700 ms outlasts the site's delay, so an answer that still got through would be recorded. Not
  // even a Site event may arrive, and the listener is declared first so that it outlives the
  // parser.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_TRUE(listener.Events().empty());
}

}  // namespace
}  // namespace lumvel::test
