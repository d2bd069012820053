#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bookio/EpubImporter.h"
#include "bookio/Importer.h"
#include "bookio/ImporterFactory.h"
#include "bookio/PdfImporter.h"
#include "bookio/TxtImporter.h"
#include "cloud/SyncChangeKinds.h"
#include "cloud/SyncClient.h"
#include "foundation/Digest.h"
#include "tests/bookio/ImportFixture.h"

namespace lumvel::test {
namespace {

class ImporterTest : public ImportTest {
 protected:
  // A first import of the UTF-8 fixture: its path, key and row.
  void ImportFirst() {
    path_ = Copy("utf8.txt");
    key_ = Import(path_)->GetBookId();
    ASSERT_TRUE(StoredBook(key_, before_));
  }

  std::wstring path_;
  std::wstring key_;
  BookRecord before_;
};

TEST_F(ImporterTest, FactoryPicksTheImporterByTheWholeExtension) {
  struct Case {
    std::string file;
    int32_t kind;
    std::wstring title;
  };
  const std::vector<Case> cases = {
      {"book.txt", kImportKindTxt, L"book.txt"},
      {"BOOK.TXT", kImportKindTxt, L"BOOK.TXT"},
      {"book.Epub", kImportKindEpub, L"book.Epub"},
      {"book.pdf", kImportKindPlain, L"book.pdf"},
      {"book.txt2", kImportKindPlain, L"book.txt2"},
      {"book.tx", kImportKindPlain, L"book.tx"},
      {"noextension", kImportKindPlain, L"noextension."},
      {"dots.in.name.txt", kImportKindTxt, L"dots.in.name.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::wstring path = Make(c.file, "contents of " + c.file);
    std::unique_ptr<BookImporter> importer = CreateImporterForFile(path);
    ASSERT_NE(importer, nullptr);
    EXPECT_EQ(importer->GetKind(), c.kind);
    EXPECT_EQ(importer->GetTitle(), c.title);
    EXPECT_EQ(importer->GetSourcePath(), path);
    EXPECT_EQ(importer->GetSourceName(), kLocalImportSourceName);
    EXPECT_EQ(importer->GetBookId(), Md5HexOfFile(path));
    EXPECT_EQ(importer->GetChapterListPagePath(),
              ChapterListPagePath(kLocalImportSourceName, importer->GetBookId()));
  }
  EXPECT_NE(dynamic_cast<TxtImporter*>(CreateImporterForFile(Make("a.txt", "x")).get()), nullptr);
  EXPECT_NE(dynamic_cast<EpubImporter*>(CreateImporterForFile(Make("a.epub", "x")).get()), nullptr);
  EXPECT_NE(dynamic_cast<PdfImporter*>(CreateImporterForFile(Make("a.pdf", "x")).get()), nullptr);

  // Any other file: Run does nothing and tells nobody.
  std::unique_ptr<BookImporter> plain = CreateImporterForFile(Make("notes.doc", "x"));
  plain->SetListener(&listener_);
  EXPECT_FALSE(plain->Run());
  EXPECT_TRUE(listener_.results.empty());
  // An unreadable file has no key.
  EXPECT_EQ(CreateImporterForFile(Wide(dir_ / "missing.txt"))->GetBookId(), L"");
}

TEST_F(ImporterTest, PlainTextBecomesMarkupThatReadsTheSame) {
  struct Case {
    std::wstring text;
    std::wstring html;
  };
  const std::vector<Case> cases = {
      {L"a<b>&c\"d'", L"a&lt;b&gt;&amp;c&quot;d&#39;"},
      {L"one\r\ntwo\nthree\rfour", L"one<br/>two<br/>three<br/>four"},
      {L"\r\n\r\n", L"<br/><br/>"},
      {L"  indented  twice", L"&nbsp; indented &nbsp;twice"},
      {L"tab\there", L"tab&nbsp;&nbsp;&nbsp;&nbsp;here"},
      {L"line\n  next", L"line<br/>&nbsp; next"},
      {L"\u3000\u3000\u4E2D\u6587\U0001F4D6", L"\u3000\u3000\u4E2D\u6587\U0001F4D6"},
      {std::wstring(L"zero\0gone", 9), L"zerogone"},
  };
  for (const Case& c : cases) EXPECT_EQ(Narrow(TextToChapterHtml(c.text)), Narrow(c.html));
}

// Characters that are no text (controls but tab and line ends, C1
// controls, surrogates, U+FFFE and U+FFFF) are dropped; their neighbours
// stay.
TEST_F(ImporterTest, ChapterMarkupDropsCharactersThatAreNoText) {
  std::vector<uint32_t> dropped = {0x7F, 0xFFFE, 0xFFFF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF};
  for (uint32_t c = 0; c < 0x20; ++c) {
    if (c != '\t' && c != '\r' && c != '\n') dropped.push_back(c);
  }
  for (uint32_t c = 0x80; c <= 0x9F; ++c) dropped.push_back(c);
  for (uint32_t c : dropped) {
    SCOPED_TRACE(c);
    EXPECT_EQ(TextToChapterHtml(std::wstring(L"x") + static_cast<wchar_t>(c) + L"y"), L"xy");
  }
  for (uint32_t c : {0x21u, 0x7Eu, 0xA1u, 0xD7FFu, 0xE000u, 0xFFFDu, 0x10000u, 0x10FFFFu}) {
    SCOPED_TRACE(c);
    const std::wstring kept(1, static_cast<wchar_t>(c));
    EXPECT_EQ(TextToChapterHtml(L"x" + kept + L"y"), L"x" + kept + L"y");
  }
}

// A second import of the same contents replaces the book: new rows, the
// old ones gone, inside one transaction.
TEST_F(ImporterTest, ReimportReplacesTheOldRows) {
  ImportFirst();
  const std::wstring& key = key_;
  BookshelfDb& db = BookshelfDb::Instance();
  ASSERT_TRUE(db.SetReadChapterId(kLocalImportSourceName, key, L"2"));
  ASSERT_TRUE(db.SetBookGroup(kLocalImportSourceName, key, L"old group"));
  const size_t chapters = StoredChapters(key).size();

  Import(path_);
  BookRecord after;
  ASSERT_TRUE(StoredBook(key, after));
  EXPECT_NE(after.Uuid, before_.Uuid);
  EXPECT_EQ(after.ReadChapterId, L"");
  EXPECT_EQ(after.GroupId, L"");
  EXPECT_EQ(after.OnShelf, 1);
  EXPECT_EQ(StoredChapters(key).size(), chapters);  // replaced, not appended
  std::vector<BookRecord> all;
  db.LoadAllBooks(all);
  EXPECT_EQ(all.size(), 1u);
}

// A re-import that fails keeps the earlier book whole: rows, id and files.
TEST_F(ImporterTest, FailedReimportKeepsTheOldBook) {
  ImportFirst();
  const std::wstring& key = key_;
  const std::vector<ChapterRecord> chapters = StoredChapters(key);
  const std::wstring firstChapter = ChapterText(key, L"1");

  // The second chapter's file cannot be replaced: a folder stands there.
  const std::wstring blocked = BookItemFilePath(kLocalImportSourceName, key, L"2");
  ASSERT_TRUE(RemoveFile(blocked));
  ASSERT_TRUE(CreateFolderChain(blocked));
  ExpectImportFails(path_, kImportMessageFailed);
  BookRecord after;
  ASSERT_TRUE(StoredBook(key, after));
  EXPECT_EQ(after.Uuid, before_.Uuid);
  EXPECT_EQ(StoredChapters(key).size(), chapters.size());
  EXPECT_EQ(ChapterText(key, L"1"), firstChapter);
  EXPECT_TRUE(FolderExists(Folder(key)));
}

// The owner wires the stored book to the sync client, as the program does:
// the change reaches it once, with the row as stored, and the client takes
// it without keeping it (imported books stay off the cloud shelf).
TEST_F(ImporterTest, StoredBookGoesToTheSyncThroughTheOwnersCallback) {
  SyncClient client;
  struct Sent {
    BookRecord book;
    bool taken = false;
    size_t resultsBefore = 0;  // listener reports when it was sent
  };
  std::vector<Sent> sent;
  auto wire = [&](BookImporter& importer) {
    importer.SetBookStoredCallback([&](const BookRecord& book) {
      sent.push_back({book, client.SendBookChange(change_kind::kBookAdded, book.Uuid, book, L""),
                      listener_.results.size()});
    });
  };

  auto importer = CreateImporterForFile(Copy("utf8.txt"));
  importer->SetListener(&listener_);
  wire(*importer);
  ASSERT_TRUE(importer->Run());
  ASSERT_EQ(sent.size(), 1u);
  BookRecord stored;
  ASSERT_TRUE(StoredBook(importer->GetBookId(), stored));
  EXPECT_EQ(sent[0].book.Uuid, stored.Uuid);
  EXPECT_EQ(sent[0].book.Source, kLocalImportSourceName);
  EXPECT_EQ(sent[0].book.BookId, importer->GetBookId());
  EXPECT_EQ(sent[0].book.Title, importer->GetTitle());
  EXPECT_TRUE(sent[0].taken);
  // Told before the listener hears of the success.
  EXPECT_EQ(sent[0].resultsBefore, 0u);
  ASSERT_EQ(listener_.results.size(), 1u);
  EXPECT_EQ(listener_.results[0].code, kImportSucceeded);
  std::vector<PendingChange> pending;
  BookshelfDb::Instance().LoadPendingBookChanges(pending);
  EXPECT_TRUE(pending.empty());

  // A failed import stores nothing and tells nobody.
  auto empty = CreateImporterForFile(Make("empty.txt", ""));
  wire(*empty);
  EXPECT_FALSE(empty->Run());
  EXPECT_EQ(sent.size(), 1u);
}

TEST_F(ImporterTest, CancelledImportStoresNothingAndLeavesNoFiles) {
  const std::wstring path = Copy("gbk.txt");
  auto importer = CreateImporterForFile(path);
  importer->SetListener(&listener_);
  // Cancelled from the listener once the chapter files are being written.
  listener_.onProgress = [](BookImporter* running, int32_t done, int32_t total) {
    if (total == 100 && done >= 20) running->Cancel();
  };
  EXPECT_FALSE(importer->Run());
  ASSERT_EQ(listener_.results.size(), 1u);
  EXPECT_EQ(listener_.results[0].value, kImportMessageCancelled);
  BookRecord book;
  EXPECT_FALSE(StoredBook(importer->GetBookId(), book));
  EXPECT_TRUE(StoredChapters(importer->GetBookId()).empty());
  EXPECT_FALSE(PathExists(Folder(importer->GetBookId())));

  // Cancelled before it starts: the same.
  auto early = CreateImporterForFile(path);
  early->Cancel();
  EXPECT_TRUE(early->IsCancelled());
  EXPECT_FALSE(early->Run());
  EXPECT_FALSE(StoredBook(early->GetBookId(), book));
}

}  // namespace
}  // namespace lumvel::test
