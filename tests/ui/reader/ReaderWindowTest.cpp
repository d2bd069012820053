// The reading window's structure: its views, the tool bar by view and book,
// and its placement in the settings file.

#include <cstdlib>
#include <string>

#include "database/Database.h"
#include "database/SourceNames.h"
#include "foundation/Settings.h"
#include "tests/support/ReaderWindowFixture.h"
#include "ui/kit/UiApplication.h"
#include "ui/shelf/ShelfTexts.h"

namespace lumvel::test {
namespace {

// Larger than the layout's minimum, inside the 1280 x 1024 screen.
constexpr UiRect kStoredRect{30, 40, 1130, 860};

::testing::AssertionResult SameRect(const UiRect& a, const UiRect& b) {
  // On a mismatch the message gives both rectangles as left, top, right, bottom, with the measured
  // one first and the wanted one second.
  if (a == b) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.left << "," << a.top << "," << a.right << ","
                                       << a.bottom << ") is not (" << b.left << "," << b.top
                                       << "," << b.right << "," << b.bottom << ")";
}

// The helpers look up reader_ and its controls on every call, so they keep working after
// CloseReader and a second OpenReader. Store and AddBook use ASSERT inside a void function: a
// failure there ends the helper, not the test that called it.
class ReaderWindowStructureTest : public ReaderWindowTest {
 protected:
  // Writes the same settings entry the tests read back with ReadWindowPlacement(false). It moves
  // no window itself: call it before OpenReader, or follow it with RestorePlacement.
  static void Store(const UiRect& rect, bool maximized) {
    WindowPlacement placement{rect.left, rect.top, rect.right, rect.bottom, maximized ? 1 : 0};
    ASSERT_TRUE(AppSettings::Instance().WriteWindowPlacement(false, placement));
  }

  // A book row, on the shelf or not.
  static void AddBook(const std::wstring& source, const std::wstring& key, bool onShelf) {
    // The title is made from the key, so key L1 gives "Book L1". The row is stored first because
    // the shelf mark finds it by source and key.
    BookRecord book;
    book.Source = source;
    book.BookId = key;
    book.Title = L"Book " + key;
    ASSERT_TRUE(BookshelfDb::Instance().StoreBook(book));
    if (onShelf) {
      ASSERT_TRUE(BookshelfDb::Instance().MarkBookOnShelf(source, key));
    }
  }

  bool Shown(ReaderControl id) {
    // A control missing from the layout counts as not shown, so expecting false also holds for an
    // id that does not exist.
    UiControl* control = reader_->GetPaintManager().FindControl(static_cast<int32_t>(id));
    return control != nullptr && control->IsVisible();
  }

  ::testing::AssertionResult WindowAt(const UiRect& rect) {
    // The new geometry may arrive only with later events, so the rectangle is polled for up to
    // three seconds. After a timeout SameRect reads it once more and words the failure.
    if (uitest::PumpUntil([&] { return reader_->GetWindowRect() == rect; }, 3000)) {
      return ::testing::AssertionSuccess();
    }
    return SameRect(reader_->GetWindowRect(), rect);
  }

