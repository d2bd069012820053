#include "foundation/HtmlSanitizer.h"

#include <cstdint>
#include <cwchar>
#include <string_view>

#include "foundation/Encoding.h"
#include "foundation/HtmlCleanup.h"
#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"

namespace lumvel {

namespace {

enum class TagKind { Other, Paragraph, Block, Break, Image, Hidden, Literal, LiteralToEnd };

bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
bool IsAsciiDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsHexDigit(wchar_t c) {
  return IsAsciiDigit(c) || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}
bool IsSpace(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\f';
}
wchar_t AsciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c + (L'a' - L'A') : c; }

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (AsciiLower(text[i]) != prefix[i]) return false;
  }
  return true;
}

TagKind Classify(const std::wstring& name) {
  // Elements whose content a browser does not show as text: they go up to
  // their end tag, or with the rest of the markup when none comes.
  static const wchar_t* const kHidden[] = {L"script",   L"style",    L"title",    L"textarea",
                                           L"iframe",   L"noembed",  L"noframes", L"noscript",
                                           L"template", L"object"};
  static const wchar_t* const kBlocks[] = {
      L"div",     L"h1",         L"h2",      L"h3",     L"h4",      L"h5",      L"h6",
      L"li",      L"ul",         L"ol",      L"dl",     L"dt",      L"dd",      L"blockquote",
      L"pre",     L"section",    L"article", L"header", L"footer",  L"aside",   L"nav",
      L"figure",  L"figcaption", L"table",   L"tr",     L"td",      L"th",      L"caption",
      L"address", L"center",     L"hr",      L"main",   L"details", L"summary", L"body",
      L"tbody",   L"thead",      L"tfoot"};
  if (name == L"p") return TagKind::Paragraph;
  if (name == L"br") return TagKind::Break;
  if (name == L"img" || name == L"image") return TagKind::Image;
  for (const wchar_t* hidden : kHidden) {
    if (name == hidden) return TagKind::Hidden;
  }
  // Shown as written, tags and all: up to the end tag, or to the end.
  if (name == L"xmp") return TagKind::Literal;
  if (name == L"plaintext") return TagKind::LiteralToEnd;
  for (const wchar_t* block : kBlocks) {
    if (name == block) return TagKind::Block;
  }
  return TagKind::Other;
}

// Length of a well-formed character reference at `at` ("&name;", "&#123;",
// "&#x1F;"), 0 when there is none. Numeric references must name a code
// point a text can hold.
size_t ReferenceLength(const std::wstring& s, size_t at) {
  size_t i = at + 1;
  if (i < s.size() && s[i] == L'#') {
    ++i;
    const bool hex = i < s.size() && (s[i] == L'x' || s[i] == L'X');
    if (hex) ++i;
    const size_t digits = i;
    uint32_t value = 0;
    while (i < s.size() && (hex ? IsHexDigit(s[i]) : IsAsciiDigit(s[i])) && i - digits < 8) {
      const wchar_t c = s[i];
      const uint32_t d = IsAsciiDigit(c) ? c - L'0' : (AsciiLower(c) - L'a' + 10);
      value = value * (hex ? 16 : 10) + d;
      ++i;
    }
    if (i == digits || i >= s.size() || s[i] != L';') return 0;
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return i + 1 - at;
  }
  const size_t name = i;
  while (i < s.size() && (IsAsciiLetter(s[i]) || IsAsciiDigit(s[i])) && i - name < 32) ++i;
  if (i == name || !IsAsciiLetter(s[name]) || i >= s.size() || s[i] != L';') return 0;
  return i + 1 - at;
}

