/*
 * Fills an EpubPackage by following a chain of documents through the archive, each naming the
 * next: the container, the package document, and the NCX listed in its manifest. ReadEpubPackage
 * drives the chain, and its order matters because references resolve against packagePath and
 * navigationPath, which earlier steps store in the shared output. Each XML document goes through
 * LoadDocument, which bounds size and nesting before a tree is built. FirstChildNamed,
 * FindDescendant, Attribute and TextOf accept null, so an absent optional element ends as an empty
 * string or list and not as an error.
 */
#include "bookio/EpubPackage.h"

#include <tinyxml.h>

#include <cstring>

#include "archive/EntryReaders.h"
#include "foundation/Encoding.h"
#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"
#include "foundation/XmlDocument.h"

namespace lumvel {

namespace {

constexpr char kEpubMediaType[] = "application/epub+zip";
constexpr wchar_t kNcxMediaType[] = L"application/x-dtbncx+xml";

// The name without its namespace prefix.
const char* LocalName(const char* name) {
  // The result points into `name` and lives no longer than that string.
  if (name == nullptr) return "";
  const char* colon = std::strrchr(name, ':');
  return colon != nullptr ? colon + 1 : name;
}

// Null is accepted because callers hand in the results of ToElement() and RootElement() unchecked.
bool IsNamed(const TiXmlElement* element, const char* localName) {
  return element != nullptr && std::strcmp(LocalName(element->Value()), localName) == 0;
}

// Looks at direct children only, unlike FindDescendant. A null parent gives null, which lets calls
// be nested, as ReadNavigation does with navLabel and text.
const TiXmlElement* FirstChildNamed(const TiXmlNode* parent, const char* localName) {
  if (parent == nullptr) return nullptr;
  for (const TiXmlElement* e = parent->FirstChildElement(); e != nullptr;
       e = e->NextSiblingElement()) {
    if (IsNamed(e, localName)) return e;
  }
  return nullptr;
}

// Steps over siblings of other names, so a loop begun with FirstChildNamed visits the matching
// children in document order. `element` must not be null.
const TiXmlElement* NextSiblingNamed(const TiXmlElement* element, const char* localName) {
  for (const TiXmlElement* e = element->NextSiblingElement(); e != nullptr;
       e = e->NextSiblingElement()) {
    if (IsNamed(e, localName)) return e;
  }
  return nullptr;
}

// The first element of that local name below `root` in document order
// (iterative: the depth is bounded anyway, the stack need not be).
const TiXmlElement* FindDescendant(const TiXmlNode* root, const char* localName) {
  if (root == nullptr) return nullptr;
  const TiXmlNode* node = root->FirstChild();
  while (node != nullptr) {
    const TiXmlElement* element = node->ToElement();
    if (IsNamed(element, localName)) return element;
    if (node->FirstChild() != nullptr) {
      node = node->FirstChild();
      continue;
    }
    while (node != nullptr && node != root && node->NextSibling() == nullptr) node = node->Parent();
    // The climb ends at `root` before its own siblings are looked at, so a match that follows
    // `root` in the document is not returned.
    if (node == nullptr || node == root) return nullptr;
    node = node->NextSibling();
  }
  return nullptr;
}

// A missing attribute and an empty one both read as "". When a prefixed and a plain attribute
// share a local name, the first in document order wins.
std::wstring Attribute(const TiXmlElement* element, const char* localName) {
  if (element == nullptr) return std::wstring();
  for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) {
    if (std::strcmp(LocalName(a->Name()), localName) == 0) return Utf8ToWide(a->ValueStr());
  }
  return std::wstring();
}

// Every text below the element, joined; blanks at both ends trimmed.
std::wstring TextOf(const TiXmlElement* element) {
  if (element == nullptr) return std::wstring();
  std::string bytes;
  const TiXmlNode* node = element->FirstChild();
  while (node != nullptr) {
    // Text of nested elements is joined without a separator: "One " followed by an inner element
    // holding "Two" gives "One Two".
    if (const TiXmlText* text = node->ToText()) bytes += text->ValueStr();
    if (node->FirstChild() != nullptr) {
      node = node->FirstChild();
      continue;
    }
    while (node != nullptr && node != element && node->NextSibling() == nullptr) {
      node = node->Parent();
    }
    if (node == nullptr || node == element) break;
    node = node->NextSibling();
  }
  std::wstring text = Utf8ToWide(bytes);
  TrimLeft(text, L" \t\r\n");
  TrimRight(text, L" \t\r\n");
  return text;
}

// Reads and parses one document of the archive; false when it is missing,
// too large, nested too deep or not well formed.
bool LoadDocument(const std::wstring& archivePath, const std::wstring& entry, TiXmlDocument& doc) {
  // ResolveEpubReference gives "" for a reference it cannot use; that becomes a failed load here,
  // before the archive is read.
  if (entry.empty()) return false;
  uint64_t size = 0;
  std::string bytes;
  if (ZipReadEntryBytes(archivePath, entry, size, bytes, kEpubDocumentCap) != ZipReadResult::kOk) {
    return false;
  }
  const std::string text = PrepareEpubXml(bytes);
  return !text.empty() && XmlParseUntrustedUtf8(text, kEpubMaxXmlDepth, doc);
}

// A colon counts only when all before it could be a scheme name: a letter, then letters, digits,
// "+", "-" or ".". So "data:x" has a scheme, while "img/a:b.png" has none because of the slash.
bool HasScheme(const std::wstring& reference) {
  const size_t colon = reference.find(L':');
  if (colon == std::wstring::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    const wchar_t c = reference[i];
    const bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
    const bool other = (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.';
    if (!letter && !(i > 0 && other)) return false;
  }
  return true;
}

// Missing metadata leaves the fields empty and does not fail the read.
void ReadMetadata(const TiXmlElement* package, EpubPackage& out) {
  const TiXmlElement* metadata = FindDescendant(package, "metadata");
  if (metadata == nullptr) return;
  // OPF 1 documents nest the elements one level deeper.
  const TiXmlElement* dcMetadata = FindDescendant(metadata, "dc-metadata");
  const TiXmlElement* holder = dcMetadata != nullptr ? dcMetadata : metadata;
  const struct {
    const char* name;
    std::wstring* field;
  } fields[] = {{"title", &out.title},
                {"creator", &out.creator},
                {"subject", &out.subject},
                {"description", &out.description},
                {"contributor", &out.contributor},
                {"date", &out.date},
                {"type", &out.type},
                {"format", &out.format},
                {"identifier", &out.identifier},
                {"source", &out.source},
                {"language", &out.language},
                {"relation", &out.relation},
                {"coverage", &out.coverage},
                {"rights", &out.rights}};
  for (const auto& f : fields) *f.field = TextOf(FindDescendant(holder, f.name));
}

}  // namespace

std::string PrepareEpubXml(const std::string& bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::string text;
  // Bytes without a mark are passed on unconverted; the UTF-8 mark is three bytes long, hence
  // substr(3).
  switch (DetectBom(data, bytes.size())) {
    case TextBom::Utf16Le:
    case TextBom::Utf16Be:
      text = WideToUtf8(DecodeTextFileBytes(bytes));
      break;
    case TextBom::Utf8:
      text = bytes.substr(3);
      break;
    case TextBom::None:
      text = bytes;
      break;
  }
  // Nesting has to be measured on the text, before the parser recurses into it. LoadDocument takes
  // the empty result as a failure.
  if (!XmlDepthWithinLimit(text, kEpubMaxXmlDepth)) return std::string();
  return text;
}

// For example "../images/a%20b.png#x" in "OEBPS/text/ch1.xhtml" loses "#x", decodes to
// "../images/a b.png", is joined to "OEBPS/text/../images/a b.png" and ends as "OEBPS/images/a
// b.png".
std::wstring ResolveEpubReference(const std::wstring& referrer, const std::wstring& reference) {
  std::wstring ref = reference;
  TrimLeft(ref, L" \t\r\n");
  TrimRight(ref, L" \t\r\n");
  // Cut before decoding, so that an escaped "%23" stays part of the name and does not start a
  // fragment.
  const size_t cut = ref.find_first_of(L"#?");
  if (cut != std::wstring::npos) ref.resize(cut);
  if (ref.empty() || HasScheme(ref)) return std::wstring();
  std::wstring decoded;
  // Decoding comes before the split into steps, so "%2e%2e" is treated as "..". If it fails, the
  // reference is used undecoded.
  if (!PercentDecodeUtf8(ref, decoded)) decoded = ref;
  ReplaceChar(decoded, L'\\', L'/');
  std::wstring joined;
  if (!decoded.empty() && decoded[0] == L'/') {
    joined = decoded;  // from the archive's root
  } else {
    std::wstring base = referrer;
    ReplaceChar(base, L'\\', L'/');
    const size_t slash = base.rfind(L'/');
    joined = (slash == std::wstring::npos ? std::wstring() : base.substr(0, slash + 1)) + decoded;
  }
  std::vector<std::wstring> parts;
  size_t start = 0;
  // After the last part `start` becomes size + 1, which ends the loop. Empty parts from leading,
  // doubled or trailing slashes are dropped below.
  while (start <= joined.size()) {
    size_t end = joined.find(L'/', start);
    if (end == std::wstring::npos) end = joined.size();
    const std::wstring part = joined.substr(start, end - start);
    if (part == L"..") {
      // A ".." with no folder left to remove refuses the whole reference; it is not clamped to the
      // root.
      if (parts.empty()) return std::wstring();
      parts.pop_back();
    } else if (!part.empty() && part != L".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::wstring entry;
  for (const std::wstring& part : parts) {
    if (!entry.empty()) entry += L'/';
    entry += part;
  }
  return entry;
}

namespace {

// The archive has a mimetype entry that begins with the EPUB media type.
bool CheckMimetype(const std::wstring& archivePath) {
  std::wstring mimetype;
  // Only the beginning is compared, so a line end after the media type is accepted.
  return ZipReadEntryText(archivePath, L"mimetype", mimetype, 1024) == ZipReadResult::kOk &&
         WideToUtf8(mimetype).compare(0, std::strlen(kEpubMediaType), kEpubMediaType) == 0;
}

// The package path from the container's first rootfile; false when the
// container is missing or not well formed.
bool ReadContainer(const std::wstring& archivePath, EpubPackage& out) {
  TiXmlDocument container;
  if (!LoadDocument(archivePath, L"META-INF/container.xml", container)) return false;
  const TiXmlElement* rootfiles = FirstChildNamed(container.RootElement(), "rootfiles");
  const TiXmlElement* rootfile = FindDescendant(rootfiles, "rootfile");
  // Without a rootfile or full-path this stores "" and still returns true; LoadPackage then fails
  // on the empty path, so the result is kDamaged all the same.
  out.packagePath = ResolveEpubReference(L"", Attribute(rootfile, "full-path"));
  return true;
}

// Every manifest item, in document order.
void ReadManifest(const TiXmlElement* manifest, EpubPackage& out) {
  for (const TiXmlElement* item = FirstChildNamed(manifest, "item"); item != nullptr;
       item = NextSiblingNamed(item, "item")) {
    EpubManifestItem entry;
    entry.id = Attribute(item, "id");
    entry.entry = ResolveEpubReference(out.packagePath, Attribute(item, "href"));
    entry.mediaType = Attribute(item, "media-type");
    // Done before push_back, while size() is still the position this item will get. emplace leaves
    // an existing key alone, which keeps the first of a repeated id.
    out.manifestById.emplace(entry.id, out.manifest.size());
    out.manifest.push_back(std::move(entry));
  }
}

// The spine's idrefs in reading order.
void ReadSpine(const TiXmlElement* spine, EpubPackage& out) {
  for (const TiXmlElement* itemref = FirstChildNamed(spine, "itemref"); itemref != nullptr;
       itemref = NextSiblingNamed(itemref, "itemref")) {
    // An itemref without an idref still adds "", so positions here match the document's itemrefs.
    out.spine.push_back(Attribute(itemref, "idref"));
  }
}

// The manifest item of the NCX (see ReadEpubPackage); null when none.
const EpubManifestItem* FindNavigationItem(const TiXmlElement* spine, const EpubPackage& package) {
  // The returned pointer leads into package.manifest, so the manifest must be complete before this
  // runs and must not grow while the pointer is used.
  for (const EpubManifestItem& item : package.manifest) {
    if (CompareNoCase(item.id, L"ncx") == 0) return &item;
  }
  const auto named = package.manifestById.find(Attribute(spine, "toc"));
  if (named != package.manifestById.end()) return &package.manifest[named->second];
  for (const EpubManifestItem& item : package.manifest) {
    if (CompareNoCase(item.mediaType, kNcxMediaType) == 0) return &item;
  }
  return nullptr;
}

// Parses the package document with its manifest and spine, and the NCX
// that it names; false when either is missing or not well formed, or no
// NCX is named.
bool LoadPackage(const std::wstring& archivePath, EpubPackage& out, TiXmlDocument& package,
                 TiXmlDocument& navigation) {
  if (!LoadDocument(archivePath, out.packagePath, package) ||
      !IsNamed(package.RootElement(), "package")) {
    return false;
  }
  const TiXmlElement* root = package.RootElement();
  // May be null: the spine list then stays empty, and the NCX can still be found by its id or
  // media type.
  const TiXmlElement* spine = FirstChildNamed(root, "spine");
  ReadManifest(FirstChildNamed(root, "manifest"), out);
  ReadSpine(spine, out);
  const EpubManifestItem* ncx = FindNavigationItem(spine, out);
  if (ncx == nullptr) return false;
  out.navigationPath = ncx->entry;
  return LoadDocument(archivePath, out.navigationPath, navigation);
}

// The first-level navigation points of the NCX.
void ReadNavigation(const TiXmlDocument& navigation, EpubPackage& out) {
  // A missing navMap gives an empty list, not a failure. Moving along siblings only is what leaves
  // nested points out.
  const TiXmlElement* navMap = FirstChildNamed(navigation.RootElement(), "navMap");
  for (const TiXmlElement* point = FirstChildNamed(navMap, "navPoint"); point != nullptr;
       point = NextSiblingNamed(point, "navPoint")) {
    EpubNavPoint entry;
    entry.id = Attribute(point, "id");
    entry.label = TextOf(FirstChildNamed(FirstChildNamed(point, "navLabel"), "text"));
    entry.entry = ResolveEpubReference(out.navigationPath,
                                       Attribute(FirstChildNamed(point, "content"), "src"));
    out.navigation.push_back(std::move(entry));
  }
}

}  // namespace

EpubReadResult ReadEpubPackage(const std::wstring& archivePath, EpubPackage& out) {
  // Clears what an earlier read left. After kDamaged `out` may still hold paths, manifest and
  // spine read before the failing step.
  out = EpubPackage{};
  if (!CheckMimetype(archivePath)) return EpubReadResult::kNotEpub;
  if (!ReadContainer(archivePath, out)) return EpubReadResult::kDamaged;
  TiXmlDocument package;
  TiXmlDocument navigation;
  if (!LoadPackage(archivePath, out, package, navigation)) return EpubReadResult::kDamaged;
  ReadMetadata(package.RootElement(), out);
  ReadNavigation(navigation, out);
  return EpubReadResult::kOk;
}

}  // namespace lumvel
