// The reading appearance dialog over a real reading window: every choice
// reaches the reading page and the database at once; leaving keeps the
// changes (a new revision, uploaded) or puts the opening look back, and the
// window's own close asks the same question as the close buttons.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "cloud/SyncClient.h"
#include "cloud/UserAccount.h"
#include "database/Database.h"
#include "tests/support/FakeService.h"
#include "tests/support/ReaderWindowFixture.h"
#include "tests/support/Screenshot.h"
#include "tests/support/SourcesTestSupport.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/kit/UiControls.h"
#include "ui/kit/UiListView.h"
#include "ui/reader/ReadingAppearanceDialog.h"

namespace lumvel::test {
namespace {

using Ac = ReadingAppearanceControl;

// The page gives colours back in rgb() form, so D2, B4 and 8C are expected as rgb(210, 180, 140);
// the leading FF has no part in that text.
constexpr int32_t kSwatch = 132;     // #FFD2B48C
constexpr int32_t kBlackText = 113;  // #FF000000
constexpr int32_t kNightTheme = 112;

// A test opens the reading page, then hands RunDialog a function that works the dialog while it is
// shown. The effects are read in three places: the page's inline styles through script, the
// database, and the theme options of the reading window itself.
class ReadingAppearanceDialogTest : public ReaderWindowTest {
 protected:
  // The reading window and the main window go before the user is reset, and the base class cleans
  // up last. Only a test that signed in sets signedIn_, so the others leave the account alone.
  void TearDown() override {
    CloseReader();
    DestroyWindow();
    if (signedIn_) UserAccount::Instance().SetUser(L"", L"", L"", 0, 0, 0);
    ReaderWindowTest::TearDown();
  }

  void OpenReadingPage() {
    OpenReader();
    reader_->ShowView(kReaderReadingView);
    // The page's controls become ready some time after the view is shown, so the wait lets events
    // run for up to 15 seconds. A failed ASSERT returns from this helper alone, not from the test
    // that called it.
    ASSERT_TRUE(uitest::PumpUntil([&] { return reader_->AreControlsReady(); }, 15000));
  }

  // Runs a script in the reading view and wraps the value in String(), so that a missing value
  // also comes back as text. The callers read inline styles, that is, what was set on the element
  // itself and not the computed result.
  std::string PageStyle(const std::string& expression) {
    return RunInView(kReaderReadingView, "return String(" + expression + ");").asString();
  }
  std::string BodyColour() { return PageStyle("document.body.style.backgroundColor"); }
  std::string BodyPicture() { return PageStyle("document.body.style.backgroundImage"); }
  std::string LineHeight() {
    return PageStyle("document.getElementById('content').style.lineHeight");
  }
  std::string TextWidth() { return PageStyle("document.getElementById('txtbox').style.width"); }
  std::string TextColour() { return PageStyle("document.getElementById('txtbox').style.color"); }

  // Waits until the page's `read` gives `expected`.
  bool PageShows(const std::function<std::string()>& read, const std::string& expected) {
    // The page follows a change with a delay, so the value is read again and again until it
    // matches or 5 seconds have passed. A plain comparison right after a click could still see the
    // old look.
    return uitest::PumpUntil([&] { return read() == expected; }, 5000);
  }

  // Opens the dialog through the reading window's button; `inside` runs
  // while it is shown, then `button` is clicked (kLeaveOpen: `inside`
  // leaves it itself).
  void RunDialog(int32_t button, const std::function<void(ReadingAppearanceDialog&)>& inside) {
    bool shown = false;
    // The handler has to be armed before the click below, because it works on the next modal
    // window to appear. It records in `shown` that the window really was the appearance dialog,
    // which is checked at the end.
    uitest::AnswerNextModal(button, [inside, &shown](UiWindow& window) {
      auto* dialog = dynamic_cast<ReadingAppearanceDialog*>(&window);
      ASSERT_NE(dialog, nullptr);
      shown = true;
      inside(*dialog);
    });
    ASSERT_TRUE(uitest::Click(*reader_, static_cast<int32_t>(ReaderControl::AppearanceButton)));
    // The wait is for the window class to disappear, so it ends the same way whether `button` or
    // `inside` closed the dialog. Checks placed after RunDialog therefore see the state after
    // leaving.
    ASSERT_TRUE(uitest::PumpUntil(
        [] { return UiWindow::FindWindow(L"LumvelReadingAppearance") == nullptr; }));
    EXPECT_TRUE(shown) << "the appearance button showed no dialog";
  }

