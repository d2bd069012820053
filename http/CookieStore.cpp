/*
 * Holds cookies in one vector, picks those that go with a request, and mirrors the ones with a
 * future expiry into a tab-separated file. A Set-Cookie line is parsed into a Cookie, which then
 * replaces its earlier twin; a request URL is split and tested against the held cookies by expiry,
 * scheme, domain and path. The public store methods take lock_ and call LoadLocked before they
 * touch cookies_, because SaveLocked rewrites the whole file from that vector.
 */
#include "http/CookieStore.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <limits>
#include <sstream>

#include "foundation/AppFolders.h"
#include "foundation/FileSystem.h"
#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"
#include "http/CurlSession.h"

namespace lumvel {

namespace {

const wchar_t kCookieFileName[] = L"cookies.txt";
const wchar_t kBlanks[] = L" \t";

std::wstring Lowered(std::wstring text) {
  MakeLower(text);
  return text;
}

std::wstring Trimmed(std::wstring text) {
  TrimLeft(text, kBlanks);
  TrimRight(text, kBlanks);
  return text;
}

// Strips the brackets of a form such as "[::1]" first, because inet_pton reads only the bare
// address.
bool IsIpAddress(const std::wstring& host) {
  std::string narrow = WideToUtf8(host);
  if (narrow.size() >= 2 && narrow.front() == '[' && narrow.back() == ']') {
    narrow = narrow.substr(1, narrow.size() - 2);
  }
  unsigned char address[16];
  return inet_pton(AF_INET, narrow.c_str(), address) == 1 ||
         inet_pton(AF_INET6, narrow.c_str(), address) == 1;
}

// Covers tab and newline, which inside a name or value would break the field and line layout of
// the cookie file.
bool HasControlCharacter(const std::wstring& text) {
  return std::any_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x20 || c == 0x7F; });
}

// The directory of a request path (RFC 6265 default-path).
std::wstring DefaultPath(const std::wstring& requestPath) {
  if (requestPath.empty() || requestPath[0] != L'/') return L"/";
  // "/a/b" gives "/a" without a trailing slash; "/a" has its only slash at index 0 and gives "/".
  size_t slash = requestPath.rfind(L'/');
  if (slash == 0) return L"/";
  return requestPath.substr(0, slash);
}

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

bool SameCookie(const Cookie& a, const Cookie& b) {
  return a.Name == b.Name && a.Domain == b.Domain && a.Path == b.Path;
}

}  // namespace

bool CookieDomainMatches(const std::wstring& host, const std::wstring& domain) {
  std::wstring h = Lowered(host);
  std::wstring d = Lowered(domain);
  if (!d.empty() && d[0] == L'.') d.erase(0, 1);
  if (h.empty() || d.empty()) return false;
  if (h == d) return true;
  // The host needs at least one character and a dot before the domain; this also keeps the
  // subtractions below from wrapping.
  if (h.size() <= d.size() + 1) return false;
  if (h.compare(h.size() - d.size(), d.size(), d) != 0) return false;
  // For the domain "example.com", "a.example.com" has a dot before the suffix and passes, while
  // "badexample.com" has a 'd' there and fails.
  if (h[h.size() - d.size() - 1] != L'.') return false;
  return !IsIpAddress(h);
}

bool CookiePathMatches(const std::wstring& requestPath, const std::wstring& cookiePath) {
  std::wstring path = requestPath.empty() ? L"/" : requestPath;
  if (cookiePath.empty() || path == cookiePath) return true;
  // A request path shorter than the cookie's fails here and an equal one has already returned, so
  // the index used below lies inside the path.
  if (path.compare(0, cookiePath.size(), cookiePath) != 0) return false;
  // The cookie path "/docs" covers "/docs/a" but not "/docsx".
  return cookiePath.back() == L'/' || path[cookiePath.size()] == L'/';
}

