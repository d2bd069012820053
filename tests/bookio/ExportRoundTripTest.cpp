// Exported books read back by the importers: the EPUB of a downloaded book
// imported again gives the same chapter titles and texts (each text now
// led by the heading its page shows), and books imported from files that
// other programs made export to EPUBs that epubcheck passes and that import
// again to the same chapters.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "bookio/EpubExporter.h"
#include "bookio/ExportMarkup.h"
#include "bookio/ImporterFactory.h"
#include "bookio/TxtExporter.h"
#include "database/SourceNames.h"
#include "foundation/HtmlCleanup.h"
#include "tests/bookio/ExportTestFixture.h"

namespace lumvel::test {
namespace {

class ImportOutcome : public ImportProgressListener {
 public:
  void OnImportResult(BookImporter*, int32_t resultCode, const std::wstring& text) override {
    code = resultCode;
    value = text;
  }
  void OnImportProgress(BookImporter*, int32_t, int32_t) override {}
  int32_t code = -1;
  std::wstring value;
};

// One chapter as a reader sees it: its title and its lines of text, without
// the blanks and empty lines that exporting may add or take away.
struct ChapterView {
  std::string title;
  std::vector<std::string> lines;
  bool operator==(const ChapterView&) const = default;
};

std::vector<std::string> Lines(const std::wstring& markup) {
  std::vector<std::string> lines;
  for (std::wstring line : SplitLines(BookExporter::HtmlToText(markup))) {
    TrimLeft(line, L" \t\u3000");
    TrimRight(line, L" \t\u3000");
    if (!line.empty()) lines.push_back(WideToUtf8(line));
  }
  return lines;
}

// The chapters as an EPUB export shows them: each page starts with its
// title as a heading, which an import keeps as the chapter's first line.
std::vector<ChapterView> WithHeadings(std::vector<ChapterView> chapters) {
  for (ChapterView& chapter : chapters) chapter.lines.insert(chapter.lines.begin(), chapter.title);
  return chapters;
}

std::ostream& operator<<(std::ostream& out, const ChapterView& view) {
  out << "[" << view.title << "]";
  for (const std::string& line : view.lines) out << " |" << line;
  return out;
}

class ExportRoundTripTest : public ExportTest {
 protected:
  // Imports a book file and gives the new book's key ("" when it failed).
  std::wstring Import(const std::filesystem::path& file) {
    std::unique_ptr<BookImporter> importer = CreateImporterForFile(PathFromNative(file.string()));
    ImportOutcome outcome;
    importer->SetListener(&outcome);
    importer->Run();
    EXPECT_EQ(outcome.code, kImportSucceeded) << file << ": " << WideToUtf8(outcome.value);
    return outcome.code == kImportSucceeded ? importer->GetBookId() : std::wstring();
  }

  // The stored chapters of a book, read from their chapter files.
  static std::vector<ChapterView> StoredChapters(const std::wstring& source,
                                                 const std::wstring& key) {
    std::vector<ChapterRecord> chapters;
    BookshelfDb::Instance().LoadChapters(source, key, chapters);
    std::vector<ChapterView> views;
    for (const ChapterRecord& chapter : chapters) {
      const std::wstring file = BookItemFilePath(source, key, chapter.ChapterId);
      views.push_back({WideToUtf8(chapter.ChapterName), Lines(ReadTextFile(file))});
    }
    return views;
  }

  template <typename Exporter>
  std::wstring ExportBook(const std::wstring& source, const std::wstring& key,
                          const std::string& subfolder) {
    Exporter exporter;
    exporter.LoadBook(source, key);
    BookshelfDb::Instance().LoadChapters(source, key, exporter.chapters);
    const std::filesystem::path folder = out_ / subfolder;
    std::filesystem::create_directories(folder);
    const std::wstring path = exporter.Export(PathFromNative(folder.string()), 0, nullptr);
    EXPECT_FALSE(path.empty()) << WideToUtf8(exporter.GetErrorText());
    return path;
  }

