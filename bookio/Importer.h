#pragma once

// The importer family's base: a local book file (TXT, EPUB, PDF) becomes a
// bookshelf book of the local-import source with a chapter list, chapter
// files in the book's folder and a chapter-list page, readable through the
// same files and rows as a downloaded book. The import window creates one
// importer per file (CreateImporterForFile), sets itself as listener, calls
// Run on its worker thread and deletes the importer; it may Cancel from
// another thread.
//
// An import replaces an earlier import of a file with the same contents (the
// book's key is the digest of the file) only once it has everything: the
// chapter files are written first, then the old rows give way to the new
// ones inside one database transaction. A failed or cancelled import leaves
// the earlier book as it was.
//
// The importers know nothing of the cloud sync: an owner that wants the
// stored book recorded as a shelf change (the program: the sync client's
// SendBookChange with the added-book kind) sets a book-stored callback.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Records.h"
#include "foundation/Threads.h"

namespace lumvel {

class BookImporter;

// Told about one import; both operations run on the thread that runs Run.
class ImportProgressListener {
 public:
  // code 0: the book is stored, `value` is the importer's success text (TXT:
  // the file's path; EPUB and PDF: the chapter-list page's path). code 1:
  // the import failed, `value` is a message for the user.
  virtual void OnImportResult(BookImporter* importer, int32_t code, const std::wstring& value) = 0;
  // Progress as done/total (importer-specific units).
  virtual void OnImportProgress(BookImporter* importer, int32_t done, int32_t total) = 0;

 protected:
  ~ImportProgressListener() = default;
};

// Result codes of OnImportResult.
inline constexpr int32_t kImportSucceeded = 0;
inline constexpr int32_t kImportFailed = 1;

// Kinds of importer.
inline constexpr int32_t kImportKindPlain = 0;  // the base and the PDF importer
inline constexpr int32_t kImportKindTxt = 1;
inline constexpr int32_t kImportKindEpub = 2;
inline constexpr int32_t kImportKindNoListPage = 3;  // writes no chapter-list page

// The site title of every imported book; the reading window tells imported
// books apart by it.
inline constexpr wchar_t kLocalImportSiteTitle[] = L"本地导入";
// File-name suffixes that pick an importer (compared ignoring case).
inline constexpr wchar_t kEpubFileSuffix[] = L".epub";
inline constexpr wchar_t kPdfFileSuffix[] = L".pdf";
// Between the file's title and its extension in the book's title.
inline constexpr wchar_t kImportTitleSeparator[] = L".";

// Messages of failed imports.
inline constexpr wchar_t kImportMessageNoFile[] = L"导入文件不存在。";
inline constexpr wchar_t kImportMessageEmpty[] = L"文件内容为空";
inline constexpr wchar_t kImportMessageCancelled[] = L"导入已取消";
inline constexpr wchar_t kImportMessageFailed[] = L"导入书籍失败。";
inline constexpr wchar_t kImportMessageNotEpub[] = L"不是EPUB格式的文件";
inline constexpr wchar_t kImportMessageTooLarge[] = L"书籍文件过大";
inline constexpr wchar_t kImportMessagePdfUnreadable[] = L"无法打开PDF文件";
inline constexpr wchar_t kImportMessagePdfNeedsPassword[] = L"PDF文件需要密码";
inline constexpr wchar_t kImportMessageNoLibrary[] = L"PDF库无法启动";

// Told that an import has stored its book: the book's row as it now stands
// (read back after the commit and the chapter-list page), on the thread
// that runs Run, before the listener hears of the success.
using BookStoredCallback = std::function<void(const BookRecord& book)>;

// Book fields an importer found in the file besides its chapters; empty
// texts are not stored.
struct ImportedBookInfo {
  std::wstring author;
  std::wstring intro;
  std::wstring extraInfo;
};

class BookImporter {
 public:
  BookImporter() = default;
  virtual ~BookImporter() = default;
  BookImporter(const BookImporter&) = delete;
  BookImporter& operator=(const BookImporter&) = delete;

  // The whole import; its end is reported to the listener. The base does
  // nothing and returns false without telling the listener.
  virtual bool Run();

