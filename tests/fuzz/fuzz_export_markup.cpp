// Chapter markup as the exporters read it: whatever the bytes, reading ends,
// the XHTML it gives is well-formed XML without scripts, and the text and
// reference decoders hold up.
#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bookio/ExportMarkup.h"
#include "bookio/Exporter.h"
#include "foundation/TextConvert.h"

using namespace lumvel;

namespace {

void Check(const std::wstring& markup) {
  const std::vector<MarkupParagraph> paragraphs = ReadChapterMarkup(markup);
  const std::wstring body = MarkupToXhtml(paragraphs, [](const std::wstring& source) {
    return source.size() % 2 == 0 ? source : std::wstring();
  });
  const std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html><body><div>" +
                               WideToUtf8(body) + "</div></body></html>";
  TiXmlDocument xml;
  xml.Parse(document.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (xml.Error()) abort();
  // Only the three elements the writer makes.
  for (size_t at = body.find(L'<'); at != std::wstring::npos; at = body.find(L'<', at + 1)) {
    if (body.compare(at, 3, L"<p>") != 0 && body.compare(at, 4, L"</p>") != 0 &&
        body.compare(at, 6, L"<br />") != 0 && body.compare(at, 10, L"<img src=\"") != 0)
      abort();
  }
  if (RemoveNonXmlCharacters(body) != body) abort();
  MarkupToPlainText(paragraphs);
  const std::wstring decoded = DecodeNumericReferences(markup);
  if (decoded.size() > markup.size()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Check(Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size)));
  // The same bytes as wide characters: surrogates and values beyond Unicode.
  std::wstring wide(size / sizeof(wchar_t), L'\0');
  if (!wide.empty()) std::memcpy(wide.data(), data, wide.size() * sizeof(wchar_t));
  Check(wide);
  return 0;
}
