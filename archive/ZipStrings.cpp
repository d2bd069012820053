/*
 * Stateless text helpers: formatting with growing buffers, substrings that tolerate any range, and
 * two comparisons with one signature, so either fits a ZipNameComparison.
 */
#include "archive/ZipStrings.h"

#include <cstdarg>
#include <cwchar>
#include <cwctype>
#include <vector>

namespace lumvel {

void ZipFormat(std::wstring& out, const wchar_t* format, ...) {
  for (size_t size = 1024; size <= 7168; size += 1024) {
    std::vector<wchar_t> buffer(size);
    va_list args;
    // vswprintf reports a short buffer only as a negative result, without the size needed, hence
    // the retries. Each attempt consumes the argument list, so it is started anew.
    va_start(args, format);
    int n = std::vswprintf(buffer.data(), size, format, args);
    va_end(args);
    if (n >= 0) {
      out.assign(buffer.data(), static_cast<size_t>(n));
      return;
    }
    if (size == 7168) {
      buffer[size - 1] = L'\0';
      out.assign(buffer.data());
      return;
    }
  }
}

std::wstring ZipLeft(const std::wstring& text, size_t count) { return text.substr(0, count); }

std::wstring ZipMid(const std::wstring& text, size_t index) {
  // substr would throw for an index past the end.
  return index >= text.size() ? std::wstring() : text.substr(index);
}

int CompareNamesCase(const std::wstring& a, const std::wstring& b) { return a.compare(b); }

namespace {

wint_t FoldCase(wchar_t c) {
  // ASCII folding stays independent of the locale, unlike towlower.
  if (c < 0x80)
    return (c >= L'A' && c <= L'Z') ? static_cast<wint_t>(c + 32) : static_cast<wint_t>(c);
  return std::towlower(static_cast<wint_t>(c));
}

}  // namespace

// Folding to lower case puts a_ before aB (95 against 98), the reverse of CompareNamesCase.
int CompareNamesNoCase(const std::wstring& a, const std::wstring& b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    const wint_t x = FoldCase(a[i]);
    const wint_t y = FoldCase(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace lumvel
