#include "bookio/Importer.h"

#include <ctime>

#include "database/BookPaths.h"
#include "database/Database.h"
#include "database/SourceNames.h"
#include "foundation/Digest.h"
#include "foundation/FileSystem.h"
#include "foundation/HtmlCleanup.h"
#include "foundation/TextConvert.h"
#include "sources/ChapterListPage.h"

namespace lumvel {

bool BookImporter::Run() { return false; }

void BookImporter::Cancel() {
  CriticalSectionLock guard(lock_);
  cancelled_ = true;
}

bool BookImporter::IsCancelled() {
  CriticalSectionLock guard(lock_);
  return cancelled_;
}

void BookImporter::FillCommonFields(const std::wstring& path) {
  std::wstring extension = GetExtension(path);
  if (extension.size() > 1) extension.erase(0, 1);
  title_ = GetFileTitlePart(path) + kImportTitleSeparator + extension;
  sourcePath_ = path;
  sourceName_ = kLocalImportSourceName;
  siteName_ = kLocalImportSiteTitle;
  bookId_ = Md5HexOfFile(path);
  writingFolder_.clear();
  freshFolder_ = false;
  // Without a key there is no book folder to name.
  chapterListPagePath_ =
      bookId_.empty() ? std::wstring() : ChapterListPagePath(sourceName_, bookId_);
}

void BookImporter::ReportResult(int32_t code, const std::wstring& value) {
  if (listener_ != nullptr) listener_->OnImportResult(this, code, value);
}

void BookImporter::ReportProgress(int32_t done, int32_t total) {
  if (listener_ != nullptr) listener_->OnImportProgress(this, done, total);
}

ChapterRecord BookImporter::MakeChapter(const std::wstring& orderKey,
                                        const std::wstring& title) const {
  ChapterRecord chapter;
  chapter.Source = sourceName_;
  chapter.BookId = bookId_;
  chapter.ChapterId = orderKey;
  chapter.ChapterName = title;
  chapter.ContentSource = sourceName_;
  return chapter;
}

const std::wstring& BookImporter::WritingFolder() {
  if (writingFolder_.empty() && !bookId_.empty()) {
    writingFolder_ = BookFolder(sourceName_, bookId_, true);
    freshFolder_ = !writingFolder_.empty() && IsFolderEmpty(writingFolder_);
  }
  return writingFolder_;
}

std::wstring BookImporter::ChapterFilePath(const std::wstring& orderKey) {
  const std::wstring& folder = WritingFolder();
  return folder.empty() ? std::wstring() : BookItemFilePathIn(folder, orderKey);
}

bool BookImporter::WriteChapterFile(const std::wstring& orderKey, const std::wstring& markup) {
  return WriteBookFile(ChapterFilePath(orderKey), WideToUtf8(markup));
}

bool BookImporter::WriteBookFile(const std::wstring& path, const std::string& bytes) {
  // One flush for all files of the book, before its rows are stored.
  WritingFolder();
  if (freshFolder_ && CreateFileBytesUnflushed(path, bytes)) return true;
  return WriteFileBytesUnflushed(path, bytes);
}

void BookImporter::DiscardUnstoredFiles() {
  if (bookId_.empty() || BookshelfDb::Instance().BookRowExists(sourceName_, bookId_)) return;
  const std::wstring folder = BookFolder(sourceName_, bookId_, false);
  if (FolderExists(folder)) DeleteFolderTree(folder);
}

bool BookImporter::StoreImportedBook(const ImportedBookInfo& info) {
  if (bookId_.empty() || chapters_.empty()) return false;
  BookshelfDb& db = BookshelfDb::Instance();
  const std::wstring& source = sourceName_;
  const std::wstring& key = bookId_;
  // Rows never point at files that a crash could still take away.
  if (!FlushFileSystem(BookFolder(source, key, true))) return false;
  {
    BookshelfDb::ExclusiveTransaction transaction(db);
    if (!transaction.Started()) return false;
    // The earlier import of the same contents gives way only here, so that
    // a failure anywhere before keeps it whole.
    db.DeleteBookRows(source, key);
    if (db.BookRowExists(source, key)) return false;
    db.AddBookRow(source, key, L"", siteName_, title_);
    bool ok = db.BookRowExists(source, key) && db.SetBookDownloadState(source, key, 1) &&
              db.SetBookReadFlag(source, key, 0) && db.MarkBookComplete(source, key) &&
              db.MarkBookOnShelf(source, key) &&
              db.SetBookAddedTime(source, key, static_cast<int64_t>(std::time(nullptr))) &&
              db.SetBookUpdateTime(source, key) && db.SetBookZoom(source, key, 0);
    if (ok && !info.author.empty()) ok = db.SetBookAuthor(source, key, info.author);
    if (ok && !info.intro.empty()) ok = db.SetBookIntro(source, key, info.intro);
    if (ok && !info.extraInfo.empty()) ok = db.SetBookExtraInfo(source, key, info.extraInfo);
    ok = ok && db.StoreChapterList(chapters_);
    if (!ok || !transaction.Commit()) return false;
  }
  if (kind_ != kImportKindNoListPage) {
    // The page builder may reorder its copy; the stored rows keep this order.
    std::vector<ChapterRecord> listed = chapters_;
    BuildChapterListPage(listed, key, source);
  }
  BookRecord book;
  if (bookStored_ && db.LoadBook(source, key, book)) bookStored_(book);
  return true;
}

bool BookImporter::FailImport(const std::wstring& message) {
  DiscardUnstoredFiles();
  ReportResult(kImportFailed, message);
  return false;
}

bool BookImporter::CompleteImport(const ImportedBookInfo& info, const std::wstring& successText) {
  if (IsCancelled()) {
    DiscardUnstoredFiles();
    return false;
  }
  if (!StoreImportedBook(info)) return FailImport(kImportMessageFailed);
  ReportProgress(100, 100);
  ReportResult(kImportSucceeded, successText);
  return true;
}

namespace {

// A character that is no text: a control (tab and line ends are handled
// before), DEL, a C1 control, a surrogate (lone in a wide string) or one of
// the noncharacters U+FFFE and U+FFFF. A page has nothing to show for it.
bool IsNoText(wchar_t c) {
  const auto u = static_cast<uint32_t>(c);
  return u < 0x20 || (u >= 0x7F && u <= 0x9F) || (u >= 0xD800 && u <= 0xDFFF) || u == 0xFFFE ||
         u == 0xFFFF;
}

}  // namespace

std::wstring TextToChapterHtml(const std::wstring& text) {
  // One pass: HTML-escaped, line ends as breaks, blanks that would collapse
  // as non-breaking spaces.
  std::wstring out;
  out.reserve(text.size() + text.size() / 8);
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const wchar_t c = text[i];
    if (const wchar_t* entity = HtmlEntityFor(c)) {
      out += entity;
      continue;
    }
    switch (c) {
      case L'\r':
        if (i + 1 < n && text[i + 1] == L'\n') ++i;
        out += L"<br/>";
        break;
      case L'\n':
        out += L"<br/>";
        break;
      case L'\t':
        out += L"&nbsp;&nbsp;&nbsp;&nbsp;";
        break;
      case L' ':
        // A space after a space (or at a line's start) would collapse.
        if (out.empty() || out.back() == L' ' || out.back() == L'>') {
          out += L"&nbsp;";
        } else {
          out += L' ';
        }
        break;
      default:
        if (!IsNoText(c)) out += c;
    }
  }
  return out;
}

}  // namespace lumvel
