// The book-list merge: records from the service, flags taken back, the
// upload of what the service lacks and the replay of pending book changes.

#include <gtest/gtest.h>

#include <algorithm>

#include "cloud/SyncChangeKinds.h"
#include "cloud/SyncClient.h"
#include "tests/cloud/SyncFixture.h"

namespace lumvel::test {
namespace {

namespace kind = change_kind;
namespace p = fake_path;

class SyncMergeTest : public SyncTest {
 protected:
  // A pending change as the program wrote it while the shelf was not synced.
  void AddPending(int32_t changeKind, const BookRecord& book,
                  const std::wstring& itemText = L"\x01") {
    ASSERT_TRUE(BookshelfDb::Instance().AddPendingBookChange(
        kUser, itemText == L"\x01" ? book.Uuid : itemText, ChangeKindName(changeKind), book));
  }

  // What the service was asked, as (path, name) in order, uploads only.
  std::vector<std::pair<std::string, std::string>> Uploads() {
    std::vector<std::pair<std::string, std::string>> uploads;
    for (const FakeServiceRequest& request : service_.Requests()) {
      if (request.method == "POST") uploads.emplace_back(request.path, request.Param("name"));
    }
    return uploads;
  }

  static size_t ChapterCount(const std::wstring& source, const std::wstring& key) {
    std::vector<ChapterRecord> chapters;
    BookshelfDb::Instance().LoadChapters(source, key, chapters);
    return chapters.size();
  }

