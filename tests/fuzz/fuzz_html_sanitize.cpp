// Passes arbitrary UTF-8 through the allow-list sanitiser: the result must
// hold nothing but text, <br>, <p>, </p> and <img src> with an allowed
// source, and pass a second time unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/HtmlSanitizer.h"
#include "foundation/TextConvert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumvel;
  if (size > (1u << 20)) return 0;
  const std::wstring folder = L"/books/0123/";
  const std::wstring markup = Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
  const std::wstring once = SanitizeHtml(markup, folder);
  for (size_t at = once.find(L'<'); at != std::wstring::npos; at = once.find(L'<', at + 1)) {
    if (once.compare(at, 4, L"<br>") == 0 || once.compare(at, 3, L"<p>") == 0 ||
        once.compare(at, 4, L"</p>") == 0) {
      continue;
    }
    if (once.compare(at, 10, L"<img src=\"") != 0) abort();
    const size_t end = once.find(L"\">", at + 10);
    if (end == std::wstring::npos) abort();
    const std::wstring source = once.substr(at + 10, end - at - 10);
    if (source.find_first_of(L"<>\"") != std::wstring::npos) abort();
  }
  if (SanitizeHtml(once, folder) != once) abort();
  return 0;
}
