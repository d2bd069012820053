#include <gtest/gtest.h>
#include <tinyxml.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bookio/EpubExporter.h"
#include "foundation/HtmlSanitizer.h"
#include "foundation/XmlDocument.h"
#include "tests/bookio/ExportTestFixture.h"

namespace lumvel::test {
namespace {

// A document of the archive, parsed.
class ArchiveXml {
 public:
  ArchiveXml(const std::vector<ArchiveEntry>& entries, const std::string& name) {
    const ArchiveEntry* entry = FindEntry(entries, name);
    EXPECT_NE(entry, nullptr) << name;
    if (entry == nullptr) return;
    text = entry->bytes;
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    EXPECT_FALSE(document.Error()) << name << ": " << document.ErrorDesc();
  }
  TiXmlElement* Find(const char* name) { return XmlFindElement(Utf8ToWide(name), &document); }
  // The texts of every element of that name, in document order.
  std::vector<std::string> Texts(const char* name) {
    std::vector<std::string> texts;
    for (TiXmlElement* e = Find(name); e != nullptr; e = e->NextSiblingElement(name)) {
      texts.push_back(e->GetText() == nullptr ? "" : e->GetText());
    }
    return texts;
  }

  std::string text;
  TiXmlDocument document;
};

// The child elements named `child` of the first element named `parent`.
std::vector<TiXmlElement*> Children(ArchiveXml& document, const char* parent, const char* child) {
  std::vector<TiXmlElement*> children;
  TiXmlElement* element = document.Find(parent);
  if (element == nullptr) return children;
  for (TiXmlElement* e = element->FirstChildElement(child); e != nullptr;
       e = e->NextSiblingElement(child))
    children.push_back(e);
  return children;
}

struct ManifestItem {
  std::string id;
  std::string href;
  std::string mediaType;
};

std::vector<ManifestItem> Manifest(ArchiveXml& package) {
  std::vector<ManifestItem> items;
  for (TiXmlElement* item : Children(package, "manifest", "item"))
    items.push_back(
        {item->Attribute("id"), item->Attribute("href"), item->Attribute("media-type")});
  return items;
}

std::vector<std::string> Spine(ArchiveXml& package) {
  std::vector<std::string> ids;
  for (TiXmlElement* ref : Children(package, "spine", "itemref"))
    ids.push_back(ref->Attribute("idref"));
  return ids;
}

struct NavPoint {
  std::string id;
  std::string playOrder;
  std::string label;
  std::string src;
};

std::vector<NavPoint> NavPoints(ArchiveXml& navigation) {
  std::vector<NavPoint> points;
  for (TiXmlElement* point : Children(navigation, "navMap", "navPoint")) {
    TiXmlElement* text = point->FirstChildElement("navLabel")->FirstChildElement("text");
    points.push_back({point->Attribute("id"), point->Attribute("playOrder"),
                      text->GetText() == nullptr ? "" : text->GetText(),
                      point->FirstChildElement("content")->Attribute("src")});
  }
  return points;
}

// The structure every exported archive must have: the stored mimetype entry
// first, a container pointing at the package, unique manifest ids, every
// manifest file present and every file of the tree listed, a spine of
// manifest items, an NCX whose uid is the package's identifier.
void ExpectSoundArchive(const std::vector<ArchiveEntry>& entries) {
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0].name, "mimetype");
  EXPECT_EQ(entries[0].method, 0);
  EXPECT_EQ(entries[0].bytes, "application/epub+zip");
  ArchiveXml container(entries, "META-INF/container.xml");
  TiXmlElement* rootfile = container.Find("rootfile");
  ASSERT_NE(rootfile, nullptr);
  EXPECT_STREQ(rootfile->Attribute("full-path"), "OEBPS/content.opf");

  ArchiveXml package(entries, "OEBPS/content.opf");
  std::set<std::string> ids;
  std::set<std::string> hrefs;
  for (const ManifestItem& item : Manifest(package)) {
    EXPECT_TRUE(ids.insert(item.id).second) << "two items with id " << item.id;
    hrefs.insert("OEBPS/" + item.href);
    EXPECT_NE(FindEntry(entries, "OEBPS/" + item.href), nullptr) << item.href;
  }
  for (const ArchiveEntry& entry : entries) {
    if (entry.name.rfind("OEBPS/", 0) == 0 && entry.name != "OEBPS/content.opf") {
      EXPECT_EQ(hrefs.count(entry.name), 1u) << entry.name << " is not in the manifest";
    }
  }
  for (const std::string& idref : Spine(package)) EXPECT_EQ(ids.count(idref), 1u) << idref;

