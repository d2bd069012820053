#pragma once

// A fake novel site on 127.0.0.1 (cpp-httplib), with the SiteRule that reads
// it. Pages are written in the site's charset (UTF-8 or GBK):
//   /search?kw=<keyword>&t=<kind>   result list of the books whose title holds
//                                   the keyword (a hit may lack its latest
//                                   chapter, so its book page must be read)
//   /book/<id>/                     information page (title, author, intro,
//                                   status, cover, latest chapter, list link)
//   /book/<id>/list.html            chapter list, entries in the given order
//   /book/<id>/<chapter>.html       chapter page with an advertisement line
//                                   and its pictures
//   /pic/<name>                     picture bytes (and any path given to
//                                   AddPictureAt)
//   POST /bookpost (form id=<id>)   information page of a book addressed by
//                                   a post body
//   /lists/<id>/all.html            chapter list of a book with ListByRedirect,
//                                   reached from /book/<id>/index.html by 302;
//                                   its chapter links are relative
//   /novel/chapters?book=<id>       the service's JSON chapter list, and
//   /novel/chapter?book=&chapter=   a chapter page, for a site that plays the
//                                   service's own source (its site base)
// Behaviours a test can switch on: the search redirects straight to one
// book's page, the search answers 500, the chapter lists or book pages are
// captcha pages, the chapter lists answer an error status, one chapter
// answers an error status, pages are sent gzip-compressed (or as a broken
// gzip stream), and every answer is delayed. Every request received is
// recorded.

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "database/SiteRule.h"
#include "tests/support/FakeSiteRule.h"
#include "tests/support/HttpTestServer.h"

namespace lumvel::test {

struct FakeChapter {
  std::string Id;
  std::wstring Title;
  std::wstring Text;                  // paragraphs separated by "\n"
  std::vector<std::string> Pictures;  // names served under /pic/
  // Picture sources written into the page as they stand (relative links).
  std::vector<std::string> PictureLinks;
};

struct FakeBook {
  std::string Id;
  std::wstring Title;
  std::wstring Author;
  std::wstring Intro;
  std::wstring Status;
  std::wstring LatestChapter;
  bool LatestInSearch = true;   // false: the hit lacks it; the book page has it
  bool ListOnBookPage = false;  // the information page holds the list, no list link
  bool ListByRedirect = false;  // the list link is redirected to /lists/<id>/all.html
  std::vector<FakeChapter> Chapters;
};

enum class FakeCharset { Utf8, Gbk };

// One request the site received.
struct FakeRequest {
  std::string Method;
  std::string Path;
  std::string Query;  // as sent, still encoded
  std::string Referer;
  std::string ClientTag;
  std::map<std::string, std::string> Params;  // decoded bytes
};

class FakeNovelSite {
 public:
  // A site named `source` (its rule's Source) with the given page charset.
  FakeNovelSite(std::wstring source, FakeCharset charset);
  ~FakeNovelSite();
  FakeNovelSite(const FakeNovelSite&) = delete;
  FakeNovelSite& operator=(const FakeNovelSite&) = delete;

  // Books and pictures; add them before or after Start.
  void AddBook(const FakeBook& book);
  void AddPicture(const std::string& name, const std::string& bytes);
  // A picture served at `path` ("/book/1/a.png").
  void AddPictureAt(const std::string& path, const std::string& bytes);
  // Appends a chapter to a book's list (the list grows between downloads).
  void AddChapter(const std::string& bookId, const FakeChapter& chapter);

  // Behaviours.
  // The search answers 302 to /book/<id>/ followed by `query` ("?..." or
  // ""); an empty id turns it off.
  void RedirectSearchTo(const std::string& bookId, const std::string& query = "");
  void SetSearchStatus(int status);  // 200 is normal
  void SetChapterListCaptcha(bool on);
  void SetBookPageCaptcha(bool on);
  void SetChapterListStatus(int status);  // 200 is normal
  // The chapter page answers `status` (200 is normal again).
  void SetChapterStatus(const std::string& bookId, const std::string& chapterId, int status);
  // The status text of the service's chapter-list reply ("ok" is normal).
  void SetServiceStatus(const std::string& status);
  void SetGzip(bool on);         // pages sent with Content-Encoding gzip
  void SetBrokenGzip(bool on);   // ... and cut short, so they cannot decode
  void SetDelayMs(int ms);       // before every answer
  void SetHitExtraLines(int n);  // filler lines around every hit (bigger pages)
  // The chapter page's request is recorded, then its answer waits until
  // ReleaseHeld() or Stop(): a test can stop a client with that request in
  // flight and know no later one was sent.
  void HoldChapter(const std::string& bookId, const std::string& chapterId);
  void ReleaseHeld();

  // Binds a port and serves; false when it cannot.
  bool Start();
  void Stop();

  // "http://127.0.0.1:<port>" + path, narrow and wide.
  std::string Url(const std::string& path) const;
  std::wstring WideUrl(const std::string& path) const;

  // The rule that reads this site's pages.
  SiteRule Rule() const;
  const std::wstring& Source() const { return source_; }

  // The page texts as the site writes them (before encoding), for tests
  // that run extraction without a request.
  std::wstring SearchPageText(const std::wstring& keyword) const;
  std::wstring BookPageText(const std::string& bookId) const;
  std::wstring ChapterListText(const std::string& bookId) const;
  // The service's JSON chapter list of a book (UTF-8), with a zoom of 120.
  std::string ServiceChapterListJson(const std::string& bookId) const;
  std::wstring ChapterPageText(const std::string& bookId, const std::string& chapterId) const;
  // The advertisement line every chapter page carries (the rule removes it).
  static const wchar_t* AdvertisementText();

  std::vector<FakeRequest> Requests() const;
  // Requests whose path starts with `prefix`.
  size_t CountRequests(const std::string& prefix) const;
  void ClearRequests();

 private:
  void Serve(const httplib::Request& request, httplib::Response& response);
  std::string Encode(const std::wstring& text) const;
  std::wstring DecodeParam(const std::string& bytes) const;
  const FakeBook* FindBook(const std::string& id) const;
  FakeBook* FindBook(const std::string& id);
  std::wstring ChapterEntries(const FakeBook& book, bool relative) const;
  // The page's text and status for a path that names a book's page.
  std::wstring BookPath(const std::string& path, int& status) const;

  std::wstring source_;
  FakeCharset charset_;
  HttpTestServer server_;
  mutable std::mutex mutex_;
  std::vector<FakeBook> books_;
  std::map<std::string, std::string> pictures_;
  std::vector<FakeRequest> requests_;
  std::string redirectBookId_;
  std::string redirectQuery_;
  int searchStatus_ = 200;
  bool captcha_ = false;
  bool bookCaptcha_ = false;
  int listStatus_ = 200;
  std::map<std::string, int> chapterStatus_;  // "<book>/<chapter>" -> status
  std::string serviceStatus_ = "ok";
  bool gzip_ = false;
  bool brokenGzip_ = false;
  int hitExtraLines_ = 0;
  std::atomic<int> delayMs_{0};
  std::string heldPath_;
  std::condition_variable heldReleased_;
};

// Writes `rules` as the rows of the rules table of the database file at
// `path` (created with the whole schema when missing), after the rows that
// are there. False when the file cannot be opened or a row not stored.
bool WriteSiteRules(const std::wstring& path, const std::vector<SiteRule>& rules);

}  // namespace lumvel::test
