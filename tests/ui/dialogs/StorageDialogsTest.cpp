// The storage-limit prompt, the clean-up progress dialog and the bookshelf
// window's road through them, on a real database and real book folders.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "database/BookPaths.h"
#include "database/BooksInUse.h"
#include "database/Database.h"
#include "database/SourceNames.h"
#include "foundation/AppFolders.h"
#include "foundation/FileSystem.h"
#include "foundation/Settings.h"
#include "foundation/TextConvert.h"
#include "foundation/Threads.h"
#include "tests/support/DialogTestSupport.h"
#include "tests/support/Screenshot.h"
#include "tests/support/ShelfWindowFixture.h"
#include "tests/support/TempDir.h"
#include "ui/dialogs/CacheCleanupDialog.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/dialogs/StorageLimitPrompt.h"
#include "ui/kit/UiApplication.h"
#include "ui/kit/UiControls.h"
#include "ui/shelf/ShelfTexts.h"

namespace lumvel::test {
namespace {

using PromptId = StorageLimitPromptControl;
using CleanupId = CacheCleanupControl;

// The percent control shows this text instead of a number once it is told 100. The tests compare
// it exactly, so a new wording in the dialog has to be repeated here.
constexpr wchar_t kDoneText[] = L"缓存已经清理完成";

// A downloaded book on the shelf with one chapter file in its folder.
BookRecord StoreDownloadedBook(const std::wstring& source, const std::wstring& bookId) {
  // The checks in this helper are EXPECT because gtest's ASSERT needs a function that returns
  // void. A failed step is reported, and the caller still gets the record back.
  BookRecord book;
  book.Source = source;
  book.BookId = bookId;
  book.Title = L"小说" + bookId;
  book.OnShelf = 1;
  book.DownloadState = 1;
  EXPECT_TRUE(BookshelfDb::Instance().StoreBook(book));
  EXPECT_TRUE(BookshelfDb::Instance().SetBookDownloadState(source, bookId, 1));
  EXPECT_FALSE(BookFolder(source, bookId, true).empty());
  EXPECT_TRUE(lumvel::WriteFileBytes(BookItemFilePath(source, bookId, L"chapter-0"), "第一章"));
  return book;
}

// The look-up must leave the disk as it is, or a folder that was cleaned away would be back by the
// time it is tested; hence false here, where StoreDownloadedBook passes true.
bool HasFolder(const BookRecord& book) {
  return FolderExists(BookFolder(book.Source, book.BookId, false));
}

// Reads the state back from the database: 1 as StoreDownloadedBook left it, 0 once the clean-up
// has dealt with the book.
int32_t DownloadState(const BookRecord& book) {
  return BookshelfDb::Instance().GetBookDownloadState(book.Source, book.BookId);
}

// The clean-up dialog, watched: every percent it was sent and the texts
// that showed then.
class WatchedCleanup : public CacheCleanupDialog {
 public:
  // Runs parallel to texts: entry i of both vectors comes from the same progress message.
  std::vector<int32_t> percents;
  std::vector<std::wstring> texts;

 protected:
  intptr_t HandleCustomMessage(UiMessage& message, bool& handled) override {
    // The base class handles the message first, so the percent control already holds the new text
    // when it is read below. Read beforehand, texts would lag one message behind percents.
    const intptr_t result = CacheCleanupDialog::HandleCustomMessage(message, handled);
    if (message.id == kMsgProgress) {
      percents.push_back(static_cast<int32_t>(message.wParam));
      texts.push_back(Control(*this, CleanupId::Percent)->GetText());
    }
    // The base class's result and its handled flag go back untouched, so watching does not change
    // how the dialog behaves.
    return result;
  }
};

// Gives a test an open database with its schema and a download folder inside dir_. The database is
// one shared instance, so it is opened before the test body and closed after it.
class StorageDialogsTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on without the data
    // folder or with a closed database.
    ASSERT_TRUE(EnsureDataFolder());
    BookshelfDb::Instance().Open(DatabasePath());
    ASSERT_TRUE(BookshelfDb::Instance().IsOpen());
    BookshelfDb::Instance().CreateSchema();
    AppSettings::Instance().SetDownloadFolder(Utf8ToWide((dir_ / "书库").string()));
  }
  void TearDown() override {
    // The hook is global and may hold references to a test's locals. A test that leaves early
    // through an ASSERT would otherwise hand a dangling hook to the next one.
    cache_cleanup_seams::SetAfterBook({});
    BookshelfDb::Instance().Close();
    DialogTest::TearDown();
  }

