/*
 * Provides text helpers on wide strings: Windows-style formatting translated for glibc, case-blind
 * compare, find and replace, trimming, slicing and number conversion. Formatting rewrites the
 * pattern first and then retries with larger buffers until the text fits or the cap is reached.
 * Case-blind functions share one per-character lowering step that keeps the length, so positions
 * found in a lowered copy are valid in the original. Number parsing never fails: it stops at the
 * first unusable character and saturates at the limits of the target type.
 */
#include "foundation/StringUtil.h"

#include <locale.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <memory>

namespace lumvel {

namespace {

// Callers write Windows wide-printf patterns: %s takes a wide string and %c a
// wide character. glibc reads those as narrow, so they become %ls / %lc; the
// Windows-only size prefixes (h, w, I64, I32) are translated too.
std::wstring NativePattern(const wchar_t* pattern) {
  // Examples: "%-10s" becomes "%-10ls", "%hs" becomes "%s", "%I64d" becomes "%lld", and "%ls"
  // stays as it is.
  std::wstring out;
  out.reserve(std::wcslen(pattern) + 8);
  const wchar_t* p = pattern;
  while (*p) {
    if (*p != L'%') {
      out.push_back(*p++);
      continue;
    }
    out.push_back(*p++);
    // A literal "%%" is copied whole, so its second sign is not taken for the start of another
    // conversion.
    if (*p == L'%') {
      out.push_back(*p++);
      continue;
    }
    // Argument position, flags, width and precision pass unchanged.
    while (*p && std::wcschr(L"0123456789$-+ #'*.", *p)) out.push_back(*p++);
    // wcschr also matches the terminating null, so the scans before and after this line test *p
    // first; without that they would run past the end of the pattern.
    bool narrow = false;
    bool wide = false;
    std::wstring size;
    for (;;) {
      if (*p == L'h' && (p[1] == L's' || p[1] == L'c')) {
        // Only an h directly before s or c means narrow text. In "%hd" it is an ordinary size and
        // is copied through below.
        narrow = true;
        ++p;
      } else if (*p == L'w' && (p[1] == L's' || p[1] == L'c')) {
        wide = true;
        ++p;
      } else if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
        size += L"ll";
        p += 3;
      } else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') {
        // Dropped without a replacement, since a plain int is already 32 bits wide here.
        p += 3;
      } else if (*p && std::wcschr(L"hlLqjzt", *p)) {
        size.push_back(*p++);
      } else {
        break;
      }
    }
    // An explicit size such as the l in "%ls" already settles the width, so a second l is not
    // added.
    if ((*p == L's' || *p == L'c') && size.empty() && !narrow) {
      out.push_back(L'l');
    } else if (wide) {
      out.push_back(L'l');
    }
    out += size;
    // A pattern that ends inside a conversion stops here instead of stepping over its terminator.
    if (*p) out.push_back(*p++);
  }
  return out;
}

// One attempt with a pattern already in glibc form.
int32_t TryFormatNative(int32_t size, wchar_t* buffer, const wchar_t* pattern, va_list args) {
  // Results are 0 for success, 1 for too little room and -1 for a format error. The argument list
  // is used up by an attempt, so a caller that retries needs a fresh copy each time.
  if (size <= 0 || !buffer) return 1;
  // Cleared because vswprintf leaves errno alone on plain truncation, and an old value could be
  // mistaken for a format error.
  errno = 0;
  int r = std::vswprintf(buffer, static_cast<size_t>(size), pattern, args);
  if (r >= 0 && r < size) return 0;
  if (r < 0 && (errno == EINVAL || errno == EILSEQ || errno == EOVERFLOW)) return -1;
  // glibc gives -1 without an error number when the output was cut; it has
  // then filled the buffer. A shorter text means the formatter gave up.
  buffer[size - 1] = L'\0';
  // With a size of 1024, cut output fills 1023 characters; anything shorter is treated as an error
  // so that the caller does not retry in vain.
  if (r < 0 && std::wcslen(buffer) < static_cast<size_t>(size - 1)) return -1;
  return 1;
}

locale_t CaseLocale() {
  // Created once and kept for the life of the process, which makes case rules independent of the
  // program's current locale.
  static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

inline wchar_t Lower(wchar_t c) {
  // ASCII is handled without a locale lookup. The unsigned cast sends negative values to the
  // general path.
  if (static_cast<uint32_t>(c) < 0x80) return (c >= L'A' && c <= L'Z') ? c + 32 : c;
  locale_t locale = CaseLocale();
  return static_cast<wchar_t>(locale ? towlower_l(static_cast<wint_t>(c), locale)
                                     : towlower(static_cast<wint_t>(c)));
}

std::wstring Lowered(const std::wstring& text) {
  std::wstring out(text);
  MakeLower(out);
  return out;
}

// Sizes beyond the 32-bit range are capped instead of wrapping to a negative number.
int32_t ClampLength(size_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n); }

