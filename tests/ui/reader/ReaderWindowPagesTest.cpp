#include <string>
#include <vector>

#include "database/SourceNames.h"
#include "foundation/Encoding.h"
#include "foundation/ServiceAddress.h"
#include "foundation/Version.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ReaderWindowFixture.h"
#include "ui/browser/LibraryBrowser.h"
#include "ui/popups/ServiceDialogA.h"
#include "ui/popups/ServicePagePopup.h"
#include "ui/shelf/ShelfTexts.h"

namespace lumvel::test {
namespace {

const char kReadingText[] = "return document.getElementById('content').textContent;";
const char kFirstLink[] = "var a = document.querySelector('#list a'); return a ? a.id : '';";

bool Holds(const Json::Value& value, const std::string& part) {
  return value.isString() && value.asString().find(part) != std::string::npos;
}

class ReaderWindowPagesTest : public ReaderWindowTest {
 protected:
  // Waits for the reading page to show chapter `id` of a MakeFakeBook book.
  bool WaitForChapter(const std::string& id) {
    const std::string part = "of \u7b2c" + id + "\u7ae0";
    return Holds(WaitInView(kReaderReadingView, kReadingText,
                            [&](const Json::Value& r) { return Holds(r, part); }),
                 part);
  }
  // Until the page downloader's run expects no more responses.
  // The run is over and its last report, posted after it ended, handled.
  bool WaitUntilIdle() {
    if (!uitest::PumpUntil([&] { return reader_->GetPageDownloader()->GetFlags() == 0; }, 8000)) {
      return false;
    }
    uitest::Pump(150);
    return true;
  }