  ArchiveXml navigation(entries, "OEBPS/toc.ncx");
  TiXmlElement* uid = navigation.Find("meta");
  ASSERT_NE(uid, nullptr);
  EXPECT_STREQ(uid->Attribute("name"), "dtb:uid");
  ASSERT_FALSE(package.Texts("dc:identifier").empty());
  EXPECT_EQ(uid->Attribute("content"), package.Texts("dc:identifier")[0]);
  EXPECT_FALSE(NavPoints(navigation).empty());
}

class EpubExporterTest : public ExportTest {
 protected:
  std::wstring Export(EpubExporter& exporter, int32_t first = 0,
                      const std::atomic<bool>* cancel = nullptr) {
    const std::wstring path = exporter.Export(OutputFolder(), first, cancel);
    EXPECT_FALSE(path.empty()) << WideToUtf8(exporter.GetErrorText());
    EXPECT_EQ(exporter.GetErrorText(), L"");
    return path;
  }

  // Checks with the tools nobody here wrote.
  void ExpectValidEpub(const std::wstring& path) {
    std::string unzip;
    EXPECT_TRUE(UnzipTestPasses(PathToNative(path), &unzip)) << unzip;
    const EpubcheckResult check = RunEpubcheck(PathToNative(path));
    EXPECT_TRUE(check.clean) << check.output;
  }
};

TEST_F(EpubExporterTest, TheDownloadedBookPassesEpubcheck) {
  const InstalledBook book = InstallDownloadedBook();
  EpubExporter exporter;
  exporter.LoadBook(book.source, book.bookId);
  exporter.chapters = book.chapters;
  ProgressRecorder listener;
  exporter.listener = &listener;
  const std::wstring path = Export(exporter);
  EXPECT_EQ(WideToUtf8(GetFileName(path)), "星海 &  归途.epub");
  ExpectValidEpub(path);

  const std::vector<ArchiveEntry> entries = ReadArchive(PathToNative(path));
  ExpectSoundArchive(entries);
  ArchiveXml package(entries, "OEBPS/content.opf");
  ArchiveXml navigation(entries, "OEBPS/toc.ncx");

  // Values with "&" and "<" are escaped, not breaking the documents; the
  // identifier is the book's own UUID.
  EXPECT_EQ(package.Texts("dc:title"), std::vector<std::string>{"星海 & <归途>"});
  EXPECT_EQ(package.Texts("dc:creator"), std::vector<std::string>{"洛水 & 青衫"});
  EXPECT_EQ(package.Texts("dc:identifier"),
            std::vector<std::string>{"urn:uuid:7d3e9f1a-52b6-4c8e-9a01-3f6b2c9d8e47"});
  EXPECT_EQ(package.Texts("dc:language"), std::vector<std::string>{"zh-CN"});

  // One page per chapter, the untitled one numbered, all in the spine.
  const std::vector<NavPoint> points = NavPoints(navigation);
  ASSERT_EQ(points.size(), 5u);
  const std::vector<std::string> labels = {"第一章 启程 & 归来", "第二章 <星辰> 🚀", "第3章",
                                           "第四章 未下载", "第五章 旧图"};
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(points[i].label, labels[i]);
    EXPECT_EQ(points[i].src, std::to_string(i) + ".html");
    EXPECT_EQ(points[i].playOrder, std::to_string(i + 1));
    EXPECT_EQ(points[i].id, "navPoint-" + std::to_string(i + 1));
  }
  // The cover page is no chapter: the guide names it, the spine does not.
  EXPECT_EQ(Spine(package),
            (std::vector<std::string>{"chapter0", "chapter1", "chapter2", "chapter3", "chapter4"}));
  TiXmlElement* reference = package.Find("reference");
  ASSERT_NE(reference, nullptr);
  EXPECT_STREQ(reference->Attribute("type"), "cover");
  EXPECT_STREQ(reference->Attribute("href"), "cover.html");
  ASSERT_EQ(listener.calls.size(), 5u);
  EXPECT_EQ(listener.calls[4].number, 5);
  EXPECT_EQ(listener.calls[4].count, 5);

  // The pages are XHTML holding the chapter texts.
  ArchiveXml first(entries, "OEBPS/0.html");
  EXPECT_NE(first.text.find("A &amp; B &lt;C&gt; 你好 \U00010000 \U0001F600"), std::string::npos)
      << first.text;
  EXPECT_EQ(first.Texts("title"), std::vector<std::string>{"第一章 启程 & 归来"});
  ArchiveXml second(entries, "OEBPS/1.html");
  EXPECT_NE(second.text.find("<p>\u3000\u3000第一行：星辰 &amp; 大海 &lt; 远方<br />"
                             "第二行：한국어 🚀<br />第三行</p>"),
            std::string::npos)
      << second.text;
  ArchiveXml missing(entries, "OEBPS/3.html");
  EXPECT_NE(missing.text.find(WideToUtf8(kMissingChapterNotice)), std::string::npos);

  // The picture shown by two chapters is copied once and listed; the picture
  // that was never saved (a web address) is left out.
  const std::string picture =
      WideToUtf8(GetFileTitlePart(
          BookAssetFilePath(book.source, book.bookId, L"http://img.example.com/pic/map.png"))) +
      ".png";
  const ArchiveEntry* copied = FindEntry(entries, "OEBPS/" + picture);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->bytes, ReadFileBytes(ExportFixturePath("export/downloaded/pictures/map.png")));
  int pictures = 0;
  for (const ArchiveEntry& entry : entries)
    pictures += entry.name.find(".png") != std::string::npos;
  EXPECT_EQ(pictures, 1);
  ArchiveXml last(entries, "OEBPS/4.html");
  EXPECT_NE(last.text.find("<img src=\"" + picture + "\""), std::string::npos);
  EXPECT_EQ(last.text.find("lost.png"), std::string::npos);
  EXPECT_EQ(last.text.find("img.example.com"), std::string::npos);

  // The cover picture is in the manifest once, under its own id.
  int coverItems = 0;
  for (const ManifestItem& item : Manifest(package)) {
    if (item.href == "cover.jpg") {
      ++coverItems;
      EXPECT_EQ(item.id, "cover-image");
      EXPECT_EQ(item.mediaType, "image/jpeg");
    }
  }
  EXPECT_EQ(coverItems, 1);
  EXPECT_EQ(FindEntry(entries, "OEBPS/cover.jpg")->bytes,
            ReadFileBytes(ExportFixturePath("export/downloaded/pictures/cover.jpg")));

  // The work folder is gone; only the archive is left in the output folder.
  EXPECT_EQ(FolderNames(out_), std::vector<std::string>{"星海 &  归途.epub"});
  EXPECT_TRUE(FolderNames(temp_).empty());
}