bool ParseSetCookieLine(const std::wstring& line, const std::wstring& host,
                        const std::wstring& requestPath, int64_t now, Cookie& cookie) {
  std::vector<std::wstring> tokens;
  size_t begin = 0;
  for (;;) {
    size_t semicolon = line.find(L';', begin);
    tokens.push_back(
        line.substr(begin, semicolon == std::wstring::npos ? semicolon : semicolon - begin));
    if (semicolon == std::wstring::npos) break;
    begin = semicolon + 1;
  }
  const std::wstring& pair = tokens.front();
  size_t equals = pair.find(L'=');
  if (equals == std::wstring::npos) return false;
  Cookie result;
  result.Name = Trimmed(pair.substr(0, equals));
  result.Value = Trimmed(pair.substr(equals + 1));
  if (result.Name.empty() || HasControlCharacter(result.Name) ||
      HasControlCharacter(result.Value)) {
    return false;
  }
  result.Domain = Lowered(host);
  result.Path = DefaultPath(requestPath);

  bool haveMaxAge = false;
  for (size_t i = 1; i < tokens.size(); ++i) {
    std::wstring token = tokens[i];
    size_t eq = token.find(L'=');
    // Without a '=', eq is npos and substr takes the whole token, which is how a bare "Secure" is
    // recognised.
    std::wstring name = Lowered(Trimmed(token.substr(0, eq)));
    std::wstring value = eq == std::wstring::npos ? std::wstring() : Trimmed(token.substr(eq + 1));
    if (name == L"domain") {
      std::wstring domain = Lowered(value);
      if (!domain.empty() && domain[0] == L'.') domain.erase(0, 1);
      if (domain.empty()) continue;
      // Without a public-suffix list, a bare top-level name is refused.
      if (!CookieDomainMatches(host, domain)) return false;
      // Domain "com" sent by "example.com" passes the match above and is refused here; a host such
      // as "localhost" may still name itself.
      if (domain.find(L'.') == std::wstring::npos && domain != Lowered(host)) return false;
      result.Domain = domain;
      result.HostOnly = domain == Lowered(host);
    } else if (name == L"path") {
      if (!value.empty() && value[0] == L'/') result.Path = value;
    } else if (name == L"secure") {
      result.Secure = true;
    } else if (name == L"max-age") {
      if (value.empty()) continue;
      int64_t seconds = StringToInt64(value);
      // Later Expires tokens are skipped once this is set, and an earlier one is overwritten
      // below, so Max-Age wins in either order.
      haveMaxAge = true;
      // 1: long past. A lifetime beyond what a time can hold lasts for ever.
      if (seconds <= 0) {
        result.Expires = 1;
      } else {
        // Compares with the room left before adding, since signed overflow is undefined. With now
        // at 1000, a Max-Age of 3600 gives 4600.
        result.Expires = now > 0 && seconds > std::numeric_limits<int64_t>::max() - now
                             ? std::numeric_limits<int64_t>::max()
                             : now + seconds;
      }
    } else if (name == L"expires" && !haveMaxAge) {
      time_t when = curl_getdate(WideToUtf8(value).c_str(), nullptr);
      // curl_getdate returns -1 for a date it cannot read, which leaves the expiry as it was. Zero
      // becomes 1, because 0 in Expires marks a session cookie.
      if (when > 0) result.Expires = static_cast<int64_t>(when);
      if (when == 0) result.Expires = 1;
    }
  }
  cookie = std::move(result);
  return true;
}

CookieStore& CookieStore::Instance() {
  static CookieStore store{DataFolderStore{}};
  return store;
}

CookieStore::CookieStore(DataFolderStore) : useDataFolder_(true) {}

CookieStore::CookieStore(std::wstring filePath) : filePath_(std::move(filePath)) {}

void CookieStore::LoadLocked() {
  if (loaded_) return;
  // Set before the read, so the file is read at most once per store, even when it is missing or
  // has no path.
  loaded_ = true;
  std::wstring path = FilePath();
  if (path.empty()) return;
  std::ifstream file(PathToNative(path), std::ios::binary);
  std::string line;
  int64_t now = Now();
  while (std::getline(file, line)) {
    // domain, host-only, path, secure, expires, name, value; tab-separated.
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, '\t')) fields.push_back(field);
    // getline yields nothing after a final tab, so a cookie with an empty value would otherwise
    // show six fields and be skipped below.
    if (line.size() > 0 && line.back() == '\t') fields.emplace_back();
    if (fields.size() != 7) continue;
    Cookie cookie;
    cookie.Domain = Utf8ToWide(fields[0]);
    cookie.HostOnly = fields[1] == "1";
    cookie.Path = Utf8ToWide(fields[2]);
    cookie.Secure = fields[3] == "1";
    cookie.Expires = StringToInt64(fields[4]);
    cookie.Name = Utf8ToWide(fields[5]);
    cookie.Value = Utf8ToWide(fields[6]);
    if (cookie.Domain.empty() || cookie.Name.empty() || cookie.Expires <= now) continue;
    cookies_.push_back(std::move(cookie));
  }
}

