#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "cloud/UserAccount.h"
#include "database/SourceNames.h"
#include "tests/support/ReaderWindowFixture.h"
#include "ui/shelf/ShelfTexts.h"

namespace lumvel::test {
namespace {

using Opened = std::vector<std::pair<std::wstring, std::wstring>>;

// The class names of the chapter links "1" to "n" of the chapter-list page.
std::string LinkClassesScript(int n) {
  return "var r = []; for (var i = 1; i <= " + std::to_string(n) +
         "; i++) { var e = document.getElementById(String(i)); r.push(e ? e.className : null); }"
         " return r;";
}

const char kReadingText[] =
    "return document.getElementById('title').textContent + '|' +"
    " document.getElementById('content').textContent;";

bool Holds(const Json::Value& value, const std::string& part) {
  return value.isString() && value.asString().find(part) != std::string::npos;
}

class ReaderWindowLoadingTest : public ReaderWindowTest {
 protected:
  void TearDown() override {
    CloseReader();
    UserAccount::Instance().SetUser(L"", L"", L"", 0, 0, 0);
    ReaderWindowTest::TearDown();
  }

  // The class names of links 1 to n once they are what `expected` says.
  Json::Value WaitForLinkClasses(int n, const std::vector<std::string>& expected) {
    return WaitInView(kReaderChapterListView, LinkClassesScript(n), [&](const Json::Value& r) {
      if (!r.isArray() || r.size() != expected.size()) return false;
      for (Json::ArrayIndex i = 0; i < r.size(); ++i) {
        if (!r[i].isString() || r[i].asString().find(expected[i]) == std::string::npos)
          return false;
        if (expected[i].empty() && !r[i].asString().empty()) return false;
      }
      return true;
    });
  }

  static std::wstring Uuid(const std::wstring& source, const std::wstring& key) {
    return BookshelfDb::Instance().GetBookUuid(source, key);
  }
  static std::vector<PendingChange> Pending() {
    std::vector<PendingChange> changes;
    BookshelfDb::Instance().LoadPendingBookChanges(changes);
    return changes;
  }
};

TEST_F(ReaderWindowLoadingTest, OpensADownloadedBookAtItsChapterAndTurnsAcrossAMissingOne) {
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  const FakeBook book = MakeFakeBook("1", L"\u661f\u6cb3", L"Ann", {"1", "2", "3"});
  site.AddBook(book);
  ASSERT_TRUE(site.Start());
  InstallSiteRules({site.Rule()});
  ShelveBook(site, book);
  ASSERT_TRUE(DownloadBook(L"utf", L"1"));
  BookshelfDb& db = BookshelfDb::Instance();
  db.MarkChapterRead(L"utf", L"1", L"1");
  ASSERT_TRUE(db.SetBookReadPosition(L"utf", L"1", L"2"));
  site.ClearRequests();

  OpenReader();
  reader_->LoadBook(L"utf", L"1");
  EXPECT_TRUE(Holds(WaitInView(kReaderReadingView, kReadingText,
                               [](const Json::Value& r) { return Holds(r, "of \u7b2c2\u7ae0"); }),
                    "\u7b2c2\u7ae0|"));
  EXPECT_EQ(reader_->GetVisibleView(), kReaderReadingView);
  EXPECT_NE(reader_->GetTitle().find(L"\u661f\u6cb3"), std::wstring::npos);
  EXPECT_NE(reader_->GetTitle().find(L"\u7b2c2\u7ae0"), std::wstring::npos);
  // The chapter list is filled behind the reading page: the read chapter
  // is the current one, the other read chapter is marked read.
  EXPECT_FALSE(reader_->GetChapterListBrowser()->IsVisible());
  const Json::Value marks = WaitForLinkClasses(3, {"yidu", "dangqian", ""});
  EXPECT_EQ(marks[0].asString(), "yidu") << marks.toStyledString();
  EXPECT_EQ(marks[1].asString(), "dangqian") << marks.toStyledString();
  // Everything came from the book folder; the background walk found every
  // chapter present.
  ASSERT_TRUE(uitest::PumpUntil([&] { return !reader_->GetBackgroundDownloader()->IsRunning(); }));
  uitest::Pump(50);
  EXPECT_TRUE(site.Requests().empty());

  // The next chapter's file is gone: it is fetched once from the site.
  ASSERT_TRUE(RemoveFile(ChapterFile(L"utf", L"1", L"3")));
  reader_->NextChapter();
  EXPECT_TRUE(Holds(WaitInView(kReaderReadingView, kReadingText,
                               [](const Json::Value& r) { return Holds(r, "of \u7b2c3\u7ae0"); }),
                    "\u7b2c3\u7ae0|"));
  EXPECT_EQ(site.CountRequests("/book/1/3.html"), 1u);
  EXPECT_EQ(site.Requests().size(), 1u);
  EXPECT_TRUE(BookFileReady(ChapterFile(L"utf", L"1", L"3")));
  EXPECT_EQ(db.GetReadChapterId(L"utf", L"1"), L"3");
  EXPECT_NE(reader_->GetTitle().find(L"\u7b2c3\u7ae0"), std::wstring::npos);

  // At the ends the message boxes answer and nothing is fetched.
  struct End {
    void (ReaderWindow::*turn)();
    const wchar_t* text;
    int32_t index;
  };
  const End lastEnd[] = {
      {&ReaderWindow::NextChapter, L"\u5df2\u7ecf\u662f\u6700\u540e\u4e00\u7ae0\u4e86", 2},
      {&ReaderWindow::AutoNextChapter, L"\u5df2\u7ecf\u662f\u6700\u540e\u4e00\u7ae0\u4e86", 2}};
  for (const End& end : lastEnd) {
    uitest::TakeModalLog();
    uitest::AnswerNextModal(kIdOk);
    (reader_->*end.turn)();
    const std::vector<uitest::ModalRecord> log = uitest::TakeModalLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, L"messagebox");
    EXPECT_EQ(log[0].text, end.text);
    EXPECT_TRUE(log[0].answered);
    EXPECT_EQ(reader_->GetPageDownloader()->GetCurrentIndex(), end.index);
  }