  static void ExpectValid(const std::wstring& epub) {
    std::string unzip;
    EXPECT_TRUE(UnzipTestPasses(PathToNative(epub), &unzip)) << unzip;
    const EpubcheckResult check = RunEpubcheck(PathToNative(epub));
    EXPECT_TRUE(check.clean) << check.output;
  }
};

TEST_F(ExportRoundTripTest, TheDownloadedBookComesBackFromItsEpub) {
  const InstalledBook book = InstallDownloadedBook();
  const std::wstring epub = ExportBook<EpubExporter>(book.source, book.bookId, "epub");
  ASSERT_FALSE(epub.empty());
  ExpectValid(epub);

  // What the export wrote: the titles (a stand-in for the untitled one) and
  // the texts as the chapter files hold them (the notice for the missing one).
  std::vector<ChapterView> exported;
  for (size_t i = 0; i < book.chapters.size(); ++i) {
    const std::wstring file =
        BookItemFilePath(book.source, book.bookId, book.chapters[i].ChapterId);
    const std::wstring text = FileExists(file) ? ReadTextFile(file) : kMissingChapterNotice;
    const std::wstring title = book.chapters[i].ChapterName.empty()
                                   ? L"第" + std::to_wstring(i + 1) + L"章"
                                   : book.chapters[i].ChapterName;
    exported.push_back({WideToUtf8(title), Lines(text)});
  }
  ASSERT_EQ(exported[0].lines.back(), "A & B <C> 你好 \U00010000 \U0001F600");

  const std::wstring key = Import(PathToNative(epub));
  ASSERT_FALSE(key.empty());
  const std::vector<ChapterView> imported = StoredChapters(kLocalImportSourceName, key);
  EXPECT_EQ(imported, WithHeadings(exported));

  // The picture came along: the first chapter shows a copy of it.
  const std::wstring first = ReadTextFile(BookItemFilePath(kLocalImportSourceName, key, [&] {
    std::vector<ChapterRecord> chapters;
    BookshelfDb::Instance().LoadChapters(kLocalImportSourceName, key, chapters);
    return chapters.empty() ? std::wstring() : chapters[0].ChapterId;
  }()));
  const std::vector<MarkupParagraph> paragraphs = ReadChapterMarkup(first);
  int pictures = 0;
  for (const MarkupParagraph& paragraph : paragraphs) {
    for (const MarkupItem& item : paragraph) {
      if (item.kind != MarkupItem::Kind::Image) continue;
      ++pictures;
      std::wstring path = item.text;
      if (path.rfind(L"file://", 0) == 0) path = path.substr(7);
      EXPECT_EQ(ReadFileBytes(PathToNative(path)),
                ReadFileBytes(ExportFixturePath("export/downloaded/pictures/map.png")))
          << WideToUtf8(item.text);
    }
  }
  EXPECT_EQ(pictures, 1);
}

// A book imported from a file made elsewhere exports to a clean EPUB (and a
// TXT file) that imports again to the same chapters, headed by their titles.
class ImportedFixtureTest : public ExportRoundTripTest,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(ImportedFixtureTest, ExportsAndComesBack) {
  const std::filesystem::path fixture = ExportFixturePath(std::string("import/") + GetParam());
  const std::filesystem::path copy = dir_ / "in" / GetParam();
  std::filesystem::create_directories(copy.parent_path());
  std::filesystem::copy_file(fixture, copy);
  const std::wstring key = Import(copy);
  ASSERT_FALSE(key.empty());
  const std::vector<ChapterView> first = StoredChapters(kLocalImportSourceName, key);
  size_t lines = 0;
  for (const ChapterView& chapter : first) lines += chapter.lines.size();
  ASSERT_GT(lines, first.size()) << "the fixture's chapters hold text";

  const std::wstring epub = ExportBook<EpubExporter>(kLocalImportSourceName, key, "epub");
  ASSERT_FALSE(epub.empty());
  ExpectValid(epub);
  const std::wstring txt = ExportBook<TxtExporter>(kLocalImportSourceName, key, "txt");
  ASSERT_FALSE(txt.empty());
  const std::string text = ReadFileBytes(PathToNative(txt));
  for (const ChapterView& chapter : first) {
    EXPECT_NE(text.find(chapter.title), std::string::npos) << chapter.title;
    for (const std::string& line : chapter.lines)
      EXPECT_NE(text.find(line), std::string::npos) << line;
  }

  const std::wstring again = Import(PathToNative(epub));
  ASSERT_FALSE(again.empty());
  EXPECT_NE(again, key);
  EXPECT_EQ(StoredChapters(kLocalImportSourceName, again), WithHeadings(first));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ImportedFixtureTest,
                         ::testing::Values("pandoc-epub2.epub", "pandoc-epub3.epub",
                                           "ebooklib.epub", "utf8.txt", "outline.pdf"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace lumvel::test
