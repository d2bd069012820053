/*
 * Exports a book to one text file and checks the bytes written, the progress reported and the
 * errors returned. Tests of the text itself go through a helper that installs the fixture book,
 * hands its chapters to an exporter, runs the export and returns the file's bytes, leaving the
 * path in the fixture object. Naming and replacement tests use an exporter with only a title set,
 * which is enough to write a file. An exporter is filled first, then Export runs, and its error
 * text is read afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bookio/TxtExporter.h"
#include "foundation/TextConvert.h"
#include "tests/bookio/ExportTestFixture.h"

namespace lumvel::test {
namespace {

class TxtExporterTest : public ExportTest {
 protected:
  // Exports the fixture book and gives the file's bytes.
  std::string ExportDownloadedBook(int32_t first, ExportProgressListener* listener = nullptr,
                                   const std::atomic<bool>* cancel = nullptr) {
    const InstalledBook book = InstallDownloadedBook();
    TxtExporter exporter;
    exporter.LoadBook(book.source, book.bookId);
    exporter.chapters = book.chapters;
    exporter.listener = listener;
    path_ = exporter.Export(OutputFolder(), first, cancel);
    // EXPECT, not ASSERT: gtest's fatal checks need a void function, and this one returns the
    // bytes. After a failed export the helper still goes on to read the file.
    EXPECT_FALSE(path_.empty()) << WideToUtf8(exporter.GetErrorText());
    EXPECT_EQ(exporter.GetErrorText(), L"");
    return ReadFileBytes(PathToNative(path_));
  }

  // Set by the latest ExportDownloadedBook call and empty before it, so tests read it only after
  // exporting.
  std::wstring path_;
};

// Every piece appears, each after the one before.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& pieces) {
  // The search resumes behind each match, so a repeated or overlapping piece needs its own
  // occurrence. A failed ASSERT leaves only this helper; the calling test carries on.
  size_t at = 0;
  for (const std::string& piece : pieces) {
    const size_t found = text.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << piece;
    at = found + piece.size();
  }
}

TEST_F(TxtExporterTest, WritesTheDownloadedBookAsUtf8Text) {
  const std::string text = ExportDownloadedBook(0);
  // Each angle bracket of the title becomes a space and the one at the end is trimmed, hence two
  // spaces after the ampersand.
  EXPECT_EQ(WideToUtf8(GetFileName(path_)), "星海 &  归途.txt");
  EXPECT_EQ(WideToUtf8(ParentFolder(path_)), WideToUtf8(OutputFolder()) + "/");
  // UTF-8 without a byte-order mark: what CP936 cannot hold is kept.
  EXPECT_TRUE(IsUtf8Encoded(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
  EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(text.find('_'), std::string::npos);
  ExpectInOrder(
      text,
      {
          "《星海 & <归途>》\r\n\r\n更新日期:",
          "\r\n\r\n作者:洛水 & 青衫\r\n\r\n简介:一个关于<星海>与归途的故事。\r\n"
          "한국어 독자에게도 🚀 & 朋友们\r\n           \r\n",
          // Chapter 1: markup into lines, references decoded, the picture gone.
          "第一章 启程 & 归来\r\n\r\n",
          "夜色渐深，船队离港。\r\n\r\n    “我们还会回来吗？”她问。\r\n\r\n\r\n\r\n"
          "    A & B <C> 你好 \U00010000 \U0001F600\r\n\r\n           \r\n",
          // Chapter 2: plain text, its lines kept (the chapter-text
          // normalisation drops empty ones).
          "第二章 <星辰> 🚀\r\n\r\n\u3000\u3000第一行：星辰 & 大海 < 远方\r\n"
          "第二行：한국어 🚀\r\n第三行\r\n           \r\n",
          // Chapter 3 has no title: it is numbered, not left out.
          "第3章\r\n\r\n",
          "无题之章的正文。\r\n           \r\n",
          // Chapter 4 was never downloaded.
          "第四章 未下载\r\n\r\n" + WideToUtf8(kMissingChapterNotice) + "\r\n           \r\n",
          "第五章 旧图\r\n\r\n",
          "旧图又出现了：\r\n\r\n\u3000\u3000没有存下的图：\r\n\u3000\u3000完。\r\n           \r\n",
      });
  // The last 15 bytes are two CR LF pairs around 11 spaces: the ordered search alone would not
  // notice text after the final separator.
  EXPECT_EQ(text.substr(text.size() - 15), "\r\n           \r\n");
}

TEST_F(TxtExporterTest, StartsAtTheFirstChapterAndReportsEachOne) {
  ProgressRecorder listener;
  // The start is a zero-based index while the listener gets one-based numbers: 3 begins at chapter
  // 4. The count stays 5, the whole list, though only two chapters are written.
  const std::string text = ExportDownloadedBook(3, &listener);
  EXPECT_EQ(text.find("第二章"), std::string::npos);
  ExpectInOrder(text, {"简介:", "第四章 未下载", "第五章 旧图"});
  ASSERT_EQ(listener.calls.size(), 2u);
  EXPECT_EQ(listener.calls[0].number, 4);
  EXPECT_EQ(listener.calls[0].count, 5);
  EXPECT_EQ(WideToUtf8(listener.calls[0].title), "第四章 未下载");
  EXPECT_EQ(listener.calls[1].number, 5);
}

TEST_F(TxtExporterTest, AFirstChapterBeyondTheListWritesTheHeaderAlone) {
  // With five chapters, 5 is the first index past the end and 99 is far beyond it. Neither is an
  // error, since the helper expects a path and no error text.
  for (int32_t first : {5, 99}) {
    const std::string text = ExportDownloadedBook(first);
    EXPECT_EQ(text.find("第"), std::string::npos) << first;
    EXPECT_EQ(text.substr(text.size() - 15), "\r\n           \r\n") << first;
    ExpectInOrder(text, {"《星海 & <归途>》", "作者:", "简介:"});
  }
}

TEST_F(TxtExporterTest, ACancelledExportKeepsTheChaptersTaken) {
  ProgressRecorder listener;
  listener.cancelAt = 2;
  const std::string text = ExportDownloadedBook(0, &listener, &listener.cancel);
  EXPECT_EQ(listener.calls.size(), 2u);
  // The second chapter is still written although the export stops there, and the helper has
  // already checked that a cancelled export returns a path and no error.
  ExpectInOrder(text, {"第一章", "第二章"});
  EXPECT_EQ(text.find("第3章"), std::string::npos);
}

TEST_F(TxtExporterTest, FileNamesAreMadeSafe) {
  struct Case {
    std::wstring title;
    std::wstring name;
  };
  const std::vector<Case> cases = {
      {L"a/b\\c:d*e?f\"g<h>i|j", L"a b c d e f g h i j.txt"},
      {L"  \u3000", L"未命名.txt"},
      {L"line\nbreak", L"line break.txt"},
      {L"", L"未命名.txt"},
  };
  for (const Case& c : cases) {
    TxtExporter exporter;
    exporter.title = c.title;
    const std::wstring path = exporter.Export(OutputFolder(), 0, nullptr);
    EXPECT_EQ(WideToUtf8(GetFileName(path)), WideToUtf8(c.name))
        << WideToUtf8(exporter.GetErrorText());
    EXPECT_TRUE(FileExists(path));
  }
  // A title longer than a file name may be is cut, never split inside a character.
  TxtExporter exporter;
  exporter.title = std::wstring(200, L'长');
  const std::wstring path = exporter.Export(OutputFolder(), 0, nullptr);
  ASSERT_FALSE(path.empty()) << WideToUtf8(exporter.GetErrorText());
  const std::string name = WideToUtf8(GetFileName(path));
  EXPECT_LE(name.size(), 255u);
  // Each of these characters takes 3 bytes in UTF-8: 83 make 249, or 253 with the extension, while
  // 84 would make 256 and pass the 255-byte limit.
  EXPECT_EQ(name, WideToUtf8(std::wstring(83, L'长')) + ".txt");
}

TEST_F(TxtExporterTest, ReplacesAnEarlierExport) {
  ExportDownloadedBook(0);
  // Overwriting the file first means the title found below can only come from the second export.
  ASSERT_TRUE(WriteFileBytes(PathToNative(path_), "stale"));
  TxtExporter exporter;
  exporter.title = L"星海 & <归途>";
  EXPECT_EQ(exporter.Export(OutputFolder(), 0, nullptr), path_);
  ExpectInOrder(ReadFileBytes(PathToNative(path_)), {"《星海 & <归途>》"});
}

// A write that fails (a full disk) is reported, and the earlier export of
// the book stays as it was.
TEST_F(TxtExporterTest, AFailedWriteIsReported) {
  const InstalledBook book = InstallDownloadedBook();
  TxtExporter exporter;
  exporter.LoadBook(book.source, book.bookId);
  exporter.chapters = book.chapters;
  const std::filesystem::path earlier = out_ / "星海 &  归途.txt";
  ASSERT_TRUE(WriteFileBytes(earlier, "earlier export"));
  std::wstring path;
  {
    // The limit covers this block only, so the later exports can write in full. The book's text
    // must stay larger than 600 bytes for the write to fail.
    ScopedFileSizeLimit limit(600);
    ASSERT_TRUE(limit.Active());
    path = exporter.Export(OutputFolder(), 0, nullptr);
  }
  EXPECT_EQ(path, L"");
  EXPECT_NE(exporter.GetErrorText().find(PathFromNative(earlier.string())), std::wstring::npos)
      << WideToUtf8(exporter.GetErrorText());
  EXPECT_EQ(ReadFileBytes(earlier), "earlier export");
  // The folder holds the earlier export alone, so a failed write must leave no partial file
  // behind.
  EXPECT_EQ(FolderNames(out_), std::vector<std::string>{"星海 &  归途.txt"});

  // A folder that does not exist fails the same way; a later export works.
  EXPECT_EQ(exporter.Export(PathFromNative((dir_ / "no/such/folder").string()), 0, nullptr), L"");
  EXPECT_FALSE(exporter.GetErrorText().empty());
  // The same exporter is reused after two failures: a successful Export must clear the old error
  // text.
  EXPECT_EQ(exporter.Export(OutputFolder(), 0, nullptr), PathFromNative(earlier.string()));
  EXPECT_EQ(exporter.GetErrorText(), L"");
}

}  // namespace
}  // namespace lumvel::test
