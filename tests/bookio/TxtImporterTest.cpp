#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/EntryReaders.h"
#include "bookio/ImporterFactory.h"
#include "bookio/TxtImporter.h"
#include "tests/bookio/ImportFixture.h"

namespace lumvel::test {
namespace {

class TxtImporterTest : public ImportTest {
 protected:
  // The fixture's text, from its UTF-8 copy.
  static std::wstring Reference() { return Utf8ToWide(ReadFileBytes(ImportFixture("utf8.txt"))); }

  // Expects the stored book to be `text` cut into 3000-character chapters,
  // read back through the rows and the chapter files.
  void ExpectBook(const std::wstring& key, const std::wstring& text) {
    const std::vector<ChapterRecord> chapters = StoredChapters(key);
    ASSERT_EQ(chapters.size(), (text.size() + kTxtChapterLength - 1) / kTxtChapterLength);
    for (size_t i = 0; i < chapters.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(chapters[i].ChapterId, std::to_wstring(i + 1));
      EXPECT_EQ(chapters[i].ChapterName, L"第" + std::to_wstring(i + 1) + L"章");
      const std::wstring slice = text.substr(i * kTxtChapterLength, kTxtChapterLength);
      EXPECT_EQ(Narrow(ChapterText(key, chapters[i].ChapterId)), Narrow(TextToChapterHtml(slice)));
    }
  }
};

// The same novel in five encodings reads back the same, chapter by chapter.
TEST_F(TxtImporterTest, EveryEncodingReadsBackChapterByChapter) {
  const std::wstring reference = Reference();
  ASSERT_GT(reference.size(), 2 * kTxtChapterLength);
  ASSERT_NE(reference.find(L"\u5929\u5730\u7384\u9EC4"), std::wstring::npos);
  for (const char* fixture :
       {"utf8.txt", "utf8-bom.txt", "utf16le.txt", "utf16be.txt", "gbk.txt"}) {
    SCOPED_TRACE(fixture);
    listener_ = RecordingListener{};
    auto importer = Import(Copy(fixture));
    ASSERT_EQ(listener_.results.size(), 1u);
    EXPECT_EQ(listener_.results[0].code, kImportSucceeded);
    EXPECT_EQ(listener_.results[0].value, importer->GetSourcePath());
    ExpectBook(importer->GetBookId(), reference);

    BookRecord book;
    ASSERT_TRUE(StoredBook(importer->GetBookId(), book));
    EXPECT_EQ(book.Title, std::wstring(fixture, fixture + std::strlen(fixture)));
    EXPECT_EQ(book.SiteTitle, kLocalImportSiteTitle);
    EXPECT_EQ(book.DownloadState, 1);
    EXPECT_EQ(book.Serialising, 0);
    EXPECT_EQ(book.OnShelf, 1);
    EXPECT_EQ(book.ReadFlag, 0);
    EXPECT_GT(book.AddedTime, 0);
    EXPECT_EQ(book.Uuid.size(), 36u);
    // The chapter-list page lists every chapter.
    const std::string page = ReadFileBytes(PathToNative(importer->GetChapterListPagePath()));
    EXPECT_NE(page.find("\xE7\xAC\xAC"
                        "3\xE7\xAB\xA0"),
              std::string::npos);  // 第3章
  }
  // The markup characters of the text reach the files only escaped.
  const std::wstring first =
      ChapterText(CreateImporterForFile(Copy("utf8.txt"))->GetBookId(), L"1");
  EXPECT_NE(first.find(L"&lt;b&gt;&amp;amp; line 1<br/>"), std::wstring::npos);
  EXPECT_EQ(first.find(L"<b>"), std::wstring::npos);
}

// A few damaged bytes do not make the book CP936 mojibake: it stays UTF-8
// with replacement characters where the damage is.
TEST_F(TxtImporterTest, DamagedUtf8StaysUtf8) {
  const std::wstring reference = Reference();
  const std::wstring damaged = DecodeImportedText(ReadFileBytes(ImportFixture("utf8-damaged.txt")));
  size_t replaced = 0;
  for (wchar_t c : damaged) replaced += c == ReplacementChar;
  EXPECT_GE(replaced, 3u);
  EXPECT_LE(replaced, 9u);
  EXPECT_NEAR(static_cast<double>(damaged.size()), static_cast<double>(reference.size()), 9);
  EXPECT_NE(damaged.find(L"\u7B2C180\u884C"), std::wstring::npos);  // 第180行, untouched

  auto importer = Import(Copy("utf8-damaged.txt"));
  ExpectBook(importer->GetBookId(), damaged);
}

TEST_F(TxtImporterTest, EncodingJudgement) {
  struct Case {
    const char* what;
    std::string bytes;
    std::wstring text;
  };
  const std::vector<Case> cases = {
      {"ASCII", "plain", L"plain"},
      {"UTF-8", "\xE4\xB8\xAD\xE6\x96\x87", L"\u4E2D\u6587"},
      {"UTF-8 mark", "\xEF\xBB\xBF\xE4\xB8\xAD", L"\u4E2D"},
      {"UTF-16 LE, a pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE!\0", 8), L"\U0001F600!"},
      {"UTF-16 BE", std::string("\xFE\xFF\x4E\x2D", 4), L"\u4E2D"},
      {"CP936", "\xD6\xD0\xCE\xC4", L"\u4E2D\u6587"},
      {"only a mark", "\xEF\xBB\xBF", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Narrow(DecodeImportedText(c.bytes)), Narrow(c.text)) << c.what;
  }
}

// Slices are cut at character positions; a character above U+FFFF is one
// and never split, a CR LF may be.
TEST_F(TxtImporterTest, SliceEdges) {
  struct Case {
    const char* what;
    std::wstring text;
    std::vector<size_t> sizes;
  };
  const std::wstring edge = std::wstring(2999, L'a') + L"\U0001F600" + L"b";
  const std::wstring crlf = std::wstring(2999, L'a') + L"\r\n" + L"b";
  const std::vector<Case> cases = {
      {"one short", L"x", {1}},
      {"exactly one", std::wstring(3000, L'x'), {3000}},
      {"one over", std::wstring(3001, L'x'), {3000, 1}},
      {"exactly two", std::wstring(6000, L'x'), {3000, 3000}},
      {"two and one", std::wstring(6001, L'x'), {3000, 3000, 1}},
      {"pair at the edge", edge, {3000, 1}},
      {"CR LF across the edge", crlf, {3000, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TxtImporter importer;
    ASSERT_TRUE(importer.SplitIntoChapters(c.text));
    ASSERT_EQ(importer.Chapters().size(), c.sizes.size());
    std::wstring joined;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      EXPECT_EQ(importer.Chapters()[i].ChapterContent.size(), c.sizes[i]);
      EXPECT_EQ(importer.Chapters()[i].ChapterId, std::to_wstring(i + 1));
      joined += importer.Chapters()[i].ChapterContent;
    }
    EXPECT_EQ(joined, c.text);
  }
  TxtImporter importer;
  ASSERT_TRUE(importer.SplitIntoChapters(edge));
  EXPECT_EQ(importer.Chapters()[0].ChapterContent.back(), L'\U0001F600');
  TxtImporter split;
  ASSERT_TRUE(split.SplitIntoChapters(crlf));
  EXPECT_EQ(TextToChapterHtml(split.Chapters()[0].ChapterContent).substr(2999), L"<br/>");
  EXPECT_EQ(TextToChapterHtml(split.Chapters()[1].ChapterContent), L"<br/>b");

  // Through a UTF-16 file: the surrogate pair ending the 3000th character is
  // one character, the last of the only chapter.
  std::string utf16 = "\xFF\xFE";
  for (int i = 0; i < 2999; ++i) utf16 += std::string("a\0", 2);
  utf16 += std::string("\x3D\xD8\x00\xDE", 4);
  auto importer16 = CreateImporterForFile(Make("edge16.txt", utf16));
  ASSERT_TRUE(importer16->Run());
  const std::vector<ChapterRecord> stored = StoredChapters(importer16->GetBookId());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(ChapterText(importer16->GetBookId(), L"1").back(), L'\U0001F600');
}

TEST_F(TxtImporterTest, ProgressRunsFromCuttingToWritingToTheEnd) {
  Import(Copy("utf8.txt"));
  ASSERT_FALSE(listener_.progress.empty());
  const size_t length = Reference().size();
  ASSERT_GT(length, 2 * kTxtChapterLength);  // three chapters
  ASSERT_LT(length, 3 * kTxtChapterLength);
  size_t i = 0;
  // Cutting: a/5 of the length.
  for (; i < listener_.progress.size() && listener_.progress[i].second != 100; ++i) {
    EXPECT_EQ(listener_.progress[i].second, static_cast<int32_t>(length));
    EXPECT_EQ(listener_.progress[i].first, static_cast<int32_t>(i * kTxtChapterLength / 5));
  }
  EXPECT_EQ(i, 2u);  // three chapters: progress before the last is not reported
  // Writing: 20 + 80 * i / n, then the end.
  const std::vector<std::pair<int32_t, int32_t>> rest(listener_.progress.begin() + i,
                                                      listener_.progress.end());
  EXPECT_EQ(rest, (std::vector<std::pair<int32_t, int32_t>>{
                      {20, 100}, {46, 100}, {73, 100}, {100, 100}}));
}

// A picture named .txt is imported as text; its bytes decode to control
// characters, none of which reaches the chapter markup.
TEST_F(TxtImporterTest, BinaryFilesLeaveNoControlCharactersInTheMarkup) {
  uint64_t size = 0;
  std::string png;
  ASSERT_EQ(
      ZipReadEntryBytes(Wide(ImportFixture("ebooklib.epub")), L"EPUB/images/pic.png", size, png),
      ZipReadResult::kOk);
  ASSERT_NE(png.find('\x1A'), std::string::npos);
  auto importer = Import(Make("picture.txt", png));
  const std::vector<ChapterRecord> chapters = StoredChapters(importer->GetBookId());
  ASSERT_EQ(chapters.size(), 1u);
  const std::wstring markup = ChapterText(importer->GetBookId(), chapters[0].ChapterId);
  EXPECT_FALSE(markup.empty());
  for (wchar_t c : markup) {
    const uint32_t u = static_cast<uint32_t>(c);
    EXPECT_FALSE(u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0xFFFE || u == 0xFFFF) << u;
  }
}

TEST_F(TxtImporterTest, FilesThatCannotBecomeBooks) {
  ASSERT_EQ(
      truncate(PathToNative(Make("huge.txt", "")).c_str(), static_cast<off_t>(kMaxTxtFileSize + 1)),
      0);
  struct Case {
    std::wstring path;
    const wchar_t* message;
  };
  const std::vector<Case> cases = {
      {Wide(dir_ / "missing.txt"), kImportMessageNoFile},
      {Make("empty.txt", ""), kImportMessageEmpty},
      {Make("bom.txt", "\xEF\xBB\xBF"), kImportMessageEmpty},
      {Make("bom16.txt", "\xFF\xFE"), kImportMessageEmpty},
      {Wide(dir_ / "in" / "huge.txt"), kImportMessageTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.path));
    ExpectImportFails(c.path, c.message);
  }
  ExpectNoBooks();
}

}  // namespace
}  // namespace lumvel::test
