#pragma once

// Wide-text access to TinyXML documents: finding elements by name, reading
// and writing element texts and attributes. A document whose XML declaration
// names "UTF-8" (ignoring case) holds UTF-8 bytes; every other document holds
// text in the ANSI code page. Nodes are owned by their document.

#include <tinyxml.h>

#include <cstdint>
#include <string>

namespace lumvel {

// A TinyXML document with the path it came from.
class XmlFile : public TiXmlDocument {
 public:
  std::wstring path;
};

// The first element named `parentName` among the children of `start`, then
// the first child node of that element named `childName` when it is an
// element; null otherwise.
TiXmlElement* XmlFindChild(const std::wstring& parentName, const std::wstring& childName,
                           TiXmlNode* start);

// The first element named `name` in document order, searching `start`, its
// descendants, then its following siblings and their descendants; null when
// none.
TiXmlElement* XmlFindElement(const std::wstring& name, TiXmlNode* start);

// When the element's first child is a text node, `out` becomes that text
// decoded by the document's encoding and the result is true; otherwise `out`
// becomes empty and false. A null element gives false with `out` unchanged.
bool XmlReadText(const TiXmlElement* element, std::wstring& out, const TiXmlDocument* document);

// `out` becomes the decoded value of the element's attribute `name`, or "".
void XmlReadAttribute(const std::wstring& name, const TiXmlDocument* document,
                      const TiXmlElement* element, std::wstring& out);

// The encoding named by the document's XML declaration when it is the first
// child; "" otherwise.
std::wstring XmlDocumentEncoding(const TiXmlDocument* document);

// True when the document declares UTF-8.
bool XmlIsUtf8Document(const TiXmlDocument* document);

// Creates an element named `name` as the last child of `parent`, or of the
// document when `parent` is null; returns it (owned by the document).
TiXmlElement* XmlAddElement(const std::wstring& name, TiXmlDocument* document,
                            TiXmlElement* parent);

// Sets the element's attribute `name` to `value`, creating it when missing.
void XmlSetAttribute(const std::wstring& name, const std::wstring& value, TiXmlElement* element);

// Appends a text node holding `text` as the element's last child.
void XmlAddText(const std::wstring& text, TiXmlElement* element);

// Whether the elements of the XML text nest at most `limit` deep, counted
// without parsing: element openings against closings, skipping quoted
// values, comments, declarations and CDATA; the count never falls below the
// depth TinyXML would reach. TinyXML's parser recurses once per level, so
// untrusted text is checked before it is parsed.
bool XmlDepthWithinLimit(const std::string& text, int32_t limit);

// Parses untrusted UTF-8 text into `document`. Refused (false) when it nests
// deeper than `maxDepth`; ill-formed UTF-8 sequences become U+FFFD before
// TinyXML sees them, since it steps past the end of a cut sequence. True when
// the text is well-formed XML with a root element.
bool XmlParseUntrustedUtf8(const std::string& text, int32_t maxDepth, TiXmlDocument& document);

}  // namespace lumvel