// Decodes the references of an attribute value in one pass: numeric ones
// and the few named ones a source can need; others stay as written.
std::wstring DecodeReferences(const std::wstring& value) {
  static const struct {
    const wchar_t* name;
    wchar_t character;
  } kNamed[] = {{L"amp", L'&'},  {L"lt", L'<'},    {L"gt", L'>'},
                {L"quot", L'"'}, {L"apos", L'\''}, {L"nbsp", 0xA0}};
  std::wstring out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size();) {
    const size_t length = value[i] == L'&' ? ReferenceLength(value, i) : 0;
    if (length == 0) {
      out += value[i++];
      continue;
    }
    const std::wstring body = value.substr(i + 1, length - 2);
    bool decoded = false;
    if (body[0] == L'#') {
      const bool hex = body.size() > 1 && (body[1] == L'x' || body[1] == L'X');
      out +=
          static_cast<wchar_t>(std::wcstoul(body.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10));
      decoded = true;
    } else {
      for (const auto& named : kNamed) {
        if (body == named.name) {
          out += named.character;
          decoded = true;
          break;
        }
      }
    }
    if (!decoded) out.append(value, i, length);
    i += length;
  }
  return out;
}

// One start or end tag read from the markup.
struct Tag {
  std::wstring name;  // lower case, namespace prefix removed
  std::wstring source;
  bool end = false;
  bool selfClosing = false;
};

class Sanitizer {
 public:
  Sanitizer(const std::wstring& markup, const std::wstring& folder, const HtmlImageSourceMap& map)
      : s_(markup), folder_(folder), map_(map) {}

  std::wstring Run() {
    out_.reserve(s_.size());
    while (pos_ < s_.size()) {
      const wchar_t c = s_[pos_];
      if (c == L'<') {
        Markup();
      } else if (c == L'&') {
        const size_t length = ReferenceLength(s_, pos_);
        Content();
        if (length > 0) {
          out_.append(s_, pos_, length);
          pos_ += length;
        } else {
          out_ += L"&amp;";
          ++pos_;
        }
      } else {
        Text();
      }
    }
    Boundary();
    return std::move(out_);
  }

 private:
  // A run of plain text up to the next "<" or "&".
  void Text() {
    const size_t end = s_.find_first_of(L"<&", pos_);
    const size_t stop = end == std::wstring::npos ? s_.size() : end;
    const size_t start = pos_;
    pos_ = stop;
    EmitText(start, stop);
  }

  // Text from `start` to `stop`, zero characters dropped, escaped; inside a
  // paragraph unless it is blank.
  void EmitText(size_t start, size_t stop) {
    bool blank = true;
    std::wstring clean;
    clean.reserve(stop - start);
    for (size_t i = start; i < stop; ++i) {
      const wchar_t ch = s_[i];
      if (ch == 0) continue;
      if (!IsSpace(ch)) blank = false;
      clean += ch;
    }
    if (blank) {
      // Placed once it is known whether a paragraph holds it, so that
      // blanks land in the same place however the text was split.
      pending_ += clean;
      return;
    }
    Content();
    out_ += EscapeHtml(clean);
  }

  void Markup() {
    std::wstring_view rest(s_.data() + pos_, s_.size() - pos_);
    if (rest.substr(0, 4) == L"<!--") {
      const size_t end = s_.find(L"-->", pos_ + 4);
      pos_ = end == std::wstring::npos ? s_.size() : end + 3;
      return;
    }
    if (rest.substr(0, 9) == L"<![CDATA[") {
      const size_t end = s_.find(L"]]>", pos_ + 9);
      const size_t stop = end == std::wstring::npos ? s_.size() : end;
      const size_t start = pos_ + 9;
      pos_ = end == std::wstring::npos ? s_.size() : end + 3;
      EmitText(start, stop);
      return;
    }
    if (rest.size() > 1 && (rest[1] == L'!' || rest[1] == L'?')) {
      const size_t end = s_.find(L'>', pos_);
      pos_ = end == std::wstring::npos ? s_.size() : end + 1;
      return;
    }
    Tag tag;
    switch (ReadTag(tag)) {
      case TagRead::kTag:
        Apply(tag);
        break;
      case TagRead::kNoTag:
        Content();
        out_ += L"&lt;";
        ++pos_;
        break;
      case TagRead::kCutOff:
        // As in a browser, a tag that the end of the markup cuts off takes
        // the rest with it; this also keeps the scan linear.
        pos_ = s_.size();
        break;
    }
  }

  enum class TagRead { kTag, kNoTag, kCutOff };

