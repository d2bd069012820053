/*
 * Serves made-up books over HTTP and writes them as pages whose markup a site rule can extract. A
 * request goes to Serve, which records it, waits if its path is held, sleeps for the set delay,
 * then picks the page text, encodes it in the site's charset and may compress it. Page functions
 * return an empty string for something unknown, and Serve turns that into 404. Books, switches and
 * the request log are shared with the test thread under mutex_, which is not recursive: the page
 * functions lock it themselves, while FindBook and ChapterEntries expect it to be held.
 */
#include "tests/support/FakeNovelSite.h"

#include <chrono>
#include <thread>

#include "database/Database.h"
#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"
#include "tests/support/ZlibData.h"

namespace lumvel::test {

namespace {

constexpr uint32_t kGbkCodePage = 936;

// Copies one byte to one wide character, which is right for ASCII ids and paths but not for
// encoded text.
std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The length test comes first because the unsigned subtraction would wrap for a text shorter than
// the suffix.
bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

const wchar_t kCaptchaPage[] =
    L"<html><body><form action=\"/verify\"><p>\u8bf7\u8f93\u5165\u9a8c\u8bc1\u7801</p>"
    L"<img src=\"/captcha.png\"><input name=\"code\"></form></body></html>";

}  // namespace

FakeNovelSite::FakeNovelSite(std::wstring source, FakeCharset charset)
    : source_(std::move(source)), charset_(charset) {
  // Headers and body leave in separate writes; without this a kept-alive
  // connection waits for the peer's delayed acknowledgement between them.
  server_.Server().set_tcp_nodelay(true);
  // One pattern takes any GET path, so the choice of page is made in Serve, where unknown paths
  // are recorded too before they get 404.
  server_.Server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    Serve(request, response);
  });
  server_.Server().Post("/bookpost",
                        [this](const httplib::Request& request, httplib::Response& response) {
                          Serve(request, response);
                        });
}

FakeNovelSite::~FakeNovelSite() { Stop(); }

void FakeNovelSite::AddBook(const FakeBook& book) {
  std::lock_guard<std::mutex> guard(mutex_);
  books_.push_back(book);
}

void FakeNovelSite::AddPicture(const std::string& name, const std::string& bytes) {
  AddPictureAt("/pic/" + name, bytes);
}

void FakeNovelSite::AddPictureAt(const std::string& path, const std::string& bytes) {
  std::lock_guard<std::mutex> guard(mutex_);
  pictures_[path] = bytes;
}

void FakeNovelSite::AddChapter(const std::string& bookId, const FakeChapter& chapter) {
  std::lock_guard<std::mutex> guard(mutex_);
  // FindBook needs the lock taken above, and the pointer is used while it is held: another AddBook
  // could move the vector's elements.
  FakeBook* book = FindBook(bookId);
  if (book == nullptr) return;
  book->Chapters.push_back(chapter);
  // Keeps the latest chapter shown on the search and book pages in step with the grown list.
  book->LatestChapter = chapter.Title;
}

void FakeNovelSite::RedirectSearchTo(const std::string& bookId, const std::string& query) {
  std::lock_guard<std::mutex> guard(mutex_);
  redirectBookId_ = bookId;
  redirectQuery_ = query;
}

void FakeNovelSite::SetSearchStatus(int status) {
  std::lock_guard<std::mutex> guard(mutex_);
  searchStatus_ = status;
}

void FakeNovelSite::SetChapterListCaptcha(bool on) {
  std::lock_guard<std::mutex> guard(mutex_);
  captcha_ = on;
}

void FakeNovelSite::SetBookPageCaptcha(bool on) {
  std::lock_guard<std::mutex> guard(mutex_);
  bookCaptcha_ = on;
}

void FakeNovelSite::SetChapterListStatus(int status) {
  std::lock_guard<std::mutex> guard(mutex_);
  listStatus_ = status;
}

void FakeNovelSite::SetChapterStatus(const std::string& bookId, const std::string& chapterId,
                                     int status) {
  std::lock_guard<std::mutex> guard(mutex_);
  // BookPath builds the same key from the request path, so chapter "12" of book "7" is "7/12" here
  // and there.
  chapterStatus_[bookId + "/" + chapterId] = status;
}

