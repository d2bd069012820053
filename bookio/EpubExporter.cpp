/*
 * Builds an EPUB archive from the chapters of a book. Export creates one Run, whose Execute makes
 * a work folder, parses the navigation and package templates, and writes the fixed files and the
 * cover page. Each chapter then becomes an XHTML page, its pictures are copied on the way, and
 * both parsed documents gain an entry for it, which is why these two are written last, just before
 * zipping. Run's methods leave the path of a failed write in failedPath_, from which Execute makes
 * the error message. Run's destructor removes the work folder on every return from Export.
 */
#include "bookio/EpubExporter.h"

#include <stdlib.h>
#include <tinyxml.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "archive/ZipPackWriter.h"
#include "archive/ZipWriter.h"
#include "bookio/ExportMarkup.h"
#include "bookio/Importer.h"
#include "database/BookPaths.h"
#include "foundation/Digest.h"
#include "foundation/FileSystem.h"
#include "foundation/HtmlCleanup.h"
#include "foundation/HtmlSanitizer.h"
#include "foundation/Shell.h"
#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"
#include "foundation/Uuid.h"
#include "foundation/XmlDocument.h"

namespace lumvel {

namespace {

const wchar_t* const kPageSuffix = L".html";
const wchar_t* const kNavPointIdFormat = L"navPoint-%d";
// Joined with the chapter index, as in chapter5: an XML id must not start with a digit, so the
// bare number would not do.
const wchar_t* const kChapterItemPrefix = L"chapter";
const wchar_t* const kImageItemPrefix = L"image";
const wchar_t* const kCoverImageItem = L"cover-image";
// The spine entry of a book without chapters refers to this id, so the package template has to
// list the cover page under it.
const wchar_t* const kCoverPageItem = L"cover";
const wchar_t* const kCoverPageFile = L"cover.html";
const wchar_t* const kCoverAuthorFormat = L"（%s）";
const wchar_t* const kCreatorText = L"lumvel";
const wchar_t* const kXhtmlMediaType = L"application/xhtml+xml";
// mkdtemp needs the six X at the very end and replaces them to make the name unique.
const wchar_t* const kWorkFolderName = L"lumvel-epub-XXXXXX";

const wchar_t* const kTemplateMissingText = L"导出失败：程序缺少 EPUB 模板。";
const wchar_t* const kWorkFolderFailedText = L"导出失败：无法创建临时文件夹。";
const wchar_t* const kWriteFailedText = L"导出失败：无法写入文件 ";

// The picture formats every EPUB reader shows, by their first bytes.
struct ImageType {
  const char* signature;
  // At most 8, the size of the buffer in DetectImageType; a longer signature would need a larger
  // buffer there.
  size_t length;
  const wchar_t* extension;
  const wchar_t* mediaType;
};
const ImageType kImageTypes[] = {
    {"\xFF\xD8\xFF", 3, L".jpg", L"image/jpeg"},
    {"\x89PNG\r\n\x1A\n", 8, L".png", L"image/png"},
    {"GIF87a", 6, L".gif", L"image/gif"},
    {"GIF89a", 6, L".gif", L"image/gif"},
};

// Goes by the content alone: a PNG picture named cover.jpg is still treated as PNG. A file that
// cannot be opened gives nullptr, like an unknown format.
const ImageType* DetectImageType(const std::wstring& path) {
  FileHandle file;
  if (!file.OpenForReading(path)) return nullptr;
  char head[8] = {};
  uint32_t total = 0;
  // One read may deliver fewer bytes than asked for, so reading goes on until the buffer is full
  // or a read fails.
  while (total < sizeof(head)) {
    uint32_t read = 0;
    if (!file.Read(head + total, sizeof(head) - total, read)) break;
    total += read;
  }
  for (const ImageType& type : kImageTypes) {
    if (total >= type.length && std::equal(type.signature, type.signature + type.length, head))
      return &type;
  }
  return nullptr;
}

// The resolved form of a path (links followed); "" when it does not exist.
std::string RealPath(const std::wstring& path) {
  // With a null buffer realpath allocates the result itself, so it has to be released with free
  // once it is copied.
  char* resolved = realpath(PathToNative(path).c_str(), nullptr);
  if (resolved == nullptr) return std::string();
  std::string result = resolved;
  free(resolved);
  return result;
}

bool IsRegularFile(const std::string& nativePath) {
  // The overload with an error code returns false for a missing or unreachable path instead of
  // throwing.
  std::error_code error;
  return std::filesystem::is_regular_file(nativePath, error);
}

// A file name stem that needs no escaping anywhere: letters, digits, "_"
// and "-", at most 64 of them.
bool IsPlainStem(const std::wstring& stem) {
  // The empty stem needs its own test, since all_of is true for an empty range.
  if (stem.empty() || stem.size() > 64) return false;
  return std::all_of(stem.begin(), stem.end(), [](wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
           c == L'_' || c == L'-';
  });
}

// Accepts 32 hex digits of either case in groups of 8, 4, 4, 4 and 12, which puts the hyphens at
// 8, 13, 18 and 23.
bool LooksLikeUuid(const std::wstring& text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != L'-') return false;
    } else if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') ||
                 (c >= L'A' && c <= L'F'))) {
      return false;
    }
  }
  return true;
}