std::wstring CookieStore::FilePath() const {
  if (!useDataFolder_) return filePath_;
  std::wstring folder = DataFolder();
  return folder.empty() ? std::wstring() : JoinPath(folder, kCookieFileName);
}

bool CookieStore::SaveLocked() {
  std::wstring path = FilePath();
  if (path.empty()) return true;
  std::string text;
  int64_t now = Now();
  for (const Cookie& cookie : cookies_) {
    if (cookie.Expires <= now) continue;  // session cookies end with the program
    // The field order has to match the indexes that LoadLocked reads.
    text += WideToUtf8(cookie.Domain) + '\t' + (cookie.HostOnly ? "1" : "0") + '\t' +
            WideToUtf8(cookie.Path) + '\t' + (cookie.Secure ? "1" : "0") + '\t' +
            std::to_string(cookie.Expires) + '\t' + WideToUtf8(cookie.Name) + '\t' +
            WideToUtf8(cookie.Value) + '\n';
  }
  CreateFolderChain(ParentFolder(path));
  return WritePrivateFileBytes(path, text);
}

std::vector<Cookie> CookieStore::CookiesForUrl(const std::wstring& url) {
  UrlParts parts;
  if (!SplitUrl(WideToUtf8(url), parts)) return {};
  std::wstring host = Utf8ToWide(parts.Host);
  std::wstring path = Utf8ToWide(parts.Path);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  LoadLocked();
  int64_t now = Now();
  std::vector<Cookie> result;
  for (const Cookie& cookie : cookies_) {
    if (cookie.Expires != 0 && cookie.Expires <= now) continue;
    if (cookie.Secure && !parts.Secure) continue;
    // The stored domain is already lower case, so only the host is lowered for the exact
    // comparison; CookieDomainMatches lowers both itself.
    bool domainOk =
        cookie.HostOnly ? Lowered(host) == cookie.Domain : CookieDomainMatches(host, cookie.Domain);
    if (!domainOk || !CookiePathMatches(path, cookie.Path)) continue;
    result.push_back(cookie);
  }
  // The sort is stable, so cookies with equally long paths keep their store order.
  std::stable_sort(result.begin(), result.end(),
                   [](const Cookie& a, const Cookie& b) { return a.Path.size() > b.Path.size(); });
  return result;
}

bool CookieStore::SetCookie(const std::wstring& url, const std::wstring& setCookieLine) {
  UrlParts parts;
  if (!SplitUrl(WideToUtf8(url), parts)) return false;
  Cookie cookie;
  int64_t now = Now();
  if (!ParseSetCookieLine(setCookieLine, Utf8ToWide(parts.Host), Utf8ToWide(parts.Path), now,
                          cookie)) {
    return false;
  }
  std::lock_guard<std::recursive_mutex> guard(lock_);
  LoadLocked();
  bool persistentBefore = false;
  auto found = std::find_if(cookies_.begin(), cookies_.end(),
                            [&](const Cookie& c) { return SameCookie(c, cookie); });
  if (found != cookies_.end()) {
    // The same cookie again (a browser reports what it holds after every
    // change) changes nothing and writes nothing.
    if (found->Value == cookie.Value && found->HostOnly == cookie.HostOnly &&
        found->Secure == cookie.Secure && found->Expires == cookie.Expires) {
      return true;
    }
    persistentBefore = found->Expires != 0;
    cookies_.erase(found);
  }
  // Both flags are worked out before the push below, which moves the cookie's strings away. An
  // expired cookie is not stored again.
  bool expired = cookie.Expires != 0 && cookie.Expires <= now;
  bool persistent = cookie.Expires != 0 && !expired;
  if (!expired) cookies_.push_back(std::move(cookie));
  // persistentBefore covers a stored cookie that was deleted or turned into a session cookie: its
  // old line must leave the file. A session cookie that replaces no persistent one causes no
  // write.
  if (persistent || persistentBefore) SaveLocked();
  return true;
}

std::vector<Cookie> CookieStore::AllCookies() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  LoadLocked();
  return cookies_;
}

void CookieStore::Clear() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Loading first sets loaded_, so no later call can fill the store again from the file, even if
  // the write below fails.
  LoadLocked();
  cookies_.clear();
  SaveLocked();
}

}  // namespace lumvel