  // Runs the dialog until `percentCount` percents arrived (and a little
  // longer, so that a stray one would show), then closes it with 103.
  struct Seen {
    std::wstring button;
    // No percent is negative, so -1 shows that the callback never read the bar.
    int32_t bar = -1;
  };
  // The answer has to be queued before Run, which shows the dialog. The callback reads the button
  // and the bar while the dialog is still open, and fills `seen` by reference before Run returns.
  // percentCount is a lower bound for the wait; callers compare the whole vector afterwards to
  // catch extra messages.
  Seen RunToEnd(WatchedCleanup& dialog, size_t percentCount) {
    Seen seen;
    uitest::AnswerNextModal(uitest::kLeaveOpen, [&](UiWindow&) {
      EXPECT_TRUE(uitest::PumpUntil([&] { return dialog.percents.size() >= percentCount; }));
      uitest::Pump(100);
      seen.button = Control(dialog, CleanupId::CancelButton)->GetText();
      seen.bar = static_cast<UiProgress*>(Control(dialog, CleanupId::Progress))->GetValue();
      EXPECT_TRUE(uitest::Click(dialog, ControlId(CleanupId::CancelButton)));
    });
    Run(dialog);
    return seen;
  }

  TempDir dir_;
};

// A new prompt is made for each button, so a flag set in one round cannot leak into the next.
TEST_F(StorageDialogsTest, ThePromptNamesTheLimitAndEachButtonSetsAtMostItsOwnFlag) {
  AppSettings::Instance().SetCacheLimitMb(321);
  struct Case {
    PromptId button;
    bool cleanNow;
    bool openSettings;
  };
  for (const Case c : {Case{PromptId::CloseButton, false, false},
                       Case{PromptId::SettingsButton, false, true},
                       Case{PromptId::CleanButton, true, false},
                       Case{PromptId::LaterButton, false, false}}) {
    SCOPED_TRACE(ControlId(c.button));
    StorageLimitPrompt prompt;
    std::wstring limit;
    uitest::AnswerNextModal(ControlId(c.button), [&](UiWindow& shown) {
      limit = Control(shown, PromptId::Limit)->GetText();
    });
    Run(prompt);
    // The first check ties the label to the formatter, the second ties the formatter to the
    // setting: if both lost the number, the first alone would still pass.
    EXPECT_EQ(limit, StorageLimitPrompt::FormatLimit(321));
    EXPECT_NE(limit.find(L"321 MB"), std::wstring::npos);
    EXPECT_EQ(prompt.cleanNow, c.cleanNow);
    EXPECT_EQ(prompt.openSettings, c.openSettings);
  }
  // The window's own close sets neither.
  StorageLimitPrompt closed;
  // No button is pressed here. The callback sends the system close command itself, and the modal
  // run has to end from that.
  uitest::AnswerNextModal(uitest::kLeaveOpen,
                          [](UiWindow& shown) { shown.SendMessage(kWmSysCommand, kScClose); });
  Run(closed);
  EXPECT_FALSE(closed.cleanNow);
  EXPECT_FALSE(closed.openSettings);
}

