/*
 * Turns chapter markup into a flat list of paragraphs made of text, break and picture items, and
 * writes such a list out as plain text or XHTML. ReadChapterMarkup runs the Tokenizer over the
 * whole markup first, because only then is it known whether a block or break tag occurred; that
 * answer tells ParagraphBuilder whether line ends are breaks or mere blanks. References are
 * decoded while reading and MarkupToXhtml escapes while writing, so the items in between hold
 * plain characters. Unlisted tags vanish but their text stays, whereas dropped and raw-text
 * elements lose their contents too.
 */
#include "bookio/ExportMarkup.h"

#include <algorithm>
#include <unordered_map>

#include "foundation/HtmlCleanup.h"

namespace lumvel {

namespace {

// Elements whose start or end ends a paragraph.
const wchar_t* const kBlockElements[] = {
    L"address",  L"article",    L"aside",   L"blockquote", L"body",   L"caption", L"center",
    L"dd",       L"details",    L"dialog",  L"dir",        L"div",    L"dl",      L"dt",
    L"fieldset", L"figcaption", L"figure",  L"footer",     L"form",   L"h1",      L"h2",
    L"h3",       L"h4",         L"h5",      L"h6",         L"header", L"hgroup",  L"hr",
    L"html",     L"legend",     L"li",      L"main",       L"menu",   L"nav",     L"ol",
    L"p",        L"pre",        L"section", L"summary",    L"table",  L"tbody",   L"td",
    L"tfoot",    L"th",         L"thead",   L"tr",         L"ul"};

// Elements whose contents are raw text up to their end tag, dropped whole.
const wchar_t* const kRawTextElements[] = {L"script", L"style",   L"title",    L"textarea", L"xmp",
                                           L"iframe", L"noembed", L"noframes", L"noscript"};

// Elements dropped with everything inside them.
const wchar_t* const kDroppedElements[] = {L"head",   L"svg",    L"math",  L"template",
                                           L"object", L"select", L"audio", L"video",
                                           L"canvas", L"map",    L"button"};

struct NamedEntity {
  const wchar_t* name;
  wchar_t character;
};

// The named references chapter texts use; names compare ignoring case.
const NamedEntity kNamedEntities[] = {
    {L"nbsp", 0x00A0},   {L"amp", L'&'},      {L"lt", L'<'},       {L"gt", L'>'},
    {L"quot", L'"'},     {L"apos", L'\''},    {L"copy", 0x00A9},   {L"reg", 0x00AE},
    {L"trade", 0x2122},  {L"hellip", 0x2026}, {L"mdash", 0x2014},  {L"ndash", 0x2013},
    {L"lsquo", 0x2018},  {L"rsquo", 0x2019},  {L"sbquo", 0x201A},  {L"ldquo", 0x201C},
    {L"rdquo", 0x201D},  {L"bdquo", 0x201E},  {L"laquo", 0x00AB},  {L"raquo", 0x00BB},
    {L"middot", 0x00B7}, {L"bull", 0x2022},   {L"deg", 0x00B0},    {L"plusmn", 0x00B1},
    {L"times", 0x00D7},  {L"divide", 0x00F7}, {L"sect", 0x00A7},   {L"para", 0x00B6},
    {L"cent", 0x00A2},   {L"pound", 0x00A3},  {L"yen", 0x00A5},    {L"euro", 0x20AC},
    {L"emsp", 0x2003},   {L"ensp", 0x2002},   {L"thinsp", 0x2009}, {L"shy", 0x00AD},
    {L"iexcl", 0x00A1},  {L"iquest", 0x00BF}, {L"larr", 0x2190},   {L"rarr", 0x2192},
    {L"uarr", 0x2191},   {L"darr", 0x2193},   {L"prime", 0x2032},  {L"permil", 0x2030},
    {L"dagger", 0x2020}, {L"zwnj", 0x200C},   {L"zwj", 0x200D},    {L"lrm", 0x200E},
    {L"rlm", 0x200F}};

// Bounds how far ReadNamedReference looks past an "&". The longest names in the table have 6
// characters; one longer than this limit would never match.
constexpr size_t kMaxEntityName = 8;

bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
bool IsAsciiDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
wchar_t AsciiLower(wchar_t c) {
  return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Blanks of HTML: they collapse; other spaces (no-break, ideographic) are text.
bool IsMarkupBlank(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\f';
}

// SkipRawText relies on this too: an end tag named "scripts" must not close a "script" element.
bool IsTagNameEnd(wchar_t c) { return IsMarkupBlank(c) || c == L'/' || c == L'>'; }

// What a tag name means to the reader.
enum class TagKind { Other, Block, Break, Image, RawText, Dropped };

// Expects a lower-case name, as ReadMarkup builds it. The table is made on the first call and kept
// for later ones.
TagKind KindOfTag(const std::wstring& name) {
  static const std::unordered_map<std::wstring, TagKind> kinds = [] {
    std::unordered_map<std::wstring, TagKind> map;
    for (const wchar_t* block : kBlockElements) map.emplace(block, TagKind::Block);
    for (const wchar_t* raw : kRawTextElements) map.emplace(raw, TagKind::RawText);
    for (const wchar_t* dropped : kDroppedElements) map.emplace(dropped, TagKind::Dropped);
    map.emplace(L"br", TagKind::Break);
    map.emplace(L"img", TagKind::Image);
    return map;
  }();
  const auto found = kinds.find(name);
  return found == kinds.end() ? TagKind::Other : found->second;
}

bool IsXmlCharacter(uint32_t c) {
  if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  if (c == 0xFFFE || c == 0xFFFF) return false;
  return c <= 0x10FFFF;
}

// Reads "&name;" at `position` when the name is one of kNamedEntities.
bool ReadNamedReference(const std::wstring& text, size_t position, wchar_t& character,
                        size_t& length) {
  size_t end = position + 1;
  while (end < text.size() && end - position - 1 <= kMaxEntityName &&
         (IsAsciiLetter(text[end]) || IsAsciiDigit(text[end])))
    ++end;
  // The loop may take one character more than the limit, which is how an overlong name shows: nine
  // letters give nameLength 9 and are refused.
  const size_t nameLength = end - position - 1;
  if (nameLength == 0 || nameLength > kMaxEntityName || end >= text.size() || text[end] != L';')
    return false;
  std::wstring name = text.substr(position + 1, nameLength);
  std::transform(name.begin(), name.end(), name.begin(), AsciiLower);
  for (const NamedEntity& entity : kNamedEntities) {
    if (name == entity.name) {
      character = entity.character;
      // Counts the "&" and the ";" too: "&nbsp;" has nameLength 4 and length 6.
      length = nameLength + 2;
      return true;
    }
  }
  return false;
}

// Decodes character references; anything that is not a known reference stays
// as written.
void AppendDecoded(const std::wstring& text, size_t begin, size_t end, std::wstring& out) {
  out.reserve(out.size() + (end - begin));
  size_t i = begin;
  while (i < end) {
    const size_t amp = text.find(L'&', i);
    if (amp == std::wstring::npos || amp >= end) {
      out.append(text, i, end - i);
      break;
    }
    out.append(text, i, amp - i);
    uint32_t codePoint = 0;
    wchar_t character = 0;
    size_t length = 0;
    // Both readers look at the whole text, not just this range, so a reference that ends past
    // `end` has to be refused here.
    if (ReadNumericReference(text, amp, codePoint, length) && amp + length <= end) {
      out.push_back(static_cast<wchar_t>(codePoint));
    } else if (ReadNamedReference(text, amp, character, length) && amp + length <= end) {
      out.push_back(character);
    } else {
      out.push_back(L'&');
      length = 1;
    }
    // Reading goes on behind the reference and never over decoded output, so "&amp;lt;" becomes
    // "&lt;" and not "<". After a lone "&" only that character is passed, as in "AT&T".
    i = amp + length;
  }
}

struct Token {
  enum class Type { Text, StartTag, EndTag };
  Type type = Type::Text;
  TagKind kind = TagKind::Other;
  std::wstring name;  // lower-case tag name
  std::wstring text;  // Text: decoded text; img: its source
  std::wstring alt;   // img: its alternative text
};

// Scans the markup once. pos_ is the reading position, which ReadMarkup moves past each tag;
// skipName_ and skipDepth_ describe the dropped element being skipped, if any. The markup is held
// by reference and must outlive the object, and since pos_ is not reset, an object serves one Run.
class Tokenizer {
 public:
  explicit Tokenizer(const std::wstring& markup) : s_(markup) {}

  // Splits the markup into tokens; `structured` tells whether any block
  // element or line-break tag was met.
  void Run(std::vector<Token>& tokens, bool& structured) {
    structured = false;
    size_t textStart = 0;
    for (;;) {
      const size_t lt = s_.find(L'<', pos_);
      if (lt == std::wstring::npos) break;
      pos_ = lt;
      Token tag;
      const Markup kind = ReadMarkup(tag);
      if (kind == Markup::None) {
        // textStart stays put, so the "<" remains inside the current run and "a < b" comes out
        // whole.
        pos_ = lt + 1;  // a "<" that starts nothing is text
        continue;
      }
      // Must come before Skipping changes the state: text ahead of the tag that closes a dropped
      // element is still discarded, and text ahead of one that opens it is still kept.
      FlushText(textStart, lt, tokens);
      textStart = pos_;
      if (kind == Markup::Ignored || Skipping(tag)) continue;
      if (tag.type == Token::Type::StartTag && tag.kind == TagKind::RawText) {
        // The content must not be scanned for tags, since a script or style may contain "<" that
        // opens nothing.
        SkipRawText(tag.name);
        textStart = pos_;
        continue;
      }
      // A self-closing element has no end tag to wait for; entering the skipping state would
      // swallow what follows it.
      if (tag.type == Token::Type::StartTag && tag.kind == TagKind::Dropped && !selfClosing_) {
        skipName_ = tag.name;
        skipDepth_ = 1;
        continue;
      }
      if (tag.kind == TagKind::Break || tag.kind == TagKind::Block) structured = true;
      tokens.push_back(std::move(tag));
    }
    FlushText(textStart, s_.size(), tokens);
  }

 private:
  void FlushText(size_t begin, size_t end, std::vector<Token>& tokens) {
    if (begin >= end || !skipName_.empty()) return;
    Token token;
    AppendDecoded(s_, begin, end, token.text);
    // Joins runs that a comment had split. Each run is decoded alone, so a reference interrupted
    // by a comment stays as written.
    if (!tokens.empty() && tokens.back().type == Token::Type::Text) {
      tokens.back().text += token.text;
    } else {
      tokens.push_back(std::move(token));
    }
  }

  // Inside a dropped element: counts nested elements of its name and tells
  // whether the tag is dropped.
  bool Skipping(const Token& tag) {
    if (skipName_.empty()) return false;
    // Only tags of the same name move the depth. An svg within an svg raises it to 2, the first
    // end tag lowers it to 1, and skipping ends at the second.
    if (tag.name == skipName_) {
      if (tag.type == Token::Type::StartTag && !selfClosing_) ++skipDepth_;
      if (tag.type == Token::Type::EndTag && --skipDepth_ == 0) skipName_.clear();
    }
    // Also true for the tag that just closed the element, so that tag yields no token.
    return true;
  }

  // Moves past the end tag of a raw-text element (to the end when none).
  void SkipRawText(const std::wstring& name) {
    while (pos_ < s_.size()) {
      const size_t lt = s_.find(L"</", pos_);
      if (lt == std::wstring::npos) break;
      size_t i = lt + 2;
      size_t k = 0;
      while (k < name.size() && i + k < s_.size() && AsciiLower(s_[i + k]) == name[k]) ++k;
      if (k == name.size() && (i + k >= s_.size() || IsTagNameEnd(s_[i + k]))) {
        const size_t gt = s_.find(L'>', i + k);
        pos_ = gt == std::wstring::npos ? s_.size() : gt + 1;
        return;
      }
      // Another element's end tag is just content here, so the search goes on behind it.
      pos_ = lt + 2;
    }
    pos_ = s_.size();
  }

  // What starts at a "<".
  enum class Markup { None, Tag, Ignored };

  // At a "<": reads a tag into `tag` (Tag) or moves past a comment or
  // declaration (Ignored); a "<" that starts neither gives None. A tag cut
  // off by the end of the text is dropped with the rest of the text.
  Markup ReadMarkup(Token& tag) {
    const size_t start = pos_;
    // Tested before the general "<!" case, which stops at the first ">"; a comment may contain
    // one.
    if (s_.compare(start, 4, L"<!--") == 0) {
      const size_t close = s_.find(L"-->", start + 4);
      pos_ = close == std::wstring::npos ? s_.size() : close + 3;
      return Markup::Ignored;
    }
    if (start + 1 >= s_.size()) return Markup::None;
    const wchar_t next = s_[start + 1];
    if (next == L'!' || next == L'?') {
      const size_t close = s_.find(L'>', start + 2);
      pos_ = close == std::wstring::npos ? s_.size() : close + 1;
      return Markup::Ignored;
    }
    size_t i = start + 1;
    tag.type = Token::Type::StartTag;
    if (next == L'/') {
      tag.type = Token::Type::EndTag;
      ++i;
    }
    // Without a letter this is no tag, so "<3" and "< b" stay text.
    if (i >= s_.size() || !IsAsciiLetter(s_[i])) return Markup::None;
    while (i < s_.size() && !IsTagNameEnd(s_[i])) tag.name.push_back(AsciiLower(s_[i++]));
    tag.kind = KindOfTag(tag.name);
    // Reset for each tag, because Run and Skipping read it after this method returns.
    selfClosing_ = false;
    // Attributes; only those of pictures are kept.
    const bool keep = tag.type == Token::Type::StartTag && tag.kind == TagKind::Image;
    while (i < s_.size()) {
      const wchar_t c = s_[i];
      if (c == L'>') {
        pos_ = i + 1;
        return Markup::Tag;
      }
      if (IsMarkupBlank(c)) {
        ++i;
        continue;
      }
      if (c == L'/') {
        // Set only by a "/" directly before the ">". A slash elsewhere between attributes is
        // passed over, and one at the end of an unquoted value belongs to that value.
        selfClosing_ = i + 1 < s_.size() && s_[i + 1] == L'>';
        ++i;
        continue;
      }
      selfClosing_ = false;
      const size_t nameStart = i;
      // An "=" in first place is taken as part of the name, so the name is never empty.
      while (i < s_.size() && !IsMarkupBlank(s_[i]) && s_[i] != L'/' && s_[i] != L'>' &&
             (s_[i] != L'=' || i == nameStart))
        ++i;
      std::wstring name = s_.substr(nameStart, i - nameStart);
      std::transform(name.begin(), name.end(), name.begin(), AsciiLower);
      size_t j = i;
      while (j < s_.size() && IsMarkupBlank(s_[j])) ++j;
      // An attribute without a value: i still stands right behind its name, and the outer loop
      // carries on from there.
      if (j >= s_.size() || s_[j] != L'=') continue;
      i = j + 1;
      while (i < s_.size() && IsMarkupBlank(s_[i])) ++i;
      size_t valueStart = i;
      size_t valueEnd = i;
      if (i < s_.size() && (s_[i] == L'"' || s_[i] == L'\'')) {
        const size_t close = s_.find(s_[i], i + 1);
        // A quote that is never closed leaves the loop for the end below, which gives up the rest
        // of the text.
        if (close == std::wstring::npos) break;
        valueStart = i + 1;
        valueEnd = close;
        i = close + 1;
      } else {
        while (i < s_.size() && !IsMarkupBlank(s_[i]) && s_[i] != L'>') ++i;
        valueEnd = i;
      }
      // Values of other tags are passed over just as carefully, because a quoted value may contain
      // a ">" that does not end the tag.
      if (!keep) continue;
      // Cleared first, so the last of several src attributes wins.
      if (name == L"src") {
        tag.text.clear();
        AppendDecoded(s_, valueStart, valueEnd, tag.text);
      } else if (name == L"alt") {
        tag.alt.clear();
        AppendDecoded(s_, valueStart, valueEnd, tag.alt);
      }
    }
    pos_ = s_.size();
    return Markup::Ignored;
  }

  const std::wstring& s_;
  size_t pos_ = 0;
  bool selfClosing_ = false;
  std::wstring skipName_;
  int skipDepth_ = 0;
};

// True for a paragraph of nothing but spaces (no-break and ideographic ones
// included): it shows nothing, like the indent put before a whole chapter.
bool IsBlankParagraph(const MarkupParagraph& paragraph) {
  // A break or a picture makes the paragraph count as filled, so one that holds only a break is
  // kept.
  return std::all_of(paragraph.begin(), paragraph.end(), [](const MarkupItem& item) {
    return item.kind == MarkupItem::Kind::Text &&
           item.text.find_first_not_of(L" \u00A0\u3000") == std::wstring::npos;
  });
}

// Gathers paragraphs, collapsing blanks.
class ParagraphBuilder {
 public:
  explicit ParagraphBuilder(bool plainText) : plainText_(plainText) {}

  void AddText(const std::wstring& text) {
    for (size_t i = 0; i < text.size(); ++i) {
      const wchar_t c = text[i];
      // Without block or break tags the line ends are the only structure there is, so each becomes
      // a break; "\r\n" counts once.
      if (plainText_ && (c == L'\n' || c == L'\r')) {
        if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
        AddBreak();
      } else if (IsMarkupBlank(c)) {
        // A blank is only noted here and written when something follows on the same line. At the
        // start of a line lineHasContent_ is false, so it is forgotten: " a  b " becomes "a b".
        pendingSpace_ = lineHasContent_;
      } else {
        if (pendingSpace_) AppendCharacter(L' ');
        pendingSpace_ = false;
        AppendCharacter(c);
        lineHasContent_ = true;
      }
    }
  }

  void AddBreak() {
    // Forgets a blank noted before the break; clearing lineHasContent_ does the same for blanks
    // after it.
    pendingSpace_ = false;
    lineHasContent_ = false;
    MarkupItem item;
    item.kind = MarkupItem::Kind::Break;
    current_.push_back(std::move(item));
  }

  void AddImage(const std::wstring& source, const std::wstring& alt) {
    // A picture counts as content, so a blank between a word and a picture is kept as one space.
    if (pendingSpace_) AppendCharacter(L' ');
    pendingSpace_ = false;
    MarkupItem item;
    item.kind = MarkupItem::Kind::Image;
    item.text = source;
    item.alt = alt;
    current_.push_back(std::move(item));
    lineHasContent_ = true;
  }

  void EndParagraph() {
    pendingSpace_ = false;
    lineHasContent_ = false;
    if (!current_.empty() && !IsBlankParagraph(current_))
      paragraphs_.push_back(std::move(current_));
    // Needed after the move, which leaves the vector's contents unspecified, and also to discard a
    // blank paragraph.
    current_.clear();
  }

  // Stores the last paragraph, which may have no block tag after it. The list is moved out, so the
  // builder is finished after this call.
  std::vector<MarkupParagraph> Finish() {
    EndParagraph();
    return std::move(paragraphs_);
  }

 private:
  // Characters gather in the last text item, so a word interrupted by an unlisted tag stays in one
  // item; after a break or picture a new item starts.
  void AppendCharacter(wchar_t c) {
    if (current_.empty() || current_.back().kind != MarkupItem::Kind::Text) {
      current_.emplace_back();
    }
    current_.back().text.push_back(c);
  }

  bool plainText_;
  bool pendingSpace_ = false;
  bool lineHasContent_ = false;
  MarkupParagraph current_;
  std::vector<MarkupParagraph> paragraphs_;
};

}  // namespace

bool ReadNumericReference(const std::wstring& text, size_t position, uint32_t& codePoint,
                          size_t& length) {
  // The shortest reference, such as "&#9;", has four characters, so position + 3 must still be
  // inside the text.
  if (position + 3 >= text.size() || text[position] != L'&' || text[position + 1] != L'#')
    return false;
  size_t i = position + 2;
  const bool hex = text[i] == L'x' || text[i] == L'X';
  if (hex) ++i;
  const size_t digitsStart = i;
  uint32_t value = 0;
  bool tooLarge = false;
  for (; i < text.size(); ++i) {
    const wchar_t c = text[i];
    uint32_t digit = 0;
    if (IsAsciiDigit(c)) {
      digit = static_cast<uint32_t>(c - L'0');
    } else if (hex && AsciiLower(c) >= L'a' && AsciiLower(c) <= L'f') {
      digit = static_cast<uint32_t>(AsciiLower(c) - L'a' + 10);
    } else {
      break;
    }
    // Keep consuming digits, but stop the value before it can wrap.
    if (!tooLarge) {
      value = value * (hex ? 16 : 10) + digit;
      // The value is at most 0x10FFFF when multiplied, and 0x10FFFF * 16 + 15 still fits in 32
      // bits. Later digits are only passed over.
      if (value > 0x10FFFF) tooLarge = true;
    }
  }
  if (i == digitsStart || i >= text.size() || text[i] != L';') return false;
  if (tooLarge || value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return false;
  codePoint = value;
  // Covers everything from "&" to ";": "&#65;" gives 65 with length 5, and "&#x41;" gives 65 with
  // length 6. On failure neither output is touched.
  length = i + 1 - position;
  return true;
}

std::vector<MarkupParagraph> ReadChapterMarkup(const std::wstring& markup) {
  std::vector<Token> tokens;
  bool structured = false;
  Tokenizer(markup).Run(tokens, structured);
  ParagraphBuilder builder(!structured);
  for (const Token& token : tokens) {
    if (token.type == Token::Type::Text) {
      builder.AddText(token.text);
    } else if (token.kind == TagKind::Break) {
      builder.AddBreak();  // "</br>" is read as <br> by browsers too
    } else if (token.kind == TagKind::Image && token.type == Token::Type::StartTag) {
      builder.AddImage(token.text, token.alt);
    } else if (token.kind == TagKind::Block) {
      // Start and end tags alike end the paragraph. Several in a row do no harm, since
      // EndParagraph stores nothing when no items were gathered.
      builder.EndParagraph();
    }
  }
  return builder.Finish();
}

std::wstring MarkupToPlainText(const std::vector<MarkupParagraph>& paragraphs) {
  std::wstring out;
  bool first = true;
  for (const MarkupParagraph& paragraph : paragraphs) {
    std::wstring line;
    // Tells a paragraph of pictures alone, which is left out, from one with only a break, which
    // still yields an empty line.
    bool hasText = false;
    for (const MarkupItem& item : paragraph) {
      if (item.kind == MarkupItem::Kind::Text) {
        line += item.text;
        hasText = true;
      } else if (item.kind == MarkupItem::Kind::Break) {
        line += L"\r\n";
        hasText = true;
      }
    }
    if (!hasText) continue;  // pictures only
    std::replace(line.begin(), line.end(), wchar_t{0x00A0}, L' ');
    // Written between paragraphs only, so "a" and "b" give "a\r\nb" with no line end after the
    // last.
    if (!first) out += L"\r\n";
    out += line;
    first = false;
  }
  return out;
}

std::wstring MarkupToXhtml(const std::vector<MarkupParagraph>& paragraphs,
                           const ImageSourceMapper& mapImage) {
  std::wstring out;
  for (const MarkupParagraph& paragraph : paragraphs) {
    std::wstring body;
    for (const MarkupItem& item : paragraph) {
      switch (item.kind) {
        case MarkupItem::Kind::Text:
          body += EscapeXmlText(item.text);
          break;
        case MarkupItem::Kind::Break:
          body += L"<br />";
          break;
        case MarkupItem::Kind::Image: {
          // The mapper receives the decoded source. No mapper, or an empty name from it, drops the
          // picture; a paragraph left empty by that is skipped below.
          const std::wstring name = mapImage ? mapImage(item.text) : std::wstring();
          if (name.empty()) break;
          body += L"<img src=\"" + EscapeXmlText(name) + L"\" alt=\"" + EscapeXmlText(item.alt) +
                  L"\" />";
          break;
        }
      }
    }
    if (body.empty()) continue;
    out += L"<p>" + body + L"</p>\n";
  }
  return out;
}

std::wstring RemoveNonXmlCharacters(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    if (IsXmlCharacter(static_cast<uint32_t>(c))) out.push_back(c);
  }
  return out;
}

std::wstring EscapeXmlText(const std::wstring& text) {
  // Removal is needed besides escaping, because XML 1.0 does not allow control characters such as
  // 0x01 even as references.
  return EscapeHtml(RemoveNonXmlCharacters(text));
}

}  // namespace lumvel
