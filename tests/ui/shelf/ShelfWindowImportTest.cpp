// Importing book files from the bookshelf window: the picker, the size
// limits, the digest worked out while the main loop runs, and the question
// before a book is imported again; on a real database with real files.

#include <gtest/gtest.h>
#include <glib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "database/BookPaths.h"
#include "database/SourceNames.h"
#include "foundation/Digest.h"
#include "database/BookStorage.h"
#include "foundation/FileSystem.h"
#include "foundation/TextConvert.h"
#include "tests/support/ReaderWindowFixture.h"
#include "tests/support/ShelfWindowFixture.h"
#include "ui/import/ImportResultLink.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/import/ImportWindow.h"
#include "ui/kit/UiApplication.h"
#include "ui/kit/UiControls.h"
#include "ui/shelf/ShelfTexts.h"

namespace lumvel::test {
namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr wchar_t kMessageDialogClass[] = L"LumvelMessageDialog";

// The picked files and the import windows of both fixtures below.
template <typename Base>
class ImportFixture : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    std::filesystem::create_directories(this->dir_ / "picked");
  }

  void TearDown() override {
    CloseImportWindows();
    uitest::Pump(20);
    Base::TearDown();
  }

  // A sparse file of `size` bytes in the picked folder.
  std::wstring SparseFile(const std::string& name, uint64_t size) {
    const std::filesystem::path file = this->dir_ / "picked" / name;
    std::ofstream(file, std::ios::binary).close();
    std::filesystem::resize_file(file, size);
    return PathFromNative(file.string());
  }

  std::wstring CopyFixture(const std::string& name) {
    const std::filesystem::path to = this->dir_ / "picked" / name;
    std::filesystem::copy_file(
        std::filesystem::path(LUMVEL_SOURCE_DIR) / "tests/fixtures/import" / name, to,
        std::filesystem::copy_options::overwrite_existing);
    return PathFromNative(to.string());
  }

  // A local book named by the file's digest; `onShelf` and `folder` say
  // whether its row is on the shelf and whether its folder exists.
  static void StoreEarlierImport(const std::wstring& path, bool onShelf, bool folder) {
    BookRecord book;
    book.Source = kLocalImportSourceName;
    book.BookId = Md5HexOfFile(path);
    ASSERT_FALSE(book.BookId.empty());
    book.Title = L"早先导入";
    book.OnShelf = onShelf ? 1 : 0;
    ASSERT_TRUE(BookshelfDb::Instance().StoreBook(book));
    if (folder) {
      ASSERT_TRUE(FolderExists(BookFolder(kLocalImportSourceName, book.BookId, true)));
    }
  }

  // Picks `paths` through the import button; the modal answers must be
  // queued before.
  void PickAndImport(const std::vector<std::wstring>& paths) {
    uitest::AnswerNextPicker(paths);
    ASSERT_TRUE(uitest::Click(*this->window_, ControlId(ShelfControl::ImportButton)));
  }

  // The import window the last pick opened (the only one open); null when
  // none is open.
  static ImportWindow* LastImportWindow() {
    const std::vector<ImportWindow*> open = OpenImportWindows();
    EXPECT_EQ(open.size(), 1u);
    return open.empty() ? nullptr : open.back();
  }

  static std::vector<std::wstring> EntryPaths(ImportWindow* window) {
    std::vector<std::wstring> paths;
    if (window == nullptr) return paths;
    for (const ImportEntry& entry : window->Entries()) paths.push_back(entry.path);
    return paths;
  }

  static bool WaitFinished(ImportWindow* window) {
    return window != nullptr && uitest::PumpUntil([&] { return window->IsFinished(); }, 30000);
  }
};

using ShelfWindowImportTest = ImportFixture<ShelfWindowTest>;
using ShelfWindowImportOpenTest = ImportFixture<ReaderWindowTest>;

