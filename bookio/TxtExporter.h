#pragma once

// The TXT exporter: the whole book as one UTF-8 text file made from the
// program's TXT template (resource 604), a header block and one block per
// chapter, lines ending in CR LF.

#include <string>

#include "bookio/Exporter.h"

namespace lumvel {

// Resource id of the TXT book template.
inline constexpr int kTxtTemplateResource = 604;

class TxtExporter : public BookExporter {
 public:
  // Loads the template and cuts out its two sections; a missing template
  // leaves them empty, and Export then fails.
  TxtExporter();

  // Writes title.txt into `folder` (replacing a file of that name) and
  // returns its path; see BookExporter::Export. A chapter without text gets a
  // notice in its place.
  std::wstring Export(const std::wstring& folder, int32_t firstChapter,
                      const std::atomic<bool>* cancel) override;

 private:
  std::wstring template_;
  std::wstring headerSection_;
  std::wstring chapterSection_;
};

}  // namespace lumvel