  // Back to the first chapter from the files; before it, the other box.
  reader_->PreviousChapter();
  EXPECT_TRUE(Holds(WaitInView(kReaderReadingView, kReadingText,
                               [](const Json::Value& r) { return Holds(r, "of \u7b2c2\u7ae0"); }),
                    "of \u7b2c2\u7ae0"));
  reader_->PreviousChapter();
  EXPECT_TRUE(Holds(WaitInView(kReaderReadingView, kReadingText,
                               [](const Json::Value& r) { return Holds(r, "of \u7b2c1\u7ae0"); }),
                    "of \u7b2c1\u7ae0"));
  uitest::TakeModalLog();
  uitest::AnswerNextModal(kIdOk);
  reader_->PreviousChapter();
  const std::vector<uitest::ModalRecord> first = uitest::TakeModalLog();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].text, L"\u5df2\u7ecf\u662f\u7b2c\u4e00\u7ae0\u4e86");
  EXPECT_EQ(reader_->GetPageDownloader()->GetCurrentIndex(), 0);
  EXPECT_EQ(site.Requests().size(), 1u);
  // The list follows: the current chapter, the two others read.
  const Json::Value after = WaitForLinkClasses(3, {"dangqian", "yidu", "yidu"});
  EXPECT_EQ(after[0].asString(), "dangqian") << after.toStyledString();
  EXPECT_EQ(after[2].asString(), "yidu") << after.toStyledString();
}

