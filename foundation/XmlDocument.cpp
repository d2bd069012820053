/*
 * Converts between wide text and the bytes a TinyXML document stores, so callers can find, read
 * and add nodes without handling encodings. Names and values pass through Encode on the way in and
 * Decode on the way out, and both look up the document's declaration on each call. The declaration
 * therefore has to be in place before text is added. For outside text, XmlParseUntrustedUtf8 runs
 * the depth scan first, then repairs the bytes, then parses.
 */
#include "foundation/XmlDocument.h"

#include <vector>

#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"

namespace lumvel {

namespace {

// Null for a node not yet linked under a document; Encode and Decode then use the ANSI code page.
const TiXmlDocument* DocumentOf(const TiXmlNode* node) {
  return node == nullptr ? nullptr : node->GetDocument();
}

// Bytes of a text as the document holds them: UTF-8 in a UTF-8 document,
// else the ANSI code page ("_" for what it cannot hold).
std::string Encode(const std::wstring& text, const TiXmlDocument* document) {
  return XmlIsUtf8Document(document) ? WideToUtf8(text) : WideToAnsi(text);
}

std::wstring Decode(const char* bytes, const TiXmlDocument* document) {
  if (bytes == nullptr) return std::wstring();
  return XmlIsUtf8Document(document) ? Utf8ToWide(bytes) : NarrowToWide(bytes);
}

}  // namespace

std::wstring XmlDocumentEncoding(const TiXmlDocument* document) {
  if (document == nullptr) return std::wstring();
  const TiXmlNode* first = document->FirstChild();
  if (first == nullptr) return std::wstring();
  const TiXmlDeclaration* declaration = first->ToDeclaration();
  if (declaration == nullptr || declaration->Encoding() == nullptr) return std::wstring();
  return NarrowToWide(declaration->Encoding());
}

bool XmlIsUtf8Document(const TiXmlDocument* document) {
  return CompareNoCase(XmlDocumentEncoding(document), L"utf-8") == 0;
}

TiXmlElement* XmlFindChild(const std::wstring& parentName, const std::wstring& childName,
                           TiXmlNode* start) {
  if (start == nullptr) return nullptr;
  const TiXmlDocument* document = DocumentOf(start);
  const std::string parent = Encode(parentName, document);
  TiXmlElement* element = start->FirstChildElement(parent.c_str());
  if (element == nullptr) return nullptr;
  TiXmlNode* child = element->FirstChild(Encode(childName, document).c_str());
  return child == nullptr ? nullptr : child->ToElement();
}

TiXmlElement* XmlFindElement(const std::wstring& name, TiXmlNode* start) {
  if (start == nullptr) return nullptr;
  const std::string wanted = Encode(name, DocumentOf(start));
  // Pre-order walk over `start`, its following siblings and all their
  // descendants; every element is looked at once.
  std::vector<TiXmlNode*> pending;
  for (TiXmlNode* node = start; node != nullptr; node = node->NextSiblingElement()) {
    if (node != start && node->ToElement() == nullptr) continue;
    pending.push_back(node);
  }
  // The stack is filled in reverse so that the earliest node is popped first. For a holding b and
  // c, followed by d, the order is a, b, c, d.
  std::vector<TiXmlNode*> stack(pending.rbegin(), pending.rend());
  while (!stack.empty()) {
    TiXmlNode* node = stack.back();
    stack.pop_back();
    if (node->ToElement() != nullptr && node->ValueStr() == wanted) return node->ToElement();
    std::vector<TiXmlNode*> children;
    for (TiXmlElement* child = node->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement())
      children.push_back(child);
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return nullptr;
}

bool XmlReadText(const TiXmlElement* element, std::wstring& out, const TiXmlDocument* document) {
  if (element == nullptr) return false;
  const TiXmlNode* first = element->FirstChild();
  // Only the very first child counts: text that follows a comment or a child element gives false.
  const TiXmlText* text = first == nullptr ? nullptr : first->ToText();
  if (text == nullptr) {
    out.clear();
    return false;
  }
  out = Decode(text->Value(), document != nullptr ? document : DocumentOf(element));
  return true;
}

void XmlReadAttribute(const std::wstring& name, const TiXmlDocument* document,
                      const TiXmlElement* element, std::wstring& out) {
  out.clear();
  if (element == nullptr) return;
  if (document == nullptr) document = DocumentOf(element);
  const char* value = element->Attribute(Encode(name, document).c_str());
  if (value != nullptr) out = Decode(value, document);
}

TiXmlElement* XmlAddElement(const std::wstring& name, TiXmlDocument* document,
                            TiXmlElement* parent) {
  const TiXmlDocument* owner = parent != nullptr ? DocumentOf(parent) : document;
  TiXmlElement element(Encode(name, owner).c_str());
  TiXmlNode* linked = nullptr;
  if (parent != nullptr) {
    // InsertEndChild links a copy, so the local element may go out of scope and the returned
    // pointer is the copy inside the tree.
    linked = parent->InsertEndChild(element);
  } else if (document != nullptr) {
    linked = document->InsertEndChild(element);
  }
  return linked == nullptr ? nullptr : linked->ToElement();
}

void XmlSetAttribute(const std::wstring& name, const std::wstring& value, TiXmlElement* element) {
  if (element == nullptr) return;
  const TiXmlDocument* document = DocumentOf(element);
  element->SetAttribute(Encode(name, document).c_str(), Encode(value, document).c_str());
}

void XmlAddText(const std::wstring& text, TiXmlElement* element) {
  if (element == nullptr) return;
  // Appended after existing children, so XmlReadText sees this text only when the element was
  // empty before.
  TiXmlText node(Encode(text, DocumentOf(element)).c_str());
  element->InsertEndChild(node);
}

bool XmlDepthWithinLimit(const std::string& bytes, int32_t limit) {
  int32_t depth = 0;
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    if (bytes[i] != '<') {
      ++i;
      continue;
    }
    if (i + 1 >= n) break;
    const char next = bytes[i + 1];
    if (next == '!' || next == '?') {
      const char* end = next == '!' && bytes.compare(i, 4, "<!--") == 0 ? "-->"
                        : bytes.compare(i, 9, "<![CDATA[") == 0         ? "]]>"
                                                                        : ">";
      const size_t close = bytes.find(end, i + 2);
      if (close == std::string::npos) return true;  // TinyXML refuses it
      // Landing inside a longer terminator does no harm: its remaining characters hold no '<' and
      // are passed over as text.
      i = close + 1;
      continue;
    }
    const bool closing = next == '/';
    // Walk to the end of the tag, past quoted values.
    size_t j = i + 1;
    char quote = 0;
    bool selfClosing = false;
    for (; j < n; ++j) {
      const char c = bytes[j];
      // Inside quotes, '>' and the other quote character are plain text, so neither ends the tag
      // or the value.
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        selfClosing = j > i + 1 && bytes[j - 1] == '/';
        break;
      }
    }
    if (closing) {
      // Surplus closings stop at 0, so they cannot offset openings that come later.
      if (depth > 0) --depth;
    } else if (!selfClosing) {
      if (++depth > limit) return false;
    } else if (depth + 1 > limit) {
      // A self-closing element occupies a level without changing depth. With limit 2 and depth 2,
      // it would be level 3 and is refused.
      return false;
    }
    // When the tag never ends, j is n and the outer loop finishes; its level has been counted by
    // then.
    i = j + 1;
  }
  return true;
}

bool XmlParseUntrustedUtf8(const std::string& text, int32_t maxDepth, TiXmlDocument& document) {
  // Cleared before the depth check, so a refusal leaves an empty document; pointers to its earlier
  // nodes become invalid.
  document.Clear();
  if (!XmlDepthWithinLimit(text, maxDepth)) return false;
  const std::string safe = IsWellFormedUtf8(text) ? text : WideToUtf8(Utf8ToWide(text));
  document.Parse(safe.c_str(), nullptr, TIXML_ENCODING_UTF8);
  // Text holding only comments parses without error but has no root, hence the second test.
  return !document.Error() && document.RootElement() != nullptr;
}

}  // namespace lumvel
