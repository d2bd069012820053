#pragma once

// The allow-list that markup from outside (novel sites, EPUB and PDF files)
// passes before it reaches a page: text, line breaks, paragraphs, and
// pictures whose source is an http(s) address or a file inside one local
// folder (the book's). Nothing else survives: no script, no event or style
// attribute, no link, no other element. Stateless; any thread.

#include <functional>
#include <string>

namespace lumvel {

// Maps a picture's source as written in the markup (character references
// decoded) to the source the result should carry; "" drops the picture.
using HtmlImageSourceMap = std::function<std::wstring(const std::wstring& source)>;

// The markup reduced to the allow-list:
// - text, with every "<", ">" and stray "&" escaped (well-formed character
//   references are kept as written);
// - <br> for br;
// - <p>...</p> for p and for block elements (div, h1-h6, li, blockquote,
//   table cells and the like), balanced and never nested; text outside any
//   block stays bare when the markup has no block at all;
// - <img src="..."> for img (and SVG image) elements whose source, after
//   `mapSource` when given, IsAllowedImageSource accepts; other pictures go.
// The elements whose content a browser does not show as text (script,
// style, title, textarea, iframe, noembed, noframes, noscript, template,
// object) go with their content, up to their end tag or, unclosed, to the
// end of the markup; the content of xmp (to its end tag) and plaintext (to
// the end) stays as text, tags and all; comments, processing instructions
// and declarations go; every other tag (frameset and applet too) goes and
// its text stays; every attribute but a picture's source goes. A single
// forward scan: linear in the length of any input.
std::wstring SanitizeHtml(const std::wstring& markup, const std::wstring& localFolder,
                          const HtmlImageSourceMap& mapSource = nullptr);

// True when `source` (references already decoded) is an http:// or https://
// address, or names a file inside `localFolder` as an absolute path or a
// file: URL (percent-escapes decoded; no "." or ".." step, no query or
// fragment). An empty folder allows no local file.
bool IsAllowedImageSource(const std::wstring& source, const std::wstring& localFolder);

// The absolute path that a file: URL ("file:/p", "file:///p" or
// "file://localhost/p") names, percent-escapes decoded; false, `path`
// unchanged, for anything else or a URL with a query or fragment.
bool PathFromFileUrl(const std::wstring& url, std::wstring& path);

// The file: URL of an absolute path, each component percent-encoded as
// UrlEncodeBytes does: the form in which pages refer to a book's local
// pictures.
std::wstring FileUrlFromPath(const std::wstring& path);

}  // namespace lumvel