TEST_F(ReaderWindowLoadingTest, AFailingSiteOpensTheNextSitesCandidateThenShowsTheErrorView) {
  FakeNovelSite first(L"sitea", FakeCharset::Utf8);
  FakeNovelSite second(L"siteb", FakeCharset::Utf8);
  const std::wstring name = L"\u540c\u540d\u4e66";
  const FakeBook bookA = MakeFakeBook("7", name, L"Jia", {"1", "2"});
  const FakeBook bookB = MakeFakeBook("8", name, L"Jia", {"1", "2"});
  first.AddBook(bookA);
  second.AddBook(bookB);
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(second.Start());
  InstallSiteRules({first.Rule(), second.Rule()});
  ShelveBook(first, bookA);
  first.SetChapterListStatus(500);

  auto hitOf = [&](const FakeNovelSite& site, const FakeBook& book) {
    SearchHitRecord hit;
    hit.Source = site.Source();
    hit.BookId = Utf8ToWide(book.Id);
    hit.PageUrl = site.WideUrl("/book/" + book.Id + "/");
    hit.SiteTitle = site.Source() + L" Books";
    hit.Title = book.Title;
    hit.Author = book.Author;
    hit.LatestChapterTitle = book.LatestChapter;
    return hit;
  };
  SearchHitRecord other = hitOf(second, bookB);
  SearchHitRecord namesake = other;
  namesake.Source = L"sitec";
  namesake.Title = L"\u522b\u7684\u4e66";  // another name: never a candidate
  OpenWindow();
  window_->MergeSearchHit(other);

  Opened opened;
  std::wstring statusWhileOpening;
  window_->SetOpenBookObserverForTesting([&](const std::wstring& source, const std::wstring& key) {
    opened.emplace_back(source, key);
    statusWhileOpening = reader_->GetLoadingStatusText();
    reader_->LoadBook(source, key);
  });
  OpenReader();
  reader_->LoadBook(first.Source(), L"7");
  reader_->MergeSourceCandidates({hitOf(first, bookA), other, namesake, other});
  ASSERT_EQ(reader_->GetSourceCandidates().size(), 2u);

  // The first site's list fails: the second site's book opens by itself.
  ASSERT_TRUE(WaitForView(kReaderChapterListView, 30000));
  ASSERT_EQ(opened, (Opened{{L"siteb", L"8"}}));
  EXPECT_FALSE(statusWhileOpening.empty());
  EXPECT_TRUE(reader_->GetLoadingStatusText().empty());
  EXPECT_EQ(reader_->GetCurrentSourceName(), L"siteb");
  WaitForLinkClasses(2, {"", ""});
  EXPECT_GT(second.CountRequests("/book/8/list.html"), 0u);

  // Both sites fail now: no untried site is left, so the error view tells
  // which book could not be read.
  second.SetChapterListStatus(500);
  reader_->LoadBook(first.Source(), L"7");
  ASSERT_TRUE(WaitForView(kReaderErrorView, 30000));
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_TRUE(
      Holds(WaitInView(kReaderErrorView, "return document.getElementById('message').textContent;",
                       [&](const Json::Value& r) { return Holds(r, Utf8(name)); }),
            Utf8(name)));
  for (const SearchHitRecord& candidate : reader_->GetSourceCandidates()) {
    EXPECT_EQ(candidate.Tried, 1) << Utf8(candidate.Source);
  }
}

// A reading window that outlives its close, so that the test's search
// workers may go on calling it after the window is gone; the test deletes it.
class KeptReaderWindow : public ReaderWindow {
 public:
  using ReaderWindow::ReaderWindow;

 protected:
  void OnFinalMessage() override {}
};

TEST_F(ReaderWindowLoadingTest, SearchWorkersMergeCandidatesWhileBooksLoadAndTheWindowCloses) {
  BookshelfDb& db = BookshelfDb::Instance();
  const std::wstring names[] = {L"\u7532\u4e66", L"\u4e59\u4e66"};
  // Each book's list is stored: its failed fetch opens no other site.
  for (int i = 0; i < 2; ++i) {
    db.AddBookRow(L"own", std::to_wstring(i), L"", L"own", names[i]);
    db.MarkBookOnShelf(L"own", std::to_wstring(i));
    ASSERT_TRUE(WriteFileBytes(ChapterListPagePath(L"own", std::to_wstring(i)), "<tr></tr>"));
  }
  std::vector<SearchHitRecord> hits;
  for (int site = 0; site < 6; ++site) {
    for (int i = 0; i < 2; ++i) {
      SearchHitRecord hit;
      hit.Source = L"site" + std::to_wstring(site);
      hit.BookId = std::to_wstring(i);
      hit.Title = names[i];
      hits.push_back(hit);
    }
  }

  OpenWindow();
  auto* window = new KeptReaderWindow(window_.get());
  OpenReaderWindow(window);
  std::atomic<bool> stop{false};
  std::atomic<int> merges{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&, w] {
      const std::vector<SearchHitRecord> some(hits.begin() + (w % 2), hits.end());
      while (!stop) {
        window->MergeSourceCandidates(some);
        ++merges;
      }
    });
  }
  // Each load changes the book's name: the candidates follow it.
  for (int round = 0; round < 12; ++round) {
    reader_->LoadBook(L"own", std::to_wstring(round % 2));
    uitest::Pump(5);
    for (const SearchHitRecord& candidate : reader_->GetSourceCandidates()) {
      EXPECT_EQ(candidate.Title, names[round % 2]);
    }
  }
  EXPECT_TRUE(uitest::PumpUntil([&] { return reader_->GetSourceCandidates().size() == 6; }));
  // The window closes while the workers go on: its downloaders go, and
  // nothing is taken any more.
  CloseReader();
  EXPECT_EQ(UiWindow::FindWindow(kReaderWindowClassName), nullptr);
  const int before = merges.load();
  EXPECT_TRUE(WaitFor([&] { return merges.load() > before + 100; }));
  EXPECT_TRUE(window->GetSourceCandidates().empty());
  stop = true;
  for (std::thread& worker : workers) worker.join();
  delete window;
}