void FakeNovelSite::SetServiceStatus(const std::string& status) {
  std::lock_guard<std::mutex> guard(mutex_);
  serviceStatus_ = status;
}

void FakeNovelSite::SetGzip(bool on) {
  std::lock_guard<std::mutex> guard(mutex_);
  gzip_ = on;
}

void FakeNovelSite::SetBrokenGzip(bool on) {
  std::lock_guard<std::mutex> guard(mutex_);
  brokenGzip_ = on;
}

// The delay is atomic, so Serve can read it without the mutex.
void FakeNovelSite::SetDelayMs(int ms) { delayMs_ = ms; }

void FakeNovelSite::HoldChapter(const std::string& bookId, const std::string& chapterId) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Must equal the request path exactly, because Serve compares the two. One path is held at a
  // time; a second call replaces the first.
  heldPath_ = "/book/" + bookId + "/" + chapterId + ".html";
}

void FakeNovelSite::ReleaseHeld() {
  {
    // The path is cleared under the mutex that the waiting handler checks it with, so the wake-up
    // cannot be missed. The notification follows after unlocking, when a woken handler can take
    // the mutex at once.
    std::lock_guard<std::mutex> guard(mutex_);
    heldPath_.clear();
  }
  heldReleased_.notify_all();
}

void FakeNovelSite::SetHitExtraLines(int n) {
  std::lock_guard<std::mutex> guard(mutex_);
  hitExtraLines_ = n;
}

bool FakeNovelSite::Start() { return server_.Start(); }

void FakeNovelSite::Stop() {
  // A handler waiting on a held chapter would otherwise have nothing to wake it while the server
  // shuts down.
  ReleaseHeld();
  server_.Stop();
}

std::string FakeNovelSite::Url(const std::string& path) const { return server_.Url(path); }

std::wstring FakeNovelSite::WideUrl(const std::string& path) const { return server_.WideUrl(path); }

const wchar_t* FakeNovelSite::AdvertisementText() {
  return L"\u672c\u7ad9\u6700\u65b0\u7f51\u5740 www.ad.example";
}

SiteRule FakeNovelSite::Rule() const {
  // The rule carries the site's base address with its port, which is why ServeBook starts the site
  // before it asks for the rule.
  return FakeSiteRule(source_, WideUrl(""), charset_ == FakeCharset::Utf8);
}

std::wstring FakeNovelSite::SearchPageText(const std::wstring& keyword) const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::wstring page = L"<html><head><meta charset=\"" +
                      std::wstring(charset_ == FakeCharset::Utf8 ? L"utf-8" : L"gbk") +
                      L"\"><title>Search</title></head><body>\n<ul class=\"hits\">\n";
  // Built once and put in front of each hit, none after the last: 3 extra lines and 2 hits give 6
  // filler lines.
  std::wstring filler;
  for (int i = 0; i < hitExtraLines_; ++i) {
    filler += L"<p class=\"filler\">\u7b80\u4ecb filler text " + IntToString(i) + L"</p>\n";
  }
  for (const FakeBook& book : books_) {
    // A book is left out when neither title nor author holds the keyword, ignoring case. An empty
    // keyword lists every book.
    if (!keyword.empty() && FindNoCase(book.Title, keyword) < 0 &&
        FindNoCase(book.Author, keyword) < 0) {
      continue;
    }
    const std::wstring id = Widen(book.Id);
    page += filler;
    page += L"<li class=\"hit\"><a class=\"name\" href=\"/book/" + id + L"/\">" + book.Title +
            L"</a><span class=\"author\">" + book.Author + L"</span>";
    // Without this link a client has to read the book page to learn the latest chapter.
    if (book.LatestInSearch && !book.LatestChapter.empty()) {
      page += L"<a class=\"latest\" href=\"/book/" + id + L"/last.html\">" + book.LatestChapter +
              L"</a>";
    }
    page += L"</li>\n";
  }
  return page + L"</ul>\n</body></html>";
}

