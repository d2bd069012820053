/*
 * Imports a text file in stages that Run calls in order: read the bytes under a size cap, decode
 * them, cut the text into chapter records, write each record's file, then store the book. The
 * records in chapters_ carry the text from the cutting stage to the writing stage, which empties
 * them as it goes. Both stages check for cancelling before each chapter.
 */
#include "bookio/TxtImporter.h"

#include "foundation/FileSystem.h"
#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"

namespace lumvel {

namespace {

enum class ReadOutcome { kOk, kUnreadable, kTooLarge };

// The whole file, refused unread when it is larger than `cap`.
ReadOutcome ReadFileUpTo(const std::wstring& path, uint64_t cap, std::string& out) {
  FileHandle file;
  uint64_t size = 0;
  if (!file.OpenForReading(path) || !file.GetSize(size)) return ReadOutcome::kUnreadable;
  if (size > cap) return ReadOutcome::kTooLarge;
  std::string bytes(static_cast<size_t>(size), '\0');
  size_t got = 0;
  uint32_t n = 0;
  // One Read may deliver less than asked, so the next continues at got; the resize afterwards
  // trims the buffer to what really arrived.
  while (got < bytes.size() &&
         file.Read(bytes.data() + got, static_cast<uint32_t>(bytes.size() - got), n)) {
    got += n;
  }
  bytes.resize(got);
  out = std::move(bytes);
  return ReadOutcome::kOk;
}

}  // namespace

std::wstring DecodeImportedText(const std::string& bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (DetectBom(data, bytes.size()) != TextBom::None) return DecodeTextFileBytes(bytes);
  if (LooksLikeUtf8(bytes)) return Utf8ToWide(bytes);
  return NarrowToWide(bytes);
}

bool TxtImporter::SplitIntoChapters(const std::wstring& text) {
  const size_t length = text.size();
  int32_t number = 1;
  // The loop ends only through its returns. A text of 7000 gives slices at 0, 3000 and 6000, the
  // last 1000 long; one of 6000 gives just two, because 3000 + 3000 is not below 6000 and the
  // second slice takes the rest, so no empty chapter follows.
  for (size_t at = 0;; at += kTxtChapterLength, ++number) {
    if (IsCancelled()) return false;
    std::wstring title;
    FormatString(title, kTxtChapterTitleFormat, number);
    ChapterRecord chapter = MakeChapter(IntToString(number), title);
    if (at + kTxtChapterLength < length) {
      chapter.ChapterContent = text.substr(at, kTxtChapterLength);
      // The file-size cap keeps both within 32 bits.
      ReportProgress(static_cast<int32_t>(at / 5), static_cast<int32_t>(length));
      chapters_.push_back(std::move(chapter));
      continue;
    }
    chapter.ChapterContent = text.substr(at);
    chapters_.push_back(std::move(chapter));
    return true;
  }
}

bool TxtImporter::WriteImportedChapters(bool& cancelled) {
  cancelled = false;
  const size_t n = chapters_.size();
  for (size_t i = 0; i < n; ++i) {
    if (IsCancelled()) {
      cancelled = true;
      return false;
    }
    ChapterRecord& chapter = chapters_[i];
    if (!WriteChapterFile(chapter.ChapterId, TextToChapterHtml(chapter.ChapterContent))) {
      return false;
    }
    // The rows do not carry the text; the files do.
    std::wstring().swap(chapter.ChapterContent);
    // With 4 chapters this reports 20, 40, 60 and 80. The product is formed in 64 bits, and n
    // cannot be 0 inside the loop.
    ReportProgress(static_cast<int32_t>(20 + (80 * static_cast<uint64_t>(i)) / n), 100);
  }
  return true;
}

bool TxtImporter::Run() {
  if (!PathExists(sourcePath_)) {
    return FailImport(kImportMessageNoFile);
  }
  std::string bytes;
  // A kUnreadable outcome has no branch of its own: bytes stays empty and the run ends at the
  // empty-text check below.
  const ReadOutcome read = ReadFileUpTo(sourcePath_, kMaxTxtFileSize, bytes);
  if (read == ReadOutcome::kTooLarge) {
    return FailImport(kImportMessageTooLarge);
  }
  std::wstring text = DecodeImportedText(bytes);
  // Swapping with a temporary releases the buffer now, where clear() could keep it, so a large
  // file's bytes do not stay in memory beside the decoded text.
  std::string().swap(bytes);
  if (text.empty() || bookId_.empty()) {
    return FailImport(kImportMessageEmpty);
  }
  chapters_.clear();
  if (!SplitIntoChapters(text)) {
    return FailImport(kImportMessageCancelled);
  }
  std::wstring().swap(text);
  bool cancelled = false;
  if (!WriteImportedChapters(cancelled)) {
    return FailImport(cancelled ? kImportMessageCancelled : kImportMessageFailed);
  }
  return CompleteImport(ImportedBookInfo{}, sourcePath_);
}

}  // namespace lumvel