TEST_F(StorageDialogsTest, TheProgressCountsBookByBookThenShowsTheEndAgain) {
  struct Case {
    int books;
    std::vector<int32_t> percents;
  };
  // The percent is the whole part of 100 * done / total: three books give 33, 66 and 100, and then
  // the end is reported once more as a second 100. With no books just that end message is left.
  // The empty case comes first, while no book has been stored yet.
  for (const Case& c : {Case{0, {100}}, Case{3, {33, 66, 100, 100}}}) {
    SCOPED_TRACE(c.books);
    std::vector<BookRecord> books;
    for (int i = 0; i < c.books; ++i)
      books.push_back(StoreDownloadedBook(L"site", L"id" + std::to_wstring(i)));
    WatchedCleanup dialog;
    const Seen seen = RunToEnd(dialog, c.percents.size());
    EXPECT_EQ(dialog.percents, c.percents);
    // Without this, a dialog that sent nothing would pass the loop below without a single
    // comparison.
    ASSERT_FALSE(dialog.texts.empty());
    for (size_t i = 0; i < dialog.texts.size(); ++i) {
      // The text depends on the percent alone, so the last book's own 100 already shows the
      // finished text, before the closing 100 arrives.
      const std::wstring expected = dialog.percents[i] == 100
                                        ? std::wstring(kDoneText)
                                        : L"正在清理 " + std::to_wstring(dialog.percents[i]) + L"%";
      EXPECT_EQ(dialog.texts[i], expected) << i;
    }
    EXPECT_EQ(seen.button, L"关闭");
    EXPECT_EQ(seen.bar, 100);
    for (const BookRecord& book : books) {
      EXPECT_FALSE(HasFolder(book)) << WideToUtf8(book.BookId);
      EXPECT_EQ(DownloadState(book), 0) << WideToUtf8(book.BookId);
    }
  }
}

// The reader closes the dialog while the first book is being cleaned: that
// book goes, the others stay as they were and no further percent arrives.
TEST_F(StorageDialogsTest, ClosingDuringTheCleanUpStopsAfterTheCurrentBook) {
  for (const CleanupId button : {CleanupId::CancelButton, CleanupId::CloseButton}) {
    SCOPED_TRACE(ControlId(button));
    for (int i = 0; i < 3; ++i) StoreDownloadedBook(L"site", L"id" + std::to_wstring(i));
    std::vector<BookRecord> books;
    // The books are read back from the database instead of kept from the helper, because the
    // checks below take books[0] to be the one cleaned first, which follows the order of this
    // list.
    BookshelfDb::Instance().LoadAllBooks(books);
    ASSERT_EQ(books.size(), 3u);
    // Keeps the worker inside the hook for the first book until the dialog has been closed;
    // otherwise all three books could be gone before the click. Both this event and hookCalls are
    // declared outside the dialog's scope, because the worker uses them until it is joined.
    Event closed(true, false);
    std::vector<size_t> hookCalls;  // worker thread; read after the join
    cache_cleanup_seams::SetAfterBook([&](size_t index) {
      hookCalls.push_back(index);
      if (index == 0) {
        // The limit of ten seconds turns a click that never comes into a failed check instead of a
        // hang.
        EXPECT_TRUE(closed.Wait(10000));
      }
    });
    {
      WatchedCleanup dialog;
      uitest::AnswerNextModal(uitest::kLeaveOpen, [&](UiWindow&) {
        // The worker has to send its first percent before it enters the hook. If it came after,
        // this wait and the hook's wait would hold each other up until one of them timed out.
        EXPECT_TRUE(uitest::PumpUntil([&] { return !dialog.percents.empty(); }));
        EXPECT_TRUE(uitest::Click(dialog, ControlId(button)));
        // Set after the click, so the worker is let go when the dialog has already been told to
        // stop, and it finds that out before the second book.
        closed.Set();
      });
      Run(dialog);
      // One of three books is 33, and neither another percent nor a closing 100 may follow it.
      EXPECT_EQ(dialog.percents, std::vector<int32_t>{33});
    }  // joins the worker
    // A single entry shows that the worker did not get through a second book after it was
    // released.
    EXPECT_EQ(hookCalls, std::vector<size_t>{0});
    EXPECT_FALSE(HasFolder(books[0]));
    EXPECT_EQ(DownloadState(books[0]), 0);
    for (size_t i = 1; i < books.size(); ++i) {
      EXPECT_TRUE(HasFolder(books[i])) << i;
      EXPECT_TRUE(FileExists(BookItemFilePath(books[i].Source, books[i].BookId, L"chapter-0")));
      EXPECT_EQ(DownloadState(books[i]), 1) << i;
    }
    // Cleared in this round, before the event and the vector it refers to go out of scope.
    cache_cleanup_seams::SetAfterBook({});
    // The next button starts again from three newly stored books, which the size check above
    // depends on.
    for (const BookRecord& book : books)
      BookshelfDb::Instance().DeleteBookAndChapters(book.Source, book.BookId);
  }
}

