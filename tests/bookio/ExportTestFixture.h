#pragma once

// A fresh data folder and bookshelf database for the export tests, the
// fixture book of tests/fixtures/export/downloaded installed into it the way
// the download road leaves a book, and the outside checks of what the
// exporters write (epubcheck, unzip, Python's zipfile).

#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bookio/Exporter.h"
#include "database/BookPaths.h"
#include "database/Database.h"
#include "foundation/Encoding.h"
#include "foundation/FileSystem.h"
#include "foundation/Json.h"
#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"
#include "tests/support/TempDir.h"

namespace lumvel::test {

inline std::filesystem::path ExportFixturePath(const std::string& name) {
  return std::filesystem::path(LUMVEL_SOURCE_DIR) / "tests/fixtures" / name;
}

inline std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Standard output and error of a shell command, and its exit code.
inline std::string RunCapture(const std::string& command, int* exitCode = nullptr) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  const int status = pclose(pipe);
  if (exitCode != nullptr) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// epubcheck's verdict: clean means it ran and reported neither an error nor
// a warning (nor a fatal error or usage message).
struct EpubcheckResult {
  bool clean = false;
  std::string output;
};

inline EpubcheckResult RunEpubcheck(const std::filesystem::path& epub) {
  EpubcheckResult result;
  int exitCode = -1;
  result.output =
      RunCapture("java -jar /usr/share/java/epubcheck.jar " + ShellQuote(epub.string()), &exitCode);
  result.clean = exitCode == 0 &&
                 result.output.find("No errors or warnings detected") != std::string::npos &&
                 result.output.find("WARNING") == std::string::npos &&
                 result.output.find("ERROR") == std::string::npos &&
                 result.output.find("FATAL") == std::string::npos;
  return result;
}

inline bool UnzipTestPasses(const std::filesystem::path& archive, std::string* output = nullptr) {
  int exitCode = -1;
  const std::string text = RunCapture("unzip -t " + ShellQuote(archive.string()), &exitCode);
  if (output != nullptr) *output = text;
  return exitCode == 0;
}

// An archive as Python's zipfile reads it: entries in order with their
// storage method, and their bytes.
struct ArchiveEntry {
  std::string name;  // UTF-8
  int method = -1;   // 0 stored, 8 deflated
  std::string bytes;
};

inline std::vector<ArchiveEntry> ReadArchive(const std::filesystem::path& archive) {
  const std::string script =
      "import sys, zipfile, json, base64\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "print(json.dumps([[i.filename, i.compress_type, base64.b64encode(z.read(i)).decode()]"
      " for i in z.infolist()]))\n";
  const std::string text =
      RunCapture("python3 -c " + ShellQuote(script) + " " + ShellQuote(archive.string()));
  Json::Value root;
  std::vector<ArchiveEntry> entries;
  EXPECT_TRUE(ParseJson(text, root) && root.isArray()) << text;
  if (!root.isArray()) return entries;
  for (const Json::Value& row : root) {
    ArchiveEntry entry;
    entry.name = row[0].asString();
    entry.method = row[1].asInt();
    entry.bytes = Base64DecodeText(row[2].asString());
    entries.push_back(std::move(entry));
  }
  return entries;
}

inline const ArchiveEntry* FindEntry(const std::vector<ArchiveEntry>& entries,
                                     const std::string& name) {
  for (const ArchiveEntry& entry : entries) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// Files of this process cannot grow beyond `bytes` while the object lives:
// a write past the limit fails as on a full disk (EFBIG instead of SIGXFSZ).
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved_;
    limited.rlim_cur = bytes;
    active_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~ScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, oldHandler_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
  bool Active() const { return active_; }

 private:
  struct rlimit saved_ {};
  void (*oldHandler_)(int) = nullptr;
  bool active_ = false;
};

// Names in a folder, sorted.
inline std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Records every progress call and can set the cancel flag at one chapter.
class ProgressRecorder : public ExportProgressListener {
 public:
  struct Call {
    int32_t number;
    int32_t count;
    std::wstring title;
  };
  void OnExportProgress(BookExporter* exporter, int32_t number, int32_t count,
                        const std::wstring& title) override {
    EXPECT_NE(exporter, nullptr);
    calls.push_back({number, count, title});
    if (number == cancelAt) cancel.store(true);
  }
  std::vector<Call> calls;
  int32_t cancelAt = -1;
  std::atomic<bool> cancel{false};
};

// The book of tests/fixtures/export/downloaded as it lies in the data folder.
struct InstalledBook {
  std::wstring source;
  std::wstring bookId;
  std::wstring title;
  std::wstring folder;  // BookFolder, with its trailing separator
  std::vector<ChapterRecord> chapters;
};

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BookshelfDb::Instance().Open(PathFromNative((dir_ / "shelf.db").string()));
    ASSERT_TRUE(BookshelfDb::Instance().IsOpen());
    BookshelfDb::Instance().CreateSchema();
    std::filesystem::create_directories(out_);
    std::filesystem::create_directories(temp_);
  }
  void TearDown() override { BookshelfDb::Instance().Close(); }

  std::wstring OutputFolder() const { return PathFromNative(out_.string()); }

  // Stores the fixture book's rows and writes its files as the downloader
  // does: chapter files and pictures under their digest names, the cover,
  // the chapter-list page.
  InstalledBook InstallDownloadedBook() {
    const std::filesystem::path base = ExportFixturePath("export/downloaded");
    Json::Value root;
    EXPECT_TRUE(ParseJson(ReadFileBytes(base / "book.json"), root));
    const Json::Value& row = root["book"];
    auto text = [](const Json::Value& value) { return Utf8ToWide(value.asString()); };
    BookRecord book;
    book.Uuid = text(row["Uuid"]);
    book.Source = text(row["Source"]);
    book.SiteTitle = text(row["SiteTitle"]);
    book.BookId = text(row["BookId"]);
    book.PageUrl = text(row["PageUrl"]);
    book.ChapterListUrl = text(row["ChapterListUrl"]);
    book.Title = text(row["Title"]);
    book.Author = text(row["Author"]);
    book.Intro = text(row["Intro"]);
    book.CoverUrl = text(row["CoverUrl"]);
    book.LatestChapterTitle = text(row["LatestChapterTitle"]);
    book.DownloadState = row["DownloadState"].asInt();
    book.OnShelf = static_cast<uint8_t>(row["OnShelf"].asInt());
    EXPECT_TRUE(BookshelfDb::Instance().StoreBook(book));

    InstalledBook installed;
    installed.source = book.Source;
    installed.bookId = book.BookId;
    installed.title = book.Title;
    installed.folder = BookFolder(book.Source, book.BookId, true);

    std::map<std::string, std::wstring> assets;
    for (const Json::Value& picture : root["pictures"]) {
      const std::wstring path = BookAssetFilePath(book.Source, book.BookId, text(picture["url"]));
      EXPECT_TRUE(
          WriteFileBytes(PathToNative(path), ReadFileBytes(base / picture["file"].asString())));
      assets[picture["url"].asString()] = path;
    }
    std::vector<ChapterRecord> chapters;
    for (const Json::Value& entry : root["chapters"]) {
      ChapterRecord chapter;
      chapter.Source = book.Source;
      chapter.BookId = book.BookId;
      chapter.ChapterId = text(entry["ChapterId"]);
      chapter.ChapterName = text(entry["ChapterName"]);
      chapter.ChapterUrl = book.PageUrl + chapter.ChapterId + L".html";
      chapter.ContentSource = book.Source;
      chapters.push_back(chapter);
      if (!entry.isMember("file")) continue;
      std::string content = ReadFileBytes(base / entry["file"].asString());
      for (const auto& [url, path] : assets) {
        const std::string marker = "{asset:" + url + "}";
        for (size_t at = content.find(marker); at != std::string::npos;
             at = content.find(marker, at))
          content.replace(at, marker.size(), WideToUtf8(path));
      }
      const std::wstring file = BookItemFilePath(book.Source, book.BookId, chapter.ChapterId);
      EXPECT_TRUE(WriteFileBytes(PathToNative(file), content));
    }
    EXPECT_TRUE(BookshelfDb::Instance().StoreChapterList(chapters));
    EXPECT_TRUE(WriteFileBytes(PathToNative(BookCoverPath(book.Source, book.BookId)),
                               ReadFileBytes(base / root["cover"].asString())));
    EXPECT_TRUE(WriteFileBytes(PathToNative(ChapterListPagePath(book.Source, book.BookId)),
                               ReadFileBytes(base / root["chapterListPage"].asString())));
    BookshelfDb::Instance().LoadChapters(book.Source, book.BookId, installed.chapters);
    return installed;
  }

  TempDir dir_;
  ScopedEnv data_{"XDG_DATA_HOME", (dir_ / "data").string()};
  ScopedEnv config_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
  // Work folders go to a temporary folder of this test alone.
  std::filesystem::path temp_ = dir_ / "tmp";
  ScopedEnv tmpdir_{"TMPDIR", temp_.string()};
  std::filesystem::path out_ = dir_ / "out";
};

}  // namespace lumvel::test
