// leafpack.so as built: its one export and every resource it must carry.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "foundation/ModuleResources.h"

namespace lumvel {
namespace {

// The tests open the built file from disk and compare what it holds with expectations written out
// below. The two export tests work on the path directly, through the dynamic loader and the raw
// ELF sections, while the fixture opens the library anew for each resource test and hands out
// resource bytes by type and id. Images pass through a small header parser, text is checked by
// substring, line ends or full bytes, and the version record is read by path. The last test
// repeats the resource lookups on a second module. A resource added to, removed from or renumbered
// in the library needs the matching change in the lists here.
const std::string kLibrary = std::string(LUMVEL_BINARY_DIR) + "/leafpack.so";

// The casts to unsigned char keep bytes of 0x80 and above from being sign-extended before the
// shift. No bounds are checked, so the caller must know that at + 1 lies inside the string.
uint16_t Be16(const std::string& b, size_t at) {
  return static_cast<uint16_t>((static_cast<unsigned char>(b[at]) << 8) |
                               static_cast<unsigned char>(b[at + 1]));
}
uint32_t Be32(const std::string& b, size_t at) {
  return (static_cast<uint32_t>(Be16(b, at)) << 16) | Be16(b, at + 2);
}
// Low byte first: the bytes 0x33 0x06 give 0x0633. As with Be16, the caller guarantees the range.
uint16_t Le16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                               (static_cast<unsigned char>(b[at + 1]) << 8));
}
uint32_t Le32(const std::string& b, size_t at) {
  return Le16(b, at) | (static_cast<uint32_t>(Le16(b, at + 2)) << 16);
}

// Both sizes stay 0 and the format empty unless a header is recognised, which lets the image test
// catch an unknown file by its size as well.
struct Picture {
  std::string format;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Format and pixel size from the file's own header; format "" when unknown.
Picture Inspect(const std::string& b) {
  Picture p;
  // The 24 bytes cover the 8-byte signature, the chunk length at 8, the chunk type at 12, and the
  // width and height at 16 and 20, so both reads below stay inside the string.
  if (b.size() >= 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 &&
      b.compare(12, 4, "IHDR") == 0) {
    return {"png", Be32(b, 16), Be32(b, 20)};
  }
  if (b.size() >= 10 && (b.compare(0, 6, "GIF89a") == 0 || b.compare(0, 6, "GIF87a") == 0)) {
    // GIF stores its logical screen size as two little-endian 16-bit values straight after the
    // 6-byte signature.
    return {"gif", Le16(b, 6), Le16(b, 8)};
  }
  // Two letters alone are a weak signature, so the size field at offset 2 must also equal the real
  // length; a truncated or padded bitmap is not recognised.
  if (b.size() >= 26 && b.compare(0, 2, "BM") == 0 && Le32(b, 2) == b.size()) {
    return {"bmp", Le32(b, 18), Le32(b, 22)};
  }
  // Requiring the end marker as the last two bytes rejects a cut-off JPEG, and also one with
  // anything appended.
  if (b.size() >= 4 && b.compare(0, 3, "\xff\xd8\xff") == 0 &&
      b.compare(b.size() - 2, 2, "\xff\xd9") == 0) {
    // Walk the segments to the frame header.
    size_t at = 2;
    // The bound makes at + 8 readable, the last byte the frame header read touches. The walk also
    // stops when a segment does not begin with 0xFF, and the picture then counts as unknown.
    while (at + 9 < b.size() && static_cast<unsigned char>(b[at]) == 0xFF) {
      unsigned char marker = static_cast<unsigned char>(b[at + 1]);
      // After the two marker bytes come a 2-byte length, a precision byte, the height at + 5 and
      // the width at + 7. Height comes first in the file, so the offsets are swapped to fit
      // Picture.
      if (marker >= 0xC0 && marker <= 0xC3) return {"jpeg", Be16(b, at + 7), Be16(b, at + 5)};
      // The length counts its own two bytes but not the marker. A segment at 2 with length 16
      // therefore puts the next one at 2 + 2 + 16 = 20.
      at += 2 + Be16(b, at + 2);
    }
  }
  return p;
}

class LeafpackLibraryTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the tests can rely on an open
  // library.
  void SetUp() override { ASSERT_TRUE(library_.Open(kLibrary)) << kLibrary; }