// The headings pandoc finds in an EPUB, in reading order (their text only).
std::vector<std::string> PandocHeadings(const std::wstring& epub) {
  const std::string script =
      "import json, sys\n"
      "def text(x):\n"
      "    if isinstance(x, list): return ''.join(text(i) for i in x)\n"
      "    if not isinstance(x, dict): return ''\n"
      "    if x['t'] == 'Str': return x['c']\n"
      "    if x['t'] in ('Space', 'SoftBreak', 'LineBreak'): return ' '\n"
      "    return text(x.get('c'))\n"
      "def walk(x):\n"
      "    if isinstance(x, list):\n"
      "        for i in x: walk(i)\n"
      "    elif isinstance(x, dict):\n"
      "        if x.get('t') == 'Header': print(text(x['c'][2]))\n"
      "        else: walk(x.get('c')); walk(x.get('blocks'))\n"
      "walk(json.load(sys.stdin))\n";
  int exitCode = -1;
  const std::string out = RunCapture("pandoc -f epub -t json " + ShellQuote(PathToNative(epub)) +
                                         " | python3 -c " + ShellQuote(script),
                                     &exitCode);
  EXPECT_EQ(exitCode, 0) << out;
  std::vector<std::string> headings;
  size_t start = 0;
  for (size_t end = out.find('\n'); end != std::string::npos; end = out.find('\n', start)) {
    headings.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  return headings;
}

// Every chapter page shows its title as a heading in the body (reading apps
// show the body, not the page title), escaped like the title elsewhere.
TEST_F(EpubExporterTest, ChapterPagesShowTheirTitleAsAHeading) {
  const InstalledBook book = InstallDownloadedBook();
  EpubExporter exporter;
  exporter.LoadBook(book.source, book.bookId);
  exporter.chapters = book.chapters;
  const std::wstring path = Export(exporter);
  ExpectValidEpub(path);
  const std::vector<std::string> titles = {"第一章 启程 & 归来", "第二章 <星辰> 🚀", "第3章",
                                           "第四章 未下载", "第五章 旧图"};
  const std::vector<ArchiveEntry> entries = ReadArchive(PathToNative(path));
  for (size_t i = 0; i < titles.size(); ++i) {
    SCOPED_TRACE(i);
    ArchiveXml page(entries, "OEBPS/" + std::to_string(i) + ".html");
    TiXmlElement* body = page.Find("body");
    ASSERT_NE(body, nullptr);
    const TiXmlElement* heading = XmlFindElement(L"h1", body);
    ASSERT_NE(heading, nullptr) << page.text;
    ASSERT_NE(heading->GetText(), nullptr);
    EXPECT_EQ(heading->GetText(), titles[i]);
  }
  EXPECT_EQ(PandocHeadings(path), titles);
}

TEST_F(EpubExporterTest, PagesAreNamedByListIndexAndNumberedFromTheFirstOne) {
  const InstalledBook book = InstallDownloadedBook();
  EpubExporter exporter;
  exporter.LoadBook(book.source, book.bookId);
  exporter.chapters = book.chapters;
  const std::wstring path = Export(exporter, 3);
  ExpectValidEpub(path);
  const std::vector<ArchiveEntry> entries = ReadArchive(PathToNative(path));
  ExpectSoundArchive(entries);
  ArchiveXml navigation(entries, "OEBPS/toc.ncx");
  const std::vector<NavPoint> points = NavPoints(navigation);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].src, "3.html");
  EXPECT_EQ(points[0].playOrder, "1");
  EXPECT_EQ(points[1].src, "4.html");
  EXPECT_EQ(points[1].playOrder, "2");
  EXPECT_EQ(FindEntry(entries, "OEBPS/0.html"), nullptr);
}

