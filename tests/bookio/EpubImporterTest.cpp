/*
 * Imports EPUB files and compares what was stored with what went in: chapter titles and texts,
 * picture files, the book record and the outcome told to the listener. Books come from fixture
 * files or from TestEpub, whose Build() turns a few strings into archive bytes that Make puts
 * under a file name for the import. After a run the importer's GetBookId() is the key to
 * everything stored, so the checks start from it. Failing and cancelled imports are held to the
 * opposite rule and must leave no book behind. Two tests skip the import and call the reference
 * and body helpers directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "bookio/EpubImporter.h"
#include "bookio/EpubPackage.h"
#include "bookio/ImporterFactory.h"
#include "foundation/Digest.h"
#include "foundation/Encoding.h"
#include "foundation/HtmlSanitizer.h"
#include "foundation/StringUtil.h"
#include "tests/support/ZipTestArchives.h"
#include "tests/bookio/ImportFixture.h"

namespace lumvel::test {
namespace {

namespace fs = std::filesystem;
using ziptest::HandArchive;

// Its full-path must match the entry name under which Build() writes the package; a test that
// moves the package replaces this text as well.
constexpr char kContainer[] =
    "<?xml version=\"1.0\"?><container version=\"1.0\" "
    "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
    "<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
    "</rootfiles></container>";

// Puts markup, unescaped, into a complete XHTML page. The title and style in the head are there to
// be dropped: tests expect the stored text to equal the body alone, such as "<p>two</p>".
std::string Chapter(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">"
         "<head><title>t</title><style>p{color:red}</style></head><body>" +
         body + "</body></html>";
}

// A small EPUB 2 built entry by entry: the OPF at OEBPS/content.opf with
// the given manifest items and spine, an NCX with the given points.
struct TestEpub {
  std::string manifest;  // <item .../> elements
  std::string spine;     // <itemref .../> elements
  // Output of NavPoint(), joined in the order the NCX is to list it.
  std::string navPoints;
  // Goes into the generated OPF, so it has no effect once opf is set.
  std::string metadata = "<dc:title>Test</dc:title><dc:creator>Writer</dc:creator>";
  std::vector<std::pair<std::string, std::string>> files;  // name, contents
  std::string opf;                                         // replaces the generated OPF when set
  // Left empty, the entry is missing from the archive; the same holds for mimetype.
  std::string container = kContainer;
  std::string mimetype = "application/epub+zip";

  // Puts the mimetype entry first, as the EPUB container format demands, then the container,
  // package, NCX and the test's own files. The generated package adds the NCX item and the spine's
  // toc attribute itself, so manifest and spine need to name just the chapters. A package given in
  // opf is used whole and must list its own NCX.
  std::string Build() const {
    HandArchive a;
    if (!mimetype.empty()) a.entries.push_back({"mimetype", mimetype});
    if (!container.empty()) a.entries.push_back({"META-INF/container.xml", container, true});
    const std::string package =
        !opf.empty() ? opf
                     : "<?xml version=\"1.0\" encoding=\"UTF-8\"?><package version=\"2.0\" "
                       "xmlns=\"http://www.idpf.org/2007/opf\"><metadata "
                       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" +
                           metadata + "</metadata><manifest>" + manifest +
                           "<item id=\"ncx\" href=\"toc.ncx\" "
                           "media-type=\"application/x-dtbncx+xml\"/></manifest><spine "
                           "toc=\"ncx\">" +
                           spine + "</spine></package>";
    // This name is fixed even if the container points elsewhere; a test with the package in
    // another place adds that entry through files.
    a.entries.push_back({"OEBPS/content.opf", package, true});
    // Written whether or not the package lists it, so a custom opf without an NCX item gives a
    // book whose navigation exists but is not declared.
    a.entries.push_back({"OEBPS/toc.ncx",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ncx "
                         "xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><navMap>" +
                             navPoints + "</navMap></ncx>",
                         true});
    // Names go in as given, counted from the archive's root and not from OEBPS, which lets a test
    // add names such as "../../../evil.xhtml".
    for (const auto& f : files) a.entries.push_back({f.first, f.second, true});
    return a.Build();
  }
};

// Label and source are inserted unescaped, and every point gets the same id, so a book with
// several points has repeated ids that the importer has to accept.
std::string NavPoint(const std::string& label, const std::string& src) {
  return "<navPoint id=\"n\"><navLabel><text>" + label + "</text></navLabel><content src=\"" + src +
         "\"/></navPoint>";
}

// Adds lookups of stored chapters by book key to the import fixture, whose listener_ records the
// results and progress the tests check.
class EpubImporterTest : public ImportTest {
 protected:
  // The local file behind every picture source of a chapter's markup; each
  // must lie in the book folder.
  std::vector<std::wstring> Pictures(const std::wstring& key, const std::wstring& markup) {
    std::vector<std::wstring> files;
    const std::wstring folder = Folder(key);
    const std::wregex source(L"<img src=\"file://([^\"]+)\">");
    for (std::wsregex_iterator it(markup.begin(), markup.end(), source), end; it != end; ++it) {
      std::wstring path;
      // The address is percent-encoded, so it is decoded before it is compared with the folder or
      // used to open the file.
      EXPECT_TRUE(PercentDecodeUtf8((*it)[1].str(), path));
      EXPECT_EQ(path.compare(0, folder.size(), folder), 0) << Narrow(path);
      // The sanitizer's rule is asked about the address as it stands in the markup, still encoded.
      EXPECT_TRUE(IsAllowedImageSource(L"file://" + (*it)[1].str(), folder));
      files.push_back(path);
    }
    return files;
  }

  std::vector<std::wstring> Titles(const std::wstring& key) {
    std::vector<std::wstring> titles;
    for (const ChapterRecord& c : StoredChapters(key)) titles.push_back(c.ChapterName);
    return titles;
  }
};

// pandoc's EPUB 2 and 3: OPF under EPUB/, chapters under text/, pictures
// behind "../", navigation sources with fragments.
TEST_F(EpubImporterTest, PandocBooksReadBackChapterByChapter) {
  // Both fixtures hold the same book, so one set of expectations covers the EPUB 2 and the EPUB 3
  // form.
  for (const char* fixture : {"pandoc-epub3.epub", "pandoc-epub2.epub"}) {
    SCOPED_TRACE(fixture);
    auto importer = Import(Copy(fixture));
    ASSERT_EQ(listener_.results.size(), 1u);
    EXPECT_EQ(listener_.results[0].code, kImportSucceeded);
    // On success the result's value is the path of the chapter-list page; on failure the same
    // field carries the message.
    EXPECT_EQ(listener_.results[0].value, importer->GetChapterListPagePath());
    EXPECT_TRUE(FileExists(importer->GetChapterListPagePath()));
    const std::wstring key = importer->GetBookId();
    // The page bearing the book's title is a chapter too, which shifts the others: 第一章 has id 2,
    // not 1.
    EXPECT_EQ(Titles(key), (std::vector<std::wstring>{L"山海经 Mountains", L"第一章 南山经",
                                                      L"第二章 西山经", L"第三章 北山经"}));
    const std::vector<ChapterRecord> chapters = StoredChapters(key);
    for (size_t i = 0; i < chapters.size(); ++i) {
      // Ids count from 1 in reading order, so index 0 has id "1".
      EXPECT_EQ(chapters[i].ChapterId, std::to_wstring(i + 1));
    }
    const std::wstring one = ChapterText(key, L"2");
    EXPECT_NE(one.find(L"南山经之首曰䧿山"), std::wstring::npos);
    const std::vector<std::wstring> pictures = Pictures(key, one);
    ASSERT_EQ(pictures.size(), 1u);
    // The first four bytes of the PNG signature show that the picture's data was written, not just
    // its name.
    EXPECT_EQ(ReadFileBytes(PathToNative(pictures[0])).substr(0, 4), "\x89PNG");
    const std::wstring two = ChapterText(key, L"3");
    EXPECT_NE(two.find(L"西山经华山之首"), std::wstring::npos);
    EXPECT_EQ(two.find(L"script"), std::wstring::npos);
    EXPECT_EQ(two.find(L"alert"), std::wstring::npos);
    EXPECT_NE(ChapterText(key, L"4").find(L"北山经之首"), std::wstring::npos);

    BookRecord book;
    ASSERT_TRUE(StoredBook(key, book));
    EXPECT_EQ(book.Author, L"佚名 Anonymous");
    EXPECT_EQ(book.Intro, L"古代地理志 A book of mountains & seas.");
    // The stored title is the file's name; the title from the metadata is kept in Package() and
    // checked below. Widening char by char is enough because the fixture names are ASCII.
    EXPECT_EQ(book.Title, std::wstring(fixture, fixture + std::strlen(fixture)));
    // Package() belongs to EpubImporter, so the cast also proves that this importer was picked for
    // the file.
    const auto* epub = dynamic_cast<EpubImporter*>(importer.get());
    ASSERT_NE(epub, nullptr);
    EXPECT_EQ(epub->Package().title, L"山海经 Mountains");
    EXPECT_EQ(epub->Package().packagePath, L"EPUB/content.opf");
    EXPECT_EQ(listener_.progress.back(), std::make_pair(100, 100));
  }
}

// ebooklib's EPUB 3 with eleven chapters: spine order everywhere, even
// where a text sort of the ids would put chapter_10 before chapter_2.
TEST_F(EpubImporterTest, EbooklibChaptersKeepTheSpineOrder) {
  auto importer = Import(Copy("ebooklib.epub"));
  const std::wstring key = importer->GetBookId();
  std::vector<std::wstring> expected;
  // Eleven chapters reach two-digit numbers, where text order and number order part.
  for (int n = 1; n <= 11; ++n) expected.push_back(L"Chapter " + std::to_wstring(n));
  EXPECT_EQ(Titles(key), expected);
  for (int n = 1; n <= 11; ++n) {
    // The closing period keeps "Text of chapter 1." from matching the text of chapter 10 or 11.
    EXPECT_NE(
        ChapterText(key, std::to_wstring(n)).find(L"Text of chapter " + std::to_wstring(n) + L"."),
        std::wstring::npos);
  }
  // The chapter-list page lists them in the same order.
  const std::string page = ReadFileBytes(PathToNative(importer->GetChapterListPagePath()));
  // The "<" ends the match right after the number, so the whole title is compared and not a prefix
  // of a longer one.
  EXPECT_LT(page.find("Chapter 9<"), page.find("Chapter 10<"));
  EXPECT_LT(page.find("Chapter 2<"), page.find("Chapter 10<"));
  EXPECT_EQ(Pictures(key, ChapterText(key, L"2")).size(), 1u);
  BookRecord book;
  ASSERT_TRUE(StoredBook(key, book));
  EXPECT_EQ(book.Author, L"Ebook Lib Writer");
  EXPECT_EQ(book.Intro, L"Chapters in spine order.");
  EXPECT_EQ(book.ExtraInfo, L"Fiction");
}

// Documents written by other tools: prefixed element names, the OPF at the
// root, an NCX under another id, escaped and fragment-carrying references.
TEST_F(EpubImporterTest, VariantsOfThePackageAreRead) {
  TestEpub prefixed;
  // The spine runs c2, c1, against both the manifest and the navigation, so the titles checked
  // below can come out as Second, First through the spine alone. The idref "missing" has no
  // manifest item and yields no chapter at all.
  prefixed.opf =
      "<?xml version='1.0' encoding='utf-8'?><opf:package version=\"2.0\" "
      "xmlns:opf=\"http://www.idpf.org/2007/opf\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
      "<opf:metadata><dc:creator>Prefixed Writer</dc:creator></opf:metadata><opf:manifest>"
      "<opf:item id=\"c1\" href=\"Text/chapter%201.xhtml\" media-type=\"application/xhtml+xml\"/>"
      "<opf:item id=\"c2\" href=\"Text/c2.xhtml\" media-type=\"application/xhtml+xml\"/>"
      "<opf:item id=\"toc\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>"
      "</opf:manifest><opf:spine toc=\"toc\"><opf:itemref idref=\"c2\"/>"
      "<opf:itemref idref=\"c1\"/><opf:itemref idref=\"missing\"/></opf:spine></opf:package>";
  // Fragments and "./" must be resolved away before a source can match a chapter. The second and
  // third points then lead to the same file, and the first label found, "Second", is the one kept.
  prefixed.navPoints = NavPoint("First", "Text/chapter%201.xhtml#start") +
                       NavPoint("Second", "Text/./c2.xhtml#p3") +
                       NavPoint("Ignored", "Text/c2.xhtml");
  // Entry names are in plain form: "chapter%201.xhtml" in the manifest has to be decoded to find
  // "chapter 1.xhtml".
  prefixed.files = {{"OEBPS/Text/chapter 1.xhtml", Chapter("<p>one</p>")},
                    {"OEBPS/Text/c2.xhtml", Chapter("<p>two</p>")}};
  auto importer = Import(Make("prefixed.epub", prefixed.Build()));
  const std::wstring key = importer->GetBookId();
  EXPECT_EQ(Titles(key), (std::vector<std::wstring>{L"Second", L"First"}));
  EXPECT_EQ(ChapterText(key, L"1"), L"<p>two</p>");
  EXPECT_EQ(ChapterText(key, L"2"), L"<p>one</p>");
  BookRecord book;
  ASSERT_TRUE(StoredBook(key, book));
  EXPECT_EQ(book.Author, L"Prefixed Writer");

  // The OPF at the archive's root: references stay as they are.
  TestEpub root;
  root.container =
      "<container><rootfiles><rootfile full-path=\"content.opf\"/></rootfiles></container>";
  // The spine has no toc attribute here and the metadata is empty, yet the navigation must still
  // be found, since the chapter's title comes from it.
  root.opf =
      "<package><metadata/><manifest><item id=\"a\" href=\"a.html\" media-type=\"text/html\"/>"
      "<item id=\"NCX\" href=\"OEBPS/toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>"
      "</manifest><spine><itemref idref=\"a\"/></spine></package>";
  // Sources count from the NCX's own folder: from OEBPS/toc.ncx, "../a.html" is a.html at the
  // root.
  root.navPoints = NavPoint("Root chapter", "../a.html");
  root.files = {{"content.opf", root.opf}, {"a.html", Chapter("<p>at the root</p>")}};
  auto atRoot = Import(Make("root.epub", root.Build()));
  EXPECT_EQ(Titles(atRoot->GetBookId()), std::vector<std::wstring>{L"Root chapter"});
  EXPECT_EQ(ChapterText(atRoot->GetBookId(), L"1"), L"<p>at the root</p>");
}

// The referrer's last segment is dropped and the reference is applied to the folder left over.
TEST_F(EpubImporterTest, ReferencesResolveInsideTheArchive) {
  struct Case {
    std::wstring referrer, reference, entry;
  };
  // Backslashes count as slashes, escapes are decoded, and "#" and "?" end the path. For
  // "../Images/a.png" in OEBPS/Text/c1.xhtml the folder OEBPS/Text becomes OEBPS, giving
  // OEBPS/Images/a.png. From OEBPS, "../../etc/passwd" reaches the root with the first ".." and
  // leaves it with the second, so the answer is empty. Empty also stands for references with a
  // scheme and for those that name no entry.
  const std::vector<Case> cases = {
      {L"OEBPS/content.opf", L"Text/c1.xhtml", L"OEBPS/Text/c1.xhtml"},
      {L"content.opf", L"Text/c1.xhtml", L"Text/c1.xhtml"},
      {L"OEBPS/Text/c1.xhtml", L"../Images/a.png", L"OEBPS/Images/a.png"},
      {L"OEBPS\\Text\\c1.xhtml", L"..\\Images\\a.png", L"OEBPS/Images/a.png"},
      {L"OEBPS/toc.ncx", L"Text/c1.xhtml#part-2", L"OEBPS/Text/c1.xhtml"},
      {L"OEBPS/toc.ncx", L"Text/%E4%B8%AD%20x.xhtml?q", L"OEBPS/Text/中 x.xhtml"},
      {L"OEBPS/a.xhtml", L"./b/./c.png", L"OEBPS/b/c.png"},
      {L"OEBPS/a.xhtml", L"/top.png", L"top.png"},
      {L"OEBPS/a.xhtml", L"../../etc/passwd", L""},
      {L"OEBPS/a.xhtml", L"..", L""},
      {L"OEBPS/a.xhtml", L".", L"OEBPS"},
      {L"OEBPS/a.xhtml", L"#only-a-fragment", L""},
      {L"OEBPS/a.xhtml", L"http://site/a.png", L""},
      {L"OEBPS/a.xhtml", L"data:image/png;base64,AAAA", L""},
      {L"OEBPS/a.xhtml", L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Narrow(ResolveEpubReference(c.referrer, c.reference)), Narrow(c.entry))
        << Narrow(c.reference);
  }
}

// Hostile archives made here: names that climb out, pictures named "." and
// "..", equal picture names in two folders, script in the body, a spine
// item that is not in the archive.
TEST_F(EpubImporterTest, HostileBooksStayInsideTheBookFolder) {
  TestEpub book;
  book.manifest =
      "<item id=\"c1\" href=\"c1.xhtml\" media-type=\"application/xhtml+xml\"/>"
      "<item id=\"out\" href=\"../../../evil.xhtml\" media-type=\"application/xhtml+xml\"/>"
      "<item id=\"gone\" href=\"gone.xhtml\" media-type=\"application/xhtml+xml\"/>";
  // The item that climbs out comes first, so if it were given a chapter, the number of every later
  // one would shift.
  book.spine = "<itemref idref=\"out\"/><itemref idref=\"c1\"/><itemref idref=\"gone\"/>";
  book.navPoints = NavPoint("One", "c1.xhtml");
  // The two pic.png entries differ in content, so a mix-up of equal names would show in the bytes.
  // The entries evil.xhtml and /etc/passwd really exist in the archive, so the references to such
  // names have something to find.
  book.files = {
      {"OEBPS/c1.xhtml",
       Chapter("<p onclick=\"steal()\">safe<script>alert(1)</script></p>"
               "<img src=\"a/pic.png\"/><img src=\"b/pic.png\"/><img src=\"a/pic.png\"/>"
               "<img src=\".\"/><img src=\"..\"/><img src=\"../../../../etc/passwd\"/>"
               "<img src=\"javascript:alert(1)\"/><iframe src=\"http://x\">f</iframe>"
               "<img src=\"http://tracker.example/p.png\"/><img src=\"HTTPS://cdn/q.png\"/>"
               "<img src=\"file:///etc/passwd\"/>"
               "<a href=\"javascript:x\">link</a>")},
      {"OEBPS/a/pic.png", "picture A"},
      {"OEBPS/b/pic.png", "picture B"},
      {"../../../evil.xhtml", Chapter("<p>evil</p>")},
      {"/etc/passwd", "root"},
  };
  auto importer = Import(Make("hostile.epub", book.Build()));
  const std::wstring key = importer->GetBookId();
  // Three spine items give two chapters: "out" is skipped, while "gone" keeps its place though its
  // file is absent. With no navigation point for it, its title is "gone", which is both its id and
  // its file's base name.
  EXPECT_EQ(Titles(key), (std::vector<std::wstring>{L"One", L"gone"}));
  const std::wstring markup = ChapterText(key, L"1");
  EXPECT_EQ(markup.find(L"script"), std::wstring::npos);
  EXPECT_EQ(markup.find(L"onclick"), std::wstring::npos);
  EXPECT_EQ(markup.find(L"javascript"), std::wstring::npos);
  EXPECT_EQ(markup.find(L"iframe"), std::wstring::npos);
  // Nothing outside the book: no remote picture, no other local file.
  EXPECT_EQ(FindNoCase(markup, L"http"), std::wstring::npos);
  EXPECT_EQ(markup.find(L"/etc/"), std::wstring::npos);
  // The paragraph survives without its attribute, and the script goes together with its content.
  EXPECT_NE(markup.find(L"<p>safe</p>"), std::wstring::npos);
  const std::vector<std::wstring> pictures = Pictures(key, markup);
  ASSERT_EQ(pictures.size(), 3u);  // a, b, a again; nothing for the others
  // A picture shown twice is stored once, and both tags point at that file.
  EXPECT_EQ(pictures[0], pictures[2]);
  EXPECT_EQ(ReadFileBytes(PathToNative(pictures[0])), "picture A");
  EXPECT_EQ(ReadFileBytes(PathToNative(pictures[1])), "picture B");
  // A spine item missing from the archive gives an empty chapter.
  EXPECT_EQ(ChapterText(key, L"2"), L"");
  // The empty chapter still has an item file of its own.
  EXPECT_TRUE(FileExists(BookItemFilePath(kLocalImportSourceName, key, L"2")));

  // Only digest-named files were written, all in the book folder.
  const std::regex digestName("[0-9a-f]{32}\\.(txt|res|htm)");
  // Walks all of dir_, since a name that climbed out would land outside the book folder.
  for (const auto& entry : fs::recursive_directory_iterator(dir_.Path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_NE(name, "evil.xhtml");
    EXPECT_NE(name, "passwd");
  }
  // Subfolders are listed as well and would fail the pattern, so this also shows that the
  // archive's folders are not recreated.
  for (const auto& entry : fs::directory_iterator(PathToNative(Folder(key)))) {
    EXPECT_TRUE(std::regex_match(entry.path().filename().string(), digestName))
        << entry.path().string();
  }
}

// Bombs and oversized books fail cleanly, storing nothing.
TEST_F(EpubImporterTest, BombsAndOversizedBooksFailCleanly) {
  TestEpub bomb;
  bomb.manifest = "<item id=\"c1\" href=\"c1.xhtml\" media-type=\"application/xhtml+xml\"/>";
  bomb.spine = "<itemref idref=\"c1\"/>";
  // One byte above the cap for a chapter, the smallest size that is too large.
  bomb.files = {{"OEBPS/c1.xhtml", std::string(kEpubChapterCap + 1, ' ')}};
  const std::wstring bombPath = Make("bomb.epub", bomb.Build());
  ExpectImportFails(bombPath, kImportMessageTooLarge);
  ExpectNoBooks();
  // The key of a book is the MD5 of its file, so the folder can be named here without an importer
  // to ask.
  EXPECT_FALSE(PathExists(Folder(Md5HexOfFile(bombPath))));

  // Many entries, each within its cap, exceed the budget of the import.
  TestEpub many;
  // Twenty chapters of more than 1,000 bytes each pass a budget of 10,000 by the tenth at the
  // latest, while each stays far below the chapter cap.
  for (int i = 0; i < 20; ++i) {
    const std::string id = "c" + std::to_string(i);
    many.manifest +=
        "<item id=\"" + id + "\" href=\"" + id + ".xhtml\" media-type=\"application/xhtml+xml\"/>";
    many.spine += "<itemref idref=\"" + id + "\"/>";
    many.files.push_back({"OEBPS/" + id + ".xhtml", Chapter(std::string(1000, 'x'))});
  }
  // Built directly because SetLimits() belongs to EpubImporter and has to be called before Run().
  auto budgeted = std::make_unique<EpubImporter>();
  budgeted->FillCommonFields(Make("many.epub", many.Build()));
  // The first two limits keep their normal values, leaving the third, the total, as the one that
  // can stop this import.
  budgeted->SetLimits(kEpubChapterCap, kEpubImageCap, 10000);
  // A fresh recorder makes the count of one result below cover this run alone.
  listener_ = RecordingListener{};
  budgeted->SetListener(&listener_);
  EXPECT_FALSE(budgeted->Run());
  ASSERT_EQ(listener_.results.size(), 1u);
  EXPECT_EQ(listener_.results[0].value, kImportMessageTooLarge);
  ExpectNoBooks();
}

TEST_F(EpubImporterTest, BrokenBooksAreReportedAsSuch) {
  // The variants below are copies of this book with one part changed in each.
  TestEpub good;
  good.manifest = "<item id=\"c1\" href=\"c1.xhtml\" media-type=\"application/xhtml+xml\"/>";
  good.spine = "<itemref idref=\"c1\"/>";
  good.files = {{"OEBPS/c1.xhtml", Chapter("<p>x</p>")}};

  TestEpub noMimetype = good;
  // An empty string makes Build() leave the entry out, which is a different case from an entry
  // with the wrong text.
  noMimetype.mimetype.clear();
  TestEpub wrongMimetype = good;
  wrongMimetype.mimetype = "application/zip";
  TestEpub noContainer = good;
  noContainer.container.clear();
  TestEpub brokenOpf = good;
  brokenOpf.opf = "<package><manifest><item id=\"c1\"</manifest>";
  TestEpub noNcx = good;
  // Build() still writes OEBPS/toc.ncx; what this package lacks is the manifest item that leads to
  // it.
  noNcx.opf =
      "<package><manifest><item id=\"c1\" href=\"c1.xhtml\" media-type=\"x\"/></manifest>"
      "<spine><itemref idref=\"c1\"/></spine></package>";
  TestEpub deep = good;
  // Opens 100,000 elements inside one another. A parser that calls itself once per level could run
  // out of stack on this, so the import has to end with an ordinary failure instead.
  deep.opf = "<package>" + std::string(5000, ' ');
  for (int i = 0; i < 100000; ++i) deep.opf += "<a>";
  TestEpub emptySpine = good;
  emptySpine.spine.clear();

  struct Case {
    const char* what;
    std::string bytes;
    const wchar_t* message;
  };
  // The message depends on how far the import gets: without a readable archive and the right
  // mimetype the file is no EPUB, and beyond that point an unusable container, package, navigation
  // or spine is a failed import.
  const std::vector<Case> cases = {
      {"not a zip", "just text", kImportMessageNotEpub},
      {"no mimetype", noMimetype.Build(), kImportMessageNotEpub},
      {"other mimetype", wrongMimetype.Build(), kImportMessageNotEpub},
      {"no container", noContainer.Build(), kImportMessageFailed},
      {"broken package", brokenOpf.Build(), kImportMessageFailed},
      {"no navigation", noNcx.Build(), kImportMessageFailed},
      {"nesting too deep", deep.Build(), kImportMessageFailed},
      {"empty spine", emptySpine.Build(), kImportMessageFailed},
  };
  for (const Case& c : cases) {
    // The cases share one file name, so the trace is what tells a failing one from the others.
    SCOPED_TRACE(c.what);
    ExpectImportFails(Make("broken.epub", c.bytes), c.message);
  }
  ExpectNoBooks();
}

TEST_F(EpubImporterTest, CancelledImportTellsNobodyAndStoresNothing) {
  // Created by hand because the progress callback has to be in place before Run() starts.
  auto importer = CreateImporterForFile(Copy("ebooklib.epub"));
  importer->SetListener(&listener_);
  // Cancels from inside Run(), through the importer passed to the callback. The test is ">="
  // because progress may step over 40 exactly.
  listener_.onProgress = [](BookImporter* running, int32_t done, int32_t) {
    if (done >= 40) running->Cancel();
  };
  EXPECT_FALSE(importer->Run());
  // Unlike a failed import, which reports one result with a message, a cancelled one reports none.
  EXPECT_TRUE(listener_.results.empty());
  BookRecord stored;
  // The book id is already known when the cancel takes effect, so it can be used to look for
  // leftovers.
  EXPECT_FALSE(StoredBook(importer->GetBookId(), stored));
  EXPECT_FALSE(PathExists(Folder(importer->GetBookId())));
}

TEST_F(EpubImporterTest, BodyIsTheContentOfTheBodyElement) {
  // Attributes of the body tag are skipped, and the text of the title does not leak in.
  EXPECT_EQ(
      ExtractXhtmlBody(L"<html><head><title>t</title></head><body class=\"x\">in</body></html>"),
      L"in");
  // The element is recognized with a namespace prefix and in capitals.
  EXPECT_EQ(ExtractXhtmlBody(L"<h:html><h:BODY>in<p>p</p></h:BODY></h:html>"), L"in<p>p</p>");
  // A longer name that starts with "body" is not a body, and input without one comes back whole.
  EXPECT_EQ(ExtractXhtmlBody(L"<bodyx>no</bodyx>"), L"<bodyx>no</bodyx>");
  // Without an end tag the content runs to the end of the input.
  EXPECT_EQ(ExtractXhtmlBody(L"<body>unclosed"), L"unclosed");
  // A self-closed body gives an empty text, not the whole input as when there is no body.
  EXPECT_EQ(ExtractXhtmlBody(L"<body/>"), L"");
  EXPECT_EQ(ExtractXhtmlBody(L"no markup"), L"no markup");
}

}  // namespace
}  // namespace lumvel::test