TEST_F(ReaderWindowLoadingTest, AnOpenedBookGetsANewIdOncePerOpeningAndOnlyWhenTheChangeIsTaken) {
  // Books without an information page: each opening goes to the book page,
  // which fails at once.
  BookshelfDb& db = BookshelfDb::Instance();
  auto addBooks = [&] {
    for (const wchar_t* source : {L"web", kLocalImportSourceName}) {
      db.AddBookRow(source, L"5", L"", L"site", L"\u4e66");
      db.MarkBookOnShelf(source, L"5");
    }
  };
  addBooks();
  OpenReader();

  // Signed out the change is refused: the book keeps its id.
  const std::wstring kept = Uuid(L"web", L"5");
  ASSERT_FALSE(kept.empty());
  reader_->LoadBook(L"web", L"5");
  reader_->NoteBookOpened(L"web", L"5");
  EXPECT_EQ(Uuid(L"web", L"5"), kept);
  EXPECT_TRUE(Pending().empty());

  UserAccount::Instance().SetUser(L"u7", L"\u8bfb\u8005", L"token", 0, 0, 0);
  db.Close();
  db.Open(UserDatabasePath(L"u7"));
  ASSERT_TRUE(db.IsOpen());
  db.CreateSchema();
  addBooks();
  // The sign-in queued changes of its own.
  const size_t base = Pending().size();
  const std::wstring first = Uuid(L"web", L"5");
  ASSERT_FALSE(first.empty());
  reader_->LoadBook(L"web", L"5");
  const std::wstring second = Uuid(L"web", L"5");
  EXPECT_NE(second, first);
  ASSERT_EQ(Pending().size(), base + 1);
  EXPECT_EQ(Pending()[base].KindName, kBookAddedKindName);
  EXPECT_EQ(Pending()[base].ChangeText, first);
  EXPECT_EQ(Pending()[base].Book.Uuid, second);
  // Further notes of the same opening (chapter turns, the book state, the
  // add-to-shelf dialog) keep the id.
  ASSERT_TRUE(WaitForView(kReaderErrorView));
  reader_->NoteBookOpened(L"web", L"5");
  EXPECT_EQ(Uuid(L"web", L"5"), second);
  EXPECT_EQ(Pending().size(), base + 1);
  // The next opening changes it again, once.
  reader_->LoadBook(L"web", L"5");
  reader_->NoteBookOpened(L"web", L"5");
  EXPECT_NE(Uuid(L"web", L"5"), second);
  ASSERT_EQ(Pending().size(), base + 2);
  EXPECT_EQ(Pending()[base + 1].ChangeText, second);

  // A local book is never given another id and sends nothing.
  const std::wstring local = Uuid(kLocalImportSourceName, L"5");
  reader_->LoadBook(kLocalImportSourceName, L"5");
  reader_->NoteBookOpened(kLocalImportSourceName, L"5");
  EXPECT_EQ(Uuid(kLocalImportSourceName, L"5"), local);
  EXPECT_EQ(Pending().size(), base + 2);
}

}  // namespace
}  // namespace lumvel::test