// No cover picture, no chapters, no author, no title: still an EPUB that
// readers open, its cover page showing the title.
TEST_F(EpubExporterTest, AnEmptyBookWithoutCoverIsStillValid) {
  EpubExporter exporter;
  const std::wstring path = Export(exporter);
  EXPECT_EQ(WideToUtf8(GetFileName(path)), "未命名.epub");
  ExpectValidEpub(path);
  const std::vector<ArchiveEntry> entries = ReadArchive(PathToNative(path));
  ExpectSoundArchive(entries);
  ArchiveXml package(entries, "OEBPS/content.opf");
  for (const ManifestItem& item : Manifest(package)) EXPECT_NE(item.id, "cover-image");
  EXPECT_TRUE(package.Texts("dc:creator").empty());
  ArchiveXml navigation(entries, "OEBPS/toc.ncx");
  const std::vector<NavPoint> points = NavPoints(navigation);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].src, "cover.html");
  EXPECT_EQ(Spine(package), std::vector<std::string>{"cover"});
  ArchiveXml cover(entries, "OEBPS/cover.html");
  EXPECT_NE(cover.text.find("<h1 class=\"cover-title\">未命名</h1>"), std::string::npos);
  // A book the database has no UUID for keeps one identifier across exports.
  exporter.sourceName = L"s";
  exporter.bookKey = L"k";
  auto identifier = [&] {
    const std::wstring again = Export(exporter);
    ExpectValidEpub(again);
    return ArchiveXml(ReadArchive(PathToNative(again)), "OEBPS/content.opf")
        .Texts("dc:identifier")[0];
  };
  const std::string first = identifier();
  const std::string again = identifier();
  EXPECT_EQ(first, again);
  EXPECT_EQ(first.size(), 9u + 36u);
  EXPECT_EQ(first.substr(0, 9), "urn:uuid:");
}

