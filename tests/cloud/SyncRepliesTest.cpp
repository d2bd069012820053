/*
 * Feeds literal JSON to the four readers of service replies (book list, shelf list, groups,
 * settings) and compares the records that come out, with no server or database involved. The book
 * list reader takes the most input: besides the JSON it gets shelf records and an address source,
 * and it fills two vectors, the books taken and those due for upload. ReadBooks wraps that call
 * for most book tests and hands in FakeAddresses, so an address in a result shows how it was asked
 * for. The list readers also take a stop event, which is null except in the test that checks
 * stopping.
 */
#include <gtest/gtest.h>
#include <json/reader.h>

#include <sstream>

#include "cloud/SyncReplies.h"
#include "foundation/Threads.h"

namespace lumvel {
namespace {

// A parse failure is recorded but does not end the test, so the caller then works on whatever root
// holds. Look for the parser's message first when later checks fail too.
Json::Value Parse(const std::string& text) {
  Json::CharReaderBuilder builder;
  Json::Value root;
  std::string errors;
  std::istringstream stream(text);
  EXPECT_TRUE(Json::parseFromStream(builder, stream, &root, &errors)) << errors;
  return root;
}

// Rule addresses that show what they were asked.
class FakeAddresses : public BookAddressSource {
 public:
  std::wstring BookPageUrl(const std::wstring& source, const std::wstring& key) override {
    // Source alpha and key 7 give "page:alpha/7", so swapped arguments would show in the result.
    return L"page:" + source + L"/" + key;
  }
  std::wstring ChapterListUrl(const std::wstring& source, const std::wstring& listId,
                              const std::wstring& key) override {
    // The text has the order source, key, list id, while the parameters come as source, list id,
    // key. An empty list id gives no address at all, which a test below relies on.
    return listId.empty() ? L"" : L"list:" + source + L"/" + key + L"/" + listId;
  }
};

// An entry can be in both vectors: upload repeats books that the reader had to complete, it does
// not take them out of books.
struct BookListResult {
  std::vector<BookRecord> books;
  std::vector<BookRecord> upload;
};

BookListResult ReadBooks(const std::string& json, const std::vector<BookRecord>& shelf = {}) {
  FakeAddresses addresses;
  BookListResult result;
  // With a null stop event nothing can cut the reading short, so anything but true is a failure.
  EXPECT_TRUE(
      ReadServerBookList(Parse(json), shelf, addresses, nullptr, result.books, result.upload));
  return result;
}

TEST(SyncReplies, BookEntryWithOnlyServiceMembersIsCompletedAndMarked) {
  // Stands for what the shelf list already knows about alpha/7. The two times differ (11 and 33)
  // so that a mix-up between them is noticed.
  BookRecord shelf;
  shelf.Source = L"alpha";
  shelf.BookId = L"7";
  shelf.UpdateTime = 11;
  shelf.AddedTime = 33;
  shelf.ExtraInfo = L"extra";
  shelf.HasUpdate = 1;
  shelf.GroupId = L"Fantasy";
  const BookListResult result = ReadBooks(
      R"([{"source":"alpha","bookKey":"7","svcName":"\u4e66","svcAuthor":"Au","svcSite":"Site",)"
      R"("svcCover":"c","svcIntro":"i","svcLatest":"L","listId":"99","svcState":"0"},)"
      R"( {"source":"alpha","bookKey":"8","svcName":"Other"}])",
      {shelf});
  ASSERT_EQ(result.books.size(), 2u);
  ASSERT_EQ(result.upload.size(), 2u);
  const BookRecord& book = result.books[0];
  EXPECT_EQ(book.Title, L"\x4e66");
  EXPECT_EQ(book.Author, L"Au");
  EXPECT_EQ(book.SiteTitle, L"Site");
  EXPECT_EQ(book.LatestChapterTitle, L"L");
  EXPECT_EQ(book.Serialising, 0);    // the service's state "complete"
  // The id is made up during the read, so only its length can be checked: 32 hex digits and four
  // hyphens.
  EXPECT_EQ(book.Uuid.size(), 36u);  // a new id
  EXPECT_EQ(book.ReadFlag, 1);
  EXPECT_EQ(book.OnShelf, 1);  // found on the shelf list
  EXPECT_EQ(book.UpdateTime, 11);
  EXPECT_EQ(book.AddedTime, 33);
  EXPECT_EQ(book.ExtraInfo, L"extra");
  EXPECT_EQ(book.HasUpdate, 1);
  EXPECT_EQ(book.GroupId, L"Fantasy");
  EXPECT_EQ(book.PageUrl, L"page:alpha/7");
  EXPECT_EQ(book.ChapterListUrl, L"list:alpha/7/99");
  // Without a urlSource member the source itself is taken; the next test has one and gets "beta".
  EXPECT_EQ(book.OwnerUserId, L"alpha");
  // Not on the shelf list, no list id.
  EXPECT_EQ(result.books[1].OnShelf, 0);
  // This entry has no listId, and FakeAddresses answers an empty id with an empty address.
  EXPECT_EQ(result.books[1].ChapterListUrl, L"");
  // No svcState at all counts as still running, where "0" in the first entry gave 0.
  EXPECT_EQ(result.books[1].Serialising, 1);
}

// The presence of program data decides how an entry is read. Service and program members carry
// different values here, so each result tells which of the two won.
TEST(SyncReplies, UploadedBookEntryIsReadFromTheProgramsMembers) {
  const BookListResult result = ReadBooks(
      R"([{"source":"alpha","bookKey":"7","svcName":"Service name","svcAuthor":"svc",)"
      R"("bookUuid":"u-1","serialState":"end","svcState":"1","onShelf":false,"isRead":true,)"
      R"("updateTime":"4102444800","addedTime":"22","lastOpenTime":"33","extraInfo":"x",)"
      R"("hasUpdate":true,"group":"G","extraFlag":"5","readChapterId":"c9",)"
      R"("readChapterTitle":"Nine","pageUrl":"p","chapterListUrl":"l","urlSource":"beta",)"
      R"("name":"Program name","author":"A","siteTitle":"S","coverUrl":"C","intro":"I",)"
      R"("latestChapter":"N"}])");
  ASSERT_EQ(result.books.size(), 1u);
  // The entry was complete, so there is nothing to send back.
  EXPECT_TRUE(result.upload.empty());
  const BookRecord& book = result.books[0];
  EXPECT_EQ(book.Uuid, L"u-1");
  // serialState "end" beats svcState "1", which alone would not have meant complete.
  EXPECT_EQ(book.Serialising, 0);
  EXPECT_EQ(book.OnShelf, 0);
  EXPECT_EQ(book.ReadFlag, 1);
  // Larger than 2147483647, so a time squeezed through a signed 32-bit integer would not survive.
  EXPECT_EQ(book.UpdateTime, 4102444800LL);
  EXPECT_EQ(book.AddedTime, 22);  // the third 64-bit member, not the first
  EXPECT_EQ(book.LastOpenTime, 33);
  EXPECT_EQ(book.ExtraInfo, L"x");
  EXPECT_EQ(book.HasUpdate, 1);
  EXPECT_EQ(book.GroupId, L"G");
  EXPECT_EQ(book.ExtraFlag, 5);
  EXPECT_EQ(book.ReadChapterId, L"c9");
  EXPECT_EQ(book.ReadChapterTitle, L"Nine");
  EXPECT_EQ(book.PageUrl, L"p");
  EXPECT_EQ(book.ChapterListUrl, L"l");
  EXPECT_EQ(book.OwnerUserId, L"beta");
  EXPECT_EQ(book.Title, L"Service name");  // the service's name stays
  EXPECT_EQ(book.Author, L"A");
  EXPECT_EQ(book.SiteTitle, L"S");
  EXPECT_EQ(book.CoverUrl, L"C");
  EXPECT_EQ(book.Intro, L"I");
  EXPECT_EQ(book.LatestChapterTitle, L"N");
}

// Dropped are elements that are no objects, empty sources or keys, a source that is an array, and
// the local source in capitals too. "localx" stays, so the whole word is compared and not just its
// beginning.
TEST(SyncReplies, BookEntriesThatAreNotBooksOfASiteAreLeftOut) {
  const BookListResult result = ReadBooks(
      R"([1, "text", null, [], {"source":"","bookKey":"1"}, {"source":"alpha","bookKey":""},)"
      R"( {"source":"LOCAL","bookKey":"1"}, {"source":["alpha"],"bookKey":"1"},)"
      R"( {"source":"localx","bookKey":"1","svcName":"kept"}])");
  ASSERT_EQ(result.books.size(), 1u);
  EXPECT_EQ(result.books[0].Title, L"kept");
}

TEST(SyncReplies, MemberOfAnUnconvertibleTypeEndsTheEntryAsFarAsItWasRead) {
  // Wrong scalar types read as empty; an object where a text belongs stops
  // the entry, which still goes in.
  const BookListResult result =
      ReadBooks(R"([{"source":"alpha","bookKey":"7","svcName":12,"svcAuthor":"A","bookUuid":"u",)"
                R"("onShelf":true,"isRead":"yes","pageUrl":"never read"},)"
                R"( {"source":"alpha","bookKey":"8","bookUuid":"v","onShelf":true,"isRead":true,)"
                R"("pageUrl":{"x":1}}])");
  ASSERT_EQ(result.books.size(), 2u);
  // The number 12 reads as empty instead of "12", and reading goes on to the author.
  EXPECT_EQ(result.books[0].Title, L"");
  EXPECT_EQ(result.books[0].Author, L"A");
  EXPECT_EQ(result.books[0].Uuid, L"u");
  EXPECT_EQ(result.books[0].OnShelf, 1);
  // The text "yes" is no boolean, so this entry ends at isRead and pageUrl is not reached.
  EXPECT_EQ(result.books[0].PageUrl, L"");
  // Here isRead is fine and the object in pageUrl is what ends the entry.
  EXPECT_EQ(result.books[1].Uuid, L"v");
  EXPECT_EQ(result.books[1].PageUrl, L"");
  EXPECT_TRUE(result.upload.empty());  // stopped before a part that lacked program data
}

TEST(SyncReplies, StopEventEndsEveryListAtOnce) {
  // One event serves three calls, so it has to stay signalled after the first reader has looked at
  // it.
  Event stop(true, true);
  FakeAddresses addresses;
  // Starts with one record, so an empty vector afterwards proves that old content is cleared even
  // when the reader stops.
  std::vector<BookRecord> books(1);
  std::vector<BookRecord> upload;
  // This one element has the members of all three list kinds, so no reader can come back empty for
  // lack of a usable entry.
  const Json::Value list = Parse(R"([{"source":"a","bookKey":"1","shelfSource":"a",)"
                                 R"("shelfKey":"1","data":{},"groupKey":"g"}])");
  EXPECT_FALSE(ReadServerBookList(list, {}, addresses, &stop, books, upload));
  EXPECT_TRUE(books.empty());
  EXPECT_FALSE(ReadServerShelfList(list, &stop, books));
  EXPECT_TRUE(books.empty());
  std::vector<ServerGroup> groups;
  EXPECT_FALSE(ReadServerGroups(list, &stop, groups));
  EXPECT_TRUE(groups.empty());
}

TEST(SyncReplies, ShelfListEntries) {
  std::vector<BookRecord> books;
  ASSERT_TRUE(ReadServerShelfList(
      Parse(R"([{"shelfSource":"alpha","shelfKey":"7","data":{"siteTitle":"S","name":"N",)"
            R"("author":"A","intro":"I","extraInfo":"E","hasUpdate":true,"group":"G",)"
            R"("pageUrl":"p","chapterListUrl":"l","urlSource":"u","serialState":"end",)"
            R"("updateTime":"5","guid":"id-1","newestChapter":"NC","cover":"C",)"
            R"("addTime":"6","openTime":"7"}},)"
            R"( {"shelfSource":"alpha","shelfKey":"8","data":{"serialState":"on"}},)"
            R"( {"shelfSource":"local","shelfKey":"9","data":{}},)"
            R"( {"shelfSource":"","shelfKey":"9","data":{}},)"
            R"( {"shelfSource":"alpha","shelfKey":"10","data":"not an object"}, 3])"),
      nullptr, books));
  // Two of six remain: the local source, the empty source, the data that is text and the bare 3
  // are dropped.
  ASSERT_EQ(books.size(), 2u);
  const BookRecord& book = books[0];
  EXPECT_EQ(book.Source, L"alpha");
  EXPECT_EQ(book.BookId, L"7");
  EXPECT_EQ(book.SiteTitle, L"S");
  EXPECT_EQ(book.Title, L"N");
  EXPECT_EQ(book.Author, L"A");
  EXPECT_EQ(book.Intro, L"I");
  EXPECT_EQ(book.ExtraInfo, L"E");
  EXPECT_EQ(book.HasUpdate, 1);
  EXPECT_EQ(book.GroupId, L"G");
  EXPECT_EQ(book.PageUrl, L"p");
  EXPECT_EQ(book.ChapterListUrl, L"l");
  EXPECT_EQ(book.OwnerUserId, L"u");
  EXPECT_EQ(book.Serialising, 0);
  EXPECT_EQ(book.UpdateTime, 5);
  EXPECT_EQ(book.Uuid, L"id-1");
  EXPECT_EQ(book.LatestChapterTitle, L"NC");
  EXPECT_EQ(book.CoverUrl, L"C");
  EXPECT_EQ(book.AddedTime, 6);
  EXPECT_EQ(book.LastOpenTime, 7);
  // No member says so; being on this list is what puts a book on the shelf.
  EXPECT_EQ(book.OnShelf, 1);
  EXPECT_EQ(books[1].Serialising, 1);
  // Without a guid a new id is made, as for the book list.
  EXPECT_EQ(books[1].Uuid.size(), 36u);
}

TEST(SyncReplies, GroupEntries) {
  std::vector<ServerGroup> groups;
  ASSERT_TRUE(ReadServerGroups(
      Parse(
          R"([{"groupKey":"A","data":{"guid":"g1","groupName":"A","order":3}},)"
          R"( {"groupKey":"B"}, {"groupKey":"C","data":null}, {"groupKey":"D","data":[1]},)"
          R"( {"groupKey":"E","data":{"order":"x"}}, {"groupKey":"F","data":{"order":1e12}}, 7])"),
      nullptr, groups));
  // Unlike a shelf entry, a keyed group without usable data is kept; only the bare 7 is dropped.
  ASSERT_EQ(groups.size(), 6u);
  EXPECT_TRUE(groups[0].HasData);
  EXPECT_EQ(groups[0].Data.Id, L"g1");
  EXPECT_EQ(groups[0].Data.Name, L"A");
  EXPECT_EQ(groups[0].Data.Order, 3);
  // Data missing, null and an array all count as no data.
  for (int i : {1, 2, 3}) EXPECT_FALSE(groups[i].HasData) << i;
  EXPECT_EQ(groups[4].Data.Order, 0);
  // 1e12 does not fit an int and is held at the largest one, while the text "x" above becomes 0.
  EXPECT_EQ(groups[5].Data.Order, 2147483647);
}

TEST(SyncReplies, SettingsPayload) {
  ServerSettings settings;
  ReadServerSettings(Parse(R"({"theme":"T","fontFamily":"F","fontSize":"20","scrollSpeed":"3",)"
                           R"("pageTurn":"0","readerSwitch":"1","bgImage":"i","bgColor":"#1",)"
                           R"("fontColor":"#2","lineHeight":"170","textWidth":"80",)"
                           R"("guid":"rev","lineSpace":"120"})"),
                     settings);
  EXPECT_TRUE(settings.HasRevision);
  EXPECT_EQ(settings.Revision, L"rev");
  EXPECT_EQ(settings.Values.Theme, L"T");
  EXPECT_EQ(settings.Values.FontFamily, L"F");
  EXPECT_EQ(settings.Values.FontSize, L"20");
  EXPECT_EQ(settings.Values.ScrollSpeed, L"3");
  EXPECT_EQ(settings.Values.PageTurnInterval, L"0");
  EXPECT_EQ(settings.Values.ReaderSwitch, L"1");
  EXPECT_EQ(settings.Values.BackgroundImage, L"i");
  EXPECT_EQ(settings.Values.BackgroundColor, L"#1");
  EXPECT_EQ(settings.Values.FontColor, L"#2");
  EXPECT_EQ(settings.Values.LineSpacing, L"170");
  EXPECT_EQ(settings.Values.TextWidth, L"80");
  // The older lineSpace member is kept apart from lineHeight, so the caller can decide between the
  // two.
  EXPECT_EQ(settings.OldLineSpacing, L"120");

  // Reads into the same object again: the revision and theme of the first payload must not
  // survive. A null guid counts as no revision.
  ReadServerSettings(Parse(R"({"theme":5,"guid":null})"), settings);
  EXPECT_FALSE(settings.HasRevision);
  EXPECT_EQ(settings.Values.Theme, L"");
  // An array has no named members, and it too must come out as settings without a revision.
  ReadServerSettings(Parse(R"([1,2])"), settings);
  EXPECT_FALSE(settings.HasRevision);
}

}  // namespace
}  // namespace lumvel