  // 1024 x 768 in the middle of the work area.
  ::testing::AssertionResult CentredDefault() {
    // Only left and top of the expected rectangle are used; the size is compared on its own. A
    // work area from 0,0 to 1280,1024 gives (1280 - 1024) / 2 = 128 and (1024 - 768) / 2 = 128.
    const UiRect area = UiApplication::Instance().GetWorkArea();
    const UiRect expected{area.left + (area.Width() - 1024) / 2,
                          area.top + (area.Height() - 768) / 2, 0, 0};
    auto centred = [&] {
      const UiRect r = reader_->GetWindowRect();
      // One pixel of slack covers rounding: a work area 1001 high leaves 233, whose half is 116
      // here but could be rounded to 117 elsewhere.
      return r.Width() == 1024 && r.Height() == 768 && std::abs(r.left - expected.left) <= 1 &&
             std::abs(r.top - expected.top) <= 1;
    };
    if (uitest::PumpUntil(centred, 3000)) return ::testing::AssertionSuccess();
    const UiRect a = reader_->GetWindowRect();
    return ::testing::AssertionFailure() << "(" << a.left << "," << a.top << "," << a.right << ","
                                         << a.bottom << ") is not the centred default";
  }
};

TEST_F(ReaderWindowTest, OpensWithItsFourPagesAndTheLoadingViewShown) {
  OpenReader();
  EXPECT_EQ(reader_->GetVisibleView(), kReaderLoadingView);
  EXPECT_EQ(reader_->ShowView(kReaderReadingView), reader_->GetReadingBrowser());
  EXPECT_EQ(reader_->GetVisibleView(), kReaderReadingView);
}

// Takes four books through four views, 16 combinations, and compares each button with a rule
// worked out from the view, the kind of source and the shelf mark.
TEST_F(ReaderWindowStructureTest, TheToolBarFollowsTheViewTheBookAndTheShelf) {
  AddBook(kLocalImportSourceName, L"L1", false);
  AddBook(L"LOCAL", L"L2", true);  // the local source in any letter case
  AddBook(L"site", L"W1", false);
  AddBook(L"site", L"W2", true);
  OpenReader();
  struct Book {
    const wchar_t* source;
    const wchar_t* key;
    bool local;
    bool onShelf;
  };
  // The last two fields are expectations and are not handed to the window, which gets only source
  // and key and has to find out the rest.
  const Book books[] = {{kLocalImportSourceName, L"L1", true, false},
                        {L"LOCAL", L"L2", true, true},
                        {L"site", L"W1", false, false},
                        {L"site", L"W2", false, true}};
  const ReaderControl readingOnly[] = {
      ReaderControl::PreviousButton,  ReaderControl::NextButton,
      ReaderControl::ChapterListButton, ReaderControl::FullScreenButton,
      ReaderControl::FontFamilyList,  ReaderControl::FontSizeList,
      ReaderControl::ScrollSpeedList, ReaderControl::PageTurnList,
      ReaderControl::AppearanceStrip, ReaderControl::AppearanceButton};
  const ReaderControl chapterListOnly[] = {ReaderControl::ContinueButton,
                                           ReaderControl::ExportButton, ReaderControl::OrderButton};
  const ReaderControl zoom[] = {ReaderControl::ZoomOutButton, ReaderControl::ZoomInButton,
                                ReaderControl::ZoomList};
  for (const Book& book : books) {
    // Asserted, since after a failure the checks below would be judging the wrong book.
    ASSERT_TRUE(reader_->SetBookForTesting(book.source, book.key));
    for (int32_t view :
         {kReaderLoadingView, kReaderChapterListView, kReaderReadingView, kReaderErrorView}) {
      SCOPED_TRACE(::testing::Message() << WideToUtf8(book.source) << "/" << WideToUtf8(book.key)
                                        << " in view " << view);
      reader_->ShowView(view);
      EXPECT_EQ(reader_->GetVisibleView(), view);
      // Example: site/W1 in the reading view shows refresh, search and add to shelf but no zoom.
      // The local L1 in the same view shows zoom and add to shelf, but neither refresh nor search.
      const bool busy = view == kReaderLoadingView || view == kReaderErrorView;
      const bool reading = view == kReaderReadingView;
      EXPECT_EQ(Shown(ReaderControl::RefreshButton), !book.local && !busy);
      EXPECT_EQ(Shown(ReaderControl::SearchButton), !book.local && !busy);
      for (ReaderControl id : readingOnly) {
        // The control's number is added to the message, as the loop would otherwise not tell which
        // one failed.
        EXPECT_EQ(Shown(id), reading) << static_cast<int32_t>(id);
      }
      for (ReaderControl id : chapterListOnly) {
        EXPECT_EQ(Shown(id), view == kReaderChapterListView) << static_cast<int32_t>(id);
      }
      // Hidden in every view because this test never toggles the chapter order, which is what
      // swaps it with OrderButton.
      EXPECT_FALSE(Shown(ReaderControl::OrderButtonB));
      // Depends on the shelf mark and not on the source: the local L1 offers it, the shelved L2
      // does not.
      EXPECT_EQ(Shown(ReaderControl::AddToShelfButton), !busy && !book.onShelf);
      for (ReaderControl id : zoom) {
        EXPECT_EQ(Shown(id), reading && book.local) << static_cast<int32_t>(id);
      }
    }
  }
}

TEST_F(ReaderWindowStructureTest, WithoutASectionTheWindowIsCentredAndAMoveIsStoredForTheNext) {
  OpenReader();
  EXPECT_TRUE(CentredDefault());
  EXPECT_FALSE(reader_->IsMaximizedFlag());
  EXPECT_FALSE(reader_->IsZoomed());
  // The call takes a width and a height, not right and bottom: 1130 - 30 = 1100 and 860 - 40 =
  // 820.
  reader_->SetWindowPos(kStoredRect.left, kStoredRect.top, kStoredRect.Width(),
                        kStoredRect.Height(), kSwpNoZOrder);
  // The normal rectangle has to catch up with the move before the window closes, or the close
  // could store the old one.
  EXPECT_TRUE(uitest::PumpUntil([&] { return reader_->GetNormalRect() == kStoredRect; }, 3000))
      << SameRect(reader_->GetNormalRect(), kStoredRect);
  CloseReader();  // stores the placement
  const WindowPlacement stored = AppSettings::Instance().ReadWindowPlacement(false);
  EXPECT_TRUE(SameRect(UiRect{stored.left, stored.top, stored.right, stored.bottom}, kStoredRect));
  EXPECT_EQ(stored.maximized, 0);

  OpenReader();
  EXPECT_TRUE(WindowAt(kStoredRect));
  EXPECT_FALSE(reader_->IsMaximizedFlag());
}

TEST_F(ReaderWindowStructureTest, StoredRectanglesThatDoNotFitGiveTheCentredDefault) {
  OpenReader();
  const UiRect area = UiApplication::Instance().GetWorkArea();
  struct Case {
    const char* what;
    UiRect stored;
    bool kept;
  };
  // Each rejected case follows a kept one, so the window has moved away
  // from the default in between.
  const Case cases[] = {
      {"on the screen", kStoredRect, true},
      {"top above the screen", UiRect{100, -20, 1200, 800}, false},
      {"on the screen again", UiRect{60, 20, 1160, 840}, true},
      {"left beyond the work area", UiRect{area.right + 10, 40, area.right + 1110, 860}, false},
      {"on the screen", kStoredRect, true},
      {"top beyond the work area", UiRect{40, area.bottom + 5, 1140, area.bottom + 825}, false},
      {"on the screen again", UiRect{60, 20, 1160, 840}, true},
      {"smaller than the layout's minimum", UiRect{100, 100, 700, 500}, false},
      {"on the screen", kStoredRect, true},
      {"nothing stored", UiRect{0, 0, 0, 0}, false},
      {"on the screen again", UiRect{60, 20, 1160, 840}, true},
      {"turned inside out", UiRect{1100, 800, 100, 80}, false},
  };
  // One open window serves all cases: RestorePlacement applies whatever was stored just before.
  // The rejected rectangles include one of 600 x 400, one of all zeros and one whose width is 100
  // - 1100 = -1000.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Store(c.stored, false);
    reader_->RestorePlacement();
    if (c.kept) {
      EXPECT_TRUE(WindowAt(c.stored));
    } else {
      // A rejected rectangle must leave no trace: both size and position have to be the default's,
      // not a clipped or shifted form of the stored one.
      EXPECT_TRUE(CentredDefault());
    }
  }
}

TEST_F(ReaderWindowStructureTest, AWindowClosedMaximizedReopensMaximizedWithItsNormalRectangle) {
  // Stored before the window exists, so that opening it has to apply both the rectangle and the
  // maximised state.
  Store(kStoredRect, true);
  OpenReader();
  EXPECT_TRUE(reader_->IsZoomed());
  EXPECT_TRUE(reader_->IsMaximizedFlag());
  EXPECT_FALSE(Shown(ReaderControl::MaximizeButton));
  EXPECT_TRUE(Shown(ReaderControl::RestoreButton));
  uitest::Pump(100);  // the configure events of the maximised window
  // Those events carry the maximised size, which must not replace the rectangle the window returns
  // to.
  EXPECT_TRUE(SameRect(reader_->GetNormalRect(), kStoredRect));
  CloseReader();
  WindowPlacement stored = AppSettings::Instance().ReadWindowPlacement(false);
  // Closing while maximised writes the normal rectangle plus the flag. Storing the maximised size
  // instead would lose the place to restore to.
  EXPECT_TRUE(SameRect(UiRect{stored.left, stored.top, stored.right, stored.bottom}, kStoredRect));
  EXPECT_EQ(stored.maximized, 1);

  OpenReader();
  EXPECT_TRUE(reader_->IsZoomed());
  // Restored, it goes back to the normal rectangle and the flag is cleared.
  reader_->SendMessage(kWmSysCommand, kScRestore);
  // The flag is checked straight after the message, while the rectangle below is waited for, as
  // the geometry may follow later.
  EXPECT_FALSE(reader_->IsMaximizedFlag());
  EXPECT_TRUE(WindowAt(kStoredRect));
  EXPECT_TRUE(Shown(ReaderControl::MaximizeButton));
  EXPECT_FALSE(Shown(ReaderControl::RestoreButton));
  CloseReader();
  stored = AppSettings::Instance().ReadWindowPlacement(false);
  EXPECT_EQ(stored.maximized, 0);
}

TEST_F(ReaderWindowStructureTest, AlwaysOnTopSwapsItsTwoButtons) {
  OpenReader();
  EXPECT_TRUE(Shown(ReaderControl::MakeTopmostButton));
  EXPECT_FALSE(Shown(ReaderControl::LeaveTopmostButton));
  // Goes through the real button, so its click handling is tested along with the topmost state.
  ASSERT_TRUE(uitest::Click(*reader_, static_cast<int32_t>(ReaderControl::MakeTopmostButton)));
  uitest::Pump(20);
  EXPECT_TRUE(reader_->IsTopmost());
  EXPECT_TRUE(Shown(ReaderControl::LeaveTopmostButton));
  EXPECT_FALSE(Shown(ReaderControl::MakeTopmostButton));
  ASSERT_TRUE(uitest::Click(*reader_, static_cast<int32_t>(ReaderControl::LeaveTopmostButton)));
  uitest::Pump(20);
  EXPECT_FALSE(reader_->IsTopmost());
  EXPECT_TRUE(Shown(ReaderControl::MakeTopmostButton));
  EXPECT_FALSE(Shown(ReaderControl::LeaveTopmostButton));
}

// A window closed while its pages still load is gone for good; the
// bookshelf window takes its reading window with it.
TEST_F(ReaderWindowTest, TheWindowGoesWhileItsPagesLoadAndWithTheShelf) {
  OpenWindow();
  auto* reader = new ReaderWindow(window_.get());
  ASSERT_NE(reader->Create(0, L"lumvel", kMainWindowStyle, 0), 0u);
  reader->ShowWindow(true, true);
  // Nothing is pumped between showing and destroying, so the pages are still loading. The plain
  // pointer is not used after this call; the check below goes by class name.
  reader->DestroyWindow();
  // Gives late events of the page loads time to arrive while their window is already gone.
  uitest::Pump(1500);
  EXPECT_EQ(UiWindow::FindWindow(kReaderWindowClassName), nullptr);

  OpenReader();
  EXPECT_EQ(window_->GetReaderWindow(), nullptr);  // made here, not by the shelf
  DestroyWindow();
  // The reading window went with the bookshelf window, so the fixture's pointer must not be used
  // again.
  reader_ = nullptr;
  EXPECT_EQ(UiWindow::FindWindow(kReaderWindowClassName), nullptr);
}

}  // namespace
}  // namespace lumvel::test