TEST_F(StorageDialogsTest, ImportedBooksAndBooksInUseKeepTheirFoldersTheOthersGoAndDownloadAgain) {
  const BookRecord imported = StoreDownloadedBook(kLocalImportSourceName, L"imported");
  const BookRecord open = StoreDownloadedBook(L"site", L"open");
  const BookRecord first = StoreDownloadedBook(L"site", L"first");
  const BookRecord second = StoreDownloadedBook(L"other", L"second");
  // The hold lasts until the end of the test, so the book counts as in use during the whole
  // clean-up.
  BookUseHold hold(open.Source, open.BookId);
  ASSERT_TRUE(hold.IsHeld());
  WatchedCleanup dialog;
  const Seen seen = RunToEnd(dialog, 5);
  // Books that are passed over count as well: four books give steps of 25, although two of them
  // keep their folders, and the closing 100 makes five messages.
  EXPECT_EQ(dialog.percents, (std::vector<int32_t>{25, 50, 75, 100, 100}));
  EXPECT_EQ(seen.bar, 100);
  for (const BookRecord& kept : {imported, open}) {
    EXPECT_TRUE(FileExists(BookItemFilePath(kept.Source, kept.BookId, L"chapter-0")))
        << WideToUtf8(kept.BookId);
    EXPECT_EQ(DownloadState(kept), 1) << WideToUtf8(kept.BookId);
  }
  for (const BookRecord& gone : {first, second}) {
    EXPECT_FALSE(HasFolder(gone)) << WideToUtf8(gone.BookId);
    EXPECT_EQ(DownloadState(gone), 0) << WideToUtf8(gone.BookId);
  }
}

// The bookshelf window's road: the prompt, then the settings, or the
// question and the clean-up.
using StoragePromptRoadTest = ShelfWindowTest;