// What the reader meets for one picked file: the box of a file that is too
// large, or (every file here was imported before) the question before it
// is imported again, which only a file within its limit reaches.
TEST_F(ShelfWindowImportTest, SizeLimitsDependOnTheTextExtensionIgnoringCase) {
  struct Case {
    std::string name;
    uint64_t size;
    bool withinLimit;
  };
  const std::vector<Case> cases = {
      {"exact.txt", 50 * kMiB, false},
      {"under.txt", 50 * kMiB - 1, true},
      {"LOUD.TXT", 50 * kMiB, false},
      {"book.epub", 60 * kMiB, true},
      {"huge.pdf", 200 * kMiB, false},
      {"tiny.pdf", 1, true},
  };
  OpenWindow();
  std::vector<std::wstring> paths;
  std::vector<std::wstring> questions;
  for (const Case& c : cases) {
    paths.push_back(SparseFile(c.name, c.size));
    if (c.withinLimit) {
      StoreEarlierImport(paths.back(), true, true);
      uitest::AnswerNextModal(ControlId(MessageDialogControl::CancelButton), [&](UiWindow& shown) {
        UiControl* message = shown.GetPaintManager().FindControl(MessageDialogControl::Message);
        questions.push_back(message ? message->GetText() : L"");
      });
    } else {
      uitest::AnswerNextModal(kIdOk);
    }
  }
  PickAndImport(paths);

  const std::vector<uitest::ModalRecord> log = uitest::TakeModalLog();
  ASSERT_EQ(log.size(), cases.size() + 1);
  EXPECT_EQ(log[0].kind, L"picker");
  size_t question = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const uitest::ModalRecord& record = log[i + 1];
    const std::wstring shortName = ShortDisplayName(paths[i]);
    EXPECT_TRUE(record.answered);
    if (cases[i].withinLimit) {
      EXPECT_EQ(record.kind, L"window");
      EXPECT_EQ(record.className, kMessageDialogClass);
      ASSERT_LT(question, questions.size());
      EXPECT_NE(questions[question++].find(shortName), std::wstring::npos);
    } else {
      EXPECT_EQ(record.kind, L"messagebox");
      EXPECT_NE(record.text.find(shortName), std::wstring::npos);
    }
  }
  // Every question declined: the import window opens all the same, with
  // no files.
  ImportWindow* window = LastImportWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->Entries().empty());
}

// The question comes only while the earlier book is on the shelf and its
// folder is there; the digest names the book, not the file's name.
TEST_F(ShelfWindowImportTest, AsksBeforeImportingAgainOnlyWhileTheEarlierBookIsThere) {
  struct Case {
    const char* name;
    bool onShelf;
    bool folder;
    bool asks;
  };
  const Case cases[] = {
      {"shelved with folder", true, true, true},
      {"shelved, folder gone", true, false, false},
      {"off the shelf, folder kept", false, true, false},
  };
  OpenWindow();
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Contents of their own each round: a book id of their own.
    const std::filesystem::path file = dir_ / "picked" / ("again" + std::to_string(round++) + ".txt");
    std::ofstream(file, std::ios::binary) << "第一章\r\n正文 " << c.name << "\r\n";
    const std::wstring path = PathFromNative(file.string());
    StoreEarlierImport(path, c.onShelf, c.folder);
    uitest::AnswerNextModal(ControlId(MessageDialogControl::CancelButton));
    PickAndImport({path});
    const std::vector<uitest::ModalRecord> log = uitest::TakeModalLog();
    ASSERT_GE(log.size(), 1u);
    EXPECT_EQ(log[0].kind, L"picker");
    const bool asked = log.size() == 2 && log[1].className == kMessageDialogClass;
    EXPECT_EQ(asked, c.asks);
    if (!c.asks) {
      EXPECT_EQ(log.size(), 1u);
    }
    // Declined when asked; otherwise handed to the import window.
    EXPECT_EQ(EntryPaths(LastImportWindow()),
              c.asks ? std::vector<std::wstring>{} : std::vector<std::wstring>{path});
    uitest::Reset();
    CloseImportWindows();
    uitest::Pump(20);
  }
}