  // A missing resource is reported without ending the test, so a loop over many ids goes on and
  // shows every one that fails. Type name and number are both printed because a type is identified
  // by one or the other.
  std::string Get(const ResourceType& type, uint16_t id) {
    std::string bytes;
    EXPECT_TRUE(library_.Find(type, id, bytes)) << type.name << type.number << " " << id;
    return bytes;
  }

  ModuleResources library_;
};

TEST(LeafpackExportTest, GetVersionAnswersTwoThroughDlopen) {
  // RTLD_NOW resolves the library's function references at load time, so an unresolved one fails
  // here with the loader's message and not at a later call.
  void* handle = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  using GetVersionFunction = int32_t (*)();
  auto getVersion = reinterpret_cast<GetVersionFunction>(dlsym(handle, "GetVersion"));
  ASSERT_NE(getVersion, nullptr);
  // Repeated calls must give the same answer, so a value that changed from call to call would be
  // noticed.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(getVersion(), 2);
  // The version record carries the same number, for readers that must not
  // load the file.
  EXPECT_EQ(ReadLibraryVersion(std::wstring(kLibrary.begin(), kLibrary.end())), getVersion());
  dlclose(handle);
}

TEST(LeafpackExportTest, DynamicSymbolTableDefinesOnlyGetVersion) {
  std::string symbols, names;
  ASSERT_TRUE(ReadElfSection(kLibrary, ".dynsym", symbols));
  ASSERT_TRUE(ReadElfSection(kLibrary, ".dynstr", names));
  // A 64-bit ELF symbol takes 24 bytes: name offset at 0, type and binding at 4, section index at
  // 6, then value and size. The reads below depend on that layout and on little-endian order.
  ASSERT_EQ(symbols.size() % 24, 0u);
  std::vector<std::string> defined;
  for (size_t at = 24; at + 24 <= symbols.size(); at += 24) {  // entry 0 is the null symbol
    uint32_t name = Le32(symbols, at);
    uint16_t section = Le16(symbols, at + 6);
    unsigned char type = static_cast<unsigned char>(symbols[at + 4]) & 0xF;
    // Section index 0 marks a symbol the library imports, which is not an export.
    if (section == 0 || type == 3 /* section symbol */) continue;
    // The name is an offset into .dynstr, so it must be checked before it is added to the pointer
    // below.
    ASSERT_LT(name, names.size());
    defined.emplace_back(names.c_str() + name);
  }
  // Comparing whole vectors fails on an additional export, a missing one and a repeated one alike.
  EXPECT_EQ(defined, std::vector<std::string>{"GetVersion"});
}

TEST_F(LeafpackLibraryTest, HoldsExactlyTheListedResources) {
  // Keys have the form "IMG:158" for named types and "#23:120" for numbered ones; the loop over
  // the entries must build them the same way.
  std::set<std::string> expected;
  auto add = [&](const std::string& type, std::initializer_list<int> ids) {
    for (int id : ids) expected.insert(type + ":" + std::to_string(id));
  };
  add("MODEL", {131, 132, 134, 135, 136, 137, 138, 139, 451, 454, 463});
  add("CSS", {140, 143});
  add("JS", {150, 151, 152, 154, 155, 157});
  add("IMG", {158, 159, 160, 161, 162, 164, 166, 167, 168, 169, 170, 171, 179, 180, 181, 182,
              184, 185, 187, 189, 200, 201, 202, 203, 204, 209, 210, 211, 212, 213, 214, 215,
              217, 218, 219, 220, 221, 222, 223, 224, 225, 231, 232, 464, 465, 466, 467});
  add("#23", {120, 123, 124, 125, 126, 127, 128, 129, 130});
  add("#16", {1});
  std::set<std::string> found;
  for (const ResourceEntry& e : library_.Entries()) {
    std::string key = (e.type.IsNamed() ? e.type.name : "#" + std::to_string(e.type.number)) + ":" +
                      std::to_string(e.id);
    // A set would silently swallow a second entry with the same type and id, so the result of the
    // insert is checked.
    EXPECT_TRUE(found.insert(key).second) << "twice: " << key;
    // The version record is the one entry filed under English; the others must be filed under
    // Chinese.
    uint16_t language =
        e.type.number == kResourceTypeVersion ? kResourceLanguageEnglish : kResourceLanguageChinese;
    EXPECT_EQ(e.language, language) << key;
  }
  // Equality works in both directions, so an unlisted resource fails just as a missing one does.
  EXPECT_EQ(found, expected);
  // Guards the list itself, where an id typed twice would vanish in the set: 11 + 2 + 6 + 47 + 9 +
  // 1 = 76.
  EXPECT_EQ(expected.size(), 76u);
}

