/*
 * Converts text between wide strings, UTF-8, UTF-16 bytes and numbered code pages, and guesses the
 * encoding of files without a byte order mark. Code-page conversion has three routes: UTF-8 is
 * handled by the code here, Windows code pages go through tables built once per process, and
 * everything else, or a page that fits no table, goes through iconv. Shared state is the
 * process-wide ANSI code page, the locked table map, and a per-thread cache of iconv descriptors.
 * ReadTextFile loads the bytes and hands them to DecodeTextFileBytes, which tries the mark, then
 * the UTF-8 test, then the ANSI page.
 */
#include "foundation/TextConvert.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/FileSystem.h"
#include "foundation/StringUtil.h"

namespace lumvel {

namespace {

// Read and written with relaxed order, which is enough because the number stands alone and no
// other data is published through it.
std::atomic<uint32_t> gAnsiCodePage{DefaultAnsiCodePage};

// The top bit of each of eight bytes. A word that gives zero under this mask is eight ASCII bytes,
// whatever the byte order of the machine.
constexpr uint64_t kHighBits = 0x8080808080808080ull;

inline bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }
inline bool IsSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Turns the ANSI alias into the page in force now. It has to run before any comparison with
// CodePageUtf8 or table lookup, since the ANSI page may itself be set to any number.
uint32_t ResolveCodePage(uint32_t codePage) {
  return codePage == CodePageAnsi ? gAnsiCodePage.load(std::memory_order_relaxed) : codePage;
}

// Windows ANSI code pages: ASCII bytes always stand for themselves and a
// multi-byte character never starts with one, so ASCII runs can skip iconv.
bool IsAsciiCompatible(uint32_t codePage) {
  switch (codePage) {
    case 874:
    case 932:
    case 936:
    case 949:
    case 950:
      return true;
    default:
      return codePage >= 1250 && codePage <= 1258;
  }
}

// iconv descriptors are costly to open; each thread keeps its own few.
class IconvCache {
 public:
  ~IconvCache() {
    for (Entry& e : entries_) {
      if (e.used) Close(e);
    }
  }

  // Descriptor from the code page to WCHAR_T (toWide) or back; (iconv_t)-1
  // when iconv does not know the code page.
  iconv_t Get(uint32_t codePage, bool toWide) {
    // Failed opens are kept as entries too, so an unknown code page does not cost a new iconv_open
    // on each call.
    for (Entry& e : entries_) {
      if (e.used && e.codePage == codePage) return Reset(toWide ? e.toWide : e.fromWide);
    }
    // The slots are refilled in turn: with four pages held, a fifth closes the one opened first. A
    // returned descriptor therefore stays valid only until its slot is reused, and callers should
    // not keep it across conversions.
    Entry& e = entries_[next_];
    next_ = (next_ + 1) % entries_.size();
    if (e.used) Close(e);
    std::string name = "CP" + std::to_string(codePage);
    e.codePage = codePage;
    // iconv_open takes the target encoding first and the source second, so these two lines are
    // mirror images.
    e.toWide = iconv_open("WCHAR_T", name.c_str());
    e.fromWide = iconv_open(name.c_str(), "WCHAR_T");
    e.used = true;
    return Reset(toWide ? e.toWide : e.fromWide);
  }

 private:
  struct Entry {
    bool used = false;
    uint32_t codePage = 0;
    iconv_t toWide = reinterpret_cast<iconv_t>(-1);
    iconv_t fromWide = reinterpret_cast<iconv_t>(-1);
  };

  // A cached descriptor may still hold shift state from an earlier conversion that stopped
  // halfway; the call with null buffers puts it back to its initial state.
  static iconv_t Reset(iconv_t cd) {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return cd;
  }
  static void Close(Entry& e) {
    if (e.toWide != reinterpret_cast<iconv_t>(-1)) iconv_close(e.toWide);
    if (e.fromWide != reinterpret_cast<iconv_t>(-1)) iconv_close(e.fromWide);
    // Back to unused with both descriptors at -1, so a second Close or the destructor cannot close
    // them again.
    e = Entry{};
  }