// Files without a digest (gone since they were picked, or empty) ask
// nothing and go to the import window, which reports them as failed.
TEST_F(ShelfWindowImportTest, FilesWithoutADigestGoToTheImportWindow) {
  OpenWindow();
  const std::wstring gone = PathFromNative((dir_ / "picked" / "gone.txt").string());
  const std::wstring empty = SparseFile("empty.epub", 0);
  PickAndImport({gone, empty});
  EXPECT_EQ(uitest::TakeModalLog().size(), 1u);  // the picker only
  ImportWindow* window = LastImportWindow();
  EXPECT_EQ(EntryPaths(window), (std::vector<std::wstring>{gone, empty}));
  ASSERT_TRUE(WaitFinished(window));
  for (const ImportEntry& entry : window->Entries()) EXPECT_FALSE(entry.imported);
}

// A book imported through the window is picked again: confirmed, the
// file goes to the new import window and is imported once more; declined,
// the new window has no files and the earlier book stays as it was.
TEST_F(ShelfWindowImportTest, AnImportAgainIsAnsweredBothWays) {
  struct Case {
    const char* name;
    int32_t button;
    bool importedAgain;
  };
  const Case cases[] = {
      {"confirmed", ControlId(MessageDialogControl::OkButton), true},
      {"declined", ControlId(MessageDialogControl::CancelButton), false},
  };
  OpenWindow();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = CopyFixture("utf8.txt");
    const std::wstring key = Md5HexOfFile(path);
    PickAndImport({path});
    ASSERT_TRUE(WaitFinished(LastImportWindow()));
    ASSERT_TRUE(BookshelfDb::Instance().IsBookOnShelf(kLocalImportSourceName, key));
    std::vector<ChapterRecord> chapters;
    BookshelfDb::Instance().LoadChapters(kLocalImportSourceName, key, chapters);
    ASSERT_FALSE(chapters.empty());
    const std::wstring firstChapter =
        BookItemFilePath(kLocalImportSourceName, key, chapters[0].ChapterId);
    ASSERT_TRUE(FileExists(firstChapter));
    CloseImportWindows();
    ASSERT_TRUE(uitest::PumpUntil([] { return OpenImportWindowCount() == 0; }));
    // A chapter file lost since: only an import again writes it back.
    ASSERT_TRUE(RemoveFile(firstChapter));
    uitest::TakeModalLog();

    std::wstring question;
    uitest::AnswerNextModal(c.button, [&](UiWindow& shown) {
      UiControl* message = shown.GetPaintManager().FindControl(MessageDialogControl::Message);
      question = message ? message->GetText() : L"";
    });
    PickAndImport({path});
    const std::vector<uitest::ModalRecord> log = uitest::TakeModalLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].className, kMessageDialogClass);
    EXPECT_EQ(log[1].title, UiApplication::Instance().GetString(kStringAppTitle));
    EXPECT_NE(question.find(ShortDisplayName(path)), std::wstring::npos);
    ImportWindow* again = LastImportWindow();
    EXPECT_EQ(EntryPaths(again),
              c.importedAgain ? std::vector<std::wstring>{path} : std::vector<std::wstring>{});
    if (c.importedAgain) {
      ASSERT_TRUE(WaitFinished(again));
      EXPECT_TRUE(again->Entries()[0].imported);
    } else {
      uitest::Pump(300);
    }
    EXPECT_EQ(FileExists(firstChapter), c.importedAgain);
    EXPECT_TRUE(BookshelfDb::Instance().IsBookOnShelf(kLocalImportSourceName, key));
    CloseImportWindows();
    ASSERT_TRUE(uitest::PumpUntil([] { return OpenImportWindowCount() == 0; }));
    // The next case starts from a shelf without the book.
    BookshelfDb::Instance().DeleteBookRows(kLocalImportSourceName, key);
    DeleteBookFolder(kLocalImportSourceName, key);
  }
}

