/*
 * Checks the text helpers behind book export, then the exporters themselves. The first tests need
 * no shelf: they pass short strings through reference decoding, template section cutting,
 * placeholder filling and markup-to-text conversion, and compare the exact result. The later ones
 * use the fixture's fresh database and folders, load a book by source and id, and look at the
 * exporter's fields and at what Export returns or writes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bookio/Exporter.h"
#include "bookio/TxtExporter.h"
#include "database/BookPaths.h"
#include "foundation/HtmlCleanup.h"
#include "foundation/Settings.h"
#include "tests/bookio/ExportTestFixture.h"

namespace lumvel::test {
namespace {

TEST(DecodeNumericReferencesTest, DecodesWholeCodePointsOnce) {
  struct Case {
    std::wstring text;
    std::wstring decoded;
  };
  // Only real code points decode: 1114111 is U+10FFFF, the last one, so 1114112 stays as written,
  // as do 0 and the surrogates 55296 (U+D800) and U+DFFF. References without digits or a semicolon
  // stay too, and so do named ones such as &amp;.
  const std::vector<Case> cases = {
      {L"", L""},
      {L"no references", L"no references"},
      {L"&#20320;&#22909;", L"你好"},    // five digits, the common case
      {L"a&#65536;b", L"a\U00010000b"},  // once NUL, which cut the text
      {L"&#128512;&#x1F600;&#X1f600;", L"\U0001F600\U0001F600\U0001F600"},
      {L"&#1114111;", L"\U0010FFFF"},
      {L"&#0;|&#55296;|&#xDFFF;|&#1114112;", L"&#0;|&#55296;|&#xDFFF;|&#1114112;"},
      {L"&#38;#65;", L"&#65;"},  // a decoded character is not read again
      {L"&#12 &#; &#x; &amp; &", L"&#12 &#; &#x; &amp; &"},
      {L"&&#65;&", L"&A&"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WideToUtf8(DecodeNumericReferences(c.text)), WideToUtf8(c.decoded))
        << WideToUtf8(c.text);
  }
}

TEST(ExtractTemplateSectionTest, CutsTheSectionsOfTheProgramTemplate) {
  const std::wstring book = LoadTemplateText(kTxtTemplateResource);
  // Stops the test on an empty template, because the checks for missing names below would then
  // pass without proving anything.
  ASSERT_FALSE(book.empty()) << "the TXT template is embedded in the test program";
  // The section comes back with its CRLF line ends and its placeholders still unfilled.
  EXPECT_EQ(WideToUtf8(ExtractTemplateSection(book, L"StoryHeader")),
            WideToUtf8(L"《{#Title#}》\r\n\r\n更新日期:{#DateTime#}\r\n\r\n作者:{#Author#}\r\n\r\n"
                       L"简介:{#Intro#}\r\n           \r\n"));
  EXPECT_EQ(WideToUtf8(ExtractTemplateSection(book, L"Chapter")),
            WideToUtf8(L"{#ChapterName#}\r\n\r\n{#ChapterContent#}\r\n           \r\n"));
  EXPECT_EQ(ExtractTemplateSection(book, L"Missing"), L"");
  EXPECT_EQ(ExtractTemplateSection(book, L""), L"");
}

TEST(ExtractTemplateSectionTest, ReadsTheLayoutWithEitherLineEnd) {
  // Only a line that is exactly "end;" closes a section, so the indented "  end; not yet" remains
  // part of the body of A.
  const std::wstring unix = L"{#A#}\nbegin\nbody of a\n  end; not yet\nend;\n{#B#}\nbegin\nb\nend;";
  EXPECT_EQ(ExtractTemplateSection(unix, L"A"), L"body of a\n  end; not yet\n");
  EXPECT_EQ(ExtractTemplateSection(unix, L"B"), L"b\n");
  // A placeholder in a body is no section; the section mark is.
  EXPECT_EQ(ExtractTemplateSection(L"x {#A#} y\n{#A#}\r\nbegin\r\nreal\r\nend;", L"A"),
            L"real\r\n");
  // Three broken layouts give an empty section instead of a partial one: no closing line, "start"
  // where "begin" belongs, and "end;;" as the closing line.
  EXPECT_EQ(ExtractTemplateSection(L"{#A#}\nbegin\nno end\n", L"A"), L"");
  EXPECT_EQ(ExtractTemplateSection(L"{#A#}\nstart\nx\nend;", L"A"), L"");
  EXPECT_EQ(ExtractTemplateSection(L"{#A#}\nbegin\nx\nend;;", L"A"), L"");
}

TEST(FillPlaceholdersTest, FillsInOnePass) {
  const std::vector<std::pair<std::wstring, std::wstring>> values = {
      {L"Title", L"{#Author#} & $1 \\"}, {L"Author", L"Ann"}, {L"Empty", L""}};
  struct Case {
    std::wstring text;
    std::wstring filled;
  };
  // Names match by case and unknown ones stay in the text, while a known name with an empty value
  // disappears. "$1 \" in a value is copied literally. In "{#{#Author#}" the first "{#" stays and
  // the inner placeholder is filled.
  const std::vector<Case> cases = {
      // A title holding another placeholder is not expanded again.
      {L"<{#Title#}> by {#Author#}", L"<{#Author#} & $1 \\> by Ann"},
      {L"{#Author#}{#Author#}{#Empty#}.", L"AnnAnn."},
      {L"{#Unknown#} {#title#}", L"{#Unknown#} {#title#}"},
      {L"{#{#Author#} {# #} {#Author", L"{#Ann {# #} {#Author"},
      {L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(FillPlaceholders(c.text, values), c.filled);
}

TEST(HtmlToTextTest, EmptyStaysEmptyAndMarkupBecomesLines) {
  EXPECT_EQ(BookExporter::HtmlToText(L""), L"");
  // Paragraph and br breaks become CRLF, with none after the last paragraph.
  EXPECT_EQ(BookExporter::HtmlToText(L"<p>a &lt;b&gt;</p><p>c<br>d &#65536;</p>"),
            L"a <b>\r\nc\r\nd \U00010000");
}

class BookExporterTest : public ExportTest {};

TEST_F(BookExporterTest, LoadBookReadsTheRowAndTheBookFolder) {
  const InstalledBook book = InstallDownloadedBook();
  BookExporter exporter;
  exporter.LoadBook(book.source, book.bookId);
  EXPECT_EQ(WideToUtf8(exporter.title), "星海 & <归途>");
  EXPECT_EQ(WideToUtf8(exporter.author), "洛水 & 青衫");
  // The introduction is still markup after loading, so its angle brackets remain escaped.
  EXPECT_NE(exporter.introduction.find(L"&lt;星海&gt;"), std::wstring::npos);
  EXPECT_EQ(exporter.bookUuid, L"7d3e9f1a-52b6-4c8e-9a01-3f6b2c9d8e47");
  EXPECT_EQ(exporter.bookFolder,
            AppSettings::Instance().GetDownloadFolder() + BookKey(book.source, book.bookId));
  // The exporter holds the folder without the trailing separator that BookFolder adds.
  EXPECT_EQ(exporter.bookFolder + L"/", book.folder);
  EXPECT_EQ(exporter.sourceName, book.source);
  EXPECT_EQ(exporter.bookKey, book.bookId);
  // The base class writes no book: it returns an empty path, yet sets no error text.
  EXPECT_EQ(exporter.Export(OutputFolder(), 0, nullptr), L"");
  EXPECT_EQ(exporter.GetErrorText(), L"");
}

TEST_F(BookExporterTest, ABookTheDatabaseLacksStillExports) {
  TxtExporter exporter;
  exporter.LoadBook(L"nosuchsource", L"404");
  EXPECT_EQ(exporter.title, L"");
  EXPECT_EQ(exporter.author, L"");
  EXPECT_EQ(exporter.introduction, L"");
  EXPECT_EQ(exporter.bookUuid, L"");
  // Looking for chapter files creates no folder for it.
  ChapterRecord chapter;
  chapter.ChapterId = L"1";
  chapter.ChapterName = L"one";
  exporter.chapters = {chapter};
  const std::wstring path = exporter.Export(OutputFolder(), 0, nullptr);
  // An empty title falls back to this fixed file name.
  EXPECT_EQ(GetFileName(path), L"未命名.txt");
  EXPECT_TRUE(FileExists(path)) << WideToUtf8(exporter.GetErrorText());
  EXPECT_FALSE(PathExists(exporter.bookFolder));
  // The chapter has no file, so the notice stands in its place and the export still succeeds.
  EXPECT_NE(ReadTextFile(path).find(kMissingChapterNotice), std::wstring::npos);
}

}  // namespace
}  // namespace lumvel::test