// A zero leaves that dimension open but not unchecked, since the test still demands a size above
// 0. For 161 the width must be 2000 and the height merely positive.
struct ImageCase {
  int id;
  const char* format;
  uint32_t width;   // 0: any
  uint32_t height;  // 0: any
};

TEST_F(LeafpackLibraryTest, ImagesHaveTheirFormatAndSize) {
  const ImageCase cases[] = {
      {158, "gif", 0, 0},    {159, "png", 9, 1},     {160, "gif", 51, 42},   {161, "gif", 2000, 0},
      {162, "png", 0, 0},    {164, "gif", 2000, 0},  {166, "gif", 0, 0},     {167, "gif", 0, 0},
      {168, "gif", 0, 0},    {169, "gif", 2000, 0},  {170, "gif", 0, 0},     {171, "png", 17, 17},
      {179, "png", 159, 32}, {180, "png", 159, 32},  {181, "gif", 0, 0},     {182, "gif", 2000, 0},
      {184, "gif", 31, 31},  {185, "gif", 13, 2},    {187, "jpeg", 65, 85},  {189, "png", 0, 0},
      {200, "gif", 0, 0},    {201, "gif", 16, 16},   {202, "gif", 0, 0},     {203, "gif", 0, 0},
      {204, "gif", 2000, 0}, {209, "png", 17, 6},    {210, "png", 17, 10},   {211, "gif", 0, 0},
      {212, "gif", 0, 0},    {213, "gif", 0, 0},     {214, "gif", 0, 0},     {215, "gif", 2000, 0},
      {217, "gif", 0, 0},    {218, "gif", 74, 22},   {219, "png", 52, 3800}, {220, "gif", 0, 0},
      {221, "png", 0, 0},    {222, "gif", 0, 0},     {223, "png", 9, 9},     {224, "gif", 2000, 0},
      {225, "gif", 2000, 0}, {231, "png", 0, 0},     {232, "gif", 0, 0},     {464, "gif", 0, 0},
      {465, "gif", 128, 15}, {466, "bmp", 257, 125}, {467, "gif", 80, 80},
  };
  // One row for each of the 47 IMG ids in HoldsExactlyTheListedResources; a new image needs an
  // entry in both places.
  ASSERT_EQ(std::size(cases), 47u);
  for (const ImageCase& c : cases) {
    Picture p = Inspect(Get(ResourceType::Named("IMG"), c.id));
    EXPECT_EQ(p.format, c.format) << c.id;
    if (c.width) {
      EXPECT_EQ(p.width, c.width) << c.id;
    }
    if (c.height) {
      EXPECT_EQ(p.height, c.height) << c.id;
    }
    // Covers the open dimensions, and fails too when Inspect did not know the format and left the
    // size at 0.
    EXPECT_GT(p.width, 0u) << c.id;
    EXPECT_GT(p.height, 0u) << c.id;
  }
}

// Looks at each break from both sides, so a lone LF and a lone CR both fail. "a\r\nb" passes;
// "a\nb", "a\r" and "a\r\n\n" do not.
bool IsCrlfOnly(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
  }
  // Text without any line break returns false, the empty string included, so a resource that came
  // back empty cannot pass.
  return text.find("\r\n") != std::string::npos;
}