// Three kinds of file picked at once all import (rows and chapter files),
// and a line of the import window opens its book in the reading window.
TEST_F(ShelfWindowImportOpenTest, ThreePickedFilesImportAndOneOpensForReading) {
  OpenWindow();
  const std::vector<std::wstring> files = {CopyFixture("utf8.txt"), CopyFixture("pandoc-epub3.epub"),
                                           CopyFixture("outline.pdf")};
  PickAndImport(files);
  EXPECT_EQ(uitest::TakeModalLog().size(), 1u);  // the picker, nothing else
  ImportWindow* window = LastImportWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(EntryPaths(window), files);
  ASSERT_TRUE(WaitFinished(window));
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(WideToUtf8(files[i]));
    EXPECT_TRUE(window->Entries()[i].imported);
    const std::wstring key = Md5HexOfFile(files[i]);
    BookRecord book;
    ASSERT_TRUE(BookshelfDb::Instance().LoadBook(kLocalImportSourceName, key, book));
    EXPECT_EQ(book.OnShelf, 1);
    std::vector<ChapterRecord> chapters;
    BookshelfDb::Instance().LoadChapters(kLocalImportSourceName, key, chapters);
    ASSERT_FALSE(chapters.empty());
    for (const ChapterRecord& chapter : chapters) {
      EXPECT_TRUE(FileExists(BookItemFilePath(kLocalImportSourceName, key, chapter.ChapterId)))
          << WideToUtf8(chapter.ChapterId);
    }
  }
  std::vector<ImportResultLink*> links;
  auto* lines = static_cast<UiContainer*>(
      window->GetPaintManager().FindControl(ImportControl::ResultLines)->Cast(kTypeContainer));
  ASSERT_NE(lines, nullptr);
  for (int32_t i = 0; i < lines->GetCount(); ++i) {
    if (auto* link = static_cast<ImportResultLink*>(lines->GetItemAt(i)->Cast(kTypeImportResultLink))) {
      links.push_back(link);
    }
  }
  ASSERT_EQ(links.size(), 3u);
  // The EPUB's line: not the book the window would open by its button.
  ASSERT_TRUE(uitest::Click(links[1]));
  ASSERT_TRUE(uitest::PumpUntil([] { return OpenImportWindowCount() == 0; }));
  reader_ = window_->GetReaderWindow();
  ASSERT_NE(reader_, nullptr);
  const std::wstring epubKey = Md5HexOfFile(files[1]);
  EXPECT_TRUE(uitest::PumpUntil([&] { return reader_->GetCurrentBookId() == epubKey; }, 15000));
  EXPECT_EQ(reader_->GetCurrentSourceName(), kLocalImportSourceName);
}

// The digest of a large file is worked out while the main loop runs: a
// timer ticks while the window waits for it, disabled.
TEST_F(ShelfWindowImportTest, TheMainLoopRunsWhileTheDigestIsWorkedOut) {
  OpenWindow();
  const std::wstring path = SparseFile("large.epub", 150 * kMiB);
  struct Ticks {
    ShelfWindow* window;
    int whileDisabled = 0;
  } ticks{window_.get()};
  const guint timer = g_timeout_add(
      1,
      [](gpointer data) -> gboolean {
        auto* t = static_cast<Ticks*>(data);
        if (!t->window->IsEnabled()) ++t->whileDisabled;
        return G_SOURCE_CONTINUE;
      },
      &ticks);
  PickAndImport({path});
  g_source_remove(timer);
  EXPECT_GT(ticks.whileDisabled, 0);
  EXPECT_TRUE(window_->IsEnabled());
}

}  // namespace
}  // namespace lumvel::test