std::wstring FakeNovelSite::BookPageText(const std::string& bookId) const {
  std::lock_guard<std::mutex> guard(mutex_);
  // Tested before the lookup, so an unknown book id gets the captcha page as well, not 404.
  if (bookCaptcha_) return kCaptchaPage;
  const FakeBook* book = FindBook(bookId);
  if (book == nullptr) return std::wstring();
  const std::wstring id = Widen(book->Id);
  // The default is a link to the separate list page. ListByRedirect is tested first, so it wins
  // over ListOnBookPage when both are set.
  std::wstring list = L"<a class=\"list\" href=\"/book/" + id + L"/list.html\">\u76ee\u5f55</a>\n";
  if (book->ListByRedirect) {
    list = L"<a class=\"list\" href=\"/book/" + id + L"/index.html\">\u76ee\u5f55</a>\n";
  } else if (book->ListOnBookPage) {
    // Absolute links, since this page lives under /book/ and the entries must lead to the chapters
    // whichever address the page was fetched from.
    list = L"<dl class=\"chapters\">\n" + ChapterEntries(*book, false) + L"</dl>\n";
  }
  return L"<html><head><title>" + book->Title +
         L"</title></head><body>\n<div class=\"info\">\n<h1>" + book->Title +
         L"</h1>\n<p class=\"author\">\u4f5c\u8005\uff1a<a href=\"/author\">" + book->Author +
         L"</a></p>\n<p class=\"status\">\u72b6\u6001\uff1a" + book->Status +
         L"</p>\n<p class=\"extra\">Updated &amp; checked</p>\n<div class=\"intro\">" +
         book->Intro + L"</div>\n<img class=\"cover\" src=\"/pic/cover-" + id +
         L".jpg\">\n<p class=\"latest\">\u6700\u65b0\uff1a<a href=\"/book/" + id +
         L"/last.html\">" + book->LatestChapter + L"</a></p>\n" + list + L"</div>\n</body></html>";
}

// Takes no lock: both callers already hold mutex_, and locking it again on the same thread is not
// allowed.
std::wstring FakeNovelSite::ChapterEntries(const FakeBook& book, bool relative) const {
  const std::wstring id = Widen(book.Id);
  std::wstring entries;
  for (const FakeChapter& chapter : book.Chapters) {
    const std::wstring chapterId = Widen(chapter.Id);
    // A relative link resolves against the list's own address: "3.html" on /lists/7/all.html
    // becomes /lists/7/3.html, which BookPath answers with the same chapter page as
    // /book/7/3.html.
    const std::wstring href =
        relative ? chapterId + L".html" : L"/book/" + id + L"/" + chapterId + L".html";
    entries += L"<dd><a href=\"" + href + L"\" data-id=\"" + chapterId + L"\">" + chapter.Title +
               L"</a></dd>\n";
  }
  return entries;
}

std::wstring FakeNovelSite::ChapterListText(const std::string& bookId) const {
  std::lock_guard<std::mutex> guard(mutex_);
  if (captcha_) return kCaptchaPage;
  const FakeBook* book = FindBook(bookId);
  if (book == nullptr) return std::wstring();
  // The form of the links follows the book's flag, not the address the list was requested by.
  return L"<html><body><h1>" + book->Title + L"</h1>\n<dl class=\"chapters\">\n" +
         ChapterEntries(*book, book->ListByRedirect) + L"</dl>\n</body></html>";
}

// An unknown book still gets a well-formed reply with an empty array. A book without chapters gets
// [7,"x"], and one with chapters has those two elements after them.
std::string FakeNovelSite::ServiceChapterListJson(const std::string& bookId) const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::string json = "{\"status\":\"" + serviceStatus_ + "\",\"zoom\":\"120\",\"chapters\":[";
  const FakeBook* book = FindBook(bookId);
  if (book != nullptr) {
    for (size_t i = 0; i < book->Chapters.size(); ++i) {
      const FakeChapter& chapter = book->Chapters[i];
      // The comma goes before each element but the first, so none trails when the loop ends.
      if (i > 0) json += ",";
      json += "{\"title\":\"" + WideToUtf8(chapter.Title) + "\",\"id\":\"" + chapter.Id + "\"}";
    }
    // Elements that are no chapter objects are passed over.
    json += std::string(book->Chapters.empty() ? "" : ",") + "7,\"x\"";
  }
  return json + "]}";
}