  // Copies of the book's source (the local-import source) and key (the
  // digest of the file's contents), by which the new book is opened.
  std::wstring GetSourceName() const { return sourceName_; }
  std::wstring GetBookId() const { return bookId_; }
  std::wstring GetTitle() const { return title_; }
  std::wstring GetSourcePath() const { return sourcePath_; }
  std::wstring GetChapterListPagePath() const { return chapterListPagePath_; }
  int32_t GetKind() const { return kind_; }
  // The chapters found so far, in reading order.
  const std::vector<ChapterRecord>& Chapters() const { return chapters_; }

  // Set by the owner after creation and before Run; not owned, may be null.
  void SetListener(ImportProgressListener* listener) { listener_ = listener; }
  // Set by the owner before Run; empty (the default): nobody is told.
  void SetBookStoredCallback(BookStoredCallback callback) { bookStored_ = std::move(callback); }
  // Asks a running import to stop at its next step; any thread. A cancelled
  // import stores nothing.
  void Cancel();
  bool IsCancelled();

  // Fills the common fields from the file's path (the factory's step):
  // title, source path, source and site names, the key (digest of the
  // contents; empty when the file cannot be read) and the chapter-list
  // page's path. Nothing is deleted: an earlier import of the same contents
  // stays until this one is stored.
  void FillCommonFields(const std::wstring& path);

 protected:
  explicit BookImporter(int32_t kind) : kind_(kind) {}

  void ReportResult(int32_t code, const std::wstring& value);
  void ReportProgress(int32_t done, int32_t total);
  // A new chapter record of this book: source, key, order key, title and
  // site name filled, other texts empty, flags false.
  ChapterRecord MakeChapter(const std::wstring& orderKey, const std::wstring& title) const;
  // The chapter file of an order key in the book's folder (created).
  std::wstring ChapterFilePath(const std::wstring& orderKey);
  // The book's folder, created on first use and kept for the run, so that
  // thousands of chapter files do not each look up the user and settings.
  const std::wstring& WritingFolder();

  // Flushes the book's files to disk, then replaces any earlier rows of the
  // book by the new book row and chapter rows in one exclusive transaction: book row with a new id,
  // downloaded, unread, complete, on the shelf, added and updated now, default zoom, and the
  // non-empty texts of `info`. False, with the earlier rows untouched, when any statement fails or
  // there are no chapters. Then writes the chapter-list page (unless the kind suppresses it) and
  // hands the stored row to the book-stored callback.
  bool StoreImportedBook(const ImportedBookInfo& info);

  // The end of every import once its files are written: nothing is stored
  // and nobody told when it was cancelled; otherwise StoreImportedBook,
  // then 100 of 100 and success with `successText`, or the general failure.
  // Files of a book that was not stored are removed.
  bool CompleteImport(const ImportedBookInfo& info, const std::wstring& successText);

  // Writes one chapter file (UTF-8); false when the write fails.
  bool WriteChapterFile(const std::wstring& orderKey, const std::wstring& markup);
  // Writes one file of the book (a chapter, a picture), flushed to disk
  // together with the others when the book is stored. In a book folder that
  // was empty when the run began nothing refers to the files yet, so they
  // are created in place; elsewhere each replaces its old copy whole.
  bool WriteBookFile(const std::wstring& path, const std::string& bytes);

  // Removes what the import wrote (DiscardUnstoredFiles), reports the
  // failure with `message` and gives false.
  bool FailImport(const std::wstring& message);

  // Removes the book folder after a failed or cancelled import when no
  // earlier import of the book is stored (its files would be orphans).
  void DiscardUnstoredFiles();

  std::vector<ChapterRecord> chapters_;
  std::wstring title_;
  std::wstring sourcePath_;
  std::wstring sourceName_;
  std::wstring bookId_;
  std::wstring siteName_;
  std::wstring chapterListPagePath_;
  int32_t kind_ = kImportKindPlain;

 private:
  ImportProgressListener* listener_ = nullptr;
  BookStoredCallback bookStored_;
  std::wstring writingFolder_;
  bool freshFolder_ = false;  // writingFolder_ held nothing at first use
  CriticalSection lock_;
  bool cancelled_ = false;
};

// Plain text as chapter markup: the text escaped, every line break (CR LF,
// LF or CR) a <br/>, runs of spaces kept as no-break spaces and a tab as
// four, so that a page shows the text as it reads. Characters that are no
// text (other controls, C1 controls, surrogates, U+FFFE, U+FFFF) are
// dropped.
std::wstring TextToChapterHtml(const std::wstring& text);

}  // namespace lumvel