// Skips leading white space, accepts one sign and reads digits: " -12px" gives -12, and text
// without digits gives 0. The bounds must satisfy low < 0 <= high.
template <typename Char>
int64_t ParseDecimal(const Char* p, int64_t low, int64_t high) {
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // The magnitude of low is computed without negating low itself, which would overflow for the
  // smallest 64-bit number. For INT32_MIN this gives 2147483647 + 1 = 2147483648.
  uint64_t limit = negative ? static_cast<uint64_t>(-(low + 1)) + 1 : static_cast<uint64_t>(high);
  uint64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const uint64_t digit = static_cast<uint64_t>(*p - '0');
    // Checked before multiplying: value * 10 may not fit in 64 bits.
    if (value > (limit - digit) / 10) {
      // For "2147483648" with a 32-bit limit, value is 214748364 at the last digit and (2147483647
      // - 8) / 10 is 214748363, so the result saturates to 2147483647.
      value = limit;
      break;
    }
    value = value * 10 + digit;
  }
  // Subtracting 1 before the cast and again after negating reaches INT64_MIN without overflow;
  // zero is handled apart so that value - 1 cannot wrap.
  if (negative) return value == 0 ? 0 : -static_cast<int64_t>(value - 1) - 1;
  return static_cast<int64_t>(value);
}

}  // namespace

int32_t TryFormat(int32_t size, wchar_t* buffer, const wchar_t* pattern, va_list args) {
  if (!pattern) return -1;
  std::wstring native = NativePattern(pattern);
  return TryFormatNative(size, buffer, native.c_str(), args);
}

void FormatStringV(std::wstring& out, const wchar_t* pattern, va_list args) {
  // A null or empty pattern leaves out unchanged, whereas a failed format clears it.
  if (!pattern || !*pattern) return;
  std::wstring native = NativePattern(pattern);
  int32_t size = 1024;
  wchar_t stackBuffer[1024];
  va_list attemptArgs;
  // Each attempt consumes its list, so args itself stays untouched for the retries below.
  va_copy(attemptArgs, args);
  int32_t result = TryFormatNative(size, stackBuffer, native.c_str(), attemptArgs);
  va_end(attemptArgs);
  if (result == 0) {
    // The output is written only after formatting has finished, so an argument may point into the
    // old text of out.
    out.assign(stackBuffer);
    return;
  }
  // Cut output: retry with doubling heap buffers up to the size cap; a
  // format error ends at once.
  while (result == 1 && size <= FormatStringMaxChars / 2) {
    // The loop condition keeps the doubled size within the cap. A text of 3000 characters fails at
    // 1024 and 2048 and fits at 4096.
    size *= 2;
    std::unique_ptr<wchar_t[]> buffer(new wchar_t[static_cast<size_t>(size)]);
    va_copy(attemptArgs, args);
    result = TryFormatNative(size, buffer.get(), native.c_str(), attemptArgs);
    va_end(attemptArgs);
    if (result == 0) {
      out.assign(buffer.get());
      return;
    }
  }
  out.clear();
}

void FormatStringRaw(std::wstring& out, const wchar_t* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  FormatStringV(out, pattern, args);
  va_end(args);
}

int32_t CompareNoCase(const std::wstring& a, const std::wstring& b) {
  // The longer length is used so that a prefix does not compare equal: for "ab" and "abc" the
  // third step compares the terminator with c and gives a negative result.
  return CompareNoCaseN(a.c_str(), b.c_str(),
                        ClampLength(a.size() > b.size() ? a.size() : b.size()));
}

int32_t CompareNoCaseN(const wchar_t* a, const wchar_t* b, int32_t n) {
  // A null pointer sorts before any text, and two null pointers are equal.
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  for (int32_t i = 0; i < n; ++i) {
    wchar_t ca = Lower(a[i]);
    wchar_t cb = Lower(b[i]);
    if (ca != cb) return static_cast<int32_t>(ca) - static_cast<int32_t>(cb);
    // Both characters are equal at this point, so testing one is enough to stop before reading
    // past the end of either text.
    if (a[i] == 0) return 0;
  }
  return 0;
}

int32_t FindNoCase(const std::wstring& text, const std::wstring& needle, int32_t start) {
  if (start < 0) start = 0;
  // A start equal to the length is allowed: an empty needle is then found at the very end.
  if (static_cast<size_t>(start) > text.size()) return -1;
  if (needle.empty()) return start;
  size_t pos = Lowered(text).find(Lowered(needle), static_cast<size_t>(start));
  return pos == std::wstring::npos ? -1 : ClampLength(pos);
}

namespace {

// Shared body of the two replace-all forms; `haystack` is the text searched
// (the text itself or its lower-cased copy, which has the same length).
void ReplaceOccurrences(std::wstring& text, const std::wstring& haystack, const std::wstring& find,
                        const wchar_t* replacement) {
  // find must not be empty, or the loop would never advance; both callers check this.
  size_t pos = haystack.find(find);
  if (pos == std::wstring::npos) return;
  std::wstring result;
  result.reserve(text.size());
  size_t from = 0;
  while (pos != std::wstring::npos) {
    result.append(text, from, pos - from);
    result.append(replacement);
    // The search resumes after the match in the source, so inserted text is not searched again:
    // replacing "aa" by "a" in "aaa" gives "aa".
    from = pos + find.size();
    pos = haystack.find(find, from);
  }
  result.append(text, from, std::wstring::npos);
  // Swapped in last because haystack may be text itself, which must stay unchanged during the
  // search.
  text.swap(result);
}

}  // namespace

