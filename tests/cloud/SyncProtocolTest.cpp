/*
 * Pins down the exact text of the sync requests: the JSON made from books, groups and settings,
 * and the addresses that carry it. An upload is one string in which '|' parts the address from the
 * POST body; a read request has no '|'. The JSON tests compare against literals written out by
 * hand, while the address tests call the same JSON builders for their expected values, so a change
 * in the JSON form shows up only in the former. Address tests need the fixture, because the base
 * and the signing keys come from settings.
 */
#include <gtest/gtest.h>

#include "cloud/SyncChangeKinds.h"
#include "cloud/SyncProtocol.h"
#include "foundation/AppFolders.h"
#include "foundation/Digest.h"
#include "foundation/Encoding.h"
#include "foundation/IniFile.h"
#include "foundation/ServiceAddress.h"
#include "foundation/Settings.h"
#include "foundation/TextConvert.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestText.h"

namespace lumvel {
namespace {

using test::ScopedEnv;
using test::TempDir;

constexpr wchar_t kBase[] = L"https://svc.example/api";
constexpr wchar_t kUser[] = L"reader42";

using test::Narrow;

// The JSON as it appears in an address.
std::wstring Encoded(const std::string& json) { return Utf8ToWide(UrlEncodeBytes(json)); }

class SyncProtocolTest : public ::testing::Test {
 protected:
  SyncProtocolTest() : env_("XDG_DATA_HOME", dir_.Path().string()) {}
  void SetUp() override {
    ASSERT_TRUE(EnsureDataFolder());
    ASSERT_TRUE(SetServiceBase(ServiceBase::Sync, kBase));
  }

  // app=...&sign=... of a request signed for `user` with the settings' keys.
  static std::wstring SignedTail(const std::wstring& user) {
    // Both keys are read at the time of the call, so the expected tail follows whatever the
    // settings hold. The application key goes in unescaped here, which matches the real address
    // only while it has no characters that need percent-encoding.
    const std::wstring app = AppSettings::Instance().ApplicationKey();
    const std::wstring key = AppSettings::Instance().RequestSigningKey();
    // The signature digests the application key, the user and the signing key.
    return L"app=" + app + L"&sign=" + Md5HexOfText(app + user + key);
  }

