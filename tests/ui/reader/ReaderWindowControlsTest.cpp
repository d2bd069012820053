// The reading window's controls: zoom, full screen, keys, the font list,
// the appearance lists and theme options, and settings from the cloud.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cloud/SyncMessageSink.h"
#include "database/Database.h"
#include "database/SourceNames.h"
#include "foundation/StringUtil.h"
#include "tests/support/ReaderWindowFixture.h"
#include "ui/kit/UiApplication.h"
#include "ui/kit/UiControls.h"
#include "ui/kit/UiKeys.h"
#include "ui/kit/UiListView.h"

namespace lumvel::test {
namespace {

// A reading window that counts the page operations the keys ask for and
// can hold the font thread's report back.
class CountingReader : public ReaderWindow {
 public:
  using ReaderWindow::ReaderWindow;
  // These three overrides don't call the base class, so a key under test moves a counter and
  // neither loads a chapter nor touches the shelf.
  void RequestAddToShelf() override { ++addRequests; }
  void NextChapter() override { ++nextChapters; }
  void PreviousChapter() override { ++previousChapters; }
  // The font thread's report, once it arrived while held.
  void ReleaseFonts() {
    // The hold is dropped first, so a report that has not arrived yet will take the base class's
    // path. One that was swallowed won't come again, so the list is filled here instead.
    holdFonts = false;
    if (fontsHeld) FillFontList();
  }

  int addRequests = 0;
  int nextChapters = 0;
  int previousChapters = 0;
  // Has to be set before the window is created, or an early report could slip past it.
  bool holdFonts = false;
  bool fontsHeld = false;