void ReplaceAll(std::wstring& text, const wchar_t* find, const wchar_t* replacement) {
  if (!find || !replacement || !*find) return;
  ReplaceOccurrences(text, text, find, replacement);
}

void ReplaceAllNoCase(std::wstring& text, const wchar_t* find, const wchar_t* replacement) {
  if (!find || !replacement || !*find) return;
  // Only the searched copy is lowered, so text outside the matches keeps its case: "Foo BAR" with
  // "bar" replaced by "x" gives "Foo x".
  std::wstring haystack = Lowered(text);
  ReplaceOccurrences(text, haystack, Lowered(find), replacement);
}

void ReplaceChar(std::wstring& text, wchar_t from, wchar_t to) {
  for (wchar_t& c : text) {
    if (c == from) c = to;
  }
}

void TrimLeft(std::wstring& text, const wchar_t* set) {
  if (text.empty() || !set) return;
  // The argument is a set of single characters, not a prefix; a text made up only of such
  // characters becomes empty.
  size_t first = text.find_first_not_of(set);
  text.erase(0, first == std::wstring::npos ? text.size() : first);
}

void TrimRight(std::wstring& text, const wchar_t* set) {
  if (text.empty() || !set) return;
  size_t last = text.find_last_not_of(set);
  text.erase(last == std::wstring::npos ? 0 : last + 1);
}

void MakeLower(std::wstring& text) {
  for (wchar_t& c : text) c = Lower(c);
}

std::wstring Left(const std::wstring& text, int32_t n) {
  if (n < 0) return L"";
  return text.substr(0, static_cast<size_t>(n));
}

std::wstring Right(const std::wstring& text, int32_t n) {
  if (n < 0) return L"";
  // Capped at the length, so asking for more characters than there are returns the whole text.
  size_t count = static_cast<size_t>(n) < text.size() ? static_cast<size_t>(n) : text.size();
  return text.substr(text.size() - count);
}

std::wstring Mid(const std::wstring& text, int32_t start, int32_t count) {
  // This test also keeps substr from throwing on a start beyond the end. A negative count below
  // means "up to the end".
  if (start < 0 || static_cast<size_t>(start) >= text.size()) return L"";
  if (count < 0) return text.substr(static_cast<size_t>(start));
  return text.substr(static_cast<size_t>(start), static_cast<size_t>(count));
}

std::vector<std::wstring> SplitLines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    size_t stop = end;
    // The stop > start test keeps an empty line from looking back into the previous one.
    // "a\r\n\nb\n" gives "a", "" and "b", with no empty line after the final break.
    if (stop > start && text[stop - 1] == L'\r') --stop;
    lines.emplace_back(text, start, stop - start);
    start = end + 1;
  }
  return lines;
}

void UInt64ToDigits(uint64_t value, wchar_t* buffer) {
  // The largest value, 18446744073709551615, has 20 digits; the caller's buffer needs 21 places to
  // hold the terminator too.
  wchar_t digits[21];
  int n = 0;
  // Digits come out lowest first and are reversed below. The body runs at least once so that 0
  // gives "0".
  do {
    digits[n++] = static_cast<wchar_t>(L'0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = 0; i < n; ++i) buffer[i] = digits[n - 1 - i];
  buffer[n] = L'\0';
}

std::wstring UInt64ToString(uint64_t value) {
  wchar_t buffer[21];
  UInt64ToDigits(value, buffer);
  return buffer;
}

std::wstring Int64ToString(int64_t value) {
  if (value >= 0) return UInt64ToString(static_cast<uint64_t>(value));
  // Magnitude computed unsigned so that the smallest value is exact.
  return L"-" + UInt64ToString(static_cast<uint64_t>(-(value + 1)) + 1);
}

std::wstring IntToString(int32_t value) { return Int64ToString(value); }

std::wstring UIntToString(uint32_t value) { return UInt64ToString(value); }

int32_t StringToInt(const std::wstring& text) {
  // The narrowing cast loses nothing, because ParseDecimal has already limited the value to the
  // 32-bit range.
  return static_cast<int32_t>(ParseDecimal(text.c_str(), INT32_MIN, INT32_MAX));
}

int64_t StringToInt64(const std::wstring& text) {
  return ParseDecimal(text.c_str(), INT64_MIN, INT64_MAX);
}

int32_t StringToInt(const std::string& text) {
  return static_cast<int32_t>(ParseDecimal(text.c_str(), INT32_MIN, INT32_MAX));
}

int64_t StringToInt64(const std::string& text) {
  return ParseDecimal(text.c_str(), INT64_MIN, INT64_MAX);
}

}  // namespace lumvel