  static UiControl* In(ReadingAppearanceDialog& dialog, int32_t id) {
    return dialog.GetPaintManager().FindControl(id);
  }
  // Finds a row by the stored value in its user data, not by the text on display: the value is
  // "200" where the list would show a percent sign. The result is -1 when no row holds the value.
  static int32_t RowOf(ReadingAppearanceDialog& dialog, Ac list, const std::wstring& value) {
    auto* combo = In(dialog, static_cast<int32_t>(list))->As<UiCombo>();
    for (int32_t i = 0; i < combo->GetCount(); ++i) {
      if (combo->GetItemAt(i)->GetUserData() == value) return i;
    }
    return -1;
  }
  // Gives 0 when nothing in the group is selected, which is how the tests below express "no
  // option".
  static int32_t SelectedId(ReadingAppearanceDialog& dialog, const wchar_t* group) {
    UiControl* option = dialog.GetPaintManager().GetSelectedOption(group);
    return option != nullptr ? option->GetId() : 0;
  }
  // Looks among the reading window's own theme options, not the dialog's, to show that the two
  // stay in step. The result is null when no option carries the name.
  UiControl* ReaderTheme(const std::wstring& name) {
    for (UiControl* option : *reader_->GetPaintManager().GetOptionGroup(kThemeOptionGroup)) {
      if (option->GetUserData() == name) return option;
    }
    return nullptr;
  }