  // Reads the tag at pos_ and moves past it.
  TagRead ReadTag(Tag& tag) {
    size_t i = pos_ + 1;
    if (i < s_.size() && s_[i] == L'/') {
      tag.end = true;
      ++i;
    }
    if (i >= s_.size() || !IsAsciiLetter(s_[i])) return TagRead::kNoTag;
    std::wstring name;
    while (i < s_.size() && !IsSpace(s_[i]) && s_[i] != L'/' && s_[i] != L'>') {
      name += AsciiLower(s_[i++]);
    }
    const size_t colon = name.rfind(L':');
    tag.name = colon == std::wstring::npos ? name : name.substr(colon + 1);
    std::wstring href;
    // Attributes, quotes respected, up to the closing ">".
    for (;;) {
      while (i < s_.size() && (IsSpace(s_[i]) || s_[i] == L'/')) {
        if (s_[i] == L'/') tag.selfClosing = true;
        ++i;
      }
      if (i >= s_.size()) return TagRead::kCutOff;
      if (s_[i] == L'>') {
        ++i;
        break;
      }
      tag.selfClosing = false;
      std::wstring attribute;
      while (i < s_.size() && !IsSpace(s_[i]) && s_[i] != L'/' && s_[i] != L'>' && s_[i] != L'=') {
        attribute += AsciiLower(s_[i++]);
      }
      if (attribute.empty()) attribute += s_[i++];  // a stray "=" or the like
      while (i < s_.size() && IsSpace(s_[i])) ++i;
      std::wstring value;
      if (i < s_.size() && s_[i] == L'=') {
        ++i;
        while (i < s_.size() && IsSpace(s_[i])) ++i;
        if (i < s_.size() && (s_[i] == L'"' || s_[i] == L'\'')) {
          const wchar_t quote = s_[i++];
          const size_t close = s_.find(quote, i);
          if (close == std::wstring::npos) return TagRead::kCutOff;
          value = s_.substr(i, close - i);
          i = close + 1;
        } else {
          while (i < s_.size() && !IsSpace(s_[i]) && s_[i] != L'>') value += s_[i++];
        }
      }
      if (attribute == L"src" && tag.source.empty()) tag.source = value;
      const size_t attributeColon = attribute.rfind(L':');
      const std::wstring local =
          attributeColon == std::wstring::npos ? attribute : attribute.substr(attributeColon + 1);
      if (local == L"href" && href.empty()) href = value;
    }
    // An SVG picture names its file by href (or xlink:href).
    if (tag.name == L"image" && tag.source.empty()) tag.source = href;
    pos_ = i;
    return TagRead::kTag;
  }

  void Apply(const Tag& tag) {
    switch (Classify(tag.name)) {
      case TagKind::Hidden:
        if (!tag.end && !tag.selfClosing) SkipRawText(tag.name);
        break;
      case TagKind::Literal:
        if (!tag.end) {
          const size_t start = pos_;
          const size_t stop = SkipRawText(tag.name);
          EmitText(start, stop);
        }
        break;
      case TagKind::LiteralToEnd:
        if (!tag.end) {
          EmitText(pos_, s_.size());
          pos_ = s_.size();
        }
        break;
      case TagKind::Paragraph:
      case TagKind::Block:
        blocks_ = true;
        Boundary();
        break;
      case TagKind::Break:
        if (tag.end) break;
        Content();
        out_ += L"<br>";
        break;
      case TagKind::Image: {
        if (tag.end) break;
        std::wstring source = DecodeReferences(tag.source);
        TrimLeft(source, L" \t\n\r\f");
        TrimRight(source, L" \t\n\r\f");
        if (map_ && !source.empty()) source = map_(source);
        if (source.empty() || !IsAllowedImageSource(source, folder_)) break;
        Content();
        out_ += L"<img src=\"" + EscapeHtml(source) + L"\">";
        break;
      }
      case TagKind::Other:
        break;
    }
  }