// Titles and texts that once broke the documents or the pages: markup
// characters, things that look like references or placeholders, characters
// XML cannot carry, emoji and text outside CP936.
TEST_F(EpubExporterTest, HostileTitlesAndTextsStayWellFormed) {
  EpubExporter exporter;
  exporter.title = L"A & B <C> \"D\" 'E' &#x41; {#Author#} ]]> \x01\U0001F680 한국어";
  exporter.author = L"<Author> & {#Title#}";
  exporter.introduction = L"<script>alert(1)</script>";
  std::vector<ChapterRecord> chapters(3);
  chapters[0].ChapterName = L"<b>bold</b> & \"quoted\" -- {#Content#}";
  chapters[0].ChapterContent = L"<p onclick=\"x()\">a <b>b</b> <i>c</div></span></p></p>]]><!--";
  chapters[1].ChapterName = L"\x02\x03";  // nothing XML can carry
  chapters[1].ChapterContent = L"<table><tr><td>cell</td></tr></table><ul><li>item</ul>";
  chapters[2].ChapterName = L"\U0001F600 &amp; &#20320;";
  chapters[2].ChapterContent = L"<svg onload=alert(1)><script>x</script></svg>&#0;&#65536;";
  exporter.chapters = chapters;
  const std::wstring path = Export(exporter);
  ExpectValidEpub(path);
  const std::vector<ArchiveEntry> entries = ReadArchive(PathToNative(path));
  ExpectSoundArchive(entries);
  ArchiveXml package(entries, "OEBPS/content.opf");
  EXPECT_EQ(
      package.Texts("dc:title"),
      std::vector<std::string>{"A & B <C> \"D\" 'E' &#x41; {#Author#} ]]> \U0001F680 한국어"});
  EXPECT_EQ(package.Texts("dc:creator"), std::vector<std::string>{"<Author> & {#Title#}"});
  ArchiveXml navigation(entries, "OEBPS/toc.ncx");
  const std::vector<NavPoint> points = NavPoints(navigation);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].label, "<b>bold</b> & \"quoted\" -- {#Content#}");
  EXPECT_EQ(points[2].label, "\U0001F600 &amp; &#20320;");
  for (const char* page : {"OEBPS/0.html", "OEBPS/1.html", "OEBPS/2.html"}) {
    ArchiveXml xhtml(entries, page);
    EXPECT_EQ(xhtml.text.find("script"), std::string::npos) << page;
    EXPECT_EQ(xhtml.text.find("onclick"), std::string::npos) << page;
    EXPECT_EQ(xhtml.text.find("onload"), std::string::npos) << page;
  }
  EXPECT_NE(ArchiveXml(entries, "OEBPS/0.html").text.find("<p>a b c</p>"), std::string::npos);
}

// Only pictures of the book's own folder are copied; a picture naming any
// other local file, by path, by "..", by a link or by a file address, is
// dropped, and so is a file that is no picture.
TEST_F(EpubExporterTest, CopiesOnlyPicturesOfTheBooksFolder) {
  const InstalledBook book = InstallDownloadedBook();
  const std::string png = ReadFileBytes(ExportFixturePath("export/downloaded/pictures/map.png"));
  const std::filesystem::path folder = PathToNative(book.folder);
  const std::filesystem::path outside = dir_ / "secret.png";
  ASSERT_TRUE(WriteFileBytes(outside, png));
  // Beside the book folder, where "../" leads.
  ASSERT_TRUE(WriteFileBytes(folder.parent_path().parent_path() / "secret.png", png));
  ASSERT_TRUE(WriteFileBytes(folder / "inside.png", png));
  ASSERT_TRUE(WriteFileBytes(folder / "sub/deeper.png", png));
  // Imported books name their pictures by percent-encoded file: URLs.
  ASSERT_TRUE(WriteFileBytes(folder / "插 图/50%.png", png));
  ASSERT_TRUE(WriteFileBytes(folder / "notes.png", "not a picture at all"));
  std::filesystem::create_symlink(outside, folder / "link.png");
  std::filesystem::create_symlink(dir_.Path(), folder / "up");

  const std::string f = folder.string();
  std::vector<ChapterRecord> chapters(1);
  chapters[0].ChapterName = L"pictures";
  chapters[0].ChapterContent =
      Utf8ToWide("<img src=\"" + f +
                 "inside.png\" alt=kept1>"                 // kept: absolute, inside
                 "<img src=\"sub/deeper.png\" alt=kept2>"  // kept: relative to the folder
                 "<img src=\"" +
                 WideToUtf8(FileUrlFromPath(book.folder + L"插 图/50%.png")) +
                 "\" alt=kept3>"
                 "<img src=\"file://" +
                 f +
                 "inside.png\" alt=same>"  // kept: the same file again
                 "<img src=\"" +
                 outside.string() +
                 "\" alt=gone1>"  // another local file
                 "<img src=\"" +
                 f +
                 "../secret.png\" alt=gone2>"  // out of the folder by ".."
                 "<img src=\"../secret.png\" alt=gone3>"
                 "<img src=\"" +
                 f +
                 "link.png\" alt=gone4>"  // a link to a file outside
                 "<img src=\"" +
                 f +
                 "up/secret.png\" alt=gone5>"  // through a linked folder
                 "<img src=\"file://" +
                 outside.string() +
                 "\" alt=gone6>"
                 "<img src=\"" +
                 f +
                 "notes.png\" alt=gone7>"  // no picture
                 "<img src=\"" +
                 f +
                 "\" alt=gone8>"  // the folder itself
                 "<img src=\"/etc/passwd\" alt=gone9>"
                 "<img src=\"data:image/png;base64,iVBORw0KGgo=\" alt=gone10>"
                 "<img src=\"https://example.com/x.png\" alt=gone11>");
  EpubExporter exporter;
  exporter.LoadBook(book.source, book.bookId);
  exporter.chapters = chapters;
  const std::wstring path = Export(exporter);
  ExpectValidEpub(path);
  const std::vector<ArchiveEntry> entries = ReadArchive(PathToNative(path));
  ExpectSoundArchive(entries);
  std::vector<std::string> pictures;
  for (const ArchiveEntry& entry : entries) {
    if (entry.name.find(".png") != std::string::npos) {
      pictures.push_back(entry.name);
      EXPECT_EQ(entry.bytes, png);
    }
  }
  EXPECT_EQ(pictures.size(), 3u);
  const std::string page = ArchiveXml(entries, "OEBPS/0.html").text;
  EXPECT_NE(page.find("<img src=\"inside.png\" alt=\"kept1\" />"), std::string::npos) << page;
  EXPECT_NE(page.find("<img src=\"deeper.png\" alt=\"kept2\" />"), std::string::npos) << page;
  EXPECT_NE(page.find("<img src=\"inside.png\" alt=\"same\" />"), std::string::npos) << page;
  EXPECT_NE(page.find("alt=\"kept3\""), std::string::npos) << page;
  EXPECT_EQ(page.find("gone"), std::string::npos) << page;
}