  bool signedIn_ = false;
};

// The order of preparation matters: the fake service must be running before its address is set,
// and the user's database must be open with its tables before the window and the sync use it.
TEST_F(ReadingAppearanceDialogTest, EachChoiceReachesThePageAtOnceAndKeepingUploadsANewRevision) {
  FakeService service;
  ASSERT_TRUE(service.Start());
  ASSERT_TRUE(SetServiceBase(ServiceBase::Sync, service.BaseUrl()));
  UserAccount::Instance().SetUser(L"u7", L"读者", L"token", 0, 0, 0);
  signedIn_ = true;
  BookshelfDb& db = BookshelfDb::Instance();
  // The database is one shared instance, so it is closed and opened again on the signed-in user's
  // file.
  db.Close();
  db.Open(UserDatabasePath(L"u7"));
  ASSERT_TRUE(db.IsOpen());
  db.CreateSchema();
  // A recognisable revision: as long as it is still there, the dialog has not produced a new one.
  db.SetSettingsRevision(L"rev-open");
  OpenReadingPage();
  SyncClient& sync = SyncClient::Instance();
  sync.LoadLocalShelf();
  sync.StartSync();
  // The opening sync has to be over before the dialog is used, or its own traffic would mix with
  // what the dialog sends.
  ASSERT_TRUE(
      uitest::PumpUntil([&] { return !sync.IsSyncRunning() && !sync.IsUploading(); }, 15000));
  ASSERT_TRUE(service.WaitForRequests(fake_path::kFinished, 1));
  // Settings requests made up to here are the baseline; the check further down waits for one more
  // than this number.
  const size_t putsBefore = service.CountOf(fake_path::kSettingsPut);

  RunDialog(static_cast<int32_t>(Ac::KeepButton), [&](ReadingAppearanceDialog& dialog) {
    // One click on a theme must reach the page, the database and the reading window's matching
    // option, and the picture text then says that the background comes from the theme.
    ASSERT_TRUE(uitest::Click(In(dialog, kNightTheme)));
    EXPECT_TRUE(PageShows([&] { return BodyColour(); }, "rgb(77, 68, 62)"));
    EXPECT_EQ(db.GetTheme(), L"夜间");
    EXPECT_TRUE(ReaderTheme(L"夜间")->IsSelected());
    EXPECT_EQ(In(dialog, static_cast<int32_t>(Ac::PictureText))->GetText(), kThemeBackgroundText);

    ASSERT_TRUE(uitest::ChooseItem(In(dialog, static_cast<int32_t>(Ac::LineSpacingList)),
                                   RowOf(dialog, Ac::LineSpacingList, L"200")));
    EXPECT_TRUE(PageShows([&] { return LineHeight(); }, "200%"));
    ASSERT_TRUE(uitest::ChooseItem(In(dialog, static_cast<int32_t>(Ac::TextWidthList)),
                                   RowOf(dialog, Ac::TextWidthList, L"60")));
    EXPECT_TRUE(PageShows([&] { return TextWidth(); }, "60%"));

    // A text colour of one's own no longer matches a theme, so the theme selection is cleared in
    // the dialog (0) and in the reading window as well.
    ASSERT_TRUE(uitest::Click(In(dialog, kBlackText)));
    EXPECT_TRUE(PageShows([&] { return TextColour(); }, "rgb(0, 0, 0)"));
    EXPECT_EQ(SelectedId(dialog, kAppearanceThemeGroup), 0);
    EXPECT_FALSE(ReaderTheme(L"夜间")->IsSelected());

    // The swatch replaces the night theme's background, while the black text chosen just before
    // stays, as the font colour check after the dialog shows.
    ASSERT_TRUE(uitest::Click(In(dialog, kSwatch)));
    EXPECT_TRUE(PageShows([&] { return BodyColour(); }, "rgb(210, 180, 140)"));
    EXPECT_EQ(db.GetBackgroundColor(), L"#FFD2B48C");
    EXPECT_TRUE(dialog.IsDirty());
    // Nothing is sent before the dialog is left.
    EXPECT_EQ(db.GetSettingsRevision(), L"rev-open");
  });

  EXPECT_EQ(db.GetFontColor(), L"#FF000000");
  EXPECT_EQ(db.GetLineSpacing(), L"200");
  EXPECT_EQ(db.GetTextWidth(), L"60");
  // Keeping must replace the marker with a new, non-empty revision. The same revision has to
  // appear as the guid of the uploaded settings, which ties the upload to what the database holds.
  const std::wstring revision = db.GetSettingsRevision();
  EXPECT_NE(revision, L"rev-open");
  EXPECT_FALSE(revision.empty());
  ASSERT_TRUE(service.WaitForRequests(fake_path::kSettingsPut, putsBefore + 1));
  // The last settings request is the one to examine, since earlier ones may belong to the opening
  // sync.
  const Json::Value sent = service.RequestsTo(fake_path::kSettingsPut).back().JsonParam("json");
  EXPECT_EQ(sent["guid"].asString(), WideToUtf8(revision));
  EXPECT_EQ(sent["bgColor"].asString(), "#FFD2B48C");
  EXPECT_EQ(sent["lineHeight"].asString(), "200");
  EXPECT_EQ(sent["textWidth"].asString(), "60");
  // The fake service is a local of this test and ends with it, so the upload must finish while
  // there is still something to answer it.
  ASSERT_TRUE(uitest::PumpUntil([&] { return !sync.IsUploading(); }, 10000));
}

// Every way out but the keep button asks once something changed; "no"
// puts the opening look back on the page and in the database.
TEST_F(ReadingAppearanceDialogTest, LeavingAsksAndKeepsOrRestoresTheOpeningLook) {
  // The four cases pair both ways of closing with both answers, so that neither way can treat an
  // answer differently from the other.
  struct Case {
    const char* what;
    bool caption;  // the window's own close, else button 102
    bool keep;     // the answer to the question
  };
  const Case cases[] = {
      {"close button, no", false, false},
      {"caption close, no", true, false},
      {"close button, yes", false, true},
      {"caption close, yes", true, true},
  };
  OpenReadingPage();
  BookshelfDb& db = BookshelfDb::Instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one reading window, and a case that keeps its changes leaves them in the
    // database. Each round therefore writes the full opening look again, reloads it into the page
    // and waits for the theme's colour before going on.
    db.SetTheme(L"草绿");
    db.SetBackgroundColor(L"");
    db.SetBackgroundImage(L"");
    db.SetFontColor(L"");
    db.SetLineSpacing(L"150");
    db.SetTextWidth(L"80");
    db.SetSettingsRevision(L"rev-open");
    reader_->ReloadReadingSettings();
    ASSERT_TRUE(PageShows([&] { return BodyColour(); }, "rgb(224, 239, 213)"));
    // Empties the log, so that the count after the dialog covers this case alone.
    uitest::TakeModalLog();

    bool restored = false;
    bool kept = false;
    // No button is clicked by RunDialog here, as the function itself must close the dialog in the
    // way the case asks for.
    RunDialog(uitest::kLeaveOpen, [&](ReadingAppearanceDialog& dialog) {
      EXPECT_EQ(SelectedId(dialog, kAppearanceThemeGroup), 110);
      ASSERT_TRUE(uitest::Click(In(dialog, kSwatch)));
      ASSERT_TRUE(uitest::ChooseItem(In(dialog, static_cast<int32_t>(Ac::LineSpacingList)),
                                     RowOf(dialog, Ac::LineSpacingList, L"250")));
      EXPECT_TRUE(PageShows([&] { return BodyColour(); }, "rgb(210, 180, 140)"));
      EXPECT_TRUE(PageShows([&] { return LineHeight(); }, "250%"));
      EXPECT_FALSE(ReaderTheme(L"草绿")->IsSelected());
      // The answer is armed before the close is attempted, because the question appears as a modal
      // window during that close. "Yes" stands for the OK button and "no" for the cancel button.
      uitest::AnswerNextModal(
          ControlId(c.keep ? MessageDialogControl::OkButton : MessageDialogControl::CancelButton));
      if (c.caption) {
        gtk_window_close(dialog.GetGtkWindow());
      } else {
        ASSERT_TRUE(uitest::Click(In(dialog, static_cast<int32_t>(Ac::CloseButtonB))));
      }
      // The window is gone at this point, but the dialog object can still be asked for its outcome
      // inside this function. The two results are copied to locals for the checks that follow it.
      ASSERT_TRUE(uitest::PumpUntil([&] { return !dialog.IsWindow(); }));
      restored = dialog.Restored();
      kept = dialog.Kept();
    });
    const std::vector<uitest::ModalRecord> log = uitest::TakeModalLog();
    // Two modal windows are expected, in order of appearance: entry 0 is the appearance dialog and
    // entry 1 the question.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].className, L"LumvelMessageDialog");
    EXPECT_EQ(kept, c.keep);
    EXPECT_EQ(restored, !c.keep);
    // After "yes" the page already has the kept colour and can be compared directly. After "no"
    // the old look has to travel back to the page, so those checks wait.
    if (c.keep) {
      EXPECT_EQ(db.GetBackgroundColor(), L"#FFD2B48C");
      EXPECT_EQ(db.GetLineSpacing(), L"250");
      EXPECT_NE(db.GetSettingsRevision(), L"rev-open");
      EXPECT_EQ(BodyColour(), "rgb(210, 180, 140)");
    } else {
      EXPECT_EQ(db.GetBackgroundColor(), L"");
      EXPECT_EQ(db.GetLineSpacing(), L"150");
      EXPECT_EQ(db.GetTheme(), L"草绿");
      EXPECT_EQ(db.GetSettingsRevision(), L"rev-open");
      EXPECT_TRUE(PageShows([&] { return BodyColour(); }, "rgb(224, 239, 213)"));
      EXPECT_TRUE(PageShows([&] { return LineHeight(); }, "150%"));
      EXPECT_TRUE(ReaderTheme(L"草绿")->IsSelected());
    }
  }
}

// With nothing changed, both ways of closing must leave at once. No answer is armed, and a log of
// exactly one entry, the dialog itself, shows that no question came up.
TEST_F(ReadingAppearanceDialogTest, LeavingUntouchedAsksNothingAndChangesNothing) {
  OpenReadingPage();
  BookshelfDb& db = BookshelfDb::Instance();
  db.SetSettingsRevision(L"rev-open");
  for (bool caption : {false, true}) {
    SCOPED_TRACE(caption ? "caption close" : "close button");
    uitest::TakeModalLog();
    RunDialog(uitest::kLeaveOpen, [&](ReadingAppearanceDialog& dialog) {
      if (caption) {
        gtk_window_close(dialog.GetGtkWindow());
      } else {
        ASSERT_TRUE(uitest::Click(In(dialog, static_cast<int32_t>(Ac::CloseButtonB))));
      }
    });
    EXPECT_EQ(uitest::TakeModalLog().size(), 1u);
    EXPECT_EQ(db.GetSettingsRevision(), L"rev-open");
  }
}

// What the dialog selects for the stored appearance it finds.
TEST_F(ReadingAppearanceDialogTest, OpensOnTheStoredAppearance) {
  struct Case {
    const char* what;
    std::wstring theme, backgroundColor, backgroundImage, fontColor;
    // These are control ids, with 0 for a group in which nothing is selected.
    int32_t theme_id, swatch, textColour;
    std::wstring pictureText;
  };
  // A stored colour, picture or text colour leaves the theme group without a selection, even
  // though a theme name is stored too. Values that match no option fall back to a fixed one:
  // #FF010203 selects swatch 120, #FF123456 text colour 118, and an unknown theme name 107.
  const Case cases[] = {
      {"a stored theme", L"夜间", L"", L"", L"", kNightTheme, 0, 0, kThemeBackgroundText},
      {"an unknown theme", L"紫色", L"", L"", L"", 107, 0, 0, kThemeBackgroundText},
      {"a swatch's colour", L"灰白", L"#FFD2B48C", L"", L"", 0, kSwatch, 0, L""},
      {"a colour of no swatch", L"灰白", L"#FF010203", L"", L"", 0, 120, 0, L""},
      {"only a picture", L"灰白", L"", L"/tmp/bg.png", L"", 0, 0, 0, L"/tmp/bg.png"},
      {"a text colour of no option", L"灰白", L"", L"", L"#FF123456", 0, 0, 118, L""},
      {"a text colour of an option", L"灰白", L"", L"", L"#FF000000", 0, 0, kBlackText, L""},
  };
  OpenReadingPage();
  BookshelfDb& db = BookshelfDb::Instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The values go into the database alone and the page is not reloaded, so the dialog is tested
    // on what is stored there.
    db.SetTheme(c.theme);
    db.SetBackgroundColor(c.backgroundColor);
    db.SetBackgroundImage(c.backgroundImage);
    db.SetFontColor(c.fontColor);
    db.SetLineSpacing(L"180");
    db.SetTextWidth(L"13");  // no row: the list keeps its text
    RunDialog(static_cast<int32_t>(Ac::CloseButtonB), [&](ReadingAppearanceDialog& dialog) {
      EXPECT_EQ(SelectedId(dialog, kAppearanceThemeGroup), c.theme_id);
      EXPECT_EQ(SelectedId(dialog, kAppearanceSwatchGroup), c.swatch);
      EXPECT_EQ(SelectedId(dialog, kAppearanceTextColourGroup), c.textColour);
      EXPECT_EQ(In(dialog, static_cast<int32_t>(Ac::PictureText))->GetText(), c.pictureText);
      EXPECT_EQ(In(dialog, static_cast<int32_t>(Ac::LineSpacingList))->GetText(), L"180%");
      // The stored 13 matches no row, so the list still reads 80%. That difference must not count
      // as a change, which the next check confirms.
      EXPECT_EQ(In(dialog, static_cast<int32_t>(Ac::TextWidthList))->GetText(), L"80%");
      EXPECT_FALSE(dialog.IsDirty());
    });
  }
}