std::wstring FakeNovelSite::ChapterPageText(const std::string& bookId,
                                            const std::string& chapterId) const {
  std::lock_guard<std::mutex> guard(mutex_);
  const FakeBook* book = FindBook(bookId);
  if (book == nullptr) return std::wstring();
  for (const FakeChapter& chapter : book->Chapters) {
    if (chapter.Id != chapterId) continue;
    std::wstring body;
    bool first = true;
    // The advertisement is put after the first paragraph, inside the content block: text "A\nB" is
    // written as A, advertisement, B. Removing it is left to the reader of the page.
    for (const std::wstring& paragraph : SplitLines(chapter.Text)) {
      body += L"&nbsp;&nbsp;" + paragraph + L"<br/>\n";
      if (first) {
        body += L"<div class=\"ad\">" + std::wstring(AdvertisementText()) + L"</div>\n";
        first = false;
      }
    }
    for (const std::string& picture : chapter.Pictures) {
      body += L"<img src=\"/pic/" + Widen(picture) + L"\"><br/>\n";
    }
    // Unlike Pictures, these sources get no /pic/ prefix, so a relative one resolves against the
    // chapter page's address.
    for (const std::string& link : chapter.PictureLinks) {
      body += L"<img alt=\"\" src=\"" + Widen(link) + L"\"><br/>\n";
    }
    // The script sits in the content block and holds markup in a string, so an extractor has to
    // drop its text too, not just its tags.
    body += L"<script>var ad = '<b>x</b>';</script>\n";
    return L"<html><body><h1>" + chapter.Title + L"</h1>\n<div id=\"content\">\n" + body +
           L"</div>\n<div class=\"footer\">\u4e0a\u4e00\u7ae0 | \u4e0b\u4e00\u7ae0</div>\n"
           L"</body></html>";
  }
  return std::wstring();
}

std::vector<FakeRequest> FakeNovelSite::Requests() const {
  // Returns a copy, so a test can walk the list while new requests are still being recorded.
  std::lock_guard<std::mutex> guard(mutex_);
  return requests_;
}

size_t FakeNovelSite::CountRequests(const std::string& prefix) const {
  std::lock_guard<std::mutex> guard(mutex_);
  size_t count = 0;
  for (const FakeRequest& request : requests_) {
    // Searching backwards from position 0 can match at the start alone. This is a plain text
    // prefix: "/book/1" also counts "/book/12/", while "/book/1/" does not.
    if (request.Path.rfind(prefix, 0) == 0) ++count;
  }
  return count;
}

void FakeNovelSite::ClearRequests() {
  std::lock_guard<std::mutex> guard(mutex_);
  requests_.clear();
}

std::string FakeNovelSite::Encode(const std::wstring& text) const {
  return charset_ == FakeCharset::Utf8 ? WideToUtf8(text) : WideToCodePage(text, kGbkCodePage);
}

// The parameter is already percent-decoded but still in the site's charset, so a GBK site must
// convert it before it is compared with the wide titles.
std::wstring FakeNovelSite::DecodeParam(const std::string& bytes) const {
  if (charset_ == FakeCharset::Utf8) return Utf8ToWide(bytes);
  bool complete = false;
  return MultiByteToWideString(bytes.c_str(), kGbkCodePage, complete);
}

// The caller holds mutex_ for as long as it uses the result, which points into books_. With
// duplicate ids the first book added is found.
const FakeBook* FakeNovelSite::FindBook(const std::string& id) const {
  for (const FakeBook& book : books_) {
    if (book.Id == id) return &book;
  }
  return nullptr;
}

FakeBook* FakeNovelSite::FindBook(const std::string& id) {
  for (FakeBook& book : books_) {
    if (book.Id == id) return &book;
  }
  return nullptr;
}

