#pragma once

// The EPUB exporter: the book as one EPUB 2 archive. The archive's tree is
// built in a fresh work folder from the program's templates (resources 606 to
// 612): a cover page, one XHTML page per chapter from the first exported one
// on, the pictures those pages show, the navigation (NCX) and package (OPF)
// documents; then it is zipped with the mimetype entry first and the work
// folder is removed.
//
// Pictures: only files inside the book's own folder are copied, and only
// when they are JPEG, PNG or GIF pictures; any other picture source (another
// local file, a web address) is dropped from the page. The book folder's
// cover.jpg becomes the cover picture; without one the cover page shows the
// title.

#include <string>

#include "bookio/Exporter.h"

namespace lumvel {

// Resource ids of the EPUB templates.
inline constexpr int kEpubContainerResource = 606;
inline constexpr int kEpubPackageResource = 607;
inline constexpr int kEpubChapterResource = 608;
inline constexpr int kEpubCoverResource = 609;
inline constexpr int kEpubStyleResource = 610;
inline constexpr int kEpubMimetypeResource = 611;
inline constexpr int kEpubNavigationResource = 612;

class EpubExporter : public BookExporter {
 public:
  // Loads the chapter-page, navigation and package templates; missing ones
  // stay empty, and Export then fails.
  EpubExporter();

  // Writes title.epub into `folder` and returns its path; see
  // BookExporter::Export. The archive is written under a temporary name and
  // takes the final name only when it is complete, so a failed export leaves
  // no partial archive and keeps an earlier one of that name.
  std::wstring Export(const std::wstring& folder, int32_t firstChapter,
                      const std::atomic<bool>* cancel) override;

 private:
  class Run;

  std::wstring pageTemplate_;
  std::wstring navigationTemplate_;
  std::wstring packageTemplate_;
};

}  // namespace lumvel