// A picture and a swatch exclude each other, in the database and on the page.
TEST_F(ReadingAppearanceDialogTest, APictureAndASwatchReplaceEachOther) {
  OpenReadingPage();
  BookshelfDb& db = BookshelfDb::Instance();
  // The checks look for this file name in the page's style and for the path in the database; they
  // do not depend on how the picture is drawn.
  const std::wstring picture = Utf8ToWide((dir_ / "backdrop.png").string());
  RunDialog(static_cast<int32_t>(Ac::KeepButton), [&](ReadingAppearanceDialog& dialog) {
    ASSERT_TRUE(uitest::Click(In(dialog, kSwatch)));
    EXPECT_TRUE(PageShows([&] { return BodyColour(); }, "rgb(210, 180, 140)"));
    // The picker's answer has to be waiting before the click, since the button opens the picker at
    // once.
    uitest::AnswerNextPicker({picture});
    ASSERT_TRUE(uitest::Click(In(dialog, static_cast<int32_t>(Ac::PictureButton))));
    EXPECT_EQ(db.GetBackgroundImage(), picture);
    EXPECT_EQ(db.GetBackgroundColor(), L"");
    EXPECT_EQ(In(dialog, static_cast<int32_t>(Ac::PictureText))->GetText(), picture);
    EXPECT_TRUE(
        uitest::PumpUntil([&] { return BodyPicture().find("backdrop.png") != std::string::npos; }));
    // The swatch's colour is gone from under the picture.
    EXPECT_NE(BodyColour(), "rgb(210, 180, 140)");

    // A cancelled picker changes nothing.
    uitest::AnswerNextPicker({});
    ASSERT_TRUE(uitest::Click(In(dialog, static_cast<int32_t>(Ac::PictureButton))));
    EXPECT_EQ(db.GetBackgroundImage(), picture);

    // Going back to a swatch must clear the stored picture as well as set the colour, or both
    // would be stored together.
    ASSERT_TRUE(uitest::Click(In(dialog, 121)));
    EXPECT_EQ(db.GetBackgroundImage(), L"");
    EXPECT_EQ(db.GetBackgroundColor(), L"#FFFFFFFF");
    EXPECT_TRUE(
        uitest::PumpUntil([&] { return BodyPicture().find("backdrop.png") == std::string::npos; }));
    EXPECT_TRUE(PageShows([&] { return BodyColour(); }, "rgb(255, 255, 255)"));
  });
}

