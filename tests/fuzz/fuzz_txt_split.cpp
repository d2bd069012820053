// Decodes arbitrary bytes as a TXT book, cuts the text into chapters and
// turns each into chapter markup; the slices must give the text back and
// the markup must hold no markup of the text's own.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bookio/TxtImporter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumvel;
  if (size > (1u << 20)) return 0;
  const std::wstring text =
      DecodeImportedText(std::string(reinterpret_cast<const char*>(data), size));
  TxtImporter importer;
  if (!importer.SplitIntoChapters(text)) abort();
  const auto& chapters = importer.Chapters();
  std::wstring joined;
  for (size_t i = 0; i < chapters.size(); ++i) {
    const std::wstring& slice = chapters[i].ChapterContent;
    if (slice.size() > kTxtChapterLength) abort();
    if (i + 1 < chapters.size() && slice.size() != kTxtChapterLength) abort();
    if (chapters[i].ChapterId != std::to_wstring(i + 1)) abort();
    joined += slice;
    const std::wstring html = TextToChapterHtml(slice);
    // Only the line breaks it adds itself start with "<".
    for (size_t at = html.find(L'<'); at != std::wstring::npos; at = html.find(L'<', at + 1)) {
      if (html.compare(at, 5, L"<br/>") != 0) abort();
    }
  }
  if (joined != text) abort();
  return 0;
}
