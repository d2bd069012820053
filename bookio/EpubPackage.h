#pragma once

// The documents that describe an EPUB archive: the OCF container, the OPF
// package (metadata, manifest, spine) and the NCX navigation map. Element
// and attribute names are matched by their local part, so that prefixed
// documents ("opf:package") read the same; references are resolved against
// the folder of the document that holds them, percent-escapes decoded and
// fragments dropped.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lumvel {

// Largest container, package or navigation document read.
inline constexpr uint64_t kEpubDocumentCap = 16ull * 1024 * 1024;
// Deepest element nesting read: deeper documents count as damaged (the XML
// parser would recurse that deep).
inline constexpr int kEpubMaxXmlDepth = 256;

struct EpubManifestItem {
  std::wstring id;
  std::wstring entry;  // the href resolved to an entry name ("" when outside the archive)
  std::wstring mediaType;
};

struct EpubNavPoint {
  std::wstring id;
  std::wstring label;
  std::wstring entry;  // the content source resolved, fragment dropped
};

struct EpubPackage {
  std::wstring packagePath;     // entry name of the OPF document
  std::wstring navigationPath;  // entry name of the NCX document
  // Dublin Core metadata (the first element of each name; "" when absent).
  std::wstring title, creator, subject, description, contributor, date, type, format, identifier,
      source, language, relation, coverage, rights;
  std::vector<EpubManifestItem> manifest;       // in document order
  std::map<std::wstring, size_t> manifestById;  // id -> position; the first of a repeated id
  std::vector<std::wstring> spine;              // idrefs in reading order
  std::vector<EpubNavPoint> navigation;         // first-level navigation points
};

enum class EpubReadResult {
  kOk,
  kNotEpub,  // no mimetype entry naming the EPUB media type
  kDamaged,  // container, package or navigation missing, too large or not well formed
};

// Reads the three documents of the archive at `archivePath`. The NCX is the
// manifest item whose id is "ncx" (ignoring case), else the one the spine's
// toc attribute names, else the first item of the NCX media type.
EpubReadResult ReadEpubPackage(const std::wstring& archivePath, EpubPackage& out);

// The entry name that `reference`, found in the entry `referrer`, points
// to: resolved against the referrer's folder, "." and ".." steps applied,
// percent-escapes decoded, query and fragment dropped, "\" read as "/". ""
// for an empty reference, one with a scheme ("http:", "data:", ...), and
// one that climbs above the archive's root.
std::wstring ResolveEpubReference(const std::wstring& referrer, const std::wstring& reference);

// The UTF-8 bytes of an XML document as text for the parser: a UTF-16 file
// (byte-order mark) is converted, a UTF-8 mark dropped. Empty when the
// elements nest deeper than kEpubMaxXmlDepth.
std::string PrepareEpubXml(const std::string& bytes);

}  // namespace lumvel
