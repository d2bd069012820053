#pragma once

// The TXT importer: a plain-text file becomes a book whose chapters are
// fixed-size slices of its text. The file's encoding is judged as the HTTP
// body decoder judges pages: a byte-order mark (UTF-8, UTF-16 LE or BE),
// else UTF-8 when the bytes mostly are (a few damaged bytes become U+FFFD),
// else the ANSI code page.

#include <cstdint>
#include <string>

#include "bookio/Importer.h"

namespace lumvel {

// Characters per chapter: every chapter but the last holds exactly this
// many (a character above U+FFFF is one and is never split).
inline constexpr size_t kTxtChapterLength = 3000;
// Largest TXT file imported; bigger ones fail with kImportMessageTooLarge.
inline constexpr uint64_t kMaxTxtFileSize = 128ull * 1024 * 1024;
// Title of chapter n (FormatString with n).
inline constexpr wchar_t kTxtChapterTitleFormat[] = L"第%d章";

// The text of a TXT file's bytes by the judgement above.
std::wstring DecodeImportedText(const std::string& bytes);

class TxtImporter : public BookImporter {
 public:
  TxtImporter() : BookImporter(kImportKindTxt) {}

  // Reads, cuts and stores the book; reports one result. True only when
  // the book was stored and its files written.
  bool Run() override;

  // Cuts `text` into chapters appended to the chapter list (order keys "1",
  // "2", ..., the slice as content), reporting progress a/5 of the length.
  // False when cancelled before a chapter (chapters added so far stay).
  bool SplitIntoChapters(const std::wstring& text);

 private:
  // Writes every chapter's file (reporting 20 to below 100 of 100) and
  // drops the texts from the records; false when cancelled or a write
  // fails (`cancelled` tells which).
  bool WriteImportedChapters(bool& cancelled);
};

}  // namespace lumvel