TEST_F(LeafpackLibraryTest, PagesAreUtf8WithTheirLineEndsAndFunctions) {
  struct PageCase {
    int id;
    // Matched as plain substrings. A needle ending in an open bracket leaves the parameters free,
    // while one such as "function readbook(t, c, r)" fixes names, order and spacing.
    std::vector<const char*> needles;  // function definitions and calls the page must hold
  };
  const PageCase cases[] = {
      {131,
       {"function SearchEx(a, b)", "function link(c, s, p)", "function loading(",
        "function loadingStop(", "function successCallback(jsonString)", "function gotoUrl(url)",
        "link(0, 0, 1)", "../css/category.css", "../js/jquery.lazyload.js", "../js/lumvel.js",
        "DD_belatedPNG.fix('*')", "onLoad.gif"}},
      {132,
       {"function setcontent(storyname, sitename)", "function setLocalcontent(storyname)",
        "function DocumentReady(", "function SearchFromErrorPage(", "nodata_icon.gif",
        "search_Btn_back.gif"}},
      {134,
       {"function updateStatus(text)", "function getStatus(", "LoadingStatus", "book_loading.gif",
        "setInterval(getStatus, 100)"}},
      {135, {"jilu_loading.gif"}},
      {136,
       {"function SearchEx(a, b)", "function setTab(name, cursel, n)", "function loading(",
        "function loadingStop(", "function successCallback(jsonString)", "JSON.parse",
        "../css/rank.css", "../js/bangdan.js", "onLoad.gif"}},
      {137,
       {"function Search(", "function SearchEx(a)", "../js/jquery-1.7.2.min.js", "maxlength=\"30\"",
        "callback=?"}},
      {138, {"book_loading.gif"}},
      {139,
       {"function Search(", "function SearchEx(a)", "../js/jquery-1.7.2.min.js",
        "nodata_icon.gif"}},
      {451,
       {"function readbook(t, c, r)",
        "function changeFontsize(data, is_init)",
        "function changeFontfamily(data, is_init)",
        "function changeRowSpace(line_percent, is_init)",
        "function changeTxtWidth(width_percent, is_init)",
        "function changeFontColor(color, is_init)",
        "function changeBackColor(BkColor, is_init)",
        "function changeBgImg(img, is_init)",
        "function changetheme(name)",
        "function changeSpeed(s)",
        "function InitSpeed(s)",
        "function InitScrollPageTime(t)",
        "function initialize(",
        "function SetImgVW(w)",
        "function Imgadaption(",
        "function setZoom(r)",
        "function ScrollToZero(",
        "function fullScreen(",
        "function loading(msg)",
        "var speed = 30",
        "var scorllPageTime = 30",
        "var isAutoScroll = false",
        "reader_end_btn.gif",
        "reader_quanping_escts.png",
        "reader_loading.gif"}},
      {454,
       {"function loading(", "function loadingStop(", "function successCallback(jsonString)",
        "../js/lumvel.js", "jsonpCallback"}},
      {463,
       {"function sort(", "function listReadbook(t, c, a, s, n, desc)",
        "function LocateReadChapteID(n)", "function SetReadChapterID(ReadChapterID)",
        "function SetHaveReadChapterIDs(haveReadChapterIDs)", "function GoToRead(",
        "function Browser(ID)", "function loadAd(", "function load(", "btn1.png",
        "topButton_icon.gif"}},
  };
  for (const PageCase& c : cases) {
    std::string page = Get(ResourceType::Named("MODEL"), c.id);
    EXPECT_NE(page.compare(0, 3, "\xef\xbb\xbf"), 0) << c.id << " has a byte-order mark";
    // Page 454 is the exception with bare LF line ends, so it must hold no CR at all.
    if (c.id == 454) {
      EXPECT_EQ(page.find('\r'), std::string::npos) << c.id;
    } else {
      EXPECT_TRUE(IsCrlfOnly(page)) << c.id;
    }
    for (const char* needle : c.needles) {
      EXPECT_NE(page.find(needle), std::string::npos) << c.id << ": " << needle;
    }
    // No page holds an address of its own.
    EXPECT_EQ(page.find("http://"), std::string::npos) << c.id;
    EXPECT_EQ(page.find("https://"), std::string::npos) << c.id;
    EXPECT_EQ(page.find("eval("), std::string::npos) << c.id;
  }
}