  std::array<Entry, 4> entries_{};
  size_t next_ = 0;
};

iconv_t CachedIconv(uint32_t codePage, bool toWide) {
  // An iconv descriptor must not be used by two threads at once; one cache per thread avoids a
  // lock, and its destructor closes the descriptors when the thread ends.
  thread_local IconvCache cache;
  return cache.Get(codePage, toWide);
}

// Decodes UTF-8 bytes into `out` (appending). Invalid sequences become
// U+FFFD; a cut sequence at the end is dropped. With stopAtZero the text
// ends at the first zero byte. Returns false when any invalid sequence was met.
bool DecodeUtf8Append(const unsigned char* p, size_t n, std::wstring& out, bool stopAtZero) {
  if (stopAtZero) {
    const void* zero = std::memchr(p, 0, n);
    if (zero) n = static_cast<size_t>(static_cast<const unsigned char*>(zero) - p);
  }
  const unsigned char* end = p + n;
  // Each lead or ASCII byte gives at most one character, and so does each
  // invalid step; room for stray continuation bytes is added when met.
  size_t estimate = 0;
  // Counts the bytes that are not continuations. "a" followed by E4 B8 AD gives 2, exactly the
  // characters produced.
  for (const unsigned char* q = p; q < end; ++q) estimate += (*q & 0xC0) != 0x80;
  size_t base = out.size();
  out.resize(base + estimate);
  wchar_t* dst = out.data() + base;
  wchar_t* dstEnd = out.data() + out.size();
  bool ok = true;

  while (p < end) {
    uint32_t lead = *p;
    if (lead < 0x80) {
      *dst++ = static_cast<wchar_t>(lead);
      ++p;
      // After one ASCII byte more are likely, so eight are tested at once. The copy into a word
      // avoids an unaligned read, and the estimate already holds room for all eight.
      while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        if (word & kHighBits) break;
        for (int i = 0; i < 8; ++i) dst[i] = p[i];
        dst += 8;
        p += 8;
      }
      continue;
    }
    size_t left = static_cast<size_t>(end - p);
    if (lead >= 0xE0) {
      if (lead < 0xF0) {
        if (left >= 3 && IsContinuation(p[1]) && IsContinuation(p[2])) {
          uint32_t c = ((lead & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
          // A surrogate is not accepted here; it falls through to the slow path below, which
          // reports it as invalid.
          if (!IsSurrogate(c)) {
            *dst++ = static_cast<wchar_t>(c);
            p += 3;
            continue;
          }
        }
      } else if (lead <= 0xF4 && left >= 4) {
        uint32_t b1 = p[1];
        // Lead F4 may only be followed by 80 to 8F, which keeps the result at or below U+10FFFF.
        bool secondOk = lead == 0xF4 ? (b1 >= 0x80 && b1 <= 0x8F) : IsContinuation(p[1]);
        if (secondOk && IsContinuation(p[2]) && IsContinuation(p[3])) {
          uint32_t c = ((lead & 0x07u) << 18) | ((b1 & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) |
                       (p[3] & 0x3Fu);
          if (!IsSurrogate(c)) {
            *dst++ = static_cast<wchar_t>(c);
            p += 4;
            continue;
          }
        }
      }
    } else if (lead >= 0xC0 && left >= 2 && IsContinuation(p[1])) {
      *dst++ = static_cast<wchar_t>(((lead & 0x1Fu) << 6) | (p[1] & 0x3Fu));
      p += 2;
      continue;
    }
    // Cut or invalid sequences.
    const unsigned char* cursor = p;
    // Sequences the fast paths refused are judged again here. The cursor is a copy, so p moves
    // only once the outcome is known.
    uint32_t c = DecodeUtf8CodePoint(cursor, left);
    if (c == Utf8Incomplete) break;
    if (c == Utf8Invalid) {
      ok = false;
      c = ReplacementChar;
      size_t bytesLeft = static_cast<size_t>(end - p);
      // From here each remaining byte may become a character of its own, so room for all of them
      // is made at once and no second growth is needed. The resize can move the buffer, which is
      // why both pointers are taken anew.
      if (static_cast<size_t>(dstEnd - dst) < bytesLeft) {
        size_t used = static_cast<size_t>(dst - out.data());
        out.resize(used + bytesLeft);
        dst = out.data() + used;
        dstEnd = out.data() + out.size();
      }
    }
    *dst++ = static_cast<wchar_t>(c);
    p = cursor;
  }
  // Cuts off the part of the estimate that was not used, for instance after a dropped sequence at
  // the end.
  out.resize(static_cast<size_t>(dst - out.data()));
  return ok;
}

size_t Utf8Length(uint32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  return 4;
}

// Encodes wide text as UTF-8. Pairs of surrogates form one code point. A lone
// surrogate is written as its 3-byte form (lenient) or as U+FFFD (strict);
// values above U+10FFFF are always U+FFFD.
void EncodeUtf8(const wchar_t* units, size_t count, std::string& out, bool strictSurrogates) {
  // Reads one code point and moves the index past one unit, or past two for a surrogate pair. Both
  // the exact count and the writing loop use it, so the measured length and the bytes written
  // agree.
  auto next = [&](size_t& i) -> uint32_t {
    uint32_t c = static_cast<uint32_t>(units[i++]);
    if (c >= 0xD800 && c <= 0xDBFF && i < count) {
      uint32_t low = static_cast<uint32_t>(units[i]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        ++i;
        return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      }
    }
    if (c > 0x10FFFF || (strictSurrogates && IsSurrogate(c))) return ReplacementChar;
    return c;
  };
  // Exact size first, so the output is written in place without growing.
  // Surrogates and out-of-range values are rare; they take the exact count.
  size_t length = count;
  uint32_t unusual = 0;
  // At most 3 is added per character, so a block adds no more than 196608 and the 32-bit sum
  // cannot overflow.
  for (size_t block = 0; block < count; block += 65536) {
    size_t blockEnd = count - block < 65536 ? count : block + 65536;
    uint32_t extra = 0;  // 32-bit lanes so that the loop vectorises
    for (size_t i = block; i < blockEnd; ++i) {
      uint32_t c = static_cast<uint32_t>(units[i]);
      // Each comparison adds one byte beyond the first: U+4E2D passes the first two and counts as
      // 3 bytes, U+1F600 passes all three and counts as 4.
      extra += (c >= 0x80u) + (c >= 0x800u) + (c >= 0x10000u);
      // Subtracting first wraps smaller values round to huge ones, so one unsigned comparison
      // covers the whole range D800 to DFFF.
      unusual |= (c - 0xD800u < 0x800u) | (c > 0x10FFFFu);
    }
    length += extra;
  }
  if (unusual) {
    length = 0;
    for (size_t i = 0; i < count;) length += Utf8Length(next(i));
  }
  size_t base = out.size();
  out.resize(base + length);
  unsigned char* dst = reinterpret_cast<unsigned char*>(out.data()) + base;
  for (size_t i = 0; i < count;) {
    uint32_t c = static_cast<uint32_t>(units[i]);
    if (c < 0x80) {
      *dst++ = static_cast<unsigned char>(c);
      ++i;
      // OR-ing four units gives a value below 0x80 only when each of them is ASCII.
      while (i + 4 <= count &&
             static_cast<uint32_t>(units[i] | units[i + 1] | units[i + 2] | units[i + 3]) < 0x80) {
        dst[0] = static_cast<unsigned char>(units[i]);
        dst[1] = static_cast<unsigned char>(units[i + 1]);
        dst[2] = static_cast<unsigned char>(units[i + 2]);
        dst[3] = static_cast<unsigned char>(units[i + 3]);
        dst += 4;
        i += 4;
      }
      continue;
    }
    if (c < 0x800) {
      dst[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
      dst[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      dst += 2;
      ++i;
      continue;
    }
    if (c < 0x10000 && !IsSurrogate(c)) {
      dst[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
      dst[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      dst[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      dst += 3;
      ++i;
      continue;
    }
    // Takes what the branches above leave: surrogates, code points from U+10000 up and
    // out-of-range values. The encoder never returns -1 here, because next has already replaced
    // values above U+10FFFF.
    dst += EncodeUtf8CodePoint(next(i), dst);
  }
}

// Decodes UTF-16 units (little- or big-endian) up to the first zero unit.
std::wstring DecodeUtf16(const unsigned char* p, size_t n, bool bigEndian) {
  std::wstring out;
  // A single odd byte at the end is ignored.
  size_t units = n / 2;
  out.reserve(units);
  auto unitAt = [&](size_t i) -> uint32_t {
    const unsigned char* q = p + 2 * i;
    return bigEndian ? (uint32_t{q[0]} << 8) | q[1] : (uint32_t{q[1]} << 8) | q[0];
  };
  for (size_t i = 0; i < units; ++i) {
    uint32_t u = unitAt(i);
    if (u == 0) break;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      uint32_t low = unitAt(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, stored in one wide character.
        out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
        ++i;
        continue;
      }
    }
    // A surrogate that reaches this line has no partner; only this unit is replaced, and the next
    // one is decoded by itself.
    out.push_back(static_cast<wchar_t>(IsSurrogate(u) ? ReplacementChar : u));
  }
  return out;
}

// Bytes of a code page to wide text through iconv; invalid bytes become
// U+FFFD. False when the code page is unknown.
bool IconvToWide(const char* p, size_t n, uint32_t codePage, std::wstring& out) {
  iconv_t cd = CachedIconv(codePage, true);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  bool asciiFast = IsAsciiCompatible(codePage);
  // One character per byte is the usual upper bound; the loops below grow the buffer wherever that
  // does not suffice.
  out.resize(n);
  size_t produced = 0;
  const char* end = p + n;
  while (p < end) {
    if (asciiFast) {
      while (p < end && static_cast<unsigned char>(*p) < 0x80) {
        if (produced == out.size()) out.resize(produced + static_cast<size_t>(end - p));
        out[produced++] = static_cast<unsigned char>(*p++);
      }
      if (p >= end) break;
    }
    // A run of high bytes plus the byte after it (a possible trail byte).
    const char* segEnd = end;
    if (asciiFast) {
      segEnd = p;
      while (segEnd < end && static_cast<unsigned char>(*segEnd) >= 0x80) ++segEnd;
      // The second byte of a double-byte character can lie in the ASCII range, and leaving it out
      // would cut that character. If it is an ordinary ASCII character instead, iconv passes it
      // through unchanged.
      if (segEnd < end) ++segEnd;
    }
    char* in = const_cast<char*>(p);
    size_t inLeft = static_cast<size_t>(segEnd - p);
    while (inLeft > 0) {
      if (out.size() - produced < inLeft + 4) out.resize(produced + inLeft + 16);
      char* dst = reinterpret_cast<char*>(out.data() + produced);
      size_t dstLeft = (out.size() - produced) * sizeof(wchar_t);
      size_t before = dstLeft;
      size_t r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
      // Counted even when iconv reports an error, because it has already stored the characters
      // before the failing byte and moved in and inLeft past their bytes.
      produced += (before - dstLeft) / sizeof(wchar_t);
      if (r != static_cast<size_t>(-1)) break;
      // Only the room ran out. The input position is kept, so the next round carries on where this
      // one stopped.
      if (errno == E2BIG) {
        out.resize(out.size() + inLeft + 16);
        continue;
      }
      // Invalid or cut sequence: one replacement character, skip a byte.
      if (out.size() == produced) out.resize(produced + 16);
      out[produced++] = ReplacementChar;
      ++in;
      --inLeft;
      // Drops any state left by the broken sequence, so the next byte is read as the start of a
      // character.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    p = segEnd;
  }
  out.resize(produced);
  return true;
}

// Wide text to a code page through iconv. Characters the code page cannot
// hold become `replacement`; usedDefault reports whether that happened.
bool IconvFromWide(const wchar_t* p, size_t n, uint32_t codePage, char replacement,
                   bool& usedDefault, std::string& out) {
  iconv_t cd = CachedIconv(codePage, false);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  bool asciiFast = IsAsciiCompatible(codePage);
  // The extra 8 keep the buffer from being empty, which the doubling in the ASCII loop relies on.
  out.resize(n + 8);
  size_t produced = 0;
  const wchar_t* end = p + n;
  while (p < end) {
    if (asciiFast) {
      while (p < end && static_cast<uint32_t>(*p) < 0x80) {
        if (produced == out.size()) out.resize(out.size() * 2);
        out[produced++] = static_cast<char>(*p++);
      }
      if (p >= end) break;
    }
    const wchar_t* segEnd = end;
    if (asciiFast) {
      // Each wide character stands alone, so unlike the other direction the run needs no extra
      // element after it.
      segEnd = p;
      while (segEnd < end && static_cast<uint32_t>(*segEnd) >= 0x80) ++segEnd;
    }
    char* in = reinterpret_cast<char*>(const_cast<wchar_t*>(p));
    size_t inLeft = static_cast<size_t>(segEnd - p) * sizeof(wchar_t);
    while (inLeft > 0) {
      // Four bytes per character plus some slack. This is a starting guess only; E2BIG below
      // enlarges the buffer.
      size_t need = inLeft / sizeof(wchar_t) * 4 + 16;
      if (out.size() - produced < need) out.resize(produced + need);
      char* dst = out.data() + produced;
      size_t dstLeft = out.size() - produced;
      size_t before = dstLeft;
      size_t r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
      produced += before - dstLeft;
      if (r != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) {
        out.resize(out.size() + need);
        continue;
      }
      if (produced == out.size()) out.resize(produced + 16);
      // The replacement is stored as a raw byte, and exactly one wide character of input is passed
      // over.
      out[produced++] = replacement;
      usedDefault = true;
      in += sizeof(wchar_t);
      inLeft -= inLeft < sizeof(wchar_t) ? inLeft : sizeof(wchar_t);
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    p = segEnd;
  }
  // Flush any shift state of stateful code pages.
  size_t flushRoom = 16;
  out.resize(produced + flushRoom);
  char* dst = out.data() + produced;
  // With no input but an output buffer, iconv writes the bytes that lead back to the initial
  // state; pages without shift states add nothing.
  iconv(cd, nullptr, nullptr, &dst, &flushRoom);
  produced = static_cast<size_t>(dst - out.data());
  out.resize(produced);
  return true;
}

// Conversion tables of a single- or double-byte code page, read out of iconv
// once per process: converting through them is several times faster than
// calling iconv for every run of text.
struct CodePageTable {
  // Per byte: a code point, or kLeadByte / kNoChar.
  static constexpr uint32_t kLeadByte = 0xFFFFFFFFu;
  // Both markers lie far above U+FFFF, the largest code point BuildCodePageTable stores, so they
  // cannot be mistaken for a character.
  static constexpr uint32_t kNoChar = 0xFFFFFFFEu;
  std::array<uint32_t, 256> single{};
  std::vector<uint16_t> pair;     // (lead << 8 | trail) -> code point; 0 = none
  std::vector<uint16_t> encoded;  // BMP code point -> byte or lead << 8 | trail; 0 = none
};

// Builds the table; null when the code page is unknown or does not fit the
// table form (more than two bytes, characters beyond the BMP, shift states).
std::unique_ptr<CodePageTable> BuildCodePageTable(uint32_t codePage) {
  if (!IsAsciiCompatible(codePage)) return nullptr;
  iconv_t toWide = CachedIconv(codePage, true);
  iconv_t fromWide = CachedIconv(codePage, false);
  if (toWide == reinterpret_cast<iconv_t>(-1) || fromWide == reinterpret_cast<iconv_t>(-1)) {
    return nullptr;
  }
  auto table = std::make_unique<CodePageTable>();
  // 0: no character, 1: one character in `c`, -1: cut (a lead byte), -2: unfit.
  auto decode = [&](const char* bytes, size_t n, uint32_t& c) -> int {
    // Each probe starts from a clean state, otherwise an incomplete byte from the previous probe
    // could affect this one.
    iconv(toWide, nullptr, nullptr, nullptr, nullptr);
    wchar_t out[4];
    char* in = const_cast<char*>(bytes);
    char* dst = reinterpret_cast<char*>(out);
    size_t inLeft = n;
    size_t outLeft = sizeof(out);
    size_t r = iconv(toWide, &in, &inLeft, &dst, &outLeft);
    size_t produced = (sizeof(out) - outLeft) / sizeof(wchar_t);
    if (r == static_cast<size_t>(-1)) {
      // EINVAL means the input ended inside a character, which for a single byte marks it as a
      // lead byte.
      if (errno == EINVAL && produced == 0) return -1;
      return produced == 0 ? 0 : -2;
    }
    // A page that holds a character back reports success with nothing produced; that is unfit as
    // well, and iconv does the work for such pages.
    if (produced != 1 || static_cast<uint32_t>(out[0]) > 0xFFFF) return -2;
    c = static_cast<uint32_t>(out[0]);
    return 1;
  };
  bool anyLead = false;
  for (uint32_t b = 0; b < 256; ++b) {
    char byte = static_cast<char>(b);
    uint32_t c = 0;
    // Zero is set by hand, because a result of zero from any other byte is treated as no
    // character.
    int r = b == 0 ? (c = 0, 1) : decode(&byte, 1, c);
    if (r == -2) return nullptr;
    if (r == 1 && b != 0 && c == 0) r = 0;  // only the zero byte decodes to zero
    table->single[b] = r == 1 ? c : r == -1 ? CodePageTable::kLeadByte : CodePageTable::kNoChar;
    if (r == -1) anyLead = true;
  }
  if (anyLead) {
    // Left empty for single-byte pages. TableToWide reads it only after meeting a lead byte, and
    // then it has been filled.
    table->pair.assign(65536, 0);
    for (uint32_t lead = 0x80; lead < 256; ++lead) {
      if (table->single[lead] != CodePageTable::kLeadByte) continue;
      // Starts at 1 so that a pair never contains a zero byte; the entry for such a pair stays 0,
      // meaning none.
      for (uint32_t trail = 1; trail < 256; ++trail) {
        char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        uint32_t c = 0;
        int r = decode(bytes, 2, c);
        if (r == -2) return nullptr;
        if (r == 1 && c != 0) table->pair[(lead << 8) | trail] = static_cast<uint16_t>(c);
      }
    }
  }
  table->encoded.assign(65536, 0);
  for (uint32_t c = 0x80; c < 0x10000; ++c) {
    if (IsSurrogate(c)) continue;
    iconv(fromWide, nullptr, nullptr, nullptr, nullptr);
    wchar_t unit = static_cast<wchar_t>(c);
    unsigned char out[8];
    char* in = reinterpret_cast<char*>(&unit);
    char* dst = reinterpret_cast<char*>(out);
    size_t inLeft = sizeof(unit);
    size_t outLeft = sizeof(out);
    // The page has no form for this character, so its entry stays 0 and TableFromWide writes the
    // replacement.
    if (iconv(fromWide, &in, &inLeft, &dst, &outLeft) == static_cast<size_t>(-1)) continue;
    size_t n = sizeof(out) - outLeft;
    if (n == 1 && out[0] != 0) {
      table->encoded[c] = out[0];
    } else if (n == 2 && out[0] >= 0x80) {
      table->encoded[c] = static_cast<uint16_t>((out[0] << 8) | out[1]);
    } else if (n != 0) {
      return nullptr;  // a form the table cannot hold
    }
  }
  return table;
}

// Tables are built once per code page and kept for the life of the process.
const CodePageTable* TableFor(uint32_t codePage) {
  static std::mutex mutex;
  static std::map<uint32_t, std::unique_ptr<CodePageTable>> tables;
  thread_local uint32_t lastCodePage = 0;
  thread_local const CodePageTable* lastTable = nullptr;
  // Zero is excluded because the memo starts out as page 0 with no table, which would look like a
  // hit.
  if (lastCodePage == codePage && codePage != 0) return lastTable;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = tables.find(codePage);
  // Built while the lock is held, so two threads that need the same page cannot both probe it.
  if (it == tables.end()) it = tables.emplace(codePage, BuildCodePageTable(codePage)).first;
  lastCodePage = codePage;
  lastTable = it->second.get();
  return lastTable;
}

void TableToWide(const CodePageTable& table, const unsigned char* p, size_t n, std::wstring& out) {
  // Each character uses up at least one byte, so n places are enough and the loop needs no bounds
  // check.
  out.resize(n);
  wchar_t* dst = out.data();
  const unsigned char* end = p + n;
  while (p < end) {
    uint32_t b = *p++;
    if (b < 0x80) {
      *dst++ = static_cast<wchar_t>(b);
      continue;
    }
    uint32_t c = table.single[b];
    if (c == CodePageTable::kLeadByte) {
      uint32_t pairChar = p < end ? table.pair[(b << 8) | *p] : 0;
      if (pairChar) {
        ++p;
        c = pairChar;
      } else {
        // Only the lead byte is used up. The byte after it is decoded on its own, so a blank
        // behind a stray lead byte survives as a blank after U+FFFD.
        c = ReplacementChar;
      }
    } else if (c == CodePageTable::kNoChar) {
      c = ReplacementChar;
    }
    *dst++ = static_cast<wchar_t>(c);
  }
  out.resize(static_cast<size_t>(dst - out.data()));
}

// Sets usedDefault when a character was replaced but never clears it, so the caller must start it
// at false.
void TableFromWide(const CodePageTable& table, const wchar_t* p, size_t n, char replacement,
                   bool& usedDefault, std::string& out) {
  // Two bytes is the longest form a table holds, so the output cannot outgrow this size.
  out.resize(2 * n);
  char* dst = out.data();
  const wchar_t* end = p + n;
  while (p < end) {
    uint32_t c = static_cast<uint32_t>(*p++);
    if (c < 0x80) {
      *dst++ = static_cast<char>(c);
      continue;
    }
    // The table covers code points up to U+FFFF; anything above counts as not encodable.
    uint32_t e = c < 0x10000 ? table.encoded[c] : 0;
    if (e == 0) {
      *dst++ = replacement;
      usedDefault = true;
    } else if (e < 0x100) {
      *dst++ = static_cast<char>(e);
    } else {
      dst[0] = static_cast<char>(e >> 8);
      dst[1] = static_cast<char>(e & 0xFF);
      dst += 2;
    }
  }
  out.resize(static_cast<size_t>(dst - out.data()));
}

}  // namespace

uint32_t AnsiCodePage() { return gAnsiCodePage.load(std::memory_order_relaxed); }

void SetAnsiCodePage(uint32_t codePage) {
  // Storing the alias itself would make ResolveCodePage return the alias instead of a real page,
  // so it selects the default.
  gAnsiCodePage.store(codePage == CodePageAnsi ? DefaultAnsiCodePage : codePage,
                      std::memory_order_relaxed);
}

// Null input fails and leaves the output alone; a count of zero or less succeeds with empty text.
// Lone surrogates keep their 3-byte form here, unlike in WideToUtf8, and zero characters inside
// the range are converted too.
bool Utf16ToUtf8(const wchar_t* units, int32_t count, std::string& out) {
  if (!units) return false;
  out.clear();
  if (count <= 0) return true;
  out.reserve(2 * static_cast<size_t>(count));
  EncodeUtf8(units, static_cast<size_t>(count), out, false);
  return true;
}

bool Utf16ToUtf8(const std::wstring& text, std::string& out) {
  // The length would not fit the int32_t parameter of the other overload, so such a text is
  // encoded directly with the same settings.
  if (text.size() > static_cast<size_t>(INT32_MAX)) {
    out.clear();
    EncodeUtf8(text.data(), text.size(), out, false);
    return true;
  }
  return Utf16ToUtf8(text.data(), static_cast<int32_t>(text.size()), out);
}

// Returns the number of bytes written, or -1 with nothing written above U+10FFFF. Surrogates are
// not refused; callers decide about them. U+4E2D gives E4 B8 AD: 4 from the top bits, 38 from the
// middle six, 2D from the low six.
int32_t EncodeUtf8CodePoint(uint32_t c, unsigned char out[4]) {
  if (c < 0x80) {
    out[0] = static_cast<unsigned char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 3;
  }
  if (c <= 0x10FFFF) {
    out[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 4;
  }
  return -1;
}

// Moves the cursor by the whole sequence on success and by one byte for Utf8Invalid, but not at
// all for Utf8Incomplete. A loop must therefore stop on Incomplete or it would never end. E4 B8 at
// the end of the input is Incomplete, while E4 41 is Invalid and leaves 41 to be read as "A".
uint32_t DecodeUtf8CodePoint(const unsigned char*& cursor, size_t& remaining) {
  if (remaining == 0) return Utf8Incomplete;
  const unsigned char* p = cursor;
  unsigned char lead = p[0];
  auto consume = [&](size_t n, uint32_t value) {
    cursor += n;
    remaining -= n;
    return value;
  };
  if (lead < 0x80) return consume(1, lead);
  size_t need;
  unsigned char secondLow = 0x80, secondHigh = 0xBF;
  if (lead < 0xC0) return consume(1, Utf8Invalid);
  if (lead < 0xE0) {
    need = 2;
  } else if (lead < 0xF0) {
    need = 3;
  } else if (lead <= 0xF4) {
    need = 4;
    // F4 8F BF BF is U+10FFFF, the last code point, so a larger second byte is refused.
    if (lead == 0xF4) secondHigh = 0x8F;
  } else {
    return consume(1, Utf8Invalid);
  }
  // Check the bytes that are there; a valid prefix cut by the end is
  // Incomplete, anything else Invalid.
  size_t have = remaining < need ? remaining : need;
  for (size_t i = 1; i < have; ++i) {
    unsigned char b = p[i];
    bool good = i == 1 ? (b >= secondLow && b <= secondHigh) : IsContinuation(b);
    if (!good) return consume(1, Utf8Invalid);
  }
  if (have < need) return Utf8Incomplete;
  uint32_t c;
  switch (need) {
    case 2:
      c = ((lead & 0x1Fu) << 6) | (p[1] & 0x3Fu);
      break;
    case 3:
      c = ((lead & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      if (IsSurrogate(c)) return consume(1, Utf8Invalid);
      break;
    default:
      c = ((lead & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
      if (IsSurrogate(c)) return consume(1, Utf8Invalid);  // an overlong surrogate
      break;
  }
  return consume(need, c);
}

// Appends to the output without clearing it. False after non-null input means that something was
// replaced by U+FFFD, yet the converted text is still there; a sequence cut off at the end is
// dropped without turning the result false.
bool Utf8ToUtf16(const unsigned char* bytes, size_t count, std::wstring& out) {
  if (!bytes) return false;
  if (count == 0) return true;
  return DecodeUtf8Append(bytes, count, out, false);
}

bool Utf8ToUtf16(const char* text, std::wstring& out) {
  if (!text) return false;
  return Utf8ToUtf16(reinterpret_cast<const unsigned char*>(text), std::strlen(text), out);
}

std::wstring WideStringOrEmpty(const wchar_t* text) { return text ? std::wstring(text) : L""; }

// Only an unknown code page makes complete false. Invalid bytes become U+FFFD and still count as
// complete, and null text gives an empty, complete result.
std::wstring MultiByteToWideString(const char* text, uint32_t codePage, bool& complete) {
  complete = true;
  std::wstring out;
  if (!text) return out;
  size_t n = std::strlen(text);
  uint32_t cp = ResolveCodePage(codePage);
  if (cp == CodePageUtf8) {
    DecodeUtf8Append(reinterpret_cast<const unsigned char*>(text), n, out, true);
    return out;
  }
  if (const CodePageTable* table = TableFor(cp)) {
    // No zero byte comes before n, and only a zero byte decodes to zero.
    TableToWide(*table, reinterpret_cast<const unsigned char*>(text), n, out);
    return out;
  }
  if (!IconvToWide(text, n, cp, out)) {
    complete = false;
    out.clear();
    return out;
  }
  size_t zero = out.find(L'\0');
  if (zero != std::wstring::npos) out.resize(zero);
  return out;
}

// complete becomes true only after a conversion has run, so it stays false for an unknown code
// page and also for empty text or text that starts with a zero.
std::string WideToMultiByteString(const std::wstring& text, uint32_t codePage, char defaultChar,
                                  bool& usedDefault, bool& complete) {
  usedDefault = false;
  complete = false;
  std::string out;
  // The result ends at the first zero, so the input may as well.
  size_t n = text.find(L'\0');
  if (n == std::wstring::npos) n = text.size();
  if (n == 0) return out;
  uint32_t cp = ResolveCodePage(codePage);
  if (cp == CodePageUtf8) {
    // Strict mode: a lone surrogate turns into U+FFFD, and usedDefault stays false whatever was
    // replaced.
    EncodeUtf8(text.data(), n, out, true);
    complete = true;
    return out;
  }
  // Without a default character the code page's own one ('?') stands in.
  char replacement = defaultChar ? defaultChar : '?';
  bool replaced = false;
  if (const CodePageTable* table = TableFor(cp)) {
    TableFromWide(*table, text.data(), n, replacement, replaced, out);
  } else if (!IconvFromWide(text.data(), n, cp, replacement, replaced, out)) {
    out.clear();
    return out;
  }
  // Reported only when the caller supplied a default character; a replacement by '?' goes
  // unmentioned.
  usedDefault = defaultChar ? replaced : false;
  size_t zero = out.find('\0');
  if (zero != std::string::npos) out.resize(zero);
  complete = true;
  return out;
}

std::string WideToCodePage(const std::wstring& text, uint32_t codePage) {
  bool usedDefault = false;
  bool complete = false;
  // The page is resolved first because the ANSI page may be set to UTF-8, where no default
  // character applies. All other pages show an underscore for characters they cannot hold.
  char defaultChar = ResolveCodePage(codePage) == CodePageUtf8 ? 0 : '_';
  return WideToMultiByteString(text, codePage, defaultChar, usedDefault, complete);
}

// The completeness flag is dropped, so an unknown ANSI page gives the same empty string as empty
// input.
std::wstring NarrowToWide(const char* text) {
  bool complete = false;
  return MultiByteToWideString(text, CodePageAnsi, complete);
}

// Goes through c_str, so the text ends at its first zero byte.
std::wstring NarrowToWide(const std::string& text) { return NarrowToWide(text.c_str()); }

std::string WideToAnsi(const std::wstring& text) { return WideToCodePage(text, CodePageAnsi); }

std::string WideToUtf8(const std::wstring& text) { return WideToCodePage(text, CodePageUtf8); }

// Null units or a length of zero or less give empty output, and the result is true in every case.
// A zero inside the buffer ends the text, as in WideToUtf8.
bool WideBufferToUtf8(int32_t length, const wchar_t* units, std::string& out) {
  std::wstring text;
  if (units && length > 0) text.assign(units, static_cast<size_t>(length));
  out = WideToUtf8(text);
  return true;
}

std::string SkipUtf8Bom(const std::string& bytes) {
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
  return bytes;
}

std::wstring Utf8ToWide(const std::string& bytes) {
  std::wstring out;
  // Skips the byte order mark by offset, without making the copy SkipUtf8Bom returns. Zero bytes
  // after it are kept as characters.
  size_t skip = bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  if (bytes.size() > skip) {
    DecodeUtf8Append(reinterpret_cast<const unsigned char*>(bytes.data()) + skip,
                     bytes.size() - skip, out, false);
  }
  return out;
}

std::wstring CopyWideString(const std::wstring& text) { return text; }

std::wstring DecodeWithCharset(const std::string& body, const std::wstring& charset) {
  // A substring search, so a whole header value such as "text/html; charset=UTF-8" matches too.
  // All other names lead to the ANSI page, where the body ends at its first zero byte.
  if (FindNoCase(charset, L"utf-8", 0) >= 0) {
    std::wstring out;
    if (!body.empty()) {
      DecodeUtf8Append(reinterpret_cast<const unsigned char*>(body.data()), body.size(), out,
                       false);
    }
    return out;
  }
  return NarrowToWide(body.c_str());
}

// Checks structure only: each lead byte must be followed by the continuation bytes it announces.
// Plain ASCII gives false because no high byte was seen, and so does a sequence cut by the end: C3
// A9 passes, C3 alone does not.
bool IsUtf8Encoded(const unsigned char* data, uint64_t length) {
  if (!data || length == 0) return false;
  const unsigned char* p = data;
  const unsigned char* end = data + length;
  bool sawHigh = false;
  unsigned outstanding = 0;
  while (p < end) {
    // Whole words may be skipped only between characters; inside a sequence an ASCII byte has to
    // be seen, because it makes the text invalid.
    if (outstanding == 0) {
      while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        if (word & kHighBits) break;
        p += 8;
      }
      if (p >= end) break;
    }
    unsigned char b = *p++;
    if (outstanding) {
      if (!IsContinuation(b)) return false;
      --outstanding;
      continue;
    }
    if (b < 0x80) continue;
    sawHigh = true;
    if (b < 0xC0) return false;
    if (b < 0xE0) {
      outstanding = 1;
    } else if (b < 0xF0) {
      outstanding = 2;
    } else if (b < 0xF8) {
      outstanding = 3;
    } else if (b < 0xFC || b >= 0xFE) {
      outstanding = 4;
    } else {
      outstanding = 5;
    }
  }
  return sawHigh && outstanding == 0;
}

TextBom DetectBom(const unsigned char* data, size_t length) {
  if (!data) return TextBom::None;
  if (length >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) return TextBom::Utf8;
  if (length >= 2 && data[0] == 0xFF && data[1] == 0xFE) return TextBom::Utf16Le;
  if (length >= 2 && data[0] == 0xFE && data[1] == 0xFF) return TextBom::Utf16Be;
  return TextBom::None;
}

// A byte order mark settles the encoding. Without one, bytes that pass the UTF-8 test are taken as
// such and the rest as ANSI text. On each of these routes the text ends at the first zero.
std::wstring DecodeTextFileBytes(const std::string& bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t size = bytes.size();
  std::wstring out;
  switch (DetectBom(data, size)) {
    case TextBom::Utf8:
      DecodeUtf8Append(data + 3, size - 3, out, true);
      return out;
    case TextBom::Utf16Le:
      return DecodeUtf16(data + 2, size - 2, false);
    case TextBom::Utf16Be:
      return DecodeUtf16(data + 2, size - 2, true);
    case TextBom::None:
      break;
  }
  if (IsUtf8Encoded(data, size)) {
    DecodeUtf8Append(data, size, out, true);
    return out;
  }
  return NarrowToWide(bytes.c_str());
}

std::wstring ReadTextFile(const std::wstring& path) {
  if (path.empty() || !FileExists(path)) return L"";
  // Non-blocking, so that a FIFO or device never holds the caller; only
  // regular files are read.
  int fd = ::open(PathToNative(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return L"";
  // Closes the descriptor on each return below, including the early ones.
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  uint64_t size = 0;
  // Tested on the open descriptor, so the answer concerns the very file being read, even if the
  // path has since come to name another.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return L"";
  size = static_cast<uint64_t>(st.st_size);
  if (size > MaxTextFileSize) return L"";
  std::string bytes(static_cast<size_t>(size), '\0');
  size_t got = 0;
  // Reads no more than the size found above, so text appended meanwhile is left out.
  while (got < bytes.size()) {
    ssize_t r = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;  // a file cut short while reading keeps what was read
    got += static_cast<size_t>(r);
  }
  bytes.resize(got);
  return DecodeTextFileBytes(bytes);
}

// Weighs well-formed multi-byte sequences against faulty bytes, so a few damaged places do not
// rule UTF-8 out. ASCII bytes count for neither side, and text without any high byte gives false.
bool LooksLikeUtf8(const std::string& bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t length = bytes.size();
  uint64_t good = 0;
  uint64_t bad = 0;
  size_t i = 0;
  size_t nextCheck = 65536;
  while (i < length) {
    if (i >= nextCheck) {
      // The answer is no once even a rest of nothing but two-byte sequences
      // could not lift the share above the line.
      const uint64_t best = good + (length - i) / 2;
      if (best * 100 / (best + bad) <= 90) return false;
      nextCheck = i + 65536;
    }
    unsigned char lead = data[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t sequence = 0;
    if ((lead & 0xE0) == 0xC0) {
      sequence = 2;
    } else if ((lead & 0xF0) == 0xE0) {
      sequence = 3;
    } else if ((lead & 0xF8) == 0xF0) {
      sequence = 4;
    } else if ((lead & 0xFC) == 0xF8) {
      sequence = 5;
    } else if ((lead & 0xFE) == 0xFC) {
      sequence = 6;
    }
    // A sequence that would run past the end counts as faulty, and this test also keeps the loop
    // below inside the data.
    bool wellFormed = sequence != 0 && sequence <= length - i;
    for (size_t k = 1; wellFormed && k < sequence; ++k) {
      wellFormed = (data[i + k] & 0xC0) == 0x80;
    }
    if (wellFormed) {
      ++good;
      i += sequence;
    } else {
      ++bad;
      // Steps a single byte, so a valid sequence right after a faulty byte is still found; stray
      // continuation bytes count as faulty one by one.
      ++i;
    }
  }
  // Integer division rounds down before the comparison: 10 good and 1 bad give 90 and fail, 19
  // good and 1 bad give 95 and pass.
  return good + bad > 0 && good * 100 / (good + bad) > 90;
}

// The strict test: one invalid, cut or overlong sequence is enough for false, and empty input is
// well formed. Plain ASCII passes, unlike in IsUtf8Encoded.
bool IsWellFormedUtf8(const unsigned char* bytes, size_t count) {
  const unsigned char* cursor = bytes;
  size_t remaining = count;
  while (remaining > 0) {
    if (*cursor < 0x80) {
      ++cursor;
      --remaining;
      continue;
    }
    const size_t before = remaining;
    const uint32_t point = DecodeUtf8CodePoint(cursor, remaining);
    if (point == Utf8Invalid || point == Utf8Incomplete) return false;
    // The decoder takes overlong forms ("\xC0\xAF" for "/"); these must not.
    const size_t length = before - remaining;
    // The smallest code point that needs this many bytes. C0 AF decodes to 2F in two bytes, below
    // 0x80, and is refused. Length 1 cannot occur here, because ASCII was handled above and an
    // invalid byte has already returned.
    const uint32_t shortest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (point < shortest) return false;
  }
  return true;
}

}  // namespace lumvel