  // Moves past everything up to and with the element's end tag (all of the
  // rest when it has none); gives where the end tag starts.
  size_t SkipRawText(const std::wstring& name) {
    for (size_t at = s_.find(L"</", pos_); at != std::wstring::npos; at = s_.find(L"</", at + 2)) {
      size_t i = at + 2;
      std::wstring found;
      while (i < s_.size() && !IsSpace(s_[i]) && s_[i] != L'/' && s_[i] != L'>') {
        found += AsciiLower(s_[i++]);
      }
      const size_t colon = found.rfind(L':');
      if (colon != std::wstring::npos) found.erase(0, colon + 1);
      if (found != name) continue;
      const size_t close = s_.find(L'>', i);
      pos_ = close == std::wstring::npos ? s_.size() : close + 1;
      return at;
    }
    pos_ = s_.size();
    return pos_;
  }

  // Content is about to be written: inside a paragraph once the markup has
  // blocks.
  void Content() {
    if (blocks_ && !open_) {
      out_ += L"<p>";
      open_ = true;
    }
    out_ += pending_;
    pending_.clear();
  }

  void Boundary() {
    out_ += pending_;
    pending_.clear();
    if (open_) out_ += L"</p>";
    open_ = false;
  }

  const std::wstring& s_;
  const std::wstring& folder_;
  const HtmlImageSourceMap& map_;
  std::wstring out_;
  size_t pos_ = 0;
  bool blocks_ = false;   // a block element was seen: content goes into paragraphs
  bool open_ = false;     // a paragraph is open
  std::wstring pending_;  // blanks not written yet
};

}  // namespace

std::wstring SanitizeHtml(const std::wstring& markup, const std::wstring& localFolder,
                          const HtmlImageSourceMap& mapSource) {
  return Sanitizer(markup, localFolder, mapSource).Run();
}

bool IsAllowedImageSource(const std::wstring& source, const std::wstring& localFolder) {
  if (StartsWithNoCase(source, L"http://") || StartsWithNoCase(source, L"https://")) {
    // Nothing a browser would strip or read as another scheme.
    for (wchar_t c : source) {
      if (c < 0x20 || c == 0x7F) return false;
    }
    return source.size() > 8;
  }
  if (localFolder.empty() || localFolder[0] != L'/') return false;
  std::wstring decoded;
  if (StartsWithNoCase(source, L"file:")) {
    if (!PathFromFileUrl(source, decoded)) return false;
  } else if (source.empty() || source[0] != L'/' ||
             source.find_first_of(L"?#") != std::wstring::npos ||
             !PercentDecodeUtf8(source, decoded)) {
    return false;
  }
  if (decoded.find(L'\0') != std::wstring::npos || decoded.find(L'\\') != std::wstring::npos) {
    return false;
  }
  for (size_t start = 1; start <= decoded.size();) {
    size_t end = decoded.find(L'/', start);
    if (end == std::wstring::npos) end = decoded.size();
    const std::wstring_view part(decoded.data() + start, end - start);
    if (part == L"." || part == L"..") return false;
    start = end + 1;
  }
  std::wstring folder = localFolder;
  if (folder.back() != L'/') folder += L'/';
  return decoded.size() > folder.size() && decoded.compare(0, folder.size(), folder) == 0;
}

bool PathFromFileUrl(const std::wstring& url, std::wstring& path) {
  std::wstring_view rest(url);
  if (!StartsWithNoCase(rest, L"file:")) return false;
  rest.remove_prefix(5);
  if (rest.substr(0, 2) == L"//") {
    rest.remove_prefix(2);
    if (StartsWithNoCase(rest, L"localhost/")) rest.remove_prefix(9);
  }
  if (rest.empty() || rest[0] != L'/' || rest.find_first_of(L"?#") != std::wstring_view::npos) {
    return false;
  }
  return PercentDecodeUtf8(std::wstring(rest), path);
}

std::wstring FileUrlFromPath(const std::wstring& path) {
  // Component by component, so that the separators stay.
  std::wstring url = L"file://";
  size_t start = 0;
  for (;;) {
    const size_t end = path.find(L'/', start);
    const std::wstring part = path.substr(start, end == std::wstring::npos ? end : end - start);
    const std::string encoded = UrlEncodeBytes(WideToUtf8(part));
    url.append(encoded.begin(), encoded.end());
    if (end == std::wstring::npos) break;
    url += L'/';
    start = end + 1;
  }
  return url;
}

}  // namespace lumvel