TEST_F(LeafpackLibraryTest, StyleSheetsAndScripts) {
  for (int id : {140, 143}) {
    std::string css = Get(ResourceType::Named("CSS"), id);
    // The 18 characters run from the at sign through the line feed. They must start at byte 0 and
    // end in a bare LF, so a byte-order mark or a CRLF there fails.
    EXPECT_EQ(css.compare(0, 18, "@charset \"utf-8\";\n"), 0) << id;
  }
  std::string jquery = Get(ResourceType::Named("JS"), 150);
  EXPECT_NE(jquery.find("jQuery JavaScript Library v1.8.3"), std::string::npos);
  EXPECT_NE(jquery.find("\n\tjquery: \"1.8.3\","), std::string::npos);  // unminified
  EXPECT_NE(Get(ResourceType::Named("JS"), 151).find("$.cookie = function"), std::string::npos);
  EXPECT_NE(Get(ResourceType::Named("JS"), 152).find("$.fn.lazyload = function"),
            std::string::npos);
  EXPECT_NE(Get(ResourceType::Named("JS"), 154).find("var DD_belatedPNG"), std::string::npos);

  std::string lumvel = Get(ResourceType::Named("JS"), 155);
  // Unlike the MODEL pages, this script must begin with a byte-order mark.
  EXPECT_EQ(lumvel.compare(0, 3, "\xef\xbb\xbf"), 0);
  // Some functions share a name with one in a page but not its parameters: readbook takes a fourth
  // argument n here and three in page 451, and listReadbook takes four here and six in page 463.
  // Keep the two lists apart when editing.
  for (const char* needle : {"var speed = 30",
                             "var static_domain",
                             "function initialize(",
                             "function scrollwindow(",
                             "function sc(",
                             "function changeSpeed(",
                             "function PreviousPage(",
                             "function NextPage(",
                             "function HomePage(",
                             "function AddBookShelf(",
                             "function BookGrade(",
                             "function RefreshContent(",
                             "function ChangeSource(",
                             "function showChapterList(",
                             "function GoToRead(",
                             "function ExportNovel(",
                             "function DocumentReady(",
                             "function CategoryHtml(c, s, p)",
                             "function ReadSource(sid, url)",
                             "function Browser(ID)",
                             "function fullScreen(",
                             "function quitFullScreen(",
                             "function loading(msg)",
                             "function nodata(",
                             "function readbook(t, c, r, n)",
                             "function listReadbook(t, c, n, desc)",
                             "function SetHaveReadChapterIDs(",
                             "function SetReadChapterID(ReadChapterID)",
                             "function listEnterPress(",
                             "function IsChapterListShow(",
                             "function addSource(s, c, n, sid, url)",
                             "function clearSource(",
                             "function SetBookShelfStatus(InShelf)",
                             "function setStaticDomain(v)",
                             "function noselect(",
                             "function nocopy("}) {
    EXPECT_NE(lumvel.find(needle), std::string::npos) << needle;
  }
  std::string bangdan = Get(ResourceType::Named("JS"), 157);
  for (const char* needle : {"novel-intro", "introBox", "function gotoUrl(url)",
                             "function gotoBook(bookname, bookid, lastinfo)"}) {
    EXPECT_NE(bangdan.find(needle), std::string::npos) << needle;
  }
}

TEST_F(LeafpackLibraryTest, TemplatesKeepTheirShapes) {
  const ResourceType html = ResourceType::Numbered(kResourceTypeHtml);
  std::string chapter = Get(html, 120);
  // The 36 characters reach one past the CRLF, so markup must follow at once on the second line,
  // with no blank line or indent between.
  EXPECT_EQ(chapter.compare(0, 36, "<!--published:{#LastDateTime#}-->\r\n<"), 0);
  EXPECT_NE(chapter.find("<!-- ChapterName=<[{#Title#}]>; Author=<[{#Author#}]>; "
                         "UpdateTime=<[{#date#}]>; SiteName=<[{#SiteName#}]>; -->\r\n{#Content#}"),
            std::string::npos);

  // The TXT book template is in code page 936 and ends without a line break.
  const std::string book = Get(html, 123);
  // Spelled as byte escapes so that the encoding of this source file cannot alter the expected
  // text. The first literal is wrapped in std::string because two plain literals cannot be joined
  // with +.
  const std::string expected =
      std::string("{#StoryHeader#}\r\nbegin\r\n\xa1\xb6{#Title#}\xa1\xb7\r\n\r\n") +
      "\xb8\xfc\xd0\xc2\xc8\xd5\xc6\xda:{#DateTime#}\r\n\r\n" +
      "\xd7\xf7\xd5\xdf:{#Author#}\r\n\r\n" + "\xbc\xf2\xbd\xe9:{#Intro#}\r\n" +
      "           \r\nend;\r\n\r\n{#Chapter#}\r\nbegin\r\n{#ChapterName#}\r\n" +
      "\r\n{#ChapterContent#}\r\n           \r\nend;";
  // The whole template is compared, so even the spaces on the otherwise blank lines before each
  // "end;" count.
  EXPECT_EQ(book, expected);

  EXPECT_EQ(Get(html, 130), "application/epub+zip\r\n");
  std::string ncx = Get(html, 125), opf = Get(html, 127);
  // Both EPUB files must carry the same identifier, bare in the NCX and behind "urn:uuid:" in the
  // OPF. Changing it in one template means changing it in the other and here.
  const std::string uuid = "5b0e3f7a-2c1d-4e8b-9a6f-0d3c2b1a4e57";
  EXPECT_NE(ncx.find("<meta name=\"dtb:uid\" content=\"" + uuid + "\""), std::string::npos);
  EXPECT_NE(opf.find("urn:uuid:" + uuid), std::string::npos);
  EXPECT_NE(ncx.find("encoding=\"gb2312\""), std::string::npos);
  EXPECT_NE(opf.find("unique-identifier=\"epubid\""), std::string::npos);
  EXPECT_NE(Get(html, 126).find("full-path=\"OEBPS/content.opf\""), std::string::npos);
  EXPECT_NE(Get(html, 124).find("{#Cover#}"), std::string::npos);
  EXPECT_NE(Get(html, 128).find("{#Content#}"), std::string::npos);
  // Templates 123 and 130 are left out because they are compared byte for byte above.
  for (int id : {120, 124, 125, 126, 127, 128, 129}) EXPECT_TRUE(IsCrlfOnly(Get(html, id))) << id;
}