  static void StoreChapters(const std::wstring& source, const std::wstring& key) {
    std::vector<ChapterRecord> chapters(3);
    for (size_t i = 0; i < chapters.size(); ++i) {
      chapters[i].Source = source;
      chapters[i].BookId = key;
      chapters[i].ChapterId = std::to_wstring(i + 1);
      chapters[i].ChapterName = L"Chapter " + std::to_wstring(i + 1);
    }
    ASSERT_TRUE(BookshelfDb::Instance().StoreChapterList(chapters));
  }
};

TEST_F(SyncMergeTest, FirstSyncOfAFullShelf) {
  BookshelfDb& db = BookshelfDb::Instance();
  // Local books: one the service took off the shelf and marked unread, one
  // the service does not know, one imported.
  BookRecord dropped = ShelfBook(L"alpha", L"1", L"Dropped");
  BookRecord unknown = ShelfBook(L"alpha", L"2", L"Unknown");
  BookRecord imported = ShelfBook(L"local", L"3", L"Imported");
  for (const BookRecord& book : {dropped, unknown, imported}) ASSERT_TRUE(db.StoreBook(book));

  BookRecord serviceDropped = dropped;
  serviceDropped.OnShelf = 0;
  serviceDropped.ReadFlag = 0;
  service_.AddBook(UploadedElement(serviceDropped));
  BookRecord uploaded = ShelfBook(L"beta", L"9", L"Uploaded");
  uploaded.AddedTime = 300;
  uploaded.UpdateTime = 100;
  uploaded.GroupId = L"Fantasy";
  service_.AddBook(UploadedElement(uploaded));
  // Known only to the service: on its shelf list, no program data.
  Json::Value bare(Json::objectValue);
  bare["source"] = "alpha";
  bare["bookKey"] = "42";
  bare["svcName"] = "Service book";
  bare["svcAuthor"] = "Someone";
  bare["listId"] = "k42";
  service_.AddBook(bare);
  Json::Value shelfEntry(Json::objectValue);
  shelfEntry["shelfSource"] = "alpha";
  shelfEntry["shelfKey"] = "42";
  shelfEntry["data"]["group"] = "Shelf group";
  service_.AddShelfEntry(shelfEntry);
  // Entries that are no books of a site.
  Json::Value local(Json::objectValue);
  local["source"] = "local";
  local["bookKey"] = "x";
  service_.AddBook(local);
  service_.AddBook(Json::Value("not an object"));

  RunSync();
  ASSERT_TRUE(client_->IsShelfSynced());

  BookRecord stored;
  ASSERT_TRUE(db.LoadBook(L"alpha", L"1", stored));
  EXPECT_EQ(stored.OnShelf, 0);
  EXPECT_EQ(stored.ReadFlag, 0);
  EXPECT_TRUE(db.IsBookOnShelf(L"alpha", L"2"));
  EXPECT_TRUE(db.IsBookOnShelf(L"local", L"3"));
  EXPECT_FALSE(db.BookRowExists(L"local", L"x"));

  ASSERT_TRUE(db.LoadBook(L"beta", L"9", stored));
  EXPECT_EQ(stored.Uuid, uploaded.Uuid);
  EXPECT_EQ(stored.AddedTime, 300);
  EXPECT_EQ(stored.UpdateTime, 100);
  EXPECT_EQ(stored.GroupId, L"Fantasy");
  EXPECT_EQ(stored.OnShelf, 1);

  ASSERT_TRUE(db.LoadBook(L"alpha", L"42", stored));
  EXPECT_EQ(stored.Title, L"Service book");
  EXPECT_EQ(stored.ReadFlag, 1);
  EXPECT_EQ(stored.OnShelf, 1);
  EXPECT_EQ(stored.GroupId, L"Shelf group");
  EXPECT_EQ(stored.PageUrl, L"https://alpha.example/book/42");
  EXPECT_EQ(stored.ChapterListUrl, L"https://alpha.example/list/42/k42");
  EXPECT_EQ(stored.OwnerUserId, L"alpha");
  EXPECT_EQ(stored.Uuid.size(), 36u);

  // Only the completed book goes back, once, as an added book.
  EXPECT_EQ(Uploads(),
            (std::vector<std::pair<std::string, std::string>>{{p::kBookStore, "Service book"}}));
  const Json::Value sent = service_.RequestsTo(p::kBookStore)[0].JsonParam("json");
  EXPECT_EQ(sent["bookUuid"].asString(), WideToUtf8(stored.Uuid));
  EXPECT_EQ(sent["pageUrl"].asString(), "https://alpha.example/book/42");
  EXPECT_TRUE(sent["onShelf"].asBool());
  EXPECT_EQ(messages_.Count(WM_BOOK_ROW_STATUS, kRowStatusUploaded), 1u);
  EXPECT_EQ(client_->ServerBooks().size(), 3u);
  EXPECT_TRUE(PendingBooks().empty());
}

TEST_F(SyncMergeTest, PendingChangesAreReplayedByIdOrBySourceAndKey) {
  BookshelfDb& db = BookshelfDb::Instance();
  // The service knows "Dune" on another site, and a book it moved to
  // another site under the same id.
  BookRecord duneBeta = ShelfBook(L"beta", L"1", L"Dune");
  service_.AddBook(UploadedElement(duneBeta));
  BookRecord moved = ShelfBook(L"beta", L"7", L"Moved");
  moved.Uuid = L"id-moved";
  service_.AddBook(UploadedElement(moved));
  BookRecord kept = ShelfBook(L"alpha", L"5", L"Kept");
  service_.AddBook(UploadedElement(kept));

  // Offline: "Dune" added from another site (same name, another book), a
  // change of a book the service no longer lists, a new book and a later
  // change of it, a change of a book the service moved, a change of a book
  // it keeps.
  BookRecord duneAlpha = ShelfBook(L"alpha", L"2", L"Dune");
  ASSERT_TRUE(db.StoreBook(duneAlpha));
  StoreChapters(L"alpha", L"2");
  AddPending(kind::kBookAdded, duneAlpha);
  AddPending(kind::kBookChanged, ShelfBook(L"alpha", L"3", L"Gone"));
  BookRecord added = ShelfBook(L"alpha", L"4", L"Added");
  AddPending(kind::kBookAdded, added);
  added.GroupId = L"Later group";
  AddPending(kind::kBookChanged, added);
  BookRecord stale = moved;
  stale.Source = L"alpha";
  stale.BookId = L"8";
  ASSERT_TRUE(db.StoreBook(stale));
  StoreChapters(L"alpha", L"8");
  AddPending(kind::kBookOther, stale);
  kept.GroupId = L"Moved here";
  AddPending(kind::kBookChanged, kept);

  RunSync();
  EXPECT_EQ(Uploads(), (std::vector<std::pair<std::string, std::string>>{{p::kBookStore, "Dune"},
                                                                         {p::kBookStore, "Added"},
                                                                         {p::kBookStore, "Added"},
                                                                         {p::kBookStore, "Kept"}}));
  // The other site's "Dune" is its own book: sent, its chapters kept.
  EXPECT_EQ(service_.RequestsTo(p::kBookStore)[0].JsonParam("json")["source"].asString(), "alpha");
  EXPECT_EQ(ChapterCount(L"alpha", L"2"), 3u);
  EXPECT_TRUE(db.IsBookOnShelf(L"alpha", L"2"));
  // The moved book's stale change is not replayed; its chapters stay.
  EXPECT_EQ(ChapterCount(L"alpha", L"8"), 3u);
  // Replayed changes are stored locally.
  BookRecord stored;
  ASSERT_TRUE(db.LoadBook(L"alpha", L"4", stored));
  EXPECT_EQ(stored.GroupId, L"Later group");
  ASSERT_TRUE(db.LoadBook(L"alpha", L"5", stored));
  EXPECT_EQ(stored.GroupId, L"Moved here");
  EXPECT_FALSE(db.BookRowExists(L"alpha", L"3"));
  // Every row is gone: sent and accepted, or dropped.
  EXPECT_TRUE(PendingBooks().empty());
}

TEST_F(SyncMergeTest, PendingHistoryClearIsSentAndLaterChangesStillFindTheirBooks) {
  BookshelfDb& db = BookshelfDb::Instance();
  BookRecord read = ShelfBook(L"alpha", L"1", L"Read");
  BookRecord reopened = ShelfBook(L"alpha", L"2", L"Reopened");
  service_.AddBook(UploadedElement(read));
  service_.AddBook(UploadedElement(reopened));
  // Offline: the history was cleared, then one book was read again.
  AddPending(kind::kHistoryCleared, BookRecord(), L"");
  AddPending(kind::kBookChanged, reopened);

  RunSync();
  EXPECT_EQ(Uploads(), (std::vector<std::pair<std::string, std::string>>{
                           {p::kHistoryClear, ""}, {p::kBookStore, "Reopened"}}));
  BookRecord stored;
  ASSERT_TRUE(db.LoadBook(L"alpha", L"1", stored));
  EXPECT_EQ(stored.ReadFlag, 0);
  ASSERT_TRUE(db.LoadBook(L"alpha", L"2", stored));
  EXPECT_EQ(stored.ReadFlag, 1);
  EXPECT_TRUE(PendingBooks().empty());
  // The service applied the clear before the later change.
  for (const Json::Value& book : service_.Books()) {
    EXPECT_EQ(book["isRead"].asBool(), book["bookKey"].asString() == "2");
  }
}

TEST_F(SyncMergeTest, PendingRemovalAndTakingOffTheShelfAreAppliedAndSent) {
  BookshelfDb& db = BookshelfDb::Instance();
  BookRecord removed = ShelfBook(L"alpha", L"1", L"Removed");
  BookRecord offShelf = ShelfBook(L"alpha", L"2", L"Off");
  service_.AddBook(UploadedElement(removed));
  service_.AddBook(UploadedElement(offShelf));
  AddPending(kind::kBookRemoved, removed);
  AddPending(kind::kBookOffShelf, offShelf);
  RunSync();
  EXPECT_EQ(Uploads(), (std::vector<std::pair<std::string, std::string>>{
                           {p::kBookRemove, "Removed"}, {p::kBookStore, "Off"}}));
  BookRecord stored;
  ASSERT_TRUE(db.LoadBook(L"alpha", L"1", stored));
  EXPECT_EQ(stored.OnShelf, 0);
  EXPECT_EQ(stored.ReadFlag, 0);
  ASSERT_TRUE(db.LoadBook(L"alpha", L"2", stored));
  EXPECT_EQ(stored.OnShelf, 0);
  EXPECT_EQ(stored.ReadFlag, 1);
}

TEST_F(SyncMergeTest, ReplayedChangeThatIsRefusedKeepsItsRowForTheNextSession) {
  BookRecord added = ShelfBook(L"alpha", L"1", L"Added");
  AddPending(kind::kBookAdded, added);
  const int32_t rowId = PendingBooks()[0].RowId;
  service_.SetFault(p::kBookStore, FakeFault::Refuse, 1);
  RunSync();
  ASSERT_EQ(service_.CountOf(p::kBookStore), 1u);
  ASSERT_EQ(PendingBooks().size(), 1u);
  EXPECT_EQ(PendingBooks()[0].RowId, rowId);  // the same row, not a copy
  EXPECT_EQ(messages_.Count(WM_BOOK_ROW_STATUS, kRowStatusFailed), 1u);

  // The next start replays it again, and this time it is accepted.
  NewClient();
  RunSync();
  EXPECT_EQ(service_.CountOf(p::kBookStore), 2u);
  EXPECT_TRUE(PendingBooks().empty());
}

}  // namespace
}  // namespace lumvel::test