// Answers are queued in the order in which the dialogs should open, and `expected` grows along the
// same branches. ShowStorageLimitPrompt then runs through them all, and the modal log tells which
// windows really came up.
TEST_F(StoragePromptRoadTest, OnlyAConfirmedCleanNowRunsTheCleanUp) {
  OpenWindow();
  const std::wstring appTitle = UiApplication::Instance().GetString(kStringAppTitle);
  struct Case {
    const char* name;
    PromptId button;
    int32_t questionAnswer;  // 0: no question expected
    bool cleaned;
  };
  for (const Case& c :
       {Case{"close", PromptId::CloseButton, 0, false},
        Case{"later", PromptId::LaterButton, 0, false},
        Case{"settings", PromptId::SettingsButton, 0, false},
        Case{"clean, then cancel", PromptId::CleanButton,
             ControlId(MessageDialogControl::CancelButton), false},
        Case{"clean, then OK", PromptId::CleanButton, ControlId(MessageDialogControl::OkButton),
             true}}) {
    SCOPED_TRACE(c.name);
    const BookRecord book = StoreDownloadedBook(L"site", L"book");
    std::wstring title, question, shownTitle;
    uitest::AnswerNextModal(ControlId(c.button),
                            [&](UiWindow& shown) { shownTitle = shown.GetTitle(); });
    std::vector<std::wstring> expected = {L"LumvelStorageLimitPrompt"};
    if (c.button == PromptId::SettingsButton) {
      // The settings road opens the settings dialog, and nothing else.
      expected.push_back(L"LumvelSettingsDialog");
      uitest::AnswerNextModal(kIdCancel);
    }
    if (c.questionAnswer != 0) {
      expected.push_back(L"LumvelMessageDialog");
      uitest::AnswerNextModal(c.questionAnswer, [&](UiWindow& shown) {
        title = test::Control(shown, MessageDialogControl::Title)->GetText();
        question = test::Control(shown, MessageDialogControl::Message)->GetText();
      });
    }
    if (c.cleaned) {
      expected.push_back(L"LumvelCacheCleanupDialog");
      // Left open until the finished text shows, because pressing the button earlier would stop
      // the clean-up part-way and the folder check could fail.
      uitest::AnswerNextModal(uitest::kLeaveOpen, [&](UiWindow& shown) {
        EXPECT_TRUE(uitest::PumpUntil(
            [&] { return test::Control(shown, CleanupId::Percent)->GetText() == kDoneText; }));
        EXPECT_TRUE(uitest::Click(shown, ControlId(CleanupId::CancelButton)));
      });
    }
    window_->ShowStorageLimitPrompt();
    std::vector<std::wstring> classes;
    for (const uitest::ModalRecord& record : uitest::TakeModalLog()) {
      // The log can hold other kinds of modal entries, which have no part in this sequence.
      if (record.kind != L"window") continue;
      classes.push_back(record.className);
      EXPECT_TRUE(record.answered) << WideToUtf8(record.className);
      EXPECT_EQ(record.title, appTitle) << WideToUtf8(record.className);
    }
    // Comparing the whole list catches a dialog too many, one too few and a wrong order alike.
    EXPECT_EQ(classes, expected);
    EXPECT_EQ(shownTitle, appTitle);
    if (c.questionAnswer != 0) {
      // The question's wording is checked by its length in characters, so a changed text of the
      // same length still passes.
      EXPECT_EQ(title.size(), 7u);
      EXPECT_EQ(question.size(), 14u);
    }
    // The folder and the database state have to agree: both change after a confirmed clean-up, and
    // both stay as they were on every other road.
    EXPECT_EQ(HasFolder(book), !c.cleaned);
    EXPECT_EQ(DownloadState(book), c.cleaned ? 0 : 1);
    BookshelfDb::Instance().DeleteBookAndChapters(book.Source, book.BookId);
  }
}

// Pictures of the prompt and of the progress dialog at its end, for a
// person to look at. Disabled: run it with --gtest_also_run_disabled_tests
// and LUMVEL_SHOT_DIR set to a folder; it writes shot-*.png there.
TEST_F(StorageDialogsTest, DISABLED_PicturesOfThePromptAndTheCleanUp) {
  const char* folder = std::getenv("LUMVEL_SHOT_DIR");
  // GTEST_SKIP returns from the test, so without a folder no dialog is opened.
  if (folder == nullptr) GTEST_SKIP() << "LUMVEL_SHOT_DIR is not set";
  AppSettings::Instance().SetCacheLimitMb(500);
  StorageLimitPrompt prompt;
  uitest::AnswerNextModal(ControlId(PromptId::LaterButton),
                          [&](UiWindow&) { TakeScreenshot(folder, "storage-limit-prompt"); });
  Run(prompt);

  for (int i = 0; i < 2; ++i) StoreDownloadedBook(L"site", L"id" + std::to_wstring(i));
  WatchedCleanup dialog;
  uitest::AnswerNextModal(uitest::kLeaveOpen, [&](UiWindow&) {
    // Two books send 50, 100 and the closing 100, so three percents mean that the dialog shows its
    // final state.
    EXPECT_TRUE(uitest::PumpUntil([&] { return dialog.percents.size() >= 3; }));
    TakeScreenshot(folder, "cache-cleanup-done");
    EXPECT_TRUE(uitest::Click(dialog, ControlId(CleanupId::CancelButton)));
  });
  Run(dialog);
}

}  // namespace
}  // namespace lumvel::test