// A name-based UUID (version 3 layout) from the digest of a text.
std::wstring UuidFromText(const std::wstring& text) {
  // Digit 12 becomes the version, and digit 16 keeps its two low bits below the variant bits. The
  // digest d41d8cd98f00b204e9800998ecf8427e has e (14) at 16, 14 & 3 is 2, which picks a, so the
  // result is d41d8cd9-8f00-3204-a980-0998ecf8427e.
  std::wstring hex = Md5HexOfText(text);
  hex[12] = L'3';
  static const wchar_t kVariant[] = L"89ab";
  const wchar_t v = hex[16];
  const int nibble = (v >= L'a') ? v - L'a' + 10 : v - L'0';
  hex[16] = kVariant[nibble & 3];
  return hex.substr(0, 8) + L"-" + hex.substr(8, 4) + L"-" + hex.substr(12, 4) + L"-" +
         hex.substr(16, 4) + L"-" + hex.substr(20);
}

}  // namespace

// The state of one export: work folder, documents, copied pictures.
class EpubExporter::Run {
 public:
  explicit Run(EpubExporter& exporter) : e_(exporter) {}
  // work_ stays empty until mkdtemp has succeeded, so a run that failed earlier deletes nothing.
  ~Run() {
    if (!work_.empty()) DeleteFolderTree(work_);
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  std::wstring Execute(const std::wstring& folder, int32_t firstChapter,
                       const std::atomic<bool>* cancel);

 private:
  bool MakeWorkFolder();
  bool WriteFixedFiles();
  bool LoadDocuments(const std::wstring& identifier);
  bool AddChapter(size_t index, int32_t playOrder);
  void AddNavEntry(const std::wstring& fileName, const std::wstring& itemId, int32_t playOrder,
                   const std::wstring& label);
  void AddManifestItem(const std::wstring& id, const std::wstring& href,
                       const std::wstring& mediaType);
  std::wstring MapImage(const std::wstring& source);
  // True for an existing regular file below the book folder (resolved paths).
  bool IsInBookFolder(const std::string& real) const;
  // Copies a picture into the archive tree under a free name made from the
  // stem and lists it in the manifest; "" when the copy failed.
  std::wstring CopyPicture(const std::string& realSource, const ImageType& type,
                           const std::wstring& preferredStem, const std::wstring& itemId);
  bool WriteDocument(TiXmlDocument& document, const std::wstring& path);
  bool WriteArchive(const std::wstring& archivePath);
  bool Write(const std::wstring& path, const std::wstring& text) {
    return Write(path, WideToUtf8(text));
  }
  // Files of the work folder are scratch: written plainly, without the
  // flush and rename of WriteFileBytes (the archive is made safe instead).
  bool Write(const std::wstring& path, const std::string& bytes) {
    std::ofstream file(PathToNative(path), std::ios::binary | std::ios::trunc);
    // A failed open leaves the stream in its error state, so this write does nothing and the test
    // after close reports it. That test has to follow close, because buffered bytes may fail only
    // when they are flushed.
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (file) return true;
    failedPath_ = path;
    return false;
  }
  std::wstring Identifier() const;

  EpubExporter& e_;
  std::wstring work_;
  std::wstring oebps_;
  std::wstring metaInf_;
  // Empty as long as no write or copy has failed. Execute also uses it to tell a write error from
  // a missing template, so a method that fails to write must set it.
  std::wstring failedPath_;
  std::string realBookFolder_;  // "" when the book has no folder
  TiXmlDocument navigation_;
  TiXmlDocument package_;
  // This pointer and the next two point into navigation_ and package_, which own the elements;
  // they are null until LoadDocuments has run.
  TiXmlElement* navMap_ = nullptr;
  TiXmlElement* manifest_ = nullptr;
  TiXmlElement* spine_ = nullptr;
  int32_t navPoints_ = 0;
  // Resolved picture path -> its name in the archive ("" for a refused one).
  std::map<std::string, std::wstring> pictures_;
  // File names taken in the OEBPS folder, apart from the chapter pages, whose .html suffix no
  // picture gets.
  std::set<std::wstring> usedNames_;
  // Numbers the manifest ids image1, image2 and so on; the cover picture has its own id and is not
  // counted.
  int32_t pictureCount_ = 0;
};

EpubExporter::EpubExporter() {
  kind = kExportKindEpub;
  pageTemplate_ = LoadTemplateText(kEpubChapterResource);
  navigationTemplate_ = LoadTemplateText(kEpubNavigationResource);
  packageTemplate_ = LoadTemplateText(kEpubPackageResource);
}

std::wstring EpubExporter::Export(const std::wstring& folder, int32_t firstChapter,
                                  const std::atomic<bool>* cancel) {
  ClearError();
  // A new Run for each call, so no names, pictures or failures carry over from an earlier export.
  Run run(*this);
  return run.Execute(folder, firstChapter, cancel);
}

std::wstring EpubExporter::Run::Execute(const std::wstring& folder, int32_t firstChapter,
                                        const std::atomic<bool>* cancel) {
  if (e_.pageTemplate_.empty() || e_.navigationTemplate_.empty() || e_.packageTemplate_.empty()) {
    return e_.Fail(kTemplateMissingText, L"");
  }
  if (!MakeWorkFolder()) return e_.Fail(kWorkFolderFailedText, L"");
  // Has to be set before WriteFixedFiles, which looks for the cover picture, and before the first
  // chapter; while it is empty, every picture is refused.
  if (!e_.bookFolder.empty()) realBookFolder_ = RealPath(e_.bookFolder);
  // Comes before WriteFixedFiles because the cover picture is entered in the parsed package
  // document.
  if (!LoadDocuments(Identifier())) return e_.Fail(kTemplateMissingText, L"");
  if (!WriteFixedFiles()) {
    return failedPath_.empty() ? e_.Fail(kTemplateMissingText, L"")
                               : e_.Fail(kWriteFailedText, failedPath_);
  }

  // The same suffix by which the importers know EPUB files.
  const std::wstring archivePath = e_.OutputPath(folder, kEpubFileSuffix);
  // Clamped before the cast: -1 would otherwise turn into a huge index and skip every chapter.
  const size_t first = static_cast<size_t>(std::max(firstChapter, 0));
  for (size_t i = first; i < e_.chapters.size(); ++i) {
    // Cancelling only ends the loop; the archive is still written with the chapters added so far.
    if (Cancelled(cancel)) break;
    // The play order starts at 1 whatever the first chapter is: with first = 5, chapter 5 gets 1
    // and chapter 6 gets 2.
    if (!AddChapter(i, static_cast<int32_t>(i - first + 1)))
      return e_.Fail(kWriteFailedText, failedPath_);
  }
  // The navigation map and the spine need one entry each: without chapters
  // they lead to the cover page.
  if (navPoints_ == 0) {
    AddNavEntry(kCoverPageFile, std::wstring(), 1, e_.DisplayTitle());
    XmlSetAttribute(L"idref", kCoverPageItem, XmlAddElement(L"itemref", &package_, spine_));
  }

  if (!WriteDocument(navigation_, JoinPath(oebps_, L"toc.ncx")) ||
      !WriteDocument(package_, JoinPath(oebps_, L"content.opf")) || !WriteArchive(archivePath)) {
    return e_.Fail(kWriteFailedText, failedPath_);
  }
  return archivePath;
}

bool EpubExporter::Run::MakeWorkFolder() {
  std::wstring temp;
  if (!GetTempFolder(temp)) return false;
  std::string pattern = PathToNative(JoinPath(temp, kWorkFolderName));
  // mkdtemp writes the final name into the string itself, so the work folder's path is taken from
  // pattern afterwards. work_ is set before the subfolders are made, so the destructor also cleans
  // up when one of them fails.
  if (mkdtemp(pattern.data()) == nullptr) return false;
  work_ = PathFromNative(pattern);
  oebps_ = JoinPath(work_, L"OEBPS");
  metaInf_ = JoinPath(work_, L"META-INF");
  return CreateFolderChain(oebps_) && CreateFolderChain(metaInf_);
}

// Takes the book's own UUID if it is well formed, else one derived from the source name and key,
// else a new one, which differs from export to export.
std::wstring EpubExporter::Run::Identifier() const {
  std::wstring uuid = e_.bookUuid;
  if (LooksLikeUuid(uuid)) {
    // Both cases are accepted, so the letters are lowered to give one UUID the same identifier
    // however it is spelled.
    std::transform(uuid.begin(), uuid.end(), uuid.begin(),
                   [](wchar_t c) { return c >= L'A' && c <= L'F' ? c - L'A' + L'a' : c; });
  } else if (!e_.sourceName.empty() || !e_.bookKey.empty()) {
    // A book the database gives no UUID still keeps one identifier across
    // exports.
    uuid = UuidFromText(DigestKeyText({e_.sourceName, e_.bookKey}));
  } else {
    uuid = NewUuidString();
  }
  return L"urn:uuid:" + uuid;
}

// Returns false for a missing template, with failedPath_ still empty, and for a failed write or
// copy, with failedPath_ set.
bool EpubExporter::Run::WriteFixedFiles() {
  const std::string mimetype = LoadHtmlResource(kEpubMimetypeResource);
  const std::string container = LoadHtmlResource(kEpubContainerResource);
  const std::string style = LoadHtmlResource(kEpubStyleResource);
  const std::wstring cover = LoadTemplateText(kEpubCoverResource);
  if (mimetype.empty() || container.empty() || style.empty() || cover.empty()) return false;
  if (!Write(JoinPath(work_, L"mimetype"), mimetype) ||
      !Write(JoinPath(metaInf_, L"container.xml"), container) ||
      !Write(JoinPath(oebps_, L"default.css"), style)) {
    return false;
  }
  // Reserved before the first CopyPicture call, which picks its names around these.
  usedNames_ = {L"mimetype", L"default.css", L"toc.ncx", L"content.opf", kCoverPageFile};

  const std::wstring title = e_.DisplayTitle();
  std::wstring pageTitle = title;
  if (!e_.author.empty()) {
    std::wstring byAuthor;
    FormatString(byAuthor, kCoverAuthorFormat, e_.author);
    pageTitle += byAuthor;
  }

  // The book folder's cover picture, named for its format.
  std::wstring coverMarkup;
  const std::string realCover =
      realBookFolder_.empty() ? std::string() : RealPath(JoinPath(e_.bookFolder, kCoverFileName));
  // Without a book folder or a cover file realCover is empty; IsInBookFolder refuses that, and the
  // title page below is used.
  const ImageType* coverType =
      IsInBookFolder(realCover) ? DetectImageType(PathFromNative(realCover)) : nullptr;
  if (coverType != nullptr) {
    const std::wstring name = CopyPicture(realCover, *coverType, L"cover", kCoverImageItem);
    if (name.empty()) return false;
    coverMarkup = L"<div class=\"cover-image\"><img src=\"" + EscapeXmlText(name) + L"\" alt=\"" +
                  EscapeXmlText(title) + L"\" /></div>";
    // EPUB 2 readers find the cover picture through this meta element, whose content is the
    // manifest id given to CopyPicture above.
    TiXmlElement* metadata = XmlFindChild(L"package", L"metadata", &package_);
    if (metadata != nullptr) {
      TiXmlElement* meta = XmlAddElement(L"meta", &package_, metadata);
      XmlSetAttribute(L"name", L"cover", meta);
      XmlSetAttribute(L"content", kCoverImageItem, meta);
    }
  } else {
    coverMarkup = L"<h1 class=\"cover-title\">" + EscapeXmlText(title) + L"</h1>";
    if (!e_.author.empty())
      coverMarkup += L"\n<p class=\"cover-author\">" + EscapeXmlText(e_.author) + L"</p>";
  }
  // The texts are escaped here because they go into markup; coverMarkup is markup already, with
  // its own parts escaped above.
  const std::wstring page = FillPlaceholders(cover, {{L"Title", EscapeXmlText(pageTitle)},
                                                     {L"create", EscapeXmlText(kCreatorText)},
                                                     {L"Cover", coverMarkup}});
  return Write(JoinPath(oebps_, kCoverPageFile), page);
}

// Fills the placeholders first and parses the result, so an unescaped & or angle bracket in a
// title would break the parse. Returns false if a template does not parse or lacks the navMap,
// manifest or spine element to which entries are added later.
bool EpubExporter::Run::LoadDocuments(const std::wstring& identifier) {
  const std::wstring title = EscapeXmlText(e_.DisplayTitle());
  const std::wstring author = EscapeXmlText(e_.author);
  const std::wstring id = EscapeXmlText(identifier);
  const std::string navigation = WideToUtf8(FillPlaceholders(
      e_.navigationTemplate_, {{L"Title", title}, {L"Author", author}, {L"Identifier", id}}));
  const std::string package =
      WideToUtf8(FillPlaceholders(e_.packageTemplate_, {{L"Title", title},
                                                        {L"Author", author},
                                                        {L"Date", CurrentDateString()},
                                                        {L"Identifier", id}}));
  navigation_.Parse(navigation.c_str(), nullptr, TIXML_ENCODING_UTF8);
  package_.Parse(package.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (navigation_.Error() || package_.Error()) return false;
  navMap_ = XmlFindChild(L"ncx", L"navMap", &navigation_);
  manifest_ = XmlFindChild(L"package", L"manifest", &package_);
  spine_ = XmlFindChild(L"package", L"spine", &package_);
  if (navMap_ == nullptr || manifest_ == nullptr || spine_ == nullptr) return false;
  if (e_.author.empty()) {
    // Empty metadata elements are flagged by readers and checkers alike.
    if (TiXmlElement* creator = XmlFindElement(L"dc:creator", &package_))
      creator->Parent()->RemoveChild(creator);
    if (TiXmlElement* docAuthor = XmlFindChild(L"ncx", L"docAuthor", &navigation_))
      docAuthor->Parent()->RemoveChild(docAuthor);
  }
  return true;
}

// Writes the page first and lists it afterwards, so the navigation and the manifest name only
// pages that were written.
bool EpubExporter::Run::AddChapter(size_t index, int32_t playOrder) {
  const std::wstring chapterTitle = e_.ChapterTitle(index);
  const std::wstring content = NormalizeChapterText(e_.ChapterText(e_.chapters[index]));
  e_.ReportProgress(index, chapterTitle);

  // MapImage is called back for the pictures and copies them as a side effect. It can only return
  // a name, so a failed copy shows up in failedPath_.
  std::wstring body = MarkupToXhtml(
      ReadChapterMarkup(content), [this](const std::wstring& source) { return MapImage(source); });
  if (!failedPath_.empty()) return false;  // a picture could not be copied
  if (body.empty()) body = L"<p>" + EscapeXmlText(kMissingChapterNotice) + L"</p>\n";
  const std::wstring page =
      FillPlaceholders(e_.pageTemplate_, {{L"Title", EscapeXmlText(chapterTitle)},
                                          {L"Author", EscapeXmlText(e_.author)},
                                          {L"Content", body}});
  // Named by the index in the book, not by the play order: chapter 5 is 5.html even when it is the
  // first one exported.
  const std::wstring fileName = IntToString(static_cast<int32_t>(index)) + kPageSuffix;
  if (!Write(JoinPath(oebps_, fileName), page)) return false;
  AddNavEntry(fileName, kChapterItemPrefix + IntToString(static_cast<int32_t>(index)), playOrder,
              chapterTitle);
  return true;
}

// Adds the navigation point and, unless itemId is empty, the manifest item and the spine
// reference. The spine sets the reading order, so chapters have to be added in sequence.
void EpubExporter::Run::AddNavEntry(const std::wstring& fileName, const std::wstring& itemId,
                                    int32_t playOrder, const std::wstring& label) {
  std::wstring pointId;
  FormatString(pointId, kNavPointIdFormat, playOrder);
  TiXmlElement* point = XmlAddElement(L"navPoint", &navigation_, navMap_);
  XmlSetAttribute(L"id", pointId, point);
  XmlSetAttribute(L"playOrder", IntToString(playOrder), point);
  TiXmlElement* navLabel = XmlAddElement(L"navLabel", &navigation_, point);
  // The label goes in unescaped, unlike text filled into a template, because TinyXML escapes it
  // when printing. Characters that XML forbids have to be removed, as escaping does not make them
  // valid.
  XmlAddText(RemoveNonXmlCharacters(label), XmlAddElement(L"text", &navigation_, navLabel));
  XmlSetAttribute(L"src", fileName, XmlAddElement(L"content", &navigation_, point));
  ++navPoints_;
  if (itemId.empty()) return;  // the cover page is in the package already
  AddManifestItem(itemId, fileName, kXhtmlMediaType);
  XmlSetAttribute(L"idref", itemId, XmlAddElement(L"itemref", &package_, spine_));
}

void EpubExporter::Run::AddManifestItem(const std::wstring& id, const std::wstring& href,
                                        const std::wstring& mediaType) {
  TiXmlElement* item = XmlAddElement(L"item", &package_, manifest_);
  XmlSetAttribute(L"id", id, item);
  XmlSetAttribute(L"href", href, item);
  XmlSetAttribute(L"media-type", mediaType, item);
}

// Turns a picture source from a chapter into a file name in the archive, copying the picture on
// first use. An empty result means that the picture is left out.
std::wstring EpubExporter::Run::MapImage(const std::wstring& source) {
  if (realBookFolder_.empty()) return std::wstring();
  std::wstring path = source;
  TrimLeft(path, BlankCharacters);
  TrimRight(path, BlankCharacters);
  if (CompareNoCase(Left(path, 5), L"file:") == 0) {
    // Imported books refer to their pictures by percent-encoded URLs.
    std::wstring named;
    if (!PathFromFileUrl(path, named)) return std::wstring();
    path = named;
  } else {
    // Any other scheme (http, data, ...) names nothing in the book folder.
    const size_t colon = path.find(L':');
    const size_t slash = path.find(L'/');
    if (colon != std::wstring::npos && (slash == std::wstring::npos || colon < slash))
      return std::wstring();
  }
  if (path.empty()) return std::wstring();
  if (!IsAbsolutePath(path)) path = JoinPath(e_.bookFolder, path);
  // Resolving first removes links and ".." parts, so the folder check sees the real place of the
  // file, and two spellings of one path share a single copy.
  const std::string real = RealPath(path);
  if (real.empty()) return std::wstring();
  const auto known = pictures_.find(real);
  if (known != pictures_.end()) return known->second;

  // Only regular files inside the book's own folder, links resolved.
  const ImageType* type = IsInBookFolder(real) ? DetectImageType(PathFromNative(real)) : nullptr;
  std::wstring name;
  if (type != nullptr) {
    name = CopyPicture(real, *type, GetFileTitlePart(PathFromNative(real)),
                       kImageItemPrefix + IntToString(++pictureCount_));
  }
  // Refused pictures are remembered as well, with an empty name, so their files are not examined
  // again.
  pictures_[real] = name;
  return name;
}

// The slash after the prefix matters: for the folder /books/12, the path /books/123/a.png has the
// same first nine characters but a 3 where the slash must be. The size test asks for at least one
// character after the slash and keeps the index in range.
bool EpubExporter::Run::IsInBookFolder(const std::string& real) const {
  return !realBookFolder_.empty() && real.size() > realBookFolder_.size() + 1 &&
         real.compare(0, realBookFolder_.size(), realBookFolder_) == 0 &&
         real[realBookFolder_.size()] == '/' && IsRegularFile(real);
}

std::wstring EpubExporter::Run::CopyPicture(const std::string& realSource, const ImageType& type,
                                            const std::wstring& preferredStem,
                                            const std::wstring& itemId) {
  // A stem with other characters or of excessive length is replaced by "image", so the name can
  // stand in file names and links as it is.
  const std::wstring stem = IsPlainStem(preferredStem) ? preferredStem : kImageItemPrefix;
  std::wstring name = stem + type.extension;
  // The second map.jpg becomes map-2.jpg, the third map-3.jpg.
  for (int32_t n = 2; usedNames_.count(name) != 0; ++n)
    name = stem + L"-" + IntToString(n) + type.extension;
  const std::wstring target = JoinPath(oebps_, name);
  std::error_code error;
  // Without options copy_file refuses to overwrite, so an existing target is reported as a failure
  // too.
  if (!std::filesystem::copy_file(realSource, PathToNative(target), error)) {
    failedPath_ = target;
    return std::wstring();
  }
  usedNames_.insert(name);
  AddManifestItem(itemId, name, type.mediaType);
  // Recorded here as well as in MapImage, because the cover does not pass through there; a chapter
  // showing the same file then reuses this copy.
  pictures_[realSource] = name;
  return name;
}

bool EpubExporter::Run::WriteDocument(TiXmlDocument& document, const std::wstring& path) {
  TiXmlNode* first = document.FirstChild();
  // The document is written as UTF-8, so whatever declaration the template had is replaced by one
  // saying so. TinyXML stores a copy of the node, which is why a local object will do.
  TiXmlDeclaration declaration("1.0", "UTF-8", "");
  if (first != nullptr && first->ToDeclaration() != nullptr) {
    document.ReplaceChild(first, declaration);
  } else if (first != nullptr) {
    document.InsertBeforeChild(first, declaration);
  }
  TiXmlPrinter printer;
  printer.SetIndent("    ");
  printer.SetLineBreak("\n");
  document.Accept(&printer);
  return Write(path, printer.Str());
}

bool EpubExporter::Run::WriteArchive(const std::wstring& archivePath) {
  // Written under a hidden name beside the target, renamed when complete.
  const std::wstring partial =
      JoinPath(ParentFolder(archivePath), L"." + NewUuidString() + L".epub.part");
  bool ok = false;
  {
    ZipPackWriter writer;
    writer.handle = CreateZipHandle(partial);
    if (writer.handle != nullptr) {
      // The EPUB container format wants mimetype as the first entry, so it is added before the
      // folders.
      ok = AddFileToZipHandle(L"mimetype", JoinPath(work_, L"mimetype"), writer.handle) == kZipOk &&
           writer.AddFolder(L"OEBPS", oebps_) && writer.AddFolder(L"META-INF", metaInf_);
      // The close stands first in the condition so that it runs even after a failed entry; its own
      // failure also makes the archive count as incomplete.
      ok = CloseZipHandle(writer.handle) == kZipOk && ok;
      writer.handle = nullptr;
    }
  }
  // rename replaces an earlier archive in one step, so the old file stays whole until the new one
  // takes its name.
  if (ok) ok = std::rename(PathToNative(partial).c_str(), PathToNative(archivePath).c_str()) == 0;
  if (!ok) {
    unlink(PathToNative(partial).c_str());
    failedPath_ = archivePath;
  }
  return ok;
}

}  // namespace lumvel
