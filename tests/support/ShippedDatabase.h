#pragma once

// A database file as the build ships it (every table of the schema, a data
// version, site rules), for the tests of the data upgrade and the updater.
// Header only: the suites that include it link the database library.

#include <filesystem>
#include <string>
#include <vector>

#include "database/Database.h"
#include "database/SqliteStatement.h"
#include "foundation/TextConvert.h"

namespace lumvel::test {

// One site rule with the two address templates that the upgrade rebuilds.
struct TestRule {
  std::wstring source;
  std::wstring title;
  std::wstring bookPageUrl;     // with {{book_id}}
  std::wstring chapterListUrl;  // with {{book_id}} and {{url_key}}
};

// The rules the upgrade tests ship: the templates of tools/make-upgrade-fixtures.py.
inline std::vector<TestRule> NewSiteRules() {
  return {{L"alpha", L"Alpha Site", L"https://new.example/a/{{book_id}}",
           L"https://new.example/a/{{book_id}}/{{url_key}}/list"},
          {L"beta", L"Beta Site", L"https://new.example/b/{{book_id}}",
           L"https://new.example/b/{{book_id}}/index"}};
}

// Writes the file at `path` (replacing one there); false on any failure.
inline bool MakeShippedDatabase(const std::filesystem::path& path, int version,
                                const std::vector<TestRule>& rules) {
  std::error_code error;
  std::filesystem::remove(path, error);
  std::wstring wide;
  Utf8ToUtf16(path.string().c_str(), wide);
  BookshelfDb db;
  db.Open(wide);
  if (!db.IsOpen()) return false;
  db.CreateSchema();
  db.SetDataVersion(std::to_wstring(version));
  // The rules go in through a bare connection of their own.
  SqlDatabase raw;
  if (!raw.Open(wide)) return false;
  for (const TestRule& rule : rules) {
    SqlStatement insert;
    if (!insert.Prepare(raw.GetHandle(),
                        L"INSERT INTO Rules (Source, SiteTitle, BookPageUrl, ChapterListUrl, "
                        L"SortChapters) VALUES (:Source, :SiteTitle, :BookPageUrl, "
                        L":ChapterListUrl, 1)") ||
        !insert.BindText(L":Source", rule.source) || !insert.BindText(L":SiteTitle", rule.title) ||
        !insert.BindText(L":BookPageUrl", rule.bookPageUrl) ||
        !insert.BindText(L":ChapterListUrl", rule.chapterListUrl) || !insert.Step())
      return false;
  }
  return db.GetDataVersion() == std::to_wstring(version);
}

}  // namespace lumvel::test