// Writes status only for an error, so the caller presets it to 200. For "/book/7/12.html" the rest
// is "7/12.html", the book "7", the file "12.html" and the status key "7/12".
std::wstring FakeNovelSite::BookPath(const std::string& path, int& status) const {
  // /book/<id>/<file> and /lists/<id>/<file>
  const bool lists = path.rfind("/lists/", 0) == 0;
  // Skips "/lists/" (7 characters) or "/book/" (6).
  const std::string rest = path.substr(lists ? 7 : 6);
  const size_t slash = rest.find('/');
  const std::string bookId = rest.substr(0, slash);
  // With no slash after the id the file is empty, so "/book/7" is answered like "/book/7/".
  const std::string file = slash == std::string::npos ? "" : rest.substr(slash + 1);
  int listStatus = 200;
  int chapterStatus = 200;
  {
    // Copies both statuses in a scope of their own: the page functions called below lock the same
    // mutex, so it must be free again by then.
    std::lock_guard<std::mutex> guard(mutex_);
    listStatus = listStatus_;
    const auto found = chapterStatus_.find(bookId + "/" + file.substr(0, file.rfind('.')));
    if (found != chapterStatus_.end()) chapterStatus = found->second;
  }
  const bool list = lists ? file == "all.html" : file == "list.html";
  // Comes before the page is built, so a list error status wins over the captcha switch.
  if (list && listStatus != 200) {
    status = listStatus;
    return L"<html><body>Service unavailable</body></html>";
  }
  // A bare /lists/<id>/ has no page and ends as 404 in Serve.
  if (file.empty()) return lists ? std::wstring() : BookPageText(bookId);
  if (list) return ChapterListText(bookId);
  if (!EndsWith(file, ".html")) return std::wstring();
  // The status applies to the chapter under /lists/ as well, since the key holds no prefix.
  if (chapterStatus != 200) {
    status = chapterStatus;
    return L"<html><body>Internal error</body></html>";
  }
  // Cuts the 5 characters of ".html", so "12.html" asks for chapter "12".
  return ChapterPageText(bookId, file.substr(0, file.size() - 5));
}

void FakeNovelSite::Serve(const httplib::Request& request, httplib::Response& response) {
  FakeRequest record;
  record.Method = request.method;
  record.Path = request.path;
  // The query is taken from the raw target because the parsed parameters are already decoded.
  const size_t query = request.target.find('?');
  if (query != std::string::npos) record.Query = request.target.substr(query + 1);
  record.Referer = request.get_header_value("Referer");
  record.ClientTag = request.get_header_value("X-Lumvel-Client");
  // When a name is repeated in the request, the last value is the one kept.
  for (const auto& [name, value] : request.params) record.Params[name] = value;
  int status = 200;
  std::string redirectId;
  std::string redirectQuery;
  bool gzip = false;
  bool broken = false;
  {
    // The request is recorded before the hold and the delay, so a test can see it while its answer
    // is still pending. The search and gzip switches are copied here too; changing them later does
    // not affect this answer.
    std::lock_guard<std::mutex> guard(mutex_);
    requests_.push_back(record);
    status = searchStatus_;
    redirectId = redirectBookId_;
    redirectQuery = redirectQuery_;
    gzip = gzip_;
    broken = brokenGzip_;
  }
  {
    // Waiting gives up the mutex, so the test thread and other requests go on. A path that is not
    // held passes at once.
    std::unique_lock<std::mutex> lock(mutex_);
    heldReleased_.wait(lock, [&] { return heldPath_ != request.path; });
  }
  // Sleeps without the mutex, so delayed requests do not queue up behind one another.
  if (delayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_.load()));

  const std::string& path = request.path;
  std::wstring page;
  if (path == "/search") {
    // An error status wins over a redirect when both are switched on.
    if (status != 200) {
      response.status = status;
      response.set_content("<html><body>Internal error</body></html>", "text/html");
      return;
    }
    if (!redirectId.empty()) {
      response.set_redirect("/book/" + redirectId + "/" + redirectQuery);
      return;
    }
    page = SearchPageText(DecodeParam(request.get_param_value("kw")));
  } else if (path.rfind("/pic/", 0) == 0 || EndsWith(path, ".png") || EndsWith(path, ".jpg")) {
    // Handled ahead of the /book/ paths, so a picture at "/book/1/a.png" is found here instead of
    // being taken for a book page. Picture bytes leave as stored, with no charset conversion and
    // no gzip.
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = pictures_.find(path);
    if (found == pictures_.end()) {
      response.status = 404;
      return;
    }
    response.set_content(found->second, "image/png");
    return;
  } else if (path == "/bookpost") {
    // The book id comes from the posted form, which the server merges into the request's
    // parameters.
    page = BookPageText(request.get_param_value("id"));
  } else if (path == "/novel/chapters") {
    // Sent as UTF-8 whatever the site's charset, and not touched by the gzip switches.
    response.set_content(ServiceChapterListJson(request.get_param_value("book")),
                         "application/json");
    return;
  } else if (path == "/novel/chapter") {
    page = ChapterPageText(request.get_param_value("book"), request.get_param_value("chapter"));
  } else if (path.rfind("/book/", 0) == 0 && EndsWith(path, "/index.html")) {
    // Removes the 6 characters of "/book/" and the 11 of "/index.html": the 18 characters of
    // "/book/7/index.html" leave 1, the id "7". This branch must stay ahead of the general /book/
    // one, which would look for a chapter called "index".
    const std::string bookId = path.substr(6, path.size() - 6 - 11);
    response.set_redirect("/lists/" + bookId + "/all.html");
    return;
  } else if (path.rfind("/book/", 0) == 0 || path.rfind("/lists/", 0) == 0) {
    int pageStatus = 200;
    page = BookPath(path, pageStatus);
    // Error pages leave here, so they are sent uncompressed even with gzip on.
    if (pageStatus != 200) {
      response.status = pageStatus;
      response.set_content(Encode(page), "text/html");
      return;
    }
  }
  // An empty text stands for an unknown path, book or chapter.
  if (page.empty()) {
    response.status = 404;
    response.set_content("<html><body>Not found</body></html>", "text/html");
    return;
  }
  const std::string charset = charset_ == FakeCharset::Utf8 ? "utf-8" : "gbk";
  std::string bytes = Encode(page);
  // The broken switch works alone, without gzip being on as well.
  if (gzip || broken) {
    // In zlib's window bits, 15 is the largest window and adding 16 asks for a gzip wrapper in
    // place of the zlib one.
    bytes = ZlibCompress(bytes, 15 + 16);
    // Half the stream keeps the gzip header but loses the end of the data and the trailer: 400
    // bytes become 200.
    if (broken) bytes.resize(bytes.size() / 2);
    response.set_header("Content-Encoding", "gzip");
    // Not a text type: the server must not compress it once more.
    response.set_content(bytes, "application/octet-stream");
    return;
  }
  response.set_content(bytes, "text/html; charset=" + charset);
}

