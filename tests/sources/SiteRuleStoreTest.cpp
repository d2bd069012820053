/*
 * Checks how a SiteRuleStore loads rules, finds them by source name, fills address templates and
 * cuts fields, chapter text and chapter lists out of pages. Rules arrive by two routes:
 * InstallRules and WriteSiteRules go through the test database, while SetRules hands them straight
 * to a local store. FakeNovelSite supplies both a rule and the pages it fits, so extraction is
 * compared with the book the test put in. Chapter lists also draw on BookshelfDb, which must hold
 * the book and its known chapters before the page is parsed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/Database.h"
#include "foundation/AppFolders.h"
#include "foundation/TextConvert.h"
#include "sources/SiteRuleStore.h"
#include "tests/support/SourcesTestSupport.h"

namespace lumvel::test {
namespace {

SiteRule NamedRule(const std::wstring& source) {
  SiteRule rule;
  rule.Source = source;
  rule.SiteTitle = source + L" title";
  rule.Charset = L"utf-8";
  rule.BookPageUrlTemplate = L"http://" + source + L".test/book/{{Book_Id}}.html";
  rule.ChapterListUrlTemplate = L"http://" + source + L".test/list/{{book_id}}/{{url_key}}/";
  return rule;
}

class SiteRuleStoreTest : public SourcesTest {};

TEST_F(SiteRuleStoreTest, LoadsEveryRowOfTheRulesTable) {
  std::vector<SiteRule> rules = {NamedRule(L"alpha"), NamedRule(L"beta")};
  // Only beta gets the flag, so the two opposite checks below fail if the column is ignored or the
  // rows are mixed up.
  rules[1].SortChapters = true;
  rules[1].SpareTextA = L"spare a";
  rules[1].ContentRemovalPatterns = L"x\r\ny";
  InstallRules(rules);
  SiteRuleStore& store = SiteRuleStore::Instance();
  ASSERT_EQ(store.RuleCount(), 2u);
  const SiteRule beta = store.FindRule(L"beta");
  EXPECT_EQ(beta.SiteTitle, L"beta title");
  EXPECT_EQ(beta.SpareTextA, L"spare a");
  EXPECT_EQ(beta.ContentRemovalPatterns, L"x\r\ny");
  EXPECT_TRUE(beta.SortChapters);
  EXPECT_FALSE(store.FindRule(L"alpha").SortChapters);

  // Load replaces what the store held.
  SiteRuleStore other;
  other.LoadFromFile(DatabasePath());
  EXPECT_EQ(other.RuleCount(), 2u);
  // The path leads into a folder that does not exist. The failed load has to leave 0 rules, not
  // the 2 from the load before.
  other.LoadFromFile(WidePathOf(dir_ / "missing" / "none.db"));
  EXPECT_EQ(other.RuleCount(), 0u);
}

TEST_F(SiteRuleStoreTest, FindRuleIgnoresCaseButNotPrefixes) {
  SiteRuleStore store;
  // Ignoring case, the first name is a prefix of the second. "ALPHA" must give the shorter one,
  // and "alp", which starts both, must give neither.
  store.SetRules({NamedRule(L"Alpha"), NamedRule(L"alphabet")});
  EXPECT_EQ(store.FindRule(L"ALPHA").Source, L"Alpha");
  EXPECT_EQ(store.FindRule(L"alphabet").Source, L"alphabet");
  EXPECT_TRUE(store.FindRule(L"alp").Source.empty());
  // An empty or unknown source yields a default rule instead of an error, so callers see empty
  // texts and a cleared flag.
  for (const wchar_t* missing : {L"", L"gamma"}) {
    const SiteRule rule = store.FindRule(missing);
    EXPECT_FALSE(rule.SortChapters);
    // Going through the column table by member pointer means a text column added there is checked
    // here too.
    for (const SiteRuleColumn& column : kSiteRuleTextColumns) {
      EXPECT_TRUE((rule.*column.field).empty()) << Utf8(column.name);
    }
  }
  EXPECT_EQ(store.GetCharset(L"alpha"), L"utf-8");
  EXPECT_EQ(store.GetCharset(L"gamma"), L"");
  EXPECT_EQ(store.GetCharset(L""), L"");
}

TEST_F(SiteRuleStoreTest, AddressBuildersEncodeTheirValues) {
  SiteRule bare = NamedRule(L"bare");
  bare.BookPageUrlTemplate = L"http://bare.test/fixed.html";
  bare.ChapterListUrlTemplate = L"http://bare.test/list/{{book_id}}/";
  SiteRule ansi = NamedRule(L"ansi");
  // The rule's charset decides which bytes are percent-encoded: U+4E2D becomes E4 B8 AD in UTF-8
  // but D6 D0 in GBK.
  ansi.Charset = L"gbk";
  SiteRuleStore store;
  store.SetRules({NamedRule(L"alpha"), bare, ansi});

  EXPECT_EQ(store.BuildUrlFromTemplate(L"alpha", L"42"), L"http://alpha.test/book/42.html");
  EXPECT_EQ(store.BuildUrlFromTemplate(L"alpha", L""), L"");
  EXPECT_EQ(store.BuildUrlFromTemplate(L"bare", L""), L"");  // even without a placeholder
  EXPECT_EQ(store.BuildUrlFromTemplate(L"", L"42"), L"");
  EXPECT_EQ(store.BuildUrlFromTemplate(L"gamma", L"42"), L"");
  // A key from a page can add no path, query or post body.
  EXPECT_EQ(store.BuildUrlFromTemplate(L"alpha", L"../admin?x=1|post"),
            L"http://alpha.test/book/..%2Fadmin%3Fx%3D1%7Cpost.html");
  EXPECT_EQ(store.BuildUrlFromTemplate(L"alpha", L"\u4e2d"),
            L"http://alpha.test/book/%E4%B8%AD.html");
  EXPECT_EQ(store.BuildUrlFromTemplate(L"ansi", L"\u4e2d"), L"http://ansi.test/book/%D6%D0.html");

  // One call of the two-value builder; an empty expected text means that the address must be
  // refused.
  struct Case {
    const wchar_t* source;
    const wchar_t* bookId;
    const wchar_t* urlKey;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"alpha", L"7", L"k", L"http://alpha.test/list/7/k/"},
      {L"alpha", L"7", L"", L""},  // both placeholders, no URL key
      {L"alpha", L"", L"k", L""},
      {L"bare", L"7", L"", L"http://bare.test/list/7/"},  // only the book id is needed
      {L"bare", L"a/b", L"", L"http://bare.test/list/a%2Fb/"},
      {L"gamma", L"7", L"k", L""},
      {L"", L"7", L"k", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(store.BuildUrlFromTemplate2(c.source, c.bookId, c.urlKey), c.expected)
        << Utf8(c.source) << " " << Utf8(c.bookId) << " " << Utf8(c.urlKey);
  }
  // A list template without placeholders needs neither value, unlike BuildUrlFromTemplate, which
  // refuses an empty id even for a fixed address.
  SiteRule fixed = NamedRule(L"fixed");
  fixed.ChapterListUrlTemplate = L"http://fixed.test/all.html";
  store.SetRules({fixed});
  EXPECT_EQ(store.BuildUrlFromTemplate2(L"fixed", L"", L""), L"http://fixed.test/all.html");
}

TEST_F(SiteRuleStoreTest, BookPageFields) {
  FakeNovelSite site(L"fake", FakeCharset::Utf8);
  FakeBook book = MakeFakeBook("12", L"\u4e66\u540d \U0001F600", L"\ud55c\uad6d Writer", {"1"});
  // The break tag and the newline after it must come out as one line break, and the entity as a
  // plain ampersand.
  book.Intro = L"Intro line one<br/>\nline two &amp; three";
  site.AddBook(book);
  SiteRuleStore store;
  store.SetRules({site.Rule()});
  const std::wstring page = site.BookPageText("12");

  EXPECT_EQ(store.ExtractBookAuthor(page, L"fake"), L"\ud55c\uad6d Writer");  // outside CP936
  // The upper-case source shows that the extractors find their rule without regard to case, as
  // FindRule does.
  EXPECT_EQ(store.ExtractBookStatus(page, L"FAKE"), L"\u8fde\u8f7d\u4e2d");
  EXPECT_EQ(store.ExtractBookExtraInfo(page, L"fake"), L"Updated & checked");
  EXPECT_EQ(store.ExtractBookIntro(page, L"fake"), L"Intro line one\nline two & three");
  // Cover and list links are returned as site-relative paths; no host is added at this stage.
  EXPECT_EQ(store.ExtractBookCoverUrl(page, L"fake"), L"/pic/cover-12.jpg");
  EXPECT_EQ(store.ExtractBookLatestChapter(page, L"fake"), L"\u7b2c1\u7ae0");
  EXPECT_EQ(store.ExtractChapterListLink(page, L"fake"), L"/book/12/list.html");
  // ExtractChapterContent takes the source first and the page second, the reverse of the other
  // extractors. Both are wide strings, so the compiler would not notice a swap.
  for (const wchar_t* source : {L"", L"other"}) {
    EXPECT_EQ(store.ExtractBookAuthor(page, source), L"");
    EXPECT_EQ(store.ExtractBookIntro(page, source), L"");
    EXPECT_EQ(store.ExtractChapterContent(source, page), L"");
  }
}

TEST_F(SiteRuleStoreTest, ChapterContentLosesAdvertisementsAndScripts) {
  FakeNovelSite site(L"fake", FakeCharset::Utf8);
  FakeBook book = MakeFakeBook("12", L"Book", L"Writer", {"1"});
  book.Chapters[0].Text = L"First \U0001F600 paragraph.\nSecond paragraph.";
  book.Chapters[0].Pictures = {"a.png"};
  site.AddBook(book);
  SiteRuleStore store;
  store.SetRules({site.Rule()});
  const std::wstring content =
      store.ExtractChapterContent(L"fake", site.ChapterPageText("12", "1"));
  EXPECT_NE(content.find(L"First \U0001F600 paragraph."), std::wstring::npos);
  EXPECT_NE(content.find(L"Second paragraph."), std::wstring::npos);
  EXPECT_NE(content.find(L"<img src=\"/pic/a.png\">"), std::wstring::npos);
  EXPECT_EQ(content.find(FakeNovelSite::AdvertisementText()), std::wstring::npos);
  EXPECT_EQ(content.find(L"<script"), std::wstring::npos);
  // The footer is dropped by the content rule's cut, not by a removal pattern: it is back below
  // once that rule is empty.
  EXPECT_EQ(content.find(L"footer"), std::wstring::npos);

  // No content rule: the whole page, still cleaned. Lines ending in LF
  // alone keep their last character; a broken line costs nothing.
  SiteRule rule = site.Rule();
  rule.ContentRule = L"";
  // One pattern per line. The advertisement pattern stands after the unclosed group, so its effect
  // proves that an invalid line does not stop the later ones.
  rule.ContentRemovalPatterns = L"<h1>.*?</h1>\n(unclosed\n<div class=\"ad\">.*?</div>";
  store.SetRules({rule});
  const std::wstring whole = store.ExtractChapterContent(L"fake", site.ChapterPageText("12", "1"));
  EXPECT_NE(whole.find(L"<div class=\"footer\">"), std::wstring::npos);
  EXPECT_EQ(whole.find(L"<h1>"), std::wstring::npos);
  EXPECT_EQ(whole.find(FakeNovelSite::AdvertisementText()), std::wstring::npos);
  EXPECT_NE(whole.find(L"Second paragraph."), std::wstring::npos);
}

TEST_F(SiteRuleStoreTest, ChapterListsAreCutSortedAndResolved) {
  FakeNovelSite site(L"fake", FakeCharset::Utf8);
  // Page order 10, 9, 11 tells the possible orders apart: sorted by number it is 9, 10, 11, while
  // sorting as text would give 10, 11, 9.
  FakeBook book = MakeFakeBook("12", L"Book", L"Writer", {"10", "9", "11"});
  book.Chapters[2].Title = L"\u7b2c11\u7ae0 \U0001F600";
  site.AddBook(book);
  SiteRule rule = site.Rule();
  rule.ChapterUrlRule = L"href=\"/book/12/([^\"]+)\"";  // relative to the list page
  InstallRules({rule});
  BookshelfDb& db = BookshelfDb::Instance();
  // The host list.test is set only in this record, so the resolved address proves that the stored
  // list address is the base: "9.html" against /book/12/list.html gives /book/12/9.html.
  BookRecord stored;
  stored.Source = L"fake";
  stored.BookId = L"12";
  stored.ChapterListUrl = L"http://list.test/book/12/list.html";
  ASSERT_TRUE(db.StoreBook(stored));
  std::vector<ChapterRecord> known;
  for (const char* id : {"9", "10"}) {
    ChapterRecord chapter;
    chapter.Source = L"fake";
    chapter.BookId = L"12";
    chapter.ChapterId = Utf8ToWide(id);
    chapter.ChapterName = L"old";
    known.push_back(chapter);
  }
  ASSERT_TRUE(db.StoreChapterList(known));
  // Chapters 9 and 10 are both stored but only 9 is read, so the flags 1 and 0 expected below must
  // come from the database, matched by chapter id.
  db.MarkChapterRead(L"fake", L"12", L"9");

  const std::wstring page = site.ChapterListText("12");
  std::vector<ChapterRecord> chapters;
  std::wstring last = L"unchanged";
  SiteRuleStore::Instance().ExtractChapterList(L"12", L"fake", page, chapters, last);
  ASSERT_EQ(chapters.size(), 3u);
  EXPECT_EQ(chapters[0].ChapterId, L"9");
  EXPECT_EQ(chapters[1].ChapterId, L"10");
  EXPECT_EQ(chapters[2].ChapterId, L"11");
  EXPECT_EQ(last, L"\u7b2c11\u7ae0 \U0001F600");  // the last entry of the page
  EXPECT_EQ(chapters[2].ChapterName, L"\u7b2c11\u7ae0 \U0001F600");
  EXPECT_EQ(chapters[0].ChapterUrl, L"http://list.test/book/12/9.html");
  EXPECT_EQ(chapters[0].ReadFlag, 1);
  EXPECT_EQ(chapters[1].ReadFlag, 0);
  EXPECT_EQ(chapters[0].Source, L"fake");
  EXPECT_EQ(chapters[0].ContentSource, L"fake");
  EXPECT_EQ(chapters[0].BookId, L"12");

  // Without the sort flag the page order stays.
  rule.SortChapters = false;
  SiteRuleStore unsorted;
  unsorted.SetRules({rule});
  // Emptied so that the size below counts this call's entries alone.
  chapters.clear();
  unsorted.ExtractChapterList(L"12", L"fake", page, chapters, last);
  ASSERT_EQ(chapters.size(), 3u);
  EXPECT_EQ(chapters[0].ChapterId, L"10");
  EXPECT_EQ(chapters[1].ChapterId, L"9");

  // No rule or no list pattern: outputs as the caller gave them.
  rule.ChapterListPattern = L"";
  unsorted.SetRules({rule});
  // One blank record and a marker text make any clearing, adding or overwriting by the next two
  // calls visible.
  chapters.assign(1, ChapterRecord());
  last = L"unchanged";
  unsorted.ExtractChapterList(L"12", L"fake", page, chapters, last);
  unsorted.ExtractChapterList(L"12", L"none", page, chapters, last);
  EXPECT_EQ(chapters.size(), 1u);
  EXPECT_EQ(last, L"unchanged");

  // A captcha page instead of the list yields nothing.
  site.SetChapterListCaptcha(true);
  chapters.clear();
  // The shared store still has the installed rule with its list pattern, since only the local copy
  // was changed. Asking the unsorted store would prove nothing, as it now finds no chapters on any
  // page.
  SiteRuleStore::Instance().ExtractChapterList(L"12", L"fake", site.ChapterListText("12"), chapters,
                                               last);
  EXPECT_TRUE(chapters.empty());
}

TEST_F(SiteRuleStoreTest, TheSortFlagColumnIsReadAsANumber) {
  ASSERT_TRUE(WriteSiteRules(DatabasePath(),
                             {NamedRule(L"a"), NamedRule(L"b"), NamedRule(L"c"), NamedRule(L"d")}));
  // The flag is a bool in these tests, so odd column texts can only be put in with plain SQL,
  // after the rows exist.
  SqlDatabase raw;
  ASSERT_TRUE(raw.Open(DatabasePath()));
  for (const wchar_t* sql : {L"UPDATE Rules SET SortChapters = 'yes' WHERE Source = 'a'",
                             L"UPDATE Rules SET SortChapters = '1' WHERE Source = 'b'",
                             L"UPDATE Rules SET SortChapters = ' 7x' WHERE Source = 'c'",
                             L"UPDATE Rules SET SortChapters = '0' WHERE Source = 'd'"}) {
    ASSERT_EQ(raw.Execute(sql), 0) << Utf8(sql);
  }
  // Loaded only after the updates, because the store answers from what it read at load time.
  SiteRuleStore store;
  store.LoadFromFile(DatabasePath());
  // The leading number decides: 'yes' has none and counts as 0, ' 7x' reads as 7 past the space
  // and before the letter. Testing for non-empty text would wrongly turn on a and d.
  EXPECT_FALSE(store.FindRule(L"a").SortChapters);
  EXPECT_TRUE(store.FindRule(L"b").SortChapters);
  EXPECT_TRUE(store.FindRule(L"c").SortChapters);
  EXPECT_FALSE(store.FindRule(L"d").SortChapters);
}

}  // namespace
}  // namespace lumvel::test