TEST_F(LeafpackLibraryTest, VersionRecordCarriesTheProgramVersion) {
  VersionRecord record;
  ASSERT_TRUE(ReadModuleVersion(std::wstring(kLibrary.begin(), kLibrary.end()), record));
  EXPECT_EQ(record.fileVersion[0], 1);
  EXPECT_EQ(record.fileVersion[1], 0);
  EXPECT_EQ(record.fileVersion[2], 0);
  // The fourth part is not fixed to a number; it only has to agree between file and product
  // version, so it can change without an edit here.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(record.productVersion[i], record.fileVersion[i]);
  // This language is a field inside the record, separate from the language its resource entry is
  // filed under, which is English.
  EXPECT_EQ(record.language, 0x0804);
  EXPECT_EQ(record.codePage, 1200);
  EXPECT_EQ(record.String(L"ProductVersion"), L"1.0");
  EXPECT_EQ(record.String(L"FileVersion"), L"1.0.0." + std::to_wstring(record.fileVersion[3]));
  EXPECT_EQ(record.String(L"InternalName"), L"leafpack");
  EXPECT_EQ(record.String(L"OriginalFilename"), L"leafpack");
  EXPECT_FALSE(record.String(L"ProductName").empty());
  EXPECT_FALSE(record.String(L"CompanyName").empty());
  EXPECT_FALSE(record.String(L"FileDescription").empty());
}

// The embedding serves any module: a second one with types, languages and
// an empty resource of its own.
TEST(ResourceEmbeddingTest, AnyModuleCarriesItsOwnTable) {
  ModuleResources fixture;
  ASSERT_TRUE(fixture.Open(std::string(LEAFPACK_FIXTURE_MODULE)));
  // The four are DATA 7, DATA 8, the numbered type 23 with id 604, and the version record. The
  // check is fatal, so the lookups below start from a table of the right size.
  ASSERT_EQ(fixture.Entries().size(), 4u);
  const ResourceEntry* hello = fixture.FindEntry(ResourceType::Named("DATA"), 7);
  ASSERT_NE(hello, nullptr);
  EXPECT_EQ(hello->bytes, "hello resources\n");
  EXPECT_EQ(hello->language, 1033);
  const ResourceEntry* empty = fixture.FindEntry(ResourceType::Named("DATA"), 8);
  // An empty resource is still an entry: the lookup must return it with zero bytes, distinct from
  // the null of a missing one.
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->bytes.empty());
  // Differs from the language of entry 7, which shows that the language is kept per entry and not
  // per module.
  EXPECT_EQ(empty->language, 2052);
  std::string bytes;
  EXPECT_TRUE(fixture.Find(ResourceType::Numbered(23), 604, bytes));
  EXPECT_EQ(bytes, "<p>{#Title#}</p>\r\n");
  EXPECT_FALSE(fixture.Find(ResourceType::Named("data"), 7, bytes));  // type names are exact
  // Id 7 exists, but under DATA, so type and id must both match.
  EXPECT_FALSE(fixture.Find(ResourceType::Numbered(23), 7, bytes));
  VersionRecord record;
  std::string path = LEAFPACK_FIXTURE_MODULE;
  ASSERT_TRUE(ReadModuleVersion(std::wstring(path.begin(), path.end()), record));
  // These numbers differ from those of leafpack.so, so a reader that ignored the path and answered
  // from the other library would fail.
  EXPECT_EQ(record.fileVersion[0], 3);
  EXPECT_EQ(record.fileVersion[3], 6);
  EXPECT_EQ(record.String(L"ProductName"), L"fixture");
}

}  // namespace
}  // namespace lumvel
