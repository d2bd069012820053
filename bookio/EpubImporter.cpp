/*
 * Imports an EPUB archive as chapter and picture files of a book. Run reads the package, and
 * BuildChapterList turns its spine into two parallel lists, chapters_ and entries. ReadEntries
 * then takes each entry through decoding, body extraction and HTML sanitizing, and writes the
 * resulting chapter file. During sanitizing CopyPicture is called back to store the pictures.
 * Chapters and pictures draw on one shared size budget, and a Step value carries the reason for
 * stopping back to Run.
 */
#include "bookio/EpubImporter.h"

#include "archive/EntryReaders.h"
#include "database/BookPaths.h"
#include "foundation/FileSystem.h"
#include "foundation/HtmlSanitizer.h"
#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"

namespace lumvel {

namespace {

// A chapter document's text: UTF-16 when it carries that mark, else UTF-8
// whatever it declares (damaged bytes become U+FFFD).
std::wstring DecodeChapterDocument(const std::string& bytes) {
  const TextBom bom = DetectBom(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  if (bom == TextBom::Utf16Le || bom == TextBom::Utf16Be) return DecodeTextFileBytes(bytes);
  return Utf8ToWide(bytes);
}

wchar_t Lower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c + (L'a' - L'A') : c; }

}  // namespace

// Returns what lies between the first opening body tag and the last closing one. A document
// without an opening body tag comes back whole; an empty or unfinished body tag gives an empty
// text.
std::wstring ExtractXhtmlBody(const std::wstring& document) {
  size_t contentStart = std::wstring::npos;
  size_t contentEnd = std::wstring::npos;
  for (size_t at = document.find(L'<'); at != std::wstring::npos;
       at = document.find(L'<', at + 1)) {
    size_t i = at + 1;
    const bool end = i < document.size() && document[i] == L'/';
    if (end) ++i;
    std::wstring name;
    while (i < document.size() && name.size() < 64 &&
           ((document[i] >= L'a' && document[i] <= L'z') ||
            (document[i] >= L'A' && document[i] <= L'Z') || document[i] == L':')) {
      name += Lower(document[i++]);
    }
    // A namespace prefix is dropped, so html:body counts as body.
    const size_t colon = name.rfind(L':');
    if (colon != std::wstring::npos) name.erase(0, colon + 1);
    // The character after the name must end it: in body2 the letters read give body, but the 2
    // shows that it is another element.
    if (name != L"body" || (i < document.size() && document[i] != L'>' && document[i] != L' ' &&
                            document[i] != L'\t' && document[i] != L'\r' && document[i] != L'\n' &&
                            document[i] != L'/')) {
      continue;
    }
    if (end) {
      // Overwritten by each later closing tag, so the last one counts.
      contentEnd = at;
    } else if (contentStart == std::wstring::npos) {
      const size_t close = document.find(L'>', i);
      if (close == std::wstring::npos) return std::wstring();
      if (document[close - 1] == L'/') return std::wstring();  // <body/>
      contentStart = close + 1;
      at = close;
    }
  }
  if (contentStart == std::wstring::npos) return document;
  // With no closing tag after the opening one, the content runs to the end of the document.
  if (contentEnd == std::wstring::npos || contentEnd < contentStart) contentEnd = document.size();
  return document.substr(contentStart, contentEnd - contentStart);
}

// The first two values limit a single chapter or picture, the third the sum of all. Call it before
// Run: lowering the budget below spent_ during an import would break the subtraction in Spend.
void EpubImporter::SetLimits(uint64_t chapterCap, uint64_t imageCap, uint64_t budget) {
  chapterCap_ = chapterCap;
  imageCap_ = imageCap;
  budget_ = budget;
}

bool EpubImporter::Spend(uint64_t bytes) {
  // Written as a subtraction because spent_ + bytes could overflow. With a budget of 100 and 70
  // spent, 30 more pass, while 31 are refused and spent_ stays at 70.
  if (bytes > budget_ - spent_) return false;
  spent_ += bytes;
  return true;
}

// Appends to both lists together, so chapters_[i] and entries[i] belong to the same document;
// ReadEntries relies on that.
void EpubImporter::BuildChapterList(std::vector<EpubEntry>& entries) {
  // The first navigation point of an entry names its chapter.
  std::map<std::wstring, std::wstring> labels;
  for (const EpubNavPoint& point : package_.navigation) {
    if (!point.entry.empty() && !point.label.empty()) labels.emplace(point.entry, point.label);
  }
  for (const std::wstring& idref : package_.spine) {
    const auto item = package_.manifestById.find(idref);
    // Spine references without a manifest item or an archive entry are skipped and use up no key:
    // if the second of three is unknown, the others get 1 and 2.
    if (item == package_.manifestById.end()) continue;
    const std::wstring& entry = package_.manifest[item->second].entry;
    if (entry.empty()) continue;
    const auto label = labels.find(entry);
    // Keys count the spine, so that every sort of them keeps its order.
    chapters_.push_back(MakeChapter(IntToString(static_cast<int32_t>(chapters_.size() + 1)),
                                    label != labels.end() ? label->second : idref));
    entries.push_back({entry, std::string()});
  }
}

// Stores a picture and returns its file URL, or an empty text to drop it. step is touched only on
// failure, so an earlier failure is not lost when later pictures succeed.
std::wstring EpubImporter::CopyPicture(const std::wstring& chapterEntry, const std::wstring& source,
                                       Step& step) {
  // Only pictures of the book itself: a remote one would be fetched on
  // every reading, so it goes with any other scheme.
  const std::wstring entry = ResolveEpubReference(chapterEntry, source);
  if (entry.empty()) return std::wstring();
  const auto copied = copiedPictures_.find(entry);
  // A picture used in several chapters is read, stored and charged to the budget once.
  if (copied != copiedPictures_.end()) return copied->second;
  std::wstring pageSource;
  uint64_t size = 0;
  std::string bytes;
  // A picture that is unreadable or above its own cap is merely dropped, whereas one that exceeds
  // the shared budget ends the import.
  if (ZipReadEntryBytes(sourcePath_, entry, size, bytes, imageCap_) == ZipReadResult::kOk) {
    if (!Spend(size)) {
      step = Step::kTooLarge;
      return std::wstring();
    }
    // Named by the digest of the entry name: equal file names in two
    // folders stay apart, and no archive name reaches the file system.
    const std::wstring path = BookAssetFilePath(sourceName_, bookId_, entry);
    if (WriteBookFile(path, bytes)) {
      pageSource = FileUrlFromPath(path);
    } else {
      step = Step::kWriteFailed;
    }
  }
  copiedPictures_.emplace(entry, pageSource);
  return pageSource;
}

std::wstring EpubImporter::CollectChapterImages(const std::wstring& body,
                                                const std::wstring& chapterEntry, Step& step) {
  // The callback can only return a source, so the sanitizer finishes the page even after a
  // failure; ReadEntries looks at step afterwards.
  return SanitizeHtml(body, WritingFolder(), [&](const std::wstring& source) {
    return CopyPicture(chapterEntry, source, step);
  });
}

EpubImporter::Step EpubImporter::ReadEntries(std::vector<EpubEntry>& entries) {
  const size_t n = chapters_.size();
  for (size_t i = 0; i < n; ++i) {
    if (IsCancelled()) return Step::kCancelled;
    EpubEntry& entry = entries[i];
    uint64_t size = 0;
    const ZipReadResult read =
        ZipReadEntryBytes(sourcePath_, entry.name, size, entry.data, chapterCap_);
    if (read == ZipReadResult::kTooLarge || (read == ZipReadResult::kOk && !Spend(size))) {
      return Step::kTooLarge;
    }
    // A missing or unreadable entry gives an empty chapter.
    Step step = Step::kOk;
    const std::wstring markup =
        CollectChapterImages(ExtractXhtmlBody(DecodeChapterDocument(entry.data)), entry.name, step);
    // Swapping with an empty string gives the memory back at once; clear() could keep it for every
    // chapter read.
    std::string().swap(entry.data);
    if (step != Step::kOk) return step;
    if (!WriteChapterFile(chapters_[i].ChapterId, markup)) return Step::kWriteFailed;
    // Moves from 40 towards 95: four chapters report 40, 53, 67 and 81.
    ReportProgress(static_cast<int32_t>(40 + (55 * i) / n), 100);
  }
  return Step::kOk;
}

bool EpubImporter::Run() {
  if (!PathExists(sourcePath_)) {
    return FailImport(kImportMessageNoFile);
  }
  switch (ReadEpubPackage(sourcePath_, package_)) {
    case EpubReadResult::kNotEpub:
      return FailImport(kImportMessageNotEpub);
    case EpubReadResult::kDamaged:
      return FailImport(kImportMessageFailed);
    case EpubReadResult::kOk:
      break;
  }
  ReportProgress(16, 100);
  // No chapter or picture has been stored yet, so there is nothing to discard, unlike after
  // ReadEntries.
  if (IsCancelled()) return false;
  // Results of an earlier run are cleared, since keys are counted from the size of chapters_ and
  // the budget starts anew.
  chapters_.clear();
  copiedPictures_.clear();
  spent_ = 0;
  std::vector<EpubEntry> entries;
  BuildChapterList(entries);
  ReportProgress(20, 100);
  if (chapters_.empty() || bookId_.empty()) {
    return FailImport(kImportMessageFailed);
  }
  const Step step = ReadEntries(entries);
  if (step == Step::kCancelled) {
    DiscardUnstoredFiles();
    return false;
  }
  if (step != Step::kOk) {
    return FailImport(step == Step::kTooLarge ? kImportMessageTooLarge : kImportMessageFailed);
  }
  return CompleteImport({package_.creator, package_.description, package_.type},
                        chapterListPagePath_);
}

}  // namespace lumvel
