#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "bookio/ImporterFactory.h"
#include "bookio/PdfDocument.h"
#include "bookio/PdfImporter.h"
#include "foundation/Encoding.h"
#include "tests/bookio/ImportFixture.h"

namespace lumvel::test {
namespace {

class PdfImporterTest : public ImportTest {
 protected:
  // The picture files a chapter's markup shows.
  static std::vector<std::string> Pictures(const std::wstring& markup) {
    std::vector<std::string> files;
    const std::wregex source(L"<img src=\"file://([^\"]+)\">");
    for (std::wsregex_iterator it(markup.begin(), markup.end(), source), end; it != end; ++it) {
      std::wstring path;
      EXPECT_TRUE(PercentDecodeUtf8((*it)[1].str(), path));
      files.push_back(ReadFileBytes(PathToNative(path)));
    }
    return files;
  }
};

// Four pages, an outline naming pages 1 and 3 (a nested entry for page 3
// must not win), an author, CJK text, markup characters and a picture.
TEST_F(PdfImporterTest, OutlineAuthorTextAndPictures) {
  auto importer = Import(Copy("outline.pdf"));
  ASSERT_EQ(listener_.results.size(), 1u);
  EXPECT_EQ(listener_.results[0].code, kImportSucceeded);
  EXPECT_EQ(listener_.results[0].value, importer->GetChapterListPagePath());
  const std::wstring key = importer->GetBookId();
  const std::vector<ChapterRecord> chapters = StoredChapters(key);
  ASSERT_EQ(chapters.size(), 4u);
  const std::vector<std::wstring> titles = {L"Opening 开篇", L"第2页", L"Third 第三", L"第4页"};
  for (size_t i = 0; i < chapters.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(chapters[i].ChapterId, std::to_wstring(i));
    EXPECT_EQ(chapters[i].ChapterName, titles[i]);
    const std::wstring markup = ChapterText(key, chapters[i].ChapterId);
    EXPECT_NE(markup.find(L"<p>Page " + std::to_wstring(i + 1) + L": a &lt; b &amp; c &gt; d</p>"),
              std::wstring::npos)
        << Narrow(markup);
    EXPECT_NE(markup.find(L"第" + std::to_wstring(i + 1) + L"页 中文"), std::wstring::npos);
    EXPECT_EQ(markup.find(L"a < b"), std::wstring::npos);
    const std::vector<std::string> pictures = Pictures(markup);
    ASSERT_EQ(pictures.size(), i == 1 ? 1u : 0u);
    if (i == 1) {
      EXPECT_EQ(pictures[0].substr(0, 8), "\x89PNG\r\n\x1a\n");
    }
  }
  BookRecord book;
  ASSERT_TRUE(StoredBook(key, book));
  EXPECT_EQ(book.Author, L"作者 Writer");
  EXPECT_EQ(book.Title, L"outline.pdf");
  EXPECT_EQ(listener_.progress.front(), std::make_pair(1, 4));
  EXPECT_EQ(listener_.progress.back(), std::make_pair(100, 100));
}

TEST_F(PdfImporterTest, PagesWithoutOutlineAreNumbered) {
  auto importer = Import(Copy("ten-pages.pdf"));
  const std::vector<ChapterRecord> chapters = StoredChapters(importer->GetBookId());
  ASSERT_EQ(chapters.size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(chapters[i].ChapterId, std::to_wstring(i));
    EXPECT_EQ(chapters[i].ChapterName, L"第" + std::to_wstring(i + 1) + L"页");
  }
  BookRecord book;
  ASSERT_TRUE(StoredBook(importer->GetBookId(), book));
  EXPECT_EQ(book.Author, L"anonymous");  // what reportlab writes when none is set
}

// 100 pictures on a page keep only the wide ones; 99 keep all.
TEST_F(PdfImporterTest, PagesCrowdedWithPicturesKeepTheWideOnes) {
  auto importer = Import(Copy("many-images.pdf"));
  const std::wstring key = importer->GetBookId();
  EXPECT_EQ(Pictures(ChapterText(key, L"0")).size(), 1u);
  EXPECT_EQ(Pictures(ChapterText(key, L"1")).size(), 99u);
}

// A long document is cut at the page cap, and its last chapter says so.
TEST_F(PdfImporterTest, LongDocumentsAreCutWithANote) {
  PdfImporter importer;
  importer.FillCommonFields(Copy("ten-pages.pdf"));
  importer.SetLimits(3, kPdfMemoryBudget);
  ASSERT_TRUE(importer.Run());
  const std::vector<ChapterRecord> chapters = StoredChapters(importer.GetBookId());
  ASSERT_EQ(chapters.size(), 4u);
  EXPECT_EQ(chapters[3].ChapterId, L"3");
  const std::wstring note = ChapterText(importer.GetBookId(), L"3");
  EXPECT_NE(note.find(L"10"), std::wstring::npos);
  EXPECT_NE(note.find(L"3"), std::wstring::npos);
}

// A document restricted by an owner password only opens without one.
TEST_F(PdfImporterTest, OwnerPasswordOnlyDocumentsAreImported) {
  auto importer = Import(Copy("owner-only.pdf"));
  const std::vector<ChapterRecord> chapters = StoredChapters(importer->GetBookId());
  ASSERT_EQ(chapters.size(), 1u);
  EXPECT_NE(ChapterText(importer->GetBookId(), L"0").find(L"Secret page"), std::wstring::npos);
}

TEST_F(PdfImporterTest, FilesThatCannotBeRead) {
  // Cut short after its first object: the library repairs it to no pages.
  const std::string whole = ReadFileBytes(ImportFixture("ten-pages.pdf"));
  const std::string cut = whole.substr(0, whole.find("endobj") + 6);
  struct Case {
    const char* what;
    std::wstring path;
    const wchar_t* message;
  };
  const std::vector<Case> cases = {
      {"missing", Wide(dir_ / "missing.pdf"), kImportMessageNoFile},
      {"password", Copy("encrypted.pdf"), kImportMessagePdfNeedsPassword},
      {"not a PDF", Make("text.pdf", "%PDF-1.4 but nothing else"), kImportMessagePdfUnreadable},
      {"an EPUB named .pdf", Copy("ebooklib.epub", "epub.pdf"), kImportMessagePdfUnreadable},
      {"empty", Make("empty.pdf", ""), kImportMessagePdfUnreadable},
      {"cut short to no pages", Make("cut.pdf", cut), kImportMessagePdfUnreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectImportFails(c.path, c.message);
  }
  ExpectNoBooks();
}

// A library context that cannot be made is a reported failure, and a
// document that needs more memory than allowed fails its pages, never the
// process.
TEST_F(PdfImporterTest, LibraryFailuresAreReportedNotFatal) {
  PdfImporter starved;
  starved.FillCommonFields(Copy("outline.pdf"));
  starved.SetLimits(kPdfMaxPages, 1024);
  starved.SetListener(&listener_);
  EXPECT_FALSE(starved.Run());
  ASSERT_EQ(listener_.results.size(), 1u);
  EXPECT_EQ(listener_.results[0].value, kImportMessageNoLibrary);

  // Enough to open the file, too little for its pages: a reported failure
  // with nothing stored.
  PdfImporter tight;
  tight.FillCommonFields(Copy("outline.pdf"));
  tight.SetLimits(kPdfMaxPages, 400 * 1024);
  listener_ = RecordingListener{};
  tight.SetListener(&listener_);
  EXPECT_FALSE(tight.Run());
  ASSERT_EQ(listener_.results.size(), 1u);
  EXPECT_EQ(listener_.results[0].code, kImportFailed);
  ExpectNoBooks();

  PdfDocument document;
  ASSERT_EQ(document.Open(Copy("outline.pdf")), PdfDocument::OpenResult::kOk);
  PdfPage page;
  EXPECT_FALSE(document.ReadPage(99, 0, 100, page, [](const PdfBlock&, size_t) { return true; }));
  EXPECT_TRUE(document.ReadPage(0, 90, 200, page, [](const PdfBlock&, size_t) { return true; }));
}

// A one-page PDF whose outline is a chain of `depth` entries, each the only
// child of the one before, all pointing at the page; with `cycle` the last
// entry's next sibling is the first.
std::string DeepOutlinePdf(int depth, bool cycle = false) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
      "<< /Type /Outlines /First 5 0 R /Last 5 0 R /Count " + std::to_string(depth) + " >>"};
  for (int i = 0; i < depth; ++i) {
    const int self = 5 + i;
    const std::string parent = std::to_string(i == 0 ? 4 : self - 1);
    std::string entry =
        "<< /Title (Level " + std::to_string(i) + ") /Parent " + parent + " 0 R /Dest [3 0 R /Fit]";
    if (i + 1 < depth) {
      entry += " /First " + std::to_string(self + 1) + " 0 R /Last " + std::to_string(self + 1) +
               " 0 R /Count 1";
    } else if (cycle) {
      entry += " /Next 5 0 R";
    }
    objects.push_back(entry + " >>");
  }
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[24];
    std::snprintf(line, sizeof(line), "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// The outline is walked without recursion and only down to the depth
// limit: however deep it goes, the entries above the limit title their
// pages.
TEST_F(PdfImporterTest, DeepOutlinesNeverExhaustTheStack) {
  struct Case {
    int depth;
    std::wstring title;
  };
  for (const Case& c : {Case{3, L"Level 0"}, Case{kPdfMaxOutlineDepth, L"Level 0"},
                        Case{kPdfMaxOutlineDepth + 1, L"Level 0"}, Case{200000, L"Level 0"}}) {
    SCOPED_TRACE(c.depth);
    auto importer =
        Import(Make("deep" + std::to_string(c.depth) + ".pdf", DeepOutlinePdf(c.depth)));
    const std::vector<ChapterRecord> chapters = StoredChapters(importer->GetBookId());
    ASSERT_EQ(chapters.size(), 1u);
    EXPECT_EQ(chapters[0].ChapterName, c.title);
  }
  // A cycle ends with the bounded walk.
  auto cyclic = Import(Make("cycle.pdf", DeepOutlinePdf(3, true)));
  const std::vector<ChapterRecord> chapters = StoredChapters(cyclic->GetBookId());
  ASSERT_EQ(chapters.size(), 1u);
  EXPECT_EQ(chapters[0].ChapterName, L"Level 0");
}

// An outline made by reportlab, one chain 70 entries deep: the entries down
// to the depth limit name their pages (the first one met wins), the deeper
// ones are not read.
TEST_F(PdfImporterTest, OutlinesDeeperThanTheLimitKeepTheTitlesAboveIt) {
  ASSERT_EQ(kPdfMaxOutlineDepth, 64);
  auto importer = Import(Copy("deep-outline.pdf"));
  const std::vector<ChapterRecord> chapters = StoredChapters(importer->GetBookId());
  ASSERT_EQ(chapters.size(), 3u);
  EXPECT_EQ(chapters[0].ChapterName, L"Depth 1");
  EXPECT_EQ(chapters[1].ChapterName, L"Depth 64");
  EXPECT_EQ(chapters[2].ChapterName, L"第3页");
}

TEST_F(PdfImporterTest, CancelledImportTellsNobodyAndStoresNothing) {
  auto importer = CreateImporterForFile(Copy("ten-pages.pdf"));
  importer->SetListener(&listener_);
  listener_.onProgress = [](BookImporter* running, int32_t done, int32_t) {
    if (done == 2) running->Cancel();
  };
  EXPECT_FALSE(importer->Run());
  EXPECT_TRUE(listener_.results.empty());
  EXPECT_EQ(listener_.progress.size(), 2u);
  BookRecord stored;
  EXPECT_FALSE(StoredBook(importer->GetBookId(), stored));
  EXPECT_FALSE(PathExists(Folder(importer->GetBookId())));
}

}  // namespace
}  // namespace lumvel::test