TEST_F(EpubExporterTest, ACancelledExportIsStillAnArchive) {
  const InstalledBook book = InstallDownloadedBook();
  EpubExporter exporter;
  exporter.LoadBook(book.source, book.bookId);
  exporter.chapters = book.chapters;
  ProgressRecorder listener;
  listener.cancelAt = 2;
  exporter.listener = &listener;
  const std::wstring path = Export(exporter, 0, &listener.cancel);
  ExpectValidEpub(path);
  const std::vector<ArchiveEntry> entries = ReadArchive(PathToNative(path));
  ExpectSoundArchive(entries);
  ArchiveXml navigation(entries, "OEBPS/toc.ncx");
  EXPECT_EQ(NavPoints(navigation).size(), 2u);
  EXPECT_EQ(FindEntry(entries, "OEBPS/2.html"), nullptr);
}

// A full disk fails the export: no archive and no partial file are left, an
// earlier archive of the book stays, and the work folder is removed.
TEST_F(EpubExporterTest, AFailedWriteIsReportedAndLeavesNothingBehind) {
  const InstalledBook book = InstallDownloadedBook();
  EpubExporter exporter;
  exporter.LoadBook(book.source, book.bookId);
  exporter.chapters = book.chapters;
  const std::filesystem::path earlier = out_ / "星海 &  归途.epub";
  ASSERT_TRUE(WriteFileBytes(earlier, "earlier export"));
  auto workFolders = [this] { return FolderNames(temp_).size(); };
  const size_t before = workFolders();
  EXPECT_EQ(before, 0u);
  std::wstring path;
  {
    ScopedFileSizeLimit limit(3000);  // below the archive, above every page
    ASSERT_TRUE(limit.Active());
    path = exporter.Export(OutputFolder(), 0, nullptr);
  }
  EXPECT_EQ(path, L"");
  EXPECT_NE(exporter.GetErrorText().find(PathFromNative(earlier.string())), std::wstring::npos)
      << WideToUtf8(exporter.GetErrorText());
  EXPECT_EQ(FolderNames(out_), std::vector<std::string>{"星海 &  归途.epub"});
  EXPECT_EQ(ReadFileBytes(earlier), "earlier export");
  EXPECT_EQ(workFolders(), before);

  EXPECT_EQ(exporter.Export(PathFromNative((dir_ / "no/such/folder").string()), 0, nullptr), L"");
  EXPECT_FALSE(exporter.GetErrorText().empty());
  EXPECT_EQ(workFolders(), before);
  // A later export replaces the earlier archive.
  EXPECT_EQ(Export(exporter), PathFromNative(earlier.string()));
  ExpectValidEpub(PathFromNative(earlier.string()));
  ExpectSoundArchive(ReadArchive(earlier));
}

}  // namespace
}  // namespace lumvel::test