// Stops at the first failure and returns false; rows inserted before it are not taken back here.
bool WriteSiteRules(const std::wstring& path, const std::vector<SiteRule>& rules) {
  BookshelfDb db;
  // This first connection serves to create the file and its schema, and is closed before the
  // second one opens the same path.
  db.Open(path);
  if (!db.IsOpen()) return false;
  db.CreateSchema();
  db.Close();
  // The rows go in through a bare connection of their own.
  SqlDatabase raw;
  if (!raw.Open(path)) return false;
  std::wstring columns;
  std::wstring values;
  // Names and placeholders are built in one loop so that their order agrees. Both strings end in
  // ", ", which the sort column completes: columns a and b with sort column s give (a, b, s)
  // VALUES (:a, :b, :s).
  for (const SiteRuleColumn& column : kSiteRuleTextColumns) {
    columns += std::wstring(column.name) + L", ";
    values += L":" + std::wstring(column.name) + L", ";
  }
  const std::wstring sql = std::wstring(L"INSERT INTO ") + kSiteRuleTable + L" (" + columns +
                           kSiteRuleSortColumn + L") VALUES (" + values + L":" +
                           kSiteRuleSortColumn + L")";
  for (const SiteRule& rule : rules) {
    SqlStatement statement;
    // A new statement for each rule, so no binding is carried over from the row before.
    if (!statement.Prepare(raw.GetHandle(), sql)) return false;
    for (const SiteRuleColumn& column : kSiteRuleTextColumns) {
      // The column table pairs each name with a pointer to the SiteRule member that holds its
      // value, so a text column added there is written without a change here.
      if (!statement.BindText(L":" + std::wstring(column.name), rule.*column.field)) return false;
    }
    // The flag is stored as 1 or 0. The row is inserted by Step, which runs only after this last
    // binding has succeeded.
    if (!statement.BindInt(L":" + std::wstring(kSiteRuleSortColumn), rule.SortChapters ? 1 : 0) ||
        !statement.Step()) {
      return false;
    }
  }
  return true;
}

}  // namespace lumvel::test