 protected:
  intptr_t HandleCustomMessage(UiMessage& message, bool& handled) override {
    // A held report ends here: the base class never sees it, and just the flag remembers that it
    // came.
    if (message.id == WM_FONTS_READY && holdFonts) {
      fontsHeld = true;
      handled = true;
      return 0;
    }
    return ReaderWindow::HandleCustomMessage(message, handled);
  }
};

// A key released on `widget`'s window, as GTK delivers it.
void ReleaseKey(GtkWidget* widget, guint keyval, guint state) {
  GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
  // The toplevel has no GDK window until it is realised. The assertion leaves this helper only;
  // the calling test goes on.
  ASSERT_NE(window, nullptr);
  GdkEvent* event = gdk_event_new(GDK_KEY_RELEASE);
  // gdk_event_free drops a reference on the event's window. The event therefore takes one of its
  // own, or the widget's window would lose a reference that its owner still counts on.
  event->key.window = GDK_WINDOW(g_object_ref(window));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  event->key.state = state;
  // A fresh event carries no device, and GTK asks for one when it looks at grabs. Without a seat
  // the event goes out with none.
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
  if (seat) gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
  // The dispatch is synchronous: GTK's handlers have run before the event is freed on the next
  // line.
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// The tests drive a real window through its controls, keys and messages, then compare three
// places: the stored settings in BookshelfDb, the controls, and the page as scripts see it.
// Storage and controls are mostly checked at once, while page effects are waited for by pumping
// the message loop. counting_ and the fixture's reader_ point to the same window, so
// OpenCountingReader has to come before any other helper.
class ReaderWindowControlsTest : public ReaderWindowTest {
 protected:
  // The fixture's OpenReader with a counting window; `holdFonts` keeps the
  // appearance controls unready until ReleaseFonts.
  void OpenCountingReader(bool holdFonts = false) {
    // A main window that the test has already opened is kept.
    if (!window_) OpenWindow();
    counting_ = new CountingReader(window_.get());
    counting_->holdFonts = holdFonts;
    reader_ = counting_;
    ASSERT_NE(reader_->Create(0, L"lumvel", kMainWindowStyle, 0), 0u);
    reader_->RestorePlacement();
    reader_->ShowWindow(true, true);
    // Scripts can run in a view only once its document has loaded, so the tests may use these four
    // views as soon as this returns.
    for (int32_t id : {kReaderLoadingView, kReaderChapterListView, kReaderErrorView,
                       kReaderReadingView}) {
      ReaderBrowser* view = reader_->GetView(id);
      ASSERT_NE(view, nullptr) << id;
      ASSERT_TRUE(WaitForDocument(*view)) << id;
    }
    // With the report held the controls don't get ready, so waiting for them would run out the ten
    // seconds. Waiting for the held report instead makes sure that ReleaseFonts has something to
    // fill.
    if (holdFonts) {
      ASSERT_TRUE(uitest::PumpUntil([&] { return counting_->fontsHeld; }, 10000));
    } else {
      ASSERT_TRUE(uitest::PumpUntil([&] { return reader_->AreControlsReady(); }, 10000));
    }
  }

  template <typename T = UiControl>
  T* Find(ReaderControl id) {
    UiControl* control = reader_->GetPaintManager().FindControl(static_cast<int32_t>(id));
    return control ? control->As<T>() : nullptr;
  }

  // The item of `list` whose text is `text`; -1 for none.
  int32_t ItemOf(ReaderControl list, const std::wstring& text) {
    // A missing list also gives -1, the same answer as a missing text.
    UiCombo* combo = Find<UiCombo>(list);
    for (int32_t i = 0; combo && i < combo->GetCount(); ++i) {
      if (combo->GetItemAt(i)->GetText() == text) return i;
    }
    return -1;
  }

  UiControl* ThemeOption(const std::wstring& name) {
    const auto* options = reader_->GetPaintManager().GetOptionGroup(kThemeOptionGroup);
    if (options == nullptr) return nullptr;
    // Options are matched by their user data, which is the theme name as the database stores it,
    // and not by a visible label.
    for (UiControl* option : *options) {
      if (option->GetUserData() == name) return option;
    }
    return nullptr;
  }

  // A style of the reading page, as a script reads it.
  std::string PageStyle(const std::string& expression) {
    // String() turns a number, null or undefined into text, so the result can be compared as a
    // string whatever the expression gives.
    return RunInView(kReaderReadingView, "return String(" + expression + ");").asString();
  }

  // Records every setZoom the reading page gets (as its text argument).
  void RecordPageZoom() {
    // The page's own function is saved once. On a second call a plain save would store the wrapper
    // itself, which would then call itself without end. The wrapper still calls the real function,
    // so the page zooms and reports back as usual.
    RunInView(kReaderReadingView,
              "window.zooms = [];"
              "if (!window.realSetZoom) window.realSetZoom = setZoom;"
              "setZoom = function (r) { zooms.push(String(r)); return realSetZoom(r); };"
              "return true;");
  }
  std::string LastPageZoom() {
    return RunInView(kReaderReadingView, "return zooms.length ? zooms[zooms.length - 1] : '';")
        .asString();
  }

  CountingReader* counting_ = nullptr;  // reader_, deletes itself
};

// The zoom is stored per book, so the test needs a book row and makes that book the window's
// current one without loading any chapter.
TEST_F(ReaderWindowControlsTest, ZoomStepsStopAtTheLimitsAndTheStoredZoomReachesThePage) {
  BookRecord book;
  book.Source = kLocalImportSourceName;
  book.BookId = L"Z1";
  book.Title = L"Pictures";
  ASSERT_TRUE(BookshelfDb::Instance().StoreBook(book));
  OpenCountingReader();
  ASSERT_TRUE(reader_->SetBookForTesting(kLocalImportSourceName, L"Z1"));
  reader_->ShowView(kReaderReadingView);
  RecordPageZoom();
  UiCombo* list = Find<UiCombo>(ReaderControl::ZoomList);
  ASSERT_NE(list, nullptr);
  auto stored = [] { return BookshelfDb::Instance().GetBookZoom(kLocalImportSourceName, L"Z1"); };

  struct Case {
    const char* what;
    int32_t stored;
    float pageFactor;  // the page's last report; 0 for none
    bool in;
    int32_t expected;  // the stored zoom afterwards
    bool sent;         // the page gets it
  };
  // A step is 10 points, held between 30 and 300: 295 + 10 = 305 becomes 300, and 35 - 10 = 25
  // becomes 30. A stored 0 means no zoom of the book's own, so the step starts from the page's
  // report: 1.2 is 120, giving 130. The order matters: the last case stores 45 while the page is
  // still at 40 from the case before, and the expected 35 shows that the stored value wins.
  const Case cases[] = {
      {"in from 295", 295, 0, true, 300, true},
      {"in at 300", 300, 0, true, 300, false},
      {"out from 35", 35, 0, false, 30, true},
      {"out at 30", 30, 0, false, 30, false},
      {"in from the page's zoom", 0, 1.2f, true, 130, true},
      {"out from the page's zoom", 0, 0.5f, false, 40, true},
      {"out to 35", 45, 0, false, 35, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(BookshelfDb::Instance().SetBookZoom(kLocalImportSourceName, L"Z1", c.stored));
    if (c.pageFactor != 0) reader_->OnPageZoom(c.pageFactor);
    // Read after OnPageZoom, because a report from the page changes the list's text too.
    const std::wstring textBefore = list->GetText();
    // Emptied before the click, so that a factor sent by an earlier case can't satisfy the wait
    // below.
    RunInView(kReaderReadingView, "zooms = []; return true;");
    if (c.in) {
      ASSERT_TRUE(uitest::Click(*reader_, static_cast<int32_t>(ReaderControl::ZoomInButton)));
    } else {
      ASSERT_TRUE(uitest::Click(*reader_, static_cast<int32_t>(ReaderControl::ZoomOutButton)));
    }
    EXPECT_EQ(stored(), c.expected);
    if (c.sent) {
      char factor[16];
      // The page gets the factor as text with two decimals: 130 gives "1.30" and 300 gives "3.00".
      std::snprintf(factor, sizeof factor, "%.2f", c.expected / 100.0);
      EXPECT_TRUE(uitest::PumpUntil([&] { return LastPageZoom() == factor; }, 3000))
          << LastPageZoom();
      // The page reports the zoom it took, and the list shows it.
      EXPECT_TRUE(uitest::PumpUntil([&] { return reader_->GetPageZoom() == c.expected; }, 3000))
          << reader_->GetPageZoom();
      EXPECT_EQ(list->GetText(), IntToString(c.expected) + L"%");
    } else {
      EXPECT_EQ(list->GetText(), textBefore);
    }
  }

  // A fitting factor out of range is held at the limit and sent back.
  for (const auto& [factor, percent] : {std::pair{3.5f, 300}, std::pair{0.2f, 30}}) {
    SCOPED_TRACE(percent);
    RunInView(kReaderReadingView, "zooms = []; return true;");
    reader_->OnPageZoom(factor);
    // The held value shows at once, 3.5 as 300 and 0.2 as 30. The corrected factor reaches the
    // page later and is waited for.
    EXPECT_EQ(reader_->GetPageZoom(), percent);
    EXPECT_EQ(list->GetText(), IntToString(percent) + L"%");
    const std::string sent = percent == 300 ? "3.00" : "0.30";
    EXPECT_TRUE(uitest::PumpUntil([&] { return LastPageZoom() == sent; }, 3000)) << LastPageZoom();
  }
  // A preset chosen from the list is stored and sent.
  RunInView(kReaderReadingView, "zooms = []; return true;");
  ASSERT_TRUE(uitest::ChooseItem(list, ItemOf(ReaderControl::ZoomList, L"150%")));
  EXPECT_EQ(stored(), 150);
  EXPECT_TRUE(uitest::PumpUntil([&] { return LastPageZoom() == "1.50"; }, 3000)) << LastPageZoom();
}

TEST_F(ReaderWindowControlsTest, FullScreenHidesTheBarsAndGivesBackTheWindowAsItWas) {
  OpenCountingReader();
  reader_->ShowView(kReaderReadingView);
  // Taken once, before the first round. Both rounds are measured against it, so each has to leave
  // the window in its normal place.
  const UiRect normal = reader_->GetWindowRect();
  const UiSize screen = UiApplication::Instance().GetScreenSize();
  const UiRect whole{0, 0, screen.cx, screen.cy};
  const ReaderControl bars[] = {ReaderControl::CaptionRow, ReaderControl::ToolBar,
                                ReaderControl::StatusStrip};
  auto barsShown = [&](bool shown) {
    for (ReaderControl id : bars) {
      // A bar that can't be found fails both questions; otherwise a missing control would pass as
      // hidden.
      if (Find(id) == nullptr || Find(id)->IsVisible() != shown) return false;
    }
    return true;
  };
  for (bool fromMaximized : {false, true}) {
    SCOPED_TRACE(fromMaximized ? "from maximised" : "from the normal window");
    if (fromMaximized) {
      reader_->SendMessage(kWmSysCommand, kScMaximize);
      ASSERT_TRUE(reader_->IsMaximizedFlag());
    }
    ASSERT_TRUE(uitest::Click(*reader_, static_cast<int32_t>(ReaderControl::FullScreenButton)));
    EXPECT_TRUE(reader_->IsFullScreen());
    EXPECT_TRUE(barsShown(false));
    EXPECT_EQ(PageStyle("document.getElementById('escHint').style.display"), "block");
    // The window system may apply the new size later, so the rectangle is waited for, while the
    // flag and the bars are checked straight after the click.
    EXPECT_TRUE(uitest::PumpUntil([&] { return reader_->GetWindowRect() == whole; }, 3000));
    // The rectangle and state full screen is left for stay.
    EXPECT_EQ(reader_->GetNormalRect(), normal);
    EXPECT_EQ(reader_->IsMaximizedFlag(), fromMaximized);

    // The button sits on the tool bar, which is hidden now, so full screen is left by a direct
    // call.
    reader_->ToggleFullScreen();
    EXPECT_FALSE(reader_->IsFullScreen());
    EXPECT_TRUE(barsShown(true));
    if (fromMaximized) {
      EXPECT_TRUE(reader_->IsZoomed());
      EXPECT_TRUE(reader_->IsMaximizedFlag());
      // Leaving full screen gives back the maximised window, not the normal one. It takes this
      // restore before the rectangle can equal the first one.
      reader_->SendMessage(kWmSysCommand, kScRestore);
    }
    EXPECT_TRUE(uitest::PumpUntil([&] { return reader_->GetWindowRect() == normal; }, 3000));
    EXPECT_EQ(reader_->GetNormalRect(), normal);
    EXPECT_FALSE(reader_->IsMaximizedFlag());
  }
}

TEST_F(ReaderWindowControlsTest, KeysReachTheWindowAndThePageOnceEach) {
  OpenCountingReader();
  reader_->ShowView(kReaderReadingView);
  UiControl* button = Find(ReaderControl::FullScreenButton);
  ASSERT_NE(button, nullptr);
  // With the keyboard on a tool-bar button the window takes the keys.
  ASSERT_TRUE(uitest::PressKey(button, 'D'));
  // D without Ctrl must not count as the shortcut.
  EXPECT_EQ(counting_->addRequests, 0);
  ASSERT_TRUE(uitest::PressKey(button, 'D', kKeyModControl));
  EXPECT_EQ(counting_->addRequests, 1);
  ASSERT_TRUE(uitest::PressKey(button, kVkEscape));
  // Escape leaves full screen but must not enter it, as a plain toggle would.
  EXPECT_FALSE(reader_->IsFullScreen());
  ASSERT_TRUE(uitest::PressKey(button, kVkF11));
  EXPECT_TRUE(reader_->IsFullScreen());
  // Sent to the window itself, since the tool-bar button is hidden in full screen.
  ASSERT_TRUE(uitest::PressKey(*reader_, kVkEscape));
  EXPECT_FALSE(reader_->IsFullScreen());

  // With the keyboard on the page, the page's keys reach it and the reading
  // keys act once, on their release.
  ReaderBrowser* reading = reader_->GetReadingBrowser();
  ASSERT_TRUE(uitest::PressKey(reading, kVkRight));
  EXPECT_EQ(counting_->nextChapters, 1);
  ASSERT_TRUE(uitest::PressKey(reading, kVkLeft));
  EXPECT_EQ(counting_->previousChapters, 1);
  GtkWidget* page = GTK_WIDGET(reading->GetControlInterface());
  ASSERT_TRUE(uitest::PressKey(reading, kVkF11));
  ReleaseKey(page, GDK_KEY_F11, 0);
  // F11 toggles, so if press and release both acted, the window would already be out of full
  // screen again.
  EXPECT_TRUE(reader_->IsFullScreen());
  ASSERT_TRUE(uitest::PressKey(reading, kVkEscape));
  ReleaseKey(page, GDK_KEY_Escape, 0);
  EXPECT_FALSE(reader_->IsFullScreen());
  ASSERT_TRUE(uitest::PressKey(reading, 'D', kKeyModControl));
  ReleaseKey(page, GDK_KEY_d, GDK_CONTROL_MASK);
  // One request came from the button and one from the page; a key handled twice would make it
  // three.
  EXPECT_EQ(counting_->addRequests, 2);
}

// While the font report is held, a choice in a list or a theme option must leave the page, the
// stored settings and the revision alone. Once the report is released, the same choices have to
// reach all three.
TEST_F(ReaderWindowControlsTest, ListsChangeNothingUntilTheFontListIsFilled) {
  BookshelfDb& db = BookshelfDb::Instance();
  // A known mark: a change made through the window writes a new revision, so finding this one
  // again shows that nothing was stored for the sync.
  db.SetSettingsRevision(L"rev-0");
  OpenCountingReader(true);
  reader_->ShowView(kReaderReadingView);
  UiCombo* sizes = Find<UiCombo>(ReaderControl::FontSizeList);
  ASSERT_NE(sizes, nullptr);
  EXPECT_FALSE(sizes->IsEnabled());
  EXPECT_FALSE(reader_->AreControlsReady());
  const std::string sizeBefore = PageStyle("document.getElementById('content').style.fontSize");
  ASSERT_TRUE(uitest::ChooseItem(sizes, ItemOf(ReaderControl::FontSizeList, L"28")));
  UiControl* night = ThemeOption(L"夜间");
  ASSERT_NE(night, nullptr);
  night->Select(true);
  // There is no event to wait for when nothing should happen, so a wrong change gets this time to
  // reach the page.
  uitest::Pump(100);
  EXPECT_EQ(PageStyle("document.getElementById('content').style.fontSize"), sizeBefore);
  // Guards the comparison above, which would prove nothing if the page had started at 28px.
  EXPECT_NE(PageStyle("document.getElementById('content').style.fontSize"), "28px");
  EXPECT_EQ(db.GetFontSize(), L"20");
  EXPECT_EQ(db.GetTheme(), L"灰白");
  EXPECT_EQ(db.GetSettingsRevision(), L"rev-0");

  counting_->ReleaseFonts();
  EXPECT_TRUE(reader_->AreControlsReady());
  EXPECT_TRUE(sizes->IsEnabled());
  EXPECT_TRUE(night->IsEnabled());
  // The lists show what acts: the stored settings.
  EXPECT_EQ(sizes->GetText(), L"20");
  // The option was selected by hand while the controls were held; filling the lists sets it back
  // to the stored theme.
  EXPECT_FALSE(night->IsSelected());
  ASSERT_TRUE(uitest::ChooseItem(sizes, ItemOf(ReaderControl::FontSizeList, L"28")));
  EXPECT_TRUE(uitest::PumpUntil(
      [&] { return PageStyle("document.getElementById('content').style.fontSize") == "28px"; }));
  EXPECT_EQ(db.GetFontSize(), L"28");
  // Kept so that the theme's change can be told apart from the font size's: each has to write a
  // revision of its own.
  const std::wstring revision = db.GetSettingsRevision();
  EXPECT_NE(revision, L"rev-0");  // a new revision goes to the sync
  ASSERT_TRUE(uitest::Click(night));
  EXPECT_EQ(db.GetTheme(), L"夜间");
  EXPECT_TRUE(uitest::PumpUntil([&] {
    return PageStyle("document.body.style.backgroundColor") == "rgb(77, 68, 62)";
  }));
  EXPECT_NE(db.GetSettingsRevision(), revision);
}

// The sync client's part is played by writing the settings and posting the message it would send.
// The window must then show them without writing a revision, since that would send the cloud's own
// settings back up.
TEST_F(ReaderWindowControlsTest, SettingsFromTheCloudChangeTheListsAndThePageWithoutAnUpload) {
  OpenCountingReader();
  reader_->ShowView(kReaderReadingView);
  BookshelfDb& db = BookshelfDb::Instance();
  // What the sync client stores before it tells the window.
  db.SetFontFamily(L"serif");
  db.SetFontSize(L"16");
  db.SetScrollSpeed(L"45");
  db.SetPageTurnInterval(L"10");
  db.SetTheme(L"草绿");
  db.SetLineSpacing(L"200");
  db.SetSettingsRevision(L"from-cloud");
  ASSERT_TRUE(reader_->PostMessage(WM_ACCOUNT_PROFILE_READY));
  auto content = [&](const std::string& property) {
    return PageStyle("document.getElementById('content').style." + property);
  };
  // Posting only queues the message, so the first style is waited for. The others are read without
  // a wait and must have arrived by then.
  EXPECT_TRUE(uitest::PumpUntil([&] { return content("fontSize") == "16px"; }));
  EXPECT_EQ(content("fontFamily"), "serif");
  EXPECT_EQ(content("lineHeight"), "200%");
  EXPECT_EQ(PageStyle("document.body.style.backgroundColor"), "rgb(224, 239, 213)");
  // The lists show labels, not the stored values: "serif" appears as "Serif", speed 45 as a word,
  // and interval 10 with its unit.
  EXPECT_EQ(Find(ReaderControl::FontFamilyList)->GetText(), L"Serif");
  EXPECT_EQ(Find(ReaderControl::FontSizeList)->GetText(), L"16");
  EXPECT_EQ(Find(ReaderControl::ScrollSpeedList)->GetText(), L"快速");
  EXPECT_EQ(Find(ReaderControl::PageTurnList)->GetText(), L"10 秒");
  EXPECT_TRUE(ThemeOption(L"草绿")->IsSelected());
  EXPECT_EQ(db.GetSettingsRevision(), L"from-cloud");

  // Colours of its own: no theme option is chosen, the colour wins.
  db.SetBackgroundColor(L"#FF112233");
  ASSERT_TRUE(reader_->PostMessage(WM_ACCOUNT_PROFILE_READY));
  // The stored colour is alpha first, then red, green and blue in hex: 11, 22 and 33 are 17, 34
  // and 51. The green theme is still stored, yet this colour is what the page shows.
  EXPECT_TRUE(uitest::PumpUntil(
      [&] { return PageStyle("document.body.style.backgroundColor") == "rgb(17, 34, 51)"; }));
  EXPECT_EQ(reader_->GetPaintManager().GetSelectedOption(kThemeOptionGroup), nullptr);
  EXPECT_EQ(db.GetSettingsRevision(), L"from-cloud");

  // The window's own changes are sent again afterwards.
  ASSERT_TRUE(uitest::ChooseItem(Find(ReaderControl::FontSizeList),
                                 ItemOf(ReaderControl::FontSizeList, L"22")));
  // Applying the cloud's settings must not leave the window silent: a choice made by the user
  // writes a new revision again.
  EXPECT_NE(db.GetSettingsRevision(), L"from-cloud");
}

TEST_F(ReaderWindowControlsTest, TheFontListHeadsWithTheTwoFixedNamesAndHoldsEachFamilyOnce) {
  OpenCountingReader();
  const std::vector<std::wstring> enumerated = reader_->GetFontNames();
  EXPECT_FALSE(enumerated.empty());
  for (const std::wstring& name : enumerated) EXPECT_NE(name[0], L'@');
  // A vertical variant before or after its family gives one entry.
  reader_->AddFontName(L"@Vertical Face");
  reader_->AddFontName(L"Vertical Face");
  reader_->AddFontName(L"Upright Face");
  reader_->AddFontName(L"@Upright Face");
  reader_->AddFontName(L"楷体");
  // The list was already filled while the window opened, so this is a second fill. The counts of
  // one below also show that it replaces the entries and doesn't append to them.
  reader_->FillFontList();
  UiCombo* list = Find<UiCombo>(ReaderControl::FontFamilyList);
  ASSERT_NE(list, nullptr);
  std::vector<std::wstring> texts;
  for (int32_t i = 0; i < list->GetCount(); ++i) texts.push_back(list->GetItemAt(i)->GetText());
  // Two fixed names and three added families make five; the assertion also keeps the indexing
  // below within range.
  ASSERT_GE(texts.size(), 5u);
  EXPECT_EQ(texts[0], L"Sans");
  EXPECT_EQ(texts[1], L"Serif");
  EXPECT_EQ(texts[2], L"楷体");  // other scripts before Latin names
  for (const wchar_t* name : {L"Vertical Face", L"Upright Face", L"Sans", L"Serif"}) {
    EXPECT_EQ(std::count(texts.begin(), texts.end(), name), 1) << WideToUtf8(name);
  }
  EXPECT_EQ(std::count(texts.begin(), texts.end(), L"@Vertical Face"), 0);
  // The stored family (the default) is chosen.
  EXPECT_EQ(list->GetCurSel(), 0);
  EXPECT_EQ(list->GetText(), L"Sans");
}

}  // namespace
}  // namespace lumvel::test