  // Must stay declared before env_: members are initialised in declaration order, and env_ takes
  // its value from this folder's path.
  TempDir dir_;
  ScopedEnv env_;
};

// One-letter texts keep the escaped form short and differ from each other, so a value in the wrong
// member is noticed. Fields left alone show how defaults are written.
BookRecord SmallBook() {
  BookRecord book;
  book.Source = L"s";
  book.BookId = L"k";
  book.Uuid = L"u";
  book.Title = L"a";
  book.Serialising = 0;
  book.OnShelf = 1;
  return book;
}

TEST(SyncJson, BookJsonIsCompactSortedAndEscapedTwice) {
  // Texts are written as the \uXXXX form of their units, and the JSON writer
  // escapes that form's backslash once more.
  const std::string expected =
      R"({"addedTime":"\\u0030","author":"","bookKey":"\\u006b","bookUuid":"\\u0075",)"
      R"("chapterListUrl":"","coverUrl":"","extraFlag":"\\u0030","extraInfo":"","group":"",)"
      R"("hasUpdate":false,"intro":"","isRead":false,"lastOpenTime":"\\u0030",)"
      R"("latestChapter":"","name":"\\u0061","onShelf":true,"pageUrl":"","readChapterId":"",)"
      R"("readChapterTitle":"","serialState":"\\u0065\\u006e\\u0064","siteTitle":"",)"
      R"("source":"\\u0073","updateTime":"\\u0030","urlSource":""})"
      "\n";
  EXPECT_EQ(BookJson(SmallBook()), expected);
}

TEST(SyncJson, BookJsonCarriesEveryFieldInItsMember) {
  BookRecord book = SmallBook();
  book.Serialising = 1;
  // Above 2147483647, the largest signed 32-bit value; a cut to int32_t would print -192522496
  // instead.
  book.UpdateTime = 4102444800LL;  // beyond 32 bits
  book.LastOpenTime = -7;
  book.AddedTime = 12;
  book.HasUpdate = 1;
  book.ReadFlag = 1;
  book.OnShelf = 0;
  book.ExtraFlag = 3;
  // U+1F600 has to come out as the surrogate pair d83d, de00 even where wchar_t holds it in a
  // single unit: 0xF600 remains after subtracting 0x10000, its upper ten bits give 0x3D and its
  // lower ten 0x200.
  book.Title = L"\x4e66\U0001F600";  // a CJK character and one beyond 16 bits
  const std::string json = BookJson(book);
  for (
      const char* piece : {
          R"("updateTime":"\\u0034\\u0031\\u0030\\u0032\\u0034\\u0034\\u0034\\u0038\\u0030\\u0030")",
          R"("lastOpenTime":"\\u002d\\u0037")",
          R"("addedTime":"\\u0031\\u0032")",
          R"("hasUpdate":true)",
          R"("isRead":true)",
          R"("onShelf":false)",
          R"("extraFlag":"\\u0033")",
          R"("serialState":"\\u006f\\u006e")",
          R"("name":"\\u4e66\\ud83d\\ude00")",
      }) {
    EXPECT_NE(json.find(piece), std::string::npos) << piece << "\n" << json;
  }
}

TEST(SyncJson, GroupAndSettingsJson) {
  // Unlike the times of a book, the order is a bare JSON number, sign included.
  EXPECT_EQ(GroupJson({L"g1", L"A&B", -2}),
            R"({"groupName":"\\u0041\\u0026\\u0042","guid":"\\u0067\\u0031","order":-2})"
            "\n");
  ReaderSettings settings;
  settings.Theme = L"t";
  settings.SettingsRevision = L"r";
  settings.LineSpacing = L"1";
  // Local bookkeeping: the expected JSON has no member for it, and the guid comes from
  // SettingsRevision.
  settings.SyncedSettingsRevision = L"never sent";
  EXPECT_EQ(SettingsJson(settings),
            R"({"bgColor":"","bgImage":"","fontColor":"","fontFamily":"","fontSize":"",)"
            R"("guid":"\\u0072","lineHeight":"\\u0031","pageTurn":"","readerSwitch":"",)"
            R"("scrollSpeed":"","textWidth":"","theme":"\\u0074"})"
            "\n");
}

TEST_F(SyncProtocolTest, ReadRequestsAreSignedGetsOnTheSyncBase) {
  const std::wstring signedQuery = L"uid=reader42&" + SignedTail(kUser);
  // The settings download carries the user alone; the four requests after it also end in app and
  // sign.
  EXPECT_EQ(SettingsDownloadUrl(kUser), std::wstring(kBase) + L"/sync/settings/get?uid=reader42");
  EXPECT_EQ(GroupListUrl(kUser), std::wstring(kBase) + L"/sync/groups?" + signedQuery);
  EXPECT_EQ(ShelfListUrl(kUser), std::wstring(kBase) + L"/sync/shelf?" + signedQuery);
  EXPECT_EQ(BookListUrl(kUser), std::wstring(kBase) + L"/sync/books?" + signedQuery);
  EXPECT_EQ(SyncFinishedNoticeUrl(kUser), std::wstring(kBase) + L"/sync/finished?" + signedQuery);
}

TEST_F(SyncProtocolTest, UploadRequestsCarryTheirValuesInOrderAsThePostBody) {
  const std::wstring tail = SignedTail(kUser);
  const ShelfGroup group{L"g1", L"Sci Fi & More", 4};
  EXPECT_EQ(GroupStoreUrl(kUser, group),
            std::wstring(kBase) + L"/sync/group/store|uid=reader42&name=Sci%20Fi%20%26%20More" +
                L"&json=" + Encoded(GroupJson(group)) + L"&" + tail);
  EXPECT_EQ(
      GroupDeleteUrl(kUser, group),
      std::wstring(kBase) + L"/sync/group/delete|uid=reader42&name=Sci%20Fi%20%26%20More&" + tail);

  BookRecord book = SmallBook();
  book.Author = L"b c";
  book.SiteTitle = L"d";
  book.CoverUrl = L"http://x/c?y=1";
  book.Intro = L"i";
  // Address values are percent-encoded UTF-8, so this one character becomes the three bytes E7 AC
  // AC, whereas the JSON writes its UTF-16 unit.
  book.LatestChapterTitle = L"\x7b2c";
  EXPECT_EQ(BookStoreUrl(kUser, book),
            std::wstring(kBase) + L"/sync/book/store|uid=reader42&name=a&author=b%20c&site=d" +
                L"&source=s&cover=http%3A%2F%2Fx%2Fc%3Fy%3D1&intro=i&latest=%E7%AC%AC&state=0" +
                L"&json=" + Encoded(BookJson(book)) + L"&" + tail);
  book.Serialising = 1;
  EXPECT_NE(BookStoreUrl(kUser, book).find(L"&state=1&"), std::wstring::npos);
  book.Serialising = 5;  // only exactly 1 is "serialising" in an address
  EXPECT_NE(BookStoreUrl(kUser, book).find(L"&state=0&"), std::wstring::npos);

  // Here the user follows the book's texts instead of leading, and neither source nor JSON is
  // sent.
  EXPECT_EQ(BookRemoveUrl(kUser, book), std::wstring(kBase) +
                                            L"/sync/book/remove|name=a&author=b%20c&site=d" +
                                            L"&uid=reader42&" + tail);
  EXPECT_EQ(HistoryClearUrl(kUser),
            std::wstring(kBase) + L"/sync/history/clear|uid=reader42&" + tail);

  ReaderSettings settings;
  settings.SettingsRevision = L"rev";
  // Ends after the JSON, without the app and sign tail of the other uploads.
  EXPECT_EQ(SettingsUploadUrl(kUser, settings), std::wstring(kBase) +
                                                    L"/sync/settings/put|uid=reader42&json=" +
                                                    Encoded(SettingsJson(settings)));
}

TEST_F(SyncProtocolTest, ChangeKindsPickTheirRequest) {
  const BookRecord book = SmallBook();
  EXPECT_EQ(BookChangeUrl(change_kind::kHistoryCleared, kUser, book), HistoryClearUrl(kUser));
  EXPECT_EQ(BookChangeUrl(change_kind::kBookRemoved, kUser, book), BookRemoveUrl(kUser, book));
  // Kinds other than clearing and removing fall through to the store request, as these five do.
  for (int32_t kind : {3, 5, 7, 8, 9}) {
    EXPECT_EQ(BookChangeUrl(kind, kUser, book), BookStoreUrl(kUser, book)) << kind;
  }
  const ShelfGroup group{L"g", L"n", 0};
  EXPECT_EQ(GroupChangeUrl(change_kind::kGroupDeleted, kUser, group), GroupDeleteUrl(kUser, group));
  EXPECT_EQ(GroupChangeUrl(change_kind::kGroupStored, kUser, group), GroupStoreUrl(kUser, group));
}

TEST_F(SyncProtocolTest, FreeValuesCannotAddParametersOrABody) {
  // A user id or application key with separators stays one value.
  const std::wstring user = L"a&sign=x|evil";
  const std::wstring url = GroupListUrl(user);
  EXPECT_NE(url.find(L"uid=a%26sign%3Dx%7Cevil&"), std::wstring::npos) << Narrow(url);
  EXPECT_EQ(url.find(L'|'), std::wstring::npos);
  // Equal first and last positions mean there is no second '|', so the user's own one cannot start
  // another body.
  EXPECT_EQ(HistoryClearUrl(user).find(L'|'), HistoryClearUrl(user).rfind(L'|'));

  // An address was already built above with the earlier key, so the next one shows the new key
  // only if settings are read afresh for each request.
  ASSERT_TRUE(WriteIniString(SettingsIniPath(), settings_keys::kServiceSection,
                             settings_keys::kApplicationKey, L"k&y"));
  EXPECT_NE(GroupListUrl(kUser).find(L"&app=k%26y&sign="), std::wstring::npos);
  // The signature still digests the key as it stands.
  EXPECT_NE(GroupListUrl(kUser).find(Md5HexOfText(L"k&y" + std::wstring(kUser) +
                                                  AppSettings::Instance().RequestSigningKey())),
            std::wstring::npos);
}

TEST_F(SyncProtocolTest, EveryRequestIsEmptyWhileTheSyncIsOff) {
  // With an empty base a builder has to return nothing at all, not a bare path such as
  // /sync/groups. A new request builder belongs in the list below.
  ASSERT_TRUE(SetServiceBase(ServiceBase::Sync, L""));
  const BookRecord book = SmallBook();
  const ShelfGroup group{L"g", L"n", 0};
  for (const std::wstring& url :
       {SettingsDownloadUrl(kUser), GroupListUrl(kUser), ShelfListUrl(kUser), BookListUrl(kUser),
        SyncFinishedNoticeUrl(kUser), GroupStoreUrl(kUser, group), GroupDeleteUrl(kUser, group),
        BookStoreUrl(kUser, book), BookRemoveUrl(kUser, book), HistoryClearUrl(kUser),
        SettingsUploadUrl(kUser, ReaderSettings())}) {
    EXPECT_EQ(url, L"");
  }
}

}  // namespace
}  // namespace lumvel
