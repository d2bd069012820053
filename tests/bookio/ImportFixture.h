#pragma once

// A bookshelf of its own for import tests: data and configuration folders
// in a temporary folder, the global database object open on a fresh file,
// a listener that records what an importer reports, and readers for the
// chapter files an import leaves in the book folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bookio/Importer.h"
#include "bookio/ImporterFactory.h"
#include "database/BookPaths.h"
#include "database/Database.h"
#include "database/SourceNames.h"
#include "foundation/FileSystem.h"
#include "foundation/TextConvert.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestText.h"

namespace lumvel::test {

inline std::wstring Wide(const std::filesystem::path& path) {
  return PathFromNative(path.string());
}

// A committed fixture of tests/fixtures/import.
inline std::filesystem::path ImportFixture(const std::string& name) {
  return std::filesystem::path(LUMVEL_SOURCE_DIR) / "tests" / "fixtures" / "import" / name;
}

class RecordingListener : public ImportProgressListener {
 public:
  struct Result {
    int32_t code = -1;
    std::wstring value;
  };

  void OnImportResult(BookImporter*, int32_t code, const std::wstring& value) override {
    results.push_back({code, value});
  }
  void OnImportProgress(BookImporter* importer, int32_t done, int32_t total) override {
    progress.emplace_back(done, total);
    if (onProgress) onProgress(importer, done, total);
  }

  std::vector<Result> results;
  std::vector<std::pair<int32_t, int32_t>> progress;
  std::function<void(BookImporter*, int32_t, int32_t)> onProgress;
};

class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BookshelfDb::Instance().Open(Wide(dir_ / "shelf.db"));
    ASSERT_TRUE(BookshelfDb::Instance().IsOpen());
    BookshelfDb::Instance().CreateSchema();
  }
  void TearDown() override { BookshelfDb::Instance().Close(); }

  // Copies a fixture into the test's folder (under another name when
  // given) and gives its path.
  std::wstring Copy(const std::string& fixture, const std::string& as = "") {
    const auto target = dir_ / "in" / (as.empty() ? fixture : as);
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(ImportFixture(fixture), target,
                               std::filesystem::copy_options::overwrite_existing);
    return Wide(target);
  }
  // Writes a book file of the test's own.
  std::wstring Make(const std::string& name, const std::string& bytes) {
    const auto target = dir_ / "in" / name;
    EXPECT_TRUE(WriteFileBytes(target, bytes));
    return Wide(target);
  }

  // Runs the importer of `path` with the listener (cleared first) and
  // expects success.
  std::unique_ptr<BookImporter> Import(const std::wstring& path) {
    listener_ = RecordingListener{};
    std::unique_ptr<BookImporter> importer = CreateImporterForFile(path);
    importer->SetListener(&listener_);
    EXPECT_TRUE(importer->Run());
    return importer;
  }

  // Runs the importer of `path` and expects one report: failure with
  // `message`.
  void ExpectImportFails(const std::wstring& path, const std::wstring& message) {
    listener_ = RecordingListener{};
    std::unique_ptr<BookImporter> importer = CreateImporterForFile(path);
    importer->SetListener(&listener_);
    EXPECT_FALSE(importer->Run());
    ASSERT_EQ(listener_.results.size(), 1u);
    EXPECT_EQ(listener_.results[0].code, kImportFailed);
    EXPECT_EQ(Narrow(listener_.results[0].value), Narrow(message));
  }
  // No book at all on the shelf.
  static void ExpectNoBooks() {
    std::vector<BookRecord> books;
    BookshelfDb::Instance().LoadAllBooks(books);
    EXPECT_TRUE(books.empty());
  }

  // The chapter file of a chapter of a local book, as text ("" when the
  // file is missing).
  static std::wstring ChapterText(const std::wstring& bookId, const std::wstring& chapterId) {
    const std::wstring path = BookItemFilePath(kLocalImportSourceName, bookId, chapterId);
    return Utf8ToWide(ReadFileBytes(PathToNative(path)));
  }
  static std::vector<ChapterRecord> StoredChapters(const std::wstring& bookId) {
    std::vector<ChapterRecord> chapters;
    BookshelfDb::Instance().LoadChapters(kLocalImportSourceName, bookId, chapters);
    return chapters;
  }
  static bool StoredBook(const std::wstring& bookId, BookRecord& book) {
    return BookshelfDb::Instance().LoadBook(kLocalImportSourceName, bookId, book);
  }
  static std::wstring Folder(const std::wstring& bookId) {
    return BookFolder(kLocalImportSourceName, bookId, false);
  }

  TempDir dir_;
  ScopedEnv data_{"XDG_DATA_HOME", (dir_ / "data").string()};
  ScopedEnv config_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
  RecordingListener listener_;
};

}  // namespace lumvel::test
