#pragma once

// Chapter markup as the exporters read it: the HTML-ish text of chapter files
// (site pages after extraction, importer output with <br/>, <p> and numeric
// character references, or plain text) reduced to paragraphs of text, line
// breaks and pictures. From that one reading the TXT exporter writes plain
// text and the EPUB exporter well-formed XHTML, so both show the same words.
//
// The reader is a single forward scan without recursion: any input, however
// broken or deeply nested, gives a result in linear time. Stateless; any
// thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lumvel {

// One piece of a paragraph.
struct MarkupItem {
  enum class Kind { Text, Break, Image };
  Kind kind = Kind::Text;
  std::wstring text;  // Text: the words (references decoded); Image: the source as written
  std::wstring alt;   // Image: its alternative text
};

using MarkupParagraph = std::vector<MarkupItem>;

// Reads chapter markup into paragraphs. Block elements (p, div, h1-h6, li,
// table cells and the like) end a paragraph; <br> is a line break; <img>
// keeps its source and alternative text; every other tag is dropped with its
// text kept; script, style, head and similar elements are dropped with their
// contents. Runs of blanks collapse to one space and blanks at the edges of
// lines go. Text without any block element or <br> is plain text: each of its
// line breaks is a line break. Character references (the common named ones
// and numeric ones) are decoded exactly once. Paragraphs without items are
// left out.
std::vector<MarkupParagraph> ReadChapterMarkup(const std::wstring& markup);

// The plain text of paragraphs: one line per paragraph, each line break a new
// line, lines separated by CR LF; pictures are left out and no-break spaces
// become spaces.
std::wstring MarkupToPlainText(const std::vector<MarkupParagraph>& paragraphs);

// Maps a picture source to the name the page refers to it by; "" drops the
// picture.
using ImageSourceMapper = std::function<std::wstring(const std::wstring& source)>;

// XHTML body content: one <p> element per paragraph holding escaped text,
// <br /> and <img src alt />, each paragraph on its own line. Pictures whose
// source the mapper drops are left out, and so is a paragraph left empty.
// Characters that XML 1.0 cannot carry are removed.
std::wstring MarkupToXhtml(const std::vector<MarkupParagraph>& paragraphs,
                           const ImageSourceMapper& mapImage);

// The text with the characters XML 1.0 cannot carry removed (controls other
// than tab, line feed and carriage return, surrogates, U+FFFE, U+FFFF and
// values above U+10FFFF).
std::wstring RemoveNonXmlCharacters(const std::wstring& text);

// EscapeHtml of RemoveNonXmlCharacters: text safe inside XML element content
// and quoted attribute values.
std::wstring EscapeXmlText(const std::wstring& text);

// Reads one numeric character reference ("&#" decimal digits ";" or "&#x" /
// "&#X" hexadecimal digits ";") starting at `position`. On success gives the
// code point and the length of the reference and returns true. False for
// anything else, and for references to 0, to a surrogate or beyond U+10FFFF,
// which no text may hold.
bool ReadNumericReference(const std::wstring& text, size_t position, uint32_t& codePoint,
                          size_t& length);

}  // namespace lumvel