  // What the next modal popup was opened with: its class, address and
  // title line; it is closed at once.
  struct Popup {
    std::wstring className;
    std::wstring address;
    std::wstring title;
  };
  void ExpectPopup(Popup& seen, int32_t titleId) {
    uitest::AnswerNextModal(uitest::kLeaveOpen, [&seen, titleId](UiWindow& window) {
      seen.className = window.GetWindowClassName();
      if (auto* page = dynamic_cast<ServicePagePopup*>(&window)) seen.address = page->GetAddress();
      if (auto* dialog = dynamic_cast<ServiceDialogA*>(&window))
        seen.address = dialog->GetAddress();
      if (UiControl* title = window.GetPaintManager().FindControl(titleId)) {
        seen.title = title->GetText();
      }
      window.Close(kIdCancel);
    });
  }
};

TEST_F(ReaderWindowPagesTest, TheChapterListAndReadingOperationsOfADownloadedBook) {
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  // Two rows of the list: four chapters, then two.
  const FakeBook book = MakeFakeBook("1", L"\u661f\u6cb3", L"Ann", NumberedIds(6));
  site.AddBook(book);
  ASSERT_TRUE(site.Start());
  InstallSiteRules({site.Rule()});
  ShelveBook(site, book);
  ASSERT_TRUE(DownloadBook(L"utf", L"1"));
  site.ClearRequests();

  // Never read: the book opens at its stored list, which is fetched again.
  OpenReader();
  reader_->LoadBook(L"utf", L"1");
  ASSERT_TRUE(WaitForView(kReaderChapterListView));
  EXPECT_EQ(
      WaitInView(kReaderChapterListView, kFirstLink, [](const Json::Value& r) { return r == "1"; }),
      "1");
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(site.CountRequests("/book/1/list.html"), 1u);
  EXPECT_FALSE(reader_->IsLocalBook());

  // The order toggle swaps its two buttons and reverses the list's rows.
  UiControl* order =
      reader_->GetPaintManager().FindControl(static_cast<int32_t>(ReaderControl::OrderButton));
  UiControl* orderB =
      reader_->GetPaintManager().FindControl(static_cast<int32_t>(ReaderControl::OrderButtonB));
  ASSERT_NE(order, nullptr);
  ASSERT_NE(orderB, nullptr);
  const bool shown = order->IsVisible();
  reader_->ToggleChapterOrder();
  EXPECT_EQ(order->IsVisible(), !shown);
  EXPECT_EQ(orderB->IsVisible(), shown);
  EXPECT_EQ(
      WaitInView(kReaderChapterListView, kFirstLink, [](const Json::Value& r) { return r == "5"; }),
      "5");
  reader_->ToggleChapterOrder();
  EXPECT_EQ(order->IsVisible(), shown);
  EXPECT_EQ(
      WaitInView(kReaderChapterListView, kFirstLink, [](const Json::Value& r) { return r == "1"; }),
      "1");

  // Refresh in the list view downloads the list again, skipping the stored page.
  reader_->Refresh();
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(site.CountRequests("/book/1/list.html"), 2u);

  // Continue reading on a book never read opens its first chapter, from its file.
  reader_->ContinueReading();
  ASSERT_TRUE(WaitForChapter("1"));
  EXPECT_EQ(reader_->GetVisibleView(), kReaderReadingView);
  EXPECT_EQ(site.CountRequests("/book/1/1.html"), 0u);
  // Refresh in the reading view downloads the chapter though its file exists.
  reader_->Refresh();
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_TRUE(WaitForChapter("1"));
  EXPECT_EQ(site.CountRequests("/book/1/1.html"), 1u);
  // A chapter by its id; an id outside the list fetches nothing.
  reader_->OpenChapterById(L"9");
  EXPECT_EQ(reader_->GetPageDownloader()->GetCurrentIndex(), 0);
  reader_->OpenChapterById(L"3");
  EXPECT_TRUE(WaitForChapter("3"));
  // The chapter list button's road: the stored list at once.
  reader_->OpenChapterList();
  EXPECT_TRUE(WaitForView(kReaderChapterListView));
  ASSERT_TRUE(WaitUntilIdle());
  // The reload button (no source, no key) opens the same book again, at the
  // chapter read last.
  reader_->LoadBook(L"", L"");
  EXPECT_TRUE(WaitForChapter("3"));
  EXPECT_EQ(reader_->GetCurrentSourceName(), L"utf");
  EXPECT_EQ(reader_->GetCurrentBookId(), L"1");

  // Service pages: nothing while the site service is off.
  uitest::TakeModalLog();
  reader_->OpenServicePage();
  reader_->OpenChapterReportPage();
  reader_->OpenBookServicePage();
  EXPECT_TRUE(uitest::TakeModalLog().empty());
  // With it on, each opens on its address below the site base.
  HttpTestServer service;
  service.Get(".*", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<html><body></body></html>", "text/html");
  });
  ASSERT_TRUE(service.Start());
  ASSERT_TRUE(SetServiceBase(ServiceBase::Site, service.WideUrl("")));
  Popup servicePage;
  ExpectPopup(servicePage, static_cast<int32_t>(ServicePagePopupControl::Title));
  reader_->OpenServicePage();
  EXPECT_EQ(servicePage.className, L"LumvelServicePagePopup");
  EXPECT_EQ(servicePage.address, ServiceUrl(ServiceBase::Site, L"service/reader"));
  EXPECT_FALSE(servicePage.title.empty());
  Popup report;
  ExpectPopup(report, static_cast<int32_t>(ServicePagePopupControl::Title));
  reader_->OpenChapterReportPage();
  EXPECT_EQ(report.className, L"LumvelServicePagePopup");
  EXPECT_EQ(report.address.rfind(ServiceUrl(ServiceBase::Site, L"report/chapter?url="), 0), 0u)
      << Utf8(report.address);
  EXPECT_NE(report.address.find(UrlEncode(reader_->GetPageDownloader()->GetChapterPageUrl(), true)),
            std::wstring::npos);
  EXPECT_NE(report.address.find(L"&v=" + UrlEncode(ProgramVersionString(), true)),
            std::wstring::npos);
  Popup bookPage;
  ExpectPopup(bookPage, static_cast<int32_t>(ServiceDialogAControl::Title));
  reader_->OpenBookServicePage();
  EXPECT_EQ(bookPage.className, L"LumvelServiceDialogA");
  EXPECT_EQ(bookPage.address,
            ServiceUrl(ServiceBase::Site, L"book/service?name=" + UrlEncode(L"\u661f\u6cb3", true) +
                                              L"&author=Ann&user="));
  EXPECT_EQ(bookPage.title, L"\u300a\u661f\u6cb3\u300b");
  ASSERT_TRUE(SetServiceBase(ServiceBase::Site, L""));