// A picture of the dialog beside the reading window for a person to look
// at. Disabled: run with --gtest_also_run_disabled_tests and LUMVEL_SHOT_DIR.
TEST_F(ReadingAppearanceDialogTest, DISABLED_PictureOfTheDialogBesideTheReadingWindow) {
  // The folder is checked first, so that a run without it is skipped before the site and the book
  // are built.
  const char* folder = std::getenv("LUMVEL_SHOT_DIR");
  if (folder == nullptr) GTEST_SKIP() << "LUMVEL_SHOT_DIR is not set";
  FakeNovelSite site(L"qingshu", FakeCharset::Utf8);
  FakeBook book = MakeFakeBook("7", L"长夜书", L"沈清", NumberedIds(3));
  const std::wstring paragraphs[] = {
      L"夜色渐深，城外的风吹过空旷的街道，檐下的灯笼一盏接一盏地熄了。",
      L"她把书页又翻过一页，指尖停在那行小字上，许久没有动。",
      L"远处传来更鼓声，一声，两声。她终于合上书，起身推开窗，月光落在院中的石阶上，"
      L"白得像一层薄霜。",
  };
  for (size_t i = 0; i < book.Chapters.size(); ++i) {
    book.Chapters[i].Title = L"第" + std::to_wstring(i + 1) + L"章 风起";
    std::wstring text;
    // Nine paragraphs are made by repeating the three texts in turn (j % 3). Each starts with two
    // wide spaces, and all but the first with a line break, so the text has no empty line at its
    // top.
    for (int j = 0; j < 9; ++j) {
      text += (j == 0 ? L"\u3000\u3000" : L"\n\u3000\u3000") + paragraphs[j % 3];
    }
    book.Chapters[i].Text = text;
  }
  site.AddBook(book);
  ASSERT_TRUE(site.Start());
  InstallSiteRules({site.Rule()});
  ShelveBook(site, book);
  ASSERT_TRUE(DownloadBook(L"qingshu", L"7"));
  BookshelfDb::Instance().SetBookReadPosition(L"qingshu", L"7", L"1");

  OpenReader();
  window_->ShowWindow(false, false);
  reader_->SetWindowPos(0, 0, 800, 760, kSwpNoZOrder);
  reader_->LoadBook(L"qingshu", L"7");
  ASSERT_TRUE(WaitForView(kReaderReadingView));
  ASSERT_TRUE(uitest::PumpUntil([&] { return reader_->AreControlsReady(); }, 15000));
  RunDialog(uitest::kLeaveOpen, [&](ReadingAppearanceDialog& dialog) {
    const UiRect rect = dialog.GetWindowRect();
    // The reading window covers x from 0 to 800, so a dialog placed at 810 stands beside it with a
    // gap of 10 and hides none of the page.
    dialog.SetWindowPos(810, 40, rect.Width(), rect.Height(), kSwpNoZOrder);
    ASSERT_TRUE(uitest::Click(In(dialog, 109)));
    ASSERT_TRUE(uitest::ChooseItem(In(dialog, static_cast<int32_t>(Ac::LineSpacingList)),
                                   RowOf(dialog, Ac::LineSpacingList, L"200")));
    TakeScreenshot(folder, "appearance-dialog");
    ASSERT_TRUE(uitest::Click(In(dialog, kSwatch)));
    ASSERT_TRUE(uitest::Click(In(dialog, kBlackText)));
    // The page must have taken the new colour before the second picture is taken, or the picture
    // could show the earlier theme.
    ASSERT_TRUE(PageShows([&] { return BodyColour(); }, "rgb(210, 180, 140)"));
    TakeScreenshot(folder, "appearance-dialog-colours");
    ASSERT_TRUE(uitest::Click(In(dialog, static_cast<int32_t>(Ac::KeepButton))));
  });
}

}  // namespace
}  // namespace lumvel::test
