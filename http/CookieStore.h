#pragma once

// The program's cookie store, shared by the request tasks (which read it)
// and the browser controls (which also write it), persisted in the data
// folder; and the RFC 6265 rules by which cookies are matched to requests.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace lumvel {

// One cookie.
struct Cookie {
  std::wstring Name;
  std::wstring Value;
  std::wstring Domain;  // lower case, without a leading dot
  std::wstring Path = L"/";
  bool HostOnly = true;  // sent to Domain itself only, not to its subdomains
  bool Secure = false;   // sent over https only
  int64_t Expires = 0;   // seconds since 1970; 0 for a cookie of the session
};

// RFC 6265 domain matching: true when `host` equals `domain`, or ends with
// "." + domain and is not an IP address. Both are compared ignoring case; a
// leading dot of `domain` is ignored. An empty domain matches nothing.
bool CookieDomainMatches(const std::wstring& host, const std::wstring& domain);

// RFC 6265 path matching of a request path against a cookie's path.
bool CookiePathMatches(const std::wstring& requestPath, const std::wstring& cookiePath);

// Parses one Set-Cookie header value received from `host` for `requestPath`:
// the first name=value pair is the cookie, the other tokens are its
// attributes (Domain, Path, Secure, Expires, Max-Age; others are ignored).
// False when the text holds no cookie, the name is empty, name or value hold
// control characters, or a Domain attribute does not domain-match the host.
// `now` (seconds since 1970) turns Max-Age into Expires.
bool ParseSetCookieLine(const std::wstring& line, const std::wstring& host,
                        const std::wstring& requestPath, int64_t now, Cookie& cookie);

class CookieStore {
 public:
  // The program's store, kept in the data folder ("cookies.txt"); loaded on
  // first use. The data folder is looked up anew for every read and write.
  static CookieStore& Instance();

  // A store kept in `filePath`; "" keeps it in memory only.
  explicit CookieStore(std::wstring filePath);
  CookieStore(const CookieStore&) = delete;
  CookieStore& operator=(const CookieStore&) = delete;

  // The unexpired cookies to send with a request for `url` (domain and path
  // matched, Secure ones for https only), longer paths first. Empty for a
  // URL that is not http or https.
  std::vector<Cookie> CookiesForUrl(const std::wstring& url);

  // Stores a Set-Cookie header value received for `url`, replacing a cookie
  // of the same name, domain and path; an expired one removes that cookie.
  // Cookies that outlive the session are written to the file. False when
  // the header is rejected (see ParseSetCookieLine) or the URL is not http(s).
  bool SetCookie(const std::wstring& url, const std::wstring& setCookieLine);

  // Every cookie held, in store order (for inspection).
  std::vector<Cookie> AllCookies();

  // Forgets every cookie and writes the empty store.
  void Clear();

 private:
  struct DataFolderStore {};
  explicit CookieStore(DataFolderStore);
  // The file in use: filePath_, or the data folder's file, resolved anew.
  std::wstring FilePath() const;
  void LoadLocked();
  bool SaveLocked();

  std::recursive_mutex lock_;
  std::wstring filePath_;
  bool useDataFolder_ = false;
  bool loaded_ = false;
  std::vector<Cookie> cookies_;
};

}  // namespace lumvel