  // The reader switch flips between its two values and its mark follows;
  // each flip is a new settings revision.
  BookshelfDb& db = BookshelfDb::Instance();
  UiControl* mark =
      reader_->GetPaintManager().FindControl(static_cast<int32_t>(ReaderControl::ReaderSwitchMark));
  ASSERT_NE(mark, nullptr);
  for (const wchar_t* expected : {L"1", L"0", L"1"}) {
    const std::wstring revision = db.GetSettingsRevision();
    reader_->ToggleReaderSwitch();
    EXPECT_EQ(db.GetReaderSwitch(), expected);
    EXPECT_EQ(mark->IsVisible(), std::wstring(expected) == L"1");
    EXPECT_NE(db.GetSettingsRevision(), revision);
  }
  // The notice panel.
  UiControl* notice =
      reader_->GetPaintManager().FindControl(static_cast<int32_t>(ReaderControl::NoticePanel));
  ASSERT_NE(notice, nullptr);
  reader_->ShowNoticePanel(3);
  EXPECT_TRUE(notice->IsVisible());
  reader_->HideNoticePanel();
  EXPECT_FALSE(notice->IsVisible());
  reader_->ShowNoticePanel(1);
  reader_->ShowNoticePanel(0);
  EXPECT_FALSE(notice->IsVisible());
}

TEST_F(ReaderWindowPagesTest, SearchingFromTheErrorPageClosesTheWindowAndSearchesInTheShelfWindow) {
  struct Case {
    const wchar_t* source;
    const wchar_t* title;
    const wchar_t* searched;
  };
  // A local book's title loses its file suffix; a site's title is kept whole.
  const Case cases[] = {
      {L"web", L"\u4e09.\u4f53", L"\u4e09.\u4f53"},
      {kLocalImportSourceName, L"\u4e09.\u4f53.txt", L"\u4e09.\u4f53"},
  };
  BookshelfDb& db = BookshelfDb::Instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.source));
    db.AddBookRow(c.source, L"2", L"", L"site", c.title);
    OpenReader();
    // The book has no information page: its list fails, the error page shows.
    reader_->LoadBook(c.source, L"2");
    ASSERT_TRUE(WaitForView(kReaderErrorView));
    // An empty search changes nothing and keeps the window.
    reader_->SearchInShelfWindow(L"");
    uitest::Pump(50);
    ASSERT_NE(UiWindow::FindWindow(kReaderWindowClassName), nullptr);

    RunInView(kReaderErrorView, "SearchFromErrorPage(); return 1;");
    EXPECT_TRUE(
        uitest::PumpUntil([] { return UiWindow::FindWindow(kReaderWindowClassName) == nullptr; }));
    reader_ = nullptr;
    UiControl* box = Control(ShelfControl::SearchBox);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetText(), c.searched);
    EXPECT_EQ(window_->GetSearchKeyword(), c.searched);
    // The search's pages may still finish loading once the bookshelf
    // window is gone: they lose their host first.
    for (ShelfControl id :
         {ShelfControl::SearchingPage, ShelfControl::LibraryPageA, ShelfControl::LibraryPageB}) {
      if (auto* page = dynamic_cast<LibraryBrowser*>(Control(id))) page->SetHost(nullptr);
    }
  }
}

}  // namespace
}  // namespace lumvel::test
